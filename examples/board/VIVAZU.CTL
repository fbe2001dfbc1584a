10    column of the input field
12    row of the input field
14    colour of the typed text (yellow)
60    most characters a caller may type

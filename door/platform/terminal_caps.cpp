// Kept apart from the rest of the terminal: <term.h> defines capability
// names (columns, lines, ...) as macros that clash with ordinary code.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace pc {

namespace {

bool Present(const char* text) {
  return text != nullptr && text != reinterpret_cast<const char*>(-1);
}

void Send(int tty, const char* text) {
  if (!Present(text)) return;
  ssize_t ignored = write(tty, text, std::strlen(text));
  (void)ignored;
}

}  // namespace

// Leaves the terminal's alternate screen that ncurses entered, so the door's
// last screen stays in view after the door ends, as it did on the PC. Called
// once ncurses has sent all it had; the next redraw paints the whole screen.
void LeaveAlternateScreen(int tty) {
  if (cur_term == nullptr) return;
  Send(tty, exit_ca_mode);
  clearok(curscr, TRUE);
}

// After endwin: the cursor to the start of screen row `row` (0-based).
void MoveCursorAfterExit(int tty, int row) {
  if (cur_term == nullptr || cursor_address == nullptr) return;
  Send(tty, tiparm(cursor_address, row, 0));
}

// What endwin and MoveCursorAfterExit would send, for a crash to send
// without ncurses: plain colours, the cursor shown, the keypad as it was,
// the alternate screen left, the cursor at the start of screen row `row`.
std::string ResetBytesAfterCrash(int row) {
  std::string bytes;
  if (cur_term == nullptr) return bytes;
  for (const char* text : {exit_attribute_mode, cursor_normal, keypad_local, exit_ca_mode}) {
    if (Present(text)) bytes += text;
  }
  if (Present(cursor_address)) {
    const char* move = tiparm(cursor_address, row, 0);
    if (move != nullptr) bytes += move;
  }
  return bytes;
}

}  // namespace pc

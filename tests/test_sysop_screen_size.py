"""The sysop's screen on terminals of other sizes: at 80 x 24 the status bar
and the caller's input field stay in view, a terminal resized during a call
is redrawn at its new size, and a terminal too small for that is named once
after the door has ended."""

import unittest

from harness import SysopTestCase, exitinfo, needs_faketime, needs_tmux

CUT_NOTICE = "The sysop's screen was cut"


@needs_tmux
class ScreenSizeTest(SysopTestCase):
    def setUp(self):
        super().setUp()
        self.write("EXITINFO.BBS", exitinfo(name=b"Ann Caller", left=30))
        # The input field on the window's last row (24), the one an 80 x 24
        # terminal cannot show beside the status bar without scrolling.
        self.write("VIVAZU.CTL", b"10\r\n24\r\n14\r\n60\r\n")

    def open_call(self, width, height):
        screen = self.on_screen(["/T"], width=width, height=height)
        screen.caller.wait_for(b"\x1b[24;10H")
        screen.wait_for("R U M O U R")
        return screen

    def type_into_the_field(self, screen, text, row, field=None):
        """The caller types `text`; the field (all typed so far) shows from
        column 10 of terminal row `row`."""
        screen.caller.send(text.encode())
        field = field or text
        lines = screen.wait_for(field, row=row)
        self.assertEqual(lines[row - 1][9:9 + len(field)], field)
        return lines

    def end_call(self, screen):
        screen.keys("F9")
        self.assertEqual(screen.exit_code(), 0)
        return screen.text()

    @needs_faketime
    def test_at_80_by_24_the_status_bar_and_the_field_show(self):
        screen = self.open_call(80, 24)
        lines = screen.wait_for("time:30", row=24)
        self.assertEqual(lines[23][0], "█")
        # The PC screen's row 24 (the field) on line 23, its first row gone.
        lines = self.type_into_the_field(screen, "seen at the bottom", row=23)
        self.assertIn("R U M O U R", lines[2])  # PC row 4 on line 3
        self.assertNotIn(CUT_NOTICE, self.end_call(screen))

    @needs_faketime
    def test_80_by_25_shows_every_row_where_it_is(self):
        screen = self.open_call(80, 25)
        lines = screen.wait_for("time:30", row=25)
        self.assertIn("R U M O U R", lines[3])
        self.type_into_the_field(screen, "all in place", row=24)
        self.assertNotIn(CUT_NOTICE, self.end_call(screen))

    @needs_faketime
    def test_a_resized_terminal_is_redrawn_at_its_new_size(self):
        screen = self.open_call(80, 25)
        screen.wait_for("time:30", row=25)
        # Wipe the terminal behind the door's back: only a redraw of the
        # whole screen brings it back.
        screen.tmux("send-keys", "-R", "-t", screen.terminal.SESSION)
        screen.wait_for("R U M O U R", gone=True)
        screen.resize(80, 30)
        lines = screen.wait_for("time:30", row=25)
        self.assertIn("R U M O U R", lines[3])
        self.assertEqual(lines[25:], [" " * 80] * 5)
        self.type_into_the_field(screen, "after growing", row=24)

        screen.resize(80, 24)
        screen.wait_for("time:30", row=24)
        self.type_into_the_field(screen, " and shrinking", row=23,
                                 field="after growing and shrinking")
        screen.resize(80, 25)
        lines = screen.wait_for("time:30", row=25)
        self.assertIn("R U M O U R", lines[3])
        self.assertNotIn(CUT_NOTICE, self.end_call(screen))

    def test_a_smaller_terminal_shows_what_fits_and_says_so_once(self):
        screen = self.open_call(80, 25)
        field = ""
        for width, height in ((60, 24), (80, 20), (80, 25), (70, 22)):
            screen.resize(width, height)
            status_row = min(height, 25)
            if height < 25:
                screen.wait_for("R U M O U R", gone=height < 21)
            lines = screen.wait_for("\u2588", row=status_row)
            self.assertTrue(lines[status_row - 1].startswith("\u2588Ann Caller"), lines)
            typed = f" {width}x{height}"
            field += typed
            self.type_into_the_field(screen, typed, row=status_row - 1, field=field[:width - 9])
        text = self.end_call(screen)
        self.assertEqual(text.count(CUT_NOTICE), 1, text)
        # The smallest size it was cut to.
        self.assertIn(f"{CUT_NOTICE}: the terminal had 60 x 20 of the PC screen's 80 x 25.",
                      text.replace("\n", ""))

if __name__ == "__main__":
    unittest.main()

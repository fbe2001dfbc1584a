"""The sysop reads why the door ended on the terminal it ran on, after the
door has given the terminal back."""

import unittest

from harness import SysopScreen, SysopTestCase, needs_tmux


@needs_tmux
class ExitScreenTest(SysopTestCase):
    def test_a_fatal_message_stays_readable_after_the_door_ends(self):
        screen = self.on_screen(["/P:1", "/D:nowhere"], caller=False)
        self.assertEqual(screen.exit_code(), 7)
        screen.wait_for("\u25a0 EXITINFO.BBS NOT FOUND!")

    def test_the_help_screen_shows_once(self):
        # A shell runs the door and then marks its end, so everything the
        # door wrote is on the screen before it is read.
        command = f"'{self.murmel}' ?; echo door-ended"
        screen = SysopScreen(self, ["/bin/sh", "-c", command], self.door_environment(), False)
        lines = screen.wait_for("door-ended")
        self.assertEqual(screen.exit_code(), 0)
        text = "\n".join(lines)
        self.assertEqual(text.count("- help screen"), 1, text)
        # The logo's box is square: each of its sides at column 53.
        sides = [line for line in lines if line.startswith("  \u2502")]
        self.assertGreaterEqual(len(sides), 5, text)
        for line in sides:
            self.assertEqual((line[52], line[53:].strip()), ("\u2502", ""), line)


if __name__ == "__main__":
    unittest.main()

"""The sysop reads why the door ended on the terminal it ran on, after the
door has given the terminal back."""

import unittest

from harness import SysopTestCase, needs_tmux


@needs_tmux
class ExitScreenTest(SysopTestCase):
    def test_a_fatal_message_stays_readable_after_the_door_ends(self):
        screen = self.on_screen(["/P:1", "/D:nowhere"], caller=False)
        self.assertEqual(screen.exit_code(), 7)
        screen.wait_for("\u25a0 EXITINFO.BBS NOT FOUND!")


if __name__ == "__main__":
    unittest.main()

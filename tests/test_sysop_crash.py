"""A door that crashes on the sysop's terminal puts the terminal back (its
modes, the normal screen, the cursor shown) and says what happened below
the last screen, as the run-time error report says it."""

import os
import signal
import subprocess
import unittest

from harness import SysopScreen, SysopTestCase, needs_tmux

REPORT = ["\u25a0 Error! Runtime error occurred!",
          "Fatal Error (Invalid pointer operation)",
          "Code = #204  Address = "]


@needs_tmux
class CrashTest(SysopTestCase):
    def pane_modes(self, screen):
        """The pane's terminal modes (stty -a) and tmux's view of what the
        program set on it: alternate screen, cursor shown, keypad modes."""
        tty = screen.tmux("display-message", "-p", "-t", "test", "#{pane_tty}").decode().strip()
        stty = subprocess.run(["stty", "-a", "-F", tty], stdout=subprocess.PIPE, check=True,
                              timeout=10).stdout.decode()
        flags = screen.tmux("display-message", "-p", "-t", "test",
                            "#{alternate_on} #{cursor_flag} #{keypad_flag} "
                            "#{keypad_cursor_flag}").decode().split()
        return stty, dict(zip(("alternate", "cursor", "keypad", "keypad cursor"), flags))

    def test_a_crash_puts_the_terminal_back_and_reports_itself(self):
        for crash in (signal.SIGSEGV, signal.SIGBUS):
            with self.subTest(signal=crash.name):
                screen = SysopScreen(self, [self.murmel, "/T"], self.door_environment(), True,
                                     height=30, name="tmux-" + crash.name)
                screen.wait_for("R U M O U R")
                screen.wait_for("time:", row=30)
                stty, _ = self.pane_modes(screen)
                self.assertIn("-icanon", stty)  # the door's raw mode, to be undone
                self.assertIn("-echo ", stty)
                os.kill(screen.door_pid(), crash)
                self.assertEqual(screen.exit_code(), 1)
                lines = screen.wait_for(REPORT[2])
                text = "\n".join(lines)
                # The report's three lines, one after the other, below the
                # door's last screen, which stays in view above them.
                at = [next(i for i, line in enumerate(lines) if part in line) for part in REPORT]
                self.assertEqual(at, [at[0], at[0] + 1, at[0] + 2], text)
                self.assertRegex(lines[at[2]], r"Address = [0-9A-F]{4}:[0-9A-F]{4}\s*$")
                self.assertIn("time:", "\n".join(lines[:at[0]]), text)
                stty, flags = self.pane_modes(screen)
                self.assertIn(" icanon", stty)
                self.assertIn(" echo ", stty)
                self.assertEqual(flags, {"alternate": "0", "cursor": "1", "keypad": "0",
                                         "keypad cursor": "0"})
                # The sysop's log has it, with the call it ended.
                self.assertLogged("murmel[", "node 1, caller Ann Caller: run-time error at ",
                                  ": DOS error 204, a crash on %s (exit code 1)" % crash.name)
                # The caller's line closes with the door.
                screen.caller.wait_closed()
                screen.close()


if __name__ == "__main__":
    unittest.main()

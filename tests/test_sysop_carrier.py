"""The caller dropping carrier: the drop file goes back to the board first,
the sysop is told, the door ends with exit code 1, and the store holds no
part of a line."""

import os
import unittest

from harness import FIELD, SysopTestCase, minutes

OLD_STORE = b"an old rumour\r\n"


class CarrierLossTest(SysopTestCase):
    def setUp(self):
        super().setUp()
        self.write("VIVAZU.DAT", OLD_STORE)
        # An old time on the record shows whether it was written back.
        self.backdate_record()

    def assert_carrier_lost(self, process):
        code, _, err = self.finish(process)
        self.assertEqual(code, 1)
        self.assertIn("CARRIER LOST!", err.decode("utf-8", "replace"))
        self.assertGreater(os.stat(self.path("EXITINFO.BBS")).st_mtime, 0)
        used, left = minutes(self.read("EXITINFO.BBS"))
        self.assertEqual(used + left, 35)  # whatever the clock charged, the record is whole
        self.assertEqual(self.read("VIVAZU.DAT"), OLD_STORE)

    def test_while_the_door_waits_for_input(self):
        process, caller = self.start()
        caller.wait_for(FIELD)
        caller.send(b"half a rum")
        caller.wait_for(b"half a rum")
        caller.hang_up()
        self.assert_carrier_lost(process)

    def test_while_the_door_sends_a_screen_file(self):
        # A screen file far larger than the socket buffers, and a caller who
        # stops reading part of the way: the door cannot reach its end
        # before the caller is gone.
        row = b"\x1b[1;36m" + b"x" * 70 + b"\r\n"
        self.write("MURMEL.ANS", row * 40000)
        process, caller = self.start(read_limit=100000)
        caller.wait_received(100000)
        caller.hang_up()
        self.assertNotIn(FIELD, bytes(caller.received), "the file was still being sent")
        self.assert_carrier_lost(process)


if __name__ == "__main__":
    unittest.main()

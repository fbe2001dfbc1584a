"""Whole-program tests: the real pexhost runs the real plug-ins for a caller
on a socketpair, in a temporary board directory, and writes its record of
host calls."""

import codecs
import os
import shutil
import subprocess
import threading
import unittest

from harness import (PluginHostTestCase, StoreRewrite, keep_typing, narrow_socket_pair,
                     needs_root, plant_link, read_bytes, read_only, root_only_file, second_user,
                     write_bytes)

PEXHOST = os.environ["PEXHOST"]
VIVAZU = os.environ["VIVAZU_PEX"]
MURMEL = os.environ["MURMEL_PEX"]
SHOWSCR = os.environ["SHOWSCR_PEX"]
ECHOARGS = os.environ["ECHOARGS_PEX"]
NOMAIN = os.environ["NOMAIN_PEX"]

WIPE_PAUSES = ["127 HostPause 70"] * 24


def unquote(text):
    """The bytes of one quoted text of the record."""
    assert text[0] == '"' and text[-1] == '"', text
    return codecs.escape_decode(text[1:-1].encode("latin-1"))[0]


class VivazuPexTest(PluginHostTestCase):
    def store(self, data):
        write_bytes(os.path.join(self.system, "VIVAZU.DAT"), data)

    def pick(self, args, seed=1, **kwargs):
        run = self.run_host(VIVAZU, args, options=["--seed", str(seed)], **kwargs)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def picks(self, args, runs=24):
        """The output files of several runs with different seeds."""
        seen = set()
        out = os.path.join(self.board, args[3])
        for seed in range(1, runs + 1):
            self.pick(args, seed=seed)
            seen.add(read_bytes(out))
        return seen

    def test_three_line_store_gives_position_colour_and_one_line(self):
        self.store(b"first rumour\r\nsecond rumour\r\nthird rumour\r\n")
        seen = self.picks(["10", "5", "14", "RUMOUR.ANS"])
        prefix = b"\x1b[5;10H\x1b[1;33m"
        self.assertEqual(seen, {prefix + b"first rumour", prefix + b"second rumour",
                                prefix + b"third rumour"})
        run = self.pick(["10", "5", "14", "RUMOUR.ANS"])
        self.assertEqual(run.caller, b"\x1b[40m")  # from the random pick, nothing else

    def test_colour_outside_the_table_writes_no_colour(self):
        self.store(b"only\r\n")
        for colour in ["16", "-1", "255"]:
            self.pick(["1", "2", colour, "OUT.ANS"])
            self.assertEqual(read_bytes(os.path.join(self.board, "OUT.ANS")), b"\x1b[2;1Honly")

    def test_zero_and_negative_coordinates_reach_the_file_unchanged(self):
        self.store(b"x\r\n")
        for x, y, position in [("0", "0", b"\x1b[0;0H"), ("-3", "7", b"\x1b[7;-3H"),
                               ("200", "-40", b"\x1b[-40;200H")]:
            self.pick([x, y, "7", "OUT.ANS"])
            self.assertEqual(read_bytes(os.path.join(self.board, "OUT.ANS")),
                             position + b"\x1b[0;37mx")

    def test_last_line_without_line_end_is_never_chosen(self):
        self.store(b"alpha\r\nbeta\r\ngamma")
        seen = self.picks(["1", "1", "16", "OUT.ANS"])
        self.assertEqual(seen, {b"\x1b[1;1Halpha", b"\x1b[1;1Hbeta"})

    def test_a_line_of_100_characters_counts_as_two(self):
        line = b"".join(b"%d" % (i % 10) for i in range(1, 101))
        self.store(line + b"\r\n")
        seen = self.picks(["1", "1", "16", "OUT.ANS"])
        self.assertEqual(seen, {b"\x1b[1;1H" + line[:80], b"\x1b[1;1H" + line[81:]})

    def test_format_characters_in_the_store_are_written_as_they_stand(self):
        self.store(b"50% off %s %n %d\r\n")
        self.pick(["1", "1", "16", "OUT.ANS"])
        self.assertEqual(read_bytes(os.path.join(self.board, "OUT.ANS")),
                         b"\x1b[1;1H50% off %s %n %d")

    def test_four_arguments_only_give_the_usage_message(self):
        self.store(b"x\r\n")
        run = self.pick(["10", "5", "14"])
        self.assertEqual(run.caller, b"\x0cUsage : VIVAZU <X> <Y> <COLOR> <OUTPUTFILE>\n\t")
        self.assertEqual(run.calls(9), [])
        self.assertEqual(os.listdir(self.board), [])

    def test_a_missing_store_is_reported_and_the_output_file_kept(self):
        out = os.path.join(self.board, "OUT.ANS")
        write_bytes(out, b"yesterday")
        run = self.pick(["10", "5", "14", "OUT.ANS"])
        self.assertEqual(run.caller, b"\x0cVIVAZU.DAT not found\n\t")
        self.assertEqual(read_bytes(out), b"yesterday")

    def test_the_store_is_found_without_regard_to_case_and_the_output_replaced(self):
        write_bytes(os.path.join(self.system, "vivazu.dat"), b"lower case\r\n")
        out = os.path.join(self.board, "OUT.ANS")
        write_bytes(out, b"a much longer file from yesterday")
        self.pick(["3", "4", "2", "OUT.ANS"])
        self.assertEqual(read_bytes(out), b"\x1b[4;3H\x1b[0;32mlower case")

    def test_an_empty_store_writes_position_and_colour_only(self):
        self.store(b"")
        self.pick(["3", "4", "2", "OUT.ANS"])
        self.assertEqual(read_bytes(os.path.join(self.board, "OUT.ANS")), b"\x1b[4;3H\x1b[0;32m")

    def test_a_store_of_one_line_without_line_end_gives_that_line(self):
        self.store(b"lonely")
        self.pick(["3", "4", "2", "OUT.ANS"])
        self.assertEqual(read_bytes(os.path.join(self.board, "OUT.ANS")),
                         b"\x1b[4;3H\x1b[0;32mlonely")

    def test_an_output_name_over_249_characters_is_refused(self):
        self.store(b"x\r\n")
        run = self.pick(["1", "1", "1", "A" * 250])
        self.assertEqual(run.calls(9), [])
        self.assertEqual(os.listdir(self.board), [])
        self.pick(["1", "1", "1", "B" * 245 + ".ANS"])  # 249 characters are taken
        self.assertEqual(os.listdir(self.board), ["B" * 245 + ".ANS"])

    def test_a_system_path_too_long_for_the_store_path_is_refused(self):
        deep = os.path.join(self.system, "d" * 120, "e" * 120)
        os.makedirs(deep)
        write_bytes(os.path.join(deep, "VIVAZU.DAT"), b"x\r\n")
        run = self.run_host(VIVAZU, ["1", "1", "1", "OUT.ANS"], options=["--system", deep])
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.calls(9), [])
        self.assertEqual(os.listdir(self.board), [])

    def test_an_output_file_that_cannot_be_created_is_passed_over(self):
        self.store(b"x\r\n")
        run = self.pick(["1", "1", "1", "NO/SUCH/DIR/OUT.ANS"])
        self.assertEqual(run.caller, b"\x1b[40m")
        self.assertTrue(run.calls(9)[-1].endswith("-> 0"))


class MurmelPexTest(PluginHostTestCase):
    def setUp(self):
        super().setUp()
        self.screen = b"\x1b[2J\x1b[1;1HWhat have you heard?\r\n\x1aSAUCE00"
        write_bytes(os.path.join(self.system, "MURMEL.ANS"), self.screen)
        self.store_path = os.path.join(self.board, "VIVAZU.DAT")

    def add(self, typed, params=("x=5", "y=10", "col=14", "len=40"), attributes="2", code=0,
            **kwargs):
        options = ["--attributes", attributes, "--node", "3", "--seed", "5"]
        for param in params:
            options += ["--param", param]
        run = self.run_host(MURMEL, options=options, typed=typed, **kwargs)
        self.assertEqual(run.returncode, code, run.stderr)
        return run

    def test_a_rumour_that_cannot_be_stored_is_logged_and_the_caller_told(self):
        write_bytes(self.store_path, b"old rumour\r\n")
        run = self.add(b"Hello world\r", prefix=read_only(self.store_path))
        self.assertEqual(read_bytes(self.store_path), b"old rumour\r\n")
        self.assertIn(b"\r\nSorry, your rumour could not be stored.\r\n", run.caller)
        # The wipe follows as after any line.
        self.assertEqual(run.calls(127)[-24:], WIPE_PAUSES)
        reason = "Read-only file system" if os.geteuid() == 0 else "Permission denied"
        self.assertLogged("pexhost[", f"node 3: could not store a rumour in {self.store_path}: "
                          f"{reason}; the rumour: Hello world")

    def test_a_typed_line_is_shown_at_its_place_and_appended(self):
        run = self.add(b"Hello world\r")
        self.assertEqual(read_bytes(self.store_path), b"Hello world\r\n")
        self.assertEqual(read_bytes(os.path.join(self.system, "USERDOES.3")),
                         b"Spreading some rumour")
        expected = (b"\x1b[40m\x1b[2J" + self.screen[:self.screen.index(b"\x1a")] +
                    b"\x1b[1;33m\x1b[10;5HHello world\r\n")
        self.assertTrue(run.caller.startswith(expected), run.caller[:200])
        self.assertEqual(run.calls(127), WIPE_PAUSES)
        self.assertEqual(run.between("147 HostDisplayEnd", "134 HostInputLine"),
                         ['27 HostPrint "%s" "\\x1b[1;33m"',
                          '31 HostFormat 80 "\\x1b[%d;%dH" "\\x1b[10;5H" -> 7',
                          '27 HostPrint "%s" "\\x1b[10;5H"'])
        self.assertIn('134 HostInputLine 40 128 -> "Hello world"', run.record)
        self.assertEqual(run.calls(148) + run.calls(160) + run.calls(147),
                         ["148 HostDisplayBegin",
                          '160 HostShowFile "MURMEL.ANS" "" -> "%s"' %
                          os.path.join(self.system, "MURMEL.ANS"),
                          "147 HostDisplayEnd"])

    def test_an_empty_line_leaves_the_store_alone_and_the_wipe_still_runs(self):
        run = self.add(b"\r")
        self.assertFalse(os.path.exists(self.store_path))
        self.assertEqual(run.calls(127), WIPE_PAUSES)

    def test_keys_are_decoded_as_the_door_decodes_them(self):
        # Cursor keys and sequences of no key are no text, the ESC before a
        # plain key is dropped, 0xFF (IAC IAC on telnet) is no text and eats
        # nothing, and a telnet NUL is nothing.
        for telnet, typed in [(False, b"ab\x1b[Dc\xff\x1bxd\x1b[15~e\r"),
                              (True, b"ab\x1b[Dc\xff\xff\x1bxd\x00\x1b[15~e\r\x00")]:
            with self.subTest(telnet=telnet):
                if os.path.exists(self.store_path):
                    os.remove(self.store_path)
                self.add(typed, telnet=telnet)
                self.assertEqual(read_bytes(self.store_path), b"abcxde\r\n")

    def test_format_characters_are_stored_as_typed(self):
        self.add(b"100% sure: %s %n %d\r")
        self.assertEqual(read_bytes(self.store_path), b"100% sure: %s %n %d\r\n")

    def test_out_of_range_position_and_colour_send_nothing(self):
        for params, sent in [
            (("x=80", "y=10", "col=16", "len=40"), []),
            (("x=5", "y=25", "col=16", "len=40"), []),
            (("x=5", "y=10", "col=16", "len=40"),
             ['31 HostFormat 80 "\\x1b[%d;%dH" "\\x1b[10;5H" -> 7',
              '27 HostPrint "%s" "\\x1b[10;5H"']),
        ]:
            run = self.add(b"x\r", params=params)
            self.assertEqual(run.between("147 HostDisplayEnd", "134 HostInputLine"), sent)

    def test_the_first_line_creates_the_store_and_later_ones_append(self):
        self.add(b"one\r")
        self.add(b"two\r")
        self.assertEqual(read_bytes(self.store_path), b"one\r\ntwo\r\n")

    def test_the_store_is_the_one_file_whatever_the_case_of_its_name(self):
        lower = os.path.join(self.board, "vivazu.dat")
        write_bytes(lower, b"old\r\n")
        self.add(b"new\r")
        self.assertEqual(os.listdir(self.board), ["vivazu.dat"])
        self.assertEqual(read_bytes(lower), b"old\r\nnew\r\n")

    def test_no_ctrl_z_is_stored_and_a_trailing_one_is_cut(self):
        write_bytes(self.store_path, b"old\r\n\x1a")
        self.add(b"a\x1ab\r")
        self.assertEqual(read_bytes(self.store_path), b"old\r\nab\r\n")

    def test_a_line_typed_during_a_rewrite_of_the_store_goes_to_the_new_store(self):
        write_bytes(self.store_path, b"old one\r\nold two\r\n")
        rewrite = StoreRewrite(self, self.store_path)

        def sysop():
            rewrite.wait_for_writer()  # the plug-in has the old store open
            rewrite.replace(b"old two\r\n")

        thread = threading.Thread(target=sysop)
        thread.start()
        self.addCleanup(thread.join)
        self.add(b"typed during the rewrite\r")
        thread.join()
        self.assertEqual(read_bytes(self.store_path), b"old two\r\ntyped during the rewrite\r\n")

    def test_a_length_above_79_is_clamped(self):
        run = self.add(b"y" * 100 + b"\r", params=("x=1", "y=1", "col=7", "len=500"))
        self.assertEqual(read_bytes(self.store_path), b"y" * 79 + b"\r\n")
        self.assertEqual(run.calls(134), ['134 HostInputLine 79 128 -> "%s"' % ("y" * 79)])

    def test_a_caller_without_attribute_bit_2_ends_at_once(self):
        run = self.add(b"never\r", attributes="0xFFFFFFFD")
        self.assertEqual(run.record[1:-1], ["146 HostInstallKeyHook 6"])
        self.assertEqual(run.caller, b"")
        self.assertFalse(os.path.exists(self.store_path))
        self.assertFalse(os.path.exists(os.path.join(self.system, "USERDOES.3")))

    def test_cursor_keys_go_to_the_key_hook(self):
        run = self.add(b"\x1b[Aup\x1b[6~\r")
        self.assertIn("146 KeyHook 0x4800 -> 1", run.record)
        self.assertIn("146 KeyHook 0x5100 -> 1", run.record)
        self.assertEqual(read_bytes(self.store_path), b"up\r\n")

    def test_a_caller_who_hangs_up_mid_line_stores_nothing_and_pexhost_exits_1(self):
        run = self.add(b"half a rum", hang_up=True, code=1)
        self.assertFalse(os.path.exists(self.store_path))
        self.assertEqual(run.calls(127), WIPE_PAUSES)
        self.assertEqual(run.record[-1], "end 0")

    def test_a_caller_silent_past_the_idle_limit_exits_1(self):
        run = self.run_host(MURMEL, options=["--idle", "1", "--param", "len=40"], typed=b"half")
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn('134 HostInputLine 40 128 -> "" (caller idle)', run.record)

    def test_a_caller_who_types_but_never_reads_is_gone_after_the_stall_time(self):
        # A narrow connection that the echoes of "a" and its rubbing out
        # fill; the caller goes on typing and never reads.
        host_end, caller = narrow_socket_pair(self)
        command = [PEXHOST, "--line", "fd:%d,stall=2" % host_end.fileno(),
                   "--record", self.record_path, "--system", self.system,
                   "--param", "len=40", MURMEL]
        process = subprocess.Popen(command, cwd=self.board, pass_fds=[host_end.fileno()],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        host_end.close()

        typist = keep_typing(caller, b"a\x7f" * 256, process, pause=0.5)
        _, stderr = process.communicate(timeout=60)
        typist.join(5)
        self.assertEqual(process.returncode, 1, stderr)
        self.assertFalse(os.path.exists(self.store_path))
        with open(self.record_path, encoding="latin-1") as f:
            self.assertIn('134 HostInputLine 40 128 -> "" (caller gone)', f.read().splitlines())

    def test_utf8_auto_asks_the_terminal_and_its_answers_are_no_keys(self):
        # The caller's terminal answers the two position requests a column
        # apart, as a UTF-8 terminal does, then types UTF-8.
        run = self.add(b"\x1b[4;1R\x1b[4;2R" + "Caf\u00e9\r".encode(), line_options=",utf8=auto")
        self.assertTrue(run.caller.startswith(b"\r\x1b[6n\xc3\xa9\x1b[6n\r \r"), run.caller[:40])
        self.assertEqual(read_bytes(self.store_path), b"Caf\x82\r\n")
        self.assertLogged("pexhost[", "node 3: the caller's terminal answered as UTF-8")

    def test_a_telnet_caller_stores_clean_text(self):
        self.add(b"\xff\xfb\x01tel\xff\xfd\x03net\r\x00", telnet=True)
        self.assertEqual(read_bytes(self.store_path), b"telnet\r\n")

    def test_missing_parameters_and_an_unwritable_activity_file(self):
        run = self.run_host(MURMEL, options=["--system", os.path.join(self.outside, "missing")],
                            typed=b"abc\r")
        self.assertEqual(run.returncode, 0)
        # len is 0: the caller can type nothing, so nothing is stored.
        self.assertIn('134 HostInputLine 0 128 -> ""', run.record)
        self.assertFalse(os.path.exists(self.store_path))
        self.assertEqual(run.calls(9), ['9 HostOpenFile "%s/\\\\USERDOES.1" "w" -> 0' %
                                        os.path.join(self.outside, "missing")])


class PluginInputLinkTest(PluginHostTestCase):
    @needs_root
    def test_a_link_another_user_planted_at_a_plug_ins_input_is_no_file(self):
        owner = second_user()
        secret = os.path.join(self.outside, "secret")
        root_only_file(secret, b"ROOT ONLY SECRET\r\n")
        # plug-in, its arguments, the input planted
        cases = [(VIVAZU, ["1", "1", "7", "OUT.ANS"], os.path.join(self.system, "VIVAZU.DAT")),
                 (SHOWSCR, ["news"], os.path.join(self.system, "NEWS.ANS"))]
        for plugin, args, planted in cases:
            with self.subTest(planted=planted):
                plant_link(secret, planted)
                run = self.run_host(plugin, args)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertNotIn(b"SECRET", run.caller)
                self.assertFalse(os.path.exists(os.path.join(self.board, "OUT.ANS")))
                self.assertLogged("pexhost[", f"node 1: refused the symbolic link {planted} -> "
                                  f"{secret}: it belongs to uid {owner.pw_uid}")
        self.assertLogged(f'no screen file "news" in {self.system}/')


class ShowscrPexTest(PluginHostTestCase):
    def test_shows_the_named_screen_without_the_display_bracket(self):
        write_bytes(os.path.join(self.system, "NEWS.ANS"), b"\x1b[1;37mnews\r\n")
        run = self.run_host(SHOWSCR, ["news", "ignored"])
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.caller, b"\x1b[1;37mnews\r\n")
        self.assertEqual(run.record[1:-1],
                         ['160 HostShowFile "news" "" -> "%s"' %
                          os.path.join(self.system, "NEWS.ANS")])

    def test_without_argument_1_the_host_gets_no_call(self):
        for args in [[], [""]]:
            run = self.run_host(SHOWSCR, args)
            self.assertEqual(run.returncode, 0)
            self.assertEqual(run.caller, b"")
            self.assertEqual([line.split(" ")[0] for line in run.record], ["start", "end"])

    def test_a_missing_screen_shows_nothing_and_says_so_on_standard_error(self):
        run = self.run_host(SHOWSCR, ["NOSUCH"])
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.caller, b"")
        self.assertIn('160 HostShowFile "NOSUCH" "" -> not found', run.record)
        self.assertEqual(run.stderr,
                         'pexhost: no screen file "NOSUCH" in %s/\n' % self.system)


class PexhostTest(PluginHostTestCase):
    def run_plain(self, *args, stdin=b""):
        process = subprocess.run([PEXHOST, *args], cwd=self.board, input=stdin,
                                 capture_output=True, timeout=30)
        return process

    def test_arguments_reach_main_and_its_result_is_dropped(self):
        folder = os.path.dirname(ECHOARGS)
        run = self.run_host(os.path.join(folder, "echoargs.pex"), ["a b", "", "c"])
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.caller, b"4\n[ECHOARGS]\n[a b]\n[]\n[c]\n")
        self.assertEqual(run.record[-1], "end 7")

    def test_the_default_line_is_standard_input_and_output(self):
        process = self.run_plain("--system", self.system, "--param", "len=9", MURMEL,
                                 stdin=b"piped\r")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn(b"piped\r\n", process.stdout)
        self.assertEqual(read_bytes(os.path.join(self.board, "VIVAZU.DAT")), b"piped\r\n")

    def test_line_none_has_no_caller_as_from_cron(self):
        write_bytes(os.path.join(self.system, "VIVAZU.DAT"), b"quiet rumour\r\n")
        process = self.run_plain("--line", "none", "--system", self.system, VIVAZU,
                                 "1", "2", "7", "OUT.ANS")
        self.assertEqual((process.returncode, process.stdout, process.stderr), (0, b"", b""))
        self.assertEqual(read_bytes(os.path.join(self.board, "OUT.ANS")),
                         b"\x1b[2;1H\x1b[0;37mquiet rumour")
        self.assertIn(b"none", self.run_plain("--help").stdout)

    def test_errors_give_a_message_and_a_non_zero_exit(self):
        not_plugin = os.path.join(self.outside, "TEXT.PEX")
        write_bytes(not_plugin, b"this is no shared object\r\n")
        empty = os.path.join(self.outside, "EMPTY.PEX")
        write_bytes(empty, b"")
        cases = [
            ((), 2, "no plug-in file given"),
            (("--node",), 2, "--node needs a value"),
            (("--node", "70000", VIVAZU), 2, "--node takes a number"),
            (("--bogus", VIVAZU), 2, "unknown option --bogus"),
            ((os.path.join(self.outside, "MISSING.PEX"),), 1, "no such plug-in file"),
            ((self.outside,), 1, "no such plug-in file"),
            ((not_plugin,), 1, "not a plug-in (no shared object)"),
            ((empty,), 1, "not a plug-in (an empty file)"),
            ((NOMAIN,), 1, "no PexMain entry point"),
            (("--line", "fd:250", VIVAZU), 1, "cannot open the caller's line"),
            (("--line", "fd:x", VIVAZU), 1, "cannot open the caller's line"),
            (("--record", "/nonexistent/dir/r.txt", VIVAZU), 1, "cannot write the record"),
        ]
        for args, code, message in cases:
            process = self.run_plain(*args)
            self.assertEqual(process.returncode, code, args)
            self.assertIn(message, process.stderr.decode(), args)
            self.assertEqual(process.stdout, b"", args)

    def test_a_bare_plugin_name_is_the_file_in_the_working_directory(self):
        shutil.copy(ECHOARGS, os.path.join(self.board, "ECHOARGS.PEX"))
        process = self.run_plain("echoargs.pex")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stdout, b"1\n[ECHOARGS]\n")

    def test_a_bare_plugin_name_is_then_looked_for_in_the_system_directory(self):
        shutil.copy(ECHOARGS, os.path.join(self.system, "ECHOARGS.PEX"))
        process = self.run_plain("--system", self.system, "echoargs.pex")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stdout, b"1\n[ECHOARGS]\n")
        # The working directory comes first.
        shutil.copy(NOMAIN, os.path.join(self.board, "ECHOARGS.PEX"))
        process = self.run_plain("--system", self.system, "echoargs.pex")
        self.assertEqual(process.returncode, 1)
        self.assertIn(b"no PexMain entry point", process.stderr)
        process = self.run_plain("--system", self.system, "nosuch.pex")
        self.assertIn(b"nosuch.pex: no such plug-in file in the current directory, %s/ or "
                      % self.system.encode(), process.stderr)

    def test_argument_0_names_the_plugin_as_installed_not_a_link_target(self):
        os.symlink(ECHOARGS, os.path.join(self.board, "GREET.PEX"))
        process = self.run_plain("greet.pex")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stdout, b"1\n[GREET]\n")


if __name__ == "__main__":
    unittest.main()

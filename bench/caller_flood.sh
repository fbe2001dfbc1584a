#!/usr/bin/env bash
# A caller's floods against the door (murmel) and pexhost running
# MURMEL.PEX, each on a board directory of its own with the caller on a
# socketpair as a board hands one over.
#
# 1. Echo flood: the caller types "a" and backspace, 1,000 times a send,
#    again and again, and never reads; every key is echoed. The figure is
#    the peak resident memory (VmHWM in /proc) after SECONDS_WINDOW seconds
#    (default 30), the program still running. Goal: under 16 MB (16,384 KiB,
#    the whole-program tests' bound).
# 2. SIGTERM under a flood of bytes that make no key (telnet commands on a
#    telnet line, undecodable UTF-8 on a UTF-8 line, NULs on a plain line)
#    at about 10 MB/s, the caller reading what the program sends: the time
#    from the signal to the process's end (its pidfd readable), and whether
#    the caller's record (EXITINFO.BBS, backdated first) was written back
#    with exit code 0. Median and worst of RUNS runs (default 5) a flood.
#    Goal: at most 0.5 s. pexhost keeps no caller's record.
#
# Not a test: run it by hand. Results in bench/README.md.
#
#   bench/caller_flood.sh [build-dir]     (default build/plain)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target murmel pexhost murmel_pex >/dev/null
build=$(realpath "$build")
PYTHONPATH=tests exec python3 - "$build/murmel/murmel" "$build/pex/runner/pexhost" \
  "$build/pex/plugins/MURMEL.PEX" "${SECONDS_WINDOW:-30}" "${RUNS:-5}" <<'PY'
import os, select, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time
from harness import FIELD, Caller, Flood, dorinfo1, eventually, exitinfo, keep_typing, minutes

MURMEL, PEXHOST, PLUGIN = sys.argv[1:4]
WINDOW, RUNS = float(sys.argv[4]), int(sys.argv[5])
SCREEN = open("examples/board/MURMEL.ANS", "rb").read()
MOST_RESIDENT_KIB = 16 * 1024
MOST_END_SECONDS = 0.5
RATE = 10e6  # bytes a second offered
TICKS = os.sysconf("SC_CLK_TCK")
# Where MURMEL.PEX's field starts with x=1 y=2 col=7: the flood waits for it.
PEX_FIELD = b"\x1b[0;37m\x1b[2;1H"
FLOODS = [
    ("telnet commands", ",telnet", b"\xff\xf1"),      # IAC NOP
    ("undecodable UTF-8", ",utf8", b"\xff\xfe\xc0"),
    ("NULs", "", b"\x00"),
]
work = tempfile.mkdtemp(prefix="caller-flood-")
USED, LEFT = 5, 600


def board():
    path = tempfile.mkdtemp(prefix="board-", dir=work)
    os.makedirs(os.path.join(path, "bbs"))
    os.makedirs(os.path.join(path, "run"), mode=0o700)
    for name, data in (("VIVAZU.CTL", b"10\r\n12\r\n14\r\n60\r\n"), ("MURMEL.ANS", SCREEN),
                       ("DORINFO1.DEF", dorinfo1()), ("EXITINFO.BBS", exitinfo(used=USED, left=LEFT))):
        open(os.path.join(path, name), "wb").write(data)
    # Backdated: a new time after the end shows the record was written back.
    for name in ("EXITINFO.BBS", "DORINFO1.DEF"):
        os.utime(os.path.join(path, name), (0, 0))
    env = {k: v for k, v in os.environ.items()
           if k not in ("RA", "PB", "PROBOARD", "IMPACT", "TMUX", "LD_PRELOAD")
           and not k.startswith("FOSSIL_")}
    env.update(PROBOARD=os.path.join(path, "bbs"), RUMOUR_HOME=path, RUMOUR_RUN=os.path.join(path, "run"),
               RUMOUR_LOG=os.path.join(path, "log"))
    return path, env


def start(program, line_fd, options):
    """Starts the door or pexhost with MURMEL.PEX on a board of its own, the
    caller's line on `line_fd`; gives (process, board directory)."""
    path, env = board()
    line = "fd:%d%s" % (line_fd, options)
    if program == "murmel":
        env["FOSSIL_COM1"] = line
        args = [MURMEL]
    else:
        args = [PEXHOST, "--line", line, "--system", path, "--param", "x=1", "--param", "y=2",
                "--param", "col=7", "--param", "len=40", PLUGIN]
    errors = open(os.path.join(path, "stderr"), "wb")
    proc = subprocess.Popen(args, cwd=path, env=env, pass_fds=(line_fd,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=errors, start_new_session=True)
    errors.close()
    return proc, path


def status(pid, field):
    with open("/proc/%d/status" % pid) as lines:
        for line in lines:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rpartition(")")[2].split()
    return int(fields[11]) + int(fields[12])


def stop(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()


def echo_flood(program):
    """Peak resident memory (KiB) after WINDOW seconds of the echo flood, the
    bytes the line took from the caller, and the % of one core the program
    used, start included."""
    ours, theirs = socket.socketpair()
    # The stall time past the window: the call stays up all through it.
    proc, _ = start(program, theirs.fileno(), ",stall=%d" % (WINDOW + 60))
    theirs.close()
    typist = keep_typing(ours, b"a\x08" * 1000, proc, pause=0.5)
    time.sleep(WINDOW)
    try:
        if proc.poll() is not None:
            raise SystemExit("%s ended during the echo flood (exit code %s)" % (program, proc.returncode))
        peak = status(proc.pid, "VmHWM")
        cpu = 100.0 * cpu_ticks(proc.pid) / TICKS / WINDOW
    finally:
        stop(proc)
        ours.close()
    return peak, typist.typed, cpu


def end_under_flood(program, options, unit):
    """(seconds from SIGTERM to the end, record written back, exit code,
    bytes a second the program took of the flood, % of one core it used)."""
    ours, theirs = socket.socketpair()
    proc, path = start(program, theirs.fileno(), options)
    theirs.close()
    try:
        Caller(ours).wait_for(FIELD if program == "murmel" else PEX_FIELD, timeout=30)
        flood, started = Flood(ours, unit, threading.Event(), RATE), time.monotonic()
        # Under way for a second, and the program has read more than the
        # connection holds; then the rate it takes and its CPU over a second.
        held = ours.getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF)
        if not eventually(lambda: time.monotonic() - started >= 1 and flood.sent >= 2 * held, 30):
            raise SystemExit("%s never read the flood" % program)
        first = (time.monotonic(), flood.sent, cpu_ticks(proc.pid))
        time.sleep(1)
        last = (time.monotonic(), flood.sent, cpu_ticks(proc.pid))
        rate = (last[1] - first[1]) / (last[0] - first[0])
        cpu = 100.0 * (last[2] - first[2]) / TICKS / (last[0] - first[0])
        ended = os.pidfd_open(proc.pid)
        signalled = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        if not select.select([ended], [], [], 60)[0]:
            raise SystemExit("%s did not end within 60 s of SIGTERM" % program)
        seconds = time.monotonic() - signalled
        os.close(ended)
        code = proc.wait()
        flood.stop.set()
        record = open(os.path.join(path, "EXITINFO.BBS"), "rb").read()
        written = (os.stat(os.path.join(path, "EXITINFO.BBS")).st_mtime > 0
                   and sum(minutes(record)) == USED + LEFT)
        return seconds, written, code, rate, cpu
    finally:
        stop(proc)
        ours.close()


try:
    print("echo flood, caller never reading: peak resident memory after %.0f s (goal < 16 MB)" % WINDOW)
    print("| program | VmHWM | goal met | caller's bytes the line took | CPU, % of one core |")
    print("|---|---|---|---|---|")
    for program in ("murmel", "pexhost"):
        peak, typed, cpu = echo_flood(program)
        print("| %s | %.1f MB (%d KiB) | %s | %.2f MB | %.0f |" % (
            program, peak / 1024, peak, "yes" if peak < MOST_RESIDENT_KIB else "NO",
            typed / 1024 / 1024, cpu), flush=True)
    print()
    print("SIGTERM under a flood of bytes that make no key offered at %.0f MB/s, %d runs each "
          "(goal <= 0.5 s)" % (RATE / 1e6, RUNS))
    print("| program | flood | taken | CPU, % of one core | median | worst | goal met | exit | "
          "record written back |")
    print("|---|---|---|---|---|---|---|---|---|")
    for program in ("murmel", "pexhost"):
        for name, options, unit in FLOODS:
            runs = [end_under_flood(program, options, unit) for _ in range(RUNS)]
            times = [r[0] for r in runs]
            codes = sorted(set("SIGTERM" if r[2] == -signal.SIGTERM else str(r[2]) for r in runs))
            if program == "murmel":
                record = "%d of %d" % (sum(r[1] for r in runs), RUNS)
            else:
                record = "none kept"
            print("| %s | %s | %.1f MB/s | %.0f | %.0f ms | %.0f ms | %s | %s | %s |" % (
                program, name, statistics.median(r[3] for r in runs) / 1e6,
                statistics.median(r[4] for r in runs), 1000 * statistics.median(times),
                1000 * max(times), "yes" if max(times) <= MOST_END_SECONDS else "NO",
                ", ".join(codes), record), flush=True)
finally:
    shutil.rmtree(work, ignore_errors=True)
PY

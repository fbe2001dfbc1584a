#!/usr/bin/env bash
# Waiting doors against blocked cats: wake-ups a second and CPU share over
# a window (30 s unless SECONDS_WINDOW says otherwise) for one door waiting
# for a key and for 250, headless (the caller on a socketpair) and with the
# sysop's screen in tmux (one server, a window a door), each against as many
# `cat`s blocked on the same kind of input in the same run. Wake-ups are the
# processes' context switches from /proc, CPU the user and system time from
# /proc; for tmux the server's own are given beside. Goals: at most one
# wake-up a second for a waiting door; 250 waiting doors under 0.5 % of one
# core in all. Results in bench/README.md.
#
#   bench/door_idle.sh [build-dir] [counts...]   (default build/plain 1 250)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
shift || true
counts=${*:-1 250}
[ -x "$build/murmel/murmel" ] || cmake --build "$build" --target murmel >/dev/null
command -v tmux >/dev/null || { echo "door_idle.sh needs tmux" >&2; exit 1; }
ulimit -n 4096 2>/dev/null || true
PYTHONPATH=tests exec python3 - "$(realpath "$build")/murmel/murmel" "${SECONDS_WINDOW:-30}" \
  $counts <<'PY'
import os, shutil, socket, subprocess, sys, tempfile, time
from harness import FIELD, dorinfo1, exitinfo

MURMEL, WINDOW = sys.argv[1], float(sys.argv[2])
COUNTS = [int(n) for n in sys.argv[3:]]
TICKS = os.sysconf("SC_CLK_TCK")
SCREEN = open("examples/board/MURMEL.ANS", "rb").read()
work = tempfile.mkdtemp(prefix="door-idle-")

# Connects to the bench's socket and becomes the door (or cat) with it as
# COM1, so that the tmux pane's process is the program itself.
LAUNCHER = r'''
import os, socket, sys
line = socket.socket(socket.AF_UNIX)
line.connect(sys.argv[1])
os.set_inheritable(line.fileno(), True)
os.environ["FOSSIL_COM1"] = "fd:%d" % line.fileno()
if sys.argv[2] == "cat":
    os.execvp("cat", ["cat"])       # blocked on the pane's terminal
os.execv(sys.argv[2], [sys.argv[2]])
'''
launcher = os.path.join(work, "launch.py")
open(launcher, "w").write(LAUNCHER)


def board(n):
    path = tempfile.mkdtemp(prefix="board%d-" % n, dir=work)
    os.makedirs(os.path.join(path, "bbs"))
    os.makedirs(os.path.join(path, "run"), mode=0o700)
    for name, data in (("VIVAZU.CTL", b"10\r\n12\r\n14\r\n60\r\n"), ("MURMEL.ANS", SCREEN),
                       ("DORINFO1.DEF", dorinfo1()), ("EXITINFO.BBS", exitinfo(left=600))):
        open(os.path.join(path, name), "wb").write(data)
    env = {k: v for k, v in os.environ.items()
           if k not in ("RA", "PB", "PROBOARD", "IMPACT", "TMUX") and not k.startswith("FOSSIL_")}
    env.update(PROBOARD=os.path.join(path, "bbs"), RUMOUR_HOME=path, RUMOUR_RUN=os.path.join(path, "run"),
               RUMOUR_LOG=os.path.join(path, "log"), TERM="screen")
    return path, env


def counters(pid):
    """(context switches, CPU ticks) of a process so far."""
    switches = 0
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rpartition(")")[2].split()
    return switches, int(fields[11]) + int(fields[12])


def measure(pids):
    before = [counters(p) for p in pids]
    time.sleep(WINDOW)
    after = [counters(p) for p in pids]
    switches = sum(a[0] - b[0] for a, b in zip(after, before))
    ticks = sum(a[1] - b[1] for a, b in zip(after, before))
    return switches / WINDOW, 100.0 * ticks / TICKS / WINDOW


def wait_for_field(callers):
    for caller in callers:
        caller.settimeout(60)
        seen = b""
        while FIELD not in seen:
            data = caller.recv(65536)
            if not data:
                raise SystemExit("a door ended before it showed its field")
            seen = seen[-64:] + data


def headless(kind, count):
    procs, keep = [], []
    for n in range(count):
        path, env = board(n)
        ours, theirs = socket.socketpair()
        if kind == "door":
            env["FOSSIL_COM1"] = "fd:%d" % theirs.fileno()
            proc = subprocess.Popen([MURMEL], cwd=path, env=env, pass_fds=(theirs.fileno(),),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        else:
            proc = subprocess.Popen(["cat"], stdin=theirs, stdout=subprocess.DEVNULL,
                                    start_new_session=True)
        theirs.close()
        procs.append(proc)
        keep.append(ours)
    if kind == "door":
        wait_for_field(keep)
    time.sleep(1)
    rate, cpu = measure([p.pid for p in procs])
    for p in procs:
        p.kill()
        p.wait()
    for s in keep:
        s.close()
    return rate, cpu, None


def in_tmux(kind, count):
    tmux_dir = tempfile.mkdtemp(dir=work)
    sock = os.path.join(tmux_dir, "tmux.sock")
    tmux = ["tmux", "-S", sock, "-f", "/dev/null"]
    listener = socket.socket(socket.AF_UNIX)
    listen_path = os.path.join(tmux_dir, "line.sock")
    listener.bind(listen_path)
    listener.listen(count)
    callers = []
    for n in range(count):
        path, env = board(n)
        program = MURMEL if kind == "door" else "cat"
        command = "cd %s && exec env %s %s %s %s %s" % (
            path, " ".join("%s='%s'" % (k, env[k]) for k in
                           ("PROBOARD", "RUMOUR_HOME", "RUMOUR_RUN", "RUMOUR_LOG")),
            sys.executable, launcher, listen_path, program)
        verb = ["new-session", "-d", "-x", "80", "-y", "25"] if n == 0 else ["new-window", "-d"]
        subprocess.run(tmux + verb + [command], check=True)
        connection, _ = listener.accept()
        callers.append(connection)
    panes = subprocess.run(tmux + ["list-panes", "-a", "-F", "#{pane_pid}"], check=True,
                           capture_output=True, text=True).stdout.split()
    server = int(subprocess.run(tmux + ["display-message", "-p", "#{pid}"], check=True,
                                capture_output=True, text=True).stdout)
    if kind == "door":
        wait_for_field(callers)
    time.sleep(1)
    pids = [int(p) for p in panes]
    before = counters(server)
    rate, cpu = measure(pids)
    after = counters(server)
    server_figures = ((after[0] - before[0]) / WINDOW,
                      100.0 * (after[1] - before[1]) / TICKS / WINDOW)
    subprocess.run(tmux + ["kill-server"], check=False)
    for c in callers:
        c.close()
    listener.close()
    return rate, cpu, server_figures


print("window %.0f s; wake-ups a second and %% of one core, all processes together" % WINDOW)
print("| doors | screen | program | wake-ups/s | CPU % | tmux server wake-ups/s | tmux CPU % |")
print("|---|---|---|---|---|---|---|")
try:
    for count in COUNTS:
        for screen, run in (("headless", headless), ("tmux", in_tmux)):
            for kind in ("cat", "door"):
                rate, cpu, server = run(kind, count)
                extra = "| %.1f | %.3f" % server if server else "| | "
                print("| %d | %s | %s | %.2f | %.3f %s |" % (count, screen, kind, rate, cpu, extra),
                      flush=True)
finally:
    shutil.rmtree(work, ignore_errors=True)
PY

#!/usr/bin/env python3
"""The writers-and-pickers load on one lab client.

16 doors (murmel, each its caller on a socketpair handed over in DOOR32.SYS)
and 16 MURMEL.PEX writers under pexhost (their caller on a socketpair too)
run side by side, each slot starting its next writer as soon as the last one
ended, until the row's load time is over; every writer stores a rumour of
its own. Meanwhile vivazu picks from the store again and again, and for the
rewrite rows a sysop's script rewrites the store every half second (read it,
write a new file, fsync, rename over, all under the writers' lock; for
v4.2-rewrite-keep it keeps each replaced store under a name of its own).

    load.py ROLE STORE_DIR RESULT_JSON       (settings from /lab/config)

The result records every writer (its rumour, exit code, whether the caller
was told the rumour was not stored, how long it took), every pick that was
not a known rumour, the picker's failures and the error log.
"""
import fcntl
import json
import os
import re
import shlex
import socket
import subprocess
import sys
import threading
import time

role, store_dir, result_path = sys.argv[1:4]
config = {}
for line in open("/lab/config"):
    if "=" in line and not line.startswith("#"):
        name, value = line.rstrip("\n").split("=", 1)
        config[name] = shlex.split(value)[0] if value else ""
build = config["BUILD"]
load_seconds = float(config["LOAD_SECONDS"])
writer_timeout = float(config["WRITER_TIMEOUT"])
slots = int(config.get("SLOTS", "16"))
client_number = int(role[-1])
store = os.path.join(store_dir, "VIVAZU.DAT")
log_path = "/tmp/lab-error.log"
run_dir = "/tmp/lab-run"
os.makedirs(run_dir, mode=0o700, exist_ok=True)
MURMEL = os.path.join(build, "murmel", "murmel")
PEXHOST = os.path.join(build, "pex", "runner", "pexhost")
MURMEL_PEX = os.path.join(build, "pex", "plugins", "MURMEL.PEX")
VIVAZU = os.path.join(build, "rumour", "vivazu")
FIELD = b"\x1b[12;10H"  # where VIVAZU.CTL puts the input field
NOT_STORED = b"could not be stored"
environment = dict(os.environ, RUMOUR_HOME=store_dir, RUMOUR_LOG=log_path, RUMOUR_RUN=run_dir)

writers = []  # one dict a writer, appended under `lock`
lock = threading.Lock()


def rumour(kind, slot, number):
    return "%s %s %02d no %04d: a lab rumour of its own" % (role, kind, slot, number)


def read_until_closed(sock, deadline, got, until=None):
    """Reads into `got` until the peer closes (or `until` shows); False when
    the deadline passed first."""
    while True:
        if until is not None and until in got:
            return True
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        sock.settimeout(left)
        try:
            data = sock.recv(65536)
        except socket.timeout:
            return False
        except OSError:
            return True
        if not data:
            return until is None
        got += data


def run_writer(kind, slot, number):
    text = rumour(kind, slot, number)
    node = (client_number - 1) * 2 * slots + (slot if kind == "door" else slots + slot) + 1
    board_end, caller = socket.socketpair()
    started = time.monotonic()
    if kind == "door":
        drop = "/tmp/lab-doors/%02d" % slot
        os.makedirs(drop, exist_ok=True)
        with open(os.path.join(drop, "DOOR32.SYS"), "wb") as f:
            f.write(b"2\n%d\n38400\nLab Board\n7\nLab Caller %d\ncaller%d\n100\n30\n1\n%d\n"
                    % (board_end.fileno(), node, node, node))
        argv = [MURMEL, "/D:%s/" % drop]
        cwd = drop
    else:
        argv = [PEXHOST, "--line", "fd:%d" % board_end.fileno(), "--system", store_dir,
                "--node", str(node), "--param", "x=10", "--param", "y=12", "--param", "col=14",
                "--param", "len=60", MURMEL_PEX]
        cwd = store_dir
    process = subprocess.Popen(argv, cwd=cwd, env=environment, pass_fds=[board_end.fileno()],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
    board_end.close()
    got = bytearray()
    deadline = started + writer_timeout
    typed = False
    if kind == "door":
        if read_until_closed(caller, deadline, got, FIELD):
            typed = True
    else:
        typed = True
    if typed:
        try:
            caller.sendall(text.encode() + b"\r")
        except OSError:
            typed = False
    finished = read_until_closed(caller, deadline, got)
    caller.close()
    try:
        code = process.wait(max(1, deadline - time.monotonic()))
        stderr = process.stderr.read().decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        code = "killed"
        stderr = ""
    process.stderr.close()
    record = {"kind": kind, "rumour": text, "typed": typed, "code": code,
              "told": NOT_STORED in got, "seconds": round(time.monotonic() - started, 2),
              "started": round(started - load_start, 2), "line_closed": finished,
              "stderr": stderr[-300:]}
    with lock:
        writers.append(record)


def slot_loop(kind, slot):
    number = 0
    while time.monotonic() - load_start < load_seconds:
        run_writer(kind, slot, number)
        number += 1


PICK = re.compile(rb"\A\x1b\[\d+;\d+H(?:\x1b\[[0-9;]*m)?(.*?)(?:\r\n)?\Z", re.S)
KNOWN = re.compile(r"\A(client[12] (door|pex) \d\d no \d{4}: a lab rumour of its own|"
                   r"seed \d\d: an old rumour already in the store)\Z")
picks = {"count": 0, "bad": [], "errors": [], "bad_count": 0, "error_count": 0}


def picker(stop):
    output = "/tmp/lab-pick.ans"
    while not stop.is_set():
        try:
            os.unlink(output)
        except FileNotFoundError:
            pass
        try:
            result = subprocess.run([VIVAZU, "10", "12", "14", output], env=environment,
                                    capture_output=True, timeout=writer_timeout)
            code, err = result.returncode, result.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            code, err = "killed", ""
        picks["count"] += 1
        if code != 0:
            picks["error_count"] += 1
            if len(picks["errors"]) < 20:
                picks["errors"].append({"code": code, "stderr": err[-300:]})
            continue
        try:
            data = open(output, "rb").read()
        except OSError as error:
            data = b"(no output: %s)" % str(error).encode()
        match = PICK.match(data)
        text = match.group(1).decode("latin-1") if match else None
        if text is None or not KNOWN.match(text):
            picks["bad_count"] += 1
            if len(picks["bad"]) < 20:
                picks["bad"].append(repr(data[:200]))


rewrites = {"count": 0, "errors": [], "stale": 0, "missed_lines": 0}


def read_past_cache(path):
    """The file at `path` read with O_DIRECT (on NFS straight from the
    server), or None where that cannot be done."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECT)
    except OSError:
        return None
    try:
        data = b""
        while True:
            block = os.read(fd, 1 << 20)
            if not block:
                return data
            data += block
    except OSError:
        return None
    finally:
        os.close(fd)


def rewriter(stop):
    """The sysop's rewrite of the store under the writers' lock, every 0.5 s."""
    while not stop.wait(0.5):
        try:
            fd = os.open(store, os.O_RDWR)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX)
                content = b""
                while True:
                    block = os.read(fd, 1 << 20)
                    if not block:
                        break
                    content += block
                # What the server holds, past this client's page cache: a
                # rewrite that read less than that drops the difference.
                fresh = read_past_cache(store)
                if fresh is not None and fresh != content:
                    rewrites["stale"] += 1
                    rewrites["missed_lines"] += len(set(fresh.split(b"\r\n")) -
                                                    set(content.split(b"\r\n")))
                if config.get("REWRITE") == "keep":
                    # The replaced store stays on the server under a name of
                    # its own, so that lines appended to it can be found.
                    os.link(store, "%s.old%04d" % (store, rewrites["count"]))
                new = store + ".new"
                with open(new, "wb") as f:
                    f.write(content)
                    f.flush()
                    os.fsync(f.fileno())
                os.rename(new, store)
                rewrites["count"] += 1
            finally:
                os.close(fd)
        except OSError as error:
            if len(rewrites["errors"]) < 20:
                rewrites["errors"].append(str(error))


deadline = time.monotonic() + 600
while not os.path.exists("/lab/go"):
    if time.monotonic() > deadline:
        sys.exit("no /lab/go within 600 s")
    time.sleep(0.05)
load_start = time.monotonic()
wall_start = time.time()
stop = threading.Event()
helpers = [threading.Thread(target=picker, args=(stop,))]
if config.get("REWRITE") in ("1", "keep") and role == "client1":
    helpers.append(threading.Thread(target=rewriter, args=(stop,)))
for thread in helpers:
    thread.start()
threads = [threading.Thread(target=slot_loop, args=(kind, slot))
           for slot in range(slots) for kind in ("door", "pex")]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
stop.set()
for thread in helpers:
    thread.join()
try:
    log = open(log_path, encoding="utf-8", errors="replace").read().splitlines()
except FileNotFoundError:
    log = []
with open(result_path + ".new", "w") as f:
    json.dump({"role": role, "start": wall_start, "seconds": round(time.monotonic() - load_start, 1),
               "writers": writers, "picks": picks, "rewrites": rewrites, "log": log}, f)
os.rename(result_path + ".new", result_path)

#!/usr/bin/env python3
"""What became of every rumour in one lab run, or the table of all runs.

    summarize.py LABDIR          one line of JSON for the run
    summarize.py --table FILE    the table of the lines in FILE, a row a run

Appends: writers started. Lost: rumours not in the server's store as a whole
line; untold: of those, the ones whose writer exited 0 and whose caller never
read that the rumour could not be stored. Torn: lines of the store that are
no rumour of the run (pieces, two glued together, NUL bytes). Writers told:
writers that exited non-zero or told their caller the rumour was not stored.
Bad picks: picks whose text is no known rumour. Named: whether each client's
error log named the mount and its losing option.
"""
import json
import os
import re
import sys

KNOWN = re.compile(rb"\A(client[12] (door|pex) \d\d no \d{4}: a lab rumour of its own|"
                   rb"seed \d\d: an old rumour already in the store)\Z")


def summarize(lab):
    config = dict(line.rstrip("\n").split("=", 1) for line in open(os.path.join(lab, "config"))
                  if "=" in line)
    store = open(os.path.join(lab, "store.dat"), "rb").read()
    lines = store.split(b"\r\n")
    tail = lines.pop()  # what follows the last CR LF
    if tail:
        lines.append(tail)
    stored = {}
    torn = 0
    for line in lines:
        if KNOWN.match(line):
            stored[line] = stored.get(line, 0) + 1
        else:
            torn += 1
    writers, picks, bad, errors, named, rewrites, logs = [], 0, 0, 0, {}, 0, {}
    stale = missed = 0
    for role in ("client1", "client2"):
        result = json.load(open(os.path.join(lab, role + ".json")))
        writers += result["writers"]
        picks += result["picks"]["count"]
        bad += result["picks"]["bad_count"]
        errors += result["picks"]["error_count"]
        rewrites += result["rewrites"]["count"]
        stale += result["rewrites"].get("stale", 0)
        missed += result["rewrites"].get("missed_lines", 0)
        warnings = [line for line in result["log"] if "mount /mnt/store mounted" in line]
        named[role] = len(warnings)
        logs[role] = sorted(set(re.sub(r"^\S+ \S+ \S+ \S+ ", "", line) for line in result["log"]))[:12]
    lost = [w for w in writers if stored.get(w["rumour"].encode(), 0) == 0]
    untold = [w for w in lost if w["code"] == 0 and not w["told"]]
    # Lines appended to a store after it was replaced (v4.2-rewrite-keep).
    replaced = set()
    folder = os.path.join(lab, "replaced")
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else ():
        replaced |= set(open(os.path.join(folder, name), "rb").read().split(b"\r\n"))
    in_replaced = [w for w in lost if w["rumour"].encode() in replaced]
    kernel = []
    for role in ("client1", "client2"):
        path = os.path.join(lab, role + ".dmesg")
        if os.path.exists(path):
            kernel += sorted(set(re.sub(r"^\[[ 0-9.]+\] ", "", line) for line in
                                 open(path, errors="replace").read().splitlines()
                                 if "lost" in line and "lock" in line))
    codes = {}
    for w in writers:
        codes[str(w["code"])] = codes.get(str(w["code"]), 0) + 1
    return {
        "row": config["ROW"], "options": config["MOUNT_OPTIONS"],
        "appends": len(writers), "lost": len(lost), "untold": len(untold),
        "told": sum(1 for w in writers if w["told"]),
        "lost_in_replaced": len(in_replaced),
        "lost_in_replaced_by": sorted(set(w["rumour"].split(" ")[0] for w in in_replaced)),
        "told_or_failed": sum(1 for w in writers if w["told"] or w["code"] != 0),
        "torn": torn, "nul": store.count(b"\0"), "twice": sum(1 for n in stored.values() if n > 1),
        "picks": picks, "bad_picks": bad, "pick_errors": errors,
        "named": named, "codes": codes, "rewrites": rewrites,
        "stale_rewrites": stale, "lines_missed_by_rewrites": missed,
        "longest_writer": max((w["seconds"] for w in writers), default=0),
        "log": logs, "kernel": kernel[:6],
    }


def table(path):
    runs = [json.loads(line) for line in open(path) if line.strip()]
    print("| Row | Mount options | Runs | Appends | Lost | Lost, writer not told | Writers told |"
          " Torn lines | NUL bytes | Picks | Bad picks | Picker errors | Log named the mount |"
          " Longest writer |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    rows = []
    for run in runs:
        if run["row"] not in rows:
            rows.append(run["row"])
    for row in rows:
        mine = [r for r in runs if r["row"] == row]

        def total(key):
            return sum(r[key] for r in mine)
        named = "yes" if all(all(n > 0 for n in r["named"].values()) for r in mine) else (
            "no" if all(all(n == 0 for n in r["named"].values()) for r in mine) else "some")
        told = sum(r.get("told_or_failed", r["told"]) for r in mine)
        print("| %s | %s | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d | %s | %.0f s |" % (
            row, mine[0]["options"], len(mine), total("appends"), total("lost"), total("untold"),
            told, total("torn"), total("nul"), total("picks"), total("bad_picks"),
            total("pick_errors"), named, max(r["longest_writer"] for r in mine)))


if sys.argv[1] == "--table":
    table(sys.argv[2])
else:
    print(json.dumps(summarize(sys.argv[1])))

"""Kills a command by SIGKILL on entry to each system call of a stretch of
its run, one run per call, and tells what each run left.

    python3 kill_each_call.py --start RE --stop RE --prepare SH --after SH -- CMD [ARG...]

First PREPARE runs (sh -c) and CMD runs once under strace, which lists its
calls; the stretch runs from the first call whose strace line matches START
up to the first later one that matches STOP, which it leaves out, and passes
over calls that touch no file (memory, scheduling). Then, for each call of
the stretch: PREPARE, CMD killed on entry to that call (strace counts the
calls of that name, so the Nth one is hit), and AFTER, whose output tells
what the killed run left. One JSON text a line is printed for
each: {"call": NAME, "n": N, "killed": whether SIGKILL ended CMD, "after":
AFTER's standard output}. CMD must make the same calls in every run. Meant
for a sandbox, where the state PREPARE lays out is the command's own."""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile

_CALL = re.compile(r"^\d+\s+([a-z_0-9]+)\(")

# Calls that touch no file: a kill on entry to one leaves the files as a kill
# on entry to the next call does. A sanitizer's runtime makes them in numbers
# that differ from run to run, so they are not counted or hit.
_NO_FILE = {"brk", "mmap", "munmap", "mremap", "mprotect", "madvise", "sched_yield", "futex",
            "getpid", "gettid", "clock_gettime", "clock_nanosleep", "nanosleep"}


def calls(cmd):
    """The calls of one run of cmd under strace, each (name, its strace line)."""
    with tempfile.TemporaryDirectory(prefix="hx420-calls-") as tmp:
        record = os.path.join(tmp, "strace")
        subprocess.run(["strace", "-f", "-qq", "-o", record] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        with open(record, encoding="utf-8", errors="replace") as f:
            found = [(_CALL.match(line), line) for line in f]
    return [(m.group(1), line) for m, line in found if m]


def stretch(record, start, stop):
    """The calls from the first that matches start up to the first later one
    that matches stop, each (name, how many calls of that name the run had
    made up to and with it)."""
    seen, chosen, inside = {}, [], False
    for name, line in record:
        if name in _NO_FILE:
            continue
        seen[name] = seen.get(name, 0) + 1
        if not inside and re.search(start, line):
            inside = True
        elif inside and re.search(stop, line):
            break
        if inside:
            chosen.append((name, seen[name]))
    return chosen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--start", required=True)
    parser.add_argument("--stop", required=True)
    parser.add_argument("--prepare", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("cmd", nargs="+")
    args = parser.parse_args()

    subprocess.run(["sh", "-c", args.prepare], check=True)
    points = stretch(calls(args.cmd), args.start, args.stop)
    if not points:
        sys.exit("kill_each_call: no call matches %r" % args.start)
    for name, n in points:
        subprocess.run(["sh", "-c", args.prepare], check=True)
        run = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name,
                              "-e", "inject=%s:signal=SIGKILL:when=%d" % (name, n)] + args.cmd,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        after = subprocess.run(["sh", "-c", args.after], stdout=subprocess.PIPE, check=False)
        print(json.dumps({"call": name, "n": n, "killed": run.returncode == -signal.SIGKILL,
                          "after": after.stdout.decode(errors="replace")}), flush=True)


if __name__ == "__main__":
    main()

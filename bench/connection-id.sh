#!/bin/sh
# Times connection-ID increments (ConnectionId(true), bench_connection_id) in
# an ID file's directory that holds nothing else, and in one that holds
# 10,000 other files: an increment should cost the same in both. Beside each,
# the floor of the same job (bench_connection_id floor): the directory locked,
# the file read, one look for a new file left beside it, a new file with the
# old mode written, synced and renamed over the old one, the directory
# synced, the ID logged. No outside program keeps such a file, so there is no
# peer to run. On tmpfs (the sandbox's /run) and on ext4 (a directory in
# /tmp); the runs of the four sides alternate, in an order turned by one
# each round; medians.
# Usage: bench/connection-id.sh [INCREMENTS] [RUNS]   (default 1000 and 9)
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target bench_connection_id >/dev/null

exec "$src/tests/sandbox/sandbox.sh" -- /usr/bin/python3 - "$dir/bench/bench_connection_id" \
  "${1:-1000}" "${2:-9}" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile

bench, count, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
INI = "/etc/daemons/general.ini"   # the sandbox's own /etc


def card(base, others):
    """A card directory whose tmp holds the ID file and `others` other files."""
    tmp = os.path.join(base, "tmp")
    os.makedirs(tmp)
    with open(os.path.join(tmp, "trx-connection-id"), "w") as f:
        f.write("1000")
    for i in range(others):
        open(os.path.join(tmp, "other-%05d.log" % i), "w").close()
    return base


def increments(side, where):
    """ns per increment of one run of side ("library" or "floor") in the card where."""
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    with open(INI, "w") as f:
        f.write("[dirs]\nsdcard_internal=%s\n" % where)
    cmd = [bench, side, str(count)]
    if side == "floor":
        cmd.append(os.path.join(where, "tmp", "trx-connection-id"))
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit("failed: %s: %s" % (" ".join(cmd), r.stderr.decode()[-300:]))
    return int(r.stderr.decode().split()[-1]) / count


def measure(title, base):
    cards = {"empty": card(os.path.join(base, "empty"), 0),
             "10,000 files": card(os.path.join(base, "full"), 10000)}
    sides = [(s, c) for c in cards for s in ("library", "floor")]
    times = {k: [] for k in sides}
    for i in range(runs):
        for k in sides[i % len(sides):] + sides[:i % len(sides)]:
            times[k].append(increments(k[0], cards[k[1]]))
    med = {k: statistics.median(v) for k, v in times.items()}
    print("%s: %d increments a run, median of %d runs, us per increment" % (title, count, runs))
    print("  %-14s %10s %10s %10s" % ("directory", "library", "floor", "/floor"))
    for c in cards:
        print("  %-14s %10.1f %10.1f %10.2f" % (c, med[("library", c)] / 1e3, med[("floor", c)] / 1e3,
                                                 med[("library", c)] / med[("floor", c)]))
    print("  library beside 10,000 files against an empty directory: %.2f"
          % (med[("library", "10,000 files")] / med[("library", "empty")]))
    shutil.rmtree(base)


measure("tmpfs", tempfile.mkdtemp(prefix="cid-bench-", dir="/run"))
measure("ext4", tempfile.mkdtemp(prefix="hx420-cid-bench-", dir="/tmp"))
PY

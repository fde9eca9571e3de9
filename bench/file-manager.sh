#!/bin/bash
# Times the JSON file manager (a request through ProcessRq, bench_file_manager)
# against a peer program doing the same job and against the floor of that job
# (bench_file_manager floor-*), runs of the sides alternating, medians:
#   listing 10,000 and 100,000 entries (90 % files, 5 % directories, 5 % links)
#     peer:  find DIR -mindepth 1 -maxdepth 1 -printf '%Y %f %l\n'
#     floor: readdir, a status call and a readlink for each link only, the
#            names and groups written out
#   copying a tree of many small files (2,000 of 4 KiB in 20 directories) and
#   one of a large file (64 MiB), on tmpfs and on ext4 (an image in /tmp,
#   loop-mounted inside the sandbox's private mount namespace)
#     peer:  cp -r
#     floor: mkdir and copy_file_range; and the same with an fdatasync per
#            file, which Boost's copy_file does: the difference is its cost
# Ratios are of the whole processes (start, job, output to /dev/null); the
# time of the job alone inside the process is shown beside them.
# Usage: bench/file-manager.sh [RUNS]   (default 11 for listings, 5 for copies)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target bench_file_manager >/dev/null

exec "$src/tests/sandbox/sandbox.sh" -- /usr/bin/python3 - "$dir/bench/bench_file_manager" \
  "${1:-}" <<'PY'
import os, shutil, socket, statistics, subprocess, sys, tempfile, time

bench, runs = sys.argv[1], sys.argv[2]
list_runs = int(runs) if runs else 11
copy_runs = int(runs) if runs else 5
DEVNULL = subprocess.DEVNULL


def timed(cmd, before=None):
    """Wall time of one run of cmd in ns, and the in-process time it reports."""
    if before:
        before()
    t0 = time.perf_counter_ns()
    r = subprocess.run(cmd, stdout=DEVNULL, stderr=subprocess.PIPE, stdin=DEVNULL)
    t = time.perf_counter_ns() - t0
    if r.returncode != 0:
        sys.exit("failed: %s: %s" % (" ".join(cmd), r.stderr.decode()[-300:]))
    last = r.stderr.decode().strip().split("\n")[-1]
    return t, (int(last) if last.isdigit() else None)


def alternate(sides, n):
    """Runs the sides (name: (cmd, before)) in turn, n rounds, the order turned
    by one each round; returns name: (median wall ns, median in-process ns)."""
    names = list(sides)
    wall = {k: [] for k in names}
    inner = {k: [] for k in names}
    for i in range(n):
        for k in names[i % len(names):] + names[:i % len(names)]:
            t, ns = timed(*sides[k])
            wall[k].append(t)
            if ns is not None:
                inner[k].append(ns)
    return {k: (statistics.median(wall[k]),
                statistics.median(inner[k]) if inner[k] else None) for k in names}


def ms(ns):
    return "%9.2f ms" % (ns / 1e6)


def report(title, res, ours, peer, floors):
    print(title)
    for k, (w, i) in res.items():
        line = "  %-26s %s" % (k, ms(w))
        if i is not None:
            line += "   (job %s)" % ms(i).strip()
        print(line)
    w = res[ours][0]
    print("  ratio %s: against %s %.2f" % (ours, peer, w / res[peer][0]), end="")
    for f in floors:
        print(", against %s %.2f" % (f, w / res[f][0]), end="")
    print()
    if all(res[k][1] is not None for k in [ours] + floors):
        print("  job alone: " + ", ".join("against %s %.2f" % (f, res[ours][1] / res[f][1])
                                          for f in floors))


def make_listing(path, n):
    os.mkdir(path)
    files, dirs = n * 90 // 100, n * 5 // 100
    for i in range(files):
        open(os.path.join(path, "f%d.txt" % i), "w").close()
    for i in range(dirs):
        os.mkdir(os.path.join(path, "d%d" % i))
    for i in range(n - files - dirs):  # links to files and to directories in turn
        os.symlink("f%d.txt" % i if i % 2 else "d%d" % i, os.path.join(path, "l%d" % i))


def make_trees(base):
    small = os.path.join(base, "small")
    block = os.urandom(4096)
    for d in range(20):
        os.makedirs(os.path.join(small, str(d)))
        for i in range(100):
            with open(os.path.join(small, str(d), str(i)), "wb") as f:
                f.write(block)
    large = os.path.join(base, "large")
    os.mkdir(large)
    with open(os.path.join(large, "image"), "wb") as f:
        for _ in range(64):
            f.write(os.urandom(1 << 20))
    return {"2,000 files of 4 KiB": small, "one file of 64 MiB": large}


def same_tree(a, b):
    r = subprocess.run(["diff", "-r", a, b], stdout=DEVNULL, stderr=DEVNULL)
    if r.returncode != 0:
        sys.exit("copy differs: %s %s" % (a, b))


def copies(where, base, trees):
    dst = os.path.join(base, "copies")
    os.mkdir(dst)
    for name, tree in trees.items():
        out = os.path.join(dst, os.path.basename(tree))

        def clear():
            shutil.rmtree(out, ignore_errors=True)
            subprocess.run(["sync", "-f", dst], check=True)   # no writeback left for the next run
        sides = {
            "ProcessRq": ([bench, "copy", tree, dst], clear),
            "cp -r": (["cp", "-r", tree, dst + "/"], clear),
            "floor": ([bench, "floor-copy", tree, dst], clear),
            "floor + fdatasync": ([bench, "floor-copy-sync", tree, dst], clear),
        }
        res = alternate(sides, copy_runs)
        same_tree(tree, out)
        report("copying %s on %s (median of %d runs)" % (name, where, copy_runs), res,
               "ProcessRq", "cp -r", ["floor", "floor + fdatasync"])
        cost = res["floor + fdatasync"][0] - res["floor"][0]
        print("  fdatasync per file costs %s here, %.0f %% of ProcessRq's time"
              % (ms(cost).strip(), 100.0 * cost / res["ProcessRq"][0]))
        clear()


work = tempfile.mkdtemp(prefix="fm-bench-", dir="/dev/shm")   # the sandbox's own tmpfs
for n in (10000, 100000):
    d = os.path.join(work, "list%d" % n)
    make_listing(d, n)
    sides = {
        "ProcessRq": ([bench, "list", d], None),
        "find -printf '%Y %f %l'": (["find", d, "-mindepth", "1", "-maxdepth", "1", "-printf",
                                     "%Y %f %l\n"], None),
        "floor": ([bench, "floor-list", d], None),
    }
    res = alternate(sides, list_runs)
    report("listing %d entries on tmpfs (median of %d runs)" % (n, list_runs), res,
           "ProcessRq", "find -printf '%Y %f %l'", ["floor"])
    shutil.rmtree(d)

trees = make_trees(os.path.join(work, "trees"))
copies("tmpfs", work, trees)

# ext4 on a loop device: the image in /tmp, mounted only in this namespace.
image = tempfile.NamedTemporaryFile(prefix="hx420-fm-bench-", suffix=".ext4", dir="/tmp",
                                    delete=False).name
mnt = tempfile.mkdtemp(prefix="fm-bench-ext4-", dir=work)
try:
    with open(image, "wb") as f:
        f.truncate(512 << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
    subprocess.run(["mount", "-o", "loop", image, mnt], check=True)
    try:
        on_disk = {name: shutil.copytree(tree, os.path.join(mnt, "trees", os.path.basename(tree)))
                   for name, tree in trees.items()}
        copies("ext4 (loop device over a file in /tmp)", mnt, on_disk)
    finally:
        subprocess.run(["umount", mnt], check=True)
finally:
    os.remove(image)
    shutil.rmtree(work)
PY

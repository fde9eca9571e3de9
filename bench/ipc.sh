#!/bin/sh
# Builds and runs the queue and lock benchmark: 100,000 commands through
# SendCmd/Receive beside bare msgsnd/msgrcv of the same 1564 bytes and beside
# the bare calls under the same semaphore protocol, and lock/unlock of each
# lock type beside its bare calls; the repetitions of all of them interleaved in
# random order. Prints median times per iteration and ratios (the benchmark is
# one thread: nothing to pin).
# Usage: bench/ipc.sh [REPETITIONS]   (default 9)
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target bench_ipc >/dev/null
# In the sandbox: the queues, sets and semaphores it makes go with its private
# IPC namespace, /dev/shm and /tmp, also when the run is cut short.
"$src/tests/sandbox/sandbox.sh" --tmp -- "$dir/bench/bench_ipc" --benchmark_repetitions="${1:-9}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$dir/ipc.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$dir/ipc.json" <<'PY'
import json, sys
ns = {b["run_name"].replace("/iterations:100000", ""): b["real_time"]
      for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
rows = [
    ("queue: SendCmd+Receive", "BM_QueueLibrary", "BM_QueueBare", "BM_QueueGuarded"),
    ("POSIX semaphore Wait(-1)+Post", "BM_PosixLibrary/-1", "BM_PosixBare/-1", None),
    ("POSIX semaphore Wait(1000)+Post", "BM_PosixLibrary/1000", "BM_PosixBare/1000", None),
    ("System V set Wait(0)+Post", "BM_SysVLibrary", "BM_SysVBare", "BM_SysVBareValue"),
    ("thread mutex Lock()+Unlock()", "BM_MutexLibrary/-1", "BM_MutexBare/-1", None),
    ("thread mutex Lock(1000)+Unlock()", "BM_MutexLibrary/1000", "BM_MutexBare/1000", None),
]
print("%-34s %10s %10s %10s %8s %8s" % ("per iteration (ns, medians)", "library", "bare",
                                        "floor", "/bare", "/floor"))
for name, lib, bare, floor in rows:
    f = ns[floor] if floor else ns[bare]
    print("%-34s %10.1f %10.1f %10.1f %8.2f %8.2f" % (name, ns[lib], ns[bare], f,
                                                      ns[lib] / ns[bare], ns[lib] / f))
print("floor: the bare calls plus what the protocol itself asks (queue: the parameters copied")
print("into the transfer, the semaphore around every call and the look at the queue, with its")
print("7 ms wait, before a receive; System V set: the read of the lock's value after each")
print("operation); where there is none, the bare calls.")
PY

#!/bin/sh
# Builds and runs the CRC-16 benchmark at 12 B, 64 B, 1 KiB and 1 MiB: CRC16
# beside Boost's crc_optimal (the peer) and a read of every byte (the floor),
# the repetitions of all of them interleaved in random order; prints the
# median throughputs and the ratios of the times.
# Usage: bench/crc.sh [REPETITIONS]   (default 15)
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target bench_crc >/dev/null
"$dir/bench/bench_crc" --benchmark_repetitions="${1:-15}" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$dir/crc.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$dir/crc.json" <<'PY'
import json, sys
med = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
print("%-8s %22s %22s %22s %8s %8s" % ("size", "CRC16", "boost crc_optimal", "read floor",
                                       "/boost", "/floor"))
for size, name in ((12, "12 B"), (64, "64 B"), (1024, "1 KiB"), (1 << 20, "1 MiB")):
    ours, peer, floor = (med["%s/%d" % (b, size)] for b in
                         ("BM_CRC16", "BM_BoostCrcOptimal", "BM_ReadFloor"))
    cell = lambda b: "%9.1f ns %6.0f MiB/s" % (b["real_time"], b["bytes_per_second"] / 2**20)
    print("%-8s %22s %22s %22s %8.2f %8.2f" % (name, cell(ours), cell(peer), cell(floor),
                                               ours["real_time"] / peer["real_time"],
                                               ours["real_time"] / floor["real_time"]))
print("times per checksum, medians of the interleaved repetitions; ratios of the times")
PY

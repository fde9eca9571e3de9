#!/bin/sh
# Builds and runs the CRC-16 benchmark; prints both throughputs and their ratio.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target bench_crc >/dev/null
"$dir/bench/bench_crc" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$dir/crc.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$dir/crc.json" <<'PY'
import json, sys
res = {b["run_name"]: b["bytes_per_second"] for b in json.load(open(sys.argv[1]))["benchmarks"]
       if b.get("aggregate_name") == "median"}
ours, boost = res["BM_CRC16"], res["BM_BoostCrcOptimal"]
print("CRC16            %8.1f MiB/s" % (ours / 2**20))
print("boost crc_optimal %7.1f MiB/s" % (boost / 2**20))
print("ratio ours/boost  %7.2f" % (ours / boost))
PY

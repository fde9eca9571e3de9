#!/bin/bash
# Times shared_test --parse-log on a generated telemetry log of at least 64 MiB
# (MIB in the environment changes the size) against its floor: reading the
# same file record by record with a CRC16 check of every record, while writing
# as many bytes as the parse writes ("res.txt" and "output.txt") in 1 MiB
# writes to the same file system. The two alternate RUNS times (default 5);
# prints the medians, their ratio and the peak memory of the parse. Everything
# runs in one sandbox, whose own /dev/shm holds the log and the outputs (about
# fourteen times the log), so that disk writeback does not enter the figures.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
mib=${MIB:-64}
runs=${RUNS:-5}
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target shared_test telemetry_log >/dev/null

ini=$(mktemp /tmp/hx420-bench-telemetry.XXXXXX)
trap 'rm -f "$ini"' EXIT
work=/dev/shm/telemetry-bench
printf '[dirs]\nsdcard_internal=%s\n' "$work/card" >"$ini"

"$src/tests/sandbox/sandbox.sh" --put "/etc/daemons/general.ini=$ini" -- /bin/bash -c '
  set -e
  tool=$1 shared_test=$2 work=$3 mib=$4 runs=$5
  mkdir -p "$work/card/tmp/log"
  log=$work/flight.log
  res=$work/res.txt csv=$work/card/tmp/log/output.txt
  "$tool" generate "$log" "$mib" >/dev/null
  # One parse first: the sizes of its outputs for the floor, and its peak memory.
  peak=$(/usr/bin/python3 -c "
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)" "$shared_test" --parse-log "$log")
  rbytes=$(stat -c %s "$res") cbytes=$(stat -c %s "$csv")
  ns() {  # the wall time of the command in ns
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    echo $((t1 - t0))
  }
  median() { printf "%s\n" "$@" | sort -n | awk "{ v[NR] = \$1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }
  floors=() parses=() reads=()
  for i in $(seq "$runs"); do
    floors+=("$(ns "$tool" floor "$log" "$work/floor1" "$rbytes" "$work/floor2" "$cbytes")")
    parses+=("$(ns "$shared_test" --parse-log "$log")")
    reads+=("$(ns "$tool" read "$log")")
  done
  rm -f "$work/floor1" "$work/floor2"
  awk -v b="$(stat -c %s "$log")" -v f="$(median "${floors[@]}")" -v p="$(median "${parses[@]}")" \
      -v rd="$(median "${reads[@]}")" -v r="$rbytes" -v c="$cbytes" -v m="$peak" -v n="$runs" "BEGIN {
    printf \"log                     %8.1f MiB, %d runs each, medians\n\", b / 1048576, n
    printf \"read + CRC16            %8.3f s\n\", rd / 1e9
    printf \"floor: read, CRC, write %8.3f s  (the bytes of res.txt %.1f MiB and output.txt %.1f MiB)\n\", f / 1e9, r / 1048576, c / 1048576
    printf \"parse-log               %8.3f s  peak memory %.1f MiB\n\", p / 1e9, m / 1024
    printf \"ratio parse/floor       %8.2f\n\", p / f
  }"
' bench "$dir/bench/telemetry_log" "$dir/shared_test/shared_test" "$work" "$mib" "$runs"

#!/bin/bash
# Times shared_test --parse-log against its floor on two generated telemetry
# logs of at least 64 MiB each (MIB in the environment changes the size), both
# with values over their full range: "large", records of about 12 kB (ten
# seconds of three intervals each), and "small", records of about 1.3 kB (two
# intervals of 60 sections each), where the costs of each record show.
#
# The floor holds what the parse cannot skip: it reads the log record by
# record with a CRC16 check of every record, and writes as many bytes as the
# parse writes: those of "res.txt" in 1 MiB writes, those of "output.txt" in
# one open, append and close of the file for each data record, each to a
# file beside the one it stands for. Both sides run on all cores and pinned
# to one core (taskset, core CORE, default the last one this shell may use);
# the four alternate, RUNS times (default 5). Prints the medians, the ratios
# and the peak memory of the parse on all cores and on one. Everything runs
# in one sandbox, whose own /dev/shm holds the log and the outputs (about
# fourteen times the log), so that disk writeback does not enter the figures.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
mib=${MIB:-64}
runs=${RUNS:-5}
core=${CORE:-$(/usr/bin/python3 -c 'import os; print(max(os.sched_getaffinity(0)))')}
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target shared_test telemetry_log >/dev/null

ini=$(mktemp /tmp/hx420-bench-telemetry.XXXXXX)
trap 'rm -f "$ini"' EXIT
work=/dev/shm/telemetry-bench
printf '[dirs]\nsdcard_internal=%s\n' "$work/card" >"$ini"

"$src/tests/sandbox/sandbox.sh" --put "/etc/daemons/general.ini=$ini" -- /bin/bash -c '
  set -e
  tool=$1 shared_test=$2 work=$3 mib=$4 runs=$5 core=$6
  mkdir -p "$work/card/tmp/log"
  log=$work/flight.log
  res=$work/res.txt csv=$work/card/tmp/log/output.txt
  one=(taskset -c "$core")
  # The peak memory of one parse, in KiB.
  peak() {
    /usr/bin/python3 -c "
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)" "$@"
  }
  ns() {  # the wall time of the command in ns
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    echo $((t1 - t0))
  }
  median() { printf "%s\n" "$@" | sort -n | awk "{ v[NR] = \$1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }
  for shape in large small; do
    "$tool" generate "$log" "$mib" "$shape" full >/dev/null
    records=$(/usr/bin/python3 -c "
import struct, sys
n = at = 0
with open(sys.argv[1], \"rb\") as f:
    data = f.read()
while at < len(data):
    length, = struct.unpack_from(\"<I\", data, at)
    n += data[at + 12] == 1
    at += length
print(n)" "$log")
    # One parse on each side first: the sizes of its outputs for the floor,
    # and its peak memory.
    peak1=$(peak "${one[@]}" "$shared_test" --parse-log "$log")
    peak=$(peak "$shared_test" --parse-log "$log")
    rbytes=$(stat -c %s "$res") cbytes=$(stat -c %s "$csv")
    # Each beside the output it stands for: the same paths to look up.
    floor1=$work/floor1 floor2=$work/card/tmp/log/floor2
    floor=("$tool" floor "$log" "$floor1" "$rbytes" "$floor2" "$cbytes")
    parse=("$shared_test" --parse-log "$log")
    floors=() parses=() floors1=() parses1=() reads=()
    for i in $(seq "$runs"); do
      floors+=("$(ns "${floor[@]}")")
      parses+=("$(ns "${parse[@]}")")
      floors1+=("$(ns "${one[@]}" "${floor[@]}")")
      parses1+=("$(ns "${one[@]}" "${parse[@]}")")
      reads+=("$(ns "$tool" read "$log")")
    done
    rm -f "$floor1" "$floor2"
    awk -v s="$shape" -v b="$(stat -c %s "$log")" -v k="$records" -v n="$runs" -v core="$core" \
        -v f="$(median "${floors[@]}")" -v p="$(median "${parses[@]}")" \
        -v f1="$(median "${floors1[@]}")" -v p1="$(median "${parses1[@]}")" \
        -v rd="$(median "${reads[@]}")" -v r="$rbytes" -v c="$cbytes" -v m="$peak" -v m1="$peak1" "BEGIN {
      printf \"%s records: log %.1f MiB, %d data records of %.1f kB, full-range values; %d runs each, medians\n\", s, b / 1048576, k, b / k / 1000, n
      printf \"  writes: res.txt %.1f MiB, output.txt %.1f MiB\n\", r / 1048576, c / 1048576
      printf \"                            all cores   core %d\n\", core
      printf \"  read + CRC16            %8.3f s\n\", rd / 1e9
      printf \"  floor: read, CRC, write %8.3f s  %8.3f s\n\", f / 1e9, f1 / 1e9
      printf \"  parse-log               %8.3f s  %8.3f s\n\", p / 1e9, p1 / 1e9
      printf \"  ratio parse/floor       %8.2f    %8.2f\n\", p / f, p1 / f1
      printf \"  peak memory of parse    %8.1f MiB%8.1f MiB\n\", m / 1024, m1 / 1024
    }"
  done
' bench "$dir/bench/telemetry_log" "$dir/shared_test/shared_test" "$work" "$mib" "$runs" "$core"

#!/bin/bash
# Times shared_test --parse-log on a generated telemetry log of at least 64 MiB
# (MIB in the environment changes the size) against the floor: a plain read of
# the same file, one read per record, with a CRC16 check of every record.
# Prints both times (best of three runs each) and their ratio. Everything runs
# in one sandbox, whose own /dev/shm holds the log and the outputs (about
# fourteen times the log), so that disk writeback does not enter the figures.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
mib=${MIB:-64}
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target shared_test telemetry_log >/dev/null

ini=$(mktemp /tmp/hx420-bench-telemetry.XXXXXX)
trap 'rm -f "$ini"' EXIT
work=/dev/shm/telemetry-bench
printf '[dirs]\nsdcard_internal=%s\n' "$work/card" >"$ini"

"$src/tests/sandbox/sandbox.sh" --put "/etc/daemons/general.ini=$ini" -- /bin/bash -c '
  set -e
  tool=$1 shared_test=$2 work=$3 mib=$4
  mkdir -p "$work/card/tmp/log"
  log=$work/flight.log
  "$tool" generate "$log" "$mib" >/dev/null
  best() {  # the shortest wall time of three runs of the command, in ns
    local best= t0 t1 t
    for i in 1 2 3; do
      t0=$(date +%s%N)
      "$@" >/dev/null
      t1=$(date +%s%N)
      t=$((t1 - t0))
      if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
  }
  floor=$(best "$tool" read "$log")
  parse=$(best "$shared_test" --parse-log "$log")
  # For scale: only moving the bytes that parse-log writes.
  copy=$(best sh -c "cat \"\$0\" \"\$1\" >\"\$2\"" "$work/res.txt" "$work/card/tmp/log/output.txt" "$work/copy")
  rm -f "$work/copy"
  awk -v b="$(stat -c %s "$log")" -v f="$floor" -v p="$parse" -v w="$copy" \
      -v r="$(stat -c %s "$work/res.txt")" -v c="$(stat -c %s "$work/card/tmp/log/output.txt")" "BEGIN {
    printf \"log              %8.1f MiB\n\", b / 1048576
    printf \"read + CRC16     %8.3f s\n\", f / 1e9
    printf \"parse-log        %8.3f s  (res.txt %.1f MiB, output.txt %.1f MiB)\n\", p / 1e9, r / 1048576, c / 1048576
    printf \"ratio parse/read %8.2f\n\", p / f
    printf \"(copying the outputs alone: %.3f s, %.2f times the read)\n\", w / 1e9, w / f
  }"
' bench "$dir/bench/telemetry_log" "$dir/shared_test/shared_test" "$work" "$mib"

#!/bin/bash
# Times shared_test --parse-log on a generated telemetry log of at least 64 MiB
# (MIB in the environment changes the size) against the floor: a plain read of
# the same file, one read per record, with a CRC16 check of every record.
# Prints both times (best of three runs each) and their ratio.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
mib=${MIB:-64}
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target shared_test telemetry_log >/dev/null

work=$(mktemp -d /tmp/hx420-bench-telemetry.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/card/tmp/log"
printf '[dirs]\nsdcard_internal=%s\n' "$work/card" >"$work/general.ini"
bytes=$("$dir/bench/telemetry_log" generate "$work/flight.log" "$mib")

# Both run in one sandbox, so that shared_test finds its general.ini.
"$src/tests/sandbox/sandbox.sh" --put "/etc/daemons/general.ini=$work/general.ini" -- \
  /bin/bash -c '
    best() {  # best() CMD...: the shortest wall time of three runs, in seconds
      local best=
      for i in 1 2 3; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null
        t1=$(date +%s%N)
        local t=$(( t1 - t0 ))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
      done
      echo "$best"
    }
    "$1" read "$3" >/dev/null  # warm the page cache
    floor=$(best "$1" read "$3")
    parse=$(best "$2" --parse-log "$3")
    awk -v b="$4" -v f="$floor" -v p="$parse" -v r="$(stat -c %s "$5")" -v c="$(stat -c %s "$6")" "BEGIN {
      printf \"log              %8.1f MiB\n\", b / 1048576
      printf \"read + CRC16     %8.3f s\n\", f / 1e9
      printf \"parse-log        %8.3f s  (res.txt %.1f MiB, output.txt %.1f MiB)\n\", p / 1e9, r / 1048576, c / 1048576
      printf \"ratio parse/read %8.2f\n\", p / f
    }"
  ' bench "$dir/bench/telemetry_log" "$dir/shared_test/shared_test" "$work/flight.log" "$bytes" \
  "$work/res.txt" "$work/card/tmp/log/output.txt"

#!/bin/sh
# Builds the shared-segment fuzzer with clang and runs it in the sandbox (its
# own /dev/shm): fuzz_segment.sh [SECONDS] (default 60). Work files go to a
# temporary directory that is removed after; what the fuzzer finds is kept in
# a directory of its own under /tmp, whose name is printed, never in the tree.
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
work=$(mktemp -d /tmp/hx420-fuzz-shm.XXXXXX)
trap 'rm -rf "$work"' EXIT
clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DHX420_SHM_READY_WAIT_MS=0 -I"$src" -o "$work/fuzz_segment" "$src/tests/gensettings/fuzz_segment.cpp" \
  "$src/shared/general-settings/general-settings.cpp" "$src/shared/shared-memory/shared-memory-check.cpp" \
  "$src/shared/exceptions.cpp" -lpthread
mkdir "$work/corpus"
"$src/tests/sandbox/sandbox.sh" -- env HX420_FUZZ_SEEDS="$work/corpus" "$work/fuzz_segment" -runs=0 "$work/corpus"
"$src/tests/sandbox/sandbox.sh" -- "$work/fuzz_segment" -max_total_time="$seconds" -max_len=16384 \
  -timeout=10 -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" || {
  keep=$(mktemp -d /tmp/hx420-fuzz-shm-findings.XXXXXX)
  cp "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* "$keep" 2>/dev/null || true
  echo "fuzz_segment.sh: findings kept in $keep" >&2
  exit 1
}

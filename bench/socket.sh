#!/bin/sh
# Times framed strings through the socket classes (10,000 round trips of
# 1 KiB, one text of 16 MiB) against a plain socketpair ping-pong and copy of
# the same bytes (the peer) and against the floor (the framed protocol's own
# calls on a bare socket pair; a memcpy of the 16 MiB); the runs of the sides
# alternate; prints the medians and their ratios, once with the threads free
# and once with all of them pinned to one core.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target socket_bench >/dev/null
echo "== threads on any core"
"$dir/bench/socket_bench"
cpu=$(($(nproc) - 1))
echo "== all threads pinned to core $cpu"
taskset -c "$cpu" "$dir/bench/socket_bench"

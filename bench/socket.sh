#!/bin/sh
# Times framed strings through the socket classes (10,000 round trips of
# 1 KiB, one text of 16 MiB) against a plain socketpair ping-pong and copy of
# the same bytes, and a memcpy floor; prints the medians and their ratios.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target socket_bench >/dev/null
"$dir/bench/socket_bench"

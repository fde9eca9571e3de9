#!/bin/sh
# Builds the tree into a directory: scripts/build.sh BUILD_DIR [CMAKE_ARGS...]
# (HX420_JOBS parallel jobs, default: every core)
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$src/build}
[ $# -gt 0 ] && shift
cmake -S "$src" -B "$dir" "$@"
cmake --build "$dir" -j"${HX420_JOBS:-$(nproc)}"

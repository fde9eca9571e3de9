#!/bin/bash
# Times the JSON file manager (through ProcessRq) on one tmpfs, the sandbox's
# own /dev/shm, against the coreutils doing the same work:
#   listing a directory of 10,000 entries   against  ls -la
#   copying a tree of 256 MiB (one large    against  cp -r
#   file and 5,000 small ones)
# and against the floor of the same work (plain system calls: readdir and stat;
# mkdir and copy_file_range). Prints the best of five runs of each and the
# ratios. The listing of
# shared_test --json-fm (process start and styled printing included) is shown
# for scale.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$src/build-bench
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHX420_BENCH=ON -DHX420_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target shared_test bench_file_manager >/dev/null

"$src/tests/sandbox/sandbox.sh" -- /bin/bash -c '
  set -e
  bench=$1 shared_test=$2
  work=/dev/shm/fm-bench
  mkdir -p "$work/list" "$work/tree/small" "$work/copies"
  # 10,000 entries: 9,000 files, 500 directories, 500 links.
  (cd "$work/list" && for i in $(seq 1 9000); do : >"f$i.txt"; done &&
   for i in $(seq 1 500); do mkdir "d$i"; ln -s "f$i.txt" "l$i"; done)
  # 256 MiB: one file of 236 MiB and 5,000 files of 4 KiB in 50 directories.
  head -c $((236 * 1048576)) /dev/urandom >"$work/tree/large"
  head -c 4096 /dev/urandom >"$work/block"
  for d in $(seq 1 50); do
    mkdir "$work/tree/small/$d"
    for i in $(seq 1 100); do cp "$work/block" "$work/tree/small/$d/$i"; done
  done
  best() {  # the shortest wall time of five runs of the command, in ns
    local best= t0 t1 t
    for i in 1 2 3 4 5; do
      [ -n "${before:-}" ] && eval "$before"
      t0=$(date +%s%N)
      "$@" >/dev/null
      t1=$(date +%s%N)
      t=$((t1 - t0))
      if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
  }
  ls=$(best ls -la "$work/list")
  fm_list=$("$bench" list "$work/list" 5)
  floor_list=$("$bench" floor-list "$work/list" 5)
  echo "{\"Browse\": {\"Action\": {\"Cmd\": 6, \"LocationLeft\": {\"Path\": \"/list\"}}}}" >"$work/rq.json"
  fm_cli=$(cd "$work" && best "$shared_test" --json-fm "$work/rq.json")
  before="rm -rf \"$work/copies/tree\""
  cp=$(best cp -r "$work/tree" "$work/copies/")
  unset before
  fm_copy=$("$bench" copy "$work/tree" "$work/copies" 5)
  cmp "$work/tree/large" "$work/copies/tree/large"
  floor_copy=$("$bench" floor-copy "$work/tree" "$work/copies" 5)
  cmp "$work/tree/large" "$work/copies/tree/large"
  awk -v ls="$ls" -v fl="$fm_list" -v fc="$fm_cli" -v cp="$cp" -v fcp="$fm_copy" \
      -v flo="$floor_list" -v fco="$floor_copy" "BEGIN {
    printf \"listing 10,000 entries                    against ls -la   against the floor\n\"
    printf \"  floor (readdir, stat)  %8.2f ms\n\", flo / 1e6
    printf \"  ls -la                 %8.2f ms\n\", ls / 1e6
    printf \"  ProcessRq              %8.2f ms   %8.2f         %8.2f\n\", fl / 1e6, fl / ls, fl / flo
    printf \"  shared_test --json-fm  %8.2f ms   %8.2f         %8.2f  (process and printing)\n\", fc / 1e6, fc / ls, fc / flo
    printf \"copying 256 MiB (1 large file, 5,000 small)   against cp -r    against the floor\n\"
    printf \"  floor (copy_file_range)%8.2f ms\n\", fco / 1e6
    printf \"  cp -r                  %8.2f ms\n\", cp / 1e6
    printf \"  ProcessRq              %8.2f ms   %8.2f         %8.2f\n\", fcp / 1e6, fcp / cp, fcp / fco
  }"
' bench "$dir/bench/bench_file_manager" "$dir/shared_test/shared_test"

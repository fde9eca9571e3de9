#!/bin/sh
# Installs what is needed, then builds and runs every test twice: the plain
# run (build/, as released) and the sanitizer run (build-sanitize/, with
# AddressSanitizer and UndefinedBehaviorSanitizer). Each run is announced
# before its build and named again after its ctest summary; the last line
# says whether both passed.
# Skip the install with HX420_NO_INSTALL=1; HX420_JOBS sets the parallel jobs.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
[ "${HX420_NO_INSTALL:-0}" = 1 ] || "$src/scripts/install-deps.sh"
jobs=${HX420_JOBS:-$(nproc)}
export HX420_JOBS="$jobs"

failed=
run() {
  name=$1 dir=$2; shift 2
  echo
  echo "==== $name: build in $dir, then ctest"
  if "$src/scripts/build.sh" "$dir" "$@" && (cd "$dir" && ctest --output-on-failure --timeout 300 -j"$jobs"); then
    echo "==== $name: passed"
  else
    echo "==== $name: FAILED"
    failed="$failed, $name"
  fi
}
run "plain run" "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run "sanitizer run (ASan+UBSan)" "$src/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DHX420_SANITIZE=ON
echo
if [ -z "$failed" ]; then
  echo "all test runs passed (plain and sanitizer)"
else
  echo "failed:${failed#,}"
  exit 1
fi

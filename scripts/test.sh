#!/bin/sh
# Installs what is needed, then builds and runs every test twice: once as is,
# once with AddressSanitizer and UndefinedBehaviorSanitizer.
# Skip the install with HX420_NO_INSTALL=1.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
[ "${HX420_NO_INSTALL:-0}" = 1 ] || "$src/scripts/install-deps.sh"

status=0
run() {
  dir=$1; shift
  "$src/scripts/build.sh" "$dir" "$@" || return 1
  (cd "$dir" && ctest --output-on-failure --timeout 300 -j"$(nproc)")
}
run "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run "$src/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DHX420_SANITIZE=ON || status=1
[ $status = 0 ] && echo "all test runs passed" || echo "a test run failed"
exit $status

#!/bin/sh
# Installs what is needed, builds, and runs the programs that stand, each
# against its peer: one section per script in scripts/main-job.d, in name
# order. Each section says what it shows, checks its own output and ends
# non-zero when something did not behave as expected. The job ends with one
# verdict line and a non-zero status when any section failed.
# Skip the install with HX420_NO_INSTALL=1.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build
logs=${HX420_LOG_DIR:-/tmp}
if [ "${HX420_NO_INSTALL:-0}" != 1 ]; then
  echo "installing Debian packages (output in $logs/hx420-install.log)"
  "$src/scripts/install-deps.sh" >"$logs/hx420-install.log" 2>&1 ||
    { echo "the install failed; see $logs/hx420-install.log"; exit 1; }
fi
echo "building into $build (output in $logs/hx420-build.log)"
"$src/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$logs/hx420-build.log" 2>&1 ||
  { echo "the build failed; see $logs/hx420-build.log"; exit 1; }

export HX420_SRC="$src" HX420_BUILD="$build" HX420_SANDBOX="$src/tests/sandbox/sandbox.sh"
failed=
for section in "$src"/scripts/main-job.d/*.sh; do
  echo
  if sh "$section"; then
    echo "-- as expected"
  else
    echo "-- NOT AS EXPECTED"
    failed="$failed $(basename "$section" .sh)"
  fi
done
echo
if [ -z "$failed" ]; then
  echo "main job: every section behaved as expected"
else
  echo "main job: sections that did not behave as expected:$failed"
  exit 1
fi

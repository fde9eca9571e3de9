#!/bin/sh
# Installs what is needed, builds, and runs the programs that stand, each
# against its peer: one section per script in scripts/main-job.d, in name
# order. Each section says what it shows, checks its own output and ends
# non-zero when something did not behave as expected. The job ends with one
# verdict line and a non-zero status when any section failed.
# Skip the install with HX420_NO_INSTALL=1. Installer and build output go to
# log files in HX420_LOG_DIR (default: a new directory under /tmp).
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build
logs=${HX420_LOG_DIR:-$(mktemp -d /tmp/hx420-main-job.XXXXXX)}
mkdir -p "$logs"
echo "hx420 main job: install, build, then each program against its peer; logs in $logs"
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
count=0
for section in "$src"/scripts/main-job.d/*.sh; do
  count=$((count + 1))
  echo
  name=$(basename "$section" .sh)
  if sh "$section"; then
    echo "-- $name: as expected"
  else
    echo "-- $name: NOT AS EXPECTED"
    failed="$failed $name"
  fi
done
echo
if [ -z "$failed" ]; then
  echo "main job: all $count sections behaved as expected"
else
  echo "main job: FAILED; sections that did not behave as expected:$failed"
  exit 1
fi

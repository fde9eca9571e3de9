#!/bin/sh
# Installs what is needed, builds, and runs the programs that stand, each
# against its peer. Skip the install with HX420_NO_INSTALL=1.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
[ "${HX420_NO_INSTALL:-0}" = 1 ] || "$src/scripts/install-deps.sh"
"$src/scripts/build.sh" "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build=$src/build
sandbox=$src/tests/sandbox/sandbox.sh

echo "== the library's syslog lines, caught at the sandbox's /dev/log"
log=$(mktemp /tmp/hx420-main-syslog.XXXXXX)
"$sandbox" --syslog "$log" -- "$build/tests/foundation/log_probe" library
cat "$log"
rm -f "$log"

echo "== hx420_cmd talking to a simulated controller on a pseudo-terminal"
/usr/bin/python3 "$src/tests/serial/demo.py" "$build"

echo "== hx420_isp flashing and reading back simulated controllers"
/usr/bin/python3 "$src/tests/isp/demo.py" "$build"

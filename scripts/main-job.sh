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

echo "== shared_test: its usage"
"$sandbox" -- "$build/shared_test/shared_test" --help

echo "== hx420_cmd talking to a simulated controller on a pseudo-terminal"
/usr/bin/python3 "$src/tests/serial/demo.py" "$build"

echo "== shared_test: a telemetry log with a header and a data record, parsed"
tele=$(mktemp -d /tmp/hx420-main-telemetry.XXXXXX)
mkdir -p "$tele/card/tmp/log"
printf '[dirs]\nsdcard_internal=%s\n' "$tele/card" >"$tele/general.ini"
PYTHONPATH="$src/tests/telemetry" /usr/bin/python3 - "$tele/flight.log" <<'PY'
import sys
from telemetry_log import (DATA, HEADER, config, data, data_payload, description, f32,
                           header_payload, record, u8)
with open(sys.argv[1], "wb") as f:
    f.write(record(HEADER, 0, header_payload("Glider", [
        description("Rx voltage", 0x3001, 3, 0.0, 1.0, "V"),
        description("Rx signal", 0x0802, 1, 0.0, 1.0, "%")])))
    f.write(record(DATA, 1000, data_payload(
        [config(4, [0x3001, 0x0802])],
        [data(4, f32(5.1) + u8(98)), data(4, f32(5.05) + u8(97))])))
PY
"$sandbox" --put "/etc/daemons/general.ini=$tele/general.ini" -- \
  "$build/shared_test/shared_test" --parse-log "$tele/flight.log"
echo "-- res.txt"
cat "$tele/res.txt"
echo "-- output.txt"
cat "$tele/card/tmp/log/output.txt"
rm -rf "$tele"

echo "== hx420_isp flashing and reading back simulated controllers"
/usr/bin/python3 "$src/tests/isp/demo.py" "$build"

# shared_test --parse-log on a small telemetry log.
set -e
echo "== shared_test --parse-log: a telemetry log with a header and a data record"
echo "   expect the interval counts on standard output, the text dump res.txt beside the log"
echo "   and the CSV table output.txt in the internal log directory, with 5.1 V and 98 %"
tele=$(mktemp -d /tmp/hx420-main-telemetry.XXXXXX)
trap 'rm -rf "$tele"' EXIT
mkdir -p "$tele/card/tmp/log"
printf '[dirs]\nsdcard_internal=%s\n' "$tele/card" >"$tele/general.ini"
PYTHONPATH="$HX420_SRC/tests/telemetry" /usr/bin/python3 - "$tele/flight.log" <<'PY'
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
echo "standard output:"
"$HX420_SANDBOX" --put "/etc/daemons/general.ini=$tele/general.ini" -- \
  "$HX420_BUILD/shared_test/shared_test" --parse-log "$tele/flight.log"
echo "res.txt, beside the log:"
cat "$tele/res.txt"
echo "output.txt, in the internal log directory (sdcard_internal/tmp/log):"
cat "$tele/card/tmp/log/output.txt"
grep -q '5.1' "$tele/card/tmp/log/output.txt"
grep -q '98' "$tele/card/tmp/log/output.txt"

# The library's syslog lines, caught at the sandbox's own /dev/log.
set -e
echo "== syslog: the library's lines as a daemon's syslog would receive them"
echo "   expect priority <134> (local0.info) on each: a text, a 255-byte cut of a 300-byte"
echo "   text (255 'L's), an ErrorLog line that names errno (here ENOENT, on purpose),"
echo "   and the line logger's '100% 7'"
log=$(mktemp /tmp/hx420-main-syslog.XXXXXX)
trap 'rm -f "$log"' EXIT
"$HX420_SANDBOX" --syslog "$log" -- "$HX420_BUILD/tests/foundation/log_probe" library
cat "$log"
grep -q '<134>.*hello 5' "$log"
grep -q '<134>.*log_probe: open Error: No such file or directory' "$log"
grep -q "$(printf 'L%.0s' $(seq 255))\"" "$log"
grep -q '<134>.*100% 7' "$log"

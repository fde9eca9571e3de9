# The library's syslog lines, caught at the sandbox's own /dev/log.
set -e
echo "== syslog: what the daemon library sends to syslog, caught at the sandbox's /dev/log"
echo "   A probe logs five lines on purpose. Expect each with priority <134> (local0.info):"
echo "   'hello 5', 'from a string x', a 300-byte text cut to 255 bytes, an error line that"
echo "   names errno (ENOENT, set by the probe: no real failure) and the line logger's"
echo "   '100% 7', which the line logger also writes on standard output."
log=$(mktemp /tmp/hx420-main-syslog.XXXXXX)
trap 'rm -f "$log"' EXIT
out=$("$HX420_SANDBOX" --syslog "$log" -- "$HX420_BUILD/tests/foundation/log_probe" library)
echo "standard output: $out"
echo "syslog lines:"
/usr/bin/python3 - "$log" <<'PY'
import json, re, sys
for line in open(sys.argv[1], encoding="utf-8"):
    text = json.loads(line)
    text = re.sub(r"L{20,}", lambda m: "LLL...L (%d 'L's)" % len(m.group(0)), text)
    print("  " + text.replace("\n", "\\n"))
PY
[ "$out" = "100% 7" ]
grep -q '<134>.*hello 5' "$log"
grep -q '<134>.*from a string x' "$log"
grep -q '<134>.*log_probe: open Error: No such file or directory' "$log"
grep -q "<134>[^\"]*: $(printf 'L%.0s' $(seq 255))\"" "$log"
grep -q '<134>.*100% 7' "$log"

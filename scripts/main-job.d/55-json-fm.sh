# shared_test --json-fm on a small temporary tree: a "Browse" and a "DeviceList" request.
set -e
echo "== shared_test --json-fm: the JSON file manager answers two requests on a small tree"
echo "   expect the listing of the tree (a directory, a file, a link) with code 0, then the"
echo "   device list with only the internal store (this machine mounts no FAT file system)"
fm=$(mktemp -d /tmp/hx420-main-json-fm.XXXXXX)
trap 'rm -rf "$fm"' EXIT
mkdir -p "$fm/tree/music" "$fm/card/user-space"
echo hello >"$fm/tree/notes.txt"
ln -s notes.txt "$fm/tree/readme"
printf '[dirs]\nsdcard_internal=%s\n' "$fm/card" >"$fm/general.ini"
echo '{"Browse": {"Action": {"Cmd": 6, "LocationLeft": {"Path": "/"}}}}' >"$fm/browse.json"
echo '{"DeviceList": {}}' >"$fm/devices.json"
run() {
  (cd "$fm/tree" && "$HX420_SANDBOX" --put "/etc/daemons/general.ini=$fm/general.ini" -- \
    "$HX420_BUILD/shared_test/shared_test" --json-fm "$1")
}
browse=$(run "$fm/browse.json")
echo "$browse"
devices=$(run "$fm/devices.json")
echo "$devices"
/usr/bin/python3 - "$browse" "$devices" <<'PY'
import json, sys
def result(out):
    return json.loads(out.split("Result: \n", 1)[1])
browse, devices = result(sys.argv[1]), result(sys.argv[2])
assert browse["error"] == {"code": 0, "text": ""}, browse["error"]
assert browse["Browse"]["LocationLeft"]["Struct"] == {
    "Dirs": ["music"], "Files": ["notes.txt"], "SymLink": {"readme": "notes.txt"}}, browse
assert devices == {"error": {"code": 0, "text": ""},
                   "DeviceList": {"Devices": [{"Index": 254, "Name": "internal"}]}}, devices
PY

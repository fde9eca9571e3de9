# shared_test --json against an echoing JSON request daemon.
set -e
echo "== shared_test --json: a request file sent to the JSON request daemon at /var/run/xmlrq.sock"
echo "   expect the request and the answer printed in styled form; the stand-in daemon answers"
echo "   with the request it received, so both must read the same"
tmp=$(mktemp -d /tmp/hx420-main-json.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
printf '{"Action": "DeviceList", "Args": [1, "two"]}' >"$tmp/request.json"
out=$("$HX420_SANDBOX" -- /bin/sh -c '
  /usr/bin/python3 "$1" echo /var/run/xmlrq.sock & n=0
  while [ ! -S /var/run/xmlrq.sock ]; do
    n=$((n + 1)); [ $n -le 1000 ] || { echo "peer not ready" >&2; exit 125; }; sleep 0.01
  done
  exec "$2" --json "$3"' sh "$HX420_SRC/tests/sockets/xmlrq_peer.py" \
  "$HX420_BUILD/shared_test/shared_test" "$tmp/request.json")
echo "$out"
request=$(echo "$out" | sed -n '/^Request: $/,/^Answer: $/p' | sed '1d;$d' | sed '/^$/d')
answer=$(echo "$out" | sed -n '/^Answer: $/,$p' | sed '1d' | sed '/^$/d')
[ -n "$request" ] && [ "$request" = "$answer" ]
echo "$answer" | grep -q '"Action" : "DeviceList"'

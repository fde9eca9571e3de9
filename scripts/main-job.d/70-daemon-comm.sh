# shared_test --daemon-comm against a transceiver daemon's queue in the sandbox.
set -e
echo "== shared_test --daemon-comm: one command into the transceiver daemon's queue"
echo "   expect the queue and semaphore made by a daemon-side probe, shared_test's status 0,"
echo "   one message of type 254 with 1564 bytes: sender 254, flags 0x002 (not read yet),"
echo "   command 0x00200200, then zeros; and the semaphore given back (value 1)"
tmp=$(mktemp -d /tmp/hx420-main-daemon-comm.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
printf '[dirs]\n' >"$tmp/general.ini"
: >"$tmp/hx420_trxd"
out=$("$HX420_SANDBOX" --put "/etc/daemons/general.ini=$tmp/general.ini" \
  --put "/etc/daemons/hx420_trxd=$tmp/hx420_trxd" -- \
  "$HX420_BUILD/tests/ipc/ipc_probe" host --sem /hx420_trxd_MSG_SEM_NAME \
  --queue /etc/daemons/hx420_trxd -- "$HX420_BUILD/shared_test/shared_test" --daemon-comm x)
# The message's text is shown as its three leading fields and a count of
# the rest; the check below uses the whole text.
echo "$out" | grep -v '^msg '
for hex in $(echo "$out" | sed -n 's/^msg .* //p'); do
  rest=$(echo "$hex" | cut -c25-)
  echo "$out" | grep '^msg ' | cut -d' ' -f1-3
  echo "  sender $(echo "$hex" | cut -c1-8) flags $(echo "$hex" | cut -c9-16) cmd $(echo "$hex" | cut -c17-24)" \
    "(little-endian), then $((${#rest} / 2)) bytes of which $(echo "$rest" | sed 's/\(..\)/\1 /g' | tr ' ' '\n' | grep -vc '^00$\|^$') non-zero"
done
expected="msg mtype=254 bytes=1564 fe0000000200000000022000$(printf '%03104d' 0)"
[ "$(echo "$out" | grep -c '^msg ')" = 1 ]
echo "$out" | grep -qx "$expected"
echo "$out" | grep -qx 'status=0'
echo "$out" | grep -qx 'sem=1'

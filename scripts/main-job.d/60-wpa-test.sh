# wpa_test against a real wpa_supplicant (wired driver on a veth pair) in the sandbox.
set -e
echo "== wpa_test: the networks listed, the status read and the configuration saved"
echo "   expect wpa_test to print nothing and exit 0, and wpa_supplicant's debug log to show"
echo "   the commands it received (those of its run and no other) and its configuration file saved"
out=$(mktemp -d -p "$HX420_BUILD" main-wpa.XXXXXX)  # outside /tmp: the sandbox's /tmp is its own
trap 'rm -rf "$out"' EXIT
rc=0
"$HX420_SANDBOX" --veth wl0 --tmp -- "$HX420_SRC/tests/wifi/wpa_peer.sh" --network Home --out "$out" wl0 -- \
  "$HX420_BUILD/wpa_test/wpa_test" >"$out/stdout" || rc=$?
echo "-- exit status $rc, standard output:"
cat "$out/stdout"
echo "-- commands wpa_supplicant received"
sed -n "s/.*Control interface command '\(.*\)'$/\1/p" "$out/debug.log"
grep 'SAVE_CONFIG - Configuration updated' "$out/debug.log" | sed 's/^[0-9.]*: //'
echo "-- wpa.conf as saved"
cat "$out/wpa.conf"
[ "$rc" = 0 ]
[ ! -s "$out/stdout" ]
[ "$(sed -n "s/.*Control interface command '\(.*\)'$/\1/p" "$out/debug.log" | tr '\n' ,)" = \
  "PING,INTERFACES,GET_CAPABILITY eap,LIST_NETWORKS,LIST_NETWORKS,STATUS,SAVE_CONFIG," ]
grep -q 'SAVE_CONFIG - Configuration updated' "$out/debug.log"
grep -q '^network={' "$out/wpa.conf"

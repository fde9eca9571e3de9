# shared_test's demonstration routines.
set -e
echo "== demonstrations: the indexed container (registry key \"multi\"), then the plain"
echo "   and the class-based Unix-socket server and client on /var/run/xmlrq.sock, in the sandbox"
echo "   expect the frames by sequence number 1..5, then by command code (33 x3, 55, 77),"
echo "   the two greetings exchanged, then the JSON request printed by the server and \"Answer\""
probe=$HX420_BUILD/tests/demo/demo_probe
out=$("$HX420_SANDBOX" -- "$probe" multi)
echo "$out"
echo "$out" | grep -q "End of MultiIndex test"
out=$("$HX420_SANDBOX" --net -- /bin/sh -c '
  "$1" server & server=$!
  for i in $(seq 600); do [ -n "$(ss -xlnH src /var/run/xmlrq.sock)" ] && break; sleep 0.05; done
  "$1" client; kill -USR1 $server; wait $server' sh "$probe")
echo "$out"
echo "$out" | grep -q "MESSAGE FROM SERVER: hello from the server"
echo "$out" | grep -q "MESSAGE FROM CLIENT: hello from a client"
out=$("$HX420_SANDBOX" -- /bin/sh -c '
  umask 022
  "$1" class-server & server=$!
  for i in $(seq 1500); do [ "$(stat -c %a /var/run/xmlrq.sock 2>/dev/null)" = 777 ] && break; sleep 0.02; done
  "$1" class-client; kill $server' sh "$probe")
echo "$out"
echo "$out" | grep -qF '{"get":{"Function":{"Control":0,"Setup":{"FlexRate":{"Center":""}}}},"set":{"Function":{"Index":1,"Setup":{"FlexRate":{"Center":"56%"}}}}}'
echo "$out" | grep -qx "Answer"

# shared_test's demonstration routines.
set -e
echo "== demonstrations: the indexed container (registry key \"multi\") and the plain"
echo "   Unix-socket server and client on /var/run/xmlrq.sock, inside the sandbox"
echo "   expect the frames by sequence number 1..5, then by command code (33 x3, 55, 77),"
echo "   and the two greetings exchanged"
probe=$HX420_BUILD/tests/demo/demo_probe
out=$("$HX420_SANDBOX" -- "$probe" multi)
echo "$out"
echo "$out" | grep -q "End of MultiIndex test"
out=$("$HX420_SANDBOX" -- /bin/sh -c '
  "$1" server & server=$!
  for i in $(seq 100); do [ -S /var/run/xmlrq.sock ] && break; sleep 0.05; done
  "$1" client; kill -USR1 $server; wait $server' sh "$probe")
echo "$out"
echo "$out" | grep -q "MESSAGE FROM SERVER: hello from the server"
echo "$out" | grep -q "MESSAGE FROM CLIENT: hello from a client"

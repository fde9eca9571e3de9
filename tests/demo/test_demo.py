"""The plain socket demonstrations of shared_test, paired over the daemon
socket path "/var/run/xmlrq.sock" inside the sandbox."""
import unittest

from hx420test import program, sandbox_run

PROBE = program("tests", "demo", "demo_probe")

# Inside the sandbox: the server in the background, the client once the
# socket is there, then a signal that makes the server's accept fail.
SCRIPT = r"""
probe=$1
"$probe" server > /run/server.out 2>&1 &
server=$!
for i in $(seq 100); do [ -S /var/run/xmlrq.sock ] && break; sleep 0.05; done
"$probe" client; echo "client exit $?"
{ "$probe" client; echo "second client exit $?"; } | sed 's/^/2: /'
kill -USR1 $server; wait $server; echo "server exit $?"
cat /run/server.out
[ -e /var/run/xmlrq.sock ] && echo "socket file left" || echo "socket file removed"
"$probe" client; echo "client without server exit $?"
"""


class PlainSockets(unittest.TestCase):
    def test_server_and_client_exchange_greetings_and_the_server_cleans_up(self):
        r = sandbox_run(["/bin/sh", "-c", SCRIPT, "sh", PROBE], syslog=False, timeout=60)
        self.assertEqual(r.returncode, 0, r.err)
        self.assertEqual(r.out.splitlines(), [
            "MESSAGE FROM SERVER: hello from the server",
            "client exit 0",
            "2: MESSAGE FROM SERVER: hello from the server",
            "2: second client exit 0",
            "server exit 0",
            "MESSAGE FROM CLIENT: hello from a client",
            "MESSAGE FROM CLIENT: hello from a client",
            "socket file removed",
            "connect() failed",
            "client without server exit 1",
        ])


if __name__ == "__main__":
    unittest.main()

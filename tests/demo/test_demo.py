"""The socket demonstrations of shared_test, plain and on the library's socket
classes, paired over the daemon socket path "/var/run/xmlrq.sock" inside the
sandbox."""
import unittest

from hx420test import program, sandbox_run

PROBE = program("tests", "demo", "demo_probe")

# Inside the sandbox: the server in the background, the client once the
# socket listens, then a signal that makes the server's accept fail.
SCRIPT = r"""
probe=$1
"$probe" server > /run/server.out 2>&1 &
server=$!
for i in $(seq 600); do [ -n "$(ss -xlnH src /var/run/xmlrq.sock)" ] && break; sleep 0.05; done
"$probe" client; echo "client exit $?"
{ "$probe" client; echo "second client exit $?"; } | sed 's/^/2: /'
kill -USR1 $server; wait $server; echo "server exit $?"
cat /run/server.out
[ -e /var/run/xmlrq.sock ] && echo "socket file left" || echo "socket file removed"
"$probe" client; echo "client without server exit $?"
"""


class PlainSockets(unittest.TestCase):
    def test_server_and_client_exchange_greetings_and_the_server_cleans_up(self):
        # A network namespace of its own: ss shows this run's socket alone.
        r = sandbox_run(["/bin/sh", "-c", SCRIPT, "sh", PROBE], net=True, syslog=False, timeout=120)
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

    def test_a_client_that_leaves_at_once_does_not_end_the_server(self):
        # The client sends one byte and closes while the server is stopped:
        # the server's answer then goes to a peer that has gone.
        script = PLAIN_PRELUDE + r"""
"$probe" server > /run/server.out 2> /run/server.err & server=$!
listening
kill -STOP $server
python3 -c 'import socket; s = socket.socket(socket.AF_UNIX); s.connect("/var/run/xmlrq.sock"); s.send(b"x"); s.close()'
kill -CONT $server
"$probe" client; echo "client exit $?"
kill -USR1 $server; wait $server; echo "server exit $?"
cat /run/server.out /run/server.err
"""
        self.assertEqual(self.run_script(script), [
            "MESSAGE FROM SERVER: hello from the server",
            "client exit 0",
            "server exit 0",
            "MESSAGE FROM CLIENT: x",
            "MESSAGE FROM CLIENT: hello from a client",
            "write: Broken pipe",
        ])

    def test_a_server_that_leaves_at_once_does_not_end_the_client(self):
        # A server that closes each connection at once; the client's greeting
        # is held back (strace delays the call that writes it) until the
        # server has gone from the connection.
        script = r"""
probe=$1
python3 -c '
import socket
s = socket.socket(socket.AF_UNIX)
s.bind("/var/run/xmlrq.sock")
s.listen(5)
open("/run/ready", "w").close()
s.accept()[0].close()
' &
while [ ! -e /run/ready ]; do sleep 0.01; done
# (the leak checker of a sanitizer build cannot run under ptrace)
ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 \
  strace -qq -o /dev/null -e signal=none -e inject=write,sendto:delay_enter=300000 \
  "$probe" client 2> /run/client.err; echo "client exit $?"
wait
cat /run/client.err
"""
        self.assertEqual(self.run_script(script), [
            "MESSAGE FROM SERVER: ",
            "client exit 0",
            "write: Broken pipe",
        ])

    def test_a_second_server_leaves_the_first_its_path(self):
        # A second server, plain or on the socket classes, finds the path
        # live (its look is a connection that ends at once) and fails; the
        # first goes on serving. Once the first has gone, a socket file it
        # left (killed) is stale and taken; a file that is no socket is not.
        script = PLAIN_PRELUDE + r"""
"$probe" server > /run/first.out 2> /run/first.err & first=$!
listening
{ timeout 10 "$probe" server; echo "second server exit $?"; } 2>&1
"$probe" client; echo "client exit $?"
{ timeout 10 "$probe" class-server; echo "class server exit $?"; } 2>&1 | sed 's/cpp:[0-9]*/cpp:N/'
"$probe" client; echo "client exit $?"
kill -USR1 $first; wait $first; echo "first server exit $?"
sed 's/^/first: /' /run/first.out /run/first.err
"$probe" server > /run/killed.out 2>&1 & killed=$!
listening
kill -9 $killed; wait $killed
[ -S /var/run/xmlrq.sock ] && echo "stale socket file left"
"$probe" server > /run/next.out 2>&1 & next=$!
listening
"$probe" client; echo "client of the next server exit $?"
kill -USR1 $next; wait $next; echo "next server exit $?"
echo keep > /var/run/xmlrq.sock
{ "$probe" server; echo "server on a file exit $?"; } 2>&1
cat /var/run/xmlrq.sock
"""
        self.assertEqual(self.run_script(script), [
            "bind() failed",
            ": Address already in use",
            "second server exit 1",
            "MESSAGE FROM SERVER: hello from the server",
            "client exit 0",
            "Could not get socket. socket-class.cpp:N",
            "class server exit 1",
            "MESSAGE FROM SERVER: hello from the server",
            "client exit 0",
            "first server exit 0",
            "first: MESSAGE FROM CLIENT: ",
            "first: MESSAGE FROM CLIENT: hello from a client",
            "first: MESSAGE FROM CLIENT: ",
            "first: MESSAGE FROM CLIENT: hello from a client",
            "first: write: Broken pipe",
            "first: write: Broken pipe",
            "stale socket file left",
            "MESSAGE FROM SERVER: hello from the server",
            "client of the next server exit 0",
            "next server exit 0",
            "bind() failed",
            ": Address already in use",
            "server on a file exit 1",
            "keep",
        ])

    def run_script(self, script):
        r = sandbox_run(["/bin/sh", "-c", script, "sh", PROBE], net=True, syslog=False, timeout=120)
        self.assertEqual(r.returncode, 0, r.err)
        return r.out.splitlines()


# The plain server listens once ss shows its socket (in a network namespace
# of its own, this run's socket alone).
PLAIN_PRELUDE = r"""
probe=$1
listening() {
  for i in $(seq 600); do [ -n "$(ss -xlnH src /var/run/xmlrq.sock)" ] && return; sleep 0.05; done
  echo "server not listening"; exit 1
}
"""

# The class-based server sets its socket's mode 0777 only once it listens: the
# scripts wait for that mode, which the umask keeps from the bound file.
CLASS_PRELUDE = r"""
umask 022
probe=$1
sock=/var/run/xmlrq.sock
listening() {
  for i in $(seq 1500); do [ "$(stat -c %a $sock 2>/dev/null)" = 777 ] && return; sleep 0.02; done
  echo "server not listening"; exit 1
}
"""

# Two requests to one server, then a client facing the file the killed server
# left, then a new server that replaces that stale file.
CLASS_SCRIPT = CLASS_PRELUDE + r"""
"$probe" class-server > /run/server.out 2>&1 & server=$!
listening
"$probe" class-client; echo "client exit $?"
"$probe" class-client; echo "second client exit $?"
kill $server; wait $server
sed 's/^/server: /' /run/server.out
[ -S $sock ] && echo "socket file left"
"$probe" class-client 2>&1; echo "client without server exit $?"
chmod 755 $sock  # so that the wait below is for the new server's file
"$probe" class-server > /run/server.out 2>&1 & server=$!
listening
"$probe" class-client; echo "client of a new server exit $?"
kill $server; wait $server
sed 's/^/new server: /' /run/server.out
rm -f $sock
"$probe" class-client 2>&1; echo "client without socket file exit $?"
"""

# A server that cannot take a connection (no descriptor left: accept fails
# at once) says "Error" and waits again, for ever.
CLASS_ERROR_SCRIPT = CLASS_PRELUDE + r"""
"$probe" class-server > /run/server.out 2>/run/server.err & server=$!
listening
"$probe" class-client; echo "client exit $?"
kill -USR2 $server
for i in $(seq 1500); do [ "$(grep -cx Error /run/server.out)" -ge 3 ] && break; sleep 0.02; done
kill $server; wait $server
head -n 5 /run/server.out
head -n 1 /run/server.err
"""

REQUEST = ('{"get":{"Function":{"Control":0,"Setup":{"FlexRate":{"Center":""}}}},'
           '"set":{"Function":{"Index":1,"Setup":{"FlexRate":{"Center":"56%"}}}}}')


class ClassSockets(unittest.TestCase):
    def run_script(self, script):
        r = sandbox_run(["/bin/sh", "-c", script, "sh", PROBE], syslog=False, timeout=120)
        self.assertEqual(r.returncode, 0, r.err)
        return r.out.splitlines()

    def test_framed_json_request_and_answer_and_a_stale_socket_file(self):
        self.assertEqual(self.run_script(CLASS_SCRIPT), [
            "Answer",
            "client exit 0",
            "Answer",
            "second client exit 0",
            # The request as one compact line, its own line feed included.
            "server: " + REQUEST,
            "server: ",
            "server: " + REQUEST,
            "server: ",
            "socket file left",
            "Connection failed /var/run/xmlrq.sock: Connection refused",
            "client without server exit 1",
            "Answer",
            "client of a new server exit 0",
            "new server: " + REQUEST,
            "new server: ",
            "Connection failed /var/run/xmlrq.sock: No such file or directory",
            "client without socket file exit 1",
        ])

    def test_a_failed_wait_for_a_client_says_error_and_waits_again(self):
        self.assertEqual(self.run_script(CLASS_ERROR_SCRIPT), [
            "Answer",
            "client exit 0",
            REQUEST,
            "",
            "Error",
            "Error",
            "Error",
            "accept: Too many open files",
        ])


if __name__ == "__main__":
    unittest.main()

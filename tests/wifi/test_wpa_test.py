"""wpa_test run in the sandbox: against a real wpa_supplicant (wired driver on a
veth pair) it prints nothing and saves the configuration, sending only the
commands of its run; otherwise it prints the one error and exits with 1. A
signal that ends its wait leaves no client socket behind."""
import os
import re
import signal
import subprocess
import unittest

from hx420test import BUILD, SANDBOX, TempDir, program, sandbox_run, with_peer

WPA_TEST = program("wpa_test", "wpa_test")
WPA_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wpa_peer.sh")
EVENT_PEER = os.path.join(os.path.dirname(WPA_PEER), "event_peer.py")
SOCKET = "/var/run/wpa_supplicant/wl0"
COMMAND_RE = re.compile(r"wl0: Control interface command '(.*)'$", re.M)
SAVE_ERROR = re.compile(
    r"Failed to save configuration\. The update_config=1 configuration optionmust be used for "
    r"configuration saving tobe permitted\. wpa-interface\.cpp:\d+,\n")
# Shell text that defines ctrl(): the wpa_ctrl client sockets in /tmp, sorted.
# Only those made in the sandbox's own layer of /tmp count (they show the
# device number of a file made there); the host's, where other runs' clients
# come and go, do not.
CLIENT_SOCKETS_SH = ('own=$(mktemp /tmp/hx420-own.XXXXXX); dev=$(stat -c %d "$own"); rm -f "$own"; '
                     'ctrl() { for f in /tmp/wpa_ctrl_*; do '
                     '[ "$(stat -c %d "$f" 2>/dev/null)" = "$dev" ] && echo "$f"; done | sort; }; ')


class WithDaemon(unittest.TestCase):
    def run_beside_daemon(self, *peer_args):
        # Outside /tmp: the sandbox's /tmp is its own.
        out = TempDir("wpa-test-", dir=BUILD)
        self.addCleanup(out.cleanup)
        r = sandbox_run([WPA_PEER, *peer_args, "--network", "Home", "--out", out.path, "wl0", "--",
                         WPA_TEST], veth="wl0", private_tmp=True)
        files = {}
        for name in ("wpa.conf", "debug.log", "leftovers.txt"):
            with open(os.path.join(out.path, name), encoding="utf-8", errors="replace") as f:
                files[name] = f.read()
        return r, files

    def test_prints_nothing_saves_the_configuration_and_sends_only_its_commands(self):
        r, files = self.run_beside_daemon()
        self.assertEqual((r.returncode, r.out, r.err), (0, "", ""))
        log = files["debug.log"]
        self.assertEqual(COMMAND_RE.findall(log), [
            "PING", "INTERFACES", "GET_CAPABILITY eap", "LIST_NETWORKS", "LIST_NETWORKS", "STATUS",
            "SAVE_CONFIG"])
        self.assertIn("CTRL_IFACE: SAVE_CONFIG - Configuration updated", log)
        # The daemon rewrote its file: its own form of the network block.
        self.assertRegex(files["wpa.conf"], r'update_config=1\n\nnetwork=\{\n\tssid="Home"\n')
        # Every client connection was closed: no socket file is left in /tmp.
        self.assertEqual(files["leftovers.txt"], "")

    def test_without_update_config_it_prints_the_save_error(self):
        r, files = self.run_beside_daemon("--no-update-config")
        self.assertEqual(r.returncode, 1, r.err)
        self.assertRegex(r.out, "^" + SAVE_ERROR.pattern + "$")
        self.assertIn("SAVE_CONFIG", COMMAND_RE.findall(files["debug.log"]))
        self.assertEqual(files["leftovers.txt"], "")


class WithoutDaemon(unittest.TestCase):
    def test_it_logs_no_connection_and_prints_the_attach_error(self):
        # Client sockets that are in /tmp afterwards and were not before are
        # listed after the error: none.
        script = CLIENT_SOCKETS_SH + 'ctrl >/run/before; "$0"; rc=$?; ctrl | comm -13 /run/before -; exit $rc'
        r = sandbox_run(["/bin/sh", "-c", script, WPA_TEST], private_tmp=True)
        self.assertEqual(r.returncode, 1, r.err)
        self.assertRegex(r.out,
                         r"^ErrNo: 17, Msg: Failed to attach to wpa_supplicant wpa-connection\.cpp:\d+\n$")
        self.assertEqual([(l.priority, l.text) for l in r.syslog],
                         [(134, "no connection to wpa_supplicant")])


class EndedBySignal(unittest.TestCase):
    # Binds the control socket and never reads it: the attach waits.
    SILENT_PEER = ["/usr/bin/python3", "-c",
                   "import os, socket, sys, time\n"
                   "os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)\n"
                   "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
                   "s.bind(sys.argv[1])\n"
                   "time.sleep(600)\n",
                   "/var/run/wpa_supplicant/wl0"]
    # Starts wpa_test ($0) with job control on (so SIGINT is not ignored), sends
    # it the signal $1 once its first client socket is there, and prints its
    # exit status, the seconds from the signal to its end, the client sockets
    # left that were not there before, and what it printed.
    SCRIPT = CLIENT_SOCKETS_SH + (
        'ctrl >/run/before; set -m; "$0" >/run/out 2>&1 & pid=$!; '
        'for i in $(seq 1000); do ls /tmp/wpa_ctrl_$pid-* >/dev/null 2>&1 && break; sleep 0.01; done; '
        'sleep 0.2; t0=$(date +%s.%N); kill -$1 $pid; wait $pid; rc=$?; t1=$(date +%s.%N); '
        'echo "rc=$rc took=$(echo "$t1 - $t0" | bc)"; ctrl | comm -13 /run/before -; cat /run/out')

    def test_it_closes_its_connections_and_ends_with_128_and_the_signal(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(sig.name):
                cmd = with_peer(self.SILENT_PEER, "/var/run/wpa_supplicant/wl0",
                                ["bash", "-c", self.SCRIPT, WPA_TEST, sig.name[3:]])
                r = sandbox_run(cmd, private_tmp=True)
                self.assertEqual(r.returncode, 0, r.err)
                m = re.match(r"rc=(\d+) took=([\d.]+)\n", r.out)
                self.assertTrue(m, r.out)
                # No client socket and nothing printed after the status line.
                self.assertEqual((int(m.group(1)), r.out[m.end():]), (128 + sig, ""))
                # At once, not after the 10 s that the client library waits.
                self.assertLess(float(m.group(2)), 1.0)


def event_peer(*args):
    return ["/usr/bin/python3", EVENT_PEER, *args, SOCKET]


# Runs its arguments (wpa_test, after the command that starts it) and prints
# the exit status, the seconds it took, the client sockets it left and what
# it printed.
TIMED_SCRIPT = CLIENT_SOCKETS_SH + (
    'ctrl >/run/before; t0=$(date +%s.%N); "$@" >/run/out 2>&1; rc=$?; t1=$(date +%s.%N); '
    'echo "rc=$rc took=$(echo "$t1 - $t0" | bc)"; ctrl | comm -13 /run/before -; cat /run/out')


def timed(r):
    """The exit status, the seconds and the rest of the output of TIMED_SCRIPT
    (or of a script that prints the same first line)."""
    m = re.match(r"rc=(\d+) took=([\d.]+)\n", r.out)
    assert m, (r.out, r.err)
    return int(m.group(1)), float(m.group(2)), r.out[m.end():]


class HeldByEvents(unittest.TestCase):
    def test_an_attach_answered_only_by_events_ends_after_ten_seconds(self):
        # One event every 2 s, each of which would start the client library's
        # 10 s wait again. The run attaches three times: both connections at
        # the start, then the first request's.
        cmd = with_peer(event_peer("--no-attach-reply", "--period", "2"), SOCKET,
                        ["bash", "-c", TIMED_SCRIPT, "timed", WPA_TEST])
        r = sandbox_run(cmd, private_tmp=True)
        self.assertEqual(r.returncode, 0, r.err)
        rc, took, rest = timed(r)
        self.assertEqual(rc, 1)
        self.assertRegex(rest, r"^ErrNo: 17, Msg: Failed to attach to wpa_supplicant wpa-connection\.cpp:\d+\n$")
        self.assertGreaterEqual(took, 30.0)
        self.assertLess(took, 45.0)
        self.assertEqual([(l.priority, l.text) for l in r.syslog], [(134, "no connection to wpa_supplicant")])


class UnderAFlood(unittest.TestCase):
    """A daemon that floods the first connection of wpa_test (attached at the
    start, used by the first request) with events, and wpa_test on the same
    core at the lowest priority: a busy device."""
    CPU = str(min(os.sched_getaffinity(0)))
    BUSY = ["taskset", "-c", CPU, "nice", "-n", "19"]

    def test_it_sends_its_requests_and_ends_its_run(self):
        cmd = with_peer(["taskset", "-c", self.CPU] + event_peer("--answer"), SOCKET,
                        ["bash", "-c", TIMED_SCRIPT, "timed"] + self.BUSY + [WPA_TEST])
        r = sandbox_run(cmd, private_tmp=True)
        self.assertEqual(r.returncode, 0, r.err)
        rc, took, rest = timed(r)
        self.assertEqual((rc, rest), (0, ""))
        self.assertLess(took, 2.0)

    def test_an_ending_signal_ends_it_at_once(self):
        # Only "ATTACH" is answered: the first request waits among tens of
        # thousands of events for a reply that never comes.
        script = CLIENT_SOCKETS_SH + (
            'ctrl >/run/before; ' + " ".join(self.BUSY) + ' "$0" >/run/out 2>&1 & pid=$!; '
            'for i in $(seq 1000); do ls /tmp/wpa_ctrl_$pid-* >/dev/null 2>&1 && break; sleep 0.01; done; '
            'sleep 1; t0=$(date +%s.%N); kill -TERM $pid; wait $pid; rc=$?; t1=$(date +%s.%N); '
            'echo "rc=$rc took=$(echo "$t1 - $t0" | bc)"; ctrl | comm -13 /run/before -; cat /run/out')
        cmd = with_peer(["taskset", "-c", self.CPU] + event_peer("--backlog"), SOCKET,
                        ["bash", "-c", script, WPA_TEST])
        r = sandbox_run(cmd, private_tmp=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.err)
        rc, took, rest = timed(r)
        # No client socket and nothing printed after the status line.
        self.assertEqual((rc, rest), (128 + signal.SIGTERM, ""))
        self.assertLess(took, 1.0)


class MainJobSection(unittest.TestCase):
    """The main job's wpa_test section accepts only a run that exits 0, prints
    nothing, sends only its commands and saves."""
    SECTION = os.path.join(os.path.dirname(WPA_PEER), "..", "..", "scripts", "main-job.d", "60-wpa-test.sh")

    def test_it_fails_whenever_the_run_is_not_as_expected(self):
        build = TempDir("main-job-", dir=BUILD)  # seen from inside the sandbox
        self.addCleanup(build.cleanup)
        os.mkdir(os.path.join(build.path, "wpa_test"))
        wrapper = os.path.join(build.path, "wpa_test", "wpa_test")
        cases = [
            ('"$REAL"', 0),
            ('"$REAL"; exit 134', 1),  # a crash after the save
            ('echo oops; "$REAL"', 1),
            ('wpa_cli -i wl0 LIST_NETWORKS >/dev/null; "$REAL"', 1),
            ("true", 1),
        ]
        env = dict(os.environ, HX420_SRC=os.path.join(os.path.dirname(WPA_PEER), "..", ".."),
                   HX420_BUILD=build.path, HX420_SANDBOX=SANDBOX, REAL=WPA_TEST)
        for body, failed in cases:
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\n%s\n" % body)
            os.chmod(wrapper, 0o755)
            r = subprocess.run(["sh", self.SECTION], env=env, capture_output=True, text=True, timeout=120)
            self.assertEqual(r.returncode != 0, bool(failed), (body, r.stdout, r.stderr))


if __name__ == "__main__":
    unittest.main()

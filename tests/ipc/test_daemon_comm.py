"""shared_test --daemon-comm against a transceiver daemon's queue and
semaphore made in the sandbox by ipc_probe, which reads back what arrived;
and the time-out lines of the locks as syslog receives them."""
import re
import struct
import unittest

from hx420test import program, sandbox_run

SHARED_TEST = program("shared_test", "shared_test")
PROBE = program("tests", "ipc", "ipc_probe")
SEM = "/hx420_trxd_MSG_SEM_NAME"
KEY = "/etc/daemons/hx420_trxd"

# The one command the test sends: sender 254, MSG_NREAD, command 0x00200200,
# 1548 zero bytes of parameters and the 4 spare bytes.
VERSION_CMD = struct.pack("<iIi", 254, 0x002, 0x00200200) + bytes(1548) + bytes(4)


# Takes (sem_wait) or gives back (sem_post) the daemon's semaphore, as
# another sender does: python3 -c "$SEM_CALL" sem_wait
SEM_CALL = ("import ctypes, sys; c = ctypes.CDLL(None); c.sem_open.restype = ctypes.c_void_p; "
            "s = c.sem_open(b'%s', 0); sys.exit(1 if not s else getattr(c, sys.argv[1])"
            "(ctypes.c_void_p(s)))" % SEM)


def host(sem, queue, *command, general_ini="[dirs]\n", put=None, msgmnb=None, qbytes=None):
    """Runs command in the sandbox beside what ipc_probe makes; returns the
    run and the probe's report as a dict (messages under "msg")."""
    probe = [PROBE, "host"]
    if sem:
        probe += ["--sem", sem]
    if queue:
        probe += ["--queue", queue]
    if qbytes is not None:
        probe += ["--qbytes", str(qbytes)]
    probe += ["--"] + list(command)
    if msgmnb:  # the sandbox's own IPC namespace has its own limit
        probe = ["/bin/sh", "-c", 'echo %d > /proc/sys/kernel/msgmnb && exec "$@"' % msgmnb,
                 "sh"] + probe
    r = sandbox_run(probe, general_ini=general_ini, put=put, syslog=False)
    report = {"msg": []}
    for line in r.out.splitlines():
        if line.startswith("msg "):
            m = re.fullmatch(r"msg mtype=(\d+) bytes=(\d+) ([0-9a-f]*)", line)
            report["msg"].append((int(m.group(1)), int(m.group(2)), bytes.fromhex(m.group(3))))
        else:
            for field in line.split():
                k, v = field.split("=", 1)
                report[k] = v
    return r, report


class DaemonComm(unittest.TestCase):
    def test_one_command_arrives_byte_for_byte_and_the_semaphore_is_given_back(self):
        cases = [
            ("default daemon directory", "[dirs]\n", KEY),
            ("daemon directory from the settings", "[dirs]\ndaemon=/run/d\n", "/run/d/hx420_trxd"),
        ]
        for what, ini, key in cases:
            with self.subTest(what):
                r, rep = host(SEM, key, SHARED_TEST, "--daemon-comm", "x", general_ini=ini,
                              put={key: ""}, msgmnb=65536)
                self.assertEqual(r.returncode, 0, r.err)
                self.assertEqual((rep["status"], r.err), ("0", ""))
                self.assertEqual(rep["msg"], [(254, 1564, VERSION_CMD)])
                self.assertEqual(rep["sem"], "1")
                # The daemon's end point made the queue with room for 32 commands.
                self.assertEqual((rep["qbytes"], rep["mode"]), ("50048", "666"))
                self.assertEqual(r.out.splitlines()[0], "status=0")  # shared_test printed nothing

    def test_two_runs_queue_two_commands(self):
        cmd = 'shared_test --daemon-comm a && shared_test --daemon-comm b'
        r, rep = host(SEM, KEY, "/bin/sh", "-c", cmd.replace("shared_test", SHARED_TEST),
                      put={KEY: ""})
        self.assertEqual(rep["status"], "0", r.err)
        self.assertEqual(rep["msg"], [(254, 1564, VERSION_CMD)] * 2)

    def test_a_held_semaphore_is_waited_for_as_long_as_it_takes(self):
        # Another sender holds the semaphore; shared_test is still waiting
        # for it 3 s later, sends once it is given back, and gives it back.
        script = r"""
        python3 -c "$SEM_CALL" sem_wait || exit 3
        "$SHARED_TEST" --daemon-comm x & pid=$!
        sleep 3
        kill -0 $pid 2>/dev/null && echo held=waiting || echo held=ended
        python3 -c "$SEM_CALL" sem_post
        wait $pid; echo comm_status=$?
        """
        r, rep = host(SEM, KEY, "/usr/bin/env", "SEM_CALL=" + SEM_CALL, "SHARED_TEST=" + SHARED_TEST,
                      "/bin/sh", "-c", script, put={KEY: ""})
        self.assertEqual(rep["status"], "0", r.err)
        self.assertEqual((rep["held"], rep["comm_status"], r.err), ("waiting", "0", ""))
        self.assertEqual(rep["msg"], [(254, 1564, VERSION_CMD)])
        self.assertEqual(rep["sem"], "1")

    def test_a_command_that_cannot_be_delivered_is_an_error_with_its_reason(self):
        # The daemon's queue goes away while the test waits for the semaphore
        # (a daemon restart), or its byte limit is below one message: the
        # command can never arrive. Bounded by timeout, so that a send that
        # waited for ever shows as status 124.
        removed = r"""
        python3 -c "$SEM_CALL" sem_wait || exit 3
        timeout 20 "$SHARED_TEST" --daemon-comm x & pid=$!
        sleep 0.5
        ipcrm -q "$HX420_QUEUE_ID" || exit 3
        python3 -c "$SEM_CALL" sem_post
        wait $pid; echo comm_status=$?
        """
        too_small = 'timeout 20 "$SHARED_TEST" --daemon-comm x; echo comm_status=$?'
        failed = r"error: Failed to send to msg queue \d+ of /etc/daemons/hx420_trxd\. "
        cases = [
            ("queue removed while the test waits for the semaphore", removed, None,
             failed + r"The queue was removed\n", "0"),
            ("byte limit below one message", too_small, 1563,
             failed + r"A message of 1564 bytes never fits its limit of 1563 bytes\n", "1563"),
        ]
        for what, script, qbytes, err, left in cases:
            with self.subTest(what):
                r, rep = host(SEM, KEY, "/usr/bin/env", "SEM_CALL=" + SEM_CALL,
                              "SHARED_TEST=" + SHARED_TEST, "/bin/sh", "-c", script,
                              put={KEY: ""}, qbytes=qbytes)
                self.assertEqual(rep["status"], "0", r.err)
                self.assertEqual(rep["comm_status"], "1", r.err)
                self.assertRegex(r.err, "^" + err + "$")
                self.assertEqual((rep["msg"], rep["qbytes"]), ([], left))
                self.assertEqual(rep["sem"], "1")  # given back

    def test_what_is_missing_is_named_and_nothing_is_sent(self):
        cases = [
            ("key file", SEM, None, {},
             "error: Failed to generate unique key. Wrong ftok file name?\n"),
            ("semaphore", None, KEY, {KEY: ""},
             "MsgException: code - 512 text -  Could not open semaphore %s. "
             "No such file or directory\n" % SEM),
            # Left so by another process: waiting on it would raise SIGBUS.
            ("semaphore of 0 bytes", None, KEY, {KEY: "", "/dev/shm/sem" + SEM.replace("/", "."): ""},
             "MsgException: code - 512 text -  Could not open semaphore %s. "
             "It is damaged: 0 bytes, fewer than 32\n" % SEM),
            ("queue", SEM, None, {KEY: ""},
             "error: Failed to generate unique msg id. No such file or directory\n"),
            ("settings", SEM, None, {KEY: ""}, None),
        ]
        for what, sem, queue, put, err in cases:
            with self.subTest(what):
                ini = None if what == "settings" else "[dirs]\n"
                r, rep = host(sem, queue, SHARED_TEST, "--daemon-comm", "x", general_ini=ini,
                              put=put)
                self.assertEqual(rep["status"], "1")
                if err is None:
                    self.assertIn("general.ini", r.err)
                else:
                    self.assertEqual(r.err, err)
                self.assertEqual(rep["msg"], [])
                if sem:
                    self.assertEqual(rep["sem"], "1")


class TimeOutLines(unittest.TestCase):
    def test_a_timed_out_wait_and_lock_are_logged_and_false(self):
        r = sandbox_run([PROBE, "timeouts"])
        self.assertEqual((r.returncode, r.out), (0, "semaphore 1 0\nmutex 0\n"), r.err)
        texts = [(l.priority, l.text) for l in r.syslog]
        self.assertEqual(len(texts), 2, texts)
        self.assertEqual(texts[0][0], 134)
        self.assertRegex(texts[0][1], r"^Semaphore wait for /hx420-probe-\d+ timed out\. global\.cpp:\d+$")
        self.assertEqual(texts[1], (134, "Thread mutex probe-mutex lock timed out"))


class OverlongMessages(unittest.TestCase):
    def test_a_message_too_long_is_dropped_with_a_line_and_the_next_one_received(self):
        # Anyone may write to a daemon's queue. 40 messages too long: one
        # receive drops 32 and gives up, the next drops the rest.
        line = (134, "Dropped a message of type 5 longer than 1564 bytes from the queue")
        cases = [
            (1, ["receive 1 77 left=0"]),
            (40, ["receive 0 0 left=9", "receive 1 77 left=0"]),
        ]
        for count, receives in cases:
            with self.subTest(count=count):
                r = sandbox_run(["/bin/sh", "-c", 'echo 131072 > /proc/sys/kernel/msgmnb && exec "$@"',
                                 "sh", PROBE, "overlong", str(count)])
                self.assertEqual((r.returncode, r.out.splitlines(), r.err), (0, receives, ""))
                self.assertEqual([(l.priority, l.text) for l in r.syslog], [line] * count)


if __name__ == "__main__":
    unittest.main()

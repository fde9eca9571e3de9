"""The end-to-end sandbox itself: what the command sees, what stays on the
host, every syslog line caught, and nothing left running after a kill."""
import os
import signal
import subprocess
import threading
import time
import unittest
import uuid

from hx420test import SANDBOX, TempDir, sandbox_run

CAP_SYS_TIME = 25


def processes_with(token):
    """Pids of the processes whose command line holds token."""
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if token.encode() in f.read():
                    pids.append(int(name))
        except OSError:
            pass
    return pids


class Isolation(unittest.TestCase):
    def test_fixed_paths_are_the_sandbox_own_and_the_clock_cannot_move(self):
        token = "hx420-sbx-" + uuid.uuid4().hex
        script = r"""
            for d in /etc/daemons /run /dev/shm; do ls -A "$d"; echo --; done
            cat /etc/daemons/general.ini
            for d in /etc /etc/daemons /run /var/run /dev /dev/shm; do echo x > "$d/$1"; done
            grep -E '^Cap(Inh|Prm|Eff|Bnd|Amb):' /proc/self/status
        """
        r = sandbox_run(["/bin/sh", "-c", script, "sh", token], general_ini="[dirs]\n")
        self.assertEqual(r.returncode, 0, r.err)
        # /etc/daemons holds only what the test put there; /run and /dev/shm start empty.
        head = "general.ini\n--\n--\n--\n[dirs]\n"
        self.assertEqual(r.out[:len(head)], head)
        lines = r.out[len(head):].splitlines()
        for d in ("/etc", "/etc/daemons", "/run", "/dev", "/dev/shm"):
            self.assertFalse(os.path.exists(os.path.join(d, token)), d)
        caps = dict(l.split(":\t") for l in lines)
        self.assertEqual(len(caps), 5, r.out)
        for name, mask in caps.items():
            self.assertFalse(int(mask, 16) >> CAP_SYS_TIME & 1, name)

    def test_a_put_never_writes_through_a_link(self):
        # A private /etc with a link to a file and one to a directory outside
        # it, both in a temporary directory of the test's own.
        with TempDir() as t:
            outside = t.file("outside/file", "host")
            extra = os.path.join(t.path, "extra")
            os.mkdir(extra)
            os.symlink(outside, os.path.join(extra, "hx420-link"))
            os.symlink(os.path.dirname(outside), os.path.join(extra, "hx420-dirlink"))
            src = t.file("src", "sandbox")
            wrap = ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                    'mount -t overlay overlay -o "lowerdir=$0:/etc" /etc && exec "$@"', extra,
                    SANDBOX]
            cases = [
                ("/etc/hx420-link", 0, b"sandbox"),  # the link is replaced by the file
                ("/etc/hx420-dirlink/new", 125, b""),  # a directory outside is refused
                ("/etc/.." + t.path + "/escaped", 125, b""),  # so is a path out of /etc
            ]
            for dest, rc, out in cases:
                p = subprocess.run(wrap + ["--put", "%s=%s" % (dest, src), "--", "cat", dest],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual((p.returncode, p.stdout), (rc, out), (dest, p.stderr))
                self.assertEqual(os.listdir(os.path.dirname(outside)), ["file"])
                self.assertFalse(os.path.exists(os.path.join(t.path, "escaped")))
                with open(outside) as f:
                    self.assertEqual(f.read(), "host")

    def test_a_veth_pair_and_a_private_tmp_on_request(self):
        # The private /tmp shows the host's files (a build tree may lie there),
        # but what the command makes or removes there stays in the sandbox.
        token = "hx420-sbx-" + uuid.uuid4().hex
        with TempDir() as t:
            host_file = t.file("keep", "host")
            script = ('cat "$2"; echo; rm -f "$2"; touch "/tmp/$1"; ls "/tmp/$1"; '
                      'ip -o link show | cut -d" " -f2 | sort; echo $HX420_SANDBOXED')
            r = sandbox_run(["/bin/sh", "-c", script, "sh", token, host_file], veth="wl0", private_tmp=True)
            self.assertEqual((r.returncode, r.out),
                             (0, "host\n/tmp/%s\nlo:\nwl0@wl0p:\nwl0p@wl0:\n1\n" % token), r.err)
            self.assertTrue(os.path.exists(host_file))
        self.assertFalse(os.path.exists(os.path.join("/tmp", token)))
        # Files put into the sandbox are staged in the host's /tmp: they still
        # reach their places with a private /tmp.
        r = sandbox_run(["/bin/sh", "-c", 'cat /etc/daemons/general.ini /run/x'],
                        general_ini="[dirs]\n", put={"/run/x": token}, private_tmp=True)
        self.assertEqual((r.returncode, r.out), (0, "[dirs]\n" + token), r.err)
        # Without --tmp the host's /tmp is seen. The file is this test's own:
        # other runs' files under /tmp come and go while the tests run at once.
        with TempDir() as t:
            seen = t.file("seen", token)
            r = sandbox_run(["/bin/cat", seen])
            self.assertEqual((r.returncode, r.out), (0, token), r.err)
        r = subprocess.run([SANDBOX, "--veth", "a b", "--", "true"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 125)
        self.assertIn("bad --veth name", r.stderr)


class Syslog(unittest.TestCase):
    def test_every_line_of_several_runs_at_once_is_caught_whole(self):
        # A burst far beyond the socket's queue of datagrams, one line longer
        # than 64 KiB, and three sandboxes at the same time.
        sender = r"""
import sys, syslog
tag = open("/etc/daemons/general.ini").read()
for i in range(3000):
    syslog.syslog(syslog.LOG_LOCAL0 | syslog.LOG_INFO, "%s %d" % (tag, i))
syslog.syslog(syslog.LOG_LOCAL0 | syslog.LOG_INFO, tag * 25000)
"""
        results = {}

        def run(tag):
            results[tag] = sandbox_run(["/usr/bin/python3", "-c", sender], general_ini=tag)

        threads = [threading.Thread(target=run, args=("run%d" % i,)) for i in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for tag, r in sorted(results.items()):
            self.assertEqual(r.returncode, 0, r.err)
            want = ["%s %d" % (tag, i) for i in range(3000)] + [tag * 25000]
            self.assertEqual([l.text for l in r.syslog], want, tag)

class Killed(unittest.TestCase):
    def test_killing_the_sandbox_ends_everything_started_in_it(self):
        token = "hx420-sbx-" + uuid.uuid4().hex
        with TempDir() as t:
            log = os.path.join(t.path, token + ".log")
            p = subprocess.Popen([SANDBOX, "--syslog", log, "--", "/bin/sh", "-c",
                                  "echo ready; sleep 600; : " + token],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                self.assertEqual(p.stdout.readline(), b"ready\n")
                self.assertTrue(processes_with(token))
                p.kill()
                p.wait(timeout=60)
                left = processes_with(token)
                deadline = time.monotonic() + 30
                while left and time.monotonic() < deadline:
                    time.sleep(0.1)
                    left = processes_with(token)
                self.assertEqual(left, [])
            finally:
                p.kill()
                p.wait()
                p.stdout.close()
                p.stderr.close()
                for pid in processes_with(token):  # only ours: they carry the token
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass

    def test_a_process_left_behind_logging_ends_with_the_command(self):
        token = "hx420-sbx-" + uuid.uuid4().hex
        # The command ends a second after the sender's first line has gone,
        # however long the interpreter took to start.
        sender = ("import sys, syslog\nsyslog.syslog(sys.argv[1])\nopen('/run/sending', 'w').close()\n"
                  "while True: syslog.syslog(sys.argv[1])")
        script = ('/usr/bin/python3 -c "$0" "$1" & n=0; '
                  'while [ ! -e /run/sending ]; do n=$((n+1)); [ $n -le 3000 ] || exit 125; sleep 0.01; done; '
                  'sleep 1; echo done')
        r = sandbox_run(["/bin/sh", "-c", script, sender, token], timeout=90)
        self.assertEqual((r.returncode, r.out), (0, "done\n"), r.err)
        self.assertTrue(r.syslog)
        self.assertEqual({l.text for l in r.syslog}, {token})
        self.assertEqual(processes_with(token), [])


if __name__ == "__main__":
    unittest.main()

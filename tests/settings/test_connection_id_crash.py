"""The connection ID when a store is cut short: killed at any of its calls,
or the power lost amid it or right after it. Run in the sandbox."""
import json
import os
import unittest

from hx420test import KILL_EACH_CALL, LIB, sandbox_run, user_copy
from test_settings import CARD_INI, ID_FILE, PROBE


def next_id(id):
    """The ID an increment issues after id: 0 and 0xAAAA are never issued."""
    id = (id + 1) % 65536
    return next_id(id) if id in (0, 0xAAAA) else id


class StoreCutShort(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The probe as another user starts it: a copy that user can reach.
        cls.probe_for_others = user_copy(cls, PROBE)

    def test_a_store_killed_at_any_of_its_calls_loses_no_id(self):
        # An increment is killed (SIGKILL, as an out-of-memory kill would end
        # it) on entry to each of its calls in turn, from its lock on, in each
        # way a store writes: the ID file replaced by a new one; written where
        # it lies when something holds the new file's name, the file has two
        # names or another user's file is written, growing, shrinking (at the
        # wrap, or from a longer spelling) and from empty; and a missing file
        # made while a link holds the new file's name. After each, the file
        # reads as the old ID or the new one, never empty or another number;
        # the next increment goes on from it; nothing planted is written
        # through; nothing is left behind.
        as_another_user = ["setpriv", "--reuid", "1234", "--regid", "1234", "--clear-groups",
                           self.probe_for_others.path, "inc"]
        cases = [
            # name, what is laid out ($id, $new), ID before (None: no file),
            # ID after (None: a random one), names left in the directory, the store
            ("replaced", "printf 41 > $id", 41, 42, "", [PROBE, "inc"]),
            ("another user's file", "printf 41 > $id; chmod 666 $id; chmod 777 /run/card/tmp", 41, 42, "",
             as_another_user),
            ("link planted", "printf 41 > $id; ln -s /run/victim $new", 41, 42, " trx-connection-id.new",
             [PROBE, "inc"]),
            ("pipe planted, one digit more", "printf 99 > $id; mkfifo $new", 99, 100,
             " trx-connection-id.new", [PROBE, "inc"]),
            ("directory planted, wrapping", "printf 65535 > $id; mkdir $new", 65535, 1,
             " trx-connection-id.new", [PROBE, "inc"]),
            ("two names, a longer spelling", "printf ' 031' > $id; ln $id /run/keep/other", 25, 26, "",
             [PROBE, "inc"]),
            ("two names, empty", ": > $id; ln $id /run/keep/other", 0, 1, "", [PROBE, "inc"]),
            ("link planted, no ID file", "ln -s /run/victim $new", None, None, " trx-connection-id.new",
             [PROBE, "inc"]),
        ]
        for name, make, before, after, planted, cmd in cases:
            two_names = "/run/keep/other" in make
            with self.subTest(name):
                prepare = ("rm -rf /run/card /run/keep; mkdir -p /run/card/tmp /run/keep; "
                           "printf secret > /run/victim; id=%s new=%s.new; %s" % (ID_FILE, ID_FILE, make))
                then = ("%s show get inc show ls; echo \"victim=$(cat /run/victim)\"; "
                        "[ ! -e /run/keep/other ] || echo \"other=$(cat /run/keep/other)\"" % PROBE)
                r = sandbox_run(["python3", KILL_EACH_CALL, "--start", r"^\d+\s+flock\(",
                                 "--stop", r'write\(1, "id=', "--prepare", prepare, "--after", then,
                                 "--"] + cmd, general_ini=CARD_INI, syslog=False, timeout=280)
                points = [json.loads(line) for line in r.out.splitlines()]
                self.assertIn("fsync", [p["call"] for p in points], r.err)
                for p in points:
                    where = "killed at %s #%d: %r" % (p["call"], p["n"], p["after"])
                    self.assertTrue(p["killed"], where)
                    out = p["after"].splitlines()
                    self.assertEqual(len(out), 7 if two_names else 6, where)
                    read = int(out[1][3:])
                    if before is None:
                        # No ID file, or one holding a whole ID.
                        self.assertTrue(out[0] == "file missing" or out[0] == "file=%d" % read != "file=0",
                                        where)
                    else:
                        self.assertIn(read, (before, after), where)
                    following = next_id(read)
                    self.assertEqual(out[2:6], ["id=%d" % following, "file=%d" % following,
                                                "ls=trx-connection-id" + planted, "victim=secret"], where)
                    if two_names:
                        self.assertEqual(out[6], "other=%d" % following, where)

    def test_an_issued_id_outlives_a_power_loss(self):
        # The temporary directory is an ext4 file system, shut down right
        # after a call returns as a power loss would end it (the journal not
        # written out), then mounted again: the ID the call issued is the one
        # the file holds, whichever way the call stored it.
        cases = [
            # name, what is laid out ($id, $new), step, ID issued (None: a random one)
            ("replaced", "printf 41 > $id", "inc", 42),
            ("made", ":", "get", None),
            ("made while a link holds the new file's name", "ln -s /run/victim $new", "get", None),
            ("two names, wrapping", "printf 65535 > $id; ln $id $id.other", "inc", 1),
        ]
        for name, make, step, issued in cases:
            with self.subTest(name):
                script = r"""
set -e
id=%s new=%s.new
mkdir -p /run/card/tmp
truncate -s 32M /run/card.img
mkfs.ext4 -q -F /run/card.img
mount -o loop /run/card.img /run/card/tmp
%s
sync
%s %s
python3 %s/power_loss.py /run/card/tmp
umount /run/card/tmp
mount -o loop /run/card.img /run/card/tmp
echo "file=$(cat $id)"
umount /run/card/tmp
""" % (ID_FILE, ID_FILE, make, PROBE, step, LIB)
                r = sandbox_run(["sh", "-c", script], general_ini=CARD_INI, syslog=False)
                out = r.out.splitlines()
                self.assertEqual(len(out), 2, r.out + r.err)
                self.assertRegex(out[0], r"^id=\d+$", r.err)
                if issued is not None:
                    self.assertEqual(out[0], "id=%d" % issued, r.err)
                self.assertEqual(out[1], "file=" + out[0][3:], r.err)

    def test_a_power_loss_amid_a_write_in_place_loses_no_id(self):
        # A file of two names is written where it lies: one digit longer,
        # shorter at the wrap, and shorter from a longer spelling. On an ext4
        # card that keeps no order between data and journal (data=writeback),
        # the store is held on entry to each of its calls on the file in turn,
        # and the power is lost there (the file system shut down, its journal
        # not written out), after the journal was written out without the
        # file's data, after the data were written out without the journal,
        # or after neither. Mounted again, the file reads as the old ID or the
        # new one.
        script = r"""
import ctypes, os, subprocess, sys, time
sys.path.insert(0, sys.argv[3])
from kill_each_call import calls, stretch
from power_loss import power_loss
probe, path = sys.argv[1], sys.argv[2]
card = os.path.dirname(path)
os.makedirs(card)
libc = ctypes.CDLL(None, use_errno=True)
MOUNT = "mount -o loop,data=writeback /run/card.img " + card

def sh(cmd):
    subprocess.run(["sh", "-c", cmd], check=True)

def lay_out(content):
    sh("truncate -s 32M /run/card.img && mkfs.ext4 -q -F /run/card.img && " + MOUNT)
    with open(path, "w") as f:
        f.write(content)
    os.link(path, path + ".other")
    os.sync()

def held(pid):
    # On entry to the call strace holds it at: the same call, not running, for 0.1 s.
    seen, end = [], time.monotonic() + 20
    while time.monotonic() < end:
        try:
            with open("/proc/%d/syscall" % pid) as f:
                seen.append(f.read().split()[0])
        except (OSError, IndexError):
            seen.append("running")
        if len(seen) >= 5 and seen[-1] != "running" and len(set(seen[-5:])) == 1:
            return True
        time.sleep(0.02)
    return False

def flush_and_lose_power(flush):
    if flush == "journal":
        # Another file's sync writes the journal out, and with it every
        # change of the ID file's size, but not its data.
        with open(os.path.join(card, "flush"), "w") as f:
            f.write("x")
            os.fsync(f.fileno())
    elif flush == "data":
        fd = os.open(path, os.O_RDONLY)
        libc.sync_file_range(fd, ctypes.c_longlong(0), ctypes.c_longlong(0), 7)  # wait, write, wait
        os.close(fd)
    power_loss(card)

for content in sys.argv[4:]:
    lay_out(content)
    record = calls([probe, "inc"])
    sh("umount " + card)
    points = stretch(record, r"openat\(.*trx-connection-id\", O_WRONLY", r"^\d+\s+close\(")
    for name, n in points:
        for flush in ("none", "journal", "data"):
            lay_out(content)
            p = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                                  "inject=%s:delay_enter=30000000:when=%d" % (name, n), probe, "inc"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            child = None
            for _ in range(500):
                # strace's child that runs the probe (strace makes others as it starts).
                try:
                    with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
                        for pid in f.read().split():
                            with open("/proc/%s/cmdline" % pid, "rb") as c:
                                if c.read().split(b"\0")[0] == probe.encode():
                                    child = int(pid)
                except OSError:
                    pass
                if child is not None:
                    break
                time.sleep(0.01)
            ok = child is not None and held(child)
            flush_and_lose_power(flush)
            if child is not None:
                os.kill(child, 9)  # before strace, which would let the call go on
            p.kill()
            p.wait()
            while child is not None and os.path.exists("/proc/%d" % child):
                time.sleep(0.01)
            sh("umount %s && %s" % (card, MOUNT))
            got = subprocess.run([probe, "get"], stdout=subprocess.PIPE, text=True).stdout.strip()
            with open(path, "rb") as f:
                raw = f.read()
            sh("umount " + card)
            print("%r %s #%d %s held=%s %s %r" % (content, name, n, flush, ok, got, raw), flush=True)
"""
        cases = {"99": (99, 100), "65535": (65535, 1), " 031": (25, 26)}
        r = sandbox_run(["python3", "-c", script, PROBE, ID_FILE, LIB] +
                        list(cases), general_ini=CARD_INI, syslog=False, timeout=280)
        lines = r.out.splitlines()
        for content, (before, after) in cases.items():
            mine = [l for l in lines if l.startswith(repr(content) + " ")]
            self.assertIn("fsync", " ".join(mine), r.err)
            for line in mine:
                self.assertIn(" held=True ", line)
                self.assertRegex(line, r" id=(%d|%d) " % (before, after))


if __name__ == "__main__":
    unittest.main()

"""hx420_isp --readfile and the file it writes: the file keeps its earlier
content until a whole, good read replaces it, by every way a read can fail or
be broken off, and whatever the file is (new, a link, a FIFO, a device, in a
directory that takes no new file)."""
import os
import pwd
import signal
import stat
import subprocess
import threading
import time
import unittest

from isptest import HX420_ISP, LpcChip, PARTS, image, run_isp
from hx420test import TempDir, not_started, user_copy

HK = "0x61"


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def lpc1758(**kw):
    return LpcChip(PARTS["LPC1758"], crystal_khz=4000, **kw)


class ReadOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The flasher as another user starts it: a copy that user can reach.
        cls.isp_for_others = user_copy(cls, HX420_ISP)

    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.data = image(64, seed=11)

    def listing(self):
        return sorted(os.listdir(self.tmp.path))

    def keep(self, name="out.bin", mode=0o640):
        path = self.tmp.file(name, b"keep me")
        os.chmod(path, mode)
        return path

    def read_as(self, user, chip_kw, path):
        """Reads 64 bytes into path with the flasher run as user; the result
        and what the chip was asked. Fails when the flasher did not start."""
        with lpc1758(**chip_kw) as chip:
            chip.flash[:64] = self.data
            os.chmod(chip.tty, 0o666)
            r = subprocess.run(["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                                "--clear-groups", self.isp_for_others.path, "-v", "-d", chip.tty,
                                "--readfile=%s,0,64,%s" % (HK, path)],
                               capture_output=True, timeout=120)
            self.assertIsNone(not_started(r.returncode, r.stderr), "the flasher did not run")
            return r, list(chip.log)

    def assert_kept(self, path, mode=0o640):
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)

    def test_a_read_that_fails_leaves_the_file_as_it_was(self):
        typo = self.tmp.file("ttyS0", b"not a tty")
        cases = [
            # name, chip (None: the device given below), device, arguments, exit code
            ("device a regular file", None, typo, [], 2),
            ("device missing", None, os.path.join(self.tmp.path, "ttyS9"), [], 2),
            ("chip that never answers", dict(silent=True), None, ["--retries=1"], 2),
            ("read without data lines", dict(silent_reads=True), None, [], 4),
            ("lines that say another count, for good", dict(shift_read_lines=1000), None, [], 4),
            ("length the chip's client refuses", {}, None, ["--readfile=%s,0,6,%%s" % HK], 4),
        ]
        for name, chip_kw, device, args, code in cases:
            with self.subTest(name):
                out = self.keep()
                missing = os.path.join(self.tmp.path, "new.bin")
                before = self.listing()
                for target in (out, missing):
                    read = [a % target for a in args if a.startswith("--readfile")] or \
                           ["--readfile=%s,0,64,%s" % (HK, target)]
                    rest = [a for a in args if not a.startswith("--readfile")]
                    if chip_kw is None:
                        r = run_isp("-v", "-d", device, *rest, *read)
                    else:
                        with lpc1758(**chip_kw) as chip:
                            chip.flash[:64] = self.data
                            if "shift" in name:
                                chip.flash[44] = 0
                            r = run_isp("-v", "-d", chip.tty, *rest, *read)
                    self.assertEqual(r.returncode, code, r.stderr[-2000:])
                    self.assertEqual(r.stdout, b"")
                self.assert_kept(out)
                self.assertFalse(os.path.lexists(missing))
                self.assertEqual(self.listing(), before, "nothing left beside it")

    def test_a_good_read_replaces_the_content(self):
        out = self.keep(mode=0o640)
        new = os.path.join(self.tmp.path, "sub", "new.bin")
        os.mkdir(os.path.dirname(new))
        real = self.keep("real.bin", mode=0o600)
        link = os.path.join(self.tmp.path, "link.bin")
        os.symlink("real.bin", link)
        setid = self.keep("setid.bin", mode=0o6750)
        mask = os.umask(0)
        os.umask(mask)
        for path, mode in ((out, 0o640), (new, 0o664 & ~mask), (link, 0o600), (setid, 0o6750)):
            with self.subTest(os.path.basename(path)), lpc1758() as chip:
                chip.flash[:64] = self.data
                r = run_isp("-v", "-d", chip.tty, "--readfile=%s,0,64,%s" % (HK, path))
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), self.data)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
        # the link still leads to its file, which has the data
        self.assertEqual(os.readlink(link), "real.bin")
        with open(real, "rb") as f:
            self.assertEqual(f.read(), self.data)
        self.assertEqual(self.listing(), ["link.bin", "out.bin", "real.bin", "setid.bin", "sub"])
        self.assertEqual(os.listdir(os.path.dirname(new)), ["new.bin"])

    def test_a_file_of_several_names_is_written_in_place_after_a_good_read(self):
        # Every hard link of the file shows the read, as one file; a failed
        # read leaves all of them as they were.
        out = self.keep(mode=0o640)
        other = os.path.join(self.tmp.path, "other-name.bin")
        os.link(out, other)
        inode = os.stat(out).st_ino
        for name, chip_kw, code, content in (("failed read", dict(silent_reads=True), 4, b"keep me"),
                                             ("good read", {}, 0, self.data)):
            with self.subTest(name), lpc1758(**chip_kw) as chip:
                chip.flash[:64] = self.data
                r = run_isp("-v", "-d", chip.tty, "--readfile=%s,0,64,%s" % (HK, out))
                self.assertEqual(r.returncode, code, r.stderr[-2000:])
                for path in (out, other):
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), content)
                    st = os.stat(path)
                    self.assertEqual((st.st_ino, st.st_nlink, stat.S_IMODE(st.st_mode)), (inode, 2, 0o640))
                self.assertEqual(self.listing(), ["other-name.bin", "out.bin"])

    def test_a_file_written_in_place_is_never_left_half_written_by_a_signal(self):
        # The write in place is held (strace delays the emptying of the file)
        # while an ending signal comes: the signal waits until the file is
        # whole, then ends the program.
        out = self.keep(mode=0o640)
        os.link(out, os.path.join(self.tmp.path, "other-name.bin"))
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig.name), lpc1758() as chip:
                chip.flash[:64] = bytes(64 - len(sig.name)) + sig.name.encode()
                self.keep(mode=0o640)
                self.signal_while_held("ftruncate", sig, chip, out)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), bytes(chip.flash[:64]))
                self.assertEqual(self.listing(), ["other-name.bin", "out.bin"])

    def test_an_ending_signal_at_start_up_leaves_no_file_beside_it(self):
        # Before anything is read, the program tries whether a new file can
        # be made beside the target and given its owner. That try is held
        # (strace delays the change of owner, made while the new file exists)
        # while an ending signal comes: the signal waits until the file is
        # removed, then ends the program, and the target is as it was.
        nobody = pwd.getpwnam("nobody")
        out = self.keep(mode=0o640)
        os.chown(out, nobody.pw_uid, nobody.pw_gid)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name), lpc1758() as chip:
                self.signal_while_held("fchown", sig, chip, out)
                self.assertEqual(chip.log, [])
                self.assert_kept(out)
                self.assertEqual(os.stat(out).st_uid, nobody.pw_uid)
                self.assertEqual(self.listing(), ["out.bin"])

    def signal_while_held(self, call, sig, chip, out):
        """Reads 64 bytes from chip into out while strace holds the program
        for 1.5 s after its first system call `call`; sends sig meanwhile and
        checks that sig ended the program."""
        log = os.path.join(self.tmp.path, "..", os.path.basename(self.tmp.path) + ".strace")
        self.addCleanup(lambda: os.path.exists(log) and os.unlink(log))
        if os.path.exists(log):
            os.unlink(log)
        p = subprocess.Popen(["strace", "-q", "-o", log, "-e", "trace=" + call,
                              "-e", "inject=%s:delay_exit=1500000" % call,
                              HX420_ISP, "-d", chip.tty, "--readfile=%s,0,64,%s" % (HK, out)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.signal(sig, signal.SIG_DFL))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and call not in read_text(log):
            time.sleep(0.02)
        with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
            isp = int(f.read().split()[0])
        os.kill(isp, sig)
        p.communicate(timeout=30)
        self.assertIn("killed by %s" % sig.name, read_text(log))

    def test_a_name_of_the_longest_length_a_file_may_have(self):
        # 255 characters, given relative: the new file beside it has a name
        # that still fits.
        name = "n" * 255
        with lpc1758() as chip:
            chip.flash[:64] = self.data
            r = subprocess.run([HX420_ISP, "-v", "-d", chip.tty, "--readfile=%s,0,64,%s" % (HK, name)],
                               capture_output=True, timeout=120, cwd=self.tmp.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.tmp.path, name), "rb") as f:
            self.assertEqual(f.read(), self.data)
        self.assertEqual(self.listing(), [name])

    def test_a_link_that_leads_nowhere_or_a_directory_is_refused_before_any_io(self):
        dangling = os.path.join(self.tmp.path, "dangling.bin")
        os.symlink("nothing-here/x.bin", dangling)
        for path in (dangling, self.tmp.path, self.tmp.path + "/", os.path.join(self.tmp.path, "no", "x.bin")):
            with self.subTest(path), lpc1758() as chip:
                r = run_isp("-v", "-d", chip.tty, "--readfile=%s,0,64,%s" % (HK, path))
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertIn(b"Error open file: '%s'\n" % path.encode(), r.stderr)
                self.assertEqual(chip.log, [])
        self.assertEqual(self.listing(), ["dangling.bin"])

    def test_a_fifo_or_a_pipe_takes_the_data_and_stays_as_it_is(self):
        fifo = os.path.join(self.tmp.path, "pipe")
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()), daemon=True)
        reader.start()
        with lpc1758() as chip:
            chip.flash[:64] = self.data
            r = run_isp("-v", "-d", chip.tty, "--readfile=%s,0,64,%s" % (HK, fifo))
        reader.join(10)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(got, [self.data])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(self.listing(), ["pipe"])
        # Names that only lead to a pipe, the program's standard output here.
        for name in ("/dev/stdout", "/dev/fd/1"):
            with self.subTest(name), lpc1758() as chip:
                chip.flash[:64] = self.data
                r = run_isp("-v", "-d", chip.tty, "--readfile=%s,0,64,%s" % (HK, name))
                self.assertEqual((r.returncode, r.stdout), (0, self.data), r.stderr[-2000:])

    def test_a_read_broken_off_leaves_the_file_and_nothing_else(self):
        # The chip never answers and the program is stopped while it waits.
        out = self.keep()
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig.name), lpc1758(silent=True) as chip:
                p = subprocess.Popen([HX420_ISP, "-d", chip.tty, "--readfile=%s,0,64,%s" % (HK, out)],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                time.sleep(0.5)
                p.send_signal(sig)
                p.communicate(timeout=30)
                self.assertEqual(p.returncode, -sig)
            self.assert_kept(out)
            self.assertEqual(self.listing(), ["out.bin"])

    def test_a_file_system_that_runs_full_keeps_the_file_and_nothing_else(self):
        # A small tmpfs, mounted in a mount namespace of the test's own: the
        # new file cannot take the whole read, so it is removed and the old
        # one stays.
        mnt = os.path.join(self.tmp.path, "card")
        os.mkdir(mnt)
        script = ('mount -t tmpfs -o size=16k tmpfs "$1" && printf "keep me" > "$1/out.bin" && '
                  '"$2" -v -d "$3" --readfile=%s,0,65536,"$1/out.bin"; echo "rc=$?"; '
                  'cat "$1/out.bin"; echo; ls -a "$1"' % HK)
        with lpc1758() as chip:
            r = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", mnt, HX420_ISP, chip.tty],
                               capture_output=True, timeout=300)
        self.assertIn(b"Error writing file: '%s/out.bin'\n" % mnt.encode(), r.stderr)
        self.assertEqual(r.stdout.split(b"\n"), [b"rc=3", b"keep me", b".", b"..", b"out.bin", b""])

    def test_a_directory_that_takes_no_new_file(self):
        # Run as another user: the directory is not theirs, the file in it is.
        # The file is then written in place, but still only after a good read;
        # a file that is not there cannot be made.
        nobody = pwd.getpwnam("nobody")
        os.chmod(self.tmp.path, 0o755)
        out = self.keep(mode=0o644)
        os.chown(out, nobody.pw_uid, nobody.pw_gid)
        cases = [
            # name, chip, file, exit code, content afterwards
            ("failed read", dict(silent_reads=True), out, 4, b"keep me"),
            ("good read", {}, out, 0, self.data),
            ("no file there", {}, os.path.join(self.tmp.path, "new.bin"), 3, None),
        ]
        for name, chip_kw, path, code, content in cases:
            with self.subTest(name):
                r, log = self.read_as(nobody, chip_kw, path)
                self.assertEqual(r.returncode, code, r.stderr[-2000:])
                if content is None:
                    self.assertIn(b"Error open file", r.stderr)
                    self.assertEqual(log, [])
                    self.assertFalse(os.path.exists(path))
                else:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), content)
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o644)
        self.assertEqual(self.listing(), ["out.bin"])

    def test_a_file_of_another_owner_keeps_its_owner(self):
        # Run as another user, in a directory that takes new files, on a file
        # that user may write but not own: a new file could not be given the
        # owner, so the file is written in place, after a good read.
        nobody = pwd.getpwnam("nobody")
        os.chmod(self.tmp.path, 0o777)
        out = self.keep(mode=0o666)
        os.chown(out, 0, 0)
        for name, chip_kw, code, content in (("failed read", dict(silent_reads=True), 4, b"keep me"),
                                             ("good read", {}, 0, self.data)):
            with self.subTest(name):
                r, _ = self.read_as(nobody, chip_kw, out)
                self.assertEqual(r.returncode, code, r.stderr[-2000:])
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), content)
                st = os.stat(out)
                self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (0, 0, 0o666))
                self.assertEqual(self.listing(), ["out.bin"])


if __name__ == "__main__":
    unittest.main()

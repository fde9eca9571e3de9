"""hx420_isp through the NXP ISP on a chip wired to the tty (the chip model on
a pty): write, read back, re-invocation, and the ways the dialogue fails."""
import os
import pty
import threading
import tty
import unittest

from isptest import LpcChip, PARTS, image, run_isp
from hx420test import TempDir

HK = "0x61"   # LPC1758, 4 MHz crystal, ISP at 115200
SW = "0x63"   # LPC1114 behind the housekeeper; with -f on the tty


def lpc1758(**kw):
    return LpcChip(PARTS["LPC1758"], crystal_khz=4000, **kw)


class Chatter:
    """A tty whose far end never falls quiet: it sends `text` over and over,
    as fast as the line takes it, and swallows whatever comes."""

    def __init__(self, text):
        self.text = text * 256
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.slave = slave
        self.tty = os.ttyname(slave)
        os.set_blocking(self.master, False)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            try:
                os.read(self.master, 4096)
            except OSError:
                pass
            try:
                os.write(self.master, self.text)
            except OSError:
                self._stop.wait(0.0005)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(5)
        os.close(self.master)
        os.close(self.slave)


class IspDirect(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)

    def test_write_then_read_back(self):
        data = image(20000)
        path = self.tmp.file("image.bin", data)
        back = os.path.join(self.tmp.path, "back.bin")
        with lpc1758() as chip:
            r = run_isp("-d", chip.tty, "--writefile=%s,%s" % (HK, path))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(bytes(chip.flash[:len(data)]), data)
            self.assertEqual(bytes(chip.flash[len(data):]), b"\xff" * (len(chip.flash) - len(data)))
            # every sector of the table erased, each after unlock and prepare
            self.assertEqual([l for l in chip.log if l.startswith("E ")], ["E %d %d" % (s, s) for s in range(30)])
            self.assertEqual(chip.log[-2:], ["U 23130", "G 0 T"])
            self.assertEqual(chip.go_count, 1)
            # the chip now runs its firmware: only re-invocation brings the ISP back
            r = run_isp("-d", chip.tty, "--reinvokeisp", "--readfile=%s,0,20000,%s" % (HK, back))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(chip.revoke_count, 1)
            with open(back, "rb") as f:
                self.assertEqual(f.read(), data)
            r = run_isp("-d", chip.tty, "--reinvokeisp", "--readfile=0x61,0x1000,1024")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, data[0x1000:0x1000 + 1024])

    def test_sectors_are_written_from_the_last_down_to_the_vector_table(self):
        data = image(5000, seed=2)
        path = self.tmp.file("image.bin", data)
        with LpcChip(PARTS["LPC1114"]) as chip:
            r = run_isp("-d", chip.tty, "-f", "--writefile=%s,%s" % (SW, path))
            self.assertEqual(r.returncode, 0, r.stderr)
            # 7 sectors erased (not the chip's 8th); sector 1 gets 904 bytes
            # padded to 1024, then sector 0 its 4096 in four copies
            self.assertEqual([l for l in chip.log if l[0] in "EC"],
                             ["E %d %d" % (s, s) for s in range(7)] +
                             ["C 4096 268436480 1024"] +
                             ["C %d 268436480 1024" % a for a in (0, 1024, 2048, 3072)])
            self.assertEqual(bytes(chip.flash[:5000]), data)
            self.assertEqual(bytes(chip.flash[5000:]), b"\xff" * (len(chip.flash) - 5000))

    def test_blocks_and_copies_that_fail_are_tried_again(self):
        # Erased flash reads as zeros, whose sum is 0: a sum line that is no
        # number must not pass for that 0. A copy into flash that the chip
        # refuses is tried again from the write into RAM on.
        cases = [
            # name, chip fault, write (else read), data, message (-v -v), copy commands
            ("block the chip asks for again", dict(resend_blocks=3), True, image(3000, seed=3),
             b"Wrong CRC (1)!", 3),
            ("block answered with neither OK nor RESEND", dict(unknown_answers=2), True,
             image(3000, seed=3), b"Unknown answer (2)!\n", 3),
            ("copy refused twice, taken at the third try", dict(fail={"C": [9, 9]}), True,
             image(3000, seed=3), None, 5),
            ("wrong read checksum", dict(corrupt_read_checksums=1), False, image(2000, seed=4),
             b"Wrong CRC (1)! Retry", 0),
            ("broken read line", dict(corrupt_read_lines=1), False, image(2000, seed=4),
             b"Wrong CRC (1)! Retry", 0),
            ("read checksum line without a number", dict(garble_read_checksums=1), False, bytes(900),
             b"Wrong CRC (1)! Retry", 0),
        ]
        for name, fault, write, data, message, copies in cases:
            with self.subTest(name), lpc1758(**fault) as chip:
                back = os.path.join(self.tmp.path, "back.bin")
                if write:
                    args = ["--writefile=%s,%s" % (HK, self.tmp.file("image.bin", data))]
                else:
                    chip.flash[:len(data)] = data
                    args = ["--readfile=%s,0,%d,%s" % (HK, len(data), back)]
                r = run_isp("-v", "-v", "-d", chip.tty, *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                if message is not None:
                    self.assertIn(message, r.stderr)
                # 3000 bytes are three chunks of 1024 in RAM, each copied once it is taken
                self.assertEqual(sum(1 for l in chip.log if l.startswith("C ")), copies)
                if write:
                    self.assertEqual(bytes(chip.flash[:len(data)]), data)
                else:
                    with open(back, "rb") as f:
                        self.assertEqual(f.read(), data)

    def test_a_line_that_says_another_count_than_it_carries_is_asked_again(self):
        # The first line says 44 bytes but carries 45 (the 45th a zero), the
        # short last line says one byte more than it carries: the block's sum
        # still matches, yet every byte after the 44th would move by one and a
        # zero would end the data. Such a block is asked again; a chip that
        # never sends it right fails the read.
        data = bytearray(image(64, seed=7))
        data[44] = 0
        for name, times, code, message in (("once", 1, 0, b"Wrong CRC (1)! Retry"),
                                           ("always", 1000, 4, b"Wrong CRC (11)! Abort")):
            with self.subTest(name), lpc1758(shift_read_lines=times) as chip:
                chip.flash[:64] = data
                r = run_isp("-v", "-v", "-d", chip.tty, "--readfile=%s,0,64" % HK)
                self.assertEqual(r.returncode, code, r.stderr[-2000:])
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, bytes(data) if code == 0 else b"")
                self.assertEqual(sum(1 for l in chip.log if l.startswith("R ")), 1)

    def test_failures_and_their_exit_codes(self):
        small = self.tmp.file("small.bin", image(3000))
        big = self.tmp.file("big.bin", image(7 * 4096 + 1))   # beyond the LPC1114 table
        empty = self.tmp.file("empty.bin", b"")
        out = os.path.join(self.tmp.path, "out.bin")
        cases = [
            # name, chip, arguments, exit code, text on standard error (with -v)
            ("silent chip", dict(silent=True), ["--retries", "2", "--writefile=%s,%s" % (HK, small)], 2,
             b"Can't connect to target!"),
            ("chip of another part", dict(part="LPC1778"), ["--writefile=%s,%s" % (HK, small)], 2,
             b"Wrong PartID: should be: 0x25013F37 - read: 0x27193F47"),
            ("target not in the table", {}, ["--writefile=0x62,%s" % small], 2, b"Unknown traget: 98"),
            ("chip in its firmware", dict(in_firmware=True), ["--retries", "1", "--readfile=%s,0,64" % HK], 2,
             b"Can't connect to target!"),
            ("a block refused for good", dict(resend_blocks=1000), ["--writefile=%s,%s" % (HK, small)], 4,
             b"Wrong CRC (11)! Abort"),
            ("blocks answered with neither OK nor RESEND for good", dict(unknown_answers=1000),
             ["--writefile=%s,%s" % (HK, small)], 4, b"Unknown answer (11)! Abort"),
            # ten tries of RAM write, prepare and copy for the chunk, then the walk stops
            ("a copy refused for good", dict(fail={"C": 9}), ["--writefile=%s,%s" % (HK, small)], 4,
             b"Error write @00000000, 3000 bytes\n"),
            ("a read block refused for good", dict(corrupt_read_checksums=1000),
             ["--readfile=%s,0,64,%s" % (HK, out)], 4, b"Wrong CRC (11)! Abort\n"),
            ("a read without data lines", dict(silent_reads=True), ["--readfile=%s,0,64,%s" % (HK, out)], 4,
             b"Timeout! Abort\n"),
            ("a read block without its sum line", dict(silent_read_sums=True),
             ["--readfile=%s,0,64,%s" % (HK, out)], 4, b"Timeout! Abort\n"),
            ("erase refused", dict(fail={"E": 11}), ["--writefile=%s,%s" % (HK, small)], 4,
             b"Error erase sector 0"),
            # a garbled answer is no return code, least of all a success
            ("erase answered without a number", dict(fail={"E": "x"}), ["--writefile=%s,%s" % (HK, small)], 4,
             b"Error erase sector 0"),
            ("rate refused, echo off accepted", dict(fail={"B": 17}), ["--readfile=%s,0,64,%s" % (HK, out)], 0,
             None),
            ("rate and echo off refused", dict(fail={"B": 17, "A": 12}), ["--readfile=%s,0,64,%s" % (HK, out)], 2,
             b"Can't connect to target!"),
            ("length not a multiple of 4", {}, ["--readfile=%s,0,6,%s" % (HK, out)], 4, None),
            ("image beyond the flash", {}, ["-f", "--writefile=%s,%s" % (SW, big)], 3, b"exceeds the flash"),
            ("missing file", {}, ["--writefile=%s,%s" % (HK, small + ".none")], 3, b"Error open file"),
            ("empty image file", {}, ["--writefile=%s,%s" % (HK, empty)], 3,
             b"Error reading file: '%s'\n" % empty.encode()),
            ("unwritable output", {}, ["--readfile=%s,0,64,/nonexistent/dir/out" % HK], 3, b"Error open file"),
            ("output that fails to take the data", {}, ["--readfile=%s,0,64,/dev/full" % HK], 3,
             b"Error writing file: '/dev/full'"),
        ]
        for name, kw, args, code, text in cases:
            with self.subTest(name):
                with open(out, "wb") as f:
                    f.write(b"keep me")
                part = PARTS[kw.pop("part", "LPC1758")]
                with LpcChip(part, crystal_khz=4000, **kw) as chip:
                    r = run_isp("-v", "-v", "-d", chip.tty, *args)
                    self.assertEqual(r.returncode, code, r.stderr[-2000:])
                    if text is not None:
                        self.assertIn(text, r.stderr)
                    if code == 3 and "output that fails" not in name:
                        self.assertEqual(chip.log, [])   # refused before any I/O
                    if name == "a block refused for good":
                        self.assertEqual(bytes(chip.flash[:3000]), b"\xff" * 3000)
                    if name == "a copy refused for good":
                        self.assertEqual(sum(1 for l in chip.log if l.startswith("C ")), 10)
                        self.assertEqual(sum(1 for l in chip.log if l.startswith("W ")), 10)
                    if code != 0:   # a failed read leaves the file as it was
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), b"keep me")
                    if name.startswith("erase"):
                        self.assertFalse(any(l.startswith("W ") for l in chip.log))
                        self.assertEqual(chip.log[-1], "G 0 T")   # started all the same
                    if name == "length not a multiple of 4":
                        self.assertFalse(any(l.startswith("R ") for l in chip.log))
                    if name.startswith("rate refused"):
                        kinds = [l.split()[0] for l in chip.log if l[0] in "BAR"]
                        self.assertEqual((kinds[0], kinds[-1]), ("B", "R"), kinds)
                        self.assertIn("A", kinds)
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), bytes(chip.flash[:64]))

    def test_a_line_that_never_falls_quiet_ends_in_an_error(self):
        # Noise made of control bytes, and a controller that keeps talking in
        # lines that look like answers: each wait gives up, the run ends.
        for name, text in (("noise", b"\0\r\n"), ("talk", b"x 0 1 OK\r\n")):
            with self.subTest(name), Chatter(text) as line:
                r = run_isp("-v", "-d", line.tty, "--retries", "2", "--readfile=%s,0,64" % HK, timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr[-2000:])
                self.assertIn(b"Can't connect to target!", r.stderr)
                self.assertEqual(r.stdout, b"")


if __name__ == "__main__":
    unittest.main()

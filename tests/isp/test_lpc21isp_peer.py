"""The chip model against Debian's lpc21isp, a public ISP host: it detects the
part, then writes and verifies an image. This shows that the model speaks the
boot ROM's protocol and not only our own client's dialect."""
import os
import random
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "sim"))
from lpc_chip import LpcChip, PARTS  # noqa: E402
from hx420test import TempDir  # noqa: E402

LPC21ISP = shutil.which("lpc21isp") or "/usr/bin/lpc21isp"


def run_lpc21isp(*args):
    return subprocess.run([LPC21ISP, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=120)


class Lpc21ispPeer(unittest.TestCase):
    def test_detects_each_part(self):
        for name in ("LPC1114", "LPC1758", "LPC1778"):
            with self.subTest(part=name), LpcChip(PARTS[name]) as chip:
                r = run_lpc21isp("-detectonly", chip.tty, "115200", "12000")
                out = r.stdout.decode("latin-1")
                self.assertEqual(r.returncode, 0, out)
                self.assertIn(name, out)
                self.assertIn("0x%08X" % PARTS[name].part_id, out)

    def test_writes_and_verifies_an_image(self):
        rng = random.Random(7)
        image = bytes(rng.randrange(256) for _ in range(3 * 4096 + 1000))
        with TempDir() as tmp, LpcChip(PARTS["LPC1758"]) as chip:
            path = tmp.file("image.bin", image)
            r = run_lpc21isp("-bin", "-verify", path, chip.tty, "115200", "12000")
            out = r.stdout.decode("latin-1")
            self.assertEqual(r.returncode, 0, out)
            self.assertIn("Verified correct", out)
            flash = bytes(chip.flash)
            # lpc21isp seals the vector table: word 7 holds the two's complement
            # of the sum of words 0 to 6; everything else is the image.
            words = [int.from_bytes(flash[i:i + 4], "little") for i in range(0, 32, 4)]
            self.assertEqual(sum(words) & 0xFFFFFFFF, 0)
            self.assertEqual(flash[:28], image[:28])
            self.assertEqual(flash[32:len(image)], image[32:])
            self.assertEqual(flash[4 * 4096:], b"\xff" * (len(flash) - 4 * 4096))
            self.assertIn("G 0 T", chip.log)

    def test_a_part_that_keeps_asking_for_a_block_again_fails_the_upload(self):
        image = bytes(range(256)) * 8
        with TempDir() as tmp, LpcChip(PARTS["LPC1758"], resend_blocks=1000) as chip:
            path = tmp.file("image.bin", image)
            r = run_lpc21isp("-bin", path, chip.tty, "115200", "12000")
            self.assertNotEqual(r.returncode, 0, r.stdout.decode("latin-1"))
            self.assertEqual(bytes(chip.flash[:len(image)]), b"\xff" * len(image))


if __name__ == "__main__":
    unittest.main()

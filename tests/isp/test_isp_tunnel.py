"""hx420_isp through the NXP ISP of chips behind the housekeeper: the byte
stream tunnelled in frames, one level deep (0x63 bridged by 0x61) and two
(0x66 bridged by 0x65, frames forwarded by 0x61), with re-invocation of the
ISP through the tunnel."""
import os
import unittest

from isptest import Housekeeper, LpcChip, PARTS, image, run_isp, settle
from hx420test import TempDir
from routes import DISABLE_SEMI, DISABLE_TRANSP, ENABLE_SEMI, ENABLE_TRANSP


class IspTunnel(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)

    def flash_and_read_back(self, target, size):
        data = image(size, seed=target)
        path = self.tmp.file("image.bin", data)
        back = os.path.join(self.tmp.path, "back.bin")
        with Housekeeper() as hk:
            chip = hk.add_chip(target, lambda out: LpcChip(PARTS["LPC1114"], output=out))
            r = run_isp("-d", hk.path, "--writefile=0x%02X,%s" % (target, path))
            self.assertEqual(r.returncode, 0, r.stderr)
            settle(hk)
            self.assertEqual(bytes(chip.flash[:size]), data)
            self.assertEqual(chip.go_count, 1)
            write_routes = list(hk.route_log)
            r = run_isp("-d", hk.path, "--reinvokeisp", "--readfile=0x%02X,0,%d,%s" % (target, size, back))
            self.assertEqual(r.returncode, 0, r.stderr)
            settle(hk)
            self.assertEqual(chip.revoke_count, 1)
            with open(back, "rb") as f:
                self.assertEqual(f.read(), data)
            self.assertEqual(hk.bridges, {})
            self.assertEqual(hk.semi, {})
            return write_routes, hk.route_log[len(write_routes):]

    def test_one_level(self):
        write, read = self.flash_and_read_back(0x63, 5000)
        self.assertEqual(write, [(ENABLE_TRANSP, 0x61, 0x63, 115200), (DISABLE_TRANSP, 0x61, 0x63, 0)])
        # the re-invocation travels at the forwarding rate, the dialogue at the ISP rate
        self.assertEqual(read, [(ENABLE_TRANSP, 0x61, 0x63, 921600), (ENABLE_TRANSP, 0x61, 0x63, 115200),
                                (DISABLE_TRANSP, 0x61, 0x63, 0)])

    def test_two_levels(self):
        write, _ = self.flash_and_read_back(0x66, 3000)
        self.assertEqual(write, [(ENABLE_SEMI, 0x61, 0x66, 921600), (ENABLE_TRANSP, 0x65, 0x66, 38400),
                                 (DISABLE_TRANSP, 0x65, 0x66, 0), (DISABLE_SEMI, 0x61, 0x66, 0)])

    def test_a_route_never_acknowledged(self):
        path = self.tmp.file("image.bin", image(100))
        with Housekeeper() as hk:
            hk.silent_routes = True
            hk.add_chip(0x63, lambda out: LpcChip(PARTS["LPC1114"], output=out))
            r = run_isp("-v", "-d", hk.path, "--writefile=0x63,%s" % path)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(b"Can't connect to target!", r.stderr)
            settle(hk)
            # 20 tries of the request, then 20 of taking the route down on closing
            self.assertEqual(len(hk.requests(ENABLE_TRANSP)), 20)
            self.assertEqual(len(hk.requests(DISABLE_TRANSP)), 20)

    def test_forced_direct_ignores_the_route(self):
        data = image(2000)
        path = self.tmp.file("image.bin", data)
        with LpcChip(PARTS["LPC1114"]) as chip:
            r = run_isp("-d", chip.tty, "-f", "--writefile=0x66,%s" % path)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(bytes(chip.flash[:2000]), data)


if __name__ == "__main__":
    unittest.main()

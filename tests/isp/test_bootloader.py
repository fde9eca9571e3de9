"""hx420_isp --writebootloader against controllers with a bootloader: on the
tty and behind the housekeeper, the rates of each phase, and the checks that
refuse a file or a controller."""
import struct
import termios
import unittest

from isptest import (BootloaderController, BootloaderNode, Housekeeper, LPC11_SECTORS, fw_file, fw_info,
                     image, run_isp, settle)
from hx420test import TempDir
from routes import BL_ERASE, BL_GETFWINFO, BL_STARTFW, BL_WRITE, DISABLE_SEMI, ENABLE_SEMI, LongFrame

TRX_PRODUCT, SW_PRODUCT, STICK_PRODUCT = 0x2000, 0x2003, 0x2004


def trx_node(**kw):
    return BootloaderNode(0x60, 921600, 921600, 0x20FD, **kw)


def switch_node(**kw):
    return BootloaderNode(0x63, 921600, 38400, 0x20FF, sectors=LPC11_SECTORS, **kw)


class HoldsTheLine(BootloaderController):
    """Stops taking the program's bytes (the tty's output stopped, as a line
    that takes nothing more) just before it acknowledges the last flash write."""

    def __init__(self, node, writes):
        super().__init__(node)
        self.writes_left = writes

    def on_frame(self, body):
        req = LongFrame.parse(body)
        if req is not None and req.cmd == BL_WRITE:
            self.writes_left -= 1
            if self.writes_left == 0:
                termios.tcflow(self.pty.slave, termios.TCOOFF)
        super().on_frame(body)

    def release(self):
        termios.tcflow(self.pty.slave, termios.TCOON)


class Bootloader(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)

    def check_flashed(self, node, fw, address=0x2000, sectors=(2, 3)):
        img = fw[512:]
        self.assertEqual(bytes(node.flash[address:address + len(img)]), img)
        self.assertEqual(node.state, "firmware")
        self.assertEqual(node.fw_starts, 1)
        self.assertEqual(sum(1 for _, _, c in node.log if c == BL_ERASE), len(sectors))

    def test_on_the_tty(self):
        fw = fw_file(TRX_PRODUCT, image(3000))
        path = self.tmp.file("trx.fw", fw)
        for direct in (False, True):
            with self.subTest(forcedirect=direct):
                node = trx_node()
                node.flash[0x2000:0x4000] = image(0x2000, seed=9)   # an old firmware without its block
                with BootloaderController(node) as ctl:
                    r = run_isp("-d", ctl.path, *(["-f"] if direct else []),
                                "--writebootloader=0x60,%s" % path)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    settle(ctl)
                self.check_flashed(node, fw)
                # 256 + 3000 bytes in writes of at most 1024
                writes = [f for f in ctl.requests(BL_WRITE)]
                self.assertEqual([struct.unpack_from("<II", w.data) for w in writes],
                                 [(0x2000, 1024), (0x2400, 1024), (0x2800, 1024), (0x2C00, 184)])
                self.assertEqual(node.ignored, 0)

    def test_behind_the_housekeeper_and_forced_direct(self):
        fw = fw_file(SW_PRODUCT, image(1000, seed=5), flash_address=0x1000, sectors=(1,))
        path = self.tmp.file("sw.fw", fw)
        node = switch_node()
        with Housekeeper([node]) as hk:
            r = run_isp("-d", hk.path, "--writebootloader=0x63,%s" % path)
            self.assertEqual(r.returncode, 0, r.stderr)
            settle(hk)
            # each phase asks 0x61 to forward to 0x63: firmware, fresh bootloader, fast bootloader
            enables = [(n, d, rate) for c, n, d, rate in hk.route_log if c == ENABLE_SEMI]
            self.assertEqual(enables, [(0x61, 0x63, 921600), (0x61, 0x63, 38400), (0x61, 0x63, 921600)])
            self.assertEqual(hk.route_log[-1][0], DISABLE_SEMI)
            self.assertEqual([struct.unpack_from("<II", w.data) for w in hk.requests(BL_WRITE)],
                             [(0x1000, 512), (0x1200, 512), (0x1400, 232)])
            self.assertEqual(hk.semi, {})
        self.check_flashed(node, fw, 0x1000, (1,))
        # 1256 bytes in writes of 512 (512, 512, 232), all at the fast rate
        self.assertEqual([rate for s, rate, c in node.log if c == BL_WRITE], [921600] * 3)

        node = switch_node()
        with BootloaderController(node) as ctl:
            r = run_isp("-d", ctl.path, "-f", "--writebootloader=0x63,%s" % path)
            self.assertEqual(r.returncode, 0, r.stderr)
            settle(ctl)
            self.assertEqual(ctl.requests(ENABLE_SEMI), [])
        self.check_flashed(node, fw, 0x1000, (1,))
        # the tty ran at 921600 (firmware), 38400 (fresh bootloader), 921600 (switched)
        self.assertEqual(node.log[0], ("firmware", 921600, 0x0200))
        self.assertIn(("bootloader", 38400, 0xFF00), node.log)
        self.assertEqual({rate for s, rate, c in node.log if c == BL_WRITE}, {921600})

    def test_trace_lines_of_the_commands(self):
        # At full verbosity each bootloader command traces its request and
        # answer, byte for byte, in the order of the flow (retries left out).
        fw = fw_file(SW_PRODUCT, image(1000, seed=5), flash_address=0x1000, sectors=(1,))
        path = self.tmp.file("sw.fw", fw)
        with BootloaderController(switch_node()) as ctl:
            r = run_isp("-vvvvv", "-d", ctl.path, "-f", "--writebootloader=0x63,%s" % path)
            self.assertEqual(r.returncode, 0, r.stderr)
        lines = [line for line in r.stderr.decode().splitlines()
                 if line.startswith(("-->: ", "<--: ")) and line != "-->: Retry"]
        self.assertEqual(lines, [
            "-->: Version?", "<--: Version! 0x0105",
            "-->: StartBootloader!",
            "-->: BLVersion?", "<--: BLVersion! V1.02, ProductCode: 0x20FF",
            "-->: BLSwitchBaudrate: 921600!",
            "-->: BLVersion?", "<--: BLVersion! V1.02, ProductCode: 0x20FF",
            "-->: BLGetFWInfo?", "<--: BLGetFWInfo! FWVersion: V255.255, ProductCode: 0xFFFF",
            "-->: BLEraseSector: 1?", "<--: ACK",
            "-->: BLFlashWrite: 0x00001000, 512 Bytes? (0)", "<--: ACK",
            "-->: BLFlashWrite: 0x00001200, 512 Bytes? (0)", "<--: ACK",
            "-->: BLFlashWrite: 0x00001400, 232 Bytes? (0)", "<--: ACK",
            "-->: BLStartFirmware!",
        ])

    def test_a_controller_already_in_its_bootloader(self):
        fw = fw_file(TRX_PRODUCT, image(500))
        path = self.tmp.file("trx.fw", fw)
        node = trx_node(in_bootloader=True)
        with BootloaderController(node) as ctl:
            r = run_isp("-d", ctl.path, "--writebootloader=0x60,%s" % path)
            self.assertEqual(r.returncode, 0, r.stderr)
            settle(ctl)
            # the firmware was asked 20 times before the bootloader was found
            self.assertEqual(len(ctl.requests(0x0200)), 20)
        self.check_flashed(node, fw)

    def test_a_refused_flash_write_is_attempted_again(self):
        fw = fw_file(TRX_PRODUCT, image(3000))
        path = self.tmp.file("trx.fw", fw)
        node = trx_node(nack={BL_WRITE: 2})
        with BootloaderController(node) as ctl:
            r = run_isp("-d", ctl.path, "--writebootloader=0x60,%s" % path)
            self.assertEqual(r.returncode, 0, r.stderr)
            settle(ctl)
            # the first chunk at its third attempt, each a new request; then three more chunks
            writes = ctl.requests(BL_WRITE)
            self.assertEqual([struct.unpack_from("<I", w.data)[0] for w in writes],
                             [0x2000, 0x2000, 0x2000, 0x2400, 0x2800, 0x2C00])
            self.assertEqual(len({w.seq for w in writes}), 6)
        self.check_flashed(node, fw)

    def test_a_start_command_that_never_left_fails_the_run(self):
        # Everything is written, then the line takes no more bytes: the start
        # command cannot go out, the controller stays in its bootloader, and
        # the run does not report success.
        fw = fw_file(TRX_PRODUCT, image(3000))
        path = self.tmp.file("trx.fw", fw)
        node = trx_node()
        with HoldsTheLine(node, writes=4) as ctl:
            r = run_isp("-v", "-d", ctl.path, "--writebootloader=0x60,%s" % path)
            ctl.release()
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(b"Could not start firmware\n", r.stderr)
            settle(ctl)
            self.assertEqual(len(ctl.requests(BL_WRITE)), 4)
            self.assertEqual(ctl.requests(BL_STARTFW), [])
        self.assertEqual(bytes(node.flash[0x2000:0x2000 + len(fw) - 512]), fw[512:])
        self.assertEqual((node.state, node.fw_starts), ("bootloader", 0))

    def test_refusals(self):
        body = image(700, seed=6)
        good = fw_file(TRX_PRODUCT, body)
        other_block = fw_info(0x2001, image(10))   # a stored firmware of another product
        bad_files = [
            ("header checksum", fw_file(TRX_PRODUCT, body, seal=False), b"Error HeaderCRC"),
            ("information checksum", fw_file(TRX_PRODUCT, body, info=fw_info(TRX_PRODUCT, body, seal=False)),
             b"Error FWInfoCRC"),
            ("image checksum", good[:-1] + bytes([good[-1] ^ 1]), b"Error FWCRC"),
            ("structure version", fw_file(TRX_PRODUCT, body, info=fw_info(TRX_PRODUCT, body, version=0x101)),
             b"Wrong FWInfo Version"),
            ("header longer than its 512 bytes", fw_file(TRX_PRODUCT, body, header_length=600, seal=False),
             b"Error HeaderLength"),
            ("information size beyond its block", fw_file(TRX_PRODUCT, body,
                                                          info=fw_info(TRX_PRODUCT, body, struct_size=300)),
             b"Error FWInfo StructSize"),
            ("image cut short", good[:-100], b"Error FWSize"),
            ("file shorter than its header", good[:300], b"Error file too short"),
            # the header is judged first, also in a file too short for the rest
            ("short file with a broken header", fw_file(TRX_PRODUCT, body, seal=False)[:300], b"Error HeaderCRC"),
        ]
        for name, data, text in bad_files:
            with self.subTest(name):
                path = self.tmp.file("bad.fw", data)
                with BootloaderController(trx_node()) as ctl:
                    r = run_isp("-v", "-d", ctl.path, "--writebootloader=0x60,%s" % path)
                    self.assertEqual(r.returncode, 3, r.stderr)
                    self.assertIn(text, r.stderr)
                    self.assertEqual(ctl.wire, b"")   # no serial I/O
        cases = [
            # name, node, target, file, code, text, frames expected on the wire
            ("product of another controller", switch_node(), "0x65", fw_file(SW_PRODUCT, body), 4,
             b"Wrong target for ProductCode.", False),
            ("target not in the table", trx_node(), "0x62", good, 4, b"Unknown target: 0x62", False),
            ("silent controller", BootloaderNode(0x60, 38400, 38400, 0x20FD), "0x60", good, 4,
             b"Could not connect to target.", True),
            ("stored firmware of another product", trx_node(), "0x60", good, 4,
             b"Wrong target for ProductCode.", True),
            ("erase refused", trx_node(nack={BL_ERASE}), "0x60", good, 2, b"Could not erase sector 2", True),
            ("write refused", trx_node(nack={BL_WRITE}), "0x60", good, 2, b"Error writing flash", True),
            # reading the stored firmware's information fails: no message of its own
            ("firmware information refused", trx_node(nack={BL_GETFWINFO}), "0x60", good, 2, None, True),
            ("another product code in the last phase", BootloaderNode(0x60, 921600, 921600, [0x20FD, 0x20FF]),
             "0x60", good, 4, b"Wrong target for ProductCode.", True),
        ]
        for name, node, target, data, code, text, io in cases:
            with self.subTest(name):
                if name == "stored firmware of another product":
                    node.flash[0x2000:0x2000 + 256] = other_block
                before = bytes(node.flash)
                path = self.tmp.file("case.fw", data)
                with BootloaderController(node) as ctl:
                    r = run_isp("-v", "-d", ctl.path, "--writebootloader=%s,%s" % (target, path))
                    self.assertEqual(r.returncode, code, r.stderr)
                    if text is not None:
                        self.assertIn(text, r.stderr)
                    settle(ctl)
                    self.assertEqual(ctl.wire != b"", io)
                    if name == "write refused":   # five attempts at the first chunk
                        self.assertEqual(len(ctl.requests(BL_WRITE)), 5)
                    if name == "firmware information refused":
                        self.assertEqual(ctl.requests(BL_ERASE), [])
                if code == 4:
                    self.assertEqual(bytes(node.flash), before)
                if io and node.state == "firmware" and name != "silent controller":
                    self.assertTrue(ctl.requests(BL_STARTFW))   # started all the same


if __name__ == "__main__":
    unittest.main()

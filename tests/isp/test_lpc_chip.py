"""The chip model's own rules, command by command, as the boot ROM's UART ISP
has them: return codes, echo, alignment and count rules, unlock and prepare
before erase, copy and go."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "sim"))
from lpc_chip import LpcChip, PARTS  # noqa: E402

RAM = 0x10000000 + 0x400


class ChipRules(unittest.TestCase):
    def chip(self):
        """An LPC1114 model past synchronisation, echo still on."""
        out = bytearray()
        chip = LpcChip(PARTS["LPC1114"], output=out.extend)
        chip.feed(b"?")
        chip.feed(b"Synchronized\r\n12000\r\n")
        self.assertEqual(bytes(out), b"Synchronized\r\nSynchronized\r\nOK\r\n12000\r\nOK\r\n")
        out.clear()
        return chip, out

    def test_echo_then_the_return_code(self):
        chip, out = self.chip()
        chip.feed(b"A 0\r\n")
        self.assertEqual(bytes(out), b"A 0\r\n0\r\n")   # echoed before it goes off
        out.clear()
        chip.feed(b"J\r\n")
        self.assertEqual(bytes(out), b"0\r\n%d\r\n" % PARTS["LPC1114"].part_id)

    def test_escape_ends_a_transfer(self):
        # ESC makes the ROM drop what it was taking or sending and wait for a
        # new command, without an answer of its own.
        for start in ("W %d 900" % RAM, "R 0 900"):
            with self.subTest(start):
                chip, out = self.chip()
                chip.feed(b"A 0\r\n" + start.encode() + b"\r\n")
                if start.startswith("W"):
                    chip.feed(b"M" + b"`" * 60 + b"\r\n")   # a data line
                out.clear()
                chip.feed(b"\x1b\n")
                self.assertEqual(bytes(out), b"")
                chip.feed(b"J\r\n")
                self.assertEqual(bytes(out), b"0\r\n%d\r\n" % PARTS["LPC1114"].part_id)

    def test_return_codes(self):
        cases = [
            # commands sent in order (echo off), the return code of the last
            (["X 1"], 1),                                    # INVALID_COMMAND
            (["U 1234"], 16),                                # INVALID_CODE
            (["B 12345 1"], 17),                             # INVALID_BAUD_RATE
            (["B 115200 3"], 18),                            # INVALID_STOP_BIT
            (["W %d 4" % (RAM + 2)], 13),                    # ADDR_ERROR: off a word boundary
            (["W %d 6" % RAM], 6),                           # COUNT_ERROR: not a multiple of 4
            (["W 0 4"], 14),                                 # ADDR_NOT_MAPPED: not RAM
            (["R 2 4"], 13),
            (["R 0 6"], 6),
            (["R %d 4" % 0x40000], 14),
            (["P 3 2"], 7),                                  # INVALID_SECTOR
            (["P 0 8"], 7),
            (["E 0 0"], 15),                                 # CMD_LOCKED before unlock
            (["U 23130", "E 0 0"], 9),                       # SECTOR_NOT_PREPARED
            (["U 23130", "P 0 0", "E 0 0"], 0),
            (["U 23130", "P 0 0", "C 128 %d 256" % RAM], 3),  # DST_ADDR_ERROR: off 256
            (["U 23130", "P 0 0", "C 0 %d 256" % (RAM + 2)], 2),  # SRC_ADDR_ERROR
            (["U 23130", "P 0 0", "C 0 %d 300" % RAM], 6),   # COUNT_ERROR: 256, 512, 1024, 4096
            (["U 23130", "C 0 %d 256" % RAM], 9),
            (["C 0 %d 256" % RAM], 15),
            (["U 23130", "P 0 0", "C 0 %d 256" % RAM], 0),
            (["G 0 T"], 15),                                 # go needs the unlock too
            (["U 23130", "G 2 T"], 13),                      # ADDR_ERROR: off a word boundary
            (["U 23130", "G %d T" % 0x40000], 14),           # ADDR_NOT_MAPPED
            (["U 23130", "G 0 X"], 12),                      # PARAM_ERROR: no mode
        ]
        for commands, code in cases:
            with self.subTest(commands=commands):
                chip, out = self.chip()
                chip.feed(b"A 0\r\n")
                for c in commands:
                    out.clear()
                    chip.feed(c.encode() + b"\r\n")
                self.assertEqual(bytes(out).split(b"\r\n")[0], b"%d" % code)


if __name__ == "__main__":
    unittest.main()

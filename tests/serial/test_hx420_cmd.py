"""hx420_cmd against the controller simulator on a pseudo-terminal pair."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sim import frame as fr  # noqa: E402
from sim.controller import (Controller, answer, device_record, first, hang_up, later,  # noqa: E402
                            nack, silent, split)

BUILD = os.environ.get("HX420_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
CMD = os.path.join(BUILD, "tools", "hx420_cmd", "hx420_cmd")
HOST = 0x01
FIRST_SEQ = 0xEEEF  # the first request of a run


def run(args, timeout=60):
    p = subprocess.run([CMD] + list(args), capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def run_on(sim, *words, target=0x60, extra=()):
    """Runs the execute words against the simulator; (exit code, stdout, stderr)."""
    args = ["-d", sim.path, "-t", hex(target)] + list(extra)
    args += ["--execute=" + w for w in words]
    result = run(args)
    sim.settle()  # the simulator has taken the last bytes
    return result


class Base(unittest.TestCase):
    def setUp(self):
        self.sim = self.enterContext(Controller())

    def cmd(self, *words, target=0x60, extra=()):
        return run_on(self.sim, *words, target=target, extra=extra)


class Requests(Base):
    def test_first_request_on_the_wire(self):
        rc, out, _ = self.cmd("getversion")
        self.assertEqual((rc, out), (0, "V1.10\n"))
        body = bytes([2, 10, 0, 0x00, 0x02, HOST, 0, 0x60, 0, 0xEF, 0xEE])
        self.assertEqual(bytes(self.sim.wire), fr.encode(body))
        self.assertEqual(bytes(self.sim.wire)[:2], b"\x10\x02")

    def test_each_word_sends_its_request_and_fails_when_refused(self):
        devrec = device_record(4, 123456, 22)
        stick = device_record(1, 77, 24, details=b"\x01\x01")
        REFUSED = 4  # exit code when the controller answers with a NACK
        SEND_ONLY = 0  # the word awaits no answer: a NACK cannot fail it
        cases = [
            # word, target, [(cmd, dst, data)], stdout, exit code when refused
            ("getversion", 0x60, [(0x0200, 0x60, b"")], "V1.10\n", REFUSED),
            ("getallversions", 0x60, [(0x0202, 0x60, b"")],
             "CommAddress: 0x60, V1.10\nCommAddress: 0x20, V2.03\nCommAddress: 0x21, V3.16\n", REFUSED),
            ("getblversion", 0x60, [(0xFF00, 0x60, b"")], "V1.02, Productcode: 0x20FD\n", REFUSED),
            ("reinvokeisp", 0x60, [(0x0200, 0x60, b""), (0x020F, 0x60, b"")], "", REFUSED),
            ("reset", 0x60, [(0x020E, 0x60, b"")], "", SEND_ONLY),
            ("blreset", 0x60, [(0xFF10, 0x60, b"")], "", SEND_ONLY),
            ("wdtreset", 0x60, [(0x0212, 0x60, b"")], "", SEND_ONLY),
            ("getdevinfo", 0x60, [(0x0204, 0x60, b"")],
             "struct-Version: 1.00\nDevice-ID:      0x00000004\nSerial:         1\n", REFUSED),
            ("setdevinfo,4,123456", 0x60, [(0x0205, 0x60, devrec[:22])], "", REFUSED),
            ("setdevinfo,1,77,as5410,1", 0x65, [(0x0205, 0x65, stick[:24])], "", REFUSED),
            ("semitransparency,1,0x61,38400", 0x63,
             [(0x0302, 0x61, struct.pack("<IB", 38400, 0x63))], "", REFUSED),
            ("semitransparency,0,0x61,38400", 0x63,
             [(0x0303, 0x61, struct.pack("<IB", 38400, 0x63))], "", REFUSED),
            ("binding,sub2,0xC020,0x1234", 0x60, [(0x0220, 0x60, bytes([2, 0x34, 0x12, 0x20, 0xC0]))], "",
             REFUSED),
            ("binding,main,1,2", 0x60, [(0x0220, 0x60, bytes([0, 2, 0, 1, 0]))], "", REFUSED),
            ("ppmmux,3", 0x61, [(0x0211, 0x61, b"\x03")], "", REFUSED),
            ("calibrate,1", 0x61, [(0x0312, 0x61, b"")], "", REFUSED),
            ("calibrate,0", 0x61, [(0x0313, 0x61, b"")], "", REFUSED),
            ("sddefaults", 0x61, [(0x0103, 0x61, b"")], "", REFUSED),
            ("shutdown", 0x61, [(0x0215, 0x61, b"")], "", REFUSED),
            ("trxcommstresstest,3,20", 0x60, [(0xFEFF, 0x60, b"\x10" * 20)] * 3, "100.00%\n", SEND_ONLY),
            ("trxcommstresstest,1,2000", 0x60, [(0xFEFF, 0x60, b"\x10" * 1536)], "100.00%\n", SEND_ONLY),
            ("transmitterversion", 0x61, [], "01\n", SEND_ONLY),
        ]
        for word, target, expected, stdout, refused in cases:
            with self.subTest(word=word), Controller() as sim:
                rc, out, err = run_on(sim, word, target=target)
                self.assertEqual(rc, 0, err)
                self.assertEqual(out, stdout)
                got = [(f.cmd, f.dst, f.data) for f in sim.requests()]
                self.assertEqual(got, expected)
                for i, f in enumerate(sim.requests()):
                    self.assertEqual((f.src, f.seq, f.length), (HOST, FIRST_SEQ + i, 10 + len(f.data)))
                self.assertEqual(sim.decoder.bad_frames, 0)
            if expected and refused == REFUSED:
                with self.subTest(word=word, refused=True), Controller() as sim:
                    sim.script(expected[0][0], nack())
                    self.assertEqual(run_on(sim, word, target=target)[:2], (REFUSED, ""))

    def test_last_frame_survives_the_close(self):
        # Frames that await no answer end a run; a controller that reads late
        # still finds them on the line after the program has closed the port.
        self.sim.hold_reading()
        rc, _, _ = run(["-d", self.sim.path, "-t", "0x60", "--execute=blreset", "--execute=wdtreset"])
        self.sim.hold_reading(False)
        self.assertEqual(rc, 0)
        self.sim.wait_frames(2, timeout=5)
        self.assertEqual([f.cmd for f in self.sim.requests()], [0xFF10, 0x0212])

    def test_own_address_and_baud_rate_options(self):
        rc, _, _ = self.cmd("reset", extra=["-o", "0x02", "-b", "38400"])
        self.assertEqual(rc, 0)
        self.assertEqual(self.sim.requests()[0].src, 2)

    def test_numbers_take_leading_blanks_and_a_sign(self):
        # Every number of the command line is read as "%i" reads it: white
        # space and one sign may come first. Each spelling sends exactly what
        # the plain one sends.
        cases = [
            # options and words as spelled, the same plainly
            (["-t", "+0x60", "--execute=getversion"], ["-t", "0x60", "--execute=getversion"]),
            (["-t", " \t0x60", "--execute=getversion"], ["-t", "0x60", "--execute=getversion"]),
            (["-t", "0x60", "-o", "+0x02", "-b", " +38400", "--execute=reset"],
             ["-t", "0x60", "-o", "2", "-b", "38400", "--execute=reset"]),
            (["-t", "0x61", "--execute=ppmmux, 3", "--execute=ppmmux,+3", "--execute=calibrate, +1"],
             ["-t", "0x61", "--execute=ppmmux,3", "--execute=ppmmux,3", "--execute=calibrate,1"]),
            (["-t", "0x60", "--execute=setdevinfo, 4,+123456", "--execute=binding,sub2, 0xC020,+0x1234"],
             ["-t", "0x60", "--execute=setdevinfo,4,123456", "--execute=binding,sub2,0xC020,0x1234"]),
            (["-t", "0x64", "--execute=setdevinfo,5, -1", "--execute=setdevinfo,5,-0"],
             ["-t", "0x64", "--execute=setdevinfo,5,0xFFFFFFFFFFFFFFFF", "--execute=setdevinfo,5,0"]),
            (["-t", "0x65", "--execute=setdevinfo,1,77,as5410, +1"],
             ["-t", "0x65", "--execute=setdevinfo,1,77,as5410,1"]),
            (["-t", "0x63", "--execute=semitransparency, +1,\t0x61, 38400", "--execute=trxcommstresstest, 2,+20"],
             ["-t", "0x63", "--execute=semitransparency,1,0x61,38400", "--execute=trxcommstresstest,2,20"]),
        ]
        for spelled, plain in cases:
            sent = []
            for args in (spelled, plain):
                with self.subTest(args=args), Controller() as sim:
                    rc, _, err = run(["-d", sim.path] + args)
                    sim.settle()
                    self.assertEqual(rc, 0, err)
                    sent.append([(f.src, f.cmd, f.dst, f.data) for f in sim.requests()])
            self.assertTrue(sent[0])
            self.assertEqual(sent[0], sent[1], spelled)

    def test_stress_test_without_frames(self):
        rc, out, _ = self.cmd("trxcommstresstest,0,20")
        self.assertEqual(rc, 0)
        self.assertIn(out, ("nan%\n", "-nan%\n"))
        self.assertEqual(self.sim.requests(), [])

    def test_stress_test_counts_only_answered_frames(self):
        self.sim.script(0xFEFF, silent(), answer(), answer(seq_delta=1), answer(src=0x33))
        rc, out, _ = self.cmd("trxcommstresstest,4,8")
        self.assertEqual((rc, out), (0, "50.00%\n"))
        self.assertEqual([f.seq for f in self.sim.requests()], [FIRST_SEQ + i for i in range(4)])


class TraceLines(unittest.TestCase):
    """Each command's own trace lines at -vvv, in order, byte for byte (the
    frame engine's receive lines left out)."""

    CASES = [
        # word, target, trace lines
        ("getversion", 0x60, ["-->: Version?", "<--: Version! 0x010A"]),
        ("getallversions", 0x60, ["-->: AllVersion?", "<--: AllVersion! 3"]),
        ("getblversion", 0x60, ["-->: BLVersion?", "<--: BLVersion! V1.02, ProductCode: 0x20FD"]),
        ("reinvokeisp", 0x60, ["-->: Version?", "<--: Version! 0x010A", "-->: ReInvokeISP!"]),
        ("reset", 0x60, ["-->: RESET!"]),
        ("blreset", 0x60, ["-->: BLReset?"]),
        ("wdtreset", 0x60, ["-->: WDTRESET!"]),
        ("getdevinfo", 0x60, ["-->: GetDevInfo?", "<--: GetDevInfo! 22"]),
        ("setdevinfo,1,77,as5410,1", 0x65, ["-->: SetDevInfo? 24", "<--: DevInfo! 24"]),
        ("semitransparency,1,0x61,38400", 0x63, ["-->: Enable SemiTransparency 0x61->0x63 @38400Bd?", "<--: Ack!"]),
        ("semitransparency,0,0x61,9600", 0x63, ["-->: Disable SemiTransparency 0x61->0x63 @9600Bd?", "<--: Ack!"]),
        ("binding,sub2,0xC020,0x1234", 0x60, ["-->: BindingStart 2, 0xC020?", "<--: Ack!"]),
        ("ppmmux,3", 0x61, ["-->: PPMMUXAddress 3?", "<--: Ack!"]),
        ("calibrate,1", 0x61, ["-->: Calibrate 1?", "<--: Ack!"]),
        ("calibrate,0", 0x61, ["-->: Calibrate 0?", "<--: Ack!"]),
        ("sddefaults", 0x61, ["-->: SDSetDefaults?", "<--: Ack!"]),
        ("shutdown", 0x61, ["-->: ShutDown?", "<--: Ack!"]),
        ("trxcommstresstest,2,20", 0x60, ["-->: TRXCOMMSTRESS? 20 Bytes, 1", "<--: Ack! N ms, 1",
                                          "-->: TRXCOMMSTRESS? 20 Bytes, 2", "<--: Ack! N ms, 2"]),
        ("transmitterversion", 0x61, []),
    ]

    def test_each_command_traces_its_request_and_answer(self):
        for word, target, lines in self.CASES:
            with self.subTest(word=word), Controller() as sim:
                rc, _, err = run_on(sim, word, target=target, extra=["-vvv"])
                self.assertEqual(rc, 0, err)
                got = [re.sub(r"Ack! \d+ ms", "Ack! N ms", line) for line in err.splitlines()
                       if line.startswith(("-->: ", "<--: ")) and not re.match(r"<--: Cmd [0-9A-F]{4}$", line)]
                self.assertEqual(got, lines)
                self.assertTrue(err.endswith("Result: 0\n"), err)


class Answers(Base):
    def test_silence_is_tried_five_times_300_ms_apart(self):
        self.sim.script(0x0200, *[silent()] * 5)
        rc, out, err = self.cmd("getversion", extra=["-vv"])
        self.assertEqual((rc, out), (4, ""))
        got = self.sim.received
        self.assertEqual(len(got), 5)
        self.assertEqual({r.frame.seq for r in got}, {FIRST_SEQ}, "a retry keeps its number")
        gaps = [b.time - a.time for a, b in zip(got, got[1:])]
        for g in gaps:
            self.assertGreater(g, 0.2)
            self.assertLess(g, 3.0)
        self.assertEqual(err.count("-->: Retry\n"), 4)

    def test_slow_commands_wait_long_in_one_try(self):
        # Set-up defaults and shut-down give the controller seconds, in one
        # try: an acknowledgement after 1.2 s comes to the first request.
        for word, code in (("sddefaults", 0x0103), ("shutdown", 0x0215)):
            with self.subTest(word), Controller() as sim:
                sim.script(code, later(1.2))
                self.assertEqual(run_on(sim, word, target=0x61)[0], 0)
                self.assertEqual(len(sim.requests()), 1)

    def test_answer_after_silences(self):
        self.sim.script(0x0200, silent(), silent(), silent(), silent())
        rc, out, _ = self.cmd("getversion")
        self.assertEqual((rc, out), (0, "V1.10\n"))
        self.assertEqual(len(self.sim.requests()), 5)

    def test_frames_that_end_the_wait_and_fail(self):
        other_node = fr.LongFrame(0x0201, 0x60, 0x05, FIRST_SEQ, b"\x0a\x01").wire()
        short = fr.encode(fr.short_frame(0x02, b"\x00" * 14))
        cases = [
            ("earlier sequence number", answer(seq_delta=-1)),
            ("answer from another node", answer(src=0x61)),
            ("answer to another address", answer(dst=0x02)),
            ("other answer code", answer(cmd=0x0203)),
            ("NACK", nack()),
            ("version without its data", answer(data=b"")),
            ("Len disagrees with the bytes", answer(length=14)),
            ("a short frame first", first(short)),
            ("a frame for another address first", first(other_node)),
        ]
        for name, behaviour in cases:
            with self.subTest(name), Controller() as sim:
                sim.script(0x0200, behaviour)
                self.assertEqual(run_on(sim, "getversion")[:2], (4, ""))
                self.assertEqual(len(sim.requests()), 1, "a wrong frame is not tried again")

    def test_frames_that_do_not_disturb_the_wait(self):
        telemetry = fr.LongFrame(0x0100, 0x60, HOST, 0x1234, b"\x10" * 40).wire()
        tunnel = fr.LongFrame(0x0311, 0x61, HOST, 0x0001, b"\x60\x01\x02\x00ab").wire()
        cases = [
            ("telemetry first", first(telemetry)),
            ("tunnelled data first", first(tunnel)),
            ("answer split over 150 ms", split(0.15)),
            ("noise and a damaged frame first", first(b"\x55\x10\x41" + telemetry[:-1] + b"\x00")),
        ]
        for name, behaviour in cases:
            with self.subTest(name), Controller() as sim:
                sim.script(0x0200, behaviour)
                self.assertEqual(run_on(sim, "getversion")[:2], (0, "V1.10\n"))
                self.assertEqual(len(sim.requests()), 1)

    def test_acknowledgement_from_any_node(self):
        self.sim.script(0x0211, answer(src=0x10))
        rc, _, _ = self.cmd("ppmmux,5", target=0x61)
        self.assertEqual(rc, 0)

    def test_all_versions_bounded_by_what_arrived(self):
        # 40 items claimed, 2 sent: the 2 are printed and nothing beyond.
        data = struct.pack("<HHHHH", 40, 0x60, 0x0102, 0x61, 0x0203)
        self.sim.script(0x0202, answer(data=data))
        rc, out, _ = self.cmd("getallversions")
        self.assertEqual((rc, out), (0, "CommAddress: 0x60, V1.02\nCommAddress: 0x61, V2.03\n"))
        # 40 items claimed and 40 sent: the record holds 32.
        data = struct.pack("<H", 40) + b"".join(struct.pack("<HH", 0x20 + i, i) for i in range(40))
        self.sim.script(0x0202, answer(data=data))
        rc, out, _ = self.cmd("getallversions")
        self.assertEqual(rc, 0)
        self.assertEqual(out.count("\n"), 32)


class LineGone(unittest.TestCase):
    def test_a_command_whose_frame_never_left_fails(self):
        # The adapter is pulled during the version request: every write fails
        # from then on and each frame is abandoned after the failed-write
        # limit. A command that awaits no answer has then not been done: the
        # run ends with 4, not with the success of a reset never sent.
        for word in ("reset", "wdtreset", "blreset", "reinvokeisp"):
            with self.subTest(word), Controller() as sim:
                sim.script(0x0200, hang_up(0.05))
                rc, out, err = run(["-vvv", "-d", sim.path, "-t", "0x60", "--execute=getversion",
                                    "--execute=" + word])
                self.assertEqual((rc, out), (4, ""), err[-2000:])
                self.assertIn("Write() Error -1\n", err)
                self.assertTrue(err.endswith("Result: 4\n"), err[-2000:])
                self.assertTrue(sim.hung_up)


class DeviceIdentity(Base):
    def devinfo(self, record):
        self.sim.script(0x0204, answer(data=record))
        return self.cmd("getdevinfo")

    def test_valid_records_are_printed(self):
        rc, out, err = self.devinfo(device_record(1, 4711, 24, details=b"\x00\x07"))
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, "struct-Version: 1.00\nDevice-ID:      0x00000001\nSerial:         4711\n"
                              "Stick:\n  Sensor:           mlx90363\n  TopControl:       7\n")
        charge = struct.pack("<BBHHHHHHH", 4, 45, 2200, 14800, 16800, 2000, 12000, 500, 11000)
        rc, out, _ = self.devinfo(device_record(3, 9, 38, details=charge))
        self.assertEqual(rc, 0)
        self.assertIn("ChargeController:\n  CellCount:       4\n  MaxChargeTemp.:  45\n"
                      "  NominalCapacity: 2200\n  NominalVoltage:  14800\n  ChargeVoltage:   16800\n"
                      "  MaxChargeCurrent:2000\n  LowVoltage:      12000\n  LowVoltageHyst:  500\n"
                      "  CutOffVoltage:   11000\n", out)

    def test_corrupt_records(self):
        good = device_record(4, 5, 22)
        bad_crc = good[:21] + bytes([good[21] ^ 0xFF]) + good[22:]
        bad_header = b"\xAB\x55" + good[2:]
        cases = [
            ("checksum", bad_crc, "Data corrupt! Header: 0x55AA, CRC: 0x%02X%02X, (0x%04X)\n"
             % (bad_crc[20], bad_crc[21], fr.crc16(bad_crc[:20])), 4),
            ("header", bad_header, "Data corrupt! Header: 0x55AB", 4),
            ("Length 50", device_record(4, 5, 50, seal=False), "Data corrupt!", 4),
            ("Length 10", device_record(4, 5, 10), "Data corrupt!", 4),  # 10 bytes copied
            ("Length 0", device_record(4, 5, 0, seal=False), "Data corrupt! Header: 0x0000", 0),
            ("record cut short", good[:21], "Data corrupt!", 4),
        ]
        for name, record, message, device_id in cases:
            with self.subTest(name):
                rc, out, err = self.devinfo(record)
                self.assertEqual(rc, 4)
                self.assertIn(message, err)
                self.assertIn("Device-ID:      0x%08X\n" % device_id, out)

    def test_record_too_short_for_its_length_field_fails(self):
        rc, out, _ = self.devinfo(device_record(4, 5, 22)[:12])
        self.assertEqual((rc, out), (4, ""))

    def test_written_records(self):
        rc, _, _ = self.cmd("setdevinfo,1,77,as5410,1", target=0x65)
        self.assertEqual(rc, 0)
        rec = self.sim.requests()[0].data
        self.assertEqual(len(rec), 24)
        header, version, dev, serial, length = struct.unpack_from("<HHIQI", rec)
        self.assertEqual((header, version, dev, serial, length), (0x55AA, 0x0100, 1, 77, 24))
        self.assertEqual(rec[20:22], b"\x01\x01")
        self.assertEqual(struct.unpack_from("<H", rec, 22)[0], fr.crc16(rec[:22]))

        rc, _, _ = self.cmd("setdevinfo,2,0x10,x,mlx90363,3", target=0x69)
        self.assertEqual(rc, 0)
        rec = self.sim.requests()[1].data
        self.assertEqual((rec[20], rec[21], fr.crc16(rec)), (0, 3, 0))

        # A serial number of all 64 bits, given negative or unsigned.
        for i, serial in enumerate(("-1", "0xFFFFFFFFFFFFFFFF", "18446744073709551615")):
            rc, _, _ = self.cmd("setdevinfo,5,%s" % serial, target=0x64)
            self.assertEqual(rc, 0)
            rec = self.sim.requests()[2 + i].data
            self.assertEqual((len(rec), struct.unpack_from("<Q", rec, 8)[0], fr.crc16(rec)),
                             (22, 0xFFFFFFFFFFFFFFFF, 0))

    def test_refused_records_send_nothing(self):
        cases = [
            ("setdevinfo,4,1", 0x61, 1, "wrong DeviceID 00000004 for HOUSEKEEPER, 00000006 expected\n"),
            ("setdevinfo,6,1", 0x60, 1, "wrong DeviceID 00000006 for TRXCONTROLLER, 00000004 expected\n"),
            ("setdevinfo,2,1,as5410,1", 0x65, 1, "wrong DeviceID 00000002 for Stick EXT, 00000001 expected\n"),
            ("setdevinfo,1,1,as5410,1", 0x66, 1, "wrong DeviceID 00000001 for Stick INT, 00000002 expected\n"),
            ("setdevinfo,4,1", 0x63, 1, "wrong DeviceID 00000004 for SWITCHCONTROLLER, 00000005 expected\n"),
            ("setdevinfo,6,1", 0x64, 1, "wrong DeviceID 00000006 for SWITCHCONTROLLER, 00000005 expected\n"),
            ("setdevinfo,4,1", 0x62, 1, "unknown TargetAddress 0062 for setdevinfo\n"),
            ("setdevinfo,1,1,AS5410,1", 0x65, 1, "parse error option for 'setdevinfo,1,1,AS5410,1'\n"),
            ("setdevinfo,1,1", 0x65, 1, "parse error option for"),
            ("setdevinfo,3,1", 0x62, 1, "parse error option for"),
            ("setdevinfo,4", 0x60, 1, "parse error option for"),
        ]
        for word, target, code, message in cases:
            with self.subTest(word=word, target=target):
                rc, _, err = self.cmd(word, target=target)
                self.assertEqual(rc, code)
                self.assertIn(message, err)
                self.assertEqual(bytes(self.sim.wire), b"")



def record_with(length, seal_over=None, device_id=4, details=b"", cut=38):
    """A device record whose Length field says length, its checksum placed at
    seal_over - 2 (seal_over: the bytes it covers), cut to its first cut bytes."""
    rec = bytearray(device_record(device_id, 5, length, details=details, seal=False))
    if seal_over:
        rec[seal_over - 2:seal_over] = struct.pack("<H", fr.crc16(rec[:seal_over - 2]))
    return bytes(rec[:cut])


def relabelled(record, length):
    """The record with its Length field changed after it was sealed."""
    return record[:16] + struct.pack("<I", length) + record[20:]


class RecordJudgedByItsOwnLength(Base):
    """A device record is judged by the Length it gives, as it arrived: from
    22 to 38 bytes, all of them on the wire, sealed over exactly those."""

    CASES = [
        # name, record as sent, valid
        ("Length 22, sealed", record_with(22, 22), True),
        ("Length 38, sealed", record_with(38, 38), True),
        ("Length 24, sealed, 24 bytes sent", record_with(24, 24, 1, b"\x01\x02", cut=24), True),
        ("Length 50, sealed over the 38 sent", record_with(50, 38), False),
        ("Length 50, sealed as a 38-byte record", relabelled(record_with(38, 38), 50), False),
        ("Length 39, sealed over 38", record_with(39, 38), False),
        ("Length 2**32-1, sealed over 38", record_with(0xFFFFFFFF, 38), False),
        ("Length 21, sealed over 21", record_with(21, 21), False),
        ("Length 38, sealed over the 22 sent", record_with(38, 22, cut=22), False),
        ("Length 30, sealed over 22, 24 sent", record_with(30, 22, cut=24), False),
    ]

    @staticmethod
    def corrupt_line(record):
        """The error line for a record, read only inside the 38 bytes."""
        rec = bytes(record).ljust(38, b"\0")
        n = min(max(struct.unpack_from("<I", rec, 16)[0], 2), 38)
        return "Data corrupt! Header: 0x%04X, CRC: 0x%02X%02X, (0x%04X)\n" % (
            struct.unpack_from("<H", rec)[0], rec[n - 2], rec[n - 1], fr.crc16(rec[:n - 2]))

    def test_getdevinfo(self):
        for name, record, valid in self.CASES:
            with self.subTest(name):
                self.sim.script(0x0204, answer(data=record))
                rc, out, err = self.cmd("getdevinfo")
                self.assertEqual((rc, err), (0, "") if valid else (4, self.corrupt_line(record)))
                self.assertTrue(out.startswith("struct-Version: 1.00\nDevice-ID:      0x%08X\n"
                                               % struct.unpack_from("<I", record, 4)), out)

    def test_setdevinfo_answer(self):
        # The controller answers the record it now holds; the tool judges it
        # and prints nothing of it.
        for name, record, valid in self.CASES + [
                ("checksum broken", record_with(22, 22)[:20] + b"\0\0" + bytes(16), False)]:
            with self.subTest(name):
                self.sim.script(0x0205, answer(data=record))
                rc, out, err = self.cmd("setdevinfo,4,5")
                self.assertEqual((rc, out), (0 if valid else 4, ""))
                self.assertEqual(err, "" if valid else self.corrupt_line(record))


class CommandLine(unittest.TestCase):
    def test_no_arguments_prints_banner_and_usage(self):
        rc, out, err = run([])
        self.assertEqual(rc, 0)
        self.assertTrue(out.startswith("hx420_cmd"))
        self.assertIn("the hx420 project", out.splitlines()[0])
        self.assertIn("2014", out.splitlines()[0])
        self.assertEqual(out.splitlines()[1], "Version: 1.10, Release: Nov 17 2014")
        self.assertIn("Usage: \n -h,--help                  output this screen and exit\n", out)
        self.assertIn("\t\t\t\tsddefaults\t restore default setupdata\n", out)
        self.assertTrue(out.endswith("(            3     file error)\n             4     target error\n"))

    def test_help_and_version(self):
        rc, out, _ = run(["-h", "--bogus"])
        self.assertEqual(rc, 0)
        self.assertIn("Usage: ", out)
        rc, out, _ = run(["-s"])
        self.assertEqual(rc, 0)
        self.assertEqual(out.splitlines()[1:], ["Version: 1.10, Release: Nov 17 2014"])

    def test_argument_errors_touch_no_port(self):
        with Controller() as sim:
            dev = ["-d", sim.path, "-t", "0x61"]
            cases = [
                (["--execute=calibrate"], "parse error option for 'calibrate'\n"),
                (["--execute=calibrate,x"], "parse error option for 'calibrate,x'\n"),
                (["--execute=frobnicate"], "parse error option 'frobnicate'\n"),
                (["--execute=trxcommstresstest"], "parse error option 'trxcommstresstest'\n"),
                (["--execute=binding,sub2"], "parse error option for 'binding,sub2'\n"),
                (["--execute=binding,abcd,1,2"], "parse error option for"),
                (["--execute=semitransparency,1,2"], "parse error option for"),
                (["--execute=ppmmux"], "parse error option for 'ppmmux'\n"),
                (["-b", "fast", "--execute=reset"], "parse error option for --baudrate: 'fast'\n"),
                (["-o", "x", "--execute=reset"], "parse error option for --ownaddress: 'x'\n"),
                (["-t", "?", "--execute=reset"], "parse error option for --target: '?'\n"),
                # Numbers that do not fit what they name: an address cut to 16
                # bits (to 0: a closed link that "succeeds"), a negative count.
                (["-t", "0x10000", "--execute=getversion"], "parse error option for --target: '0x10000'\n"),
                (["-o", "-1", "--execute=reset"], "parse error option for --ownaddress: '-1'\n"),
                (["--execute=semitransparency,1,0x10000,38400"],
                 "parse error option for 'semitransparency,1,0x10000,38400'\n"),
                (["--execute=trxcommstresstest,-1,4"], "parse error option 'trxcommstresstest,-1,4'\n"),
                # Numbers are taken whole: nothing after them, one sign at
                # most, no digit beyond their base, nothing beyond what their
                # field holds.
                (["-b", "921600x", "--execute=reset"], "parse error option for --baudrate: '921600x'\n"),
                (["-b", "+-921600", "--execute=reset"], "parse error option for --baudrate: '+-921600'\n"),
                (["-b", " ", "--execute=reset"], "parse error option for --baudrate: ' '\n"),
                (["-b", "4295888896", "--execute=reset"], "parse error option for --baudrate: '4295888896'\n"),
                (["-t", "0x", "--execute=reset"], "parse error option for --target: '0x'\n"),
                (["-t", "", "--execute=reset"], "parse error option for --target: ''\n"),
                (["-t", "+", "--execute=reset"], "parse error option for --target: '+'\n"),
                (["-t", "- 1", "--execute=reset"], "parse error option for --target: '- 1'\n"),
                (["-t", "0x10061", "--execute=reset"], "parse error option for --target: '0x10061'\n"),
                (["-t", "0141x", "--execute=reset"], "parse error option for --target: '0141x'\n"),
                (["-t", "099", "--execute=reset"], "parse error option for --target: '099'\n"),
                (["-o", "18446744073709551617", "--execute=reset"],
                 "parse error option for --ownaddress: '18446744073709551617'\n"),
                (["--execute=ppmmux,0x161"], "parse error option for 'ppmmux,0x161'\n"),
                (["--execute=ppmmux,3x"], "parse error option for 'ppmmux,3x'\n"),
                (["--execute=ppmmux,+"], "parse error option for 'ppmmux,+'\n"),
                (["--execute=ppmmux,3 "], "parse error option for 'ppmmux,3 '\n"),
                (["--execute=calibrate,1 "], "parse error option for 'calibrate,1 '\n"),
                (["--execute=calibrate,4294967297"], "parse error option for 'calibrate,4294967297'\n"),
                (["--execute=binding,main,0x1C020,1"], "parse error option for 'binding,main,0x1C020,1'\n"),
                (["--execute=binding,main,1,2,3"], "parse error option for 'binding,main,1,2,3'\n"),
                (["--execute=semitransparency,1,0x61,-38400"],
                 "parse error option for 'semitransparency,1,0x61,-38400'\n"),
                (["--execute=setdevinfo,4,99999999999999999999"],
                 "parse error option for 'setdevinfo,4,99999999999999999999'\n"),
                (["--execute=setdevinfo,0x100000004,1"], "parse error option for 'setdevinfo,0x100000004,1'\n"),
                (["--execute=setdevinfo,1,77,as5410,257"], "parse error option for 'setdevinfo,1,77,as5410,257'\n"),
                (["--execute=trxcommstresstest,1,4294967316"],
                 "parse error option 'trxcommstresstest,1,4294967316'\n"),
                (["--execute=reset"] * 65, "too many commands, at most 64: 'reset'\n"),
                (["--nonsense", "--execute=reset"], "unrecognized option '--nonsense'\n"),
            ]
            for args, message in cases:
                with self.subTest(args=args[:3]):
                    rc, out, err = run(dev + args)
                    self.assertEqual(rc, 1)
                    self.assertIn(message, err)
                    if "--nonsense" not in args:
                        self.assertIn("Usage: ", out)
            rc, out, err = run(["-t", "0x60", "--execute=reset"])
            self.assertEqual(rc, 1)
            self.assertIn("missing devicename for serial interface\n\n", err)
            self.assertIn("Usage: ", out)
            sim.settle()
            self.assertEqual(bytes(sim.wire), b"")

    def test_64_commands_run(self):
        with Controller() as sim:
            rc, _, _ = run(["-d", sim.path, "-t", "0x60"] + ["--execute=reset"] * 64)
            sim.settle()
            self.assertEqual(rc, 0)
            self.assertEqual(len(sim.requests()), 64)

    def test_exit_codes(self):
        with Controller() as sim, tempfile.TemporaryDirectory() as tmp:
            dev = ["-d", sim.path, "-t", "0x60"]
            # A device name mistyped into a file, or into a name nothing has.
            typo, missing = os.path.join(tmp, "ttyS0"), os.path.join(tmp, "ttyS1")
            with open(typo, "wb") as f:
                f.write(b"keep me")
            cases = [
                # name, arguments, version request refused, exit code, stdout, in stderr with -v
                ("nothing to send to: nothing opened", ["-d", "/nonexistent/tty", "--execute=getversion"],
                 False, 0, "", "Result: 0\n"),
                ("own address 0: nothing opened", dev + ["-o", "0", "--execute=reset"], False, 0, "",
                 "Result: 0\n"),
                ("no command", dev, False, 0, "", "Result: 0\n"),
                ("port cannot be opened", ["-d", "/nonexistent/tty", "-t", "0x60", "--execute=getversion"],
                 False, 2, "", "Can't open device: /nonexistent/tty\n"),
                ("rate outside the table", dev + ["-b", "750000", "--execute=getversion"], False, 2, "",
                 "Baudrate invalid: 750000\n"),
                ("no terminal: nothing written", ["-d", typo, "-t", "0x60", "--execute=reset"], False, 2,
                 "", "Can't open device: %s\n" % typo),
                ("a device that is no terminal", ["-d", "/dev/zero", "-t", "0x60", "--execute=getversion"],
                 False, 2, "", "Can't open device: /dev/zero\n"),
                ("nothing there: nothing made", ["-d", missing, "-t", "0x60", "--execute=reset"], False, 2,
                 "", "Can't open device: %s\n" % missing),
                ("the last command decides: success", dev + ["--execute=getversion", "--execute=reset"],
                 True, 0, "", "Result: 0\n"),
                ("the last command decides: refusal", dev + ["--execute=reset", "--execute=getversion"],
                 True, 4, "", "Result: 4\n"),
            ]
            for name, args, refuse, code, stdout, message in cases:
                with self.subTest(name):
                    if refuse:
                        sim.script(0x0200, nack())
                    rc, out, err = run(["-v"] + args)
                    self.assertEqual((rc, out), (code, stdout))
                    self.assertIn(message, err)
            with open(typo, "rb") as f:
                self.assertEqual(f.read(), b"keep me")
            self.assertFalse(os.path.exists(missing))
            sim.settle()
            self.assertEqual([f.cmd for f in sim.requests()], [0x0200, 0x020E, 0x020E, 0x0200])
            # No re-invocation without a version.
            sim.script(0x0200, nack())
            self.assertEqual(run_on(sim, "reinvokeisp")[0], 4)
            self.assertNotIn(0x020F, [f.cmd for f in sim.requests()])

    def test_verbosity(self):
        with Controller() as sim:
            args = ["-d", sim.path, "-t", "0x60", "--execute=getversion"]
            self.assertEqual(run(args)[2], "")
            err = run(["-v"] + args)[2]
            self.assertIn("Open device: %s, 921600 Bd\n" % sim.path, err)
            self.assertIn("Result: 0\n", err)
            self.assertNotIn("Close device", err)
            err = run(["-vvv"] + args)[2]
            self.assertIn("-->: Version?\n", err)
            self.assertIn("<--: Version! 0x010A\n", err)


if __name__ == "__main__":
    unittest.main()

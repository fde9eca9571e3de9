"""The general settings record in POSIX shared memory, between real
processes: a creator, and openers started while it lives, all inside the
sandbox (its own /dev/shm)."""
import json
import struct
import unittest

from hx420test import program, sandbox_run

PROBE = program("tests", "gensettings", "gensettings_probe")
NAMES = ["SharedMemory_GeneralSettings", "SharedMemory_GeneralSettings_Mutex"]

# Runs inside the sandbox: each step's output, and what /dev/shm holds.
DRIVER = r"""
import json, os, subprocess, sys, time
probe = sys.argv[1]
steps = {}
def shm():
    return sorted(os.listdir("/dev/shm"))
def run(*args):
    p = subprocess.run([probe] + list(args), stdout=subprocess.PIPE, timeout=30)
    return [p.returncode, p.stdout.decode()]
def creator():
    p = subprocess.Popen([probe, "create"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    return p, p.stdout.readline().decode()
def end(p):
    out, _ = p.communicate(b"\n", timeout=30)
    return [p.returncode, out.decode()]

steps["open_without_creator"] = run("open")
steps["shm_before"] = shm()
c, steps["created"] = creator()
steps["shm_with_creator"] = shm()
st = os.stat("/dev/shm/SharedMemory_GeneralSettings")
steps["segment_size_mode"] = [st.st_size, st.st_mode & 0o777,
                              os.stat("/dev/shm/SharedMemory_GeneralSettings_Mutex").st_mode & 0o777]
with open("/dev/shm/SharedMemory_GeneralSettings", "rb") as f:
    steps["names_in_segment"] = f.read().count(b"SharedMemory_GeneralSettings_Object\0")
steps["open"] = run("open")
steps["write"] = run("write-language", "3")
steps["open_after_write"] = run("open")
steps["shm_after_openers"] = shm()
steps["end_creator"] = end(c)
steps["shm_after_creator"] = shm()
steps["open_after_creator"] = run("open")

steps["abandon"] = run("abandon")
steps["shm_after_abandon"] = shm()
steps["write_stale"] = run("write-language", "4")
c, steps["created_again"] = creator()
steps["open_fresh"] = run("open")
steps["end_again"] = end(c)
steps["shm_at_end"] = shm()

# What another process may leave under the names: each opener, reader or
# writer, ends in a clear error within the wait, and a creator replaces it.
def put(name, data):
    with open("/dev/shm/" + name, "wb") as f:
        f.write(data)
def timed(*args):
    start = time.monotonic()
    return run(*args) + [time.monotonic() - start]
c, _ = creator()
segment = open("/dev/shm/SharedMemory_GeneralSettings", "rb").read()
mutex = open("/dev/shm/SharedMemory_GeneralSettings_Mutex", "rb").read()
end(c)
damaged = {}
for what, seg, mtx in (("segment of 16 bytes", segment[:16], mutex),
                       ("segment of 4096 bytes", segment[:4096], mutex),
                       ("segment of 0 bytes", b"", mutex),
                       ("segment of zeros", bytes(len(segment)), mutex),
                       ("mutex of 0 bytes", segment, b"")):
    put("SharedMemory_GeneralSettings", seg)
    put("SharedMemory_GeneralSettings_Mutex", mtx)
    damaged[what] = {"open": timed("open"), "write": timed("write-language", "2")}
    c, damaged[what]["created"] = creator()
    damaged[what]["open_fresh"] = run("open")
    damaged[what]["end"] = end(c)
steps["damaged"] = damaged
print(json.dumps(steps))
"""


def text(s, size=256):
    return s.encode().ljust(size, b"\0")


def item(s):
    return b"\0" + text(s)


def default_record():
    hk = (struct.pack("<HHIII", 0x55AA, 0x0100, 192, 0, 0)
          + struct.pack("<hhhH", 2047, 614, 0, 0)      # VolumeBeep
          + struct.pack("<H", 0)                        # IDVolumeVario
          + struct.pack("<HH", 0, 0)                    # BatterySettings
          + struct.pack("<Hh", 0xFFFF, 0) * 40          # CalibrationSettings
          + struct.pack("<H", 0xFFFF))                  # CRC
    trx = struct.pack("<HHIIH", 0x55AA, 0x0100, 14, 0, 0xFFFF)
    rec = (hk + trx + text("Default Model") + item("0.1__HomeScreen.html") * 16
           + struct.pack("<6I", 0xD0, 0xD0, 0xD3, 0x70, 0xE0, 0x110)
           + item("Normal") * 16 + bytes([30, 1, 1, 0xF8, 0, 0])
           + struct.pack("<HHB", 0x07FF, 0xFFFF, 0) + text("Europe/Berlin"))
    assert len(hk) == 192 and len(trx) == 14 and len(rec) == 8977
    return rec


class SharedRecord(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        r = sandbox_run(["/usr/bin/python3", "-c", DRIVER, PROBE], syslog=False)
        if r.returncode != 0:
            raise AssertionError("driver failed: %s" % r.err)
        cls.steps = json.loads(r.out)

    def record(self, step):
        return self.record_of(self.steps[step])

    def record_of(self, result):
        rc, out = result
        self.assertEqual(rc, 0, out)
        lines = out.split("\n")
        return bytes.fromhex(lines[0]), lines[1]

    def test_opener_sees_the_defaults_byte_by_byte(self):
        self.assertEqual(self.steps["created"], "created\n")
        rec, zone = self.record("open")
        expected = default_record()
        for offset in range(len(expected)):
            if rec[offset] != expected[offset]:
                self.fail("byte %d is %02x, expected %02x" % (offset, rec[offset],
                                                              expected[offset]))
        self.assertEqual(rec, expected)
        self.assertEqual(zone, "Europe/Berlin")
        # The landmarks, read as the daemons read them.
        self.assertEqual(struct.unpack_from("<HHI", rec, 0), (0x55AA, 0x0100, 192))
        self.assertEqual(rec[206:206 + 14], b"Default Model\0")
        self.assertEqual(struct.unpack_from("<6I", rec, 4574),
                         (0xD0, 0xD0, 0xD3, 0x70, 0xE0, 0x110))
        self.assertEqual(rec[26:30], b"\0" * 4)
        self.assertEqual(rec[30:190], b"\xff\xff\0\0" * 40)
        self.assertEqual(rec[8720], 0)

    def test_segment_is_the_record_and_half_again_open_to_all(self):
        self.assertEqual(self.steps["segment_size_mode"], [8977 + 8977 // 2, 0o666, 0o666])

    def test_the_record_is_kept_under_the_name_peers_look_for(self):
        self.assertEqual(self.steps["names_in_segment"], 1)

    def test_a_write_of_one_opener_is_seen_by_the_next(self):
        self.assertEqual(self.steps["write"], [0, ""])
        rec, _ = self.record("open_after_write")
        self.assertEqual(rec[8720], 3)
        self.assertEqual(rec[:8720], default_record()[:8720])

    def test_openers_leave_the_names_and_the_creator_removes_them(self):
        self.assertEqual(self.steps["shm_before"], [])
        self.assertEqual(self.steps["shm_with_creator"], NAMES)
        self.assertEqual(self.steps["shm_after_openers"], NAMES)
        self.assertEqual(self.steps["end_creator"], [0, "destroyed\n"])
        self.assertEqual(self.steps["shm_after_creator"], [])

    def test_opening_without_a_creator_is_the_error_of_boost_interprocess(self):
        for step in ("open_without_creator", "open_after_creator"):
            rc, out = self.steps[step]
            self.assertEqual(rc, 2, step)
            self.assertTrue(out.startswith("interprocess_exception: No such file or directory"),
                            out)

    def test_a_new_creator_starts_from_the_defaults_after_one_that_crashed(self):
        self.assertEqual(self.steps["abandon"], [0, "created\n"])
        self.assertEqual(self.steps["shm_after_abandon"], NAMES)
        self.assertEqual(self.steps["write_stale"], [0, ""])
        self.assertEqual(self.steps["created_again"], "created\n")
        rec, _ = self.record("open_fresh")
        self.assertEqual(rec, default_record())
        self.assertEqual(self.steps["end_again"], [0, "destroyed\n"])
        self.assertEqual(self.steps["shm_at_end"], [])

    def test_a_damaged_record_is_an_error_in_bounded_time_and_a_creator_replaces_it(self):
        name = "Shared memory SharedMemory_GeneralSettings"
        expected = {
            "segment of 16 bytes": name + " is damaged: 16 bytes, fewer than 9193",
            "segment of 4096 bytes": name + " is damaged: 4096 bytes, fewer than 9193",
            "segment of 0 bytes": name + " was not finished within 1000 ms",
            "segment of zeros": name + " was not finished within 1000 ms",
            "mutex of 0 bytes": name + "_Mutex was not finished within 1000 ms",
        }
        self.assertEqual(sorted(self.steps["damaged"]), sorted(expected))
        for what, text in expected.items():
            with self.subTest(what):
                steps = self.steps["damaged"][what]
                for step in ("open", "write"):
                    rc, out, took = steps[step]
                    self.assertEqual([rc, out], [2, "interprocess_exception: " + text + "\n"])
                    self.assertLess(took, 5)
                self.assertEqual(steps["created"], "created\n")
                rec, _ = self.record_of(steps["open_fresh"])
                self.assertEqual(rec, default_record())
                self.assertEqual(steps["end"], [0, "destroyed\n"])


if __name__ == "__main__":
    unittest.main()

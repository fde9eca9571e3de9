"""shared_test --parse-log on crafted telemetry log files: the dump "res.txt"
beside the log, the CSV "output.txt" in the settings' internal log
directory, standard output and standard error."""
import os
import re
import shutil
import stat
import sys
import time
import unittest

from hx420test import TempDir, program, sandbox_run
from telemetry_log import (DATA, HEADER, config, data, data_payload, description, f32,
                           header_payload, record, s16, s32, u8, u16)

SHARED_TEST = program("shared_test", "shared_test")
RULE = "-" * 39 + " New Record " + "-" * 47 + " "
SUMMARY = "-" * 48 + "\n"


class Run:
    """One run of the parser on the given log bytes, with everything it left."""

    def __init__(self, log, general_ini=True, log_name="flight.log", measure=False, links=(),
                 one_core=False, plant=None, mounts=None, stdout=None, timeout=120):
        with TempDir("hx420-parselog-") as tmp:
            logdir = os.path.join(tmp.path, "card", "t", "log")
            os.makedirs(logdir)
            path = tmp.file(os.path.join("data", log_name), log) if log is not None \
                else os.path.join(tmp.path, "data", log_name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            # links: (output, target) pairs; the output ("res" or "csv") is a
            # symbolic link to the target (a name in tmp) before the run, and
            # afterwards targets maps each target to its content (None: none).
            outputs = {"res": os.path.join(os.path.dirname(path), "res.txt"),
                       "csv": os.path.join(logdir, "output.txt")}
            for output, target in links:
                os.symlink(os.path.join(tmp.path, target), outputs[output])
            # plant: {output: what stands at its name before the run}, one of
            # PLANTS; kinds[output] tells what stands there afterwards.
            setup = []  # shell lines run in the sandbox before the parser
            for output, what in (plant or {}).items():
                setup += PLANTS[what][1](outputs[output])
            # mounts: {output: "size=N" (its directory a tmpfs of N bytes,
            # which fills), "ro" (a read-only directory) or "missing" (csv
            # only: no directory)}, in the sandbox's own mount namespace. The
            # dump then goes to a directory of its own, beside a link to the log.
            if stdout:  # where standard output goes instead
                setup.append("exec >" + stdout)
            arg = path
            for output, how in (mounts or {}).items():
                where = logdir
                if output == "res":
                    where = os.path.join(tmp.path, "res")
                    arg = os.path.join(where, log_name)
                    outputs["res"] = os.path.join(where, "res.txt")
                    os.mkdir(where)
                    os.symlink(path, arg)
                if how == "missing":
                    shutil.rmtree(where)
                elif how == "ro":
                    setup.append("mount --bind {0} {0}; mount -o remount,bind,ro {0}".format(where))
                else:  # the link to the log is made again in the tmpfs
                    setup.append("mount -t tmpfs -o %s tmpfs %s" % (how, where))
                    if output == "res":
                        setup.append("ln -s %s %s" % (path, arg))
            ini = "[dirs]\nsdcard_internal=%s\ntmp=t\nlog=log\n" % os.path.join(tmp.path, "card")
            cmd = [SHARED_TEST, "--parse-log", arg]
            if one_core:  # the parser decodes on its reading thread
                cmd = ["taskset", "-c", str(min(os.sched_getaffinity(0)))] + cmd
            if measure:  # peak memory of the parser, written beside the log
                cmd = [sys.executable, "-c", MEASURE, os.path.join(tmp.path, "rss"),
                       str(0 if SANITIZED else MEMORY_CAP)] + cmd
            if setup:
                cmd = ["/bin/sh", "-ec", "\n".join(setup) + '\nexec "$@"', "sh"] + cmd
            r = sandbox_run(cmd, general_ini=ini if general_ini else None, syslog=False,
                            timeout=timeout)
            self.returncode, self.out, self.err = r.returncode, r.out, r.err
            if measure:
                with open(os.path.join(tmp.path, "rss")) as f:
                    self.peak_kib = int(f.read())
            self.outputs = outputs
            self.sizes = {name: os.path.getsize(p) if os.path.isfile(p) else None
                          for name, p in outputs.items()}
            self.kinds = {name: Run._kind(p) for name, p in outputs.items()}
            self.res = self._read(outputs["res"])
            self.csv = self._read(outputs["csv"])
            self.targets = {t: self._read(os.path.join(tmp.path, t)) for _, t in links}
            self.links = {o: os.path.islink(outputs[o]) for o, _ in links}

    @staticmethod
    def _kind(path):
        try:
            mode = os.lstat(path).st_mode
        except FileNotFoundError:
            return None
        for kind, test in (("file", stat.S_ISREG), ("link", stat.S_ISLNK), ("dir", stat.S_ISDIR),
                           ("fifo", stat.S_ISFIFO), ("device", stat.S_ISCHR)):
            if test(mode):
                return kind
        return "other"

    @staticmethod
    def _read(path):
        if not os.path.isfile(path) or os.path.islink(path):
            return None
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()


# What may stand at the name of an output before a parse, none of it a
# regular file: its kind, and what makes it (returning shell lines for the
# sandbox).
PLANTS = {
    "a FIFO": ("fifo", lambda p: os.mkfifo(p) or []),
    # the sandbox's shell holds it open for reading (and writing), never reads
    "a FIFO with a reader": ("fifo", lambda p: os.mkfifo(p) or ["exec 3<>%s" % p]),
    "a device that swallows everything": ("device", lambda p: os.mknod(
        p, stat.S_IFCHR | 0o666, os.makedev(1, 3)) or []),
    "a device that is always full": ("device", lambda p: os.mknod(
        p, stat.S_IFCHR | 0o666, os.makedev(1, 7)) or []),
    "a directory": ("dir", lambda p: os.mkdir(p) or []),
}


# Runs a command with its address space capped (0: no cap; sanitizers reserve
# far more address space than they use) and writes its peak resident memory in
# KiB to a file; exits as the command does.
MEASURE = """
import os, resource, subprocess, sys
out, cap, cmd = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
# freed memory held back by the address sanitizer would count as held
os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=16"
limit = (lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap))) if cap else None
rc = subprocess.run(cmd, preexec_fn=limit).returncode
open(out, "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(rc)
"""
MEMORY_CAP = 1 << 30
MEMORY_LIMIT_KIB = 64 * 1024  # what a crafted log may make the parser hold


def _sanitized():
    try:
        with open(os.path.join(os.environ.get("HX420_BUILD", ""), "CMakeCache.txt")) as f:
            return "HX420_SANITIZE:BOOL=ON" in f.read()
    except OSError:
        return False


SANITIZED = _sanitized()
# The address sanitizer's shadow and the caches of the decoding threads come on
# top, more so on a loaded machine (up to twice the plain build's peak, 65 MB
# for the largest record): its builds get three times the room. The plain
# build holds the parser to the bound itself.
ALLOWANCE = 3 if SANITIZED else 1


def msg_error(number, text):
    """The console's report of an ostrel::C_MsgException whose text ends in
    the source file and line."""
    return re.compile(r"MsgException: code - %d text -  %s [\w.-]+\.cpp:\d+,?\n\Z"
                      % (number, re.escape(text)))


def lost(run, reasons, then=None):
    """The report of outputs that lost lines: for each output of reasons
    ("res", then "csv"), its path in run and the reason; then the error that
    ends the run, by default the one for the lost lines."""
    lines = "".join(re.escape('lines lost from "%s": %s\n' % (run.outputs[o], reasons[o]))
                    for o in ("res", "csv") if o in reasons)
    if then is None:
        then = msg_error(-1, "Lines of the parse's output lost")
    return re.compile(lines + then.pattern)


# A data record with four config sections (one of them empty) and data
# sections of three intervals, and its three outputs.
D1 = record(DATA, 1000, data_payload(
    [config(5, [0x0801, 0x1002]), config(10, [0x2003]), config(7, []), config(2, [0x3004])],
    [data(5, u8(200) + s16(-300)), data(10, s32(-70000)), data(5, u8(1) + s16(2)),
     data(2, f32(2.5)), data(2, f32(-0.125))]))
D1_RES = (RULE + "1\n"
          "--- Config interval 5 ---\nCount: 2\nInterval: 5\nIDs: 2049, 4098, \n\n"
          "--- Config interval 10 ---\nCount: 1\nInterval: 10\nIDs: 8195, \n\n"
          "--- Config interval 2 ---\nCount: 1\nInterval: 2\nIDs: 12292, \n\n"
          "--- Data section. Interval 5 ---\nID: 2049, Value = 200; ID: 4098, Value = -300; \n"
          "--- Data section. Interval 10 ---\nID: 8195, Value = -70000; \n"
          "--- Data section. Interval 5 ---\nID: 2049, Value = 1; ID: 4098, Value = 2; \n"
          "--- Data section. Interval 2 ---\nID: 12292, Value = 2.5; \n"
          "--- Data section. Interval 2 ---\nID: 12292, Value = -0.125; \n"
          "\n")
D1_OUT = SUMMARY + "Interval 2 count 2\nInterval 5 count 2\nInterval 10 count 1\n"
D1_CSV = ("1000\\ID,0x801,0x1002,0x2003,0x3004,\n\n"
          "1050,200,-300,,,\n"
          "2000,,,-70000,,\n"
          "1100,1,2,,,\n"
          "1000,,,,2.5,\n"
          "1000,,,,-0.125,\n")

# A record of a type the reader does not handle.
X = record(3, 5, b"\x01\x02")
X_RES = RULE + "3\n\n"


class Records(unittest.TestCase):
    def test_empty_file(self):
        r = Run(b"")
        self.assertEqual((r.returncode, r.out, r.err, r.res, r.csv), (0, "", "", "", ""))

    def test_header_records(self):
        long_model = "M" * 256  # fills its field: no terminator
        log = (record(HEADER, 7, header_payload("Glider X", [
            description("Voltage", 0x1002, 3, 0.0, 0.01, "V"),
            description("Receiver temperature", 0x0801, 1, -40.0, 1.0, "degC"),
            description("N" * 64, 0xFFFF, 255, 1e-7, 1234567.0, "ABCDEFGH")]))
               + record(HEADER, 8, header_payload(long_model, [])))
        r = Run(log)
        title = ("Name".ljust(20) + "ID".ljust(20) + "Type".ljust(20) + "FactorA".ljust(20)
                 + "FactorM".ljust(20) + "Unit\n")
        self.assertEqual(r.res, RULE + "2\n"
                         "Modelname: Glider X\nSubrecords count = 3\n" + title
                         + "Voltage".ljust(20) + "4098".ljust(20) + "3".ljust(20) + "0".ljust(20)
                         + "0.01".ljust(20) + "V\n"
                         + "Receiver temperature2049".ljust(40) + "1".ljust(20)
                         + "-40".ljust(20) + "1".ljust(20) + "degC\n"
                         + ("N" * 64 + "65535" + "255" + "1e-07").ljust(80)
                         + "1.23457e+06".ljust(20) + "ABCDEFGH\n"
                         "\n"
                         + RULE + "2\nModelname: " + long_model + "\nSubrecords count = 0\n"
                         + title + "\n")
        self.assertEqual((r.returncode, r.out, r.err, r.csv), (0, "", "", ""))

    def test_data_records_with_several_intervals(self):
        d2 = record(DATA, 20000, data_payload(
            # interval 5 twice: the second list holds, the IDs of both are columns
            [config(5, [0x0801]), config(5, [0x1002, 0x3004])],
            [data(5, s16(7) + f32(1.5)), data(13)]))  # interval 13 has no IDs
        d3 = record(DATA, 18446744073709551615, b"\0")  # no sections at all
        r = Run(D1 + X + d2 + d3)
        self.assertEqual(r.res, D1_RES + X_RES + RULE + "1\n"
                         "--- Config interval 5 ---\nCount: 1\nInterval: 5\nIDs: 2049, \n\n"
                         "--- Config interval 5 ---\nCount: 2\nInterval: 5\nIDs: 4098, 12292, \n\n"
                         "--- Data section. Interval 5 ---\n"
                         "ID: 4098, Value = 7; ID: 12292, Value = 1.5; \n"
                         "--- Data section. Interval 13 ---\n\n"
                         "\n"
                         + RULE + "1\n\n")
        self.assertEqual(r.out, D1_OUT + SUMMARY + "Interval 5 count 1\nInterval 13 count 1\n"
                         + SUMMARY)
        self.assertEqual(r.csv, D1_CSV
                         + "20000\\ID,0x801,0x1002,0x3004,\n\n20050,,7,1.5,\n30000,,,,\n"
                         + "18446744073709551615\\ID,\n\n")
        self.assertEqual((r.returncode, r.err), (0, ""))


class Errors(unittest.TestCase):
    def assertError(self, r, number, text):
        self.assertRegex(r.err, msg_error(number, text))
        self.assertEqual(r.returncode, 1)

    def test_id_that_the_record_does_not_configure(self):
        # Interval 5 was configured by the record before; this one lists only 10.
        bad = record(DATA, 50000, data_payload(
            [config(10, [0x2003])], [data(10, s32(5)), data(5, u8(9) + s16(10))]))
        r = Run(D1 + bad)
        self.assertError(r, -1, "No such ID in Config: 0x801")
        self.assertEqual(r.res, D1_RES + RULE + "1\n"
                         "--- Config interval 10 ---\nCount: 1\nInterval: 10\nIDs: 8195, \n\n"
                         "--- Data section. Interval 10 ---\nID: 8195, Value = 5; \n"
                         "--- Data section. Interval 5 ---\n"
                         "ID: 2049, Value = 9; ID: 4098, Value = 10; \n")
        self.assertEqual((r.out, r.csv), (D1_OUT, D1_CSV))

    def test_crc_failure_after_good_records(self):
        bad = bytearray(record(DATA, 9, b"\0"))
        bad[8] ^= 0x40
        r = Run(D1 + X + bytes(bad) + X)
        self.assertError(r, 9, "CRC error")
        self.assertEqual((r.res, r.out, r.csv), (D1_RES + X_RES, D1_OUT, D1_CSV))

    def test_log_file_that_cannot_be_opened(self):
        r = Run(None)
        self.assertRegex(r.err, r"MsgException: code - -1 text -  Could not open file "
                                r"telemetry-parser\.cpp:\d+,\n\Z")
        self.assertEqual((r.returncode, r.res, r.csv, r.out), (1, "", "", ""))

    def test_standard_output_that_takes_no_lines(self):
        r = Run(D1 + X, stdout="/dev/full")
        self.assertEqual((r.returncode, r.out, r.res, r.csv), (1, "", D1_RES + X_RES, D1_CSV))
        self.assertEqual(r.err, "lines lost from standard output: cannot write it: No space left on device\n")

    def test_a_log_that_is_an_output_of_the_parse_is_refused_and_kept(self):
        # Parsed, it would be emptied before it is read: a log named res.txt,
        # or the CSV file itself. Nothing is written.
        log = (D1 + X).decode("utf-8", errors="replace")
        for name, output in (("res.txt", "res"), ("../card/t/log/output.txt", "csv")):
            with self.subTest(name):
                r = Run(D1 + X, log_name=name)
                self.assertError(r, -1, "The log file is the parse's output " + r.outputs[output])
                self.assertEqual(r.out, "")
                self.assertEqual((r.res, r.csv), (log, None) if output == "res" else (None, log))

    def test_a_link_in_place_of_an_output_is_never_followed(self):
        # Whoever may write to the log's directory or to the CSV directory
        # plants a link there, to a file of someone else's or to a name that
        # does not exist yet; the parse must neither write through it nor
        # create its target. What goes to the linked output is lost, and
        # said; the other output and the parse itself are as without the link.
        cases = [
            ("res.txt to a file", {"res": "victim"}),
            ("res.txt to nothing", {"res": "new"}),
            ("output.txt to a file", {"csv": "victim"}),
            ("output.txt to nothing", {"csv": "new"}),
            ("both", {"res": "victim", "csv": "new"}),
        ]
        for name, links in cases:
            with self.subTest(name), TempDir() as keep:
                victim = keep.file("victim", "keep me\n")
                targets = {"victim": victim, "new": "new"}
                r = Run(D1 + X, links=[(o, targets[t]) for o, t in links.items()])
                with open(victim) as f:
                    self.assertEqual(f.read(), "keep me\n")
                self.assertEqual(r.targets.get("new"), None)
                self.assertEqual(r.links, {o: True for o in links})
                self.assertEqual((r.returncode, r.out), (1, D1_OUT))
                self.assertRegex(r.err, lost(r, {o: "cannot open it: a symbolic link" for o in links}))
                if "res" not in links:
                    self.assertEqual(r.res, D1_RES + X_RES)
                if "csv" not in links:
                    self.assertEqual(r.csv, D1_CSV)

    def test_settings_that_cannot_be_read(self):
        r = Run(D1, general_ini=False)
        self.assertTrue(r.err.startswith("error: "), r.err)
        self.assertEqual((r.returncode, r.res, r.csv, r.out), (1, None, None, ""))

    def test_malformed_records(self):
        cut = X[:-3]
        # Bytes that repeat a good record, cut short: the record buffer still
        # holds the rest from the first copy, so only the count of bytes read
        # tells that it is incomplete.
        cases = [
            ("length below 15", u16(14) + b"\0" * 12, "", "Record length 14 outside 15 to 415420"),
            ("length 0", b"\0" * 20, "", "Record length 0 outside 15 to 415420"),
            ("length above the buffer", (415421).to_bytes(4, "little") + b"\0" * 40, "",
             "Record length 415421 outside 15 to 415420"),
            ("end inside the length", b"\x0f\x00", "", "File ends inside a record length"),
            ("end inside a record", cut, "", "File ends inside a record of 17 bytes, 14 bytes left"),
            ("header too short for its descriptions",
             record(HEADER, 1, header_payload("M", [description("A", 1, 0, 0, 0, "")], count=2)),
             RULE + "2\n", "Header record of 364 bytes too short for 2 descriptions"),
            ("header without its count", record(HEADER, 1, b"M" * 100), RULE + "2\n",
             "Header record of 115 bytes shorter than 273"),
            ("data record without its count", record(DATA, 1), RULE + "1\n",
             "Data record of 15 bytes shorter than 16"),
            ("config sections past the CRC",
             record(DATA, 1, bytes([2]) + config(5, [0x0801])),
             RULE + "1\n--- Config interval 5 ---\nCount: 1\nInterval: 5\nIDs: 2049, \n\n",
             "Config section at offset 19 runs past the record end"),
            ("config IDs past the CRC", record(DATA, 1, bytes([1]) + config(5, [1, 2])[:-2]),
             RULE + "1\n", "Config section at offset 14 with 2 IDs runs past the record end"),
            ("data section past the CRC",
             record(DATA, 1, data_payload([config(5, [0x0801])], [data(5, u8(1), length=50)])),
             RULE + "1\n--- Config interval 5 ---\nCount: 1\nInterval: 5\nIDs: 2049, \n\n",
             "Data section at offset 19 of length 50 runs past the record end"),
            ("data section header past the CRC",
             record(DATA, 1, data_payload([], [data(5, u8(1)), b"\x05\0\0"])),
             RULE + "1\n--- Data section. Interval 5 ---\n\n",
             "Data section at offset 20 runs past the record end"),
            ("data section of length 0", record(DATA, 1, data_payload([], [data(5, length=0)])),
             RULE + "1\n",
             "Data section at offset 14 of length 0 shorter than its 5 bytes of header and values"),
            ("data section shorter than its values",
             record(DATA, 1, data_payload([config(5, [0x1002])], [data(5, s16(1), length=6)])),
             RULE + "1\n--- Config interval 5 ---\nCount: 1\nInterval: 5\nIDs: 4098, \n\n",
             "Data section at offset 19 of length 6 shorter than its 7 bytes of header and values"),
        ]
        for name, tail, res, text in cases:
            with self.subTest(name):
                r = Run(X + tail)
                self.assertError(r, 9, text)
                self.assertEqual((r.res, r.out, r.csv), (X_RES + res, "", ""))


class LostOutput(unittest.TestCase):
    """An output that cannot be opened, written or closed loses its lines:
    the parse goes on, each such output is named once on standard error with
    the system's reason, and the run ends with status 1."""

    # Enough of both outputs to fill a pipe's buffer many times over.
    LOG = None

    @classmethod
    def setUpClass(cls):
        first, _ = LongRecords().big(100000, 2000)
        cls.LOG = D1 + X + first + D1
        cls.SOUND = Run(cls.LOG)
        assert (cls.SOUND.returncode, cls.SOUND.err) == (0, ""), cls.SOUND.err
        assert min(cls.SOUND.sizes.values()) > 100000, cls.SOUND.sizes

    def assertLost(self, r, reasons, sound, then=None):
        """The outputs of reasons lost, the others as in the sound run."""
        self.assertRegex(r.err, lost(r, reasons, then))
        self.assertEqual((r.returncode, r.out), (1, sound.out))
        if "res" not in reasons:
            self.assertEqual(r.res, sound.res)
        if "csv" not in reasons:
            self.assertEqual(r.csv, sound.csv)

    def test_what_is_not_a_regular_file_is_refused_without_waiting(self):
        # A FIFO, without a reader or with one that never reads, would hold
        # the parse for ever; a device would take the lines, or fail them
        # all; a directory cannot be opened for writing. Each stays as it is.
        for what, (kind, _) in PLANTS.items():
            for outputs in (["res"], ["csv"], ["res", "csv"]):
                with self.subTest(what=what, outputs=outputs):
                    r = Run(self.LOG, plant={o: what for o in outputs}, timeout=30)
                    reason = "Is a directory" if what == "a directory" else "not a regular file"
                    self.assertLost(r, {o: "cannot open it: " + reason for o in outputs},
                                    self.SOUND)
                    for o in outputs:
                        self.assertEqual(r.kinds[o], kind)

    def test_a_card_that_fills_or_cannot_be_written(self):
        # Each output on a small tmpfs of its own that fills part-way, in a
        # read-only directory, or without its directory. The lines are
        # written by the dump's own thread, by the thread that writes the
        # tables, by a decoding thread (a table too long to be held), by the
        # thread that writes the decoded text (a section's text written as it
        # is), and on one core by the reading thread.
        full = "cannot write it: No space left on device"
        ro = "cannot open it: Read-only file system"
        long_table = record(DATA, 7, data_payload([config(5, list(range(0x0800, 0x0800 + 319)))],
                                                  [data(6)] * 20000))  # a table of 6.5 MB
        long_section = record(DATA, 8, data_payload([config(5, [0x0801] * 30000)],
                                                    [data(5, bytes(30000))]))  # 700 kB of dump
        cases = [
            ("the dump fills its card", self.LOG, {"res": "size=64k"}, {"res": full}),
            ("the CSV fills its card", self.LOG, {"csv": "size=64k"}, {"csv": full}),
            ("both fill their cards", self.LOG, {"res": "size=64k", "csv": "size=64k"},
             {"res": full, "csv": full}),
            ("a table too long to be held", D1 + long_table, {"csv": "size=1m"}, {"csv": full}),
            ("a dump line longer than the dump's writes", D1 + long_section,
             {"res": "size=256k"}, {"res": full}),
            ("the dump in a read-only directory", self.LOG, {"res": "ro"}, {"res": ro}),
            ("the CSV in a read-only directory", self.LOG, {"csv": "ro"}, {"csv": ro}),
            ("no directory for the CSV", self.LOG, {"csv": "missing"},
             {"csv": "cannot open it: No such file or directory"}),
        ]
        for name, log, mounts, reasons in cases:
            sound = self.SOUND if log is self.LOG else Run(log)
            self.assertEqual((sound.returncode, sound.err), (0, ""))
            for one_core in (False, True):
                with self.subTest(name, one_core=one_core):
                    r = Run(log, mounts=mounts, one_core=one_core)
                    self.assertLost(r, reasons, sound)

    def test_an_error_of_the_log_after_lost_lines(self):
        # The outputs that lost lines are named, then the log's own error,
        # which ends the run as it does without them.
        bad = bytearray(record(DATA, 9, b"\0"))
        bad[8] ^= 0x40
        r = Run(D1 + bytes(bad), plant={"res": "a FIFO"}, timeout=30)
        self.assertRegex(r.err, lost(r, {"res": "cannot open it: not a regular file"},
                                     msg_error(9, "CRC error")))
        self.assertEqual((r.returncode, r.out, r.csv), (1, D1_OUT, D1_CSV))
        r = Run(None, mounts={"csv": "missing"})
        self.assertRegex(r.err, lost(r, {"csv": "cannot open it: No such file or directory"},
                                     re.compile(r"MsgException: code - -1 text -  Could not open "
                                                r"file telemetry-parser\.cpp:\d+,\n\Z")))
        self.assertEqual((r.returncode, r.res, r.out), (1, "", ""))


class LongRecords(unittest.TestCase):
    """Records of thousands of data sections and values: the CSV view takes
    them in pieces while parsing goes on, and must still write each table
    whole, in order, or not at all."""

    IDS = list(range(0x0801, 0x0801 + 20))

    def big(self, time, sections, tail=b""):
        payload = data_payload([config(5, self.IDS)],
                               [data(5, bytes((n + i) % 256 for i in range(20)))
                                for n in range(sections)]) + tail
        table = "%d\\ID,%s,\n\n" % (time, ",".join("0x%X" % i for i in self.IDS))
        for n in range(sections):
            table += "%d,%s,\n" % (time + 50 * (n + 1), ",".join(str((n + i) % 256) for i in range(20)))
        return record(DATA, time, payload), table

    def test_tables_of_many_sections_are_written_whole_and_in_order(self):
        first, first_csv = self.big(100000, 5000)
        second, second_csv = self.big(900000, 4097)
        r = Run(D1 + first + second + D1)
        self.assertEqual((r.returncode, r.err), (0, ""))
        self.assertEqual(r.csv, D1_CSV + first_csv + second_csv + D1_CSV)
        self.assertEqual(r.out, D1_OUT + SUMMARY + "Interval 5 count 5000\n"
                         + SUMMARY + "Interval 5 count 4097\n" + D1_OUT)

    def test_an_error_late_in_a_long_record_leaves_its_table_unwritten(self):
        first, first_csv = self.big(100000, 5000)
        # interval 10 was configured by D1 only: its ID has no column here
        bad, _ = self.big(900000, 4500, tail=data(10, s32(5)))
        r = Run(D1 + first + bad + D1)
        self.assertRegex(r.err, msg_error(-1, "No such ID in Config: 0x2003"))
        self.assertEqual(r.csv, D1_CSV + first_csv)
        self.assertTrue(r.res.endswith("--- Data section. Interval 10 ---\n"
                                       "ID: 8195, Value = 5; \n"), r.res[-200:])
        self.assertEqual(r.out, D1_OUT + SUMMARY + "Interval 5 count 5000\n")

    def test_a_long_table_after_a_failing_record_is_not_written(self):
        # The record after the failing one, decoded meanwhile, makes a table
        # long enough to be written by its own thread once its turn comes:
        # that turn follows a failed record and must write nothing.
        bad, _ = self.big(900000, 15000, tail=data(10, s32(5)))
        ids = list(range(0x0800, 0x0800 + 319))
        after = record(DATA, 7, data_payload([config(5, ids)], [data(6)] * 20000))
        r = Run(D1 + bad + after)
        self.assertRegex(r.err, msg_error(-1, "No such ID in Config: 0x2003"))
        self.assertEqual((r.csv, r.out), (D1_CSV, D1_OUT))
        self.assertTrue(r.res.endswith("ID: 8195, Value = 5; \n"), r.res[-200:])


class OneCore(unittest.TestCase):
    """On one core the parser decodes every record on its reading thread,
    without worker threads: the same outputs and errors as on many."""

    def test_outputs_and_errors_as_on_all_cores(self):
        big = LongRecords().big
        first, _ = big(100000, 5000)
        failing, _ = big(900000, 4500, tail=data(10, s32(5)))
        bad_crc = bytearray(record(DATA, 9, b"\0"))
        bad_crc[8] ^= 0x40
        header = record(HEADER, 7, header_payload("Glider X", [
            description("Voltage", 0x1002, 3, 0.0, 0.01, "V")]))
        cases = [
            ("records of every kind", header + D1 + X + first + D1 + record(DATA, 3, b"\0")),
            ("an ID the record does not configure",
             D1 + record(DATA, 50000, data_payload([config(10, [0x2003])],
                                                   [data(10, s32(5)), data(5, u8(9) + s16(10))]))),
            ("an error late in a long record", D1 + first + failing + D1),
            ("a CRC error after good records", D1 + X + bytes(bad_crc) + X),
            ("a record refused for its cells",
             X + record(DATA, 1, data_payload([config(5, [0x3801] * 5000)], [data(5)] * 2000))),
        ]
        for name, log in cases:
            with self.subTest(name):
                many, one = Run(log), Run(log, one_core=True)
                self.assertEqual((one.returncode, one.out, one.err, one.res, one.csv),
                                 (many.returncode, many.out, many.err, many.res, many.csv))
                self.assertTrue(one.res)


class CraftedRecords(unittest.TestCase):
    """Records whose few bytes would make the reader hold or write without
    limit: each record may make at most 64 CSV cells and dump values a byte."""

    def check_refused(self, log, length):
        start = time.monotonic()
        r = Run(X + log, measure=True)
        elapsed = time.monotonic() - start
        self.assertRegex(r.err, msg_error(9, "Data record of %d bytes makes more than %d CSV "
                                             "cells and values, 64 a byte" % (length, 64 * length)))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.csv, "")  # the refused record's table is not written
        self.assertTrue(r.res.startswith(X_RES + RULE + "1\n"))  # earlier output stays
        self.assertLess(r.peak_kib, MEMORY_LIMIT_KIB * ALLOWANCE)
        # A dump line is at most 40 bytes a value (the widest: "ID: 65535, Value = " and a float).
        self.assertLess(r.sizes["res"], 64 * length * 40)
        self.assertLess(elapsed, 30)
        return r

    def test_rows_of_many_empty_cells(self):
        # 2,000 columns, then 5-byte sections of an interval that no config
        # lists: each would be a row of 2,001 empty cells, 400 cells a byte.
        ids = list(range(0x0800, 0x0800 + 2000))
        log = record(DATA, 1, data_payload([config(5, ids)], [data(6)] * 9600))
        r = self.check_refused(log, len(log))
        self.assertIn("--- Data section. Interval 6 ---\n\n", r.res)

    def test_values_that_take_no_bytes(self):
        # An ID of a reserved size code listed 5,000 times: every 5-byte
        # section would print 5,000 values, 1,000 a byte.
        log = record(DATA, 1, data_payload([config(5, [0x3801] * 5000)], [data(5)] * 2000))
        r = self.check_refused(log, len(log))
        self.assertIn("ID: 14337, Value = ; ID: 14337, Value = ; ", r.res)

    def test_long_sections_at_ever_later_places_of_their_records(self):
        # Record k holds k empty sections, then one of 10,000 values: memory
        # kept for a long section at one place must not add up over places.
        log = b"".join(record(DATA, k, data_payload([config(5, [0x3801] * 10000)],
                                                    [data(6)] * k + [data(5)]))
                       for k in range(200))
        r = Run(log, measure=True)
        self.assertEqual((r.returncode, r.err), (0, ""))
        # About 16 MB; under the sanitizers 57 to 69 MB, whose caches grow
        # with the decoding threads and with the load of the machine; 80 MB
        # more when what each place held added up.
        self.assertLess(r.peak_kib, MEMORY_LIMIT_KIB * ALLOWANCE)

    def test_sections_of_one_length_at_every_place_of_both_pieces(self):
        # Records of 256 sections of 256 values each, preceded by ever more
        # empty sections: slot after slot of both pieces the view is fed in
        # is given room for 256 values, which must not add up over the slots.
        cfg = [config(5, [0x3801] * 256)]

        def later(k):
            return record(DATA, k, data_payload(cfg, [data(6)] * k + [data(5)] * 256))
        # three hand-overs: the records after it start in the other piece
        flip = record(DATA, 0, data_payload(cfg, [data(5)] * 256 + [data(6)] + [data(5)] * 256))
        places = [later(k) for k in range(0, 4096, 256)]
        r = Run(b"".join(places) + flip + b"".join(places), measure=True)
        self.assertEqual((r.returncode, r.err), (0, ""))
        # About 30 MB, 80 MB under the sanitizers; 90 and 150 MB when the
        # slots keep what they held.
        self.assertLess(r.peak_kib, MEMORY_LIMIT_KIB * ALLOWANCE)

    def test_a_record_of_the_largest_size_just_within_the_bound(self):
        # 319 columns and 5-byte sections of an interval no config lists:
        # 320 cells for 5 bytes, a table of 27 MB held until the record ends.
        ids = list(range(0x0800, 0x0800 + 319))
        sections = (415420 - 15 - 1 - 3 - 2 * len(ids)) // 5
        log = record(DATA, 1, data_payload([config(5, ids)], [data(6)] * sections))
        r = Run(log, measure=True)
        self.assertEqual((r.returncode, r.err), (0, ""))
        self.assertEqual(r.out, SUMMARY + "Interval 5 count 0\nInterval 6 count %d\n" % sections)
        empty = "," * len(ids) + "\n"
        self.assertEqual(r.csv, "1\\ID," + "".join("0x%X," % i for i in ids) + "\n\n"
                         + "".join("%d," % (1 + 100 * n) + empty for n in range(1, sections + 1)))
        # The table's text and little more: 80 MB when it grows by copies.
        self.assertLess(r.peak_kib, MEMORY_LIMIT_KIB * ALLOWANCE)

    def test_long_tables_of_records_in_a_row(self):
        # Records of 6 MB tables each, one after the other: while one is
        # written the next ones are decoded, and must not all hold theirs.
        ids = list(range(0x0800, 0x0800 + 319))
        log = b"".join(record(DATA, k, data_payload([config(5, ids)], [data(6)] * 20000))
                       for k in range(12))
        r = Run(log, measure=True)
        self.assertEqual((r.returncode, r.err), (0, ""))
        self.assertEqual(r.out.count("Interval 6 count 20000\n"), 12)
        self.assertEqual(r.sizes["csv"], sum(len("%d\\ID," % k) + 6 * len(ids) + 2 for k in range(12))
                         + sum(len("%d," % (k + 100 * n)) + len(ids) + 1
                               for k in range(12) for n in range(1, 20001)))
        # About 21 MB, 50 MB under the sanitizers; 50 MB when the records
        # decoded meanwhile hold their tables.
        self.assertLess(r.peak_kib, MEMORY_LIMIT_KIB * ALLOWANCE // 2)

    def test_a_record_just_within_the_bound_is_parsed(self):
        # 31 values in each 5-byte section with one column: 32 + 31 cells and
        # values for 5 bytes, below 64 a byte over the whole record.
        log = record(DATA, 1, data_payload([config(5, [0x3801] * 31)], [data(5)] * 100))
        r = Run(log)
        self.assertEqual((r.returncode, r.err), (0, ""))
        self.assertEqual(r.csv.count("\n"), 102)


if __name__ == "__main__":
    unittest.main()

"""hx420_isp's command line: options, usage, banner and exit codes."""
import os
import unittest

from isptest import HX420_ISP, LpcChip, PARTS, fw_file, image, run_isp
from hx420test import TempDir, sandbox_run

USAGE = (b"Usage: \n -h,--help         output this screen and exit\n -v,--verbose\t\tverbose mode (-v -v for debug)\n"
         b" -s,--version      output versioninfo and exit\n -d,--device       devicename for serial interface\n"
         b" -f,--forcedirect  target is directly connected to tty\n --writebootloader=target,filename\n"
         b"                   write *.fw-filename to taget\n --reinvokeisp     transmit FRAMEID_REVOKEISP at start\n"
         b" --retries         retries for NXP-ISP connect\n --readfile=target,address,length[,filename]\n"
         b"                   read memory to file via NXP-ISP\n --writefile=target,filename\n"
         b"                   write filename to taget via NXP-ISP\n -p,--progress=filename\n"
         b"                   <TODO>\nReturncodes:\n             0     success\n             1     unspecified error\n"
         b"             2     serial error\n             3     file error\n             4     target error\n")
VERSION_LINE = b"Version: 1.08, Release: Oct 27 2014\n"


class Exactly(bytes):
    """The whole of standard error, where a plain text is a part of it."""


class CommandLine(unittest.TestCase):
    def test_usage_banner_and_option_errors(self):
        long_name = "f" * 300
        cases = [
            # arguments, exit code, usage shown, banner alone, text on standard error
            # an option that ends the reading keeps every message on standard
            # error; once the options are read only errors with -v reach it
            ([], 1, True, False, Exactly(b"")),
            (["-h"], 1, True, False, Exactly(b"Result: 1\n")),
            (["-p", "progress.txt"], 1, True, False, Exactly(b"Result: 1\n")),
            (["--bogus"], 1, True, False, b"unrecognized option"),
            (["-s"], 1, False, True, Exactly(b"Result: 1\n")),
            (["-d", "/dev/null"], 0, False, False, Exactly(b"")),
            (["-v", "--writefile=0x61,x.bin"], 1, True, False, b"missing devicename for serial interface\n\n"),
            (["-d", "/dev/null", "--retries=abc"], 1, True, False, b"parse error option for --retries: 'abc'\n"),
            (["-d", "/dev/null", "-o", "zz"], 1, True, False, b"parse error option for --ownaddress: 'zz'\n"),
            (["-d", "/dev/null", "--readfile=0x61,0"], 1, True, False,
             b"parse error option for --readfile: '0x61,0'\n"),
            (["-d", "/dev/null", "--writefile=0x61"], 1, True, False,
             b"parse error option for --writefile: '0x61'\n"),
            (["-d", "/dev/null", "--writebootloader=x,a.fw"], 1, True, False,
             b"parse error option for --writebootloader: 'x,a.fw'\n"),
            (["-d", "/dev/null", "--writefile=0x61," + long_name], 1, True, False,
             b"parse error option for --writefile"),
            # white space before a file name is skipped; the name ends at the next
            (["-v", "-d", "/dev/null", "--writefile=0x61, /nonexistent/a.bin b"], 3, False, False,
             b"Error open file: '/nonexistent/a.bin'\n"),
            (["-v", "-d", "/dev/null", "--readfile=0x61,0,64,\t/nonexistent/a.bin"], 3, False, False,
             b"Error open file: '/nonexistent/a.bin'\n"),
        ]
        for args, code, usage, banner, err in cases:
            with self.subTest(args=args):
                r = run_isp(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                if isinstance(err, Exactly):
                    self.assertEqual(r.stderr, err)
                else:
                    self.assertIn(err, r.stderr)
                if usage:
                    self.assertTrue(r.stdout.endswith(USAGE), r.stdout)
                    self.assertIn(b"the hx420 project", r.stdout.split(b"\n")[0])
                    self.assertIn(b"2014", r.stdout.split(b"\n")[0])
                    self.assertEqual(r.stdout.split(b"\n")[1] + b"\n", VERSION_LINE)
                elif banner:
                    lines = r.stdout.split(b"\n")
                    self.assertEqual(len(lines), 3)
                    self.assertIn(b"hx420_isp", lines[0])
                    self.assertEqual(lines[1] + b"\n", VERSION_LINE)
                else:
                    self.assertEqual(r.stdout, b"")

    def test_numbers_are_taken_whole_and_within_their_field(self):
        # An address beyond 16 bits or below 0 would reach the link cut to
        # another controller's; a negative length would ask for 4 GiB. Each
        # such number is a bad option: usage, exit 1, the port never opened,
        # and the output file left as it was.
        with TempDir() as tmp:
            img = tmp.file("image.bin", image(1000))
            fw = tmp.file("hk.fw", fw_file(0x2001, image(1000)))
            out = tmp.file("out.bin", b"keep me")
            good = "--writefile=0x61,%s" % img
            cases = [
                # option, its value, an operation read before it
                ("writefile", "0x10061,%s" % img, None),
                ("writefile", "-65439,%s" % img, None),
                ("writefile", "0x61x,%s" % img, None),
                ("writefile", "99999999999999999999,%s" % img, None),
                ("writebootloader", "0x10061,%s" % fw, None),
                ("readfile", "0x10061,0,64,%s" % out, None),
                ("readfile", "0x61,0,-4,%s" % out, None),
                ("readfile", "0x61,0x100000000,64,%s" % out, None),
                ("readfile", "0x61,0,0x100000004,%s" % out, None),
                ("readfile", "0x61,0,64x,%s" % out, None),
                ("readfile", "0x61,0x,64,%s" % out, None),
                ("readfile", "0x61,,64,%s" % out, None),
                ("readfile", "0x61,08,64,%s" % out, None),
                ("readfile", "+-0x61,0,64,%s" % out, None),
                ("readfile", "0x61,+,64,%s" % out, None),
                ("readfile", "0x61,0,64 ,%s" % out, None),
                ("ownaddress", "0x10001", good),
                ("ownaddress", "-65535", good),
                ("ownaddress", "", good),
                ("ownaddress", "1 ", good),
                ("retries", "-1", good),
                ("retries", "4294967297", good),
                ("retries", "+-5", good),
                ("retries", "-0", good),
                ("retries", " ", good),
                ("retries", "5x", good),
                ("retries", "0x10", good),  # decimal only
            ]
            for option, value, before in cases:
                with self.subTest(option=option, value=value), \
                        LpcChip(PARTS["LPC1758"], crystal_khz=4000) as chip:
                    args = ["-vvvv", "-d", chip.tty] + ([before] if before else []) + ["--%s=%s" % (option, value)]
                    r = run_isp(*args)
                    self.assertEqual(r.returncode, 1, r.stderr[-2000:])
                    self.assertIn(b"parse error option for --%s: '%s'\n" % (option.encode(), value.encode()),
                                  r.stderr)
                    self.assertTrue(r.stdout.endswith(USAGE))
                    self.assertNotIn(b"Open device", r.stderr)
                    self.assertEqual(chip.log, [])
                    self.assertEqual(bytes(chip.flash[:1000]), b"\xff" * 1000)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), b"keep me")

    def test_numbers_take_leading_blanks_and_a_sign(self):
        # As "%i" and "%u" read them: white space and one sign may come
        # before each number; the run does what the plain spelling does.
        with TempDir() as tmp:
            data = image(1000)
            img = tmp.file("image.bin", data)
            with LpcChip(PARTS["LPC1758"], crystal_khz=4000) as chip:
                r = run_isp("-d", chip.tty, "-o", "+0x50", "--retries=+2", "--writefile= +0x61,%s" % img)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(bytes(chip.flash[:1000]), data)
                for spelled in ("+0x61,+0,\t64", " 0x61, 0,+64", "0141,-0,+0100"):
                    with self.subTest(spelled=spelled):
                        back = os.path.join(tmp.path, "back.bin")
                        r = run_isp("-d", chip.tty, "--retries= 2", "--reinvokeisp",
                                    "--readfile=%s,%s" % (spelled, back))
                        self.assertEqual(r.returncode, 0, r.stderr)
                        with open(back, "rb") as f:
                            self.assertEqual(f.read(), data[:64])

    def test_errors_reach_syslog_and_stderr_only_with_verbose(self):
        r = sandbox_run([HX420_ISP, "--writefile=0x61,x.bin"])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"")
        texts = [(l.priority, l.ident, l.text.rstrip("\n")) for l in r.syslog]
        self.assertIn((8 + 3, "hx420_isp", "missing devicename for serial interface"), texts)
        self.assertIn((8 + 5, "hx420_isp", "Result: 1"), texts)

    def test_a_long_device_name_is_cut(self):
        name = "/tmp/" + "d" * 300
        r = run_isp("-v", "-d", name, "--readfile=0x61,0,64")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"Can't open device: %s\n" % name[:255].encode(), r.stderr)

    def test_a_device_that_is_no_terminal_is_refused_and_left_as_it_was(self):
        # A device name mistyped into a file: each operation refuses it as a
        # device that cannot be opened, and writes nothing into it.
        with TempDir() as tmp:
            typo = tmp.file("ttyS0", b"keep me")
            data = image(1000)
            cases = [
                (["--readfile=0x61,0,64"], 2),
                (["--writefile=0x61,%s" % tmp.file("image.bin", data)], 2),
                (["-f", "--writefile=0x61,%s" % tmp.file("image.bin", data)], 2),
                (["--writebootloader=0x60,%s" % tmp.file("switch.fw", fw_file(0x2000, data))], 4),
            ]
            for args, code in cases:
                with self.subTest(args=args[0]):
                    r = run_isp("-v", "-d", typo, "--retries=1", *args)
                    self.assertEqual(r.returncode, code, r.stderr)
                    self.assertIn(b"Can't open device: %s\n" % typo.encode(), r.stderr)
                    self.assertEqual(r.stdout, b"")
                    with open(typo, "rb") as f:
                        self.assertEqual(f.read(), b"keep me")

    def test_the_later_operation_wins(self):
        with TempDir() as tmp:
            data = image(1000)
            path = tmp.file("image.bin", data)
            with LpcChip(PARTS["LPC1758"], crystal_khz=4000) as chip:
                r = run_isp("-v", "-d", chip.tty, "--writebootloader=0x60,%s" % path,
                            "--writefile=0x61,%s" % path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(b"HeaderCRC", r.stderr)
                self.assertEqual(bytes(chip.flash[:1000]), data)
            r = run_isp("-v", "-d", "/dev/null", "--writefile=0x61,%s" % path,
                        "--writebootloader=0x60,%s" % path)
            self.assertEqual(r.returncode, 3)
            self.assertIn(b"Error HeaderLength", r.stderr)


if __name__ == "__main__":
    unittest.main()

"""Syslog lines, standard output and standard error of the library's logging
and of the serial tools' diagnostic output, read through the sandbox's /dev/log."""
import unittest

from hx420test import program, sandbox_run

PROBE = program("tests", "foundation", "log_probe")
LOCAL0_INFO = 134  # facility local0, level info
USER = 8


class LibraryLogging(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.r = sandbox_run([PROBE, "library"])
        assert cls.r.returncode == 0, cls.r.err

    def test_lines_arrive_with_priority_134_and_no_openlog_identity(self):
        texts = [(l.priority, l.ident, l.pid, l.text) for l in self.r.syslog]
        self.assertEqual(texts[0], (LOCAL0_INFO, "log_probe", None, "hello 5"))
        self.assertEqual(texts[1], (LOCAL0_INFO, "log_probe", None, "from a string x"))
        self.assertEqual(len(self.r.syslog), 5)

    def test_long_text_is_cut_to_255_characters(self):
        self.assertEqual(self.r.syslog[2].text, "L" * 255)

    def test_error_log_appends_the_errno_text(self):
        self.assertEqual(self.r.syslog[3].text, "open Error: No such file or directory")
        self.assertEqual(self.r.syslog[3].priority, LOCAL0_INFO)

    def test_line_logger_writes_stdout_and_syslog_unchanged(self):
        self.assertEqual(self.r.out, "100% 7\n")
        self.assertEqual(self.r.syslog[4].text, "100% 7\n")


class DiagnosticOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.r = sandbox_run([PROBE, "debug"])
        assert cls.r.returncode == 0, cls.r.err
        cls.values = dict(line.split("=", 1) for line in cls.r.out.splitlines() if "=" in line
                          and not line.startswith("before"))

    def test_nothing_before_init(self):
        self.assertIn("before-init printf=-1 level=-1 log=-1", self.r.out)

    def test_return_values(self):
        self.assertEqual(self.values, {
            "init": "7", "set": "4 4", "level6": "0", "level4": "7", "level3": "7", "clamp": "7",
            "level7": "12", "long": "1500", "empty": "0"})

    def test_standard_error_honours_its_threshold_and_the_cut(self):
        self.assertEqual(self.r.err, "edge 4\nloud 3\nstderr only\n" + "D" * 1021)

    def test_syslog_honours_its_threshold_and_adds_a_line_feed(self):
        got = [(l.priority, l.ident, l.text) for l in self.r.syslog]
        name = "twenty-character"  # the first 16 characters of the name
        self.assertEqual(got, [(USER | 4, name, "edge 4\n\n"), (USER | 3, name, "loud 3\n\n"),
                               (USER | 3, name, "D" * 1021 + "\n")])
        self.assertTrue(all(l.pid is not None for l in self.r.syslog))


if __name__ == "__main__":
    unittest.main()

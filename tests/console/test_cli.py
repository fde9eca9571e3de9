"""The shared_test program from outside: usage, the option library's errors,
the configuration file and the exit status, run in the sandbox."""
import os
import re
import unittest

from hx420test import TempDir, program, sandbox_run

SHARED_TEST = program("shared_test", "shared_test")
GENERAL_INI = "[dirs]\nsdcard_internal=/run/card\n"

def run(*args):
    return sandbox_run([SHARED_TEST] + list(args), general_ini=GENERAL_INI, syslog=False)


class Usage(unittest.TestCase):
    def test_help_prints_every_option_and_nothing_else_happens(self):
        r = run("--time", "/nonexistent", "--help", "--config", "/nonexistent.ini", "-j", "x")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.err, "")
        lines = [l.split() for l in r.out.splitlines() if l.startswith("  ")]
        names = [l[0] if l[0].startswith("--") else l[2] for l in lines]
        self.assertEqual(names, ["--help", "--verbose", "--config", "--json", "--json-fm", "--mount",
                                 "--time", "--format", "--parse-log", "--daemon-comm", "--lang"])
        for text in ("Generic options:", "Configuration:", "-h [ --help ]", "produce help message",
                     "-v [ --verbose ] arg (=2)", "set debug level",
                     "name of a file of a configuration.", "call json filemanagement test",
                     "test mount/umount/remount", "test date/time", "-d [ --daemon-comm ] arg",
                     "test language", "call json test\n", "test format\n", "test parse-log\n",
                     "test daemon-comm\n"):
            self.assertIn(text, r.out)
        self.assertTrue(r.out.endswith("\n\n"))

    def test_no_arguments_does_nothing_and_succeeds(self):
        r = run()
        self.assertEqual((r.returncode, r.out, r.err), (0, "", ""))
        r = run("--verbose", "7")
        self.assertEqual((r.returncode, r.out, r.err), (0, "", ""))


class OptionErrors(unittest.TestCase):
    def test_errors_of_the_option_library_end_the_run_with_status_1(self):
        cases = [
            (["--json", "a", "--json", "b"], "option '--json' cannot be specified more than once"),
            (["-j", "a", "--json", "b"], "option '--json' cannot be specified more than once"),
            (["request.json"], "unrecognised option 'request.json'"),
            (["a", "b", "c"], "unrecognised option 'a'"),
            (["a", "b", "c", "d"], "too many positional options have been specified on the "
                                   "command line"),
            (["--js", "a"], "option '--js' is ambiguous and matches '--json', and '--json-fm'"),
            (["--multi", "a"], "unrecognised option '--multi'"),
            (["--json"], "the required argument for option '--json' is missing"),
            (["-v", "two"], "the argument ('two') for option '--verbose' is invalid"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.err, "error: " + text + "\n")
                self.assertEqual(r.out, "")


class LostStandardOutput(unittest.TestCase):
    def test_lines_that_standard_output_does_not_take_end_the_run_with_status_1(self):
        # The lines go to a device that is always full, or nowhere (standard
        # output closed); with no line to write, nothing is lost.
        lost = "lines lost from standard output: cannot write it"
        cases = [
            # Written line by line (std::endl): the reason is not kept.
            (["--help"], ">/dev/full", 1, lost + "\n"),
            (["--lang", "x"], ">/dev/full", 1, lost + "\n"),
            (["--lang", "x"], ">&-", 1, lost + "\n"),
            ([], ">/dev/full", 0, ""),
        ]
        for args, redirect, code, err in cases:
            with self.subTest(args=args, redirect=redirect):
                r = sandbox_run(["sh", "-c", '"$@" ' + redirect, "sh", SHARED_TEST] + args,
                                general_ini=GENERAL_INI, syslog=False)
                self.assertEqual((r.returncode, r.err), (code, err))


class InputLargerThanAny(unittest.TestCase):
    """A request or configuration file larger than any real one (16 MiB) is
    refused with that reason and status 1, read no further than the bound."""

    def test_every_file_the_console_reads_is_bounded(self):
        msg = "MsgException: code - 1793 text -  "
        cases = [
            ("--json", "TestJson:\n{}\n", msg + "Error parsing file {}: {} test-json\\.cpp:\\d+"),
            ("--json-fm", "", msg + "Error parsing file {}: {} test-json\\.cpp:\\d+"),
            ("--time", "", msg + "Error parsing file {}: {} test-json\\.cpp:\\d+"),
            ("--mount", "", msg + "Error parsing {}: {} test-mount\\.cpp:\\d+"),
            ("--config", "", "error: can not read config file: {}: {}"),
        ]
        with TempDir() as tmp:
            big = tmp.file("big")
            os.truncate(big, (16 << 20) + 1)  # sparse: costs nothing to make
            for option, out, err in cases:
                with self.subTest(option=option):
                    r = run(option, big)
                    self.assertEqual((r.returncode, r.out), (1, out.format(big)))
                    self.assertRegex(r.err, "^" + err.format(re.escape(big),
                                                             "larger than the limit of 16 MiB")
                                     + ",?\n\\Z")


class PlaceholdersInUserInput(unittest.TestCase):
    """Input holding the option library's placeholders ("%value%", ...) is
    reported like any other, instead of looping for ever."""

    def test_reported_through_the_error_handler_within_seconds(self):
        with TempDir() as tmp:
            cases = [
                (["-v%value%"], "the argument ('%value%') for option '--verbose' is invalid"),
                (["--x%canonical_option%"], "unrecognised option '--x%canonical_option%'"),
                (["-c", tmp.file("a.ini", "a%canonical_option%=1\n")],
                 "unrecognised option 'a%canonical_option%'"),
                (["-c", tmp.file("b.ini", "%invalid_line%\n")],
                 "the options configuration file contains an invalid line '%invalid_line%'"),
                (["--js=%canonical_option%"],
                 "option '--js=%canonical_option%' is ambiguous and matches '--json', and '--json-fm'"),
            ]
            for args, text in cases:
                with self.subTest(args=args):
                    r = sandbox_run([SHARED_TEST] + args, general_ini=GENERAL_INI, syslog=False,
                                    timeout=20)
                    self.assertEqual((r.returncode, r.out, r.err), (1, "", "error: " + text + "\n"))


class ConfigurationFile(unittest.TestCase):
    def test_file_that_cannot_be_opened_is_reported_and_the_run_goes_on(self):
        for name in ("/nonexistent/hx420.ini", "/etc"):
            with self.subTest(name=name):
                r = run("--config", name)
                self.assertEqual((r.returncode, r.out), (0, ""))
                self.assertEqual(r.err, "can not open config file: %s\n" % name)

    def test_file_with_settings_is_refused_before_any_test(self):
        with TempDir() as tmp:
            cases = [
                ("# only comments\n[section]\n\n", 0, ""),
                ("json=/run/request.json\n", 1, "error: unrecognised option 'json'\n"),
                ("not a setting\n", 1, "error: the options configuration file contains an "
                                       "invalid line 'not a setting'\n"),
            ]
            for text, rc, err in cases:
                with self.subTest(text=text):
                    path = tmp.file("console.ini", text)
                    r = run("-c", path)
                    self.assertEqual((r.returncode, r.out, r.err), (rc, "", err))

    def test_file_is_read_before_the_tests_whatever_the_order(self):
        r = run("--json", "/run/request.json", "--config", "/nonexistent/hx420.ini")
        self.assertTrue(r.err.startswith("can not open config file: /nonexistent/hx420.ini\n"),
                        r.err)


class Order(unittest.TestCase):
    def test_tests_given_before_json_still_run_after_it(self):
        # json runs first whatever the order given, and its missing request
        # file ends the run before the other test starts.
        for first in (["--time", "/nonexistent/time.json"], ["--parse-log", "/nonexistent/flight.log"]):
            with self.subTest(first=first[0]):
                r = run(*first, "--json", "/nonexistent/request.json")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.out, "TestJson:\n/nonexistent/request.json\n")
                self.assertTrue(r.err.startswith("MsgException: code - 1793 text -  Error parsing file "
                                                 "/nonexistent/request.json: "), r.err)


if __name__ == "__main__":
    unittest.main()

"""The "format" and "lang" tests of shared_test, run in the sandbox: the
format test's refusal, and the language test with no catalogue, with an
English catalogue compiled at build time, and without settings."""
import os
import unittest

from hx420test import BUILD, TempDir, program, sandbox_run

SHARED_TEST = program("shared_test", "shared_test")
CARD = os.path.join(BUILD, "tests", "lang", "card")  # made by tests/lang
TOO_FEW = ("error: boost::too_few_args: format-string referred to more arguments than were "
           "passed\n")


def run(*args, card=CARD, ini=True):
    general_ini = "[dirs]\nsdcard_internal=%s\n" % card if ini else None
    return sandbox_run([SHARED_TEST] + list(args), general_ini=general_ini, syslog=False)


class Format(unittest.TestCase):
    def test_format_is_refused_before_anything_is_written_and_ends_the_run(self):
        for args in (["--format", "x"], ["-f", ""], ["--lang", "x", "--format", "y"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual((r.returncode, r.out, r.err), (1, "", TOO_FEW))


class Lang(unittest.TestCase):
    def test_function_translated_through_the_settings_locale_directory(self):
        with TempDir() as empty:
            os.makedirs(os.path.join(empty.path, "locale"))
            cases = [
                (CARD, "generated\nControl function\n"),
                (empty.path, "generated\nFunction\n"),
                ("/nonexistent/card", "generated\nFunction\n"),
            ]
            for card, out in cases:
                with self.subTest(card=card):
                    r = run("--lang", "ignored", card=card)
                    self.assertEqual((r.returncode, r.out, r.err), (0, out, ""))

    def test_settings_that_cannot_be_read_end_the_test(self):
        r = run("-l", "x", ini=False)
        self.assertEqual((r.returncode, r.out), (1, ""))
        self.assertEqual(r.err, "error: /etc/daemons/general.ini: cannot open file\n")


if __name__ == "__main__":
    unittest.main()

"""The "format" and "lang" tests of shared_test, run in the sandbox: the
format test's refusal, and the language test with no catalogue, with an
English catalogue compiled at build time, with one that is damaged or no
regular file, and without settings."""
import os
import unittest

from catalogue import REASONS, damaged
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

    def test_catalogue_that_cannot_be_used_is_named_and_the_word_stays(self):
        en_us = "/run/card/locale/en_US/LC_MESSAGES/base.mo"
        cases = [(damage, {en_us: damaged(os.path.join(CARD, en_us[10:]), damage)}, None, reason)
                 for damage, reason in REASONS.items()]
        mkdir = "mkdir -p %s && " % os.path.dirname(en_us)
        cases += [
            ("FIFO whose writer never ends", {},
             mkdir + "mkfifo %s && { sleep 3600 > %s 2>/dev/null & }" % (en_us, en_us),
             "not a regular file"),
            ("larger than the bound", {}, mkdir + "truncate -s 16777217 " + en_us,
             "larger than the limit of 16 MiB"),
        ]
        for name, put, make, reason in cases:
            with self.subTest(name):
                cmd = [SHARED_TEST, "--lang", "x"]
                if make:
                    cmd = ["sh", "-c", make + ' && exec "$@"', "sh"] + cmd
                r = sandbox_run(cmd, general_ini="[dirs]\nsdcard_internal=/run/card\n", put=put,
                                timeout=30)
                line = "Message catalogue %s not used: %s" % (en_us, reason)
                self.assertEqual((r.returncode, r.out, r.err), (0, "generated\nFunction\n", line + "\n"))
                self.assertEqual([(l.priority, l.text) for l in r.syslog], [(134, line)])

    def test_settings_that_cannot_be_read_end_the_test(self):
        r = run("-l", "x", ini=False)
        self.assertEqual((r.returncode, r.out), (1, ""))
        self.assertEqual(r.err, "error: /etc/daemons/general.ini: cannot open file\n")


if __name__ == "__main__":
    unittest.main()

"""The translator made from the daemon settings (catalogue directory) and a
general settings record (language), with catalogues compiled from the .po
files beside this script, run in the sandbox; and catalogues on the card that
are damaged or no regular files, which are passed over and logged."""
import os
import unittest

from catalogue import REASONS, damaged
from hx420test import BUILD, program, sandbox_run

PROBE = program("tests", "lang", "translator_probe")
CARD = os.path.join(BUILD, "tests", "lang", "card")
LOCAL0_INFO = 134


def run(*args, card=CARD):
    r = sandbox_run([PROBE] + list(args), general_ini="[dirs]\nsdcard_internal=%s\n" % card,
                    syslog=False)
    return r.returncode, r.out.split("\n")[:-1]


def catalogue(locale):
    return os.path.join(CARD, "locale", locale, "LC_MESSAGES", "base.mo")


def run_card(args, put=None, make=None):
    """Runs the probe on a card at /run/card in the sandbox, with the files
    of put (path below the card: content) and after the shell command make;
    returns the status, the lines and the syslog lines (priority, text)."""
    items = {"/run/card/" + name: content for name, content in (put or {}).items()}
    cmd = [PROBE] + list(args)
    if make:
        cmd = ["sh", "-c", make + ' && exec "$@"', "sh"] + cmd
    r = sandbox_run(cmd, general_ini="[dirs]\nsdcard_internal=/run/card\n", put=items, timeout=30)
    return r.returncode, r.out.split("\n")[:-1], [(l.priority, l.text) for l in r.syslog]


def not_used(locale, reason):
    return (LOCAL0_INFO, "Message catalogue /run/card/locale/%s/LC_MESSAGES/base.mo not used: %s"
            % (locale, reason))


class Translations(unittest.TestCase):
    def test_language_of_the_record_chooses_locale_and_catalogue(self):
        cases = [
            # language, texts, expected lines after the locale line
            (3, "fr_FR", ["Function", "Mixer", "Servo", ""],
             ["Fonction", "M\u00e9langeur", "Servo", ""]),
            # the language alone (de) when there is no de_DE catalogue
            (1, "de_DE", ["Function", "Servo", "Mixer"], ["Funktion", "Servo (Ausgang)", "Mixer"]),
            (0, "en_US", ["Function", "Mixer"], ["Control function", "Mixer"]),
            # no catalogue for Turkish: every text unchanged
            (2, "tr_TR", ["Function", "M\u00e9langeur"], ["Function", "M\u00e9langeur"]),
            # a value without a locale name is English
            (7, "en_US", ["Function"], ["Control function"]),
            (255, "en_US", ["Function"], ["Control function"]),
        ]
        for language, locale, texts, expected in cases:
            with self.subTest(language=language):
                rc, lines = run(str(language), "--", *texts)
                self.assertEqual(rc, 0, lines)
                self.assertEqual(lines, ["locale: %s.utf-8" % locale] + expected)

    def test_missing_catalogue_directory_is_no_error(self):
        rc, lines = run("3", "--", "Function", "Mixer", card="/nonexistent/card")
        self.assertEqual((rc, lines), (0, ["locale: fr_FR.utf-8", "Function", "Mixer"]))

    def test_language_is_fixed_by_the_first_init(self):
        rc, lines = run("0", "3", "--", "Function")
        self.assertEqual((rc, lines), (0, ["locale: en_US.utf-8", "Control function"]))
        rc, lines = run("3", "0", "--", "Function")
        self.assertEqual((rc, lines), (0, ["locale: fr_FR.utf-8", "Fonction"]))

    def test_global_locale_replaced_afterwards_gives_the_text_in_ascii(self):
        rc, lines = run("3", "--classic", "M\u00e9langeur")
        self.assertEqual((rc, lines), (0, ["Mlangeur"]))

    def test_threads_translate_at_once(self):
        rc, lines = run("3", "--threads", "Mixer", "M\u00e9langeur")
        self.assertEqual((rc, lines), (0, ["threads ok"]))


class CataloguesFromTheCard(unittest.TestCase):
    EN_US = "locale/en_US/LC_MESSAGES/base.mo"

    def test_damaged_catalogue_is_used_as_a_missing_one_and_logged(self):
        for damage, reason in REASONS.items():
            with self.subTest(damage):
                rc, lines, log = run_card(["0", "--", "Function", "Mixer"],
                                          put={self.EN_US: damaged(catalogue("en_US"), damage)})
                self.assertEqual((rc, lines), (0, ["locale: en_US.utf-8", "Function", "Mixer"]))
                self.assertEqual(log, [not_used("en_US", reason)])

    def test_damaged_catalogue_of_the_country_gives_way_to_the_language(self):
        with open(catalogue("de"), "rb") as f:
            de = f.read()
        rc, lines, log = run_card(["1", "--", "Function"], put={
            "locale/de_DE/LC_MESSAGES/base.mo": damaged(catalogue("fr_FR"), "hash size 2"),
            "locale/de/LC_MESSAGES/base.mo": de})
        self.assertEqual((rc, lines), (0, ["locale: de_DE.utf-8", "Funktion"]))
        self.assertEqual(log, [not_used("de_DE", "hash table of size 2")])

    def test_catalogue_that_is_no_regular_file_or_too_large_is_not_read(self):
        path = "/run/card/" + self.EN_US
        make_dir = "mkdir -p %s && " % os.path.dirname(path)
        cases = [
            ("FIFO", "mkfifo " + path, "not a regular file"),
            ("FIFO whose writer never ends",
             "mkfifo %s && { sleep 3600 > %s 2>/dev/null & }" % (path, path), "not a regular file"),
            ("device", "ln -s /dev/zero " + path, "not a regular file"),
            ("larger than the bound", "truncate -s 16777217 " + path,
             "larger than the limit of 16 MiB"),
        ]
        for name, make, reason in cases:
            with self.subTest(name):
                rc, lines, log = run_card(["0", "--", "Function"], make=make_dir + make)
                self.assertEqual((rc, lines), (0, ["locale: en_US.utf-8", "Function"]))
                self.assertEqual(log, [not_used("en_US", reason)])


if __name__ == "__main__":
    unittest.main()

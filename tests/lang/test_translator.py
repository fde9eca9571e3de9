"""The translator made from the daemon settings (catalogue directory) and a
general settings record (language), with catalogues compiled from the .po
files beside this script, run in the sandbox."""
import os
import unittest

from hx420test import BUILD, program, sandbox_run

PROBE = program("tests", "lang", "translator_probe")
CARD = os.path.join(BUILD, "tests", "lang", "card")


def run(*args, card=CARD):
    r = sandbox_run([PROBE] + list(args), general_ini="[dirs]\nsdcard_internal=%s\n" % card,
                    syslog=False)
    return r.returncode, r.out.split("\n")[:-1]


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


if __name__ == "__main__":
    unittest.main()

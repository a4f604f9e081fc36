#!/usr/bin/env python3
"""The translation check names each text a language file lacks, and knows
every way the code marks a text: T(), the SetTranslated* calls, helpers that
pass a caption on, tables walked by a loop, and control entries of the
[Translations] section. Each case runs the checker on a small source tree."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECKER = os.path.join(ROOT, "scripts", "check-translations.py")

SOURCE = r'''
void TWindow::Build()
{
  auto make = [this](const QString &AName, const QString &ACaption, int AIcon) {
    auto *action = new QAction(this);
    action->setObjectName(AName);
    SetTranslatedText(action, "text", ACaption);
    return action;
  };
  actOpen = make(u"actOpen"_s, u"Open list"_s, 1);
  edFilter->setObjectName(u"edFilter"_s);
  SetTranslatedText(edFilter, "placeholderText", u"Search string"_s);
  SetTranslatedItems(cmbUnit, {u"seconds"_s, u"minutes"_s});
  const QStringList levels = {u"Debug"_s, u"Fatal"_s};
  for (const QString &level : levels)
    cmbLevel->addItem(T(level));
  Log(T(u"Loaded %d computers "
        u"from %s"_s));
  setWindowTitle(T(u"[weird] = text"_s));
  QString notMarked = u"Not a text for people"_s; // no lookup: no entry needed
}
'''

GERMAN = '''\ufeff[Metadata]
LanguageName=German
LanguageCode=de
[Translations]
Window.edFilter.TextHint=Suchbegriff
[Messages]
Open list=Liste öffnen
seconds=Sekunden
minutes=Minuten
Debug=Debug
Fatal=Schwerwiegend
Loaded %d computers from %s=%d Computer aus %s geladen
{LB}weird] {EQ} text=seltsam
'''

ENGLISH = '''[Metadata]
LanguageName=English
LanguageCode=en
'''


class TranslationCheckTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="pp-translations-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.tmp]))
        os.makedirs(os.path.join(self.tmp, "src", "app"))
        os.makedirs(os.path.join(self.tmp, "data", "languages"))
        self.write("src/app/Window.cpp", SOURCE)
        self.write("data/languages/German.lng", GERMAN)
        self.write("data/languages/English.lng", ENGLISH)

    def write(self, relative, text):
        with open(os.path.join(self.tmp, relative), "w", encoding="utf-8") as f:
            f.write(text)

    def replace(self, relative, old, new):
        with open(os.path.join(self.tmp, relative), encoding="utf-8") as f:
            text = f.read()
        self.assertIn(old, text)
        self.write(relative, text.replace(old, new))

    def run_checker(self):
        result = subprocess.run([sys.executable, CHECKER, "--root", self.tmp], capture_output=True, text=True)
        return result.returncode, result.stderr

    def test_complete_files_pass(self):
        # Also: the [Translations] entry covers the search box, English needs nothing.
        self.assertEqual(self.run_checker(), (0, ""))

    def test_each_missing_text_is_named_with_its_place(self):
        cases = [
            # (what is taken away, the finding)
            ("Open list=Liste öffnen\n", 'German.lng: no translation of "Open list" (src/app/Window.cpp:10)'),
            ("minutes=Minuten\n", 'no translation of "minutes"'),
            ("Fatal=Schwerwiegend\n", 'no translation of "Fatal"'),
            ("Loaded %d computers from %s=%d Computer aus %s geladen\n",
             'no translation of "Loaded %d computers from %s" (src/app/Window.cpp:17)'),
            ("{LB}weird] {EQ} text=seltsam\n", 'no translation of "[weird] = text"'),
            ("Window.edFilter.TextHint=Suchbegriff\n", 'no translation of "Search string"'),
        ]
        for removed, finding in cases:
            with self.subTest(removed=removed):
                self.replace("data/languages/German.lng", removed, "")
                code, errors = self.run_checker()
                self.write("data/languages/German.lng", GERMAN)
                self.assertEqual(code, 1)
                self.assertIn(finding, errors)
                self.assertEqual(errors.count("no translation"), 1, errors)

    def test_a_new_marked_text_fails_until_translated(self):
        self.replace("src/app/Window.cpp", "  QString notMarked",
                     '  QMessageBox::warning(this, Title(), T(u"Couldn\'t save"_s));\n  QString notMarked')
        code, errors = self.run_checker()
        self.assertEqual(code, 1)
        self.assertIn('German.lng: no translation of "Couldn\'t save" (src/app/Window.cpp:20)', errors)
        self.write("data/languages/German.lng", GERMAN + "Couldn't save=Konnte nicht speichern\n")
        self.assertEqual(self.run_checker()[0], 0)

    def test_a_text_with_a_line_break_cannot_be_a_key(self):
        self.replace("src/app/Window.cpp", 'u"Open list"_s', 'u"Open\\r\\nlist"_s')
        code, errors = self.run_checker()
        self.assertEqual(code, 1)
        self.assertIn("holds a line break", errors)


if __name__ == "__main__":
    unittest.main()

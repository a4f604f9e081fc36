#!/usr/bin/env python3
"""The layering check fails on each kind of planted fault and stays quiet on
the look-alikes that are allowed. Each case runs the checker on a fresh copy
of src/ and docs/design.md with one change."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECKER = os.path.join(ROOT, "scripts", "check-layering.py")


def plant_line(path, line):
    """Adds a line after the file's first line (its own include or #pragma once)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    lines.insert(1, line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


class LayeringCheckTest(unittest.TestCase):
    def setUp(self):
        self.fresh_copy()

    def fresh_copy(self):
        self.tmp = tempfile.mkdtemp(prefix="pp-layering-")
        self.addCleanup(shutil.rmtree, self.tmp)
        shutil.copytree(os.path.join(ROOT, "src"), os.path.join(self.tmp, "src"))
        os.makedirs(os.path.join(self.tmp, "docs"))
        shutil.copy(os.path.join(ROOT, "docs", "design.md"), os.path.join(self.tmp, "docs", "design.md"))

    def src(self, relative):
        return os.path.join(self.tmp, "src", relative)

    def run_checker(self):
        result = subprocess.run([sys.executable, CHECKER, "--root", self.tmp], capture_output=True, text=True)
        return result.returncode, result.stderr

    def test_planted_faults_fail(self):
        cases = [
            # (file, planted line, words the finding must carry)
            ("common/CommonText.h", '#include "logging/LoggingLogger.h"',
             'src/common/CommonText.h:2: includes "logging/LoggingLogger.h": common may include only platform'),
            ("logging/LoggingRecord.cpp", '#include "languages/LanguagesTranslation.h"',
             "logging may include only common platform"),
            ("network/NetworkIPv4.cpp", '#include "../delivery/SendMessageTypes.h"', "not relative to the file"),
            ("network/NetworkIPv4.cpp", "#ifdef _WIN32", "tests the target system"),
            ("delivery/SendMessageTypes.cpp", "#  if defined(Q_OS_LINUX) && 1", "tests the target system"),
            ("delivery/SendMessageTypes.cpp", "#include <Windows.h>", "includes a system header"),
            ("app/AppStartup.cpp", "#include <csignal>", "includes a system header"),
            ("app/AppStartup.cpp", "static void F() { struct sigaction a{}; (void)a; }", "handles signals"),
            ("computerlist/ComputerListModel.cpp", "#include <QMessageBox>",
             "includes <QMessageBox>: Widgets belong in a _ui library"),
            ("delivery/SendMessageService.h", "#include <QtWidgets/QWidget>", "Widgets belong"),
        ]
        for relative, line, expected in cases:
            with self.subTest(file=relative, line=line):
                self.fresh_copy()
                plant_line(self.src(relative), line)
                code, errors = self.run_checker()
                self.assertEqual(code, 1, errors)
                self.assertIn(expected, errors)

    def test_allowed_look_alikes_pass(self):
        plant_line(self.src("computerlist/ComputerListDialogs.cpp"), "#include <QMessageBox>")  # a _ui file
        plant_line(self.src("app/AppStartup.cpp"), "#include <QMainWindow>")  # a UI folder
        plant_line(self.src("network/NetworkIPv4.cpp"), "// #ifdef _WIN32 lives in platform/ only")
        plant_line(self.src("network/NetworkIPv4.cpp"), 'static const char *Note = "sigaction(SIGSEGV)";')
        plant_line(self.src("platform/SessionApiFactory.cpp"), "#ifdef _WIN32\n#endif")
        plant_line(self.src("delivery/SendMessageTypes.cpp"), '#include "network/NetworkIPv4.h"')  # downwards
        code, errors = self.run_checker()
        self.assertEqual(code, 0, errors)

    def test_table_problems_fail(self):
        os.makedirs(self.src("gadgets"))
        with open(self.src("gadgets/Gadget.cpp"), "w", encoding="utf-8") as f:
            f.write('#include "common/CommonText.h"\n')
        self.add_to_table("exception: common/CommonText.h logging/LoggingLogger.h")
        code, errors = self.run_checker()
        self.assertEqual(code, 1, errors)
        self.assertIn("src/gadgets: the folder has no row", errors)
        self.assertIn("common/CommonText.h -> logging/LoggingLogger.h is no longer needed", errors)

    def add_to_table(self, line):
        design = os.path.join(self.tmp, "docs", "design.md")
        with open(design, encoding="utf-8") as f:
            text = f.read()
        with open(design, "w", encoding="utf-8") as f:
            f.write(text.replace("<!-- layering: end -->", "```\n%s\n```\n<!-- layering: end -->" % line))

    def test_ui_row_widens_only_the_ui_library(self):
        self.add_to_table("computerlist_ui: delivery")
        plant_line(self.src("computerlist/ComputerListDialogs.cpp"), '#include "delivery/SendMessageTypes.h"')
        code, errors = self.run_checker()
        self.assertEqual(code, 0, errors)
        plant_line(self.src("computerlist/ComputerListModel.cpp"), '#include "delivery/SendMessageTypes.h"')
        code, errors = self.run_checker()
        self.assertEqual(code, 1, errors)
        self.assertIn('src/computerlist/ComputerListModel.cpp:2: includes "delivery/SendMessageTypes.h"', errors)
        self.assertNotIn("ComputerListDialogs", errors)

    def test_missing_table_is_an_error(self):
        design = os.path.join(self.tmp, "docs", "design.md")
        with open(design, encoding="utf-8") as f:
            text = f.read().replace("<!-- layering: begin -->", "")
        with open(design, "w", encoding="utf-8") as f:
            f.write(text)
        code, errors = self.run_checker()
        self.assertEqual(code, 2)
        self.assertIn("no layering block", errors)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Checks that the sources of src/ keep to the program's layers.

Fails (exit status 1, one line per finding) on:
  * an #include "dir/..." that the table of allowed library dependencies in
    docs/design.md does not allow (the block between the "layering" markers
    is the only copy of the table); the files of a folder's "_ui" library may
    also include what a "<folder>_ui" row adds;
  * a folder of src/ that has no row in that table;
  * platform-specific code outside src/platform/: a conditional on the target
    system (_WIN32, Q_OS_..., __linux__...), a system header (<windows.h>,
    <unistd.h>, <signal.h>, <sys/...>...) or POSIX signal handling;
  * a Widgets header in a logic file (one that no "_ui" library and no UI
    folder of the table builds).

Usage: check-layering.py [--root DIR]   (DIR defaults to this script's project)
"""

import argparse
import os
import re
import sys

BEGIN_MARK = "<!-- layering: begin -->"
END_MARK = "<!-- layering: end -->"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".inl", ".h.in", ".cpp.in")

PLATFORM_CONDITION = re.compile(
    r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b("
    r"_WIN32|_WIN64|WIN32|_WINDOWS|Q_OS_[A-Z0-9_]+|__linux__|__linux|__unix__|__unix|__APPLE__|"
    r"_MSC_VER|__MINGW32__|__MINGW64__|__CYGWIN__|_POSIX_VERSION)\b")
SYSTEM_HEADER = re.compile(
    r"^\s*#\s*include\s*<(windows\.h|winsock2?\.h|ws2tcpip\.h|iphlpapi\.h|shlobj\.h|shellapi\.h|"
    r"wtsapi32\.h|lm\.h|dbghelp\.h|unistd\.h|signal\.h|csignal|pthread\.h|dlfcn\.h|fcntl\.h|"
    r"netdb\.h|ifaddrs\.h|pwd\.h|execinfo\.h|sys/[^>]+|arpa/[^>]+|netinet/[^>]+|linux/[^>]+)>",
    re.IGNORECASE)
SIGNAL_HANDLING = re.compile(
    r"\b(sigaction|sigemptyset|sigaddset|sigprocmask|pthread_sigmask|raise\s*\(\s*SIG[A-Z]+|"
    r"SetUnhandledExceptionFilter|AddVectoredExceptionHandler)\b|"
    r"(?<![\w.>:])(?:std::|::)?signal\s*\(\s*SIG[A-Z]+")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLE_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")

# Used when no Qt include folder is found to tell Widgets headers apart.
FALLBACK_WIDGETS = {
    "QAbstractButton", "QAbstractItemView", "QAction", "QApplication", "QBoxLayout", "QCheckBox",
    "QComboBox", "QDialog", "QDialogButtonBox", "QFileDialog", "QFormLayout", "QFrame", "QGridLayout",
    "QGroupBox", "QHBoxLayout", "QHeaderView", "QLabel", "QLayout", "QLineEdit", "QListView",
    "QListWidget", "QMainWindow", "QMenu", "QMenuBar", "QMessageBox", "QPlainTextEdit", "QProgressBar",
    "QPushButton", "QRadioButton", "QScrollArea", "QSpinBox", "QSplitter", "QStatusBar", "QStyle",
    "QSystemTrayIcon", "QTabWidget", "QTableView", "QTableWidget", "QTextEdit", "QToolBar",
    "QToolButton", "QTreeView", "QTreeWidget", "QVBoxLayout", "QWidget", "QWidgetAction",
}
QT_INCLUDE_CANDIDATES = (
    "/usr/include/x86_64-linux-gnu/qt6", "/usr/include/aarch64-linux-gnu/qt6", "/usr/include/qt6",
    "/usr/local/include/qt6",
)


class Rules:
    def __init__(self):
        self.allowed = {}       # folder -> set of folders it may include
        self.ui_folders = set()  # folders built only into UI targets
        self.exceptions = set()  # (file relative to src, included path)


def parse_rules(design_text):
    """Reads the block between the markers. Lines (blank ones and '#' comments skipped):
         <folder>: <folder> <folder> ...   the folders it may include besides itself
         <folder>_ui: <folder> ...         what its _ui library may include besides
         ui-folders: <folder> ...          folders that are UI code throughout
         exception: <file> <include>       one include allowed against the table
    """
    start = design_text.find(BEGIN_MARK)
    end = design_text.find(END_MARK)
    if start < 0 or end < start:
        raise ValueError("docs/design.md has no layering block (%s ... %s)" % (BEGIN_MARK, END_MARK))
    rules = Rules()
    for raw in design_text[start + len(BEGIN_MARK):end].splitlines():
        line = raw.split("#", 1)[0].strip()
        if not line or line.startswith("```"):
            continue
        key, sep, rest = line.partition(":")
        if not sep:
            raise ValueError("layering block: cannot read line %r" % raw)
        key, words = key.strip(), rest.split()
        if key == "ui-folders":
            rules.ui_folders.update(words)
        elif key == "exception":
            if len(words) != 2:
                raise ValueError("layering block: an exception names one file and one include: %r" % raw)
            rules.exceptions.add((words[0], words[1]))
        else:
            if key in rules.allowed:
                raise ValueError("layering block: folder %r has two rows" % key)
            rules.allowed[key] = set(words)
    for folder, targets in rules.allowed.items():
        for target in targets:
            if target not in rules.allowed or target.endswith("_ui"):
                raise ValueError("layering block: %s may include %s, which has no row" % (folder, target))
    return rules


def strip_comments(text):
    """Blanks comments and string literals, keeping line breaks so line numbers hold."""
    def blank(match):
        token = match.group(0)
        if token.startswith("/"):
            return re.sub(r"[^\n]", " ", token)
        return token[0] + " " * (len(token) - 2) + token[-1]
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', blank, text, flags=re.S)


def ui_sources(src_dir, ui_folders):
    """Paths (relative to src) of the files the UI targets build: the UI folders
    and the SOURCES of every pp_add_library whose name ends in _ui."""
    result = set()
    for folder in os.listdir(src_dir):
        cmake = os.path.join(src_dir, folder, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            continue
        with open(cmake, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for match in re.finditer(r"pp_add_library\s*\(\s*(\w+)(.*?)\)", text, re.S):
            if not match.group(1).endswith("_ui"):
                continue
            body = match.group(2)
            sources = re.search(r"\bSOURCES\b(.*?)(?:\bLIBS\b|$)", body, re.S)
            for name in (sources.group(1).split() if sources else []):
                stem = os.path.splitext(name)[0]
                for suffix in (".cpp", ".h"):
                    result.add("%s/%s%s" % (folder, stem, suffix))
    for root, _, files in os.walk(src_dir):
        rel_root = os.path.relpath(root, src_dir).replace(os.sep, "/")
        if rel_root.split("/")[0] in ui_folders:
            result.update("%s/%s" % (rel_root, name) for name in files)
    return result


def widgets_headers():
    for base in [os.environ.get("PP_QT_INCLUDE_DIR", "")] + list(QT_INCLUDE_CANDIDATES):
        folder = os.path.join(base, "QtWidgets") if base else ""
        if folder and os.path.isdir(folder):
            return {name for name in os.listdir(folder) if name.startswith("Q") and "." not in name}
    return set(FALLBACK_WIDGETS)


def is_widgets_include(header, widgets):
    return header == "QtWidgets" or header.startswith("QtWidgets/") or header in widgets


def check(root):
    src_dir = os.path.join(root, "src")
    with open(os.path.join(root, "docs", "design.md"), encoding="utf-8") as f:
        rules = parse_rules(f.read())
    ui_files = ui_sources(src_dir, rules.ui_folders)
    widgets = widgets_headers()
    findings = []
    used_exceptions = set()

    for folder in sorted(os.listdir(src_dir)):
        if os.path.isdir(os.path.join(src_dir, folder)) and (folder not in rules.allowed or folder.endswith("_ui")):
            findings.append("src/%s: the folder has no row in the layering table of docs/design.md" % folder)

    for root_dir, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root_dir, name)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            folder = rel.split("/")[0]
            if "/" not in rel:
                continue  # the top-level CMake glue has no code
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            code_lines = strip_comments(text).splitlines()
            lines = text.splitlines()
            in_platform = folder == "platform"
            is_ui = rel in ui_files
            allowed = rules.allowed.get(folder)
            if allowed is not None and is_ui:
                allowed = allowed | rules.allowed.get(folder + "_ui", set())
            for number, (line, code) in enumerate(zip(lines, code_lines), start=1):
                where = "src/%s:%d" % (rel, number)
                quoted = QUOTED_INCLUDE.match(line)
                if quoted and allowed is not None:
                    target = quoted.group(1)
                    if target.startswith("../") or "/../" in target:
                        findings.append('%s: includes "%s": name headers from src/, not relative to the file'
                                        % (where, target))
                    elif "/" in target:
                        target_folder = target.split("/")[0]
                        if target_folder != folder and target_folder not in allowed:
                            if (rel, target) in rules.exceptions:
                                used_exceptions.add((rel, target))
                            else:
                                findings.append('%s: includes "%s": %s may include only %s' % (
                                    where, target, folder, " ".join(sorted(allowed)) or "itself"))
                angle = ANGLE_INCLUDE.match(line)
                if angle and not is_ui and is_widgets_include(angle.group(1), widgets):
                    findings.append("%s: includes <%s>: Widgets belong in a _ui library or the app" % (
                        where, angle.group(1)))
                if in_platform:
                    continue
                if PLATFORM_CONDITION.match(code):
                    findings.append("%s: tests the target system; such code lives in src/platform/" % where)
                if SYSTEM_HEADER.match(line):
                    findings.append("%s: includes a system header; such code lives in src/platform/" % where)
                elif SIGNAL_HANDLING.search(code):
                    findings.append("%s: handles signals or crashes; such code lives in src/platform/" % where)

    for exception in sorted(rules.exceptions - used_exceptions):
        findings.append("docs/design.md: the layering exception %s -> %s is no longer needed; remove it"
                        % exception)
    return findings


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the project folder (holding src/ and docs/design.md)")
    args = parser.parse_args(argv)
    try:
        findings = check(args.root)
    except (OSError, ValueError) as error:
        print("check-layering: %s" % error, file=sys.stderr)
        return 2
    for finding in findings:
        print(finding, file=sys.stderr)
    if findings:
        print("check-layering: %d finding(s)" % len(findings), file=sys.stderr)
        return 1
    print("check-layering: the sources keep to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())

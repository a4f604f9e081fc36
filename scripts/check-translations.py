#!/usr/bin/env python3
"""Checks that every shipped language file translates every text the program
marks for translation, and names each one that is missing.

A text is marked when it reaches the translation lookup as a literal:
  T(u"text"_s)                                   looked up in [Messages]
  SetTranslatedText(object, "property", u"text"_s)
  SetTranslatedTabText(page, u"text"_s)
  SetTranslatedItems(combo, {u"a"_s, u"b"_s})   the same lookup, per entry
or through a helper that hands one of its parameters on to one of those
(the window's "make(name, caption, ...)" and "menu(caption)" lambdas, a
NewLabel(name, caption, parent) function): the literal a call of the helper
passes in that place is a marked text too.

A text counts as translated when the file's [Messages] section has it as a
key (with "{LB}" for a leading "[" and "{EQ}" for "=", as the program reads
them), or when [Translations] sets the control's property
("<window class without T>.<control>.<Caption|Hint|TextHint|Items>") for
a text set on a control whose object name the same file gives it. Files
whose LanguageCode is "en" are the program's own language and are skipped.

Usage: check-translations.py --root <source tree> [--languages <folder>]
"""

import argparse
import os
import re
import sys

MARKERS = {
    # call name: index of the argument that holds the English text
    "T": 0,
    "SetTranslatedText": 2,
    "SetTranslatedTabText": 1,
    "SetTranslatedItems": 1,
}
# Qt property set by SetTranslatedText -> the language file's property name.
FILE_PROPERTY = {
    "text": "Caption",
    "title": "Caption",
    "windowTitle": "Caption",
    "toolTip": "Hint",
    "placeholderText": "TextHint",
}

SIMPLE_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "?": "?", "0": "\0",
                  "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def decode_literal(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        if n in "uU":
            width = 4 if n == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + width], 16)))
            i += 2 + width
        elif n == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        else:
            out.append(SIMPLE_ESCAPES.get(n, n))
            i += 2
    return "".join(out)


class Token:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind = kind  # "id", "str", "punct"
        self.text = text
        self.line = line


TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<pre>\#[^\n]*(?:\\\n[^\n]*)*)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\((?P<rawbody>.*?)\)(?P=delim)")(?:_\w+)?
  | (?P<str>(?:u8|u|U|L)?"(?P<body>(?:[^"\\\n]|\\.)*)")(?:_\w+)?
  | (?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<id>[A-Za-z_]\w*)
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<punct>::|->|.)
""", re.VERBOSE | re.DOTALL)


def tokenize(source):
    tokens = []
    line = 1
    pos = 0
    while pos < len(source):
        m = TOKEN_RE.match(source, pos)
        kind = m.lastgroup
        if m.group("raw") is not None:
            tokens.append(Token("str", m.group("rawbody"), line))
        elif m.group("str") is not None:
            tokens.append(Token("str", decode_literal(m.group("body")), line))
        elif kind == "id":
            tokens.append(Token("id", m.group(0), line))
        elif kind in ("punct", "num", "chr"):
            tokens.append(Token("punct", m.group(0), line))
        line += m.group(0).count("\n")
        pos = m.end()
    # QStringLiteral("x") and QLatin1String("x") are literals too.
    merged = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if (t.kind == "id" and t.text in ("QStringLiteral", "QLatin1String", "QLatin1StringView")
                and i + 3 < len(tokens) and tokens[i + 1].text == "(" and tokens[i + 2].kind == "str"
                and tokens[i + 3].text == ")"):
            merged.append(tokens[i + 2])
            i += 4
            continue
        merged.append(t)
        i += 1
    return merged


def call_arguments(tokens, open_index):
    """The arguments of the call whose "(" is at open_index, each a list of
    tokens, and the index after the closing ")"."""
    args = [[]]
    depth = 0
    i = open_index + 1
    while i < len(tokens):
        t = tokens[i]
        if t.kind == "punct" and t.text in "([{":
            depth += 1
        elif t.kind == "punct" and t.text in ")]}":
            if depth == 0:
                return args, i + 1
            depth -= 1
        elif t.kind == "punct" and t.text == "," and depth == 0:
            args.append([])
            i += 1
            continue
        args[-1].append(t)
        i += 1
    return args, i


def literal_texts(arg):
    """The texts of the literals in an argument outside nested calls: one per
    run of adjacent literals (which the compiler joins)."""
    texts = []
    depth = 0
    run = None
    for t in arg:
        if t.kind == "punct" and t.text == "(":
            depth += 1
        elif t.kind == "punct" and t.text == ")":
            depth -= 1
        if t.kind == "str" and depth == 0:
            if run is None:
                run = [t.text, t.line]
            else:
                run[0] += t.text
            continue
        if run is not None:
            texts.append(tuple(run))
            run = None
    if run is not None:
        texts.append(tuple(run))
    return texts


def single_identifier(arg):
    return arg[0].text if len(arg) == 1 and arg[0].kind == "id" else None


def leading_identifier(arg):
    """The variable an argument reads: "x", "x.mid(2)", "x[i]"."""
    if arg and arg[0].kind == "id" and (len(arg) == 1 or arg[1].text in (".", "[")):
        return arg[0].text
    return None


def statement_end(toks, start):
    """The index of the last token of the statement starting at start."""
    depth = 0
    for k in range(start, len(toks)):
        if toks[k].text in ("{", "(", "["):
            depth += 1
        elif toks[k].text in ("}", ")", "]"):
            depth -= 1
            if depth == 0 and toks[k].text == "}":
                return k
        elif toks[k].text == ";" and depth == 0:
            return k
    return len(toks)


def loop_range(toks, before, name):
    """The range a loop variable walks through when the lookup at `before`
    lies in the loop: an identifier, or the tokens of a braced list."""
    j = before
    while j > 0:
        j -= 1
        if toks[j].text == "for" and j + 1 < len(toks) and toks[j + 1].text == "(":
            args, end = call_arguments(toks, j + 1)
            if statement_end(toks, end) < before:
                continue  # a loop that has ended before the lookup
            head = args[0] if len(args) == 1 else []
            colon = next((n for n, t in enumerate(head) if t.text == ":"), None)
            if colon is not None and any(t.text == name for t in head[:colon]) and colon + 1 < len(head):
                return head[colon + 1:] if head[colon + 1].text == "{" else head[colon + 1].text
    return None


def table_texts(toks, before, name):
    """The texts of the table a variable walks through ("for (x : Table)", a
    structured binding of it, or the variable indexing a table itself)."""
    table = loop_range(toks, before, name) or name
    if isinstance(table, list):
        return literal_texts(table)
    for k in range(len(toks) - 2):
        if toks[k].text != table or toks[k].kind != "id" or toks[k - 1].text in (".", "->"):
            continue
        m = k + 1
        if toks[m].text == "[" and toks[m + 1].text == "]":
            m += 2
        if toks[m].text == "=":
            m += 1
        if toks[m].text != "{":
            continue
        args, _ = call_arguments(toks, m)
        texts = []
        for arg in args:
            texts.extend(literal_texts(arg))
        if texts:
            return texts
    return []


def is_call(tokens, i):
    """tokens[i] is a name called as a function (not a member of something else)."""
    if i + 1 >= len(tokens) or tokens[i + 1].text != "(":
        return False
    prev = tokens[i - 1].text if i > 0 else ""
    if tokens[i].text == "T":
        # TLangChanger::T( and T( only; not x.T( or x->T(.
        return prev not in (".", "->") and not (prev == "::" and tokens[i - 2].text != "TLangChanger")
    return prev not in (".", "->")


class SourceFile:
    def __init__(self, path, relative):
        self.relative = relative
        with open(path, encoding="utf-8", errors="replace") as f:
            self.tokens = tokenize(f.read())
        self.object_names = self.find_object_names()

    def find_object_names(self):
        """variable -> object name, from "x->setObjectName(u"name"_s)"."""
        names = {}
        toks = self.tokens
        for i in range(2, len(toks) - 3):
            if toks[i].text == "setObjectName" and toks[i - 1].text == "->" and toks[i + 1].text == "(" \
                    and toks[i + 2].kind == "str" and toks[i - 2].kind == "id":
                names[toks[i - 2].text] = toks[i + 2].text
        return names


def find_helpers(files):
    """Functions and lambdas that pass a parameter straight into a marker.
    Returns {name: (argument index, property, file or None for every file)}."""
    helpers = {}
    for source in files:
        toks = source.tokens
        for i, t in enumerate(toks):
            if t.kind != "id" or t.text not in MARKERS or not is_call(toks, i):
                continue
            args, _ = call_arguments(toks, i + 1)
            index = MARKERS[t.text]
            if index >= len(args):
                continue
            param = leading_identifier(args[index])
            if param is None:
                continue
            prop = args[1][0].text if t.text == "SetTranslatedText" and args[1] and args[1][0].kind == "str" \
                else None
            found = enclosing_parameter(toks, i, param)
            table = None if found else loop_range(toks, i, param)
            if isinstance(table, str):
                found = enclosing_parameter(toks, i, table)  # a parameter holding a list of texts
            if found:
                name, position, is_lambda = found
                helpers[name] = (position, prop, source if is_lambda else None)
    return helpers


def enclosing_parameter(toks, before, param):
    """The function or lambda before token `before` whose parameter list
    declares `param`: its name, the parameter's index, whether a lambda."""
    j = before
    while j > 0:
        j -= 1
        if toks[j].text != param or toks[j].kind != "id":
            continue
        # Walk back to the "(" opening this parameter list.
        depth = 0
        k = j
        while k > 0:
            k -= 1
            if toks[k].text in (")", "]", "}"):
                depth += 1
            elif toks[k].text in ("(", "[", "{"):
                if depth == 0:
                    break
                depth -= 1
        if toks[k].text != "(":
            continue
        args, end = call_arguments(toks, k)
        position = next((n for n, a in enumerate(args) if a and a[-1].text == param), None)
        if position is None or end >= len(toks) or end <= j:
            continue
        # A definition: the list is followed by its body (or what may come before it).
        if toks[end].text not in ("{", "const", "mutable", "->", "noexcept", "override", ":"):
            continue
        if toks[k - 1].text in ("for", "if", "while", "switch", "catch", "return", "sizeof"):
            continue
        if toks[k - 1].text == "]":
            # A lambda: "auto name = [captures](params)".
            m = k - 1
            depth = 0
            while m > 0:
                if toks[m].text == "]":
                    depth += 1
                elif toks[m].text == "[":
                    depth -= 1
                    if depth == 0:
                        break
                m -= 1
            if m >= 2 and toks[m - 1].text == "=" and toks[m - 2].kind == "id":
                return toks[m - 2].text, position, True
            return None
        if toks[k - 1].kind == "id":
            return toks[k - 1].text, position, False
        return None
    return None


def marked_texts(files):
    """[(text, file, line, object name or None, file property or None)]"""
    helpers = find_helpers(files)
    found = []
    for source in files:
        toks = source.tokens
        for i, t in enumerate(toks):
            if t.kind != "id" or not is_call(toks, i):
                continue
            if t.text in MARKERS:
                index, prop, scope = MARKERS[t.text], None, None
                args, _ = call_arguments(toks, i + 1)
                if t.text == "SetTranslatedText" and len(args) > 1 and args[1] and args[1][0].kind == "str":
                    prop = args[1][0].text
                elif t.text == "SetTranslatedItems":
                    prop = "items"
            elif t.text in helpers:
                index, prop, scope = helpers[t.text]
                if scope is not None and scope is not source:
                    continue
                args, _ = call_arguments(toks, i + 1)
            else:
                continue
            if index >= len(args):
                continue
            target = single_identifier(args[0]) if args and t.text.startswith("SetTranslated") else None
            name = source.object_names.get(target) if target else None
            if t.text in helpers and t.text not in MARKERS and args and args[0] and args[0][0].kind == "str" \
                    and len(args) > 1 and index != 0:
                name = args[0][0].text  # make(u"actName"_s, u"Caption"_s, ...)
            texts = literal_texts(args[index])
            variable = leading_identifier(args[index])
            if not texts and variable and t.text in MARKERS:
                texts = table_texts(toks, i, variable)
            for text, line in texts:
                if text:
                    found.append((text, source.relative, line, name, prop))
    return found


def read_language_file(path):
    """(metadata, messages, translations) as the program reads the file."""
    sections = {}
    current = None
    with open(path, encoding="utf-8-sig") as f:
        for raw in f.read().splitlines():
            line = raw.strip()
            if not line or line[0] in ";#":
                continue
            if line[0] == "[":
                close = line.find("]")
                current = sections.setdefault(line[1:close if close >= 0 else None].strip(), {})
                continue
            eq = line.find("=")
            key = line[:eq].rstrip() if eq >= 0 else ""
            if not key or current is None:
                continue
            current[key.replace("{LB}", "[").replace("{EQ}", "=")] = line[eq + 1:].lstrip()
    return sections.get("Metadata", {}), sections.get("Messages", {}), sections.get("Translations", {})


def control_property_translated(translations, name, prop):
    if not name or prop not in FILE_PROPERTY and prop != "items":
        return False
    wanted = "Items" if prop == "items" else FILE_PROPERTY[prop]
    suffix = "." + name + "." + wanted
    return any(key.endswith(suffix) and key.count(".") == 2 for key in translations)


def language_files(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.lower().endswith(".lng"))


def source_files(src):
    result = []
    for base, dirs, names in os.walk(src):
        dirs.sort()
        for n in sorted(names):
            if n.endswith((".cpp", ".h")):
                path = os.path.join(base, n)
                result.append(SourceFile(path, os.path.relpath(path, os.path.dirname(src))))
    return result


def check(root, languages):
    texts = marked_texts(source_files(os.path.join(root, "src")))
    problems = []
    # A key is one line of the file: such a text can never be translated.
    for text, where, line, _, _ in texts:
        if "\n" in text or "\r" in text:
            problems.append(f"{where}:{line}: \"{text}\" holds a line break, which no language file can "
                            "hold in a key: mark its lines one by one")
    for path in language_files(languages):
        metadata, messages, translations = read_language_file(path)
        if metadata.get("LanguageCode", "").lower() == "en":
            continue
        missing = {}
        for text, where, line, name, prop in texts:
            key = text.replace("\r\n", "{ENTER}")
            if key in messages or key.strip() != key and key.strip() in messages:
                continue
            if control_property_translated(translations, name, prop):
                continue
            missing.setdefault(text, f"{where}:{line}")
        for text, where in sorted(missing.items(), key=lambda item: item[1]):
            problems.append(f"{os.path.basename(path)}: no translation of \"{text}\" ({where})")
    return texts, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True, help="the source tree (holding src/ and data/)")
    parser.add_argument("--languages", help="the language files' folder (default: <root>/data/languages)")
    parser.add_argument("--list", action="store_true", help="print the marked texts and stop")
    options = parser.parse_args()
    languages = options.languages or os.path.join(options.root, "data", "languages")
    texts, problems = check(options.root, languages)
    if options.list:
        for text, where, line, name, prop in texts:
            print(f"{where}:{line}\t{name or ''}\t{prop or ''}\t{text!r}")
        return 0
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} missing translation(s)", file=sys.stderr)
        return 1
    print(f"{len(set(t[0] for t in texts))} texts, every language file complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())

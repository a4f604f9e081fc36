#!/usr/bin/env python3
"""Writes the "User guide" section of README.md as one HTML page, the help
the program opens (installed beside its shipped data).

Knows the Markdown the guide uses: headings, paragraphs, "-" lists with
continued and indented lines, fenced and indented code, tables, `code`,
**bold** and [links](target). Standard library only.

Usage: make-user-guide.py README.md OUT.html [--title TITLE]
"""

import argparse
import html
import re
import sys

INLINE = re.compile(r"`([^`]+)`|\*\*(.+?)\*\*|\[([^\]]+)\]\(([^)\s]+)\)")


def inline(text):
    out, pos = [], 0
    for m in INLINE.finditer(text):
        out.append(html.escape(text[pos:m.start()], quote=False))
        if m.group(1) is not None:
            out.append("<code>%s</code>" % html.escape(m.group(1), quote=False))
        elif m.group(2) is not None:
            out.append("<strong>%s</strong>" % inline(m.group(2)))
        else:
            target = m.group(4)
            # Links into the rest of the repository mean nothing in the installed guide.
            if re.match(r"^(https?:|mailto:|#)", target):
                out.append('<a href="%s">%s</a>' % (html.escape(target), inline(m.group(3))))
            else:
                out.append(inline(m.group(3)))
        pos = m.end()
    out.append(html.escape(text[pos:], quote=False))
    return "".join(out)


def section(lines, heading):
    start = None
    for i, line in enumerate(lines):
        if start is None and line.strip() == heading:
            start = i + 1
        elif start is not None and line.startswith("## "):
            return lines[start:i]
    if start is None:
        raise ValueError("no section %r" % heading)
    return lines[start:]


def slug(text, used):
    base = re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-") or "section"
    name, n = base, 2
    while name in used:
        name, n = "%s-%d" % (base, n), n + 1
    used.add(name)
    return name


def table(rows):
    cells = [[c.strip() for c in r.strip().strip("|").split("|")] for r in rows]
    out = ["<table>", "<tr>" + "".join("<th>%s</th>" % inline(c) for c in cells[0]) + "</tr>"]
    for row in cells[2:] if len(cells) > 1 and set("".join(cells[1])) <= set("-: ") else cells[1:]:
        out.append("<tr>" + "".join("<td>%s</td>" % inline(c) for c in row) + "</tr>")
    out.append("</table>")
    return out


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def blocks(lines, base=0):
    """HTML for lines whose common indentation is base."""
    out, i, para = [], 0, []

    def flush():
        if para:
            out.append("<p>%s</p>" % inline(" ".join(p.strip() for p in para)))
            para.clear()

    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        body = line[base:] if indent_of(line) >= base else line.lstrip(" ")
        if not stripped:
            flush()
            i += 1
        elif body.startswith("```"):
            flush()
            code = []
            i += 1
            while i < len(lines) and not lines[i].strip().startswith("```"):
                code.append(lines[i][base:] if indent_of(lines[i]) >= base else lines[i].lstrip(" "))
                i += 1
            out.append("<pre>%s</pre>" % html.escape("\n".join(code), quote=False))
            i += 1
        elif indent_of(line) >= base + 4 and not para:
            # an indented code block
            code = []
            while i < len(lines) and (not lines[i].strip() or indent_of(lines[i]) >= base + 4):
                code.append(lines[i][base + 4:])
                i += 1
            while code and not code[-1].strip():
                code.pop()
            out.append("<pre>%s</pre>" % html.escape("\n".join(code), quote=False))
        elif body.startswith("#"):
            flush()
            level = len(body) - len(body.lstrip("#"))
            text = body[level:].strip()
            out.append(("heading", min(level - 1, 4), text))
            i += 1
        elif body.startswith("|"):
            flush()
            rows = []
            while i < len(lines) and lines[i].strip().startswith("|"):
                rows.append(lines[i])
                i += 1
            out.extend(table(rows))
        elif re.match(r"([-*]|\d+\.) ", body):
            flush()
            ordered = bool(re.match(r"\d+\. ", body))
            items = []
            while i < len(lines):
                cur = lines[i]
                cur_body = cur[base:] if indent_of(cur) >= base else cur
                m = re.match(r"([-*]|\d+\.) ", cur_body) if indent_of(cur) == base else None
                if m:
                    items.append([" " * (base + len(m.group(0))) + cur_body[len(m.group(0)):]])
                    i += 1
                elif cur.strip() and indent_of(cur) > base:
                    items[-1].append(cur)
                    i += 1
                elif not cur.strip() and i + 1 < len(lines) and indent_of(lines[i + 1]) > base \
                        and lines[i + 1].strip():
                    items[-1].append("")
                    i += 1
                else:
                    break
            tag = "ol" if ordered else "ul"
            out.append("<%s>" % tag)
            for item in items:
                inner = blocks(item, indent_of(item[0]))
                # a one-paragraph item needs no <p>
                if len(inner) == 1 and isinstance(inner[0], str) and inner[0].startswith("<p>"):
                    inner = [inner[0][3:-4]]
                out.append("<li>%s</li>" % "\n".join(x for x in inner if isinstance(x, str)))
            out.append("</%s>" % tag)
        else:
            para.append(line)
            i += 1
    flush()
    return out


STYLE = """body { font-family: sans-serif; max-width: 52em; margin: 2em auto; padding: 0 1em; line-height: 1.45; }
code, pre { font-family: monospace; background: #f3f3f3; }
pre { padding: .6em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: .25em .5em; text-align: left; vertical-align: top; }
nav li { margin: .1em 0; }
@media (prefers-color-scheme: dark) {
  body { background: #1e1e1e; color: #ddd; } a { color: #8cb4ff; }
  code, pre { background: #2b2b2b; } th, td { border-color: #555; }
}"""


def render(markdown, title):
    lines = section(markdown.splitlines(), "## User guide")
    parts = blocks(lines)
    used, toc, body = set(), [], []
    for part in parts:
        if isinstance(part, tuple):
            _, level, text = part
            anchor = slug(text, used)
            if level == 2:
                toc.append('<li><a href="#%s">%s</a></li>' % (anchor, inline(text)))
            body.append('<h%d id="%s">%s</h%d>' % (level, anchor, inline(text), level))
        else:
            body.append(part)
    return "\n".join([
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        "<title>%s</title>" % html.escape(title),
        "<style>\n%s\n</style>" % STYLE,
        "</head>",
        "<body>",
        "<h1>%s</h1>" % html.escape(title),
        "<nav><ul>\n%s\n</ul></nav>" % "\n".join(toc),
        "\n".join(body),
        "</body>",
        "</html>",
        "",
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("readme")
    parser.add_argument("output")
    parser.add_argument("--title", default="Pigeonpost user guide")
    args = parser.parse_args()
    with open(args.readme, encoding="utf-8") as f:
        text = render(f.read(), args.title)
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the pattern expansion against itertools.product over a table of
patterns: every range, step, width, letter range and list combination, plus
random compositions of them. Usage: patterns_vs_product.py PATTERN_TOOL"""
import itertools
import random
import string
import subprocess
import sys

TOOL = sys.argv[1]
LIMIT = 10000


def alpha(value, width, upper):
    letters = string.ascii_uppercase if upper else string.ascii_lowercase
    text = ""
    while True:
        text = letters[value % 26] + text
        value //= 26
        if value == 0:
            break
    return text.rjust(width, letters[0])


def alpha_number(text):
    n = 0
    for ch in text.lower():
        n = n * 26 + ord(ch) - ord("a")
    return n


# Each piece: (pattern text, list of values it stands for)
def numeric(start, end, step=None, width=None):
    s = str(start).rjust(width or 0, "0")
    text = "[%s-%d%s]" % (s, end, ":%d" % step if step else "")
    w = len(s)
    return text, [str(v).rjust(w, "0") for v in range(start, end + 1, step or 1)]


def letters(start, end, step=None):
    upper = start[0].isupper()
    text = "[%s-%s%s]" % (start, end, ":%d" % step if step else "")
    return text, [alpha(v, len(start), upper)
                  for v in range(alpha_number(start), alpha_number(end) + 1, step or 1)]


def listing(*items):
    return "{" + ",".join(items) + "}", [i.strip() for i in items]


def literal(text):
    return text, [text]


PIECES = [
    numeric(1, 10), numeric(1, 15, width=3), numeric(0, 255, 10), numeric(7, 7),
    numeric(1, 10, 3), numeric(98, 102, width=2), letters("a", "e"), letters("A", "C"),
    letters("az", "bc"), letters("Aa", "Ac"), letters("a", "z", 5), listing("dca", "dcb"),
    listing(" x ", "y"), listing("a", "", "b"), literal("srv-"), literal("rack"), literal("."),
]


def expected(pieces):
    # The limit counts combinations, empty ones too.
    names = []
    for count, combo in enumerate(itertools.product(*[values for _, values in pieces]), 1):
        name = "".join(combo)
        if name:
            names.append(name)
        if count >= LIMIT:
            break
    return names


def run(pattern):
    out = subprocess.run([TOOL, pattern], capture_output=True, check=False)
    return out.stdout.decode("utf-8").splitlines()


def main():
    rng = random.Random(20)
    cases = [[p] for p in PIECES]
    cases += [[literal("server"), numeric(1, 10, width=2)],
              [listing("dca", "dcb"), literal("rack"), numeric(1, 3)],
              [literal("rack"), letters("A", "C"), numeric(1, 2)],
              [literal("192.168."), numeric(0, 255, 10), literal(".1")],
              [numeric(1, 100), numeric(1, 100), numeric(1, 100)],  # cut at the limit
              [listing("", "a")] * 14]  # cut at the limit, the first combination empty
    for _ in range(60):
        cases.append([rng.choice(PIECES) for _ in range(rng.randint(2, 4))])
    failures = 0
    for pieces in cases:
        pattern = "".join(text for text, _ in pieces)
        if not pattern.strip() or pattern != pattern.strip():
            continue  # the tool takes the pattern as the dialog passes it: trimmed
        want, got = expected(pieces), run(pattern)
        if want != got:
            failures += 1
            print("MISMATCH %r: want %d names %r..., got %d %r..." % (pattern, len(want), want[:5], len(got), got[:5]))
    print("%d patterns checked, %d mismatches" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

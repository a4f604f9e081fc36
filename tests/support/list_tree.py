#!/usr/bin/env python3
"""Prints a saved computer list (.json) as one line per item, depth-first:
two blanks per level, then "G name" or "C name", and " | description" when
there is one. Used by tests to check the tree a program session saved."""
import json
import sys


def walk(items, depth, out):
    for item in items:
        kind = {"group": "G", "computer": "C"}[item["type"]]
        line = "  " * depth + kind + " " + item["name"]
        if item.get("description"):
            line += " | " + item["description"]
        out.append(line)
        if kind == "G":
            walk(item.get("items", []), depth + 1, out)


def main():
    with open(sys.argv[1], encoding="utf-8-sig") as f:
        data = json.load(f)
    assert data["type"] == "computerList", data.get("type")
    out = []
    walk(data.get("items", []), 0, out)
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main()

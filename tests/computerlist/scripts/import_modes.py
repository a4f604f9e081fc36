# Manual check: import in each mode, the saved JSON read back with Python.
# Usage: python3 import_modes.py build/tests/computerlist/complist_controller_tool (in a scratch folder)
import json, subprocess, sys
tool = sys.argv[1]
def c(n): return {"type": "computer", "name": n, "description": "", "imageName": "", "checked": False}
def g(n, items): return {"type": "group", "name": n, "description": "", "imageName": "", "checked": False, "expanded": False, "items": items}
def write(name, items):
    json.dump({"type": "computerList", "schemaVersion": "1.0", "items": items}, open(name, "w", encoding="utf-8-sig"), indent=1)
write("live.json", [g("Office", [c("PC1"), g("Lab", [c("PC3")])]), c("PC2")])
write("incoming.json", [g("lab", [c("pc3"), c("PC9")]), c("PC2"), c("PC7")])
def tree(items, depth=0):
    out = []
    for it in items:
        out.append("  " * depth + it["name"] + ("/" if it["type"] == "group" else ""))
        if it["type"] == "group": out += tree(it.get("items", []), depth + 1)
    return out
for mode in ("add", "replace", "all"):
    r = subprocess.run([tool, "import", "live.json", "incoming.json", mode, "out-%s.json" % mode], capture_output=True, text=True)
    data = json.load(open("out-%s.json" % mode, encoding="utf-8-sig"))
    print("== mode", mode, "|", " ".join(r.stdout.split("\n")[2:7]))
    print("\n".join(tree(data["items"])))

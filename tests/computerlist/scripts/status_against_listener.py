# Manual check: the list controller against a real TCP listener on 127.0.0.1.
# Usage: python3 status_against_listener.py build/tests/computerlist/complist_controller_tool (in a scratch folder)
import json, socket, subprocess, sys
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0)); srv.listen(16); port = srv.getsockname()[1]
print("python listener on 127.0.0.1:%d" % port)
# A list of 127.0.0.1 and 127.0.0.2 written by the program itself would do; plain text lists are one name a line.
open("two.txt", "w").write("127.0.0.1\r\n127.0.0.2\r\n")
tool = sys.argv[1]
p = subprocess.Popen([tool, "status", "two.txt", str(port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
lines = []
while True:
    l = p.stdout.readline().strip()
    if l == "ready": break
    lines.append(l)
print("first update:", lines)
srv.close(); print("listener stopped")
out, err = p.communicate("go\n")
print("second update:", out.split())
print("\n".join(l for l in err.splitlines() if "status changed" in l or "Starting update" in l))

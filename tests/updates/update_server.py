#!/usr/bin/env python3
"""A local release service for the update tests.

  update_server.py fixtures DIR   makes a test CA, a server certificate for
                                  127.0.0.1, two code-signing certificates
                                  and a small Windows program signed with each
  update_server.py serve DIR      answers https on 127.0.0.1 (prints "PORT n");
                                  DIR/scenario.json chooses the answer; every
                                  request is logged to DIR/requests.jsonl
"""
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time

RELEASES = [
    {"version": "27.1", "date": "2027-01-15T10:00:00", "description": "Newest notes\n* First fix",
     "changes": [{"kind": "added", "items": [{"text": "Dark mode", "children": ["Menus", 7]}]},
                 {"kind": "Security", "label": "", "items": [{"text": "Pinned signer"}]}],
     "installer_offline": "https://127.0.0.1:{port}/files/setup.exe", "size": 0, "sha256": ""},
    {"version": "26.10", "description": "Middle notes", "file_offline": "https://127.0.0.1:{port}/files/b.exe"},
    {"version": "1.0", "description": "Old", "installer_offline": "https://127.0.0.1:{port}/files/old.exe"},
    {"version": "26.9", "description": "Oldest newer notes",
     "installer_offline": "https://127.0.0.1:{port}/files/c.exe"},
    {"version": "30.0", "description": "No installer"},
    "not an object",
]
LAST_MODIFIED = "Wed, 09 Dec 2026 08:00:00 GMT"


def run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_fixtures(d):
    os.makedirs(d, exist_ok=True)
    os.chdir(d)
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Pigeonpost test CA",
         "-keyout", "ca.key", "-out", "ca.pem"])
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
         "-out", "server.csr"])
    with open("server.ext", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
         "-days", "30", "-extfile", "server.ext", "-out", "server.pem"])
    with open("sample.c", "w") as f:
        f.write("int main(void) { return 0; }\n")
    compiler = shutil.which("x86_64-w64-mingw32-gcc")
    if not compiler:
        sys.exit("x86_64-w64-mingw32-gcc is missing")
    run([compiler, "-o", "sample.exe", "sample.c"])
    for name, cn in (("pinned", "Tarnwick test signer"), ("other", "Someone else")):
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=" + cn,
             "-addext", "extendedKeyUsage=codeSigning", "-keyout", name + ".key", "-out", name + ".pem"])
        run(["osslsigncode", "sign", "-certs", name + ".pem", "-key", name + ".key", "-h", "sha256",
             "-in", "sample.exe", "-out", "signed-" + name + ".exe"])
    der = subprocess.run(["openssl", "x509", "-in", "pinned.pem", "-outform", "DER"], check=True,
                         stdout=subprocess.PIPE).stdout
    import hashlib
    with open("pinned.sha256", "w") as f:
        f.write(hashlib.sha256(der).hexdigest())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def scenario(self):
        try:
            with open(os.path.join(self.server.dir, "scenario.json")) as f:
                return json.load(f)
        except OSError:
            return {"mode": "releases"}

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        with self.server.lock:
            with open(os.path.join(self.server.dir, "requests.jsonl"), "a") as f:
                f.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        scenario = self.scenario()
        mode = scenario.get("mode", "releases")
        port = self.server.server_address[1]
        if self.path.startswith("/files/"):
            name = os.path.basename(self.path)
            try:
                with open(os.path.join(self.server.dir, "files", name), "rb") as f:
                    body = f.read()
            except OSError:
                return self.send(404)
            return self.send(200, body, [("Content-Type", "application/octet-stream")])
        if mode == "slow":
            time.sleep(20)
        if mode == "redirect_http" and not self.path.startswith("/moved"):
            return self.send(302, b"", [("Location", "http://127.0.0.1:%d/moved%s" % (port, self.path))])
        if mode == "redirect_https" and not self.path.startswith("/moved"):
            return self.send(302, b"", [("Location", "/moved" + self.path)])
        if mode == "big":
            body = json.dumps([{"version": "99", "description": "x" * (3 * 1024 * 1024)}]).encode()
            return self.send(200, body, [("Content-Type", "application/json")])
        if mode == "big_chunked":
            # No length announced: the limit must hold while the data arrives.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                self.wfile.write(b'[{"version": "99", "description": "')
                for _ in range(3 * 1024):
                    self.wfile.write(b"x" * 1024)
                self.wfile.write(b'"}]')
            except OSError:
                pass
            self.close_connection = True
            return
        releases = json.loads(json.dumps(RELEASES).replace("{port}", str(port)))
        if mode == "badversion":
            releases[0]["version"] = "1.2.3\n[Updates]"
        if "sha256" in scenario:
            releases[0]["sha256"] = scenario["sha256"]
            releases[0]["size"] = scenario.get("size", 0)
        lm = scenario.get("last_modified", LAST_MODIFIED)
        if self.headers.get("If-Modified-Since") == lm:
            return self.send(304, b"", [("Last-Modified", lm)])
        if mode == "results_object":
            body = json.dumps({"count": len(releases), "results": releases}).encode()
        else:
            body = json.dumps(releases).encode()
        return self.send(200, body, [("Content-Type", "application/json"), ("Last-Modified", lm)])


def serve(d):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.dir = d
    server.lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(d, "server.pem"), os.path.join(d, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("fixtures", "serve"):
        sys.exit(__doc__)
    (make_fixtures if sys.argv[1] == "fixtures" else serve)(os.path.abspath(sys.argv[2]))

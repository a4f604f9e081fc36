#!/usr/bin/env python3
"""A directory that never stops paging, over LDAPS on 127.0.0.1.

Every bind succeeds; the RootDSE names "DC=endless,DC=test"; every other
search is answered with no entries and a non-empty paged-results cookie, so a
client that follows the cookie never reaches the end. A self-signed
certificate for 127.0.0.1 is made in WORKDIR with the openssl tool.

Prints "PORT <port> CA <certificate file>" once listening. Ends when its
standard input closes, and in any case after --lifetime seconds (a client that
never stops still gets an end: the last page then carries an empty cookie).
"""

import argparse
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

PAGED_RESULTS = b"1.2.840.113556.1.4.319"


def encode_length(length):
    if length < 0x80:
        return bytes([length])
    body = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, content):
    return bytes([tag]) + encode_length(len(content)) + content


def integer(value, tag=0x02):
    return tlv(tag, value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big", signed=True))


def octets(value):
    return tlv(0x04, value)


def read_tlv(data, pos):
    """(tag, content, next position) of the element at pos."""
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    return tag, data[pos:pos + length], pos + length


def read_message(stream):
    """One whole LDAPMessage from the TLS stream, or None at its end."""
    buffer = b""
    while True:
        if len(buffer) >= 2:
            length = buffer[1]
            header = 2
            if length & 0x80:
                count = length & 0x7F
                if len(buffer) >= 2 + count:
                    length = int.from_bytes(buffer[2:2 + count], "big")
                    header = 2 + count
                else:
                    length = None
            if length is not None and len(buffer) >= header + length:
                return buffer[:header + length]
        chunk = stream.recv(65536)
        if not chunk:
            return None
        buffer += chunk


def message(message_id, operation, controls=b""):
    return tlv(0x30, integer(message_id) + operation + (tlv(0xA0, controls) if controls else b""))


def result(tag):
    return tlv(tag, integer(0, 0x0A) + octets(b"") + octets(b""))


def serve(connection, deadline):
    pages = 0
    with connection:
        while True:
            data = read_message(connection)
            if data is None:
                return
            _, body, _ = read_tlv(data, 0)
            _, raw_id, pos = read_tlv(body, 0)
            message_id = int.from_bytes(raw_id, "big")
            operation, request, _ = read_tlv(body, pos)
            if operation == 0x60:  # bind
                connection.sendall(message(message_id, result(0x61)))
            elif operation == 0x63:  # search
                _, base, _ = read_tlv(request, 0)
                if base == b"":
                    attribute = tlv(0x30, octets(b"defaultNamingContext") + tlv(0x31, octets(b"DC=endless,DC=test")))
                    connection.sendall(message(message_id, tlv(0x64, octets(b"") + tlv(0x30, attribute))))
                    connection.sendall(message(message_id, result(0x65)))
                    continue
                pages += 1
                cookie = b"" if time.monotonic() > deadline else b"page-%d" % pages
                control = tlv(0x30, octets(PAGED_RESULTS) + octets(tlv(0x30, integer(0) + octets(cookie))))
                connection.sendall(message(message_id, result(0x65), control))
            elif operation == 0x42:  # unbind
                return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("workdir")
    parser.add_argument("--lifetime", type=float, default=20.0)
    args = parser.parse_args()
    deadline = time.monotonic() + args.lifetime
    key = os.path.join(args.workdir, "endless.key")
    cert = os.path.join(args.workdir, "endless.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(0.2)
    print("PORT %d CA %s" % (listener.getsockname()[1], cert), flush=True)

    # Standard input closing (the test ended, or died) ends the server.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while time.monotonic() < deadline + 5:
        try:
            raw, _ = listener.accept()
        except socket.timeout:
            continue
        try:
            raw.settimeout(30)
            connection = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(connection, deadline), daemon=True).start()


if __name__ == "__main__":
    main()

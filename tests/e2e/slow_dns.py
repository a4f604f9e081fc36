#!/usr/bin/env python3
"""A DNS responder that answers every PTR question after a delay.

Usage: slow_dns.py ADDRESS PORT DELAY_SECONDS NAME
"""
import socket
import struct
import sys
import threading
import time


def encode(name):
    out = b""
    for label in name.strip(".").split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def answer(sock, data, peer, delay, name):
    if len(data) < 12:
        return
    # Echo the first question (uncompressed) and point the answer at it.
    pos = 12
    while pos < len(data) and data[pos] != 0:
        pos += data[pos] + 1
    question = data[12:pos + 5]
    time.sleep(delay)
    header = data[:2] + struct.pack(">HHHHH", 0x8580, 1, 1, 0, 0)
    target = encode(name)
    record = b"\xc0\x0c" + struct.pack(">HHIH", 12, 1, 60, len(target)) + target
    sock.sendto(header + question + record, peer)


def main():
    address, port, delay, name = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, port))
    while True:
        data, peer = sock.recvfrom(512)
        threading.Thread(target=answer, args=(sock, data, peer, delay, name), daemon=True).start()


if __name__ == "__main__":
    main()

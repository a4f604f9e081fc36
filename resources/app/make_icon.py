#!/usr/bin/env python3
"""Draws the application icon (an envelope on a blue tile) and writes
pigeonpost.ico with PNG images of 16, 24, 32, 48, 64 and 256 pixels, or,
with --png SIZE OUT, one PNG image of that size (the Linux icon theme).
Standard library only, so the icon can be remade anywhere."""
import struct
import sys
import zlib

def pixel(x, y, n):
    # coordinates in 0..1 across the tile
    u, v = (x + 0.5) / n, (y + 0.5) / n
    r = 0.18
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    tile = (32, 96, 176, 255)
    left, right, top, bottom = 0.18, 0.82, 0.3, 0.72
    if left <= u <= right and top <= v <= bottom:
        # the flap: two lines from the upper corners to the middle
        mid = (top + bottom) / 2 + 0.04
        t = abs(u - 0.5) / (0.5 - left)
        flap_v = mid - t * (mid - top)
        edge = max(1.5 / n, 0.03)
        border = min(u - left, right - u, v - top, bottom - v) < edge
        if border or abs(v - flap_v) < edge:
            return (20, 50, 110, 255)
        return (250, 250, 245, 255)
    return tile

def png(n):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y, n)) for x in range(n)) for y in range(n))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))

def write_ico(path):
    sizes = [16, 24, 32, 48, 64, 256]
    images = [png(n) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(path, 'wb') as f:
        f.write(out)


if len(sys.argv) == 4 and sys.argv[1] == '--png':
    with open(sys.argv[3], 'wb') as f:
        f.write(png(int(sys.argv[2])))
else:
    write_ico(sys.argv[1] if len(sys.argv) > 1 else 'pigeonpost.ico')

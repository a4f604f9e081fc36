#!/usr/bin/env python3
"""Converts an X window dump (ZPixmap, 24/32 bits per pixel) to PNG with the
standard library. usage: scripts/xwd-to-png.py in.xwd out.png"""
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', data[:100])
header_size, width, height = h[0], h[4], h[5]
byte_order, bpp, bytes_per_line, ncolors = h[7], h[11], h[12], h[19]
pixels = data[header_size + ncolors * 12:]
rows = []
for y in range(height):
    line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
    row = bytearray(b'\0')
    for x in range(width):
        p = line[x * bpp // 8:(x + 1) * bpp // 8]
        v = int.from_bytes(p, 'little' if byte_order == 0 else 'big')
        row += bytes(((v >> 16) & 255, (v >> 8) & 255, v & 255))
    rows.append(bytes(row))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
       + chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b''))
open(sys.argv[2], 'wb').write(png)

#!/usr/bin/env python3
"""Draws the tool icons (one family: same grid, outline and palette) and
writes NAME-SIZE.png for each icon at 16, 24 and 32 pixels into the folder
given (default: the folder of this script). Standard library only, so the
icons can be remade anywhere: python3 make_tool_icons.py [OUT_DIR]"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32)
SAMPLES = 4  # per axis, for smooth edges

OUTLINE = (40, 48, 60, 255)
BLUE = (52, 120, 200, 255)
LIGHT = (236, 240, 245, 255)
GREY = (150, 158, 170, 255)
GREEN = (70, 170, 90, 255)
RED = (200, 60, 50, 255)
YELLOW = (236, 184, 60, 255)
DARK_YELLOW = (196, 140, 30, 255)
NAVY = (30, 50, 110, 255)


# Shapes are predicates on (u, v) in 0..1 across the icon.
def rect(x0, y0, x1, y1, r=0.0):
    def inside(u, v):
        if not (x0 <= u <= x1 and y0 <= v <= y1):
            return False
        if r <= 0:
            return True
        cx = min(max(u, x0 + r), x1 - r)
        cy = min(max(v, y0 + r), y1 - r)
        return (u - cx) ** 2 + (v - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda u, v: (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda u, v: r0 * r0 <= (u - cx) ** 2 + (v - cy) ** 2 <= r1 * r1


def line(x0, y0, x1, y1, w):
    def inside(u, v):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
        return (u - x0 - t * dx) ** 2 + (v - y0 - t * dy) ** 2 <= (w / 2) ** 2
    return inside


def polygon(points):
    def inside(u, v):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > v) != (yj > v) and u < (xj - xi) * (v - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def minus(a, b):
    return lambda u, v: a(u, v) and not b(u, v)


def framed(shape_outer, shape_inner, fill):
    return [(shape_outer, OUTLINE), (shape_inner, fill)]


def monitor(x0, y0, x1, y1, screen=BLUE):
    return framed(rect(x0, y0, x1, y1, 0.05), rect(x0 + 0.06, y0 + 0.06, x1 - 0.06, y1 - 0.06), screen)


def prompt_window(background, sign):
    return [(rect(0.06, 0.14, 0.94, 0.86, 0.08), OUTLINE),
            (rect(0.12, 0.26, 0.88, 0.8, 0.03), background),
            (line(0.24, 0.38, 0.42, 0.52, 0.09), sign),
            (line(0.42, 0.52, 0.24, 0.66, 0.09), sign),
            (line(0.5, 0.67, 0.74, 0.67, 0.09), sign)]


def folder(open_):
    layers = [(polygon([(0.06, 0.22), (0.38, 0.22), (0.46, 0.32), (0.94, 0.32), (0.94, 0.84), (0.06, 0.84)]),
               DARK_YELLOW)]
    if open_:
        layers.append((polygon([(0.2, 0.46), (1.0, 0.46), (0.86, 0.84), (0.06, 0.84)]), YELLOW))
    else:
        layers.append((rect(0.06, 0.4, 0.94, 0.84, 0.03), YELLOW))
    return layers


def gear():
    teeth = [circle(0.5 + 0.36 * math.cos(a), 0.5 + 0.36 * math.sin(a), 0.09)
             for a in (i * math.pi / 4 for i in range(8))]
    body = lambda u, v: circle(0.5, 0.5, 0.32)(u, v) or any(t(u, v) for t in teeth)
    return [(body, OUTLINE), (circle(0.5, 0.5, 0.25), GREY), (circle(0.5, 0.5, 0.1), LIGHT)]


def eye(crossed):
    lens = lambda u, v: circle(0.5, 0.92, 0.62)(u, v) and circle(0.5, 0.08, 0.62)(u, v)
    layers = [(lens, OUTLINE), (lambda u, v: circle(0.5, 0.95, 0.55)(u, v) and circle(0.5, 0.05, 0.55)(u, v), LIGHT),
              (circle(0.5, 0.5, 0.16), BLUE), (circle(0.5, 0.5, 0.07), OUTLINE)]
    if crossed:
        layers += [(line(0.14, 0.86, 0.86, 0.14, 0.16), LIGHT), (line(0.16, 0.84, 0.84, 0.16, 0.08), RED)]
    return layers


ICONS = {
    'computer': monitor(0.06, 0.12, 0.94, 0.7) + [(rect(0.42, 0.7, 0.58, 0.8), OUTLINE),
                                                  (rect(0.26, 0.8, 0.74, 0.88, 0.03), OUTLINE)],
    'server': [(rect(0.24, 0.06, 0.76, 0.94, 0.06), OUTLINE), (rect(0.3, 0.12, 0.7, 0.88, 0.03), GREY),
               (rect(0.34, 0.22, 0.66, 0.28), OUTLINE), (rect(0.34, 0.36, 0.66, 0.42), OUTLINE),
               (circle(0.5, 0.74, 0.07), GREEN)],
    'powershell': prompt_window(NAVY, LIGHT),
    'terminal': prompt_window((24, 28, 34, 255), GREEN),
    'remote-desktop': monitor(0.3, 0.06, 0.96, 0.52, GREY) + monitor(0.04, 0.36, 0.7, 0.82)
    + [(rect(0.28, 0.82, 0.46, 0.94), OUTLINE)],
    'shutdown': [(minus(ring(0.5, 0.54, 0.26, 0.38), polygon([(0.5, 0.54), (0.24, 0.0), (0.76, 0.0)])), RED),
                 (line(0.5, 0.1, 0.5, 0.5, 0.12), RED)],
    'services': gear(),
    'event-log': [(polygon([(0.18, 0.06), (0.64, 0.06), (0.82, 0.24), (0.82, 0.94), (0.18, 0.94)]), OUTLINE),
                  (polygon([(0.24, 0.12), (0.6, 0.12), (0.76, 0.28), (0.76, 0.88), (0.24, 0.88)]), LIGHT),
                  (rect(0.32, 0.36, 0.68, 0.42), BLUE), (rect(0.32, 0.52, 0.68, 0.58), BLUE),
                  (rect(0.32, 0.68, 0.56, 0.74), BLUE)],
    'registry-editor': [(rect(0.08, 0.08, 0.46, 0.46, 0.05), OUTLINE), (rect(0.13, 0.13, 0.41, 0.41), BLUE),
                        (rect(0.54, 0.08, 0.92, 0.46, 0.05), OUTLINE), (rect(0.59, 0.13, 0.87, 0.41), GREEN),
                        (rect(0.08, 0.54, 0.46, 0.92, 0.05), OUTLINE), (rect(0.13, 0.59, 0.41, 0.87), YELLOW),
                        (rect(0.54, 0.54, 0.92, 0.92, 0.05), OUTLINE), (rect(0.59, 0.59, 0.87, 0.87), RED)],
    'network': [(line(0.5, 0.3, 0.22, 0.72, 0.08), OUTLINE), (line(0.5, 0.3, 0.78, 0.72, 0.08), OUTLINE),
                (line(0.22, 0.72, 0.78, 0.72, 0.08), OUTLINE)]
    + monitor(0.32, 0.06, 0.68, 0.36) + monitor(0.04, 0.6, 0.4, 0.9) + monitor(0.6, 0.6, 0.96, 0.9),
    'folder': folder(False),
    'opened-folder': folder(True),
    'eye': eye(False),
    'eye-crossed': eye(True),
}


def pixel(layers, x, y, n):
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            u = (x + (sx + 0.5) / SAMPLES) / n
            v = (y + (sy + 0.5) / SAMPLES) / n
            color = None
            for shape, fill in layers:
                if shape(u, v):
                    color = fill
            if color:
                a = color[3] / 255.0
                for i in range(3):
                    acc[i] += color[i] * a
                acc[3] += a
    total = SAMPLES * SAMPLES
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(255 * acc[3] / total)),)


def png(layers, n):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(layers, x, y, n)) for x in range(n)) for y in range(n))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        for n in SIZES:
            with open(os.path.join(out, '%s-%d.png' % (name, n)), 'wb') as f:
                f.write(png(layers, n))


if __name__ == '__main__':
    main()

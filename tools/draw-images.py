#!/usr/bin/env python3
"""Draws the mascot (ui/bird.png) and the application icons (icons/*.png).

Run by hand from the repository root after changing a drawing; the PNGs are committed.
Standard library only: shapes are signed distance fields, so every edge is anti-aliased by
taking the coverage of the one-pixel band around it.
"""

import math
import os
import struct
import sys
import zlib

TEAL = (0x3A, 0xAF, 0xA9)
DEEP_TEAL = (0x2B, 0x7A, 0x78)
MINT = (0xDE, 0xF2, 0xF1)
CORAL = (0xF2, 0x7D, 0x6B)
DARK_CORAL = (0xD9, 0x5F, 0x4E)
INK = (0x17, 0x25, 0x2A)
WHITE = (0xFF, 0xFF, 0xFF)
BLUSH = (0xF7, 0xA4, 0x98)


# --- signed distance fields (negative inside), in units of the canvas side (0..1) ---------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    # Good enough near the edge for the mild ellipses drawn here.
    def sdf(x, y):
        dx, dy = (x - cx) / rx, (y - cy) / ry
        k = math.hypot(dx, dy)
        return (k - 1.0) * min(rx, ry)
    return sdf


def rounded_square(cx, cy, half, radius):
    def sdf(x, y):
        qx = abs(x - cx) - half + radius
        qy = abs(y - cy) - half + radius
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf


def polygon(points, rounding=0.0):
    n = len(points)

    def sdf(x, y):
        best = float("inf")
        sign = 1.0
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[i - 1]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            dx, dy = wx - ex * t, wy - ey * t
            best = min(best, dx * dx + dy * dy)
            c1 = y >= ay
            c2 = y < by
            c3 = ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                sign = -sign
        return sign * math.sqrt(best) - rounding
    return sdf


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def union(shapes):
    return lambda x, y: min(shape(x, y) for shape in shapes)


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


# --- drawing -----------------------------------------------------------------------------------------

class Canvas:
    def __init__(self, size):
        self.size = size
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]  # premultiplied, 0..1

    def fill(self, sdf, color, opacity=1.0):
        size = self.size
        r, g, b = (c / 255.0 for c in color)
        for py in range(size):
            y = (py + 0.5) / size
            row = py * size
            for px in range(size):
                d = sdf((px + 0.5) / size, y) * size  # in pixels
                if d >= 0.5:
                    continue
                coverage = 1.0 if d <= -0.5 else 0.5 - d
                a = coverage * opacity
                p = self.pixels[row + px]
                keep = 1.0 - a
                p[0] = r * a + p[0] * keep
                p[1] = g * a + p[1] * keep
                p[2] = b * a + p[2] * keep
                p[3] = a + p[3] * keep

    def rgba_rows(self):
        rows = []
        for py in range(self.size):
            row = bytearray()
            for px in range(self.size):
                r, g, b, a = self.pixels[py * self.size + px]
                if a <= 0.0:
                    row += b"\x00\x00\x00\x00"
                    continue
                row += bytes(min(255, round(c / a * 255)) for c in (r, g, b))
                row.append(min(255, round(a * 255)))
            rows.append(bytes(row))
        return rows


def write_png(path, size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(data)


def draw_bird(canvas, cx, cy, r, ring=None):
    """The mascot's face: a round teal head seen from the side, looking right."""
    crest = [circle(cx + dx * r, cy + dy * r, fr * r)
             for dx, dy, fr in ((-0.30, -0.93, 0.20), (-0.02, -1.02, 0.22), (0.26, -0.95, 0.18))]
    if ring is not None:
        head = union([circle(cx, cy, r)] + crest)
        canvas.fill(lambda x, y: head(x, y) - ring, MINT)
    # Crest: three small feathers on top of the head.
    for feather in crest:
        canvas.fill(feather, DEEP_TEAL)
    canvas.fill(circle(cx, cy, r), TEAL)
    # A lighter belly patch lower left gives the round face some volume.
    canvas.fill(intersect(circle(cx, cy, r), circle(cx - 0.25 * r, cy + 0.55 * r, 0.62 * r)), MINT, 0.55)
    # Beak: a soft wedge pointing right, upper half lighter than the lower.
    tip = (cx + 1.28 * r, cy + 0.12 * r)
    upper = polygon([(cx + 0.62 * r, cy - 0.10 * r), tip, (cx + 0.66 * r, cy + 0.16 * r)], 0.045 * r)
    lower = polygon([(cx + 0.66 * r, cy + 0.16 * r), (cx + 1.15 * r, cy + 0.18 * r),
                     (cx + 0.64 * r, cy + 0.40 * r)], 0.045 * r)
    canvas.fill(lower, DARK_CORAL)
    canvas.fill(upper, CORAL)
    # Cheek blush.
    canvas.fill(ellipse(cx + 0.30 * r, cy + 0.38 * r, 0.20 * r, 0.13 * r), BLUSH, 0.75)
    # The eye: white, a dark pupil looking forward, and a bright highlight.
    ex, ey = cx + 0.28 * r, cy - 0.22 * r
    canvas.fill(circle(ex, ey, 0.25 * r), WHITE)
    canvas.fill(circle(ex + 0.06 * r, ey + 0.02 * r, 0.145 * r), INK)
    canvas.fill(circle(ex + 0.11 * r, ey - 0.04 * r, 0.05 * r), WHITE)
    # A happy brow arc above the eye.
    brow = subtract(circle(ex + 0.02 * r, ey + 0.06 * r, 0.40 * r), circle(ex + 0.02 * r, ey + 0.12 * r, 0.40 * r))
    canvas.fill(intersect(brow, circle(ex + 0.02 * r, ey - 0.34 * r, 0.22 * r)), DEEP_TEAL)


def mascot(size):
    canvas = Canvas(size)
    draw_bird(canvas, 0.43, 0.55, 0.36)
    return canvas


def icon(size):
    canvas = Canvas(size)
    canvas.fill(rounded_square(0.5, 0.5, 0.5, 0.22), DEEP_TEAL)
    draw_bird(canvas, 0.43, 0.56, 0.31, ring=0.035)
    return canvas


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.makedirs(os.path.join(root, "icons"), exist_ok=True)
    outputs = [
        ("ui/bird.png", 128, mascot),
        ("icons/32x32.png", 32, icon),
        ("icons/128x128.png", 128, icon),
        ("icons/128x128@2x.png", 256, icon),
    ]
    for name, size, draw in outputs:
        canvas = draw(size)
        write_png(os.path.join(root, name), size, canvas.rgba_rows())
        print(f"wrote {name} ({size}x{size})", file=sys.stderr)


if __name__ == "__main__":
    main()

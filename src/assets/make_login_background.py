#!/usr/bin/env python3
"""Draws the login background, 320 x 480, 8-bit RGBA, as base64 text of a PNG.

A calm dark slate gradient, a faint warm glow behind where the form sits and
a barely visible diagonal lattice. Only the standard library is needed; run it
from this folder after changing the artwork, and commit the
login_background.png.b64 it writes (the kit carries the picture as that text).
"""
import base64
import math
import struct
import zlib

WIDTH, HEIGHT = 320, 480
TOP = (40, 47, 56)
BOTTOM = (12, 15, 19)
GLOW = (255, 102, 0)  # the Login button's orange, very faint


def pixel(x, y):
    t = y / (HEIGHT - 1)
    r, g, b = (TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3))
    # A soft glow around the middle of the picture.
    dx, dy = (x - WIDTH / 2) / WIDTH, (y - HEIGHT * 0.45) / HEIGHT
    glow = 0.06 * math.exp(-(dx * dx + dy * dy) * 9.0)
    r, g, b = (c + (GLOW[i] - c) * glow for i, c in enumerate((r, g, b)))
    # Two families of thin diagonal lines, 24 pixels apart.
    if (x + y) % 24 == 0 or (x - y) % 24 == 0:
        r, g, b = r + 5, g + 5, b + 6
    # A gentle darkening towards the left and right edges.
    edge = 1.0 - 0.18 * (abs(x - WIDTH / 2) / (WIDTH / 2)) ** 2
    return tuple(max(0, min(255, round(c * edge))) for c in (r, g, b)) + (255,)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # filter: none
        for x in range(WIDTH):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open("login_background.png.b64", "wb") as f:
        f.write(base64.encodebytes(png))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the two notification-area icons of Kestrin and writes them as .ico files.

    scripts/make-icons.py [output-folder]     (default: res/ beside this script's folder)

Idle: a grey handset with a dark, empty screen. Connected: the same handset with a lit blue
screen and a green link badge in the corner. Each file holds the 16x16 image and a 32x32 copy
drawn at twice the scale, both 32-bit with alpha and an AND mask. Python 3 standard library only;
the output is the same on every run, so the .ico files in res/ are simply regenerated.
"""
import os
import struct
import sys

SIZE = 16

# Palette (R, G, B, A).
CLEAR = (0, 0, 0, 0)
OUTLINE = (40, 44, 52, 255)
BODY_IDLE = (150, 154, 162, 255)
BODY_CONNECTED = (70, 78, 92, 255)
SCREEN_IDLE = (60, 62, 66, 255)
SCREEN_LIT = (64, 170, 255, 255)
SCREEN_GLARE = (190, 230, 255, 255)
KEY = (210, 212, 216, 255)
BADGE = (40, 200, 70, 255)
BADGE_EDGE = (10, 90, 30, 255)
BADGE_MARK = (255, 255, 255, 255)


def blank():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def fill(img, x0, y0, x1, y1, colour):
    """Fills the inclusive rectangle x0..x1, y0..y1."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = colour


def handset(img, body, screen):
    # Body 9 wide, 15 high, with cut corners; a 1-pixel outline.
    fill(img, 3, 0, 11, 15, OUTLINE)
    for x, y in ((3, 0), (11, 0), (3, 15), (11, 15)):
        img[y][x] = CLEAR
    fill(img, 4, 1, 10, 14, body)
    # Screen with its own dark frame.
    fill(img, 4, 2, 10, 10, OUTLINE)
    fill(img, 5, 3, 9, 9, screen)
    # Three keys under the screen.
    for x in (5, 7, 9):
        img[12][x] = KEY


def idle_icon():
    img = blank()
    handset(img, BODY_IDLE, SCREEN_IDLE)
    return img


def connected_icon():
    img = blank()
    handset(img, BODY_CONNECTED, SCREEN_LIT)
    img[3][5] = img[3][6] = img[4][5] = SCREEN_GLARE
    # Link badge: a green disc in the bottom-right corner with a white tick.
    disc = [
        "..####.",
        ".#####.",
        "#######",
        "#######",
        "#######",
        ".#####.",
        "..###..",
    ]
    ox, oy = 9, 9
    for dy, row in enumerate(disc):
        for dx, c in enumerate(row):
            if c == "#":
                edge = (dy in (0, 6) or dx in (0, 6) or
                        (dy in (1, 5) and dx in (1, 5)))
                img[oy + dy][ox + dx] = BADGE_EDGE if edge else BADGE
    for dx, dy in ((1, 3), (2, 4), (3, 3), (4, 2), (5, 1)):
        img[oy + dy][ox + dx] = BADGE_MARK
    return img


def scaled(img, factor):
    return [[img[y // factor][x // factor] for x in range(SIZE * factor)]
            for y in range(SIZE * factor)]


def dib(img):
    """A 32-bit icon image: BITMAPINFOHEADER (double height), bottom-up BGRA rows, AND mask."""
    n = len(img)
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(img):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((n + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(img):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    entries = b""
    blobs = b""
    offset = 6 + 16 * len(images)
    for img in images:
        data = dib(img)
        n = len(img)
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + blobs


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "res")
    os.makedirs(out, exist_ok=True)
    for name, img in (("tray_idle.ico", idle_icon()), ("tray_connected.ico", connected_icon())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(ico([img, scaled(img, 2)]))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the program icon res/kestrin.ico (16x16 and 32x32, 32-bit with alpha).

A handset in a rounded teal tile with a falcon-brown wing stroke across its screen. Python 3
standard library only; run it again after changing the drawing.
"""
import os
import struct


def draw(size):
    s = size / 32.0
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def inside_round_rect(x, y, x0, y0, x1, y1, r):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    for y in range(size):
        for x in range(size):
            fx, fy = x + 0.5, y + 0.5
            if inside_round_rect(fx, fy, 0.5 * s, 0.5 * s, 31.5 * s, 31.5 * s, 6 * s):
                px[y][x] = (20, 110, 120, 255)          # tile
            if inside_round_rect(fx, fy, 9 * s, 3 * s, 23 * s, 29 * s, 3 * s):
                px[y][x] = (40, 40, 48, 255)            # handset body
            if 11 * s <= fx <= 21 * s and 6 * s <= fy <= 22 * s:
                px[y][x] = (235, 240, 245, 255)         # screen
            if (fx - 16 * s) ** 2 + (fy - 25.5 * s) ** 2 <= (1.6 * s) ** 2:
                px[y][x] = (200, 200, 205, 255)         # button
            # a wing: a thick diagonal stroke over the screen
            d = (fy - 6 * s) - 0.75 * (fx - 11 * s) - 4 * s
            if 11 * s <= fx <= 21 * s and 6 * s <= fy <= 22 * s and abs(d) <= 1.6 * s:
                px[y][x] = (170, 90, 30, 255)
    return px


def bmp_entry(px):
    size = len(px)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b''.join(bytes(c for (r, g, b, a) in px[y] for c in (b, g, r, a))
                    for y in reversed(range(size)))
    mask_row = ((size + 31) // 32) * 4
    mask = b''
    for y in reversed(range(size)):
        bits = bytearray(mask_row)
        for x in range(size):
            if px[y][x][3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + rows + mask


def main():
    images = [bmp_entry(draw(n)) for n in (32, 16)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, img in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    out += b''.join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'kestrin.ico')
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()

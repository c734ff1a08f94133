#!/usr/bin/env python3
"""Draws Kestrin's own skins and writes them to res/skins/.

Each skin is a handset picture (24-bit BMP), the same picture with its buttons lit (the hover
picture) and the skin's XML file. Everything outside the rounded body is the clip colour, so the
window takes the body's shape; the body's outline is drawn with a hard edge against it (a pixel
is either the clip colour or wholly the body's), so no rim tinted with the clip colour shows on
the desktop. One skin per common screen hole, for Pocket PC and Smartphone, portrait and
landscape. Python 3 standard library only:

    python3 scripts/make-skins.py [output folder]
"""

import math
import os
import struct
import sys

CLIP = (255, 0, 255)  # written as clipcolor="FF00FF", which reads the same in either byte order


# ---- canvas ---------------------------------------------------------------------------------

class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[list(fill) for _ in range(w)] for _ in range(h)]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y][x]
        if tuple(p) == CLIP and alpha < 1:
            # Against the clip colour the edge is hard: the pixel is the body's or stays clip.
            if alpha < 0.5:
                return
            alpha = 1
        if alpha >= 1:
            p[0], p[1], p[2] = colour
        else:
            for i in range(3):
                p[i] = p[i] + (colour[i] - p[i]) * alpha

    def shape(self, box, sdf, colour, alpha=1.0):
        """Fills the shape whose signed distance (negative inside) is sdf(x, y); colour is a
        tuple or a function of (x, y); the edge is anti-aliased over one pixel."""
        x0, y0, x1, y1 = (int(math.floor(box[0])) - 1, int(math.floor(box[1])) - 1,
                          int(math.ceil(box[2])) + 1, int(math.ceil(box[3])) + 1)
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                d = sdf(x + 0.5, y + 0.5)
                cover = 0.5 - d
                if cover <= 0:
                    continue
                c = colour(x, y) if callable(colour) else colour
                self.blend(x, y, c, min(1.0, cover) * alpha)

    def save_bmp(self, path):
        stride = (self.w * 3 + 3) & ~3
        rows = bytearray()
        for y in range(self.h - 1, -1, -1):
            row = bytearray()
            for p in self.px[y]:
                r, g, b = (max(0, min(255, int(round(v)))) for v in p)
                row += bytes((b, g, r))
            row += b"\0" * (stride - len(row))
            rows += row
        header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + rows)


# ---- shapes (signed distance functions) -----------------------------------------------------

def rrect(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
    r = min(r, hx, hy)

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx + r, abs(y - cy) - hy + r
        outside = math.hypot(max(qx, 0), max(qy, 0))
        return outside + min(max(qx, qy), 0) - r
    return (x0, y0, x1, y1), sdf


def circle(cx, cy, r):
    return (cx - r, cy - r, cx + r, cy + r), lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r_out, r_in):
    return (cx - r_out, cy - r_out, cx + r_out, cy + r_out), \
        lambda x, y: max(math.hypot(x - cx, y - cy) - r_out, r_in - math.hypot(x - cx, y - cy))


def segment(ax, ay, bx, by, width):
    def sdf(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2
    pad = width
    return (min(ax, bx) - pad, min(ay, by) - pad, max(ax, bx) + pad, max(ay, by) + pad), sdf


def triangle(points):
    (ax, ay), (bx, by), (cx, cy) = points
    edges = [(ax, ay, bx, by), (bx, by, cx, cy), (cx, cy, ax, ay)]
    area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
    sign = 1 if area > 0 else -1

    def sdf(x, y):
        d = -1e9
        for (px, py, qx, qy) in edges:
            ex, ey = qx - px, qy - py
            length = math.hypot(ex, ey)
            # Distance to the edge's line, positive outside.
            d = max(d, -sign * (ex * (y - py) - ey * (x - px)) / length)
        return d
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs), min(ys), max(xs), max(ys)), sdf


def fill(canvas, shape, colour, alpha=1.0):
    canvas.shape(shape[0], shape[1], colour, alpha)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def vgradient(top, bottom, y0, y1):
    def colour(x, y):
        t = max(0.0, min(1.0, (y - y0) / max(1, y1 - y0)))
        return mix(top, bottom, t)
    return colour


# ---- a 5 × 7 pixel font for the labels ------------------------------------------------------

FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11111", "00010", "00100", "00010", "00001", "10001", "01110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "*": ["00000", "00100", "10101", "01110", "10101", "00100", "00000"],
    "#": ["01010", "01010", "11111", "01010", "11111", "01010", "01010"],
    " ": ["00000"] * 7,
}


def text(canvas, s, cx, cy, colour, alpha=1.0, spacing=1):
    width = len(s) * (5 + spacing) - spacing
    x0, y0 = int(round(cx - width / 2)), int(round(cy - 3.5))
    for i, ch in enumerate(s):
        glyph = FONT[ch]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit == "1":
                    canvas.blend(x0 + i * (5 + spacing) + gx, y0 + gy, colour, alpha)


# ---- the handset ----------------------------------------------------------------------------

BODY_TOP = (74, 80, 90)
BODY_BOTTOM = (38, 41, 47)
RIM = (18, 19, 22)
HIGHLIGHT = (140, 148, 160)
BEZEL = (16, 17, 20)
KEY_TOP = (92, 98, 108)
KEY_BOTTOM = (58, 62, 70)
KEY_LIT_TOP = (150, 176, 214)
KEY_LIT_BOTTOM = (86, 114, 160)
LABEL = (214, 220, 228)


class Button:
    def __init__(self, ident, rect, text, command, draw):
        self.ident, self.rect, self.text, self.command, self.draw = ident, rect, text, command, draw


def draw_body(c, w, h, radius):
    fill(c, rrect(0, 0, w, h, radius), RIM)
    fill(c, rrect(2, 1, w - 2, h - 3, radius - 2), HIGHLIGHT)          # light from above
    base = vgradient(BODY_TOP, BODY_BOTTOM, 0, h)

    def body(x, y):
        # A soft vertical sheen left of the middle, fading out smoothly to both sides.
        t = (x / w - 0.3) / 0.22
        return mix(base(x, y), (255, 255, 255), 0.05 * math.exp(-t * t))
    fill(c, rrect(2, 2.5, w - 2, h - 2, radius - 2), body)


def draw_screen_bezel(c, sx, sy, sw, sh):
    fill(c, rrect(sx - 12, sy - 14, sx + sw + 12, sy + sh + 14, 12), (70, 75, 84))
    fill(c, rrect(sx - 11, sy - 13, sx + sw + 11, sy + sh + 13, 11), BEZEL)
    fill(c, rrect(sx, sy, sx + sw, sy + sh, 0), (0, 0, 0))


def key_face(c, x0, y0, x1, y1, r, lit, top=KEY_TOP, bottom=KEY_BOTTOM):
    if lit:
        top, bottom = KEY_LIT_TOP, KEY_LIT_BOTTOM
    fill(c, rrect(x0, y0, x1, y1, r), RIM)
    fill(c, rrect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, r - 1), mix(top, (255, 255, 255), 0.35))
    fill(c, rrect(x0 + 1, y0 + 2, x1 - 1, y1 - 1, r - 1), vgradient(top, bottom, y0, y1))
    if lit:  # a glow around the lit key
        fill(c, rrect(x0 - 2, y0 - 2, x1 + 2, y1 + 2, r + 2), (150, 190, 255), 0.18)


def soft_key(label):
    def draw(c, rect, lit):
        x0, y0, x1, y1 = rect
        key_face(c, x0, y0, x1, y1, 9, lit)
        fill(c, segment(x0 + (x1 - x0) * 0.3, (y0 + y1) / 2, x1 - (x1 - x0) * 0.3, (y0 + y1) / 2, 3), LABEL)
    return draw


def coloured_key(label, top, bottom):
    def draw(c, rect, lit):
        x0, y0, x1, y1 = rect
        key_face(c, x0, y0, x1, y1, 10, False, top, bottom)
        if lit:
            fill(c, rrect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 9), (255, 255, 255), 0.28)
        text(c, label, (x0 + x1) / 2, (y0 + y1) / 2 + 0.5, (255, 255, 255))
    return draw


def home_key(c, rect, lit):
    x0, y0, x1, y1 = rect
    key_face(c, x0, y0, x1, y1, 9, lit)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    fill(c, triangle([(cx - 9, cy - 1), (cx, cy - 9), (cx + 9, cy - 1)]), LABEL)
    fill(c, rrect(cx - 6, cy - 2, cx + 6, cy + 7, 1), LABEL)
    fill(c, rrect(cx - 2, cy + 2, cx + 2, cy + 7, 0), mix(KEY_LIT_BOTTOM if lit else KEY_BOTTOM, RIM, 0.3))


def round_key(icon):
    def draw(c, rect, lit):
        x0, y0, x1, y1 = rect
        cx, cy, r = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2
        fill(c, circle(cx, cy, r), RIM)
        fill(c, circle(cx, cy - 0.5, r - 1), mix(KEY_LIT_TOP if lit else KEY_TOP, (255, 255, 255), 0.3))
        fill(c, circle(cx, cy + 0.5, r - 1.5),
             vgradient(KEY_LIT_TOP if lit else KEY_TOP, KEY_LIT_BOTTOM if lit else KEY_BOTTOM, y0, y1))
        icon(c, cx, cy)
    return draw


def icon_menu(c, cx, cy):
    for dy in (-4, 0, 4):
        fill(c, segment(cx - 5, cy + dy, cx + 5, cy + dy, 1.8), LABEL)


def icon_window(c, cx, cy):
    fill(c, rrect(cx - 6, cy - 5, cx + 6, cy + 5, 1), LABEL)
    fill(c, rrect(cx - 4.5, cy - 2, cx + 4.5, cy + 3.5, 0), KEY_BOTTOM)


def icon_minimize(c, cx, cy):
    fill(c, segment(cx - 5, cy + 3, cx + 5, cy + 3, 2), LABEL)


def icon_close(c, cx, cy):
    fill(c, segment(cx - 4.5, cy - 4.5, cx + 4.5, cy + 4.5, 2), LABEL)
    fill(c, segment(cx - 4.5, cy + 4.5, cx + 4.5, cy - 4.5, 2), LABEL)


def dpad_arrow(cx, cy, r, part):
    tip, base = r - 11, r - 20
    return {
        "up": [(cx - 7, cy - base), (cx, cy - tip), (cx + 7, cy - base)],
        "down": [(cx - 7, cy + base), (cx + 7, cy + base), (cx, cy + tip)],
        "left": [(cx - base, cy - 7), (cx - base, cy + 7), (cx - tip, cy)],
        "right": [(cx + base, cy - 7), (cx + tip, cy), (cx + base, cy + 7)],
    }[part]


DPAD_PARTS = ("up", "down", "left", "right")


def draw_dpad(c, cx, cy, r, lit):
    """The d-pad ring with its arrows and the action key; lit: every part lit (hover picture)."""
    fill(c, circle(cx, cy, r + 2), RIM)
    fill(c, circle(cx, cy - 0.5, r), mix(KEY_TOP, (255, 255, 255), 0.3))
    fill(c, circle(cx, cy + 0.5, r - 0.5), vgradient(KEY_TOP, KEY_BOTTOM, cy - r, cy + r))
    for part in DPAD_PARTS:
        if lit:
            dx, dy = {"up": (0, -1), "down": (0, 1), "left": (-1, 0), "right": (1, 0)}[part]
            box, ring_sdf = ring(cx, cy, r - 1, 19)

            def quarter(x, y, dx=dx, dy=dy, ring_sdf=ring_sdf):
                ex, ey = x - cx, y - cy
                return max(ring_sdf(x, y), abs(ex * dy - ey * dx) - (ex * dx + ey * dy))
            fill(c, (box, quarter), (150, 190, 255), 0.45)
        fill(c, triangle(dpad_arrow(cx, cy, r, part)), (255, 255, 255) if lit else LABEL)
    top, bottom = (KEY_LIT_TOP, KEY_LIT_BOTTOM) if lit else (KEY_TOP, KEY_BOTTOM)
    fill(c, circle(cx, cy, 18), RIM)
    fill(c, circle(cx, cy - 0.5, 17), mix(top, (255, 255, 255), 0.35))
    fill(c, circle(cx, cy + 0.5, 16.5), vgradient(top, bottom, cy - 17, cy + 17))
    text(c, "OK", cx, cy + 0.5, (255, 255, 255) if lit else LABEL)


def dpad_part(part):
    def draw(c, rect, lit):
        pass  # the d-pad is drawn as one piece by draw_dpad
    draw.part = part
    return draw


def window_keys(w, top_y):
    """The four small keys at the top: the frame's menu, its bars back, minimise, close."""
    return [
        Button("menu", (22, top_y - 11, 44, top_y + 11), "Menu", "menu", round_key(icon_menu)),
        Button("showmenu", (52, top_y - 11, 74, top_y + 11), "Show menu and toolbar", "ShowMenu",
               round_key(icon_window)),
        Button("minimize", (w - 74, top_y - 11, w - 52, top_y + 11), "Minimize", "Minimize",
               round_key(icon_minimize)),
        Button("close", (w - 44, top_y - 11, w - 22, top_y + 11), "Close", "close", round_key(icon_close)),
    ]


def dpad_keys(cx, cy, r):
    # The action key first: it wins where the rectangles meet.
    return [
        Button("action", (cx - 17, cy - 17, cx + 17, cy + 17), "Action", "Key:0x0D", dpad_part("action")),
        Button("up", (cx - 24, cy - r, cx + 24, cy - 17), "Up", "Key:0x26", dpad_part("up")),
        Button("down", (cx - 24, cy + 17, cx + 24, cy + r), "Down", "Key:0x28", dpad_part("down")),
        Button("left", (cx - r, cy - 24, cx - 17, cy + 24), "Left", "Key:0x25", dpad_part("left")),
        Button("right", (cx + 17, cy - 24, cx + r, cy + 24), "Right", "Key:0x27", dpad_part("right")),
    ]


def talk_key(rect):
    return Button("talk", rect, "Talk", "talk", coloured_key("TALK", (70, 178, 96), (30, 120, 56)))


def end_key(rect):
    return Button("end", rect, "End", "end", coloured_key("END", (214, 74, 70), (150, 34, 34)))


def label_key(label, radius=8):
    def draw(c, rect, lit):
        x0, y0, x1, y1 = rect
        key_face(c, x0, y0, x1, y1, radius, lit)
        text(c, label, (x0 + x1) / 2, (y0 + y1) / 2 + 0.5, (255, 255, 255) if lit else LABEL)
    return draw


def back_key(c, rect, lit):
    x0, y0, x1, y1 = rect
    key_face(c, x0, y0, x1, y1, 8, lit)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    colour = (255, 255, 255) if lit else LABEL
    fill(c, segment(cx - 6, cy, cx + 6, cy, 2), colour)
    fill(c, triangle([(cx - 10, cy), (cx - 4, cy - 5), (cx - 4, cy + 5)]), colour)


def handset(name, title, w, h, screen, buttons, dpad):
    sx, sy, sw, sh = screen
    cx, cy, r = dpad
    top_y = 30

    def render(lit):
        c = Canvas(w, h, CLIP)
        draw_body(c, w, h, 40)
        draw_screen_bezel(c, sx, sy, sw, sh)
        # Speaker slot and the maker's name.
        fill(c, rrect(w / 2 - 26, top_y - 3, w / 2 + 26, top_y + 3, 3), (20, 21, 24))
        fill(c, rrect(w / 2 - 26, top_y + 2, w / 2 + 26, top_y + 3.2, 1), (255, 255, 255), 0.08)
        text(c, "KESTRIN", w / 2, h - 22, (150, 158, 170), 0.9, spacing=2)
        # The hover picture holds every key lit; the frame copies only the hovered key's part.
        for b in buttons:
            if not hasattr(b.draw, "part"):
                b.draw(c, b.rect, lit)
        draw_dpad(c, cx, cy, r, lit)
        return c

    return {"name": name, "title": title, "size": (w, h), "screen": screen, "buttons": buttons,
            "render": render}


def skin_name(base, screen, first):
    """Today's two skins keep their names; the others carry their hole's size."""
    return base if (screen[2], screen[3]) == first else "%s_%dx%d" % (base, screen[2], screen[3])


def side_column(x0, top, smartphone):
    """The keys right of a landscape screen, from top down; returns the buttons and the d-pad."""
    cx = x0 + 68
    buttons = [
        Button("soft1", (x0, top, x0 + 62, top + 30), "Soft key 1", "soft1", soft_key("")),
        Button("soft2", (x0 + 74, top, x0 + 136, top + 30), "Soft key 2", "soft2", soft_key("")),
        Button("home", (cx - 24, top + 38, cx + 24, top + 66), "Home", "home", home_key),
    ]
    r = 44 if smartphone else 48
    cy = top + 76 + r + 4
    y = cy + r + 12
    buttons += [talk_key((x0, y, x0 + 60, y + 30)), end_key((x0 + 76, y, x0 + 136, y + 30))]
    if smartphone:
        y += 36
        buttons += [
            Button("speaker", (x0, y, x0 + 60, y + 24), "Speakerphone", "Speakerphone", label_key("SPK")),
            Button("back", (x0 + 76, y, x0 + 136, y + 24), "Back", "back", back_key),
        ]
    buttons += dpad_keys(cx, cy, r)
    return buttons, (cx, cy, r), y + 30


KEYPAD = [("1", "Key:1"), ("2", "Key:2"), ("3", "Key:3"), ("4", "Key:4"), ("5", "Key:5"),
          ("6", "Key:6"), ("7", "Key:7"), ("8", "Key:8"), ("9", "Key:9"),
          ("*", "Key:0x77"), ("0", "Key:0"), ("#", "Key:0x78")]


def keypad(x0, top, columns, key_w, key_h, step_x, step_y):
    buttons = []
    for i, (label, command) in enumerate(KEYPAD):
        col, row = i % columns, i // columns
        x, y = x0 + col * step_x, top + row * step_y
        tip = {"*": "Star", "#": "Pound"}.get(label, label)
        buttons.append(Button("key" + {"*": "star", "#": "pound"}.get(label, label), (x, y, x + key_w, y + key_h),
                              tip, command, label_key(label)))
    return buttons


def pocket_pc(sw, sh):
    screen = (30, 66, sw, sh)
    name = skin_name("pocketpc", screen, (240, 320))
    title = "Kestrin Pocket PC %dx%d" % (sw, sh) if name != "pocketpc" else "Kestrin Pocket PC"
    if sw > sh:  # landscape: the keys in a column right of the screen
        x0 = 30 + sw + 26
        w, h = x0 + 136 + 24, 66 + sh + 48
        column, dpad, _ = side_column(x0, 66, False)
        return handset(name, title, w, h, screen, window_keys(w, 30) + column, dpad)
    w = sw + 60
    keys_y = screen[1] + sh + 26
    cx, cy, r = w // 2, keys_y + 92, 48
    h = keys_y + 172
    buttons = window_keys(w, 30) + [
        Button("soft1", (24, keys_y, 106, keys_y + 30), "Soft key 1", "soft1", soft_key("")),
        Button("home", (w // 2 - 24, keys_y, w // 2 + 24, keys_y + 30), "Home", "home", home_key),
        Button("soft2", (w - 106, keys_y, w - 24, keys_y + 30), "Soft key 2", "soft2", soft_key("")),
        talk_key((24, keys_y + 72, 88, keys_y + 112)),
        end_key((w - 88, keys_y + 72, w - 24, keys_y + 112)),
    ] + dpad_keys(cx, cy, r)
    return handset(name, title, w, h, screen, buttons, (cx, cy, r))


def smartphone(sw, sh):
    screen = (30, 64, sw, sh)
    name = skin_name("smartphone", screen, (176, 220))
    title = "Kestrin Smartphone %dx%d" % (sw, sh) if name != "smartphone" else "Kestrin Smartphone"
    if sw > sh:  # landscape: the keys right of the screen, the keypad in two rows under it
        x0 = 30 + sw + 26
        w = x0 + 136 + 24
        column, dpad, _ = side_column(x0, 64, True)
        top = 64 + sh + 24
        step = (sw - 6 * 48) // 5 + 48
        pad = keypad(30 + (sw - (5 * step + 48)) // 2, top, 6, 48, 24, step, 30)
        h = top + 2 * 30 + 40
        return handset(name, title, w, h, screen, window_keys(w, 30) + column + pad, dpad)
    w = sw + 60
    row_a = screen[1] + sh + 24
    cx, cy, r = w // 2, row_a + 82, 44
    buttons = window_keys(w, 30) + [
        Button("soft1", (20, row_a, 88, row_a + 26), "Soft key 1", "soft1", soft_key("")),
        Button("home", (w // 2 - 22, row_a, w // 2 + 22, row_a + 26), "Home", "home", home_key),
        Button("soft2", (w - 88, row_a, w - 20, row_a + 26), "Soft key 2", "soft2", soft_key("")),
        talk_key((18, cy - 40, 66, cy - 8)),
        Button("speaker", (18, cy + 2, 66, cy + 28), "Speakerphone", "Speakerphone", label_key("SPK")),
        end_key((w - 66, cy - 40, w - 18, cy - 8)),
        Button("back", (w - 66, cy + 2, w - 18, cy + 28), "Back", "back", back_key),
    ] + dpad_keys(cx, cy, r)
    top = cy + r + 18
    buttons += keypad((w - 192) // 2, top, 3, 60, 26, 66, 32)
    h = top + 4 * 32 + 30
    return handset(name, title, w, h, screen, buttons, (cx, cy, r))


# The screen holes shipped: Pocket PC QVGA, VGA and WVGA both ways and the square screen;
# Smartphone at 176 x 220 and QVGA both ways.
POCKET_PC_HOLES = [(240, 320), (320, 240), (480, 640), (640, 480), (480, 800), (800, 480), (240, 240)]
SMARTPHONE_HOLES = [(176, 220), (240, 320), (320, 240)]


# ---- the skin file --------------------------------------------------------------------------

def xml_escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def write_skin(model, folder):
    name = model["name"]
    os.makedirs(folder, exist_ok=True)
    model["render"](False).save_bmp(os.path.join(folder, name + ".bmp"))
    model["render"](True).save_bmp(os.path.join(folder, name + "_hover.bmp"))
    sx, sy, sw, sh = model["screen"]
    lines = [
        '<?xml version="1.0" encoding="windows-1252"?>',
        "<!-- %s skin. Made by scripts/make-skins.py; edit the script, not this file. -->" % model["title"],
        '<skin id="%s" backgroundimage="%s.bmp" hoverimage="%s_hover.bmp" clipcolor="FF00FF">'
        % (name, name, name),
        '  <control id="screen" position="%d,%d,%d,%d"/>' % (sx, sy, sw, sh),
    ]
    for b in model["buttons"]:
        x0, y0, x1, y1 = (int(round(v)) for v in b.rect)
        lines.append('  <button id="%s" position="%d,%d,%d,%d" text="%s" command="%s"/>'
                     % (b.ident, x0, y0, x1 - x0, y1 - y0, xml_escape(b.text), xml_escape(b.command)))
    lines.append("</skin>")
    with open(os.path.join(folder, name + ".xml"), "w", newline="\r\n", encoding="cp1252") as f:
        f.write("\n".join(lines) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "res", "skins")
    models = [pocket_pc(*hole) for hole in POCKET_PC_HOLES] + [smartphone(*hole) for hole in SMARTPHONE_HOLES]
    for model in models:
        write_skin(model, os.path.join(out, model["name"]))
        print("wrote", os.path.join(out, model["name"]))


if __name__ == "__main__":
    main()

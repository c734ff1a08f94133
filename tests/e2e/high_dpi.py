"""Kestrin at 144 and 192 DPI (Wine's LogPixels): the toolbar's glyphs are drawn at the DPI, the
view shows the handset at Zoom 100 as 1.5 and 2 monitor pixels per handset pixel, and nothing is
clipped; each compared with the same layout at 96 DPI, scaled.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop per DPI, and one at 96 DPI for the
pictures to compare with.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

WM_DPICHANGED = 0x02E0
ID_ZOOM_300 = h.ID_ZOOM_300
CLIP = (255, 0, 255)  # the shipped skins' clip colour
POCKETPC = r'skins\pocketpc\pocketpc.xml'


def skin_picture(path):
    """A BMP's pixels through ImageMagick, an independent reader."""
    size = subprocess.run(['identify', '-format', '%w %h', path], check=True, capture_output=True, text=True)
    w, hgt = (int(v) for v in size.stdout.split())
    rgb = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
    return h.Image(w, hgt, rgb)


def region_mask(desk, hwnd):
    """The window's region over its window rectangle: rows of booleans (True inside)."""
    path = os.path.join(desk.tmp, 'region.pgm')
    desk.ask('regionmask %d "%s"' % (hwnd, 'Z:' + path.replace('/', '\\')))
    with open(path, 'rb') as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    w, hgt = int(parts[1]), int(parts[2])
    pixels = parts[4][:w * hgt]
    return w, hgt, [[pixels[y * w + x] != 0 for x in range(w)] for y in range(hgt)]


def toolbar_of(desk, k):
    """The toolbar (the lower of the frame's two toolbars; the upper carries the menu)."""
    bars = [desk.child(k.hwnd, 'ToolbarWindow32', i) for i in (0, 1)]
    return sorted(bars, key=lambda b: desk.rect(b)['window'][1])


def ink(img):
    """The pixels that differ from the picture's most common colour: (count, bounding box)."""
    from collections import Counter
    counts = Counter(img.pixel(x, y) for y in range(img.height) for x in range(img.width))
    back = counts.most_common(1)[0][0]
    xs, ys, n = [], [], 0
    for y in range(img.height):
        for x in range(img.width):
            p = img.pixel(x, y)
            if sum(abs(a - b) for a, b in zip(p, back)) > 60:
                n += 1
                xs.append(x)
                ys.append(y)
    return n, (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if n else None


def scaled(img, width, height):
    """img resized to width x height, each pixel taken from the nearest source pixel."""
    rows = []
    for y in range(height):
        sy = y * img.height // height
        row = bytearray()
        for x in range(width):
            sx = x * img.width // width
            row += img.rgb[(sy * img.width + sx) * 3:(sy * img.width + sx) * 3 + 3]
        rows.append(bytes(row))
    return h.Image(width, height, b''.join(rows))


def same_share(a, b):
    pa, pb = a.to565(), b.to565()
    return sum(1 for x, y in zip(pa, pb) if x == y) / len(pa)


def layout_of(case, k):
    """The frame's bars, view and glyphs as measured on the screen."""
    desk = case.desk
    menu_bar, toolbar = toolbar_of(desk, k)
    view = desk.rect(k.view())['window']
    strip = desk.capture(toolbar)
    return {
        'window': k.rect()['window'],
        'client': k.rect()['client'],
        'menu_bar': desk.rect(menu_bar)['window'],
        'toolbar': desk.rect(toolbar)['window'],
        'rebar': desk.rect(k.rebar())['window'],
        'view': view,
        'glyphs': ink(strip),
        # The first button alone (square; the separators' etched lines span the bar's height).
        'first': ink(strip.crop(0, 0, min(strip.width, strip.height), strip.height)),
        'picture': desk.capture(k.view()),
    }


def measure(case, handset_size):
    k, sim = case.connected('--size', handset_size)
    w, hgt = (int(v) for v in handset_size.split('x'))
    factor = (case.dpi or 96) / 96
    case.wait_view(k, (round(w * factor), round(hgt * factor)))
    # The picture once the view shows the handset's screen (its first paint has come).
    screen = sim.screen()
    h.wait_for(lambda: same_share(scaled(screen, *case.view_size(k)), case.desk.capture(k.view())) > 0.9, 10,
               what='the handset screen in the view')
    return k, sim, layout_of(case, k)


def balloon_of(case):
    """The status balloon of a refused zoom, read from the screen: its window rectangle and the
    text's ink inside its body (the body is above the stem, inset past its rounded corners)."""
    k, sim = case.connected('--size', '240x320')
    f = (case.dpi or 96) / 96
    for _ in range(5):
        k.command(ID_ZOOM_300)
        b = h.wait_for(lambda: case.desk.find(h.BALLOON_CLASS) if (case.desk.balloon_text() or '').startswith(
            'Zoom 300% does not fit') else 0, 10, what='the refused zoom told')
        r = case.desk.rect(b)['window']
        shot = case.desk.capture_screen(*r)
        if case.desk.find(h.BALLOON_CLASS) == b and case.desk.rect(b)['window'] == r:
            break  # still up and laid out as captured
    else:
        case.fail('the balloon never held still for a picture')
    left, top, right, bottom = r
    body_bottom = bottom - top - round(20 * f)
    inset_x, inset_y = 3, round(12 * f)
    body = shot.crop(inset_x, inset_y, right - left - 2 * inset_x, body_bottom - 2 * inset_y)
    n, box = ink(body)
    return {'size': (right - left, bottom - top), 'body': (body.width, body.height),
            'ink': (box[0] + inset_x, box[1] + inset_y, box[2] + inset_x, box[3] + inset_y), 'body_bottom': body_bottom}


_balloon_base = []


def balloon_baseline():
    if not _balloon_base:
        case = Dpi96()
        case.desk = h.Desktop('dpi96b', screen='1280x1024x24', wine_desktop='1280x1024')
        case.setUp()
        try:
            _balloon_base.append(balloon_of(case))
        finally:
            case.tearDown()
            case.desk.close()
    return _balloon_base[0]


_baseline = {}


def baseline(size):
    """The same layout at 96 DPI, measured once for the module on a desktop of its own."""
    if size not in _baseline:
        case = Dpi96()
        case.desk = h.Desktop('dpi96', screen='1280x1024x24', wine_desktop='1280x1024')
        case.setUp()
        try:
            _baseline[size] = measure(case, size)[2]
        finally:
            case.tearDown()
            case.desk.close()
    return _baseline[size]


class DpiSuite(h.Suite):
    dpi = None
    settings_defaults = {'Zoom': 100, 'xpos': 40, 'ypos': 20}
    size = '240x320'

    @classmethod
    def setUpClass(cls):
        if cls.dpi is None:
            raise unittest.SkipTest('the base class')
        cls.desk = h.Desktop(cls.desktop_name, screen='1280x1024x24', wine_desktop='1280x1024', dpi=cls.dpi)

    def test_toolbar_and_view_are_drawn_at_the_dpi_and_nothing_is_clipped(self):
        base = baseline(self.size)
        k, sim, now = measure(self, self.size)
        f = self.dpi / 96
        # The glyphs: drawn anew at the DPI, so the row of them spans f times its 96-DPI width, the
        # first one f times its height, and it holds more ink than a 16-pixel glyph could (lines
        # keep their width at 144 DPI, fills grow by f * f).
        row, row96 = now['glyphs'][1], base['glyphs'][1]
        (n, box), (n96, box96) = now['first'], base['first']
        self.assertAlmostEqual((row[2] - row[0]) / (row96[2] - row96[0]), f, delta=0.06 * f)
        self.assertAlmostEqual((box[3] - box[1]) / (box96[3] - box96[1]), f, delta=0.1 * f)
        self.assertGreater(n / n96, 0.8 * f)
        self.assertLess(n / n96, 1.2 * f * f)
        # The bars grew with the DPI.
        for bar in ('menu_bar', 'toolbar'):
            height = now[bar][3] - now[bar][1]
            self.assertGreaterEqual(height, 0.8 * f * (base[bar][3] - base[bar][1]), bar)
        # Nothing clipped: the whole toolbar inside the rebar, the view right under the rebar and
        # inside the client area, the window on the desktop.
        self.assertLessEqual(now['toolbar'][2], now['rebar'][2])
        self.assertLess(row[2], now['toolbar'][2] - now['toolbar'][0])
        self.assertEqual(now['view'][1], now['rebar'][3])
        c, v = now['client'], now['view']
        self.assertTrue(c[0] <= v[0] and v[2] <= c[2] and v[3] <= c[3], (c, v))
        self.assertLessEqual(now['window'][3], 1024)
        # The view: the 96-DPI picture scaled by f, pixel for pixel but for where the two nearest-
        # pixel mappings round a boundary differently.
        pic = now['picture']
        self.assertEqual((pic.width, pic.height), (round(base['picture'].width * f), round(base['picture'].height * f)))
        self.assertGreater(same_share(scaled(base['picture'], pic.width, pic.height), pic), 0.97)
        # Clicks map back through the same scale: the view's centre is the handset's centre.
        w, hgt = (int(v) for v in self.size.split('x'))
        self.desk.pointer_to((v[0] + v[2]) // 2, (v[1] + v[3]) // 2)
        self.desk.xdotool('click', 1)
        down = h.wait_for(lambda: sim.received(h.WM_LBUTTONDOWN), 10, what='the click on the handset')
        self.assertLessEqual(abs(down[0]['param'] - w // 2), 1)
        self.assertLessEqual(abs(down[0]['value'] - hgt // 2), 1)


    def test_the_balloon_grows_with_the_dpi_and_holds_its_text_inside_its_margins(self):
        base = balloon_baseline()
        now = balloon_of(self)
        f = self.dpi / 96
        # Taller by the DPI at least (the font, margins and stem grow; the lines break within the
        # same half screen, so there may be more of them), and never wider than that half.
        self.assertGreaterEqual(now['size'][1], 0.9 * f * base['size'][1])
        self.assertLessEqual(now['size'][0], 1280 // 2 + round(16 * f))
        # The text whole and inside margins of the DPI: its ink keeps clear of the body's sides by
        # most of 8 pixels at 96 DPI scaled, and of the body's top and bottom.
        left, top, right, bottom = now['ink']
        width = now['size'][0]
        self.assertGreaterEqual(left, 0.8 * 8 * f, now)
        self.assertLessEqual(right, width - 0.8 * 8 * f, now)
        self.assertGreater(top, round(12 * f), now)
        self.assertLessEqual(bottom, now['body_bottom'] - round(12 * f), now)
        # The glyphs themselves grew: the first line's ink is f times as tall (within a pixel
        # or two of rounding), seen as the whole text's ink being at least that much taller.
        self.assertGreaterEqual(bottom - top, 0.9 * f * (base['ink'][3] - base['ink'][1]))


    def test_the_skin_keeps_its_outline_at_the_dpi(self):
        skins = h.find_build(h.MINGW_BUILD + '/app/skins')
        bg = skin_picture(os.path.join(skins, 'pocketpc', 'pocketpc.bmp'))
        folder = tempfile.mkdtemp(prefix='run.', dir=self.desk.tmp)
        shutil.copytree(skins, os.path.join(folder, 'skins'))
        k = h.Kestrin(self.desk, self.settings(ShowSkin=1, ShowMenu=0, SkinFile=POCKETPC), folder=folder)
        self.started.append(k)
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        # Zoom 100 at this DPI: the picture f times its size, or at 192 DPI the largest that fits the
        # 1280x1024 desktop, cut to its scaled outline.
        f = self.dpi / 96
        size = lambda: (lambda r: (r[2] - r[0], r[3] - r[1]))(k.rect()['window'])  # noqa: E731
        h.wait_for(lambda: size()[0] > bg.width, 10, what='the picture larger than at 96 DPI')
        if bg.height * f <= 1000:
            h.wait_for(lambda: size() == (round(bg.width * f), round(bg.height * f)), 10, what='the picture at f')
        w, hgt, inside = h.wait_for(lambda: (lambda m: m if not all(all(r) for r in m[2]) else None)(
            region_mask(self.desk, k.hwnd)), 10, what='the window cut')
        self.assertEqual((w, hgt), size())
        self.assertAlmostEqual(w / hgt, bg.width / bg.height, delta=0.01)
        agree = cut = expected_cut = 0
        for y in range(hgt):
            for x in range(w):
                clip = bg.pixel(x * bg.width // w, y * bg.height // hgt) == CLIP
                expected_cut += clip
                cut += not inside[y][x]
                agree += clip != inside[y][x]
        self.assertGreater(expected_cut, 0)
        # Pixel for pixel but for where the two nearest-pixel mappings round an edge differently.
        self.assertGreater(agree / (w * hgt), 0.99)
        self.assertAlmostEqual(cut / expected_cut, 1, delta=0.03)


class Dpi96(DpiSuite):
    desktop_name = 'dpi96'

    def runTest(self):
        pass


class Dpi144Suite(DpiSuite):
    desktop_name = 'dpi144'
    dpi = 144


class Dpi192Suite(DpiSuite):
    desktop_name = 'dpi192'
    dpi = 192

    def test_a_dpi_change_relayouts_the_window(self):
        # Wine gives every window one DPI; a DPI change as a move to another monitor brings it
        # (WM_DPICHANGED with the new DPI) must lay the frame out for it.
        k, sim = self.connected('--size', self.size)
        self.wait_view(k, (480, 640))
        glyphs = h.wait_for(lambda: ink(self.desk.capture(toolbar_of(self.desk, k)[1]))[1], 10,
                            what='the toolbar drawn')
        r = k.rect()['window']
        self.desk.send(k.hwnd, WM_DPICHANGED, (96 << 16) | 96, 0)
        self.wait_view(k, (240, 320))
        small = h.wait_for(lambda: ink(self.desk.capture(toolbar_of(self.desk, k)[1]))[1], 10,
                           what='the toolbar drawn again')
        self.assertAlmostEqual((small[3] - small[1]) / (glyphs[3] - glyphs[1]), 0.5, delta=0.1)
        self.assertLess(k.rect()['window'][3] - k.rect()['window'][1], r[3] - r[1])


del DpiSuite

if __name__ == '__main__':
    unittest.main()

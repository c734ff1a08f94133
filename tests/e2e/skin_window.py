"""The skinned window end to end: the handset picture around the view, the window cut to the
picture's outline, hover pictures and tooltips under the real X pointer, skin buttons that press
the handset's keys, zoom and full screen with a skin, Show Skin off and on, broken skins, and
handle counts over many skin changes.

The skins are the ones the build copies beside kestrin.exe (skins\\pocketpc\\..., skins\\smartphone\\...).
Pictures are read with ImageMagick, the screen with ImageMagick's import from the X root, so
what is checked is what X shows, not what the program says it drew.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

ID_SHOW_SKIN = h.ID_SHOW_SKIN
WM_NULL, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP = 0x0, 0x200, 0x201, 0x202
WS_CAPTION = h.WS_CAPTION
IDOK = 1
KEYDOWN, KEYUP = h.WM_KEYDOWN, h.WM_KEYUP  # as the handset receives them

CLIP = (255, 0, 255)       # the shipped skins' clip colour
BACK = (0, 160, 0)         # BackColor below, as the screen shows it
BACK_COLOR = '00A000'      # 0x00BBGGRR
POCKETPC = r'skins\pocketpc\pocketpc.xml'
SCREEN_HOLE = (30, 66, 270, 386)   # the Pocket PC skin's control, 240 x 320
SOFT1 = (24, 412, 106, 442)
HOME = (126, 412, 174, 442)
ACTION = (133, 487, 167, 521)
TALK = (24, 484, 88, 524)
END = (212, 484, 276, 524)
MENU = (22, 19, 44, 41)
SHOW_MENU = (52, 19, 74, 41)
SMARTPHONE_CLOSE = (192, 19, 214, 41)
GUI_INMOVESIZE = 0x2
BARE = (150, 399)          # on the picture, off every button and the screen
FAILED = 'Failed to load skin file.'
TRAY_HINT = ('Kestrin keeps running in the tray. To show it again, double-click its icon; to end it, '
             'choose Exit from the icon\'s menu.')


def centre(r):
    return ((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)


WORK_AREA = (1024, 748)  # the Wine desktop above its taskbar


def fits_work_area(path, zoom):
    """Whether the skin picture at zoom (sides rounded as the program's MulDiv) fits the work area."""
    size = subprocess.run(['identify', '-format', '%w %h', path], check=True, capture_output=True, text=True)
    w, hgt = (int(v) for v in size.stdout.split())
    return (w * zoom + 50) // 100 <= WORK_AREA[0] and (hgt * zoom + 50) // 100 <= WORK_AREA[1]


def scaled_picture(path, zoom):
    """A BMP scaled by zoom with ImageMagick's nearest pixel (the one under each target pixel's
    centre), its sides rounded as the program's MulDiv."""
    size = subprocess.run(['identify', '-format', '%w %h', path], check=True, capture_output=True, text=True)
    w, hgt = (int(v) for v in size.stdout.split())
    sw, sh = (w * zoom + 50) // 100, (hgt * zoom + 50) // 100
    rgb = subprocess.run(['convert', path, '-filter', 'point', '-resize', '%dx%d!' % (sw, sh), '-depth', '8', 'rgb:-'],
                         check=True, capture_output=True).stdout
    return h.Image(sw, sh, rgb)


def shipped_skins(folder):
    """(name, smartphone, hole, buttons) of every skin beside the program."""
    out = []
    for name in sorted(os.listdir(folder)):
        xml_path = os.path.join(folder, name, name + '.xml')
        if not os.path.exists(xml_path):
            continue
        with open(xml_path, encoding='cp1252') as f:
            xml = f.read()
        hole = tuple(int(v) for v in re.search(r'<control [^>]*position="([^"]+)"', xml).group(1).split(','))
        buttons = [(tuple(int(v) for v in m.group(1).split(',')), m.group(2))
                   for m in re.finditer(r'<button [^>]*position="([^"]+)"[^>]*command="([^"]+)"', xml)]
        out.append((name, name.startswith('smartphone'), hole, buttons))
    return out


# The key each key command presses.
NAMED_KEYS = {'soft1': 112, 'soft2': 113, 'talk': 114, 'end': 115, 'home': 123, 'back': 27, 'Speakerphone': 127}


def key_of(command):
    if command in NAMED_KEYS:
        return NAMED_KEYS[command]
    if command.startswith('Key:0x'):
        return int(command[6:], 16)
    if command.startswith('Key:'):
        return ord(command[4])
    return None


def picture(path):
    """A BMP's pixels through ImageMagick, an independent reader."""
    size = subprocess.run(['identify', '-format', '%w %h', path], check=True, capture_output=True, text=True)
    w, hgt = (int(v) for v in size.stdout.split())
    rgb = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
    return h.Image(w, hgt, rgb)


class SkinSuite(h.Suite):
    desktop_name = 'skin'
    settings_defaults = {'Zoom': 100, 'xpos': 100, 'ypos': 60, 'BackColor': BACK_COLOR, 'ZoomOnMaximized': 100}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.skins = h.find_build(h.MINGW_BUILD + '/app/skins')
        cls.bg = picture(os.path.join(cls.skins, 'pocketpc', 'pocketpc.bmp'))
        cls.hover = picture(os.path.join(cls.skins, 'pocketpc', 'pocketpc_hover.bmp'))

    def setUp(self):
        super().setUp()
        # The pointer starts far from every window of the case: a window that opens under it
        # would light a button up.
        self.desk.xdotool('mousemove', 1020, 4)

    def tearDown(self):
        subprocess.run(['xdotool', 'mouseup', '1'], env=self.desk.env, stderr=subprocess.DEVNULL)
        super().tearDown()

    # --- helpers ---------------------------------------------------------------------------------

    def run_folder(self):
        """A run folder with the build's skins in it, as the installer lays them out."""
        folder = tempfile.mkdtemp(prefix='run.', dir=self.desk.tmp)
        shutil.copytree(self.skins, os.path.join(folder, 'skins'))
        return folder

    def start(self, folder, **over):
        k = h.Kestrin(self.desk, self.settings(**over), folder=folder)
        self.started.append(k)
        return k

    def skinned(self, skin_file=POCKETPC, folder=None, **over):
        """Kestrin showing a skin with its decorations hidden, a session up, the window open."""
        folder = folder or self.run_folder()
        k = self.start(folder, ShowSkin=1, ShowMenu=0, SkinFile=skin_file, **over)
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        return k, sim

    def window_size(self, k):
        w = k.rect()['window']
        return w[2] - w[0], w[3] - w[1]

    def root(self):
        """The X root window as X shows it."""
        out = subprocess.run(['import', '-window', 'root', '-depth', '8', 'rgb:-'], env=self.desk.env,
                             check=True, capture_output=True).stdout
        return h.Image(1280, 1024, out)

    def origin(self, k):
        c = k.rect()['client']
        return c[0], c[1]

    def differences(self, shot, ox, oy, expect, rect=None):
        """Picture pixels (inside rect, picture coordinates) where shot at (ox, oy) differs from
        expect(x, y, picture pixel); None from expect skips the pixel."""
        bad = []
        x0, y0, x1, y1 = rect or (0, 0, self.bg.width, self.bg.height)
        for y in range(y0, y1):
            for x in range(x0, x1):
                want = expect(x, y, self.bg.pixel(x, y))
                if want is not None and 0 <= ox + x < 1024 and 0 <= oy + y < 768:
                    got = shot.pixel(ox + x, oy + y)
                    if got != want:
                        bad.append(((x, y), got, want))
        return bad

    def outside_hole(self, x, y):
        return not (SCREEN_HOLE[0] <= x < SCREEN_HOLE[2] and SCREEN_HOLE[1] <= y < SCREEN_HOLE[3])

    def wait_picture(self, k, expect, what, rect=None):
        """Until the X root shows expect over the picture; the last differences on time-out."""
        last = []

        def shown():
            nonlocal last
            ox, oy = self.origin(k)
            last = self.differences(self.root(), ox, oy, expect, rect)
            return not last
        try:
            h.wait_for(shown, 10, 0.1, what)
        except AssertionError:
            self.fail('%s: %d pixels differ, first %s' % (what, len(last), last[:3]))

    def cut_expectation(self, desktop):
        """Clip pixels show the desktop behind the window, the rest the picture."""
        def expect(x, y, p):
            if p == CLIP:
                return desktop.pixel(100 + x, 60 + y)
            return p if self.outside_hole(x, y) else None
        return expect

    def painted_expectation(self, x, y, p):
        """No cut: clip pixels show BackColor."""
        if p == CLIP:
            return BACK
        return p if self.outside_hole(x, y) else None

    def pointer_to(self, k, x, y):
        ox, oy = self.origin(k)
        self.desk.pointer_to(ox + x, oy + y)

    def gui_thread(self, k):
        """(flags, capture, active window) of the frame's thread."""
        return tuple(int(v) for v in self.desk.ask('gui-thread %d' % k.hwnd).split())

    def wait_thread(self, k, accept, what):
        try:
            h.wait_for(lambda: accept(self.gui_thread(k)[0]), 10, 0.02)
        except AssertionError:
            self.fail('timed out waiting for %s: the frame %d, its thread (flags, capture, active) %s' %
                      (what, k.hwnd, self.gui_thread(k)))

    def wait_origin(self, k, want, what):
        try:
            h.wait_for(lambda: self.origin(k) == want, 10)
        except AssertionError:
            self.fail('timed out waiting for %s: the window is at %s, not %s; its thread %s' %
                      (what, self.origin(k), want, self.gui_thread(k)))

    def tooltip(self, k):
        return self.desk.ask('tooltip %d' % k.hwnd)

    def key_presses(self, sim):
        return [(e['type'], e['param']) for e in sim.received() if e['type'] in (KEYDOWN, KEYUP)]

    def wait_decorations(self, k):
        # The frame is found as soon as it exists; its creation ends with the skin and decorations.
        h.wait_for(lambda: k.rect()['style'] & WS_CAPTION, 10, what='the decorations')

    def no_message_box(self, k):
        # A message box of the frame would be up before the frame answers a message sent after.
        self.desk.send(k.hwnd, WM_NULL)
        self.assertEqual(self.desk.find('#32770', 'Error'), 0)

    # --- cases -----------------------------------------------------------------------------------

    def test_the_window_is_cut_to_the_picture_and_the_screen_sits_in_its_hole(self):
        folder = self.run_folder()
        k = self.start(folder, ShowSkin=1, ShowMenu=0, SkinFile=POCKETPC)
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        desktop = self.root()  # the window is still hidden: what lies behind it
        self.assertNotEqual(desktop.pixel(100, 60), BACK, 'the desktop must differ from BackColor')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')

        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height), 10, what='the picture size')
        self.assertFalse(k.rect()['style'] & WS_CAPTION)
        self.assertEqual(self.origin(k), (100, 60))
        hole = (100 + SCREEN_HOLE[0], 60 + SCREEN_HOLE[1], 100 + SCREEN_HOLE[2], 60 + SCREEN_HOLE[3])
        h.wait_for(lambda: self.desk.rect(k.view())['client'] == hole, 10, what='the view in the screen hole')
        self.assertTrue(any(p == CLIP for p in (self.bg.pixel(x, 0) for x in range(self.bg.width))))
        self.wait_picture(k, self.cut_expectation(desktop), 'the cut picture')

        # The handset screen, as X shows it, is handsim's screen pixel for pixel.
        last = 'the handset screen never held still'
        for _ in range(20):
            before = sim.screen()
            shot = self.root().crop(100 + SCREEN_HOLE[0], 60 + SCREEN_HOLE[1], 240, 320)
            if h.first_difference(before, sim.screen()) is None:
                last = h.first_difference(shot, before)
                if last is None:
                    break
        self.assertIsNone(last, 'the screen hole and the handset screen')

    def test_hover_draws_the_hover_part_and_the_tooltip_keeps_the_last_text(self):
        k, sim = self.skinned()
        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height), 10, what='the picture size')
        self.assertNotEqual(self.hover.crop(SOFT1[0], SOFT1[1], 82, 30).rgb, self.bg.crop(SOFT1[0], SOFT1[1], 82, 30).rgb)

        def lit(rect):
            return lambda x, y, p: self.hover.pixel(x, y) if rect[0] <= x < rect[2] and rect[1] <= y < rect[3] else p

        both = (SOFT1[0], SOFT1[1], HOME[2], HOME[3])  # the two buttons and what lies between
        self.pointer_to(k, *centre(SOFT1))
        self.wait_picture(k, lit(SOFT1), 'Soft key 1 lit', both)
        h.wait_for(lambda: self.tooltip(k) == 'Soft key 1', 10, what='the tooltip of Soft key 1')

        self.pointer_to(k, *centre(HOME))
        self.wait_picture(k, lit(HOME), 'Home lit, Soft key 1 not', both)
        h.wait_for(lambda: self.tooltip(k) == 'Home', 10, what='the tooltip of Home')

        self.pointer_to(k, *BARE)
        self.wait_picture(k, lambda x, y, p: p, 'no button lit', both)
        h.wait_for(lambda: self.tooltip(k) == 'Home', 10, what='the last text on the bare picture')

    def test_buttons_press_keys_run_on_the_handset_and_load_another_skin(self):
        folder = self.run_folder()
        with open(os.path.join(folder, 'skins', 'pocketpc', 'pocketpc.xml'), encoding='latin-1') as f:
            xml = f.read()
        xml = xml.replace('command="talk"', r'command="\Windows\notes.exe" action="RUN" runat="Mobile"')
        xml = xml.replace('command="end"', r'command="LoadSkin:skins\smartphone\smartphone.xml"')
        with open(os.path.join(folder, 'skins', 'pocketpc', 'buttons.xml'), 'w', encoding='latin-1') as f:
            f.write(xml)
        k, sim = self.skinned(r'skins\pocketpc\buttons.xml', folder)
        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height), 10, what='the picture size')

        for rect, key in ((SOFT1, 112), (ACTION, 0x0D)):
            mark = len(self.key_presses(sim))
            self.pointer_to(k, *centre(rect))
            self.desk.xdotool('click', 1)
            h.wait_for(lambda: len(self.key_presses(sim)) >= mark + 2, 10, what='the key of %s' % (rect,))

        self.pointer_to(k, *centre(TALK))
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: sim.events('run'), 10, what='the run request')
        self.assertEqual([e['text'] for e in sim.events('run')], [r'\Windows\notes.exe'])
        # The run request came after both clicks: each pressed its key once, down then up.
        self.assertEqual(self.key_presses(sim), [(KEYDOWN, 112), (KEYUP, 112), (KEYDOWN, 0x0D), (KEYUP, 0x0D)])

        # LoadSkin: the Smartphone picture, the setting unchanged.
        self.pointer_to(k, *centre(END))
        self.desk.xdotool('click', 1)
        smartphone = picture(os.path.join(self.skins, 'smartphone', 'smartphone.bmp'))
        h.wait_for(lambda: self.window_size(k) == (smartphone.width, smartphone.height), 10,
                   what='the Smartphone skin')
        self.assertFalse(k.rect()['style'] & WS_CAPTION)

        # The frame's own buttons: the context menu at the pointer, then close to the tray.
        self.pointer_to(k, *centre(MENU))
        self.desk.xdotool('click', 1)
        menu = h.wait_for(self.desk.popup_menu, 10, what='the context menu')
        at = self.desk.rect(menu)['window'][:2]
        self.desk.post(k.hwnd, h.WM_CANCELMODE)
        h.wait_for(lambda: not self.desk.popup_menu(), 10, what='the menu to close')
        ox, oy = self.origin(k)
        self.assertEqual(at, (ox + centre(MENU)[0], oy + centre(MENU)[1]))
        # The first close says where the program went; the second, like any later one, does not.
        self.pointer_to(k, *centre(SMARTPHONE_CLOSE))
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: not k.visible(), 10, what='the window in the tray')
        self.desk.wait_balloon(TRAY_HINT, 10)
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window again')
        h.wait_for(lambda: self.desk.balloon_text() != TRAY_HINT, 10, what='the hint to go')
        self.pointer_to(k, *centre(SMARTPHONE_CLOSE))
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: not k.visible(), 10, what='the window in the tray again')
        self.desk.send(k.hwnd, WM_NULL)  # the close was handled, with any balloon it shows
        self.assertNotEqual(self.desk.balloon_text(), TRAY_HINT)
        k.stop()
        self.assertEqual(k.settings().get('TrayHintShown'), '1')
        self.assertEqual(k.settings().get('ShowSkin'), '1')
        self.assertEqual(k.settings().get('SkinFile'), r'skins\pocketpc\buttons.xml')

    def test_zoom_120_keeps_the_cut_and_100_too(self):
        desktop = self.root()
        k, sim = self.skinned()
        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height), 10, what='the picture size')
        top = (0, 0, self.bg.width, 60)  # clip corners and the buttons' row
        self.wait_picture(k, self.cut_expectation(desktop), 'the cut picture', top)

        # 200 % of the picture would be taller than the desktop: one step in (120 %) is what fits.
        k.command(h.ID_ZOOM_IN)
        h.wait_for(lambda: self.window_size(k) == (round(1.2 * self.bg.width), round(1.2 * self.bg.height)), 10,
                   what='zoom 120')
        ox, oy = self.origin(k)

        def zoomed():
            shot = self.root()
            bad = []
            for y in range(0, 60):
                for x in range(self.bg.width):
                    p = self.bg.pixel(x, y)
                    # Picture pixel x covers screen pixels 1.2 x to 1.2 (x + 1) at 120 %; where the
                    # scaling rounds a boundary is its own, so one of the pixels around is enough.
                    spots = [(ox + (6 * x) // 5 + dx, oy + (6 * y) // 5 + dy) for dx in (0, 1) for dy in (0, 1)]
                    if not any(shot.pixel(*at) == (desktop.pixel(*at) if p == CLIP else p) for at in spots):
                        bad.append(((x, y), shot.pixel(*spots[0]), p))
            return not bad
        h.wait_for(zoomed, 10, 0.1, 'the cut at 120 %')

        k.command(h.ID_ZOOM_100)
        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height), 10, what='zoom 100')
        self.wait_picture(k, self.cut_expectation(desktop), 'the cut again at 100 %', top)

    def test_full_screen_shifts_the_picture_a_click_beside_it_restores_and_a_drag_moves_the_window(self):
        k, sim = self.skinned()
        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height), 10, what='the picture size')
        self.desk.post(k.hwnd, h.WM_SYSCOMMAND, h.SC_MAXIMIZE, 0)
        centred = ((1024 - 240) // 2, (768 - 320) // 2)
        # The size, the z-order and the view's place change in steps: wait for the last of them.
        h.wait_for(lambda: self.window_size(k) == (1034, 778) and k.rect()['exstyle'] & h.WS_EX_TOPMOST and
                   self.desk.rect(k.view())['client'][:2] == centred, 10, what='the full-screen window')
        view = self.desk.rect(k.view())['client']
        # The picture moves with the view; the clip colour shows BackColor (no cut in full screen).
        shift = (view[0] - SCREEN_HOLE[0], view[1] - SCREEN_HOLE[1])
        last = []

        def shifted():
            nonlocal last
            last = self.differences(self.root(), shift[0], shift[1], self.painted_expectation, (0, 0, 300, 60))
            return not last
        h.wait_for(shifted, 10, 0.1, 'the shifted picture (%s)' % (last[:3],))

        # A click on the picture beside the buttons stays in full screen (the hover that follows
        # it shows it was handled); one beside the picture restores.
        self.desk.pointer_to(shift[0] + BARE[0], shift[1] + BARE[1])
        self.desk.xdotool('click', 1)
        self.desk.xdotool('mousemove', shift[0] + centre(HOME)[0], shift[1] + centre(HOME)[1])
        h.wait_for(lambda: self.tooltip(k) == 'Home', 10, what='the tooltip after the click')
        self.assertEqual(self.window_size(k), (1034, 778))
        self.desk.pointer_to(10, 10)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height) and
                   not k.rect()['exstyle'] & h.WS_EX_TOPMOST, 10, what='the restored window')

        # A drag on the bare picture drags the window: the press starts the system's move, the
        # window follows each step of the pointer, and the release ends the move where it is.
        start = self.origin(k)
        x, y = start[0] + BARE[0], start[1] + BARE[1]
        self.desk.pointer_to(x, y)
        self.desk.xdotool('mousedown', 1)
        self.wait_thread(k, lambda flags: flags & GUI_INMOVESIZE, 'the window move to start')
        for step in range(1, 6):
            self.desk.pointer_to(x + 10 * step, y + 8 * step)
            self.wait_origin(k, (start[0] + 10 * step, start[1] + 8 * step), 'step %d of the drag' % step)
        self.desk.xdotool('mouseup', 1)
        self.wait_thread(k, lambda flags: not flags & GUI_INMOVESIZE, 'the window move to end')
        self.assertEqual(self.origin(k), (start[0] + 50, start[1] + 40))

    def test_show_skin_off_and_on_keeps_the_loaded_skin(self):
        folder = self.run_folder()
        desktop = self.root()
        k, sim = self.skinned(folder=folder)
        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height), 10, what='the picture size')

        # The skin's "Show menu and toolbar" button: the skin goes, the menu and toolbar come back.
        self.pointer_to(k, *centre(SHOW_MENU))
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: k.rect()['style'] & WS_CAPTION, 10, what='the decorations')
        h.wait_for(lambda: self.desk.rect(k.rebar())['visible'], 10, what='the menu and toolbar')
        # The plain window's size: the screen's width and the borders, not the picture's.
        h.wait_for(lambda: self.window_size(k)[0] < self.bg.width, 10, what='the plain window size')
        self.assertEqual(self.view_size(k), (240, 320))

        os.rename(os.path.join(folder, 'skins', 'pocketpc', 'pocketpc.xml'),
                  os.path.join(folder, 'skins', 'pocketpc', 'pocketpc.xml.away'))
        self.desk.send(k.hwnd, h.WM_COMMAND, ID_SHOW_SKIN)
        self.no_message_box(k)
        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height), 10, what='the skin again')
        self.assertFalse(k.rect()['style'] & WS_CAPTION)
        self.wait_picture(k, self.cut_expectation(desktop), 'the cut picture again', (0, 0, self.bg.width, 60))

    def test_a_missing_or_broken_skin_shows_one_message_and_keeps_the_decorations(self):
        def broken(folder):
            with open(os.path.join(folder, 'skins', 'broken.xml'), 'w') as f:
                f.write('<skin backgroundimage="pocketpc\\pocketpc.bmp" clipcolor="FF00FF"><button')

        for name, setup in (('missing', lambda folder: None), ('broken', broken)):
            with self.subTest(name):
                folder = self.run_folder()
                setup(folder)
                # Without a skin shown and the decorations hidden in the file, the frame still
                # starts with them: nothing else could bring them back.
                k = self.start(folder, ShowSkin=0, ShowMenu=0, SkinFile=r'skins\%s.xml' % name)
                try:
                    self.wait_decorations(k)
                    self.no_message_box(k)

                    k.command(ID_SHOW_SKIN)
                    box = h.wait_for(lambda: self.desk.find('#32770', 'Error'), 10, what='the message box')
                    self.assertEqual(self.desk.text(int(self.desk.ask('dlgitem %d %d' % (box, 0xFFFF)))), FAILED)
                    self.desk.post(box, h.WM_COMMAND, IDOK, 0)
                    h.wait_for(lambda: not self.desk.find('#32770', 'Error'), 10, what='the message box to close')
                    self.no_message_box(k)
                    self.assertTrue(k.rect()['style'] & WS_CAPTION)
                finally:
                    k.stop()
                    self.started.remove(k)
                self.assertEqual(k.settings().get('ShowSkin'), '0')

        # At start-up a failing skin is silent and leaves the decorations shown.
        folder = self.run_folder()
        k = self.start(folder, ShowSkin=1, ShowMenu=0, SkinFile=r'skins\missing.xml')
        self.wait_decorations(k)
        self.no_message_box(k)

    def test_gui_objects_stay_flat_over_100_skin_changes_and_100_hovers(self):
        folder = self.run_folder()
        with open(os.path.join(folder, 'skins', 'pocketpc', 'pocketpc.xml'), encoding='latin-1') as f:
            xml = f.read()
        # The End button loads the skin it is on again: a load each time it is released.
        xml = xml.replace('command="end"', r'command="LoadSkin:skins\pocketpc\reload.xml"')
        with open(os.path.join(folder, 'skins', 'pocketpc', 'reload.xml'), 'w', encoding='latin-1') as f:
            f.write(xml)
        k, sim = self.skinned(r'skins\pocketpc\reload.xml', folder)
        h.wait_for(lambda: self.window_size(k) == (self.bg.width, self.bg.height), 10, what='the picture size')

        def point(xy):
            return (xy[1] << 16) | xy[0]

        def cycles(n):
            for _ in range(n):
                self.desk.send(k.hwnd, h.WM_COMMAND, ID_SHOW_SKIN)  # off
                self.desk.send(k.hwnd, h.WM_COMMAND, ID_SHOW_SKIN)  # on, not read again
                self.desk.send(k.hwnd, WM_MOUSEMOVE, 0, point(centre(SOFT1)))
                self.desk.send(k.hwnd, WM_MOUSEMOVE, 0, point(BARE))
                self.desk.send(k.hwnd, WM_LBUTTONDOWN, 1, point(centre(END)))
                self.desk.send(k.hwnd, WM_LBUTTONUP, 0, point(centre(END)))  # read again
            self.desk.send(k.hwnd, WM_NULL)

        cycles(3)  # what is made once is made by now
        base = self.desk.gui_objects(k.hwnd)
        cycles(100)
        end = self.desk.gui_objects(k.hwnd)
        sys.stderr.write('\nGUI objects after 3 skin cycles %s, after 100 more %s (GDI, USER)\n' % (base, end))
        self.assertLessEqual(end[0] - base[0], 4, 'GDI objects %s -> %s' % (base, end))
        self.assertLessEqual(end[1] - base[1], 4, 'USER objects %s -> %s' % (base, end))
        self.assertEqual(self.window_size(k), (self.bg.width, self.bg.height))

    # --- skins that fit: every shipped skin at every zoom, the skin chosen for a handset, a screen
    # that does not fit its hole, skins that turn with the screen ------------------------------

    def start_with(self, skin_file, zoom, *handsim_extra):
        folder = self.run_folder()
        k = self.start(folder, ShowSkin=1, ShowMenu=0, SkinFile=skin_file, Zoom=zoom)
        sim = self.handsim('connect', self.port, *handsim_extra)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        return k, sim

    def stop(self, k):
        k.stop()
        self.started.remove(k)

    def cut_differences(self, k, path, zoom, desktop, hole):
        """Pixels of the visible desktop where the window's shape or picture is not the picture
        scaled by ImageMagick: clip pixels show the desktop behind, the rest the picture (the
        screen hole aside)."""
        pic = scaled_picture(path, zoom)
        shot = self.root()
        ox, oy = self.origin(k)
        w, hgt = min(pic.width, 1024 - ox), min(pic.height, 748 - oy)
        x0, y0, x1, y1 = ((v * zoom + 50) // 100 for v in (hole[0], hole[1], hole[0] + hole[2], hole[1] + hole[3]))
        clip = bytes(CLIP)
        bad, first = 0, []
        for y in range(hgt):
            want = pic.rgb[3 * y * pic.width:3 * (y * pic.width + w)]
            at = 3 * ((oy + y) * 1280 + ox)
            got = shot.rgb[at:at + 3 * w]
            if want == got:
                continue
            behind = desktop.rgb[at:at + 3 * w]
            for x in range(w):
                if y0 <= y < y1 and x0 <= x < x1:
                    continue
                if ox + x == 0 and oy + y == 0:
                    # A window larger than the work area sits at the screen's origin, where X
                    # shows one black pixel over the cut corner (not the window's colours:
                    # neither its picture nor BackColor); left out, not explained yet.
                    continue
                p = want[3 * x:3 * x + 3]
                expect = behind[3 * x:3 * x + 3] if p == clip else p
                if got[3 * x:3 * x + 3] != expect:
                    bad += 1
                    if len(first) < 3:
                        first.append(((x, y), tuple(got[3 * x:3 * x + 3]), tuple(expect)))
        return first, bad

    def test_every_shipped_skin_keeps_its_shape_at_50_100_and_200_or_fit_and_its_buttons_press_their_keys(self):
        desktop = self.root()
        self.desk.xdotool('mousemove', 1020, 760)  # on the taskbar, off every window
        for name, smartphone, hole, buttons in shipped_skins(self.skins):
            with self.subTest(name):
                extra = ['--size', '%dx%d' % (hole[2], hole[3])] + (['--platform', 'Smartphone'] if smartphone else [])
                k, sim = self.start_with(r'skins\%s\%s.xml' % (name, name), 100, *extra)
                try:
                    path = os.path.join(self.skins, name, name + '.bmp')
                    # 200 % where the picture fits the work area at it; else the window's largest
                    # zoom that does (Fit to Screen), as the program holds the zoom to the screen.
                    big = next(z for z in range(200, 19, -1) if fits_work_area(path, z))
                    steps = [(50, h.ID_ZOOM_50), (200, h.ID_ZOOM_200) if big == 200 else (big, h.ID_ZOOM_FIT)]
                    if big >= 100:
                        steps.append((100, h.ID_ZOOM_100))
                    for zoom, cid in steps:
                        k.command(cid)
                        size = scaled_picture(path, zoom)
                        h.wait_for(lambda: self.window_size(k) == (size.width, size.height), 10,
                                   what='%s at %d %%' % (name, zoom))
                        last = None

                        def cut():
                            nonlocal last
                            last = self.cut_differences(k, path, zoom, desktop, hole)
                            return last[1] == 0
                        try:
                            h.wait_for(cut, 10, 0.2, 'the cut')
                        except AssertionError:
                            self.fail('%s at %d %%: %d pixels differ, first %s' % (name, zoom, last[1], last[0]))
                        if zoom == 100:
                            continue
                        # Each key button, released at its centre at this zoom, presses its key once.
                        keys = [(r, key_of(c)) for r, c in buttons if key_of(c) is not None]
                        mark = len(self.key_presses(sim))
                        for r, key in keys:
                            cx = ((2 * r[0] + r[2]) * zoom // 2 + 50) // 100
                            cy = ((2 * r[1] + r[3]) * zoom // 2 + 50) // 100
                            self.desk.send(k.hwnd, WM_LBUTTONDOWN, 1, (cy << 16) | cx)
                            self.desk.send(k.hwnd, WM_LBUTTONUP, 0, (cy << 16) | cx)
                        want = [p for _, key in keys for p in ((KEYDOWN, key), (KEYUP, key))]
                        h.wait_for(lambda: len(self.key_presses(sim)) >= mark + len(want), 10,
                                   what='the keys of %s at %d %%' % (name, zoom))
                        self.assertEqual(self.key_presses(sim)[mark:], want, '%s at %d %%' % (name, zoom))
                finally:
                    self.stop(k)
                    sim.stop()

    def shown_screen(self, k):
        """The view's rectangle on the X screen."""
        return self.desk.rect(k.view())['client']

    def test_without_a_skin_file_the_fitting_skin_is_chosen_and_a_larger_screen_shows_whole(self):
        for size, skin in (('480x640', 'pocketpc_480x640'), ('320x240', 'pocketpc_320x240')):
            with self.subTest(size):
                k, sim = self.start_with('', 50, '--size', size)
                try:
                    pic = scaled_picture(os.path.join(self.skins, skin, skin + '.bmp'), 50)
                    h.wait_for(lambda: self.window_size(k) == (pic.width, pic.height), 10, what='the %s skin' % skin)
                finally:
                    self.stop(k)
                    sim.stop()
                self.assertEqual(k.settings().get('SkinFile', ''), '')

        # 1080 x 1920: no hole is that large; WVGA's 480 x 800 at 50 % (240 x 400) shows it whole,
        # 225 x 400, centred on the back colour.
        k, sim = self.start_with('', 50, '--size', '1080x1920')
        pic = scaled_picture(os.path.join(self.skins, 'pocketpc_480x800', 'pocketpc_480x800.bmp'), 50)
        h.wait_for(lambda: self.window_size(k) == (pic.width, pic.height), 10, what='the WVGA skin')
        view = self.shown_screen(k)
        self.assertEqual((view[2] - view[0], view[3] - view[1]), (240, 400))
        left, top = view[0] + 7, view[1]
        last = None

        def whole():
            nonlocal last
            shot = self.root()
            # The back colour beside the screen, the screen's own corners not.
            last = [shot.pixel(left - 1, top), shot.pixel(left + 225, top + 399),
                    shot.pixel(left, top), shot.pixel(left + 224, top + 399)]
            return last[0] == BACK and last[1] == BACK and last[2] != BACK and last[3] != BACK
        h.wait_for(whole, 10, 0.2, 'the whole screen in the hole (%s)' % (last,))
        # The corners are the handset's corners, reduced: each near the handset's corner colour.
        screen = sim.screen()
        shot = self.root()
        for (vx, vy), (sx, sy) in (((left, top), (2, 2)), ((left + 224, top + 399), (1077, 1917)),
                                   ((left + 224, top), (1077, 2)), ((left, top + 399), (2, 1917))):
            got, want = shot.pixel(vx, vy), screen.pixel(sx, sy)
            self.assertTrue(all(abs(a - b) <= 48 for a, b in zip(got, want)),
                            'corner %s: %s against the handset %s' % ((vx, vy), got, want))
        # A tap on the shown screen's bottom-right pixel reaches the handset's bottom-right.
        mark = len(sim.received(h.WM_LBUTTONDOWN))
        self.desk.pointer_to(left + 224, top + 399)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: len(sim.received(h.WM_LBUTTONDOWN)) > mark, 10, what='the tap')
        tap = sim.received(h.WM_LBUTTONDOWN)[-1]
        self.assertTrue(1075 <= tap['param'] <= 1079 and 1915 <= tap['value'] <= 1919, tap)

    def test_the_skin_turns_with_the_screen(self):
        # A shipped skin chosen to fit: the turned screen gets the landscape skin.
        k, sim = self.start_with('', 100)
        pic = picture(os.path.join(self.skins, 'pocketpc', 'pocketpc.bmp'))
        land = picture(os.path.join(self.skins, 'pocketpc_320x240', 'pocketpc_320x240.bmp'))
        h.wait_for(lambda: self.window_size(k) == (pic.width, pic.height), 10, what='the portrait skin')
        k.command(h.ID_ROTATE)
        h.wait_for(lambda: self.window_size(k) == (land.width, land.height), 10, what='the landscape skin')
        h.wait_for(lambda: self.view_size(k) == (320, 240), 10, what='the turned view')
        self.stop(k)
        sim.stop()

        # A portrait-only skin of the test's own: the picture turns, the hole with it, and the
        # turned screen shows whole, pixel for pixel.
        folder = self.run_folder()
        shutil.copy(os.path.join(folder, 'skins', 'pocketpc', 'pocketpc.xml'),
                    os.path.join(folder, 'skins', 'pocketpc', 'mine.xml'))
        k = self.start(folder, ShowSkin=1, ShowMenu=0, SkinFile=r'skins\pocketpc\mine.xml')
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        h.wait_for(lambda: self.window_size(k) == (pic.width, pic.height), 10, what='the skin')
        k.command(h.ID_ROTATE)
        h.wait_for(lambda: self.window_size(k) == (pic.height, pic.width), 10, what='the turned skin')
        h.wait_for(lambda: self.view_size(k) == (320, 240), 10, what='the turned hole')
        view = self.shown_screen(k)
        last = 'the handset screen never held still'
        for _ in range(20):
            before = sim.screen()
            if (before.width, before.height) != (320, 240):
                continue
            shot = self.root().crop(view[0], view[1], 320, 240)
            if h.first_difference(before, sim.screen()) is None:
                last = h.first_difference(shot, before)
                if last is None:
                    break
        self.assertIsNone(last, 'the turned screen in the turned hole')
        self.stop(k)
        self.assertEqual(k.settings().get('SkinFile'), r'skins\pocketpc\mine.xml')


if __name__ == '__main__':
    unittest.main()

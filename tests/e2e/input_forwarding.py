"""Operating the handset from the desktop, end to end: kestrin.exe under Wine against handsim.

Pointer and keyboard input is real X input (xdotool into Wine's desktop on the suite's Xvfb
display), so it takes the same road as a user's: X, Wine's input, the frame's accelerators and
message filter, the view's handlers, the session. The Key menu commands are posted as WM_COMMAND
to the frame (what the menu does when an item is chosen). What the handset got is read from
handsim's log, what it shows from its screen dump and the view's pixels.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

KEYDOWN, KEYUP, CHAR = h.WM_KEYDOWN, h.WM_KEYUP, h.WM_CHAR
MOVE, LDOWN, LUP, RDOWN, WHEEL = h.WM_MOUSEMOVE, h.WM_LBUTTONDOWN, h.WM_LBUTTONUP, h.WM_RBUTTONDOWN, h.WM_MOUSEWHEEL
INPUT_TYPES = {KEYDOWN, KEYUP, CHAR, MOVE, LDOWN, LUP, RDOWN, WHEEL}

KEY_COMMANDS = [(h.ID_KEY_SOFT1, 0x70), (h.ID_KEY_SOFT2, 0x71), (h.ID_KEY_TALK, 0x72), (h.ID_KEY_END, 0x73),
                (h.ID_KEY_VOLUME_UP, 0x75), (h.ID_KEY_VOLUME_DOWN, 0x76), (h.ID_KEY_STAR, 0x77),
                (h.ID_KEY_POUND, 0x78), (h.ID_KEY_HOME, 0x7B), (h.ID_KEY_SCREEN_OFF, 0x7A)]


class InputSuite(h.Suite):
    desktop_name = 'input'
    settings_defaults = {'Zoom': 100, 'xpos': 0, 'ypos': 0, 'KeyInput': 1}

    def tearDown(self):
        # Leave no button held for the next case.
        subprocess.run(['xdotool', 'mouseup', '1'], env=self.desk.env, stderr=subprocess.DEVNULL)
        super().tearDown()

    # --- helpers ---------------------------------------------------------------------------------

    def point(self, k, x, y):
        """Moves the pointer over view position (x, y)."""
        r = self.desk.rect(k.view())['client']
        self.desk.xdotool('mousemove', r[0] + x, r[1] + y)
        time.sleep(0.2)

    def click(self, k, x, y):
        self.point(k, x, y)
        self.desk.xdotool('click', 1)

    def inputs(self, sim):
        return [(e['type'], e['param'], e['value'], e['t']) for e in sim.received() if e['type'] in INPUT_TYPES]

    def focus(self, k, sim, x=230, y=310):
        """A click in the view (a corner of the drawing area) gives it the keyboard; returns the
        count of input messages so far."""
        self.click(k, x, y)
        h.wait_for(lambda: int(self.desk.ask('foreground')) == k.hwnd, 10, what='the frame in front')
        h.wait_for(lambda: any(m[0] == LUP for m in self.inputs(sim)), 10, what='the focusing click')
        return len(self.inputs(sim))

    def after(self, sim, mark, until, what, settle=0.6):
        """Input messages from mark on, once until(messages) holds and nothing more came for a while."""
        msgs = h.wait_for(lambda: (lambda m: m if until(m) else None)(self.inputs(sim)[mark:]), 10, what=what)
        while True:
            time.sleep(settle)
            again = self.inputs(sim)[mark:]
            if len(again) == len(msgs):
                return [m[:3] for m in again]
            msgs = again

    def quiet(self, sim, mark, wait=0.8):
        time.sleep(wait)
        return [m[:3] for m in self.inputs(sim)[mark:]]

    # --- pointer ---------------------------------------------------------------------------------

    def test_click_at_zoom_200_taps_the_mapped_pixel_and_the_view_shows_it(self):
        k, sim = self.connected(Zoom=200)
        self.wait_view(k, (480, 640))
        self.assertNotEqual(sim.screen().pixel(50, 25), (0, 0, 0))
        self.click(k, 100, 50)
        msgs = self.after(sim, 0, lambda m: any(x[0] == LUP for x in m), 'the click')
        self.assertEqual(msgs, [(LDOWN, 50, 25), (LUP, 50, 25)])
        self.assertEqual(sim.screen().pixel(50, 25), (0, 0, 0))
        h.wait_for(lambda: self.desk.capture(k.view()).pixel(100, 50) == (0, 0, 0), 10,
                   what='the tap in the view')

    def test_positions_map_through_zoom_60_50_and_300(self):
        # A handset small enough for 300 % to fit the 1024 x 768 desktop.
        k, sim = self.connected('--size', '160x200', Zoom=60)
        self.wait_view(k, (96, 120))
        cases = [(None, (1, 1), (2, 2)), (h.ID_ZOOM_50, (10, 10), (20, 20)),
                 (h.ID_ZOOM_300, (1, 1), (0, 0)), (None, (151, 2), (50, 1))]
        sizes = {h.ID_ZOOM_50: (80, 100), h.ID_ZOOM_300: (480, 600)}
        for command, view, handset in cases:
            if command:
                k.command(command)
                self.wait_view(k, sizes[command])
            mark = len(self.inputs(sim))
            self.click(k, *view)
            msgs = self.after(sim, mark, lambda m: any(x[0] == LUP for x in m), 'the click at %s' % (view,))
            self.assertEqual(msgs, [(LDOWN,) + handset, (LUP,) + handset], view)

    def test_drag_is_throttled_hover_sends_nothing_and_the_wheel_sends_its_delta(self):
        k, sim = self.connected()
        mark = self.focus(k, sim)

        # Hovering over the view: no motion at all.
        for x, y in [(20, 100), (120, 150), (200, 40), (60, 260)]:
            self.point(k, x, y)
        self.assertEqual(self.quiet(sim, mark), [])

        # A steady drag of 40 one-pixel steps about 10 ms apart.
        self.point(k, 20, 200)
        steps = []
        for _ in range(40):
            steps += ['mousemove_relative', '--', 1, 0, 'sleep', 0.01]
        self.desk.xdotool('mousedown', 1, *steps, 'mouseup', 1)
        msgs = self.after(sim, mark, lambda m: any(x[0] == LUP for x in m), 'the drag')
        self.assertEqual(msgs[0], (LDOWN, 20, 200))
        self.assertEqual(msgs[-1], (LUP, 60, 200))
        moves = [e for e in self.inputs(sim)[mark:] if e[0] == MOVE]
        self.assertGreaterEqual(len(moves), 2)
        self.assertLess(len(moves), 20, 'a plain drag sends at most one motion per 50 ms')
        xs = [m[1] for m in moves]
        self.assertEqual(xs, sorted(xs))
        self.assertTrue(all(m[2] == 200 for m in moves))
        gaps = [b[3] - a[3] for a, b in zip(moves, moves[1:])]
        # Arrival times on the handset: one late arrival can shorten a single gap, not most of them.
        self.assertGreaterEqual(sorted(gaps)[len(gaps) // 2], 40, gaps)
        # The stroke is drawn on the handset.
        self.assertEqual(sim.screen().pixel(40, 200), (0, 0, 0))

        # The wheel: a notch away from the user, then one towards.
        mark = len(self.inputs(sim))
        self.point(k, 120, 150)
        self.desk.xdotool('click', 4)
        self.desk.xdotool('click', 5)
        msgs = self.after(sim, mark, lambda m: len(m) >= 2, 'the wheel')
        self.assertEqual(msgs, [(WHEEL, 120, 0), (WHEEL, 0xFF88, 0)])

    def test_double_click_presses_twice_and_a_right_release_sends_nothing(self):
        k, sim = self.connected()
        mark = self.focus(k, sim)
        time.sleep(0.6)  # past the double-click time of the focusing click
        self.point(k, 100, 150)
        self.desk.xdotool('click', '--repeat', 2, '--delay', 80, 1)
        msgs = self.after(sim, mark, lambda m: len(m) >= 4, 'the double click')
        self.assertEqual(msgs, [(LDOWN, 100, 150), (LUP, 100, 150)] * 2)
        mark = len(self.inputs(sim))
        self.desk.xdotool('click', 3)
        msgs = self.after(sim, mark, lambda m: len(m) >= 1, 'the right click')
        self.assertEqual(msgs, [(RDOWN, 100, 150)])

    def test_smartphone_strips_press_their_keys(self):
        k, sim = self.connected('--platform', 'Smartphone', '--size', '176x220')
        self.wait_view(k, (176, 220))
        zones = [((10, 210), 0x70), ((100, 210), 0x71), ((10, 5), 0x7B), ((50, 5), 0x72), ((100, 5), 0x73),
                 ((170, 5), 0x1B), ((88, 100), None)]
        for (x, y), key in zones:
            mark = len(self.inputs(sim))
            self.click(k, x, y)
            want = [(LDOWN, x, y), (LUP, x, y)] + ([(KEYDOWN, key, 0), (KEYUP, key, 0)] if key else [])
            msgs = self.after(sim, mark, lambda m: len(m) >= len(want), 'the release at (%d, %d)' % (x, y))
            self.assertEqual(msgs, want, (x, y))
            time.sleep(0.5)  # keeps the next click from pairing with this one

    # --- keys and characters ---------------------------------------------------------------------

    def test_character_mode_types_text_as_characters_and_other_keys_as_keys(self):
        k, sim = self.connected(KeyInput=1)
        mark = self.focus(k, sim)
        sim.control('text ')
        self.desk.xdotool('type', '--delay', 40, 'Hello, World')
        h.wait_for(lambda: sim.status()['text'] == 'Hello, World', 15, what='the text line')
        msgs = self.after(sim, mark, lambda m: True, 'the typing')
        self.assertEqual([m[1] for m in msgs if m[0] == CHAR], [ord(c) for c in 'Hello, World'])
        # The only keys that go are Shift's (it makes no character), pressed and released.
        keys = [(m[0], m[1]) for m in msgs if m[0] != CHAR]
        self.assertEqual(set(p for _, p in keys), {0x10})
        self.assertEqual(keys, [(KEYDOWN, 0x10), (KEYUP, 0x10)] * (len(keys) // 2))

        def keys_after(*names, until=lambda m: len(m) >= 2):
            mark = len(self.inputs(sim))
            self.desk.xdotool('key', '--delay', 40, *names)
            return self.after(sim, mark, until, ' '.join(names))

        for name, vk in [('Return', 0x0D), ('Tab', 0x09)]:
            msgs = keys_after(name)
            self.assertEqual([(m[0], m[1]) for m in msgs], [(KEYDOWN, vk), (KEYUP, vk)], name)
            self.assertNotEqual((msgs[0][2] >> 16) & 0xFF, 0, 'key data with the scan code')
            self.assertTrue(msgs[1][2] & 0x80000000, 'a release carries the transition bit')
        # Ctrl is read as it is when each key message is handled, so it is held the way a
        # person holds it, past the release of A.
        mark = len(self.inputs(sim))
        self.desk.xdotool('keydown', 'ctrl', 'sleep', 0.1, 'key', 'a', 'sleep', 0.2, 'keyup', 'ctrl')
        msgs = self.after(sim, mark, lambda m: len(m) >= 4, 'Ctrl+A')
        self.assertEqual([(m[0], m[1]) for m in msgs], [(KEYDOWN, 0x11), (KEYDOWN, 0x41), (KEYUP, 0x41), (KEYUP, 0x11)])
        self.assertEqual([(m[0], m[1]) for m in keys_after('BackSpace', until=lambda m: len(m) >= 1)], [(CHAR, 8)])
        mark = len(self.inputs(sim))
        self.desk.xdotool('key', 'Escape')
        self.assertEqual(self.quiet(sim, mark), [])

    def test_key_mode_sends_keys_with_their_key_data_and_keypad_digits_as_digits(self):
        k, sim = self.connected(KeyInput=0)
        mark = self.focus(k, sim)
        self.desk.xdotool('key', '--delay', 40, 'a', '5', 'Return', 'Escape')
        msgs = self.after(sim, mark, lambda m: len(m) >= 8, 'the keys')
        self.assertEqual([(m[0], m[1]) for m in msgs],
                         [(KEYDOWN, 0x41), (KEYUP, 0x41), (KEYDOWN, 0x35), (KEYUP, 0x35),
                          (KEYDOWN, 0x0D), (KEYUP, 0x0D), (KEYDOWN, 0x1B), (KEYUP, 0x1B)])
        for m in msgs:
            self.assertNotEqual((m[2] >> 16) & 0xFF, 0, 'key data with the scan code: %r' % (m,))
            self.assertEqual(bool(m[2] & 0x80000000), m[0] == KEYUP, m)
        # The keypad's 5 goes as the digit key's code. (xdotool turns Num Lock on around it and off
        # before the release, so the release comes as the keypad's other key; only the press counts.)
        mark = len(self.inputs(sim))
        self.desk.xdotool('key', 'KP_5')
        msgs = self.after(sim, mark, lambda m: (KEYDOWN, 0x35) in [(x[0], x[1]) for x in m], 'the keypad 5')
        presses = [m[1] for m in msgs if m[0] == KEYDOWN and m[1] != 0x90]
        self.assertEqual(presses, [0x35])

    def test_alt_combination_sends_only_the_releases_with_value_zero(self):
        k, sim = self.connected(KeyInput=0)
        mark = self.focus(k, sim)
        self.desk.xdotool('keydown', 'alt', 'sleep', 0.1, 'key', 'b', 'sleep', 0.2, 'keyup', 'alt')
        msgs = self.after(sim, mark, lambda m: len(m) >= 2, 'the releases')
        # B's release is a system key's (value 0); Alt's own release after B comes as a plain key
        # release, with its key data.
        self.assertEqual(msgs[0], (KEYUP, 0x42, 0))
        self.assertEqual([(m[0], m[1]) for m in msgs], [(KEYUP, 0x42), (KEYUP, 0x12)])

    def test_key_menu_and_f11_f12_press_the_hardware_keys(self):
        k, sim = self.connected()
        mark = len(self.inputs(sim))
        for command, _ in KEY_COMMANDS:
            k.command(command)
        msgs = self.after(sim, mark, lambda m: len(m) >= 2 * len(KEY_COMMANDS), 'the Key menu presses')
        want = []
        for _, code in KEY_COMMANDS:
            want += [(KEYDOWN, code, 0), (KEYUP, code, 0)]
        self.assertEqual(msgs, want)

        # F11 and F12 through the accelerators: the presses of Screen Off and Home, value 0, and
        # nothing else (their releases do not reach the handset as keys of their own).
        mark = self.focus(k, sim)
        self.desk.xdotool('key', '--delay', 60, 'F11', 'F12')
        msgs = self.after(sim, mark, lambda m: len(m) >= 4, 'F11 and F12')
        self.assertEqual(msgs, [(KEYDOWN, 0x7A, 0), (KEYUP, 0x7A, 0), (KEYDOWN, 0x7B, 0), (KEYUP, 0x7B, 0)])
        # F1 is no accelerator: it goes as an ordinary key with its key data.
        mark = len(self.inputs(sim))
        self.desk.xdotool('key', 'F1')
        msgs = self.after(sim, mark, lambda m: len(m) >= 2, 'F1')
        self.assertEqual([(m[0], m[1]) for m in msgs], [(KEYDOWN, 0x70), (KEYUP, 0x70)])
        self.assertNotEqual(msgs[0][2], 0)


if __name__ == '__main__':
    unittest.main()

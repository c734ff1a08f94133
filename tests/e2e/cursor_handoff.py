"""The cursor hand-off end to end: kestrin.exe with pelto.dll under Wine, handsim on loopback.

The frame stays in the tray; the pointer is pushed with real X input (xdotool into Wine's
desktop on the suite's Xvfb display), so it takes the user's road: X, Wine's input, pelto's
low-level hooks, the messages they post, the frame's filter and handlers, the view, the session.
Wine's desktop is 1024 x 768 and handsim's screen 240 x 320, so the zone is (0, 0, 239, 319).
What the handset got is read from handsim's log; where the pointer is, from X.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

KEYDOWN, KEYUP, CHAR = h.WM_KEYDOWN, h.WM_KEYUP, h.WM_CHAR
MOVE, LDOWN, LUP, RDOWN, WHEEL = h.WM_MOUSEMOVE, h.WM_LBUTTONDOWN, h.WM_LBUTTONUP, h.WM_RBUTTONDOWN, h.WM_MOUSEWHEEL
KV_COPY, KV_GETCLIP = h.KV_COPY, h.KV_GETCLIP
INPUT_TYPES = {KEYDOWN, KEYUP, CHAR, MOVE, LDOWN, LUP, RDOWN, WHEEL, KV_COPY, KV_GETCLIP}
ID_CURSOR_DISABLE, ID_CURSOR_RIGHT, ID_CURSOR_LEFT = h.ID_CURSOR_DISABLE, h.ID_CURSOR_RIGHT, h.ID_CURSOR_LEFT
COUNTER_CLASS = 'KestrinClickCounter'


def pelto_dll():
    return h.find_build(h.MINGW_BUILD + '/modules/pelto/pelto.dll')


class HandoffSuite(h.Suite):
    desktop_name = 'handoff'
    settings_defaults = {'Zoom': 200, 'xpos': 300, 'ypos': 100, 'KeyInput': 0, 'Side': 1}

    def tearDown(self):
        subprocess.run(['xdotool', 'mouseup', '1'], env=self.desk.env, stderr=subprocess.DEVNULL)
        for p in getattr(self, 'tools', []):
            if p.poll() is None:
                p.kill()
                p.wait()
        super().tearDown()

    # --- helpers ---------------------------------------------------------------------------------

    def handoff_session(self, with_pelto=True, **over):
        """Kestrin in the tray with a running session; pelto.dll beside it unless with_pelto is
        false."""
        folder = tempfile.mkdtemp(prefix='run.', dir=self.desk.tmp)
        if with_pelto:
            shutil.copy(pelto_dll(), os.path.join(folder, 'pelto.dll'))
        k = h.Kestrin(self.desk, self.settings(**over), folder=folder)
        self.started.append(k)
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        return k, sim

    def pointer(self):
        out = subprocess.run(['xdotool', 'getmouselocation', '--shell'], env=self.desk.env, check=True,
                             capture_output=True, text=True).stdout
        v = dict(line.split('=', 1) for line in out.split() if '=' in line)
        return int(v['X']), int(v['Y'])

    def move(self, x, y):
        self.desk.xdotool('mousemove', x, y)

    def view_states(self, sim):
        return [e['value'] for e in sim.received(h.KV_CONTROL, h.CTRL_VIEWSTATE)]

    def wait_view_state(self, sim, mark, value, what):
        """Waits for a display-state message with value among those from index mark on. (The
        frame's own display state 0 of its start in the tray may come after the session's start.)"""
        h.wait_for(lambda: value in self.view_states(sim)[mark:], 10,
                   what='%s: display states %s' % (what, self.view_states(sim)))

    def inputs(self, sim):
        return [(e['type'], e['param'], e['value']) for e in sim.received() if e['type'] in INPUT_TYPES]

    def wait_inputs(self, sim, mark, until, what):
        return h.wait_for(lambda: (lambda m: m if until(m) else None)(self.inputs(sim)[mark:]), 10, what=what)

    def hand_over(self, sim, x=0, y=384):
        """Pushes the pointer to (x, y) and waits for the hand-over (display state 1)."""
        n = len(self.view_states(sim))
        self.move(x, y)
        self.wait_view_state(sim, n, 1, 'the hand-over at (%d, %d)' % (x, y))

    def come_back(self, sim, x, y):
        n = len(self.view_states(sim))
        self.move(x, y)
        self.wait_view_state(sim, n, 0, 'the way back at (%d, %d)' % (x, y))

    def counter(self, x, y, w, hgt, *hook):
        exe = h.find_build(h.MINGW_BUILD + '/tests/e2e/kestrin_click_counter.exe')
        p = subprocess.Popen(['wine64', exe, str(x), str(y), str(w), str(hgt)] + list(hook), env=self.desk.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.tools = getattr(self, 'tools', []) + [p]
        self.desk.procs.append(p)
        self.assertEqual(p.stdout.readline().strip(), 'ready')
        hwnd = h.wait_for(lambda: self.desk.find(COUNTER_CLASS), 10, what='the counter window')
        return hwnd

    def counts(self, hwnd):
        words = self.desk.text(hwnd).split()
        return dict(zip(words[0::2], (int(v) for v in words[1::2])))

    def move_over(self, counter, x, y):
        """Moves the pointer to (x, y) over the counter window and waits until the window has seen
        it there: the desktop then has the pointer, and a click goes to that window."""
        self.move(x, y)
        h.wait_for(lambda: (lambda c: (c['x'], c['y']))(self.counts(counter)) == (x, y), 10,
                   what='the counter window seeing the pointer at (%d, %d)' % (x, y))

    # --- cases -----------------------------------------------------------------------------------

    def test_left_side_hand_over_operates_the_handset_and_comes_back(self):
        k, sim = self.handoff_session()
        self.wait_view(k, (480, 640))
        self.move(400, 384)
        self.hand_over(sim)
        # 319 * 384 / 767 = 159; the zoom is 100 while the pointer is on the handset.
        self.assertEqual(self.pointer(), (239, 159))
        self.wait_view(k, (240, 320))

        mark = len(self.inputs(sim))
        self.move(120, 200)
        self.assertEqual(self.wait_inputs(sim, mark, lambda m: m, 'the motion'), [(MOVE, 120, 200)])
        mark = len(self.inputs(sim))
        self.desk.xdotool('click', 1)
        self.assertEqual(self.wait_inputs(sim, mark, lambda m: len(m) >= 2, 'the tap'),
                         [(LDOWN, 120, 200), (LUP, 120, 200)])
        mark = len(self.inputs(sim))
        self.desk.xdotool('click', 4)
        self.desk.xdotool('click', 5)
        self.assertEqual(self.wait_inputs(sim, mark, lambda m: len(m) >= 2, 'the wheel'),
                         [(WHEEL, 120, 0), (WHEEL, 0x10000 - 120, 0)])
        mark = len(self.inputs(sim))
        self.desk.xdotool('type', '--delay', 60, 'ab')
        self.assertEqual(self.wait_inputs(sim, mark, lambda m: len(m) >= 4, 'the keys'),
                         [(KEYDOWN, 0x41, 0), (KEYUP, 0x41, 0), (KEYDOWN, 0x42, 0), (KEYUP, 0x42, 0)])

        # Below the zone the pointer stops at y 318; out past x 239 it comes back at the mapped
        # height, 767 * 100 / 319 = 240, and the zoom is the user's again.
        self.move(100, 400)
        h.wait_for(lambda: self.pointer() == (100, 318), 10, what='the pointer kept in the zone')
        self.move(100, 100)
        h.wait_for(lambda: self.pointer() == (100, 100), 10, what='the pointer at (100, 100)')
        self.come_back(sim, 250, 100)
        self.assertEqual(self.pointer(), (0, 240))
        self.wait_view(k, (480, 640))
        mark = len(self.inputs(sim))
        self.move(120, 200)
        self.desk.xdotool('click', 1)
        time.sleep(0.8)
        self.assertEqual(self.inputs(sim)[mark:], [], 'input on the desktop is the desktop\'s')
        k.stop()
        self.assertEqual(k.settings().get('Zoom'), '200')

    def test_character_mode_types_characters_and_ctrl_c_runs_copy(self):
        k, sim = self.handoff_session(KeyInput=1)
        self.hand_over(sim)
        mark = len(self.inputs(sim))
        self.desk.xdotool('type', '--delay', 60, 'ab')
        self.assertEqual(self.wait_inputs(sim, mark, lambda m: len(m) >= 2, 'the characters'),
                         [(CHAR, ord('a'), 0), (CHAR, ord('b'), 0)])
        mark = len(self.inputs(sim))
        self.desk.xdotool('keydown', 'ctrl', 'sleep', 0.1, 'key', 'c', 'sleep', 0.2, 'keyup', 'ctrl')
        # Copy's second step and the Ctrl key's release are what end the sequence.
        self.wait_inputs(sim, mark, lambda m: any(x[0] == KV_GETCLIP for x in m) and (KEYUP, 0x11, 0) in m,
                         'Copy and the Ctrl key let go')
        time.sleep(0.3)  # anything that should not come has had time to
        msgs = self.inputs(sim)[mark:]
        self.assertEqual([m[0] for m in msgs if m[0] in (KV_COPY, KV_GETCLIP)], [KV_COPY, KV_GETCLIP])
        self.assertNotIn(0x43, [m[1] for m in msgs if m[0] in (KEYDOWN, KEYUP)], 'no C key')
        self.assertEqual([m for m in msgs if m[0] in (KEYDOWN, KEYUP)], [(KEYDOWN, 0x11, 0), (KEYUP, 0x11, 0)])

    def test_ctrl_alt_home_brings_the_pointer_back_at_once(self):
        k, sim = self.handoff_session()
        self.hand_over(sim)
        self.move(50, 100)
        h.wait_for(lambda: self.pointer() == (50, 100), 10, what='the pointer at (50, 100)')
        n = len(self.view_states(sim))
        mark = len(self.inputs(sim))
        self.desk.xdotool('keydown', 'ctrl', 'keydown', 'alt', 'sleep', 0.1, 'key', 'Home', 'sleep', 0.2,
                          'keyup', 'alt', 'keyup', 'ctrl')
        self.wait_view_state(sim, n, 0, 'the way back')
        self.assertEqual(self.pointer(), (0, 240))
        self.wait_inputs(sim, mark, lambda m: (KEYUP, 0x11, 0) in m and (KEYUP, 0x12, 0) in m, 'Ctrl and Alt let go')
        time.sleep(0.3)  # a Home that should not come has had time to
        keys = [m for m in self.inputs(sim)[mark:] if m[0] in (KEYDOWN, KEYUP)]
        # Ctrl and Alt went to the handset and are let go there; Home did not.
        self.assertEqual(sorted(keys), sorted([(KEYDOWN, 0x11, 0), (KEYDOWN, 0x12, 0), (KEYUP, 0x11, 0),
                                               (KEYUP, 0x12, 0)]))

    def test_right_side_enters_at_the_right_edge_and_leaves_at_the_left(self):
        k, sim = self.handoff_session(Side=2)
        self.move(500, 384)
        time.sleep(0.3)
        self.move(1022, 384)
        time.sleep(0.5)
        self.assertEqual(self.view_states(sim).count(1), 0, 'x 1022 is not the edge')
        self.hand_over(sim, 1023, 384)
        self.assertEqual(self.pointer(), (0, 159))
        self.move(200, 100)
        h.wait_for(lambda: self.pointer() == (200, 100), 10, what='the pointer at (200, 100)')
        self.move(300, 100)
        h.wait_for(lambda: self.pointer() == (238, 100), 10, what='the pointer kept left of x 239')
        self.come_back(sim, 0, 100)
        self.assertEqual(self.pointer(), (1023, 240))

    def test_no_hand_over_while_shown_or_disabled_and_the_tray_commands_choose_the_side(self):
        k, sim = self.handoff_session(Side=0)
        self.move(400, 384)
        time.sleep(0.3)
        self.move(0, 384)
        time.sleep(1.0)
        self.assertEqual(self.pointer(), (0, 384))
        self.assertNotIn(1, self.view_states(sim), 'side Disable does not hand over')

        k.command(ID_CURSOR_LEFT)
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        self.move(400, 384)
        time.sleep(0.3)
        self.move(0, 384)
        time.sleep(1.0)
        self.assertEqual(self.pointer(), (0, 384))
        self.assertNotIn(1, self.view_states(sim), 'no hand-over while the window is shown')

        self.desk.post(k.hwnd, h.WM_CLOSE)  # back to the tray
        h.wait_for(lambda: not k.visible(), 10, what='the window hidden')
        self.move(400, 384)
        time.sleep(0.3)
        self.hand_over(sim)
        self.assertEqual(self.pointer(), (239, 159))

    def test_without_pelto_nothing_crosses_and_nothing_fails(self):
        k, sim = self.handoff_session(with_pelto=False)
        self.move(400, 384)
        time.sleep(0.3)
        self.move(0, 384)
        time.sleep(1.0)
        self.assertEqual(self.pointer(), (0, 384))
        self.assertNotIn(1, self.view_states(sim))
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        self.desk.post(k.hwnd, h.WM_CLOSE)
        h.wait_for(lambda: not k.visible(), 10, what='the window hidden')
        k.command(h.ID_APP_EXIT)
        self.assertEqual(k.wait_exit(), 0)

    def test_a_click_on_the_handset_does_not_reach_the_desktop_window_under_it(self):
        counter = self.counter(0, 0, 400, 420)
        k, sim = self.handoff_session()
        self.move_over(counter, 150, 150)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: self.counts(counter)['clicks'] == 1, 10, what='the counter counting a click')

        self.hand_over(sim)
        self.move(100, 150)
        h.wait_for(lambda: self.pointer() == (100, 150), 10, what='the pointer at (100, 150)')
        mark = len(self.inputs(sim))
        self.desk.xdotool('click', 1)
        self.desk.xdotool('click', 3)
        self.wait_inputs(sim, mark, lambda m: any(x[0] == RDOWN for x in m), 'the taps')
        self.assertEqual(self.counts(counter)['clicks'], 1, 'no click reached the window under the pointer')

        self.come_back(sim, 300, 150)
        self.move_over(counter, 150, 151)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: self.counts(counter)['clicks'] == 2, 10,
                   what='a click on the desktop again (display states %s, last input %s)' % (
                       self.view_states(sim), self.inputs(sim)[-3:]))

    def test_the_module_keeps_input_from_windows_in_mode_2_only(self):
        pelto = 'Z:' + pelto_dll().replace('/', '\\')
        for mode, kept in ((2, True), (1, False)):
            counter = self.counter(100, 100, 300, 300, pelto, str(mode))
            self.move(200, 200)
            time.sleep(0.3)
            self.desk.xdotool('click', 1)
            self.desk.xdotool('click', 4)
            self.desk.xdotool('key', 'a')
            if kept:
                c = h.wait_for(lambda: (lambda c: c if c['hookbuttons'] >= 2 and c['hookkeys'] >= 2
                                        and c['hookwheels'] >= 1 else None)(self.counts(counter)), 10,
                               what='the reports in mode 2')
                self.assertEqual((c['clicks'], c['keys']), (0, 0), 'kept from the window in mode 2')
                self.assertGreater(c['hookmoves'], 0)
            else:
                c = h.wait_for(lambda: (lambda c: c if c['clicks'] >= 1 and c['keys'] >= 1 else None)(
                    self.counts(counter)), 10, what='the window getting its input in mode 1')
                self.assertGreater(c['hookmoves'], 0)
                self.assertEqual((c['hookbuttons'], c['hookkeys'], c['hookwheels']), (0, 0, 0))
            self.tools[-1].kill()
            self.tools[-1].wait()
            h.wait_for(lambda: not self.desk.find(COUNTER_CLASS), 10, what='the counter gone')

    def test_a_session_that_closes_on_the_handset_restores_the_zoom_and_frees_the_pointer(self):
        counter = self.counter(0, 0, 400, 420)
        k, sim = self.handoff_session()
        self.hand_over(sim)
        self.move(100, 150)
        h.wait_for(lambda: self.pointer() == (100, 150), 10, what='the pointer at (100, 150)')
        # The settings file says Zoom=200 from the start: without it, the zoom in the file can only
        # be what the session's end saves, its last step, once it has freed the pointer.
        with open(k.ini, encoding='latin-1', newline='') as f:
            lines = [line for line in f if not line.startswith('Zoom=')]
        with open(k.ini, 'w', encoding='latin-1', newline='') as f:
            f.writelines(lines)
        sim.stop()
        h.wait_for(lambda: k.settings().get('Zoom') == '200', 10, what='the zoom restored and saved')
        self.move_over(counter, 150, 150)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: self.counts(counter)['clicks'] == 1, 10, what='a click on the desktop')

    def test_100_hand_overs_leave_the_gdi_and_user_counts_flat(self):
        k, sim = self.handoff_session()

        def round_trip(i):
            self.move(300, 384)
            self.hand_over(sim)
            self.come_back(sim, 250, 50 + i)
        # The first few crossings create what the desktop makes once (the frame's first time in
        # front); from then on every crossing must give back what it takes. The connection's
        # status balloon is a window of its own until it goes.
        for i in range(3):
            round_trip(i)
        h.wait_for(lambda: not self.desk.find(h.BALLOON_CLASS), 10, what='the status balloon gone')
        before = self.desk.gui_objects(k.hwnd)
        counts = []
        for i in range(100):
            round_trip(i)
            if i % 25 == 24:
                counts.append(self.desk.gui_objects(k.hwnd))
        self.assertEqual(counts, [before] * 4)


if __name__ == '__main__':
    unittest.main()

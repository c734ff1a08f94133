"""The Win32 program end to end: start-up in the tray, the two roads to a session, the window's
size at every zoom, the pixels of the view against handsim's own screen, full screen, rotation,
the end of a session, the second copy, close versus exit, and handle counts over many sessions.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403
import harness as h  # noqa: E402

NOT_CONNECTED = 'Not Connected'
ACTIVESYNC_NOTICE = ("Your Mobile may not be connected or ActiveSync connection is busy now. \n"
                     "If the problem persists, please restart 'Kestrin'.")
SUMMARY = 'Kestrin is now connected.\nConnected To: Handsim (PocketPC)\nDisplay: 240x320 (16)'


def expect_tool():
    return os.environ.get('KESTRIN_EXPECT') or h.find_build('build/e2e-native/kestrin_e2e_expect')


class FrameSuite(h.Suite):
    desktop_name = 'frame'
    settings_defaults = {'Zoom': 100, 'xpos': 100, 'ypos': 100}

    # --- helpers ---------------------------------------------------------------------------------

    def client_size(self, k):
        r = k.rect()['client']
        return r[2] - r[0], r[3] - r[1]

    def rebar_height(self, k):
        r = self.desk.rect(k.rebar())['window']
        return r[3] - r[1]

    def assert_view_shows(self, k, sim, expected_of):
        """The view's pixels equal expected_of(handsim's screen), retried while the screen moves."""
        last = None
        for _ in range(20):
            before = sim.screen()
            shot = self.desk.capture(k.view())
            after = sim.screen()
            if h.first_difference(before, after) is not None:
                continue  # the handset screen changed meanwhile
            last = h.first_difference(shot, expected_of(before))
            if last is None:
                return
            time.sleep(0.1)
        self.fail('the view differs from the handset screen: %s' % last)

    def filtered(self, zoom):
        def expected(screen):
            src = os.path.join(self.desk.tmp, 'src.ppm')
            out = os.path.join(self.desk.tmp, 'expected.ppm')
            screen.write_ppm(src)
            subprocess.run([expect_tool(), src, str(zoom), out], check=True)
            return h.read_ppm(out)
        return expected

    # --- start-up --------------------------------------------------------------------------------

    def test_starts_hidden_in_the_tray_and_autoconnect_queues_one_connect(self):
        k = self.kestrin(AutoConnect=1)
        self.assertFalse(k.visible())
        # Connect runs once: the agent cannot be started here, so the ActiveSync advice follows
        # "Connecting..." and no second attempt replaces it.
        self.desk.wait_balloon(ACTIVESYNC_NOTICE, 10)
        seen = set()
        end = time.monotonic() + 2.5
        while time.monotonic() < end:
            seen.add(self.desk.balloon_text())
            time.sleep(0.05)
        self.assertNotIn('Connecting...', seen)
        self.assertFalse(k.visible())

    # --- sessions --------------------------------------------------------------------------------

    def test_listening_road_opens_a_session_with_the_settings_burst_in_order(self):
        k = self.kestrin(rotate=1, rotateangle=90, KeySound=2, KeyInput=0, ConnectionTimeout=7)
        tray_before = self.desk.capture_screen(990, 748, 1024, 768)
        sim = self.handsim('connect', self.port)
        self.desk.wait_balloon(SUMMARY, 15)
        burst = h.wait_for(lambda: [(e['type'], e['param'], e['value']) for e in sim.received()
                                    if e['type'] in (KV_CONTROL, KV_RESPONSE)][:5]
                           if sim.received(KV_CONTROL, CTRL_TIMEOUT) else None, 10, what='the burst')
        self.assertEqual(burst, [(KV_RESPONSE, 3, 0), (KV_CONTROL, CTRL_KEYSOUND, 2), (KV_CONTROL, CTRL_KEYINPUT, 0),
                                 (KV_CONTROL, CTRL_ROTATE, 90), (KV_CONTROL, CTRL_TIMEOUT, 7)])
        # The tray icon changed from the idle to the connected one.
        self.assertIsNotNone(h.first_difference(tray_before, self.desk.capture_screen(990, 748, 1024, 768)))
        self.assertFalse(k.visible())

    def test_ip_road_logs_in_and_opens_a_session(self):
        k = self.kestrin()
        sim = self.handsim('listen', self.mobile_port)
        k.command(ID_CONNECT_IP)
        dlg = h.wait_for(lambda: self.desk.find_shown('#32770', 'IP Connection'), 10, what='the IP Connection dialog')
        combo = int(self.desk.ask('dlgitem %d 1000' % dlg))
        self.desk.ask('settext %d 127.0.0.1' % combo)
        self.desk.post(dlg, WM_COMMAND, 1, 0)
        self.desk.wait_balloon(SUMMARY, 15)
        self.assertTrue(sim.events('login') or sim.events('session_start'))
        self.assertEqual(sim.received(KV_CONTROL, CTRL_KEYSOUND)[0]['value'], 0)

    # --- window size and pixels ------------------------------------------------------------------

    def test_open_sizes_the_window_and_the_view_shows_the_screen_at_each_zoom(self):
        k, sim = self.connected(xpos=0, ypos=0)  # room on the screen for 200 %
        rebar = self.rebar_height(k)
        self.assertEqual(self.client_size(k), (240, rebar + 320))
        self.assertEqual(self.view_size(k), (240, 320))
        view = self.desk.rect(k.view())['client']
        self.assertEqual(view[1] - k.rect()['client'][1], rebar)  # directly under the rebar
        self.assert_view_shows(k, sim, lambda screen: screen)

        k.command(ID_ZOOM_50)
        self.wait_view(k, (120, 160))
        self.assertEqual(self.client_size(k), (120, self.rebar_height(k) + 160))
        self.assert_view_shows(k, sim, self.filtered(50))

        k.command(ID_ZOOM_IN)  # 70 %: 168 x 224
        self.wait_view(k, (168, 224))
        self.assert_view_shows(k, sim, self.filtered(70))

        k.command(ID_ZOOM_200)
        self.wait_view(k, (480, 640))
        self.assert_view_shows(k, sim, lambda screen: h.scale_nearest(screen, 2))

    def test_an_odd_zoomed_width_is_drawn_row_by_row_in_place(self):
        # 176 x 220 at 70 %: 123 x 154, an odd width whose rows need padding for the platform.
        k, sim = self.connected('--size', '176x220', Zoom=70)
        self.wait_view(k, (123, 154))
        self.assertEqual(self.client_size(k), (123, self.rebar_height(k) + 154))
        self.assert_view_shows(k, sim, self.filtered(70))

    def test_zoom_commands_stop_at_their_limits(self):
        # A handset small enough for 300 % to fit the 1024 x 768 desktop.
        k, sim = self.connected('--size', '160x200')
        k.command(ID_ZOOM_300)
        self.wait_view(k, (480, 600))
        before = k.rect()['window']
        k.command(ID_ZOOM_IN)  # at 300: nothing
        k.command(ID_ZOOM_300)  # the same preset: nothing
        time.sleep(0.5)
        self.assertEqual(k.rect()['window'], before)
        for _ in range(14):  # 300 -> 20
            k.command(ID_ZOOM_OUT)
        self.wait_view(k, (32, 40))
        before = k.rect()['window']
        k.command(ID_ZOOM_OUT)
        time.sleep(0.5)
        self.assertEqual(k.rect()['window'], before)
        k.command(ID_ZOOM_100)
        self.wait_view(k, (160, 200))
        k.command(ID_ZOOM_OUT)  # 80 %
        self.wait_view(k, (128, 160))

    def test_show_toolbar_and_always_on_top_follow_their_commands(self):
        k, sim = self.connected()
        with_toolbar = self.rebar_height(k)
        k.command(ID_VIEW_TOOLBAR)
        h.wait_for(lambda: self.rebar_height(k) < with_toolbar, 10, what='the toolbar band to go')
        h.wait_for(lambda: self.client_size(k) == (240, self.rebar_height(k) + 320), 10, what='the smaller frame')
        self.assertEqual(self.view_size(k), (240, 320))
        k.command(ID_VIEW_TOOLBAR)
        h.wait_for(lambda: self.rebar_height(k) == with_toolbar and
                   self.client_size(k) == (240, with_toolbar + 320), 10, what='the toolbar back')
        self.assertFalse(k.rect()['exstyle'] & WS_EX_TOPMOST)
        k.command(ID_ALWAYS_ON_TOP)
        h.wait_for(lambda: k.rect()['exstyle'] & WS_EX_TOPMOST, 5, what='topmost')
        k.command(ID_APP_EXIT)
        k.wait_exit()
        s = k.settings()
        self.assertEqual((s.get('TopMost'), s.get('ShowToolbar')), ('1', '1'))

    def test_menus_open_from_the_keyboard_and_run_their_items(self):
        k, sim = self.connected()
        self.desk.keyboard_to(k.hwnd)
        # Alt held, then the letter, as a person types it (and as the input suite types its Alt
        # combinations): the letter's press then always finds Alt down.
        self.desk.xdotool('keydown', 'alt', 'sleep', 0.1, 'key', 'f', 'sleep', 0.2, 'keyup', 'alt')
        file_menu = h.wait_for(self.desk.popup_menu, 5, what='the File menu')
        left = self.desk.rect(file_menu)['window'][0]
        self.desk.xdotool('key', 'Right')  # the next pop-up: Edit
        h.wait_for(lambda: self.desk.popup_menu() and self.desk.rect(self.desk.popup_menu())['window'][0] > left,
                   5, what='the Edit menu')
        self.desk.xdotool('key', 'Escape')
        h.wait_for(lambda: not self.desk.popup_menu(), 5, what='the menu to close')
        # "View" has no mnemonic: its first letter opens it; the first item is selected.
        self.desk.xdotool('keydown', 'alt', 'sleep', 0.1, 'key', 'v', 'sleep', 0.2, 'keyup', 'alt')
        h.wait_for(self.desk.popup_menu, 5, what='the View menu')
        self.desk.xdotool('key', 'Return')  # Always On Top
        h.wait_for(lambda: k.rect()['exstyle'] & WS_EX_TOPMOST, 5, what='topmost')

    def test_toolbar_tooltips_and_the_context_menu(self):
        k, sim = self.connected(ZoomOnMaximized=100)
        # Two toolbars sit in the rebar: the command bar above, the toolbar below it.
        bars = [self.desk.rect(self.desk.child(k.hwnd, 'ToolbarWindow32', i))['window'] for i in (0, 1)]
        t = max(bars, key=lambda r: r[1])
        self.desk.xdotool('mousemove', t[0] + 11, (t[1] + t[3]) // 2)  # the first button
        time.sleep(0.3)
        self.desk.xdotool('mousemove', t[0] + 12, (t[1] + t[3]) // 2)
        h.wait_for(lambda: self.desk.ask('tooltip %d' % k.hwnd) == 'Disconnect', 10, what='the tooltip')
        # The context menu opens on the frame outside the view (here: full screen's margin).
        self.desk.post(k.hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0)
        h.wait_for(lambda: not k.rect()['style'] & WS_CAPTION, 10, what='full screen')
        self.desk.post(k.hwnd, 0x204, 0, (20 << 16) | 20)  # WM_RBUTTONDOWN at (20, 20)
        menu = h.wait_for(self.desk.popup_menu, 5, what='the context menu')
        c = k.rect()['client']
        self.assertEqual(self.desk.rect(menu)['window'][:2], (c[0] + 20, c[1] + 20))
        self.desk.post(k.hwnd, WM_CANCELMODE)
        h.wait_for(lambda: not self.desk.popup_menu(), 5, what='the menu to close')

    def test_brelt_warns_when_it_cannot_start_and_does_nothing_without_a_session(self):
        k = self.kestrin()
        k.command(ID_BRELT)
        time.sleep(1)
        self.assertEqual(self.desk.find('#32770', 'Warn'), 0)
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(KV_CONTROL, CTRL_TIMEOUT), 15, what='the session')
        k.command(ID_BRELT)
        box = h.wait_for(lambda: self.desk.find('#32770', 'Warn'), 10, what='the warning')
        self.desk.post(box, WM_COMMAND, 1, 0)
        h.wait_for(lambda: not self.desk.find('#32770', 'Warn'), 5, what='the warning to close')

    def test_full_screen_and_back_restores_zoom_and_style(self):
        k, sim = self.connected(ZoomOnMaximized=200)
        normal = k.rect()
        self.desk.post(k.hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0)
        # The zoom, the style and the z-order change in steps: wait for the last of them.
        h.wait_for(lambda: self.view_size(k) == (480, 640) and not k.rect()['style'] & WS_CAPTION and
                   k.rect()['exstyle'] & WS_EX_TOPMOST, 10, what='the full-screen window')
        full = k.rect()
        self.assertFalse(full['style'] & WS_CAPTION)
        self.assertTrue(full['exstyle'] & WS_EX_TOPMOST)
        w = full['window']
        self.assertEqual((w[2] - w[0], w[3] - w[1]), (1024 + 10, 768 + 10))
        view = self.desk.rect(k.view())['client']
        client = full['client']
        self.assertEqual((view[0] - client[0], view[1] - client[1]), ((1024 - 480) // 2, (768 - 640) // 2))
        k.command(ID_OPEN)  # Restore leaves full screen
        h.wait_for(lambda: self.view_size(k) == (240, 320) and k.rect()['style'] & WS_CAPTION and
                   not k.rect()['exstyle'] & WS_EX_TOPMOST, 10, what='the restored window')
        back = k.rect()
        self.assertTrue(back['style'] & WS_CAPTION)
        self.assertFalse(back['exstyle'] & WS_EX_TOPMOST)
        self.assertEqual(back['window'], normal['window'])

    def test_a_session_closing_in_full_screen_restores_first_then_hides(self):
        k, sim = self.connected('--once', Zoom=120, ZoomOnMaximized=200)
        self.desk.post(k.hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0)
        h.wait_for(lambda: self.view_size(k) == (480, 640), 10, what='full screen')
        sim.control('end')
        self.desk.wait_balloon(NOT_CONNECTED, 10)
        h.wait_for(lambda: not k.visible(), 5, what='the hidden window')
        r = k.rect()
        self.assertTrue(r['style'] & WS_CAPTION)
        self.assertFalse(r['exstyle'] & WS_EX_TOPMOST)
        s = h.wait_for(lambda: k.settings() if k.settings().get('Zoom') == '120' else None, 5, what='the saved zoom')
        self.assertEqual(s.get('ZoomOnMaximized'), '200')

    def test_rotate_turns_the_handset_and_the_window_follows(self):
        k, sim = self.connected(rotateangle=270)
        k.command(ID_ROTATE)
        h.wait_for(lambda: sim.received(KV_CONTROL, CTRL_ROTATETOGGLE), 10, what='the rotate message')
        self.assertEqual(sim.received(KV_CONTROL, CTRL_ROTATETOGGLE)[0]['value'], 270)
        self.wait_view(k, (320, 240))
        self.assertEqual(self.client_size(k)[0], 320)
        self.assert_view_shows(k, sim, lambda screen: screen)

    def test_refresh_brings_a_key_image(self):
        k, sim = self.connected()
        keys_before = len([e for e in sim.sent(KV_SCREEN) if e['param'] == 0])
        k.command(ID_REFRESH)
        h.wait_for(lambda: sim.received(KV_CONTROL, CTRL_REFRESH), 10, what='the refresh request')
        h.wait_for(lambda: len([e for e in sim.sent(KV_SCREEN) if e['param'] == 0]) > keys_before, 10,
                   what='a key image')

    # --- the end of a session, closing and exiting ----------------------------------------------

    def test_session_ended_by_the_handset_hides_the_window_and_saves_the_settings(self):
        k, sim = self.connected('--once')
        k.command(ID_ZOOM_200)
        self.wait_view(k, (480, 640))
        sim.control('end')
        self.desk.wait_balloon(NOT_CONNECTED, 10)
        h.wait_for(lambda: not k.visible(), 5, what='the hidden window')
        h.wait_for(lambda: k.settings().get('Zoom') == '200', 5, what='the saved settings')

    def test_closing_only_hides_and_tells_the_handset_it_is_not_watched(self):
        k, sim = self.connected()
        h.wait_for(lambda: sim.received(KV_CONTROL, CTRL_VIEWSTATE), 5, what='the display state')
        self.assertEqual(sim.received(KV_CONTROL, CTRL_VIEWSTATE)[-1]['value'], 2)
        self.desk.post(k.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0)
        h.wait_for(lambda: not k.visible(), 5, what='the hidden window')
        h.wait_for(lambda: sim.received(KV_CONTROL, CTRL_VIEWSTATE)[-1]['value'] == 0, 5,
                   what='the display state 0')
        self.assertIsNone(k.proc.poll())

    def test_exit_writes_the_window_position(self):
        k, sim = self.connected()
        self.desk.ask('move %d 321 123' % k.hwnd)
        k.command(ID_APP_EXIT)
        k.wait_exit()
        s = k.settings()
        self.assertEqual((s.get('xpos'), s.get('ypos')), ('321', '123'))

    def test_open_without_a_reachable_handset_shows_the_no_handset_panel(self):
        k = self.kestrin()
        # No session: 240 wide and only as tall as the rebar.
        # The frame can be found before it has made its rebar.
        h.wait_for(lambda: k.rebar() and self.client_size(k) == (240, self.rebar_height(k)), 5,
                   what='the idle frame size')
        k.command(ID_OPEN)
        # Without ActiveSync on this computer no Reconnect runs, so no advice to restart it: the
        # window opens with the panel in the view's place.
        h.wait_for(k.visible, 10, what='the window')
        panel = self.desk.child(k.hwnd, 'KestrinNoHandsetPanel')
        self.assertTrue(self.desk.rect(panel)['visible'])
        self.assertIn('ActiveSync is not installed', self.desk.text(panel))
        self.assertNotEqual(self.desk.balloon_text(), ACTIVESYNC_NOTICE)

    def test_a_second_copy_hands_over_and_exits(self):
        k = self.kestrin(AutoConnect=1)
        self.desk.wait_balloon(ACTIVESYNC_NOTICE, 10)

        def second_copy(*args):
            c = h.Kestrin(self.desk, None, args=list(args), folder=k.folder, wait_window=False)
            self.started.append(c)
            return c.wait_exit(20)

        # Without the word the first copy is only brought forward: no Connect Auto follows.
        self.assertEqual(second_copy(), 1)
        end = time.monotonic() + 2.5
        while time.monotonic() < end:
            self.assertNotEqual(self.desk.balloon_text(), 'Connecting...')
            time.sleep(0.05)
        # With it (and AutoConnect set) Connect Auto reaches the first copy: "Connecting...".
        self.assertEqual(second_copy('-activesync'), 1)
        self.desk.wait_balloon('Connecting...', 10)
        self.assertIsNone(k.proc.poll())

    def test_an_agent_of_another_version_gets_the_install_hint(self):
        k = self.kestrin()
        self.handsim('connect', self.port, '--version', '0x07000200')
        self.desk.wait_balloon('Please install Kestrin on your mobile.(Version Mismatch)\n'
                               '[Configure Mobile]-[Install]', 15)
        self.assertFalse(k.visible())

    # --- resources over many sessions -----------------------------------------------------------

    def test_no_handle_leak_over_100_sessions(self):
        k = self.kestrin()

        def run_sessions(count):
            sim = h.Handsim(self.desk, 'connect', self.port, '--retry', '20', '--end-after', '150')
            try:
                h.wait_for(lambda: len(sim.events('session_end')) >= count, 240, 0.2, '%d sessions' % count)
            finally:
                sim.stop()

        def quiet_counts():
            # Measured with no session and no balloon up: the same state both times.
            time.sleep(0.5)
            h.wait_for(lambda: not self.desk.find(BALLOON_CLASS), 10, what='the balloon to go')
            return self.desk.gui_objects(k.hwnd)

        run_sessions(5)  # the first sessions settle what is made once
        base = quiet_counts()
        run_sessions(100)
        end = quiet_counts()
        sys.stderr.write('\nGUI objects after 5 sessions %s, after 100 more %s (GDI, USER)\n' % (base, end))
        self.assertLessEqual(end[0] - base[0], 4, 'GDI objects %s -> %s' % (base, end))
        self.assertLessEqual(end[1] - base[1], 4, 'USER objects %s -> %s' % (base, end))


if __name__ == '__main__':
    unittest.main()

"""The tray icon, its menu and the status balloon end to end: real clicks on the notification
area and real keys in the menu, the balloon read back from its window (class
KestrinStatusBalloon, window text = the status text) and from the screen's pixels.

Wine's taskbar has no notification window of its own, so the balloon's anchor is the fallback
point 30 pixels in from the bottom-right corner of the 1024x768 desktop: (994, 738).

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from dialogs_connection import ProbeSuite, keys  # noqa: E402

ID_DISCONNECT, ID_RESET_PASSWORD, ID_APP_ABOUT, ID_OPEN = (
    h.ID_DISCONNECT, h.ID_RESET_PASSWORD, h.ID_APP_ABOUT, h.ID_OPEN)
WM_COMMAND, WM_CANCELMODE = 0x111, 0x1F
WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP = 0x201, 0x202, 0x203, 0x205
IDCANCEL = 2
WS_EX_TOPMOST, WS_EX_TOOLWINDOW, WS_EX_APPWINDOW, WS_EX_NOACTIVATE = 0x8, 0x80, 0x40000, 0x08000000
TRAY_ICON_ID = h.TRAY_ICON_ID
ANCHOR = (994, 738)
ICON_SLOT = (1012, 758)  # Wine draws the first tray icon at about x 1004-1020, y 750-766
WORK_WIDTH = 1024
RESET_TEXTS = ('Your password was reset.',
               'Unable to reset your password on mobile. Mobile-[Tray Icon]-[Reset Password]')
BADGE = (40, 200, 70)  # the connected icon's green badge (scripts/make-icons.py)


def near(a, b, tolerance=12):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class TraySuite(ProbeSuite):
    desktop_name = 'tray'

    def tearDown(self):
        super().tearDown()
        h.wait_for(lambda: not self.desk.find(h.BALLOON_CLASS), 10, what='the balloon to go')

    # --- helpers ---------------------------------------------------------------------------------

    def connected(self, *extra):
        """A session, the window left in the tray."""
        self.port = h.free_port()  # a handset of an earlier call may still knock on the old one
        return self.session(*extra)

    def point_at(self, x, y):
        self.desk.pointer_to(x, y)

    def menu(self):
        return int(self.desk.ask('popupmenu'))

    def open_menu(self, k):
        """The menu as a right click on the icon opens it (the callback the shell sends)."""
        self.desk.post(k.hwnd, h.WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_RBUTTONUP)
        return h.wait_for(self.menu, 10, what='the tray menu')

    def close_menu(self, k):
        self.desk.post(k.hwnd, WM_CANCELMODE)
        h.wait_for(lambda: not self.menu(), 10, what='the menu to close')

    def click_item(self, k, geometry, index, separators_before):
        """Opens the menu and clicks its index-th item (0-based, separators not counted) with the
        mouse. Wine does not give the keyboard to a menu whose owner window is hidden, so the menu
        is worked with the pointer; geometry is (item height, separator height, top margin)."""
        item, sep, margin = geometry
        r = self.desk.rect(self.open_menu(k))['window']
        y = r[1] + margin + item * index + sep * separators_before + item // 2
        self.point_at(r[0] + 30, y)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: not self.menu(), 10, what='the menu to close')

    def menu_height(self, k):
        r = self.desk.rect(self.open_menu(k))['window']
        self.close_menu(k)
        return r[3] - r[1]

    def balloon(self):
        return self.desk.find(h.BALLOON_CLASS)

    def wait_balloon_in(self, texts, timeout=10):
        return h.wait_for(lambda: self.desk.balloon_text() in texts and self.balloon(), timeout, 0.02,
                          what='a balloon with one of %r' % (texts,))

    def icon_pixels(self):
        strip = self.desk.capture_screen(980, 748, 1024, 768)
        return [strip.pixel(x, y) for y in range(strip.height) for x in range(strip.width)]

    # --- the icon and its menu -------------------------------------------------------------------

    def test_right_click_opens_the_menu_at_once_where_the_pointer_is(self):
        k = self.kestrin()
        self.point_at(400, 300)
        m = self.open_menu(k)
        self.assertEqual(self.desk.rect(m)['window'][:2], (400, 300))
        self.close_menu(k)

    def test_single_click_opens_the_menu_after_a_pause_and_double_click_opens_the_window(self):
        k, sim = self.connected()
        self.point_at(*ICON_SLOT)
        start = time.monotonic()
        self.desk.xdotool('click', 1)
        h.wait_for(self.menu, 10, what='the menu after a single click')
        self.assertGreaterEqual(time.monotonic() - start, 0.55)
        self.close_menu(k)
        self.assertFalse(k.visible())
        # A double click runs the default item, Open: the window comes up and no menu follows.
        self.point_at(*ICON_SLOT)
        self.desk.xdotool('click', '--repeat', 2, '--delay', 80, 1)
        h.wait_for(k.visible, 10, what='the window')
        deadline = time.monotonic() + 1.2  # twice the single-click pause
        while time.monotonic() < deadline:
            self.assertFalse(self.menu(), 'a menu opened after the double click')
            time.sleep(0.05)

    def close_about(self):
        about = h.wait_for(lambda: self.desk.find_shown('#32770', 'About Kestrin'), 10, what='the About box')
        self.desk.post(about, WM_COMMAND, IDCANCEL)
        h.wait_for(lambda: not self.desk.find('#32770', 'About Kestrin'), 10, what='the About box to close')

    def test_the_menu_offers_connect_items_only_without_a_session(self):
        k = self.kestrin()
        idle_height = self.menu_height(k)
        sim = self.handsim('connect', self.port, '--once')
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the session')
        # With a session the three connect items give way to two (Disconnect, Statistics...): one
        # item fewer, the same separators (idle: 10 items and 4 separators between 3-pixel margins).
        connected_height = self.menu_height(k)
        self.assertLess(connected_height, idle_height)
        item = idle_height - connected_height
        margin = 3
        sep = (idle_height - 2 * margin - 10 * item) // 4
        geometry = (item, sep, margin)
        # Connected: Open | Disconnect, Statistics... | Auto Connect, Reconnect | Mouse Cursor To,
        # Configure Mobile | About, Exit.
        self.click_item(k, geometry, 7, 4)
        self.close_about()
        self.click_item(k, geometry, 1, 1)
        h.wait_for(lambda: sim.events('session_end'), 15, what='the disconnect')
        self.desk.wait_balloon('Not Connected', 10)
        sim.stop()
        # Idle: Open | Connect, Connect IP..., Reset Password | Auto Connect, Reconnect | ... | About.
        self.click_item(k, geometry, 3, 1)
        self.wait_balloon_in(RESET_TEXTS)
        self.click_item(k, geometry, 8, 4)
        self.close_about()

    def badge(self):
        return [p for p in self.icon_pixels() if near(p, BADGE)]

    def test_the_icon_shows_whether_a_handset_is_connected(self):
        self.point_at(500, 300)  # no tip over the icon
        k = self.kestrin()
        self.assertFalse(self.badge(), 'the idle icon shows the badge')
        sim = self.handsim('connect', self.port, '--once')
        h.wait_for(self.badge, 15, what='the connected icon')
        k.command(ID_DISCONNECT)
        h.wait_for(lambda: not self.badge(), 15, what='the idle icon again')

    # --- the balloon -----------------------------------------------------------------------------

    def test_balloon_sits_above_the_tray_with_its_stem_on_the_anchor(self):
        k = self.kestrin()
        before = self.desk.capture_screen(900, 600, 1024, 748)
        k.command(ID_RESET_PASSWORD)
        b = self.wait_balloon_in(RESET_TEXTS)
        r = self.desk.rect(b)
        left, top, right, bottom = r['window']
        # The stem's tip (2 pixels above the window's bottom edge) touches the anchor; the body is
        # above it, inside the work area.
        self.assertEqual(bottom, ANCHOR[1] + 2)
        self.assertLessEqual(right, WORK_WIDTH)
        self.assertLess(left, ANCHOR[0])
        self.assertLessEqual(right - left, WORK_WIDTH // 2 + 16)
        # A topmost tool window that is never activated.
        for bit in (WS_EX_TOPMOST, WS_EX_TOOLWINDOW, WS_EX_NOACTIVATE):
            self.assertTrue(r['exstyle'] & bit, hex(bit))
        self.assertNotEqual(int(self.desk.ask('foreground')), b)
        # Shaped: a region within the window, and on screen the stem reaches down to the anchor
        # while the body's bottom-left corner (beside the stem band) shows the desktop still.
        kind, rl, rt, rr, rb = self.probe.region(b)
        self.assertIn(kind, (2, 3))  # simple or complex region
        self.assertLessEqual((rr - rl, rb - rt), (right - left + 1, bottom - top + 1))
        at = lambda img, x, y: img.pixel(x - 900, y - 600)  # noqa: E731
        tip = (ANCHOR[0], ANCHOR[1] - 1)
        # Polled: the balloon may still be fading in or painting.
        after = h.wait_for(lambda: (lambda img: img if at(img, *tip) != at(before, *tip) else None)(
            self.desk.capture_screen(900, 600, 1024, 748)), 5, what='the stem on screen at the anchor')
        if left >= 900:
            self.assertEqual(at(after, left + 1, bottom - 3), at(before, left + 1, bottom - 3))

    def test_the_balloon_has_no_taskbar_button_while_the_window_has_one(self):
        k = self.kestrin()
        k.command(ID_RESET_PASSWORD)
        b = self.wait_balloon_in(RESET_TEXTS)
        ex = self.desk.rect(b)['exstyle']
        self.assertTrue(ex & WS_EX_TOOLWINDOW)
        self.assertFalse(ex & WS_EX_APPWINDOW)
        # Owned, if at all, by a window that never shows: no button comes through the owner.
        owner = int(self.desk.ask('owner %d' % b))
        self.assertTrue(owner == 0 or not self.desk.rect(owner)['visible'], 'owned by a shown window')
        # Wine's taskbar: the window shown after the balloon gets its button; by then the taskbar
        # has looked at the balloon too.
        k.command(ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        button = lambda hwnd: [int(v) for v in self.desk.ask('taskbutton %d' % hwnd).split()]  # noqa: E731
        if not button(k.hwnd)[0]:
            self.skipTest('this desktop has no taskbar')
        h.wait_for(lambda: button(k.hwnd)[1] == 1, 10, what="the window's taskbar button")
        self.assertEqual(self.balloon(), b, 'the balloon went before the taskbar was seen')
        self.assertNotEqual(button(b)[1], 1, 'the balloon has a taskbar button')
        self.desk.post(k.hwnd, h.WM_CLOSE)

    def test_a_new_text_restarts_the_time(self):
        k = self.kestrin()
        k.command(ID_RESET_PASSWORD)
        b = self.wait_balloon_in(RESET_TEXTS)
        first_seen = time.monotonic()
        time.sleep(1.0)
        k.command(ID_RESET_PASSWORD)
        # Without the restart the first text's 2 s would be over by now.
        time.sleep(max(0.0, first_seen + 2.4 - time.monotonic()))
        self.assertEqual(self.balloon(), b)
        h.wait_for(lambda: not self.balloon(), 10, what='the balloon to time out')

    def test_a_click_or_a_key_in_the_program_or_leaving_it_closes_the_balloon(self):
        k = self.kestrin()
        k.command(ID_RESET_PASSWORD)
        b = self.wait_balloon_in(RESET_TEXTS)
        shown = time.monotonic()
        left, top, right, bottom = self.desk.rect(b)['window']
        self.point_at((left + right) // 2, top + 12)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: not self.balloon(), 10, 0.02, what='the balloon to close')
        self.assertLess(time.monotonic() - shown, 1.9, 'closed by its time-out, not by the click')
        # A key press in one of the program's windows (the About box, focused first).
        k.command(ID_APP_ABOUT)
        about = h.wait_for(lambda: self.desk.find_shown('#32770', 'About Kestrin'), 10, what='the About box')
        ar = self.desk.rect(about)['window']
        self.point_at((ar[0] + ar[2]) // 2, ar[1] + 8)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: int(self.desk.ask('foreground')) == about, 10, what='the About box in front')
        k.command(ID_RESET_PASSWORD)
        self.wait_balloon_in(RESET_TEXTS)
        shown = time.monotonic()
        keys(self.desk, 'shift')
        h.wait_for(lambda: not self.balloon(), 10, 0.02, what='the balloon to close')
        self.assertLess(time.monotonic() - shown, 1.9, 'closed by its time-out, not by the key')
        # Another application (Wine's desktop) taking the activation closes it too.
        self.assertEqual(int(self.desk.ask('foreground')), about)
        k.command(ID_RESET_PASSWORD)
        self.wait_balloon_in(RESET_TEXTS)
        shown = time.monotonic()
        self.point_at(100, 100)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: not self.balloon(), 10, 0.02, what='the balloon to close')
        self.assertLess(time.monotonic() - shown, 1.9, 'closed by its time-out, not by the deactivation')
        self.desk.post(about, WM_COMMAND, IDCANCEL)

    def test_a_long_text_wraps_at_half_the_work_area(self):
        k, sim = self.connected()
        summary = self.desk.wait_balloon(
            'Kestrin is now connected.\nConnected To: Handsim (PocketPC)\nDisplay: 240x320 (16)', 15)
        short = self.desk.rect(self.balloon())['window']
        k.stop()
        sim.stop()
        platform = ' '.join(['Platform'] * 28)  # about 250 characters
        k, sim = self.connected('--platform', platform)
        h.wait_for(lambda: (self.desk.balloon_text() or '').startswith('Kestrin is now connected.'), 15,
                   what='the summary')
        long = self.desk.rect(self.balloon())['window']
        self.assertLessEqual(long[2] - long[0], WORK_WIDTH // 2 + 16)
        self.assertGreater(long[2] - long[0], short[2] - short[0])
        self.assertGreater(long[3] - long[1], short[3] - short[1])  # more lines
        self.assertEqual(long[3], ANCHOR[1] + 2)


if __name__ == '__main__':
    unittest.main()

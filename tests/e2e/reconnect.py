"""Reconnecting in place (KeepWindowOnDisconnect=1), end to end: kestrin.exe under Wine against
handsim. A shown session that handsim ends keeps its window with the last picture dimmed and
"Connection lost ..." over it (the view's window text), and comes back by itself on the IP road
and on the listening road; Cancel ends the tries the usual way.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from dialogs_connection import Probe  # noqa: E402

WM_COMMAND, BN_CLICKED, IDOK = 0x111, 0, 1
LOST = 'Connection lost \u2014 reconnecting\u2026 (attempt '


class ReconnectSuite(h.Suite):
    desktop_name = 'reconnect'
    settings_defaults = {'KeepWindowOnDisconnect': 1}

    def lost_text(self, k):
        return self.desk.text(k.view())

    def cancel_button(self, k):
        return self.desk.child(k.view(), 'Button', 0)

    def connect_ip(self, k, port):
        probe = Probe(self.desk)
        try:
            k.command(h.ID_CONNECT_IP)
            dlg = h.wait_for(lambda: self.desk.find_shown('#32770', 'IP Connection'), 10, what='the IP dialog')
            probe.settext(probe.item(dlg, h.IDC_IP_MOBILE), '127.0.0.1:%d' % port)
            self.desk.post(dlg, WM_COMMAND, IDOK, 0)
            h.wait_for(lambda: not self.desk.find('#32770', 'IP Connection'), 10, what='the dialog to close')
        finally:
            probe.close()

    def test_ip_road_comes_back_in_the_same_window_and_cancel_ends_the_tries(self):
        k = self.kestrin(Zoom=150)
        sim = self.handsim('listen', self.mobile_port)
        self.connect_ip(k, self.mobile_port)
        h.wait_for(lambda: sim.events('login'), 15, what='the login')
        h.wait_for(k.visible, 10, what='the window')
        h.wait_for(lambda: self.view_size(k) == (360, 480), 10, what='the view at 150 %')
        place = self.desk.rect(k.hwnd)['window']
        sim.control('end')  # the agent ends the session
        h.wait_for(lambda: self.lost_text(k).startswith(LOST), 10, what='the lost session shown')
        self.assertTrue(k.visible())
        self.assertTrue(self.desk.rect(self.cancel_button(k))['visible'])
        self.assertEqual(self.desk.rect(k.hwnd)['window'], place)
        self.assertEqual(self.view_size(k), (360, 480))
        # The dimmed last picture: darker than the handset's own screen, not the grey placeholder.
        shot = self.desk.capture(k.view())
        self.assertLess(sum(shot.pixel(5, 100)), sum((255, 255, 255)))
        # handsim still listens: the next try logs in, and the same window shows the live screen.
        h.wait_for(lambda: len(sim.events('login')) >= 2, 20, what='the login of the next try')
        h.wait_for(lambda: self.lost_text(k) == '', 10, what='the live screen')
        h.wait_for(lambda: self.desk.rect(k.hwnd)['window'] == place, 10, what='the same place and size')
        self.assertEqual(self.view_size(k), (360, 480))
        self.assertFalse(self.desk.rect(self.cancel_button(k))['visible'])

        # Lost again with nobody listening: the tries count up; Cancel hides the window.
        sim.stop()
        h.wait_for(lambda: LOST + '2)' in self.lost_text(k), 20, what='the second attempt')
        button = self.cancel_button(k)
        self.desk.post(k.view(), WM_COMMAND, 0x4C | (BN_CLICKED << 16), button)
        h.wait_for(lambda: not k.visible(), 10, what='the window to hide')
        self.desk.wait_balloon('Not Connected', 10)
        self.assertEqual(self.lost_text(k), '')

    def test_listening_road_waits_for_the_agent_and_stays_flat_over_many_returns(self):
        k, sim = self.connected('--retry', '100')
        frame = k.hwnd
        sim.control('end')
        h.wait_for(lambda: self.lost_text(k).startswith(LOST + '1)'), 10, what='the lost session shown')
        h.wait_for(lambda: self.lost_text(k) == '', 15, what='the agent back')
        self.assertTrue(k.visible())
        before = self.desk.gui_objects(frame)
        threads = len(os.listdir('/proc/%d/task' % k.proc.pid)) if os.path.exists('/proc/%d' % k.proc.pid) else 0
        for i in range(50):
            sessions = len(sim.events('session_start'))
            sim.control('end')
            h.wait_for(lambda: len(sim.events('session_start')) > sessions and self.lost_text(k) == ''
                       and sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='return %d' % i)
        self.assertTrue(k.visible())
        gdi, user = self.desk.gui_objects(frame)
        self.assertLessEqual(gdi, before[0] + 2)
        self.assertLessEqual(user, before[1] + 2)
        if threads:
            self.assertLessEqual(len(os.listdir('/proc/%d/task' % k.proc.pid)), threads + 1)

    def test_the_no_handset_panel_offers_the_setting(self):
        k = self.kestrin(KeepWindowOnDisconnect=0)
        k.command(h.ID_OPEN)
        def shown_panel():
            p = self.desk.child(k.hwnd, 'KestrinNoHandsetPanel')
            return p if p and self.desk.rect(p)['visible'] else 0
        panel = h.wait_for(shown_panel, 10, what='the panel')
        box = self.desk.child(panel, 'Button', 2)
        self.assertEqual(self.desk.text(box), 'Keep Window When Disconnected')
        r = self.desk.rect(box)['window']
        self.desk.pointer_to(r[0] + 8, (r[1] + r[3]) // 2)
        self.desk.xdotool('click', 1)
        k.command(h.ID_APP_EXIT)
        k.wait_exit()
        self.assertEqual(k.settings().get('KeepWindowOnDisconnect'), '1')

    def test_without_the_setting_the_window_hides(self):
        k, sim = self.connected(KeepWindowOnDisconnect=0)
        sim.control('end')
        h.wait_for(lambda: not k.visible(), 10, what='the window to hide')
        self.assertEqual(self.lost_text(k), '')


if __name__ == '__main__':
    unittest.main()

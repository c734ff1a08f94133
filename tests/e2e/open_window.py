"""A window on request: without a handset Kestrin opens its window with the "no handset" panel,
Connect IP from the panel reaches handsim and shows the screen, and a second start brings the
first copy's window up.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from dialogs_connection import Probe  # noqa: E402

PANEL_CLASS = 'KestrinNoHandsetPanel'
IDOK = 1
WS_CAPTION = 0xC00000
FULL_SCREEN_HINT = 'Press Esc or click outside the handset screen to leave full screen'



class OpenWindowSuite(h.Suite):
    desktop_name = 'openwindow'

    def panel(self, k):
        return self.desk.child(k.hwnd, PANEL_CLASS)

    def click(self, hwnd):
        r = self.desk.rect(hwnd)['window']
        self.desk.pointer_to((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
        self.desk.xdotool('click', 1)

    def test_a_first_start_shows_the_panel_and_connect_ip_from_it_shows_the_screen(self):
        # No Kestrin.ini: the program's own defaults, Port_Mobile 1004 among them, so handsim
        # listens there on a loopback address of this case's own.
        address = '127.%d.%d.%d' % (random.randint(1, 250), random.randint(1, 250), random.randint(2, 250))
        sim = self.handsim('listen', 1004, host=address)
        k = h.Kestrin(self.desk, None)
        self.started.append(k)
        h.wait_for(k.visible, 15, what='the window of a first start')
        panel = h.wait_for(lambda: (lambda p: p if p and self.desk.rect(p)['visible'] else 0)(self.panel(k)), 10,
                           what='the no handset panel')
        text = self.desk.text(panel)
        self.assertTrue(text.startswith('No handset is connected.'), text)
        self.assertIn('ActiveSync is not installed', text)
        self.assertIn('Last IP address: none yet', text)
        # The panel lays out inside the window's client area.
        p, c = self.desk.rect(panel)['window'], k.rect()['window']
        self.assertTrue(c[0] <= p[0] and p[2] <= c[2] and p[3] <= c[3], (p, c))

        probe = Probe(self.desk)
        try:
            self.click(self.desk.child(panel, 'Button', 0))  # "Connect IP..."
            dlg = h.wait_for(lambda: self.desk.find_shown('#32770', 'IP Connection'), 10, what='the IP dialog')
            probe.settext(probe.item(dlg, h.IDC_IP_MOBILE), address)
            self.desk.post(dlg, h.WM_COMMAND, IDOK, 0)
        finally:
            probe.close()
        login = h.wait_for(lambda: sim.events('login'), 15, what='the login')
        self.assertEqual(login[0].get('result'), 'accepted')
        # The screen takes the panel's place in the window that stays shown.
        self.wait_view(k, (240, 320))
        h.wait_for(lambda: not self.desk.rect(panel)['visible'], 10, what='the panel to go')
        self.assertTrue(k.visible())

    def test_a_second_start_shows_the_first_copys_window(self):
        k = self.kestrin()
        self.assertFalse(k.visible())
        second = subprocess.Popen(['wine64', os.path.join(k.folder, 'kestrin.exe')], cwd=k.folder, env=self.desk.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.desk.procs.append(second)
        self.assertEqual(second.wait(20), 1)  # it hands over and ends
        h.wait_for(k.visible, 10, what="the first copy's window")
        self.assertTrue(self.desk.rect(self.panel(k))['visible'])

    def test_a_start_by_activesync_stays_in_the_tray(self):
        # Neither a first start nor a second one by ActiveSync opens the window.
        k = h.Kestrin(self.desk, None, args=['-activesync'])
        self.started.append(k)
        second = subprocess.Popen(['wine64', os.path.join(k.folder, 'kestrin.exe'), '-activesync'], cwd=k.folder,
                                  env=self.desk.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.desk.procs.append(second)
        self.assertEqual(second.wait(20), 1)
        # Anything posted to the first copy has been handled once it answers a sent message.
        self.desk.send(k.hwnd, 0, 0, 0)
        self.assertFalse(k.visible())


    def test_full_screen_hints_how_to_leave_and_esc_leaves_it(self):
        k, sim = self.connected(ZoomOnMaximized=100)
        self.desk.post(k.hwnd, h.WM_SYSCOMMAND, h.SC_MAXIMIZE, 0)
        h.wait_for(lambda: not k.rect()['style'] & WS_CAPTION, 10, what='full screen')
        self.desk.wait_balloon(FULL_SCREEN_HINT, 10)
        # The hint goes by itself (after 3 s), while the window stays in full screen.
        h.wait_for(lambda: not self.desk.find(h.BALLOON_CLASS), 10, what='the hint to go')
        self.assertFalse(k.rect()['style'] & WS_CAPTION)
        self.desk.keyboard_to(k.hwnd)
        mark = len(sim.received())
        self.desk.xdotool('key', 'Escape')
        h.wait_for(lambda: k.rect()['style'] & WS_CAPTION, 10, what='the window back from full screen')
        self.assertTrue(k.visible())
        # Esc was Kestrin's: the handset got neither its press nor its release.
        self.desk.send(k.hwnd, 0, 0, 0)
        keys = [e for e in sim.received()[mark:] if e['type'] in (h.WM_KEYDOWN, h.WM_KEYUP) and e['param'] == 0x1B]
        self.assertEqual(keys, [])


if __name__ == '__main__':
    unittest.main()

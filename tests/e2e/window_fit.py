"""The window never outgrows the work area of its monitor: a handset too tall for the desktop opens
at Fit to Screen, with or without its skin; Zoom In stops there; a preset that would not fit is
refused and says so.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop (1024 x 768) for the whole suite.
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

WM_COMMAND = 0x111


class WindowFitSuite(h.Suite):
    desktop_name = 'windowfit'
    settings_defaults = {'Zoom': 100, 'xpos': 100, 'ypos': 100}

    def work_area(self):
        """The desktop above Wine's taskbar."""
        bar = self.desk.rect(self.desk.find('Shell_TrayWnd'))['window']
        return (0, 0, 1024, bar[1])

    def assert_inside(self, k):
        w, a = k.rect()['window'], self.work_area()
        self.assertTrue(a[0] <= w[0] and a[1] <= w[1] and w[2] <= a[2] and w[3] <= a[3],
                        'window %s outside the work area %s' % (w, a))

    def zoom(self, k, cid):
        """The command, handled by the time this returns."""
        self.desk.send(k.hwnd, WM_COMMAND, cid, 0)

    def run_folder(self):
        folder = tempfile.mkdtemp(prefix='run.', dir=self.desk.tmp)
        shutil.copytree(h.find_build(h.MINGW_BUILD + '/app/skins'), os.path.join(folder, 'skins'))
        return folder

    def test_a_tall_handset_opens_at_fit_and_zoom_in_does_nothing_there(self):
        k, sim = self.connected('--size', '1080x1920')
        # Zoom 100 would make a view of 1080 x 1920: the window opens at the largest zoom that
        # fits, a view of the handset's shape that fills the work area's height.
        size = h.wait_for(lambda: (lambda s: s if 0 < s[1] < 1920 else None)(self.view_size(k)), 10,
                          what='a view smaller than the handset')
        self.assert_inside(k)
        self.assertAlmostEqual(size[0] / size[1], 1080 / 1920, delta=0.01)
        window = k.rect()['window']
        self.assertGreater(window[3] - window[1], self.work_area()[3] - 40)  # as large as fits
        for cid in (h.ID_ZOOM_IN, h.ID_ZOOM_FIT):
            self.zoom(k, cid)
            self.assertEqual(self.view_size(k), size)
            self.assertEqual(k.rect()['window'], window)
        # One step out and back in: Zoom In stops at the fit again.
        self.zoom(k, h.ID_ZOOM_OUT)
        self.assertLess(self.view_size(k)[1], size[1])
        self.zoom(k, h.ID_ZOOM_IN)
        self.assertEqual(self.view_size(k), size)
        self.assert_inside(k)

    def test_the_saved_zoom_is_kept_while_it_does_not_fit(self):
        k, sim = self.connected('--size', '1080x1920', Zoom=200)
        h.wait_for(lambda: 0 < self.view_size(k)[1] < 1920, 10, what='the view at the fit')
        self.assert_inside(k)
        k.stop()
        self.assertEqual(k.settings().get('Zoom'), '200')

    def test_a_skinned_tall_handset_opens_inside_the_work_area(self):
        folder = self.run_folder()
        k = h.Kestrin(self.desk, self.settings(ShowSkin=1, ShowMenu=0, SkinFile=r'skins\pocketpc\pocketpc.xml',
                                               xpos=50, ypos=20), folder=folder)
        self.started.append(k)
        sim = self.handsim('connect', self.port, '--size', '1080x1920')
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        self.assert_inside(k)
        before = k.rect()['window']
        for _ in range(3):
            self.zoom(k, h.ID_ZOOM_IN)
            self.assert_inside(k)
        self.zoom(k, h.ID_ZOOM_300)
        self.assert_inside(k)
        self.assertGreaterEqual(k.rect()['window'][3] - k.rect()['window'][1], before[3] - before[1])

    def test_300_percent_of_a_small_handset_is_refused_on_this_desktop(self):
        k, sim = self.connected()
        self.wait_view(k, (240, 320))
        self.zoom(k, h.ID_ZOOM_300)
        text = h.wait_for(self.desk.balloon_text, 10, what='the balloon')
        self.assertIn('Zoom 300% does not fit on this screen', text)
        self.assertEqual(self.view_size(k), (240, 320))
        self.zoom(k, h.ID_ZOOM_200)
        self.wait_view(k, (480, 640))
        self.assert_inside(k)
        # Zoom In from 200 stops at the largest zoom that fits, short of 220.
        self.zoom(k, h.ID_ZOOM_IN)
        w, hgt = self.view_size(k)
        self.assertTrue(640 < hgt < 704, hgt)
        self.assert_inside(k)
        self.zoom(k, h.ID_ZOOM_IN)
        self.assertEqual(self.view_size(k), (w, hgt))


if __name__ == '__main__':
    unittest.main()

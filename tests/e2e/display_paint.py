"""Painting only what changed, end to end: kestrin.exe under Wine against an animating handsim.

The view paints each update's area alone (the plain stretch draws those rows and columns, the
filtered reduction computes again what the changes reach and copies that part). After many such
paints the picture must still be the handset's screen exactly as a whole redraw shows it, at 100 %,
at 200 % and through the filtered reduction at 50 %. And a click given while updates keep coming
reaches the handset.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

MSG_PAINT_COUNT, = h.source_numbers(['app/remote_view_win.cpp'], 'kMsgPaintCount')  # the view's paint counter
LDOWN = h.WM_LBUTTONDOWN


def expect_tool():
    return os.environ.get('KESTRIN_EXPECT') or h.find_build('build/e2e-native/kestrin_e2e_expect')


class PaintSuite(h.Suite):
    desktop_name = 'paint'
    settings_defaults = {'xpos': 0, 'ypos': 0, 'ScaleFilter': 1}

    def paints(self, k):
        return self.desk.send(k.view(), MSG_PAINT_COUNT)

    def expected(self, zoom, screen):
        if zoom == 100:
            return screen
        if zoom == 200:
            return h.scale_nearest(screen, 2)
        src = os.path.join(self.desk.tmp, 'src.ppm')
        out = os.path.join(self.desk.tmp, 'expected.ppm')
        screen.write_ppm(src)
        subprocess.run([expect_tool(), src, str(zoom), out], check=True)
        return h.read_ppm(out)

    def animate_then_compare(self, zoom):
        k, sim = self.connected('--animate', '--fps', '60', Zoom=zoom)
        w, hgt = 240 * zoom // 100, 320 * zoom // 100
        self.wait_view(k, (w, hgt))
        start = self.paints(k)
        # Enough updates that the picture is made of many partial paints.
        h.wait_for(lambda: self.paints(k) - start >= 40, 20, what='forty paints of the animation')
        sim.control('animate 0')
        # The last frame has reached the view once the handset's screen and the view agree; the
        # square stands still from here.
        last = None
        for _ in range(40):
            screen = sim.screen()
            shot = self.desk.capture(k.view())
            last = h.first_difference(shot, self.expected(zoom, screen))
            if last is None:
                return
            time.sleep(0.1)
        self.fail('at zoom %d the view differs from a whole redraw of the handset screen: %s' % (zoom, last))

    def test_partial_paints_at_100_equal_the_handset_screen(self):
        self.animate_then_compare(100)

    def test_partial_stretches_at_200_equal_a_whole_stretch(self):
        self.animate_then_compare(200)

    def test_partial_reductions_at_50_equal_a_whole_reduction(self):
        self.animate_then_compare(50)

    def test_a_click_while_the_screen_keeps_changing_reaches_the_handset(self):
        k, sim = self.connected('--animate', '--fps', '0', Zoom=50)
        self.wait_view(k, (120, 160))
        r = self.desk.rect(k.view())['client']
        for i in range(3):
            before = len(sim.received(LDOWN))
            self.desk.xdotool('mousemove', r[0] + 20 + 10 * i, r[1] + 60)
            time.sleep(0.3)
            self.desk.xdotool('click', 1)
            h.wait_for(lambda: len(sim.received(LDOWN)) > before, 5, what='click %d at the handset' % i)


if __name__ == '__main__':
    unittest.main()

"""The frame's window at the edges of its zooms: the rebar's chevrons list what a narrow window
cannot show, and a window that grows keeps inside the work area.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403
import harness as h  # noqa: E402

WM_KEYDOWN_ = h.WM_KEYDOWN
VK_ESCAPE = 0x1B


class SessionWindowSuite(h.Suite):
    desktop_name = 'sessionwindow'
    settings_defaults = {'Zoom': 100, 'xpos': 100, 'ypos': 100}

    def bars(self, k):
        """The command bar and the toolbar, top to bottom, as window rectangles."""
        rects = [self.desk.rect(self.desk.child(k.hwnd, 'ToolbarWindow32', i))['window'] for i in (0, 1)]
        return sorted(rects, key=lambda r: r[1])

    def test_a_narrow_window_lists_the_cut_off_buttons_behind_a_chevron(self):
        k, sim = self.connected()
        k.command(ID_ZOOM_50)
        self.wait_view(k, (120, 160))
        rebar = self.desk.rect(k.rebar())['window']
        _, toolbar = self.bars(k)
        # The toolbar band's chevron sits at the band's right end, beside the cut-off buttons.
        self.assertLess(toolbar[2], rebar[2])
        for y in (toolbar[1] + toolbar[3]) // 2, (self.bars(k)[0][1] + self.bars(k)[0][3]) // 2:
            self.desk.pointer_to(rebar[2] - 6, y)
            self.desk.xdotool('click', 1)
            menu = h.wait_for(self.desk.popup_menu, 5, what='the chevron pop-up')
            m = self.desk.rect(menu)['window']
            self.assertGreaterEqual(m[1], y)  # below the chevron
            self.desk.xdotool('key', 'Escape')
            h.wait_for(lambda: not self.desk.popup_menu(), 5, what='the pop-up to close')

    def test_a_window_that_grows_past_the_work_area_moves_back_inside(self):
        k, sim = self.connected(xpos=300, ypos=200)
        before = k.rect()['window']
        k.command(ID_ZOOM_200)  # 480 x 640 of view: taller than what is left below y = 200
        self.wait_view(k, (480, 640))
        w = h.wait_for(lambda: (lambda r: r if r[3] - r[1] > 640 else None)(k.rect()['window']), 10,
                       what='the larger window')
        self.assertLessEqual(w[3], 768)
        self.assertGreaterEqual(w[1], 0)
        self.assertEqual(w[0], before[0])  # only as far as it must: sideways it fits
        # Back to 50 %: it fits where it is now, so it stays there.
        k.command(ID_ZOOM_50)
        self.wait_view(k, (120, 160))
        time.sleep(0.5)
        self.assertEqual(k.rect()['window'][:2], w[:2])

    def test_the_balloon_shows_its_text_to_the_last_character(self):
        # Without a session Reset Password says how to reset by hand; its text ends in "]", a glyph
        # whose ink reaches past its advance, at the right edge of the balloon's text.
        k = self.kestrin()
        k.command(ID_RESET_PASSWORD)
        b = h.wait_for(lambda: self.desk.find(h.BALLOON_CLASS), 10, what='the balloon')
        # The balloon takes its size before its text: wait for the text, then measure.
        h.wait_for(lambda: self.desk.text(b).endswith('[Reset Password]'), 10, what='the balloon text')
        r = self.desk.rect(b)['window']
        w, height = r[2] - r[0], r[3] - r[1]

        def ink_at_the_end():
            img = self.desk.capture_screen(*r)
            # The text is 8 pixels in from the sides; its last glyph reaches into that margin
            # (the border is the outermost 3 columns). The stem band is the bottom 20 rows.
            for y in range(4, height - 24):
                for x in range(w - 9, w - 4):
                    if sum(img.pixel(x, y)) < 200:
                        return True
            return None
        h.wait_for(ink_at_the_end, 5, what='the closing bracket on screen')


if __name__ == '__main__':
    unittest.main()

"""The Statistics window and the -stats file, end to end: kestrin.exe under Wine against handsim
animating at a known rate; the figures are checked against handsim's own log of what it sent.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

WM_COMMAND, BN_CLICKED = 0x111, 0
TEXT_ID, COPY_ID = h.source_numbers(['app/statistics_win.h'], 'kTextId', 'kCopyId')
HEADER_BYTES = h.HEADER_SIZE


class StatisticsSuite(h.Suite):
    desktop_name = 'stats'

    def start(self, *args):
        k = h.Kestrin(self.desk, self.settings(), args=args)
        self.started.append(k)
        sim = self.handsim('connect', self.port, '--fps', '30', '--animate')
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        return k, sim

    def test_the_file_reads_the_rate_and_the_bytes_handsim_sent(self):
        path = os.path.join(self.desk.tmp, 'figures.csv')
        k, sim = self.start('-stats', 'Z:' + path.replace('/', '\\'))
        header = h.wait_for(lambda: os.path.exists(path) and open(path).readline().strip(), 10,
                            what='the file header').split(',')
        # Each new line as it appears, with the moment it was seen (handsim's "us" clock).
        seen = []
        deadline = time.monotonic() + 30
        while len(seen) < 8 and time.monotonic() < deadline:
            with open(path) as f:
                lines = [line for line in f.read().split('\n')[1:] if line]
            now = time.monotonic()
            for line in lines[len(seen):]:
                seen.append((now, dict(zip(header, (float(v) for v in line.split(','))))))
            time.sleep(0.02)
        self.assertGreaterEqual(len(seen), 8, 'one line a second')
        out = sim.sent()
        ratios = []
        for at, row in seen[-4:]:  # past the session's first seconds
            self.assertAlmostEqual(row['frames_received_per_s'], 30, delta=2)
            self.assertGreater(row['frames_drawn_per_s'], 20)
            start = (at - 2.0) * 1e6
            sent = sum(e['len'] + HEADER_BYTES for e in out if start < e['us'] <= at * 1e6)
            ratios.append(row['bytes_in_per_s'] * 2.0 / sent)
        self.assertAlmostEqual(sum(ratios) / len(ratios), 1.0, delta=0.05, msg=ratios)

    def test_the_window_shows_the_figures_and_copy_puts_them_on_the_clipboard(self):
        k, sim = self.start()
        k.command(h.ID_STATISTICS)
        win = h.wait_for(lambda: self.desk.find_shown('KestrinStatistics'), 10, what='the window')
        text = self.desk.child(win, 'Edit')
        h.wait_for(lambda: 'Frames received: 3' in self.desk.ask('gettext %d' % text)
                   or 'Frames received: 29' in self.desk.ask('gettext %d' % text), 15,
                   what='about 30 frames a second')
        shown = self.desk.ask('gettext %d' % text)
        for line in ('Road: the agent connected in (127.0.0.1)', 'Screen: 240x320, 16 bits per pixel',
                     'Agent: version 0x07000201, PocketPC', 'Session length: 0:00:'):
            self.assertIn(line, shown)

        def copied():
            # The figures change twice a second: Copy and a read of the text between two changes.
            self.desk.post(win, WM_COMMAND, COPY_ID | (BN_CLICKED << 16), 0)
            time.sleep(0.1)
            clip = subprocess.run(['xclip', '-o', '-selection', 'clipboard'], env=self.desk.env,
                                  capture_output=True, text=True, timeout=10).stdout
            now = self.desk.ask('gettext %d' % text)
            return clip.replace('\r', '') == now.replace('\r', '') and clip
        self.assertIn('Frames drawn:', h.wait_for(copied, 10, what='the clipboard to hold the text'))
        # Closing hides it; the command shows it again.
        self.desk.post(win, h.WM_CLOSE)
        h.wait_for(lambda: not self.desk.find_shown('KestrinStatistics'), 10, what='the window to hide')
        k.command(h.ID_STATISTICS)
        h.wait_for(lambda: self.desk.find_shown('KestrinStatistics'), 10, what='the window again')


if __name__ == '__main__':
    unittest.main()

"""The clipboard pause end to end: input given during the 400 ms between a clipboard operation's
two steps goes out behind the second step, and an Exit during the pause still sends it.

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

KV_COPY, KV_PASTE, KV_CLIPTEXT, KV_GETCLIP = h.KV_COPY, h.KV_PASTE, h.KV_CLIPTEXT, h.KV_GETCLIP
ID_EDIT_COPY, ID_EDIT_PASTE, ID_APP_EXIT = h.ID_EDIT_COPY, h.ID_EDIT_PASTE, h.ID_APP_EXIT
WM_CHAR_ = h.WM_CHAR
WATCHED = {KV_CLIPTEXT, KV_PASTE, KV_COPY, KV_GETCLIP, WM_CHAR_}


class PauseSuite(h.Suite):
    desktop_name = 'pause'
    settings_defaults = {'Zoom': 100, 'xpos': 0, 'ypos': 0}

    def setUp(self):
        super().setUp()
        self.owners = []

    def tearDown(self):
        super().tearDown()
        for p in self.owners:
            if p.poll() is None:
                p.kill()
            p.wait()

    def own_selection(self, data):
        p = subprocess.Popen(['xclip', '-quiet', '-selection', 'clipboard', '-t', 'UTF8_STRING', '-i'],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=self.desk.env)
        p.stdin.write(data)
        p.stdin.close()
        self.owners.append(p)
        time.sleep(0.3)  # xclip takes the selection once its input is read

    def watched(self, sim, count):
        return h.wait_for(lambda: (lambda m: m if len(m) >= count else None)(
            [e for e in sim.received() if e['type'] in WATCHED]), 10, what='%d messages' % count)

    def test_typing_during_the_paste_pause_lands_after_the_paste(self):
        k, sim = self.connected()
        self.own_selection(b'xyz')
        k.command(ID_EDIT_PASTE)
        for c in 'ab':  # typed at once, well inside the pause
            self.desk.post(k.view(), WM_CHAR_, ord(c), 1)
        msgs = self.watched(sim, 4)
        self.assertEqual([(m['type'], m['param']) for m in msgs],
                         [(KV_CLIPTEXT, 13), (KV_PASTE, 0), (WM_CHAR_, ord('a')), (WM_CHAR_, ord('b'))])

    def test_exit_during_the_pause_still_sends_the_pending_step(self):
        k, sim = self.connected()
        k.command(ID_EDIT_COPY)
        k.command(ID_APP_EXIT)
        k.wait_exit(10)
        msgs = self.watched(sim, 2)
        self.assertEqual([m['type'] for m in msgs], [KV_COPY, KV_GETCLIP])


if __name__ == '__main__':
    unittest.main()

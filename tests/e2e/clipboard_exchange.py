"""Text between the desktop clipboard and the handset's, end to end: kestrin.exe under Wine
against handsim.

The desktop clipboard is Wine's, which Wine keeps in step with X's CLIPBOARD selection: the test
puts text there and reads it back with xclip, a process of its own outside Wine. Cut, Copy and
Paste are posted to the frame as the Edit commands (WM_COMMAND), as the menu, the toolbar and the
accelerators do.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

KV_COPY, KV_CUT, KV_PASTE, KV_CLIPTEXT, KV_GETCLIP = h.KV_COPY, h.KV_CUT, h.KV_PASTE, h.KV_CLIPTEXT, h.KV_GETCLIP
ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE = h.ID_EDIT_COPY, h.ID_EDIT_CUT, h.ID_EDIT_PASTE
CLIP_TYPES = {KV_COPY, KV_CUT, KV_PASTE, KV_CLIPTEXT, KV_GETCLIP}


class ClipboardSuite(h.Suite):
    desktop_name = 'clipboard'
    settings_defaults = {'Zoom': 100, 'xpos': 0, 'ypos': 0}

    def setUp(self):
        super().setUp()
        self.owners = []  # xclip processes serving the X selection

    def tearDown(self):
        super().tearDown()
        for p in self.owners:
            if p.poll() is None:
                p.kill()
            p.wait()

    def own_selection(self, data, target='UTF8_STRING'):
        """Puts data on X's CLIPBOARD from a process of the test's own (kept until tearDown)."""
        p = subprocess.Popen(['xclip', '-quiet', '-selection', 'clipboard', '-t', target, '-i'],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=self.desk.env)
        p.stdin.write(data)
        p.stdin.close()
        self.owners.append(p)
        time.sleep(0.3)  # xclip takes the selection once its input is read

    def desktop_text(self):
        r = subprocess.run(['xclip', '-o', '-selection', 'clipboard'], env=self.desk.env,
                           capture_output=True, timeout=10)
        return r.stdout.decode('utf-8', 'replace') if r.returncode == 0 else None

    def clip_messages(self, sim, mark=0):
        return [e for e in sim.received() if e['type'] in CLIP_TYPES][mark:]

    def wait_clip(self, sim, mark, count, what):
        return h.wait_for(lambda: (lambda m: m if len(m) >= count else None)(self.clip_messages(sim, mark)),
                          10, what=what)

    def test_paste_sends_the_desktop_text_then_pastes_it_on_the_handset(self):
        k, sim = self.connected()
        text = 'Desk text \u00e9\u4e2d'
        self.own_selection(text.encode('utf-8'))
        k.command(ID_EDIT_PASTE)
        msgs = self.wait_clip(sim, 0, 2, 'the paste')
        clip, paste = msgs
        self.assertEqual((clip['type'], clip['param']), (KV_CLIPTEXT, h.CLIP_FORMAT_UNICODE_TEXT))
        units = len(text.encode('utf-16-le')) // 2
        self.assertGreaterEqual(clip['value'], 2 * (units + 1), 'the text and its terminator at least')
        self.assertEqual(clip['len'], clip['value'])
        payload = bytes.fromhex(clip['payload'])
        self.assertEqual(payload[:2 * (units + 1)], (text + '\0').encode('utf-16-le'))
        self.assertEqual(paste['type'], KV_PASTE)
        self.assertGreaterEqual(paste['t'] - clip['t'], 300, 'the 400 ms pause between them')
        h.wait_for(lambda: sim.status()['text'] == text, 10, what='the pasted text on the handset')
        time.sleep(0.6)
        self.assertEqual(len(self.clip_messages(sim)), 2)

    def test_copy_and_cut_bring_the_handset_selection_to_the_desktop_clipboard(self):
        k, sim = self.connected()
        sim.control('text Hello handset')
        sim.control('select 6 13')
        k.command(ID_EDIT_COPY)
        msgs = self.wait_clip(sim, 0, 2, 'the copy')
        self.assertEqual([m['type'] for m in msgs], [KV_COPY, KV_GETCLIP])
        self.assertGreaterEqual(msgs[1]['t'] - msgs[0]['t'], 300)
        h.wait_for(lambda: self.desktop_text() == 'handset', 10, what='"handset" on the desktop clipboard')
        self.assertEqual(sim.status()['text'], 'Hello handset')

        sim.control('select 0 5')
        k.command(ID_EDIT_CUT)
        msgs = self.wait_clip(sim, 2, 2, 'the cut')
        self.assertEqual([m['type'] for m in msgs], [KV_CUT, KV_GETCLIP])
        self.assertGreaterEqual(msgs[1]['t'] - msgs[0]['t'], 300)
        h.wait_for(lambda: self.desktop_text() == 'Hello', 10, what='"Hello" on the desktop clipboard')
        self.assertEqual(sim.status()['text'], ' handset')

    def test_commands_in_quick_succession_keep_their_order_and_pauses(self):
        k, sim = self.connected()
        sim.control('text abc')
        self.own_selection(b'xyz')
        k.command(ID_EDIT_COPY)
        k.command(ID_EDIT_PASTE)
        msgs = self.wait_clip(sim, 0, 4, 'copy then paste')
        self.assertEqual([m['type'] for m in msgs], [KV_COPY, KV_GETCLIP, KV_CLIPTEXT, KV_PASTE])
        self.assertGreaterEqual(msgs[1]['t'] - msgs[0]['t'], 300)
        self.assertGreaterEqual(msgs[3]['t'] - msgs[2]['t'], 300)

    def test_paste_without_text_on_the_desktop_pastes_empty_text(self):
        k, sim = self.connected()
        sim.control('clip old handset text')
        sim.control('text line')
        # A picture and no text on the clipboard.
        png = os.path.join(self.desk.tmp, 'pixel.png')
        h.Image(1, 1, b'\xff\x00\x00').write_png(png)
        with open(png, 'rb') as f:
            self.own_selection(f.read(), 'image/png')
        k.command(ID_EDIT_PASTE)
        msgs = self.wait_clip(sim, 0, 2, 'the paste')
        self.assertEqual([(m['type'], m['param'], m['value'], m['len']) for m in msgs],
                         [(KV_CLIPTEXT, 13, 0, 0), (KV_PASTE, 0, 0, 0)])
        h.wait_for(lambda: sim.status()['clipboard'] == '', 10, what='the handset clipboard emptied')
        self.assertEqual(sim.status()['text'], 'line')


if __name__ == '__main__':
    unittest.main()

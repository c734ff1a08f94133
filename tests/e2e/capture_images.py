"""Image saves end to end: kestrin.exe under Wine with gravo.dll beside it, against handsim;
what lands on disk read by Pillow (tests/e2e/capture_check.py), the clipboard read through X by
xclip. Names outside the code page, a save over an existing name, a disk that fills up, and the
PNG beside the clipboard's bitmap.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

ID_SAVE_SCREEN_CLIPBOARD, ID_SAVE_SCREEN_FILE = h.ID_SAVE_SCREEN_CLIPBOARD, h.ID_SAVE_SCREEN_FILE
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
FILE_NAME_CONTROL = 0x47C
NOTICE_CLASS = 'KestrinFailureNotice'
CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'capture_check.py')
SYSTEM_PYTHON = '/usr/bin/python3'


def win_path(path):
    return 'Z:' + path.replace('/', '\\')


def digest(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def check(*args):
    r = subprocess.run([SYSTEM_PYTHON, CHECK] + [str(a) for a in args], capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        raise AssertionError('capture_check %s failed: %s' % (args[0], r.stderr[-2000:]))
    return json.loads(r.stdout)


class ImageSaveSuite(h.Suite):
    desktop_name = 'images'
    settings_defaults = {'Zoom': 100, 'xpos': 0, 'ypos': 0}

    def connected_with(self, pictures=None, **over):
        """Kestrin with the image module beside it, handsim connected, the window open."""
        pictures = pictures or tempfile.mkdtemp(prefix='pictures.', dir=self.desk.tmp)
        over.setdefault('ImageFolder', win_path(pictures) + '\\')
        folder = tempfile.mkdtemp(prefix='run.', dir=self.desk.tmp)
        shutil.copy(h.find_build(h.MINGW_BUILD + '/app/gravo.dll'), folder)
        k = h.Kestrin(self.desk, self.settings(**over), folder=folder)
        self.started.append(k)
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        return k, sim, pictures

    def dialog(self, title, timeout=15, other_than=0):
        def shown():
            hwnd = self.desk.find_shown('#32770', title)
            return hwnd if hwnd and hwnd != other_than else 0
        return h.wait_for(shown, timeout, 0.05, 'the "%s" dialog' % title)

    def window_gone(self, hwnd):
        try:
            return not self.desk.rect(hwnd)['visible']
        except RuntimeError:
            return True

    def item(self, dlg, control):
        return int(self.desk.ask('dlgitem %d %d' % (dlg, control)) or 0)

    def type_name(self, path):
        """Opens Save Screen to File's dialog, types the name and presses OK; the dialog's handle."""
        dlg = self.dialog('Save Image As')
        self.desk.ask('settext %d "%s"' % (self.item(dlg, FILE_NAME_CONTROL), win_path(path)))
        self.desk.post(dlg, h.WM_COMMAND, IDOK)
        return dlg

    def save(self, k, path):
        k.command(ID_SAVE_SCREEN_FILE)
        dlg = self.type_name(path)
        h.wait_for(lambda: self.window_gone(dlg), 10, 0.05, 'the dialog to close')

    def notice(self, timeout=20):
        # The window exists a moment before it is laid out and given its text.
        def text():
            hwnd = self.desk.find(NOTICE_CLASS)
            return self.desk.text(hwnd) if hwnd else ''
        return h.wait_for(text, timeout, 0.1, 'the failure notice')

    def reference(self, sim):
        path = os.path.join(sim.tmp, 'reference.png')
        sim.control('dump ' + path)
        return path

    def test_names_outside_the_code_page_each_land_under_their_own_name(self):
        k, sim, pictures = self.connected_with()
        ref = self.reference(sim)
        plain = os.path.join(pictures, 'zdjecie.png')
        with open(plain, 'wb') as f:
            f.write(b'an older picture')
        before = digest(plain)
        names = ['zdjęcie.png', 'видео.png', '日本.gif']
        for name in names:
            with self.subTest(name):
                path = os.path.join(pictures, name)
                self.save(k, path)
                h.wait_for(lambda: os.path.exists(path), 20, 0.1, name)
                r = check('image', path, ref)
                self.assertEqual((r['width'], r['height']), (240, 320))
                self.assertTrue(r['equal'], r)
        self.assertEqual(digest(plain), before)  # the other file untouched
        self.assertEqual(sorted(os.listdir(pictures)), sorted(names + ['zdjecie.png']))  # nothing else

    def test_a_name_that_exists_is_only_replaced_when_the_user_says_so(self):
        k, sim, pictures = self.connected_with()
        path = os.path.join(pictures, 'taken.png')
        with open(path, 'wb') as f:
            f.write(b'keep me')
        k.command(ID_SAVE_SCREEN_FILE)
        dlg = self.type_name(path)
        ask = self.dialog('Save Image As', other_than=dlg)  # the question, over the dialog
        self.desk.post(ask, h.WM_COMMAND, IDNO)
        h.wait_for(lambda: self.window_gone(ask), 10, 0.05, 'the question to close')
        self.assertFalse(self.window_gone(dlg))  # back in the dialog, nothing written
        with open(path, 'rb') as f:
            self.assertEqual(f.read(), b'keep me')
        self.desk.post(dlg, h.WM_COMMAND, IDOK)
        ask = self.dialog('Save Image As', other_than=dlg)
        self.desk.post(ask, h.WM_COMMAND, IDYES)
        h.wait_for(lambda: self.window_gone(dlg), 10, 0.05, 'the dialog to close')
        h.wait_for(lambda: os.path.getsize(path) > 100, 20, 0.1, 'the picture over the old file')
        self.assertTrue(check('image', path, self.reference(sim))['equal'])

    def small_disk(self, kib):
        disk = tempfile.mkdtemp(prefix='disk.', dir=self.desk.tmp)
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%dk' % kib, 'tmpfs', disk], check=True)
        self.addCleanup(lambda: subprocess.run(['umount', '-l', disk]))
        return disk

    @unittest.skipUnless(os.geteuid() == 0, 'mounting a small disk needs root')
    def test_a_full_disk_is_told_and_leaves_no_partial_picture(self):
        disk = self.small_disk(256)
        # Leave about 40 KiB: the start of a 240 x 320 BMP (225 KiB) fits, the rest does not.
        filler = os.path.join(disk, 'filler')
        with open(filler, 'wb') as f:
            f.write(b'\0' * (256 - 40) * 1024)
        k, sim, _ = self.connected_with(pictures=disk)
        path = os.path.join(disk, 'shot.bmp')
        self.save(k, path)
        text = self.notice()
        self.assertIn('Save Screen to File failed: ' + win_path(path), text)
        self.assertIn('The disk is full.', text)
        self.assertIn('Free some space on the disk', text)
        self.assertEqual(os.listdir(disk), ['filler'])  # neither the picture nor a piece of it
        # With room again, the next save works.
        os.remove(filler)
        self.save(k, path)
        h.wait_for(lambda: os.path.exists(path), 20, 0.1, 'the picture')
        self.assertTrue(check('image', path, self.reference(sim))['equal'])

    @unittest.skipUnless(os.geteuid() == 0, 'a read-only disk needs root to mount')
    def test_a_folder_that_cannot_be_written_is_told(self):
        disk = self.small_disk(1024)
        subprocess.run(['mount', '-o', 'remount,ro', disk], check=True)
        k, sim, _ = self.connected_with(pictures=disk)
        path = os.path.join(disk, 'shot.png')
        self.save(k, path)
        text = self.notice()
        self.assertIn('Save Screen to File failed: ' + win_path(path), text)
        self.assertIn('The file cannot be created in its folder', text)
        self.assertIn('Choose a folder you can write to', text)
        self.assertEqual(os.listdir(disk), [])

    def test_the_clipboard_holds_a_png_equal_to_its_bitmap(self):
        k, sim, _ = self.connected_with(Zoom=150)
        k.command(ID_SAVE_SCREEN_CLIPBOARD)
        files = {}

        def read(target, name):
            targets = subprocess.run(['xclip', '-o', '-selection', 'clipboard', '-t', 'TARGETS'], env=self.desk.env,
                                     capture_output=True, timeout=10).stdout.decode()
            if target not in targets.split():
                return False
            r = subprocess.run(['xclip', '-o', '-selection', 'clipboard', '-t', target], env=self.desk.env,
                               capture_output=True, timeout=10)
            if r.returncode != 0 or not r.stdout:
                return False
            files[target] = os.path.join(self.desk.tmp, name)
            with open(files[target], 'wb') as f:
                f.write(r.stdout)
            return True
        h.wait_for(lambda: read('image/png', 'clip.png'), 15, 0.2, 'a PNG on the X clipboard')
        h.wait_for(lambda: read('image/bmp', 'clip.bmp'), 15, 0.2, 'the bitmap on the X clipboard')
        with open(files['image/png'], 'rb') as f:
            self.assertEqual(f.read(8), b'\x89PNG\r\n\x1a\n')
        r = check('image', files['image/png'], files['image/bmp'])
        self.assertEqual((r['width'], r['height']), (240, 320))
        self.assertTrue(r['equal'], r)
        self.assertTrue(check('image', files['image/png'], self.reference(sim))['equal'])


if __name__ == '__main__':
    unittest.main()

"""brelt.exe, the handset's file browser, under Wine: on the FTP road against pyftpdlib on a
loopback address, and on the ActiveSync road through the simulated link (rapi.dll beside it).

Each case starts brelt.exe in a run folder of its own with a sec.ini, waits for the listing it
shows (the status line and the list's item count), and pulls files with "Copy to..." through the
save dialog into a folder of the test's, checked with sha256 against the server's file. The
commands are the window's own (its buttons' ids, posted); the dialog is driven as a user types
into it.
"""

import hashlib
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import harness as h

BRELT_CLASS = 'BreltWindow'
NOTICE_CLASS = 'KestrinFailureNotice'  # the failure notice it shares with kestrin.exe
# The window's command ids, read from its header.
IDS = {}
with open(os.path.join(h.ROOT, 'brelt', 'browser_window_win.h')) as f:
    body = re.search(r'enum : int \{(.*?)\};', f.read(), re.S).group(1)
    names = [n.strip().split('=')[0].strip() for n in body.replace('\n', ' ').split(',') if n.strip()]
    first = int(re.search(r'IDC_BRELT_BACK = (\d+)', body).group(1))
    for i, n in enumerate(names):
        IDS[n] = first + i
LVM_GETITEMCOUNT = 0x1004
VK_RETURN = 0x0D
FILE_NAME_CONTROL = 0x47C
IDOK = 1

SERVER = r'''
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
home, host, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
a = DummyAuthorizer()
a.add_user('admin', 'pw', home, perm='elradfmwMT')
FTPHandler.authorizer = a
if rate:
    ThrottledDTPHandler.read_limit = rate
    FTPHandler.dtp_handler = ThrottledDTPHandler
s = FTPServer((host, 0), FTPHandler)
print(s.socket.getsockname()[1], flush=True)
s.serve_forever()
'''


def sha256(path):
    d = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            d.update(block)
    return d.hexdigest()


def win_path(path):
    return 'Z:' + path.replace('/', '\\')


class BreltBrowse(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = h.Desktop('brelt')
        cls.home = os.path.join(cls.desk.tmp, 'home')
        many = os.path.join(cls.home, 'many')
        os.makedirs(many)
        for i in range(998):
            with open(os.path.join(many, 'file %d.txt' % i), 'w') as f:
                f.write(str(i))
        for name in ('café.txt', '日本.txt'):
            with open(os.path.join(many, name), 'w', encoding='utf-8') as f:
                f.write(name)
        with open(os.path.join(many, 'big.iso'), 'wb') as f:
            f.truncate(3 << 30)
        big = os.path.join(cls.home, 'big')
        os.makedirs(os.path.join(big, 'inner ф'))
        with open(os.path.join(big, 'data.bin'), 'wb') as f:
            f.write(os.urandom(100 << 20))
        with open(os.path.join(big, 'inner ф', '日本.txt'), 'wb') as f:
            f.write(b'nihon')
        cls.servers = []

    @classmethod
    def tearDownClass(cls):
        for p in cls.servers:
            p.terminate()
            p.wait()
        cls.desk.close()

    def server(self, rate=0):
        p = subprocess.Popen(['/usr/bin/python3', '-c', SERVER, self.home, '127.0.0.2', str(rate)],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.servers.append(p)
        return int(p.stdout.readline())

    def brelt(self, address, extra=None):
        run = tempfile.mkdtemp(prefix='run.', dir=self.desk.tmp)
        shutil.copy(h.find_build(h.MINGW_BUILD + '/app/brelt.exe'), run)
        with open(os.path.join(run, 'sec.ini'), 'w', newline='\r\n') as f:
            f.write('[Varlo]\nuser=admin\npass=pw\n')
        if extra:
            extra(run)
        p = subprocess.Popen(['wine64', os.path.join(run, 'brelt.exe'), address], cwd=run, env=self.desk.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.desk.procs.append(p)
        hwnd = h.wait_for(lambda: self.desk.find(BRELT_CLASS), 20, 0.1, 'the browser window')
        self.addCleanup(self.stop, p, hwnd)
        return hwnd

    def stop(self, p, hwnd):
        if p.poll() is None:
            self.desk.post(hwnd, h.WM_CLOSE)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        h.wait_for(lambda: not self.desk.find(BRELT_CLASS), 10, 0.1, 'the browser to go')

    def status(self, hwnd):
        return self.desk.ask('gettext %d' % self.desk.child(hwnd, 'msctls_statusbar32'))

    def wait_status(self, hwnd, text, timeout=20):
        def shown():
            notice = self.desk.find_shown(NOTICE_CLASS)
            if notice:
                raise AssertionError('a failure was told: %s' % self.desk.text(notice))
            return self.status(hwnd) == text
        h.wait_for(shown, timeout, 0.05, 'the status "%s" (it says "%s")' % (text, self.status(hwnd)))

    def go(self, hwnd, folder):
        edit = self.desk.child(hwnd, 'Edit')
        self.desk.ask('settext %d "%s"' % (edit, folder))
        self.desk.post(edit, h.WM_KEYDOWN, VK_RETURN, 1)

    def copy_to(self, hwnd, folder):
        self.desk.command(hwnd, IDS['IDC_BRELT_SELECTALL'])
        self.desk.command(hwnd, IDS['IDC_BRELT_COPYTO'])
        dlg = h.wait_for(lambda: self.desk.find_shown('#32770', 'Copy to'), 15, 0.05, 'the "Copy to" dialog')
        name = int(self.desk.ask('dlgitem %d %d' % (dlg, FILE_NAME_CONTROL)) or 0)
        self.desk.ask('settext %d "%s"' % (name, win_path(os.path.join(folder, 'x'))))
        self.desk.post(dlg, h.WM_COMMAND, IDOK)
        h.wait_for(lambda: not self.desk.find('#32770', 'Copy to'), 10, 0.05, 'the dialog to close')

    def test_ftp_lists_a_thousand_files_and_copies_a_folder_to_the_desktop(self):
        port = self.server()
        hwnd = self.brelt('127.0.0.2:%d' % port)
        self.assertEqual(self.desk.text(hwnd), '127.0.0.2 - Brelt')
        h.wait_for(lambda: self.status(hwnd).endswith(' items'), 20, 0.05, 'the first listing')
        self.go(hwnd, '/many')
        self.wait_status(hwnd, '1,001 items')
        self.assertEqual(int(self.desk.send(self.desk.child(hwnd, 'SysListView32'), LVM_GETITEMCOUNT)), 1001)

        self.go(hwnd, '/big')
        self.wait_status(hwnd, '2 items')
        out = tempfile.mkdtemp(prefix='out.', dir=self.desk.tmp)
        self.copy_to(hwnd, out)
        self.wait_status(hwnd, '2 items', 60)
        self.assertEqual(sha256(os.path.join(out, 'data.bin')), sha256(os.path.join(self.home, 'big', 'data.bin')))
        with open(os.path.join(out, 'inner ф', '日本.txt'), 'rb') as f:
            self.assertEqual(f.read(), b'nihon')
        self.assertEqual([n for n in os.listdir(out) if n.endswith('.part')], [])

        # A folder the server does not have is told in the failure notice, with the server's reply.
        self.go(hwnd, '/no such folder')
        notice = h.wait_for(lambda: self.desk.find_shown(NOTICE_CLASS), 20, 0.05, 'the failure notice')
        told = h.wait_for(lambda: self.desk.text(notice), 10, 0.05, 'the notice to have its text')
        lines = told.splitlines()
        self.assertEqual(lines[0], 'The folder /no such folder could not be listed.')
        self.assertTrue(lines[1].startswith('501 '), told)
        self.assertEqual(self.desk.find('#32770', 'Brelt'), 0)

    def test_ftp_cancel_in_the_middle_of_a_pull_leaves_no_partial_file(self):
        port = self.server(rate=4 << 20)  # 100 MiB take 25 s
        hwnd = self.brelt('127.0.0.2:%d' % port)
        h.wait_for(lambda: self.status(hwnd).endswith(' items'), 20, 0.05, 'the first listing')
        self.go(hwnd, '/big')
        self.wait_status(hwnd, '2 items')
        out = tempfile.mkdtemp(prefix='out.', dir=self.desk.tmp)
        self.copy_to(hwnd, out)
        part = os.path.join(out, 'data.bin.part')
        h.wait_for(lambda: os.path.exists(part) and os.path.getsize(part) > 0, 30, 0.05, 'the pull to be under way')
        self.desk.command(hwnd, IDS['IDC_BRELT_CANCEL'])
        h.wait_for(lambda: self.status(hwnd) in ('Cancelled.', '2 items'), 15, 0.05, 'the pull to end')
        self.assertEqual(self.status(hwnd), 'Cancelled.')
        self.assertFalse(os.path.exists(os.path.join(out, 'data.bin')))
        self.assertFalse(os.path.exists(part))
        # The window goes on browsing after the cancel.
        self.desk.command(hwnd, IDS['IDC_BRELT_REFRESH'])
        self.wait_status(hwnd, '2 items')

    def test_activesync_road_lists_and_copies_through_the_simulated_link(self):
        def link(run):
            shutil.copy(h.find_build(h.MINGW_BUILD + '/simulated-handset/rapi.dll'), run)
            with open(os.path.join(run, 'rapisim.ini'), 'w') as f:
                f.write('[handset]\nFolder=handset\n')
            docs = os.path.join(run, 'handset', 'My Documents')
            os.makedirs(os.path.join(docs, 'Фото'))
            with open(os.path.join(docs, 'café.txt'), 'wb') as f:
                f.write(b'cafe')
            with open(os.path.join(docs, 'Фото', 'big.bin'), 'wb') as f:
                f.write(os.urandom(3 << 20))
            self.handset = docs
        hwnd = self.brelt('127.0.0.1', link)
        self.assertEqual(self.desk.text(hwnd), '127.0.0.1 (ActiveSync) - Brelt')
        self.wait_status(hwnd, '2 items')  # \Windows and \My Documents
        self.go(hwnd, '/My Documents')
        self.wait_status(hwnd, '2 items')
        out = tempfile.mkdtemp(prefix='out.', dir=self.desk.tmp)
        self.copy_to(hwnd, out)
        self.wait_status(hwnd, '2 items', 60)
        self.assertEqual(sha256(os.path.join(out, 'Фото', 'big.bin')), sha256(os.path.join(self.handset, 'Фото', 'big.bin')))
        with open(os.path.join(out, 'café.txt'), 'rb') as f:
            self.assertEqual(f.read(), b'cafe')

    def click_row(self, hwnd, row):
        lst = self.desk.child(hwnd, 'SysListView32')
        c = self.desk.rect(lst)['client']
        # Rows of 17 pixels below the 18-pixel header, in Wine's default font.
        self.desk.pointer_to(c[0] + 60, c[1] + 27 + 17 * row)
        self.desk.xdotool('click', '1')

    def test_ftp_push_by_drop_new_folder_rename_and_delete_with_real_input(self):
        work = os.path.join(self.home, 'work')
        os.makedirs(os.path.join(work, 'box ф', 'inner'))
        with open(os.path.join(work, 'box ф', 'inner', 'a.txt'), 'w') as f:
            f.write('a')
        local = os.path.join(self.desk.tmp, 'push é.bin')
        with open(local, 'wb') as f:
            f.write(os.urandom(1 << 20))
        port = self.server()
        hwnd = self.brelt('127.0.0.2:%d' % port)
        h.wait_for(lambda: self.status(hwnd).endswith(' items'), 20, 0.05, 'the first listing')
        self.go(hwnd, '/work')
        self.wait_status(hwnd, '1 item')

        exe = h.find_build(h.MINGW_BUILD + '/tests/e2e/kestrin_file_drops.exe')
        tool = subprocess.Popen(['wine64', exe], env=self.desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, encoding='utf-8')
        self.desk.procs.append(tool)
        lst = self.desk.child(hwnd, 'SysListView32')
        tool.stdin.write('dragdrop %d "%s"\n' % (lst, win_path(local)))
        tool.stdin.flush()
        self.assertTrue(tool.stdout.readline().startswith('ok'))
        tool.stdin.write('quit\n')
        tool.stdin.flush()
        self.wait_status(hwnd, '2 items', 30)
        self.assertEqual(sha256(os.path.join(work, 'push é.bin')), sha256(local))

        # New Folder: made on the handset, then named in place.
        self.desk.command(hwnd, IDS['IDC_BRELT_NEWFOLDER'])
        h.wait_for(lambda: os.path.isdir(os.path.join(work, 'New Folder')), 15, 0.05, 'the new folder')
        self.wait_status(hwnd, '3 items')
        h.wait_for(lambda: self.desk.child(lst, 'Edit'), 10, 0.05, 'the name editor')
        self.desk.keyboard_to(hwnd)
        self.desk.xdotool('key', 'ctrl+a')
        self.desk.xdotool('type', '--delay', '30', 'made here')
        self.desk.xdotool('key', 'Return')
        h.wait_for(lambda: os.path.isdir(os.path.join(work, 'made here')), 15, 0.05, 'the folder renamed')

        # F2 on the file (folders first: "box ф", "made here", then the file).
        self.wait_status(hwnd, '3 items')
        self.click_row(hwnd, 2)
        self.desk.xdotool('key', 'F2')
        h.wait_for(lambda: self.desk.child(lst, 'Edit'), 10, 0.05, 'the name editor')
        self.desk.xdotool('key', 'ctrl+a')
        self.desk.xdotool('type', '--delay', '30', 'renamed.bin')
        self.desk.xdotool('key', 'Return')
        h.wait_for(lambda: os.path.exists(os.path.join(work, 'renamed.bin')), 15, 0.05, 'the file renamed')
        self.assertFalse(os.path.exists(os.path.join(work, 'push é.bin')))

        # Delete asks, then takes the folder with everything in it.
        self.wait_status(hwnd, '3 items')
        self.click_row(hwnd, 0)
        self.desk.xdotool('key', 'Delete')
        box = h.wait_for(lambda: self.desk.find_shown('#32770', 'Delete'), 10, 0.05, 'the question')
        self.desk.post(box, h.WM_COMMAND, 6)  # IDYES
        h.wait_for(lambda: not os.path.exists(os.path.join(work, 'box ф')), 15, 0.05, 'the folder deleted')
        self.wait_status(hwnd, '2 items')

    def unix_path(self, win):
        if win[:2].upper() == 'Z:':
            return win[2:].replace('\\', '/')
        return os.path.join(self.desk.prefix, 'drive_c', win[3:].replace('\\', '/'))

    def test_ftp_drag_out_onto_a_drop_target_gives_fetched_files(self):
        drag = os.path.join(self.home, 'drag')
        os.makedirs(os.path.join(drag, 'sub'))
        with open(os.path.join(drag, 'out ф.bin'), 'wb') as f:
            f.write(os.urandom(5 << 20))
        with open(os.path.join(drag, 'sub', 'inner.txt'), 'w') as f:
            f.write('inner')
        port = self.server()
        hwnd = self.brelt('127.0.0.2:%d' % port)
        h.wait_for(lambda: self.status(hwnd).endswith(' items'), 20, 0.05, 'the first listing')
        self.go(hwnd, '/drag')
        self.wait_status(hwnd, '2 items')
        exe = h.find_build(h.MINGW_BUILD + '/tests/e2e/kestrin_file_drops.exe')
        tool = subprocess.Popen(['wine64', exe], env=self.desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, encoding='utf-8')
        self.desk.procs.append(tool)

        def ask(line):
            tool.stdin.write(line + '\n')
            tool.stdin.flush()
            answer = tool.stdout.readline().rstrip('\r\n')
            self.assertTrue(answer.startswith('ok'), answer)
            return answer[3:]
        ask('target 820 100 180 180')
        self.desk.command(hwnd, IDS['IDC_BRELT_SELECTALL'])
        lst = self.desk.child(hwnd, 'SysListView32')
        c = self.desk.rect(lst)['client']
        x, y = c[0] + 60, c[1] + 27
        self.desk.pointer_to(x, y)
        self.desk.xdotool('mousedown', '1')
        for i in range(1, 21):
            self.desk.xdotool('mousemove', str(x + (900 - x) * i // 20), str(y + (190 - y) * i // 20))
            time.sleep(0.03)
        self.desk.pointer_to(900, 190)
        self.desk.xdotool('mouseup', '1')
        got = h.wait_for(lambda: ask('received'), 60, 0.1, 'the drop')
        paths = got.split('|')
        self.assertEqual(sorted(os.path.basename(p.replace('\\', '/')) for p in paths), ['out ф.bin', 'sub'])
        for p in paths:
            local = self.unix_path(p)
            if local.endswith('sub'):
                with open(os.path.join(local, 'inner.txt')) as f:
                    self.assertEqual(f.read(), 'inner')
            else:
                self.assertEqual(sha256(local), sha256(os.path.join(drag, 'out ф.bin')))
        tool.stdin.write('quit\n')
        tool.stdin.flush()

    def test_ftp_double_click_on_a_file_opens_a_copy_with_the_desktop_program(self):
        folder = os.path.join(self.home, 'open')
        os.makedirs(folder)
        with open(os.path.join(folder, 'note é.txt'), 'w') as f:
            f.write('hello')
        port = self.server()
        hwnd = self.brelt('127.0.0.2:%d' % port)
        h.wait_for(lambda: self.status(hwnd).endswith(' items'), 20, 0.05, 'the first listing')
        self.go(hwnd, '/open')
        self.wait_status(hwnd, '1 item')
        lst = self.desk.child(hwnd, 'SysListView32')
        c = self.desk.rect(lst)['client']
        self.desk.pointer_to(c[0] + 60, c[1] + 27)
        self.desk.xdotool('click', '--repeat', '2', '--delay', '80', '1')
        # The desktop's program for .txt files (Wine's Notepad) opens the copy.
        editor = h.wait_for(lambda: self.desk.find('Notepad'), 20, 0.1, 'the text editor')
        h.wait_for(lambda: 'note é' in self.desk.text(editor), 10, 0.1, 'the copy in the editor (%s)' % self.desk.text(editor))
        copies = [os.path.join(r, n) for r, _, names in os.walk(os.path.join(self.desk.prefix, 'drive_c'))
                  for n in names if n == 'note é.txt' and os.sep + 'Brelt' + os.sep in r]
        self.assertEqual(len(copies), 1, copies)
        with open(copies[0]) as f:
            self.assertEqual(f.read(), 'hello')
        self.desk.post(editor, h.WM_CLOSE)
        h.wait_for(lambda: not self.desk.find('Notepad'), 10, 0.1, 'the editor to close')

    def test_ftp_a_stalled_listing_leaves_the_window_responsive_and_cancel_ends_it(self):
        # A server of the test's own: it logs in, takes the data connection of the listing, says
        # 150 and then sends nothing.
        stalled = threading.Event()
        listener = socket.socket()
        listener.bind(('127.0.0.2', 0))
        listener.listen(1)
        self.addCleanup(listener.close)

        def serve():
            c, _ = listener.accept()
            data = None
            f = c.makefile('rb')
            c.sendall(b'220 hi\r\n')
            for line in f:
                word = line[:4].upper()
                if word == b'USER':
                    c.sendall(b'331 pw\r\n')
                elif word == b'PASS':
                    c.sendall(b'230 in\r\n')
                elif word == b'FEAT':
                    c.sendall(b'211-Features:\r\n UTF8\r\n211 End\r\n')
                elif word == b'PORT':
                    n = [int(x) for x in line[5:].strip().split(b',')]
                    # From the server's own address: the browser takes data from its server only.
                    data = socket.create_connection(('.'.join(map(str, n[:4])), n[4] * 256 + n[5]),
                                                    source_address=('127.0.0.2', 0))
                    c.sendall(b'200 ok\r\n')
                elif word == b'LIST':
                    c.sendall(b'150 here it comes\r\n')
                    stalled.set()
                else:
                    c.sendall(b'200 ok\r\n')
            if data:
                data.close()
            c.close()
        threading.Thread(target=serve, daemon=True).start()
        hwnd = self.brelt('127.0.0.2:%d' % listener.getsockname()[1])
        self.assertTrue(stalled.wait(20))
        self.assertTrue(self.status(hwnd).startswith('Listing /'))
        for _ in range(5):  # the window answers at once while the listing waits
            t = time.monotonic()
            self.desk.send(hwnd, 0)  # WM_NULL
            self.assertLess(time.monotonic() - t, 2)
        self.desk.command(hwnd, IDS['IDC_BRELT_CANCEL'])
        self.wait_status(hwnd, 'Cancelled.', 10)

    def test_kestrin_help_brelt_opens_the_browser_on_the_connected_handset(self):
        run = tempfile.mkdtemp(prefix='kestrin.', dir=self.desk.tmp)
        shutil.copy(h.find_build(h.MINGW_BUILD + '/app/brelt.exe'), run)
        shutil.copy(h.find_build(h.MINGW_BUILD + '/simulated-handset/rapi.dll'), run)
        with open(os.path.join(run, 'rapisim.ini'), 'w') as f:
            f.write('[handset]\nFolder=handset\n')
        os.makedirs(os.path.join(run, 'handset', 'My Documents'))
        port = h.free_port()
        k = h.Kestrin(self.desk, {'Port_Desktop': port, 'Port_Mobile': h.free_port(), 'AutoConnect': 0, 'TopMost': 0},
                      folder=run)
        self.addCleanup(k.stop)
        sim = h.Handsim(self.desk, 'connect', port)
        self.addCleanup(sim.stop)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the session')
        k.command(h.ID_BRELT)
        hwnd = h.wait_for(lambda: self.desk.find(BRELT_CLASS), 20, 0.1, 'the browser window')
        self.assertEqual(self.desk.text(hwnd), '127.0.0.1 (ActiveSync) - Brelt')
        self.wait_status(hwnd, '2 items')  # \Windows and \My Documents of the handset
        self.assertEqual(self.desk.find('#32770', 'Warn'), 0)
        self.desk.post(hwnd, h.WM_CLOSE)
        h.wait_for(lambda: not self.desk.find(BRELT_CLASS), 10, 0.1, 'the browser to go')


if __name__ == '__main__':
    unittest.main()

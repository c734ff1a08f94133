"""Files dropped on the view: copied to the simulated handset over FTP (a real pyftpdlib server on
port 21 of the handset's loopback address, where handsim is reached too; vsftpd from Debian, which
keeps names as bytes and does not speak UTF-8, for the main cases again; a server of the suite's own
that trickles its replies) and through the simulated ActiveSync link, with the progress window,
Cancel, the run request and the failure notice.

Drops are made by this suite's own tool inside the Wine desktop (file_drops_win.cpp): WM_DROPFILES
with a list written into the program's memory, or a real OLE drag onto the view.
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import uuid

import harness as h

FTP_PORT = 21  # the handset's; binding it needs root, which the test command runs as


def handset_address():
    """The simulated handset's address: a loopback address of its own for each run of the suite
    (not 127.0.0.1, which means ActiveSync's forwarding), so that two runs on one machine never
    share a port 21. The run command uses 127.0.0.2."""
    import random
    import socket
    candidates = ['127.%d.%d.%d' % (random.randint(1, 254), random.randint(0, 255), random.randint(2, 254))
                  for _ in range(20)]
    for ip in candidates:
        with socket.socket() as s:
            try:
                s.bind((ip, FTP_PORT))
                return ip
            except OSError:
                continue
    raise RuntimeError('no loopback address with a free port 21')


HANDSET_IP = handset_address()
PASSWORD = 'qzmvx'  # handsim's factory default, which Kestrin sends too
FTP_SCRIPT = os.path.join(h.ROOT, 'tools', 'handset_ftp', 'handset_ftp.py')
PROGRESS_TITLE = 'Copy to mobile device'
FAILURE_CLASS = 'KestrinFailureNotice'
WM_COMMAND, IDOK, IDCANCEL = 0x111, 1, 2

NAVY, WHITE, BLACK, SHADOW, BAR_TEXT = (0, 0, 128), (255, 255, 255), (0, 0, 0), (128, 128, 128), (96, 96, 96)


class DropTool:
    """file_drops_win.cpp running inside the suite's Wine desktop."""

    def __init__(self, desk):
        exe = h.find_build(h.MINGW_BUILD + '/tests/e2e/kestrin_file_drops.exe')
        self.proc = subprocess.Popen(['wine64', exe], env=desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, encoding='utf-8')
        desk.procs.append(self.proc)

    def ask(self, line):
        self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().rstrip('\r\n')
        if not answer.startswith('ok'):
            raise RuntimeError('%s: %s' % (line, answer))
        return answer[3:]

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write('quit\n')
                self.proc.stdin.flush()
                self.proc.wait(timeout=5)
            except Exception:
                self.proc.kill()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except Exception:
                pass


class HandsetFtp:
    """The simulated handset's FTP service on 127.0.0.2:21, rooted in a folder of the case's."""

    def __init__(self, root, password=PASSWORD, throttle=0):
        self.root = root
        fd, self.log_path = tempfile.mkstemp(prefix='ftp.', suffix='.log', dir=os.path.dirname(root))
        os.close(fd)  # one log per server: a case may start several
        args = ['/usr/bin/python3', FTP_SCRIPT, '--root', root, '--password', password,
                '--address', HANDSET_IP, '--port', str(FTP_PORT), '--log', self.log_path]
        if throttle:
            args += ['--throttle', str(throttle)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith('ready'):
            self.proc.kill()
            raise RuntimeError('the FTP server did not start: %r' % line)

    def log(self):
        try:
            with open(self.log_path, encoding='utf-8', errors='replace') as f:
                return f.read()
        except OSError:
            return ''

    def sessions_closed(self):
        return self.log().count('FTP session closed')

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


VSFTPD = os.path.join(h.ROOT, 'build', 'vsftpd', 'usr', 'sbin', 'vsftpd')


class Vsftpd:
    """Debian's vsftpd (unpacked into build/ by scripts/fetch-vsftpd.sh), in the foreground on the
    handset's address, port 21, rooted in the case's handset folder: names stay bytes
    (utf8_filesystem off, so FEAT lists no UTF8). The one login is "admin", mapped onto a virtual
    user by a PAM service of the server's own that admits that name only. The PAM file is the only
    thing written outside the case's folders, and it goes with the server."""

    def __init__(self, root):
        if not os.access(VSFTPD, os.X_OK):
            subprocess.run([os.path.join(h.ROOT, 'scripts', 'fetch-vsftpd.sh')], check=True)
        self.root = root
        for sub in ('My Documents', 'My Pictures'):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix='vsftpd.', dir=os.path.dirname(root))
        self.service = 'kestrin-e2e-vsftpd-' + uuid.uuid4().hex[:12]
        self.pam = os.path.join('/etc/pam.d', self.service)
        users = os.path.join(self.dir, 'users')
        with open(users, 'w') as f:
            f.write('admin\n')
        with open(self.pam, 'w') as f:
            f.write('auth required pam_listfile.so item=user sense=allow onerr=fail file=%s\n'
                    'auth required pam_permit.so\naccount required pam_permit.so\n' % users)
        empty = os.path.join(self.dir, 'empty')
        os.makedirs(empty)
        self.log_path = os.path.join(self.dir, 'vsftpd.log')
        conf = os.path.join(self.dir, 'vsftpd.conf')
        with open(conf, 'w') as f:
            f.write('\n'.join([
                'listen=YES', 'listen_ipv6=NO', 'listen_address=' + HANDSET_IP, 'listen_port=%d' % FTP_PORT,
                'background=NO', 'anonymous_enable=NO', 'local_enable=YES', 'write_enable=YES',
                'guest_enable=YES', 'guest_username=root', 'virtual_use_local_privs=YES',
                'chroot_local_user=YES', 'allow_writeable_chroot=YES', 'local_root=' + root,
                'local_umask=022', 'pam_service_name=' + self.service, 'secure_chroot_dir=' + empty,
                'seccomp_sandbox=NO', 'isolate=NO', 'isolate_network=NO', 'connect_from_port_20=NO',
                'utf8_filesystem=NO', 'tcp_wrappers=NO', 'log_ftp_protocol=YES', 'xferlog_enable=YES',
                'vsftpd_log_file=' + self.log_path, 'syslog_enable=NO', 'delay_failed_login=0',
                'delay_successful_login=0', '']))
        self.proc = subprocess.Popen([VSFTPD, conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        h.wait_for(self.listening, 10, 0.05, 'vsftpd to listen')

    def listening(self):
        if self.proc.poll() is not None:
            raise RuntimeError('vsftpd ended with %s' % self.proc.returncode)
        try:
            socket.create_connection((HANDSET_IP, FTP_PORT), timeout=0.5).close()
            return True
        except OSError:
            return False

    def log(self):
        try:
            with open(self.log_path, encoding='latin-1') as f:
                return f.read()
        except OSError:
            return ''

    def sessions_closed(self):
        # Kestrin ends every copy with QUIT; the probe of listening() sends nothing.
        return self.log().count('"QUIT"')

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        try:
            os.remove(self.pam)
        except OSError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


TRICKLE_SCRIPT = r'''
import socket, sys, threading, time
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((sys.argv[1], int(sys.argv[2])))
server.listen(5)
print('ready', flush=True)
def trickle(c):
    try:
        c.sendall(b'220-')
        while True:  # a greeting that never ends, one byte a second
            time.sleep(1)
            c.sendall(b'x')
    except OSError:
        pass
while True:
    c, _ = server.accept()
    print('connected', flush=True)
    threading.Thread(target=trickle, args=(c,), daemon=True).start()
'''


class TricklingServer:
    """A server that accepts on the handset's port 21 and trickles its greeting a byte a second."""

    def __init__(self):
        self.proc = subprocess.Popen(['/usr/bin/python3', '-c', TRICKLE_SCRIPT, HANDSET_IP, str(FTP_PORT)],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.proc.stdout.readline().strip() != 'ready':
            self.proc.kill()
            raise RuntimeError('the trickling server did not start')
        self.connections = 0

    def wait_connection(self, timeout=20):
        """Returns once the next connection has come (its line is read, so this waits on it)."""
        self.connections += 1
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            line = self.proc.stdout.readline()
            if line.strip() == 'connected':
                return
            if not line:
                break
        raise AssertionError('no connection reached the trickling server')

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


def winpath(path):
    return 'Z:' + path.replace('/', '\\')


def pattern(size, seed):
    out = bytearray(size)
    x = seed * 2654435761 & 0xFFFFFFFF
    for i in range(0, size, 4096):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i:i + 4096] = bytes([(x >> 16) & 0xFF]) * min(4096, size - i)
    return bytes(out)


class FileDrops(h.Suite):
    desktop_name = 'drops'
    tool = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tool = DropTool(cls.desk)

    @classmethod
    def tearDownClass(cls):
        if cls.tool:
            cls.tool.close()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.work = tempfile.mkdtemp(prefix='case.', dir=self.desk.tmp)
        self.handset = os.path.join(self.work, 'handset')
        self.local = os.path.join(self.work, 'Data')
        os.makedirs(self.local)
        self.servers = []

    def tearDown(self):
        super().tearDown()
        for s in self.servers:
            s.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    # --- pieces ------------------------------------------------------------------------------

    def ftp(self, **kw):
        s = HandsetFtp(self.handset, **kw)
        self.servers.append(s)
        return s

    def vsftpd(self):
        s = Vsftpd(self.handset)
        self.servers.append(s)
        return s

    def notices(self):
        """The lines of the failure notice on the screen ([] when none is shown)."""
        notice = self.desk.find_shown('KestrinFailureNotice')
        if not notice:
            return []
        return [line.strip() for line in self.desk.text(notice).splitlines() if line.strip()]

    def wait_notice(self, first_line, timeout=20):
        h.wait_for(lambda: first_line in self.notices(), timeout, 0.05, 'the notice %r' % first_line)
        return self.notices()

    def dismiss_notices(self):
        notice = self.desk.find_shown('KestrinFailureNotice')
        if notice:
            self.desk.post(notice, 0x0202, 0, 0)  # WM_LBUTTONUP: a click dismisses it
            h.wait_for(lambda: not self.desk.find_shown('KestrinFailureNotice'), 10, 0.05, 'the notice to go')

    def ip_session(self, **over):
        """Kestrin connected over the IP road to handsim at 127.0.0.2, jpg mapped to My Pictures."""
        settings = dict(ConnectWithIP=1, IP_Mobile=HANDSET_IP, DropFileType='Pictures', Pictures='jpg',
                        Pictures_DropFolder='My Pictures')
        settings.update(over)
        k = self.kestrin(**settings)
        sim = self.handsim('listen', self.mobile_port, host=HANDSET_IP)
        k.command(h.ID_RECONNECT)
        try:
            h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 20, what='the settings burst')
        except AssertionError as e:
            raise AssertionError('%s (balloon %r, handsim log %s)' % (e, self.desk.balloon_text(), sim.log()[-6:]))
        return k, sim

    def file(self, name, data):
        path = os.path.join(self.local, name)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def drop(self, k, *paths):
        self.tool.ask('drop %d %s' % (k.view(), ' '.join('"%s"' % winpath(p) for p in paths)))

    def progress_window(self):
        return self.desk.find('#32770', PROGRESS_TITLE)

    def wait_copy_done(self, server, sessions_before, timeout=30):
        """The copy thread has ended: its window is gone and the server saw its QUIT."""
        h.wait_for(lambda: server.sessions_closed() > sessions_before, timeout, 0.05, 'the FTP session to end')
        h.wait_for(lambda: not self.progress_window(), timeout, 0.05, 'the progress window to close')

    def landed(self, rel):
        return os.path.join(self.handset, *rel.split('\\'))

    def contents(self, rel):
        with open(self.landed(rel), 'rb') as f:
            return f.read()

    def marker(self, k):
        """Returns once the frame's thread has handled every message posted before: a command whose
        effect can be seen (Always On Top, toggled twice) comes after them in its queue."""
        for want in (True, False):
            k.command(h.ID_ALWAYS_ON_TOP)
            h.wait_for(lambda: bool(k.rect()['exstyle'] & h.WS_EX_TOPMOST) == want, 10, 0.02, 'the marker')

    def failure_notice(self):
        """The failure notice's text, or None while none is up."""
        hwnd = self.desk.find(FAILURE_CLASS)
        return self.desk.text(hwnd) if hwnd else None

    def runs(self, sim):
        return [e.get('text') for e in sim.events('run')]

    # --- the FTP road --------------------------------------------------------------------------

    def test_one_file_is_copied_and_run_two_are_only_copied(self):
        server = self.ftp()
        k, sim = self.ip_session()
        photo = self.file('photo.jpg', pattern(200000, 1))
        self.drop(k, photo)
        self.wait_copy_done(server, 0)
        with open(self.landed('My Pictures\\photo.jpg'), 'rb') as f:
            self.assertEqual(pattern(200000, 1), f.read())
        h.wait_for(lambda: self.runs(sim), 10, what='the run request')
        self.assertEqual(['\\My Pictures\\photo.jpg'], self.runs(sim))
        stored = [l for l in server.log().splitlines() if 'STOR' in l and 'completed=1' in l]
        self.assertEqual(1, len(stored), server.log())

        upper = self.file('photo.JPG', b'upper case')
        second = self.file('b.jpg', b'')
        self.drop(k, upper, second)
        self.wait_copy_done(server, 1)
        with open(self.landed('My Documents\\photo.JPG'), 'rb') as f:
            self.assertEqual(b'upper case', f.read(), 'letter case counts: the default folder')
        self.assertEqual(0, os.path.getsize(self.landed('My Pictures\\b.jpg')))
        self.marker(k)
        self.assertEqual(['\\My Pictures\\photo.jpg'], self.runs(sim), 'two files: nothing is run')

    def test_run_waits_half_a_second_after_the_copy(self):
        server = self.ftp()
        k, sim = self.ip_session()
        photo = self.file('photo.jpg', b'x' * 1000)
        self.drop(k, photo)
        h.wait_for(lambda: self.runs(sim), 20, 0.01, 'the run request')
        seen = time.time()
        stored = [float(l.split()[0]) for l in server.log().splitlines() if 'STOR' in l and 'completed=1' in l]
        self.assertEqual(1, len(stored), server.log())
        # The server logged the finished upload before its 226, which the FileCopied event follows:
        # the run request, seen here no earlier than it came, is at least 500 ms after that line.
        self.assertGreaterEqual(seen - stored[0], 0.5)

    def test_throttled_copy_draws_the_window_and_cancel_stops_the_second_of_three(self):
        server = self.ftp(throttle=4 << 20)  # 4 MiB/s: a 64 MiB file takes 16 s
        k, sim = self.ip_session()
        first = self.file('first.bin', pattern(300000, 2))
        big = self.file('big.bin', pattern(64 << 20, 3))
        third = self.file('third.bin', b'third')
        self.drop(k, first, big, third)
        dlg = h.wait_for(self.progress_window, 20, 0.05, 'the progress window')
        h.wait_for(lambda: os.path.exists(self.landed('My Documents\\big.bin')) and
                   os.path.getsize(self.landed('My Documents\\big.bin')) > (4 << 20), 30, 0.1, 'the second file under way')

        # The frame is hidden in the tray: the window is centred on the work area (1024 x 748).
        r = self.desk.rect(dlg)['window']
        self.assertLessEqual(abs((r[0] + r[2]) // 2 - 512), 1, r)
        self.assertLessEqual(abs((r[1] + r[3]) // 2 - 374), 1, r)
        img = self.desk.capture(dlg)
        # The current bar's fill, read along a row of the bar that no text reaches.
        y = 24
        fill_right = 10
        while fill_right < 230 and img.pixel(fill_right, y) == NAVY:
            fill_right += 1
        percent = next((p for p in range(1, 101) if 10 + p * 220 // 100 == fill_right), None)
        self.assertIsNotNone(percent, 'fill ends at %d' % fill_right)
        overall = 1 * 100 // 3 + percent // 3
        overall_right = 10 + overall * 220 // 100
        self.assertEqual(NAVY, img.pixel(overall_right - 1, 69), 'the overall bar of %d %%' % overall)
        self.assertEqual(WHITE, img.pixel(overall_right + 1, 69))
        # The whole drawn area, pixel for pixel, against the picture drawn from the window's rules
        # for this report: the texts (" NN% copied..", " NN% (2/3 files) done..", the name and
        # the from/to line) with their colours over the fill and beside it.
        expected_path = os.path.join(self.work, 'expected.ppm')
        self.tool.ask('render "%s" %d 1 3 "big.bin" "Data" "My Documents"' % (winpath(expected_path), percent))
        expected = h.read_ppm(expected_path)
        difference = h.first_difference(img.crop(0, 0, 237, 100), expected)
        if difference:
            img.write_png(os.path.join(h.ROOT, 'build', 'drops-progress-actual.png'))
            expected.write_png(os.path.join(h.ROOT, 'build', 'drops-progress-expected.png'))
        self.assertIsNone(difference, 'the window at %d %%' % percent)
        # The constants around the bars.
        self.assertEqual(BLACK, img.pixel(229, 30), 'the bar frame')
        self.assertEqual(WHITE, img.pixel(228, 25), 'inside the frame')
        self.assertEqual(SHADOW, img.pixel(231, 40), 'the shadow')
        self.assertEqual(SHADOW, img.pixel(100, 45), 'the shadow under the bar')
        for x in (1, 100, 235):
            self.assertEqual(BLACK, img.pixel(x, 98), 'the rule at x %d' % x)
        self.assertEqual(WHITE, img.pixel(236, 98))
        name = img.crop(10, 3, 220, 20)
        self.assertIn(BLACK, {name.pixel(x, yy) for x in range(60) for yy in range(20)}, 'the file name')
        bar = [img.pixel(x, yy) for x in range(12, 228) for yy in range(27, 40)]
        self.assertIn(BAR_TEXT, bar, 'the bar text over white')
        # The text over the fill is white: in the filled part, besides navy, only white shows.
        if fill_right > 60:
            filled = {img.pixel(x, yy) for x in range(12, fill_right - 2) for yy in range(27, 40)}
            self.assertIn(WHITE, filled)

        # Cancel with real input on the button; the copy stops, the window closes.
        button = self.desk.ask('dlgitem %d %d' % (dlg, IDCANCEL))
        r = self.desk.rect(int(button))['window']
        self.desk.xdotool('mousemove', (r[0] + r[2]) // 2, (r[1] + r[3]) // 2)
        time.sleep(0.3)
        self.desk.xdotool('click', 1)
        self.wait_copy_done(server, 0)
        self.assertEqual(pattern(300000, 2), self.contents('My Documents\\first.bin'))
        lines = self.wait_notice('Copy to mobile device cancelled: big.bin')
        self.assertIn('The files after it were not copied.', ' '.join(lines))
        self.assertFalse(os.path.exists(self.landed('My Documents\\big.bin')), 'no part of the second stays')
        self.assertIn('DELE', server.log())
        self.assertFalse(os.path.exists(self.landed('My Documents\\third.bin')), 'the third is not tried')
        self.dismiss_notices()

        # A second drop then works.
        again = self.file('again.jpg', b'again')
        self.drop(k, again)
        self.wait_copy_done(server, 1)
        self.assertEqual(b'again', self.contents('My Pictures\\again.jpg'))
        h.wait_for(lambda: self.runs(sim), 10, what='the run request')
        self.assertEqual(['\\My Pictures\\again.jpg'], self.runs(sim))

    def test_failures_close_the_window_and_leave_the_next_drop_working(self):
        k, sim = self.ip_session()
        good = self.file('good.jpg', b'good')
        folder = os.path.join(self.local, 'folder.jpg')
        os.makedirs(folder)

        threads0 = int(self.tool.ask('threads %d' % k.hwnd))

        def threads():
            return int(self.tool.ask('threads %d' % k.hwnd))

        for name, paths, password, told in (
                ('refused login', [good], 'another', ['Copy to mobile device failed: good.jpg', '530 Authentication failed.']),
                ('server down', [good], None, ['Copy to mobile device failed: good.jpg', 'Connection refused.']),
                ('unreadable file', [folder, good], PASSWORD,
                 ['Copy to mobile device failed: folder.jpg', 'OpenFile error: the file cannot be read on this computer'])):
            server = self.ftp(password=password) if password else None
            self.drop(k, *paths)
            self.marker(k)  # the drop has been taken: its copy thread runs or has run
            if server:
                h.wait_for(lambda: server.sessions_closed() >= 1, 20, 0.05, name + ': the FTP session to end')
            h.wait_for(lambda: not self.progress_window(), 20, 0.05, name + ': the progress window to close')
            h.wait_for(lambda: threads() <= threads0, 20, 0.05, name + ': the copy thread to end')
            self.assertFalse(os.path.exists(self.landed('My Pictures\\good.jpg')), name)
            self.assertEqual(0, self.desk.find('#32770'), name + ': no dialog')
            self.assertEqual(told, self.wait_notice(told[0])[:2], name + ': the notice')
            self.dismiss_notices()
            if server:
                server.stop()
                self.servers.remove(server)
        server = self.ftp()
        self.drop(k, good)
        self.wait_copy_done(server, 0)
        self.assertEqual(b'good', self.contents('My Pictures\\good.jpg'))
        h.wait_for(lambda: self.runs(sim), 10, what='the run request')

    def test_a_path_longer_than_its_field_ends_the_drop_at_that_file(self):
        server = self.ftp()
        k, sim = self.ip_session()
        first = self.file('first.txt', b'first')
        deep = os.path.join(self.local, *(['d' * 60] * 4))
        os.makedirs(deep)
        long_path = os.path.join(deep, 'long.txt')
        with open(long_path, 'wb') as f:
            f.write(b'long')
        self.assertGreater(len(winpath(long_path)), 259)
        last = self.file('last.txt', b'last')
        self.drop(k, first, long_path, last)
        self.wait_copy_done(server, 0)
        self.assertEqual(b'first', self.contents('My Documents\\first.txt'))
        self.assertEqual(['first.txt'], sorted(os.listdir(self.landed('My Documents'))),
                         'the long path and everything after it are not copied, under no other name')

    def test_drops_without_a_session_and_while_copying_are_refused(self):
        server = self.ftp(throttle=1 << 20)
        k = self.kestrin(ConnectWithIP=1, IP_Mobile=HANDSET_IP)
        h.wait_for(k.view, 10, what='the view')
        early = self.file('early.jpg', b'early')
        self.drop(k, early)
        self.marker(k)
        self.assertEqual(0, self.progress_window(), 'no session: no copy')
        self.assertNotIn('connected', server.log(), 'no session: nobody logs in')
        k.stop()
        self.started.remove(k)

        k, sim = self.ip_session()
        big = self.file('big.bin', pattern(8 << 20, 4))
        other = self.file('other.jpg', b'other')
        self.drop(k, big)
        dlg = h.wait_for(self.progress_window, 20, 0.05, 'the progress window')
        h.wait_for(lambda: os.path.exists(self.landed('My Documents\\big.bin')), 20, 0.05, 'the copy under way')
        self.drop(k, other)
        self.marker(k)
        self.assertEqual(dlg, self.progress_window(), 'one progress window')
        # A drag from another program is refused as well: the view's target offers no effect.
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        answer = self.tool.ask('dragdrop %d "%s"' % (k.view(), winpath(other)))
        self.assertEqual('0', answer.split()[0], 'DROPEFFECT_NONE while copying')
        self.assertTrue(self.progress_window(), 'the copy still runs')
        self.wait_copy_done(server, 0, timeout=60)
        self.assertEqual(8 << 20, os.path.getsize(self.landed('My Documents\\big.bin')))
        self.assertFalse(os.path.exists(self.landed('My Pictures\\other.jpg')), 'the drop while copying was refused')
        self.assertEqual(1, server.log().count("'admin' logged in"), 'one login only')

    def test_exit_during_a_copy_ends_the_copy_and_the_program(self):
        server = self.ftp(throttle=1 << 20)
        k, sim = self.ip_session()
        big = self.file('big.bin', pattern(32 << 20, 5))
        self.drop(k, big)
        h.wait_for(self.progress_window, 20, 0.05, 'the progress window')
        h.wait_for(lambda: os.path.exists(self.landed('My Documents\\big.bin')) and
                   os.path.getsize(self.landed('My Documents\\big.bin')) > 0, 20, 0.05, 'the copy under way')
        k.command(h.ID_APP_EXIT)
        k.wait_exit(15)  # the copy thread was stopped and joined; nothing held the process
        h.wait_for(lambda: server.sessions_closed() >= 1, 15, 0.05, 'the FTP connection to close')
        self.assertLess(os.path.getsize(self.landed('My Documents\\big.bin')), 32 << 20)

    def test_names_in_any_script_land_under_themselves(self):
        server = self.ftp()  # pyftpdlib speaks UTF-8
        k, sim = self.ip_session()
        names = ['caf\u00e9.txt', '\u0444.txt', '\u65e5\u672c.txt']
        for n, name in enumerate(names):
            path = self.file(name, name.encode('utf-8'))
            self.drop(k, path)
            self.wait_copy_done(server, n)
            self.assertEqual(name.encode('utf-8'), self.contents('My Documents\\' + name), name)
            h.wait_for(lambda: len(self.runs(sim)) == n + 1, 10, what='the run request for ' + name)
            self.assertEqual('\\My Documents\\' + name, self.runs(sim)[-1], 'the run request names the file as stored')
        self.assertEqual(sorted(names), sorted(os.listdir(self.landed('My Documents'))))
        self.assertEqual([], self.notices())

    def test_vsftpd_takes_the_main_cases_and_refuses_a_name_it_cannot_hold(self):
        server = self.vsftpd()
        k, sim = self.ip_session()
        photo = self.file('photo.jpg', pattern(200000, 1))
        self.drop(k, photo)
        self.wait_copy_done(server, 0)
        self.assertEqual(pattern(200000, 1), self.contents('My Pictures\\photo.jpg'))
        h.wait_for(lambda: self.runs(sim), 10, what='the run request')
        self.assertEqual(['\\My Pictures\\photo.jpg'], self.runs(sim))

        upper = self.file('photo.JPG', b'upper case')
        second = self.file('b.jpg', b'')
        self.drop(k, upper, second)
        self.wait_copy_done(server, 1)
        self.assertEqual(b'upper case', self.contents('My Documents\\photo.JPG'))
        self.assertEqual(0, os.path.getsize(self.landed('My Pictures\\b.jpg')))

        # No UTF8 in its FEAT: a Latin-1 name goes as its Latin-1 bytes, which this server keeps.
        cafe = self.file('caf\u00e9.txt', b'cafe')
        self.drop(k, cafe)
        self.wait_copy_done(server, 2)
        folder = os.fsencode(self.landed('My Documents'))
        with open(os.path.join(folder, b'caf\xe9.txt'), 'rb') as f:
            self.assertEqual(b'cafe', f.read())

        # "\u0444" has "D" as its low byte: it once overwrote D.txt. Now it is refused and told, and
        # nothing on the handset changes.
        with open(os.path.join(folder, b'D.txt'), 'wb') as f:
            f.write(b'keep')
        before = sorted(os.listdir(folder))
        runs = len(self.runs(sim))
        ef = self.file('\u0444.txt', b'ef')
        self.drop(k, ef)
        lines = self.wait_notice('Copy to mobile device failed: \u0444.txt')
        self.assertEqual('this name cannot be stored on the handset', lines[1])
        h.wait_for(lambda: not self.progress_window(), 20, 0.05, 'the progress window to close')
        self.assertEqual(before, sorted(os.listdir(folder)))
        with open(os.path.join(folder, b'D.txt'), 'rb') as f:
            self.assertEqual(b'keep', f.read())
        self.assertNotIn('\u0444'.encode('utf-8').decode('latin-1'), server.log())
        self.assertNotIn('STOR /My Documents/D.txt', server.log())
        self.marker(k)
        self.assertEqual(runs, len(self.runs(sim)), 'nothing is run')

    def test_a_full_handset_is_told_and_keeps_no_part_of_the_file(self):
        if os.geteuid() != 0:
            self.skipTest('a small tmpfs as the handset folder needs root')
        folder = self.landed('My Documents')
        os.makedirs(folder)
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=512k', 'tmpfs', folder], check=True)
        self.addCleanup(subprocess.run, ['umount', '-l', folder])
        server = self.ftp()
        k, sim = self.ip_session()
        big = self.file('big.txt', pattern(2 << 20, 8))
        self.drop(k, big)
        lines = self.wait_notice('Copy to mobile device failed: big.txt')
        self.assertEqual('the handset is full', lines[1], server.log())
        self.wait_copy_done(server, 0)
        self.assertEqual([], os.listdir(folder), 'no part of it stays under its name')
        self.marker(k)
        self.assertEqual([], self.runs(sim), 'nothing is opened')
        self.dismiss_notices()

        small = self.file('small.txt', b'small')
        self.drop(k, small)
        self.wait_copy_done(server, 1)
        self.assertEqual(b'small', self.contents('My Documents\\small.txt'))
        h.wait_for(lambda: self.runs(sim), 10, what='the run request')
        self.assertEqual([], self.notices())

    def test_a_trickling_server_cancel_and_exit_end_at_once(self):
        server = TricklingServer()
        self.servers.append(server)
        k, sim = self.ip_session()
        slow = self.file('slow.txt', b'slow')
        self.drop(k, slow)
        dlg = h.wait_for(self.progress_window, 20, 0.05, 'the progress window')
        server.wait_connection()
        self.desk.post(dlg, WM_COMMAND, IDCANCEL, 0)
        start = time.monotonic()
        h.wait_for(lambda: not self.progress_window(), 1.0, 0.02, 'the progress window to close within 1 s')
        cancel_ms = (time.monotonic() - start) * 1000
        self.wait_notice('Copy to mobile device cancelled: slow.txt')
        self.dismiss_notices()

        self.drop(k, slow)
        h.wait_for(self.progress_window, 20, 0.05, 'the progress window again')
        server.wait_connection()
        k.command(h.ID_APP_EXIT)
        start = time.monotonic()
        k.wait_exit(2)  # the bound is the failure limit: the wait ends with the process
        exit_ms = (time.monotonic() - start) * 1000
        print('\ncancel closed the window in %.0f ms; exit ended the program in %.0f ms' % (cancel_ms, exit_ms))

    # --- the ActiveSync road ---------------------------------------------------------------------

    def activesync_session(self, **handset):
        """Kestrin with the simulated ActiveSync link beside it, playing the handset's files in
        self.handset, and a session through the listening road (its peer is 127.0.0.1)."""
        folder = tempfile.mkdtemp(prefix='run.', dir=self.desk.tmp)
        link = h.find_build(h.MINGW_BUILD + '/simulated-handset/rapi.dll')
        shutil.copy(link, os.path.join(folder, 'rapi.dll'))
        for sub in ('My Documents', 'My Pictures'):
            os.makedirs(os.path.join(self.handset, sub), exist_ok=True)
        settings = {'Folder': winpath(self.handset), 'Registry': 'registry.txt', 'MajorVersion': 5}
        settings.update(handset)
        with open(os.path.join(folder, 'rapisim.ini'), 'w', newline='\r\n') as f:
            f.write('[handset]\n' + ''.join('%s=%s\n' % kv for kv in settings.items()))
        k = h.Kestrin(self.desk, self.settings(DropFileType='Pictures', Pictures='jpg',
                                               Pictures_DropFolder='My Pictures'), folder=folder)
        self.started.append(k)
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        return k, sim, folder

    def wait_window_cycle(self, k):
        """A drop's window came and went: the marker proves the drop was taken, then the window
        closes once the copy thread is done with it."""
        self.marker(k)
        h.wait_for(lambda: not self.progress_window(), 30, 0.05, 'the progress window to close')

    def test_activesync_road_copies_through_the_simulated_link(self):
        k, sim, _ = self.activesync_session()
        photo = self.file('photo.jpg', pattern(1 << 20, 6))
        self.drop(k, photo)
        h.wait_for(lambda: self.runs(sim), 20, what='the run request')
        self.assertEqual(['\\My Pictures\\photo.jpg'], self.runs(sim))
        self.assertEqual(pattern(1 << 20, 6), self.contents('My Pictures\\photo.jpg'))
        h.wait_for(lambda: not self.progress_window(), 20, 0.05, 'the progress window to close')

        empty = self.file('empty.txt', b'')
        self.drop(k, empty)
        h.wait_for(lambda: len(self.runs(sim)) == 2, 20, what='the second run request')
        self.assertEqual(0, os.path.getsize(self.landed('My Documents\\empty.txt')))

    def test_activesync_cancel_on_the_first_report_and_no_link(self):
        # The link answers its session start only after 3 s: Cancel is pressed before the first
        # report, which is then answered "stop".
        k, sim, folder = self.activesync_session(InitDelayMs=3000)
        data = pattern(1 << 20, 7)
        big = self.file('big.txt', data)
        self.drop(k, big)
        dlg = h.wait_for(self.progress_window, 10, 0.05, 'the progress window')
        self.desk.post(dlg, WM_COMMAND, IDCANCEL, 0)
        h.wait_for(lambda: not self.progress_window(), 30, 0.05, 'the progress window to close')
        self.marker(k)
        self.assertFalse(os.path.exists(self.landed('My Documents\\big.txt')),
                         'the cancelled file is removed from the handset')
        self.assertEqual([], self.runs(sim))

        # No handset on the link: the window closes at once, nothing is copied, the next works.
        with open(os.path.join(folder, 'rapisim.ini'), 'a', newline='\r\n') as f:
            f.write('Attached=0\n')
        other = self.file('other.txt', b'other')
        self.drop(k, other)
        self.wait_window_cycle(k)
        self.assertFalse(os.path.exists(self.landed('My Documents\\other.txt')))
        self.assertEqual(0, self.desk.find('#32770'), 'nothing is shown')

    def test_activesync_full_handset_fails_the_file_and_the_next_drop_works(self):
        # 1 MiB of room at each session start: a 3 MiB picture does not fit.
        k, sim, _ = self.activesync_session(FreeBytes=1 << 20)
        photo = self.file('photo.jpg', pattern(3 << 20, 8))
        small = self.file('small.txt', b'small')
        self.drop(k, photo, small)
        self.wait_window_cycle(k)
        self.assertFalse(os.path.exists(self.landed('My Pictures\\photo.jpg')), 'no cut copy stays')
        self.assertFalse(os.path.exists(self.landed('My Documents\\small.txt')), 'the drop ended at the full file')
        notice = h.wait_for(self.failure_notice, 10, 0.05, 'the failure notice')
        self.assertIn('Copy to mobile device failed: photo.jpg', notice)
        self.assertIn('the handset is full', notice)

        photo_alone = self.file('alone.jpg', pattern(3 << 20, 9))
        self.drop(k, photo_alone)
        self.wait_window_cycle(k)
        self.assertFalse(os.path.exists(self.landed('My Pictures\\alone.jpg')))
        self.marker(k)
        self.assertEqual([], self.runs(sim), 'a file that failed is not opened')

        self.drop(k, small)
        h.wait_for(lambda: self.runs(sim), 20, what='the run request of the next drop')
        self.assertEqual(['\\My Documents\\small.txt'], self.runs(sim))
        self.assertEqual(b'small', self.contents('My Documents\\small.txt'))

    def test_ole_drag_reaches_the_same_handler(self):
        server = self.ftp()
        k, sim = self.ip_session()
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        photo = self.file('dragged.jpg', b'dragged')
        answer = self.tool.ask('dragdrop %d "%s"' % (k.view(), winpath(photo)))
        # DROPEFFECT_COPY from the view's drop target, and DoDragDrop's DRAGDROP_S_DROP.
        self.assertEqual('1 00040100', answer)
        self.wait_copy_done(server, 0)
        self.assertEqual(b'dragged', self.contents('My Pictures\\dragged.jpg'), answer)
        h.wait_for(lambda: self.runs(sim), 10, what='the run request')

    def test_twenty_drops_leave_objects_and_threads_flat(self):
        server = self.ftp()
        k, sim = self.ip_session()
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        photo = self.file('photo.jpg', b'p' * 5000)

        def one(n):
            self.drop(k, photo)
            self.wait_copy_done(server, n)
            h.wait_for(lambda: len(self.runs(sim)) == n + 1, 10, what='run request %d' % (n + 1))

        one(0)
        one(1)
        gdi0, user0 = self.desk.gui_objects(k.hwnd)
        threads0 = int(self.tool.ask('threads %d' % k.hwnd))
        for n in range(2, 22):
            one(n)

        def counts():
            return self.desk.gui_objects(k.hwnd) + (int(self.tool.ask('threads %d' % k.hwnd)),)

        # Flat: nothing grows with the drops (a count may fall back from a passing tooltip). The
        # last copy's thread may still be on its way out when its run request arrives: wait until
        # the counts are back, which a leak never is.
        try:
            h.wait_for(lambda: all(now <= then for now, then in zip(counts(), (gdi0, user0, threads0))), 10,
                       what='the counts back where they were')
        except AssertionError:
            pass  # the assertions below say which count grew
        gdi, user, threads = counts()
        self.assertLessEqual(gdi, gdi0, 'GDI objects')
        self.assertLessEqual(user, user0, 'USER objects')
        self.assertLessEqual(threads, threads0, 'threads')


if __name__ == '__main__':
    unittest.main()

"""End-to-end harness: kestrin.exe under Wine in a private Xvfb display, handsim on loopback.

One Desktop per suite: a private copy of the template Wine prefix, its own Xvfb display, a warm
wine server and one long-running helper inside the Wine desktop (tests/e2e/e2e_helper_win.cpp)
that finds windows, posts commands and reads pixels. Each case starts its own Kestrin (a fresh run
folder with the exe and a Kestrin.ini) and its own handsim; everything started is ended by its
process id in clean-up, even when a case fails.

Python 3 standard library only.
"""

import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))

# Numbers the suites share with the program (command ids, its window messages, its dialogs' control
# ids, the wire's message types) are read from the program's own sources, never copied: a definition
# that moves to another file needs only that file added to the lists below. A line gives NAME and an
# integer expression of numbers and names read before it, in any of the forms
#     #define NAME (0x0400 + 99)         constexpr std::uint16_t NAME = 86;         NAME = 3,
# A name the sources do not define fails the suite that asks for it, saying where it was looked for.
COMMAND_SOURCES = ['commands/command_ids.h']
DIALOG_SOURCES = ['app/dialogs_win.h']
WIRE_SOURCES = ['session/wire.h']
WINDOWS_BASES = {'WM_USER': 0x0400, 'WM_APP': 0x8000}  # Windows' own, which the sources build on

_DEFINITION = re.compile(r'^\s*(?:#define\s+(\w+)\s+(.+?)'
                         r'|(?:(?:inline|static)\s+)*constexpr\s+[\w:]+\s+(\w+)\s*=\s*(.+?);'
                         r'|(\w+)\s*=\s*(.+?),)\s*(?://.*)?$')


def _evaluate(expression, known):
    import ast

    def value(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.Name) and node.id in known:
            return known[node.id]
        if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.Sub, ast.BitOr, ast.LShift)):
            left, right = value(node.left), value(node.right)
            return {ast.Add: left + right, ast.Sub: left - right, ast.BitOr: left | right,
                    ast.LShift: left << right}[type(node.op)]
        raise ValueError(expression)
    try:
        unsuffixed = re.sub(r'\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]+\b', r'\1', expression.strip())  # 0x8000u
        return value(ast.parse(unsuffixed, mode='eval').body)
    except (SyntaxError, ValueError):
        return None  # not a number (a string, a type, a call): not one of ours


class SourceNumbers(dict):
    """NAME -> value of every integer definition in the files (relative to the checkout)."""

    def __init__(self, relatives, known=None):
        super().__init__()
        self.relatives = list(relatives)
        scope = dict(known or {})
        for relative in self.relatives:
            with open(os.path.join(ROOT, relative), encoding='utf-8') as f:
                for line in f:
                    m = _DEFINITION.match(line)
                    if not m:
                        continue
                    name, expression = next((m.group(i), m.group(i + 1)) for i in (1, 3, 5) if m.group(i))
                    number = _evaluate(expression, scope)
                    if number is not None:
                        scope[name] = self[name] = number

    def __missing__(self, name):
        raise KeyError('%s is not defined in %s' % (name, ', '.join(self.relatives)))

    def get_all(self, *names):
        return tuple(self[name] for name in names)


def source_numbers(relatives, *names):
    """The values of names, read from the files; fails loudly on a name they do not define."""
    return SourceNumbers(relatives, WINDOWS_BASES).get_all(*names)


COMMAND_IDS = SourceNumbers(COMMAND_SOURCES, WINDOWS_BASES)
DIALOG_IDS = SourceNumbers(DIALOG_SOURCES)
WIRE = SourceNumbers(WIRE_SOURCES)
# The command ids, the program's own window messages and resource ids, its dialogs' control ids and
# the wire's message types, controls, commands and replies, under their own names (h.ID_APP_EXIT,
# h.IDC_IP_MOBILE, h.KV_SCREEN, ...). The wire's input message types are Windows' message numbers
# (WM_KEYDOWN below), which it carries as they are.
globals().update({name: value for name, value in COMMAND_IDS.items()
                  if name.startswith(('ID_', 'WM_', 'TRAY_', 'IDI_', 'IDD_', 'IDR_'))})
globals().update({name: value for name, value in DIALOG_IDS.items() if name.startswith('IDC_')})
globals().update({name: value for name, value in WIRE.items() if name.startswith(('KV_', 'CTRL_', 'CMD_', 'RS_'))})
KVP_VERSION, HEADER_SIZE, CLIP_FORMAT_UNICODE_TEXT = WIRE.get_all('KVP_VERSION', 'kHeaderSize',
                                                                  'kClipFormatUnicodeText')
for _table, _name in ((COMMAND_IDS, 'ID_APP_EXIT'), (COMMAND_IDS, 'WM_SESSION_EVENT'), (DIALOG_IDS, 'IDC_IP_MOBILE'),
                      (WIRE, 'KV_SCREEN'), (WIRE, 'CTRL_TIMEOUT')):
    _table[_name]  # the readers still find what they are for


def __getattr__(name):
    """h.ID_SOMETHING that the sources do not define: say where it was looked for."""
    if name.startswith(('ID_', 'KV_', 'CTRL_', 'CMD_', 'RS_', 'IDI_', 'IDD_', 'IDR_', 'IDC_', 'TRAY_')):
        raise AttributeError('%s is not defined in %s'
                             % (name, ', '.join(COMMAND_SOURCES + DIALOG_SOURCES + WIRE_SOURCES)))
    raise AttributeError("module 'harness' has no attribute %r" % name)


# Windows' own numbers.
WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND, WM_RBUTTONUP = 0x10, 0x111, 0x112, 0x205
WM_KEYDOWN, WM_KEYUP, WM_CHAR = 0x100, 0x101, 0x102
WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MOUSEWHEEL = 0x200, 0x201, 0x202, 0x204, 0x20A
WM_CANCELMODE = 0x1F
SC_MAXIMIZE, SC_CLOSE = 0xF030, 0xF060
WS_CAPTION, WS_EX_TOPMOST = 0x00C00000, 0x8

FRAME_CLASS = 'Kestrin'
VIEW_CLASS = 'KestrinRemoteView'
BALLOON_CLASS = 'KestrinStatusBalloon'


def wait_for(predicate, timeout=10.0, interval=0.05, what='condition', detail=None):
    """Polls predicate until it returns a true value; that value is returned. detail, when given,
    is called on a time-out for what the failure message should add (the state that was seen)."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError('timed out waiting for ' + what + ('' if detail is None else ': ' + detail()))
        time.sleep(interval)


def os_lock_is_stale(lock):
    """True when an X lock file names a process that no longer runs."""
    try:
        with open(lock) as f:
            pid = int(f.read().strip() or 0)
    except (OSError, ValueError):
        return False
    if pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        return False
    return False


# Ports the cases pick for their programs come from a slice of their own, below the range the
# system hands out for bind(0) and outgoing connections (32768 and up). A port picked by bind(0)
# and released is free only for a moment: until the program that is to use it starts, seconds
# later, a passive FTP listener or another suite's pick may take it. Each suite that run.sh starts
# gets a slice by its number (KESTRIN_E2E_SLOT); a suite started by hand takes one by its process.
PORT_BASE, PORT_SLICE, PORT_SLICES = 20000, 500, 25
_port_slot = int(os.environ.get('KESTRIN_E2E_SLOT', os.getpid())) % PORT_SLICES
_port_next = 0


def free_port():
    """A loopback port that nothing holds now and that no earlier call of this suite returned
    (until the slice comes round again)."""
    global _port_next
    for _ in range(PORT_SLICE):
        port = PORT_BASE + _port_slot * PORT_SLICE + _port_next
        _port_next = (_port_next + 1) % PORT_SLICE
        with socket.socket() as s:
            try:
                s.bind(('127.0.0.1', port))
            except OSError:
                continue
            return port
    raise AssertionError('no free port in slice %d' % _port_slot)


MINGW_BUILD = os.environ.get('KESTRIN_MINGW_BUILD', 'build/mingw')


def find_build(*candidates):
    for c in candidates:
        p = os.path.join(ROOT, c)
        if os.path.exists(p):
            return p
    raise FileNotFoundError(' or '.join(candidates))


# --- images -------------------------------------------------------------------------------------

class Image:
    """RGB pixels, top row first."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def to565(self):
        """Each pixel as RGB565: the top bits of each channel, whatever the low bits hold."""
        out = []
        rgb = self.rgb
        for i in range(0, len(rgb), 3):
            out.append(((rgb[i] >> 3) << 11) | ((rgb[i + 1] >> 2) << 5) | (rgb[i + 2] >> 3))
        return out

    def crop(self, left, top, width, height):
        rows = []
        for y in range(top, top + height):
            i = (y * self.width + left) * 3
            rows.append(self.rgb[i:i + width * 3])
        return Image(width, height, b''.join(rows))

    def write_ppm(self, path):
        with open(path, 'wb') as f:
            f.write(b'P6\n%d %d\n255\n' % (self.width, self.height))
            f.write(self.rgb)

    def write_png(self, path):
        raw = b''.join(b'\0' + self.rgb[y * self.width * 3:(y + 1) * self.width * 3] for y in range(self.height))

        def chunk(kind, data):
            c = struct.pack('>I', len(data)) + kind + data
            return c + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
        png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.width, self.height, 8, 2, 0, 0, 0))
        png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
        with open(path, 'wb') as f:
            f.write(png)


def read_ppm(path):
    with open(path, 'rb') as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b'P6', path
    w, h = int(parts[1]), int(parts[2])
    return Image(w, h, parts[4][:w * h * 3])


def read_png(path):
    """8-bit RGB or RGBA, non-interlaced PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat, w = 8, b'', 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and ctype in (2, 6) and interlace == 0
            bpp = 3 if ctype == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = w * bpp
    out, prev, i = bytearray(), bytearray(stride), 0
    for _ in range(h):
        ft, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ft == 1:
                line[x] = (line[x] + a) & 0xFF
            elif ft == 2:
                line[x] = (line[x] + b) & 0xFF
            elif ft == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif ft == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        prev = line
        if bpp == 4:
            out += b''.join(bytes(line[k:k + 3]) for k in range(0, stride, 4))
        else:
            out += line
    return Image(w, h, out)


def scale_nearest(img, factor):
    rows = []
    for y in range(img.height * factor):
        sy = y // factor
        row = bytearray()
        for x in range(img.width):
            row += img.rgb[(sy * img.width + x) * 3:(sy * img.width + x) * 3 + 3] * factor
        rows.append(bytes(row))
    return Image(img.width * factor, img.height * factor, b''.join(rows))


def first_difference(a, b):
    """None when the two images hold the same RGB565 pixels, else a description of the first."""
    if (a.width, a.height) != (b.width, b.height):
        return 'sizes differ: %dx%d vs %dx%d' % (a.width, a.height, b.width, b.height)
    pa, pb = a.to565(), b.to565()
    for i, (x, y) in enumerate(zip(pa, pb)):
        if x != y:
            return 'pixel (%d, %d): %04X vs %04X' % (i % a.width, i // a.width, x, y)
    return None


# --- the Wine desktop -----------------------------------------------------------------------------

def set_log_pixels(prefix, dpi):
    """The DPI Wine gives the monitor, in the prefix's registry files before Wine starts: Wine 8
    reads LogPixels from HKCU\\Control Panel\\Desktop, else from HKLM's current hardware profile
    (Software\\Fonts), where winecfg writes it; both are set."""
    value = '"LogPixels"=dword:%08x' % dpi
    user = os.path.join(prefix, 'user.reg')
    with open(user) as f:
        text = f.read()
    text, n = re.subn(r'^(\[Control Panel\\\\Desktop\] \d+\n(#time=\w+\n)?)', lambda m: m.group(1) + value + '\n',
                      text, count=1, flags=re.M)
    assert n == 1, 'no Control Panel\\Desktop key in ' + user
    with open(user, 'w') as f:
        f.write(text)
    system = os.path.join(prefix, 'system.reg')
    with open(system) as f:
        text = f.read()
    text, n = re.subn(r'(\[System\\\\CurrentControlSet\\\\Hardware Profiles\\\\Current\\\\Software\\\\Fonts\][^\[]*?)"LogPixels"=dword:[0-9a-f]+',
                      lambda m: m.group(1) + value, text, count=1)
    assert n == 1, 'no LogPixels in the hardware profile of ' + system
    with open(system, 'w') as f:
        f.write(text)


class Desktop:
    """A private Wine prefix on a private Xvfb display, with the helper running inside."""

    def __init__(self, name='e2e', screen='1280x1024x24', wine_desktop=None, dpi=None):
        helper = find_build(MINGW_BUILD + '/tests/e2e/kestrin_e2e_helper.exe')
        self.screen = screen  # the Xvfb screen: WIDTHxHEIGHTxDEPTH
        self.wine_desktop = wine_desktop  # WIDTHxHEIGHT of Wine's desktop, None: the template's
        self.dpi = dpi  # the monitor's DPI (Wine's LogPixels), None: the template's 96
        self.tmp = tempfile.mkdtemp(prefix='kestrin-%s.' % name)
        self.procs = []  # everything we started, ended by id in close()
        self.helper = None
        self.wineserver_started = False
        try:
            self._start(helper)
        except BaseException:
            self.close()  # a desktop that failed to come up leaves nothing running
            raise

    def _start(self, helper):
        self.env = dict(os.environ)
        self.env['PATH'] = '/usr/lib/wine:' + self.env.get('PATH', '')
        self.env['WINEDEBUG'] = '-all'
        self.env['WINEDLLOVERRIDES'] = 'mscoree,mshtml='
        self.prefix = os.path.join(self.tmp, 'prefix')
        template = os.environ.get('KESTRIN_WINE_TEMPLATE', os.path.join(ROOT, 'build', 'wine-template'))
        if not os.path.exists(os.path.join(template, '.ready')):
            subprocess.run(['bash', '-c', 'source "%s/scripts/wine-env.sh" && kestrin_wine_template' % ROOT],
                           check=True, env=self.env)
        subprocess.run(['cp', '-a', template, self.prefix], check=True)
        if self.wine_desktop:
            # In the registry file itself: any Wine process started to change it would bring the
            # desktop up at the old size first.
            reg = os.path.join(self.prefix, 'user.reg')
            with open(reg) as f:
                text = f.read()
            text = re.sub(r'^"Kestrin"="\d+x\d+"$', '"Kestrin"="%s"' % self.wine_desktop, text, flags=re.M)
            with open(reg, 'w') as f:
                f.write(text)
        if self.dpi:
            set_log_pixels(self.prefix, self.dpi)
        self.env['WINEPREFIX'] = self.prefix
        self.display = self._start_xvfb()
        self.env['DISPLAY'] = ':%d' % self.display
        devnull = subprocess.DEVNULL
        subprocess.run(['wineserver', '-p'], env=self.env, check=True)
        self.wineserver_started = True
        subprocess.run(['wine64', 'cmd', '/c', 'exit'], env=self.env, stdin=devnull, stdout=devnull, stderr=devnull)
        self.helper = subprocess.Popen(['wine64', helper], env=self.env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=devnull, text=True, encoding='utf-8')
        self.procs.append(self.helper)
        self.ask('find Shell_TrayWnd')  # the helper answers once Wine's desktop is up

    @staticmethod
    def _is_xvfb(p):
        return bool(p.args) and p.args[0] == 'Xvfb'

    def _start_xvfb(self):
        # Suites start side by side: a display is ours only once its lock file names our server
        # (two servers started for the same number at once both live for a moment).
        for n in range(90 + os.getpid() % 50, 400):
            lock = '/tmp/.X%d-lock' % n
            if os_lock_is_stale(lock):
                # A server that died without its clean-up (killed, say) leaves its lock and
                # socket behind; they would hold the number for ever.
                for path in (lock, '/tmp/.X11-unix/X%d' % n):
                    try:
                        os.remove(path)
                    except OSError:
                        pass
            if os.path.exists(lock) or os.path.exists('/tmp/.X11-unix/X%d' % n):
                continue
            p = subprocess.Popen(['Xvfb', ':%d' % n, '-screen', '0', self.screen, '-nolisten', 'tcp'],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.monotonic() + 10
            owner = None
            while time.monotonic() < end and p.poll() is None:
                try:
                    with open(lock) as f:
                        owner = int(f.read().strip() or 0)
                except (OSError, ValueError):
                    owner = None
                if owner is not None and owner != p.pid:
                    break  # another server holds it
                if owner == p.pid and os.path.exists('/tmp/.X11-unix/X%d' % n):
                    self.procs.append(p)
                    return n
                time.sleep(0.05)
            if p.poll() is None:
                p.kill()
            p.wait()
        raise RuntimeError('no free X display')

    def ask(self, line):
        self.helper.stdin.write(line + '\n')
        self.helper.stdin.flush()
        answer = self.helper.stdout.readline()
        if not answer:
            raise RuntimeError('the helper ended')
        answer = answer.rstrip('\n').replace('\x1f', '\n')
        if not answer.startswith('ok'):
            raise RuntimeError('%s: %s' % (line, answer))
        return answer[3:] if len(answer) > 3 else ''

    # Window helpers.
    def find(self, cls, title=None):
        return int(self.ask('find %s' % cls if title is None else 'find %s "%s"' % (cls, title)))

    def find_shown(self, cls, title=None):
        """The window once it is visible, else 0. A dialog box exists before its initialisation has
        run (which fills its controls, centres and activates it) and is shown only after it."""
        hwnd = self.find(cls, title)
        try:
            return hwnd if hwnd and self.rect(hwnd)['visible'] else 0
        except RuntimeError:  # closed again between the two questions
            return 0

    def child(self, hwnd, cls, n=0):
        return int(self.ask('child %d %s %d' % (hwnd, cls, n)))

    def rect(self, hwnd):
        v = [int(x) for x in self.ask('rect %d' % hwnd).split()]
        return {'window': tuple(v[0:4]), 'client': tuple(v[4:8]), 'visible': bool(v[8]),
                'iconic': bool(v[9]), 'zoomed': bool(v[10]), 'style': v[11], 'exstyle': v[12]}

    def text(self, hwnd):
        return self.ask('text %d' % hwnd)

    def post(self, hwnd, msg, wparam=0, lparam=0):
        self.ask('post %d %d %d %d' % (hwnd, msg, wparam, lparam))

    def send(self, hwnd, msg, wparam=0, lparam=0):
        return int(self.ask('send %d %d %d %d' % (hwnd, msg, wparam, lparam)))

    def command(self, hwnd, cid):
        self.ask('command %d %d' % (hwnd, cid))

    def capture(self, hwnd):
        """The client area of a window, read from its window DC (a top-level window's DC: Wine
        gives child windows' DCs no pixels of their own to read, so a child is cut out of its
        top-level window's client area)."""
        top = int(self.ask('toplevel %d' % hwnd))
        if top and top != hwnd:
            img = self._capture(top)
            c, tc = self.rect(hwnd)['client'], self.rect(top)['client']
            return img.crop(c[0] - tc[0], c[1] - tc[1], c[2] - c[0], c[3] - c[1])
        return self._capture(hwnd)

    def _capture(self, hwnd):
        path = os.path.join(self.tmp, 'capture.ppm')
        winpath = 'Z:' + path.replace('/', '\\')
        self.ask('capture %d "%s"' % (hwnd, winpath))
        return read_ppm(path)

    def capture_screen(self, left, top, right, bottom):
        path = os.path.join(self.tmp, 'screen.ppm')
        self.ask('capturescreen %d %d %d %d "%s"' % (left, top, right, bottom, 'Z:' + path.replace('/', '\\')))
        return read_ppm(path)

    def gui_objects(self, hwnd):
        """GDI and USER objects of the window's process: the platform's count, or where it has
        none (Wine reports 0) the frame's own count."""
        gdi, user = (int(x) for x in self.ask('gui %d' % hwnd).split())
        if gdi == 0 and user == 0:
            gdi, user = (int(x) for x in self.ask('guiself %d' % hwnd).split())
        return gdi, user

    def xdotool(self, *args):
        """Real input into the Wine desktop on this suite's display."""
        subprocess.run(['xdotool'] + [str(a) for a in args], env=self.env, check=True)

    def keyboard_to(self, hwnd, timeout=10):
        """Waits until real key presses reach hwnd: Wine has it in front and its thread's keyboard
        focus is on it or one of its children (the foreground changes before the focus does)."""
        wait_for(lambda: int(self.ask('foreground')) == hwnd, timeout, what='the window in front')

        def focused():
            f = int(self.ask('focus %d' % hwnd))
            return f != 0 and (f == hwnd or int(self.ask('toplevel %d' % f)) == hwnd)
        wait_for(focused, timeout, what='the keyboard focus in the window')

    def pointer_to(self, x, y, timeout=10):
        """Moves the X pointer to (x, y) and waits until Wine has taken the motion: a click sent
        before that may go astray."""
        self.xdotool('mousemove', x, y)
        wait_for(lambda: self.ask('getcursor') == '%d %d' % (x, y), timeout, 0.02,
                 what='the pointer at (%d, %d) in Wine' % (x, y))

    def popup_menu(self):
        return int(self.ask('popupmenu'))

    def balloon_text(self):
        h = self.find(BALLOON_CLASS)
        return self.text(h) if h else None

    def wait_balloon(self, text, timeout=10.0):
        return wait_for(lambda: self.balloon_text() == text, timeout, 0.02, 'the balloon text %r' % text)

    def close(self):
        for p in reversed(self.procs):
            if self._is_xvfb(p):
                continue  # below, after the wine server
            if p.poll() is None:
                try:
                    if p is self.helper:
                        p.stdin.write('quit\n')
                        p.stdin.flush()
                        p.wait(timeout=3)
                except Exception:
                    pass
            if p.poll() is None:
                p.kill()
            try:
                p.wait(timeout=5)
            except Exception:
                pass
        if self.wineserver_started:  # only the server of our own prefix
            subprocess.run(['wineserver', '-k'], env=self.env, stderr=subprocess.DEVNULL)
        # Xvfb is ended last, by its id, and asked first: ended so, it removes its lock file, which
        # would otherwise keep its display number from later suites.
        for p in self.procs:
            if self._is_xvfb(p) and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


# --- the program and the handset ----------------------------------------------------------------

class Kestrin:
    """kestrin.exe in a run folder of its own, with its settings file."""

    def __init__(self, desktop, settings, args=(), folder=None, wait_window=True):
        self.d = desktop
        self.folder = folder or tempfile.mkdtemp(prefix='run.', dir=desktop.tmp)
        exe = find_build(MINGW_BUILD + '/app/kestrin.exe')
        if not os.path.exists(os.path.join(self.folder, 'kestrin.exe')):
            # Never over a copy that runs: Wine maps the file it executes.
            shutil.copy(exe, os.path.join(self.folder, 'kestrin.exe'))
        self.ini = os.path.join(self.folder, 'Kestrin.ini')
        if settings is not None:
            with open(self.ini, 'w', newline='\r\n') as f:
                f.write('[Varlo]\n')
                for k, v in settings.items():
                    f.write('%s=%s\n' % (k, v))
        if wait_window:
            # A frame left from an earlier case would be found instead of this one's.
            wait_for(lambda: not desktop.find(FRAME_CLASS), 15, 0.1, 'the earlier frame to go')
        self.proc = subprocess.Popen(['wine64', os.path.join(self.folder, 'kestrin.exe')] + list(args),
                                     cwd=self.folder, env=desktop.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desktop.procs.append(self.proc)
        self.hwnd = 0
        if wait_window:
            self.hwnd = wait_for(lambda: self.d.find(FRAME_CLASS), 20, 0.1, 'the frame window')
            # The window exists from the middle of the frame's creation; start-up goes on after it
            # (the frame hides itself, which a session open by then would hear of). A sent
            # message is answered only once the program runs its message loop.
            wait_for(self.answers, 20, 0.05, 'the frame in its message loop')

    def answers(self):
        try:
            self.d.send(self.hwnd, 0, 0, 0)  # WM_NULL
            return True
        except RuntimeError:
            return False

    def view(self):
        return self.d.child(self.hwnd, VIEW_CLASS)

    def rebar(self):
        return self.d.child(self.hwnd, 'ReBarWindow32')

    def command(self, cid):
        self.d.command(self.hwnd, cid)

    def rect(self):
        return self.d.rect(self.hwnd)

    def visible(self):
        return self.d.rect(self.hwnd)['visible']

    def settings(self):
        """Kestrin.ini as a dict (keys as written)."""
        out = {}
        if os.path.exists(self.ini):
            with open(self.ini, encoding='latin-1') as f:
                for line in f:
                    if '=' in line:
                        k, v = line.strip().split('=', 1)
                        out[k] = v
        return out

    def wait_exit(self, timeout=15):
        end = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > end:
                raise AssertionError('kestrin.exe did not end')
            time.sleep(0.05)
        return self.proc.returncode

    def stop(self):
        if self.proc.poll() is None and self.hwnd:
            try:
                self.command(ID_APP_EXIT)
                self.wait_exit(10)
            except Exception:
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Handsim:
    """The simulated handset on loopback, with its JSON log, PNG dump and control channel."""

    def __init__(self, desktop, road, port, *extra, host='127.0.0.1'):
        exe = os.environ.get('KESTRIN_HANDSIM') or find_build('build/native-debug/tools/handsim/handsim',
                                                              'build/native-release/tools/handsim/handsim')
        self.tmp = tempfile.mkdtemp(prefix='handsim.', dir=desktop.tmp)
        self.log_path = os.path.join(self.tmp, 'log.jsonl')
        self.dump_path = os.path.join(self.tmp, 'screen.png')
        addr = '%s:%d' % (host, port)
        args = [exe, '--listen' if road == 'listen' else '--connect', addr, '--log', self.log_path,
                '--dump', self.dump_path, '--control', '0', '--clock', '12:00'] + list(extra)
        if road == 'connect' and '--retry' not in extra:
            args += ['--retry', '100']
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        desktop.procs.append(self.proc)
        self.control_port = None
        while self.control_port is None:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError('handsim ended before its control port was known')
            if 'control on' in line:
                self.control_port = int(line.rsplit(':', 1)[1])
        # Keep reading its output so it never blocks on a full pipe.
        import threading
        threading.Thread(target=lambda: [None for _ in self.proc.stdout], daemon=True).start()

    def log(self):
        if not os.path.exists(self.log_path):
            return []
        out = []
        with open(self.log_path) as f:
            for line in f:
                line = line.strip()
                if line:
                    try:
                        out.append(json.loads(line))
                    except ValueError:
                        pass  # a line being written
        return out

    def received(self, type_=None, param=None):
        return [e for e in self.log() if e.get('dir') == 'in' and (type_ is None or e.get('type') == type_)
                and (param is None or e.get('param') == param)]

    def sent(self, type_=None):
        return [e for e in self.log() if e.get('dir') == 'out' and (type_ is None or e.get('type') == type_)]

    def events(self, name):
        return [e for e in self.log() if e.get('event') == name]

    def control(self, line):
        with socket.create_connection(('127.0.0.1', self.control_port), timeout=10) as s:
            s.sendall((line + '\n').encode())
            buf = b''
            while not buf.endswith(b'\n'):
                chunk = s.recv(4096)
                if not chunk:
                    break
                buf += chunk
        answer = buf.decode().strip()
        if not answer.startswith('ok'):
            raise RuntimeError('handsim %s: %s' % (line, answer))
        return answer[3:]

    def status(self):
        return json.loads(self.control('status'))

    def screen(self):
        path = os.path.join(self.tmp, 'now.png')
        self.control('dump ' + path)
        return read_png(path)

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.control('quit')
                self.proc.wait(timeout=5)
            except Exception:
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# --- a suite ------------------------------------------------------------------------------------

class Suite(unittest.TestCase):
    """The cases of one suite on one Desktop (desktop_name), each with ports of its own. What a case
    starts through kestrin() and handsim() is stopped after it, the newest first.
    settings_defaults: the suite's own ini keys on top of the ones every case writes."""

    desktop_name = 'e2e'
    settings_defaults = {}
    desk = None

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(cls.desktop_name)

    @classmethod
    def tearDownClass(cls):
        if cls.desk:
            cls.desk.close()

    def setUp(self):
        self.started = []
        self.port = free_port()
        self.mobile_port = free_port()

    def tearDown(self):
        for p in reversed(self.started):
            p.stop()

    def settings(self, **over):
        s = {'Port_Desktop': self.port, 'Port_Mobile': self.mobile_port, 'AutoConnect': 0, 'TopMost': 0}
        s.update(self.settings_defaults)
        s.update(over)
        return s

    def kestrin(self, **over):
        k = Kestrin(self.desk, self.settings(**over))
        self.started.append(k)
        return k

    def handsim(self, road, port, *extra, host='127.0.0.1'):
        s = Handsim(self.desk, road, port, *extra, host=host)
        self.started.append(s)
        return s

    def view_size(self, k):
        r = self.desk.rect(k.view())['client']
        return r[2] - r[0], r[3] - r[1]

    def wait_view(self, k, size):
        wait_for(lambda: self.view_size(k) == size, 10, what='a view of %dx%d' % size)

    def session(self, *handsim_extra, **over):
        """Kestrin with a session through the listening road: handsim connects to it, and the
        settings burst has arrived. The window stays in the tray."""
        k = self.kestrin(**over)
        sim = self.handsim('connect', self.port, *handsim_extra)
        # A bound for a loaded machine: the program, Wine and handsim all start here.
        wait_for(lambda: sim.received(KV_CONTROL, CTRL_TIMEOUT), 30, what='the settings burst')
        return k, sim

    def connected(self, *handsim_extra, **over):
        """A session as session() makes it, with the window opened."""
        k, sim = self.session(*handsim_extra, **over)
        k.command(ID_OPEN)
        wait_for(k.visible, 10, what='the window')
        return k, sim

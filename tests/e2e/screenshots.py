"""Writes the documentation's screenshots: docs/main-window.png (the window with a session at
100 %), docs/tray-menu.png (the tray menu opened over the notification area),
docs/skinned-window.png (the window in the skin chosen for the handset, cut to its shape) and
docs/brelt-window.png (the file browser on a handset's files served by pyftpdlib).

    KESTRIN_MINGW_BUILD=build/mingw python3 tests/e2e/screenshots.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

DOCS = os.path.join(h.ROOT, 'docs')


def main():
    desk = h.Desktop('shots')
    k = sim = None
    try:
        port = h.free_port()
        k = h.Kestrin(desk, {'Port_Desktop': port, 'AutoConnect': 0, 'TopMost': 0, 'xpos': 120, 'ypos': 60})
        sim = h.Handsim(desk, 'connect', port, '--retry', '100')
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 20, what='a session')
        sim.control('text Hello from the desktop')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        h.wait_for(lambda: not desk.find(h.BALLOON_CLASS), 10, what='the balloon to go')
        time.sleep(0.5)
        l, t, r, b = k.rect()['window']
        os.makedirs(DOCS, exist_ok=True)
        desk.capture_screen(l, t, r, b).write_png(os.path.join(DOCS, 'main-window.png'))

        desk.ask('cursor 1000 740')
        desk.post(k.hwnd, h.WM_TRAY_NOTIFY, h.TRAY_ICON_ID, h.WM_RBUTTONUP)
        menu = h.wait_for(lambda: desk.ask('popupmenu') != '0' and int(desk.ask('popupmenu')), 10,
                          what='the tray menu')
        time.sleep(0.5)
        ml, mt, mr, mb = desk.rect(menu)['window']
        desk.capture_screen(max(0, ml - 20), max(0, mt - 20), 1024, 768).write_png(os.path.join(DOCS, 'tray-menu.png'))
        desk.post(k.hwnd, h.WM_CANCELMODE)
        k.stop()
        sim.stop()

        # The skin that fits the handset, chosen without a SkinFile.
        folder = tempfile.mkdtemp(prefix='run.', dir=desk.tmp)
        shutil.copytree(h.find_build(h.MINGW_BUILD + '/app/skins'), os.path.join(folder, 'skins'))
        port = h.free_port()
        k = h.Kestrin(desk, {'Port_Desktop': port, 'AutoConnect': 0, 'TopMost': 0, 'xpos': 120, 'ypos': 60,
                             'ShowSkin': 1, 'ShowMenu': 0, 'SkinFile': ''}, folder=folder)
        sim = h.Handsim(desk, 'connect', port, '--retry', '100')
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 20, what='a session')
        sim.control('text Hello from the desktop')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the skinned window')
        h.wait_for(lambda: not desk.find(h.BALLOON_CLASS), 10, what='the balloon to go')
        desk.ask('cursor 1000 740')
        time.sleep(0.5)
        l, t, r, b = k.rect()['window']
        desk.capture_screen(max(0, l - 12), max(0, t - 12), min(1024, r + 12), min(748, b + 12)).write_png(
            os.path.join(DOCS, 'skinned-window.png'))
        print('wrote docs/main-window.png, docs/tray-menu.png and docs/skinned-window.png')
        brelt_shot(desk)
        print('wrote docs/brelt-window.png')
    finally:
        for p in (sim, k):
            if p:
                p.stop()
        desk.close()


def brelt_shot(desk):
    import brelt_browse as b
    home = os.path.join(desk.tmp, 'handset-files')
    files = {'My Documents/Notes.txt': 2400, 'My Documents/Report 2026.doc': 81920,
             'My Documents/Фото/IMG_0001.jpg': 1234567, 'My Documents/Фото/IMG_0002.jpg': 987654,
             'My Documents/Recording 1.wav': 4403200, 'My Documents/Café menu.txt': 120,
             'My Documents/My Pictures/x.bmp': 10, 'My Documents/Templates/a.txt': 1}
    for name, size in files.items():
        path = os.path.join(home, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.truncate(size)
    srv = subprocess.Popen(['/usr/bin/python3', '-c', b.SERVER, home, '127.0.0.2', '0'],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    p = None
    try:
        port = int(srv.stdout.readline())
        run = tempfile.mkdtemp(prefix='run.', dir=desk.tmp)
        shutil.copy(h.find_build(h.MINGW_BUILD + '/app/brelt.exe'), run)
        with open(os.path.join(run, 'sec.ini'), 'w', newline='\r\n') as f:
            f.write('[Varlo]\npass=pw\n')
        p = subprocess.Popen(['wine64', os.path.join(run, 'brelt.exe'), '127.0.0.2:%d' % port], cwd=run,
                             env=desk.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        hwnd = h.wait_for(lambda: desk.find(b.BRELT_CLASS), 20, 0.1, 'the browser')
        bar = h.wait_for(lambda: desk.child(hwnd, 'msctls_statusbar32'), 20, 0.05, 'the status line')
        h.wait_for(lambda: desk.ask('gettext %d' % bar) == '1 item', 20, 0.05, 'the root')
        edit = desk.child(hwnd, 'Edit')
        desk.ask('settext %d "/My Documents"' % edit)
        desk.post(edit, h.WM_KEYDOWN, b.VK_RETURN, 1)
        h.wait_for(lambda: desk.ask('gettext %d' % bar) == '7 items', 20, 0.05, 'the folder')
        time.sleep(0.5)
        l, t, r, bottom = desk.rect(hwnd)['window']
        desk.capture_screen(l, t, r, bottom).write_png(os.path.join(DOCS, 'brelt-window.png'))
        desk.post(hwnd, h.WM_CLOSE)
        p.wait(10)
    finally:
        if p and p.poll() is None:
            p.kill()
        srv.terminate()
        srv.wait()


if __name__ == '__main__':
    main()

"""Writes the documentation's screenshots: docs/main-window.png (the window with a session at
100 %) and docs/tray-menu.png (the tray menu opened over the notification area).

    KESTRIN_MINGW_BUILD=build/mingw python3 tests/e2e/screenshots.py
"""

import os
import sys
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
        desk.post(k.hwnd, h.WM_TRAY_NOTIFY, 1000, h.WM_RBUTTONUP)
        menu = h.wait_for(lambda: desk.ask('popupmenu') != '0' and int(desk.ask('popupmenu')), 10,
                          what='the tray menu')
        time.sleep(0.5)
        ml, mt, mr, mb = desk.rect(menu)['window']
        desk.capture_screen(max(0, ml - 20), max(0, mt - 20), 1024, 768).write_png(os.path.join(DOCS, 'tray-menu.png'))
        desk.post(k.hwnd, h.WM_CANCELMODE)
        print('wrote docs/main-window.png and docs/tray-menu.png')
    finally:
        for p in (sim, k):
            if p:
                p.stop()
        desk.close()


if __name__ == '__main__':
    main()

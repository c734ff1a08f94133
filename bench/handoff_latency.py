"""The pointer hand-off's latency under Wine: from an X motion (xdotool) to handsim receiving the
motion message, with the pointer on the handset, against a baseline of the same run: the same X
motion reaching a plain Wine window as WM_MOUSEMOVE (the part of the road Kestrin does not own).
Run by scripts/bench-handoff.sh after the builds; prints the median and the 95th percentile.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
import harness as h  # noqa: E402

ROUNDS = int(os.environ.get('HANDOFF_BENCH_ROUNDS', '200'))
# Steps of more than 50 pixels: the drag throttle sends them at once.
POINTS = [(40, 100), (140, 200)]


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def report(name, ms):
    print('  %-44s median %7.2f ms   p95 %7.2f ms   (%d motions)' % (name, statistics.median(ms), pct(ms, 95), len(ms)))


def baseline(desk):
    exe = h.find_build(h.MINGW_BUILD + '/tests/e2e/kestrin_click_counter.exe')
    p = subprocess.Popen(['wine64', exe, '0', '0', '400', '400', 'moves'], env=desk.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    desk.procs.append(p)
    assert p.stdout.readline().strip() == 'ready'
    seen = []
    cond = threading.Condition()

    def reader():
        for line in p.stdout:
            if line.startswith('move'):
                with cond:
                    seen.append((time.monotonic(), tuple(int(v) for v in line.split()[1:3])))
                    cond.notify_all()
    threading.Thread(target=reader, daemon=True).start()
    ms = []
    for i in range(ROUNDS + 5):
        x, y = POINTS[i % 2]
        with cond:
            mark = len(seen)
        t0 = time.monotonic()
        desk.xdotool('mousemove', x, y)
        with cond:
            ok = cond.wait_for(lambda: any(pt == (x, y) for _, pt in seen[mark:]), 5)
            t1 = next(t for t, pt in seen[mark:] if pt == (x, y)) if ok else None
        if t1 is not None and i >= 5:
            ms.append((t1 - t0) * 1000)
    p.kill()
    p.wait()
    return ms


def through_kestrin(desk):
    port = h.free_port()
    folder = tempfile.mkdtemp(prefix='run.', dir=desk.tmp)
    shutil.copy(h.find_build(h.MINGW_BUILD + '/modules/pelto/pelto.dll'), folder)
    k = h.Kestrin(desk, {'Port_Desktop': port, 'Port_Mobile': h.free_port(), 'AutoConnect': 0, 'Zoom': 100,
                         'Side': 1, 'xpos': 300, 'ypos': 100}, folder=folder)
    sim = h.Handsim(desk, 'connect', port)
    try:
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the session')
        desk.xdotool('mousemove', 400, 384)
        time.sleep(0.3)
        desk.xdotool('mousemove', 0, 384)
        h.wait_for(lambda: 1 in [e['value'] for e in sim.received(h.KV_CONTROL, h.CTRL_VIEWSTATE)], 10,
                   what='the hand-over')
        log = open(sim.log_path)
        log.seek(0, os.SEEK_END)
        buf = ''
        ms = []
        for i in range(ROUNDS + 5):
            x, y = POINTS[i % 2]
            t0 = time.monotonic()
            desk.xdotool('mousemove', x, y)
            end = t0 + 5
            got = None
            while got is None and time.monotonic() < end:
                chunk = log.read()
                if not chunk:
                    time.sleep(0.0005)
                    continue
                buf += chunk
                lines = buf.split('\n')
                buf = lines.pop()
                for line in lines:
                    try:
                        e = json.loads(line)
                    except ValueError:
                        continue
                    if e.get('dir') == 'in' and e.get('type') == 0x200 and (e.get('param'), e.get('value')) == (x, y):
                        got = time.monotonic()
            if got is not None and i >= 5:
                ms.append((got - t0) * 1000)
        return ms
    finally:
        sim.stop()
        k.stop()


def main():
    desk = h.Desktop('handoff-bench')
    try:
        base = baseline(desk)
        handset = through_kestrin(desk)
    finally:
        desk.close()
    print('X motion (xdotool) to delivery, ms:')
    report('baseline: a plain Wine window, WM_MOUSEMOVE', base)
    report('on the handset: handsim receives WM_MOUSEMOVE', handset)
    print('  Kestrin\'s part (median difference)             %7.2f ms' % (statistics.median(handset) - statistics.median(base)))


if __name__ == '__main__':
    main()

"""Kestrin under Wine against handsim: what painting the handset screen costs, and how fast a click
reaches the handset meanwhile. Run by scripts/bench-e2e.sh; prints a table, asserts nothing.

For each screen size and zoom, two sessions in the same run: the still screen (the baseline) and
handsim animating its square at 60 frames a second. For each: the frames handsim sent and the
paints the view made per second; the CPU of Kestrin's UI thread, of the whole kestrin.exe process
(every thread, from /proc: their run times) and of the prefix's wine server over a few seconds,
with every thread's share (the Linux thread id, in order of creation: the UI thread first); the
time from an X click (xdotool) to handsim's receipt of WM_LBUTTONDOWN, median and 95th percentile,
on the monotonic clock that handsim stamps its log with; and the view's own time from each
pointer message (the presses, a drag of 60 pixels, the releases) to the return of the send it
caused. Then the update rate with no frame limit at 240x320.

  python3 bench/e2e_display.py [--exe path/to/kestrin.exe] [--sizes 240x320,...] [--zooms 100,50]
                               [--clicks N] [--seconds S] [--label TEXT]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
os.chdir(ROOT)
import harness as h  # noqa: E402

WM_APP = 0x8000
MSG_PAINT_COUNT = WM_APP + 0x33
MSG_INPUT_TIMES = WM_APP + 0x34
LDOWN = 0x201


def process_of(prefix, name=b'kestrin.exe'):
    """The Linux pid of a process in our Wine prefix (the newest with `name` in its command line)."""
    best = None
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                cmd = f.read()
            if name not in cmd.lower():
                continue
            with open('/proc/%s/environ' % pid, 'rb') as f:
                env = f.read().split(b'\0')
            if ('WINEPREFIX=%s' % prefix).encode() not in env:
                continue
            best = int(pid) if best is None else max(best, int(pid))
        except OSError:
            continue
    return best


def thread_times(pid):
    """{tid: (name, run time in ns)} for every thread of pid."""
    out = {}
    base = '/proc/%d/task' % pid
    for tid in os.listdir(base):
        try:
            with open('%s/%s/comm' % (base, tid)) as f:
                name = f.read().strip()
            with open('%s/%s/schedstat' % (base, tid)) as f:
                ns = int(f.read().split()[0])
            out[int(tid)] = (name, ns)
        except OSError:
            continue
    return out


class LogTail:
    """New lines of handsim's log as they are written."""

    def __init__(self, path):
        self.path = path
        self.pos = 0
        self.partial = ''

    def lines(self):
        try:
            with open(self.path) as f:
                f.seek(self.pos)
                data = f.read()
                self.pos = f.tell()
        except OSError:
            return []
        data = self.partial + data
        parts = data.split('\n')
        self.partial = parts.pop()
        out = []
        for p in parts:
            if p.strip():
                try:
                    out.append(json.loads(p))
                except ValueError:
                    pass
        return out


def percentile(values, q):
    v = sorted(values)
    if not v:
        return float('nan')
    i = min(len(v) - 1, max(0, int(round(q * (len(v) - 1)))))
    return v[i]


def measure(desk, exe, port, size, zoom, animate, fps, seconds, clicks):
    folder = tempfile.mkdtemp(prefix='run.', dir=desk.tmp)
    shutil.copy(exe, os.path.join(folder, 'kestrin.exe'))
    settings = {'Port_Desktop': port, 'Port_Mobile': h.free_port(), 'AutoConnect': 0, 'TopMost': 0, 'Zoom': zoom,
                'ScaleFilter': 1, 'xpos': 0, 'ypos': 0}
    k = h.Kestrin(desk, settings, folder=folder)
    extra = ['--size', size, '--fps', str(fps)] + (['--animate'] if animate else [])
    sim = h.Handsim(desk, 'connect', port, *extra)
    try:
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 30, what='the settings burst')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 15, what='the window')
        view = k.view()
        pid = process_of(desk.prefix)
        server = process_of(desk.prefix, b'wineserver')
        time.sleep(1.5)  # the window settles, the first key image is drawn

        # CPU and rates over `seconds`, with no input.
        def paints():
            try:
                return desk.send(view, MSG_PAINT_COUNT)
            except RuntimeError:
                return 0

        def input_times(percent, forget=False):
            """The view's times from a pointer message to the return of its send, in ms."""
            try:
                return desk.send(view, MSG_INPUT_TIMES, percent, 1 if forget else 0) / (1.0 if percent == 0 else 1000.0)
            except RuntimeError:
                return float('nan')
        s0 = sim.status()
        p0 = paints()
        t0 = thread_times(pid)
        v0 = sum(ns for _, ns in thread_times(server).values()) if server else 0
        w0 = time.monotonic()
        time.sleep(seconds)
        w1 = time.monotonic()
        t1 = thread_times(pid)
        v1 = sum(ns for _, ns in thread_times(server).values()) if server else 0
        p1 = paints()
        s1 = sim.status()
        wall = (w1 - w0) * 1e9
        threads = []
        for tid, (name, ns) in t1.items():
            before = t0.get(tid, (name, 0))[1]
            threads.append((tid, name, 100.0 * (ns - before) / wall))
        threads.sort(key=lambda t: -t[2])
        ui = [t for t in threads if t[0] == pid]
        frames = ((s1['keyImages'] + s1['deltas']) - (s0['keyImages'] + s0['deltas'])) / (w1 - w0)
        drawn = (p1 - p0) / (w1 - w0)

        # Clicks: the pointer rests on the view, the click goes, the handset's receipt is awaited.
        r = desk.rect(view)['client']
        vw, vh = r[2] - r[0], r[3] - r[1]
        tail = LogTail(sim.log_path)
        tail.lines()
        latencies = []
        # One xdotool for all the input, reading its commands as they come: starting a process
        # per click would add its start-up to every figure.
        xdo = subprocess.Popen(['xdotool', '-'], stdin=subprocess.PIPE, env=desk.env, text=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def x11(line):
            xdo.stdin.write(line + '\n')
            xdo.stdin.flush()
        x11('mousemove %d %d' % (r[0] + min(vw - 1, 10), r[1] + min(vh - 1, 40)))
        time.sleep(0.3)
        x11('click 1')  # brings the frame to the front; not counted
        time.sleep(0.5)
        tail.lines()
        input_times(0, True)
        for i in range(clicks):
            x = r[0] + min(vw - 1, 10 + (i * 37) % max(1, min(vw, 1000) - 20))
            y = r[1] + min(vh - 1, 40 + (i * 53) % max(1, min(vh, 1000) - 80))
            x11('mousemove %d %d' % (x, y))
            time.sleep(0.15)
            tail.lines()
            sent_us = time.monotonic_ns() // 1000
            x11('mousedown 1')
            got = None
            end = time.monotonic() + 5
            while got is None and time.monotonic() < end:
                for e in tail.lines():
                    if e.get('dir') == 'in' and e.get('type') == LDOWN and 'us' in e:
                        got = e['us']
                        break
                else:
                    time.sleep(0.002)
            if got is not None:
                # A drag by more than the throttle's 50 pixels: the motion goes at once.
                x11('mousemove_relative -- %d 0' % (60 if x + 60 < r[2] else -60))
                time.sleep(0.05)
            x11('mouseup 1')
            if got is not None:
                latencies.append((got - sent_us) / 1000.0)
            elif os.environ.get('BENCH_DEBUG'):
                print('no WM_LBUTTONDOWN for the click at %d,%d (view at %s)' % (x, y, r), flush=True)
        xdo.stdin.close()
        xdo.wait()
        time.sleep(0.2)
        sends = (input_times(0), input_times(50), input_times(95))
        if os.environ.get('BENCH_DEBUG'):
            print('clicks (ms): %s' % ' '.join('%.1f' % v for v in sorted(latencies)), flush=True)
        return {'server': 100.0 * (v1 - v0) / wall, 'threads': threads, 'ui': ui[0][2] if ui else float('nan'),
                'process': sum(t[2] for t in threads), 'frames': frames, 'drawn': drawn, 'clicks': latencies,
                'sends': sends}
    finally:
        sim.stop()
        k.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--exe', default=os.path.join(ROOT, h.MINGW_BUILD, 'app', 'kestrin.exe'))
    ap.add_argument('--sizes', default='240x320,480x640,1080x1920,1440x3040')
    ap.add_argument('--zooms', default='100,50')
    ap.add_argument('--clicks', type=int, default=20)
    ap.add_argument('--seconds', type=float, default=4.0)
    ap.add_argument('--label', default='')
    args = ap.parse_args()

    desk = h.Desktop('bench', screen='1600x3300x24', wine_desktop='1600x3200')
    rows = []
    try:
        for size in args.sizes.split(','):
            for zoom in [int(z) for z in args.zooms.split(',')]:
                for animate in (False, True):
                    m = measure(desk, args.exe, h.free_port(), size, zoom, animate, 60, args.seconds, args.clicks)
                    rows.append((size, zoom, 'animated' if animate else 'still', m))
                    c = m['clicks']
                    n, s50, s95 = m['sends']
                    print('%-10s %4d%% %-8s  frames %5.1f/s  drawn %5.1f/s  UI %5.1f %%  process %5.1f %%'
                          '  wineserver %5.1f %%  click median %5.1f p95 %5.1f ms (%d)'
                          '  input-to-socket median %6.3f p95 %6.3f ms (%d)' %
                          (size, zoom, rows[-1][2], m['frames'], m['drawn'], m['ui'], m['process'], m['server'],
                           statistics.median(c) if c else float('nan'), percentile(c, 0.95), len(c),
                           s50, s95, n), flush=True)
                    print('    threads: %s' % ', '.join('%d %.1f%%' % (t[0], t[2]) for t in m['threads'] if t[2] >= 0.2),
                          flush=True)
        m = measure(desk, args.exe, h.free_port(), '240x320', 100, True, 0, args.seconds, 0)
        print('%-10s %4d%% %-8s  frames %5.1f/s  drawn %5.1f/s  UI %5.1f %%  process %5.1f %%  wineserver %5.1f %%'
              '  (no frame limit)' % ('240x320', 100, 'fps 0', m['frames'], m['drawn'], m['ui'], m['process'], m['server']),
              flush=True)
        print('    threads: %s' % ', '.join('%d %.1f%%' % (t[0], t[2]) for t in m['threads'] if t[2] >= 0.2), flush=True)
    finally:
        desk.close()


if __name__ == '__main__':
    main()

"""brelt.exe under Wine: the time from the Refresh command to the list of 10,000 entries drawn
(the status line shows their count once the list has them), against curl fetching the same
listing from the same pyftpdlib server in the same run. Prints a table, asserts nothing.

  python3 bench/e2e_brelt_listing.py [--runs N]
"""

import argparse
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
import brelt_browse as b  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--runs', type=int, default=10)
    args = ap.parse_args()
    desk = h.Desktop('brelt-bench')
    procs = []
    try:
        home = os.path.join(desk.tmp, 'home', 'ten')
        os.makedirs(home)
        for i in range(10000):
            with open(os.path.join(home, 'file number %d.txt' % i), 'w') as f:
                f.write(str(i))
        srv = subprocess.Popen(['/usr/bin/python3', '-c', b.SERVER, os.path.dirname(home), '127.0.0.2', '0'],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        procs.append(srv)
        port = int(srv.stdout.readline())
        run = tempfile.mkdtemp(prefix='run.', dir=desk.tmp)
        shutil.copy(h.find_build(h.MINGW_BUILD + '/app/brelt.exe'), run)
        with open(os.path.join(run, 'sec.ini'), 'w', newline='\r\n') as f:
            f.write('[Varlo]\npass=pw\n')
        p = subprocess.Popen(['wine64', os.path.join(run, 'brelt.exe'), '127.0.0.2:%d' % port], cwd=run,
                             env=desk.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        desk.procs.append(p)
        hwnd = h.wait_for(lambda: desk.find(b.BRELT_CLASS), 20, 0.1, 'the browser')
        bar = h.wait_for(lambda: desk.child(hwnd, 'msctls_statusbar32'), 20, 0.05, 'the status line')
        status = lambda: desk.ask('gettext %d' % bar)  # noqa: E731
        h.wait_for(lambda: status() == '1 item', 20, 0.02, 'the root')
        edit = desk.child(hwnd, 'Edit')
        desk.ask('settext %d "/ten"' % edit)
        desk.post(edit, h.WM_KEYDOWN, b.VK_RETURN, 1)
        h.wait_for(lambda: status() == '10,000 items', 30, 0.005, 'the listing')
        brelt, curl = [], []
        for _ in range(args.runs):
            t = time.monotonic()
            desk.command(hwnd, b.IDS['IDC_BRELT_REFRESH'])
            h.wait_for(lambda: status() != '10,000 items', 10, 0.001, 'the refresh to start')
            h.wait_for(lambda: status() == '10,000 items', 30, 0.001, 'the listing')
            brelt.append(time.monotonic() - t)
            t = time.monotonic()
            subprocess.run(['curl', '-s', '-o', '/dev/null', 'ftp://admin:pw@127.0.0.2:%d/ten/' % port], check=True)
            curl.append(time.monotonic() - t)
        print('listing of 10,000 entries, median of %d runs (s):' % args.runs)
        print('  brelt.exe under Wine, Refresh to the list drawn  %.3f' % statistics.median(brelt))
        print('  curl, the same listing from the same server     %.3f' % statistics.median(curl))
        print('  ratio brelt / curl                              %.2f' % (statistics.median(brelt) / statistics.median(curl)))
        desk.post(hwnd, h.WM_CLOSE)
        p.wait(10)
    finally:
        for q in procs:
            q.terminate()
            q.wait()
        desk.close()


if __name__ == '__main__':
    main()

"""What splitting a screen update over the decode threads, and handing it to the task thread,
cost and save under Wine, against the session thread's own serial decode in the same run: for
each payload and mode, the wall time of one apply (median, 90th percentile) and the processor
time per update of the whole process (every thread, from /proc) and of the prefix's wine server.
Updates come GAP ms apart, so that the threads sleep between them as in a stream. Run by
scripts/bench-decode-split.sh; asserts nothing.

  python3 bench/decode_split.py EXE PREFIX GAP_MS ROUNDS CASE...   (CASE: squareN, motionP)
"""

import os
import subprocess
import sys


def process_of(prefix, name):
    best = None
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                if name not in f.read().lower():
                    continue
            with open('/proc/%s/environ' % pid, 'rb') as f:
                if ('WINEPREFIX=%s' % prefix).encode() not in f.read().split(b'\0'):
                    continue
        except OSError:
            continue
        best = int(pid) if best is None else max(best, int(pid))
    return best


def run_ns(pid):
    total = 0
    for tid in os.listdir('/proc/%d/task' % pid):
        try:
            with open('/proc/%d/task/%s/schedstat' % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def main():
    exe, prefix, gap, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    env = dict(os.environ, WINEPREFIX=prefix)
    for case in sys.argv[5:]:
        for mode in ('0', '1', '2'):
            p = subprocess.Popen(['wine64', exe, gap, str(rounds), case, mode], env=env, text=True,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            if p.stdout.readline().strip() != 'go':
                raise SystemExit('%s did not start' % exe)
            pid = process_of(prefix, os.path.basename(exe).encode().lower())
            server = process_of(prefix, b'wineserver')
            c0, s0 = run_ns(pid), run_ns(server)
            p.stdin.write('\n')
            p.stdin.flush()
            if p.stdout.readline().strip() != 'done':
                raise SystemExit('%s stopped' % exe)
            c1, s1 = run_ns(pid), run_ns(server)
            p.stdin.write('\n')
            p.stdin.flush()
            line = p.stdout.read().strip()
            p.wait()
            print('%s  process %7.1f us/update  wineserver %6.1f us/update' %
                  (line, (c1 - c0) / 1e3 / rounds, (s1 - s0) / 1e3 / rounds), flush=True)


if __name__ == '__main__':
    main()

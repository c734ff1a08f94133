"""The image module's save times beside ImageMagick's, for the same pictures.

Run by scripts/bench.sh gravo: runs build/mingw/bench/gravo_bench.exe under Wine (through
scripts/wine-run.sh) with a scratch folder, which writes each picture as a PPM and prints the
module's save time per format, then times `convert PICTURE.ppm out.FORMAT` on the same pictures
(the best of three, as the module's figure is), and prints them side by side with the ratio.
"""

import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = 3
CONVERT_ARGS = {'jpg': ['-quality', '95']}


def convert_seconds(source, extension, folder):
    out = os.path.join(folder, 'convert.' + extension)
    best = None
    for _ in range(RUNS):
        t0 = time.monotonic()
        subprocess.run(['convert', source] + CONVERT_ARGS.get(extension, []) + [out], check=True)
        t = time.monotonic() - t0
        best = t if best is None else min(best, t)
    return best, os.path.getsize(out)


def main():
    with tempfile.TemporaryDirectory(prefix='gravo-bench.') as folder:
        exe = os.path.join(ROOT, 'build/mingw/bench/gravo_bench.exe')
        r = subprocess.run([os.path.join(ROOT, 'scripts/wine-run.sh'), exe, 'Z:' + folder.replace('/', '\\')],
                           capture_output=True, text=True)
        if r.returncode != 0:
            sys.stderr.write(r.stdout + r.stderr)
            return 1
        print('%-9s %-13s %10s %10s %11s %10s %7s' % ('picture', 'format', 'gravo s', 'bytes', 'convert s', 'bytes',
                                                      'ratio'))
        for line in r.stdout.splitlines():
            parts = line.split()
            if len(parts) != 5 or parts[0] != 'save':
                continue
            _, picture, fmt, seconds, size = parts
            extension = 'gif' if fmt == 'platform-gif' else fmt
            theirs, their_size = convert_seconds(os.path.join(folder, picture + '.ppm'), extension, folder)
            ours = float(seconds)
            print('%-9s %-13s %10.3f %10s %11.3f %10d %6.2fx%s' % (
                picture, fmt, ours, size, theirs, their_size, ours / theirs,
                '  (faster than convert)' if ours < theirs else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())

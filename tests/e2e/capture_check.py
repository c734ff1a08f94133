"""Independent readers of what the capture commands write, for tests/e2e/capture_video.py.

Runs under Debian's /usr/bin/python3 (Pillow and NumPy from Debian's python3-pil and
python3-numpy); videos are read with Debian's ffprobe and decoded with its ffmpeg. Prints one JSON
object.

  capture_check.py image FILE REFERENCE.png
      size, the largest channel difference, PSNR and the distinct colours of FILE against the
      reference screen (handsim's dump).
  capture_check.py video FILE REFERENCE.png
      ffprobe's codec, duration and frame count; every decoded frame compared with the screens
      handsim shows: the reference outside its animated square, and inside it one of the eight
      phases of the square's stripes. Per frame the best phase's PSNR and whether it is equal in
      5-6-5 (the top bits of each channel).
  capture_check.py probe FILE / count FILE / bars FILE
      ffprobe's view of the stream / every frame decoded, counted / the black rows above and
      below the picture in the first and the last frame.
  capture_check.py last FILE
      the time of the last picture (slots after it are empty).
  capture_check.py seek FILE SECONDS
      decodes the frame at SECONDS (a seek) and reports its size.
"""

import json
import math
import subprocess
import sys

import numpy as np
from PIL import Image

ANIMATE_A = (0, 255, 0)    # 0x07E0
ANIMATE_B = (0, 0, 255)    # 0x001F


def load_rgb(path):
    with Image.open(path) as im:
        return np.asarray(im.convert('RGB'), dtype=np.uint8)


def psnr(a, b):
    mse = float(np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2))
    return 99.0 if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def top_bits(a):
    return np.stack([a[..., 0] >> 3, a[..., 1] >> 2, a[..., 2] >> 3], axis=-1)


def image(path, reference):
    got, ref = load_rgb(path), load_rgb(reference)
    out = {'width': int(got.shape[1]), 'height': int(got.shape[0])}
    if got.shape == ref.shape:
        diff = np.abs(got.astype(np.int16) - ref.astype(np.int16))
        out.update(maxdiff=int(diff.max()), psnr=psnr(got, ref), equal=bool((diff == 0).all()),
                   equal565=bool((top_bits(got) == top_bits(ref)).all()))
    out['colours'] = int(len(np.unique(got.reshape(-1, 3), axis=0)))
    out['reference_colours'] = int(len(np.unique(ref.reshape(-1, 3), axis=0)))
    return out


def square_of(ref):
    """The animated square's bounding box in the reference: the pixels of its two colours."""
    mask = np.all(ref == ANIMATE_A, axis=-1) | np.all(ref == ANIMATE_B, axis=-1)
    ys, xs = np.nonzero(mask)
    return int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1


def candidates(ref):
    if not (np.all(ref == ANIMATE_A, axis=-1) | np.all(ref == ANIMATE_B, axis=-1)).any():
        return [ref]  # a still screen
    x0, y0, x1, y1 = square_of(ref)
    ys, xs = np.mgrid[y0:y1, x0:x1]
    out = []
    for phase in range(8):
        c = ref.copy()
        on = (((xs + ys + phase) // 4) & 1) == 1
        c[y0:y1, x0:x1] = np.where(on[..., None], np.array(ANIMATE_A, np.uint8), np.array(ANIMATE_B, np.uint8))
        out.append(c)
    return out


def probe(path):
    r = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-count_packets', '-show_entries',
                        'stream=codec_name,width,height,duration,nb_frames,nb_read_packets,r_frame_rate:format=duration',
                        '-of', 'json', path], capture_output=True, text=True, check=True)
    info = json.loads(r.stdout)
    s = info['streams'][0]
    return {'codec': s.get('codec_name'), 'width': int(s['width']), 'height': int(s['height']),
            'duration': float(s.get('duration') or info['format']['duration']),
            'nb_frames': int(s.get('nb_frames') or 0), 'packets': int(s.get('nb_read_packets') or 0),
            'rate': s.get('r_frame_rate')}


def video(path, reference):
    info = probe(path)
    ref = load_rgb(reference)
    w, h = info['width'], info['height']
    cands = candidates(ref) if (h, w) == ref.shape[:2] else []
    cand565 = [top_bits(c) for c in cands]
    proc = subprocess.Popen(['ffmpeg', '-v', 'error', '-i', path, '-fps_mode', 'passthrough', '-f', 'rawvideo',
                             '-pix_fmt', 'rgb24', '-'], stdout=subprocess.PIPE)
    frame_bytes = w * h * 3
    frames, exact, worst = 0, 0, 99.0
    phases = []
    while True:
        buf = proc.stdout.read(frame_bytes)
        if len(buf) < frame_bytes:
            break
        frames += 1
        f = np.frombuffer(buf, np.uint8).reshape(h, w, 3)
        if not cands:
            continue
        best, best_phase = -1.0, -1
        for i, c in enumerate(cands):
            p = psnr(f, c)
            if p > best:
                best, best_phase = p, i
        worst = min(worst, best)
        phases.append(best_phase)
        if (top_bits(f) == cand565[best_phase]).all():
            exact += 1
    proc.wait()
    info.update(frames=frames, exact_frames=exact, worst_psnr=worst, distinct_phases=len(set(phases)),
                ffmpeg_status=proc.returncode)
    return info


def last_picture(path):
    """The time of the last packet that holds a picture."""
    r = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=pts_time,size',
                        '-of', 'csv=p=0', path], capture_output=True, text=True, check=True)
    last = None
    for line in r.stdout.split():
        t, size = line.split(',')[:2]
        if int(size) > 0:
            last = float(t)
    return {'time': last}


def seek(path, seconds):
    r = subprocess.run(['ffmpeg', '-v', 'error', '-ss', str(seconds), '-i', path, '-frames:v', '1', '-f', 'rawvideo',
                        '-pix_fmt', 'rgb24', '-'], capture_output=True)
    return {'bytes': len(r.stdout), 'status': r.returncode}


def bars(path):
    """The black rows above and below the picture in the first and the last decoded frame."""
    info = probe(path)
    w, h = info['width'], info['height']
    r = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-fps_mode', 'passthrough', '-f', 'rawvideo',
                        '-pix_fmt', 'rgb24', '-'], capture_output=True, check=True)
    n = len(r.stdout) // (w * h * 3)
    out = {'frames': n, 'width': w, 'height': h}
    for name, i in (('first', 0), ('last', n - 1)):
        f = np.frombuffer(r.stdout[i * w * h * 3:(i + 1) * w * h * 3], np.uint8).reshape(h, w, 3)
        black = [bool((row == 0).all()) for row in f]
        top = next((k for k, b in enumerate(black) if not b), h)
        bottom = next((k for k, b in enumerate(reversed(black)) if not b), h)
        out[name] = {'top': top, 'bottom': bottom}
    return out


def count(path):
    """Decodes every frame through the index (nothing kept)."""
    r = subprocess.run(['ffmpeg', '-v', 'error', '-stats', '-i', path, '-fps_mode', 'passthrough', '-f', 'null', '-'],
                       capture_output=True, text=True)
    frames = 0
    for part in r.stderr.replace('\r', '\n').split('\n'):
        if part.startswith('frame='):
            frames = int(part.split('=')[1].split()[0])
    return {'frames': frames, 'status': r.returncode}


def decoded_frames(path, w, h):
    """Every picture of the file (not the empty slots), decoded, as rgb24 arrays."""
    r = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-fps_mode', 'passthrough', '-f', 'rawvideo',
                        '-pix_fmt', 'rgb24', '-'], capture_output=True, check=True)
    n = len(r.stdout) // (w * h * 3)
    return [np.frombuffer(r.stdout[i * w * h * 3:(i + 1) * w * h * 3], np.uint8).reshape(h, w, 3) for i in range(n)]


def tap_mark(ref565, x, y):
    """The reference at 5-6-5 with the recording's tap mark at (x, y): inside half way to white,
    the rim half as bright. Also the mask of the pixels it covers."""
    h, w = ref565.shape[:2]
    radius = max(6, min(w, h) // 24)
    rim = max(1, radius // 5)
    out = ref565.astype(np.int32).copy()
    mask = np.zeros((h, w), bool)
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            px, py, d2 = x + dx, y + dy, dx * dx + dy * dy
            if not (0 <= px < w and 0 <= py < h) or d2 > radius * radius:
                continue
            r, g, b = out[py, px]
            if d2 >= (radius - rim) ** 2:
                out[py, px] = (r // 2, g // 2, b // 2)
            else:
                out[py, px] = ((r + 31) // 2, (g + 63) // 2, (b + 31) // 2)
            mask[py, px] = True
    return out, mask


def taps(path, reference, x, y):
    """How the pictures of an uncompressed recording show a tap at (x, y) of a still screen: the
    first picture is the screen before the tap, the reference the screen after it (with the ink
    the handset draws); a marked picture carries the mark over either."""
    info = probe(path)
    ref = top_bits(load_rgb(reference)).astype(np.int32)
    frames = [top_bits(f).astype(np.int32) for f in decoded_frames(path, info['width'], info['height'])]
    before = frames[0] if frames else ref
    kinds = []
    for f in frames:
        if any((f == tap_mark(screen, x, y)[0]).all() for screen in (before, ref)):
            kinds.append('marked')
        elif (f == ref).all():
            kinds.append('plain')
        else:
            kinds.append('other')
    return {'kinds': kinds}


def per_second(path):
    """The pictures (not the empty slots) in each whole second of the recording, and whether each
    differs from the picture before it."""
    info = probe(path)
    r = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=pts_time,size',
                        '-of', 'csv=p=0', path], capture_output=True, text=True, check=True)
    times = [float(t) for t, size in (line.split(',')[:2] for line in r.stdout.split()) if int(size) > 0]
    frames = decoded_frames(path, info['width'], info['height'])
    changed = [i == 0 or bool((frames[i] != frames[i - 1]).any()) for i in range(len(frames))]
    seconds = int(info['duration'])
    counts = [0] * seconds
    new = [0] * seconds
    for t, c in zip(times, changed):
        if int(t) < seconds:
            counts[int(t)] += 1
            new[int(t)] += 1 if c else 0
    return {'pictures': counts, 'changed': new, 'duration': info['duration'], 'decoded': len(frames)}


def null_decode(path):
    """What ffmpeg itself reports when it decodes the whole file: the time it reached."""
    r = subprocess.run(['ffmpeg', '-v', 'info', '-stats', '-i', path, '-f', 'null', '-'], capture_output=True,
                       text=True)
    last = None
    for part in r.stderr.replace('\r', '\n').split('\n'):
        if 'time=' in part:
            last = part.split('time=')[1].split()[0]
    hh, mm, ss = last.split(':')
    return {'time': int(hh) * 3600 + int(mm) * 60 + float(ss), 'status': r.returncode}


def main():
    kind = sys.argv[1]
    if kind == 'probe':
        out = probe(sys.argv[2])
    elif kind == 'count':
        out = count(sys.argv[2])
    elif kind == 'last':
        out = last_picture(sys.argv[2])
    elif kind == 'bars':
        out = bars(sys.argv[2])
    elif kind == 'image':
        out = image(sys.argv[2], sys.argv[3])
    elif kind == 'video':
        out = video(sys.argv[2], sys.argv[3])
    elif kind == 'seek':
        out = seek(sys.argv[2], float(sys.argv[3]))
    elif kind == 'taps':
        out = taps(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif kind == 'seconds':
        out = per_second(sys.argv[2])
    elif kind == 'null':
        out = null_decode(sys.argv[2])
    else:
        raise SystemExit('unknown check ' + kind)
    print(json.dumps(out))


if __name__ == '__main__':
    main()

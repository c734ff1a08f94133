#!/usr/bin/env bash
# Builds the Release preset and runs every benchmark (or those named: scripts/bench.sh scale_reduce);
# skin_paint runs the Windows build's skin benchmark under Wine, tamso the video module's, gravo the
# image module's beside ImageMagick's convert.
# Each benchmark measures its own baseline in the same run and prints its figures as ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native-release >/dev/null
cmake --build build/native-release -j"$(nproc)" >/dev/null
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in bench/*_bench.cpp; do names+=("$(basename "$f" _bench.cpp)"); done
  names+=(skin_paint tamso gravo)
fi
for n in "${names[@]}"; do
  if [ "$n" = skin_paint ]; then
    # The skin's region and paint go through the platform's GDI: the Windows build, under Wine.
    cmake --preset mingw >/dev/null
    cmake --build build/mingw -j"$(nproc)" --target kestrin_skin_bench kestrin_skins >/dev/null
    printf '\n== %s (under Wine)\n' "$n"
    skins="Z:$(pwd)/build/mingw/app/skins"
    scripts/wine-run.sh build/mingw/app/kestrin_skin_bench.exe "${skins//\//\\}" 2>/dev/null
    continue
  fi
  if [ "$n" = tamso ]; then
    # The video writer's MJPEG goes through the platform's JPEG encoder: the Windows build, under Wine.
    cmake --preset mingw >/dev/null
    cmake --build build/mingw -j"$(nproc)" --target tamso_bench >/dev/null
    printf '\n== %s (under Wine)\n' "$n"
    frames=$(mktemp -d /tmp/kestrin-tamso-bench.XXXXXX)
    scripts/wine-run.sh build/mingw/bench/tamso_bench.exe "Z:${frames//\//\\}" 2>/dev/null | tee "$frames/out.txt"
    # The baseline: ffmpeg's MJPEG encoder on all threads, on the same pictures, in this run.
    for size in 480x640 1080x1920; do
      raw="$frames/frames_$size.rgb565"
      [ -s "$raw" ] || continue
      loops=$([ "$size" = 480x640 ] && echo 63 || echo 15)
      pictures=$(( (loops + 1) * 8 ))
      rtime=$(ffmpeg -hide_banner -nostdin -benchmark -stream_loop "$loops" -f rawvideo -pix_fmt rgb565le -s "$size" \
                -i "$raw" -c:v mjpeg -q:v 2 -threads 0 -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -n 1)
      ours=$(sed -n "s/^Writer MJPEG x[0-9]* *${size/x/x} *\([0-9.]*\) pictures.*/\1/p" "$frames/out.txt")
      awk -v n="$pictures" -v t="$rtime" -v ours="$ours" -v size="$size" 'BEGIN {
        ff = n / t; printf "ffmpeg mjpeg, all threads %9s  %8.1f pictures/s; the pool: %.2f of it\n", size, ff, ours / ff }'
    done
    rm -rf "$frames"
    continue
  fi
  if [ "$n" = gravo ]; then
    # The image module's saves under Wine, each format beside ImageMagick's convert on the same picture.
    cmake --preset mingw >/dev/null
    cmake --build build/mingw -j"$(nproc)" --target gravo_bench >/dev/null
    printf '\n== %s (under Wine, beside ImageMagick)\n' "$n"
    /usr/bin/python3 bench/gravo_compare.py
    continue
  fi
  bin=$(find build/native-release -type f -name "${n}_bench" -perm -u+x | head -n 1)
  [ -n "$bin" ] || { echo "no benchmark named $n" >&2; exit 2; }
  printf '\n== %s\n' "$n"
  "$bin"
done

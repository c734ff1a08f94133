#!/usr/bin/env bash
# Runs Kestrin under Wine with the simulated handset (handsim) as its handset.
#
#   scripts/run.sh [--ip | --activesync] [--zoom N] [--size WxH] [--smartphone]
#                  [--skin pocketpc|smartphone|none] [--screenshot FILE]
#
# Builds what is missing (handsim natively, kestrin.exe with mingw-w64), starts handsim on
# loopback, starts kestrin.exe in a fresh run folder (the exe and a Kestrin.ini of its own), lets
# them connect and opens the window. The road is the listening one (handsim connects in to
# Kestrin's Port_Desktop, as an agent started through ActiveSync does), or with --ip the IP road
# (handsim listens on 127.0.0.2, Kestrin connects and logs in). Files dropped on the window land
# in a handset folder that the script prints: on the IP road through the handset's FTP service (a
# pyftpdlib server on 127.0.0.2:21, user "admin" with handsim's password; port 21 needs root), on
# the listening road through the simulated ActiveSync link. With --activesync there is no handsim at first:
# the run folder gets the simulated ActiveSync link (its rapi.dll, a handset folder, the agent
# packages) and Kestrin installs the agent on the simulated handset and starts it, as it does
# through ActiveSync; the tray's Configure Mobile entries (Install, Uninstall, Quit Mobile), Reset
# Password and Auto Connect then work against that handset. With $DISPLAY set the window appears
# in a Wine desktop on that display and the script waits until Kestrin is ended (File > Exit, or
# the tray's Exit); without one it uses a private Xvfb display, writes a screenshot of the window,
# prints its path and ends everything. The window wears the handset skin of the platform
# (--smartphone picks the Smartphone one, and its 176x220 screen) unless --skin names another or
# none. Run as root on a fresh Debian 12 machine it installs the packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

road=listen
zoom=100
size=""
platform=PocketPC
skin=""
shot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --ip) road=ip ;;
    --activesync) road=activesync ;;
    --zoom) zoom=$2; shift ;;
    --size) size=$2; shift ;;
    --smartphone) platform=Smartphone ;;
    --skin) skin=$2; shift ;;
    --screenshot) shot=$2; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$size" ]; then
  if [ "$platform" = Smartphone ]; then size=176x220; else size=240x320; fi
fi
if [ -z "$skin" ]; then
  if [ "$platform" = Smartphone ]; then skin=smartphone; else skin=pocketpc; fi
fi
case "$skin" in
  pocketpc|smartphone|none) ;;
  *) echo "unknown skin: $skin (pocketpc, smartphone or none)" >&2; exit 2 ;;
esac

PACKAGES=(cmake ninja-build g++ g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 fonts-wine xvfb python3
  python3-pyftpdlib)
source scripts/packages.sh
kestrin_install_packages "${PACKAGES[@]}"

JOBS=$(nproc)
# Each build step says what it builds; its output is kept and shown only when it fails.
build_log=$(mktemp)
build_step() {
  local what=$1
  shift
  printf 'Building %s ...\n' "$what"
  if ! "$@" >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    echo "Building $what failed (the output above)." >&2
    exit 1
  fi
}
build_step "the native build's configuration" cmake -S . -B build/run-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF
build_step "handsim" cmake --build build/run-native -j"$JOBS" --target handsim
build_step "the Windows build's configuration" cmake -S . -B build/run-mingw -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF
build_step "kestrin.exe and the simulated handset" cmake --build build/run-mingw -j"$JOBS" --target kestrin kestrin_e2e_helper simulated_handset
build_step "pelto.dll (the pointer hand-off's hook)" cmake --build build/run-mingw -j"$JOBS" --target pelto
build_step "gravo.dll and tamso.dll (the image and video modules)" cmake --build build/run-mingw -j"$JOBS" --target gravo tamso
rm -f "$build_log"
HANDSIM=$ROOT/build/run-native/tools/handsim/handsim
HELPER=$ROOT/build/run-mingw/tests/e2e/kestrin_e2e_helper.exe

source scripts/wine-env.sh
kestrin_wine_template

run=$(mktemp -d /tmp/kestrin-run.XXXXXX)
pids=()
xvfb_pid=""
cleanup() {
  set +e
  [ -n "${helper_pid:-}" ] && { echo quit >&"${HELPER_IO[1]}"; } 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  WINEPREFIX="$run/prefix" wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT

cp -a "$KESTRIN_WINE_TEMPLATE" "$run/prefix"
export WINEPREFIX="$run/prefix"
headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  for n in $(seq 80 200); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    # Ours once the lock file names our server (another one may start for the same number).
    for _ in $(seq 50); do
      owner=$(cat "/tmp/.X$n-lock" 2>/dev/null | tr -d ' \n' || true)
      if [ "$owner" = "$xvfb_pid" ] && [ -e "/tmp/.X11-unix/X$n" ]; then break; fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ "$owner" = "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  done
  [ -n "$xvfb_pid" ] || { echo "no free X display" >&2; exit 1; }
fi
wineserver -p
wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true

# The simulated handset's address on the IP road, and the folder that plays its file system for
# dropped files (kept after the run, so that what was dropped can be looked at).
HANDSET_IP=127.0.0.2
HANDSET_FILES=$ROOT/build/handset-files
mkdir -p "$HANDSET_FILES/My Documents" "$HANDSET_FILES/My Pictures"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
desk_port=$(free_port)
mobile_port=$(free_port)

mkdir -p "$run/app"
cp build/run-mingw/app/kestrin.exe "$run/app/"
cp -r build/run-mingw/app/skins "$run/app/"
if [ "$road" = activesync ]; then
  # The simulated ActiveSync link beside kestrin.exe (for this run only; never shipped), with an
  # empty handset: the first Connect installs the agent (handsim's Windows build) and starts it.
  cp build/run-mingw/simulated-handset/{rapi.dll,ag2003.ex_,ag2005.ex_} "$run/app/"
  mkdir -p "$run/app/handset/Windows"
  {
    echo "[handset]"
    echo "Folder=handset"
    echo "Registry=registry.txt"
    echo "MajorVersion=5"
    echo "[agent]"
    echo "DesktopHost=127.0.0.1"
    echo "DesktopPort=$desk_port"
    echo "Listen=127.0.0.1:$mobile_port"
    echo "ControlPort=$(free_port)"
    echo "Log=handsim.log"
    echo "Options=--size $size --platform $platform"
  } | sed 's/$/\r/' >"$run/app/rapisim.ini"
elif [ "$road" = listen ]; then
  # The session comes in from 127.0.0.1, so dropped files take the ActiveSync road: the simulated
  # link beside kestrin.exe plays the handset's file system in the same handset folder.
  cp build/run-mingw/simulated-handset/rapi.dll "$run/app/"
  {
    echo "[handset]"
    echo "Folder=Z:${HANDSET_FILES//\//\\}"
    echo "Registry=registry.txt"
    echo "MajorVersion=5"
  } | sed 's/$/\r/' >"$run/app/rapisim.ini"
fi
cp build/run-mingw/modules/pelto/pelto.dll "$run/app/"
# The modules delivered beside the program.
for m in gravo tamso; do
  [ ! -f "build/run-mingw/app/$m.dll" ] || cp "build/run-mingw/app/$m.dll" "$run/app/"
done
{
  echo "[Varlo]"
  echo "Port_Desktop=$desk_port"
  echo "Port_Mobile=$mobile_port"
  if [ "$road" = activesync ]; then echo "AutoConnect=1"; else echo "AutoConnect=0"; fi
  echo "TopMost=0"
  echo "Zoom=$zoom"
  if [ "$road" = ip ]; then echo "ConnectWithIP=1"; echo "IP_Mobile=$HANDSET_IP"; fi
  # Dropped pictures go to the handset's picture folder, everything else to My Documents.
  echo "DropFileType=Pictures"
  echo "Pictures=jpg,jpeg,png,gif,bmp"
  echo "Pictures_DropFolder=My Pictures"
  if [ "$skin" != none ]; then
    echo "SkinFile=skins\\$skin\\$skin.xml"
    echo "ShowSkin=1"
    echo "ShowMenu=0"
  fi
} | sed 's/$/\r/' >"$run/app/Kestrin.ini"

# The helper inside the Wine desktop: one command per line, one answer per line (in ANSWER). It is
# asked only from this shell itself: a coprocess's pipes do not reach subshells.
coproc HELPER_IO { wine64 "$HELPER" 2>/dev/null; }
helper_pid=$HELPER_IO_PID
ANSWER=""
ask() {
  echo "$*" >&"${HELPER_IO[1]}"
  IFS= read -r ANSWER <&"${HELPER_IO[0]}" || ANSWER=""
  ANSWER=${ANSWER%$'\r'}
  ANSWER=${ANSWER#ok }
}
# wait_for SECONDS CHECK: until the function CHECK succeeds.
wait_for() {
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    if "$2"; then return 0; fi
    sleep 0.2
  done
  return 1
}

(cd "$run/app" && exec wine64 kestrin.exe </dev/null >"$run/kestrin.out" 2>&1) &
kestrin_pid=$!
pids+=("$kestrin_pid")
frame=0
frame_found() { ask find Kestrin; frame=$ANSWER; [ -n "$frame" ] && [ "$frame" != 0 ]; }
wait_for 30 frame_found || { echo "Kestrin did not start" >&2; exit 1; }

sim_args=(--size "$size" --platform "$platform" --log "$run/handsim.log")
if [ "$road" = activesync ]; then
  ln -s "$run/app/handsim.log" "$run/handsim.log"  # the installed agent logs in the run folder
elif [ "$road" = ip ]; then
  "$HANDSIM" --listen "$HANDSET_IP:$mobile_port" "${sim_args[@]}" --quiet &
  pids+=($!)
  # The handset's FTP service for dropped files: port 21 of the handset's address, as the agent's.
  if [ "$(id -u)" = 0 ]; then
    /usr/bin/python3 tools/handset_ftp/handset_ftp.py --root "$HANDSET_FILES" --password qzmvx \
      --address "$HANDSET_IP" --port 21 --log "$run/ftp.log" >"$run/ftp.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do grep -q '^ready' "$run/ftp.out" 2>/dev/null && break; sleep 0.1; done
    grep -q '^ready' "$run/ftp.out" || { echo "the handset's FTP service did not start:" >&2; cat "$run/ftp.out" >&2; }
  else
    echo "Not root: the handset's FTP service needs port 21, so dropped files are not copied." >&2
  fi
  sleep 0.3
  ask command "$frame" 32840   # Reconnect: the IP road with the stored password
else
  "$HANDSIM" --connect "127.0.0.1:$desk_port" --retry 200 "${sim_args[@]}" --quiet &
  pids+=($!)
fi
connected() { grep -q '"name":"KV_CONTROL","param":8' "$run/handsim.log" 2>/dev/null; }
wait_for 30 connected || { echo "no session came up" >&2; exit 1; }
ask command "$frame" 32800   # Open Kestrin
visible() { ask rect "$frame"; [ "$(echo "$ANSWER" | awk '{print $9}')" = 1 ]; }
wait_for 10 visible || { echo "the window did not open ($ANSWER)" >&2; cat "$run/kestrin.out"; tail -5 "$run/handsim.log"; exit 1; }

if [ "$road" != activesync ]; then echo "Files dropped on the window land in $HANDSET_FILES"; fi

if [ "$headless" = 1 ]; then
  sleep 1.5   # the status balloon fades and the first screens arrive
  ask rect "$frame"
  read -r l t r b _ <<<"$ANSWER"
  out=${shot:-$ROOT/build/kestrin-screenshot.png}
  mkdir -p "$(dirname "$out")"
  ask capturescreen "$l" "$t" "$r" "$b" "\"Z:${run//\//\\}\\shot.ppm\""
  python3 - "$run/shot.ppm" "$out" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
rgb = parts[4][:w * h * 3]
raw = b''.join(b'\0' + rgb[y * w * 3:(y + 1) * w * 3] for y in range(h))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
PY
  echo "Screenshot: $out"
  ask command "$frame" 57665   # Exit
  sleep 1
else
  echo "Kestrin is running on $DISPLAY; end it with File > Exit or the tray menu's Exit."
  if [ "$road" = activesync ]; then
    echo "The handset is the simulated one of $run/app/handset; the tray's Configure Mobile menu"
    echo "installs, stops and removes its agent."
  fi
  wait "$kestrin_pid" || true
fi

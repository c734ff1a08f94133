#!/usr/bin/env bash
# Makes the listing fixtures of ftp_listing_test.cpp: one folder (names with spaces and in other
# scripts, a link, a folder, dates of this year and of older years) served by pyftpdlib, vsftpd,
# proftpd and pure-ftpd (the last three unpacked from Debian's packages, never installed, each run
# in the foreground on a loopback address of its own), each listed with LIST and, where the server
# has it, MLSD. The raw bytes of each listing are stored. Every entry not dated on purpose carries
# one stamp of today, an hour back, whole minutes; ftp_listing_test.cpp names it (kToday).
# Run as root (the servers drop to their own users). Usage: capture.sh [OUT_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
PY=/usr/bin/python3

root=$work/root
mkdir -p "$root/sub folder" "$root/Photos"
printf 'hello' >"$root/café.txt"
printf 'nihon' >"$root/日本.txt"
head -c 123456 /dev/zero >"$root/name with  two spaces.bin"
printf 'x' >"$root/plain.txt"
ln -s plain.txt "$root/link to plain"
touch -d '2019-03-04 05:06:07' "$root/plain.txt" "$root/Photos"
touch -d "$(date +%Y)-01-02 10:20:00" "$root/café.txt"
truncate -s 3G "$root/big.iso"
today=$(date -d '-1 hour' '+%Y-%m-%d %H:%M:00')
touch -h -d "$today" "$root/big.iso" "$root/link to plain" "$root/name with  two spaces.bin" \
  "$root/sub folder" "$root/日本.txt"
echo "today: $today"
chmod -R a+rX "$root"

free_port() { $PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Lists the server's root with LIST and (when it has it) MLSD, raw bytes, passive mode.
grab() { # host port prefix
  $PY - "$@" "$out" <<'PYEOF'
import ftplib, sys
host, port, prefix, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
f = ftplib.FTP(encoding='utf-8')
f.connect(host, port, timeout=10)
try:
    f.login('anonymous', 'a@b')
except ftplib.error_perm:
    f.login('admin', 'pw')
feat = f.sendcmd('FEAT') if True else ''
for cmd in ('LIST', 'MLSD'):
    if cmd == 'MLSD' and 'MLST' not in feat: continue
    data = bytearray()
    f.retrbinary(cmd, data.extend)
    open(f'{out}/{prefix}_{cmd.lower()}.txt', 'wb').write(bytes(data))
f.quit()
PYEOF
}

# pyftpdlib
port=$(free_port)
$PY -c "
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
a = DummyAuthorizer(); a.add_user('admin', 'pw', sys.argv[1], perm='elr')
FTPHandler.authorizer = a
FTPServer(('127.0.0.1', int(sys.argv[2])), FTPHandler).serve_forever()" "$root" "$port" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do $PY -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break; sleep 0.1; done
grab 127.0.0.1 "$port" pyftpdlib

# vsftpd, unpacked
if [ ! -x "$work/vs/usr/sbin/vsftpd" ]; then
  (cd "$work" && apt-get download vsftpd >/dev/null 2>&1 && dpkg-deb -x vsftpd_*.deb vs)
fi
mkdir -p "$work/empty"
port=$(free_port)
cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$root
ftp_username=daemon
local_enable=NO
write_enable=NO
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
connect_from_port_20=NO
pasv_enable=YES
pasv_address=127.0.0.1
utf8_filesystem=YES
CONF
chmod 555 "$root"
"$work/vs/usr/sbin/vsftpd" "$work/vsftpd.conf" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do $PY -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break; sleep 0.1; done
grab 127.0.0.1 "$port" vsftpd

# proftpd and pure-ftpd, unpacked beside each other (as packages they conflict). proftpd's
# libraries not in a base system are installed; they start nothing.
(cd "$work" && chmod 755 . && apt-get download -qq proftpd-core pure-ftpd >/dev/null 2>&1 \
  && dpkg-deb -x proftpd-core_*.deb pro && dpkg-deb -x pure-ftpd_*.deb pure)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libhiredis0.14 libmemcached11 libmemcachedutil2 \
  libpcre2-posix3 >/dev/null

port=$(free_port)
cat >"$work/proftpd.conf" <<CONF
ServerType standalone
DefaultServer on
Port $port
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
User daemon
Group daemon
ScoreboardFile $work/proftpd.scoreboard
PidFile $work/proftpd.pid
WtmpLog off
DelayTable none
UseFtpUsers off
AuthOrder mod_auth_unix.c
UseReverseDNS off
<Anonymous $root>
  User daemon
  Group daemon
  UserAlias anonymous daemon
  RequireValidShell off
</Anonymous>
CONF
"$work/pro/usr/sbin/proftpd" -n -q -c "$work/proftpd.conf" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do $PY -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break; sleep 0.1; done
grab 127.0.0.1 "$port" proftpd

# pure-ftpd with one virtual user (admin/pw, daemon's ids) whose home is the root.
printf 'pw\npw\n' | "$work/pure/usr/bin/pure-pw" useradd admin -u 1 -g 1 -d "$root" \
  -f "$work/pure.passwd" -F "$work/pure.pdb" -m >/dev/null
port=$(free_port)
"$work/pure/usr/sbin/pure-ftpd" -S "127.0.0.1,$port" -l "puredb:$work/pure.pdb" -E -u 1 -H -A >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do $PY -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break; sleep 0.1; done
grab 127.0.0.1 "$port" pureftpd
ls -l "$out"

#!/usr/bin/env bash
# Unpacks Debian's vsftpd into build/vsftpd (without installing it: the package would start a
# system-wide server on port 21 of every address). The end-to-end drops run it in the foreground
# on a loopback address of their own, as a second real FTP server beside pyftpdlib.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=build/vsftpd
[ -x "$dest/usr/sbin/vsftpd" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt's download user writes here
(cd "$work" && apt-get download -qq vsftpd >/dev/null 2>&1)
mkdir -p "$dest"
dpkg-deb -x "$work"/vsftpd_*.deb "$dest"
test -x "$dest/usr/sbin/vsftpd"

#!/usr/bin/python3
"""The simulated handset's FTP service: pyftpdlib (Debian's python3-pyftpdlib) serving a handset
folder to the user "admin" with the agent's password, as the agent's own file service does.

    handset_ftp.py --root DIR --password TEXT [--address 127.0.0.2] [--port 21]
                   [--throttle BYTES_PER_SECOND] [--log FILE] [--folders "My Documents,..."]

Prints "ready ADDRESS:PORT" once it listens. Uploads land under DIR (the handset's "\\" is DIR);
the folders named by --folders are made first, as a handset has them. --throttle limits how fast
the server reads an upload. Every command and transfer is logged to --log (or stderr). An upload
that finds the handset folder full is answered 452 "No space left on device", as a handset's file
service says it (pyftpdlib itself loses the error number and answers "426 None").
"""
import argparse
import errno
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler


def reports_full_storage(base):
    """base with a write error for a full disk answered 452 instead of 426."""

    class Handler(base):
        def handle_error(self):
            try:
                raise
            except Exception as e:
                cause = e.args[0] if e.args and isinstance(e.args[0], OSError) else e
                if getattr(cause, 'errno', None) == errno.ENOSPC:
                    # The file's own close flushes what it holds and fails the same way: closed
                    # first, so that the channel's close gets to its reply.
                    if self.file_obj is not None:
                        try:
                            self.file_obj.close()
                        except OSError:
                            pass
                        self.file_obj = None
                    logging.warning('No space left on device; transfer aborted.')
                    self._resp = ('452 No space left on device; transfer aborted.', logging.warning)
                    self.close()
                    return None
                return super().handle_error()

    return Handler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--root', required=True)
    p.add_argument('--password', required=True)
    p.add_argument('--address', default='127.0.0.2')
    p.add_argument('--port', type=int, default=21)
    p.add_argument('--throttle', type=int, default=0)
    p.add_argument('--log')
    p.add_argument('--folders', default='My Documents,My Pictures,My Music,Temp')
    a = p.parse_args()

    handler = logging.FileHandler(a.log) if a.log else logging.StreamHandler(sys.stderr)
    # Each line starts with its time in seconds since the epoch, which tests compare with theirs.
    handler.setFormatter(logging.Formatter('%(created).3f %(asctime)s %(message)s', '%H:%M:%S'))
    logging.basicConfig(level=logging.INFO, handlers=[handler])

    os.makedirs(a.root, exist_ok=True)
    for folder in filter(None, (f.strip() for f in a.folders.split(','))):
        os.makedirs(os.path.join(a.root, folder), exist_ok=True)

    auth = DummyAuthorizer()
    auth.add_user('admin', a.password, a.root, perm='elradfmwMT')
    FTPHandler.authorizer = auth
    FTPHandler.auth_failed_timeout = 0.05
    FTPHandler.banner = 'handset file service ready'
    FTPHandler.dtp_handler = reports_full_storage(DTPHandler)
    if a.throttle:
        ThrottledDTPHandler.read_limit = a.throttle
        ThrottledDTPHandler.auto_sized_buffers = True
        FTPHandler.dtp_handler = reports_full_storage(ThrottledDTPHandler)
    server = FTPServer((a.address, a.port), FTPHandler)
    host, port = server.socket.getsockname()[:2]
    print('ready %s:%d' % (host, port), flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()

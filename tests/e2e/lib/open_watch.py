#!/usr/bin/python3
"""Tells when a file has been opened: open_watch.py FILE COUNT [QUIET]

Prints "watching" once the kernel reports opens of FILE, and "opened" once
it has been opened COUNT times and then for QUIET ms (0 by default) not
again, and waits to be ended. The file's folder is watched, so that a file
written anew under its name is still followed. A test polling the file's
times would see a write late, and could not see a read at all.
"""

import ctypes
import os
import select
import struct
import sys

from x11lib import hold

IN_OPEN = 0x20
EVENT = struct.Struct("iIII")

libc = ctypes.CDLL("libc.so.6", use_errno=True)
path, count = sys.argv[1], int(sys.argv[2])
quiet = int(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0
folder, name = os.path.split(os.path.abspath(path))
fd = libc.inotify_init1(0)
if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_OPEN) < 0:
    sys.exit(f"cannot watch {folder}: {os.strerror(ctypes.get_errno())}")
print("watching", flush=True)
opens = 0
while opens < count or select.select([fd], [], [], quiet)[0]:
    buf = os.read(fd, 65536)
    at = 0
    while at < len(buf):
        _, mask, _, name_len = EVENT.unpack_from(buf, at)
        opened = buf[at + EVENT.size : at + EVENT.size + name_len].rstrip(b"\0").decode()
        at += EVENT.size + name_len
        if mask & IN_OPEN and opened == name:
            opens += 1
hold("opened")

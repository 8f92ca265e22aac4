#!/usr/bin/python3
"""Stops a process the moment an X window is unmapped: stop_on_unmap.py WINDOW PID

WINDOW is an X window id (decimal or 0x hex). Prints "watching" once the
server sends it the window's structure events, then SIGSTOPs PID at the
first UnmapNotify, prints "stopped" and waits to be ended. A test polling
the screen would stop the process tens of milliseconds too late.
"""

import ctypes
import os
import signal
import sys

from x11lib import hold, open_display, x

STRUCTURE_NOTIFY_MASK = 1 << 17
UNMAP_NOTIFY = 18

x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

window, pid = int(sys.argv[1], 0), int(sys.argv[2])
dpy = open_display()
x.XSelectInput(dpy, window, STRUCTURE_NOTIFY_MASK)
x.XSync(dpy, 0)
print("watching", flush=True)
event = (ctypes.c_long * 24)()
while True:
    x.XNextEvent(dpy, event)
    if ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] == UNMAP_NOTIFY:
        os.kill(pid, signal.SIGSTOP)
        break
hold("stopped")

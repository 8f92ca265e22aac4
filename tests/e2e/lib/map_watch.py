#!/usr/bin/python3
"""Counts the keyboard map changes the server tells its clients of: map_watch.py

It reads the keyboard map once through the keyboard extension, as the window
manager and GTK do, so that Xlib follows that map and tells of each change
as a MappingNotify (a switch to another keyboard device among them). Prints
"watching" once connected. For each line read on stdin it makes a round trip
to the server, so that every change announced before the line came has
arrived, and prints how many have come so far.
"""

import ctypes
import sys

from x11lib import open_display, x

MAPPING_NOTIFY = 34

x.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

dpy = open_display()
x.XkbKeycodeToKeysym(dpy, 38, 0, 0)
x.XSync(dpy, 0)
print("watching", flush=True)
event = (ctypes.c_long * 24)()
changes = 0
for _ in sys.stdin:
    x.XSync(dpy, 0)
    while x.XPending(dpy):
        x.XNextEvent(dpy, event)
        if ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] == MAPPING_NOTIFY:
            changes += 1
    print(changes, flush=True)

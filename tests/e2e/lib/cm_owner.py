#!/usr/bin/python3
"""Stands in for a compositing manager: cm_owner.py

Takes the screen's compositing-manager selection (_NET_WM_CM_S0), as a
compositor does when it starts, prints "owned" once it holds it, and keeps
it until ended; its end gives the selection up as a compositor's exit does.
It composites nothing.
"""

import ctypes
import sys

from x11lib import hold, open_display, x

x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

dpy = open_display()
owner = x.XCreateSimpleWindow(dpy, x.XDefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0)
selection = x.XInternAtom(dpy, b"_NET_WM_CM_S0", 0)
x.XSetSelectionOwner(dpy, selection, owner, 0)  # CurrentTime
x.XSync(dpy, 0)
if x.XGetSelectionOwner(dpy, selection) != owner:
    sys.exit("another client holds the selection")
hold("owned")

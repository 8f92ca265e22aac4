#!/usr/bin/python3
"""Another X client holding a key combination: grab_key.py MODIFIERS KEYSYM

MODIFIERS is a "+"-joined list of ctrl, alt, shift, super; KEYSYM an X key
name ("k", "space"). Grabs on the root window with and without NumLock,
prints "grabbed" once the server has accepted it, and holds it until ended.
"""

import ctypes
import sys

from x11lib import hold, open_display, x

x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int]

MASKS = {"shift": 1, "ctrl": 4, "alt": 8, "super": 64}
LOCK, NUMLOCK = 2, 16

dpy = open_display()
mods = 0
for m in sys.argv[1].split("+"):
    mods |= MASKS[m]
code = x.XKeysymToKeycode(dpy, x.XStringToKeysym(sys.argv[2].encode()))
root = x.XDefaultRootWindow(dpy)
for extra in (0, LOCK, NUMLOCK, LOCK | NUMLOCK):
    x.XGrabKey(dpy, code, mods | extra, root, 0, 1, 1)
x.XSync(dpy, 0)
hold("grabbed")

#!/usr/bin/python3
"""Key presses through XTest as they are asked for: xtest_keys.py

Reads one X key name per line ("a", "Return") from standard input, presses
and releases that key on the display of $DISPLAY and prints the wall-clock
time in milliseconds at which it was sent, so that a benchmark times a key
from the moment it reaches the X server and not from a process start.
"""

import ctypes
import sys
import time

x = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("no display")
for line in sys.stdin:
    name = line.strip()
    if not name:
        continue
    code = x.XKeysymToKeycode(display, x.XStringToKeysym(name.encode()))
    sent = time.time() * 1000
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x.XFlush(display)
    print(int(sent), flush=True)

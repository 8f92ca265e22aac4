"""libX11 through ctypes for the test peers: the calls they share, typed,
and how they hold what they took until the test ends them."""

import ctypes
import signal
import sys

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


def open_display():
    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit("no display")
    return dpy


def hold(word):
    """Says `word` once the server has it all, then waits to be ended."""
    print(word, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        signal.pause()

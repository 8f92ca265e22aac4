#!/usr/bin/python3
"""What the X server shows of one window, and keys and clicks sent to it
through XTest at set times: xframes.py

Every drawing into the watched window reaches this client as a damage
event (the DAMAGE extension, raw rectangles), timed on arrival; a window
that draws nothing for a while shows no new frame for that while, whatever
the page inside believes about its own frames. Reads one JSON command per
line on standard input and answers one JSON line each:

  {"cmd": "watch", "window": 1234}
      watches that window (replacing the one watched before)
  {"cmd": "run", "steps": [{"at": 0, "key": "x"}, {"at": 150, "move": [x, y]},
                           {"at": 300, "button": 1}], "until": 2600}
      sends each step at its time (ms after the run starts; keys are X key
      names, moves are root-window pixels) and answers
      {"sent": [ms, ...], "frames": [[ms, x, y, w, h], ...]}: when each step
      reached the server and every damaged rectangle (window pixels) with
      the time it was reported, all in ms since the run started.
"""

import ctypes
import json
import select
import sys
import time

x = ctypes.cdll.LoadLibrary("libX11.so.6")
xd = ctypes.cdll.LoadLibrary("libXdamage.so.1")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xd.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
xd.XDamageCreate.restype = ctypes.c_ulong
xd.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
xd.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

REPORT_RAW_RECTANGLES = 0


class DamageNotify(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("drawable", ctypes.c_ulong),
        ("damage", ctypes.c_ulong),
        ("level", ctypes.c_int),
        ("more", ctypes.c_int),
        ("timestamp", ctypes.c_ulong),
        ("x", ctypes.c_short),
        ("y", ctypes.c_short),
        ("width", ctypes.c_ushort),
        ("height", ctypes.c_ushort),
    ]


class Event(ctypes.Union):
    _fields_ = [("damage", DamageNotify), ("pad", ctypes.c_long * 24)]


display = x.XOpenDisplay(None)
if not display:
    sys.exit("no display")
event_base, error_base = ctypes.c_int(), ctypes.c_int()
if not xd.XDamageQueryExtension(display, ctypes.byref(event_base), ctypes.byref(error_base)):
    sys.exit("the X server has no DAMAGE extension")
fd = x.XConnectionNumber(display)
damage = 0
event = Event()


def drain(frames, start):
    while x.XPending(display):
        x.XNextEvent(display, ctypes.byref(event))
        if event.damage.type == event_base.value and frames is not None:
            d = event.damage
            frames.append([round((time.monotonic() - start) * 1000, 2), d.x, d.y, d.width, d.height])


def send(step):
    if "key" in step:
        code = x.XKeysymToKeycode(display, x.XStringToKeysym(step["key"].encode()))
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
    elif "move" in step:
        xtst.XTestFakeMotionEvent(display, -1, step["move"][0], step["move"][1], 0)
    elif "button" in step:
        xtst.XTestFakeButtonEvent(display, step["button"], 1, 0)
        xtst.XTestFakeButtonEvent(display, step["button"], 0, 0)
    x.XFlush(display)


def run(steps, until):
    drain(None, 0)
    frames, sent = [], []
    start = time.monotonic()
    pending = sorted(steps, key=lambda s: s["at"])
    while True:
        now = (time.monotonic() - start) * 1000
        while pending and pending[0]["at"] <= now:
            send(pending.pop(0))
            sent.append(round((time.monotonic() - start) * 1000, 2))
        drain(frames, start)
        if now >= until and not pending:
            break
        wake = min(pending[0]["at"] if pending else until, until) - now
        select.select([fd], [], [], max(0.0, wake / 1000))
    return {"sent": sent, "frames": frames}


for line in sys.stdin:
    if not line.strip():
        continue
    cmd = json.loads(line)
    if cmd["cmd"] == "watch":
        if damage:
            xd.XDamageDestroy(display, damage)
        damage = xd.XDamageCreate(display, int(cmd["window"]), REPORT_RAW_RECTANGLES)
        x.XSync(display, 0)
        drain(None, 0)
        out = {"ok": True}
    elif cmd["cmd"] == "run":
        out = run(cmd["steps"], cmd["until"])
    else:
        out = {"error": "unknown command"}
    print(json.dumps(out), flush=True)

#!/usr/bin/python3
"""The tray host's side, for tests, on the test's own session bus.

  tray_peer.py watch              a StatusNotifierWatcher; prints one JSON line
                                  {"service", "path"} for every item that registers
  tray_peer.py read SERVICE PATH  prints the item's properties and its menu as JSON
  tray_peer.py click SERVICE PATH LABEL
                                  sends "clicked" for the menu entry with that label
"""

import json
import sys

import dbus

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def watch():
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    class Watcher(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, "/StatusNotifierWatcher")
            self.items = []

        @dbus.service.method("org.kde.StatusNotifierWatcher", in_signature="s", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender=None):
            path = service if service.startswith("/") else "/StatusNotifierItem"
            name = sender if service.startswith("/") else service
            self.items.append(name + path)
            print(json.dumps({"service": name, "path": path}), flush=True)
            self.StatusNotifierItemRegistered(name + path)

        @dbus.service.method("org.kde.StatusNotifierWatcher", in_signature="s")
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.signal("org.kde.StatusNotifierWatcher", signature="s")
        def StatusNotifierItemRegistered(self, item):
            pass

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
        def Get(self, interface, prop):
            return self.GetAll(interface)[prop]

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return {
                "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": True,
                "ProtocolVersion": dbus.Int32(0),
            }

    watcher = Watcher()
    # The name last: a client that sees it finds the object in place.
    name = dbus.service.BusName("org.kde.StatusNotifierWatcher", bus)
    print(json.dumps({"ready": True}), flush=True)
    GLib.MainLoop().run()
    del watcher, name


def layout_of(bus, service, menu_path):
    menu = dbus.Interface(bus.get_object(service, menu_path), MENU)
    _, (root_id, _, children) = menu.GetLayout(0, -1, [])
    entries = []
    for child in children:
        cid, props, _ = child
        entries.append({
            "id": int(cid),
            "type": str(props.get("type", "standard")),
            "label": str(props.get("label", "")),
            "toggleType": str(props.get("toggle-type", "")),
            "toggleState": int(props.get("toggle-state", -1)),
            "enabled": bool(props.get("enabled", True)),
            "visible": bool(props.get("visible", True)),
        })
    return menu, entries


def read(service, path):
    bus = dbus.SessionBus()
    props = dbus.Interface(bus.get_object(service, path), dbus.PROPERTIES_IFACE)
    item = {k: str(props.Get(ITEM, k)) for k in ("Id", "Title", "Status", "IconName", "IconThemePath", "Menu")}
    _, item["menu"] = layout_of(bus, service, item["Menu"])
    print(json.dumps(item))


def click(service, path, label):
    bus = dbus.SessionBus()
    props = dbus.Interface(bus.get_object(service, path), dbus.PROPERTIES_IFACE)
    menu, entries = layout_of(bus, service, str(props.Get(ITEM, "Menu")))
    for e in entries:
        if e["label"] == label:
            menu.Event(e["id"], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
            print(json.dumps({"clicked": e["id"]}))
            return
    sys.exit("no menu entry labelled " + label)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "watch":
        watch()
    elif command == "read":
        read(sys.argv[2], sys.argv[3])
    elif command == "click":
        click(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown command " + command)

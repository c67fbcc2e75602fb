"""Reads and clicks the program's tray menu over D-Bus (com.canonical.dbusmenu)."""

import dbus


def _bus_names_of(bus, pid):
    proxy = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    names = proxy.ListNames(dbus_interface="org.freedesktop.DBus")
    for name in names:
        if not str(name).startswith(":"):
            continue
        try:
            if int(proxy.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus")) == pid:
                yield str(name)
        except dbus.DBusException:
            continue


def _menu_paths(bus, name, path="/org/ayatana/NotificationItem"):
    import xml.etree.ElementTree as ET

    try:
        xml = bus.get_object(name, path).Introspect(dbus_interface="org.freedesktop.DBus.Introspectable")
    except dbus.DBusException:
        return
    root = ET.fromstring(str(xml))
    if any(i.get("name") == "com.canonical.dbusmenu" for i in root.findall("interface")):
        yield path
    for node in root.findall("node"):
        yield from _menu_paths(bus, name, path.rstrip("/") + "/" + node.get("name"))


class TrayMenu:
    def __init__(self, pid):
        self.bus = dbus.SessionBus()
        for name in _bus_names_of(self.bus, pid):
            for path in _menu_paths(self.bus, name):
                self.menu = dbus.Interface(self.bus.get_object(name, path), "com.canonical.dbusmenu")
                return
        raise LookupError("no tray menu exported by the program")

    def items(self):
        """[(id, label)] of the top-level entries, in order."""
        _, layout = self.menu.GetLayout(0, -1, ["label", "visible", "enabled"])
        entries = []
        for child in layout[2]:
            item_id, props = int(child[0]), child[1]
            entries.append((item_id, str(props.get("label", ""))))
        return entries

    def click(self, label):
        item_id = next(i for i, l in self.items() if l == label)
        # No waiting for the answer: "Quit" ends the program before it can give one.
        self.menu.Event(item_id, "clicked", dbus.Int32(0), dbus.UInt32(0), ignore_reply=True)


def live_tray_items():
    """Items registered with the desktop's tray whose program is still connected to the bus."""
    bus = dbus.SessionBus()
    watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
    items = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                        dbus_interface=dbus.PROPERTIES_IFACE)
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    return [str(item) for item in items
            if daemon.NameHasOwner(str(item).split("/", 1)[0], dbus_interface="org.freedesktop.DBus")]

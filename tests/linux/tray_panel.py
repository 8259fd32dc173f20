"""A private D-Bus session bus on which this process is the desktop's panel:
it owns org.kde.StatusNotifierWatcher (so that a program started afterwards
puts its tray icon there), records the items that register, and reads and
clicks an item's menu over com.canonical.dbusmenu as a panel does
(AboutToShow before GetLayout, then Event "clicked")."""

import subprocess
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"

# The introspection must declare the watcher's properties: a program asks
# for IsStatusNotifierHostRegistered only when it finds them there.
WATCHER_XML = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.items = []  # (bus name, object path) in the order they registered
        super().__init__(bus, WATCHER_PATH)

    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return WATCHER_XML

    @dbus.service.method(WATCHER_NAME, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item registers either its bus name or its object path.
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, "/StatusNotifierItem"
        self.items.append((str(name), str(path)))
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(WATCHER_NAME, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER_NAME, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items],
                                                        signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties()


def _plain(value):
    """dbus values as plain Python ones."""
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.Int16, dbus.Byte)):
        return int(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [_plain(v) for v in value]
    return value


class MenuItem:
    def __init__(self, layout):
        self.id = int(layout[0])
        props = _plain(layout[1])
        self.label = props.get("label", "")
        self.enabled = props.get("enabled", True)
        self.visible = props.get("visible", True)
        self.separator = props.get("type") == "separator"
        self.submenu = props.get("children-display") == "submenu"
        self.children = [MenuItem(child) for child in layout[2]]

    def __repr__(self):
        return "MenuItem(%d, %r, enabled=%s)" % (self.id, self.label, self.enabled)


class Notifications(dbus.service.Object):
    """org.freedesktop.Notifications on the test's bus: what the program
    shows as the tray's notifications."""

    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.shown = []
        bus.request_name("org.freedesktop.Notifications", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i",
                         out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.shown.append((str(summary), str(body)))
        return len(self.shown)

    @dbus.service.method("org.freedesktop.Notifications", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method("org.freedesktop.Notifications", out_signature="ssss")
    def GetServerInformation(self):
        return ("test", "pellamy", "1", "1.2")


class Panel:
    """The bus and the watcher on it, for one test class."""

    def __init__(self):
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            self.daemon.kill()
            raise RuntimeError("dbus-daemon did not start")
        DBusGMainLoop(set_as_default=True)
        self.context = GLib.MainContext.default()
        self.bus = dbus.bus.BusConnection(self.address)
        self.watcher = Watcher(self.bus)
        self.bus.request_name(WATCHER_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)

    def close(self):
        try:
            self.bus.close()
        except Exception:
            pass
        self.daemon.terminate()
        self.daemon.wait(5)

    def connection_pid(self, name):
        bus = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus", introspect=False)
        return int(bus.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus"))

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def wait_for(self, condition, timeout=5.0):
        end = time.monotonic() + timeout
        while True:
            self.pump()
            value = condition()
            if value:
                return value
            if time.monotonic() > end:
                return None
            time.sleep(0.02)

    def item_of(self, unique_name, timeout=10.0):
        """The item a program's connection registered, once it has."""
        found = self.wait_for(lambda: [i for i in self.watcher.items if i[0] == unique_name],
                              timeout)
        return None if not found else TrayItem(self, *found[-1])

    def latest_item(self, after=0, timeout=10.0):
        found = self.wait_for(lambda: len(self.watcher.items) > after, timeout)
        return None if not found else TrayItem(self, *self.watcher.items[-1])


class TrayItem:
    def __init__(self, panel, name, path):
        self.panel = panel
        self.name = name
        self.path = path
        self.item = panel.bus.get_object(name, path, introspect=False)

    def property(self, name):
        self.panel.pump()
        return _plain(self.item.Get(ITEM_INTERFACE, name, dbus_interface=PROPERTIES))

    def tooltip(self):
        # (icon name, icon pixmaps, title, description): the tip is the title.
        return self.property("ToolTip")[2]

    def menu_path(self):
        return self.property("Menu")

    def _menu(self):
        return self.panel.bus.get_object(self.name, self.menu_path(), introspect=False)

    def open_menu(self, parent=0):
        """The menu as a panel shows it: AboutToShow, then the whole layout."""
        menu = self._menu()
        menu.AboutToShow(dbus.Int32(parent), dbus_interface=MENU_INTERFACE)
        _, layout = menu.GetLayout(dbus.Int32(parent), dbus.Int32(-1), dbus.Array([], signature="s"),
                                   dbus_interface=MENU_INTERFACE)
        root = MenuItem(layout)
        # Submenus are filled when they open.
        for child in root.children:
            if child.submenu:
                menu.AboutToShow(dbus.Int32(child.id), dbus_interface=MENU_INTERFACE)
                _, sub = menu.GetLayout(dbus.Int32(child.id), dbus.Int32(-1),
                                        dbus.Array([], signature="s"), dbus_interface=MENU_INTERFACE)
                child.children = MenuItem(sub).children
        self.panel.pump()
        return root

    def click(self, item_id):
        self._menu().Event(dbus.Int32(item_id), "clicked", dbus.Int32(0, variant_level=1),
                           dbus.UInt32(int(time.time()) & 0xFFFFFFFF),
                           dbus_interface=MENU_INTERFACE)
        self.panel.pump()

    def activate(self, x, y, middle=False):
        method = "SecondaryActivate" if middle else "Activate"
        getattr(self.item, method)(dbus.Int32(x), dbus.Int32(y), dbus_interface=ITEM_INTERFACE)
        self.panel.pump()


def find_label(menu, label):
    """The first item with that label, depth first."""
    for child in menu.children:
        if child.label == label:
            return child
        inner = find_label(child, label)
        if inner is not None:
            return inner
    return None


def bus_env(panel):
    return {"DBUS_SESSION_BUS_ADDRESS": panel.address}

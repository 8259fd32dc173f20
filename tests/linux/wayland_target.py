"""A Wayland-native window for the Wayland tests: GTK 3 on the compositor's
Wayland socket (GDK_BACKEND=wayland, no DISPLAY), app id and title from the
arguments, a fixed size. Prints "shown" once it is mapped, then runs until
it is ended."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

app_id, title, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
GLib.set_prgname(app_id)
window = Gtk.Window(title=title)
window.set_default_size(width, height)
window.set_resizable(False)
window.connect("destroy", Gtk.main_quit)


def shown(*_):
    print("shown", flush=True)


window.connect("map-event", shown)
window.show_all()
Gtk.main()

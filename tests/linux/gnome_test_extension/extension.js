/* exported init */
// The Wayland tests' hands in GNOME Shell (whose Eval is disabled), on the
// session bus as org.pellamy.Test.Shell /Test: windows are found by title;
// a window's state is JSON {x, y, width, height, minimized} of its
// visible frame, or null.
const {Gio} = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `<node>
  <interface name="org.pellamy.Test.Shell">
    <method name="Window">
      <arg name="title" type="s" direction="in"/>
      <arg name="state" type="s" direction="out"/>
    </method>
    <method name="Place">
      <arg name="title" type="s" direction="in"/>
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
      <arg name="state" type="s" direction="out"/>
    </method>
    <method name="Minimize">
      <arg name="title" type="s" direction="in"/>
      <arg name="state" type="s" direction="out"/>
    </method>
    <method name="HideOverview">
      <arg name="visible" type="b" direction="out"/>
    </method>
  </interface>
</node>`;

function find(title) {
    const actor = global.get_window_actors().find(a => a.meta_window.get_title() === title);
    return actor ? actor.meta_window : null;
}

function stateOf(window) {
    if (!window)
        return 'null';
    const frame = window.get_frame_rect();
    return JSON.stringify({
        x: frame.x, y: frame.y, width: frame.width, height: frame.height,
        minimized: window.minimized,
    });
}

class TestControls {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, '/Test');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.pellamy.Test.Shell',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._object.unexport();
    }

    Window(title) {
        return stateOf(find(title));
    }

    Place(title, x, y) {
        const window = find(title);
        if (window) {
            Main.activateWindow(window);
            window.move_frame(true, x, y);
        }
        return stateOf(window);
    }

    Minimize(title) {
        const window = find(title);
        if (window)
            window.minimize();
        return stateOf(window);
    }

    HideOverview() {
        Main.overview.hide();
        return Main.overview.visible;
    }
}

function init() {
    return new TestControls();
}

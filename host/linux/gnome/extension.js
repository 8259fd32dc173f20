/* exported init */
// Pellamy's GNOME Shell extension. On a Wayland session only the shell
// knows which window has the focus: this exports it on the session bus as
// org.pellamy.Shell /org/pellamy/Shell/ActiveWindow, where Pellamy reads it
// with Get and follows it through Changed.
//
// The state is one JSON text: {present, id, x11, x, y, width, height,
// minimized, resourceClass, caption}. The rectangle is the frame the user
// sees (title bar included, client-side shadows excluded) in the stage's
// coordinates, which are XWayland's X11 coordinates; x11 is the client
// window of an XWayland window, 0 for a Wayland one; resourceClass is the
// Wayland app id or the class part of WM_CLASS.
const {Gio, GLib, Meta} = imports.gi;

const BUS_NAME = 'org.pellamy.Shell';
const OBJECT_PATH = '/org/pellamy/Shell/ActiveWindow';
const INTERFACE = `<node>
  <interface name="org.pellamy.Shell.ActiveWindow">
    <method name="Get">
      <arg name="state" type="s" direction="out"/>
    </method>
    <signal name="Changed">
      <arg name="state" type="s"/>
    </signal>
  </interface>
</node>`;

// What changes the state of the focused window.
const WINDOW_SIGNALS = [
    'position-changed', 'size-changed', 'notify::minimized', 'notify::title', 'notify::wm-class',
];

// mutter describes an X11 window by its client window's id ("0x1e00004").
function x11Window(window) {
    if (window.get_client_type() !== Meta.WindowClientType.X11)
        return 0;
    const id = parseInt(window.get_description(), 16);
    return Number.isFinite(id) ? id : 0;
}

function stateOf(window) {
    if (!window)
        return {present: false};
    const frame = window.get_frame_rect();
    return {
        present: true,
        id: String(window.get_id()),
        x11: x11Window(window),
        x: frame.x,
        y: frame.y,
        width: frame.width,
        height: frame.height,
        minimized: window.minimized,
        resourceClass: window.get_wm_class() || '',
        caption: window.get_title() || '',
    };
}

class ActiveWindow {
    enable() {
        this._last = null;
        this._window = null;
        this._windowSignals = [];
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._focusSignal = global.display.connect('notify::focus-window',
            () => this._follow(global.display.focus_window));
        this._follow(global.display.focus_window);
    }

    disable() {
        this._follow(null);
        global.display.disconnect(this._focusSignal);
        Gio.bus_unown_name(this._name);
        this._object.unexport();
        this._object = null;
    }

    Get() {
        return JSON.stringify(stateOf(this._window));
    }

    // Watches the focused window (null: none) and reports the change.
    _follow(window) {
        if (this._window !== window) {
            for (const id of this._windowSignals)
                this._window.disconnect(id);
            this._windowSignals = [];
            this._window = window;
            if (window) {
                this._windowSignals = WINDOW_SIGNALS.map(
                    name => window.connect(name, () => this._changed()));
                this._windowSignals.push(window.connect('unmanaged', () => this._follow(null)));
            }
        }
        this._changed();
    }

    _changed() {
        const state = this.Get();
        if (state === this._last)
            return;
        this._last = state;
        this._object.emit_signal('Changed', new GLib.Variant('(s)', [state]));
    }
}

function init() {
    return new ActiveWindow();
}

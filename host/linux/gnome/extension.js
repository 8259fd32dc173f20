/* exported init */
// Pellamy's GNOME Shell extension. On a Wayland session only the shell
// knows which window has the focus: this exports it on the session bus as
// org.pellamy.Shell /org/pellamy/Shell/ActiveWindow, where Pellamy reads it
// with Get and follows it through Changed. And plain GNOME has no tray:
// while no one else keeps the tray's watcher (org.kde.StatusNotifierWatcher),
// the extension keeps it, so that Pellamy's tray item registers here, and
// shows each registered item in the top bar with its menu, read and clicked
// over com.canonical.dbusmenu.
//
// The state is one JSON text: {present, id, x11, x, y, width, height,
// minimized, resourceClass, caption}. The rectangle is the frame the user
// sees (title bar included, client-side shadows excluded) in the stage's
// coordinates, which are XWayland's X11 coordinates; x11 is the client
// window of an XWayland window, 0 for a Wayland one; resourceClass is the
// Wayland app id or the class part of WM_CLASS.
const {Gio, GLib, GdkPixbuf, Meta, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;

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

// ---- The tray in the top bar ------------------------------------------------

const WATCHER_NAME = 'org.kde.StatusNotifierWatcher';
const WATCHER_PATH = '/StatusNotifierWatcher';
const WATCHER_INTERFACE = `<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>`;
const ITEM_INTERFACE = 'org.kde.StatusNotifierItem';
const MENU_INTERFACE = 'com.canonical.dbusmenu';
// The top bar's buttons are known by this role and the item's bus name and path.
const ROLE = 'pellamy-tray';

// An asynchronous call on the session bus; done(result or null) unless
// omitted. The shell never waits on a program.
function call(name, path, iface, method, args, done) {
    Gio.DBus.session.call(name, path, iface, method, args, null, Gio.DBusCallFlags.NONE, 5000,
        null, (connection, result) => {
            let value = null;
            try {
                value = connection.call_finish(result);
            } catch (e) {
                logError(e, `Pellamy: ${method} on ${name}${path}`);
            }
            if (done)
                done(value);
        });
}

// dbusmenu labels mark the access key with _ and write a plain _ as __.
function plainLabel(label) {
    return label.replace(/__/g, '\u0000').replace(/_/g, '').replace(/\u0000/g, '_');
}

// The item's icon from its pixmaps (ARGB32 in network byte order: the
// largest up to 32 pixels, else the smallest), or its icon name.
function iconOf(properties) {
    const pixmaps = properties.IconPixmap ? properties.IconPixmap.deepUnpack() : [];
    const usable = pixmaps.filter(([w, h, bytes]) => w > 0 && h > 0 && bytes.length === w * h * 4);
    usable.sort((a, b) => a[0] - b[0]);
    const chosen = usable.filter(p => p[0] <= 32).pop() || usable[0];
    if (chosen) {
        const [w, h, argb] = chosen;
        const rgba = new Uint8Array(argb.length);
        for (let i = 0; i < argb.length; i += 4) {
            rgba[i] = argb[i + 1];
            rgba[i + 1] = argb[i + 2];
            rgba[i + 2] = argb[i + 3];
            rgba[i + 3] = argb[i];
        }
        return GdkPixbuf.Pixbuf.new_from_bytes(new GLib.Bytes(rgba), GdkPixbuf.Colorspace.RGB,
            true, 8, w, h, w * 4);
    }
    const name = properties.IconName ? properties.IconName.deepUnpack() : '';
    return new Gio.ThemedIcon({name: name || 'application-x-executable-symbolic'});
}

// One registered item: a button in the top bar whose menu is the item's.
class TrayButton {
    constructor(name, path, gone) {
        this._name = name;
        this._path = path;
        this._menuPath = null;
        this.role = `${ROLE}:${name}${path}`;
        this._button = new PanelMenu.Button(0.5, 'Pellamy', false);
        this._icon = new St.Icon({
            gicon: new Gio.ThemedIcon({name: 'application-x-executable-symbolic'}),
            style_class: 'system-status-icon',
        });
        this._button.add_child(this._icon);
        this._button.menu.connect('open-state-changed', (menu, open) => {
            if (open && this._menuPath)
                call(this._name, this._menuPath, MENU_INTERFACE, 'AboutToShow',
                    new GLib.Variant('(i)', [0]));
        });
        Main.panel.addToStatusArea(this.role, this._button);
        this._watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, name,
            Gio.BusNameWatcherFlags.NONE, null, () => gone(this));
        this._signals = [
            Gio.DBus.session.signal_subscribe(name, ITEM_INTERFACE, null, path, null,
                Gio.DBusSignalFlags.NONE, () => this._readItem()),
            Gio.DBus.session.signal_subscribe(name, MENU_INTERFACE, null, null, null,
                Gio.DBusSignalFlags.NONE, () => this._readMenu()),
        ];
        this._readItem();
    }

    destroy() {
        for (const id of this._signals)
            Gio.DBus.session.signal_unsubscribe(id);
        Gio.bus_unwatch_name(this._watch);
        this._button.destroy();
    }

    _readItem() {
        call(this._name, this._path, 'org.freedesktop.DBus.Properties', 'GetAll',
            new GLib.Variant('(s)', [ITEM_INTERFACE]), result => {
                if (!result)
                    return;
                const [properties] = result.deepUnpack();
                this._icon.gicon = iconOf(properties);
                const tip = properties.ToolTip ? properties.ToolTip.deepUnpack() : null;
                const title = properties.Title ? properties.Title.deepUnpack() : '';
                this._button.accessible_name = (tip && tip[2]) || title || 'Pellamy';
                const menuPath = properties.Menu ? properties.Menu.deepUnpack() : null;
                if (menuPath && menuPath !== this._menuPath) {
                    this._menuPath = menuPath;
                    this._readMenu();
                }
            });
    }

    _readMenu() {
        if (!this._menuPath)
            return;
        call(this._name, this._menuPath, MENU_INTERFACE, 'GetLayout',
            new GLib.Variant('(iias)', [0, -1, []]), result => {
                if (!result)
                    return;
                const [, layout] = result.deepUnpack();
                this._button.menu.removeAll();
                this._fill(this._button.menu, layout);
            });
    }

    // The layout's children as menu items; a layout is [id, properties,
    // children], each child a variant of the same.
    _fill(menu, layout) {
        const [, , children] = layout;
        for (const child of children) {
            const [id, properties, grandchildren] = child.deepUnpack();
            const get = (key, fallback) => key in properties ? properties[key].deepUnpack() : fallback;
            if (!get('visible', true))
                continue;
            if (get('type', 'standard') === 'separator') {
                menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                continue;
            }
            const label = plainLabel(get('label', ''));
            let item;
            if (get('children-display', '') === 'submenu') {
                item = new PopupMenu.PopupSubMenuMenuItem(label);
                this._fill(item.menu, [id, properties, grandchildren]);
            } else {
                item = new PopupMenu.PopupMenuItem(label);
                const toggle = get('toggle-type', '');
                if (toggle)
                    item.setOrnament(get('toggle-state', 0) === 1
                        ? (toggle === 'radio' ? PopupMenu.Ornament.DOT : PopupMenu.Ornament.CHECK)
                        : PopupMenu.Ornament.NONE);
                item.connect('activate', () => call(this._name, this._menuPath, MENU_INTERFACE,
                    'Event', new GLib.Variant('(isvu)',
                        [id, 'clicked', new GLib.Variant('i', 0), global.get_current_time()])));
            }
            item.setSensitive(get('enabled', true));
            menu.addMenuItem(item);
        }
    }
}

// The tray's watcher, kept while no one else keeps it: items register here
// and get a button each.
class TrayWatcher {
    enable() {
        this._buttons = new Map();
        this._object = Gio.DBusExportedObject.wrapJSObject(WATCHER_INTERFACE, this);
        this._object.export(Gio.DBus.session, WATCHER_PATH);
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, WATCHER_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._object.unexport();
        this._object = null;
        for (const button of this._buttons.values())
            button.destroy();
        this._buttons.clear();
    }

    // An item registers its bus name (at /StatusNotifierItem) or its path.
    RegisterStatusNotifierItemAsync([service], invocation) {
        const sender = invocation.get_sender();
        const [name, path] = service.startsWith('/') ? [sender, service]
            : [service, '/StatusNotifierItem'];
        const key = name + path;
        if (!this._buttons.has(key)) {
            this._buttons.set(key, new TrayButton(name, path, button => {
                if (this._buttons.get(key) !== button)
                    return;
                this._buttons.delete(key);
                button.destroy();
                this._object.emit_signal('StatusNotifierItemUnregistered',
                    new GLib.Variant('(s)', [key]));
            }));
            this._object.emit_signal('StatusNotifierItemRegistered', new GLib.Variant('(s)', [key]));
        }
        invocation.return_value(null);
    }

    RegisterStatusNotifierHost() {
    }

    get RegisteredStatusNotifierItems() {
        return [...this._buttons.keys()];
    }

    get IsStatusNotifierHostRegistered() {
        return true;
    }

    get ProtocolVersion() {
        return 0;
    }
}

class Extension {
    constructor() {
        this._parts = [new ActiveWindow(), new TrayWatcher()];
    }

    enable() {
        for (const part of this._parts)
            part.enable();
    }

    disable() {
        for (const part of this._parts.slice().reverse())
            part.disable();
    }
}

function init() {
    return new Extension();
}

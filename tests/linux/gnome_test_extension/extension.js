/* exported init */
// The Wayland tests' hands in GNOME Shell (whose Eval is disabled), on the
// session bus as org.pellamy.Test.Shell /Test: windows are found by title;
// a window's state is JSON {x, y, width, height, minimized} of its
// visible frame, or null. The program's tray buttons in the top bar are
// read and clicked as a user would see and click them.
const {Gio, GLib, GdkPixbuf, Shell, St} = imports.gi;
const Main = imports.ui.main;
const PopupMenu = imports.ui.popupMenu;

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
    <method name="Screenshot">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
      <arg name="width" type="i" direction="in"/>
      <arg name="height" type="i" direction="in"/>
      <arg name="path" type="s" direction="in"/>
      <arg name="done" type="b" direction="out"/>
    </method>
    <method name="TopBarMenus">
      <arg name="menus" type="s" direction="out"/>
    </method>
    <method name="TopBarActivate">
      <arg name="label" type="s" direction="in"/>
      <arg name="found" type="b" direction="out"/>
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

// The program's tray buttons in the top bar, by their role.
function trayButtons() {
    return Object.keys(Main.panel.statusArea).filter(role => role.startsWith('pellamy-tray:'))
        .map(role => Main.panel.statusArea[role]);
}

// A menu's items as [label, sensitive, submenu items or null], separators
// as null.
function itemsOf(menu) {
    return menu._getMenuItems().map(item => {
        if (item instanceof PopupMenu.PopupSeparatorMenuItem)
            return null;
        const submenu = item instanceof PopupMenu.PopupSubMenuMenuItem ? itemsOf(item.menu) : null;
        return [item.label.text, item.reactive, submenu];
    });
}

function findItem(menu, label) {
    for (const item of menu._getMenuItems()) {
        if (item instanceof PopupMenu.PopupSubMenuMenuItem) {
            const inner = findItem(item.menu, label);
            if (inner)
                return inner;
        } else if (item.label && item.label.text === label) {
            return item;
        }
    }
    return null;
}

Object.assign(TestControls.prototype, {
    // A PNG of part of the stage, as the shell composes it.
    ScreenshotAsync([x, y, width, height, path], invocation) {
        const reply = done => invocation.return_value(new GLib.Variant('(b)', [done]));
        try {
            const stream = Gio.File.new_for_path(path).replace(null, false,
                Gio.FileCreateFlags.NONE, null);
            new Shell.Screenshot().screenshot_area(x, y, width, height, stream, (shot, result) => {
                let done = false;
                try {
                    [done] = shot.screenshot_area_finish(result);
                    stream.close(null);
                } catch (e) {
                    logError(e, 'test screenshot');
                }
                reply(done);
            });
        } catch (e) {
            logError(e, 'test screenshot');
            reply(false);
        }
    },

    // JSON: per button, its accessible name and its menu's items.
    TopBarMenus() {
        return JSON.stringify(trayButtons().map(button => ({
            name: button.accessible_name,
            visible: button.visible,
            // The item's own picture, not the stand-in icon.
            pictured: button.get_children().some(
                child => child instanceof St.Icon && child.gicon instanceof GdkPixbuf.Pixbuf),
            items: itemsOf(button.menu),
        })));
    },

    // Opens the first button's menu and clicks the item so labelled.
    TopBarActivate(label) {
        for (const button of trayButtons()) {
            button.menu.open();
            const item = findItem(button.menu, label);
            if (item) {
                item.activate(null);
                button.menu.close();
                return true;
            }
            button.menu.close();
        }
        return false;
    },
});

function init() {
    return new TestControls();
}

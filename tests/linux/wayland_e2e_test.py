"""pellamy on Wayland desktops, end to end: the real compositor started
headless with XWayland, a Wayland-native window (GTK 3) and an X11 window
beside pellamy, which runs on the compositor's XWayland. The character is
an X11 window, so where it is shown is read from X.

    wayland_e2e_test.py SwayTest | KWinTest | GnomeTest | WestonTest

Each test runs in a private mount and network namespace (it re-enters
itself through unshare, which needs root): a tmpfs of its own on /tmp keeps
the X display numbers, sockets and lock files that the compositors choose
for themselves away from every other test and desktop. A test whose
compositor is not installed is skipped (exit status 77).

Environment: PELLAMY_EXE, PLW, PELLAMY_E2E_SOURCES, PELLAMY_E2E_WORK as for
host_e2e_test.py; PELLAMY_WAYLAND_SHARE, the build's share folder (the
GNOME Shell extension).
"""

import glob
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIPPED = 77
NAMESPACE_MARK = "PELLAMY_WAYLAND_NAMESPACE"
# The compositor and programs of each test; missing ones skip the test.
NEEDS = {
    "SwayTest": ["sway", "swaymsg", "Xwayland", "xhost"],
    "KWinTest": ["kwin_wayland", "Xwayland"],
    "GnomeTest": ["gnome-shell", "Xwayland", "gsettings"],
    "WestonTest": ["weston", "Xwayland"],
}


def enter_namespace():
    """Runs this script again inside a private mount and network namespace."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        # The programs, this script and the test's folders may lie under /tmp
        # themselves (a checkout there): the old /tmp is kept at /mnt (in this
        # namespace only) and those folders are bound into the new one; the X
        # sockets and lock files stay private.
        kept = set()
        named = [v for k, v in os.environ.items() if k.startswith(("PELLAMY_", "PLW"))]
        for value in [os.path.abspath(__file__)] + named:
            if value.startswith("/tmp/") and len(value.split("/")) > 2:
                name = value.split("/")[2]
                if name and not name.startswith(".X") and os.path.isdir("/tmp/" + name):
                    kept.add(name)
        if kept:
            subprocess.run(["mount", "--bind", "/tmp", "/mnt"], check=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"], check=True)
        for name in kept:
            os.makedirs("/tmp/" + name)
            subprocess.run(["mount", "--bind", "/mnt/" + name, "/tmp/" + name], check=True)
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        os.makedirs("/tmp/.X11-unix")
        os.chmod("/tmp/.X11-unix", 0o1777)
        return
    if os.geteuid() != 0:
        print("SKIPPED: the Wayland tests need root for their private namespaces")
        sys.exit(SKIPPED)
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    result = subprocess.run(["unshare", "--mount", "--net", "--fork", "--", sys.executable,
                             os.path.abspath(__file__)] + sys.argv[1:], env=env)
    sys.exit(result.returncode)


if __name__ == "__main__":
    missing = [p for c in sys.argv[1:] for p in NEEDS.get(c, []) if shutil.which(p) is None]
    if missing:
        print("SKIPPED: not installed: %s (scripts/setup.sh all installs them)" % " ".join(missing))
        sys.exit(SKIPPED)
    enter_namespace()

import dbus  # noqa: E402
import dbus.service  # noqa: E402
from Xlib import X, Xatom  # noqa: E402

import pellamy_driver as drv  # noqa: E402
import tray_panel  # noqa: E402

EXE = os.environ.get("PELLAMY_EXE", "")
PLW = os.environ.get("PLW", "")
SOURCES = os.environ.get("PELLAMY_E2E_SOURCES", os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.abspath(os.environ.get("PELLAMY_E2E_WORK", "wayland_e2e"))
SHARE = os.environ.get("PELLAMY_WAYLAND_SHARE", "")

# e2e.pel puts its 48 x 48 character above the target's top right corner.
OFFSET_X, OFFSET_Y, SIZE = -60, -40, 48
WAYLAND_APP = "pellamy-wayland-target"
WAYLAND_TITLE = "Pellamy Wayland target"
X11_CLASS = ("pellamy-x11-target", "PellamyX11Target")
X11_TITLE = "Pellamy X11 target"
SCREEN = (1280, 800)
START_SECONDS = 20.0
FOLLOW_SECONDS = 10.0


BODY_COLOUR = (0xDC, 0x3C, 0x32)  # the module's body picture


def expected_place(frame):
    x, y, w, _ = frame
    return (x + w + OFFSET_X, y + OFFSET_Y, SIZE, SIZE)


class WaylandTestCase(unittest.TestCase):
    """One compositor session: its folders, its session bus (with the tray's
    watcher and a notification server), the processes it started, all ended
    and removed after the test."""

    compositor_user = None  # run the compositor as this user instead of root

    def setUp(self):
        self.folder = os.path.join(WORK, type(self).__name__)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.processes = []
        self.leaders = []  # started in a process group of their own
        self.desktop = None
        self.home = os.path.join(self.folder, "home")
        self.runtime = "/tmp/runtime"
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        if self.compositor_user is not None:
            user = pwd.getpwnam(self.compositor_user)
            os.chown(self.runtime, user.pw_uid, user.pw_gid)
            os.chown(self.home, user.pw_uid, user.pw_gid)
        self.base_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "LANG": "C.UTF-8",
        }
        # Services the bus starts (dconf) write into the test's home.
        os.environ.update(self.base_env)
        self.panel = tray_panel.Panel()
        self.notifications = tray_panel.Notifications(self.panel.bus)
        drv.background[:] = [self.panel.pump]
        self.base_env["DBUS_SESSION_BUS_ADDRESS"] = self.panel.address
        self.module = self.build_module()

    def tearDown(self):
        if self.desktop is not None:
            try:
                self.desktop.close()
            except Exception:
                pass
        for process in reversed(self.processes):
            self.end(process)
        drv.background[:] = []
        self.panel.close()

    # ---- processes ----------------------------------------------------------

    def spawn(self, name, args, env, user=None, stdout=None, pass_fds=()):
        if user is not None:
            entry = pwd.getpwnam(user)
            args = ["setpriv", "--reuid=%d" % entry.pw_uid, "--regid=%d" % entry.pw_gid,
                    "--clear-groups", "--"] + args
        log = open(os.path.join(self.folder, name + ".log"), "wb")
        process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                                   stdout=stdout if stdout is not None else log, stderr=log,
                                   start_new_session=True, pass_fds=pass_fds)
        log.close()
        self.processes.append(process)
        self.leaders.append(process)
        return process

    def end(self, process):
        """Ends a process this test started, and what it started in its group."""
        leader = process in self.leaders

        def signal_it(number):
            try:
                if leader:
                    os.killpg(process.pid, number)
                else:
                    process.send_signal(number)
            except (ProcessLookupError, PermissionError):
                pass
        if process.poll() is None:
            signal_it(signal.SIGTERM)
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                signal_it(signal.SIGKILL)
                process.wait(5)
        # What a compositor left running in its group (XWayland, services).
        if leader:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass

    def log(self, name):
        try:
            with open(os.path.join(self.folder, name + ".log"), "rb") as f:
                return f.read().decode("utf-8", "replace")[-4000:]
        except FileNotFoundError:
            return ""

    def build_module(self):
        drv.write_bmp(os.path.join(self.folder, "body.bmp"), SIZE,
                      lambda x, y: 0xDC3C32 if (x - 24) ** 2 + (y - 27) ** 2 <= 18 * 18 else None)
        drv.write_bmp(os.path.join(self.folder, "wave.bmp"), SIZE,
                      lambda x, y: 0x2850DC if 6 <= x < 42 and 6 <= y < 42 else None)
        shutil.copy(os.path.join(SOURCES, "e2e.pel"), self.folder)
        out = os.path.join(self.folder, "e2e.plw")
        subprocess.run([PLW, "build", os.path.join(self.folder, "e2e.pel"), "-o", out], check=True)
        return out

    # ---- the windows ------------------------------------------------------

    def attach_x(self, display_name, xauthority=None):
        os.environ["DISPLAY"] = display_name
        if xauthority:
            os.environ["XAUTHORITY"] = xauthority
        self.desktop = drv.wait_for(self._try_display, START_SECONDS)
        self.assertIsNotNone(self.desktop, "no X display %s" % display_name)

    def _try_display(self):
        try:
            return drv.Desktop(window_manager=False)
        except Exception:
            return None

    def wayland_window(self, env, width=420, height=260):
        env = dict(env, GDK_BACKEND="wayland")
        env.pop("DISPLAY", None)
        process = self.spawn("gtk", ["/usr/bin/python3", os.path.join(SOURCES, "wayland_target.py"),
                                     WAYLAND_APP, WAYLAND_TITLE, str(width), str(height)], env,
                             stdout=subprocess.PIPE)
        self.assertEqual(process.stdout.readline().strip(), b"shown", self.log("gtk"))
        return process

    def x11_window(self, x=100, y=450, width=360, height=200):
        d = self.desktop
        s = d.screen
        window = d.root.create_window(x, y, width, height, 0, s.root_depth, X.InputOutput,
                                      X.CopyFromParent, background_pixel=s.white_pixel)
        window.set_wm_class(*X11_CLASS)
        window.set_wm_name(X11_TITLE)
        window.change_property(d.atom("_NET_WM_NAME"), d.atom("UTF8_STRING"), 8,
                               X11_TITLE.encode())
        window.set_wm_normal_hints(flags=1 | 2, x=x, y=y, width=width, height=height)
        window.set_wm_hints(flags=1, input=1)
        window.map()
        d.d.sync()
        self.assertTrue(drv.wait_for(lambda: d.viewable(window), START_SECONDS),
                        "the X11 window was not mapped")
        return window

    def start_pellamy(self, env):
        runtime = "/tmp/runtime-pellamy"
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(env, XDG_CONFIG_HOME=os.path.join(self.folder, "config"), XDG_RUNTIME_DIR=runtime)
        host = drv.Host(self.desktop, EXE, ["--settings", os.path.join(self.folder, "pellamy.ini"),
                                            self.module], env, self.folder)
        self.processes.append(host.process)
        self.host = host
        return host

    def wait_character(self, frame_of, what):
        """Waits until the character stands on frame_of()'s top edge."""
        def placed():
            frame = frame_of()
            return frame is not None and self.host.character_rect() == expected_place(frame)
        found = drv.wait_for(placed, FOLLOW_SECONDS)
        self.assertTrue(found, "%s: character at %s, expected %s for frame %s; stderr:\n%s" % (
            what, self.host.character_rect(), expected_place(frame_of() or (0, 0, 0, 0)),
            frame_of(), self.host.stderr()))

    def wait_hidden(self, what):
        self.assertTrue(drv.wait_for(lambda: self.host.character_rect() is None, FOLLOW_SECONDS),
                        "%s: the character is still shown at %s" % (what, self.host.character_rect()))

    def check_drawn(self, grab, what):
        """The character as the compositor shows it, in the compositor's own
        screenshot (grab(x, y, width, height) gives rows of (r, g, b, a)):
        the body's colour at its middle, and through a transparent pixel
        the target window below, as it is just left of the character."""
        x, y, w, h = self.host.character_rect()
        margin = 4

        def looks():
            rows = grab(x - margin, y, w + margin, h)
            body = rows[27][margin + 24][:3]
            through = rows[h - 2][margin + 1][:3]
            beside = rows[h - 2][1][:3]
            close = lambda a, b: all(abs(p - q) <= 12 for p, q in zip(a, b))  # noqa: E731
            return (close(body, BODY_COLOUR) and close(through, beside) and
                    not close(through, BODY_COLOUR)), (body, through, beside)
        drawn, pixels = looks()
        if not drawn:
            drawn = drv.wait_for(lambda: looks()[0], FOLLOW_SECONDS)
            pixels = looks()[1]
        self.assertTrue(drawn, "%s: the screenshot shows body %s, through a transparent pixel %s, "
                        "beside the character %s" % ((what,) + pixels))

    def check_character_window(self, translucent):
        """Override-redirect (placed by itself, never focused); 32-bit where
        the compositor draws no X shape."""
        c = self.host.character()
        self.assertIsNotNone(c)
        self.assertTrue(c.get_attributes().override_redirect, "the character window is managed")
        self.assertEqual(c.get_geometry().depth, 32 if translucent else self.desktop.screen.root_depth)


# ---- sway ---------------------------------------------------------------------


class SwayTest(WaylandTestCase):
    # sway refuses to run as root.
    compositor_user = "nobody"

    def swaymsg(self, *command, kind=None):
        args = ["swaymsg", "-s", self.ipc]
        if kind is not None:
            args += ["-t", kind]
        result = subprocess.run(args + list(command), capture_output=True, text=True, timeout=10)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return json.loads(result.stdout) if kind is not None else None

    def node(self, match):
        """The window node of the layout tree for which match(node) holds."""
        stack = [self.swaymsg(kind="get_tree")]
        while stack:
            n = stack.pop()
            if n.get("pid") and match(n):
                return n
            stack.extend(n.get("nodes", []) + n.get("floating_nodes", []))
        return None

    def placed_frame(self, match, position):
        """The frame of a window that `move position` put at position: its
        top-left is that point, its width the container's."""
        n = self.node(match)
        if n is None or not n.get("visible"):
            return None
        return (position[0], position[1], n["rect"]["width"], n["rect"]["height"])

    def grab(self, x, y, width, height):
        """Part of the screen through wlroots' screen copy, by grim."""
        path = os.path.join(self.folder, "grab.png")
        subprocess.run(["grim", "-g", "%d,%d %dx%d" % (x, y, width, height), path],
                       env=dict(self.base_env, WAYLAND_DISPLAY="wayland-1"), check=True,
                       capture_output=True, timeout=10)
        return drv.read_png_rgba(path)[2]

    def test_character_follows_the_focused_window_of_either_kind(self):
        config = os.path.join(self.folder, "sway.conf")
        with open(config, "w") as f:
            f.write("xwayland force\n"
                    "output HEADLESS-1 resolution %dx%d position 0 0\n" % SCREEN +
                    "for_window [app_id=\"%s\"] floating enable\n" % WAYLAND_APP +
                    "for_window [class=\"%s\"] floating enable\n" % X11_CLASS[1])
        env = dict(self.base_env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman")
        sway = self.spawn("sway", ["sway", "-c", config], env, user=self.compositor_user)
        sockets = drv.wait_for(lambda: glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")) and
                               os.path.exists("/tmp/.X11-unix/X0"), START_SECONDS)
        self.assertTrue(sockets, "sway did not start:\n" + self.log("sway"))
        self.ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))[0]
        # XWayland admits only sway's user; the test and pellamy run as root.
        xhost_env = dict(env, DISPLAY=":0")
        self.assertTrue(drv.wait_for(lambda: subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "xhost",
             "+si:localuser:root"], env=xhost_env, capture_output=True).returncode == 0,
            START_SECONDS), "xhost failed:\n" + self.log("sway"))
        self.attach_x(":0")
        wayland_env = dict(self.base_env, WAYLAND_DISPLAY="wayland-1")
        self.wayland_window(wayland_env)
        x_window = self.x11_window()
        is_wayland = lambda n: n.get("app_id") == WAYLAND_APP  # noqa: E731
        is_x11 = lambda n: n.get("window") == x_window.id  # noqa: E731
        self.assertTrue(drv.wait_for(lambda: self.node(is_wayland) and self.node(is_x11),
                                     START_SECONDS), "the windows are not in sway's tree")

        self.start_pellamy(dict(wayland_env, DISPLAY=":0", SWAYSOCK=self.ipc,
                                XDG_CURRENT_DESKTOP="sway"))
        # On the Wayland window, wherever it goes.
        for position in ((300, 200), (520, 330)):
            self.swaymsg('[app_id="%s"] focus, move position %d %d' % ((WAYLAND_APP,) + position))
            self.wait_character(lambda: self.placed_frame(is_wayland, position),
                                "Wayland window at %s" % (position,))
        self.check_character_window(translucent=True)
        self.check_drawn(self.grab, "on the Wayland window")
        # Back on the X11 window when that is focused: its frame includes
        # sway's title bar, above the X window.
        position = (140, 420)
        self.swaymsg('[class="%s"] focus, move position %d %d' % ((X11_CLASS[1],) + position))
        self.wait_character(lambda: self.placed_frame(is_x11, position), "X11 window")
        self.assertNotEqual(self.desktop.active_window(), self.host.character().id)
        # The scratchpad is sway's minimising: the Wayland window first (the
        # focus stays on the X11 window), then the X11 window, after which
        # nothing is focused.
        self.swaymsg('[app_id="%s"] move scratchpad' % WAYLAND_APP)
        self.swaymsg('[class="%s"] focus' % X11_CLASS[1])
        self.wait_character(lambda: self.placed_frame(is_x11, position), "X11 window again")
        self.swaymsg('[class="%s"] move scratchpad' % X11_CLASS[1])
        self.wait_hidden("everything in the scratchpad")
        # Shown from the scratchpad, the window is focused and floating again.
        self.swaymsg('[app_id="%s"] scratchpad show, move position 400 260' % WAYLAND_APP)
        self.wait_character(lambda: self.placed_frame(is_wayland, (400, 260)),
                            "Wayland window back from the scratchpad")
        self.assertTrue(self.host.running(), self.host.stderr())
        self.assertEqual(sway.poll(), None, "sway ended:\n" + self.log("sway"))


# ---- KWin ---------------------------------------------------------------------

# Done with the window of that caption: a test action's KWin script.
KWIN_ACTION = """
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
var w = null;
for (var i = 0; i < list.length; ++i) if (list[i].caption == %(caption)s) w = list[i];
if (w) {
  %(action)s
  var g = w.frameGeometry;
  callDBus("org.pellamy.Test", "/Test", "org.pellamy.Test", "Done",
           JSON.stringify([g.x, g.y, g.width, g.height]));
} else {
  callDBus("org.pellamy.Test", "/Test", "org.pellamy.Test", "Done", "null");
}
"""


class ActionReplies(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/Test")
        self.replies = []
        bus.request_name("org.pellamy.Test", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)

    @dbus.service.method("org.pellamy.Test", in_signature="s")
    def Done(self, text):
        self.replies.append(json.loads(str(text)))


class KWinTest(WaylandTestCase):
    DISPLAY_NUMBER = 1

    def kwin_action(self, caption, action):
        """Runs action on the window with that caption in a script of the
        test's own; returns the window's frame (x, y, width, height) after it.
        A window just shown may not be in KWin's list yet: asked again until
        it is."""
        end = time.monotonic() + START_SECONDS
        while True:
            frame = self.kwin_action_once(caption, action)
            if frame is not None or time.monotonic() > end:
                break
            time.sleep(0.1)
        self.assertIsNotNone(frame, "KWin has no window %r" % caption)
        return tuple(int(v) for v in frame)

    def kwin_action_once(self, caption, action):
        self.actions += 1
        name = "pellamy-test-action-%d" % self.actions
        path = os.path.join(self.folder, name + ".js")
        with open(path, "w") as f:
            f.write(KWIN_ACTION % {"caption": json.dumps(caption), "action": action})
        scripting = self.panel.bus.get_object("org.kde.KWin", "/Scripting")
        before = len(self.replies.replies)
        scripting.loadScript(path, name, dbus_interface="org.kde.kwin.Scripting", signature="ss")
        scripting.start(dbus_interface="org.kde.kwin.Scripting")
        self.assertTrue(self.panel.wait_for(lambda: len(self.replies.replies) > before, 10),
                        "the action script did not run:\n" + self.log("kwin"))
        scripting.unloadScript(name, dbus_interface="org.kde.kwin.Scripting")
        return self.replies.replies[before]

    def place(self, caption, x, y):
        activate = "workspace.windowActivated !== undefined ? (workspace.activeWindow = w) : " \
                   "(workspace.activeClient = w);"
        return self.kwin_action(caption, "w.minimized = false; var f = w.frameGeometry; "
                                "w.frameGeometry = {x: %d, y: %d, width: f.width, height: "
                                "f.height}; %s" % (x, y, activate))

    def grab(self, x, y, width, height):
        """Part of the screen through KWin's ScreenShot2 interface: the
        pixels come through a pipe, as the reply describes them."""
        read_end, write_end = os.pipe()
        shot = self.panel.bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2")
        try:
            meta = shot.CaptureArea(x, y, width, height, {"native-resolution": True},
                                    dbus.types.UnixFd(write_end),
                                    dbus_interface="org.kde.KWin.ScreenShot2",
                                    signature="iiuua{sv}h", timeout=10)
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            data = pipe.read()
        w, h, stride = int(meta["width"]), int(meta["height"]), int(meta["stride"])
        # QImage's 32-bit formats (RGB32, ARGB32 and its premultiplied form)
        # keep each pixel as a native 0xAARRGGBB.
        self.assertIn(int(meta["format"]), (4, 5, 6), meta)
        self.assertEqual((w, h), (width, height), meta)
        return [[(data[row * stride + 4 * i + 2], data[row * stride + 4 * i + 1],
                  data[row * stride + 4 * i], data[row * stride + 4 * i + 3]) for i in range(w)]
                for row in range(h)]

    def test_character_follows_the_active_window_of_either_kind(self):
        self.actions = 0
        self.replies = ActionReplies(self.panel.bus)
        number = self.DISPLAY_NUMBER
        # KWin starts XWayland on listening sockets made by its caller.
        with open("/tmp/.X%d-lock" % number, "w") as f:
            f.write("%10d\n" % os.getpid())
        sockets = []
        for address in ("\0/tmp/.X11-unix/X%d" % number, "/tmp/.X11-unix/X%d" % number):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(address)
            s.listen(16)
            s.set_inheritable(True)
            sockets.append(s)
        # Debian's binary carries a file capability that a container's bounding
        # set may not allow; a plain copy runs.
        kwin = os.path.join(self.folder, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        env = dict(self.base_env, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1", QT_QPA_PLATFORM="wayland")
        self.spawn("kwin", [kwin, "--virtual", "--xwayland", "--socket", "wl-pellamy",
                            "--width", str(SCREEN[0]), "--height", str(SCREEN[1]),
                            "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                            "--xwayland-display", ":%d" % number,
                            "--xwayland-fd", str(sockets[0].fileno()),
                            "--xwayland-fd", str(sockets[1].fileno())], env,
                   pass_fds=[s.fileno() for s in sockets])
        for s in sockets:
            s.close()
        bus = self.panel.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        self.assertTrue(self.panel.wait_for(lambda: bus.NameHasOwner(
            "org.kde.KWin", dbus_interface="org.freedesktop.DBus"), START_SECONDS),
            "KWin did not start:\n" + self.log("kwin"))
        self.attach_x(":%d" % number)
        wayland_env = dict(self.base_env, WAYLAND_DISPLAY="wl-pellamy")
        self.wayland_window(wayland_env)
        x_window = self.x11_window()
        self.panel.wait_for(lambda: self.desktop.root_property("_NET_SUPPORTING_WM_CHECK"),
                            START_SECONDS)
        self.start_pellamy(dict(wayland_env, DISPLAY=":%d" % number, XDG_CURRENT_DESKTOP="KDE"))

        # On the Wayland window, wherever it goes.
        for position in ((300, 200), (520, 330)):
            frame = self.place(WAYLAND_TITLE, *position)
            self.assertEqual(frame[:2], position)
            self.wait_character(lambda: frame, "Wayland window at %s" % (position,))
        self.check_character_window(translucent=False)
        self.check_drawn(self.grab, "on the Wayland window")
        # Back on the X11 window when that is active; its frame is KWin's
        # frame window on X.
        self.place(X11_TITLE, 140, 420)
        self.wait_character(lambda: self.desktop.outer_rect(x_window), "X11 window")
        self.assertNotEqual(self.desktop.active_window(), self.host.character().id)
        # Minimised, the Wayland window first (the X11 window stays active),
        # then the X11 window, after which no window is active.
        self.kwin_action(WAYLAND_TITLE, "w.minimized = true;")
        self.wait_character(lambda: self.desktop.outer_rect(x_window), "X11 window again")
        self.kwin_action(X11_TITLE, "w.minimized = true;")
        self.wait_hidden("every window minimised")
        frame = self.place(WAYLAND_TITLE, 400, 260)
        self.wait_character(lambda: frame, "Wayland window restored")
        self.assertTrue(self.host.running(), self.host.stderr())
        # The program's script ends with the program.
        self.host.terminate()
        self.assertIsNotNone(self.host.wait(10), "pellamy did not end")
        scripting = self.panel.bus.get_object("org.kde.KWin", "/Scripting")
        self.assertFalse(scripting.isScriptLoaded("pellamy-active-window-%d" % self.host.pid,
                                                  dbus_interface="org.kde.kwin.Scripting"))


# ---- GNOME Shell ----------------------------------------------------------------

GNOME_EXTENSION = "pellamy@example.org"
TEST_EXTENSION = "pellamy-test@example.org"
ENABLED = "enabled-extensions"
NEXT_LOGIN_NOTICE = "Pellamy's GNOME Shell extension has been turned on"


class GnomeTest(WaylandTestCase):
    """GNOME Shell with the program's extension installed system-wide (the
    build's share folder in XDG_DATA_DIRS, as /usr/share is for the
    package) and the test's controls (tests/linux/gnome_test_extension) in
    the user's extensions."""

    def gsettings(self, *args):
        result = subprocess.run(["gsettings"] + list(args), env=self.base_env, capture_output=True,
                                text=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def start_shell(self, installed, enabled):
        """Starts the shell with the program's extension installed or not,
        enabled or not, in the user's settings (dconf, in the test's home)
        before the start, as the shell reads them only then."""
        self.hidden = []  # folders with an empty tmpfs over them
        controls = os.path.join(self.home, ".local", "share", "gnome-shell", "extensions",
                                TEST_EXTENSION)
        shutil.copytree(os.path.join(SOURCES, "gnome_test_extension"), controls)
        self.gsettings("set", "org.gnome.shell", ENABLED,
                       str([TEST_EXTENSION] + ([GNOME_EXTENSION] if enabled else [])))
        self.gsettings("set", "org.gnome.desktop.interface", "enable-animations", "false")
        # The shell needs a system bus (logind, UPower: missing services are
        # only warnings there), and picks its dummy login manager when it
        # finds no systemd seats.
        system_bus = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
             "--address=unix:path=/tmp/system-bus"], env=self.base_env, capture_output=True,
            text=True, check=True).stdout.split()
        self.system_bus_pid = int(system_bus[1])
        if os.path.isdir("/run/systemd"):
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run/systemd"], check=True)
        data_dirs = ([SHARE] if installed else []) + ["/usr/local/share", "/usr/share"]
        # A copy that the package installed on this machine stays out of
        # sight: the shell is to know only the build's, or none.
        for folder in data_dirs[-2:]:
            extensions = os.path.join(folder, "gnome-shell", "extensions")
            if os.path.isdir(os.path.join(extensions, GNOME_EXTENSION)):
                subprocess.run(["mount", "-t", "tmpfs", "tmpfs", extensions], check=True)
                self.hidden.append(extensions)
        env = dict(self.base_env, DBUS_SYSTEM_BUS_ADDRESS="unix:path=/tmp/system-bus",
                   XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
                   XDG_DATA_DIRS=":".join(data_dirs))
        self.spawn("gnome-shell", ["gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                                   "%dx%d" % SCREEN, "--wayland-display", "wl-pellamy"], env)
        self.assertTrue(self.panel.wait_for(lambda: self.name_owned("org.pellamy.Test.Shell"),
                                            START_SECONDS),
                        "the shell did not start its extensions:\n" + self.log("gnome-shell"))
        self.controls = self.panel.bus.get_object("org.pellamy.Test.Shell", "/Test")
        # It starts in the overview, where windows are not where their frames
        # say.
        self.assertTrue(self.panel.wait_for(lambda: not self.control("HideOverview"),
                                            START_SECONDS), "the overview stays")
        auth = drv.wait_for(lambda: glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*")),
                            START_SECONDS)
        self.assertTrue(auth, "no XWayland:\n" + self.log("gnome-shell"))
        self.xauthority = auth[0]
        self.attach_x(":0", self.xauthority)
        self.shell_env = dict(self.base_env, WAYLAND_DISPLAY="wl-pellamy", DISPLAY=":0",
                              XAUTHORITY=self.xauthority, XDG_CURRENT_DESKTOP="GNOME",
                              XDG_SESSION_TYPE="wayland")

    def tearDown(self):
        super().tearDown()
        if getattr(self, "system_bus_pid", None):
            try:
                os.kill(self.system_bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        # The next test of the class starts from an empty /tmp (the
        # namespace's own): XWayland's displays, the runtime folders, the
        # system bus.
        for folder in ["/run/systemd"] + getattr(self, "hidden", []):
            subprocess.run(["umount", folder], capture_output=True)
        for path in glob.glob("/tmp/*") + glob.glob("/tmp/.X*-lock") + \
                glob.glob("/tmp/.X11-unix/*"):
            # A folder bound in from the real /tmp (the checkout, the build)
            # is not the namespace's own.
            if os.path.ismount(path):
                continue
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.unlink(path)

    def grab(self, x, y, width, height):
        """Part of the screen through the shell's own screenshot, taken by
        the test's controls."""
        path = os.path.join(self.folder, "grab.png")
        self.assertTrue(self.control("Screenshot", x, y, width, height, path), self.log("gnome-shell"))
        return drv.read_png_rgba(path)[2]

    def name_owned(self, name):
        bus = self.panel.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        return bool(bus.NameHasOwner(name, dbus_interface="org.freedesktop.DBus"))

    def control(self, method, *args):
        return self.controls.get_dbus_method(method, "org.pellamy.Test.Shell")(*args)

    def frame(self, title):
        """The window's visible frame as the shell has it; None while it is
        minimised or not there."""
        state = json.loads(str(self.control("Window", title)))
        if state is None or state["minimized"]:
            return None
        return (state["x"], state["y"], state["width"], state["height"])

    def reported(self):
        """What the program's extension says of the focused window: its X
        client window (0 for a Wayland window), class and title."""
        shell = self.panel.bus.get_object("org.pellamy.Shell", "/org/pellamy/Shell/ActiveWindow")
        state = json.loads(str(shell.Get(dbus_interface="org.pellamy.Shell.ActiveWindow")))
        return (state["x11"], state["resourceClass"], state["caption"])

    def placed(self, title, position):
        """The window's frame once the shell has it at position."""
        frame = self.frame(title)
        return frame if frame is not None and frame[:2] == position else None

    def place(self, title, position):
        """Activates the window and moves its frame to position; asked again
        until the shell has it there (a window just mapped may still get the
        shell's own first placement)."""
        def moved():
            self.control("Place", title, *position)
            return self.placed(title, position)
        self.assertTrue(drv.wait_for(moved, START_SECONDS), "%s is not at %s: %s" % (
            title, position, self.frame(title)))

    def test_character_follows_the_focused_window_of_either_kind(self):
        self.start_shell(installed=True, enabled=True)
        self.wayland_window(self.shell_env)
        self.x_window = self.x11_window()
        self.assertTrue(drv.wait_for(lambda: self.frame(WAYLAND_TITLE) and self.frame(X11_TITLE),
                                     START_SECONDS), "the windows are not in the shell")
        self.start_pellamy(self.shell_env)

        # On the Wayland window, wherever it goes.
        for position in ((300, 200), (520, 330)):
            self.place(WAYLAND_TITLE, position)
            self.wait_character(lambda: self.placed(WAYLAND_TITLE, position),
                                "Wayland window at %s" % (position,))
        self.check_character_window(translucent=False)
        self.check_drawn(self.grab, "on the Wayland window")
        self.assertEqual(self.reported(), (0, WAYLAND_APP, WAYLAND_TITLE))
        # Back on the X11 window when that is focused: its frame includes the
        # shell's title bar, above the X window.
        self.place(X11_TITLE, (140, 420))
        self.wait_character(lambda: self.frame(X11_TITLE), "X11 window")
        # The extension names the X client window, whose class and title
        # pellamy reads from X.
        self.assertEqual(self.reported(), (self.x_window.id, X11_CLASS[1], X11_TITLE))
        self.assertNotEqual(self.desktop.active_window(), self.host.character().id)
        # Minimised, the Wayland window first (the X11 window keeps the
        # focus), then the X11 window, after which nothing is focused (or the
        # shell keeps the focus on the minimised window).
        self.control("Minimize", WAYLAND_TITLE)
        self.wait_character(lambda: self.frame(X11_TITLE), "X11 window again")
        self.control("Minimize", X11_TITLE)
        self.wait_hidden("every window minimised")
        self.place(WAYLAND_TITLE, (400, 260))
        self.wait_character(lambda: self.frame(WAYLAND_TITLE), "Wayland window restored")
        self.assertTrue(self.host.running(), self.host.stderr())
        self.assertNotIn(NEXT_LOGIN_NOTICE, self.host.stderr())

    def test_shows_the_tray_menu_in_the_top_bar(self):
        # Plain GNOME has no tray: the extension keeps the tray's watcher
        # (the test's panel lets it go) and shows the item in the top bar.
        self.panel.bus.release_name(tray_panel.WATCHER_NAME)
        self.start_shell(installed=True, enabled=True)
        host = self.start_pellamy(self.shell_env)
        menus = self.panel.wait_for(
            lambda: [m for m in json.loads(str(self.control("TopBarMenus"))) if m["items"]],
            START_SECONDS)
        self.assertTrue(menus, "no tray button in the top bar; stderr:\n" + host.stderr())
        self.assertEqual(len(menus), 1, menus)
        labels = [item[0] for item in menus[0]["items"] if item is not None]
        self.assertEqual(labels[0], "Change module...", labels)
        self.assertIn("Recent modules", labels)
        self.assertEqual(labels[-1], "Exit", labels)
        self.assertTrue(menus[0]["visible"])
        self.assertTrue(menus[0]["pictured"], menus)
        self.assertTrue(menus[0]["name"], menus)
        self.assertNotIn("cannot be opened", host.stderr())
        # Exit from the top bar ends the program as the tray's Exit does.
        self.assertTrue(self.control("TopBarActivate", "Exit"))
        self.assertEqual(host.wait(FOLLOW_SECONDS), 0, host.stderr())
        self.assertTrue(self.panel.wait_for(
            lambda: not [m for m in json.loads(str(self.control("TopBarMenus"))) if m["items"]],
            START_SECONDS), "the button stays after the program ended")

    def test_starts_the_extension_the_shell_has_found(self):
        # Installed before the shell started, not enabled: the shell can
        # start it at once, and there is nothing to tell the user.
        self.start_shell(installed=True, enabled=False)
        self.wayland_window(self.shell_env)
        self.assertTrue(drv.wait_for(lambda: self.frame(WAYLAND_TITLE), START_SECONDS),
                        "the window is not in the shell")
        host = self.start_pellamy(self.shell_env)
        self.place(WAYLAND_TITLE, (300, 200))
        self.wait_character(lambda: self.placed(WAYLAND_TITLE, (300, 200)), "Wayland window")
        self.assertIn(GNOME_EXTENSION, self.gsettings("get", "org.gnome.shell", ENABLED))
        self.assertNotIn(NEXT_LOGIN_NOTICE, host.stderr())
        self.assertEqual(self.notifications.shown, [])

    def test_turns_the_extension_on_for_the_next_login(self):
        # Installed after the shell started: the shell cannot load it now.
        self.start_shell(installed=False, enabled=False)
        host = self.start_pellamy(self.shell_env)
        shown = self.panel.wait_for(lambda: self.notifications.shown, START_SECONDS)
        self.assertTrue(shown, "no notification; stderr:\n" + host.stderr())
        self.assertEqual(len(shown), 1, shown)
        self.assertIn(NEXT_LOGIN_NOTICE, shown[0][1])
        self.assertEqual(host.stderr().count(NEXT_LOGIN_NOTICE), 1, host.stderr())
        self.assertIn(GNOME_EXTENSION, self.gsettings("get", "org.gnome.shell", ENABLED))
        self.assertFalse(self.name_owned("org.pellamy.Shell"))
        self.assertTrue(host.running(), host.stderr())


# ---- weston -------------------------------------------------------------------

X11_ONLY_NOTICE = "On this desktop the character can follow only X11 programs"


class WestonTest(WaylandTestCase):
    def test_says_once_that_only_x11_programs_can_be_followed(self):
        env = dict(self.base_env)
        self.spawn("weston", ["weston", "--backend=headless-backend.so", "--use-pixman",
                              "--xwayland", "--socket=wl-pellamy", "--width=%d" % SCREEN[0],
                              "--height=%d" % SCREEN[1], "--idle-time=0"], env)
        self.assertTrue(drv.wait_for(lambda: os.path.exists("/tmp/.X11-unix/X0") and
                                     os.path.exists(os.path.join(self.runtime, "wl-pellamy")),
                                     START_SECONDS), "weston did not start:\n" + self.log("weston"))
        self.attach_x(":0")
        host = self.start_pellamy(dict(env, WAYLAND_DISPLAY="wl-pellamy", DISPLAY=":0",
                                       XDG_CURRENT_DESKTOP="weston"))
        shown = self.panel.wait_for(lambda: self.notifications.shown, START_SECONDS)
        self.assertTrue(shown, "no notification; stderr:\n" + host.stderr())
        self.assertEqual(len(shown), 1, shown)
        self.assertIn(X11_ONLY_NOTICE, shown[0][1])
        self.assertEqual(host.stderr().count(X11_ONLY_NOTICE), 1, host.stderr())
        # It does not come again while the program runs on.
        self.assertTrue(host.character() is not None or drv.wait_for(host.character, 5))
        drv.pause(1.0)
        self.assertEqual(len(self.notifications.shown), 1, self.notifications.shown)
        self.assertTrue(host.running(), host.stderr())


if __name__ == "__main__":
    unittest.main()

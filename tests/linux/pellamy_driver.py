"""Drives the native pellamy from outside, the way a user's desktop does.

The pieces are the real ones: an X server (the one in DISPLAY, else a
private Xvfb with openbox started here), target windows of our own made
with python-xlib, the program started as a child process, and for the tray
a private D-Bus session bus on which this process plays the
StatusNotifierWatcher and the panel that reads and clicks the exported menu
(com.canonical.dbusmenu). Keys and clicks go through xdotool (XTEST), as a
user's would.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time

from Xlib import X, Xatom, display
from Xlib.error import BadWindow, XError
from Xlib.ext import shape
from Xlib.protocol import event, request

CHARACTER_CLASS = "PellamyCharacterClass"
CHARACTER_TITLE = "Pellamy 2nd Edition"
POLL_SECONDS = 0.02
# Work that must go on while a test waits (the panel answering the
# program's D-Bus calls): each runs before every poll.
background = []


def stop_process(process):
    """Ends a program the tests started: asked to end, then killed."""
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)


def destroy_window(window):
    """Destroys a window of ours without handing its id back to python-xlib,
    which gives a freed id to the very next window it makes: the window
    manager may still be unmanaging the old window of that id when the new
    one is mapped (seen as a new window managed with the old one's frame, at
    its place and size)."""
    request.DestroyWindow(display=window.display, window=window.id)


def wait_for(condition, timeout=5.0, while_waiting=None):
    """Polls condition until it gives a true value (returned) or time is up (None)."""
    end = time.monotonic() + timeout
    while True:
        for work in background:
            work()
        if while_waiting is not None:
            while_waiting()
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(POLL_SECONDS)


def pause(seconds):
    """Lets time pass, the background work going on."""
    wait_for(lambda: False, seconds)


# ---- The display -------------------------------------------------------------


def parse_monitors(text):
    """Monitors written as "800x600+0+0,*1024x768+800+0" (the primary one
    marked with "*") as a list of (x, y, width, height, primary)."""
    monitors = []
    for part in text.split(","):
        m = re.fullmatch(r"(\*?)(\d+)x(\d+)\+(\d+)\+(\d+)", part.strip())
        if m is None:
            raise ValueError("not a monitor: %r" % part)
        monitors.append((int(m.group(4)), int(m.group(5)), int(m.group(2)), int(m.group(3)),
                         m.group(1) == "*"))
    return monitors


class VirtualDisplay:
    """Xvfb with a window manager (openbox unless told), for a run without a
    display of its own or on a desktop the test chooses.

    monitors, a list of (x, y, width, height, primary), divides the one
    screen into monitors as a multi-head desktop's RandR describes them:
    Xvfb has a single output, but RandR 1.5 monitors may be defined on it
    (xrandr --setmonitor), and Qt takes its screens from them, as the
    XINERAMA heads are. The primary one is given the output, which takes
    the place of the output's own monitor. Xvfb would forget them when its
    last client leaves (it resets), so it runs with -noreset; and they are
    set before the window manager starts, which reads them then."""

    def __init__(self, wm="openbox", size=(1024, 768), monitors=None):
        if monitors:
            size = (max(x + w for x, _, w, _, _ in monitors),
                    max(y + h for _, y, _, h, _ in monitors))
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % size,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)
        self.helpers = []
        for i, (x, y, w, h, primary) in enumerate(monitors or []):
            # Millimetres for 96 dots per inch.
            geometry = "%d/%dx%d/%d+%d+%d" % (w, w * 254 // 960, h, h * 254 // 960, x, y)
            subprocess.run(["xrandr", "--setmonitor", ("*" if primary else "") + "M%d" % i,
                            geometry, "screen" if primary else "none"], env=self.env,
                           check=True, stdout=subprocess.DEVNULL)
        self.wm = self.start(wm.split())

    def start(self, command):
        """A program of the desktop (window manager, compositor, panel) on this display."""
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.helpers.append(process)
        return process

    def stop(self, process):
        stop_process(process)
        if process in self.helpers:
            self.helpers.remove(process)

    def close(self):
        for process in list(reversed(self.helpers)) + [self.xvfb]:
            self.stop(process)


class Desktop:
    """The X display as the tests see it: windows, properties, shapes, pixels.

    wm (a command line), size or monitors (as VirtualDisplay takes them)
    ask for a private Xvfb with that window manager and screen whatever
    DISPLAY says; without them DISPLAY is
    used when set. window_manager: wait for an EWMH window manager to
    manage windows (a Wayland compositor's XWayland has none that the tests
    rely on)."""

    def __init__(self, wm=None, size=None, window_manager=True, monitors=None):
        self.virtual = None
        self.display_before = os.environ.get("DISPLAY")
        if wm or size or monitors or not self.display_before:
            self.virtual = VirtualDisplay(wm or "openbox", size or (1024, 768), monitors)
            os.environ["DISPLAY"] = self.virtual.name
        self.d = display.Display()
        self.screen = self.d.screen()
        self.root = self.screen.root
        if not self.d.has_extension("SHAPE"):
            raise RuntimeError("the X server has no SHAPE extension")
        if not window_manager:
            return
        # A window manager is part of the desktop the program expects:
        # The window manager is ready once it has announced itself on the root.
        if not wait_for(lambda: self.root_property("_NET_SUPPORTING_WM_CHECK"), 10):
            raise RuntimeError("no window manager on " + os.environ["DISPLAY"])
        # It announces itself a little before it manages new windows: a
        # probe window mapped until it gets a frame says it is ready.
        s = self.screen
        probe = self.root.create_window(0, 0, 10, 10, 0, s.root_depth, X.InputOutput,
                                        X.CopyFromParent)
        probe.set_wm_normal_hints(flags=1 | 2, x=0, y=0, width=10, height=10)

        def managed():
            if self.property(probe, "_NET_FRAME_EXTENTS") is not None:
                return True
            probe.unmap()
            probe.map()
            self.d.sync()
            time.sleep(0.2)
            return self.property(probe, "_NET_FRAME_EXTENTS") is not None

        ready = wait_for(managed, 10)
        destroy_window(probe)
        self.d.sync()
        if not ready:
            raise RuntimeError("the window manager on %s manages no window" % os.environ["DISPLAY"])

    def close(self):
        self.d.close()
        if self.virtual is not None:
            self.virtual.close()
            if self.display_before is None:
                del os.environ["DISPLAY"]
            else:
                os.environ["DISPLAY"] = self.display_before

    def atom(self, name):
        return self.d.intern_atom(name)

    def start_program(self, command):
        """A program of the desktop (a compositor, a panel) on this display;
        the caller ends it with stop_program."""
        return subprocess.Popen(command, env=dict(os.environ), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @staticmethod
    def stop_program(process):
        stop_process(process)

    def start_compositor(self, command):
        """A compositing manager, once it has taken the screen's selection."""
        selection = self.atom("_NET_WM_CM_S%d" % self.d.get_default_screen())
        process = self.start_program(command)
        if not wait_for(lambda: process.poll() is not None or
                        self.d.get_selection_owner(selection) != X.NONE, 10) or \
                process.poll() is not None:
            self.stop_program(process)
            raise RuntimeError("%s did not start compositing" % command[0])
        return process

    def property(self, window, name):
        try:
            p = window.get_full_property(self.atom(name), X.AnyPropertyType)
        except XError:
            return None
        return None if p is None else p.value

    def root_property(self, name):
        return self.property(self.root, name)

    def active_window(self):
        value = self.root_property("_NET_ACTIVE_WINDOW")
        return int(value[0]) if value is not None and len(value) else 0

    def set_active_property(self, window_id):
        # What a window manager that keeps a minimised window, or no window,
        # as the active one shows on the root; openbox leaves it alone until
        # its next focus change.
        self.root.change_property(self.atom("_NET_ACTIVE_WINDOW"), Xatom.WINDOW, 32, [window_id])
        self.d.sync()

    def frame_of(self, window):
        """The top-level ancestor: the window manager's frame, or the window itself."""
        current = window
        while True:
            tree = current.query_tree()
            if tree.parent.id == self.root.id:
                return current
            current = tree.parent

    def outer_rect(self, window):
        """(x, y, width, height) of the window's frame on the root."""
        frame = self.frame_of(window)
        g = frame.get_geometry()
        return (g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width)

    def root_rect(self, window):
        """(x, y, width, height) of the window itself on the root."""
        g = window.get_geometry()
        t = window.translate_coords(self.root, 0, 0)
        return (-t.x, -t.y, g.width, g.height)

    def viewable(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except XError:
            return False

    def wm_class(self, window):
        try:
            c = window.get_wm_class()
        except XError:
            return None
        return c

    def title(self, window):
        value = self.property(window, "_NET_WM_NAME")
        if value is not None:
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
        try:
            return window.get_wm_name()
        except XError:
            return None

    def pid(self, window):
        value = self.property(window, "_NET_WM_PID")
        return int(value[0]) if value is not None and len(value) else None

    def all_windows(self):
        found = []
        stack = [self.root]
        while stack:
            w = stack.pop()
            try:
                children = w.query_tree().children
            except XError:
                continue
            found.extend(children)
            stack.extend(children)
        return found

    def windows_of(self, pid, class_name=None, title=None):
        out = []
        for w in self.all_windows():
            try:
                if self.pid(w) != pid:
                    continue
                c = self.wm_class(w)
                if class_name is not None and (c is None or c[1] != class_name):
                    continue
                if title is not None and self.title(w) != title:
                    continue
                out.append(w)
            except (XError, BadWindow):
                continue
        return out

    def shape_rectangles(self, window, kind):
        kinds = {"bounding": shape.SK.Bounding, "input": shape.SK.Input}
        reply = window.shape_get_rectangles(kinds[kind])
        return [(r.x, r.y, r.width, r.height) for r in reply.rectangles]

    def pixels(self, x, y, width, height):
        """The screen's pixels as a list of rows of 0xRRGGBB."""
        image = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        bpp = len(data) // (width * height)
        rows = []
        stride = len(data) // height
        for row in range(height):
            line = data[row * stride:(row + 1) * stride]
            rows.append([int.from_bytes(line[i * bpp:i * bpp + 3], "little")
                         for i in range(width)])
        return rows

    def clipboard_text(self, timeout=5.0):
        """What the program that owns the clipboard gives as UTF-8 text; None when
        no one owns it or it gives nothing in time."""
        requestor = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        prop = self.atom("PELLAMY_TEST_CLIPBOARD")
        try:
            requestor.convert_selection(self.atom("CLIPBOARD"), self.atom("UTF8_STRING"), prop,
                                        X.CurrentTime)
            self.d.flush()
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                while self.d.pending_events():
                    e = self.d.next_event()
                    if e.type == X.SelectionNotify and e.requestor == requestor:
                        if e.property == X.NONE:
                            return None
                        value = requestor.get_full_property(prop, X.AnyPropertyType)
                        return None if value is None else bytes(value.value).decode("utf-8")
                time.sleep(POLL_SECONDS)
            return None
        finally:
            destroy_window(requestor)
            self.d.flush()

    def send_root_message(self, window, name, data):
        message = event.ClientMessage(window=window, client_type=self.atom(name),
                                      data=(32, (list(data) + [0] * 5)[:5]))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask |
                             X.SubstructureNotifyMask)
        self.d.sync()

    def activate(self, window):
        # Source 2: a pager's request, which openbox always honours.
        self.send_root_message(window, "_NET_ACTIVE_WINDOW", [2, X.CurrentTime, 0])

    def minimise(self, window):
        self.send_root_message(window, "WM_CHANGE_STATE", [3])  # IconicState


def pixel_set(rectangles):
    """The set of (x, y) covered by a list of (x, y, width, height)."""
    points = set()
    for x, y, w, h in rectangles:
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                points.add((xx, yy))
    return points


class TargetWindow:
    """A plain top-level window with a white client area, managed by the
    window manager: the window the character sits on."""

    def __init__(self, desktop, x, y, width, height, title="Pellamy test target",
                 wm_class=("pellamy-test", "PellamyTestTarget"), focusable=True, shadow=None):
        """shadow: (left, right, top, bottom) of an invisible border drawn by
        the client itself, as client-side-decorated windows declare it; such
        a window asks for no frame."""
        self.desktop = desktop
        s = desktop.screen
        self.window = desktop.root.create_window(
            x, y, width, height, 0, s.root_depth, X.InputOutput, X.CopyFromParent,
            background_pixel=s.white_pixel,
            event_mask=X.ButtonPressMask | X.StructureNotifyMask)
        self.window.set_wm_class(*wm_class)
        self.window.set_wm_name(title)
        self.window.change_property(desktop.atom("_NET_WM_NAME"), desktop.atom("UTF8_STRING"), 8,
                                    title.encode("utf-8"))
        # User-given position and size: the frame's top-left lands there.
        self.window.set_wm_normal_hints(flags=1 | 2, x=x, y=y, width=width, height=height)
        self.window.set_wm_hints(flags=1, input=1 if focusable else 0)
        if shadow is not None:
            self.window.change_property(desktop.atom("_GTK_FRAME_EXTENTS"), Xatom.CARDINAL, 32,
                                        list(shadow))
            motif = desktop.atom("_MOTIF_WM_HINTS")
            self.window.change_property(motif, motif, 32, [2, 0, 0, 0, 0])  # no decorations
        self.window.map()
        desktop.d.sync()
        self.id = self.window.id
        if not wait_for(lambda: desktop.property(self.window, "_NET_FRAME_EXTENTS") is not None
                        and desktop.viewable(self.window), 5):
            raise RuntimeError("the window manager did not take the target window")

    def rect(self):
        return self.desktop.outer_rect(self.window)

    def client_rect(self):
        return self.desktop.root_rect(self.window)

    def move_to(self, x, y):
        subprocess.run(["xdotool", "windowmove", str(self.id), str(x), str(y)], check=True)

    def resize(self, width, height):
        subprocess.run(["xdotool", "windowsize", str(self.id), str(width), str(height)], check=True)

    def activate(self):
        self.desktop.activate(self.window)

    def is_active(self):
        return self.desktop.active_window() == self.id

    def keep_active(self):
        if not self.is_active():
            self.activate()

    def minimise(self):
        self.desktop.minimise(self.window)

    def button_presses(self):
        """The button presses the window has received since the last call, as (button, x, y)."""
        presses = []
        d = self.desktop.d
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ButtonPress and e.window.id == self.id:
                presses.append((e.detail, e.event_x, e.event_y))
        return presses

    def destroy(self):
        try:
            destroy_window(self.window)
            self.desktop.d.sync()
        except XError:
            pass


class DockWindow:
    """A panel along a screen edge, as a desktop's taskbar is: a dock window
    that reserves its strip of the screen (_NET_WM_STRUT_PARTIAL, counted
    from the root's edges, as EWMH has it)."""

    def __init__(self, desktop, x, y, width, height, strut):
        self.desktop = desktop
        s = desktop.screen
        self.window = desktop.root.create_window(
            x, y, width, height, 0, s.root_depth, X.InputOutput, X.CopyFromParent,
            background_pixel=s.black_pixel)
        self.window.set_wm_name("Pellamy test panel")
        self.window.set_wm_normal_hints(flags=1 | 2, x=x, y=y, width=width, height=height)
        self.window.change_property(desktop.atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                                    [desktop.atom("_NET_WM_WINDOW_TYPE_DOCK")])
        self.window.change_property(desktop.atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                                    list(strut))
        self.window.map()
        desktop.d.sync()
        self.id = self.window.id
        if not wait_for(lambda: desktop.viewable(self.window), 5):
            raise RuntimeError("the dock was not mapped")

    def rect(self):
        return self.desktop.outer_rect(self.window)

    def destroy(self):
        try:
            destroy_window(self.window)
            self.desktop.d.sync()
        except XError:
            pass


def pointer():
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], check=True,
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def move_pointer(x, y):
    # --sync waits for the pointer to move, so never ask for where it is.
    if pointer() != (x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)


def click(x, y, button=1):
    move_pointer(x, y)
    subprocess.run(["xdotool", "click", str(button)], check=True)


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "30"] + list(names), check=True)


def type_text(text, delay_ms=60):
    subprocess.run(["xdotool", "type", "--delay", str(delay_ms), "--", text], check=True)


# ---- The program -------------------------------------------------------------


class Host:
    """One run of pellamy."""

    def __init__(self, desktop, exe, args, env, log_dir, name="pellamy"):
        self.desktop = desktop
        self.stdout_path = os.path.join(log_dir, name + ".out")
        self.stderr_path = os.path.join(log_dir, name + ".err")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([exe] + list(args), env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)
        self.pid = self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def terminate(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait(5)

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def windows(self, class_name=CHARACTER_CLASS, title=None):
        return self.desktop.windows_of(self.pid, class_name, title)

    def character(self):
        found = self.windows(title=CHARACTER_TITLE)
        return found[0] if found else None

    def character_rect(self):
        """(x, y, width, height) on the root while the character is shown, else None."""
        c = self.character()
        if c is None or not self.desktop.viewable(c):
            return None
        try:
            return self.desktop.root_rect(c)
        except XError:
            return None

    def counters(self):
        """(picture rebuilds, placements, moves) from the character window."""
        c = self.character()
        value = None if c is None else self.desktop.property(c, "_PELLAMY_COUNTERS")
        return None if value is None else tuple(int(v) for v in value[:3])

    def top_windows(self, title):
        """Viewable windows of the program with that title (dialogs, boxes)."""
        return [w for w in self.windows(title=title) if self.desktop.viewable(w)]


# ---- Settings files --------------------------------------------------------------


def read_ini(path):
    """{section: {key: value}} of a settings file, texts as bytes (cp932)."""
    sections = {}
    current = None
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return sections
    for line in re.split(rb"\r\n|\n", data):
        line = line.strip()
        if line.startswith(b"[") and line.endswith(b"]"):
            current = sections.setdefault(line[1:-1].decode("cp932"), {})
        elif current is not None and b"=" in line:
            k, v = line.split(b"=", 1)
            current[k.strip().decode("cp932")] = v.strip()
    return sections


def ini_value(path, section, key):
    v = read_ini(path).get(section, {}).get(key)
    return None if v is None else v.decode("cp932")


def write_ini(path, sections):
    lines = []
    for section, keys in sections.items():
        lines.append(b"[" + section.encode("cp932") + b"]")
        for k, v in keys.items():
            v = v if isinstance(v, bytes) else str(v).encode("cp932")
            lines.append(k.encode("cp932") + b"=" + v)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")


# ---- Pictures ------------------------------------------------------------------


def write_bmp(path, size, pixel, key=0xFF00FF):
    """A 24-bit bitmap file of pixel(x, y) (0xRRGGBB or None: the key colour)."""
    stride = (size * 3 + 3) & ~3
    body = bytearray()
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(size):
            c = pixel(x, y)
            c = key if c is None else c
            row += bytes((c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF))
        row += b"\0" * (stride - len(row))
        body += row
    header = b"BM" + struct.pack("<IHHI", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + bytes(body))


def read_png_rgba(path):
    """(width, height, rows of (r, g, b, a)) of a PNG, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                         capture_output=True).stdout
    rows = []
    for y in range(height):
        line = raw[y * width * 4:(y + 1) * width * 4]
        rows.append([tuple(line[i * 4:i * 4 + 4]) for i in range(width)])
    return width, height, rows


def window_icons(desktop, window):
    """{(width, height): [0xAARRGGBB, ...]} of a window's _NET_WM_ICON."""
    value = list(desktop.property(window, "_NET_WM_ICON") or [])
    icons = {}
    while len(value) >= 2:
        width, height = int(value[0]), int(value[1])
        icons[(width, height)] = [int(v) & 0xFFFFFFFF for v in value[2:2 + width * height]]
        value = value[2 + width * height:]
    return icons


def icon_file_image(path):
    """((width, height), [0xAARRGGBB, ...]) of the first picture of an icon
    file, through ImageMagick; fully transparent pixels read as 0."""
    width, height, rows = read_png_rgba(path + "[0]")
    pixels = []
    for row in rows:
        for r, g, b, a in row:
            pixels.append(0 if a == 0 else (a << 24) | (r << 16) | (g << 8) | b)
    return (width, height), pixels


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True)


# ---- Locales ----------------------------------------------------------------------


def japanese_locale(folder):
    """A compiled ja_JP.UTF-8 (Debian ships only C.UTF-8); returns its LOCPATH."""
    target = os.path.join(folder, "ja_JP.UTF-8")
    if not os.path.isdir(target):
        os.makedirs(folder, exist_ok=True)
        staging = tempfile.mkdtemp(dir=folder)
        subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8",
                        os.path.join(staging, "ja_JP.UTF-8")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            os.rename(os.path.join(staging, "ja_JP.UTF-8"), target)
        except OSError:
            pass  # another test made it first
        shutil.rmtree(staging, ignore_errors=True)
    return folder

"""pellamy end to end on an X display with a window manager: modules built
here with plw build, target windows of our own, the program started as a
user starts it, and what it does seen from outside through X11 and, for the
tray, over D-Bus.

    host_e2e_test.py [unittest arguments, e.g. TrackingTest]

Environment: PELLAMY_EXE, PLW (the programs), PELLAMY_E2E_SOURCES (this
folder), PELLAMY_E2E_WORK (a folder for files and logs), PELLAMY_E2E_LOCALE
("ja" runs the program under a Japanese locale), PELLAMY_PROGRAM_ICON (the
program's icon file, which its windows must show), PELLAMY_E2E_WM (a window
manager's command line: the tests then run on an Xvfb of their own with that
window manager, whatever DISPLAY says), PELLAMY_E2E_MONITORS (monitors such
as "800x600+0+0,*1024x768+800+0", the primary marked "*": the tests then run
on an Xvfb of their own divided into them). Uses DISPLAY when set (it must
have a window manager), else starts Xvfb with openbox.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pellamy_driver as drv  # noqa: E402
import tray_panel  # noqa: E402

MONITORS = drv.parse_monitors(os.environ["PELLAMY_E2E_MONITORS"]) \
    if os.environ.get("PELLAMY_E2E_MONITORS") else None

EXE = os.environ.get("PELLAMY_EXE", "")
PLW = os.environ.get("PLW", "")
SOURCES = os.environ.get("PELLAMY_E2E_SOURCES", os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.abspath(os.environ.get("PELLAMY_E2E_WORK", "host_e2e"))
JAPANESE = os.environ.get("PELLAMY_E2E_LOCALE", "") == "ja"
WINDOW_MANAGER = os.environ.get("PELLAMY_E2E_WM") or None

# ---- The fixture module's pictures -------------------------------------------

IMAGE_SIZE = 48
BODY_COLOR = 0xDC3C32
EYE_COLOR = 0x281E1E
WAVE_COLOR = 0x2850DC
# Where e2e.pel puts the character: above the target's top right corner.
OFFSET_X, OFFSET_Y = -60, -40
MODULE_NAME = "E2E Character"


def body_pixel(x, y):
    dx, dy = x - 24, y - 27
    body = dx * dx + dy * dy <= 18 * 18
    stalk = 22 <= x < 27 and 2 <= y < 10
    if not body and not stalk:
        return None
    eye = 20 <= y < 26 and (16 <= x < 20 or 29 <= x < 33)
    return EYE_COLOR if eye else BODY_COLOR


def wave_pixel(x, y):
    square = 6 <= x < 42 and 6 <= y < 42
    notch = 18 <= x < 30 and 6 <= y < 16
    return WAVE_COLOR if square and not notch else None


def opaque_set(pixel):
    return {(x, y) for y in range(IMAGE_SIZE) for x in range(IMAGE_SIZE) if pixel(x, y) is not None}


# The texts of the tray menu, as the exported menu shows them (the access
# key's "&" becomes "_").
MENU_TEXTS = {
    "en": ["_Change module...", "_Recent modules", "_Setting...", None, "About _module...",
           "_About Pellamy", None, "E_xit"],
    "ja": ["モジュール変更(_C)...", "最近使ったモジュール(_R)", "設定(_S)...", None,
           "モジュールバージョン情報(_M)...", "Ｐｅｌｌａｍｙバージョン情報(_A)...", None, "終了(_X)"],
}
NO_RECENT_TEXT = "(なし)"
INPUT_TITLE = {"en": "Input", "ja": "入力"}
SETTING_TITLE = {"en": "Setting", "ja": "設定"}
OPEN_TITLE = "Pellamy Module select"
ERROR_TITLE = "エラー"
ABOUT_TITLE = "Ｐｅｌｌａｍｙバージョン情報"
BUILD_FAILED_TITLE = {"en": "Pellamy: the module was not rebuilt",
                      "ja": "Ｐｅｌｌａｍｙ: モジュールを作り直せませんでした"}
RELOADED_TITLE = {"en": "Pellamy: the module was rebuilt and reloaded",
                  "ja": "Ｐｅｌｌａｍｙ: モジュールを作り直して読み込みました"}
PROGRAM_ICON = os.environ.get("PELLAMY_PROGRAM_ICON", "")

TARGET = (200, 150, 400, 300)
APPEAR_SECONDS = 10.0


# ---- Shared set-up: one display, one bus, the modules ------------------------

desktop = None
panel = None
notifications = None  # what the programs show as the tray's notifications
modules = {}


def build_module(source_name, out_name, prefix=""):
    with open(os.path.join(SOURCES, source_name), encoding="utf-8") as f:
        text = f.read()
    source = os.path.join(WORK, out_name + ".pel")
    with open(source, "w", encoding="utf-8") as f:
        f.write(prefix + text)
    out = os.path.join(WORK, out_name + ".plw")
    result = subprocess.run([PLW, "build", source, "-o", out], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("plw build %s failed:\n%s" % (source_name, result.stderr))
    return out


def runtime_dir():
    path = os.path.join(WORK, "runtime")
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def setUpModule():
    global desktop, panel, notifications
    if not os.path.isfile(EXE) or not os.path.isfile(PLW):
        raise RuntimeError("PELLAMY_EXE and PLW must name the built programs")
    os.makedirs(WORK, exist_ok=True)
    drv.write_bmp(os.path.join(WORK, "body.bmp"), IMAGE_SIZE, body_pixel)
    drv.write_bmp(os.path.join(WORK, "wave.bmp"), IMAGE_SIZE, wave_pixel)
    modules["palette"] = build_module("e2e.pel", "e2e")
    modules["truecolor"] = build_module("e2e.pel", "e2e_truecolor", "colors truecolor\n")
    modules["dialogs"] = build_module("dialogs.pel", "dialogs")
    modules["text"] = build_module("text.pel", "text")
    modules["loop"] = build_module("loop.pel", "loop")
    modules["monitors"] = build_module("monitors.pel", "monitors")
    modules["damaged"] = os.path.join(WORK, "damaged.plw")
    with open(modules["damaged"], "wb") as f:
        f.write(b"\x5A" * 300)
    desktop = drv.Desktop(wm=WINDOW_MANAGER, monitors=MONITORS)
    panel = tray_panel.Panel()
    notifications = tray_panel.Notifications(panel.bus)
    drv.background.append(panel.pump)


def tearDownModule():
    if panel is not None:
        panel.close()
    if desktop is not None:
        desktop.close()


class HostTestCase(unittest.TestCase):
    """A fresh folder, settings file and target window per test; the
    program is started by the test."""

    def setUp(self):
        self.folder = os.path.join(WORK, self.id().split(".", 1)[1])
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.ini = os.path.join(self.folder, "pellamy.ini")
        self.config_home = os.path.join(self.folder, "config")
        self.hosts = []
        self.windows = []
        self.target = self.make_window(*TARGET)

    def tearDown(self):
        for host in self.hosts:
            host.kill()
        for window in self.windows:
            window.destroy()

    def make_window(self, *args, **kwargs):
        window = drv.TargetWindow(desktop, *args, **kwargs)
        self.windows.append(window)
        window.activate()
        self.assertTrue(drv.wait_for(window.is_active), "the window manager did not activate it")
        return window

    def language(self):
        return "ja" if JAPANESE else "en"

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("LC_", "WAYLAND_", "QT_")) and k not in ("LANGUAGE",)}
        env.update(tray_panel.bus_env(panel))
        env["XDG_CONFIG_HOME"] = self.config_home
        env["XDG_RUNTIME_DIR"] = runtime_dir()
        if JAPANESE:
            env["LOCPATH"] = drv.japanese_locale(os.path.join(os.path.dirname(WORK), "locale"))
            env["LANG"] = "ja_JP.UTF-8"
        else:
            env["LANG"] = "C.UTF-8"
        return env

    def start(self, module=None, settings=True, name="pellamy", env=None):
        args = ["--settings", self.ini] if settings else []
        if module is not None:
            args.append(module)
        host = drv.Host(desktop, EXE, args, dict(self.env(), **(env or {})), self.folder, name)
        self.hosts.append(host)
        return host

    def expected_place(self, correction=(0, 0), target=None):
        x, y, w, _ = (target or self.target).rect()
        return (x + w + OFFSET_X + correction[0], y + OFFSET_Y + correction[1],
                IMAGE_SIZE, IMAGE_SIZE)

    def wait_character_at(self, host, place, timeout=APPEAR_SECONDS, target=None):
        """place: a rectangle, or a function giving it as things are now."""
        target = target or self.target
        where = place if callable(place) else (lambda: place)
        found = drv.wait_for(lambda: host.character_rect() == where(), timeout, target.keep_active)
        self.assertTrue(found, "character at %s, expected %s (target frame %s); stderr:\n%s" %
                        (host.character_rect(), where(), target.rect(), host.stderr()))

    def wait_hidden(self, host, timeout=5.0):
        self.assertTrue(drv.wait_for(lambda: host.character_rect() is None, timeout),
                        "the character is still shown at %s" % (host.character_rect(),))

    def setting(self, key, section=MODULE_NAME, ini=None):
        return drv.ini_value(ini or self.ini, section, key)

    def wait_setting(self, key, value, section=MODULE_NAME, ini=None, timeout=5.0):
        found = drv.wait_for(lambda: self.setting(key, section, ini) == str(value), timeout)
        self.assertTrue(found, "%s/%s is %r, expected %r" %
                        (section, key, self.setting(key, section, ini), str(value)))

    def tray_item(self, host):
        item = panel.wait_for(lambda: self._item_of(host), 10.0)
        self.assertIsNotNone(item, "the program put no item on the StatusNotifierWatcher")
        return item

    def _item_of(self, host):
        for name, path in reversed(panel.watcher.items):
            try:
                if panel.connection_pid(name) == host.pid:
                    return tray_panel.TrayItem(panel, name, path)
            except Exception:
                continue
        return None

    def menu_item(self, item, label):
        menu = item.open_menu()
        found = tray_panel.find_label(menu, label)
        self.assertIsNotNone(found, "no %r in the tray menu %r" % (label, menu.children))
        return found

    def copied_text(self, box):
        """A message box's text, selected in the box and copied as a user would."""
        x, y, width, _ = desktop.root_rect(box)
        drv.click(x + width // 2, y + 20)
        drv.key("ctrl+a", "ctrl+c")
        return drv.wait_for(lambda: desktop.clipboard_text(), 5) or ""

    def assert_program_icon(self, window, what):
        size, expected = drv.icon_file_image(PROGRAM_ICON)
        icons = drv.window_icons(desktop, window)
        self.assertTrue(size in icons, "%s has no %dx%d icon, only %s" %
                        ((what,) + size + (sorted(icons),)))
        # The toolkit keeps pixels premultiplied: a partly transparent one's
        # colour comes back within rounding.
        def close(a, b):
            if a >> 24 == 0 or b >> 24 == 0 or a >> 24 == 255:
                return a == b or (a >> 24 == 0 and b >> 24 == 0)
            return a >> 24 == b >> 24 and all(abs((a >> k & 0xFF) - (b >> k & 0xFF)) <= 8
                                              for k in (0, 8, 16))
        wrong = [i for i, (a, b) in enumerate(zip(icons[size], expected)) if not close(a, b)]
        self.assertEqual(wrong[:10], [], "%s shows another icon than the program's" % what)

    def exit_through_tray(self, host):
        item = self.tray_item(host)
        exit_item = self.menu_item(item, MENU_TEXTS[self.language()][-1])
        item.click(exit_item.id)
        self.assertEqual(host.wait(10), 0, "pellamy did not end with status 0 after Exit")


# ---- Sound and music -------------------------------------------------------------


def write_tone_wave(path, hertz=440, ms=600, rate=22050):
    import math
    import struct
    frames = rate * ms // 1000
    data = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * hertz * i / rate)))
                    for i in range(frames))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def write_song(path):
    """One piano note of a second, at 120 quarters a minute."""
    track = bytes([0x00, 0xC0, 0x00, 0x00, 0x90, 60, 100, 0x87, 0x40, 60, 0x00,
                   0x00, 0xFF, 0x2F, 0x00])
    with open(path, "wb") as f:
        f.write(b"MThd" + bytes([0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0]))
        f.write(b"MTrk" + len(track).to_bytes(4, "big") + track)


def loud_frames(path):
    """Frames of SDL's disk capture (stereo floats) above the silence level."""
    import array
    samples = array.array("f")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) - len(data) % 8])
    return sum(1 for v in samples[::2] if abs(v) > 1e-3)


def build_sound_module(song):
    """A module that plays a wave and opens, plays and reports a song as it
    loads."""
    write_tone_wave(os.path.join(WORK, "tone.wav"))
    write_song(song)
    source = os.path.join(WORK, "sound.pel")
    with open(source, "w", encoding="utf-8") as f:
        f.write('module "%s"\nimage 1 "body.bmp" key #FF00FF\nsound 3 "tone.wav"\n'
                "event OnLoad(ref keep: int) {\n"
                "  SetAnchor(1)\n  SetCharacterBounds(-60, -40, 48, 48)\n"
                "  AddPlacement(1, 0, 0)\n  PlayModuleSound(3)\n"
                '  WriteSettingInt("Midi", MidiOpen("%s"))\n'
                '  WriteSettingInt("MidiError", MidiGetLastError())\n'
                '  WriteSettingInt("Played", MidiControl(0))\n'
                "}\n" % (MODULE_NAME, song))
    module = os.path.join(WORK, "sound.plw")
    result = subprocess.run([PLW, "build", source, "-o", module], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("plw build sound.pel failed:\n" + result.stderr)
    return module


class SoundTest(HostTestCase):
    """pellamy on SDL's file-writing audio driver, which keeps what it plays."""

    def capture(self):
        return os.path.join(self.folder, "capture.raw")

    def env(self):
        return dict(super().env(), SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.capture())

    def test_module_sounds_and_music_reach_the_sound_device(self):
        module = build_sound_module(os.path.join(self.folder, "song.mid"))
        capture = self.capture()
        host = self.start(module)
        self.wait_character_at(host, self.expected_place())
        self.wait_setting("Played", 1)
        self.assertEqual(self.setting("Midi"), "1")
        self.assertEqual(self.setting("MidiError"), "0")
        # The wave and the note together: more than the wave's 0.6 s heard.
        self.assertTrue(drv.wait_for(lambda: os.path.isfile(capture) and
                                     loud_frames(capture) > 44100 * 0.8, 10),
                        "the capture holds %d loud frames" %
                        (loud_frames(capture) if os.path.isfile(capture) else -1))
        host.terminate()
        self.assertEqual(host.wait(10), 0)


class NoSoundDeviceTest(HostTestCase):
    """A machine without a sound card: ALSA's default device is not there
    and no sound server runs."""

    def env(self):
        config = os.path.join(self.folder, "alsa.conf")
        with open(config, "w") as f:
            f.write('pcm.!default { type plug slave.pcm "pellamy_missing" }\n')
        return dict(super().env(), SDL_AUDIODRIVER="alsa", ALSA_CONFIG_PATH=config)

    def test_the_sound_library_says_nothing_on_standard_error(self):
        # Nothing is asked of the sound system for a module without sounds,
        # and the library's complaints of a failed open stay off stderr.
        for module in [modules["palette"], build_sound_module(os.path.join(self.folder, "s.mid"))]:
            with self.subTest(module=os.path.basename(module)):
                host = self.start(module)
                self.wait_character_at(host, self.expected_place())
                if module != modules["palette"]:
                    self.wait_setting("MidiError", 343)
                host.terminate()
                self.assertEqual(host.wait(10), 0)
                self.assertNotIn("ALSA", host.stderr())


# ---- Where the character goes ----------------------------------------------------


class TrackingTest(HostTestCase):
    def test_sits_on_the_frame_edge_plus_offsets_and_correction(self):
        for correction in [(0, 0), (7, -3), (-25, 60)]:
            with self.subTest(correction=correction):
                drv.write_ini(self.ini, {MODULE_NAME: {"FieldRevisionX": correction[0],
                                                       "FieldRevisionY": correction[1]}})
                host = self.start(modules["palette"])
                self.wait_character_at(host, self.expected_place(correction))
                c = host.character()
                self.assertEqual(desktop.wm_class(c)[1], drv.CHARACTER_CLASS)
                # On top of other windows, in no taskbar or pager.
                state = list(desktop.property(c, "_NET_WM_STATE") or [])
                for name in ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"]:
                    self.assertIn(desktop.atom(name), state, name)
                self.assertTrue(self.target.is_active(), "showing the character took the focus")
                host.kill()

    def test_sits_on_the_visible_edge_of_a_client_side_decorated_window(self):
        shadow = (10, 14, 8, 12)  # left, right, top, bottom
        target = self.make_window(300, 250, 360, 240, shadow=shadow)
        host = self.start(modules["palette"])
        x, y, w, _ = target.rect()
        place = (x + w - shadow[1] + OFFSET_X, y + shadow[2] + OFFSET_Y, IMAGE_SIZE, IMAGE_SIZE)
        self.wait_character_at(host, place, target=target)

    def test_follows_a_moved_and_resized_target_with_moves_alone(self):
        host = self.start(modules["palette"])
        self.wait_character_at(host, self.expected_place())
        rebuilds, _, moves = host.counters()
        steps = [("move", 260, 210), ("move", 120, 330), ("size", 520, 260), ("move", 400, 100)]
        for kind, a, b in steps:
            with self.subTest(step=(kind, a, b)):
                if kind == "move":
                    self.target.move_to(a, b)
                else:
                    self.target.resize(a, b)
                self.assertTrue(drv.wait_for(lambda: self.target.rect()[0:2] == (a, b) if
                                             kind == "move" else self.target.client_rect()[2:] == (a, b)))
                self.wait_character_at(host, self.expected_place())
        after = host.counters()
        self.assertEqual(after[0], rebuilds, "following the target rebuilt the picture")
        self.assertGreaterEqual(after[2] - moves, len(steps))

    def test_hides_when_the_target_is_minimised_or_nothing_is_active(self):
        host = self.start(modules["palette"])
        self.wait_character_at(host, self.expected_place())

        def minimise():
            self.target.minimise()
            self.assertTrue(drv.wait_for(lambda: not desktop.viewable(self.target.window)))

        def restore():
            self.target.activate()

        def minimise_and_name_it_active():
            minimise()
            desktop.set_active_property(self.target.id)

        def restore_the_active_property():
            # openbox still counts the target as focused and so does not
            # announce it again.
            desktop.set_active_property(self.target.id)

        # (what happens, how the target comes back)
        cases = [
            ("minimised", minimise, restore),
            ("minimised, still named active", minimise_and_name_it_active, restore),
            ("nothing active, the target shown", lambda: desktop.set_active_property(0),
             restore_the_active_property),
        ]
        for name, hide, back in cases:
            with self.subTest(case=name):
                hide()
                self.wait_hidden(host)
                # No tick in the next half second brings it back.
                drv.pause(0.5)
                self.assertIsNone(host.character_rect())
                back()
                self.wait_character_at(host, self.expected_place)

    def test_never_takes_a_character_window_as_the_target(self):
        host = self.start(modules["palette"])
        self.wait_character_at(host, self.expected_place())
        # Another instance's character window in front, then the program's own.
        other = self.make_window(650, 450, 60, 60, title=drv.CHARACTER_TITLE,
                                 wm_class=("pellamy", drv.CHARACTER_CLASS))
        for front in [other.window, host.character()]:
            with self.subTest(front=front.id):
                desktop.activate(front)
                desktop.d.sync()
                x, y = (300, 200) if front is other.window else (180, 260)
                self.target.move_to(x, y)
                self.assertTrue(drv.wait_for(lambda: self.target.rect()[0:2] == (x, y)))
                found = drv.wait_for(lambda: host.character_rect() == self.expected_place(), 5)
                self.assertTrue(found, "the character left the target for %s: %s" %
                                (desktop.active_window(), host.character_rect()))

    def test_clicks_keep_the_active_window_and_pass_through_transparent_pixels(self):
        # Corrected down onto the target's client area, so that a transparent
        # pixel of the character lies over the target's own pixels.
        drv.write_ini(self.ini, {MODULE_NAME: {"FieldRevisionX": 0, "FieldRevisionY": 60}})
        host = self.start(modules["palette"])
        place = self.expected_place((0, 60))
        self.wait_character_at(host, place)
        self.target.button_presses()
        cx, cy = place[0] + 5, place[1] + 30
        self.assertIsNone(body_pixel(5, 30))
        drv.click(cx, cy)
        client = self.target.client_rect()
        presses = drv.wait_for(self.target.button_presses, 5)
        self.assertEqual(presses, [(1, cx - client[0], cy - client[1])])

        # (X button, client position, the module's button number); the
        # first click changes the picture to the square.
        clicks = [(1, (24, 30), 0), (3, (10, 20), 2), (2, (35, 35), 1)]
        for count, (button, (x, y), number) in enumerate(clicks, 1):
            with self.subTest(button=button):
                drv.click(place[0] + x, place[1] + y, button)
                self.wait_setting("Clicks", count)
                self.assertEqual(self.setting("ClickButton"), str(number))
                self.assertEqual((self.setting("ClickX"), self.setting("ClickY")), (str(x), str(y)))
                self.assertTrue(self.target.is_active(),
                                "the click made %x active" % desktop.active_window())
                self.assertEqual(host.character_rect(), place)


# ---- Several monitors ------------------------------------------------------------

MONITORS_MODULE = "E2E Monitors"


class MonitorsCase(HostTestCase):
    """A desktop of several monitors (PELLAMY_E2E_MONITORS): the layout of
    the tests has a shorter monitor left of the primary one, so part of the
    screen below the left monitor is on no monitor at all."""

    def monitor(self, primary):
        return next((x, y, w, h) for x, y, w, h, p in MONITORS if p == primary)

    def setUp(self):
        if not MONITORS or len(MONITORS) < 2:
            self.skipTest("PELLAMY_E2E_MONITORS names no monitors")
        super().setUp()

    def move_target(self, x, y):
        self.target.move_to(x, y)
        self.assertTrue(drv.wait_for(lambda: self.target.rect()[0:2] == (x, y)),
                        "the target is at %s" % (self.target.rect(),))

    def dock(self, monitor, height, edge="bottom"):
        """A panel along the monitor's bottom or top edge, its strut counted
        from the root's edge (the root may reach below the monitor)."""
        x, y, w, h = monitor
        if edge == "bottom":
            width = desktop.screen.height_in_pixels - (y + h) + height
            strut, top = [0, 0, 0, width, 0, 0, 0, 0, 0, 0, x, x + w - 1], y + h - height
        else:
            strut, top = [0, 0, y + height, 0, 0, 0, 0, 0, x, x + w - 1, 0, 0], y
        panel = drv.DockWindow(desktop, x, top, w, height, strut)
        self.windows.append(panel)
        return panel

    def spots(self):
        """Where the target goes: (name, frame's top-left)."""
        left, primary = self.monitor(False), self.monitor(True)
        return [("left", (left[0] + 100, left[1] + 150)),
                ("primary", (primary[0] + 300, primary[1] + 200)),
                # The character, above the target's right end, on both.
                ("across", (primary[0] - 360, primary[1] + 250)),
                ("left again", (left[0] + 40, left[1] + 200))]


class MonitorsTest(MonitorsCase):
    """The character on the target wherever it is, and its clicks."""

    def test_sits_on_the_target_on_either_monitor_and_across_their_boundary(self):
        host = self.start(modules["palette"])
        self.wait_character_at(host, self.expected_place())
        for name, (x, y) in self.spots():
            with self.subTest(where=name):
                self.move_target(x, y)
                self.wait_character_at(host, self.expected_place())

    def test_clicks_on_either_monitor_reach_the_module_at_their_position(self):
        host = self.start(modules["monitors"])
        count = 0
        for name, (x, y) in self.spots():
            with self.subTest(where=name):
                self.move_target(x, y)
                place = self.expected_place()
                self.wait_character_at(host, place)
                at = (24, 30) if count % 2 else (30, 40)
                count += 1
                drv.click(place[0] + at[0], place[1] + at[1])
                self.wait_setting("Clicks", count, MONITORS_MODULE)
                self.assertEqual(self.setting("Click", MONITORS_MODULE),
                                 "%d %d %d %d" % (at + (place[0] + at[0], place[1] + at[1])))


class MonitorsWorkAreaTest(MonitorsCase):
    """What the module and the host's dialogs are told of the screen: run
    under openbox and, through PELLAMY_E2E_WM, under icewm, which unlike
    openbox leaves a window where the program puts it."""

    def test_screen_size_and_taskbar_are_the_primary_monitors_wherever_the_target_is(self):
        left, primary = self.monitor(False), self.monitor(True)
        # The left monitor's panel first, so that it is the first dock found.
        self.dock(left, 30)
        panel = self.dock(primary, 30)
        x, y, w, h = panel.rect()
        strip = "%d %d %d %d" % (x, y, x + w, y + h)
        host = self.start(modules["monitors"])
        for name, (tx, ty) in self.spots()[:2]:
            with self.subTest(where=name):
                self.move_target(tx, ty)
                self.wait_setting("Target", "%d %d" % self.target.rect()[0:2], MONITORS_MODULE)
                self.assertEqual(self.setting("Screen", MONITORS_MODULE),
                                 "%d %d" % (primary[2], primary[3]))
                self.assertEqual(self.setting("Taskbar", MONITORS_MODULE), "1 " + strip)
                self.assertEqual(self.setting("TaskbarInfo", MONITORS_MODULE), "1 2 0 " + strip)
        host.kill()

    def test_the_desktop_target_is_the_primary_monitor(self):
        drv.write_ini(self.ini, {MONITORS_MODULE: {"Desktop": 1}})
        host = self.start(modules["monitors"])
        x, y, _, h = self.monitor(True)
        # Anchored at the bottom left corner: on the desktop's corner the
        # character would be below the left monitor, where nobody sees it.
        self.wait_character_at(host, (x + 10, y + h - 58, IMAGE_SIZE, IMAGE_SIZE))

    def test_the_input_dialog_stays_in_the_work_area_of_the_monitor_of_the_click(self):
        left = self.monitor(False)
        panel_height = 30
        # A small target in a corner of the left monitor by a panel: a
        # dialog centred on the click would reach over the panel, and in
        # the bottom right corner onto the primary monitor too.
        cases = [("bottom", lambda work: (work[2] - 240, work[3] - 60)),
                 ("top", lambda work: (work[0] + 40, work[1] + 20))]
        for edge, where in cases:
            with self.subTest(panel=edge):
                panel = self.dock(left, panel_height, edge)
                work = (left[0], left[1] + (panel_height if edge == "top" else 0),
                        left[0] + left[2], left[1] + left[3] - (panel_height if edge == "bottom" else 0))
                target = self.make_window(*where(work), 200, 40)
                host = self.start(modules["dialogs"])
                place = self.expected_place(target=target)
                self.wait_character_at(host, place, target=target)
                click = (place[0] + 24, place[1] + 30)
                self.assertTrue(work[0] <= click[0] < work[2] and work[1] <= click[1] < work[3])
                drv.click(*click)
                title = INPUT_TITLE[self.language()]
                dialogs = drv.wait_for(lambda: host.top_windows(title), 5)
                self.assertTrue(dialogs, "no dialog titled %r appeared" % title)
                # Placed by its frame's corner with its client area's size:
                # the frame is not known before the dialog is shown.
                x, y, _, _ = desktop.outer_rect(dialogs[0])
                _, _, w, h = desktop.root_rect(dialogs[0])
                inside = work[0] <= x and work[1] <= y and x + w <= work[2] and y + h <= work[3]
                self.assertTrue(inside, "the dialog at %s, %dx%d, is not inside the work area %s" %
                                ((x, y), w, h, work))
                drv.key("Escape")
                self.wait_setting("Answer", 2, "E2E Dialogs")
                host.kill()
                target.destroy()
                panel.destroy()


# ---- What the character looks like ------------------------------------------------


class DesktopTest(HostTestCase):
    """What X11 desktops do differently: run under openbox and, through
    PELLAMY_E2E_WM, under icewm."""

    def skip_states(self, window):
        state = list(desktop.property(window, "_NET_WM_STATE") or [])
        return {name for name in ("_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER")
                if desktop.atom(name) in state}

    def test_stays_out_of_the_taskbar_and_pager_after_a_hide(self):
        both = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}
        host = self.start(modules["palette"])
        self.wait_character_at(host, self.expected_place())
        c = host.character()
        self.assertEqual(self.skip_states(c), both)
        for cycle in range(2):
            with self.subTest(cycle=cycle):
                self.target.minimise()
                self.wait_hidden(host)
                # The window manager forgets the states of a withdrawn window;
                # where it keeps them this test would show nothing.
                self.assertTrue(drv.wait_for(lambda: not self.skip_states(c), 5),
                                "the window manager kept _NET_WM_STATE of a withdrawn window")
                self.target.activate()
                self.wait_character_at(host, self.expected_place)
                self.assertTrue(drv.wait_for(lambda: self.skip_states(c) == both, 5),
                                "after a show the character's states are %s" %
                                self.skip_states(c))


    def test_no_shadow_around_the_character_under_a_compositor_that_draws_them(self):
        # picom shadows a shaped window's whole rectangle (a dark box) unless
        # the window asks for none; the box reaches about 30 px past the window.
        compositor = desktop.start_compositor(["picom", "--shadow", "--backend", "xrender",
                                               "--no-fading-openclose"])
        self.addCleanup(desktop.stop_program, compositor)
        place = self.expected_place()
        margin = 32
        area = (place[0] - margin, place[1] - margin, IMAGE_SIZE + 2 * margin,
                IMAGE_SIZE + 2 * margin)
        # The target's own shadow, above its top edge, is there before and
        # after; that it is drawn says the compositor draws shadows at all.
        tx, ty, tw, _ = self.target.rect()
        shadowed = drv.wait_for(lambda: desktop.pixels(tx + tw // 2, ty - 4, 1, 1)[0][0] !=
                                desktop.pixels(tx + tw // 2, ty - 60, 1, 1)[0][0], 5)
        self.assertTrue(shadowed, "the compositor drew no shadow under the target")
        before = desktop.pixels(*area)
        host = self.start(modules["palette"])
        self.wait_character_at(host, place)
        painted = drv.wait_for(lambda: desktop.pixels(place[0] + 24, place[1] + 27, 1, 1)[0][0]
                               == BODY_COLOR, 5)
        self.assertTrue(painted, "the compositor never showed the character")
        body = opaque_set(body_pixel)
        # The window manager makes a new frame each time the character is
        # shown: after a hide and a show it is asked again.
        for shown in ["first", "again"]:
            with self.subTest(shown=shown):
                if shown == "again":
                    self.target.minimise()
                    self.wait_hidden(host)
                    self.target.activate()
                    self.wait_character_at(host, self.expected_place)
                    self.assertTrue(drv.wait_for(lambda: desktop.pixels(
                        place[0] + 24, place[1] + 27, 1, 1)[0][0] == BODY_COLOR, 5))
                shot = os.path.join(self.folder, "composited-%s.png" % shown)
                drv.screenshot(shot)
                after = desktop.pixels(*area)
                changed = [(x - margin, y - margin) for y in range(len(after))
                           for x in range(len(after[y]))
                           if (x - margin, y - margin) not in body and after[y][x] != before[y][x]]
                self.assertEqual(changed[:10], [], "%d pixels outside the character's shape "
                                 "changed (screenshot %s)" % (len(changed), shot))


    def test_dialogs_and_message_boxes_carry_the_program_icon(self):
        # A box at the start: the damaged module's error.
        host = self.start(modules["damaged"])
        boxes = drv.wait_for(lambda: host.top_windows("Error"), 10)
        self.assertTrue(boxes, "no error box appeared")
        self.assertEqual(desktop.wm_class(boxes[0]), ("pellamy", drv.CHARACTER_CLASS))
        self.assert_program_icon(boxes[0], "the error box")
        desktop.activate(boxes[0])
        self.assertTrue(drv.wait_for(lambda: desktop.active_window() == boxes[0].id, 5))
        drv.key("Return")
        self.assertTrue(drv.wait_for(lambda: not host.top_windows("Error"), 5))

        item = self.tray_item(host)
        item.click(self.menu_item(item, MENU_TEXTS["en"][5]).id)
        about = drv.wait_for(lambda: host.top_windows(ABOUT_TITLE), 5)
        self.assertTrue(about, "the About dialog did not open")
        self.assert_program_icon(about[0], "the About dialog")
        desktop.activate(about[0])
        self.assertTrue(drv.wait_for(lambda: desktop.active_window() == about[0].id, 5))
        drv.key("Escape")
        self.assertTrue(drv.wait_for(lambda: not host.top_windows(ABOUT_TITLE), 5))
        self.exit_through_tray(host)


class PictureTest(HostTestCase):
    def test_shape_is_the_composed_region_for_both_kinds_of_module(self):
        for kind in ["palette", "truecolor"]:
            with self.subTest(module=kind):
                host = self.start(modules[kind])
                place = self.expected_place()
                self.wait_character_at(host, place)
                c = host.character()
                for picture, pixel in [("body", body_pixel), ("square after a click", wave_pixel)]:
                    if pixel is wave_pixel:
                        drv.click(place[0] + 24, place[1] + 30)
                    expected = opaque_set(pixel)
                    for shape_kind in ["bounding", "input"]:
                        got = drv.wait_for(lambda: drv.pixel_set(
                            desktop.shape_rectangles(c, shape_kind)) == expected, 3)
                        self.assertTrue(got, "%s shape of the %s differs: %d pixels, expected %d" % (
                            shape_kind, picture,
                            len(drv.pixel_set(desktop.shape_rectangles(c, shape_kind))),
                            len(expected)))
                host.kill()

    def test_screen_shows_the_snapshot_picture_where_its_region_says(self):
        snapshot = os.path.join(self.folder, "snapshot.png")
        fx, fy, fw, fh = self.target.rect()
        subprocess.run([PLW, "run", "--settings", os.path.join(self.folder, "plw.ini"), "--target",
                        "%d,%d,%d,%d" % (fx, fy, fw, fh), "--ticks", "1", "--snapshot", snapshot,
                        modules["palette"]], check=True, capture_output=True)
        width, height, snap = drv.read_png_rgba(snapshot)
        self.assertEqual((width, height), (IMAGE_SIZE, IMAGE_SIZE))
        place = self.expected_place()
        before = desktop.pixels(*place)

        host = self.start(modules["palette"])
        self.wait_character_at(host, place)
        shot = os.path.join(self.folder, "screen.png")
        # The picture is on the screen once the program has painted it.
        painted = drv.wait_for(lambda: desktop.pixels(place[0] + 24, place[1] + 27, 1, 1)[0][0]
                               == BODY_COLOR, 5)
        self.assertTrue(painted, "the character's pixels never reached the screen")
        drv.screenshot(shot)
        after = desktop.pixels(*place)
        inside = outside = 0
        for y in range(IMAGE_SIZE):
            for x in range(IMAGE_SIZE):
                r, g, b, a = snap[y][x]
                if a == 255:
                    inside += 1
                    self.assertEqual(after[y][x], (r << 16) | (g << 8) | b,
                                     "picture pixel %d,%d (screenshot %s)" % (x, y, shot))
                else:
                    self.assertEqual(a, 0)
                    outside += 1
                    self.assertEqual(after[y][x], before[y][x],
                                     "outside pixel %d,%d changed (screenshot %s)" % (x, y, shot))
        self.assertEqual(inside, len(opaque_set(body_pixel)))
        self.assertGreater(outside, 0)

    def test_text_is_drawn_over_the_picture_inside_its_rectangle_and_outline(self):
        place = self.expected_place()
        before = desktop.pixels(*place)
        host = self.start(modules["text"])
        self.wait_character_at(host, place)
        text_rows = range(28, 44)
        body = opaque_set(body_pixel)

        def drawn():
            pixels = desktop.pixels(*place)
            return [(x, y) for (x, y) in body if pixels[y][x] != body_pixel(x, y)], pixels

        changed = drv.wait_for(lambda: drawn()[0], 5)
        self.assertTrue(changed, "no text over the picture")
        _, pixels = drawn()
        # Only inside the text's rectangle does the picture change, and
        # outside the outline the target shows through as before.
        self.assertTrue(all(y in text_rows for _, y in changed), sorted(changed)[:10])
        self.assertGreater(len(changed), 20)
        for y in range(IMAGE_SIZE):
            for x in range(IMAGE_SIZE):
                if (x, y) not in body:
                    self.assertEqual(pixels[y][x], before[y][x], "text outside the outline")
        # Dark text on the body: many of the changed pixels are near black.
        dark = [p for p in (pixels[y][x] for x, y in changed)
                if max((p >> 16) & 255, (p >> 8) & 255, p & 255) < 96]
        self.assertGreater(len(dark), 10)


# ---- On a scaled screen -------------------------------------------------------------

SCALE = 2


class ScaledScreenTest(HostTestCase):
    """The screen's scale as the desktop sets it: the toolkit's variable
    (1.5 rounds to the whole factor 2) or the X resources' font resolution,
    restored after the test."""

    SETTINGS = [("QT_SCREEN_SCALE_FACTORS=2", {"QT_SCREEN_SCALE_FACTORS": "2"}, None),
                ("QT_SCREEN_SCALE_FACTORS=1.5", {"QT_SCREEN_SCALE_FACTORS": "1.5"}, None),
                ("Xft.dpi 192", {}, b"Xft.dpi:\t192\n")]

    def setUp(self):
        super().setUp()
        self.resources = desktop.root_property("RESOURCE_MANAGER")
        # A target whose edges lie on odd screen pixels: the character
        # must sit on them, not on the nearest even ones.
        self.target.destroy()
        self.windows.remove(self.target)
        self.target = self.make_window(203, 151, 400, 300)
        x, y, w, _ = self.target.rect()
        self.assertEqual(((x + w) % 2, y % 2), (1, 1), self.target.rect())

    def tearDown(self):
        super().tearDown()
        self.set_resources(self.resources)

    def set_resources(self, value):
        name = desktop.atom("RESOURCE_MANAGER")
        if value is None:
            desktop.root.delete_property(name)
        else:
            desktop.root.change_property(name, drv.Xatom.STRING, 8, bytes(value))
        desktop.d.sync()

    def start_scaled(self, module, env, resources):
        self.set_resources(resources if resources is not None else self.resources)
        return self.start(module, env=env)

    def scaled_place(self):
        x, y, w, _ = self.target.rect()
        return (x + w + SCALE * OFFSET_X, y + SCALE * OFFSET_Y,
                SCALE * IMAGE_SIZE, SCALE * IMAGE_SIZE)

    def test_character_is_the_snapshot_enlarged_on_the_targets_edge_and_clicks_in_module_pixels(self):
        snapshot = os.path.join(self.folder, "snapshot.png")
        subprocess.run([PLW, "run", "--settings", os.path.join(self.folder, "plw.ini"),
                        "--target", "%d,%d,%d,%d" % self.target.rect(), "--ticks", "1",
                        "--snapshot", snapshot, modules["palette"]], check=True, capture_output=True)
        _, _, snap = drv.read_png_rgba(snapshot)
        place = self.scaled_place()
        before = desktop.pixels(*place)
        enlarged = {(SCALE * x + dx, SCALE * y + dy) for x, y in opaque_set(body_pixel)
                    for dx in range(SCALE) for dy in range(SCALE)}
        for label, env, resources in self.SETTINGS:
            with self.subTest(setting=label):
                drv.write_ini(self.ini, {})
                host = self.start_scaled(modules["palette"], env, resources)
                self.wait_character_at(host, place)
                c = host.character()
                for kind in ["bounding", "input"]:
                    self.assertEqual(drv.pixel_set(desktop.shape_rectangles(c, kind)), enlarged,
                                     kind)
                painted = drv.wait_for(lambda: desktop.pixels(
                    place[0] + SCALE * 24, place[1] + SCALE * 27, 1, 1)[0][0] == BODY_COLOR, 5)
                self.assertTrue(painted, "the character's pixels never reached the screen")
                shot = os.path.join(self.folder, "screen_scaled.png")
                drv.screenshot(shot)
                after = desktop.pixels(*place)
                for y in range(place[3]):
                    for x in range(place[2]):
                        r, g, b, a = snap[y // SCALE][x // SCALE]
                        expected = (r << 16) | (g << 8) | b if a == 255 else before[y][x]
                        self.assertEqual(after[y][x], expected,
                                         "screen pixel %d,%d (screenshot %s)" % (x, y, shot))
                # The far corner of a module pixel's square is still that pixel.
                drv.click(place[0] + SCALE * 24 + SCALE - 1, place[1] + SCALE * 30 + SCALE - 1)
                self.wait_setting("Clicks", 1)
                self.assertEqual((self.setting("ClickX"), self.setting("ClickY")), ("24", "30"))
                x, y, w, h = self.target.rect()
                module_size = ((x + w) // SCALE - x // SCALE, (y + h) // SCALE - y // SCALE)
                self.assertEqual((self.setting("TargetWidth"), self.setting("TargetHeight")),
                                 tuple(str(v) for v in module_size))
                host.kill()


    def test_text_is_drawn_at_the_scaled_size_inside_its_scaled_rectangle(self):
        body = opaque_set(body_pixel)

        def ink(scale, env, resources):
            """The rows of the body where the text changed the picture."""
            x, y, w, _ = self.target.rect()
            place = (x + w + scale * OFFSET_X, y + scale * OFFSET_Y,
                     scale * IMAGE_SIZE, scale * IMAGE_SIZE)
            host = self.start_scaled(modules["text"], env, resources)
            self.wait_character_at(host, place)

            def changed():
                pixels = desktop.pixels(*place)
                return [(px, py) for py in range(place[3]) for px in range(place[2])
                        if (px // scale, py // scale) in body
                        and pixels[py][px] != body_pixel(px // scale, py // scale)]

            # Painted: a body pixel above the text shows, and text over it.
            painted = drv.wait_for(lambda: desktop.pixels(
                place[0] + scale * 24, place[1] + scale * 15, 1, 1)[0][0] == BODY_COLOR, 5)
            self.assertTrue(painted, "the character's pixels never reached the screen")
            found = drv.wait_for(changed, 5)
            self.assertTrue(found, "no text over the picture at scale %d" % scale)
            rows = sorted({py for _, py in changed()})
            host.kill()
            return rows

        plain = ink(1, {}, None)
        for label, env, resources in self.SETTINGS:
            with self.subTest(setting=label):
                rows = ink(SCALE, env, resources)
                # Inside the text's rectangle (rows 28 to 44) scaled, and
                # as tall as the text at scale 1 times the factor.
                self.assertGreaterEqual(rows[0], SCALE * 28, rows)
                self.assertLess(rows[-1], SCALE * 44, rows)
                plain_height = plain[-1] - plain[0] + 1
                self.assertLessEqual(abs((rows[-1] - rows[0] + 1) - SCALE * plain_height), SCALE,
                                     (plain, rows))


# ---- Dialogs and menus of a script ---------------------------------------------------


class ScriptDialogTest(HostTestCase):
    def test_popup_menu_choice_arrives_as_menu_item_selected(self):
        host = self.start(modules["dialogs"])
        place = self.expected_place()
        self.wait_character_at(host, place)
        character = host.character().id
        drv.click(place[0] + 24, place[1] + 30, 3)
        menu = drv.wait_for(lambda: [w for w in host.windows(None) if w.id != character and
                                     desktop.viewable(w)], 5)
        self.assertTrue(menu, "no popup menu appeared")
        # The second item: the first is where a stray Return would land.
        drv.key("Down", "Down", "Return")
        self.wait_setting("Menu", 5, "E2E Dialogs")
        self.assertEqual(self.setting("Command", "E2E Dialogs"), "32")

    def test_input_dialog_answered_with_japanese_text_gives_cp932(self):
        host = self.start(modules["dialogs"])
        place = self.expected_place()
        self.wait_character_at(host, place)
        drv.click(place[0] + 24, place[1] + 30)
        title = INPUT_TITLE[self.language()]
        dialogs = drv.wait_for(lambda: host.top_windows(title), 5)
        self.assertTrue(dialogs, "no dialog titled %r appeared" % title)
        dialog = dialogs[0]
        self.assertTrue(drv.wait_for(lambda: desktop.active_window() == dialog.id, 5),
                        "the input dialog is not the active window")
        drv.key("ctrl+a")
        drv.type_text("ソフト")
        drv.key("Return")
        self.wait_setting("Answer", 1, "E2E Dialogs")
        with open(self.ini, "rb") as f:
            data = f.read()
        # ソフト in cp932, the first trail byte a backslash.
        self.assertIn(b"Text=\x83\x5C\x83\x74\x83\x67", data)
        self.assertTrue(drv.wait_for(lambda: b"text: \x83\x5C\x83\x74\x83\x67\r\n" in host.stdout()),
                        "console output: %r" % host.stdout())


    def test_input_dialog_refuses_what_cp932_cannot_hold_and_says_why(self):
        host = self.start(modules["dialogs"])
        place = self.expected_place()
        self.wait_character_at(host, place)
        drv.click(place[0] + 24, place[1] + 30)
        title = INPUT_TITLE[self.language()]
        dialogs = drv.wait_for(lambda: host.top_windows(title), 5)
        self.assertTrue(dialogs, "no dialog titled %r appeared" % title)
        dialog = dialogs[0]
        self.assertTrue(drv.wait_for(lambda: desktop.active_window() == dialog.id, 5),
                        "the input dialog is not the active window")
        drv.key("ctrl+a")
        drv.type_text("Zo")
        drv.pause(0.3)
        height = desktop.root_rect(dialog)[3]
        # The refusal's line appears under the field: the dialog grows.
        drv.type_text("\u00e9")
        self.assertTrue(drv.wait_for(lambda: desktop.root_rect(dialog)[3] > height, 5),
                        "no line under the field after a refused character")
        drv.type_text("y\u30bd")
        drv.key("Return")
        self.wait_setting("Answer", 1, "E2E Dialogs")
        with open(self.ini, "rb") as f:
            data = f.read()
        # "Zoyソ" in cp932: the refused character is gone, not a '?'.
        self.assertRegex(data, rb"Text=Zoy\x83\x5C\r?\n")


# ---- What a module may do ------------------------------------------------------

TRUST_TITLE = {"en": "Pellamy: allow this module to run programs?",
               "ja": "Ｐｅｌｌａｍｙ: このモジュールにプログラムの実行を許可しますか？"}
TRUST_MODULE = "E2E Trust <b>bold</b>"


class TrustTest(HostTestCase):
    """A module that starts a program, as one downloaded and opened with a
    double-click would: the user is asked before its OnLoad runs."""

    def build_trust_module(self, marker, comment="first"):
        source = os.path.join(self.folder, "trust.pel")
        shutil.copy(os.path.join(WORK, "body.bmp"), self.folder)
        with open(source, "w", encoding="utf-8") as f:
            f.write('module "%s"\ncomment "%s"\nimage 1 "body.bmp" key #FF00FF\n'
                    "event OnLoad(ref keep: int) {\n"
                    "  SetAnchor(1)\n  SetCharacterBounds(-60, -40, 48, 48)\n"
                    "  AddPlacement(1, 0, 0)\n"
                    '  WriteSettingInt("Started", QueryStartProcess("sh -c \\"echo run > %s\\""))\n'
                    # Last: the test waits for it, then reads Started.
                    '  WriteSettingInt("Loaded", 1)\n'
                    "}\n" % (TRUST_MODULE, comment, marker))
        module = os.path.join(self.folder, "trust.plw")
        result = subprocess.run([PLW, "build", source, "-o", module], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return module

    def question(self, host):
        title = TRUST_TITLE[self.language()]
        boxes = drv.wait_for(lambda: host.top_windows(title), APPEAR_SECONDS)
        self.assertTrue(boxes, "no question titled %r appeared; stderr:\n%s" %
                        (title, host.stderr()))
        box = boxes[0]
        self.assertTrue(drv.wait_for(lambda: desktop.active_window() == box.id, 5) or
                        (desktop.activate(box) or drv.wait_for(
                            lambda: desktop.active_window() == box.id, 5)),
                        "the question is not the active window")
        return box

    def forget_loaded(self):
        """Keeps only the kept answers, so that what the next run does shows."""
        kept = drv.read_ini(self.ini).get("ModuleTrust", {})
        drv.write_ini(self.ini, {"ModuleTrust": kept})
        return kept

    def test_asks_before_onload_and_keeps_the_answer_for_that_very_file(self):
        marker = os.path.join(self.folder, "started.txt")
        module = self.build_trust_module(marker)
        # Marked as a browser marks a download.
        origin = "https://example.invalid/characters/trust.plw"
        os.setxattr(module, "user.xdg.origin.url", origin.encode())

        # Don't allow: the module runs, and starts nothing.
        host = self.start(module, name="deny")
        box = self.question(host)
        self.assertIsNone(self.setting("Loaded", TRUST_MODULE), "OnLoad ran before the answer")
        text = self.copied_text(box)
        self.assertIn(TRUST_MODULE, text, "the module's name, as plain text")
        self.assertIn('sh -c "echo run > %s"' % marker, text)
        self.assertIn(module, text)
        self.assertIn(origin, text)
        drv.key("Escape")
        self.wait_setting("Loaded", 1, TRUST_MODULE)
        self.assertEqual(self.setting("Started", TRUST_MODULE), "0")
        self.wait_character_at(host, self.expected_place())
        drv.pause(0.5)
        self.assertFalse(os.path.exists(marker), "a program started though it was not allowed")
        host.terminate()
        self.assertEqual(host.wait(10), 0)
        kept = self.forget_loaded()
        self.assertEqual(list(kept.values()), [b"deny"])

        # The answer is kept: no question, still nothing started.
        host = self.start(module, name="denied-again")
        self.wait_setting("Loaded", 1, TRUST_MODULE)
        self.assertEqual(self.setting("Started", TRUST_MODULE), "0")
        self.assertFalse(host.top_windows(TRUST_TITLE[self.language()]))
        host.terminate()
        self.assertEqual(host.wait(10), 0)

        # The same module changed: asked again; Allow starts the program and
        # is kept across a restart.
        os.remove(self.ini)
        module = self.build_trust_module(marker, comment="second")
        for run in ("allow", "allowed-again"):
            with self.subTest(run=run):
                host = self.start(module, name=run)
                if run == "allow":
                    box = self.question(host)
                    self.assertNotIn("https://", self.copied_text(box), "no download mark now")
                    drv.key("alt+a")
                self.wait_setting("Loaded", 1, TRUST_MODULE)
                self.assertNotEqual(self.setting("Started", TRUST_MODULE), "0")
                self.assertTrue(drv.wait_for(lambda: os.path.exists(marker), 5),
                                "the allowed program did not run")
                self.assertFalse(host.top_windows(TRUST_TITLE[self.language()]))
                host.terminate()
                self.assertEqual(host.wait(10), 0)
                os.remove(marker)
                self.assertEqual(list(self.forget_loaded().values()), [b"allow"])

    def test_trust_on_the_command_line_asks_nothing(self):
        marker = os.path.join(self.folder, "started.txt")
        module = self.build_trust_module(marker)
        # The settings where a user's are: made for the user's eyes only.
        ini = os.path.join(self.config_home, "pellamy", "pellamy.ini")
        host = drv.Host(desktop, EXE, ["--trust", module], self.env(), self.folder, "trusted")
        self.hosts.append(host)
        self.wait_setting("Loaded", 1, TRUST_MODULE, ini=ini)
        self.assertTrue(drv.wait_for(lambda: os.path.exists(marker), 5))
        self.assertNotIn("ModuleTrust", drv.read_ini(ini))
        for path, mode in [(self.config_home, 0o700), (os.path.dirname(ini), 0o700), (ini, 0o600)]:
            self.assertEqual(os.stat(path).st_mode & 0o777, mode, path)

    def test_toolkit_options_after_the_double_dash_are_module_names(self):
        plugins = os.path.join(self.folder, "plugins")
        os.makedirs(os.path.join(plugins, "platforms"))
        host = drv.Host(desktop, EXE, ["--settings", self.ini, "--", "-platformpluginpath",
                                       plugins], self.env(), self.folder, "dash")
        self.hosts.append(host)
        self.assertEqual(host.wait(10), 2, "pellamy took a toolkit option: %s" % host.stderr())
        self.assertIn("more than one module given", host.stderr())


# ---- Start, stop, errors ------------------------------------------------------------


class LifecycleTest(HostTestCase):
    def test_settings_that_cannot_be_saved_are_told_once_with_their_place(self):
        # A settings folder that is a regular file fails every write, root's
        # too: the recent list at the load and the correction at the end
        # are lost, and the user is told once.
        blocker = os.path.join(self.folder, "blocker")
        with open(blocker, "w") as f:
            f.write("not a folder\n")
        ini = os.path.join(blocker, "pellamy.ini")
        host = drv.Host(desktop, EXE, ["--settings", ini, modules["palette"]], self.env(),
                        self.folder)
        self.hosts.append(host)
        self.wait_character_at(host, self.expected_place())
        message = "pellamy: the settings could not be saved in " + ini
        self.assertTrue(drv.wait_for(lambda: message in host.stderr(), 5), host.stderr())
        self.exit_through_tray(host)
        self.assertEqual(host.stderr().count(message), 1, host.stderr())
        with open(blocker) as f:
            self.assertEqual(f.read(), "not a folder\n")

    def test_exit_and_sigterm_unload_and_write_the_correction_and_recent_list(self):
        older = os.path.join(WORK, "older.plw")

        def exit_from_tray(host):
            self.exit_through_tray(host)

        def sigterm(host):
            host.terminate()
            self.assertEqual(host.wait(10), 0, "pellamy did not end cleanly on SIGTERM")

        def sigint(host):
            host.process.send_signal(signal.SIGINT)
            self.assertEqual(host.wait(10), 0, "pellamy did not end cleanly on SIGINT")

        # Exit with --settings; the signals with the settings where a user's are.
        for stop, settings in [(exit_from_tray, True), (sigterm, False), (sigint, False)]:
            with self.subTest(stop=stop.__name__):
                ini = self.ini if settings else os.path.join(self.config_home, "pellamy",
                                                             "pellamy.ini")
                drv.write_ini(ini, {
                    "RecentModule": {"Max": 4, "N1": "Older", "P1": older},
                    MODULE_NAME: {"FieldRevisionX": 7, "FieldRevisionY": -3},
                })
                host = self.start(modules["palette"], settings=settings, name=stop.__name__)
                self.wait_character_at(host, self.expected_place((7, -3)))
                self.tray_item(host)
                # Loading put the module first; the correction must come back
                # from the program, so take it out of the file now.
                recent = drv.read_ini(ini)["RecentModule"]
                self.assertEqual(recent.get("N1"), MODULE_NAME.encode())
                drv.write_ini(ini, {"RecentModule": recent})
                stop(host)
                written = drv.read_ini(ini)
                section = written.get(MODULE_NAME, {})
                self.assertEqual(section.get("Unloaded"), b"1", "OnUnload did not run")
                self.assertEqual((section.get("FieldRevisionX"), section.get("FieldRevisionY")),
                                 (b"7", b"-3"))
                self.assertEqual(written["RecentModule"], {
                    "Max": b"4", "N1": MODULE_NAME.encode(), "P1": modules["palette"].encode(),
                    "N2": b"Older", "P2": older.encode()})

    def test_damaged_module_shows_the_error_box_and_the_previous_module_stays(self):
        drv.write_ini(self.ini, {"RecentModule": {"Max": 4, "N1": "Damaged",
                                                  "P1": modules["damaged"]}})
        host = self.start(modules["palette"])
        place = self.expected_place()
        self.wait_character_at(host, place)
        self.assertEqual(self.setting("P2", "RecentModule"), modules["damaged"])
        item = self.tray_item(host)
        item.click(self.menu_item(item, "_2 Damaged").id)

        # The box and the line speak the user's language.
        title = ERROR_TITLE if JAPANESE else "Error"
        boxes = drv.wait_for(lambda: host.top_windows(title), 5)
        self.assertTrue(boxes, "no error box appeared")
        if JAPANESE:
            message = ("0x20000003 Ｐｅｌｌａｍｙモジュールファイルではありません。 "
                       "（モジュールのロード失敗。）")
        else:
            message = "0x20000003 This is not a Pellamy module file. (Loading the module failed.)"
        self.assertTrue(drv.wait_for(lambda: message in host.stderr(), 5), host.stderr())
        desktop.activate(boxes[0])
        self.assertTrue(drv.wait_for(lambda: desktop.active_window() == boxes[0].id, 5))
        drv.key("Return")
        self.assertTrue(drv.wait_for(lambda: not host.top_windows(title), 5),
                        "the error box did not close")

        # The same character, and its clicks still run.
        self.assertEqual(host.character_rect(), place)
        expected = opaque_set(body_pixel)
        self.assertEqual(drv.pixel_set(desktop.shape_rectangles(host.character(), "bounding")),
                         expected)
        drv.click(place[0] + 24, place[1] + 30)
        self.wait_setting("Clicks", 1)
        self.exit_through_tray(host)
        self.assertEqual(self.setting("N1", "RecentModule"), MODULE_NAME)
        self.assertEqual(self.setting("P2", "RecentModule"), modules["damaged"])

    def question_boxes(self, host):
        """The watchdog's question: a viewable "Pellamy" window of a child of the program."""
        found = []
        for w in desktop.all_windows():
            try:
                pid = desktop.pid(w)
                if not pid or desktop.title(w) != "Pellamy" or not desktop.viewable(w):
                    continue
                with open("/proc/%d/stat" % pid) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                if parent == host.pid:
                    found.append((w, pid))
            except Exception:
                continue
        return found

    def test_the_watchdogs_question_shows_the_module_name_as_written(self):
        name = "E2E <b>Loop</b> &amp;"
        with open(os.path.join(SOURCES, "loop.pel"), encoding="utf-8") as f:
            source = f.read().replace('module "E2E Loop"', 'module "%s"' % name)
        path = os.path.join(WORK, "markup_loop.pel")
        with open(path, "w", encoding="utf-8") as f:
            f.write(source)
        module = os.path.join(WORK, "markup_loop.plw")
        result = subprocess.run([PLW, "build", path, "-o", module], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        host = self.start(module)
        place = self.expected_place()
        self.wait_character_at(host, place)
        drv.click(place[0] + 24, place[1] + 30)
        boxes = drv.wait_for(lambda: self.question_boxes(host), 20)
        self.assertTrue(boxes, "no question from the watchdog; stderr:\n" + host.stderr())
        box, helper = boxes[0]
        try:
            desktop.activate(box)
            self.assertTrue(drv.wait_for(lambda: desktop.active_window() == box.id, 5))
            self.assertIn(name, self.copied_text(box))
            self.assert_program_icon(box, "the watchdog's question")
        finally:
            os.kill(helper, signal.SIGTERM)

    def test_error_lines_and_boxes_are_in_the_users_language(self):
        source = os.path.join(self.folder, "outside.pel")
        shutil.copy(os.path.join(WORK, "body.bmp"), self.folder)
        with open(source, "w", encoding="utf-8") as f:
            f.write('module "E2E Outside"\nimage 1 "body.bmp" key #FF00FF\nvar cells: int[2]\n'
                    "event OnLoad(ref keep: int) {\n  var i: int = 5\n  cells[i] = 1\n}\n")
        module = os.path.join(self.folder, "outside.plw")
        result = subprocess.run([PLW, "build", source, "-o", module], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        host = self.start(module)
        title = ERROR_TITLE if JAPANESE else "Error"
        self.assertTrue(drv.wait_for(lambda: host.top_windows(title), 10),
                        "no error box; stderr:\n" + host.stderr())
        detail = ("配列の外の要素を指定しました。 'cells[5]'：添字が 0 から 1 の範囲の外です。"
                  if JAPANESE else
                  "An element outside its array was named. "
                  "'cells[5]': the index is outside 0 to 1.")
        self.assertIn(detail, host.stderr())

    def test_a_signal_during_a_run_that_does_not_end_stops_it_and_unloads(self):
        host = self.start(modules["loop"])
        place = self.expected_place()
        self.wait_character_at(host, place)
        drv.click(place[0] + 24, place[1] + 30)
        self.wait_setting("Clicked", 1, "E2E Loop")
        host.terminate()
        # Stopped at once, without the watchdog's question, and OnUnload
        # ran to the end: it saw the loop's count.
        self.assertEqual(host.wait(10), 0, "pellamy did not end on SIGTERM; stderr:\n" +
                         host.stderr())
        self.assertEqual(self.setting("Unloaded", "E2E Loop"), "1")
        self.assertFalse(self.question_boxes(host))

    def test_the_display_going_away_unloads_the_module(self):
        display = drv.VirtualDisplay()
        try:
            drv.write_ini(self.ini, {MODULE_NAME: {"FieldRevisionX": 7, "FieldRevisionY": -3}})
            env = dict(self.env(), DISPLAY=display.name)
            host = drv.Host(desktop, EXE, ["--settings", self.ini, modules["palette"]], env,
                            self.folder, "lost")
            self.hosts.append(host)
            self.assertTrue(drv.wait_for(lambda: (drv.read_ini(self.ini).get("RecentModule") or
                                                  {}).get("N1") == MODULE_NAME.encode(), 10))
            # Loading left the correction where it was; it must come back from
            # the program, so take it out of the file now.
            drv.write_ini(self.ini, {"RecentModule": drv.read_ini(self.ini)["RecentModule"]})
            display.xvfb.kill()
            display.xvfb.wait(5)
            self.assertIsNotNone(host.wait(10), "pellamy did not end with its display")
            section = drv.read_ini(self.ini).get(MODULE_NAME, {})
            self.assertEqual(section.get("Unloaded"), b"1", "OnUnload did not run; stderr:\n" +
                             host.stderr())
            self.assertEqual((section.get("FieldRevisionX"), section.get("FieldRevisionY")),
                             (b"7", b"-3"))
        finally:
            display.close()

    def test_watchdog_stops_an_endless_click_and_the_settings_survive_exit(self):
        drv.write_ini(self.ini, {"User": {"Kept": 1}})
        host = self.start(modules["loop"])
        place = self.expected_place()
        self.wait_character_at(host, place)
        self.tray_item(host)
        drv.click(place[0] + 24, place[1] + 30)
        self.wait_setting("Clicked", 1, "E2E Loop")

        boxes = drv.wait_for(lambda: self.question_boxes(host), 20)
        self.assertTrue(boxes, "no question from the watchdog; stderr:\n" + host.stderr())
        box, helper = boxes[0]
        with open("/proc/%d/cmdline" % helper, "rb") as f:
            self.assertIn(b"\0E2E Loop\0", f.read())
        desktop.activate(box)
        self.assertTrue(drv.wait_for(lambda: desktop.active_window() == box.id, 5))
        drv.key("Return")  # Stop, the default button

        title = ERROR_TITLE if JAPANESE else "Error"
        errors = drv.wait_for(lambda: host.top_windows(title), 10)
        self.assertTrue(errors, "the stopped run was not reported; stderr:\n" + host.stderr())
        self.assertIn("0x20000008", host.stderr())
        self.assertIn("OnClick", host.stderr())

        self.assertFalse(self.question_boxes(host))
        desktop.activate(errors[0])
        self.assertTrue(drv.wait_for(lambda: desktop.active_window() == errors[0].id, 5))
        drv.key("Return")
        self.assertTrue(drv.wait_for(lambda: not host.top_windows(title), 5))
        self.assertEqual(host.character_rect(), place)

        self.exit_through_tray(host)
        self.assertEqual(self.setting("Loaded", "E2E Loop"), "1")
        self.assertEqual(self.setting("Unloaded", "E2E Loop"), "1")
        self.assertEqual(self.setting("Kept", "User"), "1")
        self.assertEqual(self.setting("N1", "RecentModule"), "E2E Loop")

    def test_tray_clicks_reach_the_module_in_character_coordinates(self):
        host = self.start(modules["palette"])
        place = self.expected_place()
        self.wait_character_at(host, place)
        item = self.tray_item(host)
        # (middle button?, cursor relative to the character, module button):
        # above and left of the window the coordinates are negative.
        for middle, (dx, dy), button in [(False, (10, 5), 0), (True, (-30, -20), 1)]:
            with self.subTest(middle=middle):
                drv.move_pointer(place[0] + dx, place[1] + dy)
                item.activate(place[0] + dx, place[1] + dy, middle)
                self.wait_setting("SystemX", dx)
                self.assertEqual(self.setting("SystemY"), str(dy))
                self.assertEqual(self.setting("SystemButton"), str(button))


# ---- The tray item ----------------------------------------------------------------------


class TrayTest(HostTestCase):
    def test_a_desktop_without_a_tray_is_told_how_to_end_pellamy(self):
        # On a bus without a tray watcher, and no XEmbed tray on openbox.
        for tray in (False, True):
            with self.subTest(tray=tray):
                env = self.env()
                if not tray:
                    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.folder,
                                                                                "no-bus")
                host = drv.Host(desktop, EXE, ["--settings", self.ini, modules["palette"]], env,
                                self.folder, "tray-%s" % tray)
                self.hosts.append(host)
                self.wait_character_at(host, self.expected_place())
                told = drv.wait_for(lambda: "pkill -x pellamy" in host.stderr(), 2)
                self.assertEqual(bool(told), not tray, host.stderr())
                host.terminate()
                self.assertEqual(host.wait(10), 0)

    def test_tip_and_menu_before_and_after_a_module_is_loaded(self):
        texts = MENU_TEXTS[self.language()]
        cases = [
            ("no recent modules", {}, [(NO_RECENT_TEXT, False)]),
            ("one recent module", {"RecentModule": {"Max": 4, "N1": MODULE_NAME,
                                                    "P1": modules["palette"]}},
             [("_1 " + MODULE_NAME, True)]),
        ]
        for name, settings, recent in cases:
            with self.subTest(case=name):
                drv.write_ini(self.ini, settings)
                host = self.start(None, name=name.replace(" ", "_"))
                item = self.tray_item(host)
                self.assertEqual(item.tooltip(), "Pellamy - No Module")
                menu = item.open_menu()
                labels = [None if c.separator else c.label for c in menu.children if c.visible]
                self.assertEqual(labels, texts)
                enabled = {c.label: c.enabled for c in menu.children}
                self.assertFalse(enabled[texts[2]], "Setting is enabled without a module")
                self.assertFalse(enabled[texts[4]], "About module is enabled without a module")
                self.assertTrue(enabled[texts[0]] and enabled[texts[5]] and enabled[texts[7]])
                submenu = menu.children[1]
                self.assertEqual([(c.label, c.enabled) for c in submenu.children], recent)
                if recent[0][1]:
                    item.click(submenu.children[0].id)
                    self.wait_character_at(host, self.expected_place())
                    self.assertTrue(panel.wait_for(
                        lambda: item.tooltip() == "Pellamy - " + MODULE_NAME, 5), item.tooltip())
                    enabled = {c.label: c.enabled for c in item.open_menu().children}
                    self.assertTrue(enabled[texts[2]] and enabled[texts[4]])
                self.exit_through_tray(host)

    def test_change_module_through_the_file_dialog(self):
        host = self.start(None)
        item = self.tray_item(host)
        # (what is typed over the proposed name, the module it loads): first
        # a full path with no module current, then a bare name, found in
        # the folder of the current module, where the dialog opens.
        cases = [(modules["palette"], MODULE_NAME), ("dialogs.plw", "E2E Dialogs")]
        for typed, name in cases:
            with self.subTest(typed=typed):
                item.click(self.menu_item(item, MENU_TEXTS[self.language()][0]).id)
                dialogs = drv.wait_for(lambda: host.top_windows(OPEN_TITLE), 5)
                self.assertTrue(dialogs, "no dialog titled %r appeared" % OPEN_TITLE)
                self.assertTrue(drv.wait_for(lambda: desktop.active_window() == dialogs[0].id, 5))
                drv.key("ctrl+a")
                drv.type_text(typed, 20)
                drv.key("Return")
                self.assertTrue(drv.wait_for(lambda: not host.top_windows(OPEN_TITLE), 5),
                                "the file dialog stayed open")
                self.assertTrue(panel.wait_for(lambda: item.tooltip() == "Pellamy - " + name, 5),
                                item.tooltip())
                self.target.activate()
                self.wait_character_at(host, self.expected_place)
        self.assertEqual(self.setting("P1", "RecentModule"), modules["dialogs"])
        self.assertEqual(self.setting("P2", "RecentModule"), modules["palette"])
        self.exit_through_tray(host)

    def test_setting_dialog_previews_and_keeps_or_puts_back_the_correction(self):
        host = self.start(modules["palette"])
        self.wait_character_at(host, self.expected_place())
        item = self.tray_item(host)
        title = SETTING_TITLE[self.language()]
        # (the values typed, the key that ends the dialog, the correction after it)
        cases = [(("7", "-3"), "Return", (7, -3)), (("50", "40"), "Escape", (7, -3))]
        for (x, y), closing, kept in cases:
            with self.subTest(closing=closing):
                item.click(self.menu_item(item, MENU_TEXTS[self.language()][2]).id)
                dialogs = drv.wait_for(lambda: host.top_windows(title), 5)
                self.assertTrue(dialogs, "no dialog titled %r appeared" % title)
                dialog = dialogs[0]
                self.assertTrue(drv.wait_for(lambda: desktop.active_window() == dialog.id, 5))
                # The horizontal field has the focus, the vertical one is next.
                drv.key("ctrl+a")
                drv.type_text(x)
                drv.key("Tab", "ctrl+a")
                drv.type_text(y)
                # The preview moves the character by the typed correction at
                # once, on its target: the dialog, the active window, as the
                # Windows host does, or the window below, since this host
                # passes over every window of its own (they all carry the
                # character's class).
                places = lambda: [self.expected_place((int(x), int(y)), target=t)  # noqa: E731
                                  for t in (_Framed(dialog), self.target)]
                found = drv.wait_for(lambda: host.character_rect() in places(), 5)
                self.assertTrue(found, "preview: character at %s, expected one of %s" %
                                (host.character_rect(), places()))
                drv.key(closing)
                self.assertTrue(drv.wait_for(lambda: not host.top_windows(title), 5))
                self.target.activate()
                self.wait_character_at(host, lambda: self.expected_place(kept))
        self.exit_through_tray(host)
        self.assertEqual((self.setting("FieldRevisionX"), self.setting("FieldRevisionY")),
                         ("7", "-3"))


    def test_size_setting_draws_the_character_at_its_factor_at_once_and_after_a_restart(self):
        title = SETTING_TITLE[self.language()]
        enlarged = {(SCALE * x + dx, SCALE * y + dy) for x, y in opaque_set(body_pixel)
                    for dx in range(SCALE) for dy in range(SCALE)}

        def scaled_place():
            x, y, w, _ = self.target.rect()
            return (x + w + SCALE * OFFSET_X, y + SCALE * OFFSET_Y,
                    SCALE * IMAGE_SIZE, SCALE * IMAGE_SIZE)

        def choose_size(item, host, keys):
            """Opens the Setting dialog, picks a Size with the keyboard (the
            fourth stop after the horizontal field; Home is Automatic, each
            Down the next factor) and ends it with OK."""
            item.click(self.menu_item(item, MENU_TEXTS[self.language()][2]).id)
            dialogs = drv.wait_for(lambda: host.top_windows(title), 5)
            self.assertTrue(dialogs, "no dialog titled %r appeared" % title)
            self.assertTrue(drv.wait_for(lambda: desktop.active_window() == dialogs[0].id, 5))
            drv.key("Tab", "Tab", "Tab", "Tab", *keys)
            drv.key("Return")
            self.assertTrue(drv.wait_for(lambda: not host.top_windows(title), 5))
            self.target.activate()

        host = self.start(modules["palette"])
        self.wait_character_at(host, self.expected_place())
        choose_size(self.tray_item(host), host, ["Home", "Down", "Down"])
        self.wait_character_at(host, scaled_place)
        self.assertEqual(drv.pixel_set(desktop.shape_rectangles(host.character(), "bounding")),
                         enlarged)
        self.assertEqual(self.setting("Scale"), str(SCALE))
        self.exit_through_tray(host)

        host = self.start(modules["palette"], name="restarted")
        self.wait_character_at(host, scaled_place)
        choose_size(self.tray_item(host), host, ["Home"])
        self.wait_character_at(host, self.expected_place)
        self.assertEqual(drv.pixel_set(desktop.shape_rectangles(host.character(), "bounding")),
                         opaque_set(body_pixel))
        self.assertEqual(self.setting("Scale"), "0")
        self.exit_through_tray(host)

    def test_start_with_the_desktop_follows_the_module_and_shows_the_entry_as_it_is(self):
        from gi.repository import Gio, GLib
        # A folder whose name the Exec rules must quote and escape.
        folder = os.path.join(self.folder, "it's \"a\" $HOME `x` 100% \\ end")
        os.makedirs(folder)
        module = os.path.join(folder, "e2e.plw")
        shutil.copy(modules["palette"], module)
        entry = os.path.join(self.config_home, "autostart", "pellamy.desktop")
        drv.write_ini(self.ini, {"RecentModule": {"Max": 4, "N1": "E2E Dialogs",
                                                  "P1": modules["dialogs"]}})
        host = self.start(module)
        self.wait_character_at(host, self.expected_place())
        item = self.tray_item(host)
        title = SETTING_TITLE[self.language()]

        def setting_dialog(toggle):
            """Opens the Setting dialog, ticks or clears the box when asked
            (the third stop after the horizontal field, which has the
            focus), and ends it with OK."""
            item.click(self.menu_item(item, MENU_TEXTS[self.language()][2]).id)
            dialogs = drv.wait_for(lambda: host.top_windows(title), 5)
            self.assertTrue(dialogs, "no dialog titled %r appeared" % title)
            self.assertTrue(drv.wait_for(lambda: desktop.active_window() == dialogs[0].id, 5))
            if toggle:
                drv.key("Tab", "Tab", "Tab", "space")
            drv.key("Return")
            self.assertTrue(drv.wait_for(lambda: not host.top_windows(title), 5))

        def started_module():
            """The module the entry starts, as GLib's launcher reads its Exec."""
            info = Gio.DesktopAppInfo.new_from_filename(entry)
            self.assertIsNotNone(info, "GLib cannot read %s" % entry)
            ok, argv = GLib.shell_parse_argv(info.get_commandline())
            self.assertTrue(ok)
            argv = [a.replace("%%", "%") for a in argv]
            self.assertEqual(len(argv), 2, argv)
            self.assertEqual(os.path.realpath(argv[0]), os.path.realpath(EXE))
            return argv[1]

        self.assertFalse(os.path.exists(entry), "an entry before the box was ticked")
        setting_dialog(toggle=True)
        self.assertTrue(drv.wait_for(lambda: os.path.exists(entry), 5),
                        "ticking the box wrote no entry")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
        self.assertEqual(started_module(), module)

        # Changing the module: the entry follows.
        recent = item.open_menu().children[1]
        item.click(recent.children[1].id)
        self.assertTrue(panel.wait_for(lambda: item.tooltip() == "Pellamy - E2E Dialogs", 5))
        self.assertTrue(drv.wait_for(lambda: started_module() == modules["dialogs"], 5),
                        "the entry still starts %s" % started_module())

        # Removed by hand: the box shows it clear, and OK leaves it so.
        os.remove(entry)
        setting_dialog(toggle=False)
        self.assertFalse(os.path.exists(entry), "the box showed an entry that was not there")
        # Ticked again, then cleared: the entry goes. (The dialog writes
        # the entry once it has closed.)
        setting_dialog(toggle=True)
        self.assertTrue(drv.wait_for(lambda: os.path.exists(entry), 5), "no entry again")
        self.assertEqual(started_module(), modules["dialogs"])
        setting_dialog(toggle=True)
        self.assertTrue(drv.wait_for(lambda: not os.path.exists(entry), 5),
                        "clearing the box left the entry")
        self.exit_through_tray(host)


# ---- Live reload -----------------------------------------------------------------------


WATCH_MODULE = "E2E Watch"


def watch_source(mark, picture, broken=False, ticking=False):
    """OnLoad draws one of three pictures and notes its mark; the load count
    is kept in the settings file, and what the old copy's OnUnload wrote is
    read back by the next copy's OnLoad. A broken one calls a procedure that
    does not exist on line 13, column 3. A ticking one writes its settings
    every 100 ms."""
    tick = ("var ticks: int\n"
            "event OnInterval() {\n  ticks = ticks + 1\n  WriteSettingInt(\"Ticks\", ticks)\n}\n")
    return ("module \"%s\"\n"
            "image 1 \"body.bmp\" key #FF00FF\n"
            "image 2 \"wave.bmp\" key #FF00FF\n"
            "image 3 \"face.bmp\" key #FF00FF\n"
            "const Mark = %d\n"
            "const Picture = %d\n"
            "var loads: int\n"
            "event OnLoad(ref keep: int) {\n"
            "  SetAnchor(1)\n"
            "  SetCharacterBounds(-60, -40, 48, 48)\n"
            "  AddPlacement(Picture, 0, 0)\n"
            "  loads = QuerySettingInt(\"Loads\", 0) + 1\n"
            "%s\n"
            "  WriteSettingInt(\"UnloadsSeen\", QuerySettingInt(\"Unloads\", 0))\n"
            "  WriteSettingInt(\"Loads\", loads)\n"
            "  WriteSettingInt(\"Mark\", Mark)\n"
            "%s"
            "}\n"
            "event OnUnload() { WriteSettingInt(\"Unloads\", loads) }\n"
            "%s"
            % (WATCH_MODULE, mark, picture, "  NoSuchProcedure()" if broken else "",
               "  SetInterval(1)\n" if ticking else "", tick if ticking else ""))


class WatchTest(HostTestCase):
    def test_watch_rebuilds_and_reloads_saves_and_keeps_the_module_on_errors(self):
        source = os.path.join(self.folder, "watch.pel")
        face = os.path.join(self.folder, "face.bmp")
        drv.write_bmp(os.path.join(self.folder, "body.bmp"), IMAGE_SIZE, body_pixel)
        drv.write_bmp(os.path.join(self.folder, "wave.bmp"), IMAGE_SIZE, wave_pixel)
        drv.write_bmp(face, IMAGE_SIZE, body_pixel)

        def save_in_place(text):
            with open(source, "w", encoding="utf-8") as f:
                f.write(text)

        def save_by_rename(text):
            # As many editors save: a new file renamed over the old one.
            with open(source + ".new", "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(source + ".new", source)

        def setting(key):
            return self.setting(key, WATCH_MODULE)

        def shape_is(pixel):
            expected = opaque_set(pixel)
            return drv.wait_for(lambda: drv.pixel_set(desktop.shape_rectangles(
                host.character(), "bounding")) == expected, 5)

        def reloads():
            return re.findall("^reloaded %s in [0-9]+ ms$" % re.escape(source), host.stderr(),
                              re.MULTILINE)

        def notices(title, about=source):
            panel.pump()
            return [body for summary, body in notifications.shown
                    if summary == title[self.language()] and about in body]

        save_in_place(watch_source(1, 1))
        host = drv.Host(desktop, EXE, ["--settings", self.ini, "--watch", source], self.env(),
                        self.folder)
        self.hosts.append(host)
        self.wait_character_at(host, self.expected_place())
        self.assertTrue(shape_is(body_pixel))
        self.wait_setting("Mark", 1, WATCH_MODULE)
        self.assertEqual(setting("Loads"), "1")
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "watch.plw")))
        self.assertEqual(reloads(), [], host.stderr())

        # A changed constant and picture, saved by rename: the old copy's
        # OnUnload wrote its count before the new copy's OnLoad read it. The
        # reload is one line on standard error, and no notification.
        save_by_rename(watch_source(2, 2))
        self.wait_setting("Mark", 2, WATCH_MODULE, timeout=10)
        self.assertTrue(shape_is(wave_pixel))
        self.assertEqual(setting("Loads"), "2")
        self.assertEqual(setting("UnloadsSeen"), "1")
        self.assertTrue(drv.wait_for(lambda: len(reloads()) == 1, 5), host.stderr())

        # A compile error, written in place into the file that replaced the
        # first: the line on standard error and in a notification, the
        # module running on.
        save_in_place(watch_source(3, 1, broken=True))
        line = "watch.pel:13:3: unknown procedure or native 'NoSuchProcedure'"
        self.assertTrue(drv.wait_for(lambda: line in host.stderr(), 10), host.stderr())
        self.assertTrue(drv.wait_for(lambda: notices(BUILD_FAILED_TITLE, line), 5),
                        notifications.shown)
        drv.pause(0.5)
        self.assertEqual(setting("Mark"), "2")
        self.assertEqual(setting("Loads"), "2")
        self.assertEqual(host.character_rect(), self.expected_place())
        self.assertTrue(shape_is(wave_pixel))

        # A source past the 16 MB a build takes: the error that says so, the
        # module running on (the host's window still answers meanwhile).
        save_by_rename(watch_source(5, 1) + "//" + "x" * (17 << 20) + "\n")
        self.assertTrue(drv.wait_for(lambda: "a source may be at most 16 MB" in host.stderr(), 10),
                        host.stderr())
        self.assertEqual(setting("Mark"), "2")
        self.assertEqual(host.character_rect(), self.expected_place())

        # Mended, showing picture 3: the first build after the failures is
        # told in a notification too; then that picture's file alone changes,
        # a reload told on standard error only.
        self.assertEqual(notices(RELOADED_TITLE), [])
        save_by_rename(watch_source(4, 3))
        self.wait_setting("Mark", 4, WATCH_MODULE, timeout=10)
        self.assertTrue(shape_is(body_pixel))
        self.assertEqual(setting("Loads"), "3")
        self.assertEqual(setting("UnloadsSeen"), "2")
        self.assertTrue(drv.wait_for(lambda: len(reloads()) == 2, 5), host.stderr())
        self.assertTrue(drv.wait_for(lambda: notices(RELOADED_TITLE) == [source], 5),
                        notifications.shown)
        drv.write_bmp(face, IMAGE_SIZE, wave_pixel)
        self.wait_setting("Loads", 4, WATCH_MODULE, timeout=10)
        self.assertTrue(shape_is(wave_pixel))
        self.assertTrue(drv.wait_for(lambda: len(reloads()) == 3, 5), host.stderr())
        self.assertEqual(notices(RELOADED_TITLE), [source])

        self.exit_through_tray(host)
        self.assertEqual(setting("Unloads"), "4")
        self.assertEqual(self.setting("N1", "RecentModule"), WATCH_MODULE)
        self.assertEqual(self.setting("P1", "RecentModule"), os.path.join(self.folder, "watch.plw"))


    def test_a_module_writing_its_settings_beside_the_source_every_tick_is_rebuilt(self):
        # Its settings file is in the source's folder, which is watched for
        # editors that save by rename: its writes are not saves.
        source = os.path.join(self.folder, "watch.pel")
        drv.write_bmp(os.path.join(self.folder, "body.bmp"), IMAGE_SIZE, body_pixel)
        drv.write_bmp(os.path.join(self.folder, "wave.bmp"), IMAGE_SIZE, wave_pixel)
        drv.write_bmp(os.path.join(self.folder, "face.bmp"), IMAGE_SIZE, body_pixel)
        with open(source, "w", encoding="utf-8") as f:
            f.write(watch_source(1, 1, ticking=True))
        host = drv.Host(desktop, EXE, ["--settings", self.ini, "--watch", source], self.env(),
                        self.folder)
        self.hosts.append(host)
        self.wait_setting("Mark", 1, WATCH_MODULE)
        self.assertTrue(drv.wait_for(lambda: int(self.setting("Ticks", WATCH_MODULE) or 0) > 3, 5))
        with open(source, "w", encoding="utf-8") as f:
            f.write(watch_source(2, 2, ticking=True))
        self.wait_setting("Mark", 2, WATCH_MODULE, timeout=10)
        self.assertEqual(self.setting("Loads", WATCH_MODULE), "2")
        self.exit_through_tray(host)


class _Framed:
    """A window of the program seen as a target: its frame's rectangle."""

    def __init__(self, window):
        self.window = window

    def rect(self):
        return desktop.outer_rect(self.window)


if __name__ == "__main__":
    unittest.main(verbosity=2)

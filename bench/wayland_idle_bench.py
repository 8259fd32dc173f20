#!/usr/bin/env python3
"""The native host's idle cost on each Wayland desktop, against the same host
on X11 (Xvfb with openbox) measured in the same run.

For every compositor the Wayland end-to-end test of tests/linux is run as
it is (the compositor headless with XWayland, a Wayland window and an X11
window, the character of tests/linux/e2e.pel following them); where it ends
with the character standing on a still window, the host's CPU time (the
scheduler's statistics of all its threads) is read over the measured span and given
as a share of one core, with its ratio to the X11 run's. The X11 run is the
same module on a still target window of a private Xvfb with openbox. The
compositors' own cost is not counted: it is theirs whatever runs there.

usage: sudo bench/wayland_idle_bench.py [--seconds N] [--rounds N]
(N seconds per measurement, default 20; rounds of every desktop, interleaved,
default 2; the medians are printed). Needs root for the tests' private
namespaces, the native build (PELLAMY_BUILD_ROOT as for the other scripts)
and the compositors of scripts/setup.sh all; a compositor that is not
installed is left out.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TESTS = os.path.join(ROOT, "tests", "linux")
BUILD = os.path.join(os.environ.get("PELLAMY_BUILD_ROOT", os.path.join(ROOT, "build")), "native")

# (label, test class, the test that ends with the character on a still window)
DESKTOPS = [
    ("sway", "SwayTest", "test_character_follows_the_focused_window_of_either_kind"),
    ("KWin", "KWinTest", "test_character_follows_the_active_window_of_either_kind"),
    ("GNOME Shell", "GnomeTest", "test_character_follows_the_focused_window_of_either_kind"),
    ("weston (X11 programs only)", "WestonTest",
     "test_says_once_that_only_x11_programs_can_be_followed"),
]


def cpu_seconds(pid):
    """The process's time on a CPU, all its threads, from the scheduler's
    nanosecond statistics (the clock ticks of /proc/PID/stat are too coarse
    for a program that is mostly asleep)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def measure_one(label, seconds):
    """Inside a namespace of its own: the run of one desktop; prints the
    host's share of one core, or why there is none."""
    sys.path.insert(0, TESTS)
    import wayland_e2e_test as wl  # noqa: E402 (inside the namespace only)
    import pellamy_driver as drv  # noqa: E402
    wl.enter_namespace()  # the namespace's own /tmp, as the tests have it

    measured = []

    def measure(host):
        if not host.running():
            return
        drv.pause(2.0)  # past the last move
        before, start = cpu_seconds(host.pid), time.monotonic()
        drv.pause(seconds)
        if host.running():
            measured.append(100.0 * (cpu_seconds(host.pid) - before) / (time.monotonic() - start))

    # Where each test ends: before pellamy is ended, by the test or by its
    # clean-up.
    terminate, tear_down = drv.Host.terminate, wl.WaylandTestCase.tearDown

    def terminate_after_measuring(host):
        if not getattr(host, "measured", False):
            host.measured = True
            measure(host)
        terminate(host)

    def tear_down_after_measuring(test):
        host = getattr(test, "host", None)
        if host is not None and not getattr(host, "measured", False):
            host.measured = True
            measure(host)
        tear_down(test)

    drv.Host.terminate = terminate_after_measuring
    wl.WaylandTestCase.tearDown = tear_down_after_measuring

    class X11Run(wl.WaylandTestCase):
        """The same module on a still window of a private Xvfb with openbox."""

        def test_still(self):
            self.desktop = drv.Desktop(wm="openbox")
            target = drv.TargetWindow(self.desktop, 200, 250, 560, 380)
            target.activate()
            self.start_pellamy(dict(self.base_env, DISPLAY=os.environ["DISPLAY"]))
            self.assertTrue(drv.wait_for(self.host.character_rect, wl.START_SECONDS),
                            self.host.stderr())

    cls, test = (X11Run, "test_still") if label == X11 else \
        next((getattr(wl, c), t) for name, c, t in DESKTOPS if name == label)
    outcome = unittest.TextTestRunner(stream=open(os.devnull, "w"), verbosity=0).run(
        unittest.TestSuite([cls(test)]))
    problems = outcome.failures + outcome.errors
    if problems or not measured:
        print("no measurement%s" % ((": " + problems[0][1].strip().splitlines()[-1])
                                   if problems else ""))
        return 1
    print("%.4f" % measured[-1])
    return 0


X11 = "X11 (Xvfb, openbox)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--one", help=argparse.SUPPRESS)
    options = parser.parse_args()
    exe = os.path.join(BUILD, "app", "linux", "pellamy")
    plw = os.path.join(BUILD, "tools", "plw", "plw")
    for needed in (exe, plw):
        if not os.path.isfile(needed):
            sys.exit("wayland_idle_bench: %s is missing; run scripts/build.sh native first" % needed)
    os.environ.update({
        "PELLAMY_EXE": exe, "PLW": plw, "PELLAMY_E2E_SOURCES": TESTS,
        "PELLAMY_E2E_WORK": os.path.join(BUILD, "bench", "wayland_idle"),
        "PELLAMY_WAYLAND_SHARE": os.path.join(BUILD, "share"), "PYTHONDONTWRITEBYTECODE": "1",
    })
    if options.one is not None:
        sys.exit(measure_one(options.one, options.seconds))
    if os.geteuid() != 0:
        sys.exit("wayland_idle_bench: needs root for the tests' private namespaces")
    sys.path.insert(0, TESTS)
    needs = {"SwayTest": ["sway", "swaymsg", "Xwayland", "xhost"],
             "KWinTest": ["kwin_wayland", "Xwayland"],
             "GnomeTest": ["gnome-shell", "Xwayland", "gsettings"],
             "WestonTest": ["weston", "Xwayland"]}
    labels = [X11]
    for label, name, _ in DESKTOPS:
        if all(shutil.which(p) for p in needs[name]):
            labels.append(label)
        else:
            print("wayland_idle_bench: %s is not installed; left out" % label)

    # Each run in a private mount and network namespace of its own, as the
    # tests run under ctest: its displays, sockets and /tmp are its own.
    results = {}
    env = dict(os.environ, PELLAMY_WAYLAND_NAMESPACE="1")
    for round_number in range(options.rounds):
        for label in labels:
            run = subprocess.run(["unshare", "--mount", "--net", "--fork", "--", sys.executable,
                                  os.path.abspath(__file__), "--one", label, "--seconds",
                                  str(options.seconds)], env=env, capture_output=True, text=True)
            said = (run.stdout.strip().splitlines() or ["no output: " + run.stderr.strip()[-300:]])[-1]
            try:
                share = float(said)
            except ValueError:
                print("wayland_idle_bench: %s: %s" % (label, said))
                continue
            results.setdefault(label, []).append(share)
            print("round %d  %-28s %.3f %% of one core" % (round_number + 1, label, share))

    baseline = statistics.median(results[X11]) if X11 in results else None
    print()
    print("pellamy with the character on a still window, median of %d rounds of %.0f s:"
          % (options.rounds, options.seconds))
    for label in labels:
        if label not in results:
            continue
        share = statistics.median(results[label])
        ratio = " (%.2f x X11)" % (share / baseline) if baseline else ""
        print("  %-28s %.3f %% of one core%s" % (label, share, ratio))


if __name__ == "__main__":
    main()

"""A window for the character to sit on, for the main job and the benchmark
(the native twin of pellamy_stage.exe): it opens a plain window "Pellamy
stage", prints its frame as "stage X Y W H", and keeps it (optionally
moving along an ellipse, one step per 100 ms) for --seconds counted from the
moment the character appears (or until the program has gone). Once the
character has stood still and visible for half a second it prints
"character X Y W H". At the end it prints "steps N" and, with --host-pid,
the character window's counters; --stop-host then ends the program with
SIGTERM, which unloads the module as Exit does.

    stage.py [--seconds N] [--move] [--keep-active] --host-pid PID [--stop-host]
"""

import argparse
import math
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pellamy_driver as drv  # noqa: E402

STAGE = (220, 200, 560, 380)
STEP_SECONDS = 0.1
RADIUS_X, RADIUS_Y = 120.0, 80.0
STEPS_PER_TURN = 64
STANDING_STEPS = 5
HOST_START_SECONDS = 30.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=-1.0)
    parser.add_argument("--move", action="store_true")
    parser.add_argument("--keep-active", action="store_true")
    parser.add_argument("--host-pid", type=int, default=0)
    parser.add_argument("--stop-host", action="store_true")
    options = parser.parse_args()

    desktop = drv.Desktop()
    stage = drv.TargetWindow(desktop, *STAGE, title="Pellamy stage")
    stage.activate()
    x, y, w, h = stage.rect()
    print("stage %d %d %d %d" % (x, y, w, h), flush=True)

    def host_alive():
        if not options.host_pid:
            return True
        try:
            os.kill(options.host_pid, 0)
            return True
        except OSError:
            return False

    def character():
        if not options.host_pid:
            return None
        found = desktop.windows_of(options.host_pid, drv.CHARACTER_CLASS, drv.CHARACTER_TITLE)
        return found[0] if found else None

    start = time.monotonic()
    seen_at = None
    reported = False
    standing = 0
    last_place = None
    steps = 0
    next_step = time.monotonic()
    char = None
    while True:
        now = time.monotonic()
        if char is None:
            char = character()
        place = None
        if char is not None and desktop.viewable(char):
            place = desktop.root_rect(char)
            if seen_at is None:
                seen_at = now
        origin = seen_at if seen_at is not None else start + HOST_START_SECONDS
        if options.seconds >= 0 and now - origin >= options.seconds:
            break
        if not host_alive():
            break
        if options.keep_active or seen_at is None:
            stage.keep_active()
        if not reported:
            standing = standing + 1 if place is not None and place == last_place else 0
            last_place = place
            if standing >= STANDING_STEPS:
                print("character %d %d %d %d" % place, flush=True)
                reported = True
        if options.move:
            angle = 2.0 * math.pi * (steps % STEPS_PER_TURN) / STEPS_PER_TURN
            nx = STAGE[0] + round(RADIUS_X * (math.cos(angle) - 1.0))
            ny = STAGE[1] + round(RADIUS_Y * math.sin(angle))
            stage.window.configure(x=nx, y=ny)
            desktop.d.sync()
        steps += 1
        next_step += STEP_SECONDS
        time.sleep(max(0.0, next_step - time.monotonic()))

    print("steps %d" % steps, flush=True)
    if options.host_pid and host_alive():
        counters = desktop.property(char, "_PELLAMY_COUNTERS") if char is not None else None
        if counters is not None:
            print("counters rebuilds=%d placements=%d moves=%d" % tuple(counters[:3]), flush=True)
        if options.stop_host:
            os.kill(options.host_pid, signal.SIGTERM)
            drv.wait_for(lambda: not host_alive(), 10)
    stage.destroy()
    desktop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""plw run --record and --snapshot-at, read back by Pillow's own APNG
decoder as a browser would play the file: one frame per change of the
picture, each as long as the ticks it showed, the same pixels as the
single snapshots of those ticks, nothing while the character is hidden;
and the runs that cannot give what was asked fail, saying why.

usage: plw_record_test.py PLW WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import unittest

from PIL import Image

PLW = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
WORK = sys.argv[2] if len(sys.argv) > 2 else ""
TARGET = "--target=100,100,400,300"


def plw(*args):
    return subprocess.run([PLW] + list(args), cwd=WORK, capture_output=True, text=True,
                          timeout=60)


def rgba(image):
    return image.convert("RGBA").tobytes()


class RecordTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        made = plw("new", "Pebble")
        assert made.returncode == 0, made.stderr
        built = plw("build", "Pebble/Pebble.pel", "-o", "pebble.plw")
        assert built.returncode == 0, built.stderr

    def test_a_recording_plays_the_ticks_as_the_snapshots_show_them(self):
        # Five ticks idle (walking moves the window, not the picture), a
        # click that smiles and speaks, five ticks, then the target hidden.
        run = plw("run", "--settings", "s.ini", TARGET, "--ticks", "5", "--click", "0,48,64",
                  "--ticks", "5", "--hide-target", "--ticks", "2", "--snapshot-at", "3,idle.png",
                  "--snapshot-at", "8,smile.png", "--record", "run.png", "pebble.plw")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("12 ticks recorded in 3 pictures to run.png", run.stderr)
        with Image.open(os.path.join(WORK, "run.png")) as movie:
            self.assertEqual(movie.format, "PNG")
            self.assertTrue(movie.is_animated)
            self.assertEqual(movie.n_frames, 3)
            self.assertEqual(movie.info.get("loop"), 1)  # plays once
            frames = []
            for i in range(movie.n_frames):
                movie.seek(i)
                frames.append((movie.info["duration"], movie.size, rgba(movie)))
        self.assertEqual([f[0] for f in frames], [500, 500, 200])
        for name, frame in (("idle.png", frames[0]), ("smile.png", frames[1])):
            with Image.open(os.path.join(WORK, name)) as still:
                self.assertEqual(frame[1], still.size, name)
                self.assertEqual(frame[2], rgba(still), name)
        self.assertNotEqual(frames[0][2], frames[1][2])
        self.assertEqual(set(frames[2][2]), {0}, "the hidden character shows nothing")

    def test_what_cannot_be_given_fails_by_name(self):
        cases = [
            # (arguments, what standard error says)
            (["--ticks", "4", "--snapshot-at", "9,late.png", TARGET],
             "no snapshot at tick 9: the run has 4 ticks"),
            (["--ticks", "4", "--record", "none.png"], "no recording: the character was never drawn"),
            (["--snapshot-at", "0,zero.png"], "bad value '0,zero.png' for --snapshot-at"),
            (["--snapshot-at", "3"], "bad value '3' for --snapshot-at"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                run = plw("run", "--settings", "s.ini", *args, "pebble.plw")
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(said, run.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

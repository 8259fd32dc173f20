#!/usr/bin/env python3
"""layout_check.py on a tree of a few files and its own table."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout_check  # noqa: E402

TABLE = """# Guide

## Layout

"The core" is `base/` and `engine/` (without `engine/win32/`).

| Folder | Holds | May include |
|---|---|---|
| `base/` | helpers | nothing of the project |
| `engine/` | the engine | `base/`; `trust.*`: `app/` (remark with `app/win32/`) |
| `engine/win32/` | its window | the core; Windows headers |
| `app/` | the program | the core, `engine/win32/api.h` |
| `tests/` | tests | every folder but `app/` |

## Building
"""

# Each tree is these files and the case's own one.
TREE = {
    "base/bytes.h": "",
    "base/version.h.in": "",
    "engine/run.h": '#include "base/bytes.h"\n#include "base/version.h"\n',
    "engine/run.cpp": '#include "run.h"\n#include "engine/run.h"\n',
    "engine/win32/api.h": '#include "engine/run.h"\n',
    "engine/win32/window.h": "",
    "app/main.cpp": '#include "engine/run.h"\n#include "engine/win32/api.h"\n',
}

CASES = [
    # (file, text, the fault's text or None)
    ("engine/trust.cpp", '#include "app/main.cpp"\n', None),
    ("tests/t.cpp", '#include "engine/win32/window.h"\n', None),
    ("base/up.cpp", '\n#include "engine/run.h"\n', 'base/up.cpp:2: includes "engine/run.h" (engine/)'),
    ("engine/loop.cpp", '#include "app/main.cpp"\n', 'engine/loop.cpp:1: includes "app/main.cpp" (app/)'),
    ("engine/deep.cpp", '#include "engine/win32/window.h"\n', "(engine/win32/)"),
    ("app/window.cpp", '#include "engine/win32/window.h"\n', "app/window.cpp:1:"),
    ("tests/app.cpp", '# include "app/main.cpp"\n', "tests/app.cpp:1:"),
    ("engine/gone.cpp", '#include "base/gone.h"\n', '"base/gone.h", which names no file'),
    ("tools/x.cpp", "", "tools/x.cpp: no row"),
]


def write_tree(root, files):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)


class LayoutCheckTest(unittest.TestCase):
    def test_each_include_is_held_to_its_row(self):
        for path, text, fault in CASES:
            with self.subTest(path=path), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**TREE, path: text, "docs/guide.md": TABLE})
                faults = layout_check.check(root, os.path.join(root, "docs/guide.md"))
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(fault, faults[0])

    def test_a_build_tree_inside_the_sources_is_passed_over(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**TREE, "docs/guide.md": TABLE, "build/CMakeCache.txt": "",
                              "build/copy/up.cpp": '#include "app/main.cpp"\n'})
            self.assertEqual(layout_check.check(root, os.path.join(root, "docs/guide.md")), [])

    def test_a_column_it_cannot_read_is_refused(self):
        for bad in ("`engine`", "the core"):
            with self.subTest(bad=bad), tempfile.TemporaryDirectory() as root:
                table = TABLE.replace("the core, `engine/win32/api.h`", bad)
                if bad == "the core":
                    table = table.replace('"The core" is', "Its core is")
                write_tree(root, {**TREE, "docs/guide.md": table})
                with self.assertRaises(layout_check.LayoutError):
                    layout_check.check(root, os.path.join(root, "docs/guide.md"))


if __name__ == "__main__":
    unittest.main()

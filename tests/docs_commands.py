#!/usr/bin/env python3
"""Runs the commands the README and the guides show, as a reader would.

A fenced block whose info string is `sh` holds commands: the block runs
in one bash (as typed into one terminal, stopping at the first command
that fails) and must exit 0. A block
whose info string is `pel NAME` is a source file the reader is told to
write: it is written as NAME before the document's commands run. Other
blocks are left alone (module examples, output, commands that start a
desktop program or a whole build).

Each document runs in a scratch folder of its own, where `build/native`
leads to the build under test, `docs` to the guides (their examples) and
`plw` and `pellamy` are on the PATH, as after installing the package.

usage: docs_commands.py SOURCE_DIR BUILD_DIR PLW PELLAMY
"""

import os
import pathlib
import subprocess
import sys
import tempfile

TIMEOUT_S = 120


def blocks(path):
    """Yields (info, first line number, lines) for each fenced block."""
    lines = path.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        if lines[i].startswith("```"):
            info = lines[i][3:].strip()
            start = i + 1
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                i += 1
            yield info, start + 1, lines[start:i]
        i += 1


def run_document(doc, source_dir, build_dir, tools):
    found = list(blocks(doc))
    runs = [(info, first, body) for info, first, body in found if info == "sh"]
    if not runs:
        return 0, []
    failures = []
    ran = 0
    with tempfile.TemporaryDirectory(prefix="pellamy-docs-") as scratch:
        scratch = pathlib.Path(scratch)
        (scratch / "build").mkdir()
        (scratch / "build" / "native").symlink_to(build_dir)
        (scratch / "docs").symlink_to(source_dir / "docs")
        bin_dir = scratch / ".bin"
        bin_dir.mkdir()
        for name, target in tools.items():
            (bin_dir / name).symlink_to(target)
        for info, first, body in found:
            words = info.split()
            if len(words) == 2 and words[0] == "pel":
                (scratch / words[1]).write_text("\n".join(body) + "\n", encoding="utf-8")
        # plw run keeps its settings in the configuration folder: the
        # scratch one, not the user's.
        env = dict(os.environ, PATH=f"{bin_dir}{os.pathsep}{os.environ.get('PATH', '')}",
                   XDG_CONFIG_HOME=str(scratch / ".config"))
        env.pop("DISPLAY", None)
        for _, first, body in runs:
            where = f"{doc.relative_to(source_dir)}:{first}"
            # One shell per block, as a reader types it into one terminal;
            # the trap names the document's line of the command that failed.
            script = (f"trap 'echo \"{doc.name}:$((LINENO + {first - 2})): exit status $?\" >&2' ERR\n"
                      + "\n".join(body) + "\n")
            try:
                done = subprocess.run(["bash", "-euo", "pipefail", "-c", script],
                                      cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=TIMEOUT_S)
            except subprocess.TimeoutExpired:
                failures.append(f"{where}: the block did not end within {TIMEOUT_S} s")
                continue
            if done.returncode != 0:
                failures.append(f"{where}: the block failed\n{done.stdout}{done.stderr}")
            else:
                print(f"ok {where}")
            ran += 1
    return ran, failures


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source_dir = pathlib.Path(sys.argv[1]).resolve()
    build_dir = pathlib.Path(sys.argv[2]).resolve()
    tools = {"plw": pathlib.Path(sys.argv[3]).resolve(),
             "pellamy": pathlib.Path(sys.argv[4]).resolve()}
    docs = [source_dir / "README.md"] + sorted((source_dir / "docs").rglob("*.md"))
    failures = []
    ran = 0
    for doc in docs:
        found, failed = run_document(doc, source_dir, build_dir, tools)
        ran += found
        failures += failed
    if ran == 0:
        failures.append("no document has a block marked as commands (```sh)")
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

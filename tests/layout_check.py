#!/usr/bin/env python3
"""Checks every #include "..." of the project's sources against the Layout
table of docs/contributing.md.

A row's first column names its folders in backticks; its last column is what
their code may include besides their own folder:

  - folders (`engine/`) and files (`app/settings_file.h`) in backticks;
  - "the core", the folders that the paragraph above the table names after
    the words "the core" is;
  - "every folder but" followed by folders: all of the table's folders but
    those;
  - after a semicolon, a clause `FILES`: ... that adds what those files of the
    row's folder alone may include (`module_trust.*`: the core);
  - anything else outside backticks (libraries, system headers) and every
    remark in parentheses is for people and read by no one here.

A file belongs to the row of the longest folder that holds it, and so does an
included file: `host/` allows host/host.h, not host/win32/win32_host.h, which
has a row of its own. Exit status 1, with one line per fault, when an
include is not allowed, names no file, or a source lies in no row's folder.

Usage: layout_check.py SOURCE_ROOT [CONTRIBUTING_MD]
"""

import fnmatch
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TICKED = re.compile(r"`([^`]*)`")


class LayoutError(Exception):
    pass


class Row:
    def __init__(self, folders, line):
        self.folders = folders
        self.line = line
        self.allowed = set()  # folders ("x/") and files
        self.everything_but = None  # folders excluded from "every folder but"
        self.exceptions = []  # (file pattern, set of folders and files)


def strip_remarks(text):
    """The text without its parenthesised remarks (nested ones too)."""
    out, depth, ticked = [], 0, False
    for ch in text:
        if ch == "`":
            ticked = not ticked
        if not ticked and ch == "(":
            depth += 1
            continue
        if not ticked and ch == ")" and depth:
            depth -= 1
            continue
        if depth == 0:
            out.append(ch)
    return "".join(out)


def paths_in(text, where):
    paths = set()
    for token in TICKED.findall(text):
        if "/" not in token:
            raise LayoutError(f"{where}: `{token}` is neither a folder nor a file of the project")
        paths.add(token)
    return paths


def read_table(markdown_path):
    """The core's folders and the rows of the Layout table."""
    with open(markdown_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    try:
        start = lines.index("## Layout")
    except ValueError:
        raise LayoutError(f"{markdown_path}: no '## Layout' section")
    table = next((n for n in range(start + 1, len(lines)) if lines[n].startswith("|")), None)
    if table is None:
        raise LayoutError(f"{markdown_path}: the Layout section has no table")
    m = re.search(r'"the core" is (.*?\.)(?:\s|$)', " ".join(lines[start + 1 : table]), re.I)
    core = set(TICKED.findall(strip_remarks(m.group(1)))) if m else None
    rows = []
    for number in range(table + 2, len(lines)):
        line = lines[number]
        if not line.startswith("|"):
            break
        where = f"{markdown_path}:{number + 1}"
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3:
            raise LayoutError(f"{where}: a row of the table has {len(cells)} columns, not 3")
        folders = TICKED.findall(cells[0])
        if not folders or any(not f.endswith("/") for f in folders):
            raise LayoutError(f"{where}: the first column names no folders in backticks")
        row = Row(folders, where)
        for index, clause in enumerate(strip_remarks(cells[2]).split(";")):
            m = re.match(r"\s*((?:`[^`/]+`(?:,\s*)?)+):(.*)", clause)
            files, body = (TICKED.findall(m.group(1)), m.group(2)) if m and index > 0 else (None, clause)
            allowed = paths_in(body, where)
            if "the core" in body:
                if core is None:
                    raise LayoutError(f"{where}: 'the core' is used but not defined above the table")
                allowed |= core
            if files is not None:
                row.exceptions.extend((pattern, allowed) for pattern in files)
            elif "every folder but" in body:
                row.everything_but = allowed
            else:
                row.allowed |= allowed
        rows.append(row)
    if not rows:
        raise LayoutError(f"{markdown_path}: the Layout section has no table")
    return rows


def sources(root):
    for folder, subfolders, files in os.walk(root):
        # Hidden folders and build trees (whose copies of sources are no
        # sources of ours).
        subfolders[:] = sorted(
            s
            for s in subfolders
            if not s.startswith(".")
            and not os.path.exists(os.path.join(folder, s, "CMakeCache.txt"))
            and not os.path.exists(os.path.join(folder, s, "CTestTestfile.cmake"))
        )
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root, markdown_path):
    """The faults, one text each."""
    rows = read_table(markdown_path)
    owners = {}
    for row in rows:
        for folder in row.folders:
            owners[folder] = row
    by_length = sorted(owners, key=len, reverse=True)

    def owner(path):
        for folder in by_length:
            if path.startswith(folder):
                return folder
        return None

    def allows(row, folder, target, target_folder, source):
        permitted = set(row.allowed)
        if row.everything_but is not None:
            permitted |= set(owners) - row.everything_but
        name = source[len(folder) :]
        for pattern, extra in row.exceptions:
            if fnmatch.fnmatchcase(name, pattern):
                permitted |= extra
        return target_folder == folder or target_folder in permitted or target in permitted

    faults = []
    for source in sources(root):
        folder = owner(source)
        if folder is None:
            faults.append(f"{source}: no row of the Layout table holds its folder")
            continue
        row = owners[folder]
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                included = m.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(source), included))
                if os.path.isfile(os.path.join(root, beside)):
                    target = beside.replace(os.sep, "/")
                elif os.path.isfile(os.path.join(root, included)):
                    target = included
                elif os.path.isfile(os.path.join(root, included + ".in")):
                    target = included  # made at configure time from its template
                else:
                    faults.append(f'{source}:{number}: includes "{included}", which names no file of the tree')
                    continue
                target_folder = owner(target)
                if not allows(row, folder, target, target_folder, source):
                    faults.append(
                        f'{source}:{number}: includes "{included}" ({target_folder or "no row"}), '
                        f"which the Layout table does not allow for {folder} ({row.line})"
                    )
    return faults


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().split("\n")[-1], file=sys.stderr)
        return 2
    root = argv[1]
    markdown_path = argv[2] if len(argv) == 3 else os.path.join(root, "docs", "contributing.md")
    try:
        faults = check(root, markdown_path)
    except LayoutError as e:
        print(f"layout: {e}", file=sys.stderr)
        return 1
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

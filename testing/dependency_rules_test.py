#!/usr/bin/env python3
"""The folders' dependency rules, read from the sources' own #include lines
and the CMake files:

- nothing outside batch/ includes batch/ (the program only wires the rest);
- core/ has no Qt, and includes nothing but core/;
- only app/ uses Qt Widgets: no header of the module is included elsewhere,
  and no other folder's CMake file links it;
- each library folder includes only the folders below it (RULES); a folder
  that has no rule yet is named, and only the rules above apply to it.

A folder's tests/ and bench/ may include more (testing/, the program's
test support), but never batch/ and never Qt Widgets outside app/; the
fuzz targets of fuzz/ are batch's tests too and may include it.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")

# What each folder's own sources may include (besides the standard library
# and the Debian packages it uses), lowest floor first.
BELOW_APP = {"core", "platform", "parallel", "io", "tables", "log", "replay", "pipeline",
             "provenance", "report", "validation", "archive", "delivery"}
RULES = {
    "core": {"core"},
    # What differs between POSIX and Windows: nothing of the program's own.
    "platform": {"platform"},
    # The ordered-chunk engine: threads only.
    "parallel": {"parallel"},
    "io": {"core", "platform", "io"},
    "tables": {"core", "platform", "tables"},
    "log": {"core", "platform", "log"},
    # The engine: the window's actions replayed for one sample.
    "replay": {"core", "tables", "log", "replay"},
    "pipeline": {"core", "platform", "io", "tables", "pipeline"},
    "provenance": {"core", "platform", "io", "tables", "provenance"},
    "report": {"core", "io", "pipeline", "provenance", "report"},
    "validation": {"core", "io", "tables", "log", "replay", "provenance", "validation"},
    "archive": {"core", "io", "pipeline", "provenance", "archive"},
    "delivery": {"core", "io", "pipeline", "provenance", "archive", "delivery"},
    "python": BELOW_APP | {"python"},
    "app": BELOW_APP | {"app"},
    "batch": BELOW_APP | {"batch"},
    "review": BELOW_APP | {"review"},
}
# Folders that are no part of the program's code.
NOT_CODE = {"build", "docs", "e2e", "faults", "fuzz", "packaging", "scripts", "testing"}


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, "/")


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        yield line, match.group(1), match.group(2)


def is_test_or_bench(path):
    parts = path.split("/")
    return len(parts) > 2 and parts[1] in ("tests", "bench")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--qt-widgets-include", default="",
                        help="the folder of Qt Widgets' headers (QWidget, ...)")
    args = parser.parse_args()
    root = args.root

    widget_headers = set()
    if args.qt_widgets_include and os.path.isdir(args.qt_widgets_include):
        widget_headers = {n for n in os.listdir(args.qt_widgets_include) if n.startswith("Q")}
    if not widget_headers:
        sys.exit("FAILED: no Qt Widgets headers found to check against")

    faults, unruled, checked = [], set(), 0
    for path in sources(root):
        folder = path.split("/")[0] if "/" in path else ""
        if not folder:
            continue
        for line, kind, target in includes(root, path):
            checked += 1
            where = f"{path}:{line}: #include {target}"
            top = target.split("/")[0] if "/" in target else ""
            if kind == '"' and top == "batch" and folder not in ("batch", "fuzz"):
                faults.append(f"{where}: nothing outside batch/ includes batch/")
            is_widgets = target.startswith("QtWidgets/") or (
                kind == "<" and "/" not in target and target in widget_headers)
            if is_widgets and folder != "app":
                faults.append(f"{where}: only app/ uses Qt Widgets")
            if folder == "core" and kind == "<" and re.match(r"Q|Qt", target):
                faults.append(f"{where}: core/ has no Qt")
            if kind != '"' or not top or is_test_or_bench(path) or folder in NOT_CODE:
                continue
            if top not in RULES and top not in NOT_CODE:
                continue  # not a folder of ours (a generated header, say)
            allowed = RULES.get(folder)
            if allowed is None:
                unruled.add(folder)
            elif top not in allowed:
                faults.append(f"{where}: {folder}/ may include only "
                              f"{', '.join(sorted(allowed))}")

    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        if "CMakeLists.txt" not in files:
            continue
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        if rel == "." or rel.split("/")[0] == "app":
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            for number, text in enumerate(f, 1):
                code = text.split("#", 1)[0]
                if re.search(r"Qt6::Widgets|COMPONENTS[^)]*\bWidgets\b", code):
                    faults.append(f"{rel}/CMakeLists.txt:{number}: only app/ links Qt Widgets")

    for folder in sorted(unruled):
        print(f"note: {folder}/ has no rule of its own yet; add it to RULES")
    if checked == 0:
        sys.exit("FAILED: no #include lines found under " + root)
    if faults:
        print("\n".join(faults), flush=True)
        sys.exit(f"FAILED: {len(faults)} broken dependency rules")
    print(f"PASSED: {checked} #include lines follow the dependency rules")


if __name__ == "__main__":
    main()

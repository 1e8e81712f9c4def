#!/usr/bin/env python3
"""Where the save dialog opens, for an ordinary user.

Started from the menu, the program runs in the folder of the installed
tables, which an ordinary user may not write to. There the dialog opens in
the user's documents folder, or in the home folder when there is none; in a
folder the user may write to it opens in that folder, as before. Each case
is one session: output to file, Compute, a name without a folder typed into
the dialog, Exit; the results file must be in the folder named.

Run as root, the program is started as user and group 65534 (nobody), so
that permissions count; otherwise as the user running the test.
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Failure, log  # noqa: E402
from session_test import TABLE_FILES, check_results_file  # noqa: E402

NOBODY = 65534
FIRST_RECORD = b"  2.00\t 30.00\t 0.500\t 0.500\t 4.000\t56.720\tTable used\t  0.0\t   0.0\r\n"
READ_AND_ENTER = 0o555


def make_folder(path, mode, owner):
    os.makedirs(path)
    os.chmod(path, mode)
    if owner is not None:
        os.chown(path, owner, owner)
    return path


def remove_tree(root):
    """Also what the user may not write to any more."""
    for folder, _, _ in os.walk(root):
        os.chmod(folder, 0o755)
    shutil.rmtree(root, ignore_errors=True)


def session(desktop, program_path, folder, home, user, want, name):
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=os.path.dirname(home))
    if user is not None:
        os.chown(runtime, user, user)
    env = {"HOME": home, "XDG_RUNTIME_DIR": runtime,
           "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache")}
    program = desktop.start_program(program_path, folder, user=user, env=env)
    program.click("output to file")
    program.click("Compute")
    program.answer_save_dialog(name)
    program.assert_no_other_window()
    program.click("Exit")
    code = program.wait_exit()
    if code != 0:
        raise Failure(f"exit code {code}\n{program.program_output()}")
    for place in (folder, home, os.path.join(home, "Documents")):
        if place != want and os.path.exists(os.path.join(place, name + ".txt")):
            raise Failure(f"the results file went to {place}, want {want}")
    check_results_file(os.path.join(want, name + ".txt"), [FIRST_RECORD])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--tables", required=True, help="folder of the shipped tables")
    parser.add_argument("--artifacts", required=True, help="where screenshots are kept")
    args = parser.parse_args()
    args.program, args.tables, args.artifacts = (
        os.path.abspath(p) for p in (args.program, args.tables, args.artifacts))

    user = NOBODY if os.geteuid() == 0 else None
    locale = os.environ.get("LC_ALL") or os.environ.get("LANG") or "default"
    name = f"save-folder-{locale.split('.')[0]}"
    root = tempfile.mkdtemp(prefix=f"nipt-{name}-")
    try:
        os.chmod(root, 0o755)
        # The installed tables' folder: the user may read and enter it.
        tables = os.path.join(root, "tables")
        os.makedirs(tables)
        for table in TABLE_FILES:
            shutil.copy(os.path.join(args.tables, table), tables)
        os.chmod(tables, READ_AND_ENTER)
        own = make_folder(os.path.join(root, "own-folder"), 0o755, user)
        for table in TABLE_FILES:
            shutil.copy(os.path.join(args.tables, table), own)

        with_documents = make_folder(os.path.join(root, "home-with-documents"), 0o755, user)
        documents = make_folder(os.path.join(with_documents, "Documents"), 0o755, user)
        without = make_folder(os.path.join(root, "home-without-documents"), 0o755, user)
        cases = [
            ("tables' folder, a documents folder", tables, with_documents, documents),
            ("tables' folder, no documents folder", tables, without, without),
            # The home of the first session: the folder its dialog was left
            # in does not carry over.
            ("a folder of the user's own", own, with_documents, own),
        ]
        with Desktop(args.artifacts, name, dpi=96) as desktop:
            for number, (what, folder, home, want) in enumerate(cases, 1):
                log(f"--- {what}")
                session(desktop, args.program, folder, home, user, want, f"results{number}")
    except Failure as failure:
        print(f"FAILED: {failure}", flush=True)
        return 1
    finally:
        remove_tree(root)
    print("PASSED", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

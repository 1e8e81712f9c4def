#!/usr/bin/env python3
"""A window started with standard error closed (`2>&-`) puts /dev/null in
its place before it opens any file: otherwise the first file it opens takes
descriptor 2, and every message Qt or the program writes goes into it.

  closed_descriptors_test.py --program NiptRisk --tables DIR
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Shared with the other process tests: far more than any load needs.
LIMIT_SECONDS = 60


def open_descriptors(pid, program):
    """The program's descriptors; None before it has replaced the forked
    Python child, whose own descriptors are no sign of the program's."""
    try:
        if os.readlink(f"/proc/{pid}/exe") != os.path.realpath(program):
            return None
        return {int(fd): os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}
    except FileNotFoundError:  # a descriptor closed between the two calls
        return None


def check(program, work, extra):
    def close_error():
        os.close(2)

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    child = subprocess.Popen([program] + extra, cwd=work, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, preexec_fn=close_error)
    try:
        deadline = time.monotonic() + LIMIT_SECONDS
        # The loader opens the libraries on the lowest free descriptor, 2,
        # before main begins. Qt's event loop makes an eventfd once the
        # application object exists, well after the first thing in main:
        # by then 2 must be /dev/null; without the guard the eventfd or a
        # file before it would be 2 itself.
        while True:
            if child.poll() is not None:
                return f"{program} ended with {child.returncode} before its event loop existed"
            fds = open_descriptors(child.pid, program)
            if fds and "anon_inode:[eventfd]" in fds.values():
                break
            if time.monotonic() > deadline:
                return f"{program} made no event loop in {LIMIT_SECONDS} s"
            time.sleep(0.01)
        if fds.get(2) != "/dev/null":
            return f"{program}: descriptor 2 is {fds.get(2)!r}, want '/dev/null' (all: {fds})"
        return None
    finally:
        child.send_signal(signal.SIGTERM)
        try:
            child.wait(LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--tables", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for name in ("T21risk.txt", "T18risk.txt", "T13risk.txt"):
            shutil.copy(os.path.join(args.tables, name), work)
        for program in map(os.path.abspath, args.program):
            extra = ["--archive", os.path.join(work, "runs.sqlite")] if "Review" in program else []
            failure = check(program, work, extra)
            print(f"{os.path.basename(program)}: {failure or 'descriptor 2 is /dev/null'}")
            if failure:
                failures.append(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

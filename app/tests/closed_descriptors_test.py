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


def open_descriptors(pid):
    try:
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
        # Any descriptor beyond the three means the program has opened a
        # file: by then 2 must be /dev/null, and without the guard the first
        # such file would be 2 itself.
        while True:
            if child.poll() is not None:
                return f"{program} ended with {child.returncode} before it opened a file"
            fds = open_descriptors(child.pid)
            if fds and any(fd > 2 or fd == 2 for fd in fds):
                break
            if time.monotonic() > deadline:
                return f"{program} opened no file in {LIMIT_SECONDS} s"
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

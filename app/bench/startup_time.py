#!/usr/bin/env python3
"""Start-up time of NiptRisk against a bare Qt window, on a virtual X server.

Each run measures from just before the process is started to the moment the
X server reports its top-level window mapped, for a window whose name is
the program's caption. NiptRisk is started from the folder of the table
files, as scripts/start.sh starts it. Prints the medians and their ratio.

    python3 app/bench/startup_time.py [--build build] [--runs 21] [--tables DIR]
"""

import argparse
import ctypes
import ctypes.util
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
CAPTION = b"program to compute NIPT post test probability of trisomy"

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


class X:
    """Just enough of Xlib to see top-level windows being mapped."""

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.lib.XPending.argtypes = [ctypes.c_void_p]
        self.lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                        ctypes.POINTER(ctypes.c_char_p)]
        self.lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        root = self.lib.XDefaultRootWindow(self.dpy)
        self.lib.XSelectInput(self.dpy, root, SUBSTRUCTURE_NOTIFY_MASK)
        self.lib.XFlush(self.dpy)
        self.fd = self.lib.XConnectionNumber(self.dpy)

    def name(self, window):
        out = ctypes.c_char_p()
        if self.lib.XFetchName(self.dpy, window, ctypes.byref(out)) and out.value:
            return out.value
        return b""

    def wait_mapped(self, name, timeout):
        """Seconds on the monotonic clock when a window called name was mapped."""
        import select
        deadline = time.monotonic() + timeout
        event = XEvent()
        while True:
            while self.lib.XPending(self.dpy):
                self.lib.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type == MAP_NOTIFY:
                    now = time.monotonic()
                    if self.name(event.xmap.window) == name:
                        return now
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no window {name!r} within {timeout} s")
            select.select([self.fd], [], [], left)


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def one_run(x, command, window_name, cwd, env):
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        mapped = x.wait_mapped(window_name, 20)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait()
    return mapped - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--tables", default=str(ROOT / "tables" / "data"),
                        help="folder the program is started from")
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    tables = pathlib.Path(args.tables).resolve()
    if not tables.is_dir():
        sys.exit(f"{tables} is missing: the program would stop at its first table")

    server, display = start_xvfb()
    try:
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        env["DISPLAY"] = display
        env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp(prefix="xdg-"))
        x = X(display)
        bare = str(build / "app" / "bench" / "bare_window")
        cases = [("bare Qt window", [bare], b"bare window", None),
                 # the same with one line of text: what fontconfig alone costs
                 ("bare with text", [bare, "--text"], b"bare window", None),
                 ("NiptRisk", [str(build / "app" / "NiptRisk")], CAPTION, str(tables))]
        for _, command, name, cwd in cases:  # warm the file cache
            one_run(x, command, name, cwd, env)
        times = {label: [] for label, *_ in cases}
        for _ in range(args.runs):  # interleaved, so that drift hits all alike
            for label, command, name, cwd in cases:
                times[label].append(one_run(x, command, name, cwd, env))
    finally:
        server.terminate()
        server.wait()

    medians = {label: statistics.median(t) for label, t in times.items()}
    for label, t in times.items():
        print(f"{label:15s} median {medians[label] * 1000:7.1f} ms"
              f"  (min {min(t) * 1000:.1f}, max {max(t) * 1000:.1f}, {len(t)} runs)")
    ratio = medians["NiptRisk"] / medians["bare Qt window"]
    print(f"ratio           {ratio:.2f} to the bare window (goal: at most 1.20)")
    ratio = medians["NiptRisk"] / medians["bare with text"]
    print(f"ratio           {ratio:.2f} to the bare window with text")


if __name__ == "__main__":
    main()

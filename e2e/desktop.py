"""Drives the real window program as a person does: on an X server of its
own (Xvfb), under a small window manager (openbox), with mouse and keyboard
events that xdotool sends through the XTEST extension, exactly as if they
came from the devices. Nothing talks to the program any other way.

Every wait polls with a deadline. A failure takes a screenshot of the whole
screen, then ends the program, the window manager and the X server, in that
order, by their process ids.
"""

import contextlib
import ctypes
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CAPTION = "program to compute NIPT post test probability of trisomy"
SAVE_DIALOG_TITLE = "Save results as file, enter filename"
# The application title, the caption of the error box and the message box.
APP_TITLE = "Niptrisk"

DESIGN_DPI = 120
# Every wait is for a real condition; this shared limit only ends one that
# never comes, and is far more than a loaded machine needs (60 s: sessions
# under a load average of 47 on 15 cores waited at most a few seconds).
WAIT = float(os.environ.get("NIPT_E2E_TIMEOUT", "60"))

# Left, top, width, height in the window's client area, at 120 dots per
# inch; the program scales them to the screen at start-up.
CONTROLS = {
    "Exit": (496, 88, 75, 25),
    "Edit1": (240, 16, 49, 24),
    "Edit2": (240, 56, 49, 24),
    "Edit4": (240, 176, 49, 24),
    "Compute": (360, 88, 75, 25),
    "Edit5": (360, 48, 97, 24),
    "Edit6": (240, 136, 49, 24),
    "Edit10": (240, 96, 49, 24),
    "output to file": (496, 48, 103, 18),
    "Edit3": (240, 216, 41, 24),
    "Edit7": (240, 256, 41, 24),
    "T21": (376, 208, 145, 25),
    "T18": (376, 248, 145, 25),
    "T13": (376, 288, 145, 25),
    "Edit8": (296, 216, 33, 24),
    "Edit9": (296, 256, 33, 24),
    "Edit11": (304, 136, 33, 24),
    "Add aditional risk": (304, 168, 132, 18),
    "Edit12": (552, 136, 65, 24),
    "Edit13": (552, 168, 65, 24),
}
# Keyboard focus order; focus starts on the first.
TAB_ORDER = ["Exit", "Edit1", "Edit2", "Edit4", "Compute", "Edit5", "Edit6", "Edit10",
             "output to file", "Edit3", "Edit7", "T21", "T18", "T13", "Edit8", "Edit9",
             "Edit11", "Add aditional risk", "Edit12", "Edit13"]

# The close button of openbox as Debian ships it (theme Clearlooks, title
# layout NLIMC): the last button, its centre 11 pixels in from the frame's
# right edge, half way down the title bar.
CLOSE_BOX_FROM_RIGHT = 11

_start = time.monotonic()


TABLE_FILES = ("T21risk.txt", "T18risk.txt", "T13risk.txt")


def session_arguments(add_arguments=None):
    """The arguments every window session takes, as absolute paths, and its own."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--tables", required=True, help="folder of the shipped tables")
    parser.add_argument("--artifacts", required=True, help="where screenshots are kept")
    if add_arguments:
        add_arguments(parser)
    args = parser.parse_args()
    args.program, args.tables, args.artifacts = (
        os.path.abspath(p) for p in (args.program, args.tables, args.artifacts))
    return args


def run_session(args, name, body, dpi=96):
    """Runs body(desktop, work) in a fresh folder holding the shipped tables
    and an empty out/, on a desktop of its own; prints PASSED or FAILED and
    gives the exit status."""
    locale = os.environ.get("LC_ALL") or os.environ.get("LANG") or "default"
    name = f"{name}-{locale.split('.')[0]}"
    work = tempfile.mkdtemp(prefix=f"nipt-{name}-")
    try:
        os.makedirs(os.path.join(work, "out"))
        for table in TABLE_FILES:
            shutil.copy(os.path.join(args.tables, table), work)
        with Desktop(args.artifacts, name, dpi=dpi) as desktop:
            body(desktop, work)
    except Failure as failure:
        print(f"FAILED: {failure}", flush=True)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("PASSED", flush=True)
    return 0


def log(message):
    print(f"[{time.monotonic() - _start:6.2f}s] {message}", flush=True)


class Failure(AssertionError):
    pass


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _end_with_parent():
    """In a child before exec: end when the harness ends, even if it is
    killed outright (a test time-out), so no server or program is left."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def poll(what, probe, timeout=WAIT, interval=0.05):
    """Calls probe until it returns something true; that is the result."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise Failure("missing tools: " + ", ".join(missing)
                      + " (bash scripts/install-deps.sh installs them)")


class Desktop(contextlib.AbstractContextManager):
    """An X server with a window manager, for one test, torn down on exit."""

    def __init__(self, artifacts, name, dpi=96, size=(1920, 1200)):
        require_tools("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import")
        self.artifacts = artifacts
        self.name = name
        self.dpi = dpi
        self.size = size
        # Pictures of an earlier run of the same test would mislead.
        for old in glob.glob(os.path.join(artifacts, f"{name}-*.png")):
            with contextlib.suppress(FileNotFoundError):  # a repeat run at once took it
                os.remove(old)
        self.tmp = tempfile.mkdtemp(prefix=f"nipt-e2e-{name}-")
        self.processes = []  # started here, ended here, last first
        self.env = None

    # --- set-up and tear-down ---------------------------------------------

    def __enter__(self):
        try:
            self._start_server()
            self._start_window_manager()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, kind, error, trace):
        if kind is not None and self.env is not None:
            with contextlib.suppress(Exception):
                self.screenshot_screen(f"{self.name}-failure")
            with contextlib.suppress(Exception):
                self._log_state()
        for proc in reversed(self.processes):
            self._end(proc)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def _log_state(self):
        """What a black screenshot cannot tell: which windows exist, mapped
        or not, where each process is (running, or blocked in the kernel,
        and on what), and what the programs wrote."""
        tree = self.run("xwininfo", "-root", "-tree", check=False, timeout=5)
        named = [line.strip() for line in tree.splitlines() if '"' in line]
        visible = set(self.xdotool("search", "--onlyvisible", "--name", ".", check=False).split())
        log("windows with a name (* mapped): " + "; ".join(
            ("* " if (m := re.match(r"0x[0-9a-f]+", line)) and str(int(m.group(0), 16)) in visible
             else "") + line for line in named) if named else "no window has a name")
        log("active window (the window manager's word): "
            + (self.active_window() or "none") + "; keyboard focus (the X server's): "
            + (self.xdotool("getwindowfocus", check=False).strip() or "none"))
        for proc in self.processes:
            state = "ended with %s" % proc.returncode if proc.poll() is not None else ""
            if not state:
                with contextlib.suppress(OSError):
                    with open(f"/proc/{proc.pid}/stat") as f:
                        state = "state " + f.read().rsplit(")", 1)[1].split()[0]
                    with open(f"/proc/{proc.pid}/wchan") as f:
                        state += ", waiting in " + (f.read().strip() or "-")
            log(f"{os.path.basename(str(proc.args[0]))} (pid {proc.pid}): {state}")
        for name in ("program.log", "openbox.log", "xvfb.log"):
            text = self._read(name).strip()
            if text:
                log(f"{name}:\n{text[-2000:]}")

    @staticmethod
    def _end(proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def _start_server(self):
        # -displayfd: the server takes the first free display itself, so any
        # number of tests can run at once.
        read_fd, write_fd = os.pipe()
        width, height = self.size
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), preexec_fn=_end_with_parent, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.tmp, "xvfb.log"), "w"))
        os.close(write_fd)
        self.processes.append(xvfb)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise Failure("Xvfb did not start: " + self._read("xvfb.log"))

        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "WAYLAND_", "DBUS_"))}
        # A home of its own: the file dialog keeps its history there, and
        # tests that run at once must not share it.
        env.update(DISPLAY=":" + display, HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   QT_QPA_PLATFORM="xcb")
        self.env = env
        # The screen's resolution, as a desktop announces it to programs.
        self.run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                 "RESOURCE_MANAGER", f"Xft.dpi:\t{self.dpi}\n")
        log(f"X server :{display}, {width}x{height}, {self.dpi} dpi")

    def _start_window_manager(self):
        # With a fresh home, openbox runs as Debian ships it. It names
        # itself on the root window (_NET_SUPPORTING_WM_CHECK) early in its
        # start, before it handles windows: a window mapped then was once
        # never managed, and never shown. The command of --startup runs
        # once it has started, so that is what is waited for.
        started = os.path.join(self.tmp, "openbox-started")
        wm = subprocess.Popen(["openbox", "--startup", f"touch {started}"], env=self.env,
                              preexec_fn=_end_with_parent, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(self.tmp, "openbox.log"), "w"))
        self.processes.append(wm)

        def ready():
            if wm.poll() is not None:
                raise Failure("openbox ended: " + self._read("openbox.log"))
            if not os.path.exists(started):
                return False
            out = self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
            return "window id" in out
        poll("the window manager", ready)
        log("openbox is managing the screen")

    def _read(self, name):
        with contextlib.suppress(OSError), open(os.path.join(self.tmp, name)) as f:
            return f.read()
        return ""

    # --- X tools --------------------------------------------------------------

    def run(self, *cmd, check=True, timeout=WAIT, stdin=None):
        result = subprocess.run(cmd, env=self.env, capture_output=True, text=True,
                                timeout=timeout, input=stdin)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(cmd)} failed ({result.returncode}): {result.stderr}")
        return result.stdout

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def windows(self, title):
        """Visible windows whose title is exactly `title`."""
        pattern = "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in title)
        out = self.xdotool("search", "--onlyvisible", "--name", f"^{pattern}$", check=False)
        return [w for w in out.split()]

    def title_of(self, window):
        return self.xdotool("getwindowname", window).rstrip("\n")

    def active_window(self):
        return self.xdotool("getactivewindow", check=False).strip()

    def client_rect(self, window):
        """The client area's left, top, width and height on the screen."""
        info = self.run("xwininfo", "-id", window)
        value = {k: int(v) for k, v in re.findall(
            r"(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)", info)}
        return (value["Absolute upper-left X"], value["Absolute upper-left Y"],
                value["Width"], value["Height"])

    def frame_extents(self, window):
        """Left, right, top and bottom of the frame the window manager drew."""
        out = self.run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
        numbers = re.findall(r"\d+", out.split("=", 1)[-1])
        if len(numbers) != 4:
            raise Failure(f"no frame around window {window}: {out}")
        return tuple(int(n) for n in numbers)

    def frame_rect(self, window):
        """Left, top, width and height of the window with its frame."""
        x, y, w, h = self.client_rect(window)
        left, right, top, bottom = self.frame_extents(window)
        return x - left, y - top, w + left + right, h + top + bottom

    def click_at(self, x, y):
        x, y = round(x), round(y)
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
        # openbox takes a click first (its bindings focus and raise on a
        # press) and holds the pointer frozen until it passes the click on.
        # Keys are not held: on a loaded machine they once reached the
        # program before a click into a field, and went to the button that
        # had the focus. A pointer move takes effect only once the pointer
        # is free again, so everything sent after it comes after the click.
        # (xdotool's --sync gives up after 15 s, hence the poll.)
        self.xdotool("mousemove", str(x + 1), str(y))
        poll(f"the window manager to pass on the click at {x},{y}",
             lambda: self.pointer() == (x + 1, y))

    def pointer(self):
        """Where the X server has the pointer."""
        out = self.xdotool("getmouselocation", "--shell")
        value = dict(line.split("=", 1) for line in out.split())
        return int(value["X"]), int(value["Y"])

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", "--delay", "20", *keys)

    def type_text(self, text):
        self.xdotool("type", "--clearmodifiers", "--delay", "15", text)

    # --- pictures ---------------------------------------------------------------

    def _save(self, name, *crop):
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, f"{name}.png")
        self.run("import", "-silent", "-window", "root", *crop, path)
        log(f"screenshot {path}")
        return path

    def screenshot_screen(self, name):
        return self._save(name)

    def grab(self, x, y, w, h):
        """The screen's pixels in that rectangle."""
        data = subprocess.run(
            ["import", "-silent", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
             "-depth", "8", "ppm:-"], env=self.env, capture_output=True, timeout=WAIT,
            check=True).stdout
        return Picture.from_ppm(data)

    def title_bar(self, window):
        """The title bar the window manager drew above the window."""
        x, y, w, _ = self.client_rect(window)
        left, right, top, _ = self.frame_extents(window)
        return self.grab(x - left, y - top, w + left + right, top)

    def caption_as_drawn(self, caption):
        """How the window manager draws `caption` when it has room: the
        title bar of a wide window of another program (xmessage) with that
        caption, cut to the text. Gives a Picture; taken while that window
        is active, so that it is compared with active windows."""
        require_tools("xmessage")

        def start():
            return subprocess.Popen(
                ["xmessage", "-title", caption, "-geometry", "640x60+0+0", "a reference caption"],
                env=self.env, preexec_fn=_end_with_parent, stdout=subprocess.DEVNULL,
                stderr=open(os.path.join(self.tmp, "xmessage.log"), "w"))

        def shown():
            if proc.poll() is not None:
                raise Failure(f"xmessage ended with {proc.returncode}: "
                              + self._read("xmessage.log"))
            return self.windows(caption)
        # The reference window is another program's: on a loaded machine it
        # has once never been mapped, so it gets a second start.
        proc = start()
        try:
            try:
                window = poll(f"a window {caption!r}", shown, timeout=WAIT / 2)[0]
            except Failure:
                self._end(proc)
                proc = start()
                window = poll(f"a window {caption!r}", shown)[0]
            poll(f"the window {caption!r} to have the focus", lambda: self.active_window() == window)
            bar = self.title_bar(window)
        finally:
            self._end(proc)
        poll(f"the window {caption!r} to close", lambda: not self.windows(caption))
        runs = bar.ink_runs()
        inner = runs[1:-1]  # not the window's icon, not the buttons
        if not inner:
            raise Failure(f"no caption found in the title bar of a wide window: runs {runs}")
        middle = bar.width / 2
        first, last = min(inner, key=lambda r: abs((r[0] + r[1]) / 2 - middle))
        return bar.crop(first, last - first + 1)

    def screenshot_window(self, window, name):
        """The window with its frame and caption bar, as the user sees it."""
        x, y, w, h = self.client_rect(window)
        left, right, top, bottom = self.frame_extents(window)
        geometry = f"{w + left + right}x{h + top + bottom}+{x - left}+{y - top}"
        return self._save(name, "-crop", geometry, "+repage")

    # --- the program --------------------------------------------------------------

    def start_program(self, executable, cwd, startup_box=False, user=None, env=None):
        """user: a user id to run it as (the harness then runs as root);
        env: variables to set or replace for it."""
        return Program(self, executable, cwd, startup_box, user=user, env=env)


class Picture:
    """Pixels of the screen, one bytes object of RGB triples per row."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    @classmethod
    def from_ppm(cls, data):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if not header:
            raise Failure(f"not an 8-bit PPM picture: {data[:20]!r}")
        width, height = int(header[1]), int(header[2])
        pixels = data[header.end():]
        stride = 3 * width
        return cls(width, height, [pixels[i * stride:(i + 1) * stride] for i in range(height)])

    def crop(self, left, width):
        return Picture(width, self.height, [r[3 * left:3 * (left + width)] for r in self.rows])

    def ink_runs(self, gap=5):
        """Column ranges (first, last) that hold anything but the background,
        runs less than `gap` columns apart joined. The background of a row
        is its most common colour: title bars shade from top to bottom only."""
        ink = [False] * self.width
        for row in self.rows:
            pixels = [row[i:i + 3] for i in range(0, len(row), 3)]
            background = max(set(pixels), key=pixels.count)
            for x, p in enumerate(pixels):
                if sum(abs(a - b) for a, b in zip(p, background)) > 60:
                    ink[x] = True
        runs = []
        for x, inked in enumerate(ink):
            if not inked:
                continue
            if runs and x - runs[-1][1] < gap:
                runs[-1][1] = x
            else:
                runs.append([x, x])
        return [tuple(r) for r in runs]

    def find(self, part):
        """The first column where `part`, as high as this picture, stands
        pixel for pixel; None when nowhere."""
        if part.height != self.height:
            return None
        size = 3 * part.width
        for x in range(self.width - part.width + 1):
            if all(row[3 * x:3 * x + size] == want for row, want in zip(self.rows, part.rows)):
                return x
        return None


class Program:
    """The window program, started in `cwd`, found by its caption.

    With `startup_box`, start-up must show the error box before the window:
    its text is in `startup_text`, and once it is answered the main window
    must open."""

    def __init__(self, desktop, executable, cwd, startup_box=False, user=None, env=None):
        self.desktop = desktop
        self.cwd = cwd
        as_user = {} if user is None else {"user": user, "group": user, "extra_groups": []}
        log(f"starting {executable} in {cwd}" + ("" if user is None else f" as user {user}"))
        self.output = open(os.path.join(desktop.tmp, "program.log"), "w+")
        self.proc = subprocess.Popen([executable], cwd=cwd, env={**desktop.env, **(env or {})},
                                     preexec_fn=_end_with_parent,
                                     stdin=subprocess.DEVNULL, stdout=self.output,
                                     stderr=subprocess.STDOUT, **as_user)
        desktop.processes.append(self.proc)
        self.scale = desktop.dpi / DESIGN_DPI
        self.startup_text = None
        if startup_box:
            self.startup_text = self._answer_startup_box()

        def shown():
            self._check_running("its window appeared")
            boxes = desktop.windows(APP_TITLE)
            if boxes:
                desktop.screenshot_screen(f"{desktop.name}-startup-box")
                raise Failure("a message or error box appeared at start-up "
                              "(a table file missing or malformed?)")
            return desktop.windows(CAPTION)
        mains = poll("the main window", shown)
        if len(mains) != 1:
            raise Failure(f"{len(mains)} main windows")
        self.window = mains[0]
        self.wait_active(self.window, "the main window")
        log(f"main window {self.window} is up and has the focus, client area at "
            f"{self.desktop.client_rect(self.window)}")

    def _check_running(self, before):
        if self.proc.poll() is not None:
            raise Failure(f"the program ended with {self.proc.returncode} before "
                          f"{before}:\n{self.program_output()}")

    def _answer_startup_box(self):
        """Waits for the error box that comes before the window, reads it
        and presses OK."""
        def box():
            self._check_running("the start-up box appeared")
            if self.desktop.windows(CAPTION):
                raise Failure("the main window opened without a box before it")
            return self.desktop.windows(APP_TITLE)
        found = poll("the error box at start-up", box)[0]
        self.desktop.screenshot_window(found, f"{self.desktop.name}-startup-box")
        text = self.read_box(found)
        self.key("Return")
        poll("the start-up box to close", lambda: not self.desktop.windows(APP_TITLE))
        return text

    def read_box(self, box):
        """The text of a message or error box, as a person would take it:
        the box copies its caption, text and buttons on Ctrl+C."""
        self.wait_active(box, "the box")
        lines = self._copy(lambda: self.desktop.key("ctrl+c"), "the box").splitlines()
        # ---, caption, ---, text (one or more lines), ---, buttons, ---
        seps = [i for i, line in enumerate(lines) if set(line) == {"-"}]
        if len(seps) < 3:
            raise Failure(f"the copied box is not caption, text and buttons: {lines!r}")
        caption = "\n".join(lines[seps[0] + 1:seps[1]])
        if caption != APP_TITLE:
            raise Failure(f"the box is captioned {caption!r}, want {APP_TITLE!r}")
        text = "\n".join(lines[seps[1] + 1:seps[2]])
        log(f"the box says {text!r}")
        return text

    def wait_box(self, what):
        """Waits for a message or error box; gives its window."""
        def box():
            self._check_running(what)
            return self.desktop.windows(APP_TITLE)
        return poll(what, box)[0]

    def signals_ignored(self):
        """The signal numbers the program ignores (from /proc)."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("SigIgn:"):
                    mask = int(line.split()[1], 16)
                    return {n for n in range(1, 65) if mask & (1 << (n - 1))}
        raise Failure("no SigIgn line for the program")

    def program_output(self):
        self.output.flush()
        self.output.seek(0)
        return self.output.read()

    def caption(self):
        return self.desktop.title_of(self.window)

    def wait_active(self, window, what):
        poll(f"{what} to have the focus", lambda: self.desktop.active_window() == window)

    # --- mouse ------------------------------------------------------------------

    def centre(self, control):
        left, top, width, height = CONTROLS[control]
        x, y, _, _ = self.desktop.client_rect(self.window)
        return x + (left + width / 2) * self.scale, y + (top + height / 2) * self.scale

    def click(self, control):
        x, y = self.centre(control)
        log(f"click {control!r} at {x:.0f},{y:.0f}")
        self.desktop.click_at(x, y)

    def fill(self, control, text):
        """Click into a field, select what it holds and type over it."""
        self.click(control)
        self.desktop.key("ctrl+a")
        log(f"type {text!r}")
        self.desktop.type_text(text)

    def click_close_box(self):
        x, y, w, _ = self.desktop.client_rect(self.window)
        left, right, top, _ = self.desktop.frame_extents(self.window)
        log("click the close box of the frame")
        self.desktop.click_at(x + w + right - CLOSE_BOX_FROM_RIGHT, y - top / 2)

    # --- keyboard ------------------------------------------------------------------

    def key(self, *keys):
        log(f"keys {' '.join(keys)}")
        self.desktop.key(*keys)

    def type_text(self, text):
        log(f"type {text!r}")
        self.desktop.type_text(text)

    # --- the save dialog -------------------------------------------------------------

    def answer_save_dialog(self, name, replace=False, then_box=False):
        """Waits for the save dialog, types `name` into it and accepts it.
        With `replace`, the name is there already: the dialog asks (in a box
        under its own title) whether to replace it, and the answer is yes.
        With `then_box`, the Compute ends in a box, not in the main window."""
        dialog = poll("the save dialog", lambda: self.desktop.windows(SAVE_DIALOG_TITLE))[0]
        self.wait_active(dialog, "the save dialog")
        log(f"save dialog {dialog} is up")
        # Its file name field holds the focus; a person selects what it
        # holds and types over it.
        self.desktop.key("ctrl+a")
        self.type_text(name)
        self.key("Return")
        if replace:
            question = poll("the question whether to replace the file",
                            lambda: [w for w in self.desktop.windows(SAVE_DIALOG_TITLE)
                                     if w != dialog])[0]
            self.wait_active(question, "the question")
            self.desktop.screenshot_window(question, f"{self.desktop.name}-replace-question")
            self.key("alt+y")
        poll("the save dialog to close", lambda: not self.desktop.windows(SAVE_DIALOG_TITLE))
        if not then_box:
            self.wait_active(self.window, "the main window")

    def assert_no_other_window(self):
        """No dialog, message or error box is open."""
        for title in (SAVE_DIALOG_TITLE, APP_TITLE):
            if self.desktop.windows(title):
                self.desktop.screenshot_screen(f"{self.desktop.name}-unexpected")
                raise Failure(f"a window {title!r} is open")

    # --- the clipboard -------------------------------------------------------------

    def copy_field(self, control):
        """The text of a field, as a person would take it: select all, copy,
        and paste it elsewhere (here: read the clipboard)."""
        def copy():
            self.click(control)
            self.desktop.key("ctrl+a", "ctrl+c")
        return self._copy(copy, control)

    def _copy(self, copy, what):
        """Runs `copy`, which makes the program take the clipboard; gives
        what it put there."""
        require_tools("xclip")
        sentinel = "(clipboard not yet taken by the program)"

        def clipboard():
            return self.desktop.run("xclip", "-selection", "clipboard", "-o", check=False)
        # xclip keeps the selection until the program takes it over. It
        # takes it in the background, after its first process has ended: on
        # a loaded machine once after the program had, so that the sentinel
        # stayed. The copy waits until the sentinel is there.
        subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=self.desktop.env,
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).communicate(sentinel.encode())
        poll("the clipboard to hold the sentinel", lambda: clipboard() == sentinel)
        copy()

        def taken():
            out = clipboard()
            return None if out == sentinel or out == "" else out
        return poll(f"{what} to be copied", taken)

    # --- the end -----------------------------------------------------------------

    def wait_exit(self, timeout=WAIT):
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.desktop.screenshot_screen(f"{self.desktop.name}-still-running")
            raise Failure(f"the program did not end within {timeout:.0f} s")
        log(f"the program ended with exit code {code}")
        return code

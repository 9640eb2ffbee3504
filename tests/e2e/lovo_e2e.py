"""End-to-end scenarios for Lovo: each runs the built program on an X display
of its own (Xvfb with openbox), sends real X input with xdotool and checks
the files the program wrote.

A scenario is a function taking a Session, registered with @scenario. It
waits on windows, titles and files, never on fixed sleeps where a wait can
be used; every wait has a deadline and fails the scenario when it passes.
"""

import glob
import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import tempfile
import threading
import time

# Deadlines are generous: the machine may be busy, and a wait ends as soon as
# its condition holds.
WAIT = float(os.environ.get("LOVO_E2E_WAIT", "60"))
POLL = 0.05
LSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "lsan.supp")

SCENARIOS = []


class ScenarioFailure(AssertionError):
    pass


class ScenarioSkipped(Exception):
    """Raised by a scenario that cannot check anything with this build."""


def scenario(function=None, *, expected_failure=None, slow=False):
    """Registers a scenario. expected_failure="why" marks one that fails
    today for the reason given; it counts as passed while it fails and as
    failed once it passes (so the mark is taken off with the mend). slow
    ones run beside the others, not in one of the jobs."""

    def register(f):
        f.expected_failure = expected_failure
        f.slow = slow
        SCENARIOS.append(f)
        return f

    return register(function) if function else register


class Config:
    lovo = None  # the program
    dump = None  # lovo-dump
    shots = None  # where screenshots go
    work = None  # where each scenario's temporary folder goes (none: the system's)
    keep = False  # keep the temporary folders


def check(condition, message):
    if not condition:
        raise ScenarioFailure(message)


def wait_until(condition, what, timeout=WAIT):
    """Polls condition() until it answers something true; answers that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise ScenarioFailure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


def tool_env():
    """The environment of the tools that read and make documents and settings."""
    return dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")


class Picture:
    """A grab of a window: 8-bit RGB, width pixels a row."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @staticmethod
    def from_ppm(blob):
        # P6 <width> <height> <maxval> then one whitespace byte and the samples
        fields, at = [], 0
        while len(fields) < 4:
            while blob[at:at + 1].isspace():
                at += 1
            end = at
            while not blob[end:end + 1].isspace():
                end += 1
            fields.append(blob[at:end])
            at = end
        if fields[0] != b"P6" or fields[3] != b"255":
            return None
        width, height = int(fields[1]), int(fields[2])
        data = blob[at + 1:]
        return Picture(width, height, data) if len(data) == width * height * 3 else None

    def rows(self, first, last):
        """Rows first..last-1 as raw bytes."""
        stride = self.width * 3
        return self.data[first * stride:last * stride]

    def crop(self, left, top, right, bottom):
        """The pixels of a box (clipped to the picture) as raw bytes, row after row."""
        left, right = max(0, left), min(self.width, right)
        top, bottom = max(0, top), min(self.height, bottom)
        stride = self.width * 3
        return b"".join(self.data[y * stride + 3 * left:y * stride + 3 * right] for y in range(top, bottom))

    def changed_box(self, other):
        """(left, top, right, bottom) of the pixels that differ, or None when
        both are the same; a picture of another size differs everywhere."""
        if (self.width, self.height) != (other.width, other.height):
            return (0, 0, max(self.width, other.width), max(self.height, other.height))
        stride = self.width * 3
        a, b = self.data, other.data
        rows = [r for r in range(self.height) if a[r * stride:(r + 1) * stride] != b[r * stride:(r + 1) * stride]]
        if not rows:
            return None
        columns = [x for r in rows for x in range(self.width)
                   if a[r * stride + 3 * x:r * stride + 3 * x + 3] != b[r * stride + 3 * x:r * stride + 3 * x + 3]]
        return (min(columns), rows[0], max(columns) + 1, rows[-1] + 1)


def same_but_a_caret(a, b, caret=(4, 40)):
    """Whether two pictures differ at most in a box the size of a caret
    (columns, rows)."""
    box = a.changed_box(b)
    return box is None or (box[2] - box[0] <= caret[0] and box[3] - box[1] <= caret[1])


class Window:
    def __init__(self, session, wid):
        self.session = session
        self.id = wid

    def __repr__(self):
        return f"Window({self.id}, {self.title()!r})"

    def title(self):
        return self.session.x(["xdotool", "getwindowname", str(self.id)], check=False).strip()

    def exists(self):
        return self.session.run(["xdotool", "getwindowname", str(self.id)]).returncode == 0

    def client_geometry(self):
        """(x, y, width, height) of the client area in root coordinates."""
        out = self.session.x(["xwininfo", "-id", str(self.id)])
        values = {}
        for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                          ("width", "Width"), ("height", "Height")):
            m = re.search(rf"^\s*{name}:\s*(-?\d+)", out, re.M)
            check(m, f"xwininfo gave no {name} for {self.id}")
            values[key] = int(m.group(1))
        return values["x"], values["y"], values["width"], values["height"]

    def settled_geometry(self, quiet=0.4):
        """The outer frame once it has not changed for quiet seconds: the
        window manager and the program may still be placing the window."""
        last = [None, time.monotonic()]

        def stable():
            now = self.outer_geometry()
            if now != last[0]:
                last[:] = [now, time.monotonic()]
                return None
            return now if time.monotonic() - last[1] >= quiet else None

        return wait_until(stable, f"the frame of {self.id} to settle")

    def pixels(self):
        """The window's client area as a Picture (None if it cannot be read)."""
        result = subprocess.run(["import", "-display", self.session.display.name, "-window", str(self.id),
                                 "-depth", "8", "ppm:-"], capture_output=True, timeout=WAIT, env=self.session.env())
        return Picture.from_ppm(result.stdout) if result.returncode == 0 and result.stdout else None

    def settled_pixels(self, quiet=0.5, patience=20):
        """Waits until the window's picture has not changed for quiet seconds:
        a busy program may still be laying out and painting a window it has
        shown, and a click on a row that is not yet where it will be is lost.
        A blinking caret is no change. A picture that keeps changing past
        patience seconds is logged and the scenario goes on: what it checks
        next tells whether the window works."""
        last = [None, time.monotonic(), None]
        started = time.monotonic()

        def stable():
            now = self.pixels()
            if now is None or last[0] is None or not same_but_a_caret(now, last[0]):
                last[2] = now.changed_box(last[0]) if now is not None and last[0] is not None else "no picture"
                last[:2] = [now, time.monotonic()]
                return time.monotonic() - started > patience and "gave up"
            return time.monotonic() - last[1] >= quiet

        if wait_until(stable, f"the picture of {self.id} to settle") == "gave up":
            self.session.log(f"the picture of {self.id} still changes after {patience} s (last change: {last[2]})")

    def description(self):
        """This window's entry in Session.describe()."""
        for entry in self.session.describe()["windows"]:
            if entry.get("windowId") == self.id:
                return entry
        raise ScenarioFailure(f"Lovo does not describe window {self.id}")

    def row(self, title=None, index=None, description=None):
        """The visible cell with this title (the first such) or row index,
        from description (a fresh one when none is given)."""
        cells = (description or self.description()).get("cells", [])
        for cell in cells:
            if (title is None or cell["title"] == title) and (index is None or cell["index"] == index):
                return cell
        shown = ", ".join(repr(c["title"]) for c in cells[:20])
        raise ScenarioFailure(f"no visible row {title if title is not None else index!r} in {self.id}; shown: {shown}")

    def row_point(self, title=None, index=None):
        """A point inside the title of a visible row (client coordinates),
        near its start."""
        r = self.row(title, index)["titleRect"]
        return int(r["x"] + min(r["width"] / 2, 30)), int(r["y"] + r["height"] / 2)

    def click_row(self, title=None, index=None, repeat=1):
        self.click(*self.row_point(title, index), repeat=repeat)

    def frame_extents(self):
        """(left, right, top, bottom) decoration sizes the window manager set."""
        out = self.session.x(["xprop", "-id", str(self.id), "_NET_FRAME_EXTENTS"], check=False)
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else None

    def outer_geometry(self):
        """(x, y, width, height) of the whole frame, title bar included, in root coordinates."""
        x, y, w, h = self.client_geometry()
        extents = wait_until(self.frame_extents, f"the frame of {self.id}")
        left, right, top, bottom = extents
        return x - left, y - top, w + left + right, h + top + bottom

    def activate(self):
        s = self.session
        s.x(["xdotool", "windowactivate", "--sync", str(self.id)], timeout=WAIT)
        wait_until(lambda: s.active_window_id() == self.id, f"window {self.id} to become active")
        return self

    def wait_title(self, pattern, timeout=WAIT):
        regex = re.compile(pattern)
        last = [None]

        def matches():
            last[0] = self.title()
            return regex.search(last[0])

        try:
            wait_until(matches, f"the title of {self.id} to match {pattern!r}", timeout)
        except ScenarioFailure as failure:
            raise ScenarioFailure(f"{failure} (title is {last[0]!r})") from None
        return last[0]

    def wait_gone(self, timeout=WAIT):
        wait_until(lambda: self.id not in self.session.window_ids(visible_only=True),
                   f"window {self.id} to close", timeout)

    def move_to(self, x, y):
        """Moves the pointer to (x, y) in client coordinates and waits until it is there."""
        s = self.session
        left, top, _, _ = self.client_geometry()
        s.x(["xdotool", "mousemove", str(left + x), str(top + y)])

        def arrived():
            out = s.x(["xdotool", "getmouselocation", "--shell"])
            values = dict(line.split("=", 1) for line in out.split() if "=" in line)
            return int(values.get("X", -1)) == left + x and int(values.get("Y", -1)) == top + y

        wait_until(arrived, f"the pointer to reach {x},{y} in {self.id}")

    def click(self, x, y, button=1, repeat=1):
        """Clicks (repeat times: 2 for a double click) at (x, y) in client coordinates."""
        self.session.log(f"click {x},{y} x{repeat}")
        self.move_to(x, y)
        self.session.x(["xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button)])

    def drag(self, start, end, steps=12):
        """Presses at start, moves in steps to end, releases (client coordinates)."""
        s = self.session
        s.log(f"drag {start} -> {end}")
        self.move_to(*start)
        s.x(["xdotool", "mousedown", "1"])
        for i in range(1, steps + 1):
            self.move_to(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.03)
        s.x(["xdotool", "mouseup", "1"])


class Display:
    """An Xvfb server with openbox on a display number of its own."""

    def __init__(self, folder, width=1280, height=800):
        self.folder = folder
        self.size = (width, height)
        self.server = None
        self.wm = None
        self.name = None
        self.env = None

    def start(self):
        cookie = secrets.token_hex(16)
        server_auth = os.path.join(self.folder, "server.xauth")
        client_auth = os.path.join(self.folder, "client.xauth")
        subprocess.run(["xauth", "-q", "-f", server_auth, "add", ":0", "MIT-MAGIC-COOKIE-1", cookie], check=True,
                       stderr=subprocess.DEVNULL)
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            # No autorepeat: on a busy machine xdotool may be held up between a
            # key's press and its release long enough for the server to repeat it.
            ["Xvfb", "-displayfd", str(write_end), "-auth", server_auth, "-nolisten", "tcp", "-noreset",
             "-ardelay", "3600000", "-arinterval", "3600000",
             "-screen", "0", f"{self.size[0]}x{self.size[1]}x24"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.folder, "xvfb.log"), "w"),
            start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.server.poll() is not None:
                    raise ScenarioFailure("Xvfb did not start (see xvfb.log)")
                chunk = pipe.read(1)
                if not chunk:
                    raise ScenarioFailure("Xvfb did not start (see xvfb.log)")
                number += chunk
        self.name = ":" + number.decode().strip()
        subprocess.run(["xauth", "-q", "-f", client_auth, "add", self.name, "MIT-MAGIC-COOKIE-1", cookie], check=True,
                       stderr=subprocess.DEVNULL)
        self.env = {"DISPLAY": self.name, "XAUTHORITY": client_auth}
        env = dict(os.environ, **self.env)
        env["HOME"] = self.folder
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(self.folder, "openbox.log"), "w"), start_new_session=True)

        def wm_ready():
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                                 text=True)
            return out.returncode == 0 and "window id" in out.stdout

        wait_until(wm_ready, "openbox to manage the display")

    def stop(self):
        for proc in (self.wm, self.server):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


class Session:
    """One scenario's world: a display, a fresh home and the program."""

    def __init__(self, name):
        self.name = name
        if Config.work:
            os.makedirs(Config.work, exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix=f"{name}-", dir=Config.work)
        self.home = os.path.join(self.folder, "home")
        self.files = os.path.join(self.folder, "files")  # where scenarios keep documents
        for d in (self.home, self.files):
            os.makedirs(d)
        self.display = Display(self.folder)
        self.lovo = None
        self.lovo_log = os.path.join(self.folder, "lovo.log")
        self.describe_dir = os.path.join(self.folder, "describe")
        self.log_lines = []
        self.shot_count = 0
        self.known_windows = set()

    # ---- Plumbing

    def log(self, text):
        self.log_lines.append(f"{time.strftime('%H:%M:%S')} {text}")

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k == "QT_LOGGING_RULES" or not k.startswith(("XDG_", "QT_", "DBUS_", "WAYLAND_", "SESSION_MANAGER", "GTK_"))}
        env.update(self.display.env)
        xdg = {"XDG_CONFIG_HOME": ".config", "XDG_DATA_HOME": ".local/share", "XDG_CACHE_HOME": ".cache",
               "XDG_STATE_HOME": ".local/state", "XDG_RUNTIME_DIR": "runtime"}
        for key, sub in xdg.items():
            path = os.path.join(self.home, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[key] = path
        env["HOME"] = self.home
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_ACCESSIBILITY"] = "0"
        env["NO_AT_BRIDGE"] = "1"
        # No session bus in the scenario's desktop, and none to be started: left unset,
        # the accessibility bridge has the bus library launch one, which can hold the
        # first window back for a minute on a busy machine.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.home, "runtime", "no-session-bus")
        env["QT_STYLE_OVERRIDE"] = "Fusion"
        # A Lovo that quits is checked for leaks, with the suite's suppressions
        # (other libraries' own allocations only): quit() fails on a report.
        env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0:max_malloc_fill_size=0"
        env["LSAN_OPTIONS"] = "suppressions=" + LSAN_SUPPRESSIONS
        env["LOVO_DESCRIBE_DIR"] = self.describe_dir
        return env

    def run(self, argv, timeout=WAIT, **kwargs):
        return subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=timeout, **kwargs)

    def x(self, argv, check=True, timeout=WAIT):
        result = self.run(argv, timeout=timeout)
        if check and result.returncode != 0:
            raise ScenarioFailure(f"{' '.join(argv)} failed: {result.stderr.strip()}")
        return result.stdout

    # ---- The program

    def launch(self, *files, wait_window=True, extra_env=None):
        """Starts Lovo with the files (paths), and the variables of extra_env
        added to its environment, and answers its first window."""
        check(self.lovo is None or self.lovo.poll() is not None, "Lovo is already running")
        self.log(f"launch Lovo {' '.join(files)}" + (f" with {extra_env}" if extra_env else ""))
        # A new client may get the window ids of the one before.
        self.known_windows.clear()
        # Started with SIGUSR1 blocked, Lovo takes a describe signal sent at
        # any moment, even while it is still loading: it unblocks the signal
        # once its handler is in place.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
        try:
            self.lovo = subprocess.Popen([Config.lovo, *files], env=dict(self.env(), **(extra_env or {})), cwd=self.files,
                                         stdout=open(self.lovo_log, "a"), stderr=subprocess.STDOUT,
                                         start_new_session=True)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        if not wait_window:
            return None
        return self.wait_new_window()

    def lovo_output(self):
        try:
            with open(self.lovo_log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def check_no_sanitizer_report(self):
        text = self.lovo_output()
        for marker in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
            check(marker not in text, f"Lovo's output holds a sanitizer report ({marker}); see lovo.log")

    def quit(self, timeout=WAIT):
        """Quits with Ctrl+Q and waits for the program to end with status 0."""
        self.key("ctrl+q")
        try:
            status = self.lovo.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ScenarioFailure("Lovo did not quit after Ctrl+Q") from None
        check(status == 0, f"Lovo quit with status {status}")
        self.check_no_sanitizer_report()

    def wait_exit(self, timeout=WAIT):
        try:
            return self.lovo.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ScenarioFailure("Lovo did not end") from None

    def describe(self, settled=True):
        """What Lovo's windows show, as it describes them on SIGUSR1: for
        each window its title, native id and, for a document window, the
        visible cells (title, frame and title rectangle in window
        coordinates, row index) and how its outline is scrolled. Asked in the
        middle of long work, Lovo leaves the outlines out and says it is busy:
        a settled description is asked again until the work is done."""
        if not settled:
            return self.describe_once()

        def idle():
            described = self.describe_once()
            return None if described.get("busy") else described

        return wait_until(idle, "Lovo to finish the work it is busy with")

    def describe_once(self):
        path = os.path.join(self.describe_dir, "windows.json")
        try:
            os.remove(path)
        except FileNotFoundError:
            pass
        check(self.lovo and self.lovo.poll() is None, "Lovo is not running")
        os.kill(self.lovo.pid, signal.SIGUSR1)

        def written():
            try:
                with open(path) as f:
                    return json.load(f)
            except (FileNotFoundError, ValueError):
                return None

        return wait_until(written, "Lovo to describe its windows")

    def stop(self):
        if self.lovo and self.lovo.poll() is None:
            os.killpg(self.lovo.pid, signal.SIGKILL)
            self.lovo.wait()

    # ---- Windows

    def window_ids(self, pattern=".", visible_only=True):
        argv = ["xdotool", "search"]
        if visible_only:
            argv.append("--onlyvisible")
        argv += ["--pid", str(self.lovo.pid), "--name", pattern] if self.lovo else ["--name", pattern]
        result = self.run(argv)
        return [int(w) for w in result.stdout.split()]

    def top_windows(self):
        """Visible client windows openbox manages, in stacking order (bottom first)."""
        out = self.x(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

    def program_windows(self):
        mine = set(self.window_ids())
        return [w for w in self.top_windows() if w in mine]

    def wait_new_window(self, pattern=None, timeout=WAIT, settle=True):
        """Waits for a top-level window of the program not seen before,
        whose title matches pattern; activates it and answers it. With
        settle, also waits until its picture is still (not for panels,
        whose text fields blink)."""
        regex = re.compile(pattern) if pattern else None

        def fresh():
            for wid in self.program_windows():
                if wid in self.known_windows:
                    continue
                if regex and not regex.search(Window(self, wid).title()):
                    continue
                return wid
            return None

        wid = wait_until(fresh, f"a new window{' titled ' + pattern if pattern else ''}", timeout)
        self.known_windows.add(wid)
        window = Window(self, wid)
        wait_until(window.frame_extents, f"openbox to frame window {wid}")
        window.settled_geometry()
        window.activate()
        if settle:
            window.settled_pixels()
        self.log(f"new window {window}")
        return window

    def window_titled(self, pattern):
        regex = re.compile(pattern)
        for wid in self.program_windows():
            if regex.search(Window(self, wid).title()):
                return Window(self, wid)
        return None

    def popups(self):
        """Visible windows of the program the window manager does not manage (menus, tool tips)."""
        # The three queries are not atomic: a document window opening or
        # closing between them is managed in one list or the other.
        managed = set(self.top_windows())
        visible = self.window_ids(visible_only=True)
        managed.update(self.top_windows())
        return [w for w in visible if w not in managed]

    def wait_popup(self, what="a menu", timeout=WAIT):
        return wait_until(lambda: self.popups(), f"{what} to show", timeout)[0]

    def active_window_id(self):
        result = self.run(["xdotool", "getactivewindow"])
        return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else None

    # ---- Input

    def key(self, *keys, delay=60):
        """Instant taps: each key (or chord, e.g. ctrl+s) pressed and released."""
        self.log("key " + " ".join(keys))
        self.x(["xdotool", "key", "--delay", str(delay), *keys])

    def hold(self, *keys, held=0.12, gap=0.08):
        """Each key (or chord) pressed, held a moment as a person does, released."""
        self.log("hold " + " ".join(keys))
        for k in keys:
            self.x(["xdotool", "keydown", k])
            time.sleep(held)
            self.x(["xdotool", "keyup", k])
            time.sleep(gap)

    def type(self, text, delay=50):
        self.log(f"type {text!r}")
        self.x(["xdotool", "type", "--delay", str(delay), "--", text], timeout=WAIT + len(text) * delay / 1000)

    def choose(self, menu, *keys):
        """Opens a menu of the menu bar with its Alt chord (e.g. alt+v),
        presses keys in it and waits until no menu shows."""
        self.key(menu)
        self.wait_popup(f"the menu of {menu}")
        self.key(*keys)
        wait_until(lambda: not self.popups(), f"the menu of {menu} to close")

    def clipboard(self):
        """The text on the clipboard ("" when none)."""
        return self.run(["xclip", "-o", "-selection", "clipboard"]).stdout

    def set_clipboard(self, text):
        """Puts text on the clipboard, as another program does."""
        xclip = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE, env=self.env(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xclip.communicate(text.encode())
        wait_until(lambda: self.clipboard() == text, "the clipboard to take the text")

    def field_text(self):
        """The text of the focused text field, which holds some: copied with
        Ctrl+A, Ctrl+C over a mark put on the clipboard first."""
        mark = "\u2400"
        self.set_clipboard(mark)
        self.key("ctrl+a", "ctrl+c")
        return wait_until(lambda: (text := self.clipboard()) != mark and text, "the field's text on the clipboard")

    # ---- Files

    def path(self, name):
        return os.path.join(self.files, name)

    def copy_fixture(self, source, name=None):
        target = self.path(name or os.path.basename(source))
        shutil.copyfile(source, target)
        return target

    def wait_file(self, path, newer_than=None, timeout=WAIT):
        """Waits until path exists (and has changed since newer_than, an
        os.stat result) and has stopped changing."""

        def settled():
            try:
                st = os.stat(path)
            except FileNotFoundError:
                return None
            if newer_than and (st.st_mtime_ns, st.st_size, st.st_ino) == (
                    newer_than.st_mtime_ns, newer_than.st_size, newer_than.st_ino):
                return None
            time.sleep(POLL)
            try:
                again = os.stat(path)
            except FileNotFoundError:
                return None
            return again if (again.st_mtime_ns, again.st_size) == (st.st_mtime_ns, st.st_size) else None

        return wait_until(settled, f"{os.path.basename(path)} to be written", timeout)

    def save(self, path):
        """Saves the active window's document, which has a file (Ctrl+S), and
        waits until path has been written anew."""
        before = os.stat(path)
        self.key("ctrl+s")
        self.wait_file(path, newer_than=before)

    def dump(self, path, *keys, fonts=False, checks=False, labels=False):
        argv = [Config.dump] + (["--fonts"] if fonts else []) + (["--checks"] if checks else []) \
            + (["--labels"] if labels else [])
        for k in keys:
            argv += ["--key", k]
        result = subprocess.run(argv + [path], capture_output=True, text=True, timeout=WAIT,
                                env=tool_env())
        check(result.returncode == 0, f"lovo-dump {path} failed: {result.stderr.strip()}")
        return result.stdout

    def make_outline(self, name, text):
        """Writes a document holding the outline text (as lovo-dump prints
        it; common indentation ignored) into the scenario's folder."""
        import textwrap
        path = self.path(name)
        result = subprocess.run([Config.dump, "--make", path], input=textwrap.dedent(text).strip("\n") + "\n",
                                capture_output=True, text=True, timeout=WAIT, env=tool_env())
        check(result.returncode == 0, f"lovo-dump --make {name} failed: {result.stderr.strip()}")
        return path

    def launch_outline(self, name, text):
        """Makes a document holding the outline text (as make_outline), launches
        Lovo on it and waits until its window is still: answers (path, window)."""
        path = self.make_outline(name, text)
        window = self.launch(path)
        window.wait_title("^" + re.escape(os.path.splitext(name)[0]))
        window.settled_pixels()
        return path, window

    def check_outline(self, path, expected):
        """The outline in path, as lovo-dump prints it, is expected (a text
        block; common indentation and surrounding blank lines ignored)."""
        import textwrap
        want = textwrap.dedent(expected).strip("\n")
        got = self.dump(path).rstrip("\n")
        if got != want:
            raise ScenarioFailure(f"{os.path.basename(path)} holds\n{got}\n--- expected\n{want}")

    # ---- Pictures

    def screenshot(self, label):
        self.shot_count += 1
        name = f"{self.name}-{self.shot_count:02d}-{label}.png"
        os.makedirs(Config.shots, exist_ok=True)
        target = os.path.join(Config.shots, name)
        result = self.run(["import", "-display", self.display.name, "-window", "root", target])
        if result.returncode == 0:
            self.log(f"screenshot {target}")
        else:
            self.log(f"screenshot failed: {result.stderr.strip()}")
        return target

    # ---- Life

    def __enter__(self):
        self.display.start()
        return self

    def __exit__(self, *exc):
        try:
            if exc[0] is not None:
                self.screenshot("failed")
        finally:
            self.stop()
            self.display.stop()
            if not Config.keep and exc[0] is None:
                shutil.rmtree(self.folder, ignore_errors=True)
        return False


# ---- What scenarios share about Lovo's windows

# The first row of a fresh document window (client coordinates): below the
# menu bar, toolbar and tab bar, inside the title cell.
FIRST_ROW = (60, 122)
# The tab bar's add button in a window of the first size: a new item in a tab.
TAB_BAR_ADD = (601, 94)


def save_through_panel(session, path):
    """Answers the save panel that Save of an untitled document opens:
    types the whole path into its name field and presses Return."""
    panel = session.wait_new_window(r"^Save$", settle=False)
    session.key("ctrl+a")
    session.type(path)
    session.key("Return")
    panel.wait_gone()
    return session.wait_file(path)


def described(s, predicate, what):
    """The description of the first of the program's windows for which predicate holds: keys
    sent just before may still be on their way to Lovo when it is first described."""
    def found():
        for window in s.describe()["windows"]:
            if predicate(window):
                return window
        return None
    return wait_until(found, what)


def described_window(s, key, showing=lambda window: True):
    """The description of the program's window that has key (an alert's buttons, a panel's folder),
    once it satisfies showing."""
    return described(s, lambda window: key in window and showing(window), f"a window described with {key!r}")


def append_to_row(s, window, title, added):
    """Types added at the end of a row's title and leaves the editor."""
    window.click_row(title, repeat=2)
    s.key("End")
    s.type(added)
    s.key("Escape")


def autosave_files(s):
    """The files in the autosave folder of the scenario's home."""
    found = []
    for folder, _, names in os.walk(s.home):  # glob skips the hidden .local
        if os.path.basename(folder) == "Autosave Information":
            found += [os.path.join(folder, n) for n in names if not n.startswith(".")]  # not a file being written
    return found


def take_every_damaged_name(path):
    """Makes a file of each name a damaged state file at path could be set aside as."""
    for n in range(1, 101):
        with open(path + (".damaged" if n == 1 else f".damaged-{n}"), "w") as f:
            f.write("taken\n")


def launch_past_the_launch_alert(s, path, says, window):
    """Launches Lovo with path: its one launch alert, which holds the document's window back,
    must say `says` (read in Lovo's output); Return answers it. Answers the document window,
    found by the title pattern window."""
    s.launch(path, wait_window=False)
    s.wait_new_window(r"^Lovo$")
    s.screenshot("launch-alert")
    wait_until(lambda: says in s.lovo_output() or None, f"the launch to say {says!r}")
    s.key("Return")
    return s.wait_new_window(window)


def settings_file(s):
    """The settings file of the session's home (where Lovo makes it when there is none yet)."""
    files = glob.glob(os.path.join(s.home, ".config", "**", "*.defaults"), recursive=True)
    check(len(files) <= 1, f"one settings file expected under the home, found {files}")
    return files[0] if files else os.path.join(s.home, ".config", "Lovo", "Lovo.defaults")


def stored_settings(path):
    """The settings file path as a dict ({} when there is none)."""
    if not os.path.exists(path):
        return {}
    result = subprocess.run([Config.dump, "--defaults", path], capture_output=True, text=True, timeout=WAIT,
                            env=tool_env())
    check(result.returncode == 0, f"lovo-dump --defaults failed: {result.stderr.strip()}")
    return json.loads(result.stdout)


def store_settings(path, values):
    """Sets the keys of values in the settings file path, the others kept."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    result = subprocess.run([Config.dump, "--set-defaults", path], input=json.dumps(values), capture_output=True,
                            text=True, timeout=WAIT, env=tool_env())
    check(result.returncode == 0, f"lovo-dump --set-defaults failed: {result.stderr.strip()}")


def number_label(window, title):
    """The pixels left of a row's title (raw RGB): where its number shows."""
    cell = window.row(title)
    frame, text = cell["frame"], cell["titleRect"]
    picture = wait_until(window.pixels, "the document window's picture")
    return picture.crop(int(frame["x"]), int(frame["y"]), int(text["x"]), int(frame["y"] + frame["height"]))

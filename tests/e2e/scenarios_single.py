"""One Lovo per user: a later launch (from a shell, or from a file manager
running the desktop entry's command) hands its files to the running Lovo,
which opens them, and ends with status 0; an empty later launch brings a
window to the front.

Lovo runs here without LOVO_DESCRIBE_DIR: a described (or snapshot) run
keeps to itself and takes no later launches. Windows are found by their
titles and the process that owns them."""

import fcntl
import hashlib
import os
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import time

from lovo_e2e import WAIT, Config, Display, ScenarioFailure, ScenarioSkipped, Window, check, scenario, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
# What a user's shell or file manager passes: no diagnostic folder.
SERVING = {"LOVO_DESCRIBE_DIR": ""}


def serving_env(s):
    return dict(s.env(), **SERVING)


def launch_serving(s, *files):
    """Starts the first Lovo, which takes later launches; answers its first window."""
    return s.launch(*files, extra_env=SERVING)


def launch_serving_with(s, env, *files):
    """Starts the first Lovo with these variables too; answers its first window."""
    return s.launch(*files, extra_env=dict(SERVING, **env))


def start_later(s, *files, cwd=None, logged=False):
    """Starts a later launch; logged: its output goes to Lovo's log (one that may run on
    writes a lot there), otherwise it is read when it ends."""
    s.log(f"later launch Lovo {' '.join(files)}")
    output = open(s.lovo_log, "a") if logged else subprocess.PIPE
    return subprocess.Popen([Config.lovo, *files], env=serving_env(s), cwd=cwd or s.files, stdout=output,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)


def finish_later(s, later):
    """Waits for a later launch to end: answers its status and output."""
    try:
        output, _ = later.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        os.killpg(later.pid, signal.SIGKILL)
        later.communicate()
        raise ScenarioFailure("the later launch did not end: it runs as a Lovo of its own") from None
    output = output or ""
    for marker in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
        check(marker not in output, f"the later launch's output holds a sanitizer report:\n{output[-3000:]}")
    return later.returncode, output


def later_launch(s, *files, cwd=None):
    return finish_later(s, start_later(s, *files, cwd=cwd))


def windows_of(s, pid, pattern="."):
    """The visible windows of process pid whose title matches pattern."""
    # By the process alone: given a name too, xdotool answers windows that match either.
    found = s.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)]).stdout.split()
    regex = re.compile(pattern)
    return [w for w in (Window(s, int(wid)) for wid in found) if regex.search(w.title())]


def failing_later_launch(s, *files, shot, timeout=WAIT):
    """A later launch that cannot hand its files over: it says why in a window of its own,
    which is answered with Return. Answers its status and output."""
    later = start_later(s, *files)
    try:
        alert = wait_until(lambda: (windows_of(s, later.pid, "^Lovo$") or [None])[0], "the later launch's window",
                           timeout)
        wait_until(alert.frame_extents, "openbox to frame the later launch's window")
        alert.settled_pixels()
        s.screenshot(shot)
        check(later.poll() is None, "the later launch ended before its window was answered")
        alert.activate()
        s.key("Return")
    except BaseException:
        os.killpg(later.pid, signal.SIGKILL)
        later.communicate()
        raise
    return finish_later(s, later)


def window_pids(s):
    """The process of each visible window on the scenario's display that has a title."""
    ids = s.run(["xdotool", "search", "--onlyvisible", "--name", "."]).stdout.split()
    pids = {}
    for wid in ids:
        result = s.run(["xdotool", "getwindowpid", wid])
        if result.returncode == 0 and result.stdout.strip():
            pids[int(wid)] = int(result.stdout)
    return pids


def check_one_process(s):
    others = {wid: pid for wid, pid in window_pids(s).items() if pid != s.lovo.pid}
    check(not others, f"windows of another process than the running Lovo ({s.lovo.pid}): {others}")


def program_titles(s):
    """The titles of the running Lovo's own windows."""
    return sorted(Window(s, wid).title() for wid, pid in window_pids(s).items() if pid == s.lovo.pid)


def above(s, upper, lower):
    """Whether window upper is stacked above window lower."""
    stack = s.top_windows()
    return upper in stack and lower in stack and stack.index(upper) > stack.index(lower)


@scenario
def a_later_launch_opens_its_file_in_the_running_lovo(s):
    s.make_outline("a.plovo", "Alpha")
    os.makedirs(s.path("elsewhere"))
    s.make_outline(os.path.join("elsewhere", "b.plovo"), "Beta")
    first = launch_serving(s, "a.plovo")
    first.wait_title("^a")

    # A relative name is taken against the later launch's own folder.
    status, output = later_launch(s, "b.plovo", cwd=s.path("elsewhere"))
    check(status == 0, f"the later launch ends with status 0, not {status}: {output}")
    b = wait_until(lambda: s.window_titled("^b"), "b's window")
    check_one_process(s)
    wait_until(lambda: s.active_window_id() == b.id, "b's window to be the active one")
    check_one_process(s)
    s.screenshot("b-opened-in-the-running-lovo")

    # A file already open: its window comes to the front, nothing opens twice.
    status, output = later_launch(s, "a.plovo")
    check(status == 0, f"status {status}: {output}")
    wait_until(lambda: s.active_window_id() == first.id, "a's window to come to the front")
    check(program_titles(s) == ["a", "b"], f"no document opened twice: {program_titles(s)}")

    # A file that does not open: the running Lovo says so, the later launch ends with status 1.
    later = start_later(s, "missing.plovo")
    alert = s.wait_new_window(r"^Lovo$", settle=False)
    s.screenshot("missing-file-alert")
    s.key("Return")
    alert.wait_gone()
    status, output = finish_later(s, later)
    check(status == 1, f"a launch whose file does not open ends with status 1, not {status}: {output}")
    check(program_titles(s) == ["a", "b"], f"{program_titles(s)}")
    first.activate()
    s.quit()


def launches_at_the_same_moment_end_with_one_lovo(s, count):
    names = ["a"] + [f"b{number}" for number in range(1, count)]
    for name in names:
        s.make_outline(f"{name}.plovo", name)
    s.known_windows.clear()
    started = time.monotonic()
    launches = [start_later(s, f"{name}.plovo", logged=True) for name in names]
    try:
        wait_until(lambda: sum(p.poll() is not None for p in launches) >= count - 1,
                   f"{count - 1} of the {count} launches to end")
        ended = [p for p in launches if p.poll() is not None]
        check(len(ended) == count - 1, f"one launch goes on as the one Lovo: {len(ended)} of {count} ended")
        for launch in ended:
            status, output = finish_later(s, launch)
            check(status == 0, f"a launch that handed over ends with status 0, not {status}: {output}")
        s.lovo = next(p for p in launches if p not in ended)
    finally:
        for launch in launches:
            if launch is not s.lovo and launch.poll() is None:
                os.killpg(launch.pid, signal.SIGKILL)
                launch.wait()
    in_the_one_lovo(s, sorted(names), f"all {count} documents in the one Lovo")
    took = time.monotonic() - started
    # No alert ("Lovo ended while reopening"), no document twice.
    check(program_titles(s) == sorted(names), f"each document shows once: {program_titles(s)}")
    s.log(f"{count} launches at once: one Lovo, every file open once, in {took:.2f} s")
    print(f"    {count} launches at once: one Lovo, every file open once, in {took:.2f} s", flush=True)
    s.screenshot(f"{count}-launches-one-lovo")
    s.window_titled("^a").activate()
    s.quit()


@scenario
def two_launches_at_the_same_moment_end_with_one_lovo(s):
    launches_at_the_same_moment_end_with_one_lovo(s, 2)


@scenario
def four_launches_at_the_same_moment_end_with_one_lovo(s):
    launches_at_the_same_moment_end_with_one_lovo(s, 4)


@scenario
def eight_launches_at_the_same_moment_end_with_one_lovo(s):
    launches_at_the_same_moment_end_with_one_lovo(s, 8)


@scenario
def a_killed_lovo_leaves_nothing_that_stops_the_next_launch(s):
    s.make_outline("a.plovo", "Alpha")
    s.make_outline("b.plovo", "Beta")
    launch_serving(s, "a.plovo")
    socket = os.path.join(s.home, "runtime", "org.lovo.Lovo.socket")
    check(os.path.exists(socket), "the running Lovo listens in the runtime folder")
    killed = s.lovo.pid
    os.killpg(s.lovo.pid, signal.SIGKILL)
    s.lovo.wait()
    check(os.path.exists(socket), "a killed Lovo leaves its socket")

    window = launch_serving(s, "b.plovo")
    window.wait_title("^b")
    check(s.lovo.pid != killed, "a new Lovo runs")
    # It listens in the killed one's place: the next launch hands its file over.
    status, output = later_launch(s, "a.plovo")
    check(status == 0, f"status {status}: {output}")
    s.wait_new_window("^a")
    check_one_process(s)
    s.screenshot("after-the-kill")
    s.quit()


@scenario
def an_empty_later_launch_brings_a_window_forward_and_opens_nothing(s):
    if not shutil.which("xmessage"):
        raise ScenarioSkipped("xmessage (x11-utils) is missing")
    s.make_outline("a.plovo", "Alpha")
    window = launch_serving(s, "a.plovo")
    window.wait_title("^a")
    # Another program's window in front, and active.
    other = subprocess.Popen(["xmessage", "-name", "another", "-geometry", "500x300+100+100", "Another program"], env=s.env(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        def other_window():
            found = s.run(["xdotool", "search", "--onlyvisible", "--classname", "another"]).stdout.split()
            return int(found[0]) if found else None

        wid = wait_until(other_window, "the other program's window")
        s.x(["xdotool", "windowactivate", "--sync", str(wid)])
        wait_until(lambda: s.active_window_id() == wid, "the other program's window to be active")
        s.screenshot("another-program-in-front")

        status, output = later_launch(s)
        check(status == 0, f"status {status}: {output}")
        wait_until(lambda: s.active_window_id() == window.id, "Lovo's window to come to the front")
        wait_until(lambda: above(s, window.id, wid), "Lovo's window to be above the other program's")
        check(program_titles(s) == ["a"], f"no untitled document opens beside a: {program_titles(s)}")
        s.screenshot("lovo-in-front")

        # Minimized, it comes back.
        s.x(["xdotool", "windowminimize", "--sync", str(window.id)])
        s.x(["xdotool", "windowactivate", "--sync", str(wid)])
        status, output = later_launch(s)
        check(status == 0, f"status {status}: {output}")
        wait_until(lambda: s.active_window_id() == window.id, "the minimized window to come back in front")
        check(program_titles(s) == ["a"], f"{program_titles(s)}")
    finally:
        other.kill()
        other.wait()
    s.quit()


@scenario
def files_opened_from_the_desktop_entry_open_in_the_running_lovo(s):
    """The file manager's way: the desktop entry's Exec command with the files (%F)."""
    applications = os.path.join(s.home, ".local", "share", "applications")
    os.makedirs(applications, exist_ok=True)
    entry = os.path.join(applications, "org.lovo.Lovo.desktop")
    desktop = os.path.join(SOURCE, "resources", "desktop")
    subprocess.run(["cmake", f"-DTEMPLATE={desktop}/org.lovo.Lovo.desktop.in", f"-DOUTPUT={entry}",
                    f"-DPROGRAM={Config.lovo}", "-P", f"{desktop}/WriteEntry.cmake"], check=True, capture_output=True)
    s.make_outline("a.plovo", "Alpha")
    s.make_outline("b c.plovo", "Beta")
    s.make_outline("c.plovo", "Gamma")
    launch_serving(s, "a.plovo")

    files = [s.path("b c.plovo"), s.path("c.plovo")]
    if shutil.which("gio"):
        # As a file manager launches it (gio runs the entry's Exec with the files for %F).
        # What it starts writes to Lovo's log (checked for sanitizer reports at the quit).
        with open(s.lovo_log, "a") as log:
            result = subprocess.run(["gio", "launch", entry, *files], env=serving_env(s), stdout=log,
                                    stderr=subprocess.STDOUT, timeout=WAIT)
        check(result.returncode == 0, f"gio launch ended with status {result.returncode}")
    else:
        with open(entry) as f:
            line = next(l for l in f if l.startswith("Exec="))[len("Exec="):].strip()
        words = [w for w in line.split(" ") if w != "%F"]
        status, output = finish_later(s, subprocess.Popen(words + files, env=serving_env(s), cwd=s.files,
                                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
        check(status == 0, f"status {status}: {output}")
    in_the_one_lovo(s, ["a", "b c", "c"], "both files in the running Lovo")

    # The launched command ends once the running Lovo has them.
    def launcher_gone():
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if s.path("c.plovo").encode() in f.read():
                        return False
            except OSError:
                pass
        return True

    wait_until(launcher_gone, "the launched command to end")
    s.screenshot("opened-from-the-desktop-entry")
    quit_from_a(s)


@scenario
def a_launch_on_another_display_of_the_user_hands_over_to_the_running_lovo(s):
    """One Lovo per user, whatever the display: the documents open where it shows its windows."""
    s.make_outline("a.plovo", "Alpha")
    s.make_outline("b.plovo", "Beta")
    launch_serving(s, "a.plovo")
    folder = os.path.join(s.folder, "second-display")
    os.makedirs(folder)
    second = Display(folder)
    second.start()
    try:
        later = subprocess.Popen([Config.lovo, "b.plovo"], env=dict(serving_env(s), **second.env), cwd=s.files,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
        status, output = finish_later(s, later)
        check(status == 0, f"status {status}: {output}")
        check(f"Lovo already runs on the display xcb {s.display.name}; the files open there." in output,
              f"the launch says where the files open: {output}")
        in_the_one_lovo(s, ["a", "b"], "b's window beside a's")
        shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True,
                               env=dict(os.environ, **second.env))
        check(not shown.stdout.split(), f"windows on the second display: {shown.stdout.split()}")
    finally:
        second.stop()
    s.screenshot("opened-from-another-display")
    quit_from_a(s)


def lock_held(lock):
    """Whether some process holds the lock file now at that name."""
    try:
        fd = os.open(lock, os.O_RDONLY | os.O_NOFOLLOW)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


def in_the_one_lovo(s, titles, what):
    """The running Lovo comes to show these documents, and it is the only Lovo."""
    wait_until(lambda: program_titles(s) == titles, what)
    check_one_process(s)


def quit_from_a(s):
    """Quits the one Lovo from a's window, the first one opened."""
    s.window_titled("^a").activate()
    s.quit()


def lovo_descriptors(s):
    """How many descriptors the running Lovo holds."""
    return len(os.listdir(f"/proc/{s.lovo.pid}/fd"))


def connected(address):
    """A connection of the user's own to the running Lovo at address, or None while its
    queue is full (once more shortly)."""
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.settimeout(WAIT)
    try:
        connection.connect(address)
        return connection
    except BlockingIOError:
        connection.close()
        return None


def runtime_names(s):
    runtime = os.path.join(s.home, "runtime")
    return os.path.join(runtime, "org.lovo.Lovo.socket"), os.path.join(runtime, "org.lovo.Lovo.lock")


def hands_over(s, name, titles, what):
    """A later launch of name.plovo ends with status 0 and name opens in the running Lovo, beside titles."""
    status, output = later_launch(s, f"{name}.plovo")
    check(status == 0, f"{what}: the later launch ends with status 0, not {status}: {output}")
    titles.append(name)
    in_the_one_lovo(s, sorted(titles), f"{name} in the running Lovo ({what})")


@scenario
def whatever_becomes_of_the_socket_or_the_lock_later_launches_reach_the_one_lovo(s):
    """The socket's name or the lock file lost while Lovo runs (a cleaner of the temporary
    folder, the user): the running Lovo makes its socket again, and the next launch hands
    its file over to it."""
    socket_path, lock = runtime_names(s)
    s.make_outline("a.plovo", "Alpha")
    with open(s.path("a.plovo"), "rb") as f:
        alpha = f.read()

    def listening_at_its_name():
        try:
            return stat.S_ISSOCK(os.lstat(socket_path).st_mode)
        except FileNotFoundError:
            return False

    def gone():
        # The running Lovo makes its socket again at its next look, which a launch that
        # reached it through the other name does not wait for.
        wait_until(listening_at_its_name, "the running Lovo to listen at its socket's name again")
        os.unlink(socket_path)

    def replace(make):
        return lambda: (gone(), make())

    def held_again():
        wait_until(lambda: lock_held(lock), "the running Lovo to hold the lock at its name again")

    rows = [
        ("the socket removed", gone),
        ("the socket replaced by a file", replace(lambda: open(socket_path, "w").close())),
        ("the socket replaced by a pipe", replace(lambda: os.mkfifo(socket_path, 0o600))),
        ("the socket replaced by a link to a document", replace(lambda: os.symlink(s.path("a.plovo"), socket_path))),
        ("the lock removed", lambda: os.unlink(lock)),
        # Before the running Lovo's next look: it is reached at a name no file removal takes away.
        ("the socket and the lock removed together", lambda: (held_again(), gone(), os.unlink(lock))),
        ("the runtime folder removed and made again",
         lambda: (shutil.rmtree(os.path.dirname(socket_path)), os.mkdir(os.path.dirname(socket_path), 0o700))),
        ("a folder at the lock's name", lambda: (held_again(), os.unlink(lock), os.mkdir(lock, 0o700))),
    ]
    launch_serving(s, "a.plovo").wait_title("^a")
    titles = ["a"]
    for number, (what, happen) in enumerate(rows, 1):
        s.log(what)
        s.make_outline(f"b{number}.plovo", what)
        happen()
        hands_over(s, f"b{number}", titles, what)
    with open(s.path("a.plovo"), "rb") as f:
        check(f.read() == alpha, "a.plovo was written through the link")
    s.screenshot("each-launch-in-the-one-lovo")
    # Once the folder at the lock's name goes, the running Lovo holds the lock at its name
    # again at its next look.
    os.rmdir(lock)
    wait_until(lambda: lock_held(lock), "the running Lovo to hold the lock at its name again")

    # A folder at the socket's name cannot be replaced: the launch reaches the running Lovo all the same.
    gone()
    os.mkdir(socket_path, 0o700)
    s.make_outline("c.plovo", "Gamma")
    s.make_outline("d.plovo", "Delta")
    hands_over(s, "c", titles, "a folder at the socket's name")
    os.rmdir(socket_path)
    wait_until(lambda: os.path.exists(socket_path), "the running Lovo to listen at its socket again")
    hands_over(s, "d", titles, "the folder removed")
    quit_from_a(s)


@scenario
def a_folder_at_the_sockets_name_leaves_one_lovo_that_later_launches_reach(s):
    socket_path, _ = runtime_names(s)
    os.makedirs(os.path.dirname(socket_path), mode=0o700, exist_ok=True)
    os.mkdir(socket_path, 0o700)
    s.make_outline("a.plovo", "Alpha")
    s.make_outline("b.plovo", "Beta")
    s.make_outline("c.plovo", "Gamma")
    launch_serving(s, "a.plovo").wait_title("^a")
    titles = ["a"]
    hands_over(s, "b", titles, "a folder at the socket's name")
    check("later launches cannot reach this Lovo" not in s.lovo_output(),
          f"the running Lovo says later launches cannot reach it, though they do: {s.lovo_output()[-2000:]}")
    s.screenshot("one-lovo-beside-a-folder")

    # Once the folder goes, the running Lovo listens there.
    os.rmdir(socket_path)
    wait_until(lambda: os.path.exists(socket_path), "the running Lovo to listen at its socket")
    hands_over(s, "c", titles, "the folder removed")
    s.screenshot("c-opened-once-the-folder-went")
    quit_from_a(s)


@scenario
def a_flood_of_connections_keeps_the_running_lovo_bounded_and_a_later_launch_is_served(s):
    """A runaway script of the user's opens connections to the running Lovo that send nothing,
    or half a request: Lovo holds a bounded number of them, and a later launch still opens its file."""
    socket_path, _ = runtime_names(s)
    s.make_outline("a.plovo", "Alpha")
    s.make_outline("b.plovo", "Beta")
    launch_serving(s, "a.plovo").wait_title("^a")

    before = lovo_descriptors(s)
    # A header announcing the largest request, and a part of its body.
    half = b"LOVO\x01O" + (16 << 20).to_bytes(4, "big") + b"p" * 65536
    # The scenario's folder may be too deep for a socket address: reached through a descriptor.
    folder = os.open(os.path.dirname(socket_path), os.O_RDONLY | os.O_DIRECTORY)
    address = f"/proc/self/fd/{folder}/{os.path.basename(socket_path)}"
    flood = []

    try:
        for number in range(400):
            connection = wait_until(lambda: connected(address), "room in the running Lovo's queue")
            flood.append(connection)
            if number % 2:
                try:
                    connection.sendall(half)
                except OSError:
                    pass  # dropped by Lovo: that is for it to choose
        status, output = later_launch(s, "b.plovo")
        check(status == 0, f"the later launch ends with status 0, not {status}: {output}")
        in_the_one_lovo(s, ["a", "b"], "b in the running Lovo")
        held = lovo_descriptors(s) - before
        check(held <= 48, f"with 400 connections open, Lovo holds {held} more descriptors")
        s.screenshot("b-opened-through-the-flood")
    finally:
        for connection in flood:
            connection.close()
        os.close(folder)
    quit_from_a(s)


# Descriptors below Lovo's limit that connections never take (Server::ReservedDescriptors).
RESERVED_DESCRIPTORS = 16


@scenario
def near_its_descriptor_limit_idle_connections_leave_lovo_room_and_a_later_launch_opens_its_file(s):
    """The running Lovo held to a low limit on open files (prlimit) while the user's own
    processes keep idle connections at its name: a later launch still opens its file, and
    Lovo goes on as before."""
    socket_path, _ = runtime_names(s)
    s.make_outline("a.plovo", "Alpha")
    s.make_outline("b.plovo", "Beta")
    launch_serving(s, "a.plovo").wait_title("^a")

    # A few descriptors beyond the reserve; the limit is its hard one too, so nothing raises it.
    limit = lovo_descriptors(s) + RESERVED_DESCRIPTORS + 4
    subprocess.run(["prlimit", f"--pid={s.lovo.pid}", f"--nofile={limit}:{limit}"], check=True)
    folder = os.open(os.path.dirname(socket_path), os.O_RDONLY | os.O_DIRECTORY)
    address = f"/proc/self/fd/{folder}/{os.path.basename(socket_path)}"
    idle = []

    try:
        for _ in range(40):
            idle.append(wait_until(lambda: connected(address), "room in the running Lovo's queue"))
        status, output = later_launch(s, "b.plovo")
        check(status == 0, f"the later launch ends with status 0, not {status}: {output}")
        in_the_one_lovo(s, ["a", "b"], "b in the running Lovo")
        held = lovo_descriptors(s)
        check(held <= limit - RESERVED_DESCRIPTORS // 2,
              f"with 40 idle connections at its name, Lovo holds {held} descriptors of {limit}")
        s.screenshot("b-opened-near-the-descriptor-limit")
    finally:
        for connection in idle:
            connection.close()
        os.close(folder)
    quit_from_a(s)


@scenario
def lovo_raises_its_limit_on_open_files_and_the_browser_it_starts_gets_the_one_it_started_with(s):
    """Started with a soft limit on open files below its hard one, Lovo runs at the hard
    limit; the browser that Help > Lovo Home Page starts gets the soft limit Lovo started with."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    starting = 1024
    if hard == resource.RLIM_INFINITY or hard <= starting:
        raise ScenarioSkipped(f"the hard limit ({hard}) leaves nothing to raise")
    # A browser of the user's: it says what it was started with.
    tools = s.path("tools")
    os.makedirs(tools)
    said = s.path("browser-limit")
    browser = os.path.join(tools, "xdg-open")
    with open(browser, "w") as f:
        f.write(f"#!/bin/sh\nulimit -Sn > '{said}.tmp' && mv '{said}.tmp' '{said}'\n")
    os.chmod(browser, 0o755)
    s.make_outline("a.plovo", "Alpha")
    resource.setrlimit(resource.RLIMIT_NOFILE, (starting, hard))
    try:
        first = launch_serving_with(s, {"PATH": tools + ":" + os.environ.get("PATH", ""), "BROWSER": ""}, "a.plovo")
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    first.wait_title("^a")
    with open(f"/proc/{s.lovo.pid}/limits") as f:
        line = next(line for line in f if line.startswith("Max open files"))
    running = line.split()[3]
    check(running == str(hard), f"Lovo runs with a soft limit of {running} open files, not its hard one ({hard})")

    first.activate()
    s.choose("alt+h", "Return")  # Help > Lovo Home Page
    wait_until(lambda: os.path.exists(said), "the browser to be started")
    with open(said) as f:
        given = f.read().strip()
    check(given == str(starting), f"the browser was started with a soft limit of {given}, not {starting}")
    s.screenshot("after-the-home-page-was-asked-for")
    s.quit()


@scenario
def a_later_launch_beside_a_stopped_lovo_says_so_in_a_window_and_the_file_opens_once_it_goes_on(s):
    s.make_outline("a.plovo", "Alpha")
    s.make_outline("b.plovo", "Beta")
    first = launch_serving(s, "a.plovo")
    first.wait_title("^a")
    running = s.lovo.pid
    os.kill(running, signal.SIGSTOP)
    try:
        # What a double-click in a file manager runs: it says at once, in a window of its own,
        # that the running Lovo is stopped.
        status, output = failing_later_launch(s, "b.plovo", shot="the-running-lovo-is-stopped")
        check(status == 1, f"the later launch ends with status 1, not {status}: {output}")
        check(f"(process {running}) is stopped" in output, f"standard error names the process: {output}")
        check(program_titles(s) == ["a"], f"nothing opened in the stopped Lovo: {program_titles(s)}")
    finally:
        os.kill(running, signal.SIGCONT)
    # Once it goes on, the file the user asked for opens there.
    in_the_one_lovo(s, ["a", "b"], "b to open in the running Lovo once it goes on")
    s.screenshot("b-opened-once-the-lovo-went-on")
    quit_from_a(s)


@scenario
def a_later_launch_while_the_first_lovo_shows_its_launch_alert_is_served_once_it_is_answered(s):
    s.make_outline("a.plovo", "Alpha")
    s.make_outline("b.plovo", "Beta")
    # The first launch names a file that is missing: its alert is up while it is still starting.
    launch_alert = s.launch("missing.plovo", "a.plovo", extra_env=SERVING)
    check(launch_alert.title() == "Lovo", f"the launch's alert comes first: {launch_alert}")
    later = start_later(s, "b.plovo")
    # The later launch has been told that its request is taken: it waits without a window.
    s.screenshot("launch-alert-with-a-later-launch-waiting")
    check(later.poll() is None, "the later launch ended while the first one was starting")
    check(not windows_of(s, later.pid), "the later launch shows a window while its request waits")
    launch_alert.activate()
    s.key("Return")
    launch_alert.wait_gone()
    status, output = finish_later(s, later)
    check(status == 0, f"the later launch ends with status 0 once its file opens, not {status}: {output}")
    in_the_one_lovo(s, ["a", "b"], "both documents in the one Lovo")
    s.screenshot("both-opened-after-the-launch-alert")
    quit_from_a(s)


@scenario(slow=True)
def a_later_launch_that_hears_nothing_says_so_after_thirty_seconds(s):
    """A Lovo hung on its main thread (a stalled mount) holds its lock and its socket, and
    takes no connection: here this harness stands for it."""
    runtime = serving_env(s)["XDG_RUNTIME_DIR"]
    lock = open(os.path.join(runtime, "org.lovo.Lovo.lock"), "a+")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    folder = os.open(runtime, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        # Through the folder's descriptor: its path may be too long for a socket's address.
        listener.bind(f"/proc/self/fd/{folder}/org.lovo.Lovo.socket")
        listener.listen(8)
        s.make_outline("b.plovo", "Beta")
        # A generous wait: the launch's own bound is 30 seconds.
        status, output = failing_later_launch(s, "b.plovo", shot="the-running-lovo-does-not-answer", timeout=WAIT + 30)
        check(status == 1, f"the later launch ends with status 1, not {status}: {output}")
        check(f"(process {os.getpid()}) has not answered in 30 seconds" in output,
              f"standard error names the process: {output}")
        check("Lovo already running" not in output, f"the harness is called a Lovo: {output}")
    finally:
        listener.close()
        os.close(folder)
        lock.close()


@scenario(slow=True)
def a_later_launch_whose_request_was_taken_says_so_when_the_running_lovo_then_hangs(s):
    """The running Lovo takes the request, then its main loop stands still on it (a file on a
    mount that does not answer): the launch says so within its bound, and the file opens
    once Lovo goes on."""
    release = s.path("release")
    s.make_outline("a.plovo", "Alpha")
    s.make_outline("b.plovo", "Beta")
    s.launch("a.plovo", extra_env=dict(SERVING, LOVO_TEST_FAULT="hang-on-later-launch",
                                       LOVO_TEST_HANG_RELEASE=release)).wait_title("^a")
    running = s.lovo.pid
    # A generous wait: the launch's own bound is 30 seconds.
    status, output = failing_later_launch(s, "b.plovo", shot="the-running-lovo-hangs-on-the-request",
                                          timeout=WAIT + 30)
    check(status == 1, f"the later launch ends with status 1, not {status}: {output}")
    check(f"(process {running}) has not answered in 30 seconds" in output, f"standard error names the process: {output}")
    check("handed to it and happens once it goes on" in output, f"the launch says the file opens later: {output}")
    check(program_titles(s) == ["a"], f"nothing opened while Lovo hangs: {program_titles(s)}")
    open(release, "w").close()
    in_the_one_lovo(s, ["a", "b"], "b to open in the running Lovo once it goes on")
    s.screenshot("b-opened-once-the-lovo-went-on")
    quit_from_a(s)


@scenario(slow=True)
def a_later_launch_whose_file_takes_long_to_open_hears_that_lovo_works_and_ends_once_it_opens(s):
    """The running Lovo reads the launch's file slowly (a slow drive, here a test seam that
    reads 10 bytes a second once launching has finished; the first 4 KB, read to tell the file's
    kind, come at once): 35 seconds of reading, longer than
    a launch waits in silence. The reading tells the launch that Lovo works, and the launch
    ends with status 0 once the file is open, without a word of a hang."""
    s.make_outline("a.plovo", "Alpha")
    rtf = "{\\rtf1\\ansi Beta}"
    with open(s.path("b.rtf"), "w") as f:
        f.write(rtf[:-1] + " " * (4096 + 350 - len(rtf)) + "}")
    s.launch("a.plovo", extra_env=dict(SERVING, LOVO_TEST_READ_BYTES_PER_SECOND="10")).wait_title("^a")
    started = time.monotonic()
    status, output = later_launch(s, "b.rtf")
    took = time.monotonic() - started
    check(status == 0, f"the later launch ends with status 0 once its file opens, not {status}: {output}")
    check("has not answered" not in output, f"the launch took working for hanging: {output}")
    check(took >= 30, f"the read was held past the launch's bound of silence, not {took:.1f} s")
    in_the_one_lovo(s, ["a", "b"], "b to open in the running Lovo")
    s.screenshot("b-opened-after-a-long-read")
    quit_from_a(s)


@scenario
def a_later_launch_handing_over_long_rich_text_shows_the_import_panel_and_ends_once_it_opens(s):
    """The running Lovo opens a later launch's rich text whose one title is long (106,000
    characters of runs "x" bold, "y " plain), slowly laid out (a test seam adds 3 seconds to each
    of its 4 pieces): from the read through the measuring of that row, the import's panel shows
    the work, and the launch, which hears all along that Lovo works, ends with status 0."""
    s.make_outline("a.plovo", "Alpha")
    with open(s.path("b.rtf"), "w") as f:
        f.write("{\\rtf1\\ansi Beta" + " " * 4350 + "{\\b x}y " * 34000 + "}")
    s.launch("a.plovo", extra_env=dict(SERVING, LOVO_PROGRESS_DELAY="0",
                                       LOVO_TEST_LAYOUT_PIECE_MILLISECONDS="3000")).wait_title("^a")
    later = start_later(s, "b.rtf")
    try:
        panel = wait_until(lambda: (windows_of(s, s.lovo.pid, "^Opening b.rtf$") or [None])[0],
                           "the import's panel", 20)
        # Its bar shows busy work: it may never settle.
        panel.settled_pixels(patience=3)
        s.screenshot("the-import-panel-while-the-long-title-opens")
        check(later.poll() is None, "the later launch ended while the panel showed the open")
    except BaseException:
        os.killpg(later.pid, signal.SIGKILL)
        later.communicate()
        raise
    status, output = finish_later(s, later)
    check(status == 0, f"the later launch ends with status 0 once its file opens, not {status}: {output}")
    check("has not answered" not in output, f"the launch took working for hanging: {output}")
    wait_until(lambda: not windows_of(s, s.lovo.pid, "^Opening b.rtf$"), "the import's panel to go", 20)
    in_the_one_lovo(s, ["a", "b"], "b to open in the running Lovo")
    s.screenshot("b-opened-after-its-long-title-was-laid-out")
    quit_from_a(s)


def lovo_processes(s):
    """The Lovo processes of the scenario (its home in their environment)."""
    program = os.path.realpath(Config.lovo)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != program:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"HOME={s.home}".encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass  # ended meanwhile
    return found


# Run as another user: binds the name and, as its first argument's second word says, listens
# with a backlog of 0 filled by one connection of its own ("fill"), or connects the bound socket
# to a listener of its own elsewhere ("connect"); holds it until its standard input closes, then
# says how many connections of others reached it.
NAME_HOLDER = """
import socket, sys
name, does = "\\0" + sys.argv[1], sys.argv[2]
held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
held.bind(name)
if does == "fill":
    held.listen(0)
    filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    filler.setblocking(False)
    filler.connect(name)
else:
    elsewhere = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    elsewhere.bind(name + "-elsewhere")
    elsewhere.listen(8)
    held.connect(name + "-elsewhere")
print("holding", flush=True)
sys.stdin.read()
reached = 0
if does == "fill":
    held.setblocking(False)
    reached = -1  # the filler's
    try:
        while True:
            held.accept()[0].close()
            reached += 1
    except BlockingIOError:
        pass
print(reached, flush=True)
"""


def another_user_holds_the_name(s, does):
    """Another user of the machine binds the name where the user's launches meet (a name in
    the abstract namespace has no permissions) and keeps launches from reaching it: the
    user's Lovo still shows its window at once, later launches open their files in it, also
    once its socket and lock are removed, and the other user's socket is never connected to."""
    if os.geteuid() != 0:
        raise ScenarioSkipped("being another user needs root")
    # The system's interpreter: one in root's home is closed to the other user.
    python = shutil.which("python3", path="/usr/local/bin:/usr/bin:/bin")
    if not python:
        raise ScenarioSkipped("no python3 of the system's")
    runtime = serving_env(s)["XDG_RUNTIME_DIR"]
    digest = hashlib.sha256(os.fsencode(os.path.normpath(runtime))).hexdigest()[:24]
    name = f"org.lovo.Lovo.{os.geteuid()}.{digest}"
    holder = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                               python, "-c", NAME_HOLDER, name, does], cwd="/", stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        said = holder.stdout.readline().strip()
        check(said == "holding", f"the other user holds the name: {said} {holder.stdout.read() if not said else ''}")
        for name_ in ("a", "b", "c"):
            s.make_outline(f"{name_}.plovo", name_.upper())
        started = time.monotonic()
        # A launch that waited on the other user's socket would show its 30-s alert first, not a's window.
        launch_serving(s, "a.plovo").wait_title("^a")
        s.log(f"a's window after {time.monotonic() - started:.1f} s")
        check("has not answered" not in s.lovo_output(), f"the launch waited on the name: {s.lovo_output()[-2000:]}")
        check(lovo_processes(s) == [s.lovo.pid], f"Lovo processes: {lovo_processes(s)}")
        s.screenshot("a-opened-beside-another-users-name")

        titles = ["a"]
        hands_over(s, "b", titles, "another user holds the name")
        check(lovo_processes(s) == [s.lovo.pid], f"Lovo processes after b: {lovo_processes(s)}")
        s.screenshot("b-opened-in-the-one-lovo")

        # Removed together, with a launch at once: the running Lovo is still found.
        for removed in runtime_names(s):
            os.unlink(removed)
        hands_over(s, "c", titles, "the socket and the lock removed")
        check(lovo_processes(s) == [s.lovo.pid], f"Lovo processes after c: {lovo_processes(s)}")
        s.screenshot("c-opened-in-the-one-lovo")
    finally:
        try:
            reached, _ = holder.communicate(input="", timeout=WAIT)
        except subprocess.TimeoutExpired:
            holder.kill()
            reached, _ = holder.communicate()
    check(reached.strip() == "0", f"the other user's socket was connected to: {reached.strip()}")
    quit_from_a(s)


@scenario
def another_user_holding_lovos_name_keeps_no_launch_out_and_gives_no_second_lovo(s):
    """The other user listens at the name with its queue full."""
    another_user_holds_the_name(s, "fill")


@scenario
def another_user_holding_lovos_name_connected_elsewhere_keeps_no_launch_out(s):
    """The other user's socket at the name is connected elsewhere: it neither listens nor
    stands bound alone."""
    another_user_holds_the_name(s, "connect")

#!/usr/bin/env python3
"""Opens generated rich-text shapes in a built Lovo and prints, per run, the time, the peak
memory and the reader's estimate.

    bench/measure-rich-text-opens.py --lovo build/release/app/Lovo \
        --estimate build/release/bench/lovo_rtf_estimate [--repeat 3] SHAPE...

A SHAPE is NAME:ARG[:ARG]:
  runs:N            `{\\b x}y ` N times in one paragraph, with a font table
  longname:N:L      the same, in one font whose name is L characters
  names:F:L:N       F fonts of L-character names, each used by N/F of N repeats
  fonts:N           N fonts not installed, each used once in one paragraph
  paras-cycle:N[:K] N paragraphs, each's format differing from the one before, K (5,000) in turn
  paras-never:N     the same, no format met twice
  paras-one:N       the same paragraphs all of one format
  tabs:N:T          N paragraphs of formats met once, each with T tab stops of its own
  notabs:N          the same without tab stops (tabs:N:0)

Each is opened as `Lovo FILE` (headless, LOVO_QUIT_AFTER_FIRST_PAINT, a home of its own):
seconds to exit, peak resident memory (from the kernel's account of the child), and that peak
beyond the peak of a tiny RTF opened the same way ("extra"), beside the estimate.
With --later, each is instead handed by a later launch to a running Lovo holding a tiny
document: the launch's status and seconds, and the running Lovo's VmHWM before and after.
Files are made under --work once and kept there for the next run.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FORMATS = [b"\\ql", b"\\qr", b"\\qc", b"\\qj"]


def paragraph_format(n):
    return (b"\\pard" + FORMATS[n % 4] + b"\\li%d\\ri%d\\sb%d\\sa%d\\fi%d"
            % (n % 1000 + 1, n // 1000 % 100, n // 100000 % 100, n % 7, n % 3))


def font_table(names):
    return b"{\\fonttbl" + b"".join(b"{\\f%d %s;}" % (i, n) for i, n in enumerate(names)) + b"}"


def generate(name, args):
    start = b"{\\rtf1\\ansi\\deff0"
    if name == "tiny":
        return start + font_table([b"Face 0"]) + b"x\\par}"
    if name == "runs":
        return start + font_table([b"Face 0"]) + b"{\\b x}y " * args[0] + b"}"
    if name == "longname":
        repeats, length = args
        return start + font_table([b"L" * length]) + b"{\\b x}y " * repeats + b"}"
    if name == "names":
        fonts, length, repeats = args
        names = [(b"%d" % i).ljust(length, b"n") for i in range(fonts)]
        per = max(1, repeats // fonts)
        return start + font_table(names) + b"".join(b"\\f%d " % f + b"{\\b x}y " * per for f in range(fonts)) + b"}"
    if name == "fonts":
        n = args[0]
        text = b"".join(b"\\f%d %s" % (i, b" " if i % 5 == 4 else bytes([97 + i % 26])) for i in range(n))
        return start + font_table([b"Face%d" % i for i in range(n)]) + text + b"}"
    if name in ("paras-cycle", "paras-never", "paras-one", "tabs", "notabs"):
        n = args[0]
        tabs = args[1] if name == "tabs" else 0
        parts = []
        for i in range(n):
            turn = args[1] if name == "paras-cycle" and len(args) > 1 else 5000
            which = {"paras-cycle": i % turn, "paras-one": 0}.get(name, i)
            p = paragraph_format(which)
            for t in range(1, tabs + 1):
                p += b"\\tx%d" % (t * 500 + i % 499)
            parts.append(p + b" x{\\b y}\\par ")
        return start + font_table([b"Face 0"]) + b"".join(parts) + b"}"
    raise SystemExit("unknown shape " + name)


def shape_file(work, shape):
    name, *rest = shape.split(":")
    path = os.path.join(work, shape.replace(":", "-") + ".rtf")
    if not os.path.exists(path):
        data = generate(name, [int(a) for a in rest])
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.rename(path + ".part", path)
    return path


def fresh_env(base):
    shutil.rmtree(base, ignore_errors=True)
    for sub in ("config", "data", "cache", "runtime"):
        os.makedirs(os.path.join(base, sub))
    os.chmod(os.path.join(base, "runtime"), 0o700)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("LOVO_", "XDG_")) and k not in ("HOME", "QT_QPA_PLATFORM")}
    env.update(QT_QPA_PLATFORM="offscreen", HOME=base, XDG_CONFIG_HOME=base + "/config",
               XDG_DATA_HOME=base + "/data", XDG_CACHE_HOME=base + "/cache", XDG_RUNTIME_DIR=base + "/runtime")
    return env


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def estimate(tool, path):
    if not tool:
        return None
    out = subprocess.run([tool, path], capture_output=True, text=True).stdout.split("\t")
    return float(out[3].split()[1]) if len(out) == 4 else None


def open_once(lovo, path, work, timeout):
    env = fresh_env(os.path.join(work, "home"))
    env["LOVO_QUIT_AFTER_FIRST_PAINT"] = "1"
    began = time.monotonic()
    proc = subprocess.Popen([lovo, path], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = began + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            os.kill(proc.pid, signal.SIGKILL)
            pid, status, usage = os.wait4(proc.pid, 0)
            return None, usage.ru_maxrss, "timed out"
        time.sleep(0.01)
    seconds = time.monotonic() - began
    code = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss, "" if code == 0 else "status %d" % code


def later_once(lovo, path, tiny, work, timeout):
    env = fresh_env(os.path.join(work, "home"))
    running = subprocess.Popen([lovo, tiny], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket = os.path.join(env["XDG_RUNTIME_DIR"], "org.lovo.Lovo.socket")
    for _ in range(3000):
        if os.path.exists(socket):
            break
        time.sleep(0.01)
    time.sleep(1.0)
    before = status_kb(running.pid, "VmHWM:")
    began = time.monotonic()
    launch = subprocess.run([lovo, path], env=env, capture_output=True, text=True, timeout=timeout)
    seconds = time.monotonic() - began
    after = status_kb(running.pid, "VmHWM:")
    running.send_signal(signal.SIGTERM)
    try:
        running.wait(30)
    except subprocess.TimeoutExpired:
        running.kill()
        running.wait()
    said = launch.stderr.strip().replace("\n", " ")[:160]
    return launch.returncode, seconds, before, after, said


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lovo", required=True)
    parser.add_argument("--estimate", help="lovo_rtf_estimate, for the reader's estimate")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "lovo-rich-text-opens"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--later", action="store_true", help="hand each file to a running Lovo")
    parser.add_argument("shapes", nargs="+")
    a = parser.parse_args()
    os.makedirs(a.work, exist_ok=True)
    tiny = shape_file(a.work, "tiny")
    base = 0
    if not a.later:
        base = min(open_once(a.lovo, tiny, a.work, a.timeout)[1] for _ in range(3))
        print("tiny RTF: peak %.1f MiB (load %s)" % (base / 1024, loadavg()), flush=True)
    for shape in a.shapes:
        path = shape_file(a.work, shape)
        est = estimate(a.estimate, path)
        size = os.path.getsize(path) / 1e6
        est_text = "%.1f MiB" % (est / 1048576) if est is not None else "?"
        print("%s: file %.2f MB, estimate %s" % (shape, size, est_text), flush=True)
        for _ in range(a.repeat):
            load = loadavg()
            if a.later:
                code, seconds, before, after, said = later_once(a.lovo, path, tiny, a.work, a.timeout)
                print("  later launch: status %d in %.2f s; running Lovo VmHWM %.1f -> %.1f MiB (+%.1f); "
                      "load %s %s" % (code, seconds, before / 1024, after / 1024, (after - before) / 1024,
                                      load, ("said: " + said) if said else ""), flush=True)
            else:
                seconds, peak, failure = open_once(a.lovo, path, a.work, a.timeout)
                timing = "%.2f s" % seconds if seconds is not None else "-"
                print("  open: %s; peak %.1f MiB, extra %.1f MiB; load %s %s"
                      % (timing, peak / 1024, (peak - base) / 1024, load, failure), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Installs the build under test into temporary prefixes and checks what a
desktop sees: the installed tree, the desktop and thumbnailer entries, the
file types, and thumbnails made by running the installed .thumbnailer's Exec
line as a file manager does (only PATH and the sanitizer variables).

usage: installed.py SOURCE_DIR BUILD_DIR LOVO_DUMP"""
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse
import zlib

SOURCE, BUILD, DUMP = sys.argv[1:4]
# Seconds each thumbnail may take: generous, for a sanitizer build on a busy machine.
WATCHDOG = 600
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def skip(message):
    print("SKIP:", message)


def tree(root):
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def entry(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith(("#", "[")):
                key, value = line.rstrip("\n").split("=", 1)
                values[key] = value
    return values


def exec_arguments(line):
    """The Exec line's words: the entry's own escapes, then its quoting."""
    unescaped = line.replace("\\\\", "\\")
    return shlex.split(unescaped)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def png_ink(path, rows=None):
    """Pixels neither transparent nor white, from the PNG's own data (8-bit RGBA),
    in the rows given (all by default)."""
    data = open(path, "rb").read()
    pos, chunks = 8, b""
    width, height = struct.unpack(">II", data[16:24])
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            chunks += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(chunks)
    stride = width * 4
    ink, previous, offset = 0, bytearray(stride), 0
    for y in range(height):
        kind = raw[offset]
        line = bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if rows is None or y in rows:
            for x in range(0, stride, 4):
                r, g, b_, alpha = line[x:x + 4]
                if alpha > 128 and min(r, g, b_) < 200:
                    ink += 1
        previous = line
    return ink


def clean_environment():
    keep = {k: v for k, v in os.environ.items()
            if k in ("PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "FONTCONFIG_FILE")}
    return keep


work = tempfile.mkdtemp(prefix="lovoglance-install-")
try:
    # 1. cmake --install into a prefix holding a blank.
    prefix = os.path.join(work, "pre fix")
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    installed = tree(prefix)
    expected = {
        "bin/Lovo", "bin/lovotag", "bin/lovoglance-thumbnailer",
        "lib/lovo/lovoglance.so", "lib/lovo/lovoglance.json",
        "share/applications/org.lovo.Lovo.desktop", "share/mime/packages/lovo.xml",
        "share/thumbnailers/lovoglance.thumbnailer", "share/icons/hicolor/scalable/apps/org.lovo.Lovo.svg",
    }
    libdirs = {p.split("/")[0] + "/" + p.split("/")[1] for p in installed if p.startswith("lib")}
    normalised = {("lib/" + p.split("/", 1)[1]) if p.startswith("lib") else p for p in installed}
    check(expected <= normalised, "installed: missing %s" % sorted(expected - normalised))
    check(not (normalised - expected), "installed: unexpected %s" % sorted(normalised - expected))
    print("installed:", *sorted(installed), sep="\n  ")
    libdir = sorted(libdirs)[0] if libdirs else "lib/lovo"

    # 2. The entries name the installed programs.
    desktop = os.path.join(prefix, "share/applications/org.lovo.Lovo.desktop")
    thumbnailer = os.path.join(prefix, "share/thumbnailers/lovoglance.thumbnailer")
    d, t = entry(desktop), entry(thumbnailer)
    check(d.get("TryExec") == os.path.join(prefix, "bin/Lovo"), "desktop TryExec %r" % d.get("TryExec"))
    check(exec_arguments(d.get("Exec", "")) == [os.path.join(prefix, "bin/Lovo"), "%F"], "desktop Exec %r" % d.get("Exec"))
    check(d.get("Icon") == "org.lovo.Lovo" and d.get("GenericName") == "Outliner" and d.get("Categories") == "Office;",
          "desktop Icon/GenericName/Categories")
    check(set(filter(None, d.get("MimeType", "").split(";"))) ==
          {"application/x-lovo-plain-outline", "application/x-lovo-rich-outline", "text/x-opml+xml"}, "desktop MimeType")
    host = os.path.join(prefix, "bin/lovoglance-thumbnailer")
    check(t.get("TryExec") == host, "thumbnailer TryExec %r" % t.get("TryExec"))
    check(exec_arguments(t.get("Exec", "")) == [host, "-s", "%s", "%u", "%o"], "thumbnailer Exec %r" % t.get("Exec"))
    check(set(filter(None, t.get("MimeType", "").split(";"))) ==
          {"application/x-lovo-plain-outline", "application/x-lovo-rich-outline"}, "thumbnailer MimeType")
    if shutil.which("desktop-file-validate"):
        r = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        check(r.returncode == 0 and not r.stdout.strip(), "desktop-file-validate: " + r.stdout + r.stderr)
    else:
        skip("desktop-file-validate is not installed")
    if shutil.which("xmllint"):
        for path in ("share/mime/packages/lovo.xml", "share/icons/hicolor/scalable/apps/org.lovo.Lovo.svg"):
            r = subprocess.run(["xmllint", "--noout", os.path.join(prefix, path)], capture_output=True, text=True)
            check(r.returncode == 0, "xmllint %s: %s" % (path, r.stderr))
    else:
        skip("xmllint is not installed")
    svg = open(os.path.join(prefix, "share/icons/hicolor/scalable/apps/org.lovo.Lovo.svg")).read()
    check("<text" not in svg and "<image" not in svg and "href" not in svg, "the icon draws without text or references")

    # 3. The file types, as the desktop reads them.
    share = os.path.join(prefix, "share")
    if shutil.which("update-mime-database") and shutil.which("gio"):
        # What an install without DESTDIR refreshes.
        subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True, capture_output=True)
        if shutil.which("update-desktop-database"):
            subprocess.run(["update-desktop-database", os.path.join(share, "applications")], check=True, capture_output=True)
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_DATA_HOME": os.path.join(home, "share"),
               "XDG_DATA_DIRS": share + ":/usr/share"}
        for name, kind in (("a.plovo", "application/x-lovo-plain-outline"), ("B.RLOVO", "application/x-lovo-rich-outline")):
            path = os.path.join(work, name)
            open(path, "wb").write(b"bplist00")
            r = subprocess.run(["gio", "info", "-a", "standard::content-type", path], env=env, capture_output=True, text=True)
            check(kind in r.stdout, "gio info %s: %s" % (name, r.stdout + r.stderr))
            r = subprocess.run(["gio", "mime", kind], env=env, capture_output=True, text=True)
            check("org.lovo.Lovo.desktop" in r.stdout, "gio mime %s: %s" % (kind, r.stdout + r.stderr))
    else:
        skip("gio or update-mime-database is not installed")

    # 4. Thumbnails as a file manager makes them.
    docs = os.path.join(work, "Mes documents été")
    os.makedirs(docs)
    shutil.copy(os.path.join(SOURCE, "tests/fixtures/native/week.plovo"), os.path.join(docs, "week.plovo"))
    shutil.copy(os.path.join(SOURCE, "tests/fixtures/native/week.rlovo"), os.path.join(docs, "Week Rich.RLOVO"))
    # Several pages: the thumbnail shows the first. How long a large document
    # takes is measured by bench_lovoglance, not here.
    big = "\n".join("Item %d" % i if i % 10 else "Group %d" % i for i in range(10000)) + "\n"
    subprocess.run([DUMP, "--make", os.path.join(docs, "many items.plovo")], input=big.encode(), check=True)
    made = "Plans\n  First step\n  | a note\n  Second step\nIdeas\n  Ünïcödé title\n"
    subprocess.run([DUMP, "--make", os.path.join(docs, "made.rlovo")], input=made.encode(), check=True)
    words = exec_arguments(t["Exec"])
    # The Exec line as a file manager runs it, with the watchdog this test can
    # afford: a sanitizer build on a busy machine may outrun the default one,
    # whose firing HostTest checks on its own.
    watched = [words[0], "--timeout", str(WATCHDOG)] + words[1:]
    for name in ("week.plovo", "Week Rich.RLOVO", "made.rlovo", "many items.plovo"):
        for size in (128, 256):
            uri = "file://" + urllib.parse.quote(os.path.join(docs, name))
            out = os.path.join(work, "thumb-%d" % size)  # no extension, as file managers name them
            if os.path.exists(out):
                os.remove(out)
            argv = [{"%s": str(size), "%u": uri, "%o": out}.get(w, w) for w in watched]
            r = subprocess.run(argv, env=clean_environment(), capture_output=True, text=True, timeout=WATCHDOG + 60)
            check(r.returncode == 0, "%s at %d: exit %d %s" % (name, size, r.returncode, r.stderr[-2000:]))
            if r.returncode == 0:
                check(png_size(out) == (round(size * 842 / 1190), size), "%s at %d: size %s" % (name, size, png_size(out)))
                if size == 256:
                    # The outline in the upper part of page 1, the badge in its band near the bottom.
                    outline = png_ink(out, range(10, 150))
                    badge = png_ink(out, range(190, 251))
                    check(outline > 10, "%s: the thumbnail shows the outline (%d)" % (name, outline))
                    check(badge > 1500, "%s: the thumbnail shows the badge (%d)" % (name, badge))

    # 5. Hostile files leave nothing; a FIFO never blocks.
    hostile = os.path.join(work, "hostile")
    os.makedirs(hostile)
    cases = {"empty.plovo": b"", "garbage.plovo": open(os.path.join(SOURCE, "tests/fixtures/hostile/garbage.plovo"), "rb").read(),
             "truncated.rlovo": open(os.path.join(SOURCE, "tests/fixtures/native/week.rlovo"), "rb").read()[:300],
             "picture.plovo": open(os.path.join(work, "thumb-128"), "rb").read() if os.path.exists(os.path.join(work, "thumb-128")) else b"\x89PNG"}
    for name, data in cases.items():
        open(os.path.join(hostile, name), "wb").write(data)
    os.mkfifo(os.path.join(hostile, "pipe.plovo"))
    for name in sorted(os.listdir(hostile)):
        out = os.path.join(work, "hostile-out")
        argv = [{"%s": "128", "%u": "file://" + urllib.parse.quote(os.path.join(hostile, name)), "%o": out}.get(w, w)
                for w in watched]
        try:
            r = subprocess.run(argv, env=clean_environment(), capture_output=True, text=True, timeout=WATCHDOG + 60)
            check(r.returncode == 1, "%s: exit %d" % (name, r.returncode))
        except subprocess.TimeoutExpired:
            check(False, "%s: the thumbnailer blocked" % name)
        check(not os.path.exists(out), "%s: left an output" % name)
        check(not [f for f in os.listdir(work) if f.endswith(".part")], "%s: left a temporary file" % name)

    # 6. The install script: DESTDIR gives the same tree, uninstall takes it away,
    # a relative prefix is refused.
    script = os.path.join(SOURCE, "scripts/lovo-install")
    staged = os.path.join(work, "stage")
    env = dict(os.environ, DESTDIR=staged)
    subprocess.run([script, "install", BUILD, "/opt/lo vo"], env=env, check=True, stdout=subprocess.DEVNULL)
    check(tree(os.path.join(staged, "opt/lo vo")) == installed, "DESTDIR install: another tree")
    check(entry(os.path.join(staged, "opt/lo vo/share/applications/org.lovo.Lovo.desktop")).get("TryExec") == "/opt/lo vo/bin/Lovo",
          "DESTDIR install: the entry names the final place")
    subprocess.run([script, "uninstall", BUILD, "/opt/lo vo"], env=env, check=True)
    check(tree(staged) == set(), "uninstall left %s" % sorted(tree(staged)))
    r = subprocess.run([script, "install", BUILD, "relative/prefix"], env=env, capture_output=True, text=True)
    check(r.returncode != 0 and "absolute" in r.stderr, "a relative prefix is refused: %s" % r.stderr)
    check(tree(staged) == set(), "a refused install writes nothing: %s" % sorted(tree(staged)))
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("all checks passed")

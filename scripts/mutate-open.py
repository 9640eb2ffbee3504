#!/usr/bin/env python3
"""Opens mutated documents through Lovo, headless, and counts what happens.

Every mutant is made from a seed document (native outlines, OPML, RTF) by a generator
seeded from --seed and its number, so a run is repeated exactly by giving the same seed.
Each mutant is opened alone, in a folder of its own, by

    LOVO_SNAPSHOT_DIR=snap QT_QPA_PLATFORM=offscreen Lovo mutant.ext

and its outcome is one of:
    opened      a window, no alert
    refused     an alert that gives a reason (with or without a window)
    unexplained an alert without a reason
    silent      neither a window nor an alert: a failure nobody is told about
    crash       ended by a signal, a sanitizer report, or an exit status other than 0 and 1
    hang        still running after --timeout seconds (then killed)
    no-snapshot ended normally but wrote no windows.json
and, besides, "temporaries" counts mutants that left any file beside themselves.

Mutants with a bad outcome are kept under --out/kept/ with the command that reproduces them.
Exit status: 0 when no mutant crashed, hung, went silent or unexplained, or left a temporary; 1 otherwise.
"""

import argparse
import concurrent.futures
import json
import os
import plistlib
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
NATIVE = (".plovo", ".rlovo")
KINDS = {".plovo": "native", ".rlovo": "native", ".opml": "opml", ".rtf": "rtf"}


# ---- Seeds -------------------------------------------------------------------------

def find_seeds(folders):
    """Seeds by kind: {"native": [(path, extension)], "opml": [...], "rtf": [...]}.

    Keyed archives of other programs (*.plist, *.bin, *.archive under keyed-archive/) are
    native seeds too, opened under an outline document's name."""
    seeds = {}
    for folder in folders:
        if not os.path.isdir(folder):
            continue
        for base, _, files in os.walk(folder):
            for name in sorted(files):
                path = os.path.join(base, name)
                ext = os.path.splitext(name)[1].lower()
                if ext not in KINDS:
                    if "keyed-archive" in base and ext in (".plist", ".bin", ".archive"):
                        ext = ".plovo"
                    else:
                        continue
                # Seeds stay small: a mutant is opened in a few seconds at most.
                if os.path.getsize(path) <= 512 * 1024:
                    seeds.setdefault(KINDS[ext], set()).add((path, ext))
    return {kind: sorted(paths) for kind, paths in seeds.items()}


# ---- Mutations of bytes ------------------------------------------------------------

INTERESTING = [b"\x00", b"\xff", b"\x7f", b"\x80", b"\xfe\xff", b"\xef\xbb\xbf", b"\x00\x00\x00\x00",
               b"\xff\xff\xff\xff", b"\x7f\xff\xff\xff\xff\xff\xff\xff"]


def flip_bytes(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, max(1, len(data) // 200 + 1))):
        if data:
            i = rng.randrange(len(data))
            data[i] ^= 1 << rng.randrange(8)
    return bytes(data)


def set_bytes(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        if data:
            i = rng.randrange(len(data))
            value = rng.choice(INTERESTING)
            data[i:i + len(value)] = value
    return bytes(data)


def truncate(rng, data):
    return data[:rng.randrange(len(data))] if data else data


def delete_range(rng, data):
    if len(data) < 2:
        return data
    i = rng.randrange(len(data))
    j = min(len(data), i + rng.randint(1, 64))
    return data[:i] + data[j:]


def duplicate_range(rng, data):
    if not data:
        return data
    i = rng.randrange(len(data))
    j = min(len(data), i + rng.randint(1, 256))
    return data[:j] + data[i:j] * rng.randint(1, 50) + data[j:]


def insert_random(rng, data):
    i = rng.randrange(len(data) + 1)
    return data[:i] + bytes(rng.randrange(256) for _ in range(rng.randint(1, 32))) + data[i:]


BYTE_MUTATIONS = [flip_bytes, set_bytes, truncate, delete_range, duplicate_range, insert_random]


# ---- Mutations of text formats -----------------------------------------------------

XML_SNIPPETS = [b"<outline text=\"x\">", b"</outline>", b"<outline>", b"&amp;", b"&undefined;", b"&#0;", b"&#x110000;",
                b"<![CDATA[", b"]]>", b"<!--", b"-->", b"<?xml version=\"1.0\"?>", b"<opml version=\"9\">",
                b"<!DOCTYPE opml [<!ENTITY e \"&e;\">]>", b"\"", b"<", b">", b"/>", b"\xc3", b"\xff",
                b" text=\"", b" _note=\"", b" _status=\"checked\"", b"<body>", b"</body>", b"</opml>"]
RTF_SNIPPETS = [b"{", b"}", b"\\", b"\\par ", b"\\u-1?", b"\\u99999?", b"\\'ff", b"\\'", b"{\\*\\unknown x}",
                b"\\ansicpg99999 ", b"\\fonttbl", b"{\\colortbl;\\red300\\green-1\\blue2;}", b"\\f99999 ",
                b"\\fs-20 ", b"\\bin99999999 ", b"\\uc0 ", b"\\li-999999999 ", b"{\\info{\\title x}}", b"\\tab "]


def insert_snippet(snippets):
    def mutate(rng, data):
        out = data
        for _ in range(rng.randint(1, 5)):
            i = rng.randrange(len(out) + 1)
            out = out[:i] + rng.choice(snippets) + out[i:]
        return out
    mutate.__name__ = "insert_snippet"
    return mutate


def nest_deeply(snippets_open, snippets_close):
    def mutate(rng, data):
        i = rng.randrange(len(data) + 1)
        depth = rng.choice([10, 100, 1000, 5000])
        return data[:i] + snippets_open * depth + snippets_close * depth + data[i:]
    mutate.__name__ = "nest_deeply"
    return mutate


TEXT_MUTATIONS = {
    "opml": [insert_snippet(XML_SNIPPETS), nest_deeply(b"<outline text=\"d\">", b"</outline>")],
    "rtf": [insert_snippet(RTF_SNIPPETS), nest_deeply(b"{", b"}")],
}


# ---- Mutations of native archives (keyed archives in a property list) --------------

def other_value(rng, objects, value):
    """A value of another kind than the one it replaces: what a damaged or hostile writer leaves."""
    choices = [lambda: rng.randint(-2 ** 63, 2 ** 63 - 1), lambda: rng.random() * 1e308, lambda: True,
               lambda: "", lambda: "text", lambda: [], lambda: [plistlib.UID(rng.randrange(len(objects) + 3))],
               lambda: {}, lambda: b"\x00\x01", lambda: plistlib.UID(rng.randrange(len(objects) + 3)),
               lambda: plistlib.UID(0), lambda: "$null"]
    return rng.choice(choices)()


def mutate_archive(rng, data):
    try:
        archive = plistlib.loads(data)
    except Exception:
        return None
    objects = archive.get("$objects") if isinstance(archive, dict) else None
    if not isinstance(objects, list) or len(objects) < 2:
        return None
    for _ in range(rng.randint(1, 3)):
        index = rng.randrange(1, len(objects))
        target = objects[index]
        action = rng.randrange(6)
        if action == 0:
            objects[index] = other_value(rng, objects, target)
        elif isinstance(target, dict) and target and action in (1, 2):
            key = rng.choice(list(target.keys()))
            if action == 1:
                target[key] = other_value(rng, objects, target[key])
            else:
                del target[key]
        elif isinstance(target, dict) and "NS.objects" in target and isinstance(target["NS.objects"], list) \
                and action == 3:
            # A collection that holds itself, or one of its entries twice.
            members = target["NS.objects"]
            members.append(plistlib.UID(index) if rng.random() < 0.5 or not members else rng.choice(members))
        elif action == 4:
            # Any reference may lead anywhere: backwards into a cycle, or past the end.
            refs = [(o, k) for o in objects if isinstance(o, dict) for k, v in o.items()
                    if isinstance(v, plistlib.UID)]
            if refs:
                owner, key = rng.choice(refs)
                owner[key] = plistlib.UID(rng.choice([0, index, len(objects), len(objects) + 1000,
                                                      rng.randrange(len(objects))]))
        else:
            # A string title becomes something else; a number changes its size or sign.
            if isinstance(target, str):
                objects[index] = other_value(rng, objects, target)
            elif isinstance(target, int) and not isinstance(target, bool):
                objects[index] = rng.choice([-1, 0, 2 ** 31, 2 ** 63 - 1, -(2 ** 63), target + 1])
    fmt = plistlib.FMT_BINARY if rng.random() < 0.85 else plistlib.FMT_XML
    try:
        return plistlib.dumps(archive, fmt=fmt, sort_keys=False)
    except Exception:
        return None


def make_mutant(rng, seed_path, ext):
    with open(seed_path, "rb") as f:
        data = f.read()
    kind = KINDS[ext]
    if kind == "native" and rng.random() < 0.7:
        mutated = mutate_archive(rng, data)
        if mutated is not None:
            return mutated, ext, "archive"
    pool = BYTE_MUTATIONS + TEXT_MUTATIONS.get(kind, [])
    steps = []
    for _ in range(rng.randint(1, 3)):
        mutation = rng.choice(pool)
        data = mutation(rng, data)
        steps.append(mutation.__name__)
    return data, ext, "+".join(steps)


# ---- Running ----------------------------------------------------------------------

def classify(process_status, timed_out, output, snapshot):
    if timed_out:
        return "hang"
    if process_status < 0 or "AddressSanitizer" in output or "runtime error:" in output \
            or "LeakSanitizer" in output or process_status not in (0, 1):
        return "crash"
    if snapshot is None:
        return "no-snapshot"
    if snapshot.get("alerts"):
        # An alert that gives no reason tells the user nothing they can act on.
        if any(not str(alert.get("information", "")).strip() for alert in snapshot["alerts"]):
            return "unexplained"
        return "refused"
    if snapshot.get("windows"):
        return "opened"
    return "silent"


def run_one(lovo, work, number, data, ext, timeout):
    folder = os.path.join(work, "m%05d" % number)
    shutil.rmtree(folder, ignore_errors=True)  # left by an earlier run into the same --out
    os.makedirs(os.path.join(folder, "home"), mode=0o700)
    name = "mutant%s" % ext
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    env = dict(os.environ)
    env.update({"QT_QPA_PLATFORM": "offscreen", "LOVO_SNAPSHOT_DIR": os.path.join(folder, "snap"),
                "HOME": os.path.join(folder, "home"), "XDG_CONFIG_HOME": os.path.join(folder, "home", ".config"),
                "XDG_DATA_HOME": os.path.join(folder, "home", ".local"),
                "XDG_CACHE_HOME": os.path.join(folder, "home", ".cache"),
                "XDG_RUNTIME_DIR": os.path.join(folder, "home")})
    started = time.monotonic()
    process = subprocess.Popen([lovo, name], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    timed_out = False
    try:
        output, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
    elapsed = time.monotonic() - started
    output = output.decode("utf-8", "replace")
    snapshot = None
    try:
        with open(os.path.join(folder, "snap", "windows.json"), "rb") as f:
            snapshot = json.load(f)
    except (OSError, ValueError):
        pass
    left = sorted(set(os.listdir(folder)) - {name, "home", "snap"})
    outcome = classify(process.returncode, timed_out, output, snapshot)
    return folder, outcome, left, output, elapsed, process.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lovo", default=os.path.join(ROOT, "build", "release", "app", "Lovo"))
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--out", default=None, help="where kept mutants go (default: a new temporary folder)")
    parser.add_argument("--seeds", nargs="*", default=[os.path.join(ROOT, "tests", "fixtures"),
                                                     os.path.join(ROOT, "..", "shared", "fixtures")])
    args = parser.parse_args()

    args.lovo = os.path.abspath(args.lovo)
    seeds = find_seeds(args.seeds)
    if not seeds:
        sys.exit("no seed documents found in " + " ".join(args.seeds))
    if not os.access(args.lovo, os.X_OK):
        sys.exit("no Lovo at " + args.lovo)
    out = args.out or tempfile.mkdtemp(prefix="lovo-mutants-")
    work = os.path.join(out, "work")
    kept = os.path.join(out, "kept")
    os.makedirs(work, exist_ok=True)
    os.makedirs(kept, exist_ok=True)

    # Every mutant from its own generator: any one is made again from (seed, number) alone.
    jobs = []
    kinds = sorted(seeds)
    for number in range(args.count):
        rng = random.Random("%d/%d" % (args.seed, number))
        # Each kind as often as the others, whatever the number of seeds of each.
        kind = kinds[rng.randrange(len(kinds))]
        pool = seeds[kind]
        # Mostly our own outlines; now and then another program's keyed archive.
        own = [seed for seed in pool if seed[0].lower().endswith(NATIVE)]
        if kind == "native" and own and rng.random() < 0.75:
            pool = own
        seed_path, seed_ext = pool[rng.randrange(len(pool))]
        data, ext, how = make_mutant(rng, seed_path, seed_ext)
        jobs.append((number, seed_path, data, ext, how))

    counts = {k: 0 for k in ("opened", "refused", "unexplained", "silent", "crash", "hang", "no-snapshot")}
    by_kind = {}
    temporaries = 0
    slowest = 0.0
    bad = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {pool.submit(run_one, args.lovo, work, n, data, ext, args.timeout): (n, seed, ext, how)
                   for n, seed, data, ext, how in jobs}
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            number, seed_path, ext, how = futures[future]
            folder, outcome, left, output, elapsed, status = future.result()
            slowest = max(slowest, elapsed)
            counts[outcome] += 1
            kind = KINDS[ext]
            by_kind.setdefault(kind, {}).setdefault(outcome, 0)
            by_kind[kind][outcome] += 1
            if left:
                temporaries += 1
            if outcome in ("unexplained", "silent", "crash", "hang", "no-snapshot") or left:
                target = os.path.join(kept, os.path.basename(folder))
                shutil.copytree(folder, target, dirs_exist_ok=True)
                with open(os.path.join(target, "what.txt"), "w") as f:
                    f.write("seed %d mutant %d from %s by %s: %s, status %s, left %s\n%s\n"
                            % (args.seed, number, seed_path, how, outcome, status, left, output[-4000:]))
                bad.append((number, outcome, seed_path, how, left))
            shutil.rmtree(folder, ignore_errors=True)
            if done % 50 == 0:
                print("%d/%d done" % (done, len(jobs)), file=sys.stderr, flush=True)

    print("seed %d, %d mutants of %s seed documents, Lovo %s"
          % (args.seed, len(jobs), ", ".join("%d %s" % (len(seeds[k]), k) for k in kinds), args.lovo))
    print("outcomes: " + ", ".join("%s %d" % (k, v) for k, v in counts.items()) + ", temporaries left %d" % temporaries)
    for kind in sorted(by_kind):
        print("  %-6s %s" % (kind, ", ".join("%s %d" % (k, v) for k, v in sorted(by_kind[kind].items()))))
    print("slowest open %.1f s" % slowest)
    for number, outcome, seed_path, how, left in bad:
        print("  mutant %d: %s (%s by %s)%s" % (number, outcome, os.path.basename(seed_path), how,
                                                 " left " + " ".join(left) if left else ""))
    if bad:
        print("kept in " + kept)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

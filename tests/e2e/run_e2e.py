#!/usr/bin/env python3
"""Runs Lovo's end-to-end scenarios (tests/e2e/scenarios_*.py), each on an X
display of its own, several at once, and ends with "N passed, N failed".

  run_e2e.py --lovo build/asan/app/Lovo --dump build/asan/tests/e2e/lovo-dump \
             --shots build/asan/e2e-shots [--work build/asan/e2e-work] [-j 4] [-k pattern] [--keep]
"""

import argparse
import concurrent.futures
import glob
import importlib.util
import os
import re
import shutil
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import lovo_e2e  # noqa: E402

NEEDED = ["Xvfb", "openbox", "xdotool", "xauth", "xwininfo", "xprop", "import", "xclip"]


def load_scenarios():
    for path in sorted(glob.glob(os.path.join(HERE, "scenarios_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        found = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
    return list(lovo_e2e.SCENARIOS)


def run_one(function):
    name = function.__name__
    started = time.monotonic()
    session = lovo_e2e.Session(name)
    error = None
    try:
        with session:
            function(session)
    except Exception as e:  # every failure of a scenario is reported, none stops the others
        error = e if isinstance(e, (lovo_e2e.ScenarioFailure, lovo_e2e.ScenarioSkipped)) else traceback.format_exc()
    return name, function.expected_failure, error, session, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lovo", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--work", default=None, help="where scenarios keep their temporary folders")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("-k", "--pattern", default=None, help="runs only scenarios whose name matches")
    parser.add_argument("--keep", action="store_true", help="keeps each scenario's temporary folder")
    args = parser.parse_args()

    missing = [tool for tool in NEEDED if not shutil.which(tool)]
    if missing:
        print(f"end-to-end tests need {', '.join(missing)} (scripts/install-deps installs them)")
        print("0 passed, 1 failed")
        return 1
    for path in (args.lovo, args.dump):
        if not os.access(path, os.X_OK):
            print(f"{path} is not built")
            print("0 passed, 1 failed")
            return 1

    lovo_e2e.Config.lovo = os.path.abspath(args.lovo)
    lovo_e2e.Config.dump = os.path.abspath(args.dump)
    lovo_e2e.Config.shots = os.path.abspath(args.shots)
    lovo_e2e.Config.keep = args.keep
    lovo_e2e.Config.work = os.path.abspath(args.work) if args.work else None
    shutil.rmtree(lovo_e2e.Config.shots, ignore_errors=True)

    scenarios = load_scenarios()
    if args.pattern:
        scenarios = [s for s in scenarios if re.search(args.pattern, s.__name__)]
    passed = failed = skipped = 0
    # Slow scenarios run beside the jobs, not in one of them: the others do
    # not queue behind them.
    slow = sum(1 for s in scenarios if s.slow)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as ordinary, \
            concurrent.futures.ThreadPoolExecutor(max_workers=max(1, slow)) as beside:
        futures = [(beside if s.slow else ordinary).submit(run_one, s) for s in scenarios]
        for future in futures:
            name, expected, error, session, seconds = future.result()
            if isinstance(error, lovo_e2e.ScenarioSkipped):
                skipped += 1
                print(f"[skip] {name}: {error}", flush=True)
                continue
            if expected and error is not None:
                passed += 1
                print(f"[xfail] {name} ({seconds:.1f} s): fails as expected: {expected}", flush=True)
                print("        " + "\n        ".join(str(error).strip().splitlines()[:8]))
                continue
            if error is None and not expected:
                passed += 1
                print(f"[ ok ] {name} ({seconds:.1f} s)", flush=True)
                continue
            failed += 1
            if error is None:
                print(f"[FAIL] {name} ({seconds:.1f} s): passes, but is marked as failing: {expected}")
                continue
            print(f"[FAIL] {name} ({seconds:.1f} s)\n{error}")
            print("  steps:\n    " + "\n    ".join(session.log_lines[-25:]))
            output = session.lovo_output().strip().splitlines()
            if output:
                print("  Lovo's output (last lines):\n    " + "\n    ".join(output[-25:]))
            print(f"  kept: {session.folder}", flush=True)
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())

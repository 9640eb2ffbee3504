"""Exception reports: an internal exception shows an alert naming the report
file; a crash is reported at the next launch.

Lovo raises its test-only faults only while LOVO_TEST_FAULT is set
("exception", "terminate" or "segv"), once launching has finished."""

import datetime
import glob
import json
import mmap
import os
import signal
import subprocess

from lovo_e2e import Config, ScenarioSkipped, check, scenario, wait_until


def launch_with(s, extra, wait_window=True):
    """Starts Lovo as Session.launch does, with more variables in its environment."""
    return s.launch(wait_window=wait_window, extra_env=extra)


def report_path(s, folder="Desktop"):
    today = datetime.date.today()
    return os.path.join(s.home, folder, f"Lovo_report_{today.year}_{today.month}_{today.day}.text")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sanitizer_build():
    with open(Config.lovo, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        return data.find(b"__asan_init") >= 0


@scenario
def an_exception_shows_an_alert_naming_its_report(s):
    os.makedirs(os.path.join(s.home, "Desktop"))
    # The alert is application-modal: the document window cannot be activated while it is up.
    launch_with(s, {"LOVO_TEST_FAULT": "exception"}, wait_window=False)
    alert = s.wait_new_window(r"^Lovo$", settle=False)
    path = report_path(s)
    s.wait_file(path)
    report = read(path).decode()
    check(report.startswith("-\nAt:\n"), f"a dated report: {report[:200]!r}")
    check("Exception name:\nLovoTestFault\n\nReason:\nraised on purpose\n" in report, report[:600])
    check(report.endswith("\n\n\n- End of Report -\n\n"), report[-200:])
    s.screenshot("alert")
    s.key("Return")
    alert.wait_gone()
    # Lovo goes on: its document window answers again and it quits normally.
    window = wait_until(lambda: s.window_titled(r"^Untitled"), "the document window")
    window.activate()
    s.screenshot("after-the-alert")
    s.quit()


@scenario
def a_link_at_the_days_report_file_is_left_and_the_report_goes_beside_it(s):
    desktop = os.path.join(s.home, "Desktop")
    os.makedirs(desktop)
    victim = os.path.join(s.files, "notes.txt")
    with open(victim, "wb") as f:
        f.write(b"the user's own notes\n")
    os.symlink(victim, report_path(s))
    launch_with(s, {"LOVO_TEST_FAULT": "exception"}, wait_window=False)
    alert = s.wait_new_window(r"^Lovo$", settle=False)
    beside = report_path(s)[:-len(".text")] + "_2.text"
    s.wait_file(beside)
    check("Exception name:\nLovoTestFault\n" in read(beside).decode(), read(beside)[:600])
    s.screenshot("alert-naming-the-file-beside")
    s.key("Return")
    alert.wait_gone()
    check(read(victim) == b"the user's own notes\n", "the file the link leads to keeps its bytes")
    check(os.path.islink(report_path(s)), "the link stays")
    window = wait_until(lambda: s.window_titled(r"^Untitled"), "the document window")
    window.activate()
    s.quit()


@scenario
def terminate_writes_its_report_before_the_program_ends(s):
    # No Desktop: the report goes to the home folder.
    launch_with(s, {"LOVO_TEST_FAULT": "terminate"}, wait_window=False)
    alert = s.wait_new_window(r"^Lovo$", settle=False)
    path = report_path(s, "")
    s.wait_file(path)
    check("Reason:\nterminate on purpose\n" in read(path).decode(), read(path)[:600])
    s.screenshot("terminate-alert")
    s.key("Return")
    status = s.wait_exit()
    check(status == -signal.SIGABRT, f"Lovo ends as an abort does: {status}")
    check(not os.path.exists(os.path.join(s.home, "Desktop")), "the Desktop is never made")


@scenario
def a_crash_is_reported_at_the_next_launch(s):
    if sanitizer_build():
        raise ScenarioSkipped("a sanitizer build reports crashes its own way (the crash marker is tested in "
                              "ExceptionHandlingTest)")
    s.launch()
    os.kill(s.lovo.pid, signal.SIGSEGV)
    check(s.wait_exit() == -signal.SIGSEGV, "Lovo ends as SIGSEGV ends a program")
    markers = glob.glob(os.path.join(s.home, ".local/share/Lovo/Lovo/Crash Reports/*.marker"))
    check(len(markers) == 1 and os.path.getsize(markers[0]) > 0, f"one crash marker: {markers}")

    snapshots = os.path.join(s.folder, "snapshot")
    launch_with(s, {"LOVO_SNAPSHOT_DIR": snapshots}, wait_window=False)
    s.wait_exit()
    with open(os.path.join(snapshots, "windows.json")) as f:
        alerts = json.load(f)["alerts"]
    check(len(alerts) == 1 and alerts[0]["information"].startswith("Situation:SIGSEGV\nsignal 11 (Segmentation fault)"),
          f"one alert naming the crash: {alerts}")
    report = read(report_path(s, "")).decode()
    check("Exception name:\nSIGSEGV\n" in report, report[:600])
    check(not glob.glob(os.path.join(s.home, ".local/share/Lovo/Lovo/Crash Reports/*.marker")),
          "the marker goes once its report is written")

"""Quitting when a document's file cannot be written; an imported outline that
comes back under its name; a typed extension that chooses the format."""

import os
import shutil

from lovo_e2e import check, scenario, wait_until

DONT_SAVE = "Don\u2019t Save"

OPML = """<?xml version="1.0" encoding="UTF-8"?>
<opml version="2.0"><head><title>Trip</title></head>
<body><outline text="First"/><outline text="Second"/></body></opml>
"""


def described_window(s, key):
    """The description of the program's window that has key (an alert's buttons, a panel's folder)."""
    def found():
        for window in s.describe()["windows"]:
            if key in window:
                return window
        return None
    return wait_until(found, f"a window described with {key!r}")


def left_to_right(alert):
    return [title for title, _ in sorted(alert["controls"].items(), key=lambda item: item[1]["x"])]


def write_opml(s, name):
    path = s.path(name)
    with open(path, "w") as f:
        f.write(OPML)
    return path


@scenario
def quit_with_a_file_that_cannot_be_written_asks_what_to_do(s):
    folder = s.path("project")
    os.makedirs(folder)
    path = s.make_outline("project/plans.plovo", """
        First
        Second
    """)
    window = s.launch(path)
    window.wait_title("^plans")
    shutil.rmtree(folder)               # the folder goes while the document is open
    window.click_row("First", repeat=2)
    s.key("End")
    s.type(" edited")
    s.key("ctrl+q")                     # the quit commits the text, and its save fails
    question = s.wait_new_window(r"^Lovo$", settle=False)
    alert = described_window(s, "controls")
    s.screenshot("asked")
    check("\u201cplans\u201d" in alert["message"], f"the question names the document: {alert['message']!r}")
    check("no longer exists" in alert["information"], f"and says why: {alert['information']!r}")
    buttons = left_to_right(alert)
    check(sorted(buttons) == sorted(["Save As\u2026", DONT_SAVE, "Cancel"]), f"the way out: {buttons}")

    s.key("Escape")                     # Cancel: Lovo stays, the document with it
    question.wait_gone()
    check(s.lovo.poll() is None and window.exists(), "Cancel keeps Lovo running")
    # The edit's own autosave comes due and fails too: it says so.
    failed = s.wait_new_window(r"^Lovo$", settle=False)
    s.screenshot("autosave-failed")
    s.key("Return")
    failed.wait_gone()

    window.activate()
    s.key("ctrl+q")
    question = s.wait_new_window(r"^Lovo$", settle=False)
    alert = described_window(s, "controls")
    where = alert["controls"][DONT_SAVE]
    question.click(where["x"], where["y"])
    check(s.wait_exit() == 0, "Don't Save quits")
    check(not os.path.exists(folder), "nothing was written where the folder was")
    s.check_no_sanitizer_report()


@scenario
def an_edited_import_comes_back_under_its_name_and_saves_where_the_user_says(s):
    opml = write_opml(s, "trip.opml")
    window = s.launch(opml)
    window.wait_title("^trip")
    window.click_row("First", repeat=2)
    s.key("End")
    s.type(" day")
    s.key("Escape")
    s.quit()                            # asks nothing: the edits are kept as an autosave

    window = s.launch()
    window.wait_title(r"^trip\*?$")
    s.screenshot("relaunched")
    window.row("First day")
    s.key("ctrl+s")
    panel = s.wait_new_window(r"^Save$", settle=False)
    shown = described_window(s, "directory")
    s.screenshot("save-panel")
    check(os.path.samefile(shown["directory"], s.files), f"the panel opens beside the imported file: {shown['directory']}")
    check(shown["fileName"] == "trip.opml", f"and proposes its name: {shown['fileName']!r}")
    target = s.path("trip-kept.opml")
    s.key("ctrl+a")
    s.type(target)
    s.key("Return")
    panel.wait_gone()
    s.wait_file(target)
    with open(target) as f:
        written = f.read()
    check("<opml" in written and "First day" in written, written[:300])
    window.wait_title(r"^trip-kept$")
    s.quit()


@scenario
def save_as_with_a_typed_plovo_under_opml_writes_an_outline(s):
    opml = write_opml(s, "u-italic.opml")
    window = s.launch(opml)
    window.wait_title("^u-italic")
    s.key("ctrl+shift+s")
    panel = s.wait_new_window(r"^Save$", settle=False)
    check(described_window(s, "directory")["format"] == "OPML", "the panel starts at the document's format")
    target = s.path("u-italic.plovo")
    s.key("ctrl+a")
    s.type(target)
    shown = described_window(s, "directory")
    s.screenshot("typed")
    check(shown["format"] == "Plain Text Outline", f"the format follows the typed name: {shown['format']!r}")
    s.key("Return")
    panel.wait_gone()
    s.wait_file(target)
    with open(target, "rb") as f:
        check(f.read(8) == b"bplist00", "written as an outline document")
    check(not os.path.exists(target + ".opml"), "no OPML file under a doubled name")
    s.check_outline(target, """
        First
        Second
    """)
    s.quit()


@scenario
def a_typed_extension_the_format_cannot_use_is_asked_about(s):
    window = s.launch()                 # a new rich document: the panel offers Rich Text Outline only
    window.wait_title(r"^Untitled")
    window.click(60, 122, repeat=2)
    s.type("Tickets")
    s.key("Escape")
    s.key("ctrl+s")
    panel = s.wait_new_window(r"^Save$", settle=False)
    typed = s.path("trip.plovo")
    s.key("ctrl+a")
    s.type(typed)
    s.key("Return")
    panel.wait_gone()
    question = s.wait_new_window(r"^Lovo$", settle=False)
    alert = described_window(s, "controls")
    s.screenshot("asked")
    said = alert["message"] + " " + alert["information"]
    check(".rlovo" in said and "trip.plovo" in said, f"the question names the name and the extension needed: {said!r}")
    check(sorted(alert["controls"]) == ["Cancel", "Use .rlovo"], f"the choices: {sorted(alert['controls'])}")
    s.key("Return")                     # Use .rlovo
    question.wait_gone()
    target = s.path("trip.rlovo")
    s.wait_file(target)
    window.wait_title(r"^trip$")
    check(not os.path.exists(typed) and not os.path.exists(typed + ".rlovo"), "nothing under the typed name")
    s.check_outline(target, "Tickets")
    s.screenshot("saved")
    s.quit()

"""Quitting when a document's file cannot be written; typing on while its
autosave cannot write in place, and a kill that loses none of it; an imported
outline that comes back under its name; a typed extension that chooses the format."""

import contextlib
import os
import shutil
import subprocess
import time

from lovo_e2e import append_to_row, autosave_files, check, described_window, save_through_panel, scenario, wait_until

DONT_SAVE = "Don\u2019t Save"

# Typed one key at a time this slowly, a few words outlast the autosave delay
# (5 s after the last change).
STEADY_DELAY_MS = 340

OPML = """<?xml version="1.0" encoding="UTF-8"?>
<opml version="2.0"><head><title>Trip</title></head>
<body><outline text="First"/><outline text="Second"/></body></opml>
"""


def answer_question(s, button, shot=None):
    """Waits for Lovo's question and clicks its button titled button; answers the alert's description."""
    question = s.wait_new_window(r"^Lovo$", settle=False)
    alert = described_window(s, "controls")
    if shot:
        s.screenshot(shot)
    where = alert["controls"][button]
    question.click(where["x"], where["y"])
    return alert


def left_to_right(alert):
    return [title for title, _ in sorted(alert["controls"].items(), key=lambda item: item[1]["x"])]


@contextlib.contextmanager
def unwritable(folder):
    """The folder refuses new files while the block runs: no write permission for
    a user, the immutable flag for root (whom permissions do not stop)."""
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", folder], check=True)
    else:
        os.chmod(folder, 0o555)
    try:
        yield
    finally:
        if os.geteuid() == 0:
            subprocess.run(["chattr", "-i", folder], check=True)
        else:
            os.chmod(folder, 0o755)


def only_window(s, window, what):
    """Nothing but the document window is up: no alert came."""
    shown = s.program_windows()
    check(shown == [window.id], f"{what}: windows {shown} are up, not only the document window {window.id}")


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
    # The edits wait in Lovo's autosave folder, and the window says so without an alert.
    wait_until(lambda: any("edited" in s.dump(f) for f in autosave_files(s)), "the edits in the autosave folder")
    notice = wait_until(lambda: window.description().get("notice"), "the window's notice")
    check("\u201cplans\u201d" in notice and folder in notice and "no longer exists" in notice,
          f"the notice names the document, its folder and why: {notice!r}")
    # A later edit's own autosave goes there too, and says nothing more.
    window.activate()
    append_to_row(s, window, "First edited", " again")
    wait_until(lambda: any("First edited again" in s.dump(f) for f in autosave_files(s)),
               "the later edit in the autosave folder")
    s.screenshot("kept-aside")
    only_window(s, window, "after the autosave")

    s.key("ctrl+q")
    answer_question(s, DONT_SAVE)
    check(s.wait_exit() == 0, "Don't Save quits")
    check(not os.path.exists(folder), "nothing was written where the folder was")
    check(autosave_files(s) == [], f"Don't Save leaves no edits to come back: {autosave_files(s)}")
    s.check_no_sanitizer_report()


@scenario
def typing_on_while_the_autosave_cannot_write_in_place_loses_no_key_and_a_kill_loses_no_edit(s):
    folder = s.path("project")
    os.makedirs(folder)
    path = s.make_outline("project/plans.plovo", "Start")
    window = s.launch(path)
    window.wait_title("^plans")
    with unwritable(folder):
        window.click_row("Start", repeat=2)
        s.key("End")
        # Typed a few keys at a time until the autosave has gone to Lovo's folder, then
        # a little more: however slow the machine, it lands while the title is typed.
        words = iter(" slow typing across the autosave moment".split(" ")[1:])
        typed, after = "", 0
        deadline = time.monotonic() + 120
        while after < 2:
            word = next(words, "and on")
            s.type(" " + word, delay=STEADY_DELAY_MS)
            typed += " " + word
            only_window(s, window, f"while typing {typed!r}")
            if after or autosave_files(s):
                after += 1
            check(time.monotonic() < deadline, "the autosave did not come while the title was typed")
        s.screenshot("typed-across")
        notice = window.description().get("notice") or ""
        check("\u201cplans\u201d" in notice and folder in notice and "Operation not permitted" in notice,
              f"the window's notice names the document, its folder and why: {notice!r}")
        s.key("Escape")                 # the title keeps all that was typed
        title = "Start" + typed
        window.row(title)
        only_window(s, window, "after the title was typed")
        s.check_outline(path, "Start")  # the file is left as it was
        wait_until(lambda: any(s.dump(f).strip() == title for f in autosave_files(s)),
                   "the whole title in the autosave folder")

        s.stop()                        # kill -9
        window = s.launch()
        window.wait_title(r"^plans\*?$")
        window.row(title)
        s.screenshot("relaunched")
        check(len(s.program_windows()) == 1, f"one document comes back: {s.program_windows()}")

        s.key("ctrl+s")
        alert_window = s.wait_new_window(r"^Lovo$", settle=False)
        alert = described_window(s, "controls")
        s.screenshot("save-refused")
        said = alert["message"] + "\n" + alert["information"]
        check("\u201cplans\u201d" in alert["message"], f"Ctrl+S names the document: {said!r}")
        check(folder in said and "Operation not permitted" in said, f"its folder and why: {said!r}")
        s.key("Return")
        alert_window.wait_gone()
    # The folder takes files again: the quit saves the edits into the file, asking nothing.
    s.quit()
    s.check_outline(path, title)


@scenario
def an_edited_import_comes_back_under_its_name_and_saves_where_the_user_says(s):
    opml = write_opml(s, "trip.opml")
    window = s.launch(opml)
    window.wait_title("^trip")
    append_to_row(s, window, "First", " day")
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
    shown = described_window(s, "directory", showing=lambda panel: panel.get("fileName") == target)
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


def new_document_saved_through_panel(s, key, typed):
    """Launches Lovo on a new rich document (its panel offers Rich Text Outline only) holding
    "Tickets", opens the save panel with key and saves under the path typed: answers the window."""
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.click(60, 122, repeat=2)
    s.type("Tickets")
    s.key("Escape")
    s.key(key)
    panel = s.wait_new_window(r"^Save$", settle=False)
    s.key("ctrl+a")
    s.type(typed)
    s.key("Return")
    panel.wait_gone()
    return window


@scenario
def a_typed_extension_the_format_cannot_use_is_asked_about(s):
    typed = s.path("trip.plovo")
    window = new_document_saved_through_panel(s, "ctrl+s", typed)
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


@scenario
def a_name_the_extension_question_changes_is_asked_about_before_a_file_is_replaced(s):
    existing = s.make_outline("trip.rlovo", "Outline kept")
    with open(existing, "rb") as f:
        kept = f.read()
    window = new_document_saved_through_panel(s, "ctrl+shift+s", s.path("trip.plovo"))
    alert = answer_question(s, "Use .rlovo", "extension-question")
    check("trip.plovo" in alert["message"], f"first the extension is asked about: {alert['message']!r}")
    question = s.wait_new_window(r"^Lovo$", settle=False)
    alert = described_window(s, "controls")
    s.screenshot("replace-question")
    check("trip.rlovo" in alert["message"] and "already exists" in alert["message"],
          f"the question names the file the name now has: {alert['message']!r}")
    check(sorted(alert["controls"]) == ["Cancel", "Replace"], f"the choices: {sorted(alert['controls'])}")
    s.key("Return")                     # Return answers Cancel: nothing is replaced by a stray key
    question.wait_gone()
    panel = s.wait_new_window(r"^Save$", settle=False)
    s.screenshot("panel-again")
    with open(existing, "rb") as f:
        check(f.read() == kept, "trip.rlovo is as it was")
    target = s.path("trip 2.rlovo")
    s.key("ctrl+a")
    s.type(target)
    s.key("Return")
    panel.wait_gone()
    s.wait_file(target)
    window.wait_title(r"^trip 2$")
    s.check_outline(target, "Tickets")
    with open(existing, "rb") as f:
        check(f.read() == kept, "trip.rlovo is still as it was")
    check(sorted(os.listdir(s.files)) == ["trip 2.rlovo", "trip.rlovo"], f"the folder: {os.listdir(s.files)}")
    s.screenshot("saved")
    s.quit()


def save_as_pdf_through_panel(s, window, typed):
    """File ▸ Save as PDF…, the name typed in the panel and Return; the panel goes."""
    window.click(20, 8)                 # the File menu
    s.wait_popup("the File menu")
    s.key("d")                          # Save as PDF
    panel = s.wait_new_window(r"^Save$", settle=False)
    s.key("ctrl+a")
    s.type(typed)
    s.key("Return")
    panel.wait_gone()


def notes_beside_their_pdf(s):
    """notes.plovo open in its window, a notes.txt.pdf of the user's beside it: the file
    a PDF named notes.txt is written to. Answers the window and the PDF's path."""
    path = s.make_outline("notes.plovo", "Packing list")
    existing = s.path("notes.txt.pdf")
    with open(existing, "wb") as f:
        f.write(b"kept")
    window = s.launch(path)
    window.wait_title(r"^notes$")
    return window, existing


@scenario
def save_as_pdf_and_print_to_file_ask_before_replacing_the_name_pdf_is_added_to(s):
    window, existing = notes_beside_their_pdf(s)
    typed = s.path("notes.txt")

    # Save as PDF: the PDF gets ".pdf" after the name typed.
    save_as_pdf_through_panel(s, window, typed)
    alert = answer_question(s, "Cancel", "save-as-pdf-question")
    check("notes.txt.pdf" in alert["message"], f"the question names the file written: {alert['message']!r}")
    panel = s.wait_new_window(r"^Save$", settle=False)
    s.screenshot("save-panel-again")
    s.key("Escape")
    panel.wait_gone()
    with open(existing, "rb") as f:
        check(f.read() == b"kept", "Cancel leaves notes.txt.pdf as it was")

    # Print to File: the same question, and Cancel brings the print panel back.
    s.key("ctrl+p")
    panel = s.wait_new_window(r"^Print$", settle=False)
    s.key("alt+f", "ctrl+a")
    s.type(typed)
    s.key("alt+p")                      # Print (Return would go to the name's completions)
    panel.wait_gone()
    alert = answer_question(s, "Cancel", "print-to-file-question")
    check("notes.txt.pdf" in alert["message"], f"the question names the file written: {alert['message']!r}")
    panel = s.wait_new_window(r"^Print$", settle=False)
    s.screenshot("print-panel-again")
    s.key("alt+p")                      # printed this time: answered Replace
    panel.wait_gone()
    answer_question(s, "Replace")
    wait_until(lambda: open(existing, "rb").read(5) == b"%PDF-", "notes.txt.pdf to be replaced by the PDF")
    check(sorted(os.listdir(s.files)) == ["notes.plovo", "notes.txt.pdf"], f"the folder: {os.listdir(s.files)}")
    s.quit()


@scenario
def save_as_pdf_asks_only_about_the_file_it_writes_never_the_name_typed(s):
    text = s.path("notes.txt")
    with open(text, "wb") as f:
        f.write(b"the user's own text")
    window, existing = notes_beside_their_pdf(s)

    save_as_pdf_through_panel(s, window, text)
    # One question, Lovo's, about the file written: the panel says nothing of notes.txt.
    alert = answer_question(s, "Replace", "the-one-question")
    check("notes.txt.pdf" in alert["message"] and "already exists" in alert["message"],
          f"the question names the file written: {alert['message']!r}")
    wait_until(lambda: open(existing, "rb").read(5) == b"%PDF-", "notes.txt.pdf to be replaced by the PDF")
    with open(text, "rb") as f:
        check(f.read() == b"the user's own text", "notes.txt is as it was")
    check(sorted(os.listdir(s.files)) == ["notes.plovo", "notes.txt", "notes.txt.pdf"],
          f"the folder: {os.listdir(s.files)}")
    s.screenshot("saved")
    s.quit()


@scenario
def dont_save_at_quit_discards_the_autosaved_edits_of_an_outline_saved_as_opml(s):
    opml = write_opml(s, "trip.opml")
    window = s.launch(opml)
    window.wait_title("^trip")
    append_to_row(s, window, "First", " day")
    s.key("ctrl+s")
    target = s.path("trip-kept.opml")
    save_through_panel(s, target)
    window.wait_title(r"^trip-kept$")
    # An edit after the save: an OPML file is not autosaved in place, so it waits in Lovo's folder.
    append_to_row(s, window, "First day", " two")
    wait_until(lambda: any("First day two" in s.dump(f) for f in autosave_files(s)), "the edit in the autosave folder")
    s.key("ctrl+q")
    answer_question(s, DONT_SAVE, "asked")
    check(s.wait_exit() == 0, "Don't Save quits")
    check(autosave_files(s) == [], f"Don't Save leaves no edits to come back: {autosave_files(s)}")
    with open(target) as f:
        check("First day" in f.read(), "the file keeps its save")

    window = s.launch()
    window.wait_title(r"^trip-kept$")
    window.row("First day")
    s.screenshot("relaunched")
    check(s.program_windows() == [window.id], f"only the saved document comes back: {s.program_windows()}")
    s.quit()

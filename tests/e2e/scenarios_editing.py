"""Typing titles and notes across autosaves and saves, and Escape in an editor."""

import os
import time

from lovo_e2e import FIRST_ROW, check, save_through_panel, scenario, wait_until

# Typed one key at a time this slowly (xdotool spends about half the delay
# per character), the long title takes about 8 s: longer than the autosave
# delay (5 s after the first keystroke).
STEADY_DELAY_MS = 340
LONG_TITLE = "a long title typed steadily past the autosave ok"  # 48 characters


def autosave_files(s):
    """The files in the autosave folder of the scenario's home."""
    found = []
    for folder, _, names in os.walk(s.home):  # glob skips the hidden .local
        if os.path.basename(folder) == "Autosave Information":
            found += [os.path.join(folder, n) for n in names if not n.startswith(".")]  # not a file being written
    return found


def wait_autosave(s):
    """Waits until an untitled document has been autosaved; answers the file."""
    found = wait_until(lambda: autosave_files(s), "the autosave of the untitled document")[0]
    s.wait_file(found)
    return found


@scenario
def a_pause_mid_title_survives_the_autosave(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.click(*FIRST_ROW, repeat=2)
    s.type("Alpha")
    autosaved = wait_autosave(s)
    s.check_outline(autosaved, "Alpha")
    s.screenshot("after-autosave")
    # The editor is still open with the caret after "Alpha".
    s.type("Beta")
    s.key("Return")
    s.type("Gamma")
    s.key("ctrl+s")
    path = s.path("paused.rlovo")
    save_through_panel(s, path)
    window.wait_title(r"^paused")
    s.check_outline(path, """
        AlphaBeta
        Gamma
    """)
    s.quit()


@scenario
def a_long_title_typed_steadily_is_saved_whole(s):
    path = s.make_outline("steady.plovo", "Start")
    before = os.stat(path)
    window = s.launch(path)
    window.wait_title(r"^steady")
    window.click(*FIRST_ROW, repeat=2)
    s.key("End")
    started = time.time()
    s.type(" " + LONG_TITLE, delay=STEADY_DELAY_MS)
    finished = time.time()
    # The document autosaves in place while the title is typed.
    saved = s.wait_file(path, newer_than=before)
    check(started < saved.st_mtime < finished,
          f"the autosave came at {saved.st_mtime - started:.1f} s, not while typing ({finished - started:.1f} s)")
    # Its file holds a prefix of what is typed; the editor goes on.
    partial = s.dump(path).rstrip("\n")
    check(("Start " + LONG_TITLE).startswith(partial) and len(partial) > len("Start "),
          f"the autosaved title is {partial!r}")
    s.key("Return")
    s.type("next")
    s.key("ctrl+s")
    s.wait_file(path, newer_than=saved)
    s.check_outline(path, f"""
        Start {LONG_TITLE}
        next
    """)
    s.quit()


@scenario
def a_note_typed_across_the_autosave_is_saved_whole(s):
    path = s.make_outline("noted.plovo", "Item")
    before = os.stat(path)
    window = s.launch(path)
    window.wait_title(r"^noted")
    window.click(*FIRST_ROW)
    s.key("ctrl+alt+apostrophe")
    s.type("first half")
    saved = s.wait_file(path, newer_than=before)
    s.type(" second half")
    s.screenshot("note-typed")
    s.key("ctrl+s")
    s.wait_file(path, newer_than=saved)
    s.check_outline(path, """
        Item
        | first half second half
    """)
    s.quit()


@scenario
def escape_ends_a_title_edit_keeping_the_text(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.click(*FIRST_ROW, repeat=2)
    s.type("one")
    s.hold("Escape")
    s.type("X")
    s.key("ctrl+s")
    path = s.path("escaped.rlovo")
    save_through_panel(s, path)
    window.wait_title(r"^escaped")
    s.check_outline(path, "one")
    s.quit()

"""Typing titles and notes across autosaves and saves, and Escape in an editor."""

import os
import time

from lovo_e2e import FIRST_ROW, ScenarioFailure, autosave_files, check, save_through_panel, scenario, wait_until

# Typed one key at a time this slowly (xdotool spends about half the delay
# per character), the long title takes about 8 s: longer than the autosave
# delay (5 s after the first keystroke).
STEADY_DELAY_MS = 340
LONG_TITLE = "a long title typed steadily past the autosave ok"  # 48 characters


def steady_chunks():
    """The long title four keys at a time, then more words for ever."""
    text = " " + LONG_TITLE
    yield from (text[i:i + 4] for i in range(0, len(text), 4))
    while True:
        yield " and on"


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
    # Typed a few keys at a time until the document has autosaved in place,
    # then a little more: however slow the machine, the autosave lands while
    # the title is being typed.
    typed, saved, after_save = "", None, 0
    deadline = time.monotonic() + 90
    for chunk in steady_chunks():
        s.type(chunk, delay=STEADY_DELAY_MS)
        typed += chunk
        if saved is not None:
            after_save += 1
            if after_save == 2:
                break
        elif os.stat(path).st_mtime_ns != before.st_mtime_ns:
            saved = os.stat(path)
        check(time.monotonic() < deadline, "the document did not autosave while the title was typed")
    # Its file holds a prefix of what is typed; the editor goes on.
    partial = s.dump(path).rstrip("\n")
    check(("Start" + typed).startswith(partial) and len(partial) > len("Start "),
          f"the autosaved title is {partial!r}")
    s.key("Return")
    s.type("next")
    s.key("ctrl+s")
    # A later autosave may land first: wait for the file to hold it all.
    whole = f"Start{typed}\nnext"
    try:
        wait_until(lambda: s.dump(path).rstrip("\n") == whole, "the saved file to hold the whole title")
    except ScenarioFailure:
        s.check_outline(path, whole)  # tells what it holds
        raise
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
def a_note_of_lines_with_blank_ones_is_typed_moved_through_and_saved(s):
    """Option+Return breaks a note into lines, a blank one among them and one after its
    end: the arrows pass through the blank lines, once the edit ends the row is tall enough
    for every line, and the note is saved as typed."""
    path = s.make_outline("lines.plovo", """
        Item
        Below
    """)
    before = os.stat(path)
    window = s.launch(path)
    window.wait_title(r"^lines")
    one_line = window.row("Item")["frame"]["height"]
    window.click_row("Item")
    s.key("ctrl+alt+apostrophe")
    s.type("one", delay=10)
    s.key("alt+Return", "alt+Return")
    s.type("three", delay=10)
    s.key("alt+Return")
    # From the blank line after the end, two lines up is the blank one between.
    s.key("Up", "Up")
    s.type("two", delay=10)
    s.key("ctrl+End")
    s.type("four", delay=10)
    window.wait_title(r"^lines\*")
    window.settled_pixels()
    s.screenshot("typed")
    s.key("Escape")
    grown = wait_until(lambda: (h := window.row("Item")["frame"]["height"]) >= one_line + 3 * 12 and h,
                       "the row to grow to the note's lines")
    below = window.row("Below")["frame"]
    check(below["y"] >= window.row("Item")["frame"]["y"] + grown, f"the next row starts below the note: {below}")
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)
    s.check_outline(path, """
        Item
        | one
        | two
        | three
        | four
        Below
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


def shown_titles(window):
    return [cell["title"] for cell in window.description().get("cells", [])]


@scenario
def an_undo_after_the_autosave_is_autosaved_and_survives_a_crash(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.click(*FIRST_ROW, repeat=2)
    s.type("Kept")
    s.key("Escape")
    autosaved = wait_autosave(s)
    wait_until(lambda: s.dump(autosaved).strip() == "Kept", "the autosave to hold the first title")

    window.click_row("Kept", repeat=2)
    s.key("End")
    s.type(" and undone")
    s.key("Escape")
    wait_until(lambda: s.dump(autosaved).strip() == "Kept and undone", "the autosave to hold the edit")
    s.key("ctrl+z")
    wait_until(lambda: shown_titles(window) == ["Kept"], "the undo to show")
    last = [None]

    def undone_autosaved():
        last[0] = s.dump(autosaved).strip()
        return last[0] == "Kept"

    try:
        wait_until(undone_autosaved, "the autosave to hold the undone title")
    except ScenarioFailure as failure:
        raise ScenarioFailure(f"{failure}; it holds {last[0]!r}") from None
    s.screenshot("undone")
    s.stop()                            # killed, as in a crash

    again = s.launch()
    again.wait_title(r"^Untitled")
    wait_until(lambda: shown_titles(again), "the restored document's rows")
    s.screenshot("relaunched")
    titles = shown_titles(again)
    check(titles == ["Kept"], f"the restored document shows the undone text: {titles}")
    s.quit()


def edit_long_title(s, name):
    """Launches on a document whose first title is about 100k characters of
    words and begins editing it: answers (its title, the path, its stat, the window)."""
    words = " ".join(f"word{i}" for i in range(11000))
    path = s.make_outline(f"{name}.plovo", words + "\nAfter")
    before = os.stat(path)
    window = s.launch(path)
    window.wait_title(f"^{name}")
    window.click(*FIRST_ROW, repeat=2)
    return words, path, before, window


def shoot_once_typed(s, window, name, label):
    """A screenshot once the typed keys show: the document is marked edited
    and the window has stopped changing."""
    window.wait_title(rf"^{name}\*")
    window.settled_pixels()
    s.screenshot(label)


def save_edited_title(s, path, before, words):
    """Ends the edit, saves, and answers the first title once the typing is saved."""
    s.key("Escape")
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)
    return wait_until(lambda: (t := s.dump(path).split("\n")[0]) != words and t, "the typing to be saved")


@scenario
def typing_at_the_end_of_a_long_title_is_undone_to_the_exact_text(s):
    # About 100k characters in one title: each key and its undo must leave
    # the rest of the title exactly as it was.
    words, path, before, window = edit_long_title(s, "long")
    s.key("ctrl+End")
    s.type(" tail")
    s.key("ctrl+z")
    s.type(" end")
    shoot_once_typed(s, window, "long", "typed-at-the-end")
    s.key("Escape")
    s.key("ctrl+s")
    saved = s.wait_file(path, newer_than=before)
    first_title = lambda: s.dump(path).split("\n")[0]
    wait_until(lambda: first_title() == words + " end", "the saved title to end with the typing kept")
    s.key("ctrl+z")
    s.key("ctrl+s")
    s.wait_file(path, newer_than=saved)
    wait_until(lambda: first_title() == words, "the saved title to be the original after the undo")
    s.check_outline(path, words + "\nAfter")
    s.quit()


@scenario
def up_and_down_in_a_long_title_follow_its_wrapped_lines(s):
    # A title of about 100k characters wraps over thousands of lines: the
    # arrows must move by the lines the editor shows, keeping the caret's x.
    words, path, before, window = edit_long_title(s, "lines")
    s.key("ctrl+End", "Up", "Up", "Up")
    s.type("X")
    s.key("Down")
    s.type("Y")
    shoot_once_typed(s, window, "lines", "typed-three-lines-up-and-one-down")
    title = save_edited_title(s, path, before, words)
    check(title.replace("X", "").replace("Y", "") == words, f"only the two keys were added: {title[-300:]!r}")
    x, y = title.index("X"), title.index("Y")
    # The last line is short and the others about equal: three lines up from
    # its end is about three lines' worth of text from the title's end, and
    # one line down is about one line's worth further on.
    line = y - x
    check(40 <= line <= 200, f"Down moves one line on: {line} characters from X to Y")
    check(2.5 * line <= len(title) - x <= 3.5 * line, f"Up moves by lines: X {len(title) - x} from the end, lines of {line}")
    s.quit()


@scenario
def keys_at_the_start_of_a_long_title_leave_its_lines_in_place_below(s):
    # Keys at the start move every later character: the lines at the end
    # must still be where the arrows and the typing find them.
    words, path, before, window = edit_long_title(s, "start")
    s.key("ctrl+Home")
    s.type("Begin ")
    s.key("ctrl+End", "Up")
    s.type("X")
    shoot_once_typed(s, window, "start", "typed-at-the-start-and-a-line-up-from-the-end")
    title = save_edited_title(s, path, before, words)
    check(title.startswith("Begin word0 "), f"the start typed: {title[:40]!r}")
    check(title.replace("X", "") == "Begin " + words, f"only the keys were added: {title[-300:]!r}")
    from_end = len(title) - title.index("X")
    check(20 <= from_end <= 200, f"Up from the end moves one line: X {from_end} characters from the end")
    s.quit()

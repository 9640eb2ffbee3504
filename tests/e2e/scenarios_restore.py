"""Quitting and launching again: documents, windows, tabs and untitled work
come back. Revert to Saved."""

import os
import re

from lovo_e2e import FIRST_ROW, TAB_BAR_ADD, check, described_window, scenario, wait_until

FILE_MENU = (20, 8)


def document_windows(s, count):
    """The descriptions of the program's document windows, once there are count of them."""
    def described():
        windows = [w for w in s.describe()["windows"] if "tabs" in w]
        return windows if len(windows) == count else None
    return wait_until(described, f"{count} document windows")


def by_name(windows):
    """Windows keyed by their document: the name of their first tab."""
    return {w["tabs"][0]: w for w in windows}


@scenario
def quit_and_launch_bring_back_documents_windows_and_tabs(s):
    path = s.make_outline("kept.plovo", """
        One
        Two
    """)
    window = s.launch(path)
    window.click(*TAB_BAR_ADD)          # a new item in a tab of its own
    s.type("In a tab")
    s.key("Return")
    s.key("ctrl+n")
    untitled = s.wait_new_window(r"^Untitled")
    untitled.click(*FIRST_ROW, repeat=2)
    s.type("Typed before quitting")
    before = by_name(document_windows(s, 2))
    check(len(before["kept"]["tabs"]) == 2, f"the document shows two tabs: {before['kept']['tabs']}")
    s.screenshot("before-quit")
    s.quit()                            # asks nothing: the untitled text is kept as its autosave

    s.launch()
    after = by_name(document_windows(s, 2))
    s.screenshot("relaunched")
    check(set(after) == set(before), f"the same windows come back: {sorted(after)} for {sorted(before)}")
    for name, was in before.items():
        now = after[name]
        for key in ("tabs", "selectedTab", "selectedView", "normalFrame", "maximized"):
            check(now[key] == was[key], f"{name}: {key} is {now[key]}, was {was[key]}")
    back = s.window_titled(r"^Untitled")
    check(back is not None, "the untitled window is back")
    back.row("Typed before quitting")

    # The untitled document still works: typing and saving.
    back.activate()
    back.click_row("Typed before quitting", repeat=2)
    s.key("End")
    s.type(" and after")
    s.key("ctrl+s")
    target = s.path("untitled-saved.rlovo")
    from lovo_e2e import save_through_panel
    save_through_panel(s, target)
    s.check_outline(target, "Typed before quitting and after")
    s.quit()


@scenario
def a_trashed_or_deleted_file_stays_out_and_the_rest_comes_back(s):
    a = s.make_outline("a.plovo", "A1")
    b = s.make_outline("b.plovo", "B1")
    c = s.make_outline("c.plovo", "C1")
    s.launch(a, b, c)
    document_windows(s, 3)
    s.quit()
    trash = os.path.join(s.home, ".local/share/Trash/files")
    os.makedirs(trash, exist_ok=True)
    os.rename(b, os.path.join(trash, "b.plovo"))
    os.remove(c)
    s.launch()
    after = by_name(document_windows(s, 1))
    check(list(after) == ["a"], f"only a comes back: {sorted(after)}")
    s.quit()


@scenario
def revert_to_saved_brings_back_the_saved_text(s):
    path = s.make_outline("revert.plovo", """
        Saved text
        Second
    """)
    window = s.launch(path)
    before = os.stat(path)
    window.click_row("Saved text", repeat=2)
    s.key("End")
    s.type(" changed")
    s.key("Escape")
    # The edit is autosaved into the file after a few seconds: the saved text is kept aside.
    s.wait_file(path, newer_than=before)
    s.check_outline(path, """
        Saved text changed
        Second
    """)
    window.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.key("r", "l")                     # Revert To > Last Saved Version
    s.wait_new_window(r"", settle=False)  # Revert or Cancel
    s.screenshot("asked")
    s.key("Return")                     # Revert, the first button
    window.wait_title(r"^revert")
    wait_until(lambda: window.row("Saved text"), "the saved text to come back")
    check(len(s.program_windows()) == 1 and window.exists(), "the window stays, and Lovo with it")
    s.screenshot("reverted")

    # The window still works: typing, the menus, saving.
    window.click_row("Second", repeat=2)
    s.key("End")
    s.type(" typed")
    s.key("Escape")
    saved = os.stat(path)
    s.key("ctrl+s")
    s.wait_file(path, newer_than=saved)
    s.check_outline(path, """
        Saved text
        Second typed
    """)
    s.quit()


@scenario
def a_title_made_from_a_file_name_shows_its_hidden_characters_escaped(s):
    """A name holding line breaks and a right-to-left override shows them escaped in the
    title: the title stays one line, read left to right."""
    name = "\u202eLMPO.exe\n\nfake line"
    path = s.make_outline(name + ".plovo", """
        First
    """)
    window = s.launch(path)
    shown = "\\u202ELMPO.exe\\n\\nfake line"
    window.wait_title("^" + re.escape(shown))
    title = window.title()
    check("\n" not in title and "\u202e" not in title, f"no hidden character in the title: {title!r}")
    s.screenshot("escaped-title")
    s.quit()


@scenario
def revert_to_what_another_program_wrote_leaves_the_title_without_its_edit_mark(s):
    path, window = s.launch_outline("shared.plovo", """
        Mine
    """)
    # Another program writes the file; Lovo's autosave will not write over it.
    s.make_outline("shared.plovo", """
        Theirs
    """)
    window.click_row("Mine", repeat=2)
    s.key("End")
    s.type(" edited")
    s.key("Escape")
    window.wait_title(r"^shared.*\*$")
    # Revert To > Last Saved Version reads what the other program wrote.
    window.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.key("r", "l")
    s.wait_new_window(r"", settle=False)  # Revert or Cancel
    s.key("Return")
    wait_until(lambda: window.row("Theirs"), "the other program's outline to show")
    window.wait_title(r"^shared$")
    s.screenshot("reverted")
    s.quit()  # unedited: no question
    s.check_outline(path, """
        Theirs
    """)


def launch_note(s, shot):
    """Waits for the launch's one alert, takes a picture of it and answers its text once dismissed."""
    s.wait_new_window(r"^Lovo$", settle=False)

    alert = described_window(s, "message")
    s.screenshot(shot)
    s.key("Return")
    return alert["message"] + "\n" + alert.get("information", "")


@scenario(slow=True)
def past_the_launch_bound_the_documents_open_at_the_quit_come_first(s):
    """53 documents open at a quit: a launch reopens 50 and says 3 wait. Quitting and launching
    again brings back the same 50, not those that waited; once the user has closed three and
    quit, the next launch brings back the three that waited, and says nothing."""
    bound, total = 50, 53
    names = [f"doc {n:02}" for n in range(total)]
    # Fifty-three windows come up at once: none is waited for alone.
    s.launch(*[s.make_outline(name + ".plovo", f"Item of {name}") for name in names], wait_window=False)
    check(sorted(by_name(document_windows(s, total))) == names, "every document opened")
    s.quit()

    s.launch(wait_window=False)
    said = launch_note(s, "first-launch-note")
    check("3 more documents" in said and "open at the last quit first" in said, f"the launch's note: {said!r}")
    first = sorted(by_name(document_windows(s, bound)))
    check(first == names[:bound], f"the first of the record reopen: {first}")
    s.screenshot("first-launch")
    s.quit()

    s.launch(wait_window=False)
    said = launch_note(s, "second-launch-note")
    check("3 more documents" in said, f"the launch's note: {said!r}")
    second = sorted(by_name(document_windows(s, bound)))
    check(second == first, f"the documents open at the quit reopen, not those that waited: {second}")
    # The user closes three, and quits.
    for name in names[:3]:
        window = s.window_titled("^" + name + "$")
        check(window is not None, f"{name} has its window")
        window.activate()
        s.key("ctrl+w")
        window.wait_gone()
    document_windows(s, bound - 3)
    s.quit()

    s.launch(wait_window=False)
    third = sorted(by_name(document_windows(s, bound)))
    check(third == names[3:], f"those that waited reopen beside the others: {third}")
    check(s.window_titled(r"^Lovo$") is None, "nothing waits, and the launch says nothing")
    s.screenshot("third-launch")
    s.quit()

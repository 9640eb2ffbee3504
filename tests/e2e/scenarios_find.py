"""The find panel: finding titles and notes in place, replacing one match or all of them."""

from lovo_e2e import check, scenario, wait_until

OUTLINE = """
    Fruit
      apple pie
      banana
    cherry apple
    | a note with an apple
    date
"""


def editor_state(window):
    """(text in the field editor, its selected text), or None without an edit."""
    editor = window.description().get("editor")
    return (editor["string"], editor["selected"]) if editor else None


def wait_editor(window, text, selected):
    wait_until(lambda: editor_state(window) == (text, selected),
               f"the editor to show {text!r} with {selected!r} selected")


def titles(window):
    return [cell["title"] for cell in window.description().get("cells", [])]


def open_find_panel(s, window, search):
    window.click_row("date")
    s.key("ctrl+f")
    panel = s.wait_new_window(r"^Find$", settle=False)
    s.type(search)
    return panel


@scenario
def find_next_shows_each_match_edited_in_place(s):
    path = s.make_outline("fruit.rlovo", OUTLINE)
    window = s.launch(path)
    window.wait_title(r"^fruit")
    open_find_panel(s, window, "apple")
    # From the selected "date" on, round to the top of the outline.
    s.key("Return")
    wait_editor(window, "apple pie", "apple")
    s.screenshot("title-match")
    s.key("Return")
    wait_editor(window, "cherry apple", "apple")
    s.key("Return")
    wait_editor(window, "a note with an apple", "apple")
    s.screenshot("note-match")
    # Wrapping on: the search comes round to the first match again.
    s.key("Return")
    wait_editor(window, "apple pie", "apple")
    # Find Previous goes back into the note.
    s.key("shift+ctrl+g")
    wait_editor(window, "a note with an apple", "apple")
    s.quit()


@scenario
def wrap_off_stops_at_the_last_match(s):
    path = s.make_outline("wrap.rlovo", OUTLINE)
    window = s.launch(path)
    window.wait_title(r"^wrap")
    open_find_panel(s, window, "date")
    s.key("Return")
    wait_editor(window, "date", "date")
    s.key("alt+w")  # wrap around off
    s.key("Return")
    # Nothing further down: the edit stays where it was.
    wait_editor(window, "date", "date")
    s.key("alt+w")  # on again: found from the top round to itself
    s.key("Return")
    wait_editor(window, "date", "date")
    s.quit()


@scenario
def replace_and_replace_all_are_undone_and_saved(s):
    path = s.make_outline("replace.rlovo", OUTLINE)
    window = s.launch(path)
    window.wait_title(r"^replace")
    panel = open_find_panel(s, window, "apple")
    s.key("Tab")
    s.type("pear")
    s.key("alt+a")  # Replace All
    wait_until(lambda: "cherry pear" in titles(window), "the titles to be replaced")
    window.wait_title(r"^replace\*")
    s.screenshot("replaced-all")
    # One undo step puts every title back.
    window.activate()
    s.key("ctrl+z")
    wait_until(lambda: "cherry apple" in titles(window), "the titles to come back")
    s.key("ctrl+shift+z")
    wait_until(lambda: "cherry pear" in titles(window), "the replacement to be redone")
    # Replace one match: find it, then Replace.
    panel.activate()
    s.key("ctrl+f")  # in the panel: to the search field, its text selected
    s.type("banana")
    s.key("Return")
    wait_editor(window, "banana", "banana")
    s.key("Tab")
    s.key("ctrl+a")
    s.type("kiwi")
    s.key("alt+r")
    wait_editor(window, "kiwi", "")
    window.activate()
    s.key("ctrl+s")
    window.wait_title(r"^replace")
    s.wait_file(path)
    wait_until(lambda: "kiwi" in s.dump(path), "the saved file to hold the replacement")
    s.check_outline(path, """
        Fruit
          pear pie
          kiwi
        cherry pear
        | a note with an pear
        date
    """)
    s.quit()


@scenario
def closing_the_last_document_window_quits_though_the_panel_shows(s):
    path = s.make_outline("last.rlovo", OUTLINE)
    window = s.launch(path)
    window.wait_title(r"^last")
    open_find_panel(s, window, "apple")
    window.activate()
    s.key("ctrl+w")
    s.wait_exit()

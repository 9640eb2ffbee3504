"""Typing an outline into a new document and saving it."""

import os

from lovo_e2e import FIRST_ROW, check, save_through_panel, scenario

# A place in a document window's outline view below every item (client coordinates).
EMPTY_SPACE = (400, 400)


@scenario
def type_title_and_save_untitled(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.click(*FIRST_ROW, repeat=2)
    s.type("Alpha")
    window.wait_title(r"^Untitled\*$")  # the edited mark
    s.screenshot("typed")
    s.key("ctrl+s")
    path = s.path("first.rlovo")
    save_through_panel(s, path)
    window.wait_title(r"^first$")
    s.check_outline(path, "Alpha")
    s.screenshot("saved")
    s.quit()


THREE_LEVELS = """
    Fruits
      Apple
        Red
      Pear
    Vegetables
"""


def type_three_levels(s, press):
    """Types THREE_LEVELS into the title being edited; press sends Return,
    Tab, Shift+Tab and Escape (as taps or held keys)."""
    s.type("Fruits")
    press("Return", "Tab")
    s.type("Apple")
    press("Return", "Tab")
    s.type("Red")
    press("Return", "shift+Tab")
    s.type("Pear")
    press("Return", "shift+Tab")
    s.type("Vegetables")
    press("Escape")


@scenario
def three_level_outline_typed_with_taps_and_held_keys(s):
    for how, press in (("taps", s.key), ("held", s.hold)):
        window = s.launch()
        window.click(*FIRST_ROW, repeat=2)
        type_three_levels(s, press)
        s.screenshot(f"typed-{how}")
        s.key("ctrl+s")
        path = s.path(f"three-{how}.rlovo")
        save_through_panel(s, path)
        s.check_outline(path, THREE_LEVELS)
        # Closed rather than quit: a quit would have the next launch reopen this
        # document, and each round starts from a new one.
        s.key("ctrl+w")
        window.wait_gone()
        check(s.wait_exit() == 0, "closing the last window quits cleanly")
        s.check_no_sanitizer_report()


@scenario
def undo_everything_and_redo_everything(s):
    window = s.launch()
    window.click(*FIRST_ROW, repeat=2)
    type_three_levels(s, s.key)
    window.click(*EMPTY_SPACE)  # ends the edit
    s.key("ctrl+s")
    path = s.path("undo.rlovo")
    save_through_panel(s, path)
    s.check_outline(path, THREE_LEVELS)

    def save_after(keys):
        before = os.stat(path)
        s.key(*keys, delay=80)
        s.key("ctrl+s")
        s.wait_file(path, newer_than=before)

    save_after(["ctrl+z"] * 30)
    s.screenshot("undone")
    check(s.dump(path).strip() == "", f"undo everything leaves the new document's one empty item:\n{s.dump(path)}")
    save_after(["ctrl+shift+z"] * 30)
    s.screenshot("redone")
    s.check_outline(path, THREE_LEVELS)
    s.quit()


@scenario
def drag_an_item_to_a_new_place(s):
    path = s.make_outline("drag.plovo", """
        One
        Two
        Three
    """)
    window = s.launch(path)
    one = window.row("One")["frame"]
    window.drag(window.row_point("Three"), (window.row_point("One")[0], one["y"] + 3))  # to One's top edge
    before = os.stat(path)
    s.screenshot("dropped")
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)
    s.check_outline(path, """
        Three
        One
        Two
    """)
    s.quit()

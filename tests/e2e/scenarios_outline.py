"""Typing an outline into a new document and saving it."""

import os

from lovo_e2e import FIRST_ROW, check, save_through_panel, scenario, wait_until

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


def title_left(window, title):
    """Where the row's title starts (client x), None while no such row shows."""
    for cell in window.description().get("cells", []):
        if cell["title"] == title:
            return cell["titleRect"]["x"]
    return None


INDENT_BEFORE = """
    Parent
      First child
      Second child
    Moved
    After
"""


@scenario
def indent_under_a_parent_with_children_and_undo(s):
    # The parent already has children and is not the last item: Tab makes
    # Moved its last child, after the others, and undo puts it back.
    path, window = s.launch_outline("indent.plovo", INDENT_BEFORE)
    left = window.row("Moved")["titleRect"]["x"]
    window.click_row("Moved", repeat=2)
    s.key("Tab")
    s.key("Escape")
    wait_until(lambda: (title_left(window, "Moved") or 0) > left, "Tab to indent Moved")
    s.screenshot("indented")
    s.save(path)
    s.check_outline(path, """
        Parent
          First child
          Second child
          Moved
        After
    """)
    s.key("ctrl+z")
    wait_until(lambda: title_left(window, "Moved") == left, "the undo to bring Moved back")
    s.screenshot("undone")
    s.save(path)
    s.check_outline(path, INDENT_BEFORE)
    # And again by redo: the same place among the children.
    s.key("ctrl+shift+z")
    wait_until(lambda: (title_left(window, "Moved") or 0) > left, "the redo to indent Moved again")
    s.save(path)
    s.check_outline(path, """
        Parent
          First child
          Second child
          Moved
        After
    """)
    s.quit()


@scenario
def check_boxes_toggled_are_saved(s):
    path, window = s.launch_outline("tasks.plovo", """
        Buy milk
        Call Bob
        Write report
    """)
    s.choose("alt+v", "Down", "Down", "Down", "Return")    # View > Show Check Boxes
    wait_until(lambda: "checkBoxRect" in window.row("Call Bob"), "check boxes to show")
    s.screenshot("boxes-shown")
    # A click on a box checks it; Ctrl+K checks the selected item.
    box = window.row("Call Bob")["checkBoxRect"]
    window.click(int(box["x"] + box["width"] / 2), int(box["y"] + box["height"] / 2))
    window.click_row("Write report")
    s.key("ctrl+k")
    window.settled_pixels()
    s.screenshot("checked")
    s.save(path)
    checks = s.dump(path, checks=True).strip()
    check(checks == "Buy milk\t[ ]\nCall Bob\t[x]\nWrite report\t[x]", f"the saved check boxes:\n{checks}")
    # Unchecked again by a click, and saved.
    box = window.row("Call Bob")["checkBoxRect"]
    window.click(int(box["x"] + box["width"] / 2), int(box["y"] + box["height"] / 2))
    window.settled_pixels()
    s.save(path)
    checks = s.dump(path, checks=True).strip()
    check(checks == "Buy milk\t[ ]\nCall Bob\t[ ]\nWrite report\t[x]", f"the saved check boxes:\n{checks}")
    s.quit()


@scenario
def export_as_opml_and_read_it_back(s):
    import xml.etree.ElementTree as ElementTree

    source, window = s.launch_outline("plans.plovo", """
        Trip & plans
          Book <train>
          Pack "bags"
        Café
    """)
    window.click(20, 8)                 # the File menu
    s.wait_popup("the File menu")
    s.key("x")                          # Export…
    panel = s.wait_new_window(r"^Save$", settle=False)
    s.key("alt+f", "space")             # the format pop-up: OPML
    s.wait_popup("the format menu")
    s.type("OPML")
    s.key("Return")
    wait_until(lambda: not s.popups(), "the format menu to close")
    s.screenshot("format-chosen")
    target = s.path("exported.opml")
    s.key("alt+n", "ctrl+a")
    s.type(target)
    s.key("Return")
    panel.wait_gone()
    s.wait_file(target)

    # Read back by another XML reader: the outline, its nesting and its characters.
    root = ElementTree.parse(target).getroot()
    check(root.tag == "opml", f"the root element is {root.tag}")

    def outline(element, depth=0):
        lines = []
        for child in element.findall("outline"):
            lines.append("  " * depth + child.get("text", "<no text>"))
            lines += outline(child, depth + 1)
        return lines

    body = root.find("body")
    check(body is not None, "the file has a body")
    got = outline(body)
    expected = ["Trip & plans", "  Book <train>", '  Pack "bags"', "Café"]
    check(got == expected, f"the exported outline: {got}")

    # Opened in Lovo, the same outline comes back.
    s.quit()
    s.launch(target)
    opened = wait_until(lambda: s.window_titled(r"^exported"), "the exported file's window")
    for title in ("Trip & plans", "Café"):
        wait_until(lambda: title_left(opened, title) is not None, f"{title} in the reopened file")
    s.quit()


@scenario
def the_item_menu_follows_an_indent_and_its_undo_of_the_same_selection(s):
    # The selection stays the same throughout: only the items change, and
    # each time the menu opens it offers what the outline now allows.
    from scenarios_versions import menu_items

    path, window = s.launch_outline("menus.plovo", INDENT_BEFORE)
    left = window.row("Moved")["titleRect"]["x"]

    def outdent_offered():
        items = menu_items(s, "alt+i")
        found = [enabled for title, enabled in items.values() if title.replace("&", "").startswith("Outdent")]
        check(found, f"the Item menu has no Outdent: {items}")
        return found[0]

    window.click_row("Moved", repeat=2)
    s.key("Escape")
    check(not outdent_offered(), "Outdent is offered for a top-level item")
    window.click_row("Moved", repeat=2)
    s.key("Tab")
    s.key("Escape")
    wait_until(lambda: (title_left(window, "Moved") or 0) > left, "Tab to indent Moved")
    check(outdent_offered(), "Outdent is not offered once Moved is indented")
    s.key("ctrl+z")
    wait_until(lambda: title_left(window, "Moved") == left, "the undo to bring Moved back")
    check(not outdent_offered(), "Outdent is still offered after the undo")
    s.screenshot("after-undo")
    s.quit()

"""A saved document reopens as it was saved; a note is typed where it shows."""

from lovo_e2e import FIRST_ROW, TAB_BAR_ADD, check, save_through_panel, scenario, wait_until


def choose_view_menu_item(s, letter):
    """Chooses the View menu's item by its underlined letter."""
    s.choose("alt+v", letter)


@scenario
def saved_document_reopens_with_every_tab_setting(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.click(*FIRST_ROW, repeat=2)
    s.type("Alpha")
    s.key("Escape")
    # Settings a tab keeps: numbering shown, a second tab, another window size.
    choose_view_menu_item(s, "n")  # Show Numbering
    # Typed at once after the click: the first key is not lost while the new
    # item's editor opens.
    window.click(*TAB_BAR_ADD)
    s.type("Tabbed")
    s.key("Escape")
    choose_view_menu_item(s, "l")  # As List
    s.x(["xdotool", "windowsize", str(window.id), "800", "560"])
    window.settled_geometry()
    s.screenshot("before-saving")
    s.key("ctrl+s")
    path = s.path("tabs.rlovo")
    save_through_panel(s, path)
    window.wait_title(r"^tabs")
    s.quit()

    window = s.launch(path)
    window.wait_title(r"^tabs")
    s.screenshot("reopened")
    tabs = window.description()["tabs"]
    check(tabs == ["tabs", "Tabbed"], f"both tabs come back: {tabs}")
    s.quit()
    check("unusable tab settings" not in s.lovo_output(),
          "reopening the saved document skipped tab settings:\n" + s.lovo_output())
    # The tab's item holds the empty child its tab opened with.
    outline = s.dump(path).split("\n")
    check(outline[:3] == ["Alpha", "Tabbed", "  "], f"the saved outline: {outline}")


@scenario
def note_is_typed_into_its_own_item(s):
    path = s.make_outline("notes.plovo", """
        Alpha
        | first note
        Beta
        | second note
        Gamma
    """)
    window = s.launch(path)
    window.wait_title(r"^notes")
    window.click(*FIRST_ROW)
    s.key("Down")
    s.key("ctrl+alt+apostrophe")
    s.key("End")
    s.type(" typed")
    s.screenshot("note-editor")
    s.key("ctrl+s")
    s.wait_file(path)
    s.check_outline(path, """
        Alpha
        | first note
        Beta
        | second note typed
        Gamma
    """)
    s.quit()


def column_edges(window):
    """Each shown column of the outline: (column, left, width) of its first cell, window coordinates."""
    edges = {}
    for cell in window.description().get("cells", []):
        edges.setdefault(cell["column"], (cell["column"], round(cell["frame"]["x"]), round(cell["frame"]["width"])))
    return sorted(edges.values())


# The toolbar's Columns button and the first tab (client coordinates, a window of the first size).
COLUMNS_BUTTON = (56, 51)
FIRST_TAB = (124, 94)


@scenario
def checked_and_numbered_tabs_reopen_with_their_column_widths(s):
    window = s.launch()                 # a new rich document
    window.wait_title(r"^Untitled")
    window.click(*FIRST_ROW, repeat=2)
    s.type("Trip")
    s.key("Return", "Tab")
    s.type("Monday")
    s.key("Return", "Tab")
    s.type("Museum")
    s.key("Return", "Tab")
    s.type("Tickets")
    s.key("Escape")
    window.click(*TAB_BAR_ADD)          # a second tab, for an item of its own
    s.type("Days")
    s.key("Return")
    wait_until(lambda: len(window.description()["tabs"]) == 2, "the second tab")
    window.click(*FIRST_TAB)
    window.click(*COLUMNS_BUTTON)
    wait_until(lambda: any(cell["column"] > 0 for cell in window.description().get("cells", [])), "the columns view")
    # View > Show Check Boxes: the menu opens on its first enabled item, one of the two views.
    s.choose("alt+v", "Down", "Down", "Return")
    wait_until(lambda: "checkBoxRect" in window.row("Museum"), "check boxes to show")
    choose_view_menu_item(s, "n")       # Show Numbering
    window.settled_pixels()
    before = window.description()
    edges = column_edges(window)
    check(len(edges) >= 3, f"the tab shows its levels in columns: {edges}")
    s.screenshot("before-saving")
    s.key("ctrl+s")
    path = s.path("trip.rlovo")
    save_through_panel(s, path)
    window.wait_title(r"^trip")
    s.quit()

    window = s.launch(path)
    window.wait_title(r"^trip")
    window.row("Museum")
    window.settled_pixels()
    s.screenshot("reopened")
    after = window.description()
    check(after["tabs"][1:] == ["Days"] and after["selectedTab"] == before["selectedTab"],
          f"the tabs come back: {after['tabs']} ({after['selectedTab']}), saved {before['tabs']} ({before['selectedTab']})")
    reopened = column_edges(window)
    check(reopened == edges, f"the columns come back as saved: {reopened}, saved {edges}")
    s.quit()
    check("unusable tab settings" not in s.lovo_output(),
          "reopening the saved document skipped tab settings:\n" + s.lovo_output())

"""A saved document reopens as it was saved; a note is typed where it shows."""

from lovo_e2e import FIRST_ROW, TAB_BAR_ADD, check, save_through_panel, scenario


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

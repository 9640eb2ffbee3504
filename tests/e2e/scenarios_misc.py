"""A saved document reopens as it was saved; a note is typed where it shows."""

from lovo_e2e import FIRST_ROW, check, save_through_panel, scenario


@scenario
def saved_document_reopens_with_every_tab_setting(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.click(*FIRST_ROW, repeat=2)
    s.type("Alpha")
    s.key("ctrl+s")
    path = s.path("tabs.rlovo")
    save_through_panel(s, path)
    window.wait_title(r"^tabs")
    s.quit()

    window = s.launch(path)
    window.wait_title(r"^tabs")
    s.screenshot("reopened")
    s.quit()
    check("unusable tab settings" not in s.lovo_output(),
          "reopening the saved document skipped tab settings:\n" + s.lovo_output())
    s.check_outline(path, "Alpha")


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

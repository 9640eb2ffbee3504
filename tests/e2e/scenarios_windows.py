"""Windows made after launch: menus, shortcuts, saving."""

import os

from lovo_e2e import FIRST_ROW, TAB_BAR_ADD, check, save_through_panel, scenario, wait_until

# Places in a document window (client coordinates): the File and Edit menus'
# titles, the File menu's Close item and the second tab.
FILE_MENU = (20, 8)
EDIT_MENU = (58, 8)
CLOSE_ITEM = (50, 75)
SECOND_TAB = (360, 94)


def check_file_menu_opens(s, window):
    """A click on the File title of the window's menu bar opens the menu."""
    window.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.screenshot("file-menu")
    s.key("Escape")
    wait_until(lambda: not s.popups(), "the File menu to close")


@scenario
def new_window_has_menus_and_shortcuts(s):
    first = s.launch()
    s.key("ctrl+n")
    second = s.wait_new_window(r"^Untitled")
    check_file_menu_opens(s, second)
    second.click(*FIRST_ROW, repeat=2)
    s.type("Made by New")
    s.key("ctrl+s")
    path = s.path("new.rlovo")
    save_through_panel(s, path)
    second.wait_title(r"^new")
    s.check_outline(path, "Made by New")
    check(first.exists(), "the first window stays")
    s.quit()


@scenario
def open_window_has_menus_and_shortcuts(s):
    path = s.make_outline("opened.plovo", """
        One
        Two
    """)
    before = os.stat(path)
    s.launch()
    s.key("ctrl+o")
    s.wait_new_window(r"^Open$", settle=False)
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")
    opened = s.wait_new_window(r"^opened")
    check_file_menu_opens(s, opened)
    opened.click_row("One", repeat=2)
    s.key("End")
    s.type(" more")
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)
    s.check_outline(path, """
        One more
        Two
    """)
    s.quit()


@scenario
def close_and_ctrl_w(s):
    # Ctrl+W on an edited untitled document asks first; Save goes through the save panel.
    window = s.launch()
    window.click(*FIRST_ROW, repeat=2)
    s.type("Keep me")
    s.key("ctrl+w")
    s.wait_new_window(r"", settle=False)  # the question
    s.screenshot("asked")
    s.key("Return")  # Save, the first button
    path = s.path("closed.rlovo")
    save_through_panel(s, path)
    s.check_outline(path, "Keep me")
    window.wait_gone()
    check(s.wait_exit() == 0, "closing the last window quits cleanly")
    s.check_no_sanitizer_report()

    # File > Close with the mouse closes the window it is chosen in; Close Tab
    # (Ctrl+Shift+W) closes the selected tab, never the document's own.
    a = s.make_outline("a.plovo", "A1")
    b = s.make_outline("b.plovo", "B1")
    s.launch(a, b)
    second = s.wait_new_window(r"^b")
    first = s.window_titled(r"^a")
    second.click(*TAB_BAR_ADD)  # a new item, opened in a tab of its own
    second.click(*SECOND_TAB)
    s.key("ctrl+shift+w")
    s.key("ctrl+shift+w")  # the document's own tab stays
    before = os.stat(b)
    s.key("ctrl+s")
    s.wait_file(b, newer_than=before)
    tabs = s.dump(b, "rootItems").strip()
    check(tabs.count("item:") == 1, f"one tab is left, the document's own: {tabs}")
    second.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.screenshot("file-menu-with-close")
    second.click(*CLOSE_ITEM)
    second.wait_gone()
    check(first.exists() and first.id in s.program_windows(), "the other window stays")
    s.quit()


@scenario
def copy_in_one_window_paste_in_another(s):
    a = s.make_outline("a.plovo", """
        Copy me
          Child
        Stay
    """)
    b = s.make_outline("b.plovo", """
        B1
        B2
    """)
    s.launch(a, b)
    second = s.wait_new_window(r"^b")
    first = s.window_titled(r"^a")
    first.activate()
    # A click on the row already selected would edit its title: select
    # another row and come back with the arrow key.
    first.click_row("Stay")
    s.key("Up")
    s.key("ctrl+c")
    # Other programs get the items as text, children indented.
    text = wait_until(s.clipboard, "the copied items on the clipboard")
    check(text.rstrip("\n").split("\n") == ["Copy me", "\tChild"], f"the clipboard holds {text!r}")

    second.activate()
    second.click_row("B2")  # pasted items go ahead of the selected one
    second.click(*EDIT_MENU)
    s.wait_popup("the Edit menu")
    s.screenshot("edit-menu-after-copy")
    s.key("Escape")
    wait_until(lambda: not s.popups(), "the Edit menu to close")
    s.key("ctrl+v")
    before = os.stat(b)
    s.key("ctrl+s")
    s.wait_file(b, newer_than=before)
    s.screenshot("pasted")
    s.check_outline(b, """
        B1
        Copy me
          Child
        B2
    """)
    s.quit()


@scenario
def print_to_a_pdf_file(s):
    path = s.make_outline("printed.plovo", """
        Print me
          Child
        Second
    """)
    s.launch(path)
    s.key("ctrl+p")
    s.wait_new_window(r"^Print$", settle=False)
    s.screenshot("print-panel")
    # A name no file in the folder begins with: the field's completion list
    # closes once the path is typed, and takes no Return.
    pdf = s.path("output.pdf")
    s.key("alt+f")  # the output file field
    s.key("ctrl+a")
    s.type(pdf)
    wait_until(lambda: not s.popups(), "the completion list to close")
    s.key("Return")
    s.wait_file(pdf)

    def whole():
        with open(pdf, "rb") as f:
            data = f.read()
        return data if b"%%EOF" in data[-64:] else None

    data = wait_until(whole, "the PDF to be written to its end")
    check(data.startswith(b"%PDF-"), "the file is a PDF")
    check(data.count(b"/Type /Page\n") + data.count(b"/Type /Page ") + data.count(b"/Type/Page") >= 1,
          "the PDF has a page")
    s.quit()


@scenario
def text_from_another_program_pastes_in_the_documents_font(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    s.type("Typed here")
    s.key("Escape")
    # Another X client owns the clipboard with plain text only.
    s.set_clipboard("Pasted from elsewhere")
    s.key("ctrl+v")
    s.screenshot("pasted")
    s.key("ctrl+s")
    path = s.path("pasted.rlovo")
    save_through_panel(s, path)
    rows = dict(line.split("\t") for line in s.dump(path, fonts=True).splitlines())
    check(set(rows) == {"Typed here", "Pasted from elsewhere"}, f"the outline: {rows}")
    check(rows["Typed here"] == rows["Pasted from elsewhere"] != "-",
          f"typed and pasted titles share the document's font: {rows}")
    s.stop()


@scenario
def a_large_outline_closed_at_once_leaves_the_other_window_working(s):
    # A large outline measures its rows over later turns of the event loop; closed the
    # moment it shows, none of that may reach the document that is gone.
    big = s.path("big.opml")
    with open(big, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<opml version="2.0"><head><title>big</title></head><body>\n')
        f.write("".join(f'<outline text="Item {i} with a title long enough to wrap in a narrow column"/>\n'
                        for i in range(30000)))
        f.write("</body></opml>\n")
    small = s.make_outline("small.plovo", "S1")
    other = s.launch(small)
    s.key("ctrl+o")
    s.wait_new_window(r"^Open$", settle=False)
    s.key("ctrl+a")
    s.type(big)
    s.key("Return")
    opened = s.wait_new_window(r"^big", settle=False)
    opened.activate()
    s.key("ctrl+w")
    opened.wait_gone()
    s.screenshot("large-closed")
    other.click_row("S1", repeat=2)
    s.key("End")
    s.type(" kept")
    before = os.stat(small)
    s.key("ctrl+s")
    s.wait_file(small, newer_than=before)
    s.check_outline(small, "S1 kept")
    s.quit()

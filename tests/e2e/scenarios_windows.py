"""Windows made after launch: menus, shortcuts, saving."""

import os

from lovo_e2e import FIRST_ROW, check, save_through_panel, scenario, wait_until

# Where the File menu's title sits in a document window's menu bar (client coordinates).
FILE_MENU = (20, 8)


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
    s.wait_new_window(r"^Open$")
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")
    opened = s.wait_new_window(r"^opened")
    check_file_menu_opens(s, opened)
    opened.click(*FIRST_ROW, repeat=2)
    s.key("End")
    s.type(" more")
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)
    s.check_outline(path, """
        One more
        Two
    """)
    s.quit()

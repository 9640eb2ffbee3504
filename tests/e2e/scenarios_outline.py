"""Typing an outline into a new document and saving it."""

from lovo_e2e import FIRST_ROW, save_through_panel, scenario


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

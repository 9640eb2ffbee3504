"""The outline's context menu, Move Up and Move Down from the keyboard, Bold
and Italic in a title being edited, and where alerts open."""

import os
import subprocess

from lovo_e2e import WAIT, Config, Window, check, save_through_panel, scenario, tool_env, wait_until

THREE = """
    Alpha
    Beta
    Gamma
"""


def labels(s, path):
    """The outline in path with each labelled title's label number after a tab."""
    return s.dump(path, labels=True).rstrip("\n")


def save_after(s, path, *keys):
    """Presses keys, saves with Ctrl+S and waits for the file to be written anew."""
    before = os.stat(path)
    if keys:
        s.key(*keys)
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)


def popup_window(s, what):
    """The menu that shows (a window the window manager does not manage)."""
    return Window(s, s.wait_popup(what))


def inside_row(window, title, popup):
    """Whether the popup's top left corner lies on the row's band of the window."""
    left, top, _, _ = window.client_geometry()
    frame = window.row(title)["frame"]
    x, y, _, _ = popup.client_geometry()
    return (left + frame["x"] <= x < left + frame["x"] + frame["width"]
            and top + frame["y"] <= y < top + frame["y"] + frame["height"])


@scenario
def the_context_menu_labels_rows_in_either_view(s):
    path, window = s.launch_outline("labels.plovo", THREE)
    for view, (right_clicked, keyboard) in (("columns", ("Beta", "Gamma")), ("list", ("Gamma", "Alpha"))):
        if view == "list":
            s.choose("alt+v", "l")  # View > As List
            window.settled_pixels()
        # A right click on a row that is not selected: it is selected, and the label menu shows.
        window.click(*window.row_point(right_clicked), button=3)
        popup_window(s, "the context menu")
        window.settled_pixels()
        s.screenshot(f"context-menu-{view}")
        # None is unavailable on a row without a label: Down goes to the first label, then the second.
        s.key("Down", "Down", "Return")
        wait_until(lambda: not s.popups(), "the context menu to close")
        save_after(s, path)
        check(f"{right_clicked}\t2" in labels(s, path).splitlines(),
              f"{right_clicked} has the second label in the {view} view:\n{labels(s, path)}")
        # The label is undone like the Label menu's.
        save_after(s, path, "ctrl+z")
        check("\t" not in labels(s, path), f"undo took the label off:\n{labels(s, path)}")

        # The Menu key, then Shift+F10, on the selected row: its menu at the row.
        window.click(*window.row_point(keyboard))
        window.settled_pixels()
        # Without a label the first Down reaches the first label; with the first
        # label, None comes back and the first label is the unavailable one.
        for key, downs, choice in (("Menu", 1, 1), ("shift+F10", 3, 3)):
            s.key(key)
            popup = popup_window(s, f"the menu of {key}")
            check(inside_row(window, keyboard, popup), f"the menu of {key} opens at the selected row {keyboard}")
            s.screenshot(f"{key}-{view}")
            s.key(*["Down"] * downs, "Return")
            wait_until(lambda: not s.popups(), f"the menu of {key} to close")
            save_after(s, path)
            check(f"{keyboard}\t{choice}" in labels(s, path).splitlines(),
                  f"{key} labelled {keyboard} in the {view} view:\n{labels(s, path)}")
        save_after(s, path, "ctrl+z", "ctrl+z")
        check("\t" not in labels(s, path), f"undo took the labels off:\n{labels(s, path)}")
    s.quit()


@scenario
def move_up_and_down_with_ctrl_shift_arrows(s):
    path, window = s.launch_outline("moves.plovo", THREE)
    # A selected row.
    window.click(*window.row_point("Beta"))
    window.settled_pixels()
    save_after(s, path, "ctrl+shift+Up")
    s.screenshot("moved-up")
    s.check_outline(path, """
        Beta
        Alpha
        Gamma
    """)
    # Its title being edited: the item moves and the edit goes on.
    window.click(*window.row_point("Beta"))  # a click on the selected row edits it
    window.settled_pixels()
    s.key("End")
    s.key("ctrl+shift+Down", "ctrl+shift+Down")
    window.settled_pixels()
    s.screenshot("moved-down-while-editing")
    s.type("!")
    s.key("Return", "Escape")
    save_after(s, path)
    s.check_outline(path, """
        Alpha
        Gamma
        Beta!
    """)
    s.quit()


def styles(path):
    """Each rich title with its runs, as lovo-dump --styles prints it."""
    result = subprocess.run([Config.dump, "--styles", path], capture_output=True, text=True, timeout=WAIT,
                            env=tool_env())
    check(result.returncode == 0, f"lovo-dump --styles {path} failed: {result.stderr.strip()}")
    return result.stdout.strip()


@scenario
def bold_and_italic_come_off_again_in_a_title_being_edited(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    s.type("alpha beta")  # a new document takes typing at once
    s.key("shift+Left", "shift+Left", "shift+Left", "shift+Left")  # "beta"
    path = s.path("styled.rlovo")
    s.key("ctrl+s")
    save_through_panel(s, path)
    window.wait_title(r"^styled")
    plain = styles(path)
    for key, face in (("ctrl+b", "Bold"), ("ctrl+i", "Italic")):
        save_after(s, path, key)
        s.screenshot(f"{face}-on")
        on = styles(path)
        check(on.count(face) == 1, f"{key} made the word {face}: {on}")
        save_after(s, path, key)
        s.screenshot(f"{face}-off")
        check(styles(path) == plain, f"{key} again took {face} off: {styles(path)}, was {plain}")
    s.quit()


@scenario
def an_alert_opens_over_its_window(s):
    path, window = s.launch_outline("alerted.rlovo", THREE)
    # Moved away from the middle of the screen, where an alert would open on its own.
    s.x(["xdotool", "windowmove", "--sync", str(window.id), "600", "300"])
    window.settled_geometry()
    window.activate()
    s.key("ctrl+shift+t")  # Make Plain Text asks first
    alert = s.wait_new_window(settle=False)
    alert.settled_geometry()
    s.screenshot("alert")
    ax, ay, aw, ah = alert.outer_geometry()
    wx, wy, ww, wh = window.outer_geometry()
    check(wx <= ax and ax + aw <= wx + ww and wy <= ay and ay + ah <= wy + wh,
          f"the alert {(ax, ay, aw, ah)} lies on its window {(wx, wy, ww, wh)}")
    centre = (ax + aw // 2 - (wx + ww // 2), ay + ah // 2 - (wy + wh // 2))
    check(abs(centre[0]) <= 40 and abs(centre[1]) <= 40, f"the alert is off the window's middle by {centre}")
    s.key("Escape")
    alert.wait_gone()
    s.quit()

"""The preferences window as a user works it: pending changes show in open
documents at once, Cancel takes them back, OK stores them, closing the
window otherwise keeps them pending."""

import json
import os

from lovo_e2e import (check, number_label, save_through_panel, scenario, settings_file, store_settings, stored_settings,
                      wait_until)

PANES = ["general", "keyboard", "display", "prefNumbering", "prefLabel", "importExport"]

GENERAL_KEYS = ["kKeyForNewDocumentViewDisplayed", "newDocumentTextFormat", "isContinuousSpellCheckingEnabled",
                "isGrammarCheckingEnabled", "isAutomaticSpellingCorrectionEnabled", "isSmartInsertDeleteEnabled",
                "isAutomaticQuoteSubstitutionEnabled", "isAutomaticDashSubstitutionEnabled",
                "isAutomaticLinkDetectionEnabled", "isAutomaticDataDetectionEnabled",
                "isAutomaticTextReplacementEnabled"]
DISPLAY_KEYS = ["textFont", "noteFont", "textColor", "noteColor", "backgroundColor"]


def is_dark(pixel):
    return max(pixel) < 120


def pane_points(prefs):
    """Where a user clicks each pane's button in the preferences window's
    toolbar (client coordinates), in toolbar order: the centres of the
    pictures on the buttons, the first band of dark pixels from the top."""
    picture = wait_until(prefs.pixels, "the preferences window's picture")
    stride = picture.width * 3

    def dark_columns(y):
        row = picture.data[y * stride:(y + 1) * stride]
        return {x for x in range(picture.width) if is_dark(row[3 * x:3 * x + 3])}

    top = next((y for y in range(picture.height) if dark_columns(y)), None)
    check(top is not None, "the preferences window shows nothing dark")
    bottom, columns = top, set()
    while bottom < picture.height and (found := dark_columns(bottom)):
        columns |= found
        bottom += 1
    groups = []
    for x in sorted(columns):
        if groups and x - groups[-1][1] <= 6:
            groups[-1][1] = x
        else:
            groups.append([x, x])
    check(len(groups) == len(PANES), f"the toolbar shows {len(groups)} pictures in rows {top}-{bottom}: {groups}")
    return {pane: ((a + b) // 2, (top + bottom) // 2) for pane, (a, b) in zip(PANES, groups)}


def move_aside(s, window):
    """Moves a window to the right of the document windows (which open at
    the left edge, 640 wide), so it covers none of their rows."""
    s.x(["xdotool", "windowmove", "--sync", str(window.id), "660", "30"])
    window.settled_geometry()
    window.activate()


def open_preferences(s, window):
    """Opens the preferences window from a document window and moves it
    beside it. (Shown again, it may come back as a new X window.)"""
    window.activate()
    s.key("ctrl+comma")
    prefs = wait_until(lambda: s.window_titled("^Preferences$"), "the preferences window to show")
    s.known_windows.add(prefs.id)
    wait_until(prefs.frame_extents, "openbox to frame the preferences window")
    move_aside(s, prefs)
    return prefs


def show_pane(s, prefs, pane):
    """Clicks the pane's toolbar button. Shown the first time, the pane's
    first control takes the focus (when the pane before had it); later the
    control that had it last."""
    prefs.click(*pane_points(prefs)[pane])
    prefs.settled_pixels()


def restore_defaults(s):
    """Presses Restore Defaults from the pane's first control: going back
    from it passes Cancel and OK, then the pane's last control."""
    s.key("shift+Tab", "shift+Tab", "shift+Tab", "space")


def rows_box(window):
    """A box over the first two rows' titles (client coordinates)."""
    frame = window.row("Alpha")["frame"]
    return (int(frame["x"]), int(frame["y"]), int(frame["x"]) + 300, int(frame["y"] + 2 * frame["height"]))


def rows_pixels(window, box):
    picture = wait_until(window.pixels, "the document window's picture")
    return picture.crop(*box)


def red_pixels(data):
    return sum(1 for i in range(0, len(data), 3) if data[i] > 150 and data[i + 1] < 90 and data[i + 2] < 90)


def pick_colour(s, html):
    """Picks a colour in the colour panel a well opened, by its HTML name."""
    colors = s.wait_new_window("^Colors$", settle=False)
    move_aside(s, colors)
    s.key("alt+h", "ctrl+a")
    s.type(html)
    s.key("Return")
    return colors


@scenario
def a_pending_title_font_and_colour_repaint_the_document_and_cancel_restores_it(s):
    _, window = s.launch_outline("display.plovo", """
        Alpha
        Beta
    """)
    box = rows_box(window)
    row_height = window.row("Alpha")["frame"]["height"]
    before = rows_pixels(window, box)
    check(red_pixels(before) == 0, "the rows show red before any change")

    prefs = open_preferences(s, window)
    show_pane(s, prefs, "display")
    s.screenshot("display-pane")
    # The title's Select... button has the focus: the font panel, then its size field.
    s.key("space")
    fonts = s.wait_new_window("^Fonts$", settle=False)
    move_aside(s, fonts)
    s.key("alt+s", "ctrl+a")
    s.type("30")
    wait_until(lambda: rows_pixels(window, box) != before, "the document to show its titles in the pending font")
    window.settled_pixels()
    s.screenshot("pending-font")
    # The rows grow with the font: no title is clipped.
    height = window.row("Alpha")["frame"]["height"]
    check(height > row_height * 1.8, f"rows {row_height} high at 13 pt are {height} high at 30 pt")
    bigger = rows_pixels(window, box)

    # The title's colour well, after the Select... button.
    prefs.activate()
    s.key("Tab", "space")
    pick_colour(s, "#d00000")
    wait_until(lambda: red_pixels(rows_pixels(window, box)) > 20, "the document to show its titles in red")
    check(rows_pixels(window, box) != bigger, "the colour did not change the rows")
    s.screenshot("pending-colour")

    prefs.activate()
    s.key("Escape")  # Cancel
    prefs.wait_gone()
    fonts.wait_gone()  # the font panel worked for the window: it goes with it
    wait_until(lambda: rows_pixels(window, box) == before, "the document to look as before the pending changes")
    s.screenshot("cancelled")
    stored = stored_settings(settings_file(s))
    check(not set(stored) & {"textFont", "textColor"}, f"Cancel stored {sorted(set(stored) & set(DISPLAY_KEYS))}")
    s.quit()


@scenario
def a_title_colour_given_with_ok_stays_after_a_restart(s):
    path, window = s.launch_outline("red.plovo", """
        Alpha
        Beta
    """)
    box = rows_box(window)
    prefs = open_preferences(s, window)
    show_pane(s, prefs, "display")
    s.key("Tab", "space")  # the title's colour well
    pick_colour(s, "#d00000")
    wait_until(lambda: red_pixels(rows_pixels(window, box)) > 20, "the document to show its titles in red")
    prefs.activate()
    s.key("Return")  # OK
    prefs.wait_gone()
    wait_until(lambda: "textColor" in stored_settings(settings_file(s)), "the colour to be stored")
    window.settled_pixels()
    check(red_pixels(rows_pixels(window, box)) > 20, "OK took the red titles back")
    s.quit()

    window = s.launch(path)
    window.wait_title(r"^red")
    window.settled_pixels()
    s.screenshot("red-after-restart")
    check(red_pixels(rows_pixels(window, rows_box(window))) > 20, "the titles are not red after a restart")
    s.quit()


@scenario
def restore_defaults_then_ok_stores_explicit_values(s):
    settings = settings_file(s)
    # Two switches away from their initial values.
    store_settings(settings, {"isContinuousSpellCheckingEnabled": False, "isAutomaticQuoteSubstitutionEnabled": True})
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_pixels()

    prefs = open_preferences(s, window)
    prefs.settled_pixels()
    s.screenshot("general-as-stored")
    restore_defaults(s)  # the General pane: its first pop-up has the focus
    prefs.settled_pixels()
    s.screenshot("general-restored")
    s.key("Return")  # OK
    prefs.wait_gone()
    stored = wait_until(lambda: (values := stored_settings(settings)).get("isContinuousSpellCheckingEnabled") and values,
                        "the restored switch to be stored")
    missing = [k for k in GENERAL_KEYS if k not in stored]
    check(not missing, f"Restore Defaults then OK leaves {missing} unstored")
    check(stored["isAutomaticQuoteSubstitutionEnabled"] is False, "the quotes switch kept its changed value")

    prefs = open_preferences(s, window)
    show_pane(s, prefs, "display")
    restore_defaults(s)
    s.key("Return")
    prefs.wait_gone()
    stored = wait_until(lambda: (values := stored_settings(settings)).get("textFont") and values,
                        "the display values to be stored")
    missing = [k for k in DISPLAY_KEYS if k not in stored]
    check(not missing, f"Restore Defaults then OK leaves {missing} unstored")
    s.quit()


def prefs_picture(prefs):
    return wait_until(prefs.pixels, "the preferences window's picture")


@scenario
def closing_preferences_keeps_pending_values_until_cancel(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_pixels()
    settings = settings_file(s)

    prefs = open_preferences(s, window)
    # The focus on the first pop-up, framed as after keyboard moves, in
    # both pictures: what differs then is the switch.
    s.key("Tab", "shift+Tab")
    prefs.settled_pixels()
    unchanged = prefs_picture(prefs)
    s.key("Tab", "Tab", "space")  # the spelling switch, after the two pop-ups
    wait_until(lambda: prefs_picture(prefs).changed_box(unchanged), "the switch to turn")
    s.key("shift+Tab", "shift+Tab")
    prefs.settled_pixels()
    turned = prefs_picture(prefs)
    switch = turned.changed_box(unchanged)
    check(switch, "the switch looks as before")
    s.key("alt+F4")  # the window manager's close
    prefs.wait_gone()
    check("isContinuousSpellCheckingEnabled" not in stored_settings(settings), "closing the window stored the switch")

    # Still pending: shown again as left; Cancel then drops it. (The focus
    # may be elsewhere: only the switch is compared.)
    for shot, expected, what in (("reopened-pending", turned, "the pending switch"),
                                 ("reopened-cancelled", unchanged, "the switch as before the dropped change")):
        prefs = open_preferences(s, window)
        prefs.settled_pixels()
        s.screenshot(shot)
        check(prefs_picture(prefs).crop(*switch) == expected.crop(*switch), f"the reopened window does not show {what}")
        s.key("Escape")  # Cancel
        prefs.wait_gone()
        check("isContinuousSpellCheckingEnabled" not in stored_settings(settings), "Cancel stored the switch")
    s.quit()


@scenario
def the_font_panel_closed_without_a_pick_sets_nothing(s):
    _, window = s.launch_outline("plain.plovo", """
        Alpha
        Beta
    """)
    box = rows_box(window)
    before = rows_pixels(window, box)
    settings = settings_file(s)

    prefs = open_preferences(s, window)
    show_pane(s, prefs, "display")
    s.key("space")  # the title's Select...
    fonts = s.wait_new_window("^Fonts$", settle=False)
    move_aside(s, fonts)
    s.screenshot("font-panel")
    s.key("alt+F4")
    fonts.wait_gone()
    check(rows_pixels(window, box) == before, "opening the font panel changed the document")
    prefs.activate()
    s.key("Return")  # OK stores what is pending: no font
    prefs.wait_gone()
    stored = wait_until(lambda: stored_settings(settings), "the settings to be stored")
    check("textFont" not in stored and "noteFont" not in stored,
          f"the font panel alone set {[k for k in ('textFont', 'noteFont') if k in stored]}")
    check(rows_pixels(window, box) == before, "OK after the font panel changed the document")
    s.quit()


@scenario
def numbering_and_labels_from_preferences_reach_a_document_through_its_menus(s):
    path, window = s.launch_outline("fromprefs.plovo", """
        Alpha
        Beta
    """)
    s.choose("alt+v", "n")  # Show Numbering
    window.wait_title(r"^fromprefs.*\*$")
    s.save(path)
    window.wait_title(r"^fromprefs$")
    window.settled_pixels()
    plain = number_label(window, "Beta")
    settings = settings_file(s)

    prefs = open_preferences(s, window)
    show_pane(s, prefs, "prefNumbering")
    s.key("alt+p")
    s.type("No.")
    s.screenshot("numbering-pane")
    s.key("Return")  # OK, with the text still in the field
    prefs.wait_gone()
    stored = wait_until(lambda: stored_settings(settings).get("legalNumberLabelFormat"), "the numbering to be stored")
    check(stored[0].get("prefix") == "No.", f"the stored numbering is {stored}")
    check(number_label(window, "Beta") == plain and not window.title().endswith("*"),
          "the preferences' numbering changed the document before it was asked to")

    window.activate()
    s.choose("alt+v", "Up", "Up", "Up", "Return")  # Numbering from Preferences
    window.wait_title(r"^fromprefs.*\*$")
    wait_until(lambda: number_label(window, "Beta") != plain, "the rows to show the preferences' prefix")

    prefs = open_preferences(s, window)
    show_pane(s, prefs, "prefLabel")  # the first label's name takes the focus
    s.key("ctrl+a")
    s.type("Chores")
    s.screenshot("label-pane")
    s.key("Return")
    prefs.wait_gone()
    wait_until(lambda: stored_settings(settings).get("labelName1") == "Chores", "the label name to be stored")

    window.activate()
    s.choose("alt+o", "Down", "Down", "Down", "Return")  # Labels from Preferences
    s.key("alt+o")
    s.wait_popup("the Format menu")
    s.key("Right")
    s.wait_popup("the Label submenu")
    s.screenshot("label-menu")
    s.key("Escape", "Escape", "Escape")
    wait_until(lambda: not s.popups(), "the menus to close")
    s.save(path)
    s.quit()
    legal = json.loads(s.dump(path, "numberLabelFormatLegal"))
    check(legal[0].get("prefix") == "No.", f"the saved numbering is {legal}")
    names = json.loads(s.dump(path, "labelNames"))
    check(names[0] == "Chores", f"the saved labels are {names}")


def new_document_kind(s, name):
    """Makes a new document, saves it under name without an extension and
    answers the extension the save gave it: rlovo for rich text, plovo for plain."""
    s.key("ctrl+n")
    s.wait_new_window(r"^Untitled")
    s.type(name)
    s.key("Escape", "ctrl+s")
    panel = s.wait_new_window(r"^Save$", settle=False)
    s.key("ctrl+a")
    s.type(s.path(name))
    s.key("Return")
    panel.wait_gone()
    saved = wait_until(lambda: [f for f in os.listdir(s.files) if f.startswith(name + ".")], f"{name} to be saved")
    return os.path.splitext(saved[0])[1][1:]


@scenario
def new_documents_use_the_text_format_the_preferences_name(s):
    # A launch each: the preferences window opens with the focus on its
    # first pop-up only the first time.
    for item, kind in (("r", "rlovo"), ("p", "plovo")):  # Rich text, Plain text
        window = s.launch()  # (the second one reopens the document the first saved)
        window.settled_pixels()
        prefs = open_preferences(s, window)
        s.key("Tab", item)  # the text-format pop-up, after the view's; its item by first letter
        s.screenshot(f"chose-{kind}")
        s.key("Return")  # OK
        prefs.wait_gone()
        made = new_document_kind(s, f"made-{kind}")
        check(made == kind, f"with {'Rich' if kind == 'rlovo' else 'Plain'} text chosen a new document saves as {made}")
        s.quit()


@scenario
def a_pending_keyboard_switch_works_in_documents_until_cancel(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_pixels()
    s.type("Alpha")
    s.key("Escape")
    prefs = open_preferences(s, window)
    show_pane(s, prefs, "keyboard")
    # From the pane's first switch back past Cancel, OK and Restore Defaults
    # to its last: Tab indents.
    s.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space")
    prefs.settled_pixels()
    s.screenshot("tab-does-not-indent")

    # Pending: Tab no longer indents the item being typed.
    window.activate()
    window.click_row("Alpha", repeat=2)
    s.key("End", "Return")
    s.type("Beta")
    s.key("Tab")
    s.key("Escape")
    window.settled_pixels()
    beta = window.row("Beta")["titleRect"]["x"]
    check(beta == window.row("Alpha")["titleRect"]["x"], "Tab indented with the switch turned off")

    prefs.activate()
    s.key("Escape")  # Cancel: Tab indents again
    prefs.wait_gone()
    window.activate()
    window.click_row("Beta", repeat=2)
    s.key("Tab")
    s.key("Escape")
    wait_until(lambda: window.row("Beta")["titleRect"]["x"] > beta, "Tab to indent Beta after Cancel")
    s.key("ctrl+s")
    path = s.path("keys.rlovo")
    save_through_panel(s, path)
    s.check_outline(path, """
        Alpha
          Beta
    """)
    s.quit()

"""The document's sheets and panels and the preferences window, as a user
opens them from the menus and sees what they change."""

import json
import os
import subprocess

from lovo_e2e import (WAIT, Config, check, number_label, same_but_a_caret, save_through_panel, scenario,
                      settings_file, stored_settings, tool_env, wait_until)


def lovotag(s, *argv):
    tool = os.path.join(os.path.dirname(os.path.dirname(Config.dump)), "..", "tools", "keywords", "lovotag")
    result = subprocess.run([os.path.normpath(tool), *argv], capture_output=True, text=True, timeout=WAIT,
                            env=tool_env())
    check(result.returncode == 0, f"lovotag {' '.join(argv)} failed: {result.stderr.strip()}")
    return result.stdout.strip()


@scenario
def document_properties_show_the_count_and_keep_keywords(s):
    path, window = s.launch_outline("props.plovo", """
        Alpha
        Beta
    """)
    s.key("ctrl+alt+i")
    sheet = s.wait_new_window("Document Properties", settle=False)
    s.screenshot("properties-sheet")  # Characters: 9
    # The title field has the focus; the keywords field is the sixth.
    s.type("Plans")
    s.key("Tab", "Tab", "Tab", "Tab", "Tab")
    s.type("red\\, green, blue")
    s.key("Return")  # OK
    sheet.wait_gone()
    window.wait_title(r"^props.*\*$")
    s.save(path)
    s.quit()
    listed = lovotag(s, "-r", path)
    check(listed == "red\\, green,blue", f"lovotag lists {listed}")

    # Keywords lovotag wrote, one argument each, come back unchanged after OK.
    lovotag(s, "-w", path, "one,two", "back\\slash")
    window = s.launch(path)
    window.wait_title(r"^props")
    window.settled_pixels()
    s.key("ctrl+alt+i")
    sheet = s.wait_new_window("Document Properties", settle=False)
    s.screenshot("properties-keywords")
    s.key("Return")
    sheet.wait_gone()
    s.save(path)
    s.quit()
    listed = lovotag(s, "-r", path)
    check(listed == "one\\,two,back\\slash", f"keywords changed: {listed}")


@scenario
def the_properties_sheet_counts_a_title_being_typed(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_pixels()
    s.type("Hello wide")  # still in the editor
    s.key("ctrl+alt+i")
    sheet = s.wait_new_window("Document Properties", settle=False)
    s.screenshot("count-while-typing")
    typing = wait_until(sheet.pixels, "the sheet's picture")
    s.key("Escape")
    sheet.wait_gone()
    window.activate()
    s.key("Escape")  # the title ends in the item
    s.key("ctrl+alt+i")
    sheet = s.wait_new_window("Document Properties", settle=False)
    # The same count (10) either way: the pictures differ at most by the caret.
    wait_until(lambda: same_but_a_caret(typing, sheet.pixels()), "the sheet to show the typed title's count")
    s.key("Escape")
    sheet.wait_gone()
    s.key("ctrl+s")
    save_through_panel(s, s.path("typed.rlovo"))
    s.quit()


# The menu items that open the document's windows, as keys in their menus.
NUMBERING = ("alt+v", "Up", "Up", "Up", "Up", "Return")  # View > Numbering...
LABELS = ("alt+o", "Down", "Down", "Return")  # Format > Labels... (the Label submenu is highlighted first)
PROPERTIES = ("alt+o", "Up", "Return")  # Format > Document Properties...
PREFERENCES = ("alt+f", "Up", "Up", "Return")  # File > Preferences...


@scenario
def the_numbering_sheet_applies_a_prefix_that_is_saved_and_shown_again(s):
    path, window = s.launch_outline("numbers.plovo", """
        Alpha
        Beta
    """)
    s.choose("alt+v", "n")  # Show Numbering
    window.wait_title(r"^numbers.*\*$")
    window.settled_pixels()
    plain = number_label(window, "Beta")
    s.choose(*NUMBERING)
    sheet = s.wait_new_window("Numbering", settle=False)
    s.screenshot("numbering-sheet")
    s.key("alt+p")
    s.type("#")
    s.key("Return")  # OK
    sheet.wait_gone()
    prefixed = wait_until(lambda: (shown := number_label(window, "Beta")) != plain and shown,
                          "the rows to show the prefix")
    s.save(path)
    s.screenshot("numbered")
    s.quit()
    legal = json.loads(s.dump(path, "numberLabelFormatLegal"))
    check(legal and legal[0].get("prefix") == "#", f"the saved document's numbering is {legal}")

    window = s.launch(path)
    window.wait_title(r"^numbers")
    window.settled_pixels()
    s.screenshot("numbered-again")
    check(number_label(window, "Beta") == prefixed, "the reopened document does not show the prefix")
    s.quit()


@scenario
def the_label_panel_renames_a_label_that_is_saved_and_shown_again(s):
    path, window = s.launch_outline("labels.plovo", """
        Alpha
    """)
    s.choose(*LABELS)
    panel = s.wait_new_window("Labels of", settle=False)
    s.key("ctrl+a")
    s.type("Urgent")
    s.screenshot("label-panel")
    s.key("Return")  # OK
    panel.wait_gone()
    window.wait_title(r"^labels.*\*$")
    s.save(path)
    s.quit()
    names = json.loads(s.dump(path, "labelNames"))
    check(len(names) == 7 and names[0] == "Urgent", f"the saved document's labels are {names}")

    window = s.launch(path)
    window.wait_title(r"^labels")
    window.settled_pixels()
    # The Label submenu names label 1 so.
    s.key("alt+o")
    s.wait_popup("the Format menu")
    s.key("Right")
    s.wait_popup("the Label submenu")
    s.screenshot("label-menu")
    s.key("Escape", "Escape", "Escape")
    wait_until(lambda: not s.popups(), "the menus to close")
    s.choose(*LABELS)
    panel = s.wait_new_window("Labels of", settle=False)
    shown = s.field_text()
    check(shown == "Urgent", f"the reopened document's label panel shows {shown!r}")
    s.key("Escape")
    panel.wait_gone()
    s.quit()


def edit_in_each_window(s, window, cases, last_key):
    """For each case (name, menu keys, window title, keys, text): opens the
    window from its menu item in the document window, presses the keys,
    types the text, then last_key; yields the name once the window is gone."""
    for name, menu, title, keys, typed in cases:
        window.activate()
        s.choose(*menu)
        shown = s.wait_new_window(title, settle=False)
        if keys:
            s.key(*keys)
        if typed:
            s.type(typed)
        s.screenshot(f"{name}-edited")
        s.key(last_key)
        shown.wait_gone()
        yield name


@scenario
def each_menu_item_opens_its_window_and_escape_changes_nothing(s):
    path, window = s.launch_outline("untouched.plovo", """
        Alpha
        Beta
    """)
    rows = wait_until(window.pixels, "the document window's picture")
    # Each window from its menu item, an edit typed in it, then Escape.
    cases = [
        ("numbering", NUMBERING, "^Numbering$", ("alt+p",), "X"),
        ("labels", LABELS, "^Labels of", ("ctrl+a",), "Dropped"),
        ("properties", PROPERTIES, "^Document Properties", (), "Dropped"),
        ("preferences", PREFERENCES, "^Preferences$", ("Tab", "Tab", "space"), ""),
    ]
    for name in edit_in_each_window(s, window, cases, "Escape"):
        check(not window.title().endswith("*"), f"Escape in the {name} window left the document edited")
    window.activate()
    window.settled_pixels()
    check(wait_until(window.pixels, "the document window's picture").changed_box(rows) is None,
          "the document looks other than before")
    check("isContinuousSpellCheckingEnabled" not in settings_text(s), "Escape in the preferences stored the switch")

    # What the windows show again is what the document holds.
    s.choose(*LABELS)
    panel = s.wait_new_window("Labels of", settle=False)
    name = s.field_text()
    check(name != "Dropped", "the label panel shows the name Escape dropped")
    s.key("Escape")
    panel.wait_gone()
    s.choose(*PROPERTIES)
    sheet = s.wait_new_window("^Document Properties", settle=False)
    s.type("Kept")
    s.key("Return")
    sheet.wait_gone()
    window.wait_title(r"^untouched.*\*$")
    s.save(path)
    s.quit()
    properties = json.loads(s.dump(path, "documentProperties") or "{}")
    check(properties.get("title") == "Kept", f"the saved properties are {properties}")
    legal = json.loads(s.dump(path, "numberLabelFormatLegal"))
    check(all(level.get("prefix", "") == "" for level in legal), f"the saved numbering is {legal}")
    names = json.loads(s.dump(path, "labelNames"))
    check("Dropped" not in names and names[0] == name, f"the saved labels are {names}")


def settings_text(s):
    folder = os.path.join(s.home, ".config")
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            try:
                with open(os.path.join(root, name), errors="replace") as f:
                    found.append(f.read())
            except OSError:
                pass
    return "\n".join(found)


@scenario
def preferences_change_a_setting_that_survives_a_restart(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_pixels()
    s.key("ctrl+comma")
    prefs = s.wait_new_window("Preferences", settle=False)
    s.screenshot("preferences-general")
    # The first switch of the General pane after the two pop-ups.
    s.key("Tab", "Tab", "space")
    s.key("Return")  # OK
    prefs.wait_gone()
    wait_until(lambda: "isContinuousSpellCheckingEnabled" in settings_text(s), "the setting to be saved")
    s.quit()

    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_pixels()
    s.key("ctrl+comma")
    prefs = s.wait_new_window("Preferences", settle=False)
    s.screenshot("preferences-again")
    s.key("Escape")
    prefs.wait_gone()
    check("isContinuousSpellCheckingEnabled" in settings_text(s), "the setting is gone after the restart")
    s.quit()


@scenario
def closing_a_document_closes_its_label_panel(s):
    first = s.make_outline("first.plovo", """
        One
    """)
    second = s.make_outline("second.plovo", """
        Two
    """)
    unchanged = os.stat(first)
    s.launch(first, second)
    s.wait_new_window(r"^second")
    window = s.window_titled(r"^first")
    window.activate()
    s.choose(*LABELS)
    panel = s.wait_new_window("Labels of first", settle=False)
    s.type("Never applied")  # typed, not yet OK
    window.activate()
    s.key("ctrl+w")
    window.wait_gone()
    panel.wait_gone()
    check(s.window_titled(r"^second") is not None, "the other document closed too")
    check(os.stat(first).st_mtime_ns == unchanged.st_mtime_ns, "closing wrote the document the panel was for")
    s.screenshot("closed-with-panel")

    # The other document's panel shows its own names.
    s.window_titled(r"^second").activate()
    s.choose(*LABELS)
    s.wait_new_window("Labels of second", settle=False)
    shown = s.field_text()
    check(shown == "Red", f"the other document's panel shows {shown!r} as label 1")
    s.key("Escape")
    s.quit()


@scenario
def the_numbering_sheet_takes_a_harvard_level_past_the_last_as_the_last(s):
    path, window = s.launch_outline("harvard.plovo", """
        Alpha
          Child
    """)
    s.choose(*NUMBERING)
    sheet = s.wait_new_window("Numbering", settle=False)
    s.key("alt+s", "Down")  # Style: Harvard
    # A level far past the last (and past 64 bits) is taken as the last one.
    s.key("alt+l", "ctrl+a")
    s.type("99999999999999999999")
    s.key("alt+p")  # leaving the field applies it
    s.type("L")
    s.key("alt+l")
    level = s.field_text()
    s.screenshot("last-level")
    check(level == "18", f"the level field shows {level!r}")
    s.key("Return")  # OK
    sheet.wait_gone()
    window.wait_title(r"^harvard.*\*$")
    s.save(path)
    s.quit()
    check(s.dump(path, "selectedNumberLabelFormat").strip() == "2", "the saved document does not use Harvard numbering")
    levels = json.loads(s.dump(path, "numberLabelFormatHarvard"))
    check(len(levels) == 18 and levels[17].get("prefix") == "L" and all(l.get("prefix") != "L" for l in levels[:17]),
          f"the saved Harvard numbering is {levels}")


@scenario
def return_is_ok_wherever_each_window_opens_its_focus(s):
    path, window = s.launch_outline("returned.plovo", """
        Alpha
    """)
    # Each window from its menu item, an edit made where the focus starts,
    # then Return.
    cases = [
        ("numbering", NUMBERING, "^Numbering$", ("Down",), ""),  # Style: Harvard
        ("labels", LABELS, "^Labels of", ("ctrl+a",), "Errands"),
        ("properties", PROPERTIES, "^Document Properties", (), "Titled"),
        ("preferences", PREFERENCES, "^Preferences$", ("Up",), ""),  # New documents show: List
    ]
    for _ in edit_in_each_window(s, window, cases, "Return"):
        pass
    # (No wait for the edited mark: on a busy machine the autosave may have
    # written the file and taken the mark off by now.)
    s.save(path)
    s.quit()
    check(s.dump(path, "selectedNumberLabelFormat").strip() == "2", "the numbering sheet's style was not applied")
    check(json.loads(s.dump(path, "labelNames"))[0] == "Errands", "the label panel's name was not applied")
    check(json.loads(s.dump(path, "documentProperties")).get("title") == "Titled", "the title was not applied")
    stored = stored_settings(settings_file(s)).get("kKeyForNewDocumentViewDisplayed")
    check(stored == 0, f"the preferences stored {stored!r} as the new documents' view")


@scenario
def a_label_recoloured_in_the_panel_recolours_its_items_after_a_restart_too(s):
    path, window = s.launch_outline("tinted.plovo", """
        Alpha
        Beta
    """)
    s.key("ctrl+2")  # label 2 on the selected row, Alpha
    wait_until(lambda: window.row("Alpha").get("labelColor"), "Alpha to show its label")
    s.choose(*LABELS)
    panel = s.wait_new_window("Labels of", settle=False)
    s.key("Tab", "Tab", "Tab", "space")  # label 1's name, its well, label 2's name, label 2's well
    colors = s.wait_new_window("^Colors$", settle=False)
    s.key("alt+h", "ctrl+a")
    s.type("#123456")
    s.key("Return")
    check(window.row("Alpha").get("labelColor") != "#123456", "the pick reached the item before OK")
    panel.activate()
    s.screenshot("picked")
    s.key("Return")  # OK
    panel.wait_gone()
    wait_until(lambda: window.row("Alpha").get("labelColor") == "#123456", "Alpha to show its label's new colour")
    check("labelColor" not in window.row("Beta"), "an item with no label took a colour")
    colors.activate()
    s.key("alt+F4")
    colors.wait_gone()
    window.activate()
    s.save(path)
    s.quit()

    window = s.launch(path)
    window.wait_title(r"^tinted")
    window.settled_pixels()
    s.screenshot("tinted-again")
    check(window.row("Alpha").get("labelColor") == "#123456", f"after a restart Alpha shows {window.row('Alpha')}")
    s.quit()


@scenario
def the_label_panel_follows_its_documents_name(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_pixels()
    s.type("Alpha")
    s.key("Escape")
    s.choose(*LABELS)
    panel = s.wait_new_window("^Labels of Untitled", settle=False)
    window.activate()
    s.key("ctrl+s")
    save_through_panel(s, s.path("named.rlovo"))
    window.wait_title(r"^named")
    panel.wait_title(r"^Labels of named")
    s.quit()

"""The document's sheets and panels and the preferences window, as a user
opens them from the menus and sees what they change."""

import os
import subprocess

from lovo_e2e import WAIT, Config, check, scenario, tool_env, wait_until


def lovotag(s, *argv):
    tool = os.path.join(os.path.dirname(os.path.dirname(Config.dump)), "..", "tools", "keywords", "lovotag")
    result = subprocess.run([os.path.normpath(tool), *argv], capture_output=True, text=True, timeout=WAIT,
                            env=tool_env())
    check(result.returncode == 0, f"lovotag {' '.join(argv)} failed: {result.stderr.strip()}")
    return result.stdout.strip()


def save(s, window, path):
    before = os.stat(path)
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)


@scenario
def document_properties_show_the_count_and_keep_keywords(s):
    path = s.make_outline("props.plovo", """
        Alpha
        Beta
    """)
    window = s.launch(path)
    window.wait_title(r"^props")
    window.settled_pixels()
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
    save(s, window, path)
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
    save(s, window, path)
    s.quit()
    listed = lovotag(s, "-r", path)
    check(listed == "one\\,two,back\\slash", f"keywords changed: {listed}")


@scenario
def the_numbering_sheet_applies_a_prefix(s):
    path = s.make_outline("numbers.plovo", """
        Alpha
        Beta
    """)
    window = s.launch(path)
    window.wait_title(r"^numbers")
    before = window.settled_pixels()
    s.key("alt+v")
    s.wait_popup("the View menu")
    s.key("Up", "Up", "Up", "Up", "Return")  # Numbering...
    sheet = s.wait_new_window("Numbering", settle=False)
    s.screenshot("numbering-sheet")
    # Style, Level, Number, then Prefix.
    s.key("Tab", "Tab", "Tab", "Tab")
    s.type("#")
    s.key("Return")
    sheet.wait_gone()
    window.wait_title(r"^numbers.*\*$")  # the edited mark: closing would ask
    save(s, window, path)
    s.screenshot("numbered")
    s.quit()


@scenario
def the_label_panel_renames_a_label(s):
    path = s.make_outline("labels.plovo", """
        Alpha
    """)
    window = s.launch(path)
    window.wait_title(r"^labels")
    window.settled_pixels()
    s.key("alt+o")
    s.wait_popup("the Format menu")
    s.key("Down", "Down", "Return")  # Labels... (the Label submenu is highlighted first)
    panel = s.wait_new_window("Labels of", settle=False)
    s.key("ctrl+a")
    s.type("Urgent")
    s.screenshot("label-panel")
    s.key("Return")
    panel.wait_gone()
    window.wait_title(r"^labels.*\*$")
    # The Label submenu now names label 1 so.
    window.activate()
    s.key("alt+o")
    s.wait_popup("the Format menu")
    s.key("Right")
    s.wait_popup("the Label submenu")
    s.screenshot("label-menu")
    s.key("Escape", "Escape", "Escape")
    save(s, window, path)
    s.quit()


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

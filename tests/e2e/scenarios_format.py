"""Format > Font commands restyle the selected titles; the toolbar hides and
shows; a window goes full screen and back."""

import subprocess

from lovo_e2e import WAIT, Config, check, save_through_panel, scenario, tool_env, wait_until


def styles(s, path):
    """The outline with each rich title's runs, as lovo-dump --styles prints it."""
    result = subprocess.run([Config.dump, "--styles", path], capture_output=True, text=True, timeout=WAIT,
                            env=tool_env())
    check(result.returncode == 0, f"lovo-dump --styles {path} failed: {result.stderr.strip()}")
    return result.stdout.splitlines()


@scenario
def bold_and_underline_restyle_the_selected_title(s):
    path = s.make_outline("styled.plovo", """
        Alpha
        Beta
    """)
    window = s.launch(path)
    window.wait_title(r"^styled")
    # The first item is selected as the document opens (a click on it would edit it).
    window.settled_pixels()
    s.key("ctrl+shift+t")  # Format > Make Rich Text
    window.settled_pixels()
    s.key("ctrl+b")        # Format > Font > Bold
    window.settled_pixels()
    s.key("ctrl+u")        # Format > Font > Underline
    window.settled_pixels()
    s.screenshot("bold-underlined")
    # A rich document is saved as one: the panel asks where.
    s.key("ctrl+s")
    path = s.path("styled.rlovo")
    save_through_panel(s, path)
    window.wait_title(r"^styled")
    s.wait_file(path)
    lines = styles(s, path)
    check(len(lines) == 2, f"two items expected, got {lines}")
    alpha, beta = lines
    check(alpha.startswith("Alpha {") and "Bold" in alpha and "underline" in alpha,
          f"Alpha is not bold and underlined: {alpha}")
    check(beta.startswith("Beta") and "Bold" not in beta and "underline" not in beta,
          f"Beta changed with Alpha: {beta}")

    # Undo takes the underline off again.
    s.key("ctrl+z")
    s.save(path)
    alpha = styles(s, path)[0]
    check("Bold" in alpha and "underline" not in alpha, f"undo left {alpha}")
    s.quit()


def toolbar_strip(window):
    """The rows under the menu bar where the toolbar shows (raw RGB)."""
    picture = window.pixels()
    return picture.rows(25, 100) if picture else None


@scenario
def show_toolbar_hides_and_shows_the_bar(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_pixels()
    shown = toolbar_strip(window)
    # View menu: its last item is Show Toolbar.
    s.key("alt+v")
    s.wait_popup("the View menu")
    s.key("Up", "Return")
    wait_until(lambda: toolbar_strip(window) != shown, "the toolbar to hide")
    window.settled_pixels()
    hidden = toolbar_strip(window)
    s.screenshot("toolbar-hidden")
    s.key("alt+v")
    s.wait_popup("the View menu")
    s.key("Up", "Return")
    # Back (its buttons may since have been validated: only the bar's return counts).
    wait_until(lambda: toolbar_strip(window) != hidden, "the toolbar to come back")
    window.settled_pixels()
    s.screenshot("toolbar-shown")
    s.quit()


@scenario
def full_screen_toggles(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_geometry()
    normal = window.client_geometry()
    s.key("F11")
    wait_until(lambda: window.client_geometry()[2:] == (1280, 800), "the window to fill the screen")
    window.settled_pixels()
    s.screenshot("full-screen")
    s.key("F11")
    wait_until(lambda: window.client_geometry()[2:] == normal[2:], "the window to come back to its size")
    s.screenshot("back")
    s.quit()

"""What a new user meets in the first hour on a Linux desktop: keys after a
menu, Bold and Italic that toggle, panels that stay above the documents,
the spelling and substitutions panels, one toolbar for all windows,
spelling marks only where a dictionary knows the language, italic text in
a face without italics, and colour emoji in a PDF."""

import os
import shutil
import subprocess

from lovo_e2e import (FIRST_ROW, WAIT, Config, Picture, check, save_through_panel, scenario, settings_file,
                      store_settings, tool_env, wait_until)

FILE_MENU = (20, 8)
ARABIC = "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"


def styles(path):
    """The outline with each rich title's runs, as lovo-dump --styles prints it."""
    result = subprocess.run([Config.dump, "--styles", path], capture_output=True, text=True, timeout=WAIT,
                            env=tool_env())
    check(result.returncode == 0, f"lovo-dump --styles {path} failed: {result.stderr.strip()}")
    return result.stdout.splitlines()


def panel_entry(s, title):
    for entry in s.describe()["windows"]:
        if entry.get("title") == title:
            return entry
    return None


def editor_state(window):
    editor = window.description().get("editor")
    return (editor["string"], [editor["location"], editor["length"]]) if editor else None


def is_ink(pixel):
    return sum(pixel) < 3 * 160


def is_colour(pixel):
    return max(pixel) - min(pixel) > 80


def pixels_of(picture, box=None):
    """The RGB triples of the picture (or of a box of it)."""
    data = picture.crop(*box) if box else picture.data
    return [data[i:i + 3] for i in range(0, len(data), 3)]


def ink_right_edge(window, title):
    """The rightmost column of ink in a row's title (window coordinates), -1 for none."""
    cell = window.row(title)
    frame = cell["frame"]
    picture = wait_until(window.pixels, "the window's picture")
    left, top = int(cell["titleRect"]["x"]), int(frame["y"])
    right, bottom = int(frame["x"] + frame["width"]), int(frame["y"] + frame["height"])
    edge = -1
    for y in range(top, bottom):
        row = picture.crop(left, y, right, y + 1)
        for x in range(right - left - 1, -1, -1):
            if is_ink(row[3 * x:3 * x + 3]):
                edge = max(edge, left + x)
                break
    return edge


def pdf_page(path):
    """Page 1 of a PDF as a Picture, drawn by poppler (an independent reader)."""
    check(shutil.which("pdftoppm"), "pdftoppm is missing: scripts/install-deps installs poppler-utils")
    result = subprocess.run(["pdftoppm", "-r", "100", "-f", "1", "-l", "1", path], capture_output=True, timeout=60)
    check(result.returncode == 0, f"pdftoppm {path} failed: {result.stderr.decode(errors='replace')}")
    picture = Picture.from_ppm(result.stdout)
    check(picture, f"pdftoppm gave no picture of {path}")
    return picture


def save_as_pdf(s, window, name):
    """File > Save as PDF into the scenario's folder; answers the path."""
    window.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.key("d")
    target = s.path(name)
    save_through_panel(s, target)
    return target


def make_rich(s, window):
    """Format > Make Rich Text on the open document."""
    s.key("ctrl+shift+t")
    window.settled_pixels()


@scenario
def one_escape_after_a_menu_gives_the_keys_back_to_the_title(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    # A new document edits its first title at once.
    s.key("alt+f")
    s.wait_popup("the File menu")
    s.key("Escape")
    wait_until(lambda: not s.popups(), "the File menu to close")
    s.type("Parent")
    check(not s.popups(), "a typed letter opened a menu")
    s.key("Return")
    s.type("Child")
    window.settled_pixels()
    s.screenshot("typed-after-escape")
    s.key("Escape", "ctrl+s")
    path = s.path("keys.rlovo")
    save_through_panel(s, path)
    s.check_outline(path, """
        Parent
        Child
    """)
    s.quit()


@scenario
def bold_and_italic_take_their_trait_off_again(s):
    path = s.make_outline("toggle.plovo", """
        Alpha
        Beta
    """)
    window = s.launch(path)
    window.wait_title(r"^toggle")
    window.settled_pixels()
    make_rich(s, window)
    s.key("ctrl+b")
    window.settled_pixels()
    s.key("ctrl+i")
    window.settled_pixels()
    # Format > Font shows Bold and Italic checked now.
    s.key("alt+o")
    s.wait_popup("the Format menu")
    s.key("Down", "Right")
    wait_until(lambda: len(s.popups()) >= 2, "the Font menu to open")
    s.screenshot("font-menu-bold-italic-checked")
    s.key("Escape", "Escape")
    wait_until(lambda: not s.popups(), "the menus to close")
    s.key("ctrl+b")  # bold off again
    window.settled_pixels()
    s.screenshot("bold-taken-off")
    s.key("ctrl+s")
    path = s.path("toggle.rlovo")
    save_through_panel(s, path)
    alpha, beta = styles(path)
    check(alpha.startswith("Alpha {") and "Italic" in alpha and "Bold" not in alpha,
          f"Alpha should be italic only: {alpha}")
    check("Bold" not in beta and "Italic" not in beta, f"Beta changed with Alpha: {beta}")
    s.key("ctrl+i")  # italic off again
    s.save(path)
    alpha = styles(path)[0]
    check("Italic" not in alpha and "Bold" not in alpha, f"Alpha should be plain again: {alpha}")
    s.quit()


@scenario
def panels_stay_above_the_document_windows(s):
    path = s.make_outline("panels.plovo", """
        Alpha
        Beta
    """)
    document = s.launch(path)
    document.wait_title(r"^panels")
    document.settled_pixels()
    openers = [
        ("Find", lambda: s.key("ctrl+f")),
        ("Spelling", lambda: s.key("alt+e", "p", "Return")),
        ("Substitutions", lambda: s.key("alt+e", "u", "Return")),
        ("Fonts", lambda: s.key("ctrl+t")),
        ("Colors", lambda: s.key("ctrl+shift+c")),
    ]
    panels = {}
    for title, open_panel in openers:
        document.activate()
        open_panel()
        panels[title] = s.wait_new_window(rf"^{title}$", settle=False)
    # A click in the document: it becomes active and the panels stay above it.
    document.click_row("Beta")
    wait_until(lambda: s.active_window_id() == document.id, "the document window to become active")
    document.settled_pixels()
    s.screenshot("clicked-in-the-document")
    order = s.top_windows()
    for title, panel in panels.items():
        check(order.index(panel.id) > order.index(document.id),
              f"the {title} panel fell behind the document window: stacking {order}")
    # A second document window, brought up by a click: still under the panels.
    s.key("ctrl+n")
    second = s.wait_new_window(r"^Untitled")
    second.click(*FIRST_ROW)
    order = s.top_windows()
    for title, panel in panels.items():
        check(order.index(panel.id) > order.index(second.id),
              f"the {title} panel fell behind the new document window: stacking {order}")
    s.screenshot("second-document")
    # A click meant for the Find panel lands in it.
    entry = wait_until(lambda: panel_entry(s, "Find"), "the Find panel described")
    panels["Find"].activate()
    _, _, w, _ = panels["Find"].client_geometry()
    second.activate()
    panels["Find"].click(w // 2, 20)
    wait_until(lambda: s.active_window_id() == panels["Find"].id, "the Find panel to take the click")
    check(entry is not None, "the Find panel is described")
    s.quit()


@scenario
def the_spelling_panel_opens_on_the_word_check_document_now_selected(s):
    path = s.make_outline("walk.plovo", """
        Alpha
        Teh cat
    """)
    window = s.launch(path)
    window.wait_title(r"^walk")
    window.settled_pixels()
    s.key("ctrl+semicolon")  # Check Document Now
    wait_until(lambda: editor_state(window) == ("Teh cat", [0, 3]), "the misspelling to be selected")
    s.key("ctrl+colon")  # Show Spelling and Grammar
    s.wait_new_window(r"^Spelling$", settle=False)
    wait_until(lambda: (panel_entry(s, "Spelling") or {}).get("spellingWord") == "Teh",
               "the panel to show the selected misspelling")
    guesses = panel_entry(s, "Spelling").get("spellingGuesses")
    check(guesses and "The" in guesses, f"the panel's guesses lack The: {guesses}")
    s.screenshot("panel-shows-teh")
    window.activate()
    s.key("Escape")
    s.quit()


@scenario
def the_substitutions_panel_shows_the_documents_switches(s):
    store_settings(settings_file(s), {"isAutomaticQuoteSubstitutionEnabled": True})
    path = s.make_outline("switches.plovo", "Alpha")
    window = s.launch(path)
    window.wait_title(r"^switches")
    window.settled_pixels()
    check(editor_state(window) is None, "no title is edited")
    s.key("alt+e", "u", "Return")
    s.wait_new_window(r"^Substitutions$", settle=False)
    expected = {"Smart Copy/Paste": True, "Smart Quotes": True, "Smart Dashes": False, "Smart Links": True,
                "Text Replacement": True, "Correct Spelling Automatically": True}

    def shown():
        controls = (panel_entry(s, "Substitutions") or {}).get("controls", {})
        return {name: controls.get(name, {}).get("checked") for name in expected}

    wait_until(lambda: shown() == expected, f"the panel to show the document's switches (shows {shown()})")
    controls = panel_entry(s, "Substitutions")["controls"]
    check(not controls["Correct Spelling Automatically"]["enabled"], "automatic correction is shown disabled")
    s.screenshot("document-switches")
    # Edit > Spelling and Grammar: Correct Spelling Automatically shows its state, disabled, as grammar does.
    window.activate()
    s.key("alt+e", "p")
    wait_until(lambda: len(s.popups()) >= 2, "the spelling menu to open")
    s.screenshot("spelling-menu")
    s.key("Escape", "Escape")
    s.quit()


@scenario
def a_toolbar_customization_reaches_every_open_window(s):
    first = s.launch()
    first.wait_title(r"^Untitled")
    first.settled_pixels()
    s.key("Escape", "ctrl+n")
    second = s.wait_new_window(r"^Untitled")
    before = first.description()["toolbar"]
    # View menu: Customize Toolbar... is the one above its last item.
    s.key("Escape", "alt+v")
    s.wait_popup("the View menu")
    s.key("Up", "Up", "Return")
    palette = s.wait_new_window(r"Customize Toolbar", settle=False)
    s.key("Tab", "End", "Tab", "space")
    wait_until(lambda: len(second.description()["toolbar"]["items"]) == len(before["items"]) - 1,
               "the last item to leave the second window's bar")
    s.key("Tab", "Tab", "Tab", "space")
    wait_until(lambda: second.description()["toolbar"]["sizeMode"] == 2, "the small size")
    s.key("Return")
    palette.wait_gone()
    wait_until(lambda: first.description()["toolbar"]["items"] == second.description()["toolbar"]["items"],
               "the first window's bar to take the same items")
    check(first.description()["toolbar"]["sizeMode"] == 2, "the first window's bar keeps its size")
    first.activate()
    first.settled_pixels()
    s.screenshot("both-windows-customized")
    s.stop()


@scenario
def words_no_dictionary_knows_are_not_marked(s):
    path = s.make_outline("marks.plovo", f"""
        wrld
        {ARABIC} caf\u00e9 \u00e9 \u00e0
    """)
    window = s.launch(path)
    window.wait_title(r"^marks")
    window.settled_pixels()

    for title, marked in (("wrld", True), (f"{ARABIC} caf\u00e9 \u00e9 \u00e0", False)):
        window.click_row(title, repeat=2)
        wait_until(lambda: (editor_state(window) or ("",))[0] == title, f"{title!r} to be edited")
        s.key("End")
        window.settled_pixels()
        cell = window.row(title)
        frame = cell["frame"]
        box = (int(frame["x"]), int(frame["y"]), int(frame["x"] + frame["width"]), int(frame["y"] + frame["height"] + 4))
        picture = window.pixels()
        red = [p for p in pixels_of(picture, box) if p[0] > 170 and p[1] < 90 and p[2] < 90]
        s.screenshot("marked" if marked else "unmarked")
        check(bool(red) == marked, f"{title!r} should {'' if marked else 'not '}be marked: {len(red)} red pixels")
        s.key("Escape")
    s.quit()


@scenario
def italic_arabic_is_drawn_on_screen_and_in_the_pdf(s):
    title = "Arabic " + ARABIC
    path = s.make_outline("arabic.plovo", title)
    window = s.launch(path)
    window.wait_title(r"^arabic")
    window.settled_pixels()
    make_rich(s, window)
    upright_edge = ink_right_edge(window, title)
    s.key("ctrl+i")  # Format > Font > Italic
    window.settled_pixels()
    s.screenshot("italic-arabic")
    italic_edge = ink_right_edge(window, title)
    check(italic_edge >= upright_edge - 8,
          f"the italic Arabic words are not drawn: ink ends at {italic_edge}, upright at {upright_edge}")
    italic_pdf = save_as_pdf(s, window, "italic.pdf")
    window.activate()
    s.key("ctrl+i")  # upright again
    window.settled_pixels()
    check(ink_right_edge(window, title) == upright_edge, "Italic did not toggle back")
    upright_pdf = save_as_pdf(s, window, "upright.pdf")
    ink = [sum(1 for p in pixels_of(pdf_page(p)) if is_ink(p)) for p in (upright_pdf, italic_pdf)]
    check(ink[1] >= 0.8 * ink[0], f"the PDF lacks the italic Arabic words: {ink[1]} ink pixels, upright {ink[0]}")
    s.key("ctrl+s")
    save_through_panel(s, s.path("arabic.rlovo"))
    s.quit()


@scenario
def colour_emoji_reach_the_pdf(s):
    path = s.make_outline("emoji.plovo",
                          "Family \U0001F468\u200D\U0001F469\u200D\U0001F467 and flag \U0001F1EB\U0001F1F7")
    window = s.launch(path)
    window.wait_title(r"^emoji")
    window.settled_pixels()
    s.screenshot("emoji-on-screen")
    screen = [p for p in pixels_of(window.pixels()) if is_colour(p)]
    check(screen, "the screen shows no colour emoji")
    target = save_as_pdf(s, window, "emoji.pdf")
    page = pdf_page(target)
    colour = [p for p in pixels_of(page) if is_colour(p)]
    check(len(colour) > 50, f"the PDF shows no colour emoji ({len(colour)} coloured pixels)")
    s.quit()

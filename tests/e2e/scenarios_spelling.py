"""Spelling across a document: Check Document Now and the spelling panel's
Find Next walk to each misspelling and select it in place; Ignore, Learn and
Change; substitutions applied to the document or the selection undo in one
step."""

import os

from lovo_e2e import check, launch_past_the_launch_alert, scenario, take_every_damaged_name, wait_until


def editor_state(window):
    """(text, [location, length]) of the field editor, or None when nothing is edited."""
    editor = window.description().get("editor")
    return (editor["string"], [editor["location"], editor["length"]]) if editor else None


def wait_selected(window, text, selection, what):
    """Waits until the editor edits text with selection (a misspelling) selected."""
    want = (text, list(selection))
    last = [None]

    def there():
        last[0] = editor_state(window)
        return last[0] == want

    wait_until(there, f"{what}: the editor to select {selection} in {text!r} (last seen {last[0]!r})")


def panel_entry(s, title):
    for entry in s.describe()["windows"]:
        if entry.get("title") == title:
            return entry
    return None


def click_control(s, panel, title, control):
    """Clicks a button or check box of a panel by its title."""
    entry = wait_until(lambda: panel_entry(s, title), f"the {title} panel described")
    spot = entry["controls"].get(control)
    check(spot, f"the {title} panel has no {control!r}: {sorted(entry['controls'])}")
    check(spot["enabled"], f"{control!r} of the {title} panel is disabled")
    panel.click(spot["x"], spot["y"])


def save(s, window, path):
    window.activate()
    s.save(path)


@scenario
def check_document_now_walks_to_each_misspelling_in_place(s):
    path = s.make_outline("walk.plovo", """
        Alpha
          Hidden wrld
        Beta
        | a note with qick words
    """)
    window = s.launch(path)
    window.wait_title(r"^walk")
    window.settled_pixels()
    check(editor_state(window) is None, "an edit is open before the search")
    # From the outline with nothing edited: the search reveals the collapsed child.
    s.key("ctrl+semicolon")
    wait_selected(window, "Hidden wrld", (7, 4), "the title under a collapsed item")
    window.row("Hidden wrld")
    s.screenshot("title-misspelling")
    # Next: the note of the following item, edited in place.
    s.key("ctrl+semicolon")
    wait_selected(window, "a note with qick words", (12, 4), "the note")
    s.screenshot("note-misspelling")
    # And round again to the first.
    s.key("ctrl+semicolon")
    wait_selected(window, "Hidden wrld", (7, 4), "after wrapping")
    s.key("Escape")
    s.quit()


@scenario
def the_spelling_panel_changes_learns_and_ignores(s):
    path = s.make_outline("panel.plovo", """
        Teh cat
        Zorblax here
        Wrod
    """)
    window = s.launch(path)
    window.wait_title(r"^panel")
    window.settled_pixels()
    s.key("alt+e", "p", "Return")  # Edit > Spelling and Grammar > Show Spelling and Grammar
    panel = s.wait_new_window(r"^Spelling$", settle=False)

    click_control(s, panel, "Spelling", "Find Next")
    wait_selected(window, "Teh cat", (0, 3), "the first title")
    wait_until(lambda: panel_entry(s, "Spelling")["spellingWord"] == "Teh", "the panel to show Teh")
    # The word field takes the correction; Change puts it in the title.
    click_control(s, panel, "Spelling", "text field")
    s.key("ctrl+a")
    s.type("The")
    click_control(s, panel, "Spelling", "Change")
    wait_until(lambda: (editor_state(window) or ("",))[0] == "The cat", "the title to read The cat")

    click_control(s, panel, "Spelling", "Find Next")
    wait_selected(window, "Zorblax here", (0, 7), "the second title")
    click_control(s, panel, "Spelling", "Learn")
    learned = os.path.join(s.home, ".local", "share", "Lovo", "Lovo", "LearnedWords")
    s.wait_file(learned)
    check(open(learned, encoding="utf-8").read() == "Zorblax\n", "the learned word was not written")

    click_control(s, panel, "Spelling", "Find Next")
    wait_selected(window, "Wrod", (0, 4), "the third title")
    click_control(s, panel, "Spelling", "Ignore")
    click_control(s, panel, "Spelling", "Find Next")
    # Nothing is left: the panel shows no word.
    wait_until(lambda: panel_entry(s, "Spelling")["spellingWord"] == ""
               and panel_entry(s, "Spelling")["spellingStatus"] != "", "the panel to find nothing more")
    s.screenshot("nothing-left")
    window.activate()
    s.key("Escape")
    save(s, window, path)
    s.check_outline(path, """
        The cat
        Zorblax here
        Wrod
    """)
    s.quit()


@scenario
def substitutions_apply_to_the_document_or_the_selection_in_one_step(s):
    path = s.make_outline("subst.plovo", """
        "quoted" -- text
        it's (c) here
    """)
    window = s.launch(path)
    window.wait_title(r"^subst")
    window.settled_pixels()
    # The switches are the field editor's: edit a title, then open the panel.
    window.click_row('"quoted" -- text', repeat=2)
    wait_until(lambda: editor_state(window) is not None, "the first title to be edited")
    s.key("alt+e", "u", "Return")  # Edit > Substitutions > Show Substitutions
    panel = s.wait_new_window(r"^Substitutions$", settle=False)
    for box in ("Smart Quotes", "Smart Dashes"):
        click_control(s, panel, "Substitutions", box)
        wait_until(lambda: panel_entry(s, "Substitutions")["controls"][box]["checked"], f"{box} to be on")
    click_control(s, panel, "Substitutions", "Replace All")
    window.activate()
    s.key("Escape")
    save(s, window, path)
    s.check_outline(path, """
        \u201cquoted\u201d \u2014 text
        it\u2019s \u00a9 here
    """)

    # One undo takes the whole replacement back.
    s.key("ctrl+z")
    save(s, window, path)
    s.check_outline(path, """
        "quoted" -- text
        it's (c) here
    """)

    # In the selection only: the second item. Without an edit the panel's
    # switches are disabled.
    window.click_row("it's (c) here")
    wait_until(lambda: not panel_entry(s, "Substitutions")["controls"]["Smart Quotes"]["enabled"],
               "the panel's switches to be disabled without an edit")
    window.settled_pixels()
    s.key("alt+e", "u", "l")  # Edit > Substitutions > Replace in Selection
    save(s, window, path)
    s.check_outline(path, """
        "quoted" -- text
        it\u2019s \u00a9 here
    """)
    s.quit()


@scenario
def damaged_learned_words_that_cannot_be_set_aside_are_left_as_they_are(s):
    """Every name the file of learned words could be renamed to is taken, and a line of it
    cannot be read: the launch says this run's learned words will not be written, Learn
    still takes the word for the run, and the file keeps every byte through the quit."""
    data = os.path.join(s.home, ".local", "share", "Lovo", "Lovo")
    os.makedirs(data, exist_ok=True)
    learned = os.path.join(data, "LearnedWords")
    damaged = b"zorble\ncaf\xe9\n"  # Latin-1: no UTF-8
    with open(learned, "wb") as f:
        f.write(damaged)
    take_every_damaged_name(learned)

    def learned_files():
        return sorted(name for name in os.listdir(data) if name.startswith("LearnedWords"))

    before = learned_files()
    path = s.make_outline("words.plovo", """
        Zorblax here
        Wrod
    """)
    window = launch_past_the_launch_alert(s, path, "words learned in this run will not be written", r"^words")
    window.settled_pixels()
    s.key("alt+e", "p", "Return")  # Edit > Spelling and Grammar > Show Spelling and Grammar
    panel = s.wait_new_window(r"^Spelling$", settle=False)
    click_control(s, panel, "Spelling", "Find Next")
    wait_until(lambda: panel_entry(s, "Spelling")["spellingWord"] == "Zorblax", "the panel to show Zorblax")
    click_control(s, panel, "Spelling", "Learn")
    wait_until(lambda: "could not be saved" in panel_entry(s, "Spelling")["spellingStatus"],
               "the panel to say the learned word is not written")
    s.screenshot("learned-unwritten")
    # Learned for the run: the next misspelling is the one after it.
    click_control(s, panel, "Spelling", "Find Next")
    wait_until(lambda: panel_entry(s, "Spelling")["spellingWord"] == "Wrod", "the panel to go on to Wrod")
    window.activate()
    s.key("Escape")
    s.quit()
    with open(learned, "rb") as f:
        check(f.read() == damaged, "the damaged learned words keep every byte")
    check(learned_files() == before, f"nothing was added beside them: {learned_files()}")


@scenario
def a_misspelling_typed_at_the_start_of_a_long_title_is_underlined(s):
    # A title long enough to be laid out in pieces, with many marks along it.
    title = "the cat sat on a mat qzx " * 600
    path = s.make_outline("long.plovo", title)
    window = s.launch(path)
    window.wait_title(r"^long")
    window.settled_pixels()
    window.click_row(index=0, repeat=2)
    wait_until(lambda: editor_state(window) is not None, "the long title to be edited")
    s.key("ctrl+Home")
    window.settled_pixels()
    cell = window.row(index=0)
    frame = cell["frame"]
    # The first line of the title, the underline hanging below its letters.
    box = (int(cell["titleRect"]["x"]), int(frame["y"]), int(cell["titleRect"]["x"]) + 60, int(frame["y"]) + 26)

    def red_in_box():
        data = window.pixels().crop(*box)
        return len([i for i in range(0, len(data), 3) if data[i] > 170 and data[i + 1] < 90 and data[i + 2] < 90])

    # The underlines along the title's first line: (start, end) of each run of red columns.
    line = (int(cell["titleRect"]["x"]), int(frame["y"]), int(cell["titleRect"]["x"] + cell["titleRect"]["width"]),
            int(frame["y"]) + 26)

    def underlines():
        picture = window.pixels()
        width = line[2] - line[0]
        data = picture.crop(*line)
        red = [False] * width
        for i in range(0, len(data), 3):
            # The wave's red, however faint where it is smoothed.
            if data[i] - max(data[i + 1], data[i + 2]) > 40:
                red[(i // 3) % width] = True
        # Columns of red a few apart are one underline.
        runs = []
        for x in (x for x, r in enumerate(red) if r):
            if runs and x - runs[-1][1] <= 4:
                runs[-1] = (runs[-1][0], x + 1)
            else:
                runs.append((x, x + 1))
        return [run for run in runs if run[1] - run[0] > 3]

    check(red_in_box() == 0, "the first word of the title is marked before anything is typed")
    before = underlines()
    check(before, "the misspelling along the title's first line is not underlined")
    s.type("wrld ")
    wait_until(lambda: (editor_state(window) or ("",))[0].startswith("wrld the cat"), "the typed word in the title")
    red = wait_until(red_in_box, "the typed misspelling to be underlined")
    window.settled_pixels()
    s.screenshot("long-title-typed-misspelling")
    check(red > 0, f"no underline under the typed word: {red} red pixels")
    # The word typed is underlined at the start, and the misspelling further
    # along still is, under the word where the typing pushed it.
    after = underlines()
    check(len(after) >= 2 and after[0][0] < before[0][0],
          f"the underlines of the first line are {after}, before typing {before}")
    moved = after[1]
    check(moved[0] > before[0][0] + 10 and abs((moved[1] - moved[0]) - (before[0][1] - before[0][0])) <= 3,
          f"the misspelling's underline at {before[0]} is at {moved} after the typing, not under its word")
    s.key("Escape")
    s.quit()

"""Files far larger than any document: each is refused at once with its
reason, and a long import of text shows its progress. (A huge kept save in
the version browser: scenarios_versions.)"""

import os

from lovo_e2e import WAIT, check, described_window, save_through_panel, scenario, wait_until
from scenarios_desktop import styles
from scenarios_encodings import open_through_panel

GIB = 1 << 30


def highlighted_rows(picture, left, right):
    """The rows of the picture where more than 40 pixels between left and right are the
    selection's highlight (a strong blue), not ink or paper."""
    def blue(row):
        return sum(1 for i in range(0, len(row) - 2, 3) if row[i + 2] > 150 and row[i] < 100 and 90 < row[i + 1] < 200)
    return [y for y in range(picture.height) if blue(picture.crop(left, y, right, y + 1)) > 40]


def sparse(path, size, start=b""):
    """A file of that size holding start, then zeros that take no room on disk."""
    with open(path, "wb") as f:
        f.write(start)
        f.truncate(size)
    return path


def edit_title(window, r):
    """Double-clicks into the title at rect r; answers a function that describes its editor, once it shows."""
    window.click(int(r["x"] + 30), int(r["y"] + 8), repeat=2)

    def editor():
        return window.description().get("editor") or {}

    wait_until(editor, "the title's editor")
    return editor


@scenario
def huge_files_are_refused_with_their_reason(s):
    outline = s.make_outline("huge.plovo", """
        A small outline
    """)
    with open(outline, "rb") as f:
        small = f.read()
    # A small document, then zeros: its end is no property list's. Its reader says so at
    # once; a file whose reading would need more memory than is free is refused before.
    document_reasons = ("damaged or not in a format Lovo reads", "needs more memory than is free")
    cases = [
        ("huge.plovo", 6 * GIB, small, document_reasons),
        ("large.plovo", 2 * GIB, small, document_reasons),
        ("huge.rtf", 2 * GIB, b"", ("does not begin with {\\rtf",)),
    ]
    for name, size, start, reasons in cases:
        path = sparse(s.path(name), size, start)
        s.launch(path, wait_window=False)
        alert = s.wait_new_window(r"^Lovo$", settle=False)
        alert.settled_pixels()
        said = described_window(s, "controls")
        text = said["message"] + "\n" + said["information"]
        s.log(f"{name}: {text!r}")
        check(name in said["message"], f"the alert names the file: {said['message']!r}")
        check(any(reason in said["information"] for reason in reasons), f"the alert says why: {text!r}")
        s.screenshot(name.replace(".", "-"))
        s.key("Return")
        # Nothing opened: Lovo ends, with the status that says so.
        check(s.wait_exit() == 1, "Lovo ends with status 1 when the only file named does not open")
        s.check_no_sanitizer_report()
        os.remove(path)


@scenario(slow=True)
def a_long_import_of_text_shows_its_progress(s):
    path = s.path("long.txt")
    with open(path, "w") as f:
        f.write("".join(f"Line {i}\n" for i in range(1, 1_000_001)))
    # The panel shows from the import's first step on, however fast the machine.
    s.launch(path, wait_window=False, extra_env={"LOVO_PROGRESS_DELAY": "0"})
    # The encoding is asked first; the panel stands aside meanwhile.
    preview = s.wait_new_window(r"^long\.txt$", timeout=3 * WAIT, settle=False)
    check(s.window_titled(r"^Opening long\.txt$") is None, "the progress panel is up beside the preview")
    s.key("Return")
    preview.wait_gone()
    # A million items take a while to make: the panel says what Lovo is doing.
    panel = s.wait_new_window(r"^Opening long\.txt$", timeout=3 * WAIT, settle=False)
    s.screenshot("progress")
    window = s.wait_new_window(r"^long", timeout=3 * WAIT)
    check(s.window_titled(r"^Opening long\.txt$") is None, "the progress panel is gone once the document shows")
    check(not panel.exists(), "the progress panel window is gone")
    window.row("Line 1")
    s.screenshot("opened")
    s.quit(timeout=3 * WAIT)


@scenario
def an_rtf_of_many_formatting_runs_opens_through_the_panel_and_lovo_answers(s):
    # One paragraph whose bold and plain alternate 40,000 times, as a converted page may.
    runs = 20000
    path = s.path("many.rtf")
    with open(path, "w") as f:
        f.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 " + "{\\b x}y " * runs + "}")
    s.launch()
    open_through_panel(s, path)
    window = s.wait_new_window(r"^many")
    row = window.row(index=0)
    check(row["title"].startswith("xy xy xy"), f"the paragraph is the first item: {row['title'][:40]!r}")
    s.screenshot("opened")
    # Words typed at the title's start show, and every line they push along follows.
    r = row["titleRect"]
    editor = edit_title(window, r)

    def editor_text():
        return editor().get("string", "")

    s.key("Home")
    s.type("Hello ")
    wait_until(lambda: editor_text().startswith("Hello xy xy"), "the typed words at the title's start")
    s.screenshot("typed")
    # One undo takes the typed words out of the title at once; typed again, they are back.
    s.key("ctrl+z")
    wait_until(lambda: editor_text().startswith("xy xy xy") and editor().get("location") == 0,
               "the typed words gone after one undo")
    s.screenshot("undone")
    s.type("Hello ")
    wait_until(lambda: editor_text().startswith("Hello xy xy"), "the words typed again")
    # Straight on, two lines down, more words typed fast: the lines the first ones pushed
    # along are where Down goes, and each key meets the lines the one before pushed along.
    s.key("Down", "Down")
    s.type("again ", delay=5)
    def typed_below():
        text = editor_text()
        return text.startswith("Hello xy xy") and 100 < text.find("again ") < 1000

    wait_until(typed_below, "the words typed two lines down")
    s.screenshot("typed-below")
    # To the title's end through every line the words pushed along, and words there too: the
    # caret ends past every character typed, which end the title.
    s.key("ctrl+End")
    s.type("the end", delay=5)
    length = 3 * runs + len("Hello again the end")
    wait_until(lambda: editor().get("location") == length, "the words typed at the title's end")
    s.key(*["shift+Left"] * len("xy the end"))
    wait_until(lambda: editor().get("selected") == "xy the end", "the title's last characters selected")
    s.screenshot("typed-at-the-end")
    # Up the title with the selection growing, past where one laid-out piece of it ends and
    # another starts: every line the selection covers shows it, without a gap.
    lines = 25
    s.key(*["shift+Up"] * lines)

    def selected_up():
        e = editor()
        return e.get("location", 0) + e.get("length", 0) == length and e.get("length", 0) > lines * 90

    wait_until(selected_up, "the selection grown up the title")
    window.settled_pixels()
    picture = window.pixels()
    marked = highlighted_rows(picture, int(r["x"]), int(r["x"] + r["width"]))
    s.log(f"selection rows {marked[:3]}..{marked[-3:]} of {len(marked)}; height {picture.height}")
    check(marked and marked[-1] - marked[0] + 1 == len(marked) and len(marked) > 10 * 15,
          f"the selection shows over every line it covers: rows {marked}")
    s.screenshot("selected-up")
    s.key("Return")
    wait_until(lambda: window.row(index=0)["title"].startswith("Hello xy xy"), "the edited title")
    # The window answers the keys that follow at once.
    s.key("ctrl+n")
    s.wait_new_window(r"^Untitled")
    s.quit()


@scenario
def a_title_of_thousands_of_fonts_not_installed_opens_and_keeps_their_names_when_edited(s):
    # A title whose every character has a font of its own, none of them installed here,
    # as a converted page may.
    fonts = 3000
    letters = "abcdefg "
    path = s.path("faces.rtf")
    with open(path, "w") as f:
        f.write("{\\rtf1\\ansi{\\fonttbl" + "".join(f"{{\\f{n} Face {n};}}" for n in range(fonts)) + "}"
                + "".join(f"\\f{n} {letters[n % len(letters)]}" for n in range(fonts)) + "}")
    s.launch(path, wait_window=False)
    window = s.wait_new_window(r"^faces", timeout=3 * WAIT)
    row = window.row(index=0)
    check(row["title"].startswith("abcdefg abcdefg"), f"the paragraph is the first item: {row['title'][:40]!r}")
    s.screenshot("opened")
    editor = edit_title(window, row["titleRect"])
    # The second to fifth characters, made bold (Format > Font > Bold).
    s.key("Home", "Right", "shift+Right", "shift+Right", "shift+Right", "shift+Right")
    wait_until(lambda: editor().get("selected") == "bcde", "the characters selected")
    s.key("ctrl+b")
    window.settled_pixels()
    s.screenshot("bold")
    # Typed straight after them, a word takes the bold run's font.
    s.key("Right")
    wait_until(lambda: editor().get("location") == 5 and not editor().get("length"), "the caret after the bold run")
    s.type("word", delay=5)
    wait_until(lambda: editor().get("string", "").startswith("abcdewordfg"), "the word typed")
    s.key("Return")
    wait_until(lambda: window.row(index=0)["title"].startswith("abcdewordfg"), "the edited title")
    s.screenshot("edited")
    s.key("ctrl+s")
    saved = s.path("faces.rlovo")
    save_through_panel(s, saved)
    title = styles(saved)[0]
    runs = title[title.index(" {") + 2:-1].split(", ")
    s.log(f"first runs {runs[:7]}")
    check(len(runs) >= fonts and all(run.startswith("Face") for run in runs),
          f"a run names another font than the file's: {[run for run in runs if not run.startswith('Face')][:5]}")
    check(runs[0].startswith("Face 0 "), f"the first character's font: {runs[0]}")
    bold = runs[1:5]
    check(all("Bold" in run for run in bold) and [run.replace(" ", "")[:5] for run in bold] == ["Face1", "Face2", "Face3", "Face4"],
          f"the bolded characters keep their fonts, made bold: {bold}")
    check("Bold" not in runs[5] and runs[5].replace(" ", "").startswith("Face5"), f"the character after the word: {runs[5]}")
    s.quit()

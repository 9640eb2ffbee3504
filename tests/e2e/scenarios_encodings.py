"""Text encodings on screen: plain-text files opened through the preview."""

import os
import re
import shutil

from lovo_e2e import check, save_through_panel, scenario, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "text")


def open_through_panel(s, path):
    """File ▸ Open (Ctrl+O), the whole path typed into the name field, Return."""
    s.key("ctrl+o")
    panel = s.wait_new_window(r"^Open$", settle=False)
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")
    panel.wait_gone()


def opened_with_the_proposal(s, path, shot="proposed"):
    """Opens path through the panel and takes the preview's proposal with Return (OK); answers the document window."""
    name = os.path.basename(path)
    open_through_panel(s, path)
    preview = s.wait_new_window("^" + re.escape(name) + "$", settle=False)
    preview.settled_pixels()
    s.screenshot(shot)
    s.key("Return")
    preview.wait_gone()
    return s.wait_new_window("^" + re.escape(os.path.splitext(name)[0]))


@scenario
def plain_text_opens_through_the_preview(s):
    path = s.path("notes.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("Café notes\n\tcrème brûlée\nSecond\n")
    s.launch()
    window = opened_with_the_proposal(s, path, "preview")  # the encoding found
    check(window.row("Café notes")["title"] == "Café notes", "the first line is the first item")
    window.row("Second")
    s.screenshot("opened")
    s.quit()


@scenario
def cancelled_preview_opens_nothing(s):
    path = s.path("japanese.txt")
    shutil.copy(os.path.join(FIXTURES, "shift-jis.txt"), path)
    first = s.launch()
    open_through_panel(s, path)
    preview = s.wait_new_window(r"^japanese\.txt$", settle=False)
    s.key("Escape")
    preview.wait_gone()
    # Nothing opened and nothing was said: only the first window is left.
    wait_until(lambda: s.program_windows() == [first.id], "only the first window to be left")
    open_through_panel(s, path)
    preview = s.wait_new_window(r"^japanese\.txt$", settle=False)
    s.screenshot("shift-jis")
    s.key("Return")
    preview.wait_gone()
    window = s.wait_new_window(r"^japanese")
    window.row("日本語のメモです。")
    s.quit()


FILE_MENU = (20, 8)


@scenario
def export_plain_text_in_a_chosen_encoding(s):
    source = s.make_outline("kana.plovo", """
        かな
          B
    """)
    window = s.launch(source)
    window.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.key("x")  # Export…
    panel = s.wait_new_window(r"^Save$", settle=False)
    # The format pop-up: Text.
    s.key("alt+f", "space")
    s.wait_popup("the format menu")
    s.type("Text")
    s.key("Return")
    wait_until(lambda: not s.popups(), "the format menu to close")
    # The encoding pop-up, enabled for text: Shift JIS, from the submenu of every encoding.
    s.key("alt+e", "space")
    s.wait_popup("the encoding menu")
    s.type("Other")
    s.key("Right")
    wait_until(lambda: len(s.popups()) >= 2, "the submenu of every encoding")
    s.type("Japanese (Shift")
    s.screenshot("encoding-chosen")
    s.key("Return")
    wait_until(lambda: not s.popups(), "the encoding menu to close")
    s.screenshot("options")
    target = s.path("exported.txt")
    s.key("alt+n", "ctrl+a")
    s.type(target)
    s.key("Return")
    panel.wait_gone()
    s.wait_file(target)
    with open(target, "rb") as f:
        written = f.read()
    # Numbered and indented, as the options start.
    expected = "1 かな\n\t1.1 B".encode("shift_jis")
    check(written == expected, f"Shift JIS text written: expected {expected!r}, got {written[:80]!r}")
    s.quit()



RUSSIAN = "Новости антропологии и этнологии: статьи, книги и рецензии за неделю."


def save_imported(s, name):
    """Saves the imported (untitled) document through the save panel as name; answers its path."""
    target = s.path(name)
    s.key("ctrl+s")
    save_through_panel(s, target)
    return target


@scenario
def windows_cyrillic_text_accepted_with_return(s):
    path = s.path("novosti.txt")
    with open(path, "wb") as f:
        f.write(("Антропология\n" + ("\t" + RUSSIAN + "\n") * 6).encode("cp1251"))
    s.launch()
    window = opened_with_the_proposal(s, path)  # Cyrillic (Windows)
    window.row("Антропология")
    s.screenshot("opened")
    s.check_outline(save_imported(s, "novosti.plovo"), "Антропология\n" + ("  " + RUSSIAN + "\n") * 6)
    s.quit()


@scenario
def windows_cyrillic_chosen_from_the_pop_up_then_return(s):
    # Too short for detection: proposed as Windows Latin 1.
    path = s.path("mir.txt")
    with open(path, "wb") as f:
        f.write("Мир\n\tЁлка\n".encode("cp1251"))
    s.launch()
    open_through_panel(s, path)
    preview = s.wait_new_window(r"^mir\.txt$", settle=False)
    preview.settled_pixels()
    s.screenshot("proposed")
    choose_encoding_in_preview(s, preview, "Cyrillic (W")
    preview.settled_pixels()
    s.screenshot("cyrillic-chosen")
    s.key("Return")  # OK, the default button, and not the pop-up again
    preview.wait_gone()
    check(not s.popups(), "no menu is open after Return")
    window = s.wait_new_window(r"^mir")
    window.row("Мир")
    s.screenshot("opened")
    s.check_outline(save_imported(s, "mir.plovo"), """
        Мир
          Ёлка
    """)
    s.quit()


def choose_encoding_in_preview(s, preview, name):
    """Chooses the encoding whose name starts with name from the preview's pop-up, in the submenu of every encoding."""
    _, _, width, _ = preview.client_geometry()
    preview.click(width * 2 // 3, 22)
    s.wait_popup("the encoding menu")
    s.type("Other")
    s.key("Right")
    wait_until(lambda: len(s.popups()) >= 2, "the submenu of every encoding")
    s.type(name)
    s.key("Return")
    wait_until(lambda: not s.popups(), "the encoding menu to close")


# Five short lines of Windows Cyrillic: 83 bytes, too few for detection to be sure.
SHORT_LIST = "Молоко, хлеб, сыр\nПочта и банк\nАптека: йод\nОтпуск в Сочи (июль)\nЮля, Щукин, Эдуард\n"


@scenario
def windows_cyrillic_chosen_once_is_proposed_for_the_next_short_file(s):
    first = s.path("mir.txt")
    with open(first, "wb") as f:
        f.write("Мир\n\tЁлка\n".encode("cp1251"))
    second = s.path("spisok.txt")
    with open(second, "wb") as f:
        f.write(SHORT_LIST.encode("cp1251"))
    check(os.path.getsize(second) == 83, "the list is 83 bytes")
    s.launch()
    # The first file: proposed as Windows Latin 1, Cyrillic (Windows) chosen by hand.
    open_through_panel(s, first)
    preview = s.wait_new_window(r"^mir\.txt$", settle=False)
    preview.settled_pixels()
    choose_encoding_in_preview(s, preview, "Cyrillic (W")
    preview.settled_pixels()
    s.key("Return")
    preview.wait_gone()
    s.wait_new_window(r"^mir").row("Мир")
    # The second: proposed as Cyrillic (Windows) at once, and read so with Return.
    window = opened_with_the_proposal(s, second, "proposed-cyrillic")
    window.row("Молоко, хлеб, сыр")
    window.row("Юля, Щукин, Эдуард")
    s.screenshot("opened")
    s.check_outline(save_imported(s, "spisok.plovo"), SHORT_LIST)
    s.quit()


@scenario
def short_western_text_is_proposed_as_windows_latin_1_on_a_first_launch(s):
    path = s.path("menu.txt")
    text = "Café crème\n\tSmörgåsbord – 12 €\nNaïve\n"
    with open(path, "wb") as f:
        f.write(text.encode("cp1252"))
    s.launch()
    window = opened_with_the_proposal(s, path)
    window.row("Café crème")
    s.check_outline(save_imported(s, "menu.plovo"), """
        Café crème
          Smörgåsbord – 12 €
        Naïve
    """)
    s.quit()


@scenario
def utf_32_text_with_its_mark_opens_with_its_titles_whole(s):
    path = s.path("party.txt")
    with open(path, "wb") as f:
        f.write("\ufeffParty 🎉\n\tBalloons 🎈\n".encode("utf-32-le"))
    s.launch()
    window = opened_with_the_proposal(s, path)
    window.row("Party 🎉")
    s.screenshot("opened")
    s.check_outline(save_imported(s, "party.plovo"), """
        Party 🎉
          Balloons 🎈
    """)
    s.quit()


@scenario
def the_preview_title_shows_the_hidden_characters_of_the_file_name_escaped(s):
    """A text file whose name holds a right-to-left override and line breaks: the preview's
    title shows them escaped, one line read left to right."""
    path = s.path("\u202etxt.exe\n\nfake line.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("plain words\n")
    s.launch(path, wait_window=False)
    shown = "\\u202Etxt.exe\\n\\nfake line.txt"
    preview = s.wait_new_window("^" + re.escape(shown) + "$", settle=False)
    preview.settled_pixels()
    title = preview.title()
    check("\n" not in title and "\u202e" not in title, f"no hidden character in the title: {title!r}")
    s.screenshot("escaped-preview-title")
    s.key("Return")
    preview.wait_gone()
    window = s.wait_new_window("^" + re.escape("\\u202Etxt.exe\\n\\nfake line"))
    window.row("plain words")
    s.quit()

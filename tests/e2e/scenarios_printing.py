"""Printing from the File menu: Page Setup, Print to a PDF file, Save as PDF."""

import os
import re
import shutil
import subprocess

from lovo_e2e import FIRST_ROW, check, save_through_panel, scenario, wait_until

# The File menu's title in a document window's menu bar (client coordinates).
FILE_MENU = (20, 8)
# Places in the print panel with its options shown (client coordinates): the
# page range's radio button and fields, the copies field and Collate.
PAGES_FROM_RADIO = (38, 243)
FROM_FIELD = (138, 243)
TO_FIELD = (197, 243)
COPIES_FIELD = (318, 225)
COLLATE_BOX = (258, 252)


def pdf_pages(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data.startswith(b"%PDF-"), f"{os.path.basename(path)} is no PDF")
    return sum(data.count(b"/Type /Page" + end) for end in (b"\n", b" ", b"/", b">"))


def pdf_text(s, path):
    """The text of the PDF, read by poppler's pdftotext, an independent reader."""
    check(shutil.which("pdftotext"), "pdftotext is missing: scripts/install-deps installs poppler-utils")
    result = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, f"pdftotext {path} failed: {result.stderr.strip()}")
    return result.stdout


def pdf_picture(s, path, label):
    """Page 1 of the PDF as a PNG beside the screenshots, to look at."""
    if not shutil.which("pdftoppm"):
        return
    from lovo_e2e import Config
    target = os.path.join(Config.shots, f"{s.name}-{label}")
    subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", path, target],
                   capture_output=True, timeout=60)
    s.log(f"pdf page {target}.png")


@scenario
def page_setup_changes_orientation_and_margins_saved_and_reopened(s):
    path = s.make_outline("setup.plovo", """
        Alpha
        Beta
    """)
    before = os.stat(path)
    window = s.launch(path)
    window.wait_title(r"^setup")
    s.key("ctrl+shift+p")
    panel = s.wait_new_window(r"^Page Setup$", settle=False)
    s.screenshot("page-setup")
    s.key("alt+n", "Down")            # orientation: landscape
    s.key("alt+l", "ctrl+a")
    s.type("2.5")                     # left margin
    s.key("alt+v", "Home")            # columns view as laid out: the scale applies
    s.key("alt+s", "ctrl+a")
    s.type("80")
    s.screenshot("page-setup-edited")
    s.key("Return")
    panel.wait_gone()
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)
    for key, want in (("printOrientation", "1"), ("printLeftMargin", "2.5"), ("printScalingFactor", "0.8"),
                      ("printTreeViewOption", "0"), ("printTopMargin", "1.27")):
        got = s.dump(path, key).strip()
        check(got == want, f"{key} is {got!r} in the saved file, expected {want!r}")
    s.quit()

    window = s.launch(path)
    window.wait_title(r"^setup")
    s.key("ctrl+shift+p")
    panel = s.wait_new_window(r"^Page Setup$", settle=False)
    s.screenshot("page-setup-reopened")
    s.key("Escape")
    panel.wait_gone()
    s.quit()


def print_panel_into_a_file(s, items, name, pdf):
    """Launches Lovo on an outline of items "Item 0", "Item 1", ..., opens the
    print panel with its options shown, its output going to the file pdf:
    answers (the PDF's path, the panel)."""
    lines = "\n".join(f"Item {i}" for i in range(items))
    path = s.make_outline(name + ".plovo", lines)
    target = s.path(pdf)
    window = s.launch(path)
    window.wait_title("^" + name)
    s.key("ctrl+p")
    panel = s.wait_new_window(r"^Print$", settle=False)
    s.screenshot("print-panel")
    s.key("alt+f", "ctrl+a")
    s.type(target)
    s.key("alt+o")                    # Options >>
    panel.settled_geometry()
    s.screenshot("print-options")
    return target, panel


def print_and_count_pages(s, panel, target, shot):
    """Prints with Return in the panel, waits for the PDF target, pictures
    its first page as shot: answers its number of pages."""
    s.key("Return")
    panel.wait_gone()
    s.wait_file(target)
    pdf_picture(s, target, shot)
    return pdf_pages(target)


@scenario
def print_pages_and_copies_to_a_pdf_file(s):
    # Pages 2 to 3, two uncollated copies, into a file.
    target, panel = print_panel_into_a_file(s, 150, "long", "printed.pdf")
    panel.click(*PAGES_FROM_RADIO)
    for place, value in ((FROM_FIELD, "2"), (TO_FIELD, "3"), (COPIES_FIELD, "2")):
        panel.click(*place)
        s.key("ctrl+a")
        s.type(value)
    panel.click(*COLLATE_BOX)
    s.screenshot("print-panel-filled")
    pages = print_and_count_pages(s, panel, target, "printed-page1")
    check(pages == 4, f"pages 2-3 twice make 4 pages, the file has {pages}")
    text = pdf_text(s, target).split("\f")
    check(text[0] == text[1] and text[2] == text[3] and text[0] != text[2],
          "uncollated copies repeat each page: " + repr([t[:60] for t in text]))
    check("Item 0 " not in text[0] and "Item 0\n" not in text[0], "page 1 was printed:\n" + text[0][:400])
    s.quit()


@scenario
def pages_from_the_middle_of_a_long_outline_print_alone(s):
    # Longer than the pages measured before the panel: it offers any page.
    target, panel = print_panel_into_a_file(s, 3000, "longer", "middle.pdf")
    panel.click(*PAGES_FROM_RADIO)
    # The fields are wider for the larger page numbers: reached with Tab.
    s.key("Tab", "ctrl+a")
    s.type("30")
    s.key("Tab", "ctrl+a")
    s.type("31")
    s.screenshot("pages-30-to-31")
    pages = print_and_count_pages(s, panel, target, "page-30")
    check(pages == 2, f"pages 30-31 make 2 pages, the file has {pages}")
    text = pdf_text(s, target)
    numbers = [int(word) for line in text.splitlines() for word in line.split()[1:2]
               if line.split()[:1] == ["Item"] and word.isdigit()]
    check(numbers and numbers == list(range(numbers[0], numbers[0] + len(numbers))),
          "the two pages hold consecutive items: " + repr(numbers[:5]) + "..." + repr(numbers[-5:]))
    # Rows of one height: a page holds as many as these two do, give or take
    # the one a page break cuts, so page 30 starts after 29 such pages.
    fewest, most = len(numbers) // 2, len(numbers) - len(numbers) // 2
    check(29 * fewest <= numbers[0] <= 29 * most,
          f"page 30 starts between items {29 * fewest} and {29 * most}, not at item {numbers[0]}")
    s.quit()


@scenario
def save_as_pdf_from_the_file_menu_writes_the_text_being_edited(s):
    path = s.make_outline("typed.plovo", """
        Alpha
        Beta
    """)
    before = os.stat(path)
    window = s.launch(path)
    window.wait_title(r"^typed")
    window.click(*FIRST_ROW, repeat=2)
    s.key("End")
    s.type(" typed")
    window.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.screenshot("file-menu")
    s.key("d")                        # Save as PDF
    target = s.path("typed.pdf")
    save_through_panel(s, target)
    check(pdf_pages(target) == 1, "a short outline is one page")
    pdf_picture(s, target, "saved-page1")
    text = pdf_text(s, target)
    check("Alpha typed" in text, "the PDF lacks the text being edited:\n" + text[:400])
    header = text.lstrip().split("\n", 1)[0]
    check(header.split()[0] == "typed", f"the header names the edited document with its state: {header!r}")
    check(s.window_titled(r"^Print$") is None, "Save as PDF shows no print panel")
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)
    s.quit()


def pdf_gray_page(path):
    """Page 1 at 72 dpi, one point a pixel: (width, height, grey bytes)."""
    check(shutil.which("pdftoppm"), "pdftoppm is missing: scripts/install-deps installs poppler-utils")
    result = subprocess.run(["pdftoppm", "-gray", "-r", "72", "-f", "1", "-l", "1", "-singlefile", path],
                            capture_output=True, timeout=60)
    check(result.returncode == 0 and result.stdout.startswith(b"P5"), f"pdftoppm {path} failed")
    header = result.stdout.split(b"\n", 3)  # P5, width height, maxval, pixels
    width, height = (int(v) for v in header[1].split())
    return width, height, header[3]


def pdf_word_box(path, word):
    """The first place poppler finds the word on page 1, in points: (x0, y0, x1, y1)."""
    result = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-"],
                            capture_output=True, text=True, timeout=60)
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                         result.stdout):
        if m.group(5) == word:
            return tuple(float(m.group(i)) for i in range(1, 5))
    check(False, f"{word!r} is not on page 1 of {os.path.basename(path)}")


@scenario
def save_as_pdf_draws_the_check_boxes_and_the_marks_shown(s):
    path, window = s.launch_outline("boxes.plovo", """
        Buy milk
        Call Bob
        Write report
    """)
    s.choose("alt+v", "Down", "Down", "Down", "Return")    # View > Show Check Boxes
    wait_until(lambda: "checkBoxRect" in window.row("Call Bob"), "check boxes to show")
    window.click_row("Call Bob")
    s.key("ctrl+k")
    window.settled_pixels()
    s.screenshot("checked-on-screen")
    window.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.key("d")                        # Save as PDF
    target = s.path("boxes.pdf")
    save_through_panel(s, target)
    pdf_picture(s, target, "saved-page1")
    width, height, grey = pdf_gray_page(target)

    def ink_left_of(word):
        # The dark pixels just before a title, where its box is drawn (the
        # bullet lies further left).
        x0, y0, _, y1 = pdf_word_box(target, word)
        return sum(1 for y in range(int(y0), int(y1) + 1) for x in range(max(0, int(x0) - 18), int(x0) - 2)
                   if grey[y * width + x] < 160)

    unchecked, checked = ink_left_of("Buy"), ink_left_of("Call")
    check(unchecked > 0, "no box drawn before an unchecked title")
    check(checked > unchecked + 3, f"no mark in the checked box: {checked} dark pixels against {unchecked}")
    s.quit()

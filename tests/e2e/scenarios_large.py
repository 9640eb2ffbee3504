"""A million-item outline: paging keys, the wheel, Home and End each move
the view by what they promise, however fast they come."""

import time

from lovo_e2e import WAIT, ScenarioFailure, check, scenario, wait_until

ITEMS = 1_000_000


def outline_state(window):
    """(first visible row, last visible row, scrolled-to y, description) of
    the window's outline; a row counts as visible when any part shows."""
    description = window.description()
    cells = description.get("cells", [])
    check(cells, f"window {window.id} shows no rows")
    return cells[0]["index"], cells[-1]["index"], description["outline"]["visibleRect"]["y"], description


def shows_title(window, title):
    return any(cell["title"] == title for cell in window.description().get("cells", []))


def wait_first_row(s, window, expected, what, timeout=WAIT, slack=1):
    last = [None]

    def there():
        last[0] = outline_state(window)
        return abs(last[0][0] - expected) <= slack

    try:
        wait_until(there, what, timeout)
    except ScenarioFailure:
        raise ScenarioFailure(f"{what}: the first visible row is {last[0][0]}, expected {expected} "
                              f"± {slack} (scrolled to y {last[0][2]})") from None
    return last[0]


@scenario(slow=True)
def a_million_items_page_wheel_home_and_end(s):
    # Lovo's text import makes one item per line: the quickest way to a
    # million items (a native file of that size takes long to write).
    path = s.path("million.txt")
    with open(path, "w") as f:
        f.write("".join(f"{i}\n" for i in range(1, ITEMS + 1)))
    s.launch(path, wait_window=False)
    # Plain text is shown first in the import preview: OK takes the encoding found.
    preview = s.wait_new_window(r"^million\.txt$", timeout=3 * WAIT, settle=False)
    s.key("Return")
    preview.wait_gone()
    window = s.wait_new_window(r"^million", timeout=3 * WAIT)

    first, _, y, description = outline_state(window)
    check((first, y) == (0, 0), f"the outline opens at its top, not at row {first} (y {y})")
    cells = description["cells"]
    pitch = cells[1]["frame"]["y"] - cells[0]["frame"]["y"]
    page = description["outline"]["visibleRect"]["height"]
    wheel_step = description["outline"]["wheelScrollLines"] * description["outline"]["lineScroll"]
    s.log(f"row pitch {pitch}, page {page}, wheel step {wheel_step}")

    # Twenty Page Down presses, 20 ms apart, right after the window showed.
    s.key(*["Next"] * 20, delay=20)
    sent = time.monotonic()
    # How soon the view follows is measured by bench_treeview (BM_ScrollStep); here, that it gets there.
    wait_first_row(s, window, int(20 * page / pitch), "20 Page Down presses")
    s.log(f"paged in {time.monotonic() - sent:.2f} s")
    s.screenshot("paged")

    s.key("Home")
    _, _, y, _ = wait_first_row(s, window, 0, "Home", slack=0)
    check(y == 0, f"Home scrolls to the very top, not to y {y}")

    # Sixty wheel clicks in a burst over the outline.
    window.move_to(*window.row_point(index=2))
    s.x(["xdotool", "click", "--repeat", "60", "--delay", "1", "5"])
    sent = time.monotonic()
    _, _, y, _ = wait_first_row(s, window, int(60 * wheel_step / pitch), "60 wheel clicks")
    check(y == 60 * wheel_step, f"60 wheel clicks scroll {60 * wheel_step} pt, not {y}")
    s.log(f"wheeled in {time.monotonic() - sent:.2f} s")

    s.key("End")

    def at_end():
        return outline_state(window)[1] == ITEMS - 1

    wait_until(at_end, "End to show the last row")
    last = window.row(index=ITEMS - 1)
    check(last["title"] == str(ITEMS), f"the last row is {last['title']!r}")
    s.screenshot("end")
    s.key("Home")
    wait_first_row(s, window, 0, "Home after End", slack=0)
    window.row(title="1")
    s.quit()


@scenario
def keys_after_a_progress_panel_the_window_was_described_under(s):
    # The panel shows from End's second chunk of measuring on, and the rows are
    # measured a few hundred at a time, so that it is up a while however fast
    # the machine; the window is described again and again while it is up:
    # once it has gone, the window takes keys as before.
    items = 300_000
    path = s.path("long.txt")
    with open(path, "w") as f:
        f.write("".join(f"{i}\n" for i in range(1, items + 1)))
    s.launch(path, wait_window=False, extra_env={"LOVO_PROGRESS_DELAY": "0", "LOVO_MEASURING_CHUNK": "200"})
    preview = s.wait_new_window(r"^long\.txt$", timeout=3 * WAIT, settle=False)
    s.key("Return")
    preview.wait_gone()
    # End at once, while most rows are still to be measured.
    window = s.wait_new_window(r"^long", timeout=3 * WAIT, settle=False)
    s.key("End")
    seen = {"sheet": False, "modal": False}

    def at_end_without_panel():
        described = s.describe(settled=False)
        entry = next((w for w in described["windows"] if w.get("windowId") == window.id), None)
        if entry is None:
            return False
        if entry.get("sheet"):
            seen["sheet"] = True
            if not seen["modal"]:
                s.screenshot("panel")
            seen["modal"] = True
            return False
        cells = entry.get("cells", [])
        return bool(cells) and cells[-1]["index"] == items - 1 and not described.get("modalWindow")

    wait_until(at_end_without_panel, "End to show the last row, the panel gone", timeout=3 * WAIT)
    check(seen["sheet"], "the progress panel never showed while End measured the outline")
    s.screenshot("end")

    def active():
        return window.description().get("active")

    wait_until(active, "the window to be active again after the panel")
    s.key("Home")
    wait_first_row(s, window, 0, "Home after the panel", slack=0)
    # Typing reaches the outline too: the first title edited.
    window.click_row(title="1", repeat=2)
    s.key("End")
    s.type(" typed")
    wait_until(lambda: (window.description().get("editor") or {}).get("string") == "1 typed",
               "the typed text to show in the title's editor")
    s.key("Return")
    wait_until(lambda: shows_title(window, "1 typed"), "the typed title to show")
    s.screenshot("typed")
    s.quit()

"""Window frames come back as they were left, title bar on the screen."""

import os

from lovo_e2e import FIRST_ROW, ScenarioFailure, check, scenario, wait_until


def settled_frame(window):
    """The window's outer frame once the window manager has framed it and
    Lovo has placed its frame by that answer: Lovo no longer waits for the
    decorations, and the frame it counts is the one on the screen."""
    wait_until(window.frame_extents, f"openbox to frame window {window.id}")
    last = {}

    def agreed():
        described = window.description()
        if described.get("framePending", True):
            last["lovo"] = "still waiting for the decorations"
            return None
        f = described["frame"]
        counted = (f["x"], f["y"], f["width"], f["height"])
        shown = window.outer_geometry()
        last["lovo"], last["screen"] = counted, shown
        return shown if shown == counted else None

    try:
        return wait_until(agreed, f"the frame of {window.id} to be placed")
    except ScenarioFailure as failure:
        raise ScenarioFailure(f"{failure} (Lovo counts {last.get('lovo')}, the screen shows {last.get('screen')})") from None


def check_title_bar_on_screen(frame, what):
    x, y, width, height = frame
    check(y >= 0 and x < 1280 and x + width > 0 and y < 800, f"{what}: title bar off the screen at {frame}")


@scenario
def frames_come_back_on_reopening(s):
    path = s.make_outline("framed.plovo", "Framed")
    window = s.launch(path)
    first = settled_frame(window)
    check_title_bar_on_screen(first, "the first window")

    # The user moves and resizes the window; the document keeps the frame when saved.
    s.x(["xdotool", "windowsize", str(window.id), "700", "420"])
    s.x(["xdotool", "windowmove", str(window.id), "230", "140"])
    wait_until(lambda: window.outer_geometry()[:2] != first[:2] and window.outer_geometry()[2] != first[2],
               "the window to move and resize")
    chosen = settled_frame(window)
    window.click(*FIRST_ROW, repeat=2)
    s.key("End")
    s.type("!")
    before = os.stat(path)
    s.key("ctrl+s")
    s.wait_file(path, newer_than=before)
    s.screenshot("chosen")
    s.quit()

    # The document's own frame.
    reopened = s.launch(path)
    again = settled_frame(reopened)
    s.screenshot("reopened")
    check(again == chosen, f"the document reopens at {again}, it was left at {chosen}")
    s.quit()

    # A new document takes the frame the user last gave a window.
    fresh = s.launch()
    new_frame = settled_frame(fresh)
    check(new_frame == chosen, f"a new window opens at {new_frame}, the last frame was {chosen}")
    s.quit()

"""What a new user meets first: a new document takes typing at once, and
each new window comes out where it hides no other."""

from lovo_e2e import check, save_through_panel, scenario

# How far each new window moves right and down from the one before.
CASCADE_STEP = 22


@scenario
def new_documents_take_typing_at_once_in_cascaded_windows(s):
    first = s.launch()
    first.wait_title(r"^Untitled")
    s.type("Typed at once")
    s.key("Return")
    s.type("Second")
    s.key("ctrl+s")
    path = s.path("first.rlovo")
    save_through_panel(s, path)
    s.check_outline(path, """
        Typed at once
        Second
    """)

    windows = [first]
    for n in (2, 3):
        s.key("ctrl+n")
        windows.append(s.wait_new_window(r"^Untitled"))
        s.type(f"Window {n}")
    s.screenshot("cascaded")
    frames = [w.outer_geometry() for w in windows]
    for before, after in zip(frames, frames[1:]):
        check((after[0] - before[0], after[1] - before[1]) == (CASCADE_STEP, CASCADE_STEP),
              f"each new window is one step right and down of the one before: {frames}")
    s.key("Escape", "ctrl+s")
    path = s.path("third.rlovo")
    save_through_panel(s, path)
    s.check_outline(path, "Window 3")
    s.stop()

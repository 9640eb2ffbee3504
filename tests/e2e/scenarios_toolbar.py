"""The toolbar's arrangement: changed through the customization palette, it
is there again after a restart; a damaged stored one gives the defaults."""

from lovo_e2e import check, scenario, settings_file, store_settings, stored_settings, wait_until

ARRANGEMENT_KEY = "NSToolbar Configuration toolbar"


def toolbar(window):
    """The toolbar as Lovo describes it: visible, rect, items, sizeMode, displayMode."""
    description = window.description()
    check("toolbar" in description, f"Lovo describes no toolbar: {sorted(description)}")
    return description["toolbar"]


def toolbar_pixels(window, bar):
    """The toolbar's own rows of the window's picture (raw RGB)."""
    rect = bar["rect"]
    picture = window.pixels()
    check(picture, "the window's picture cannot be read")
    return picture.rows(int(rect["y"]), int(rect["y"] + rect["height"]))


def launch_window(s):
    window = s.launch()
    window.wait_title(r"^Untitled")
    window.settled_pixels()
    return window


@scenario
def a_customized_toolbar_survives_a_restart_and_a_damaged_one_gives_the_defaults(s):
    window = launch_window(s)
    defaults = toolbar(window)
    check(defaults["visible"] and defaults["sizeMode"] != 2, f"a fresh toolbar is shown at full size: {defaults}")
    default_pixels = toolbar_pixels(window, defaults)
    # A key that does nothing: the items are checked after it, as after any
    # event. The window shows the checked items from the start.
    s.key("shift")
    window.settled_pixels()
    check(toolbar_pixels(window, defaults) == default_pixels,
          "the toolbar's items change at the first key press: they were not checked as the window opened")

    # View menu: Customize Toolbar... is the one above its last item.
    s.key("alt+v")
    s.wait_popup("the View menu")
    s.key("Up", "Up", "Return")
    palette = s.wait_new_window(r"Customize Toolbar", settle=False)
    # The palette opens on the available items; then come the shown ones,
    # Remove, Default Set, the display mode and the small size.
    s.key("Tab", "End", "Tab", "space")
    wait_until(lambda: len(toolbar(window)["items"]) == len(defaults["items"]) - 1,
               "the last shown item to leave the toolbar")
    s.key("Tab", "Tab", "Tab", "space")
    wait_until(lambda: toolbar(window)["sizeMode"] == 2, "the toolbar to take the small size")
    s.screenshot("customizing")
    s.key("Return")  # Done
    palette.wait_gone()
    window.settled_pixels()
    changed = toolbar(window)
    check(changed["items"] == defaults["items"][:-1], f"the toolbar shows {changed['items']}")
    changed_pixels = toolbar_pixels(window, changed)
    check(changed_pixels != default_pixels, "the customized toolbar looks as the default one")
    s.screenshot("customized")
    s.quit()

    stored = stored_settings(settings_file(s)).get(ARRANGEMENT_KEY)
    check(stored and stored.get("TB Item Identifiers") == changed["items"] and stored.get("TB Size Mode") == 2,
          f"the arrangement kept is {stored}")

    # Second run, same home: the same toolbar, to the pixel.
    window = launch_window(s)
    again = toolbar(window)
    check(again["items"] == changed["items"] and again["sizeMode"] == 2, f"after the restart: {again}")
    check(toolbar_pixels(window, again) == changed_pixels, "the toolbar looks other than before the restart")
    s.screenshot("restarted")
    s.quit()

    # A damaged arrangement: nothing usable left in it.
    store_settings(settings_file(s), {ARRANGEMENT_KEY: {
        "TB Item Identifiers": ["noSuchItem", 7, {"a": 1}],
        "TB Display Mode": 99,
        "TB Size Mode": "small",
        "TB Is Shown": "yes",
    }})
    window = launch_window(s)
    restored = toolbar(window)
    check(restored["items"] == defaults["items"] and restored["sizeMode"] == defaults["sizeMode"]
          and restored["displayMode"] == defaults["displayMode"] and restored["visible"],
          f"a damaged arrangement gave {restored}")
    check(toolbar_pixels(window, restored) == default_pixels, "the toolbar does not look as the default one")
    s.screenshot("damaged-gives-defaults")
    s.quit()

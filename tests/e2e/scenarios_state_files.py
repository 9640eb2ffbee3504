"""Lovo's own state files damaged in ways no file should be: the program still
comes up with its document, and sets aside what it could not read."""

import os
import stat

from lovo_e2e import (Window, check, launch_past_the_launch_alert, scenario, settings_file, stored_settings,
                       take_every_damaged_name, wait_until)


@scenario
def a_pipe_in_place_of_the_settings_still_opens_the_document(s):
    config = os.path.join(s.home, ".config", "Lovo")
    data = os.path.join(s.home, ".local", "share", "Lovo", "Lovo")
    os.makedirs(config, exist_ok=True)
    os.makedirs(data, exist_ok=True)
    # Opened as files, each of these would hold the launch for ever or without end.
    settings = os.path.join(config, "Lovo.defaults")
    os.mkfifo(settings)
    os.mkfifo(os.path.join(data, "LearnedWords"))
    os.symlink("/dev/zero", os.path.join(data, "Reopening"))
    path = s.make_outline("notes.plovo", """
        First
        Second
    """)
    s.launch(path, wait_window=False)
    # The launch names what it set aside in its one alert, which holds the document's window back until answered.
    s.wait_new_window(r"^Lovo$")
    s.screenshot("launch-alert")
    s.key("Return")
    window = s.wait_new_window(r"^notes")
    window.row("First")
    window.row("Second")
    s.screenshot("document-window")
    # Set aside by renaming: still a pipe and a link, beside the names Lovo uses.
    check(stat.S_ISFIFO(os.lstat(settings + ".damaged").st_mode), "the settings pipe was set aside")
    check(stat.S_ISFIFO(os.lstat(os.path.join(data, "LearnedWords.damaged")).st_mode),
          "the learned-words pipe was set aside")
    check(os.path.islink(os.path.join(data, "Reopening.damaged")), "the link in place of Reopening was set aside")
    wait_until(lambda: "Lovo.defaults is a pipe" in s.lovo_output() or None, "the launch to name the settings file")
    window.activate()
    window.click_row("Second", repeat=2)
    s.key("End")
    s.type(" typed")
    s.key("Return")
    s.key("Escape")
    s.key("ctrl+s")
    s.wait_file(path)
    s.quit()
    s.check_outline(path, """
        First
        Second typed
    """)
    # The settings are a file of their own again (or not yet written at all).
    if os.path.lexists(settings):
        check(stat.S_ISREG(os.lstat(settings).st_mode), "the settings file is a regular file again")
        stored_settings(settings_file(s))


@scenario
def damaged_settings_that_cannot_be_set_aside_are_left_as_they_are(s):
    """Every name the damaged settings file could be renamed to is taken: the launch
    says this run's settings will not be written, Lovo works on, and the file keeps
    every byte through the quit."""
    config = os.path.join(s.home, ".config", "Lovo")
    os.makedirs(config, exist_ok=True)
    settings = os.path.join(config, "Lovo.defaults")
    with open(settings, "wb") as f:
        f.write(b"not settings at all\n")
    take_every_damaged_name(settings)
    before = sorted(os.listdir(config))
    path = s.make_outline("notes.plovo", """
        First
        Second
    """)
    window = launch_past_the_launch_alert(s, path, "settings will not be written", r"^notes")
    window.click_row("Second", repeat=2)
    s.key("End")
    s.type(" typed")
    s.key("Return")
    s.key("Escape")
    s.key("ctrl+s")
    s.wait_file(path)
    s.screenshot("document-window")
    s.quit()
    s.check_outline(path, """
        First
        Second typed
    """)
    with open(settings, "rb") as f:
        check(f.read() == b"not settings at all\n", "the damaged settings keep every byte")
    check(sorted(os.listdir(config)) == before, f"nothing was added beside them: {sorted(os.listdir(config))}")

"""Lovo's own state files damaged in ways no file should be: the program still
comes up with its document, and sets aside what it could not read."""

import os
import stat

from lovo_e2e import Window, check, scenario, settings_file, stored_settings, wait_until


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

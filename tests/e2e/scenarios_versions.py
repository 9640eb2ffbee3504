"""Browsing the kept versions of a document: Done leaves it as it was, Restore
brings an older version back and Ctrl+S writes it; while browsing, the older
version's window refuses the commands that change a document, and a kept save
that cannot be read (cut short, or huge) is listed with its reason while the
others restore. A file older than the saves kept of its path is kept as the last
save, every save stays listed once the next save replaces it (and so does the
file as it was opened), and a kill while browsing leaves nothing in the temporary
folder."""

import glob
import hashlib
import os
import re
import time

from lovo_e2e import check, described, scenario, wait_until

FILE_MENU = (20, 8)


def edit_row(s, window, title, added):
    """Types text at the end of a row's title and leaves the editor."""
    window.click_row(title, repeat=2)
    s.key("End")
    s.type(added)
    s.key("Escape")


def launched(s, path, title):
    """Launches Lovo on path; answers its window once titled and drawn."""
    window = s.launch(path)
    window.wait_title(title)
    window.settled_pixels()
    return window


def autosaved_edit(s, window, path, title, added):
    """Edits a row's title as edit_row does and waits for the autosave in place to write path."""
    before = os.stat(path)
    edit_row(s, window, title, added)
    s.wait_file(path, newer_than=before)


def browse(s, window, title=r"^versions|^quitting"):
    """File > Revert To > Browse All Versions…; answers the version window
    (its title matches title) and its description."""
    window.activate()
    window.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.key("r")  # Revert To
    s.key("b")  # Browse All Versions…
    # The version shows in a window of its own, named after the document and the save's date.
    version = s.wait_new_window(title, settle=False)
    entry = described(s, lambda e: e.get("windowId") == version.id and "versionBrowser" in e, "the version window")
    return version, entry


def rows_of(entry):
    return [cell["title"] for cell in entry.get("cells", []) if cell.get("column", 0) == 0]


def version_rows(s):
    """The rows of the version window's outline."""
    return rows_of(described(s, lambda e: "versionBrowser" in e, "the version"))


def menu_items(s, chord):
    """Opens a menu of the active window's menu bar and answers its items by tag
    (title, enabled), then closes it."""
    s.key(chord)
    s.wait_popup(f"the menu of {chord}")
    menus = wait_until(lambda: s.describe()["menus"], "the open menu described")
    s.key("Escape")
    wait_until(lambda: not s.popups(), "the menu to close")
    return {item["tag"]: (item["title"], item["enabled"]) for menu in menus for item in menu["items"] if item["tag"]}


@scenario
def browsing_versions_done_keeps_the_document_and_restore_brings_an_older_one_back(s):
    path = s.make_outline("versions.plovo", """
        First draft
          detail
    """)
    window = launched(s, path, r"^versions")

    # Three saves: the file as made, one by Ctrl+S, then an autosave over it.
    # Each autosave in place keeps the save it replaces.
    keep_two_saves(s, window, path, "First draft")
    s.check_outline(path, """
        First draft second third
          detail
    """)
    autosaved = os.stat(path)

    # Browse, look, and leave with Done: nothing changes.
    title_before = window.title()
    version, entry = browse(s, window)
    browser = entry["versionBrowser"]
    check(len(browser["versions"]) == 2, f"two kept saves listed: {browser['versions']}")
    main = described(s, lambda e: e.get("windowId") == window.id, "the document window")
    check(main.get("inVersionBrowser") is True, "the document's window is in the browser")
    wait_until(lambda: "First draft second" in version_rows(s),
               "the newest kept save to show")
    s.screenshot("browsing")

    # The older version's window: the commands that change a document are off.
    version.activate()
    items = menu_items(s, "alt+v")
    for tag in (405, 406):
        check(tag in items and not items[tag][1], f"item {tag} {items.get(tag)} is enabled while browsing")
    items = menu_items(s, "alt+o")
    for tag in (609, 610):
        check(tag in items and not items[tag][1], f"item {tag} {items.get(tag)} is enabled while browsing")

    # Its properties sheet: OK beeps and changes nothing.
    beeps = s.describe()["beeps"]
    version.activate()
    s.key("ctrl+alt+i")
    sheet = s.wait_new_window("Document Properties", settle=False)
    s.type("Typed title")
    s.screenshot("properties-of-the-version")
    s.key("Return")  # OK
    sheet.wait_gone()
    check(s.describe()["beeps"] == beeps + 1, "OK on the version's properties did not beep")
    check(not version.title().endswith("*"), f"the version's window shows an edit: {version.title()}")

    done = browser["Done"]
    version.click(done["x"], done["y"])
    version.wait_gone()
    main = described(s, lambda e: e.get("windowId") == window.id and not e.get("inVersionBrowser"),
                     "the document window out of the browser")
    check("First draft second third" in rows_of(main), f"Done changed the document: {rows_of(main)}")
    check(window.title() == title_before, f"Done changed the title: {window.title()} (was {title_before})")
    now = os.stat(path)
    check((now.st_mtime_ns, now.st_size) == (autosaved.st_mtime_ns, autosaved.st_size), "Done wrote the file")
    s.screenshot("after-done")

    # Browse again, pick the older save, Restore, and save.
    version, entry = browse(s, window)
    oldest = entry["versionBrowser"]["versions"][1]
    version.click(oldest["x"], oldest["y"])
    wait_until(lambda: version_rows(s)[:1] == ["First draft"],
               "the oldest save to show")
    entry = described(s, lambda e: "versionBrowser" in e, "the version window")
    check(entry["versionBrowser"]["selected"] == 1, "the oldest save is chosen")
    s.screenshot("older-version")
    restore = entry["versionBrowser"]["Restore"]
    version.click(restore["x"], restore["y"])
    version.wait_gone()
    window.wait_title(r"^versions.*\*$")
    wait_until(lambda: "First draft" in rows_of(described(s, lambda e: e.get("windowId") == window.id,
                                                          "the document window")),
               "the restored version in the document's window")
    s.screenshot("restored")
    window.activate()
    s.save(path)
    s.check_outline(path, """
        First draft
          detail
    """)
    properties = s.dump(path, "documentProperties")
    check("Typed title" not in properties, f"the version's properties reached the file: {properties}")
    s.quit()
    s.check_no_sanitizer_report()


@scenario
def quit_while_browsing_leaves_the_browser_and_keeps_the_document(s):
    path = s.make_outline("quitting.plovo", """
        Kept
    """)
    window = launched(s, path, r"^quitting")
    autosaved_edit(s, window, path, "Kept", " edited")
    version, _ = browse(s, window)
    version.activate()
    s.key("ctrl+q")
    s.wait_exit()
    s.check_outline(path, """
        Kept edited
    """)
    s.check_no_sanitizer_report()


def choose_version_showing(s, version, entry, first_row):
    """Clicks through the listed versions until the version window shows an
    outline whose first row is first_row; answers the version window's description."""
    def showing(index):
        shown = described(s, lambda e: "versionBrowser" in e, "the version window")
        return shown if shown["versionBrowser"]["selected"] == index else None

    for index, listed in enumerate(entry["versionBrowser"]["versions"]):
        version.click(listed["x"], listed["y"])
        shown = wait_until(lambda: showing(index), f"version {index} to show")
        if rows_of(shown)[:1] == [first_row]:
            return shown
    check(False, f"no listed version shows {first_row!r}")


@scenario
def restore_keeps_the_state_it_replaces_and_restoring_it_brings_the_edit_back(s):
    path = s.make_outline("restoring.plovo", """
        Saved
          detail
    """)
    window = launched(s, path, r"^restoring")

    # An edit, autosaved in place over the save.
    autosaved_edit(s, window, path, "Saved", " edited")
    s.check_outline(path, """
        Saved edited
          detail
    """)

    # Restore the save: the file holds the edit until the next autosave writes the save.
    version, entry = browse(s, window, r"^restoring \(")
    shown = choose_version_showing(s, version, entry, "Saved")
    restore = shown["versionBrowser"]["Restore"]
    version.click(restore["x"], restore["y"])
    version.wait_gone()
    autosaved = os.stat(path)
    s.wait_file(path, newer_than=autosaved)
    s.check_outline(path, """
        Saved
          detail
    """)

    # Browse again: the state Restore replaced is listed, and restoring it brings the edit back.
    version, entry = browse(s, window, r"^restoring \(")
    listed = entry["versionBrowser"]["versions"]
    check(len(listed) == 2, f"the save and the replaced state listed: {listed}")
    shown = choose_version_showing(s, version, entry, "Saved edited")
    s.screenshot("the-replaced-state")
    restore = shown["versionBrowser"]["Restore"]
    version.click(restore["x"], restore["y"])
    version.wait_gone()
    wait_until(lambda: "Saved edited" in rows_of(described(s, lambda e: e.get("windowId") == window.id,
                                                           "the document window")),
               "the edit back in the document's window")
    before = os.stat(path)
    s.wait_file(path, newer_than=before)
    s.check_outline(path, """
        Saved edited
          detail
    """)
    s.screenshot("the-edit-back")
    s.quit()
    s.check_no_sanitizer_report()


@scenario
def a_document_opened_through_a_link_keeps_its_save_when_autosaved(s):
    real = s.make_outline("real.plovo", """
        Linked save
    """)
    link = s.path("link.plovo")
    os.symlink("real.plovo", link)
    window = launched(s, link, r"^link")

    autosaved_edit(s, window, real, "Linked save", " edited")
    check(os.path.islink(link), "the link was replaced by a file")
    s.check_outline(link, """
        Linked save edited
    """)

    # The explicit save is listed, and its version shows it.
    version, entry = browse(s, window, r"^link \(")
    listed = entry["versionBrowser"]["versions"]
    check(len(listed) == 1, f"the explicit save listed: {listed}")
    wait_until(lambda: version_rows(s)[:1] == ["Linked save"],
               "the explicit save to show")
    s.screenshot("the-save-through-the-link")
    done = entry["versionBrowser"]["Done"]
    version.click(done["x"], done["y"])
    version.wait_gone()
    s.quit()
    s.check_no_sanitizer_report()


def keep_two_saves(s, window, path, first):
    """Two explicit saves kept by the autosaves that replace them: the file as made
    (its top row titled first), then first + " second" saved by Ctrl+S; the file ends
    holding the autosave of first + " second third"."""
    autosaved_edit(s, window, path, first, " second")
    s.save(path)
    autosaved_edit(s, window, path, first + " second", " third")


def kept_saves(s):
    """The kept saves of the session's documents, newest save first."""
    found = glob.glob(os.path.join(s.home, ".local/share/**/Versions/*/v*"), recursive=True)

    def saved(path):
        return int(re.match(r"v(\d+)", os.path.basename(path)).group(1))

    return sorted(found, key=saved, reverse=True)


@scenario
def keys_in_the_version_window_leave_the_version_as_it_was(s):
    path = s.make_outline("keys.plovo", """
        Draft
          detail
        Other
    """)
    window = launched(s, path, r"^keys")
    keep_two_saves(s, window, path, "Draft")

    version, entry = browse(s, window, r"^keys \(")
    wait_until(lambda: "Draft second" in version_rows(s),
               "the newest kept save to show")
    version.settled_pixels()
    version.click_row("Other")
    rows_before = version_rows(s)
    title_before = version.title()
    main_title = window.title()
    beeps = s.describe()["beeps"]

    # Keys that would add, delete, indent, move, label, check, undo, paste or type.
    version.activate()
    s.set_clipboard("Pasted text")
    s.key("Return", "Tab", "shift+Tab", "Delete", "BackSpace", "space", "shift+Return", "ctrl+v", "ctrl+x",
          "ctrl+d", "ctrl+bracketright", "ctrl+alt+Up", "ctrl+1", "ctrl+k", "ctrl+z")
    s.type("typed")
    # The title being read in its editor: a click on the selected row's title.
    version.click_row("Other")
    s.type("more")
    s.key("BackSpace", "ctrl+v", "ctrl+x", "Return")
    s.screenshot("after-keys")
    entry = described(s, lambda e: "versionBrowser" in e, "the version")
    check(rows_of(entry) == rows_before, f"the version's rows changed: {rows_of(entry)} (were {rows_before})")
    check(version.title() == title_before, f"the version's window title changed: {version.title()!r}")
    check(not version.title().endswith("*"), f"the version shows an edit: {version.title()!r}")
    check(s.describe()["beeps"] > beeps, "the refused keys did not beep")

    # Reading still works: Ctrl+C copies the selected item.
    version.click_row("Draft second")
    s.set_clipboard("\u2400")
    s.key("ctrl+c")
    wait_until(lambda: "Draft second" in s.clipboard(), "Ctrl+C to copy the version's item")

    done = entry["versionBrowser"]["Done"]
    version.click(done["x"], done["y"])
    version.wait_gone()
    check(window.title() == main_title, f"the document's title changed: {window.title()!r}")
    s.quit()
    s.check_outline(path, """
        Draft second third
          detail
        Other
    """)


def browse_past_a_spoiled_newest_save(s, name, spoil, reasons):
    """Opens name.plovo ("Plan" over "step") with two kept saves, spoils the newest
    (spoil(path, size)) and browses the versions: the newest is listed with one of
    the reasons, the older one shows. Answers the document window, the version
    window and the browser's description."""
    path = s.make_outline(f"{name}.plovo", """
        Plan
          step
    """)
    window = launched(s, path, f"^{name}")
    keep_two_saves(s, window, path, "Plan")
    kept = kept_saves(s)
    check(len(kept) == 2, f"two kept saves expected: {kept}")
    spoil(kept[0], os.path.getsize(kept[0]))

    version, entry = browse(s, window, f"^{name} \\(")
    browser = entry["versionBrowser"]
    labels = [v["label"] for v in browser["versions"]]
    s.log(f"listed: {labels}")
    check(len(labels) == 2, f"both kept saves listed: {labels}")
    check(any(reason in labels[0] for reason in reasons), f"the spoiled save does not say why: {labels[0]!r}")
    check(browser["selected"] == 1, f"the older save is not the one shown: {browser}")
    wait_until(lambda: version_rows(s)[:1] == ["Plan"], "the older kept save to show")
    version.settled_pixels()
    s.screenshot(f"{name}-listed")
    return path, window, version, browser


def truncated(path, size):
    with open(path, "r+b") as f:
        f.truncate(size)


@scenario
def a_damaged_newest_kept_save_is_listed_with_its_reason_and_an_older_one_restores(s):
    # The newest cut in half, as a disk or a copy can leave it.
    path, window, version, browser = browse_past_a_spoiled_newest_save(
        s, "damaged", lambda kept, size: truncated(kept, size // 2), ("damaged",))
    restore = browser["Restore"]
    version.click(restore["x"], restore["y"])
    version.wait_gone()
    window.wait_title(r"^damaged.*\*$")
    window.activate()
    s.save(path)
    s.check_outline(path, """
        Plan
          step
    """)
    s.quit()


def kept_saves_folder(s, path):
    """The folder where Lovo keeps the saves of the file at path."""
    digest = hashlib.sha256(os.path.realpath(path).encode()).hexdigest()[:32]
    return os.path.join(s.home, ".local/share/Lovo/Lovo/Versions", digest)


def edit_then_revert_to_last_saved_version(s, window, title, row, typed, back, what_comes_back):
    """typed at the end of row, then File > Revert To > Last Saved Version, answered Revert:
    the row back shows again."""
    edit_row(s, window, row, typed)
    window.wait_title(rf"^{title}.*\*$")
    window.click(*FILE_MENU)
    s.wait_popup("the File menu")
    s.key("r", "l")                     # Revert To > Last Saved Version
    s.wait_new_window(r"", settle=False)  # Revert or Cancel
    s.key("Return")
    wait_until(lambda: window.row(back), what_comes_back)
    window.settled_pixels()


@scenario
def a_file_older_than_the_saves_kept_of_its_path_is_listed_and_is_the_last_save(s):
    """A file unpacked from a backup with its times kept, opened where ten saves of its
    path are kept: after the first autosave Browse All Versions lists it, and after one
    more edit Revert To > Last Saved Version returns it."""
    path = s.path("backup.plovo")
    folder = kept_saves_folder(s, path)
    os.makedirs(folder)
    # Ten saves an earlier run kept over the last day, named by their save's time and
    # the time they were kept.
    now = time.time()
    for i in range(10):
        made = s.make_outline(f"save{i}.plovo", f"Save {i}\n")
        saved = int((now - 86400 + 3600 * i) * 1000)
        os.rename(made, os.path.join(folder, f"v{saved}-{saved + 60000}.plovo"))
    s.make_outline("backup.plovo", """
        From the backup
    """)
    older = now - 90 * 86400
    os.utime(path, (older, older))
    window = launched(s, path, r"^backup")

    autosaved_edit(s, window, path, "From the backup", " edited")
    version, entry = browse(s, window, r"^backup \(")
    listed = entry["versionBrowser"]["versions"]
    check(len(listed) == 10, f"ten kept saves listed: {[v['label'] for v in listed]}")
    shown = choose_version_showing(s, version, entry, "From the backup")
    version.settled_pixels()
    s.screenshot("the-file-as-it-was-opened")
    done = shown["versionBrowser"]["Done"]
    version.click(done["x"], done["y"])
    version.wait_gone()

    edit_then_revert_to_last_saved_version(s, window, "backup", "From the backup edited", " again", "From the backup",
                                           "the file as it was opened to come back")
    s.screenshot("reverted-to-the-file-from-the-backup")
    s.quit()
    s.check_outline(path, """
        From the backup
    """)


@scenario
def a_kill_while_browsing_leaves_nothing_in_the_temporary_folder(s):
    temporary = os.path.join(s.folder, "tmp")
    os.makedirs(temporary)
    path = s.make_outline("browsed.plovo", """
        Saved
    """)
    window = s.launch(path, extra_env={"TMPDIR": temporary})
    window.wait_title(r"^browsed")
    window.settled_pixels()
    # The file holds the user's save: it is listed, and held while browsing.
    version, entry = browse(s, window, r"^browsed \(")
    check(len(entry["versionBrowser"]["versions"]) == 1, f"the file listed: {entry['versionBrowser']}")
    wait_until(lambda: version_rows(s)[:1] == ["Saved"], "the file's save to show")
    s.screenshot("browsing")
    s.stop()                            # kill -9
    left = os.listdir(temporary)
    check(not left, f"the kill left {left} in the temporary folder")
    s.check_outline(path, """
        Saved
    """)


@scenario
def a_huge_newest_kept_save_is_listed_with_its_reason(s):
    # The newest goes on with zeros to 2 GiB, none of them on disk: refused at once, by its
    # reader or (with little memory free) by the bound on memory.
    _, _, version, browser = browse_past_a_spoiled_newest_save(
        s, "huge", lambda kept, size: truncated(kept, 2 << 30), ("damaged", "more memory than is free"))
    done = browser["Done"]
    version.click(done["x"], done["y"])
    version.wait_gone()
    s.quit()


def first_rows_of_versions(s, version, entry):
    """Clicks each listed version in turn; answers (first row it shows, its label) for each."""
    def showing(index):
        shown = described(s, lambda e: "versionBrowser" in e, "the version window")
        return shown if shown["versionBrowser"]["selected"] == index else None

    found = []
    for index, listed in enumerate(entry["versionBrowser"]["versions"]):
        version.click(listed["x"], listed["y"])
        shown = wait_until(lambda: showing(index), f"version {index} to show")
        found.append(((rows_of(shown) or [""])[0], listed["label"]))
    return found


@scenario
def every_save_and_the_file_as_opened_are_listed_after_the_next_save_replaces_them(s):
    """A file dated 2015 opened, edited and saved; edited, autosaved and saved; the edit
    undone and saved; edited and autosaved: Browse All Versions lists each save and the
    file as it was opened, and Revert To > Last Saved Version returns the last save."""
    path = s.make_outline("trip.plovo", """
        Start
    """)
    dated = time.mktime((2015, 6, 1, 9, 0, 0, 0, 0, -1))
    os.utime(path, (dated, dated))
    window = launched(s, path, r"^trip")

    edit_row(s, window, "Start", " a")
    s.save(path)                                   # "Start a"
    autosaved_edit(s, window, path, "Start a", " b")
    s.save(path)                                   # "Start a b"
    s.key("ctrl+z")
    s.save(path)                                   # "Start a" again
    s.check_outline(path, """
        Start a
    """)
    autosaved_edit(s, window, path, "Start a", " c")

    version, entry = browse(s, window, r"^trip \(")
    found = first_rows_of_versions(s, version, entry)
    rows = sorted(row for row, _ in found)
    check(rows == ["Start", "Start a", "Start a", "Start a b"],
          f"each save and the file as opened listed: {found}")
    opened = [label for row, label in found if row == "Start"]
    check(opened and "2015" in opened[0], f"the file as opened is listed by its date: {found}")
    version.settled_pixels()
    s.screenshot("every-save-listed")
    done = described(s, lambda e: "versionBrowser" in e, "the version window")["versionBrowser"]["Done"]
    version.click(done["x"], done["y"])
    version.wait_gone()

    edit_then_revert_to_last_saved_version(s, window, "trip", "Start a c", " d", "Start a", "the last save to come back")
    s.screenshot("reverted-to-the-last-save")
    s.quit()
    s.check_outline(path, """
        Start a
    """)
    s.check_no_sanitizer_report()

"""An open document's file renamed, moved, trashed or deleted by another program:
the document goes with a file renamed or moved anywhere on the home folder's disk, and
never writes a trashed, deleted or lost one back at its old path unasked."""

import hashlib
import os
import subprocess

from lovo_e2e import ScenarioSkipped, append_to_row, autosave_files, check, described_window, scenario, wait_until

DONT_SAVE = "Don\u2019t Save"


def notice_of(window):
    return window.description().get("notice") or ""


@scenario
def a_file_renamed_moved_or_whose_folder_is_renamed_on_the_home_disk_takes_the_document_with_it(s):
    path = s.make_outline("plans.plovo", """
        First
        Second
    """)
    window = s.launch(path)
    window.wait_title("^plans")
    renamed = s.path("trip.plovo")
    os.rename(path, renamed)
    # Another window in front, then the document's again: its title names the file as it is now.
    s.key("ctrl+n")
    untitled = s.wait_new_window(r"^Untitled")
    window.activate()
    window.wait_title(r"^trip$")
    s.screenshot("renamed")

    # Moved to another folder while no edit waits, as a file manager moves it: on the home
    # folder's disk the document goes with it, and the edit is written there, nowhere else.
    elsewhere = s.path("elsewhere")
    os.makedirs(elsewhere)
    moved = os.path.join(elsewhere, "trip.plovo")
    os.rename(renamed, moved)
    before = os.stat(moved)
    append_to_row(s, window, "First", " edited")
    s.wait_file(moved, newer_than=before)
    s.check_outline(moved, """
        First edited
        Second
    """)
    check(not os.path.exists(path) and not os.path.exists(renamed), "a file was written at an old path")
    check(notice_of(window) == "", f"a notice for a file that was followed: {notice_of(window)!r}")
    s.screenshot("moved-and-followed")

    # Its folder renamed: Ctrl+S writes the file where it is now, and no second copy.
    renamed_folder = s.path("elsewhere-renamed")
    os.rename(elsewhere, renamed_folder)
    now = os.path.join(renamed_folder, "trip.plovo")
    before = os.stat(now)
    append_to_row(s, window, "Second", " saved")
    s.key("ctrl+s")
    s.wait_file(now, newer_than=before)
    s.check_outline(now, """
        First edited
        Second saved
    """)
    check(not os.path.exists(elsewhere) and not os.path.exists(moved), "a second copy at the old folder")
    check(notice_of(window) == "", f"a notice for a file that was followed: {notice_of(window)!r}")
    s.screenshot("folder-renamed-and-saved")

    untitled.activate()
    s.key("ctrl+w")
    untitled.wait_gone()
    s.quit()
    check(not os.path.exists(elsewhere) and not os.path.exists(path), "the quit wrote an old path")
    # The next launch opens the file where it is now.
    window = s.launch()
    window.wait_title(r"^trip$")
    window.row("Second saved")
    s.quit()


@scenario
def a_deleted_file_is_not_written_again_and_its_edits_wait_aside(s):
    path = s.make_outline("plans.plovo", """
        First
        Second
    """)
    folder = os.path.dirname(path)
    window = s.launch(path)
    window.wait_title("^plans")
    os.remove(path)                     # deleted while the document is open
    append_to_row(s, window, "First", " edited")
    wait_until(lambda: any("First edited" in s.dump(f) for f in autosave_files(s)), "the edits in the autosave folder")
    notice = wait_until(lambda: notice_of(window), "the window's notice")
    check("\u201cplans\u201d" in notice and folder in notice and "no longer" in notice,
          f"the notice names the document, its folder and what became of it: {notice!r}")
    check(not os.path.exists(path), "the autosave wrote the deleted file back")
    check(s.program_windows() == [window.id], "an alert opened under the typing")
    s.screenshot("notice")

    # Closing asks; Cancel keeps the document, and still writes nothing there.
    s.key("ctrl+w")
    question = s.wait_new_window(r"^Lovo$", settle=False)
    alert = described_window(s, "controls")
    s.screenshot("close-asks")
    check("\u201cplans\u201d" in alert["message"], f"the question names the document: {alert['message']!r}")
    check("no longer" in alert["information"], f"and says what became of its file: {alert['information']!r}")
    check("cannot find" in alert["information"] and "deleted rather than moved" in alert["information"],
          f"and only what is known of it: {alert['information']!r}")
    check(sorted(alert["controls"]) == sorted(["Save As\u2026", DONT_SAVE, "Cancel"]), f"the way out: {alert['controls']}")
    s.key("Escape")
    question.wait_gone()
    check(window.exists() and not os.path.exists(path), "Cancel keeps the document, and writes nothing")

    # A kill: the edits come back under the document's name, still saying where they are.
    s.stop()
    window = s.launch()
    window.wait_title(r"^plans\*?$")
    window.row("First edited")
    notice = wait_until(lambda: notice_of(window), "the relaunched window's notice")
    check("\u201cplans\u201d" in notice and "no longer" in notice, f"the notice after the relaunch: {notice!r}")
    check(not os.path.exists(path), "the relaunch wrote the deleted file back")
    s.screenshot("relaunched")

    # Ctrl+S puts the file back where it was, as the user asks.
    s.key("ctrl+s")
    s.wait_file(path)
    s.check_outline(path, """
        First edited
        Second
    """)
    wait_until(lambda: notice_of(window) == "", "the notice to go once the file is saved")
    check(autosave_files(s) == [], f"edits left aside after the save: {autosave_files(s)}")
    s.screenshot("saved-back")
    s.quit()



def file_at_freed_inode(folder, inode):
    """Makes files X<n>.plovo (holding "theirs") in folder until one takes the freed inode, the
    others kept meanwhile so that each takes another free inode: that file's path, or None."""
    made, others = None, []
    for i in range(1024):
        other = os.path.join(folder, f"X{i}.plovo")
        with open(other, "wb") as f:
            f.write(b"theirs")
        if os.stat(other).st_ino == inode:
            made = other
            break
        others.append(other)
    for other in others:
        os.remove(other)
    return made

def wait_edits_aside_or_written(s, text, theirs, before):
    """Waits until an edit holding text is in the autosave folder, or the other user's file at
    theirs (as before was its stat) has been written: whichever the document did."""
    def settled():
        now = os.stat(theirs)
        return any(text in s.dump(f) for f in autosave_files(s)) \
            or (now.st_ino, now.st_mtime_ns) != (before.st_ino, before.st_mtime_ns)

    wait_until(settled, "the edits in the autosave folder, or the other user's file written")


@scenario
def a_file_another_user_makes_at_the_documents_freed_inode_is_not_followed(s):
    """The document's file deleted, then another user's file made in its folder at the inode it
    freed, with its size and time: the window keeps saying the file is gone, and the other file
    keeps its bytes and mode."""
    if os.geteuid() != 0:
        raise ScenarioSkipped("only root can make a file of another user's")
    # The document's folder placed apart from Lovo's own (ext4 spreads the folders made in one
    # marked so over the disk), so that Lovo's own writes seldom take the inode freed there.
    subprocess.run(["chattr", "+T", s.files], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    folder = s.path("shared")
    os.makedirs(folder)
    path = s.make_outline("shared/plans.plovo", """
        First
        Second
    """)
    # Lovo's own folder for edits kept aside made beforehand: made later, it may take the inode.
    os.makedirs(os.path.join(s.home, ".local/share/Lovo/Lovo/Autosave Information"))
    window = s.launch(path)
    window.wait_title("^plans")
    was = os.stat(path)
    os.remove(path)
    # The edit shows the file gone; the document lets it go (at once, or at its next look at
    # what it holds open), and its inode is free.
    append_to_row(s, window, "First", " edited")
    wait_until(lambda: "no longer" in notice_of(window), "the window's notice")
    deleted = os.path.realpath(folder) + "/plans.plovo (deleted)"
    wait_until(lambda: not descriptor_of(s.lovo.pid, deleted), "Lovo to let the deleted file go")
    os.sync()  # the journal commits the freeing: only then is the inode given again

    made = file_at_freed_inode(folder, was.st_ino)
    if made is None:
        taken = [os.path.join(d, n) for d, dirs, files in os.walk(s.folder) for n in dirs + files
                 if os.lstat(os.path.join(d, n)).st_ino == was.st_ino]
        raise ScenarioSkipped(f"another file took the freed inode first (as a busy disk may give it): {taken}")
    os.truncate(made, was.st_size)
    os.chown(made, 65534, 65534)        # nobody's
    os.chmod(made, 0o666)
    os.utime(made, ns=(was.st_atime_ns, was.st_mtime_ns))
    with open(made, "rb") as f:
        theirs = f.read()
    before = os.stat(made)

    # The next edit and its autosave: the document does not take the other file for its own.
    append_to_row(s, window, "First edited", " again")
    wait_edits_aside_or_written(s, "First edited again", made, before)
    notice = notice_of(window)
    check("\u201cplans\u201d" in notice and "no longer" in notice and os.path.basename(made) not in notice,
          f"the notice still says the file is gone: {notice!r}")
    with open(made, "rb") as f:
        check(f.read() == theirs, "the other user's file was written")
    now = os.stat(made)
    check((now.st_ino, now.st_mode, now.st_uid, now.st_mtime_ns) == (before.st_ino, before.st_mode, before.st_uid,
                                                                      before.st_mtime_ns),
          f"the other user's file changed: {before} -> {now}")
    window.wait_title(r"^plans")
    check(not os.path.exists(path), "the autosave wrote the deleted file back")
    s.screenshot("not-followed")
    s.quit()


def open_then_trash_and_edit(s):
    """plans.plovo open, moved to the Trash, then edited."""
    path = s.make_outline("plans.plovo", "First")
    trash = os.path.join(s.home, ".local/share/Trash/files")
    os.makedirs(trash, exist_ok=True)
    window = s.launch(path)
    window.wait_title("^plans")
    os.rename(path, os.path.join(trash, "plans.plovo"))
    append_to_row(s, window, "First", " edited")
    return path, trash, window


@scenario
def a_trashed_file_is_not_written_again_and_quit_keeps_its_edits(s):
    path, trash, window = open_then_trash_and_edit(s)
    notice = wait_until(lambda: notice_of(window), "the window's notice")
    check("\u201cplans\u201d" in notice and "Trash" in notice, f"the notice says the file is in the Trash: {notice!r}")
    s.screenshot("notice")
    s.quit()                            # asks nothing: the edits wait aside for the next launch
    check(not os.path.exists(path), "the quit wrote the trashed file back")
    s.check_outline(os.path.join(trash, "plans.plovo"), "First")
    window = s.launch()
    window.wait_title(r"^plans\*?$")
    window.row("First edited")
    check(wait_until(lambda: notice_of(window), "the relaunched window's notice"), "a notice")
    s.screenshot("relaunched")
    s.quit()                            # again, the edits stay aside
    check(not os.path.exists(path), "the second quit wrote the trashed file back")
    check(any("First edited" in s.dump(f) for f in autosave_files(s)), f"the edits aside: {autosave_files(s)}")


@scenario
def closing_a_document_whose_file_is_in_the_trash_says_the_file_stays_there(s):
    path, trash, window = open_then_trash_and_edit(s)
    wait_until(lambda: notice_of(window), "the window's notice")
    s.key("ctrl+w")
    question = s.wait_new_window(r"^Lovo$", settle=False)
    alert = described_window(s, "controls")
    s.screenshot("close-asks")
    trashed = os.path.join(os.path.realpath(trash), "plans.plovo")
    check("since its file was last written" in alert["information"] and "in the Trash" in alert["information"]
          and trashed in alert["information"],
          f"the question says what is lost and where the file stays: {alert['information']!r}")
    check("is then lost" not in alert["information"] and "whole document" not in alert["information"],
          f"the question says the document is lost: {alert['information']!r}")
    s.key("Escape")
    question.wait_gone()
    s.check_outline(os.path.join(trash, "plans.plovo"), "First")
    s.quit()


@scenario
def a_trashed_file_put_back_takes_the_documents_edits_again(s):
    path, trash, window = open_then_trash_and_edit(s)
    wait_until(lambda: notice_of(window), "the window's notice")
    # Put back from the Trash where it was: the document is that file again.
    os.rename(os.path.join(trash, "plans.plovo"), path)
    append_to_row(s, window, "First edited", " again")
    s.wait_file(path, newer_than=os.stat(path))
    s.screenshot("put-back")
    s.check_outline(path, "First edited again")
    wait_until(lambda: notice_of(window) == "", "the notice to go once the file is back")
    window.wait_title(r"^plans$")
    s.quit()
    check(autosave_files(s) == [], f"edits left aside after the file came back: {autosave_files(s)}")



@scenario
def a_file_renamed_behind_the_link_it_was_opened_through_takes_the_document_with_it(s):
    path = s.make_outline("plans.plovo", "First")
    link = s.path("link.plovo")
    os.symlink(path, link)
    window = s.launch(link)
    window.wait_title("^link")
    renamed = s.path("trip.plovo")
    os.rename(path, renamed)            # the link now leads nowhere
    before = os.stat(renamed)
    append_to_row(s, window, "First", " edited")
    s.wait_file(renamed, newer_than=before)
    s.check_outline(renamed, "First edited")
    check(not os.path.exists(path), "the autosave wrote a new file through the link")
    check(os.readlink(link) == path, "the link was changed")
    window.wait_title(r"^trip$")
    check(notice_of(window) == "", f"a notice for a file that was followed: {notice_of(window)!r}")
    s.screenshot("followed")
    s.quit()


def descriptor_of(pid, path):
    """Whether the process has a descriptor open on path (by its name as it was opened)."""
    folder = f"/proc/{pid}/fd"
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(folder, name)) == path:
                return True
        except OSError:
            pass  # closed meanwhile
    return False


@scenario
def a_file_saved_by_another_program_while_it_is_read_is_not_written_over_unasked(s):
    """Another program saves the file by rename while Lovo is still reading it (a slow drive,
    a large outline): the document opened is asked about before anything of the user's
    is written there."""
    path = s.make_outline("plans.plovo", """
        Mine
        Second
    """)
    theirs = s.make_outline("theirs.plovo", """
        Theirs
    """)
    # Read in steps of a tenth of the rate each a tenth of a second: some seconds for the file.
    rate = max(10, os.path.getsize(path) // 4)
    s.launch(path, wait_window=False, extra_env={"LOVO_TEST_READ_BYTES_PER_SECOND": str(rate)})
    real = os.path.realpath(path)
    wait_until(lambda: descriptor_of(s.lovo.pid, real), "Lovo to open the file")
    os.rename(theirs, path)  # their save, while the read goes on
    window = s.wait_new_window("^plans")
    s.screenshot("opened-while-saved-elsewhere")
    append_to_row(s, window, "Mine", " edited")
    notice = wait_until(lambda: notice_of(window), "the window's notice")
    check("changed by another program" in notice, f"the notice says why nothing was saved: {notice!r}")
    s.check_outline(path, """
        Theirs
    """)
    check(s.program_windows() == [window.id], "an alert opened under the typing")
    s.screenshot("not-written-over")

    # Ctrl+S asks first; Cancel writes nothing.
    s.key("ctrl+s")
    question = s.wait_new_window(r"^Lovo$", settle=False)
    alert = described_window(s, "controls")
    s.screenshot("save-asks")
    check("changed" in (alert["message"] + alert["information"]),
          f"the question says the file was changed: {alert['message']!r} {alert['information']!r}")
    s.key("Escape")
    question.wait_gone()
    s.check_outline(path, """
        Theirs
    """)
    s.stop()


def versions_folder_of(s, path):
    """Lovo's folder of kept saves for the file at path (named by a hash of its path)."""
    name = hashlib.sha256(os.path.realpath(path).encode()).hexdigest()[:32]
    return os.path.join(s.home, ".local/share/Lovo/Lovo/Versions", name)


@scenario
def a_file_another_user_makes_at_a_quit_documents_freed_inode_is_not_reopened_as_it(s):
    """Quit with a document open and an edit autosaved into it; while Lovo is not running,
    another user deletes it and makes a file of their own at the inode it freed, with its size
    and time, in the folder both may write. The next launch does not open their file as the
    document, files none of the user's kept saves under it, and writes nothing into it."""
    if os.geteuid() != 0:
        raise ScenarioSkipped("only root can make a file of another user's")
    subprocess.run(["chattr", "+T", s.files], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    folder = s.path("shared")
    os.makedirs(folder)
    os.chmod(folder, 0o777)             # both may write it; not sticky
    path = s.make_outline("shared/plans.plovo", """
        First
        Second
    """)
    other = s.make_outline("other.plovo", "Elsewhere")
    window = s.launch(path, other)
    s.wait_new_window(r"^other")
    window.wait_title("^plans")
    window.activate()
    before = os.stat(path)
    append_to_row(s, window, "First", " edited")
    s.wait_file(path, newer_than=before)
    s.quit()
    s.check_outline(path, """
        First edited
        Second
    """)

    # Lovo not running: deleted, and theirs made at its inode, with its size and time.
    was = os.stat(path)
    os.remove(path)
    made = file_at_freed_inode(folder, was.st_ino)
    if made is None:
        raise ScenarioSkipped("the file system gave the freed inode to no file made there")
    os.truncate(made, was.st_size)
    os.chown(made, 65534, 65534)        # nobody's
    os.chmod(made, 0o666)
    os.utime(made, ns=(was.st_atime_ns, was.st_mtime_ns))
    with open(made, "rb") as f:
        theirs = f.read()
    before = os.stat(made)

    window = s.launch()
    window.wait_title("^other")
    titles = sorted(w.get("title", "") for w in s.describe()["windows"])
    check(not any(t.startswith("X") for t in titles), f"their file opened as the document: {titles}")
    check("follow it to" not in s.lovo_output(), "the user's kept saves followed their file")
    check(not os.path.exists(versions_folder_of(s, made)), "kept saves filed under their file")
    s.screenshot("relaunched")
    s.quit()
    with open(made, "rb") as f:
        check(f.read() == theirs, "their file was written")
    now = os.stat(made)
    check((now.st_ino, now.st_mode, now.st_uid, now.st_nlink, now.st_mtime_ns)
          == (before.st_ino, before.st_mode, before.st_uid, before.st_nlink, before.st_mtime_ns),
          f"their file changed, or was kept as a save: {before} -> {now}")
    check(not os.path.exists(path), "a file written at the document's old path")


@scenario
def a_relaunched_document_whose_file_is_in_the_trash_says_the_file_is_there(s):
    path, trash, window = open_then_trash_and_edit(s)
    wait_until(lambda: "Trash" in notice_of(window), "the window's notice")
    s.quit()
    window = s.launch()
    window.wait_title(r"^plans\*?$")
    window.row("First edited")
    notice = wait_until(lambda: notice_of(window), "the relaunched window's notice")
    check("\u201cplans\u201d" in notice and "was moved to the Trash" in notice,
          f"the relaunched notice names the Trash as the running Lovo did: {notice!r}")
    s.screenshot("relaunched-notice")
    s.key("ctrl+w")
    question = s.wait_new_window(r"^Lovo$", settle=False)
    alert = described_window(s, "controls")
    s.screenshot("close-asks")
    trashed = os.path.join(os.path.realpath(trash), "plans.plovo")
    check("in the Trash" in alert["information"] and trashed in alert["information"],
          f"the question says where the file stays: {alert['information']!r}")
    check("deleted rather than moved" not in alert["information"],
          f"the question says the file may be deleted: {alert['information']!r}")
    s.key("Escape")
    question.wait_gone()
    s.check_outline(trashed, "First")
    s.quit()
    check(not os.path.exists(path), "the quit wrote the trashed file back")

def exchange(a, b):
    """Swaps what two names lead to in one step, as anyone who may write their folder can."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.renameat2(-100, os.fsencode(a), -100, os.fsencode(b), 2) != 0:  # AT_FDCWD, RENAME_EXCHANGE
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))


@scenario
def a_document_made_rich_and_back_keeps_its_own_file_not_another_users_put_at_its_name(s):
    """Format > Make Rich Text leaves the document without its name until Edit > Undo gives it
    back; meanwhile another user swaps their file (a copy of it, with its time) in at that name.
    The next edit does not take their file for the document's: it waits aside with a notice, and
    their file keeps its bytes, inode and owner."""
    if os.geteuid() != 0:
        raise ScenarioSkipped("only root can make a file of another user's")
    folder = s.path("shared")
    os.makedirs(folder)
    os.chmod(folder, 0o777)
    path = s.make_outline("shared/plans.plovo", """
        First
        Second
    """)
    theirs = os.path.join(folder, "theirs.plovo")
    with open(path, "rb") as f, open(theirs, "wb") as t:
        t.write(f.read())
    os.chown(theirs, 65534, 65534)      # nobody's
    os.chmod(theirs, 0o666)
    was = os.stat(path)
    os.utime(theirs, ns=(was.st_atime_ns, was.st_mtime_ns))
    with open(theirs, "rb") as f:
        their_bytes = f.read()
    their = os.stat(theirs)
    window = s.launch(path)
    window.wait_title("^plans")
    s.key("ctrl+shift+t")               # Format > Make Rich Text: the file's name goes (the title keeps it)
    window.wait_title(r"^plans\*$")
    exchange(path, theirs)
    s.key("ctrl+z")                     # Edit > Undo: the name comes back
    window.wait_title("^plans$")
    s.screenshot("the-name-given-back")
    append_to_row(s, window, "First", " edited")

    wait_edits_aside_or_written(s, "First edited", path, their)
    with open(path, "rb") as f:
        check(f.read() == their_bytes, "the other user's file was written")
    now = os.stat(path)
    check((now.st_ino, now.st_uid, now.st_mode & 0o7777, now.st_mtime_ns)
          == (their.st_ino, 65534, 0o666, their.st_mtime_ns), f"the other user's file changed: {their} -> {now}")
    notice = wait_until(lambda: notice_of(window), "the window's notice")
    check("\u201cplans\u201d" in notice, f"the notice names the document: {notice!r}")
    s.screenshot("edits-aside-their-file-untouched")
    s.stop()

#pragma once

#include "platform/core/Error.h"
#include "platform/core/FileFacts.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// Files that autosave in place overwrite the user's last explicit save, and each
// save overwrites the one before. Before the first autosave or the next save over
// an explicit save (or over the file as opened), that file is kept here, one folder
// per file (named by a hash of its canonical path), so that Revert to Saved and
// Revert To can reach it. A kept save is named "v<save's time>-<time kept>" in
// milliseconds (plus the file's extension); saves kept before the time kept was
// recorded are named "v<save's time>" and count as kept when a launch first sees them.
// States a Restore replaced are named "r<state's time>-<time kept>". Times are those of
// the years 1970 to 9999; other names are no version's.
// Only what is named so, and is a regular file, is ever removed: never a link, never
// anything a link leads to.
namespace platform::versions {

// The folder of all kept versions: "Versions" in the application's data folder unless set.
QString folder();
void setFolder(const QString &path);

// The folder that holds the versions of the file at path.
QString folderForFile(const QString &path);

struct Version {
    QString path;
    QDateTime date; // when the kept save was written (the file's time when it was kept)
    QDateTime kept; // when it was kept; invalid for a save kept before that was recorded
};
// The kept saves of the file, the one kept last first (the user's last save while the file
// holds an autosave), whatever the saves' own times; files that are no version are ignored.
QList<Version> versionsOfFile(const QString &path);

// Keeps the file as it is now (a hard link on the same file system, else a copy), and
// drops all but the `MaximumKept` kept last. A link is followed to the file it leads to; a
// save kept already (the same file, or the same bytes) is not kept again.
inline constexpr int MaximumKept = 10;
// Whether the file open as fd (O_PATH, its name's link not followed) may be kept as the
// document's. Asked of the very file kept, not of the name: another's file put at the name
// after the caller looked is never kept as the user's. None: any file there.
using IsDocumentsFile = std::function<bool(int fd)>;
bool keep(const QString &path, Error *error, const IsDocumentsFile &isDocuments = {});

// Before a Restore replaces the document's contents, the state it replaces is kept, to be
// listed and restored in turn; it is no save of the user's (not in versionsOfFile, not
// counted in the bound of saves, never the last save). Unedited, the file holds that state:
// its own save is kept as a save, an autosave as a replaced state. Edited, the document's
// contents are: `write` writes them at the path it is given, a new name in the folder of
// kept versions. Either way the `MaximumKept` kept last stay.
bool keepFileBeforeRestore(const QString &path, Error *error, const IsDocumentsFile &isDocuments = {});
bool keepContentsBeforeRestore(const QString &path, const std::function<bool(const QString &, Error *)> &write,
                               Error *error);
// What the version browser lists beside the file: its kept saves and the states Restore
// replaced, newest first.
QList<Version> listedVersionsOfFile(const QString &path);

// After an autosave in place: the file now holds an autosave, not an explicit save.
void noteAutosaved(const QString &path);
// After an autosave in place, once the document holds the file it wrote: what proves that
// file its own (its owner and whole handle, from the document's held file) beside the mark, so
// that a launch follows only that file when it is renamed. Nothing is noted unless the facts
// are those the mark names.
void noteAutosavedFile(const QString &path, const FileFacts &facts, const QByteArray &handle);
// After an autosave in place that failed: the file is as it was.
void noteAutosaveFailed(const QString &path);
// After an explicit save: the file is the user's own save again.
void noteSaved(const QString &path);
// True while the file is exactly as the last autosave in place left it, and while it may
// hold an autosave whose end was never noted (a run killed after its write).
bool holdsAutosave(const QString &path);

// Before an autosave in place: keeps the file when it holds an explicit save (a file that
// may hold an autosave only as a replaced state, never as a save), and notes that an
// autosave begins, so that a kill before noteAutosaved never turns it into a save.
bool keepBeforeAutosave(const QString &path, Error *error, const IsDocumentsFile &isDocuments = {});

// Before a save replaces the file: keeps what it holds as keepBeforeAutosave does, so that
// each save stays findable once the next one replaces it, and so does the file as opened.
// Only for a file proven the document's own (isDocuments).
bool keepBeforeSave(const QString &path, Error *error, const IsDocumentsFile &isDocuments = {});

// A file that is the recorded one under a new name: its kept saves move to the new name.
void followRename(const QString &oldPath, const QString &newPath);

// At launch: versions kept more than maxAgeDays ago go, except the save kept last of a file
// that holds an autosave (its last explicit save); a folder left without versions goes
// with its mark, unless the file still holds unsaved edits. A file renamed while it held
// an autosave is found by its mark in its folder, and its versions follow it: only a file
// there by name (never a link) that proves itself the one marked, by the owner and handle
// noted beside the mark. A mark without them (an older build's) follows nothing. Answers how many entries
// of the user's folders it looked at for renamed files.
inline constexpr int MaximumAgeDays = 30;
inline constexpr int MaximumRenameSearch = 5000;
qint64 prune(const QDateTime &now = QDateTime::currentDateTimeUtc(), int maxAgeDays = MaximumAgeDays);

// For tests: the folder of kept saves on a file system that refuses hard links (another
// drive), or refuses to set a file's times.
struct KeepSeam {
    bool refusesLinks = false;
    bool refusesTimes = false;
    // Called with the file's path just before it is opened to be kept.
    std::function<void(const QString &)> beforeOpen;
};
void setKeepSeam(const KeepSeam *seam);

} // namespace platform::versions

#pragma once

#include "platform/core/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Files that autosave in place overwrite the user's last explicit save. Before
// the first autosave over an explicit save, that file is kept here, one folder
// per file (named by a hash of its canonical path), so that Revert to Saved and
// Revert To can reach it. A kept save is named "v<save's time>-<time kept>" in
// milliseconds (plus the file's extension); saves kept before the time kept was
// recorded are named "v<save's time>" and count as kept when a launch first sees them.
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
// The kept saves of the file, newest save first; files that are no version are ignored.
QList<Version> versionsOfFile(const QString &path);

// Keeps the file as it is now (a hard link on the same file system, else a copy), and
// drops all but the newest `MaximumKept`.
inline constexpr int MaximumKept = 10;
bool keep(const QString &path, Error *error);

// After an autosave in place: the file now holds an autosave, not an explicit save.
void noteAutosaved(const QString &path);
// After an explicit save: the file is the user's own save again.
void noteSaved(const QString &path);
// True while the file is exactly as the last autosave in place left it.
bool holdsAutosave(const QString &path);

// Before an autosave in place: keeps the file when it holds an explicit save.
bool keepBeforeAutosave(const QString &path, Error *error);

// A file that is the recorded one under a new name: its kept saves move to the new name.
void followRename(const QString &oldPath, const QString &newPath);

// At launch: versions kept more than maxAgeDays ago go, except the newest save of a file
// that holds an autosave (its only explicit save); a folder left without versions goes
// with its mark, unless the file still holds unsaved edits. A file renamed while it held
// an autosave is found by its mark, and its versions follow it.
inline constexpr int MaximumAgeDays = 30;
void prune(const QDateTime &now = QDateTime::currentDateTimeUtc(), int maxAgeDays = MaximumAgeDays);

} // namespace platform::versions

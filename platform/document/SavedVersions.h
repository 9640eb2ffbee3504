#pragma once

#include "platform/core/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Files that autosave in place overwrite the user's last explicit save. Before
// the first autosave over an explicit save, that file is kept here, one folder
// per file (named by a hash of its canonical path), so that Revert to Saved and
// Revert To can reach it.
namespace platform::versions {

// The folder of all kept versions: "Versions" in the application's data folder unless set.
QString folder();
void setFolder(const QString &path);

// The folder that holds the versions of the file at path.
QString folderForFile(const QString &path);

struct Version {
    QString path;
    QDateTime date; // when the kept save was written
};
// The kept saves of the file, newest first; files that are no version are ignored.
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

// At launch: versions older than maxAgeDays go, and folders left empty with them.
inline constexpr int MaximumAgeDays = 30;
void prune(const QDateTime &now = QDateTime::currentDateTimeUtc(), int maxAgeDays = MaximumAgeDays);

} // namespace platform::versions

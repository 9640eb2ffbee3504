#pragma once

#include <QByteArray>
#include <QString>

// Lovo's own state files (settings, learned words, the restoration record, marks) come
// from a folder anyone may put anything in: a pipe, a device, a link loop, a folder, a
// file of gigabytes. They are read as documents are: opened without blocking, a regular
// file (a link to one is fine), bounded; whatever fails that is set aside by renaming it,
// never copied, and said in the one alert of the launch.
namespace platform::statefile {

struct Read {
    enum Outcome { Missing, Ok, Damaged, Unreadable };
    Outcome outcome = Missing;
    QByteArray data;
    // For Damaged and Unreadable: what is wrong, as a sentence's end
    // ("is a pipe, not a file").
    QString problem;
};

// Reads the file whole when it is a regular file of at most maxBytes.
// Missing: nothing there (or a link to nothing). Damaged: there is something that is no
// such file (not regular, too large, a link that loops). Unreadable: a file that could not
// be read (permissions, an input error).
Read read(const QString &path, qint64 maxBytes);

// The same verdict as read() without reading: for a reader that reads the file itself
// once it knows it will not block (data stays empty).
Read check(const QString &path, qint64 maxBytes);

// Renames the file (a link itself, never its target) to "<name>.damaged", or
// "<name>.damaged-2" and on when that is taken; answers the new path, or an empty
// string when it could not be renamed.
QString setAside(const QString &path);

// read(); a damaged file is set aside and a launch note names it (see setAsideOrHold).
Read readOrSetAside(const QString &path, qint64 maxBytes, const QString &unwritten = {});

// A damaged file set aside, and a launch note that says so; one that cannot be set aside,
// and one that cannot be read, is held when unwritten names what of this run then goes
// unwritten (else only said). Answers whether it is held.
bool setAsideOrHold(const QString &path, const Read &result, const QString &unwritten = {});

// The note on a damaged file (kept: where it was renamed, or empty): logged and shown at
// launch, or, when it was not kept and unwritten is given, the file held. Answers whether
// it is held.
bool sayOrHold(const QString &path, const QString &note, const QString &kept, const QString &unwritten);

// The launch note for a file set aside (or not, when keptAs is empty).
QString setAsideNote(const QString &path, const QString &problem, const QString &keptAs);

// A damaged file whose bytes could not be set aside (every ".damaged" name taken, or a
// folder that cannot be written) is held: its writer never replaces it this run. The user
// is told once, by a launch note: why, then that the file is left as it is and what of
// this run is not written (unwritten, "this run's settings").
// A file that cannot be read is held as it is, never tried aside (triedAside false).
void hold(const QString &path, const QString &why, const QString &unwritten, bool triedAside = true);
bool isHeld(const QString &path);

} // namespace platform::statefile

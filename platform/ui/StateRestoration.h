#pragma once

#include "platform/core/Error.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace platform::ui {

// One window as the last quit left it.
struct RestorableWindowState {
    QString identifier;
    QString restorationClass;
    QVariantMap delegateState; // what the window's delegate encoded
    QRectF normalFrame;        // platform form, neither maximized nor full screen
    bool maximized = false;
    bool minimized = false;
    bool fullScreen = false;
    bool key = false;
};

// The record of the last quit: the application delegate's keys and the windows, front to back.
struct RestorableRecord {
    QVariantMap application;
    QList<RestorableWindowState> windows;
};

// The application's state restoration: one record, written atomically when a quit goes
// ahead (never earlier, so that a cancelled or failed quit keeps the last good one) and
// read at the next launch. Between quits, a document whose edits are kept aside (its file
// cannot take them) adds them to the last record, and takes back only what it added. The
// record comes from outside the program: whatever is damaged in it is dropped, never trusted.
class StateRestoration {
public:
    static constexpr qint64 MaximumRecordBytes = qint64(16) << 20;
    static constexpr int MaximumWindows = 1000;

    // "RestorableState.plist" in the application's data folder unless set.
    static QString recordPath();
    static void setRecordPath(const QString &path);

    static QByteArray encode(const RestorableRecord &record);
    // Nothing, with the reason, for data that is no record; a window entry of the wrong
    // shape is skipped alone.
    static std::optional<RestorableRecord> decode(const QByteArray &data, QString *why);

    // The record of an archive's root object; window entries of the wrong shape are
    // skipped and counted.
    static std::optional<RestorableRecord> recordFromRoot(const QVariant &root, QString *why, int *skippedWindows = nullptr);

    static bool write(const RestorableRecord &record, Error *error);
    // Nothing when there is no record (why stays empty) or it cannot be read (why says so).
    // A file that is no regular file, or too large, is set aside unread; a damaged record
    // keeps every entry that still decodes. Either is said in the launch's notes.
    static std::optional<RestorableRecord> read(QString *why);

    // Restoration that goes on after its step returned (extend) and its end (complete).
    static void extendStateRestoration() { ++s_extended; }
    static void completeStateRestoration()
    {
        if (s_extended > 0)
            --s_extended;
    }
    static int extendedCount() { return s_extended; }

private:
    static inline int s_extended = 0;
};

} // namespace platform::ui

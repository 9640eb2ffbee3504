// Finding where a document's file went once its path holds nothing.
#include "platform/document/HeldFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

using Place = platform::HeldFile::Place;

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(HeldFileTest, FindsARenamedOrMovedFileAndNeverOneWhenSomethingIsAtThePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("xdg")));
    QDir().mkpath(dir.filePath("xdg/Trash/files"));
    struct Case {
        const char *name;
        // What happens to dir/<n>/plans.plovo while it is held; answers where it is now ("" for nowhere).
        std::function<QString(const QString &folder)> fate;
        Place place;
        // Held through dir/<n>/link.plovo, a link to plans.plovo, as a document opened through it is.
        bool throughLink = false;
    };
    const Case cases[] = {
        {"left alone", [](const QString &) { return QString(); }, Place::AtPath},
        {"renamed in its folder",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             return folder + "/trip.plovo";
         },
         Place::Moved},
        {"its folder renamed",
         [](const QString &folder) {
             QDir().rename(folder, folder + "-renamed");
             return folder + "-renamed/plans.plovo";
         },
         Place::Moved},
        {"moved to the trash",
         [&](const QString &folder) {
             const QString trashed = dir.filePath("xdg/Trash/files/") + QFileInfo(folder).fileName() + ".plovo";
             QFile::rename(folder + "/plans.plovo", trashed);
             return trashed;
         },
         Place::InTrash},
        {"deleted", [](const QString &folder) { QFile::remove(folder + "/plans.plovo"); return QString(); }, Place::Gone},
        // A kept save is a hard link to the file: the file is gone though the link holds its bytes.
        {"deleted while a hard link to it stays",
         [](const QString &folder) {
             ::link(QFile::encodeName(folder + "/plans.plovo").constData(), QFile::encodeName(folder + "/kept").constData());
             QFile::remove(folder + "/plans.plovo");
             return QString();
         },
         Place::Gone},
        {"renamed to name~ and replaced by a new file",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/plans.plovo~");
             write(folder + "/plans.plovo", "new");
             return QString();
         },
         Place::AtPath},
        {"renamed to name~, the new file not yet written",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/plans.plovo~");
             return QString();
         },
         Place::AtPath},
        {"renamed, and a link left at its name",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             QFile::link(folder + "/nowhere", folder + "/plans.plovo");
             return QString();
         },
         Place::AtPath},
        {"renamed to a name an NFS client gives a file deleted while open",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/.nfs000000000123");
             return QString();
         },
         Place::Gone},
        {"renamed behind the link it was opened through",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             return folder + "/trip.plovo";
         },
         Place::Moved, true},
        {"deleted behind the link it was opened through",
         [](const QString &folder) { QFile::remove(folder + "/plans.plovo"); return QString(); }, Place::Gone, true},
        {"renamed to name~ and replaced behind the link",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/plans.plovo~");
             write(folder + "/plans.plovo", "new");
             return QString();
         },
         Place::AtPath, true},
        {"the link made to lead to another file",
         [](const QString &folder) {
             QFile::rename(folder + "/plans.plovo", folder + "/trip.plovo");
             write(folder + "/other.plovo", "other");
             QFile::remove(folder + "/link.plovo");
             QFile::link(folder + "/other.plovo", folder + "/link.plovo");
             return QString();
         },
         Place::AtPath, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::number(++n));
        QDir().mkpath(folder);
        QString path = folder + "/plans.plovo";
        write(path, "bytes");
        if (c.throughLink) {
            QFile::link(path, folder + "/link.plovo");
            path = folder + "/link.plovo";
        }
        platform::HeldFile held;
        held.hold(path);
        const QString now = c.fate(folder);
        const platform::HeldFile::Whereabouts where = held.whereabouts(path);
        EXPECT_EQ(int(where.place), int(c.place));
        if (c.place == Place::Moved || c.place == Place::InTrash) {
            EXPECT_EQ(where.path, QFileInfo(now).canonicalFilePath());
        }
    }
    platform::HeldFile none;
    EXPECT_EQ(int(none.whereabouts(dir.filePath("never there")).place), int(Place::Gone)) << "nothing held, nothing at the path";
    qunsetenv("XDG_DATA_HOME");
}

// Lovo's own state files damaged in every way a folder allows, each launch run through the
// built program headless: it must come up, show its document, set aside what it cannot
// read (renamed, never copied) and keep what is sound.
#include "platform/archive/KeyedArchiver.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/UserDefaults.h"
#include "tests/app/LovoProcess.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Launch = LovoRun;

class StateFilesProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *folder : {"home/.config/Lovo", "home/.local/share/Lovo/Lovo", "snap", "files"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString data(const QString &name) const { return path("home/.local/share/Lovo/Lovo/" + name); }
    QString settingsFile() const { return path("home/.config/Lovo/Lovo.defaults"); }

    // Runs Lovo in snapshot mode from the documents' folder.
    Launch run(const QStringList &arguments) { return runLovo(dir.path(), path("files"), arguments); }
    // Everything the launch said: its alerts and its log.
    static QString said(const Launch &run)
    {
        return QJsonDocument(run.snapshot.value("alerts").toArray()).toJson() + run.output;
    }
    static void put(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A document, and the "autosaved" mark of its kept saves.
    QString document()
    {
        const QString doc = path("files/doc.txt");
        put(doc, "One\n\tTwo\n");
        return doc;
    }
    QString markOf(const QString &doc)
    {
        platform::versions::setFolder(data("Versions"));
        const QString folder = platform::versions::folderForFile(doc);
        platform::versions::setFolder(QString());
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder + "/autosaved";
    }
    static bool inode(const QString &file, struct stat *info) { return ::lstat(QFile::encodeName(file).constData(), info) == 0; }

    QTemporaryDir dir;
};

// A settings file with a sound value and the given others, written by hand.
QByteArray settingsWith(const QList<QPair<QByteArray, QByteArray>> &others)
{
    auto u32 = [](quint32 v) {
        QByteArray out;
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
        return out;
    };
    QList<QPair<QByteArray, QByteArray>> entries = others;
    entries.prepend({"labelName2", QByteArray("s") + u32(10) + "Kept label"});
    QByteArray out = QByteArray("LOVODEFS\x01m", 10) + u32(quint32(entries.size()));
    for (const auto &[key, value] : entries)
        out += u32(quint32(key.size())) + key + value;
    return out;
}

} // namespace

TEST_F(StateFilesProgramTest, EveryDamagedStateFileIsSetAsideAndTheLaunchGoesOn)
{
    const QString doc = document();
    const QString mark = markOf(doc);
    struct File {
        const char *name; // as the launch names it
        QString path;
        bool setAside;    // a file that is no file is renamed aside (marks are Lovo's to overwrite)
    };
    const File files[] = {
        {"Lovo.defaults", settingsFile(), true},
        {"LearnedWords", data("LearnedWords"), true},
        {"Reopening", data("Reopening"), true},
        {"RestorableState.plist", data("RestorableState.plist"), true},
        {"autosaved", mark, false},
    };
    QByteArray deep;
    for (int i = 0; i < 250; ++i)
        deep += QByteArray("a\x01\x00\x00\x00", 5);
    deep += QByteArray("b\x01", 2);
    const QByteArray junk = QByteArray::fromHex("00ff13e7c0de0102").repeated(4000);

    struct Kind {
        const char *label;
        std::function<void(const File &)> make;
        bool isNoFile; // set aside, and said
    };
    const Kind kinds[] = {
        {"a pipe", [](const File &f) { ASSERT_EQ(::mkfifo(QFile::encodeName(f.path).constData(), 0600), 0); }, true},
        {"a link to /dev/zero", [](const File &f) { ASSERT_TRUE(QFile::link("/dev/zero", f.path)); }, true},
        {"a link loop", [](const File &f) { ASSERT_TRUE(QFile::link(f.path, f.path)); }, true},
        {"a folder", [](const File &f) { ASSERT_TRUE(QDir().mkpath(f.path + "/inside")); }, true},
        {"a huge sparse file",
         [](const File &f) {
             QFile file(f.path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(qint64(3) << 30));
         },
         true},
        {"junk", [&](const File &f) { put(f.path, junk); }, false},
        {"one value too deep",
         [&](const File &f) {
             if (QFileInfo(f.path).fileName() == "Lovo.defaults")
                 put(f.path, settingsWith({{"deepValue", deep}}));
         },
         false},
        {"wrong types",
         [&](const File &f) {
             const QString name = QFileInfo(f.path).fileName();
             if (name == "Lovo.defaults") {
                 QVariantMap values{{"labelName2", "Kept label"},
                                    {"textFont", 7},
                                    {"textColor", "red"},
                                    {"labelName1", QVariantList{1, 2}},
                                    {"newDocumentTextFormat", "rich"},
                                    {"indentByTabKey", QVariantMap{{"a", 1}}},
                                    {"NSToolbar Configuration toolbar", "garbage"}};
                 put(f.path, platform::UserDefaults::encodeValues(values));
             } else if (name == "RestorableState.plist") {
                 put(f.path, platform::KeyedArchiver::archivedDataWithRootObject(QVariantMap{
                                 {"application",
                                  QVariantMap{{"WLDocumentControllerRestorableStateKey",
                                               QVariantMap{{"documentsInfo", "one"}, {"windowsInfo", 5}}}}},
                                 {"windows", QVariantList{1, "x", QVariantMap{{"delegate", 3}}}}}));
             } else if (name == "Reopening" || name == "autosaved") {
                 put(f.path, QByteArray("\x01\x02", 2));
             }
         },
         false},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.label);
        QMap<QString, struct stat> before;
        for (const File &f : files) {
            kind.make(f);
            struct stat info = {};
            if (inode(f.path, &info))
                before.insert(f.name, info);
        }
        const Launch result = run({doc});
        ASSERT_TRUE(result.finished) << "the launch hung";
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        const QJsonArray windows = result.snapshot.value("windows").toArray();
        ASSERT_EQ(windows.size(), 1) << "the snapshot shows the document's window\n" << result.output.toStdString();
        const QString text = said(result);
        for (const File &f : files) {
            SCOPED_TRACE(f.name);
            if (kind.isNoFile && f.setAside) {
                struct stat kept = {};
                ASSERT_TRUE(inode(f.path + ".damaged", &kept)) << "set aside";
                EXPECT_EQ(kept.st_ino, before.value(f.name).st_ino) << "renamed, not copied";
                if (S_ISREG(kept.st_mode))
                    EXPECT_LT(qint64(kept.st_blocks) * 512, qint64(1) << 20) << "still sparse: never read, never copied";
                EXPECT_TRUE(text.contains(QString::fromLatin1(f.name))) << "the launch says so";
            }
            // What a launch made anew in its place is a file again (or nothing).
            struct stat now = {};
            if (f.setAside && inode(f.path, &now))
                EXPECT_TRUE(S_ISREG(now.st_mode)) << now.st_mode;
        }
        // No copy of anything damaged was written beside it.
        for (const File &f : files)
            EXPECT_FALSE(QFileInfo::exists(f.path + ".damaged-2"));
        // The sound value of the settings file survives what was damaged beside it.
        if (QString(kind.label) == "one value too deep" || QString(kind.label) == "wrong types") {
            QFile settings(settingsFile());
            ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
            const auto values = platform::UserDefaults::decodeValues(settings.readAll());
            ASSERT_TRUE(values.has_value());
            EXPECT_EQ(values->value("labelName2"), QVariant(QStringLiteral("Kept label")));
            EXPECT_FALSE(values->contains("deepValue"));
        }
        if (QString(kind.label) == "one value too deep")
            EXPECT_TRUE(text.contains("deepValue")) << "the skipped setting is named";
        if (QString(kind.label) == "junk")
            for (const char *name : {"Lovo.defaults", "RestorableState.plist"})
                EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << name;
        // Clean slate for the next kind.
        for (const File &f : files) {
            for (const QString &p : {f.path, f.path + ".damaged"}) {
                const QFileInfo info(p);
                if (info.isDir() && !info.isSymLink())
                    QDir(p).removeRecursively();
                else
                    QFile::remove(p);
            }
        }
        QDir().mkpath(QFileInfo(mark).absolutePath());
    }
}

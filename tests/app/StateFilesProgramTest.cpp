// Lovo's own state files damaged in every way a folder allows, each launch run through the
// built program headless: it must come up, show its document, set aside what it cannot
// read (renamed, never copied) and keep what is sound.
#include "platform/archive/KeyedArchiver.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/UserDefaults.h"
#include "platform/core/FileFacts.h"
#include "tests/app/LovoProcess.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Launch = LovoRun;

// Public so that the row lambdas of the tables, which take the fixture by reference, can call its
// helpers.
class StateFilesProgramTest : public ::testing::Test {
public: // the launch tables' rows reach the helpers
    // Lays out the config and data folders of a home, the snapshot folder and the documents'
    // folder in the temporary directory; the second test wipes the directory and calls this again
    // for each row.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *folder : {"home/.config/Lovo", "home/.local/share/Lovo/Lovo", "snap", "files"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Paths inside Lovo's data folder, where kept saves, learned words, reopening and restorable
    // state, instance locks and crash markers live.
    QString data(const QString &name) const { return path("home/.local/share/Lovo/Lovo/" + name); }
    QString settingsFile() const { return path("home/.config/Lovo/Lovo.defaults"); }

    // Runs Lovo in snapshot mode from the documents' folder.
    Launch run(const QStringList &arguments) { return runLovo(dir.path(), path("files"), arguments); }
    // Everything the launch said: its alerts and its log.
    static QString said(const Launch &run)
    {
        return QJsonDocument(run.snapshot.value("alerts").toArray()).toJson() + run.output;
    }
    // Truncates any existing file, so a helper that reuses a name leaves only the new bytes.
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
    // Points the versions folder at the data folder only long enough to find the folder for doc,
    // then clears it again; the folder is made so the mark file can be written into it.
    QString markOf(const QString &doc)
    {
        platform::versions::setFolder(data("Versions"));
        const QString folder = platform::versions::folderForFile(doc);
        platform::versions::setFolder(QString());
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder + "/autosaved";
    }
    // lstat does not follow links, so a link or pipe is described as itself, and its inode can be
    // matched after the launch renames it.
    static bool inode(const QString &file, struct stat *info) { return ::lstat(QFile::encodeName(file).constData(), info) == 0; }

    // QTemporaryDir removes the whole tree when the fixture is destroyed.
    QTemporaryDir dir;
};

// A settings file with a sound value and the given others, written by hand.
QByteArray settingsWith(const QList<QPair<QByteArray, QByteArray>> &others)
{
    // Little-endian four bytes: 10 gives 0a 00 00 00, 258 gives 02 01 00 00.
    auto u32 = [](quint32 v) {
        QByteArray out;
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
        return out;
    };
    QList<QPair<QByteArray, QByteArray>> entries = others;
    // The value is the byte 's', the length 10 and the ten characters of "Kept label".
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
    // The five state files a launch reads; setAside is false only for the autosaved mark, which
    // Lovo overwrites instead of renaming.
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
    // 250 copies of a five-byte group and a two-byte end make a 1252-byte value, the one entry
    // that is too deep and must be skipped while the rest of the file is kept.
    QByteArray deep;
    for (int i = 0; i < 250; ++i)
        deep += QByteArray("a\x01\x00\x00\x00", 5);
    deep += QByteArray("b\x01", 2);
    // Eight bytes repeated 4000 times: 32000 bytes that no reader can take for a valid file.
    const QByteArray junk = QByteArray::fromHex("00ff13e7c0de0102").repeated(4000);

    // isNoFile marks kinds where the name holds something other than a regular file; those are
    // expected to be renamed to .damaged and named in the launch's output.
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
             // 3 << 30 bytes is 3 GiB, but resize allocates no blocks, so the file stays small on
             // disk unless something reads it through and writes a copy.
             ASSERT_TRUE(file.resize(qint64(3) << 30));
         },
         true},
        {"junk", [&](const File &f) { put(f.path, junk); }, false},
        {"one value too deep",
         [&](const File &f) {
             // This kind writes only the settings file; the other names are left empty, so the
             // launch finds nothing at them.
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
                 // Encoded properly, but the values have types the settings do not expect, so only
                 // the keys can be judged as wrong.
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
    // Each kind is laid over all five files at once and runs one launch; the stat taken before the
    // launch is kept by name, for files that exist, so the inode can be compared afterwards.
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
        // finished is false when the harness's watchdog stopped the launch.
        ASSERT_TRUE(result.finished) << "the launch hung";
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        const QJsonArray windows = result.snapshot.value("windows").toArray();
        ASSERT_EQ(windows.size(), 1) << "the snapshot shows the document's window\n" << result.output.toStdString();
        const QString text = said(result);
        for (const File &f : files) {
            SCOPED_TRACE(f.name);
            // A rename keeps the inode and a copy gets a new one, so the same st_ino at the
            // .damaged name shows the file was moved.
            if (kind.isNoFile && f.setAside) {
                struct stat kept = {};
                ASSERT_TRUE(inode(f.path + ".damaged", &kept)) << "set aside";
                EXPECT_EQ(kept.st_ino, before.value(f.name).st_ino) << "renamed, not copied";
                // st_blocks counts 512-byte units; the sparse 3 GiB file must still occupy under 1
                // MiB, which reading it through and writing it out would not leave.
                if (S_ISREG(kept.st_mode))
                    EXPECT_LT(qint64(kept.st_blocks) * 512, qint64(1) << 20) << "still sparse: never read, never copied";
                EXPECT_TRUE(text.contains(QString::fromLatin1(f.name))) << "the launch says so";
            }
            // What a launch made anew in its place is a file again (or nothing).
            struct stat now = {};
            // A launch may write a fresh file at the old name, and if it does, that file must be
            // regular.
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
        // Makes sure the mark's folder exists again for the next kind, whatever the launch and the
        // cleanup left behind.
        QDir().mkpath(QFileInfo(mark).absolutePath());
    }
}

namespace {

// Runs a program the table needs; answers its exit code.
int runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForStarted(30000) || !tool.waitForFinished(120000))
        return -1;
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// SHA-256 in hex of the whole file; a file that cannot be opened gives a fixed text in place of a
// hash.
QByteArray checksum(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// What a run of another instance leaves: the lock file of an instance id and a marker of its crash.
const QString OtherInstance = QStringLiteral("00000000000000c1");

// A crash marker with the given time and signal 11, which the rows expect the launch to report as
// SIGSEGV.
QByteArray markerAt(qint64 unixTime)
{
    return QByteArray("Lovo crash marker\ntime ") + QByteArray::number(unixTime) + "\nsignal 11\naddress 0x0\nstack\nend\n";
}

} // namespace

// In its own folders Lovo writes only what it made and never waits on what it finds: a link
// or a pipe at each name it writes or reads there. Each launch (under the harness's
// watchdog) shows its window, leaves the file a link leads to byte for byte as it was, and
// says what it could not set aside.
TEST_F(StateFilesProgramTest, LinksAndPipesInLovosFoldersNeitherRedirectNorHoldTheLaunch)
{
    // One setting of links or pipes per row: make builds it, readOnlySettingsFolder makes the
    // settings folder unwritable for the launch, says is text the output must contain, and check
    // runs afterwards.
    struct Row {
        const char *label;
        // Makes the row's files under root (data: Lovo's data folder; victim: a file of the user's).
        std::function<void(StateFilesProgramTest &t, const QString &victim)> make;
        bool readOnlySettingsFolder = false;
        // What the launch must say (empty: nothing in particular).
        QString says;
        std::function<void(StateFilesProgramTest &t)> check;
    };
    const auto fifo = [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
    // Same lookup as markOf, but returns the versions folder for the file, made if missing.
    const auto folderOf = [](StateFilesProgramTest &t, const QString &file) {
        platform::versions::setFolder(t.data("Versions"));
        const QString folder = platform::versions::folderForFile(file);
        platform::versions::setFolder(QString());
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder;
    };
    // Inode, size and modification time to the nanosecond, joined by spaces; stat follows links,
    // so this describes the file itself.
    const auto stampOf = [](const QString &file) {
        struct stat info = {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        return QByteArray::number(qint64(info.st_ino)) + ' ' + QByteArray::number(qint64(info.st_size)) + ' '
               + QByteArray::number(qint64(info.st_mtim.tv_sec)) + ' ' + QByteArray::number(qint64(info.st_mtim.tv_nsec));
    };
    // One hour before now, so the marker names a past crash; reportName is built from the local
    // date of that time, with month and day not zero-padded.
    const qint64 crashTime = QDateTime::currentSecsSinceEpoch() - 3600;
    const QDate crashDay = QDateTime::fromSecsSinceEpoch(crashTime).date();
    const QString reportName =
        QStringLiteral("Lovo_report_%1_%2_%3").arg(crashDay.year()).arg(crashDay.month()).arg(crashDay.day());

    const Row rows[] = {
        {"a link named origin where the launch finds a renamed document",
         [&](StateFilesProgramTest &t, const QString &victim) {
             // Renamed from old.txt while it held unsaved edits; new.txt had kept saves once.
             const QString renamed = t.document();
             const QString before = t.path("files/old.txt");
             const QString from = folderOf(t, before);
             put(from + "/origin", QFileInfo(before).absoluteFilePath().toUtf8());
             put(from + "/autosaved", stampOf(renamed));
             // And what proves the file the mark names: its owner and handle.
             const int fd = ::open(QFile::encodeName(renamed).constData(), O_PATH | O_CLOEXEC);
             const auto facts = platform::FileFacts::ofDescriptor(fd);
             ASSERT_TRUE(facts);
             put(from + "/autosaved-file", stampOf(renamed) + '\n' + QByteArray::number(qint64(facts->owner)) + '\n'
                                               + platform::FileFacts::handleOf(fd).toHex());
             ::close(fd);
             // doc.txt's own folder gets an origin that is a link to the victim, the name the
             // launch would write when it moves the saves across.
             ASSERT_TRUE(QFile::link(victim, folderOf(t, renamed) + "/origin"));
         },
         false, {},
         [&](StateFilesProgramTest &t) {
             // After the launch, the origin in doc.txt's folder is no longer a link.
             EXPECT_FALSE(QFileInfo(folderOf(t, t.path("files/doc.txt")) + "/origin").isSymLink());
         }},
        {"a link named autosaved",
         [&](StateFilesProgramTest &t, const QString &victim) {
             ASSERT_TRUE(QFile::link(victim, folderOf(t, t.document()) + "/autosaved"));
         }},
        {"a pipe named autosaved and one named origin",
         [&](StateFilesProgramTest &t, const QString &) {
             const QString folder = folderOf(t, t.document());
             fifo(folder + "/autosaved");
             fifo(folder + "/origin");
         }},
        {"a pipe as the lock of an instance owning an autosave",
         [&](StateFilesProgramTest &t, const QString &) {
             // An autosave named with the other instance's id, whose lock is a pipe: judging
             // whether that owner is still running must not wait on the pipe.
             ASSERT_TRUE(QDir().mkpath(t.data("Instances")) && QDir().mkpath(t.data("Autosave Information")));
             fifo(t.data("Instances/" + OtherInstance));
             put(t.data("Autosave Information/Untitled " + OtherInstance + "-01234567-89ab-cdef-0123-456789abcdef.plovo"),
                 "not an outline");
         }},
        {"a link as the lock of an instance owning an autosave",
         [&](StateFilesProgramTest &t, const QString &victim) {
             ASSERT_TRUE(QDir().mkpath(t.data("Instances")) && QDir().mkpath(t.data("Autosave Information")));
             ASSERT_TRUE(QFile::link(victim, t.data("Instances/" + OtherInstance)));
             put(t.data("Autosave Information/Untitled " + OtherInstance + "-01234567-89ab-cdef-0123-456789abcdef.plovo"),
                 "not an outline");
         }},
        {"a marker named zz whose lock is a pipe",
         [&](StateFilesProgramTest &t, const QString &) {
             // The lock of instance zz is a pipe, yet its marker is still read and the crash it
             // names is reported.
             ASSERT_TRUE(QDir().mkpath(t.data("Instances")) && QDir().mkpath(t.data("Crash Reports")));
             fifo(t.data("Instances/zz"));
             put(t.data("Crash Reports/zz.marker"), markerAt(crashTime));
         },
         false, "SIGSEGV"},
        {"a marker that is a link",
         [&](StateFilesProgramTest &t, const QString &victim) {
             ASSERT_TRUE(QDir().mkpath(t.data("Crash Reports")));
             ASSERT_TRUE(QFile::link(victim, t.data("Crash Reports/" + OtherInstance + ".marker")));
         },
         false, {},
         [&](StateFilesProgramTest &t) {
             // The launch removes the link that stood at the marker's name.
             EXPECT_FALSE(QFileInfo::exists(t.data("Crash Reports/" + OtherInstance + ".marker"))) << "the link went";
         }},
        {"a temporary whose owner's lock is a pipe",
         [&](StateFilesProgramTest &t, const QString &) {
             ASSERT_TRUE(QDir().mkpath(t.data("Instances")));
             fifo(t.data("Instances/" + OtherInstance));
             // Beside the snapshot the launch writes.
             put(t.path("snap/.windows.json.lovo-" + OtherInstance + "-Ab12Cd"), "partial");
         }},
        {"a link at the day's report file",
         [&](StateFilesProgramTest &t, const QString &victim) {
             ASSERT_TRUE(QDir().mkpath(t.data("Crash Reports")) && QDir().mkpath(t.path("home/Desktop")));
             put(t.data("Crash Reports/" + OtherInstance + ".marker"), markerAt(crashTime));
             // A link already holds the day's report name, so the report must be written under the
             // _2 name while the link stays as it was.
             ASSERT_TRUE(QFile::link(victim, t.path("home/Desktop/" + reportName + ".text")));
         },
         false, reportName + "_2.text",
         [&](StateFilesProgramTest &t) {
             EXPECT_TRUE(QFileInfo(t.path("home/Desktop/" + reportName + ".text")).isSymLink());
             QFile report(t.path("home/Desktop/" + reportName + "_2.text"));
             ASSERT_TRUE(report.open(QIODevice::ReadOnly));
             EXPECT_TRUE(report.readAll().contains("Exception name:\nSIGSEGV\n"));
         }},
        {"a pipe as the settings file in a folder that cannot be written",
         [&](StateFilesProgramTest &t, const QString &) { fifo(t.settingsFile()); }, true,
         "this run\u2019s settings will not be written",
         [&](StateFilesProgramTest &t) {
             struct stat info = {};
             ASSERT_EQ(::lstat(QFile::encodeName(t.settingsFile()).constData(), &info), 0);
             EXPECT_TRUE(S_ISFIFO(info.st_mode));
         }},
        {"a damaged settings file with every .damaged name taken",
         [&](StateFilesProgramTest &t, const QString &) {
             QByteArray deep;
             for (int i = 0; i < 250; ++i)
                 deep += QByteArray("a\x01\x00\x00\x00", 5);
             deep += QByteArray("b\x01", 2);
             put(t.settingsFile(), settingsWith({{"deepValue", deep}}));
             // Puts files at .damaged and at .damaged-2 to .damaged-100, so no name is left for
             // the damaged settings to be set aside under.
             for (int n = 1; n <= 100; ++n)
                 put(t.settingsFile() + (n == 1 ? QString(".damaged") : QStringLiteral(".damaged-%1").arg(n)), "taken");
         },
         false, "this run\u2019s settings will not be written",
         [&](StateFilesProgramTest &t) {
             QFile settings(t.settingsFile());
             ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
             // With nowhere to put them, the damaged settings stay where they were, unchanged.
             EXPECT_TRUE(settings.readAll().contains("deepValue")) << "the damaged bytes are still there";
         }},
    };

    // A folder only root can write: made read-only for the launch alone, in a mount of its own.
    const bool asRoot = ::geteuid() == 0;
    const bool ownMounts = asRoot && runTool("unshare", {"-m", "true"}) == 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // A row that needs a read-only folder fails outright when none can be made, rather than
        // passing without the condition it tests.
        if (row.readOnlySettingsFolder && asRoot && !ownMounts) {
            ADD_FAILURE() << "no read-only folder can be made here (root, without mount namespaces)";
            continue;
        }
        // A fresh home and data folder for each row.
        ASSERT_TRUE(QDir(dir.path()).removeRecursively() && QDir().mkpath(dir.path()));
        SetUp();
        const QString victim = path("files/victim.txt");
        put(victim, "the user's own bytes\n");
        const QByteArray before = checksum(victim);
        row.make(*this, victim);
        // Rows that made no document get one here, since every launch opens doc.txt.
        if (!QFileInfo::exists(path("files/doc.txt")))
            document();
        QStringList wrapper;
        const QString settingsFolder = QFileInfo(settingsFile()).absolutePath();
        // With namespaces, sh gets the settings folder as $0, binds it onto itself, remounts that
        // bind read-only and execs the launch given in "$@"; the mount exists only in that
        // namespace. Otherwise the folder is made read-only with mode 0555.
        if (row.readOnlySettingsFolder) {
            if (ownMounts)
                wrapper = {"unshare", "-m", "sh", "-c",
                           "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                           settingsFolder};
            else
                ASSERT_EQ(::chmod(QFile::encodeName(settingsFolder).constData(), 0555), 0);
        }

        const Launch result = runLovo(dir.path(), path("files"), {path("files/doc.txt")}, wrapper);
        ::chmod(QFile::encodeName(settingsFolder).constData(), 0755);

        EXPECT_TRUE(result.finished) << "the launch hung\n" << result.output.toStdString();
        // The rest of the checks are skipped for a launch the watchdog had to stop.
        if (!result.finished)
            continue;
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_EQ(result.snapshot.value("windows").toArray().size(), 1) << result.output.toStdString();
        // The file a link leads to must be byte for byte as it was before the launch.
        EXPECT_EQ(checksum(victim), before) << "the file a link leads to changed";
        if (!row.says.isEmpty())
            EXPECT_TRUE(said(result).contains(row.says)) << said(result).toStdString();
        if (row.check)
            row.check(*this);
    }
}

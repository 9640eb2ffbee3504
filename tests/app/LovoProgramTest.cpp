// Runs the built program headless with a snapshot folder and reads what it wrote.
#include "app/WLDocument.h"
#include "windows/WLWindowController.h"
#include "tests/model/OutlineShape.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct LovoRun {
    int exitCode = -1;
    bool finished = false;
    QJsonObject snapshot;
    QString output;
};

class LovoProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("home");
        QDir(dir.path()).mkpath("snap");
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Runs Lovo in the test folder with empty home and settings folders.
    LovoRun run(const QStringList &arguments)
    {
        QProcess lovo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("home/.config"));
        env.insert("XDG_DATA_HOME", path("home/.local/share"));
        env.insert("XDG_CACHE_HOME", path("home/.cache"));
        env.insert("XDG_RUNTIME_DIR", path("home"));
        env.insert("LOVO_SNAPSHOT_DIR", path("snap"));
        env.insert("ASAN_OPTIONS", "detect_leaks=1");
        env.insert("LSAN_OPTIONS", QStringLiteral("suppressions=") + LOVO_LSAN_SUPPRESSIONS);
        lovo.setProcessEnvironment(env);
        lovo.setWorkingDirectory(dir.path());
        lovo.setProcessChannelMode(QProcess::MergedChannels);
        lovo.start(QStringLiteral(LOVO_PATH), arguments);
        LovoRun result;
        if (!lovo.waitForStarted(30000))
            return result;
        result.finished = lovo.waitForFinished(120000);
        if (!result.finished)
            lovo.kill();
        result.exitCode = lovo.exitCode();
        result.output = QString::fromLocal8Bit(lovo.readAll());
        QFile json(path("snap/windows.json"));
        if (json.open(QIODevice::ReadOnly))
            result.snapshot = QJsonDocument::fromJson(json.readAll()).object();
        return result;
    }

    QTemporaryDir dir;
};

TEST_F(LovoProgramTest, FilesThatDoNotOpenGiveAnAlertAndExitStatusOne)
{
    QFile garbage(path("damaged.plovo"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is no outline");
    garbage.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.plovo")).constData(), 0600), 0);

    struct Case {
        const char *file;
        const char *reason;
    };
    const Case cases[] = {
        {"damaged.plovo", "damaged"},
        {"missing.plovo", "no such file"},
        {"pipe.plovo", "not a regular file"},
    };
    for (const Case &c : cases) {
        QFile::remove(path("snap/windows.json"));
        const LovoRun result = run({QString::fromLatin1(c.file)});
        ASSERT_TRUE(result.finished) << c.file;
        EXPECT_EQ(result.exitCode, 1) << c.file << "\n" << result.output.toStdString();
        const QJsonArray alerts = result.snapshot.value("alerts").toArray();
        ASSERT_EQ(alerts.size(), 1) << c.file << "\n" << result.output.toStdString();
        EXPECT_TRUE(alerts[0].toObject().value("message").toString().contains(QString::fromLatin1(c.file)));
        EXPECT_TRUE(alerts[0].toObject().value("information").toString().contains(QString::fromLatin1(c.reason),
                                                                                 Qt::CaseInsensitive))
            << alerts[0].toObject().value("information").toString().toStdString();
        EXPECT_TRUE(result.snapshot.value("windows").toArray().isEmpty()) << c.file;
    }
}

TEST_F(LovoProgramTest, WithoutArgumentsAnUntitledDocumentOpens)
{
    const LovoRun result = run({});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.snapshot.value("alerts").toArray().isEmpty());
    const QJsonArray windows = result.snapshot.value("windows").toArray();
    ASSERT_EQ(windows.size(), 1) << result.output.toStdString();
    const QJsonObject window = windows[0].toObject();
    EXPECT_TRUE(window.value("title").toString().startsWith("Untitled"));
    EXPECT_EQ(window.value("tabs").toArray().size(), 1);
    EXPECT_EQ(window.value("selectedView").toString(), "tree");
    EXPECT_TRUE(QFile::exists(path("snap/") + window.value("image").toString()));
}

TEST_F(LovoProgramTest, NamedDocumentsOpenInTheirWindows)
{
    {
        // A native document with labels, a note and a second tab for an item.
        WLDocument doc;
        doc.makeEmptyDataSource();
        outline::build(doc.dataSource()->rootItem(), "First(Child) Second");
        const QNNodeRef first = doc.dataSource()->rootItem()->childAtIndex(0);
        doc.dataSource()->setLabelByItems(2, {first});
        first->setDataForKey(QStringLiteral("a note"), QStringLiteral("note"));
        doc.makeWindowControllers();
        WLWindowController *window = doc.showItemSeparately(first);
        ASSERT_NE(window, nullptr);
        window->selectWidgetAtIndex(0);
        platform::Error error;
        ASSERT_TRUE(doc.saveToURL(QUrl::fromLocalFile(path("outline.plovo")), WLDocument::PlainNativeType,
                                  platform::SaveOperation::SaveAs, &error));
        doc.close();
    }
    ASSERT_TRUE(QFile::copy(lovotest::fixturePath("opml/opml2-example-states.opml"), path("states.opml")));
    const LovoRun result = run({"outline.plovo", "states.opml"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.snapshot.value("alerts").toArray().isEmpty()) << result.output.toStdString();
    const QJsonArray windows = result.snapshot.value("windows").toArray();
    ASSERT_EQ(windows.size(), 2) << result.output.toStdString();
    QJsonObject outline, states;
    for (const QJsonValue &w : windows)
        (w.toObject().value("title").toString() == "outline" ? outline : states) = w.toObject();
    EXPECT_EQ(states.value("title").toString(), "states");
    EXPECT_EQ(outline.value("tabs").toArray().size(), 2);
    EXPECT_EQ(outline.value("tabs").toArray().at(1).toString(), "First");
    EXPECT_EQ(states.value("selectedView").toString(), "list");
    EXPECT_EQ(states.value("tabs").toArray().size(), 1);
    std::vector<int> tags{outline.value("tag").toInt(), states.value("tag").toInt()};
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<int>{1, 2}));
}

} // namespace

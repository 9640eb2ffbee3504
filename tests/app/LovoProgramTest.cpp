// Runs the built program headless with a snapshot folder and reads what it wrote.
#include "app/WLDocument.h"
#include "model/QNNativeArchive.h"
#include "model/QNTreeController.h"
#include "windows/WLWindowController.h"
#include "tests/model/OutlineShape.h"
#include "tests/app/LovoProcess.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {

QRect rectOf(const QJsonValue &value)
{
    const QJsonObject r = value.toObject();
    return QRectF(r.value("x").toDouble(), r.value("y").toDouble(), r.value("width").toDouble(),
                  r.value("height").toDouble())
        .toAlignedRect();
}

// A small outline list of three levels, as an OPML file.
bool writeRegions(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<opml version="2.0">
  <head><title>regions</title></head>
  <body>
    <outline text="United States">
      <outline text="Far West">
        <outline text="Alaska"/>
        <outline text="California"/>
      </outline>
      <outline text="Great Plains">
        <outline text="Kansas"/>
      </outline>
    </outline>
  </body>
</opml>
)");
    return true;
}

// Pixels of the rectangle strong enough to be text: black, or a label colour,
// on the white or pale highlighted row.
int inkPixels(const QImage &image, const QRect &rect)
{
    int ink = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::min({qRed(p), qGreen(p), qBlue(p)}) < 120)
                ++ink;
        }
    }
    return ink;
}

// Saturated pixels of the rectangle in the hue of colour (the cap is drawn in tints of it).
int pixelsInHueOf(const QImage &image, const QRect &rect, const QColor &colour)
{
    int count = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            const int distance = std::abs(c.hsvHue() - colour.hsvHue());
            if (c.hsvSaturation() > 60 && std::min(distance, 360 - distance) < 25)
                ++count;
        }
    }
    return count;
}

class LovoProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("home");
        QDir(dir.path()).mkpath("snap");
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    QProcessEnvironment environment() const { return lovoEnvironment(dir.path()); }

    // Runs Lovo in the test folder until it writes its snapshot and quits.
    LovoRun run(const QStringList &arguments) { return runLovo(dir.path(), dir.path(), arguments); }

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

TEST_F(LovoProgramTest, EachHostileFileGivesAnAlertAndLaunchingGoesOn)
{
    // The fixtures, and what is better made here: native archives whose item holds a
    // number or a list as its title or note, a pipe, a folder, missing paths.
    QStringList hostile;
    const QDir fixtures(lovotest::fixturePath("hostile"));
    for (const QString &name : fixtures.entryList(QDir::Files, QDir::Name)) {
        if (name.endsWith(".md"))
            continue;
        ASSERT_TRUE(QFile::copy(fixtures.filePath(name), path(name))) << name.toStdString();
        hostile << name;
    }
    auto writeArchive = [&](const QString &name, const char *key, const QVariant &value) {
        auto controller = std::make_shared<QNTreeController>();
        for (const char *title : {"Good", "Bad"}) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(QString::fromLatin1(title), QStringLiteral("title"));
            controller->tree()->rootNode()->addChildQuietly(item);
        }
        controller->tree()->rootNode()->childAtIndex(1)->setDataForKey(value, QString::fromLatin1(key));
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QNNativeArchive::archivedDataWithTreeController(controller));
        hostile << name;
    };
    writeArchive("number-title.plovo", "title", 12);
    writeArchive("array-title.rlovo", "title", QVariantList{QStringLiteral("a"), 2});
    writeArchive("number-note.plovo", "note", 0.5);
    {
        // Large, and a property list only by its first bytes.
        QFile large(path("large-garbage.rlovo"));
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        large.write("bplist00");
        const QByteArray block = QByteArray("\x0f\xd3\x55\xaa\x01", 5).repeated(1 << 16);
        for (int i = 0; i < 48; ++i)
            large.write(block);
        hostile << "large-garbage.rlovo";
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.opml")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    hostile << "pipe.opml" << "folder" << "missing" << "missing.rlovo";

    // Good files first and last: the text file opens, the last one opens after all the refusals.
    QFile text(path("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("One\n\tTwo\nTh\xc3\xa9\n");
    text.close();
    ASSERT_TRUE(writeRegions(path("last.opml")));
    const LovoRun result = run(QStringList{"notes.txt"} + hostile + QStringList{"last.opml"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();

    // One alert per hostile file, in the order they were named, each naming its file and saying why.
    QStringList named;
    for (const QJsonValue &value : result.snapshot.value("alerts").toArray()) {
        const QString message = value.toObject().value("message").toString();
        const qsizetype open = message.indexOf(QChar(0x201C)), close = message.indexOf(QChar(0x201D));
        named << (open >= 0 && close > open ? message.mid(open + 1, close - open - 1) : message);
        EXPECT_FALSE(value.toObject().value("information").toString().trimmed().isEmpty()) << message.toStdString();
    }
    EXPECT_EQ(named.join(" ").toStdString(), hostile.join(" ").toStdString()) << result.output.toStdString();
    QStringList titles;
    for (const QJsonValue &window : result.snapshot.value("windows").toArray())
        titles << window.toObject().value("title").toString();
    titles.sort();
    EXPECT_EQ(titles.join(" ").toStdString(), "last notes") << result.output.toStdString();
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
    // One empty item, its row drawn.
    const QJsonArray cells = window.value("cells").toArray();
    ASSERT_EQ(cells.size(), 1);
    EXPECT_EQ(cells[0].toObject().value("title").toString(), "");
    EXPECT_FALSE(rectOf(cells[0].toObject().value("frame")).isEmpty());
    EXPECT_TRUE(QFile::exists(path("snap/") + window.value("image").toString()));
}

// Headless runs take a text file's proposed encoding instead of cancelling the preview.
TEST_F(LovoProgramTest, TextFilesOpenHeadlessInTheirDetectedEncoding)
{
    {
        QFile utf8(path("notes.txt"));
        ASSERT_TRUE(utf8.open(QIODevice::WriteOnly));
        utf8.write(QStringLiteral("Caf\u00e9\n\tchild\n").toUtf8());
    }
    ASSERT_TRUE(QFile::copy(lovotest::fixturePath("text/shift-jis.txt"), path("japanese.txt")));
    const LovoRun result = run({"notes.txt", "japanese.txt"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.snapshot.value("alerts").toArray().isEmpty()) << result.output.toStdString();
    QStringList titles;
    for (const QJsonValue &w : result.snapshot.value("windows").toArray())
        titles << w.toObject().value("title").toString();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"japanese", "notes"})) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QStringLiteral("Text import preview: japanese.txt in Japanese (Shift JIS)")))
        << result.output.toStdString();
}

TEST_F(LovoProgramTest, NamedDocumentsOpenInTheirWindows)
{
    {
        // A native document with labels, a note and a second tab for an item.
        WLDocument doc;
        doc.makeEmptyDataSource();
        outline::build(doc.dataSource()->rootItem(), "First(Child Other) Second");
        const QNNodeRef first = doc.dataSource()->rootItem()->childAtIndex(0);
        doc.dataSource()->setLabelByItems(2, {first->childAtIndex(0)});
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
    ASSERT_TRUE(writeRegions(path("states.opml")));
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
    EXPECT_EQ(outline.value("tabs").toArray().at(0).toString(), "outline");
    EXPECT_EQ(outline.value("shownTabTitles").toArray(), outline.value("tabs").toArray());
    // The tab opened last comes up selected: the item's tab, showing its children.
    EXPECT_EQ(outline.value("selectedTab").toInt(), 1);

    // What the windows drew: the first titles inside their title rectangles,
    // and the label cap in its colour.
    struct Expected {
        QJsonObject window;
        QStringList firstTitles;
        const char *labelled;
    };
    const Expected expected[] = {
        {outline, {"Child", "Other"}, "Child"},
        {states, {"United States", "Far West", "Alaska"}, nullptr},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.window.value("title").toString().toStdString());
        const QImage image(path("snap/") + e.window.value("image").toString());
        ASSERT_FALSE(image.isNull());
        const QJsonArray cells = e.window.value("cells").toArray();
        ASSERT_GE(cells.size(), e.firstTitles.size());
        for (int i = 0; i < e.firstTitles.size(); ++i) {
            const QJsonObject cell = cells[i].toObject();
            EXPECT_EQ(cell.value("title").toString(), e.firstTitles[i]);
            const QRect title = rectOf(cell.value("titleRect"));
            ASSERT_FALSE(title.isEmpty()) << i;
            EXPECT_GT(inkPixels(image, title), 20) << e.firstTitles[i].toStdString();
        }
        QColor labelColour;
        for (const QJsonValue &value : cells)
            if (e.labelled && value.toObject().value("title").toString() == e.labelled)
                labelColour = QColor(value.toObject().value("labelColor").toString());
        ASSERT_EQ(labelColour.isValid(), e.labelled != nullptr);
        if (!labelColour.isValid())
            continue;
        for (const QJsonValue &value : cells) {
            const QJsonObject cell = value.toObject();
            const QString title = cell.value("title").toString();
            const int inColour = pixelsInHueOf(image, rectOf(cell.value("capRect")), labelColour);
            if (title == e.labelled)
                EXPECT_GT(inColour, 10);
            else
                EXPECT_EQ(inColour, 0) << title.toStdString();
        }
    }
    // The OPML document's cells lie in one column, indented by level.
    const QJsonArray stateCells = states.value("cells").toArray();
    EXPECT_LT(rectOf(stateCells[0].toObject().value("capRect")).x(), rectOf(stateCells[1].toObject().value("capRect")).x());
}

} // namespace

// The describe signal may come at any moment of the launch: a harness that
// signals right after starting Lovo gets its answer once the main loop runs,
// and Lovo goes on. The harness starts it with SIGUSR1 blocked, so that the
// signal waits through the loading of the program too.
TEST_F(LovoProgramTest, ADescribeSignalRightAfterStartingIsAnsweredLater)
{
    const QString describe = path("describe");
    QProcessEnvironment env = environment();
    env.insert("LOVO_DESCRIBE_DIR", describe);
    QProcess lovo;
    lovo.setProcessEnvironment(env);
    lovo.setWorkingDirectory(dir.path());
    lovo.setProcessChannelMode(QProcess::MergedChannels);
    lovo.setChildProcessModifier([] {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
    });
    lovo.start(QStringLiteral(LOVO_PATH), {});
    ASSERT_TRUE(lovo.waitForStarted(60000));
    ASSERT_EQ(::kill(pid_t(lovo.processId()), SIGUSR1), 0);

    // Waits for windows.json (read whole) while Lovo runs; a generous limit only.
    const QString written = describe + QStringLiteral("/windows.json");
    auto answer = [&]() -> QJsonObject {
        QElapsedTimer limit;
        limit.start();
        while (lovo.state() == QProcess::Running && limit.elapsed() < 300000) {
            QFile json(written);
            if (json.open(QIODevice::ReadOnly)) {
                const QJsonDocument read = QJsonDocument::fromJson(json.readAll());
                if (read.isObject())
                    return read.object();
            }
            lovo.waitForFinished(50);
        }
        return {};
    };
    const QJsonObject first = answer();
    ASSERT_EQ(lovo.state(), QProcess::Running) << "exit status " << lovo.exitStatus() << ", code " << lovo.exitCode()
                                               << "\n" << lovo.readAll().toStdString();
    ASSERT_FALSE(first.isEmpty());
    // The answer comes from the main loop, once the launch has opened the new document.
    EXPECT_EQ(first.value("windows").toArray().size(), 1) << QJsonDocument(first).toJson().toStdString();

    ASSERT_TRUE(QFile::remove(written));
    ASSERT_EQ(::kill(pid_t(lovo.processId()), SIGUSR1), 0);
    const QJsonObject second = answer();
    ASSERT_EQ(lovo.state(), QProcess::Running) << lovo.readAll().toStdString();
    EXPECT_EQ(second.value("windows").toArray().size(), 1);
    lovo.kill();
    lovo.waitForFinished();
}

// A Lovo started as a user starts it takes later launches; a snapshot or described run
// (a test) keeps to itself, whatever runs beside it.
TEST_F(LovoProgramTest, SnapshotAndDescribedRunsKeepToThemselvesBesideARunningLovo)
{
    ASSERT_TRUE(writeRegions(path("regions.opml")));
    QProcess serving;
    serving.setProcessEnvironment(environment());
    serving.setWorkingDirectory(dir.path());
    serving.setProcessChannelMode(QProcess::MergedChannels);
    serving.start(QStringLiteral(LOVO_PATH), {});
    ASSERT_TRUE(serving.waitForStarted(60000));
    // Its socket is in this test's runtime folder (a generous limit only).
    const QString socket = path("runtime/org.lovo.Lovo.socket");
    QElapsedTimer limit;
    limit.start();
    while (!QFileInfo(socket).exists() && serving.state() == QProcess::Running && limit.elapsed() < 300000)
        serving.waitForFinished(50);
    ASSERT_TRUE(QFileInfo(socket).exists()) << serving.readAll().toStdString();

    // A later launch of the user's hands its file over and ends with status 0.
    QProcess later;
    later.setProcessEnvironment(environment());
    later.setWorkingDirectory(dir.path());
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.start(QStringLiteral(LOVO_PATH), {"regions.opml"});
    ASSERT_TRUE(later.waitForFinished(300000)) << "the later launch runs as a Lovo of its own";
    EXPECT_EQ(later.exitCode(), 0) << later.readAll().toStdString();

    // A snapshot run shows its own window and quits.
    const LovoRun snapshot = run({"regions.opml"});
    ASSERT_TRUE(snapshot.finished);
    EXPECT_EQ(snapshot.exitCode, 0) << snapshot.output.toStdString();
    EXPECT_EQ(snapshot.snapshot.value("windows").toArray().size(), 1) << snapshot.output.toStdString();

    // A described run keeps running and answers for its own window.
    QProcessEnvironment env = environment();
    env.insert("LOVO_DESCRIBE_DIR", path("describe"));
    QProcess described;
    described.setProcessEnvironment(env);
    described.setWorkingDirectory(dir.path());
    described.setProcessChannelMode(QProcess::MergedChannels);
    described.setChildProcessModifier([] {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
    });
    described.start(QStringLiteral(LOVO_PATH), {"regions.opml"});
    ASSERT_TRUE(described.waitForStarted(60000));
    ASSERT_EQ(::kill(pid_t(described.processId()), SIGUSR1), 0);
    QJsonObject answer;
    limit.restart();
    while (answer.isEmpty() && described.state() == QProcess::Running && limit.elapsed() < 300000) {
        QFile json(path("describe/windows.json"));
        if (json.open(QIODevice::ReadOnly))
            answer = QJsonDocument::fromJson(json.readAll()).object();
        described.waitForFinished(50);
    }
    EXPECT_EQ(described.state(), QProcess::Running) << described.readAll().toStdString();
    EXPECT_EQ(answer.value("windows").toArray().size(), 1);
    described.kill();
    described.waitForFinished();
    serving.kill();
    serving.waitForFinished();
}

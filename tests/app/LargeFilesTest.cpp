// Files far larger than any document, opened or met as the newest kept save in the version
// browser: each is refused with its reason, and the refusal makes little of it resident.
#include "tests/app/OpenDocumentsFixture.h"
#include "tests/support/MeasuredChild.h"

#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "outlineview/QNTableView.h"
#include "platform/core/RegularFile.h"
#include "platform/text/RTFReader.h"
#include "platform/text/TextLayoutEngine.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/VersionBrowser.h"
#include "tests/support/LeakChecks.h"
#include "tests/support/ManyFormatsRtf.h"
#include "windows/WLWindowController.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr qint64 GiB = qint64(1) << 30;
// Far under the size of every file here: a refusal reads little of a file, and never all of it.
constexpr qint64 GrowthLimit = 256 << 20;

class LargeFilesTest : public lovotest::OpenDocumentsFixture {
protected:
    void SetUp() override
    {
        OpenDocumentsFixture::SetUp();
        WLDocumentController::registerResources();
    }
    void TearDown() override
    {
        platform::setFileReadSeam(nullptr);
        OpenDocumentsFixture::TearDown();
    }
    // "plans.plovo" opened, with two older saves kept, newest first.
    WLDocument &openWithVersions()
    {
        writeNative("older.v", "A B");
        writeNative("oldest.v", "Z");
        writeNative("plans.plovo", "A B");
        versions = {{path("older.v"), QDateTime::currentDateTime().addDays(-1)},
                    {path("oldest.v"), QDateTime::currentDateTime().addDays(-2)}};
        return open("plans.plovo");
    }
    QList<platform::ui::VersionBrowser::Version> versions;
};

// A file of that size that holds nothing but the bytes given at its start (zeros after them,
// and none of them on disk).
void makeSparse(const QString &path, qint64 size, const QByteArray &start = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    if (!start.isEmpty())
        ASSERT_EQ(file.write(start), start.size());
    ASSERT_TRUE(file.resize(size));
}

// A small native document followed by zeros up to the size.
void nativeThenZeros(const QString &path, qint64 size)
{
    lovotest::writeOutlineFile(path, "A B");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(size));
}


// Shows doc's window, its one title laid out as its row is placed and painted.
QString shownWithItsRow(WLDocument &doc)
{
    doc.makeWindowControllers();
    doc.showRootWidget();
    QWidget *window = doc.windowController()->window();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QRectF row;
    for (QNTableView *view : window->findChildren<QNTableView *>())
        if (view->isVisible() && view->numberOfIndexesInColumn(0) > 0)
            row = view->rectOfIndexInColumn(0, 0);
    window->repaint();
    return row.height() > 0 ? QStringLiteral("<opened>") : QStringLiteral("<no row laid out>");
}

} // namespace

TEST_F(LargeFilesTest, AHugeFileIsRefusedWithItsReasonWithoutBeingMadeResident)
{
    enum class Where { Opened, NewestKeptSave };
    struct Case {
        const char *name;
        const char *file;
        std::function<void(const QString &)> make;
        // What the reads take as free: plenty, so that only a reader's own checks refuse the
        // file, or (for the text) more than the three bytes a byte its import once asked for,
        // yet less than what decoding it needs.
        qint64 freeMemory;
        Where where;
        const char *reason;
    };
    const Case cases[] = {
        {"a small document then zeros, 6 GiB", "zeros.plovo", [](const QString &p) { nativeThenZeros(p, 6 * GiB); },
         1024 * GiB, Where::Opened, "damaged or not in a format Lovo reads"},
        {"an offset table past the end, 6 GiB", "table.plovo",
         [](const QString &p) {
             makeSparse(p, 6 * GiB, "bplist00");
             // Widths of one byte, one object, the table a page beyond the file's end.
             QByteArray trailer(32, '\0');
             trailer[6] = 1;
             trailer[7] = 1;
             qToBigEndian<quint64>(1, trailer.data() + 8);
             qToBigEndian<quint64>(quint64(6 * GiB + 4096), trailer.data() + 24);
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.seek(6 * GiB - 32));
             ASSERT_EQ(file.write(trailer), 32);
         },
         1024 * GiB, Where::Opened, "damaged or not in a format Lovo reads"},
        {"zeros as rich text, 2 GiB", "zeros.rtf", [](const QString &p) { makeSparse(p, 2 * GiB); }, 1024 * GiB,
         Where::Opened, "does not begin with {\\rtf"},
        {"zeros as plain text, 2 GiB", "zeros.txt", [](const QString &p) { makeSparse(p, 2 * GiB); }, 8 * GiB,
         Where::Opened, "needs more memory than is free"},
        {"the newest kept save: a small document then zeros, 6 GiB", "older.v",
         [](const QString &p) { nativeThenZeros(p, 6 * GiB); }, 1024 * GiB, Where::NewestKeptSave, "damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WLDocument *doc = c.where == Where::NewestKeptSave ? &openWithVersions() : nullptr;
        c.make(path(c.file));
        platform::FileReadSeam seam;
        seam.freeMemory = c.freeMemory;
        platform::setFileReadSeam(&seam);
        const lovotest::MeasuredRun run = lovotest::runMeasuredInChild(GrowthLimit, [&]() -> QString {
            if (doc) {
                // The newest save is listed with why it cannot be shown; an older one shows.
                platform::ui::VersionBrowser *browser =
                    (doc->showRootWidget(), platform::ui::VersionBrowser::browse(doc, doc->windowController(), versions));
                if (!browser || !browser->versionList() || browser->versionList()->count() == 0)
                    return QStringLiteral("<no browser>");
                return browser->versionList()->item(0)->text();
            }
            WLDocumentController controller;
            platform::Error error;
            if (controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(c.file)), false, &error))
                return QStringLiteral("<opened>");
            return error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString();
        });
        platform::setFileReadSeam(nullptr);
        EXPECT_TRUE(run.finished) << run.describe();
        EXPECT_TRUE(run.answer.contains(QString::fromLatin1(c.reason))) << run.answer.toStdString();
        EXPECT_LT(run.grownBytes, GrowthLimit) << run.describe();
        QFile::remove(path(c.file));
        if (doc) {
            doc->close();
            flush();
        }
    }
}

namespace {

// Text imports take the encoding proposed, and note whether a progress panel was up meanwhile.
struct AcceptingImport : WLTextImportContext {
    bool isInOpenDocument() const override { return true; }
    std::optional<platform::StringEncoding> previewFileURL(const QUrl &, platform::StringEncoding proposed) override
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            panelUpWhileAsked |= window->objectName() == QStringLiteral("progressIndicatorPanel") && window->isVisible();
        ++asked;
        return proposed;
    }
    int asked = 0;
    bool panelUpWhileAsked = false;
};

// What the progress panel showed each time its indicator was painted.
struct PaintedProgress : QObject {
    struct Seen {
        double value;
        QString title;
        QString message;
    };
    QList<Seen> seen;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *indicator = qobject_cast<platform::ui::ProgressIndicator *>(object);
        if (event->type() == QEvent::Paint && indicator && indicator->objectName() == QStringLiteral("progressIndicator")) {
            const QLabel *message = indicator->window()->findChild<QLabel *>(QStringLiteral("messageField"));
            seen.append({indicator->doubleValue(), indicator->window()->windowTitle(), message ? message->text() : QString()});
        }
        return false;
    }
};

} // namespace

// Each line of text becomes an item, and items cost far more than the bytes of a short line:
// a file of many lines is refused, before its items are made, when they would not fit.
TEST_F(LargeFilesTest, AnImportOfManyLinesIsRefusedBeforeItsItemsAreMade)
{
    constexpr int Lines = 1000000;
    const struct {
        const char *name;
        const char *file;
        QByteArray bytes;
    } cases[] = {
        {"plain text", "lines.txt", QByteArray("a\n").repeated(Lines)},
        {"rich text", "lines.rtf", "{\\rtf1 " + QByteArray("a\\par ").repeated(Lines) + "}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        file.close();
        // Room for the bytes and their text many times over, not for a million items.
        platform::FileReadSeam seam;
        seam.freeMemory = 128 << 20;
        platform::setFileReadSeam(&seam);
        const lovotest::MeasuredRun run = lovotest::runMeasuredInChild(GrowthLimit, [&]() -> QString {
            AcceptingImport import;
            WLDocument::setTextImportContext(&import);
            WLDocument doc;
            platform::Error error;
            const QString type = QString::fromLatin1(c.file).endsWith(".txt") ? WLDocument::PlainTextType : WLDocument::RTFType;
            if (doc.initWithContentsOfURL(QUrl::fromLocalFile(path(c.file)), type, &error))
                return QStringLiteral("<opened>");
            return error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString();
        });
        platform::setFileReadSeam(nullptr);
        EXPECT_TRUE(run.finished) << run.describe();
        EXPECT_TRUE(run.answer.contains(QStringLiteral("needs more memory than is free"))) << run.answer.toStdString();
        EXPECT_LT(run.grownBytes, GrowthLimit) << run.describe();
    }
}

// One paragraph of bold and plain alternating, as a converted page may have: each run costs
// far more than its eight bytes, in the reading and in the layout of the title it becomes. A
// file whose runs fit is opened and its title laid out; a larger one is refused with the
// memory alert, before its runs are made.
TEST_F(LargeFilesTest, AnRTFOfManyFormattingRunsOpensWithinItsBoundOrIsRefused)
{
    const struct {
        const char *name;
        int repeats;
        qint64 freeMemory; // -1: what the system has
        bool opens;
    } cases[] = {
        {"5,000 repeats", 5000, -1, true},
        {"a million repeats, 8 MB, in 1 GiB", 1000000, GiB, false},
        {"five million repeats, 40 MB, in 4 GiB", 5000000, 4 * GiB, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path("runs.rtf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 " + QByteArray("{\\b x}y ").repeated(c.repeats) + "}";
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        platform::FileReadSeam seam;
        seam.freeMemory = c.freeMemory;
        platform::setFileReadSeam(&seam);
        const lovotest::MeasuredRun run = lovotest::runMeasuredInChild(GrowthLimit, [&]() -> QString {
            WLDocument doc;
            platform::Error error;
            if (!doc.initWithContentsOfURL(QUrl::fromLocalFile(path("runs.rtf")), WLDocument::RTFType, &error))
                return error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString();
            return shownWithItsRow(doc);
        });
        platform::setFileReadSeam(nullptr);
        EXPECT_TRUE(run.finished) << run.describe();
        if (c.opens)
            EXPECT_EQ(run.answer, QStringLiteral("<opened>"));
        else
            EXPECT_TRUE(run.answer.contains(QStringLiteral("needs more memory than is free"))) << run.answer.toStdString();
        EXPECT_LT(run.grownBytes, GrowthLimit) << run.describe();
    }
}

// The sanitizer build (LOVO_LEAK_CHECKS) can tell the heap it holds.
#ifdef LOVO_LEAK_CHECKS
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The most memory the work made its own, beside the answer it gives. Where the sanitizer keeps
// freed memory resident for a while, and pads each allocation, the resident growth is far
// more than the program's: the heap it holds is sampled instead.
struct HeapPeak {
#ifdef LOVO_LEAK_CHECKS
    static constexpr bool Sampled = true;
    std::atomic<bool> done{false};
    std::atomic<qint64> peak{0};
    const qint64 start = qint64(__sanitizer_get_current_allocated_bytes());
    std::thread sampler{[this] {
        while (!done.load()) {
            peak = std::max<qint64>(peak, qint64(__sanitizer_get_current_allocated_bytes()) - start);
            ::usleep(500);
        }
    }};
    ~HeapPeak() { stop(); }
    qint64 stop()
    {
        done = true;
        if (sampler.joinable())
            sampler.join();
        return std::max<qint64>(peak, qint64(__sanitizer_get_current_allocated_bytes()) - start);
    }
#else
    static constexpr bool Sampled = false;
    qint64 stop() { return 0; }
#endif
};

} // namespace

// Runs that do not alternate between a few formats, each shape written as converters do: the
// reader's estimate of what opening one needs (RTFReader::memoryToOpen) covers what its opening
// and its title's layout make resident, and a file whose estimate is more than is free is
// refused with the memory alert before its runs are made.
TEST_F(LargeFilesTest, AnRTFOfManyFormatsOpensWithinItsEstimateOrIsRefused)
{
    using lovotest::FormatShape;
    const struct Shape {
        const char *name;
        FormatShape shape;
        // The runs of the file that opens: more where a cost per paragraph shows only past
        // what opening any file costs.
        int openedRuns = 20000;
    } shapes[] = {
        {"\\' without digits before a control word", FormatShape::HexWithoutDigits},
        {"a colour per run of 20,000", FormatShape::ColourPerRun},
        {"a size per run of 3,276", FormatShape::SizePerRun},
        {"a font per run of 2,000", FormatShape::FontPerRun},
        {"one font of a long name", FormatShape::LongFontName},
        {"a paragraph format per paragraph of 5,000 in turn", FormatShape::ParagraphsInTurn},
        {"a paragraph format per paragraph of 2 in turn", FormatShape::ParagraphsInTwo, 200000},
        {"a paragraph format per paragraph, never repeating", FormatShape::ParagraphsNeverRepeating},
        {"tab stops per paragraph", FormatShape::TabStopsPerParagraph},
    };
    const struct {
        int runs; // 0: the shape's openedRuns
        qint64 freeMemory; // -1: what the system has
        bool opens;
    } sizes[] = {
        {0, -1, true},
        {1000000, 512 << 20, false},
    };
    // What opening any file and showing its window costs, which no estimate of a file counts.
    auto opened = [&](const QString &name) -> QString {
        HeapPeak heap;
        WLDocument doc;
        platform::Error error;
        if (!doc.initWithContentsOfURL(QUrl::fromLocalFile(path(name)), WLDocument::RTFType, &error))
            return error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString();
        const QString shown = shownWithItsRow(doc);
        return shown + QStringLiteral(" %1").arg(heap.stop());
    };
    {
        QFile file(path("small.rtf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\\rtf1\\ansi\\deff0" + lovotest::rtfFontTable(1) + "x}");
    }
    const lovotest::MeasuredRun small = lovotest::runMeasuredInChild(GrowthLimit, [&] { return opened("small.rtf"); });
    ASSERT_TRUE(small.finished) << small.describe();
    const QStringList smallAnswer = small.answer.split(QLatin1Char(' '));
    ASSERT_EQ(smallAnswer.value(0), QStringLiteral("<opened>"));
    const qint64 baseline = HeapPeak::Sampled ? smallAnswer.value(1).toLongLong() : small.grownBytes;

    for (const Shape &shape : shapes) {
        for (const auto &size : sizes) {
            const int runs = size.runs > 0 ? size.runs : shape.openedRuns;
            SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(runs) + " runs");
            const QByteArray bytes = lovotest::manyFormatsRtf(shape.shape, runs, 2000);
            QFile file(path("formats.rtf"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(bytes), bytes.size());
            file.close();
            // Only what an opened file was estimated at is compared: parsing a refused one here
            // would cost more than the test.
            const double estimate = size.opens ? platform::RTFReader::memoryToOpen(bytes) : 0.0;
            platform::FileReadSeam seam;
            seam.freeMemory = size.freeMemory;
            platform::setFileReadSeam(&seam);
            // The sanitizer keeps up to 256 MiB of freed memory resident.
            const qint64 limit = HeapPeak::Sampled ? 4 * GrowthLimit : GrowthLimit;
            const lovotest::MeasuredRun run = lovotest::runMeasuredInChild(limit, [&] { return opened("formats.rtf"); });
            platform::setFileReadSeam(nullptr);
            EXPECT_TRUE(run.finished) << run.describe();
            if (size.opens) {
                const QStringList answer = run.answer.split(QLatin1Char(' '));
                EXPECT_EQ(answer.value(0), QStringLiteral("<opened>"));
                const qint64 grown = HeapPeak::Sampled ? answer.value(1).toLongLong() : run.grownBytes;
                EXPECT_LE(double(grown - baseline), estimate)
                    << run.describe() << ", grew " << (grown - baseline) / (1 << 20) << " MiB beyond opening a small file, estimated "
                    << qint64(estimate) / (1 << 20) << " MiB";
            } else {
                EXPECT_TRUE(run.answer.contains(QStringLiteral("needs more memory than is free"))) << run.describe();
            }
        }
    }
}

// An import of text that takes long shows its progress in a panel of its own, which stands
// aside while the user is asked about the encoding and is gone once the document is read.
TEST_F(LargeFilesTest, ALongImportOfTextShowsItsProgress)
{
    QByteArray text;
    for (int i = 0; i < 100000; ++i)
        text += "Line " + QByteArray::number(i) + '\n';
    QFile file(path("long.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
    file.close();
    struct Restore {
        ~Restore()
        {
            WLDocument::setImportProgressDelay(1.0);
            WLDocument::setTextImportContext(nullptr);
        }
    } restore;
    const struct {
        const char *name;
        double delay;
        bool shown;
    } cases[] = {
        {"an import that has run longer than the delay", 0, true},
        {"one that ends within it", 1e9, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WLDocument::setImportProgressDelay(c.delay);
        AcceptingImport import;
        WLDocument::setTextImportContext(&import);
        PaintedProgress painted;
        qApp->installEventFilter(&painted);
        WLDocument doc;
        platform::Error error;
        const bool read = doc.initWithContentsOfURL(QUrl::fromLocalFile(path("long.txt")), WLDocument::PlainTextType, &error);
        qApp->removeEventFilter(&painted);
        ASSERT_TRUE(read) << error.localizedDescription().toStdString();
        EXPECT_EQ(doc.dataSource()->rootItem()->countChildren(), 100000);
        EXPECT_EQ(import.asked, 1);
        EXPECT_FALSE(import.panelUpWhileAsked) << "the panel stands aside while the user is asked";
        for (QWidget *window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->objectName() == QStringLiteral("progressIndicatorPanel") && window->isVisible())
                << "the panel is gone once the document is read";
        if (!c.shown) {
            EXPECT_TRUE(painted.seen.isEmpty()) << painted.seen.size() << " paints";
            continue;
        }
        ASSERT_GE(painted.seen.size(), 2);
        EXPECT_EQ(painted.seen.first().title, QStringLiteral("Opening long.txt"));
        EXPECT_EQ(painted.seen.first().message, QStringLiteral("Reading \u201clong.txt\u201d\u2026"));
        EXPECT_LT(painted.seen.first().value, 100);
        EXPECT_EQ(painted.seen.last().value, 100) << "it goes on to the end of the work";
        for (qsizetype i = 1; i < painted.seen.size(); ++i)
            EXPECT_GE(painted.seen[i].value, painted.seen[i - 1].value) << "never goes back, at paint " << i;
    }
}

namespace {

QWidget *progressPanel()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QStringLiteral("progressIndicatorPanel"))
            return window;
    return nullptr;
}

} // namespace

// An open of rich text that runs long shows the import's panel from the read through the first
// measuring of its rows (one long title is laid out in pieces meanwhile); it is gone, not kept
// hidden, once the window is made, and after an open that fails.
TEST_F(LargeFilesTest, ALongOpenOfRichTextShowsItsPanelUntilItsRowsAreMeasured)
{
    {
        QFile file(path("long.rtf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\\rtf1\\ansi Beta" + QByteArray(4350, ' ') + QByteArray("{\\b x}y ").repeated(34000) + "}");
        QFile broken(path("broken.rtf"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("{\\rtf1\\ansi " + QByteArray("{\\b x}y ").repeated(34000)
                     + QByteArray("{").repeated(platform::RTFReader::MaximumNesting + 1));
    }
    struct Restore {
        ~Restore()
        {
            WLDocument::setImportProgressDelay(1.0);
            platform::textlayout::setAfterPieceSeam({});
        }
    } restore;
    // What the panel showed while each piece of the long title was laid out.
    QStringList shownWhileLaidOut;
    platform::textlayout::setAfterPieceSeam([&] {
        const QWidget *panel = progressPanel();
        const QLabel *message = panel ? panel->findChild<QLabel *>(QStringLiteral("messageField")) : nullptr;
        shownWhileLaidOut << (panel && panel->isVisible() && message ? message->text() : QStringLiteral("<none>"));
    });
    const struct {
        const char *name;
        const char *file;
        double delay;
        bool opens;
        bool shown;
    } cases[] = {
        {"an open that has run longer than the delay", "long.rtf", 0, true, true},
        {"one that ends within it", "long.rtf", 1e9, true, false},
        {"a long open that fails", "broken.rtf", 0, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WLDocument::setImportProgressDelay(c.delay);
        shownWhileLaidOut.clear();
        PaintedProgress painted;
        qApp->installEventFilter(&painted);
        WLDocument doc;
        platform::Error error;
        const bool read = doc.initWithContentsOfURL(QUrl::fromLocalFile(path(c.file)), WLDocument::RTFType, &error);
        if (!c.opens) {
            qApp->removeEventFilter(&painted);
            EXPECT_FALSE(read);
            EXPECT_FALSE(painted.seen.isEmpty()) << "the read showed its work before it failed";
            EXPECT_EQ(progressPanel(), nullptr) << "no panel outlives a failed open";
            continue;
        }
        ASSERT_TRUE(read) << error.localizedDescription().toStdString();
        const QWidget *kept = progressPanel();
        EXPECT_EQ(kept && kept->isVisible(), c.shown) << "the panel stays up from the read to the measuring";
        EXPECT_EQ(shownWithItsRow(doc), QStringLiteral("<opened>"));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        qApp->removeEventFilter(&painted);
        ASSERT_FALSE(shownWhileLaidOut.isEmpty()) << "the long title is laid out in pieces";
        EXPECT_EQ(progressPanel(), nullptr) << "the panel is gone once the rows are measured";
        if (!c.shown) {
            EXPECT_TRUE(painted.seen.isEmpty()) << painted.seen.size() << " paints";
            EXPECT_EQ(shownWhileLaidOut.first(), QStringLiteral("<none>"));
            continue;
        }
        ASSERT_FALSE(painted.seen.isEmpty());
        EXPECT_EQ(painted.seen.first().title, QStringLiteral("Opening long.rtf"));
        EXPECT_EQ(painted.seen.first().message, QStringLiteral("Reading \u201clong.rtf\u201d\u2026"));
        for (const QString &shown : shownWhileLaidOut)
            EXPECT_EQ(shown, QStringLiteral("Laying out \u201clong.rtf\u201d\u2026"));
    }
}

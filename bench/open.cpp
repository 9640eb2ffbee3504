// Opening a native document to the end of its window's first paint, with every
// item expanded (eight children per item, filled breadth first: depth up to 7
// at 10^6 items), titles of 20 to 40 characters and a note on every fifth item.
// Counters split the time into reading, building the windows, layout and
// painting, and give resident and peak memory after the paint. Closing is not timed.

#include "app/WLAppController.h"
#include "app/WLDocumentController.h"
#include "app/WLPrefController.h"
#include "model/QNDataManager.h"
#include "model/QNNativeArchive.h"
#include "platform/core/RegularFile.h"
#include "platform/settings/UserDefaults.h"
#include "support/BenchNativeFile.h"
#include "support/OtherWriterLayout.h"
#include "windows/WLWindowController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

namespace {

using bench::statusKb;

// Page faults the process took so far: on a virtual machine each fresh page of memory
// costs far more than the bytes written into it.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Times the reading inside the opening.
class TimedController : public WLDocumentController {
public:
    double readSeconds = 0;
    long readFaults = 0;
    std::shared_ptr<platform::Document> makeDocumentWithContentsOfURL(const QUrl &url, const QString &type,
                                                                      platform::Error *error) override
    {
        QElapsedTimer timer;
        timer.start();
        const long faults = minorFaults();
        auto document = WLDocumentController::makeDocumentWithContentsOfURL(url, type, error);
        readSeconds = double(timer.nsecsElapsed()) / 1e9;
        readFaults = minorFaults() - faults;
        return document;
    }
};

// The same outline as another writer lays it out (see OtherWriterLayout.h); empty when
// the rewrite differs from what Python writes for a small outline.
QString otherWriterFileOf(std::int64_t count)
{
    static QTemporaryDir dir;
    auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    static const bool sameAsPython = [&] {
        const QString small = bench::expandedNativeFileOf(1000), byPython = dir.filePath(QStringLiteral("python.plovo"));
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(bench::otherWriterLayoutScript()),
                                                 small, byPython});
        return python.waitForFinished(600000) && python.exitCode() == 0
            && read(byPython) == bench::OtherWriterLayout::rewrite(read(small));
    }();
    if (!sameAsPython)
        return {};
    const QString path = dir.filePath(QStringLiteral("other-%1.plovo").arg(count));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bench::OtherWriterLayout::rewrite(read(bench::expandedNativeFileOf(count))));
    }
    return path;
}

void openToFirstPaint(benchmark::State &state, const QString &path)
{
    if (path.isEmpty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    platform::TemporaryStandardUserDefaults defaults;
    WLPrefController::setupUserDefaults();
    WLAppController::registerResources();
    TimedController controller;
    double read = 0, build = 0, layout = 0, paint = 0, faults = 0;
    long resident = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        platform::Error error;
        auto *document = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url, true, &error));
        const double opened = double(timer.nsecsElapsed()) / 1e9;
        if (!document || !document->windowController()) {
            state.SkipWithError("the document did not open");
            break;
        }
        QWidget *window = document->windowController()->window();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const double laidOut = double(timer.nsecsElapsed()) / 1e9;
        window->repaint();
        const double painted = double(timer.nsecsElapsed()) / 1e9;
        read += controller.readSeconds;
        faults += double(controller.readFaults);
        build += opened - controller.readSeconds;
        layout += laidOut - opened;
        paint += painted - laidOut;

        state.PauseTiming();
        resident = statusKb("VmRSS:");
        document->close();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double n = double(state.iterations() ? state.iterations() : 1);
    state.counters["read_s"] = read / n;
    state.counters["read_faults"] = faults / n;
    state.counters["windows_s"] = build / n;
    state.counters["layout_s"] = layout / n;
    state.counters["paint_s"] = paint / n;
    state.counters["resident_MB"] = double(resident) / 1024.0;
    state.counters["peak_MB"] = double(statusKb("VmHWM:")) / 1024.0;
}

void BM_OpenToFirstPaint(benchmark::State &state)
{
    openToFirstPaint(state, bench::expandedNativeFileOf(state.range(0)));
}

// The same outline written by another writer: every reference an object of its own,
// keys sorted.
void BM_OpenToFirstPaintOtherWriter(benchmark::State &state)
{
    openToFirstPaint(state, otherWriterFileOf(state.range(0)));
}

// The peer of the opening: the same file's bytes read into memory as the opening reads
// them, and nothing done with them.
void BM_ReadFileBytes(benchmark::State &state)
{
    const QString path = bench::expandedNativeFileOf(state.range(0));
    qint64 size = 0;
    double faults = 0;
    for (auto _ : state) {
        const long before = minorFaults();
        QByteArray data;
        if (!platform::readRegularFile(path, &data, nullptr, {"bplist0", 3})) {
            state.SkipWithError("the file did not read");
            break;
        }
        faults += double(minorFaults() - before);
        size = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["faults"] = faults / double(state.iterations() ? state.iterations() : 1);
}

// A document of two items whose first title is one word of the given length.
QString longTitleFileOf(std::int64_t length)
{
    static QTemporaryDir dir;
    auto controller = std::make_shared<QNTreeController>();
    QNNodeRef big = QNNode::create();
    big->setDataForKey(QString(qsizetype(length), QLatin1Char('w')), QStringLiteral("title"));
    controller->tree()->rootNode()->addChildQuietly(big);
    QNNodeRef after = QNNode::create();
    after->setDataForKey(QStringLiteral("After"), QStringLiteral("title"));
    controller->tree()->rootNode()->addChildQuietly(after);
    const QString path = dir.filePath(QStringLiteral("title-%1.plovo").arg(length));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QNNativeArchive::archivedDataWithTreeController(controller));
    return path;
}

// Opening to the first paint when one title is a single huge word.
void BM_OpenLongTitle(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(longTitleFileOf(state.range(0)));
    platform::TemporaryStandardUserDefaults defaults;
    WLPrefController::setupUserDefaults();
    WLAppController::registerResources();
    WLDocumentController controller;
    for (auto _ : state) {
        platform::Error error;
        auto *document = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url, true, &error));
        if (!document || !document->windowController()) {
            state.SkipWithError("the document did not open");
            break;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        document->windowController()->window()->repaint();
        state.PauseTiming();
        document->close();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// An OPML file of one chain `depth` items deep, each item the only child of the one before.
QString deepChainFileOf(std::int64_t depth)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chain-%1.opml").arg(depth));
    QFile file(path);
    if (file.exists())
        return path;
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>chain</title></head><body>";
    for (std::int64_t i = 0; i < depth; ++i)
        text += "<outline text=\"item\">";
    for (std::int64_t i = 0; i < depth; ++i)
        text += "</outline>";
    text += "</body></opml>\n";
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// Opening a deep chain to its first paint, then showing the number labels and
// painting again. Reports the resident bytes per item after both paints.
void BM_OpenDeepChain(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(deepChainFileOf(state.range(0)));
    platform::TemporaryStandardUserDefaults defaults;
    WLPrefController::setupUserDefaults();
    WLAppController::registerResources();
    WLDocumentController controller;
    double perItem = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const long before = statusKb("VmRSS:");
        state.ResumeTiming();
        platform::Error error;
        auto *document = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url, true, &error));
        if (!document || !document->windowController()) {
            state.SkipWithError("the document did not open");
            break;
        }
        QWidget *window = document->windowController()->window();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        window->repaint();
        if (!document->showNumberLabel())
            document->toggleShowNumberLabel();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        window->repaint();
        state.PauseTiming();
        perItem = double(statusKb("VmRSS:") - before) * 1024.0 / double(state.range(0));
        document->close();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["bytes_per_item"] = perItem;
    state.counters["peak_MB"] = double(statusKb("VmHWM:")) / 1024.0;
}

// expandedNativeFileOf(count) as Lovo saves a document: the root lists the
// items shown in tabs (the root itself and its first item).
QString tabbedNativeFileOf(std::int64_t count)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tabbed-%1.plovo").arg(count));
    if (QFile::exists(path))
        return path;
    QFile source(bench::expandedNativeFileOf(count));
    QNDataManager manager;
    if (!source.open(QIODevice::ReadOnly) || !manager.loadDataRepresentationOfType(source.readAll(), QString()))
        return {};
    const QNNodeRef root = manager.rootItem();
    manager.setObjectValueForKey(QVariantList{QVariant::fromValue(platform::CodingPtr(root)),
                                              QVariant::fromValue(platform::CodingPtr(root->childAtIndex(0)))},
                                 QStringLiteral("rootItems"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(manager.dataRepresentation());
    return path;
}

// Resident memory over repeated opens and closes of one document, after the
// first close and after the last (freed memory handed back each time): what
// a closed document leaves behind shows as growth per open.
void reportResidentGrowth(benchmark::State &state, long first, long last, std::int64_t opens)
{
    state.counters["resident_first_MB"] = double(first) / 1024.0;
    state.counters["resident_last_MB"] = double(last) / 1024.0;
    state.counters["growth_KB_per_open"] = opens > 1 ? double(last - first) / double(opens - 1) : 0.0;
}

// Opened in a window, painted and closed, as a user does (100 times).
void BM_OpenCloseResident(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(tabbedNativeFileOf(state.range(0)));
    platform::TemporaryStandardUserDefaults defaults;
    WLPrefController::setupUserDefaults();
    WLAppController::registerResources();
    WLDocumentController controller;
    long first = 0, last = 0;
    std::int64_t opens = 0;
    for (auto _ : state) {
        platform::Error error;
        auto *document = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url, true, &error));
        if (!document || !document->windowController()) {
            state.SkipWithError("the document did not open");
            break;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        document->windowController()->window()->repaint();
        document->close();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        state.PauseTiming();
        malloc_trim(0);
        last = statusKb("VmRSS:");
        if (++opens == 1)
            first = last;
        state.ResumeTiming();
    }
    reportResidentGrowth(state, first, last, opens);
}

// Read and dropped, as the command line tools and the thumbnailer do (100 times).
void BM_ReadDropResident(benchmark::State &state)
{
    QFile file(tabbedNativeFileOf(state.range(0)));
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    long first = 0, last = 0;
    std::int64_t opens = 0;
    for (auto _ : state) {
        {
            QNDataManager manager;
            if (!manager.loadDataRepresentationOfType(data, QString())) {
                state.SkipWithError("the document did not read");
                break;
            }
        }
        state.PauseTiming();
        malloc_trim(0);
        last = statusKb("VmRSS:");
        if (++opens == 1)
            first = last;
        state.ResumeTiming();
    }
    reportResidentGrowth(state, first, last, opens);
}

} // namespace

BENCHMARK(BM_OpenCloseResident)->Arg(10000)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadDropResident)->Arg(10000)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenDeepChain)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenLongTitle)->Arg(1 << 17)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileBytes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenToFirstPaint)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenToFirstPaintOtherWriter)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

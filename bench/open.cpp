// Opening a native document to the end of its window's first paint, with every
// item expanded (eight children per item, filled breadth first: depth up to 7
// at 10^6 items), titles of 20 to 40 characters and a note on every fifth item.
// Counters split the time into reading, building the windows, layout and
// painting, and give resident and peak memory after the paint. Closing is not timed.
// The reading alone is measured too (time and peak memory): of a valid document, and the
// refusal of a huge file that only begins as one.

#include "app/WLAppController.h"
#include "app/WLDocumentController.h"
#include "app/WLOutlineViewControllers.h"
#include "app/WLPrefController.h"
#include "model/QNDataManager.h"
#include "model/QNNativeArchive.h"
#include "outlineview/QNTableView.h"
#include "platform/core/RegularFile.h"
#include "platform/settings/UserDefaults.h"
#include "support/BenchNativeFile.h"
#include "support/BenchProgram.h"
#include "support/OtherWriterLayout.h"
#include "windows/WLWindowController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPixmapCache>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <malloc.h>
#include <sys/resource.h>

namespace {

using bench::ProgramSetting;
using bench::closeDocument;
using bench::openedDocument;
using bench::resetPeak;
using bench::statusKb;
using bench::waitForRows;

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
    const ProgramSetting setting;
    TimedController controller;
    double read = 0, build = 0, layout = 0, paint = 0, faults = 0;
    long resident = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        WLDocument *document = openedDocument(controller, url, state);
        const double opened = double(timer.nsecsElapsed()) / 1e9;
        if (!document)
            break;
        QWidget *window = document->windowController()->window();
        if (!waitForRows(window, state))
            break;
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
        closeDocument(document);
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

// The same file's bytes as the opening now reads them: through a mapping for a large
// file, made resident in one go as the reader does once it trusts the file, every page
// looked at once, nothing copied.
void BM_MapFileBytes(benchmark::State &state)
{
    const QString path = bench::expandedNativeFileOf(state.range(0));
    qint64 size = 0;
    double faults = 0;
    for (auto _ : state) {
        const long before = minorFaults();
        unsigned sum = 0;
        const bool read = platform::readRegularFileThrough(path, nullptr, {"bplist0", 3}, [&](const QByteArray &data) {
            size = data.size();
            platform::makeResident(data);
            for (qsizetype i = 0; i < data.size(); i += 4096)
                sum += static_cast<unsigned char>(data.at(i));
        });
        if (!read) {
            state.SkipWithError("the file did not read");
            break;
        }
        faults += double(minorFaults() - before);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["faults"] = faults / double(state.iterations() ? state.iterations() : 1);
}

// A document of two items whose first title is `length` characters: one
// word (kind 0), or words as typed, in our own format (1) or as OPML (2).
QString longTitleFileOf(std::int64_t length, int kind)
{
    static QTemporaryDir dir;
    const QString title = kind == 0 ? QString(qsizetype(length), QLatin1Char('w')) : bench::words(0, int(length));
    const QString path = dir.filePath(QStringLiteral("title-%1-%2.%3").arg(length).arg(kind).arg(kind == 2 ? "opml" : "plovo"));
    QFile file(path);
    if (file.exists() || !file.open(QIODevice::WriteOnly))
        return path;
    if (kind == 2) {
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>long</title></head><body>"
                   "<outline text=\"");
        file.write(title.toHtmlEscaped().toUtf8());
        file.write("\"/><outline text=\"After\"/></body></opml>\n");
        return path;
    }
    auto controller = std::make_shared<QNTreeController>();
    QNNodeRef big = QNNode::create();
    big->setDataForKey(title, QStringLiteral("title"));
    controller->tree()->rootNode()->addChildQuietly(big);
    QNNodeRef after = QNNode::create();
    after->setDataForKey(QStringLiteral("After"), QStringLiteral("title"));
    controller->tree()->rootNode()->addChildQuietly(after);
    file.write(QNNativeArchive::archivedDataWithTreeController(controller));
    return path;
}

// Opening to the first paint when one title is range(0) characters long:
// a single huge word (range(1) 0), words (1), words in OPML (2).
void BM_OpenLongTitle(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(longTitleFileOf(state.range(0), int(state.range(1))));
    const ProgramSetting setting;
    WLDocumentController controller;
    for (auto _ : state) {
        WLDocument *document = openedDocument(controller, url, state);
        if (!document)
            break;
        QWidget *window = document->windowController()->window();
        if (!waitForRows(window, state))
            break;
        // The row's place, as the first paint needs it, whether or not the
        // window has been tiled yet.
        QNTableView *view = nullptr;
        for (QNTableView *each : window->findChildren<QNTableView *>())
            if (each->isVisible())
                view = each;
        if (!view) {
            state.SkipWithError("no outline view");
            break;
        }
        benchmark::DoNotOptimize(view->rectOfIndexInColumn(0, 0));
        window->repaint();
        state.PauseTiming();
        closeDocument(document);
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
    const ProgramSetting setting;
    WLDocumentController controller;
    double perItem = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const long before = statusKb("VmRSS:");
        state.ResumeTiming();
        WLDocument *document = openedDocument(controller, url, state);
        if (!document)
            break;
        QWidget *window = document->windowController()->window();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        window->repaint();
        if (!document->showNumberLabel())
            document->toggleShowNumberLabel();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        window->repaint();
        state.PauseTiming();
        perItem = double(statusKb("VmRSS:") - before) * 1024.0 / double(state.range(0));
        closeDocument(document);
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
// Memory in use on the heap, in KB: what the program holds, whatever the allocator keeps.
long heapInUseKb()
{
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

// Resident growth beside heap growth: what grows in the second and not in the first is
// the allocator's or the libraries' own (fragments, caches outside the heap), not held objects.
struct Growth {
    long firstKb = 0, lastKb = 0, heapFirstKb = 0, heapLastKb = 0;
    std::int64_t opens = 0;
    void sample()
    {
        malloc_trim(0);
        lastKb = statusKb("VmRSS:");
        heapLastKb = heapInUseKb();
        if (++opens == 1) {
            firstKb = lastKb;
            heapFirstKb = heapLastKb;
        }
    }
};

void reportResidentGrowth(benchmark::State &state, const Growth &g)
{
    const double rounds = g.opens > 1 ? double(g.opens - 1) : 1.0;
    state.counters["resident_first_MB"] = double(g.firstKb) / 1024.0;
    state.counters["resident_last_MB"] = double(g.lastKb) / 1024.0;
    state.counters["growth_KB_per_open"] = g.opens > 1 ? double(g.lastKb - g.firstKb) / rounds : 0.0;
    state.counters["heap_growth_KB_per_open"] = g.opens > 1 ? double(g.heapLastKb - g.heapFirstKb) / rounds : 0.0;
}

// Opened in a window, painted and closed, as a user does (100 times).
void BM_OpenCloseResident(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(tabbedNativeFileOf(state.range(0)));
    const ProgramSetting setting;
    WLDocumentController controller;
    Growth growth;
    for (auto _ : state) {
        WLDocument *document = openedDocument(controller, url, state);
        if (!document)
            break;
        if (!waitForRows(document->windowController()->window(), state))
            break;
        document->windowController()->window()->repaint();
        closeDocument(document);
        state.PauseTiming();
        // Qt's pixmap cache is bounded (10 MB by default) and fills with every window's
        // toolbar icons; emptied so that what grows is what the program holds.
        QPixmapCache::clear();
        growth.sample();
        state.ResumeTiming();
    }
    reportResidentGrowth(state, growth);
}

// Read and dropped, as the command line tools and the thumbnailer do (100 times).
void BM_ReadDropResident(benchmark::State &state)
{
    QFile file(tabbedNativeFileOf(state.range(0)));
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    Growth growth;
    for (auto _ : state) {
        {
            QNDataManager manager;
            if (!manager.loadDataRepresentationOfType(data, QString())) {
                state.SkipWithError("the document did not read");
                break;
            }
        }
        state.PauseTiming();
        growth.sample();
        state.ResumeTiming();
    }
    reportResidentGrowth(state, growth);
}

// The reading of an opening alone (no windows): its time, and the most memory it made
// resident beyond what was there before. `reads`: whether the file is to read or be refused.
void readDocument(benchmark::State &state, const QString &path, bool reads)
{
    const ProgramSetting setting;
    const QUrl url = QUrl::fromLocalFile(path);
    double peak = 0, faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        resetPeak();
        const long before = statusKb("VmRSS:");
        const long faultsBefore = minorFaults();
        auto document = std::make_unique<WLDocument>();
        state.ResumeTiming();
        platform::Error error;
        const bool read = document->initWithContentsOfURL(url, WLDocument::PlainNativeType, &error);
        state.PauseTiming();
        faults += double(minorFaults() - faultsBefore);
        peak = std::max(peak, double(statusKb("VmHWM:") - before) / 1024.0);
        document.reset();
        if (read != reads) {
            state.SkipWithError(reads ? "the document did not read" : "the file was not refused");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["peak_extra_MB"] = peak;
    state.counters["faults"] = faults / double(state.iterations() ? state.iterations() : 1);
}

// A valid document of that many items read as an opening reads it.
void BM_ReadNativeDocument(benchmark::State &state)
{
    readDocument(state, bench::expandedNativeFileOf(state.range(0)), true);
}

// A file of that many GiB that begins as a small document and goes on with zeros (none of
// them on disk), refused as an opening reads it. Memory is taken as plentiful, so that the
// reader's own checks refuse the file, not the bound on memory.
void BM_RefuseSparseNative(benchmark::State &state)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sparse-%1.plovo").arg(state.range(0)));
    {
        QFile small(bench::expandedNativeFileOf(100));
        QFile file(path);
        if (!small.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly) || file.write(small.readAll()) < 0
            || !file.resize(state.range(0) << 30)) {
            state.SkipWithError("the file could not be written");
            return;
        }
    }
    platform::FileReadSeam seam;
    seam.freeMemory = qint64(1) << 50;
    platform::setFileReadSeam(&seam);
    readDocument(state, path, false);
    platform::setFileReadSeam(nullptr);
    QFile::remove(path);
}

} // namespace

BENCHMARK(BM_ReadNativeDocument)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefuseSparseNative)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCloseResident)->Arg(10000)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadDropResident)->Arg(10000)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenDeepChain)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenLongTitle)
    ->ArgsProduct({{1 << 17, 1 << 20, 1 << 22, 1 << 24}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadFileBytes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapFileBytes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenToFirstPaint)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenToFirstPaintOtherWriter)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

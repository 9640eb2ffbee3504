// Thumbnails and previews of a tree-view outline (checkboxes, numbering, notes)
// of 10^4 to 10^6 items: the phases of a thumbnail in process, a preview
// through the callbacks, and the thumbnailer host as a file manager starts it
// (wall time and peak memory).
#include "bench/support/BenchOutline.h"
#include "lovoglance/QNQLGenerator.h"
#include "lovoglance/QNQLPlugin.h"
#include "model/QNDataSource.h"
#include "platform/core/TypeIdentifiers.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QUrl>

#include <spawn.h>
#include <sys/wait.h>

// The spawned thumbnailer host is handed this process's environment through this variable.
extern char **environ;

namespace {

// One temporary folder for the whole run, made on first use, holding every generated document, the
// thumbnail output and the peak-memory file; it is removed when the static is destroyed at exit.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The document of n items, written once.
QString documentOf(std::int64_t n)
{
    // Paths already written, keyed by item count, so each size is filled and written at most once
    // per run and every benchmark of that size reads the same file.
    static QMap<std::int64_t, QString> made;
    if (made.contains(n))
        return made.value(n);
    QNDataSource dataSource;
    bench::fillWideTree(dataSource.rootItem(), n);
    // These settings are stored in the document itself, so every thumbnail, preview and host run
    // reads them back from the file.
    dataSource.setObjectValueForKey(true, QStringLiteral("showCheckBox"));
    dataSource.setObjectValueForKey(true, QStringLiteral("showNumberLabel"));
    dataSource.setObjectValueForKey(1, QStringLiteral("selectedView"));
    const QString path = folder().filePath(QStringLiteral("outline-%1.plovo").arg(n));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(dataSource.dataRepresentation());
    made.insert(n, path);
    return path;
}

void *instance()
{
    // The plugin instance is made on the first call and shared by every benchmark after it; the
    // static's initialization runs once even if called from several threads.
    static void *made = lovoglance_plugin_factory(
        nullptr, lovoglance::bytesFromUuid(QUuid::fromString(QLatin1String(LOVOGLANCE_GENERATOR_TYPE))));
    return made;
}

// A document of two items whose first title is `length` characters of words.
QString longTitleDocumentOf(std::int64_t length)
{
    const QString path = folder().filePath(QStringLiteral("title-%1.plovo").arg(length));
    // Unlike documentOf, this checks the file on disk; the folder lives as long as the run, so the
    // effect is the same.
    if (QFile::exists(path))
        return path;
    QNDataSource dataSource;
    QNNodeRef big = QNNode::create();
    big->setDataForKey(bench::words(0, int(length)), QStringLiteral("title"));
    dataSource.rootItem()->addChild(big);
    QNNodeRef after = QNNode::create();
    after->setDataForKey(QStringLiteral("After"), QStringLiteral("title"));
    dataSource.rootItem()->addChild(after);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(dataSource.dataRepresentation());
    return path;
}

void thumbnailOf(benchmark::State &state, const QString &path)
{
    // Made before the loop, so creating the plugin is counted in no phase.
    instance();
    // Each phase sums seconds over all iterations; one clock is restarted between phases, so the
    // phases do not overlap.
    double read = 0, setUp = 0, layout = 0, draw = 0, encode = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        lovoglance::QNQLRequestObjects objects;
        objects.dataSource = lovoglance::QNQLDataSourceForURL(QUrl::fromLocalFile(path),
                                                              platform::TypeIdentifiers::PlainNativeDocument);
        read += clock.nsecsElapsed() / 1e9;
        clock.restart();
        lovoglance::QNQLPrintObjectsForDataSource(objects, 842, 1190, 1);
        setUp += clock.nsecsElapsed() / 1e9;
        clock.restart();
        platform::Range range;
        // The layout phase is timed around this call.
        objects.manager->viewInPrinting()->knowsPageRange(range);
        layout += clock.nsecsElapsed() / 1e9;
        clock.restart();
        QImage image(181, 256, QImage::Format_ARGB32_Premultiplied);
        // Filled first, so anything the page does not cover stays transparent in the PNG.
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // Maps the 842 by 1190 page onto the 181 by 256 image: 842 × 181/842 = 181 across,
            // 1190 × 256/1190 = 256 down.
            painter.scale(181 / 842.0, 256 / 1190.0);
            lovoglance::drawPage(painter, objects, 1);
            // The painter ends with this block, before the draw time is read and before the image
            // is saved.
            lovoglance::drawBadge(painter, QStringLiteral("PLOVO"));
        }
        draw += clock.nsecsElapsed() / 1e9;
        clock.restart();
        QBuffer png;
        // Encoded into memory, so no disk write is in the encode time.
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
        encode += clock.nsecsElapsed() / 1e9;
    }
    // Each counter is the mean seconds per thumbnail for its phase.
    const double n = double(state.iterations());
    state.counters["read"] = read / n;
    state.counters["set-up"] = setUp / n;
    state.counters["layout"] = layout / n;
    state.counters["draw"] = draw / n;
    state.counters["encode"] = encode / n;
}
void BM_Thumbnail(benchmark::State &state)
{
    thumbnailOf(state, documentOf(state.range(0)));
}
BENCHMARK(BM_Thumbnail)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The thumbnail of a document whose first title is range(0) characters long.
void BM_ThumbnailLongTitle(benchmark::State &state)
{
    thumbnailOf(state, longTitleDocumentOf(state.range(0)));
}
BENCHMARK(BM_ThumbnailLongTitle)->Arg(1 << 20)->Arg(1 << 24)->Unit(benchmark::kMillisecond);

// The preview through the callbacks, into a PDF in memory.
struct PdfHost {
    // Holds the PDF bytes; the writer comes from the first callback and the painter from the first
    // page.
    QBuffer buffer;
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
};

void BM_Preview(benchmark::State &state)
{
    const QByteArray url = QUrl::fromLocalFile(documentOf(state.range(0))).toEncoded();
    static const LovoGlanceHostFunctions functions = {
        [](void *h, double w, double height) -> void * {
            // The host passed in the request becomes the context every later callback receives.
            auto *host = static_cast<PdfHost *>(h);
            host->buffer.open(QIODevice::WriteOnly);
            host->writer = std::make_unique<QPdfWriter>(&host->buffer);
            // At 72 dots per inch one unit is one point, matching the page size given in points.
            host->writer->setResolution(72);
            host->writer->setPageSize(QPageSize(QSizeF(w, height), QPageSize::Point));
            host->writer->setPageMargins(QMarginsF());
            return host;
        },
        nullptr,
        [](void *, void *c) {
            auto *host = static_cast<PdfHost *>(c);
            // The first page needs a painter on the writer; later pages are added with newPage.
            if (!host->painter)
                host->painter = std::make_unique<QPainter>(host->writer.get());
            else
                host->writer->newPage();
        },
        [](void *, void *) {},
        [](void *, void *c) -> void * { return static_cast<PdfHost *>(c)->painter.get(); },
        [](void *, void *c) { static_cast<PdfHost *>(c)->painter.reset(); },
        [](void *, void *c) {
            auto *host = static_cast<PdfHost *>(c);
            // The painter goes before the writer it paints on; dropping the writer finishes the
            // PDF into the buffer.
            host->painter.reset();
            host->writer.reset();
        },
    };
    for (auto _ : state) {
        // A fresh host each iteration, so every preview writes a new PDF from an empty buffer.
        PdfHost host;
        LovoGlanceRequest request{&functions, &host, 0};
        QNQLGeneratePreviewForURL(instance(), &request, url.constData(), "org.lovo.plovo", nullptr);
        // Using the PDF's size keeps the preview's output from being optimized away.
        benchmark::DoNotOptimize(host.buffer.data().size());
    }
}
BENCHMARK(BM_Preview)->Arg(100000)->Unit(benchmark::kMillisecond);

// The host started per file, as a file manager does. Its peak memory is its
// own: a child spawned from this process would report this one's.
void BM_ThumbnailHost(benchmark::State &state)
{
    const QByteArray input = QFile::encodeName(documentOf(state.range(0)));
    const QByteArray output = QFile::encodeName(folder().filePath(QStringLiteral("thumbnail")));
    const QString peakFile = folder().filePath(QStringLiteral("peak"));
    const QByteArray peak = QFile::encodeName(peakFile);
    long peakKiB = 0;
    for (auto _ : state) {
        // The peak-memory wrapper runs first, given the peak file, and starts the host with the
        // rest of the arguments; the child's peak is then its own.
        const char *argv[] = {LOVO_PEAK_RSS_PATH, peak.constData(), LOVOGLANCE_HOST_PATH, "--plugin",
                              LOVOGLANCE_MODULE_PATH, "-s", "256", input.constData(), output.constData(), nullptr};
        pid_t pid = 0;
        // argv[0] is used as a path, with no search; a failed start ends the whole run.
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
            state.SkipWithError("cannot start the thumbnailer");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A host killed by a signal or exiting nonzero also ends the run.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the thumbnailer failed");
            return;
        }
        QFile file(peakFile);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no peak memory reported");
            return;
        }
        // Keeps the largest peak over all iterations, in KiB; text that does not parse counts as
        // 0.
        peakKiB = std::max(peakKiB, file.readAll().trimmed().toLong());
    }
    // KiB to MB: 204800 KiB gives 200.
    state.counters["peak RSS MB"] = double(peakKiB) / 1024.0;
}
// The work runs in a child process, so this process's CPU time would miss it; wall time is
// reported instead.
BENCHMARK(BM_ThumbnailHost)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The thumbnailer host as a file manager runs it (the built program and
// module), its pictures and PDFs compared with the pages drawn in process.
#include "lovoglance/QNQLGenerator.h"
#include "lovoglance/QNQLPlugin.h"
#include "platform/core/TypeIdentifiers.h"
#include "tests/lovoglance/GlanceSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>
#include <sys/stat.h>

namespace TI = platform::TypeIdentifiers;

namespace {

// The status stays -1 when the host timed out or did not exit normally.
struct HostRun {
    int status = -1;
    QString errors;
};

// Only PATH and the sanitizer's variables: no HOME, no DISPLAY, no XDG folders.
HostRun runHost(const QStringList &arguments, int timeoutMs = 300000)
{
    // The environment starts empty, so the host sees only the variables copied below.
    QProcess process;
    QProcessEnvironment environment;
    const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "FONTCONFIG_FILE"})
        if (mine.contains(name))
            environment.insert(name, mine.value(name));
    process.setProcessEnvironment(environment);
    // A sanitizer build on a loaded machine can outrun the 30 s watchdog; only
    // the watchdog's own test sets a shorter one.
    QStringList options{QStringLiteral("--plugin"), QStringLiteral(LOVOGLANCE_MODULE_PATH)};
    // The timeout is passed in whole seconds, so 60000 ms becomes "60".
    if (!arguments.contains(QStringLiteral("--timeout")))
        options << QStringLiteral("--timeout") << QString::number(timeoutMs / 1000);
    process.start(QStringLiteral(LOVOGLANCE_HOST_PATH), options + arguments);
    // A host that outlives timeoutMs is killed and reaped so no process remains, and the run
    // reports status -1.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // A crash maps to -1, so it cannot be mistaken for one of the host's own exit codes.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

class Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        // A folder a file manager would hand over: blanks and letters beyond ASCII.
        folder = temporary.filePath(QStringLiteral("Mes plans été"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // TearDown treats instance as a pointer to an interface pointer and calls its release, so
        // each test releases the instance made here.
        instance = lovoglance_plugin_factory(nullptr, lovoglance::bytesFromUuid(
                                                          QUuid::fromString(QLatin1String(LOVOGLANCE_GENERATOR_TYPE))));
    }
    void TearDown() override { (*static_cast<LovoGlanceGeneratorInterface **>(instance))->release(instance); }

    // Page 1 and the badge drawn in process at the host's scale.
    QImage expectedThumbnail(const QString &path, const QString &type, int size)
    {
        // Keeps the page's 842:1190 shape at the given height: 128 gives qRound(90.57) = 91 pixels
        // wide, and 256 gives 181.
        const QSize pixels(qRound(size * 842.0 / 1190), size);
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // Maps page points onto pixels, for example 91/842 across and 128/1190 down.
        painter.scale(pixels.width() / 842.0, pixels.height() / 1190.0);
        lovoglance::QNQLRequestObjects objects;
        objects.dataSource = lovoglance::QNQLDataSourceForURL(QUrl::fromLocalFile(path), type);
        platform::Range range;
        // The page is drawn only when print objects are made and the page range is known. The
        // badge is drawn either way, so an unreadable document still yields a badge on a
        // transparent ground.
        if (lovoglance::QNQLPrintObjectsForDataSource(objects, 842, 1190)
            && objects.manager->viewInPrinting()->knowsPageRange(range))
            lovoglance::drawPage(painter, objects, 1);
        lovoglance::drawBadge(painter, lovoglance::badgeTextForContentType(type));
        return image;
    }
    QList<QImage> expectedPages(const QString &path, const QString &type)
    {
        RecordingHost host;
        const QByteArray url = QUrl::fromLocalFile(path).toEncoded(), t = type.toUtf8();
        // The in-process generator draws through RecordingHost, and the answer is what the last
        // flush copied, or empty if nothing was flushed.
        QNQLGeneratePreviewForURL(instance, &host.request, url.constData(), t.constData(), nullptr);
        return host.pages;
    }

    QTemporaryDir temporary;
    QString folder;
    void *instance = nullptr;
};

double psnrShifted(const QImage &x, const QImage &y, int dx, int dy);

// Two rasterisers may place a glyph a pixel apart: the best of the alignments
// within one pixel counts.
double psnr(const QImage &a, const QImage &b)
{
    // RGB32 drops alpha. Different sizes score 0, which fails any threshold used here.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 0;
    double best = 0;
    // Tries all nine shifts of -1, 0 and +1 on each axis.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = std::max(best, psnrShifted(x, y, dx, dy));
    return best;
}

double psnrShifted(const QImage &x, const QImage &y, int dx, int dy)
{
    double sum = 0;
    // Skipping the one-pixel border keeps col + dx and row + dy inside x for every shift.
    for (int row = 1; row < x.height() - 1; ++row)
        for (int col = 1; col < x.width() - 1; ++col) {
            const QRgb p = x.pixel(col + dx, row + dy), q = y.pixel(col, row);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
        }
    // The mean is taken over three channels of the inner pixels. Identical pictures score 99, and
    // an mse of 65.025 gives 10·log10(1000) = 30, the threshold used below.
    const double mse = sum / (3.0 * (x.width() - 2) * (x.height() - 2));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The expected pages are transparent, while pdftoppm renders onto white paper, so they are
// composited on white before comparing.
QImage flattened(const QImage &image)
{
    QImage white(image.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter painter(&white);
    painter.drawImage(0, 0, image);
    return white;
}

} // namespace

TEST_F(Host, ThumbnailsMatchThePagesDrawnInProcess)
{
    // The rich fixture is copied under an upper-case name and extension, and the loop expects
    // status 0 for it as well.
    QFile::copy(lovotest::fixturePath(QStringLiteral("native/week.plovo")), folder + QStringLiteral("/week.plovo"));
    QFile::copy(lovotest::fixturePath(QStringLiteral("native/week.rlovo")), folder + QStringLiteral("/Week.RLOVO"));
    // 2000 labelled items with the showCheckBox root key are written in the temporary directory,
    // then moved into the folder with blanks and accents.
    const QString big = writeLabelledOutline(temporary, QStringLiteral("big.plovo"), 2000, {{"showCheckBox", true}});
    QFile::rename(big, folder + QStringLiteral("/big.plovo"));
    struct Case {
        QString file;
        QString type;
    };
    const Case cases[] = {{QStringLiteral("week.plovo"), TI::PlainNativeDocument},
                          {QStringLiteral("Week.RLOVO"), TI::RichNativeDocument},
                          {QStringLiteral("big.plovo"), TI::PlainNativeDocument}};
    for (const Case &c : cases) {
        for (int size : {128, 256}) {
            SCOPED_TRACE((c.file + QStringLiteral(" at %1").arg(size)).toStdString());
            const QString path = folder + QLatin1Char('/') + c.file;
            // The output has no extension, so it is loaded below with the PNG format named
            // explicitly.
            const QString output = temporary.filePath(QStringLiteral("thumbnail-%1").arg(size)); // no extension
            QFile::remove(output);
            const HostRun run = runHost({QStringLiteral("-s"), QString::number(size),
                                     QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()), output});
            ASSERT_EQ(run.status, 0) << run.errors.toStdString();
            QImage written(output, "PNG");
            ASSERT_FALSE(written.isNull());
            EXPECT_EQ(written.size(), QSize(qRound(size * 842.0 / 1190), size));
            const QImage expected = expectedThumbnail(path, c.type, size);
            const qint64 off = differingPixels(written, expected, 16);
            // At most 0.5% of pixels may differ by more than 16. At 91 x 128 that is 11648 pixels,
            // so 58 may be off.
            EXPECT_LE(double(off), 0.005 * written.width() * written.height()) << off << " pixels off";
            // Any hidden ".part" file left beside the outputs fails the test.
            EXPECT_TRUE(QDir(temporary.path()).entryList({QStringLiteral(".*.part")}, QDir::Hidden | QDir::Files).isEmpty());
        }
    }
}

TEST_F(Host, PreviewPdfMatchesThePagesDrawnInProcess)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    // 3000 flat items are expected to make 41 pages both in process and in the PDF. The PDF's
    // pages are counted by their 842 x 1190 MediaBox entries, with or without a decimal ".0".
    const QString path = writeOutline(temporary, QStringLiteral("long.plovo"), 3000);
    const QString output = temporary.filePath(QStringLiteral("preview"));
    const HostRun run = runHost({QStringLiteral("--preview"), path, output});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    QFile pdf(output);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    const QList<QImage> expected = expectedPages(path, TI::PlainNativeDocument);
    ASSERT_EQ(expected.size(), 41);
    static const QRegularExpression mediaBox(QStringLiteral(R"(/MediaBox\s*\[\s*0\s+0\s+842(?:\.0*)?\s+1190(?:\.0*)?\s*\])"));
    EXPECT_EQ(QString::fromLatin1(bytes).count(mediaBox), 41);

    QProcess raster;
    // At -r 72 one pixel is one point, so pdftoppm's page-N.png files match RecordingHost's 842 x
    // 1190 pages. The files are taken in name order.
    raster.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), output,
                            temporary.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(raster.waitForFinished(300000));
    const QStringList pages =
        QDir(temporary.path()).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(pages.size(), 41);
    // Checks the first two and the last two pages; the trace shows the 1-based page number.
    for (int i : {0, 1, 39, 40}) {
        SCOPED_TRACE(i + 1);
        const QImage page(temporary.filePath(pages.at(i)));
        ASSERT_EQ(page.size(), QSize(842, 1190));
        EXPECT_GE(psnr(page, flattened(expected.at(i))), 30.0);
    }
    // The veil and its discs where they belong on the PDF's own last page.
    const QImage last(temporary.filePath(pages.last()));
    // At row 1037, each listed x must be dark and the pixel 17 to its right nearly white; row 1100
    // must be pure white at x 421.
    for (int x : {307, 421, 535}) {
        EXPECT_LT(qGray(last.pixel(x, 1037)), 40) << x;
        EXPECT_GT(qGray(last.pixel(x + 17, 1037)), 245) << x;
    }
    EXPECT_EQ(qGray(last.pixel(421, 1100)), 255) << "below the veil";
}

TEST_F(Host, BadInputExitsWithoutOutput)
{
    // Each case must end with its status, write nothing to output and leave no ".part" file. Cases
    // rejected by their arguments alone expect 2, and those whose file cannot be used expect 1.
    const QString valid = writeOutline(temporary, QStringLiteral("valid.plovo"), 10);
    const QString fifo = temporary.filePath(QStringLiteral("pipe.plovo"));
    // Creates a named pipe with a .plovo name, for which the case expects status 1.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile garbage(temporary.filePath(QStringLiteral("garbage.rlovo")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The file starts with a binary property list's "bplist00" header but holds no archive.
    garbage.write("bplist00 but nothing of an archive");
    garbage.close();
    QFile list(temporary.filePath(QStringLiteral("list.opml")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(R"(<?xml version="1.0"?><opml version="2.0"><body><outline text="a"/></body></opml>)");
    list.close();
    const QString output = temporary.filePath(QStringLiteral("out.png"));
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
    };
    const Case cases[] = {
        {"no arguments", {}, 2},
        {"one argument", {valid}, 2},
        {"size too large", {QStringLiteral("-s"), QStringLiteral("4097"), valid, output}, 2},
        {"size no number", {QStringLiteral("-s"), QStringLiteral("big"), valid, output}, 2},
        {"unknown option", {QStringLiteral("--colour"), valid, output}, 2},
        {"remote URI", {QStringLiteral("http://example.org/a.plovo"), output}, 2},
        {"FIFO", {fifo, output}, 1},
        {"no archive", {garbage.fileName(), output}, 1},
        {"missing", {temporary.filePath(QStringLiteral("none.plovo")), output}, 1},
        {"other extension", {list.fileName(), output}, 1},
        {"above --max-bytes", {QStringLiteral("--max-bytes"), QStringLiteral("100"), valid, output}, 1},
        {"type given", {QStringLiteral("--type"), QStringLiteral("org.opml.opml"), valid, output}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // These runs get a 60 s timeout instead of 300 s.
        const HostRun run = runHost(c.arguments, 60000);
        EXPECT_EQ(run.status, c.status) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(output));
        EXPECT_EQ(QDir(temporary.path()).entryList({QStringLiteral(".*.part")}, QDir::Hidden | QDir::Files).size(), 0);
    }
    // A file named otherwise is read as the type given.
    QFile::copy(valid, temporary.filePath(QStringLiteral("renamed.dat")));
    // With --type org.lovo.plovo, a ".dat" file is read and written out, while the "type given"
    // case above fails a valid .plovo with --type org.opml.opml.
    EXPECT_EQ(runHost({QStringLiteral("--type"), QStringLiteral("org.lovo.plovo"),
                       temporary.filePath(QStringLiteral("renamed.dat")), output}).status,
              0);
    EXPECT_TRUE(QFile::exists(output));
}

TEST_F(Host, TheWatchdogStopsLongWorkAndLeavesNothing)
{
    // Because "--timeout" is among the arguments, runHost adds none, so the 1 s limit applies to
    // the stalling module. The case expects status 3, no output and no ".part" file left behind.
    const QString path = writeOutline(temporary, QStringLiteral("long.plovo"), 20);
    const QString output = temporary.filePath(QStringLiteral("out.pdf"));
    // The module begins a page and never ends its work.
    const HostRun run = runHost({QStringLiteral("--plugin"), QStringLiteral(LOVOGLANCE_STALLING_MODULE_PATH),
                                 QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("--preview"), path,
                                 output});
    EXPECT_EQ(run.status, 3) << run.errors.toStdString();
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_EQ(QDir(temporary.path()).entryList({QStringLiteral(".*.part")}, QDir::Hidden | QDir::Files).size(), 0);
}

// Thumbnails and previews drawn in process through the generator's callbacks,
// checked on the page pictures: pages drawn, veil, discs and badge where they
// belong, the document's settings read as outside input.
#include "lovoglance/QNQLGenerator.h"
#include "lovoglance/QNQLPlugin.h"
#include "model/NSImagePrivateCategories.h"
#include "model/QNDataSource.h"
#include "model/QNNode.h"
#include "outlineview/QNPrintableTableView.h"
#include "outlineview/QNTableViewSwitches.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/core/RegularFile.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/document/Document.h"
#include "platform/graphics/Color.h"
#include "platform/print/PrintInfo.h"
#include "tests/lovoglance/GlanceSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>

#include <functional>
#include <thread>

namespace TI = platform::TypeIdentifiers;

namespace {

// Each test gets a fresh temporary folder and a generator instance made through the plugin
// factory, released again in TearDown.
class Glance : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The factory is given the raw bytes of the UUID parsed from LOVOGLANCE_GENERATOR_TYPE; a
        // null result stops the test before any request is made.
        instance = lovoglance_plugin_factory(nullptr, lovoglance::bytesFromUuid(
                                                          QUuid::fromString(QLatin1String(LOVOGLANCE_GENERATOR_TYPE))));
        ASSERT_NE(instance, nullptr);
    }
    void TearDown() override
    {
        // The instance points to a pointer to the interface table, whose release is called with
        // the instance itself; skipped when SetUp failed before an instance existed.
        if (instance)
            (*static_cast<LovoGlanceGeneratorInterface **>(instance))->release(instance);
    }

    // Runs one preview request into a fresh RecordingHost, checking that the generator returned 0
    // and released every context it made, so a leaked context fails the test that caused it.
    RecordingHost preview(const QString &path, const QString &type = TI::PlainNativeDocument)
    {
        RecordingHost host;
        const QByteArray url = QUrl::fromLocalFile(path).toEncoded(), t = type.toUtf8();
        EXPECT_EQ(QNQLGeneratePreviewForURL(instance, &host.request, url.constData(), t.constData(), nullptr), 0);
        EXPECT_EQ(host.contextsMade, host.contextsReleased);
        return host;
    }
    // maxBytes goes into the request; the tests below show that a file one byte larger than it
    // draws nothing and one of exactly its size draws. 256 by 256 is the thumbnail size asked for.
    RecordingHost thumbnail(const QString &path, const QString &type = TI::PlainNativeDocument, quint64 maxBytes = 0)
    {
        RecordingHost host;
        host.request.maxBytes = maxBytes;
        const QByteArray url = QUrl::fromLocalFile(path).toEncoded(), t = type.toUtf8();
        EXPECT_EQ(QNQLGenerateThumbnailForURL(instance, &host.request, url.constData(), t.constData(), nullptr, 256,
                                              256),
                  0);
        EXPECT_EQ(host.contextsMade, host.contextsReleased);
        return host;
    }
    // The printed pages of a document, as the generator lays it out.
    std::int64_t pagesOf(const QString &path)
    {
        // Lays out on 842 by 1190 paper as the requests do; returns -1 when the print objects
        // cannot be built and 0 when the printing view does not know its page range.
        lovoglance::QNQLRequestObjects objects;
        objects.dataSource = lovoglance::QNQLDataSourceForURL(QUrl::fromLocalFile(path), TI::PlainNativeDocument);
        if (!lovoglance::QNQLPrintObjectsForDataSource(objects, 842, 1190))
            return -1;
        // knowsPageRange fills the range in; only its length, the page count, is returned.
        platform::Range range(std::numeric_limits<std::int64_t>::max(), 0);
        if (!objects.manager->viewInPrinting()->knowsPageRange(range))
            return 0;
        return range.length;
    }
    // A list of items that prints on exactly `pages` pages: the rows are all
    // alike, so R rows fill a page and R * (pages - 1) + 1 need `pages`.
    QString outlineOfPages(int pages)
    {
        // Static, so the search below runs once per test binary; every outline it builds has alike
        // rows, so the answer does not change between tests.
        static int rowsPerPage = 0;
        if (rowsPerPage == 0) {
            // Binary search over 1 to 400 items for the fewest that need two pages; if 38 items
            // fill a page, low ends at 39 and rowsPerPage is 38, so 3 pages take 38 * 2 + 1 = 77
            // items.
            int low = 1, high = 400;
            while (low < high) { // the fewest items that need two pages
                const int mid = (low + high) / 2;
                if (pagesOf(writeOutline(dir, QStringLiteral("probe.plovo"), mid)) >= 2)
                    high = mid;
                else
                    low = mid + 1;
            }
            rowsPerPage = low - 1;
        }
        const QString path =
            writeOutline(dir, QStringLiteral("pages-%1.plovo").arg(pages), rowsPerPage * (pages - 1) + 1);
        // Checks the arithmetic: rows that did not break pages evenly would give another count
        // here.
        EXPECT_EQ(pagesOf(path), pages);
        return path;
    }

    QTemporaryDir dir;
    void *instance = nullptr;
};

// Coordinates are truncated, so the probes at 1037.54 read row 1037.
QColor at(const QImage &image, double x, double y)
{
    return image.pixelColor(int(x), int(y));
}

// Opaque near-white, allowing each channel to fall up to 5 below full.
bool isVeilWhite(const QColor &c)
{
    return c.alpha() == 255 && c.red() >= 250 && c.green() >= 250 && c.blue() >= 250;
}

// The veil, the discs and nothing of them elsewhere, probed at fixed points.
void expectVeiled(const QImage &page, bool veiled)
{
    // Disc centres (black), rings (white), and a point between discs (veil).
    for (double x : {307.0, 421.0, 535.0}) {
        const QColor centre = at(page, x, 1037.54);
        // The ring is probed 17 to the right of each disc centre, on the same row.
        const QColor ring = at(page, x + 17, 1037.54);
        if (veiled) {
            EXPECT_LT(centre.red(), 10) << "disc at " << x;
            EXPECT_TRUE(isVeilWhite(ring)) << "ring at " << x;
        } else {
            EXPECT_GT(centre.red(), 200) << "no disc at " << x;
        }
    }
    if (veiled) {
        EXPECT_TRUE(isVeilWhite(at(page, 364, 1037.54)));
        // Outside the content area the veil stops: the paper's margin stays.
        EXPECT_TRUE(isVeilWhite(at(page, 40, 40)));
        // At y 1100, below the discs, the middle column keeps full red, so nothing dark reaches
        // there.
        EXPECT_EQ(at(page, 421, 1100).red(), 255);
    }
}

// Loops include right() and bottom(), which QRect gives as the last pixel inside, so every pixel
// of the area is counted once.
int darkPixels(const QImage &image, const QRect &area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 160;
    return dark;
}

// Words of various lengths chosen by seed, about `characters` long.
QString wordsOf(int seed, int characters)
{
    static const char *const words[] = {"plan", "a", "garden", "review", "the", "chapter", "on", "Friday",
                                        "call", "about", "extraordinarily", "ideas", "for", "list", "of"};
    QString text;
    // A multiplicative hash of the seed starts a linear congruential sequence, so neighbouring
    // seeds give unrelated word runs.
    unsigned x = unsigned(seed) * 2654435761u + 1;
    // Stops once the length is reached, so the text can run past it by up to one word; asking for
    // 10 may give "extraordinarily" alone, 15 long.
    while (text.size() < characters) {
        x = x * 1103515245u + 12345u;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        // The high bits pick the word, as the low bits of this generator repeat with short
        // periods; the modulo is over the 15 words.
        text += QLatin1String(words[(x >> 16) % (sizeof words / sizeof *words)]);
    }
    return text;
}

QNNodeRef addItem(const QNNodeRef &parent, const QString &title)
{
    QNNodeRef item = QNNode::create();
    item->setDataForKey(title, QStringLiteral("title"));
    // Every item is expanded so its children are laid out and printed.
    item->setIsExpanded(true);
    parent->addChild(item);
    return item;
}

// A branch `depth` levels deep under parent: `fanOut` children per item, and
// `leaves` under the items of the last level.
void addBranch(QNDataSource &dataSource, const QNNodeRef &parent, int depth, int fanOut, int leaves, int &seed,
               const std::function<void(QNDataSource &, const QNNodeRef &, int)> &decorate)
{
    // Items above the last level get fanOut children, the last level gets leaves: depth 2, fanOut
    // 12, leaves 15 makes 12 items with 15 each, 192 in all.
    const int count = depth == 1 ? leaves : fanOut;
    for (int i = 0; i < count; ++i) {
        // Titles run 10 to 59 characters by seed; seed is shared by reference, so each item in the
        // whole branch gets its own seed in creation order.
        const QNNodeRef item = addItem(parent, wordsOf(seed, 10 + seed % 50));
        // decorate sees the item's seed before it is advanced for the next item.
        decorate(dataSource, item, seed++);
        if (depth > 1)
            addBranch(dataSource, item, depth - 1, fanOut, leaves, seed, decorate);
    }
}

// A document laid out for its first pages (0: all of them), as the generator does.
struct FirstPages {
    lovoglance::QNQLRequestObjects objects;
    // Stays -1 when the print objects cannot be built or the view knows no page range.
    std::int64_t pageCount = -1;

    FirstPages(const QString &path, std::int64_t pages)
    {
        objects.dataSource = lovoglance::QNQLDataSourceForURL(QUrl::fromLocalFile(path), TI::PlainNativeDocument);
        // pages 0 lays out the whole document; any other count only what those first pages need.
        if (!lovoglance::QNQLPrintObjectsForDataSource(objects, 842, 1190, pages))
            return;
        platform::Range range;
        if (objects.manager->viewInPrinting()->knowsPageRange(range))
            pageCount = range.length;
    }
    QImage page(std::int64_t p)
    {
        // Same 842 by 1190 size as the host's pages, starting transparent, so only what drawPage
        // paints counts.
        QImage image(842, 1190, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        lovoglance::drawPage(painter, objects, p);
        return image;
    }
};

} // namespace

TEST_F(Glance, PreviewDrawsFortyPagesThenOneVeiledPage)
{
    struct Case {
        int pages;
        int drawn;
    };
    // 1 and 40 pages draw every page; 41 draws all 41 with the last veiled; 42 and 100 stop at 41,
    // the 41st veiled.
    for (const Case c : {Case{1, 1}, Case{40, 40}, Case{41, 41}, Case{42, 41}, Case{100, 41}}) {
        SCOPED_TRACE(c.pages);
        const QString path = outlineOfPages(c.pages);
        const RecordingHost host = preview(path);
        ASSERT_TRUE(host.flushed);
        EXPECT_EQ(host.kind, QStringLiteral("pdf"));
        ASSERT_EQ(host.pages.size(), c.drawn);
        for (const QImage &page : host.pages)
            EXPECT_EQ(page.size(), QSize(842, 1190));
        expectVeiled(host.pages.first(), false);
        // Only the last page drawn carries the veil, and only when the outline has more than 40
        // pages.
        expectVeiled(host.pages.last(), c.pages > 40);
        // Every page drawn shows outline rows: dark pixels in the content area.
        const QImage &last = host.pages.last();
        int ink = 0;
        // A 200 by 200 square from 72, 72; any pixel greyer than 249 counts as ink.
        for (int y = 72; y < 272; ++y)
            for (int x = 72; x < 272; ++x)
                ink += qGray(last.pixel(x, y)) < 250;
        EXPECT_GT(ink, 20) << "rows drawn";
        // The preview lays out only the pages it draws: its last two are the
        // full layout's.
        FirstPages full(path, 0);
        ASSERT_EQ(full.pageCount, c.pages);
        // Pages are numbered from 1 in the full layout, so drawn page i is compared with page i +
        // 1; a one-page outline compares just its only page.
        for (qsizetype i = std::max<qsizetype>(0, host.pages.size() - 2); i < host.pages.size(); ++i) {
            QImage expected = full.page(i + 1);
            // The veiled last page is matched against the full layout's page with the veil drawn
            // over it.
            if (c.pages > 40 && i == host.pages.size() - 1) {
                QPainter painter(&expected);
                lovoglance::drawVeil(painter, QSizeF(842, 1190));
            }
            // Tolerance 0: every pixel must match.
            EXPECT_EQ(differingPixels(host.pages.at(i), expected, 0), 0) << "page " << i + 1;
        }
    }
}

TEST_F(Glance, ThumbnailIsPageOneWithTheBadgeOfItsKind)
{
    const QString plain = outlineOfPages(3);
    // Three pages, so page one is followed by more, yet the thumbnail is still a single page.
    const RecordingHost first = thumbnail(plain);
    ASSERT_TRUE(first.flushed);
    EXPECT_EQ(first.kind, QStringLiteral("thumbnail"));
    ASSERT_EQ(first.pages.size(), 1);
    const QImage &image = first.pages.first();
    EXPECT_EQ(image.size(), QSize(842, 1190));

    // Page 1 of the preview with the badge over it is the thumbnail.
    const RecordingHost pages = preview(plain);
    ASSERT_GE(pages.pages.size(), 1);
    QImage expected = pages.pages.first();
    {
        QPainter painter(&expected);
        // The badge drawn over page one of the preview must give the thumbnail within a tolerance
        // of 16.
        lovoglance::drawBadge(painter, QStringLiteral("PLOVO"));
    }
    EXPECT_EQ(differingPixels(image, expected, 16), 0);

    // The badge sits in its band above the bottom edge, centred, and differs by kind.
    const QImage band = image.copy(0, 900, 842, 266);
    int dark = 0, left = 842, right = 0;
    for (int y = 0; y < band.height(); ++y)
        for (int x = 0; x < band.width(); ++x)
            if (qGray(band.pixel(x, y)) < 160) {
                ++dark;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // More than 5000 dark pixels, with the middle of their horizontal extent within 12 of 421,
    // half the page's width.
    EXPECT_GT(dark, 5000);
    EXPECT_NEAR((left + right) / 2.0, 421, 12);
    // Row 1180, below the band, stays pure white in the middle column.
    EXPECT_EQ(qGray(image.pixel(421, 1180)), 255) << "nothing below the badge";

    // The same bytes under the rich extension, so only the type and the badge differ.
    QFile::copy(plain, dir.filePath(QStringLiteral("same.rlovo")));
    const RecordingHost rich = thumbnail(dir.filePath(QStringLiteral("same.rlovo")), TI::RichNativeDocument);
    ASSERT_TRUE(rich.flushed);
    // More than 1000 differing pixels in the band show the badge text changed with the kind.
    EXPECT_GT(differingPixels(rich.pages.first().copy(0, 900, 842, 266), band, 16), 1000) << "RLOVO, not PLOVO";
    expected = preview(dir.filePath(QStringLiteral("same.rlovo")), TI::RichNativeDocument).pages.value(0);
    {
        QPainter painter(&expected);
        lovoglance::drawBadge(painter, QStringLiteral("RLOVO"));
    }
    EXPECT_EQ(differingPixels(rich.pages.first(), expected, 16), 0);

    // A more general type is read as plain.
    const RecordingHost general = thumbnail(plain, QStringLiteral("public.data"));
    ASSERT_TRUE(general.flushed);
    EXPECT_EQ(differingPixels(general.pages.first(), image, 0), 0);
}

TEST_F(Glance, EmptyOutlineGivesPageOneAndTheBadge)
{
    // An outline of zero items.
    const QString path = writeOutline(dir, QStringLiteral("empty.plovo"), 0);
    const RecordingHost thumb = thumbnail(path);
    ASSERT_TRUE(thumb.flushed);
    EXPECT_GT(darkPixels(thumb.pages.first(), QRect(0, 900, 842, 266)), 5000) << "badge drawn";
    const RecordingHost pdf = preview(path);
    ASSERT_TRUE(pdf.flushed);
    // The preview may draw no page or one.
    EXPECT_LE(pdf.pages.size(), 1);
}

TEST_F(Glance, PaperIsFixedWhateverTheSharedPrintInfoHolds)
{
    platform::PrintInfo &shared = platform::PrintInfo::sharedPrintInfo();
    // The shared print info is changed to other paper and half scale to show the generator does
    // not follow it; it is restored at the end.
    const platform::PrintInfo saved = shared;
    shared.setPaperSize(QSizeF(612, 792));
    shared.setScalingFactor(0.5);
    const QString path = writeOutline(dir, QStringLiteral("a.plovo"), 30);
    lovoglance::QNQLRequestObjects objects;
    objects.dataSource = lovoglance::QNQLDataSourceForURL(QUrl::fromLocalFile(path), TI::PlainNativeDocument);
    ASSERT_TRUE(lovoglance::QNQLPrintObjectsForDataSource(objects, 842, 1190));
    // The paper is the request's 842 by 1190.
    EXPECT_EQ(objects.manager->currentPrintInfo()->paperSize(), QSizeF(842, 1190));
    for (const QSizeF paper : {QSizeF(612, 792), QSizeF(595, 842), QSizeF(842, 1190)}) {
        platform::PrintInfo info;
        info.setPaperSize(paper);
        info.setScalingFactor(0.3);
        info.setTopMargin(72), info.setBottomMargin(72), info.setLeftMargin(72), info.setRightMargin(72);
        // The content frame stays 451 by 698, which is 595 by 842 less 72 on each side, whatever
        // paper, scale and margins the info passed holds.
        EXPECT_EQ(objects.assistant->contentFrameWithPrintInfo(info), QRectF(0, 0, 451, 698));
    }
    platform::PrintInfo tight;
    tight.setLeftMargin(300), tight.setRightMargin(295);
    // Margins of 300 and 295, 595 together, give an empty frame.
    EXPECT_EQ(objects.assistant->contentFrameWithPrintInfo(tight), QRectF());
    const RecordingHost host = thumbnail(path);
    ASSERT_TRUE(host.flushed);
    EXPECT_EQ(host.pages.first().size(), QSize(842, 1190));
    shared = saved;
}

TEST_F(Glance, NoProgressPanelOnASlowOutline)
{
    // Reads a global switch after SetUp's factory call.
    EXPECT_FALSE(QNTableViewSwitches::showsProgressPanels()) << "switched off at the first factory call";
}

// The settings in a document are outside input: each row holds a document
// and another one that must draw alike (or, with `same` false, differently).
TEST_F(Glance, DocumentSettingsAreReadAsOutsideInput)
{
    using platform::Color;
    // Wraps a calibrated colour in a QVariant the way documents store label colours.
    auto rgb = [](double r, double g, double b) { return QVariant::fromValue(Color::colorWithCalibratedRed(r, g, b)); };
    const QVariantList sevenColors{rgb(1, 0, 0), rgb(0, 0, 1), rgb(0, 0.6, 0), rgb(1, 0.5, 0),
                                   rgb(0.5, 0, 0.5), rgb(0.6, 0.4, 0.2), rgb(0, 0.8, 0.8)};
    // Seven text colours: what the "no label colours" case expects in place of an absent setting.
    const QVariant textColors = QVariant(QVariantList(7, QVariant::fromValue(Color::textColor())));
    QVariantList mixedColors = sevenColors;
    // A string and an integer are not colours; the expected list holds the text colour at those
    // places.
    mixedColors[1] = QStringLiteral("blue");
    mixedColors[2] = 17;
    QVariantList mixedExpected = sevenColors;
    mixedExpected[1] = QVariant::fromValue(Color::textColor());
    mixedExpected[2] = QVariant::fromValue(Color::textColor());
    struct Case {
        const char *name;
        QVariantMap document;
        QVariantMap other;
        bool same;
    };
    // Each row pairs a document with another one; "same" asks for an identical thumbnail,
    // otherwise more than 50 pixels must differ.
    const Case cases[] = {
        // Each setting present makes a difference.
        {"check boxes", {{"showCheckBox", true}}, {}, false},
        {"numbers", {{"showNumberLabel", true}}, {}, false},
        {"tree view", {{"selectedView", 1}}, {}, false},
        {"label colours", {{"labelColors", sevenColors}}, {}, false},
        {"two column widths", {{"selectedView", 1}, {"columWidthes", QVariantList{120, 120}}}, {{"selectedView", 1}}, false},
        {"column titles", {{"selectedView", 1}, {"columnTitles", QVariantList{QStringLiteral("Plans")}}},
         {{"selectedView", 1}}, false},
        {"Roman numbering", {{"showNumberLabel", true}, {"documentNumberLabelFormatNumberType", 2}},
         {{"showNumberLabel", true}}, false},
        {"numbering prefix", {{"showNumberLabel", true}, {"documentNumberLabelFormatNumberType", 1},
                              {"documentNumberLabelFormatPrefix", QStringLiteral("No. ")}},
         {{"showNumberLabel", true}}, false},
        // Absent, or of the wrong kind: as absent.
        {"no label colours", {}, {{"labelColors", textColors}}, true},
        {"selectedView 0", {{"selectedView", 0}}, {}, true},
        {"one column width", {{"selectedView", 1}, {"columWidthes", QVariantList{120}}}, {{"selectedView", 1}}, true},
        {"check boxes as text", {{"showCheckBox", QStringLiteral("yes")}}, {}, true},
        {"view as text", {{"selectedView", QStringLiteral("1")}}, {}, true},
        {"rootItems of no items", {{"rootItems", QVariantList{QStringLiteral("Item 1"), 42}}}, {}, true},
        {"rootItems no array", {{"rootItems", QStringLiteral("Item 1")}}, {}, true},
        {"rootItems empty", {{"rootItems", QVariantList{}}}, {}, true},
        {"label colours no array", {{"labelColors", QStringLiteral("red")}}, {}, true},
        {"label colours of no colours", {{"labelColors", mixedColors}}, {{"labelColors", mixedExpected}}, true},
        {"three label colours", {{"labelColors", sevenColors.mid(0, 3)}},
         {{"labelColors", sevenColors.mid(0, 3) + QVariantList(4, QVariant::fromValue(Color::textColor()))}}, true},
        {"column titles no array", {{"selectedView", 1}, {"columnTitles", 5}}, {{"selectedView", 1}}, true},
        // Numbering: the legacy format wins; a type the model refuses gives Arabic numerals.
        {"legacy over selected",
         {{"showNumberLabel", true}, {"documentNumberLabelFormatNumberType", 1}, {"selectedNumberLabelFormat", 2}},
         {{"showNumberLabel", true}}, true},
        {"refused legacy type", {{"showNumberLabel", true}, {"documentNumberLabelFormatNumberType", 99}},
         {{"showNumberLabel", true}}, true},
        {"legacy type as text", {{"showNumberLabel", true}, {"documentNumberLabelFormatNumberType", QStringLiteral("3")}},
         {{"showNumberLabel", true}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both documents hold 30 items and are rewritten under the same names for every row.
        const RecordingHost a = thumbnail(writeLabelledOutline(dir, QStringLiteral("a.plovo"), 30, c.document));
        const RecordingHost b = thumbnail(writeLabelledOutline(dir, QStringLiteral("b.plovo"), 30, c.other));
        ASSERT_TRUE(a.flushed);
        ASSERT_TRUE(b.flushed);
        const qint64 differing = differingPixels(a.pages.first(), b.pages.first(), 0);
        if (c.same)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 50);
    }
}

// Files that are no outline, or that may not be read: no context is made.
TEST_F(Glance, UnreadableFilesDrawNothing)
{
    const QString valid = writeOutline(dir, QStringLiteral("valid.plovo"), 20);
    QFile in(valid);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The valid file's bytes serve for truncation and give the size for the limit cases.
    const QByteArray bytes = in.readAll();
    auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    };
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    const QString fifo = dir.filePath(QStringLiteral("fifo.plovo"));
    // A FIFO under an outline's name; the request must make no context on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char *name;
        QString path;
        quint64 maxBytes;
    };
    const Case cases[] = {
        {"empty", write(QStringLiteral("empty.plovo"), {}), 0},
        {"truncated", write(QStringLiteral("half.plovo"), bytes.left(bytes.size() / 2)), 0},
        {"no archive", lovotest::fixturePath(QStringLiteral("hostile/garbage.plovo")), 0},
        {"another archive",
         write(QStringLiteral("other.plovo"),
               platform::KeyedArchiver::archivedDataWithRootObject(QVariantMap{
                   {QStringLiteral("paths"), QVariantList{QStringLiteral("/a"), QStringLiteral("/b")}},
                   {QStringLiteral("nested"), QVariantMap{{QStringLiteral("depth"), 2}}}})),
         0},
        {"a picture", write(QStringLiteral("picture.plovo"), png), 0},
        {"missing", dir.filePath(QStringLiteral("missing.plovo")), 0},
        {"a folder", dir.path(), 0},
        {"a FIFO", fifo, 0},
        {"above the limit", valid, quint64(bytes.size() - 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingHost host = thumbnail(c.path, TI::PlainNativeDocument, c.maxBytes);
        EXPECT_FALSE(host.flushed);
        EXPECT_EQ(host.contextsMade, 0);
    }
    // A limit equal to the size draws.
    const RecordingHost atLimit = thumbnail(valid, TI::PlainNativeDocument, quint64(bytes.size()));
    EXPECT_TRUE(atLimit.flushed) << "a file of the limit's size is read";
    // The OPML type makes no context, even on a valid outline.
    const RecordingHost otherType = thumbnail(valid, TI::OPML);
    EXPECT_EQ(otherType.contextsMade, 0) << "another content type";
}

// A large outline is read through a mapping; cut short meanwhile, its lost pages read
// as zeros and nothing is drawn from what is left.
TEST_F(Glance, AnOutlineCutShortWhileItIsReadDrawsNothing)
{
    const QString path = writeOutline(dir, QStringLiteral("large.plovo"), 30000, {}, false);
    const qint64 size = QFileInfo(path).size();
    // 2 << 20 is 2097152 bytes, 2 MiB.
    ASSERT_GT(size, 2 << 20) << "large enough to be mapped";
    platform::FileReadSeam seam;
    // Cut to half, to one byte short and to nothing.
    for (const qint64 cutTo : {size / 2, size - 1, qint64(0)}) {
        SCOPED_TRACE(cutTo);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray whole = f.readAll();
            // The hook runs while the file is mapped and shrinks it under the reader.
            seam.whileMapped = [&] { ASSERT_TRUE(QFile(path).resize(cutTo)); };
            // The seam is set for this one request and cleared at once, so later requests read
            // normally.
            platform::setFileReadSeam(&seam);
            const RecordingHost cut = thumbnail(path);
            platform::setFileReadSeam(nullptr);
            EXPECT_FALSE(cut.flushed);
            EXPECT_EQ(cut.contextsMade, 0);
            QFile restore(path);
            // Opening WriteOnly truncates, then the whole content is written back before the next
            // cut.
            ASSERT_TRUE(restore.open(QIODevice::WriteOnly));
            restore.write(whole);
        }
        // The restored file draws again, so the failure came from the cut alone.
        EXPECT_TRUE(thumbnail(path).flushed) << "the whole file draws";
    }
}

// A request off the application's thread, or inside another, draws nothing
// and leaves the running one whole.
TEST_F(Glance, OneRequestAtATimeOnTheApplicationThread)
{
    const QString path = writeOutline(dir, QStringLiteral("a.plovo"), 5);
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
    RecordingHost offThread;
    // A request from a worker thread, not the application's.
    std::thread worker([&] {
        QNQLGenerateThumbnailForURL(instance, &offThread.request, url.constData(), "org.lovo.plovo", nullptr, 256, 256);
    });
    worker.join();
    EXPECT_EQ(offThread.contextsMade, 0);
    EXPECT_FALSE(offThread.flushed);

    // The context hook must be a captureless lambda to convert to a function pointer, so its state
    // is reached through the static s_nested.
    struct Nested {
        RecordingHost outer;
        RecordingHost inner;
        void *instance;
        QByteArray url;
        void *(*make)(void *, double, double);
    } nested{{}, {}, instance, url, nullptr};
    // Keeps the host's own create function so the wrapper can still make the outer context.
    nested.make = nested.outer.functions.createThumbnailContext;
    static Nested *s_nested = nullptr;
    s_nested = &nested;
    // While the outer request creates its context, a second request starts inside it.
    nested.outer.functions.createThumbnailContext = [](void *host, double w, double h) {
        QNQLGenerateThumbnailForURL(s_nested->instance, &s_nested->inner.request, s_nested->url.constData(),
                                    "org.lovo.plovo", nullptr, 256, 256);
        return s_nested->make(host, w, h);
    };
    QNQLGenerateThumbnailForURL(instance, &nested.outer.request, url.constData(), "org.lovo.plovo", nullptr, 256, 256);
    EXPECT_TRUE(nested.outer.flushed);
    EXPECT_EQ(nested.inner.contextsMade, 0);
    EXPECT_FALSE(nested.inner.flushed);
    // Cleared so the static does not point at this test's stack after it ends.
    s_nested = nullptr;

    // And the next request runs.
    EXPECT_TRUE(thumbnail(path).flushed);
}

// A failure inside a request stays inside: the context is released unflushed.
TEST_F(Glance, AFailureReleasesTheContextUnflushed)
{
    const QString path = writeOutline(dir, QStringLiteral("a.plovo"), 50);
    RecordingHost host;
    // A throwing beginPage: the request still returns 0, its one context is released, and nothing
    // is flushed.
    host.functions.beginPage = [](void *, void *) { throw std::runtime_error("the page cannot begin"); };
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
    EXPECT_EQ(QNQLGeneratePreviewForURL(instance, &host.request, url.constData(), "org.lovo.plovo", nullptr), 0);
    EXPECT_EQ(host.contextsMade, 1);
    EXPECT_EQ(host.contextsReleased, 1);
    EXPECT_FALSE(host.flushed);
    EXPECT_TRUE(thumbnail(path).flushed) << "the next request runs";
}

// Images the program lacks are looked for in the module's own image folder,
// read anew each time.
TEST_F(Glance, ImagesComeAlsoFromTheModulesFolder)
{
    // The last search path is the module's own image folder.
    const QString folder = NSImagePrivateCategories::imageSearchPaths().last();
    ASSERT_TRUE(folder.endsWith(QStringLiteral("/images")));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/glanceOnly.png");
    QImage opaque(4, 4, QImage::Format_RGB32);
    opaque.fill(Qt::blue);
    ASSERT_TRUE(opaque.save(file));
    const platform::Image found = NSImagePrivateCategories::UIImageNamed(QStringLiteral("glanceOnly"));
    EXPECT_FALSE(found.isNull());
    // The file is saved without alpha, yet the loaded bitmap has an alpha channel.
    EXPECT_TRUE(found.bitmapForDevicePixelRatio(1).hasAlphaChannel());
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Overwriting the file with red and loading again shows the image is not kept from the first
    // read.
    ASSERT_TRUE(red.save(file));
    EXPECT_EQ(NSImagePrivateCategories::UIImageNamed(QStringLiteral("glanceOnly")).bitmapForDevicePixelRatio(1).pixelColor(1, 1),
              QColor(Qt::red))
        << "read anew";
    QFile::remove(file);
    // A name found nowhere gives a null image.
    EXPECT_TRUE(NSImagePrivateCategories::UIImageNamed(QStringLiteral("glanceNowhere")).isNull());
}

// Laying out only what the first pages need (a thumbnail draws page 1, a
// preview the first 41) draws those pages as the full layout does, and knows
// as it does whether more pages follow: on outlines whose titles wrap across
// a page's end, with notes, deep levels, numbers and check boxes, in both
// views.
TEST_F(Glance, TheFirstPagesAloneAreDrawnAsInTheFullLayout)
{
    using Decorate = std::function<void(QNDataSource &, const QNNodeRef &, int)>;
    const Decorate plain = [](QNDataSource &, const QNNodeRef &, int) {};
    const Decorate notesAndChecks = [](QNDataSource &dataSource, const QNNodeRef &item, int seed) {
        // Even seeds get a two-line note, shown unless the seed is a multiple of 10; multiples of
        // 3 are checked and multiples of 11 expand in outline style.
        if (seed % 2 == 0) {
            item->setDataForKey(wordsOf(seed + 3, 40) + QStringLiteral("\n") + wordsOf(seed + 4, 90),
                                QStringLiteral("note"));
            item->setDataForKey(seed % 10 != 0, QStringLiteral("showNote"));
        }
        if (seed % 3 == 0)
            dataSource.setCheckStateByItem(true, item);
        if (seed % 11 == 0)
            item->setExpandWithOutlineStyle(true);
    };
    auto longTitles = [](QNDataSource &dataSource, const QNNodeRef &item, int seed) {
        // Titles run from 60 to 459 characters; seed 7 gives 60 + 259 = 319 and, being a multiple
        // of 7, a second line.
        QString title = wordsOf(seed, 60 + (seed * 37) % 400);
        if (seed % 7 == 0)
            title += QStringLiteral("\n") + wordsOf(seed + 1, 30);
        item->setDataForKey(title, QStringLiteral("title"));
        if (seed % 5 == 0)
            dataSource.setLabelByItems(seed % 8, {item});
    };
    struct Case {
        const char *name;
        QVariantMap keys;
        int depth, fanOut, leaves;
        Decorate decorate;
    };
    // Depth 9, fan-out 2 and 2 leaves make 2 + 4 + ... + 256 = 510 inner items and 512 leaves,
    // 1022 in all.
    const Case cases[] = {
        {"wrapping titles, list", {}, 1, 0, 160, longTitles},
        {"notes and check boxes, list", {{"showCheckBox", true}}, 2, 12, 15, notesAndChecks},
        {"deep levels numbered with ancestors, list",
         {{"showNumberLabel", true}, {"documentNumberLabelFormatNumberType", 1},
          {"documentNumberLabelFormatShowAncestorNumber", true}, {"documentNumberLabelFormatSeparator", QStringLiteral(".")}},
         9, 2, 2, plain},
        {"deep levels numbered, tree", {{"selectedView", 1}, {"showNumberLabel", true}}, 6, 2, 40, plain},
        {"wrapping titles, notes, Roman numbers and check boxes, tree",
         {{"selectedView", 1}, {"showCheckBox", true}, {"showNumberLabel", true},
          {"documentNumberLabelFormatNumberType", 2}},
         3, 4, 60,
         [&](QNDataSource &dataSource, const QNNodeRef &item, int seed) {
             longTitles(dataSource, item, seed);
             notesAndChecks(dataSource, item, seed);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeOutlineWith(dir, QStringLiteral("first-pages.plovo"), [&](QNDataSource &dataSource) {
            // Seeds start at 1 for every case, so each document is built the same way on every
            // run.
            int seed = 1;
            addBranch(dataSource, dataSource.rootItem(), c.depth, c.fanOut, c.leaves, seed, c.decorate);
            // The case's keys are stored as document settings.
            for (auto it = c.keys.begin(); it != c.keys.end(); ++it)
                dataSource.setObjectValueForKey(it.value(), it.key());
        });
        FirstPages full(path, 0);
        // At least 6 pages, so layouts of 1 and 3 pages stop well short of the end.
        ASSERT_GE(full.pageCount, 6) << "the outline reaches well below the first pages";
        for (const std::int64_t pages : {1, 3}) {
            SCOPED_TRACE(pages);
            FirstPages first(path, pages);
            // hasQueuedItems shows the rows past the first pages were left unmeasured.
            EXPECT_TRUE(first.objects.manager->contentView()->hasQueuedItems())
                << "rows below the first pages are left unmeasured";
            // The page count exceeds the pages laid out, so the generator knows more pages follow.
            EXPECT_GT(first.pageCount, pages) << "more pages follow";
            for (std::int64_t p = 1; p <= pages; ++p)
                EXPECT_EQ(differingPixels(first.page(p), full.page(p), 0), 0) << "page " << p;
        }
    }

    // An outline that ends within what is measured has its exact pages.
    const QString shortOutline = writeOutline(dir, QStringLiteral("short.plovo"), 70);
    FirstPages full(shortOutline, 0);
    FirstPages first(shortOutline, 1);
    // 70 items end within what one page's layout measures, so the count is exact and nothing is
    // queued.
    EXPECT_EQ(first.pageCount, full.pageCount);
    EXPECT_FALSE(first.objects.manager->contentView()->hasQueuedItems());
    EXPECT_EQ(differingPixels(first.page(1), full.page(1), 0), 0);
}

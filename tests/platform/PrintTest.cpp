/*
 * Tests PrintInfo's paper size, orientation, imageable bounds and scaling factor, and
 * PrintOperation's output to PDF buffers, paged devices, images and recording paint devices.
 * PagesView is a printable view of stacked square pages that records each rectangle it draws,
 * where that rectangle lands on the device, and whether a current operation was visible while
 * drawing. smallPaper gives 200 × 300 paper with four different margins and the header and footer
 * off, so positions on the output can be traced back to a single margin. mediaBoxes and
 * pageObjects read the PDF text, and isBlack tests a pixel for darkness.
 */
#include "platform/core/Clock.h"
#include "platform/print/PrintInfo.h"
#include "platform/print/PrintOperation.h"
#include "platform/settings/UserDefaults.h"
#include "tests/support/RecordingPaintDevice.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <memory>

using namespace platform;

namespace {

// A view of stacked pages of a given size; each page fills its rectangle
// with black and writes "page n" at its top left. It may also paint past its
// rectangle, which the operation must clip away.
class PagesView : public PrintableView {
public:
    // The pages stack downward, so three 100-point pages give bounds of 100 × 300.
    QRectF bounds() const override { return {0, 0, pageSize.width(), pageSize.height() * double(pages)}; }
    // Returning false leaves pagination to the operation, which then tiles the bounds itself, as
    // the tiling test shows.
    bool knowsPageRange(Range &range) override
    {
        if (!paginates)
            return false;
        range = Range(1, pages);
        return true;
    }
    QRectF rectForPage(qint64 page) override
    {
        // Pages are numbered from 1. Page 2 is the band from y 100 to y 200.
        return {0, pageSize.height() * double(page - 1), pageSize.width(), pageSize.height()};
    }
    void drawRect(QPainter &painter, const QRectF &rect) override
    {
        drawnRects.append(rect);
        // combinedTransform maps the rectangle's corner to where it lands on the device after the
        // operation's margin and resolution transforms.
        deviceOrigins.append(painter.combinedTransform().map(rect.topLeft()));
        // Stays true only if every drawRect call found a running operation.
        sawOperation = sawOperation && PrintOperation::currentOperation() != nullptr;
        // With overdraw the fill spreads 50 points past the rectangle, so only the operation's
        // clipping can keep it inside the page.
        painter.fillRect(overdraw ? rect.adjusted(-50, -50, 50, 50) : rect, Qt::black);
        // The label's page number comes from the rectangle's top: a top of 200 gives 200 / 100 + 1
        // = 3.
        painter.drawText(rect.topLeft() + QPointF(2, 12),
                         QStringLiteral("page %1").arg(qint64(rect.top() / pageSize.height()) + 1));
    }
    QString printJobTitle() const override { return title; }

    QSizeF pageSize{100, 100};
    qint64 pages = 3;
    bool paginates = true;
    bool overdraw = false;
    QString title = QStringLiteral("Groceries");
    QList<QRectF> drawnRects;
    QList<QPointF> deviceOrigins;
    bool sawOperation = true;
};

PrintInfo smallPaper()
{
    PrintInfo info;
    info.setPaperSize(QSizeF(200, 300));
    info.setLeftMargin(20);
    info.setRightMargin(30);
    info.setTopMargin(40);
    info.setBottomMargin(50);
    // With the header and footer off, only page content is drawn, so margin checks see nothing but
    // the page.
    info.dictionary().insert(PrintHeaderAndFooterKey, false);
    return info;
}

QList<QRectF> mediaBoxes(const QByteArray &pdf)
{
    QList<QRectF> boxes;
    // Captures the four numbers of each /MediaBox array, which are read as the lower-left and
    // upper-right corners.
    static const QRegularExpression box(
        QStringLiteral(R"(/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])"));
    for (auto it = box.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const auto m = it.next();
        boxes.append(QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    }
    return boxes;
}

qsizetype pageObjects(const QByteArray &pdf)
{
    // The lookahead rejects "/Type /Pages", the page tree node, so only individual page objects
    // are counted.
    static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page(?![s\w]))"));
    qsizetype count = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++count;
    return count;
}

bool isBlack(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 60;
}

} // namespace

TEST(PrintInfoTest, DefaultsAndOrientation)
{
    // PrintInfo takes its header-and-footer default from the standard user defaults when it is
    // constructed, so each construction below sees the value set just before it.
    TemporaryStandardUserDefaults defaults;
    UserDefaults::standardUserDefaults().setBoolForKey(true, PrintHeaderAndFooterKey);
    PrintInfo info;
    EXPECT_EQ(info.paperSize(), PrintInfo::localeDefaultPaperSize());
    EXPECT_EQ(info.scalingFactor(), 1.0);
    EXPECT_EQ(info.dictionary().value(PrintScalingFactorKey).toDouble(), 1.0);
    EXPECT_TRUE(info.printsHeaderAndFooter());
    EXPECT_EQ(info.jobDisposition(), PrintSpoolJob);

    UserDefaults::standardUserDefaults().setBoolForKey(false, PrintHeaderAndFooterKey);
    EXPECT_FALSE(PrintInfo().printsHeaderAndFooter());

    info.setPaperSize(QSizeF(612, 792));
    // Landscape swaps 612 × 792 to 792 × 612. Setting landscape again keeps it, and paper wider
    // than tall reads as landscape.
    info.setOrientation(PrintInfo::Orientation::Landscape);
    EXPECT_EQ(info.paperSize(), QSizeF(792, 612));
    info.setOrientation(PrintInfo::Orientation::Landscape);
    EXPECT_EQ(info.paperSize(), QSizeF(792, 612));
    info.setPaperSize(QSizeF(300, 200));
    EXPECT_EQ(info.orientation(), PrintInfo::Orientation::Landscape);
}

TEST(PrintInfoTest, ImageableBoundsAreAPrintersAreaElseTheInsetPaper)
{
    PrintInfo info;
    info.setPaperSize(QSizeF(612, 792));
    // Without a printer area, the paper is inset by 18 points on each side: 612 − 36 = 576 and 792
    // − 36 = 756.
    EXPECT_EQ(info.imageablePageBounds(), QRectF(18, 18, 576, 756));
    // y counts from the paper's bottom edge: a printer that cannot print the
    // bottom 30 points reports y 30.
    info.setPrinterImageableArea(QRectF(12, 30, 588, 750));
    EXPECT_EQ(info.imageablePageBounds(), QRectF(12, 30, 588, 750));
    info.setPrinterImageableArea(std::nullopt);
    info.setPaperSize(QSizeF(20, 20));
    // A 20-point sheet cannot hold two 18-point insets, so the bounds are null.
    EXPECT_TRUE(info.imageablePageBounds().isNull());
}

// A printer's page layout: its minimum margins leave the imageable area, y
// from the paper's bottom, on the oriented paper.
TEST(PrintInfoTest, ImageableAreaOfAPrintersPageLayout)
{
    const QPageSize letter(QSizeF(612, 792), QPageSize::Point, QString(), QPageSize::ExactMatch);
    const QMarginsF unprintable(10, 20, 30, 40); // left, top, right, bottom
    const QPageLayout portrait(letter, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point, unprintable);
    // Portrait keeps x at the left margin 10 and y at the bottom margin 40, with width 612 − 10 −
    // 30 = 572 and height 792 − 20 − 40 = 732. Landscape uses 792 × 612: 752 × 552.
    EXPECT_EQ(PrintInfo::imageableAreaOfPageLayout(portrait), QRectF(10, 40, 572, 732));
    const QPageLayout landscape(letter, QPageLayout::Landscape, QMarginsF(), QPageLayout::Point, unprintable);
    EXPECT_EQ(PrintInfo::imageableAreaOfPageLayout(landscape), QRectF(10, 40, 752, 552));
    const QPageLayout none(QPageSize(QSizeF(30, 30), QPageSize::Point, QString(), QPageSize::ExactMatch),
                           QPageLayout::Portrait, QMarginsF(), QPageLayout::Point, QMarginsF(20, 20, 20, 20));
    // Margins of 40 in each direction on a 30-point sheet leave no area, which is reported as
    // null.
    EXPECT_TRUE(PrintInfo::imageableAreaOfPageLayout(none).isNull());
}

TEST(PrintInfoTest, UnusableScalingFactorsCountAsOne)
{
    // A missing value, zero, a negative value, NaN, infinity and a non-number all fall back to 1.
    // An integer 2 still reads as 2.0.
    const struct {
        QVariant stored;
        double expected;
    } cases[] = {
        {QVariant(), 1.0},
        {QVariant(0.5), 0.5},
        {QVariant(2), 2.0},
        {QVariant(0.0), 1.0},
        {QVariant(-0.5), 1.0},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), 1.0},
        {QVariant(std::numeric_limits<double>::infinity()), 1.0},
        {QVariant(QStringLiteral("abc")), 1.0},
    };
    for (const auto &c : cases) {
        PrintInfo info;
        if (c.stored.isValid())
            info.dictionary().insert(PrintScalingFactorKey, c.stored);
        else
            info.dictionary().remove(PrintScalingFactorKey);
        EXPECT_EQ(info.scalingFactor(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST(PrintOperationTest, PdfHasOnePageOfThePaperSizePerViewPage)
{
    // Runs once on portrait paper and once on paper wider than tall, so the media box must follow
    // the paper, not a fixed size.
    for (const QSizeF paper : {QSizeF(612, 792), QSizeF(842, 595)}) {
        PagesView view;
        PrintInfo info = smallPaper();
        info.setPaperSize(paper);
        QBuffer buffer;
        PrintOperation operation(view, info);
        ASSERT_TRUE(operation.runWithPdfDevice(&buffer));
        const QByteArray pdf = buffer.data();
        EXPECT_TRUE(pdf.startsWith("%PDF"));
        // Three page objects, one per view page, each with a media box within half a point of the
        // paper size.
        EXPECT_EQ(pageObjects(pdf), 3);
        const QList<QRectF> boxes = mediaBoxes(pdf);
        ASSERT_EQ(boxes.size(), 3);
        for (const QRectF &box : boxes) {
            EXPECT_NEAR(box.width(), paper.width(), 0.5);
            EXPECT_NEAR(box.height(), paper.height(), 0.5);
        }
        EXPECT_EQ(view.drawnRects.size(), 3);
        // The current operation is cleared once the run returns.
        EXPECT_EQ(PrintOperation::currentOperation(), nullptr);
    }
}

TEST(PrintOperationTest, PagedDevicesOfAnyResolutionGetPaperPoints)
{
    PagesView view;
    view.pages = 2;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        PrintOperation operation(view, smallPaper());
        // The block ends the operation and the writer before the buffer is read.
        ASSERT_TRUE(operation.runWithPagedDevice(&writer));
    }
    EXPECT_EQ(pageObjects(buffer.data()), 2);
    for (const QRectF &box : mediaBoxes(buffer.data()))
        EXPECT_EQ(box.size().toSize(), QSize(200, 300));
    ASSERT_EQ(view.deviceOrigins.size(), 2);
    for (const QPointF &origin : view.deviceOrigins) {
        // At 300 dpi the left margin of 20 points is 20 × 300 / 72 ≈ 83.3 device pixels, and the
        // top margin of 40 is ≈ 166.7.
        EXPECT_NEAR(origin.x(), 20 * 300 / 72.0, 1e-6);
        EXPECT_NEAR(origin.y(), 40 * 300 / 72.0, 1e-6);
    }
}

// A PDF has no unprintable edge: the page header and footer are kept off the
// sheet's edge in the sheet inset by half of each margin, whatever the writer's
// resolution (y counts from the bottom edge).
TEST(PrintOperationTest, PdfImageableBoundsAreTheSheetInsetByHalfEachMargin)
{
    for (const int resolution : {72, 300}) {
        SCOPED_TRACE(resolution);
        PagesView view;
        view.pages = 1;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(resolution);
        PrintOperation operation(view, smallPaper()); // 200 x 300, margins left 20, right 30, top 40, bottom 50
        ASSERT_TRUE(operation.runWithPagedDevice(&writer));
        // Half of each margin gives x 10 and y 25 (half the bottom 50), width 200 − 10 − 15 = 175
        // and height 300 − 20 − 25 = 255.
        EXPECT_EQ(operation.printInfo().imageablePageBounds(), QRectF(10, 25, 175, 255));
    }
    PagesView view;
    QBuffer buffer;
    PrintOperation operation(view, smallPaper());
    ASSERT_TRUE(operation.runWithPdfDevice(&buffer));
    EXPECT_EQ(operation.printInfo().imageablePageBounds(), QRectF(10, 25, 175, 255));
}

TEST(PrintOperationTest, NothingToPrintWritesNoPdf)
{
    PagesView view;
    view.pages = 0;
    QBuffer buffer;
    PrintOperation operation(view, smallPaper());
    // With zero pages the run reports failure, writes no bytes, and never calls drawRect.
    EXPECT_FALSE(operation.runWithPdfDevice(&buffer));
    EXPECT_TRUE(buffer.data().isEmpty());
    EXPECT_TRUE(view.drawnRects.isEmpty());

    // A device that cannot be written is a failure, not a silent success.
    view.pages = 1;
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // The same operation is reused with one page, and the read-only buffer alone makes it fail.
    EXPECT_FALSE(operation.runWithPdfDevice(&readOnly));
}

TEST(PrintOperationTest, PagesAreDrawnAtTheMarginsClippedToTheirRectangle)
{
    PagesView view;
    view.overdraw = true;
    PrintOperation operation(view, smallPaper());
    // Images come out at paper size in points, and 2835 dots per meter is about 72 dpi.
    const QList<QImage> images = operation.runWithImages();
    ASSERT_EQ(images.size(), 3);
    for (const QImage &image : images) {
        EXPECT_EQ(image.size(), QSize(200, 300));
        EXPECT_EQ(image.dotsPerMeterX(), 2835);
        // Page content spans x 20..120 and y 40..140; around it the paper stays white.
        EXPECT_TRUE(isBlack(image, 20, 140 - 1));
        EXPECT_TRUE(isBlack(image, 119, 40));
        EXPECT_FALSE(isBlack(image, 19, 60));
        EXPECT_FALSE(isBlack(image, 121, 60));
        EXPECT_FALSE(isBlack(image, 60, 39));
        EXPECT_FALSE(isBlack(image, 60, 141));
    }
    EXPECT_EQ(view.drawnRects, (QList<QRectF>{{0, 0, 100, 100}, {0, 100, 100, 100}, {0, 200, 100, 100}}));
    EXPECT_TRUE(view.sawOperation);
}

TEST(PrintOperationTest, CentringPlacesThePageAndScalingIsLeftToTheView)
{
    const struct {
        double scaling;
        bool horizontal;
        bool vertical;
        QRect expected; // black area on the paper
    } cases[] = {
        {1.0, true, false, QRect(45, 40, 100, 100)},  // free width 50: 25 each side
        {1.0, false, true, QRect(20, 95, 100, 100)},  // free height 110
        {0.5, false, false, QRect(20, 40, 100, 100)},
        {0.5, true, true, QRect(45, 95, 100, 100)},
        {-3.0, false, false, QRect(20, 40, 100, 100)},
    };
    for (const auto &c : cases) {
        PagesView view;
        view.pages = 1;
        PrintInfo info = smallPaper();
        info.setScalingFactor(c.scaling);
        info.setHorizontallyCentered(c.horizontal);
        info.setVerticallyCentered(c.vertical);
        PrintOperation operation(view, info);
        const QList<QImage> images = operation.runWithImages();
        ASSERT_EQ(images.size(), 1);
        const QImage &image = images.first();
        const QRect r = c.expected;
        SCOPED_TRACE(c.scaling);
        EXPECT_TRUE(isBlack(image, r.left() + 1, r.top() + 1));
        EXPECT_TRUE(isBlack(image, r.right() - 1, r.bottom() - 1));
        EXPECT_FALSE(isBlack(image, r.left() - 2, r.top() + 5));
        EXPECT_FALSE(isBlack(image, r.right() + 2, r.top() + 5));
        EXPECT_FALSE(isBlack(image, r.left() + 5, r.top() - 2));
        EXPECT_FALSE(isBlack(image, r.left() + 5, r.bottom() + 2));
    }
}

TEST(PrintOperationTest, ViewsWithoutPageRangeAreTiledAcrossThenDown)
{
    PagesView view;
    view.paginates = false;
    view.pageSize = QSizeF(250, 100); // bounds 250 x 300; printable area 150 x 210
    PrintOperation operation(view, smallPaper());
    // A printable area of 150 × 210 over bounds of 250 × 300 needs 2 columns and 2 rows. Numbering
    // runs across, then down, and the last tiles are cut to what remains: 100 wide and 90 tall.
    EXPECT_EQ(operation.pageRange(), Range(1, 4));
    EXPECT_EQ(operation.rectForPage(1), QRectF(0, 0, 150, 210));
    EXPECT_EQ(operation.rectForPage(2), QRectF(150, 0, 100, 210));
    EXPECT_EQ(operation.rectForPage(3), QRectF(0, 210, 150, 90));
    // A page beyond the range gets an empty rectangle.
    EXPECT_EQ(operation.rectForPage(5), QRectF());
    EXPECT_EQ(operation.runWithImages().size(), 4);

    // An infinite width gives no page count and no images.
    view.pageSize = QSizeF(std::numeric_limits<double>::infinity(), 10);
    EXPECT_EQ(operation.pageCount(), 0);
    EXPECT_TRUE(operation.runWithImages().isEmpty());
}

TEST(PrintOperationTest, DefaultHeaderAndFooterInTheMargins)
{
    ManualClock clock(60.0 * 60 * 24 * 365 * 25); // some day in 2025
    // The header's date comes from the clock set here, which is cleared after the run.
    Clock::setCurrent(&clock);
    PagesView view;
    view.pages = 2;
    PrintInfo info = smallPaper();
    info.setPaperSize(QSizeF(400, 300));
    info.dictionary().insert(PrintHeaderAndFooterKey, true);
    // The border's painter is scaled by the factor; the default border undoes it.
    info.setScalingFactor(0.5);
    PrintOperation operation(view, info);

    QList<std::shared_ptr<lovotest::RecordingPaintDevice>> devices;
    // The factory is called once per page and returns the device for that page. The recorded
    // devices stay alive in the list.
    ASSERT_TRUE(operation.runWithPaintDevices([&](qint64) {
        devices.append(std::make_shared<lovotest::RecordingPaintDevice>(QSize(400, 300)));
        return devices.last().get();
    }));
    Clock::setCurrent(nullptr);
    ASSERT_EQ(devices.size(), 2);
    for (qsizetype i = 0; i < devices.size(); ++i) {
        QStringList header, footer, content;
        for (const auto &op : devices[i]->operations()) {
            if (op.kind != lovotest::RecordingPaintDevice::Operation::Kind::Text)
                continue;
            const QPointF at = op.transform.map(op.rect.topLeft()); // the baseline start
            // Text is sorted by baseline: above the top margin of 40 is header, and below 300 − 50
            // = 250 is footer.
            if (at.y() < 40) {
                header.append(op.text);
            } else if (at.y() > 250) {
                footer.append(op.text);
            } else {
                content.append(op.text);
            }
            if (op.text.startsWith(QLatin1String("Page"))) {
                EXPECT_GT(at.x(), 300) << "the page number stands at the right";
            }
            if (op.text == QLatin1String("Groceries")) {
                EXPECT_EQ(at.x(), 20) << "the job title starts at the left margin";
            }
        }
        EXPECT_TRUE(header.join(QLatin1Char(' ')).contains(QLatin1String("Groceries")));
        EXPECT_TRUE(header.join(QLatin1Char(' ')).contains(QLatin1String("25"))) << header.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(footer.join(QLatin1Char(' ')), QStringLiteral("Page %1").arg(i + 1));
        EXPECT_EQ(content.join(QLatin1Char(' ')), QStringLiteral("page %1").arg(i + 1));
    }

    // Without NSPrintHeaderAndFooter only the content is drawn.
    info.dictionary().insert(PrintHeaderAndFooterKey, false);
    PrintOperation quiet(view, info);
    lovotest::RecordingPaintDevice device(QSize(400, 300));
    // Only page 1 gets a device, and every text drawn on it must be the page label.
    ASSERT_TRUE(quiet.runWithPaintDevices([&](qint64 page) { return page == 1 ? &device : nullptr; }));
    for (const auto &op : device.operations()) {
        if (op.kind == lovotest::RecordingPaintDevice::Operation::Kind::Text) {
            EXPECT_EQ(op.text, QStringLiteral("page 1"));
        }
    }
}

TEST(PrintOperationTest, DefaultHeaderAndFooterNeedARunningOperation)
{
    PagesView view;
    // Outside a running operation the default header and footer are empty.
    EXPECT_EQ(view.defaultPageHeader().length(), 0);
    EXPECT_EQ(view.defaultPageFooter().length(), 0);
    view.title.clear();
    PrintOperation operation(view, smallPaper());
    // An empty view title falls back to "Untitled", and setJobTitle overrides whatever the view
    // reports.
    EXPECT_EQ(operation.jobTitle(), QStringLiteral("Untitled"));
    operation.setJobTitle(QStringLiteral("Plans"));
    EXPECT_EQ(operation.jobTitle(), QStringLiteral("Plans"));
}

// A job takes its time once: copies printed across a minute read alike.
TEST(PrintOperationTest, EveryPageOfAJobShowsTheTimeItBegan)
{
    class SlowView : public PagesView {
    public:
        void drawPageBorderWithSize(QPainter &painter, QSizeF size) override
        {
            headers << defaultPageHeader().string();
            // Each border moves the clock on by 61 seconds, so headers read per page would differ.
            clock->advance(61);
            PagesView::drawPageBorderWithSize(painter, size);
        }
        ManualClock *clock = nullptr;
        QStringList headers;
    };
    ManualClock clock(8e8);
    Clock::setCurrent(&clock);
    SlowView view;
    view.clock = &clock;
    PrintOperation operation(view, smallPaper());
    // Two copies of three pages give six images.
    operation.setCopies(2, false);
    EXPECT_EQ(operation.runWithImages().size(), 6);
    Clock::setCurrent(nullptr);
    ASSERT_EQ(view.headers.size(), 6);
    for (const QString &header : view.headers)
        EXPECT_EQ(header.toStdString(), view.headers.first().toStdString());
}

TEST(PrintOperationTest, DefaultBorderTextsStayInTheirMarginBands)
{
    // Margins thinner than a line: descenders would run into the page.
    PagesView view;
    view.pages = 1;
    view.pageSize = QSizeF(10, 10);
    // A long run of "g" has descenders and is wide enough to reach the right margin.
    view.title = QStringLiteral("gggggggggggggggggggggggggggggggggggggggggggggggggggggggggg");
    PrintInfo info = smallPaper();
    info.setTopMargin(6);
    info.setBottomMargin(6);
    info.dictionary().insert(PrintHeaderAndFooterKey, true);
    PrintOperation operation(view, info);
    const QList<QImage> images = operation.runWithImages();
    ASSERT_EQ(images.size(), 1);
    const QImage &image = images.first();
    int inBand = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The content page lies at x 20 to 30, outside this band, so any dark pixel here must fall
        // in the 6-point top band or at y 294 and below.
        for (int x = 40; x < 170; ++x) {
            if (qGray(image.pixel(x, y)) > 200)
                continue;
            EXPECT_TRUE(y < 6 || y >= 294) << x << "," << y;
            if (y < 6)
                ++inBand;
        }
    }
    EXPECT_GT(inBand, 0) << "the header is drawn";
    // Beyond the right margin nothing is drawn either.
    for (int y = 0; y < 6; ++y)
        EXPECT_GT(qGray(image.pixel(175, y)), 200);
}

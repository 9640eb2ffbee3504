/*
 * Renders outlines through PrintOperation and checks the result three ways. Images at 72 dpi give
 * pixel positions and colours, RecordingPaintDevice gives where each text piece lands, and the PDF
 * bytes give page objects and boxes. Each test uses build to create the assistant, view manager
 * and reflected print info, optionally configuring the assistant first. It then renders images
 * with renderPages or collects per-page text with recordPages. Positions are compared in paper
 * points against the print info's margins, mostly with half a point of tolerance.
 */
#include "PrintTestSupport.h"

#include "platform/settings/UserDefaults.h"
#include "tests/support/RecordingPaintDevice.h"

#include <QBuffer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace printtest;
using lovotest::RecordingPaintDevice;
using platform::PrintInfo;

namespace {

struct Built {
    std::shared_ptr<QNPrintAssistant> assistant;
    std::unique_ptr<QNPrintableViewManager> manager;
    PrintInfo info;
};

// configure runs before the manager is created, so the manager sees the configured assistant. The
// content view exists only once the manager does, and the info is reflected last so it carries the
// assistant's options.
Built build(Outline &outline, bool tree, const PrintInfo &paperInfo,
            const std::function<void(QNPrintAssistant &)> &configure = {})
{
    celltest::ensureRowImages();
    Built b;
    b.assistant = assistantFor(outline, tree);
    if (configure)
        configure(*b.assistant);
    b.manager = std::make_unique<QNPrintableViewManager>(paperInfo, b.assistant);
    b.assistant->setContentView(b.manager->contentView());
    b.info = reflected(*b.assistant, paperInfo);
    return b;
}

// Text drawn on one page: where each piece starts, in paper points.
struct Placed {
    QString text;
    QPointF at;
    double width;
};

// Each call of the page callback creates a fresh device the size of the paper, and the shared
// pointers keep every device alive after the run so its operations can be read. Only text
// operations are kept, with their rectangle's top-left and width mapped through the recorded
// transform into paper points.
QList<QList<Placed>> recordPages(Built &b)
{
    QList<std::shared_ptr<RecordingPaintDevice>> devices;
    platform::PrintOperation operation(*b.manager->viewInPrinting(), b.info);
    const QSize size(qCeil(b.info.paperSize().width()), qCeil(b.info.paperSize().height()));
    EXPECT_TRUE(operation.runWithPaintDevices([&](qint64) {
        devices.append(std::make_shared<RecordingPaintDevice>(size));
        return devices.last().get();
    }));
    QList<QList<Placed>> pages;
    for (const auto &device : devices) {
        QList<Placed> texts;
        for (const RecordingPaintDevice::Operation &op : device->operations())
            if (op.kind == RecordingPaintDevice::Operation::Kind::Text)
                texts.append({op.text, op.transform.map(op.rect.topLeft()),
                              op.transform.mapRect(op.rect).width()});
        pages.append(texts);
    }
    return pages;
}

// Below mid-grey, 128 of 255.
bool isDark(QRgb pixel)
{
    return qGray(pixel) < 128;
}

} // namespace

// Pages as images at 72 dpi: paper size, white paper, the title row's line
// 17 to 18 points below the content's top, caps and titles in the content.
TEST(PrintRender, PagesAsImagesShowTitleRowAndRows)
{
    Outline outline(QStringLiteral("Groceries+{Milk,Bread,Eggs},Work+{Report,Mail*{Alice,Bob}},Holiday"));
    outline["Work"]->setDataForKey(2, QStringLiteral("label"));
    Built b = build(outline, true, paper(595, 842, 36), [](QNPrintAssistant &a) {
        a.setTreeViewColumnTitles(QVariantList{QStringLiteral("Area"), QStringLiteral("Task")});
        a.setPrintViewHeader(true);
        a.setLabelColors(QList<platform::Color>(7, platform::Color::colorWithCalibratedRed(0.9, 0.1, 0.1)));
    });
    const QList<QImage> pages = renderPages(*b.manager, b.info);
    ASSERT_EQ(pages.size(), 1);
    const QImage &page = pages[0];
    savePage(page, QStringLiteral("tree-title-row"));
    EXPECT_EQ(page.size(), QSize(595, 842));
    EXPECT_EQ(page.pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(590, 300), qRgb(255, 255, 255));

    const double top = b.info.topMargin();
    const double left = b.info.leftMargin();
    // The title row's line is expected to be one point thick, 17 points below the top margin: that
    // row must be dark and the rows above and below it must not. x sits 3 points inside the right
    // end of the printed frame.
    const int lineY = int(top) + 17;
    const int x = int(left + b.manager->printableView()->frameToPrint().width() - 3);
    EXPECT_TRUE(isDark(page.pixel(x, lineY))) << "the line covers y 17 to 18";
    EXPECT_FALSE(isDark(page.pixel(x, lineY - 1)));
    EXPECT_FALSE(isDark(page.pixel(x, lineY + 1)));

    // Colour printing: the labelled item's cap is red.
    bool red = false;
    // Scans from the line down to y 300, across the 30 points right of the left margin. A pixel
    // counts as red when red is above 180 and green below 90. All seven label colours are the same
    // red, so label 2 draws red whichever slot it uses.
    for (int y = lineY; y < 300 && !red; ++y)
        for (int px = int(left); px < int(left) + 30 && !red; ++px) {
            const QColor c = page.pixelColor(px, y);
            red = c.red() > 180 && c.green() < 90;
        }
    EXPECT_TRUE(red);
}

// Black-and-white printing leaves no colour on the page.
TEST(PrintRender, MonochromePagesHaveNoColour)
{
    Outline outline(QStringLiteral("Groceries+{Milk,Bread},Work*{Report,Mail},Holiday"));
    outline["Work"]->setDataForKey(2, QStringLiteral("label"));
    outline["Milk"]->setDataForKey(5, QStringLiteral("label"));
    // Runs both tree and list views. The blue text colour and the red label colours, with
    // label-coloured text on, would leave colour on the page if monochrome were ignored.
    for (bool tree : {true, false}) {
        Built b = build(outline, tree, paper(), [](QNPrintAssistant &a) {
            a.setIsMonochrome(true);
            a.setTextColor(platform::Color::colorWithCalibratedRed(0, 0, 1));
            a.setLabelColors(QList<platform::Color>(7, platform::Color::colorWithCalibratedRed(0.9, 0.1, 0.1)));
            a.setDrawTextWithLabelColor(true);
        });
        const QList<QImage> pages = renderPages(*b.manager, b.info);
        ASSERT_EQ(pages.size(), 1);
        savePage(pages[0], tree ? QStringLiteral("mono-tree") : QStringLiteral("mono-list"));
        int coloured = 0;
        int dark = 0;
        for (int y = 0; y < pages[0].height(); ++y)
            for (int x = 0; x < pages[0].width(); ++x) {
                const QColor c = pages[0].pixelColor(x, y);
                // A pixel counts as coloured when any two of its channels differ by more than 8,
                // so a grey of any shade passes.
                coloured += std::max({std::abs(c.red() - c.green()), std::abs(c.green() - c.blue()),
                                      std::abs(c.red() - c.blue())}) > 8;
                // Pixels darker than 100 show that the page is not blank.
                dark += qGray(c.rgb()) < 100;
            }
        EXPECT_EQ(coloured, 0) << (tree ? "tree" : "list");
        EXPECT_GT(dark, 100) << "something was printed";
    }
}

// Through the recording device: every title lands on exactly one page, whole,
// inside the content area; the header and footer lie in the margins and the
// footer numbers its page.
TEST(PrintRender, TitlesLandOnePerPageInsideTheContentArea)
{
    Outline outline;
    for (int i = 0; i < 120; ++i)
        outline.add(outline.root(), QStringLiteral("Item %1").arg(i));
    // 120 items on one level fill more than two pages of the list view.
    Built b = build(outline, false, paper(612, 792, 36), [](QNPrintAssistant &a) {
        a.setPrintHeaderFooterTitle(false);
    });
    b.manager->viewToPrint()->setPrintFileName(QStringLiteral("list.plovo"));
    const QList<QList<Placed>> pages = recordPages(b);
    ASSERT_GT(pages.size(), 2);
    const double top = b.info.topMargin();
    const double bottom = 792 - b.info.bottomMargin();
    // Counts how often each title is drawn across all pages.
    std::map<QString, int> seen;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        bool header = false;
        bool footer = false;
        for (const Placed &t : pages[p]) {
            if (t.text.startsWith(QStringLiteral("Item "))) {
                ++seen[t.text];
                EXPECT_GT(t.at.y(), top);
                EXPECT_LT(t.at.y(), bottom);
                EXPECT_GE(t.at.x(), b.info.leftMargin());
            } else if (t.text == QStringLiteral("list.plovo")) {
                header = true;
                EXPECT_LT(t.at.y(), top);
                // The file name in the header starts at x 18, within half a point.
                EXPECT_NEAR(t.at.x(), 18, 0.5) << "from the imageable area's left";
            } else if (t.text == QStringLiteral("Page %1").arg(p + 1)) {
                footer = true;
                EXPECT_GT(t.at.y(), bottom);
                // The page number's right end stays within 612 − 18 = 594 points, plus half a
                // point.
                EXPECT_LE(t.at.x() + t.width, 612 - 18 + 0.5);
            }
        }
        EXPECT_TRUE(header);
        EXPECT_TRUE(footer);
    }
    // 120 distinct titles, each counted once, means none was lost and none was drawn twice across
    // a page break.
    ASSERT_EQ(seen.size(), 120u) << "no title lost";
    for (const auto &[text, count] : seen)
        EXPECT_EQ(count, 1) << text.toStdString();
}

// A page column's title row shows only the titles of its own columns.
TEST(PrintRender, TitleRowDrawsOnlyItsPageColumns)
{
    // A chain of five nested items fills five tree columns.
    Outline outline(QStringLiteral("A+{B+{C+{D+{E}}}}"));
    Built b = build(outline, true, paper(612, 792, 36), [](QNPrintAssistant &a) {
        // 612 − 2 × 36 = 540 points of content fit two 260-point columns (520) but not three
        // (780), so five columns take three pages across: L0 L1, L2 L3, then L4.
        a.setTreeViewColumnWidthes(QVariantList{260.0, 260.0, 260.0, 260.0, 260.0});
        a.setTreeViewColumnTitles(QVariantList{QStringLiteral("L0"), QStringLiteral("L1"), QStringLiteral("L2"),
                                               QStringLiteral("L3"), QStringLiteral("L4")});
        a.setPrintViewHeader(true);
    });
    const QList<QList<Placed>> pages = recordPages(b);
    ASSERT_EQ(pages.size(), 3) << "two columns of 260 per page of 540";
    const QStringList expected[] = {{"L0", "L1"}, {"L2", "L3"}, {"L4"}};
    for (qsizetype p = 0; p < pages.size(); ++p) {
        QStringList titles;
        for (const Placed &t : pages[p])
            if (t.text.startsWith(u'L'))
                titles << t.text;
        EXPECT_EQ(titles, expected[p]) << p + 1;
    }
}

// PDF into a buffer: one page object per page, each with the paper's box.
TEST(PrintRender, PdfHasOnePageObjectPerPageWithThePaperBox)
{
    Outline outline;
    for (int i = 0; i < 150; ++i)
        outline.add(outline.root(), QStringLiteral("Row %1").arg(i));
    Built b = build(outline, false, paper(595, 842, 36));
    platform::PrintOperation operation(*b.manager->viewInPrinting(), b.info);
    const qint64 count = operation.pageCount();
    ASSERT_GT(count, 2);
    QBuffer buffer;
    ASSERT_TRUE(operation.runWithPdfDevice(&buffer));
    const QString pdf = QString::fromLatin1(buffer.data());
    // The [^s] skips the /Type /Pages tree node, so only page objects are counted.
    EXPECT_EQ(pdf.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), count);
    const QRegularExpression box(
        QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s*\\]"));
    int boxes = 0;
    // Each /MediaBox is [x1 y1 x2 y2], so its width is x2 − x1 and its height y2 − y1, expected to
    // be 595 and 842.
    for (auto it = box.globalMatch(pdf); it.hasNext(); ++boxes) {
        const QRegularExpressionMatch m = it.next();
        EXPECT_NEAR(m.captured(3).toDouble() - m.captured(1).toDouble(), 595, 0.5);
        EXPECT_NEAR(m.captured(4).toDouble() - m.captured(2).toDouble(), 842, 0.5);
    }
    EXPECT_EQ(boxes, count);
}

// An empty outline prints one page with its header and footer only.
TEST(PrintRender, EmptyOutlinePrintsHeaderAndFooterOnly)
{
    for (bool tree : {true, false}) {
        Outline outline;
        Built b = build(outline, tree, paper());
        b.manager->viewToPrint()->setPrintFileName(QStringLiteral("empty.plovo"));
        const QList<QList<Placed>> pages = recordPages(b);
        ASSERT_EQ(pages.size(), 1) << tree;
        QStringList texts;
        for (const Placed &t : pages[0])
            texts << t.text;
        EXPECT_TRUE(texts.contains(QStringLiteral("empty.plovo"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Page 1")));
        // Exactly three pieces: the file name, the date and the page number.
        EXPECT_EQ(texts.size(), 3) << "name, date and page number";
    }
}

// A header taller than its margin: the default border draws instead, in the
// margin bands; with header and footer off nothing is drawn at all.
TEST(PrintRender, DefaultBorderTakesOverWhenTheHeaderDoesNotFit)
{
    struct Case {
        const char *name;
        double topMarginCm;
        bool switchOn;
        // A 2 cm top margin leaves room for the header, which is drawn at 18. A 0.3 cm margin is
        // too short, so the name is drawn at the 2 cm left margin, 2 × PointsPerCentimetre. With
        // the switch off, no name appears.
        double expectedX; // of the name; negative: no name drawn
    } cases[] = {
        {"fits: drawn from the imageable area", 2, true, 18},
        {"taller than the margin: the default border's band", 0.3, true, 2 * QNPrintAssistant::PointsPerCentimetre},
        {"switched off", 2, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outline outline(QStringLiteral("A"));
        Built b = build(outline, false, paper(), [&](QNPrintAssistant &a) {
            a.setLeftMargin(2);
            a.setTopMargin(c.topMarginCm);
            a.setPrintHeaderFooter(c.switchOn);
        });
        // The print info's own header-and-footer key is forced on in every case, so the empty
        // third case shows that the assistant's switch still turns drawing off.
        b.info.dictionary().insert(platform::PrintHeaderAndFooterKey, true);
        b.manager->viewToPrint()->setPrintFileName(QStringLiteral("name.plovo"));
        const QList<QList<Placed>> pages = recordPages(b);
        ASSERT_EQ(pages.size(), 1);
        // Stays unset when the name is never drawn.
        std::optional<double> x;
        for (const Placed &t : pages[0])
            if (t.text == QStringLiteral("name.plovo"))
                x = t.at.x();
        if (c.expectedX < 0) {
            EXPECT_FALSE(x);
        } else {
            ASSERT_TRUE(x);
            EXPECT_NEAR(*x, c.expectedX, 0.5);
        }
    }
}

// A title of a megabyte is shortened in the middle: the date stays on the paper.
TEST(PrintRender, HugeTitleLeavesTheDateOnThePaper)
{
    Outline outline(QStringLiteral("A"));
    Built b = build(outline, false, paper());
    // 1 << 20 gives 1,048,576 characters.
    b.manager->viewToPrint()->setPrintTitle(QString(1 << 20, u'W'));
    const QList<QList<Placed>> pages = recordPages(b);
    ASSERT_EQ(pages.size(), 1);
    double rightmost = 0;
    int headerPieces = 0;
    for (const Placed &t : pages[0]) {
        // Pieces above the top margin belong to the header. Each must start no further left than
        // 18 and end by 612 − 18 = 594, with half a point of slack.
        if (t.at.y() < b.info.topMargin()) {
            ++headerPieces;
            rightmost = std::max(rightmost, t.at.x() + t.width);
            EXPECT_GE(t.at.x(), 18 - 0.5);
        }
    }
    EXPECT_GE(headerPieces, 2) << "the name and the date";
    EXPECT_LE(rightmost, 612 - 18 + 0.5);
}

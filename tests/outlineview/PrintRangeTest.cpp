/*
 * Checks that printing a subset of pages, or printing through ThriftyPaintDevice, gives pages
 * identical pixel for pixel to a plain full print. Each test builds a Job, a multi-page outline
 * with its assistant and view manager. It then pins the platform clock to a manual one so every
 * print reads the same time. Finally it runs two PrintOperations over the same view and compares
 * their page images.
 */
#include "PrintTestSupport.h"
#include "platform/core/Clock.h"
#include "platform/print/ThriftyPaintDevice.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <memory>

using namespace printtest;
using platform::PrintInfo;

namespace {

// Enough rows for several pages down and two across, with notes, a label,
// outline-style children and long titles that wrap.
void fillLongOutline(Outline &outline)
{
    // Twelve top items with six children each make 84 rows. Every third top item from t = 1 is
    // outline style, and tops 0, 4 and 8 get labels 1, 5 and 2 from t % 7 + 1.
    for (int t = 0; t < 12; ++t) {
        QNNodeRef top = outline.add(outline.root(), QStringLiteral("Top %1").arg(t));
        top->setIsExpanded(true);
        top->setIsOutlineStyle(t % 3 == 1);
        if (t % 4 == 0)
            top->setDataForKey(t % 7 + 1, QStringLiteral("label"));
        for (int c = 0; c < 6; ++c) {
            QString title = QStringLiteral("Child %1.%2").arg(t).arg(c);
            if (c == 2)
                title += QStringLiteral(" with words enough to wrap onto a second line in its column");
            QNNodeRef child = outline.add(top, title);
            if (c == 4) {
                child->setDataForKey(QStringLiteral("a note under %1").arg(title), QStringLiteral("note"));
                child->setDataForKey(true, QStringLiteral("showNote"));
            }
        }
    }
}

struct Job {
    Outline outline;
    std::shared_ptr<QNPrintAssistant> assistant;
    std::unique_ptr<QNPrintableViewManager> manager;
    PrintInfo info;

    // The assistant is fully set up before the manager is built from it. Its content view comes
    // from the manager, so it can only be set afterwards. The print info is reflected last so it
    // carries the assistant's options.
    Job()
    {
        celltest::ensureRowImages();
        fillLongOutline(outline);
        const PrintInfo sheet = paper(400, 300, 30);
        assistant = assistantFor(outline, true);
        // Columns of 160 and 260 points, 420 in all, are wider than the 400-point paper, so the
        // print runs two pages across.
        assistant->setTreeViewColumnWidthes(QVariantList{160.0, 260.0});
        assistant->setPrintViewHeader(true);
        manager = std::make_unique<QNPrintableViewManager>(sheet, assistant);
        assistant->setContentView(manager->contentView());
        info = reflected(*assistant, sheet);
    }
};

// Each page onto its own image through the operation's own painter per page.
QList<QImage> pagesOnImages(platform::PrintOperation &operation, bool thrifty)
{
    // One pixel per point, rounded up.
    const QSize size(qCeil(operation.printInfo().paperSize().width()), qCeil(operation.printInfo().paperSize().height()));
    QList<QImage> images;
    std::unique_ptr<QPainter> target;
    std::unique_ptr<platform::ThriftyPaintDevice> device;
    // Closes the current page: the ThriftyPaintDevice is dropped first because it holds a
    // reference to the painter, then the painter is ended so its image is complete.
    const auto finish = [&] {
        device.reset();
        if (target)
            target->end();
        target.reset();
    };
    EXPECT_TRUE(operation.runWithPaintDevices([&](qint64) -> QPaintDevice * {
        // The previous page must be closed before appending, since appending may move the list's
        // images; only the newest image is ever still being drawn on.
        finish();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        images.append(image);
        if (!thrifty)
            return &images.last();
        target = std::make_unique<QPainter>(&images.last());
        device = std::make_unique<platform::ThriftyPaintDevice>(*target);
        return device.get();
    }));
    // The callback only closes pages before the one it opens, so the last page is closed here.
    finish();
    return images;
}

} // namespace

// Printing some pages gives those pages as a whole print has them, pixel for
// pixel, in the order asked.
TEST(PrintRange, PagesOfARangeAreThoseOfTheWholePrint)
{
    // A fixed manual clock makes both operations read the same time; it is unset again at the end.
    platform::ManualClock clock(8e8);
    platform::Clock::setCurrent(&clock);
    Job job;
    platform::PrintOperation whole(*job.manager->viewInPrinting(), job.info);
    const QList<QImage> all = whole.runWithImages();
    ASSERT_GE(all.size(), 8) << "two pages across, several down";

    // Ranges are 1-based and inclusive, and pages lists the page numbers expected back, in order.
    // For example, with 10 pages the range {10, 999} prints page 10 only.
    const struct {
        const char *name;
        QList<std::pair<int, int>> ranges;
        QList<qint64> pages;
    } cases[] = {
        {"one page from the middle", {{5, 5}}, {5}},
        {"two ranges", {{2, 3}, {7, 8}}, {2, 3, 7, 8}},
        {"the last page and past it", {{qsizetype(all.size()), 999}}, {all.size()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::PrintOperation some(*job.manager->viewInPrinting(), job.info);
        QPageRanges ranges;
        for (const auto &[from, to] : c.ranges)
            ranges.addRange(from, to);
        some.setPageRanges(ranges);
        const QList<QImage> printed = some.runWithImages();
        EXPECT_EQ(some.printedPages(), c.pages);
        ASSERT_EQ(printed.size(), c.pages.size());
        for (qsizetype i = 0; i < printed.size(); ++i)
            EXPECT_TRUE(printed[i] == all[c.pages[i] - 1]) << "page " << c.pages[i];
    }
    platform::Clock::setCurrent(nullptr);
}

// Printed pages drawn through the device that spares a PDF writer needless
// state come out as they do drawn straight.
TEST(PrintRange, PagesThroughTheThriftyDeviceAreThePagesDrawnStraight)
{
    platform::ManualClock clock(8e8);
    platform::Clock::setCurrent(&clock);
    Job job;
    // Both operations run over the same view in printing, so only the drawing target differs.
    platform::PrintOperation straight(*job.manager->viewInPrinting(), job.info);
    const QList<QImage> expected = pagesOnImages(straight, false);
    platform::PrintOperation thrifty(*job.manager->viewInPrinting(), job.info);
    const QList<QImage> pages = pagesOnImages(thrifty, true);
    platform::Clock::setCurrent(nullptr);
    ASSERT_EQ(pages.size(), expected.size());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        savePage(pages[i], QStringLiteral("thrifty-%1").arg(i + 1));
        EXPECT_TRUE(pages[i] == expected[i]) << "page " << i + 1;
    }
}

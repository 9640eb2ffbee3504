/*
 * Renders a two-level outline into a white image and checks that each mark has ink inside the
 * rectangle a freshly filled row cell reports for it. inkIn counts non-white pixels and
 * greenPixels counts pixels where green leads both red and blue by more than 40, both clipped to
 * the image. The cellFor lambda rebuilds each item's cell with fillCellForDisplay after the paint,
 * so the geometry it gives is checked against the pixels already drawn.
 */
#include "TreeViewSupport.h"

#include "model/QNTreeRuntimeAttributesController.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// Pixels of the rectangle that differ from white.
int inkIn(const QImage &image, const QRectF &rect)
{
    int ink = 0;
    // toAlignedRect rounds outward to whole pixels, and the intersection keeps pixelColor inside
    // the image; a rectangle outside it counts 0.
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white))
                ++ink;
    return ink;
}

// Pixels of the rectangle where green clearly dominates (the label colour,
// shaded as the cap draws it).
int greenPixels(const QImage &image, const QRectF &rect)
{
    int green = 0;
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // e.g. (0, 160, 0) counts, while black, white and greys never do because their
            // channels are equal.
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 40)
                ++green;
        }
    }
    return green;
}

} // namespace

// A two-level outline with labels, check boxes, a shown note and number
// labels: each mark lies in the rectangle the row cell gives for it, and
// what the policy leaves out stays blank.
TEST(TreeViewDrawing, LabelsCheckBoxesNotesAndNumberLabelsLandInTheirRectangles)
{
    Doc doc(QStringLiteral("Alpha+{Beta,Gamma},Delta"));
    doc["Alpha"]->setDataForKey(3, QStringLiteral("label"));
    doc["Beta"]->setDataForKey(QStringLiteral("A note under Beta"), QStringLiteral("note"));
    doc["Beta"]->setDataForKey(true, QStringLiteral("showNote"));
    for (const char *name : {"Alpha", "Beta", "Gamma", "Delta"}) {
        doc[name]->setDataForKey(true, QStringLiteral("showCheckState"));
        // Every item gets the same number label text, so each row draws one when the policy shows
        // them.
        doc[name]->setRuntimeAttributeValueForKey(QStringLiteral("9."), QNTreeRuntimeAttributesController::NumberLabelKey);
    }
    // Check state is built only after every showCheckState flag is set.
    doc.ds.treeUndoController()->buildRuntimeCheckState();
    ViewFixture f(doc, Kind::Tree, 260);
    const QColor green(0, 160, 0);
    // All seven colours are black except index 2, so green pixels in a cap can only come from that
    // entry.
    f.controller.doc.colors = QList<platform::Color>(7, platform::Color::fromQColor(Qt::black));
    f.controller.doc.colors[2] = platform::Color::fromQColor(green);
    f.controller.policy.setIsShowCheckBox(true);
    f.controller.policy.setIsShowNumberLabel(true);
    f.view->reloadData();

    // The drawing area is three times the fixture's width argument of 260 and 200 high.
    const QRectF area(0, 0, 3 * 260, 200);
    f.view->setFrameSize(area.size());
    QImage image(area.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter is scoped so painting finishes before any pixel is read.
        QPainter painter(&image);
        f.view->renderRect(painter, area);
    }

    // Builds the item's cell as the view fills it for display and returns its frame through the
    // reference.
    auto cellFor = [&](const char *name, QRectF &frame) {
        const auto [column, index] = f.cellOf(name);
        frame = f.view->frameOfCellAtColumnIndex(column, index);
        auto cell = std::make_unique<QNTreeCell>();
        cell->setAssociatedView(f.view.get());
        f.controller.policy.setupDataCell(cell.get());
        cell->setObjectValue(f.algo().textByItem(doc[name]));
        f.controller.policy.fillCellForDisplay(cell.get(), column, index);
        return cell;
    };
    QRectF frame;
    {
        SCOPED_TRACE("Alpha: label cap in its colour, number label, check box, title");
        auto cell = cellFor("Alpha", frame);
        EXPECT_GT(greenPixels(image, cell->imageRectWithFrame(frame)), 10);
        EXPECT_GT(inkIn(image, cell->numberLabelRectWithFrame(frame)), 5);
        EXPECT_GT(inkIn(image, cell->checkBoxRectWithFrame(frame)), 10);
        EXPECT_GT(inkIn(image, cell->textRectWithFrame(frame)), 10);
        // A branch mark: Alpha has children.
        EXPECT_GT(inkIn(image, cell->branchRectWithFrame(frame)), 3);
    }
    {
        SCOPED_TRACE("Beta: a shown note under the title");
        auto cell = cellFor("Beta", frame);
        ASSERT_TRUE(cell->hasNote());
        const QRectF note = cell->noteRectWithFrame(frame);
        EXPECT_GT(note.height(), 5);
        EXPECT_GT(inkIn(image, note), 10);
        EXPECT_GT(inkIn(image, cell->noteImageRectWithFrame(frame)), 3);
        // No label: the cap is drawn, but not in the label colour.
        EXPECT_EQ(greenPixels(image, cell->imageRectWithFrame(frame)), 0);
        // The shown note makes Beta's frame more than 5 taller than a plain row.
        EXPECT_GT(frame.height(), f.view->cellHeight() + 5);
    }
    {
        SCOPED_TRACE("Gamma: no note, no note mark");
        auto cell = cellFor("Gamma", frame);
        EXPECT_EQ(inkIn(image, cell->noteImageRectWithFrame(frame)), 0);
        EXPECT_GT(inkIn(image, cell->checkBoxRectWithFrame(frame)), 10);
    }
}

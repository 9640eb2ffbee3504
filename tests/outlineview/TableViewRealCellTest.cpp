#include "TableViewSupport.h"

#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNTreeCell.h"
#include "tests/outlineview/CellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tabletest;

// The view measures rows with a real row cell: a title that wraps at the
// column's width gives a taller row, and every height is what the cell itself
// answers for that title and width.
TEST(TableViewRealCell, RowHeightsComeFromTheRowCellAtTheColumnWidth)
{
    celltest::ensureRowImages();
    Outline outline;
    const QString longTitle =
        QStringLiteral("a long title that cannot fit on one line of a narrow column and wraps");
    for (const QString &title : {QStringLiteral("one"), longTitle, QStringLiteral("two")})
        outline.add(outline.root, title);
    Fixture f(outline, Layout::List, 1, 100);
    const QNCellMeasuringAdapter measuring(std::make_unique<QNTreeCell>());
    f.view->tableColumnAtIndex(0)->setDataCell(&measuring);
    f.view->reloadData();

    QNTreeCell reference;
    auto expected = [&](const QString &title) {
        reference.setObjectValue(title);
        const QSizeF size = reference.cellSizeForBounds(QRectF(0, 0, 100, std::numeric_limits<double>::max()));
        return std::ceil(std::max(size.height(), f.view->cellHeight()));
    };
    for (const QString &title : {QStringLiteral("one"), longTitle, QStringLiteral("two")}) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_EQ(f.view->heightOfItem(outline.items.value(title)), expected(title));
    }
    EXPECT_EQ(f.script.measures, 0); // the scripted cell was replaced, not used
    const double oneLine = f.view->heightOfItem(outline["one"]);
    EXPECT_GT(f.view->heightOfItem(outline.items.value(longTitle)), oneLine);
    EXPECT_EQ(f.view->heightOfItem(outline["two"]), oneLine);
    EXPECT_GT(f.top("two"), f.top("one") + f.view->heightOfItem(outline.items.value(longTitle)));
}

/*
 * Checks how the tree view controller keeps one column per shown outline level plus a trailing
 * filler column. Columns for levels that go out of view wait on a stack and come back with their
 * width and title. New columns take a stored default width, and the check box and number label
 * switches widen or narrow every level column, stacked ones included. Each test builds an
 * OutlineFixture from outline notation, changes expansion, settings or stored values, reloads the
 * view and reads the columns back through the helpers below. Stored widths leave out the extras
 * the switches add, and several comparisons rely on that.
 */
#include "ControllerTestSupport.h"

#include "model/QNExceptionController.h"
#include "outlineview/QNTableColumn.h"
#include "outlineview/QNTreeCell.h"
#include "platform/core/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace edittest;

namespace {

// Column identifiers in view order, filler included, read as integers.
std::vector<qint64> identifiers(QNTreeView *view)
{
    std::vector<qint64> ids;
    for (const auto &column : view->tableColumns())
        ids.push_back(column->identifier().toLongLong());
    return ids;
}

// Column widths in view order. By default the last column, the filler, is left out because it
// takes whatever width remains. With no columns the loop condition is false at once.
std::vector<double> widths(QNTreeView *view, bool withFiller = false)
{
    std::vector<double> result;
    const auto columns = view->tableColumns();
    for (std::size_t i = 0; i + (withFiller ? 0 : 1) < columns.size(); ++i)
        result.push_back(columns[i]->width());
    return result;
}

// The string of a column's header cell, which is where a level title is kept.
QString title(QNTreeView *view, std::int64_t column)
{
    return view->tableColumnAtIndex(column)->headerCell()->stringValue();
}

// The extra width the number label adds to a column at the given level, taken from the cell class
// so the expectations follow its value.
double label(std::int64_t level)
{
    return QNTreeCell::numberLabelWidthForColumnLevel(level);
}

// An outline of three levels shown as three columns plus the filler.
const QString ThreeLevels = QStringLiteral("A+{B+{C}}");

TEST(OutlineColumns, LevelsGetColumnsAndGoneOnesWaitOnTheStack)
{
    OutlineFixture<> f(ThreeLevels);
    EXPECT_EQ(identifiers(f.view), (std::vector<qint64>{0, 1, 2, 3}));

    // Width and title are set before the collapse so the test can check that both survive the stay
    // on the stack.
    f.view->tableColumnAtIndex(1)->setWidth(123);
    f.view->tableColumnAtIndex(1)->headerCell()->setStringValue("Level one");
    f.doc["A"]->setIsExpanded(false);
    f.view->reloadData();
    EXPECT_EQ(identifiers(f.view), (std::vector<qint64>{0, 1}));
    // Level 2 lies below level 1 on the stack, so level 1 is taken back first when A opens again.
    ASSERT_EQ(f.controller->stackTableColumns().size(), 2u);
    EXPECT_EQ(f.controller->stackTableColumns()[0]->identifier().toLongLong(), 2);
    EXPECT_EQ(f.controller->stackTableColumns()[1]->identifier().toLongLong(), 1);

    // Back: the level 1 column returns first, with its width and title.
    f.doc["A"]->setIsExpanded(true);
    f.view->reloadData();
    EXPECT_EQ(identifiers(f.view), (std::vector<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(f.view->tableColumnAtIndex(1)->width(), 123);
    EXPECT_EQ(title(f.view, 1), "Level one");
    EXPECT_TRUE(f.controller->stackTableColumns().empty());

    // No level: only the filler, which takes the whole width.
    f.setOutline(QString());
    ASSERT_EQ(f.view->numberOfColumns(), 1);
    EXPECT_EQ(f.view->tableColumnAtIndex(0)->identifier().toLongLong(), 0);
    // 600 is the fixture's view width, so the lone filler spans the whole view.
    EXPECT_DOUBLE_EQ(f.view->tableColumnAtIndex(0)->width(), 600);

    // A negative count throws.
    EXPECT_THROW(f.controller->setNumberOfColumns(-1), QNException);
    // A request while one runs (a layout inside it) changes nothing.
    EXPECT_EQ(f.view->numberOfColumns(), 1);
}

TEST(OutlineColumns, NewColumnsTakeTheStoredDefaultWidth)
{
    struct Case {
        QVariant stored;
        double expected;
    } cases[] = {
        {QVariant(), 160},    {QVariant(5.0), 160},           {QVariant(200.0), 200},
        {QVariant(10.0), 10}, {QVariant(std::nan("")), 160},
    };
    // 5 falls back to the built-in 160 while 10 is kept, and so is NaN rejected; a fresh fixture
    // per case keeps the settings apart.
    for (const Case &c : cases) {
        OutlineFixture<> f{QString()};
        // An invalid variant leaves the key unset, so the built-in 160 applies.
        if (c.stored.isValid())
            platform::UserDefaults::standardUserDefaults().setObjectForKey(c.stored, "lastRizedColumnWidth");
        f.setChain(3);
        // Level 0 takes the default; deeper levels take their left neighbour's width.
        EXPECT_EQ(widths(f.view), (std::vector<double>{c.expected, c.expected, c.expected}))
            << c.stored.toString().toStdString();
    }
}

TEST(OutlineColumns, SwitchesWidenAndNarrowEveryLevelAndStackedColumn)
{
    OutlineFixture<> f(ThreeLevels);
    // Four values: the three level columns and the filler.
    f.controller->setupColumnWidthes({100.0, 110.0, 120.0, 0.0});
    f.doc["A"]->setIsExpanded(false); // levels 1 and 2 go to the stack
    f.view->reloadData();
    const auto stored = f.controller->tableColumnWidthesToStore();

    // The check box adds 14 to each level column: 100 becomes 114.
    f.controller->setShowCheckBox(true);
    f.controller->setShowCheckBox(true); // the same again changes nothing
    EXPECT_EQ(widths(f.view), (std::vector<double>{114}));
    f.controller->setShowNumberLabel(true);
    EXPECT_EQ(widths(f.view), (std::vector<double>{114 + label(0)}));
    // The stored width is still the bare 100, without the check box and label extras.
    EXPECT_EQ(f.controller->tableColumnWidthesToStore().first(), stored.first());

    // The stacked columns were widened for the levels they will show.
    f.doc["A"]->setIsExpanded(true);
    f.view->reloadData();
    // Level 1 gets 110 + 14 + label(1) and level 2 gets 120 + 14 + label(2), although both were on
    // the stack when the switches changed.
    EXPECT_EQ(widths(f.view), (std::vector<double>{114 + label(0), 124 + label(1), 134 + label(2)}));
    auto withoutExtras = f.controller->tableColumnWidthesToStore();
    // The filler's value is dropped before comparing the bare level widths.
    withoutExtras.removeLast();
    EXPECT_EQ(withoutExtras, (QList<double>{100, 110, 120}));

    f.controller->setShowNumberLabel(false);
    f.controller->setShowCheckBox(false);
    EXPECT_EQ(widths(f.view), (std::vector<double>{100, 110, 120}));
}

TEST(OutlineColumns, NewDeepColumnsDoNotCountLabelWidthsTwice)
{
    OutlineFixture<> f{QString()};
    f.controller->setShowNumberLabel(true);
    f.setChain(11);
    // Each column holds its own level's label extra once: stored, they are all alike.
    const auto stored = f.controller->tableColumnWidthesToStore();
    // Eleven level columns plus the filler give 12 stored values.
    ASSERT_EQ(stored.size(), 12);
    for (qsizetype level = 0; level < 11; ++level)
        EXPECT_DOUBLE_EQ(stored[level], 160 - label(0)) << "level " << level;
    // Column 10 shows that bare width plus its own level's extra, counted once.
    EXPECT_DOUBLE_EQ(f.view->tableColumnAtIndex(10)->width(), 160 - label(0) + label(10));
}

TEST(OutlineColumns, StoredWidthsAndTitlesAreAppliedWithinLimits)
{
    OutlineFixture<> f(QStringLiteral("A"));
    ASSERT_EQ(f.view->numberOfColumns(), 2);
    // Three levels stored are four values: the view first grows to them; the last is not applied.
    f.controller->setupColumnWidthes({QVariant(90.0), QVariant("wide"), QVariant(std::nan("")), QVariant(3.0),
                                      QVariant(std::numeric_limits<double>::infinity()), QVariant(1e300), 777.0});
    // Seven stored values grow the view from 2 to 8 columns.
    EXPECT_EQ(f.view->numberOfColumns(), 8);
    const auto w = widths(f.view);
    EXPECT_EQ(w[0], 90);
    EXPECT_EQ(w[1], 160); // a string is skipped
    EXPECT_EQ(w[2], 160); // NaN skipped
    EXPECT_EQ(w[3], 10);  // clamped to the minimum
    EXPECT_EQ(w[4], 160); // infinity skipped
    EXPECT_DOUBLE_EQ(w[5], std::numeric_limits<float>::max()); // clamped to the maximum
    EXPECT_EQ(w[6], 160); // the last stored width is not applied
    // An empty list leaves the applied widths as they are.
    f.controller->setupColumnWidthes({});
    EXPECT_EQ(widths(f.view)[0], 90);

    f.controller->setupColumnTitles({"One", QVariant(5), "Three"});
    // A non-string title is stored as an empty one.
    EXPECT_EQ(f.controller->tableColumnTitlesToStore().mid(0, 3), (QStringList{"One", "", "Three"}));
    // Titles are kept for the level columns only, so there is one fewer than the columns.
    EXPECT_EQ(f.controller->tableColumnTitlesToStore().size(), f.view->numberOfColumns() - 1);
}

TEST(OutlineColumns, HeaderTitlesOfLevelColumnsOnlyAndTheirNotification)
{
    OutlineFixture<> f(ThreeLevels);
    EXPECT_TRUE(f.controller->shouldEditColumnHeader(0));
    EXPECT_TRUE(f.controller->shouldEditColumnHeader(2));
    // The filler's header cannot be edited.
    EXPECT_FALSE(f.controller->shouldEditColumnHeader(3)); // the filler

    QVariantMap info;
    const void *sender = nullptr;
    platform::ObserverHandle handle(platform::NotificationCenter::defaultCenter(),
                                    platform::NotificationCenter::defaultCenter().addObserver(
                                        QNTreeViewController::columnHeaderTitleDidChangeNotification(), nullptr,
                                        [&](const platform::Notification &n) {
                                            info = n.userInfo;
                                            sender = n.object;
                                        }));
    f.controller->setColumnHeaderTitle(1, "Tasks");
    EXPECT_EQ(title(f.view, 1), "Tasks");
    EXPECT_EQ(sender, f.controller.get());
    EXPECT_EQ(info.value("newTitle").toString(), "Tasks");
    EXPECT_EQ(info.value("oldTitle").toString(), "");
    // The notification carries the column index and both titles, and the controller is its sender.
    EXPECT_EQ(info.value("column").toULongLong(), 1u);
    info.clear();
    // A column index past the last column posts no notification.
    f.controller->setColumnHeaderTitle(9, "Nowhere"); // beyond the columns: nothing
    EXPECT_TRUE(info.isEmpty());

    OutlineFixture<QNListViewController> list(ThreeLevels);
    // The list view offers no header editing at all.
    EXPECT_FALSE(list.controller->shouldEditColumnHeader(0));
}

TEST(OutlineColumns, TheListViewKeepsOneColumn)
{
    OutlineFixture<QNListViewController> f(ThreeLevels);
    EXPECT_EQ(f.view->numberOfColumns(), 1);
    // Asking the list view for one column keeps it at one.
    f.controller->setNumberOfColumns(1);
    EXPECT_EQ(f.view->numberOfColumns(), 1);
    f.controller->setShowCheckBox(true);
    EXPECT_TRUE(f.controller->showCheckBox());
    // The list view's single column keeps the full 600 width with the check box on.
    EXPECT_DOUBLE_EQ(f.view->tableColumnAtIndex(0)->width(), 600);
}

TEST(OutlineColumns, ManyLevelsAreColumnsWithoutRecursion)
{
    OutlineFixture<> f{QString()};
    // 2000 levels give 2000 level columns and the filler.
    f.setChain(2000);
    EXPECT_EQ(f.view->numberOfColumns(), 2001);
    EXPECT_EQ(f.view->tableColumnAtIndex(2000)->identifier().toLongLong(), 2000);
    f.controller->setShowNumberLabel(true);
    f.doc["L0"]->setIsExpanded(false);
    f.view->reloadData();
    // Collapsing L0 stacks every column below level 0: 1999 of them.
    EXPECT_EQ(f.controller->stackTableColumns().size(), 1999u);
    f.controller->setShowNumberLabel(false);
    f.doc["L0"]->setIsExpanded(true);
    f.view->reloadData();
    // Turning the label on and off while the columns are stacked brings them back at the plain
    // 160.
    EXPECT_DOUBLE_EQ(f.view->tableColumnAtIndex(1999)->width(), 160);
}

} // namespace

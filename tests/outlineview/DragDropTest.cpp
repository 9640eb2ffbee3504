#include "DragDropSupport.h"

#include "bench/support/BenchOutline.h"
#include "model/NSImagePrivateCategories.h"
#include "model/QNExceptionController.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace dndtest;
using platform::IndexSet;
namespace Op = platform::ui;

namespace {

// Column 0: A, its outline-style children B and C, D, G; column 1: E and F,
// D's children shown beside it.
const QString kOutline = QStringLiteral("A*{B,C},D+{E,F},G");

std::string titles(const QNNodeRef &parent)
{
    std::string s;
    for (std::uint64_t i = 0; i < parent->countChildren(); ++i) {
        const QNNodeRef child = parent->childAtIndex(i);
        s += (s.empty() ? "" : ",") + QNNode::textOfValue(child->dataForKey(QStringLiteral("title"))).toStdString();
        if (child->countChildren())
            s += "{" + titles(child) + "}";
    }
    return s;
}

std::unique_ptr<QMimeData> textData(const QString &text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// Where the pointer goes in a cell.
enum class Band { Upper, Middle, Lower, BelowCell };

QPointF pointIn(const QRectF &frame, Band band, double x)
{
    switch (band) {
    case Band::Upper: return QPointF(x, frame.top() + 1);
    case Band::Middle: return QPointF(x, frame.center().y());
    case Band::Lower: return QPointF(x, frame.bottom() - 1);
    case Band::BelowCell: return QPointF(x, frame.bottom() + 40);
    }
    return {};
}

void savePng(const QImage &image, const char *name)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("lovo-dnd"));
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(QString::fromLatin1(name)));
}

} // namespace

// ---------------------------------------------------------------------------
// Starting a drag

// The pointer must move min(8, half the cell height) from the mouse-down
// point over a cell with an item; a cell height of 12 gives 6 pt.
TEST(TreeViewDragSource, StartsOnlyPastTheThresholdFromACellWithAnItem)
{
    Doc doc(kOutline);
    DragView v(doc);
    FakeDragRunner runner;
    Op::ScopedDragRunner installed(runner);
    v.view().setCellHeight(12);
    const QPointF down = v.frameOf("G").center();

    v.press(down);
    v.dragTo(down + QPointF(3, 5.1)); // 5.9 pt
    EXPECT_EQ(runner.runs, 0);
    v.dragTo(down + QPointF(0, 6));
    EXPECT_EQ(runner.runs, 1);
    EXPECT_EQ(runner.allowed, Op::DragOperationCopy | Op::DragOperationGeneric);
    EXPECT_TRUE(runner.formats.contains(QStringLiteral("MavysDragType")));
    EXPECT_EQ(runner.text.trimmed(), QStringLiteral("G"));

    // Below the last cell there is no item to drag.
    const QPointF empty(20, v.frameOf("G").bottom() + 50);
    v.press(empty);
    v.dragTo(empty + QPointF(0, 20));
    EXPECT_EQ(runner.runs, 1);
    // After the mouse-up nothing is pressed.
    v.press(down);
    v.windowed.window->sendEvent(platform::ui::Event::mouseEvent(platform::EventType::LeftMouseUp, down), &v.view());
    v.dragTo(down + QPointF(0, 20));
    EXPECT_EQ(runner.runs, 1);
}

// A cell outside the selection is selected alone first; one inside a
// multiple selection drags all of it.
TEST(TreeViewDragSource, DragsTheCellAloneOrTheWholeSelectionItBelongsTo)
{
    Doc doc(kOutline);
    DragView v(doc);
    FakeDragRunner runner;
    Op::ScopedDragRunner installed(runner);
    std::vector<std::size_t> draggedCounts;
    runner.script = [&](Op::DragRequest &) {
        draggedCounts.push_back(doc.ds.draggingItems() ? doc.ds.draggingItems()->size() : 0);
        return Op::DragOperationNone;
    };
    // B and C selected in column 0; a drag from E (column 1).
    v.view().selectColumnIndexesByExtendingSelection(IndexSet{0}, false);
    v.view().selectCellIndexesByExtendingSelection(IndexSet::indexSetWithIndexesInRange({1, 2}), false);
    v.press(v.frameOf("E").center());
    v.dragTo(v.frameOf("E").center() + QPointF(0, 20));
    EXPECT_EQ(v.view().selectedColumn(), 1);
    EXPECT_EQ(v.view().selectedCellIndexes(), IndexSet{0});

    // Back to B and C; a drag from C takes both.
    v.view().selectColumnIndexesByExtendingSelection(IndexSet{0}, false);
    v.view().selectCellIndexesByExtendingSelection(IndexSet::indexSetWithIndexesInRange({1, 2}), false);
    v.press(v.frameOf("C").center());
    v.dragTo(v.frameOf("C").center() + QPointF(0, 20));
    EXPECT_EQ(v.view().selectedCellIndexes(), IndexSet::indexSetWithIndexesInRange({1, 2}));
    EXPECT_EQ(draggedCounts, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(runner.text, QStringLiteral("B\nC"));
}

// A data source that keeps the dragging items when writing fails, as it
// may: the view ends its drag all the same.
struct FailingWriteSource : bench::NodeDataSource {
    using NodeDataSource::NodeDataSource;
    bool fail = true;
    std::optional<QNNodeList> dragging;
    bool writeItemsToPasteboard(QNTreeView *, const QNNodeList &items, QMimeData *pasteboard) override
    {
        dragging = items;
        if (fail)
            return false;
        pasteboard->setText(QStringLiteral("written"));
        return true;
    }
    void endedDraggingOperation(QNTreeView *, int) override { dragging.reset(); }
};

// A pasteboard that cannot be written starts no drag, leaves no dragging
// items and no source flag, and is not tried again on each move of the press.
TEST(TreeViewDragSource, NoDragWhenThePasteboardCannotBeWritten)
{
    Doc doc(kOutline);
    DragView v(doc);
    FailingWriteSource source(doc.root());
    v.fixture.adapter->setDataSource(&source);
    v.fixture.controller.policy.setDataSource(&source);
    v.view().reloadData();
    FakeDragRunner runner;
    Op::ScopedDragRunner installed(runner);
    const QPointF down = v.frameOf("G").center();
    v.press(down);
    v.dragTo(down + QPointF(0, 20));
    EXPECT_EQ(runner.runs, 0);
    EXPECT_FALSE(source.dragging.has_value());
    EXPECT_FALSE(v.view().isDragSource());

    source.fail = false;
    v.dragTo(down + QPointF(0, 30));
    EXPECT_EQ(runner.runs, 0) << "the same press is not tried again";
    v.press(down);
    v.dragTo(down + QPointF(0, 20));
    EXPECT_EQ(runner.runs, 1);
    EXPECT_FALSE(source.dragging.has_value());
}

// The image: R's size, the cells at 0.38 opacity, faded at the ends when
// taller than the limit; the hot spot is the pointer's place in it.
TEST(TreeViewDragSource, ImageSizeFadeAndHotSpot)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += (i ? QStringLiteral(",") : QString()) + QStringLiteral("Item%1").arg(i);
    Doc doc(text);
    DragView v(doc);
    FakeDragRunner runner;
    Op::ScopedDragRunner installed(runner);

    const QRectF first = v.view().frameOfCellAtColumnIndex(0, 2);
    const QRectF last = v.view().frameOfCellAtColumnIndex(0, 4);
    v.view().selectColumnIndexesByExtendingSelection(IndexSet{0}, false);
    v.view().selectCellIndexesByExtendingSelection(IndexSet::indexSetWithIndexesInRange({2, 3}), false);
    v.view().selectCellIndexesByExtendingSelection(IndexSet{4}, true);
    const QPointF down = v.view().frameOfCellAtColumnIndex(0, 3).center();
    v.press(down);
    v.dragTo(down + QPointF(10, 10));
    ASSERT_EQ(runner.runs, 1);
    const QImage small = runner.image;
    EXPECT_EQ(small.deviceIndependentSize().toSize(), QSize(200, int(last.bottom() - first.top())));
    EXPECT_EQ(runner.hotSpot, (down + QPointF(10, 10) - QPointF(0, first.top())).toPoint());
    int maxAlpha = 0, inked = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) {
            const int alpha = qAlpha(small.pixel(x, y));
            maxAlpha = std::max(maxAlpha, alpha);
            inked += alpha > 0;
        }
    EXPECT_GT(inked, 50) << "the titles are drawn";
    EXPECT_LE(maxAlpha, 98) << "at 0.38 opacity";
    savePng(small, "drag-image-small.png");

    // All 60 cells: taller than 1.2 x 400 + 1, so clipped around the middle
    // of the visible area and faded at top and bottom.
    v.view().selectAll();
    v.press(down);
    v.dragTo(down + QPointF(0, 20));
    ASSERT_EQ(runner.runs, 2);
    const QImage tall = runner.image;
    EXPECT_EQ(tall.deviceIndependentSize().toSize(), QSize(200, 481));
    auto rowAlpha = [&](int y) {
        int sum = 0;
        for (int x = 0; x < tall.width(); ++x)
            sum = std::max(sum, qAlpha(tall.pixel(x, y)));
        return sum;
    };
    int middle = 0, top = 0;
    for (int y = 230; y < 250; ++y)
        middle = std::max(middle, rowAlpha(y));
    for (int y = 0; y < 6; ++y)
        top = std::max(top, rowAlpha(y));
    EXPECT_GT(middle, 60);
    EXPECT_LT(top, middle / 4);
    const double rTop = v.view().visibleRect().center().y() - 481.0 / 2;
    EXPECT_EQ(runner.hotSpot, (down + QPointF(0, 20) - QPointF(0, rTop)).toPoint());
    savePng(tall, "drag-image-tall.png");
}

// A huge stored column width gives an image no wider than the limit.
TEST(TreeViewDragSource, ImageOfAHugeColumnStaysWithinTheLimit)
{
    Doc doc(kOutline);
    DragView v(doc, Kind::Tree, 1e7);
    v.view().selectColumnIndexesByExtendingSelection(IndexSet{0}, false);
    v.view().selectCellIndexesByExtendingSelection(IndexSet{4}, false);
    QPointF location;
    const QImage image = v.view().dragImageForRowsWithIndexesTableColumnsEventOffset(
        IndexSet{4}, v.view().tableColumns(), nullptr, &location);
    EXPECT_EQ(image.deviceIndependentSize().width(), 600 * 1.8 + 1);
    EXPECT_EQ(location.x(), 300 - (600 * 1.8 + 1) / 2);
    EXPECT_TRUE(v.view().isDragSource());
}

// The end of a drag clears the dragging items and the source flag, and
// reloads the view only after an operation.
TEST(TreeViewDragSource, EndOfDragClearsAndReloadsOnlyAfterAnOperation)
{
    for (const int answer : {Op::DragOperationNone, Op::DragOperationCopy}) {
        SCOPED_TRACE(answer);
        Doc doc(kOutline);
        DragView v(doc);
        FakeDragRunner runner;
        Op::ScopedDragRunner installed(runner);
        bool sourceDuringDrag = false;
        std::uint64_t buildsBefore = 0;
        runner.script = [&](Op::DragRequest &) {
            sourceDuringDrag = v.view().isDragSource() && doc.ds.draggingItems().has_value();
            buildsBefore = v.fixture.algo().buildCount();
            return answer;
        };
        const QPointF down = v.frameOf("D").center();
        v.press(down);
        v.dragTo(down + QPointF(0, 20));
        EXPECT_TRUE(sourceDuringDrag);
        EXPECT_FALSE(v.view().isDragSource());
        EXPECT_FALSE(doc.ds.draggingItems().has_value());
        EXPECT_EQ(v.fixture.algo().buildCount() > buildsBefore, answer != Op::DragOperationNone);
    }
}

// ---------------------------------------------------------------------------
// Where a drop goes

// Each place the pointer can be: the destination fields after the move and
// the indicator drawn for them.
TEST(TreeViewDropDestination, CasesGiveTheirFieldsAndIndicator)
{
    Doc doc(kOutline);
    DragView v(doc);
    auto data = textData(QStringLiteral("x"));
    Target target{v.view(), data.get()};
    const double h = v.view().cellHeight();

    struct Case {
        const char *what;
        const char *cell;
        Band band;
        double x;
        bool draggingB;
        std::uint64_t operation;
        const char *destination; // "<root>" for the shown root
        std::int64_t childIndex;
        std::int64_t column;
        std::uint64_t level;
        std::function<double()> y; // the line's y; none for a drop on a cell
    };
    auto top = [&](const char *name) { return [&v, name] { return v.frameOf(name).top(); }; };
    auto bottom = [&](const char *name) { return [&v, name] { return v.frameOf(name).bottom(); }; };
    auto topPlusEighth = [&](const char *name) { return [&v, name, h] { return v.frameOf(name).top() + h * 0.125; }; };
    const Case cases[] = {
        {"lower band of a leaf at its own level", "B", Band::Lower, 40, false, 1, "A", 1, 0, 1, top("C")},
        {"one level right of it", "B", Band::Lower, 56, false, 1, "B", 0, 0, 2, top("C")},
        {"upper band of the first item", "A", Band::Upper, 20, false, 1, "<root>", 0, 0, 0, topPlusEighth("A")},
        {"upper band of a first child in the next column", "E", Band::Upper, 220, false, 1, "D", 0, 1, 0,
         topPlusEighth("E")},
        {"below a column's last cell, at level 0", "G", Band::BelowCell, 20, false, 1, "<root>", 3, 0, 0, bottom("G")},
        {"below a column's last cell, one level in", "G", Band::BelowCell, 40, false, 1, "G", 0, 0, 1, bottom("G")},
        {"middle of a cell left of its item's level", "C", Band::Middle, 20, false, 1, "<root>", 1, 0, 0, top("D")},
        {"a dragged item's own lower band stops at its level", "B", Band::Lower, 56, true, 1, "A", 1, 0, 1,
         top("C")},
        {"middle of a cell: onto its item", "D", Band::Middle, 60, false, 0, "D", -1, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.draggingB) {
            v.view().selectColumnIndexesByExtendingSelection(IndexSet{0}, false);
            v.view().selectCellIndexesByExtendingSelection(IndexSet{1}, false);
            v.view().setDragSourcePoint(QPointF());
        }
        const QPointF p = pointIn(v.frameOf(c.cell), c.band, c.x);
        ASSERT_TRUE(target.enter(p));
        EXPECT_EQ(target.move(p), Qt::CopyAction) << "a drag from elsewhere is a copy";
        QNTreeView &view = v.view();
        EXPECT_EQ(view.dropOperation(), c.operation);
        const QNNodeRef destination = view.dragDestinationItem();
        EXPECT_EQ(destination == doc.root() ? QStringLiteral("<root>") : v.nameOf(destination),
                  QString::fromLatin1(c.destination));
        EXPECT_EQ(view.dragDestinationChildIndex(), c.childIndex);
        EXPECT_EQ(view.dragDestinationCol(), c.column);

        const QImage image = v.render();
        const double left = view.leftEdgeOfColumn(c.column);
        if (c.y) {
            EXPECT_EQ(view.dropAboveLevel(), c.level);
            EXPECT_DOUBLE_EQ(view.dragDestinationY(), c.y());
            const double x0 = std::floor(left + double(c.level) * 18 + 12);
            const double y0 = std::ceil(c.y());
            EXPECT_GT(redPixels(image, QRectF(x0 + 4, y0 - 1, 60, 2)), 60) << "the line";
            EXPECT_GT(redPixels(image, QRectF(x0 - 4, y0 - 3, 5, 6)), 3) << "the circle";
            EXPECT_EQ(redPixels(image, QRectF(left, y0 - 3, x0 - left - 6, 6)), 0) << "nothing left of the level";
            savePng(image, "indicator-between.png");
        } else {
            const QRectF frame = v.frameOf(c.cell);
            EXPECT_EQ(view.dragDestinationRow(), v.fixture.cellOf(c.cell).second);
            const double x = std::floor(frame.left() + 7);
            EXPECT_GT(redPixels(image, QRectF(x + 10, frame.top() - 1, 100, 2)), 80) << "top edge";
            EXPECT_GT(redPixels(image, QRectF(x - 1, frame.top() + 3, 2, frame.height() - 6)), 5) << "left edge";
            savePng(image, "indicator-on.png");
        }
        target.leave();
        EXPECT_FALSE(view.isDragSessionInProgress());
        EXPECT_EQ(redPixels(v.render(), QRectF(0, 0, 600, 400)), 0) << "nothing drawn after the drag left";
        view.clearDragSourcePoint();
    }
}

// A dragged item dropped onto itself is refused: nothing drawn, no cell, no
// item and no child index left, and the move is not accepted.
TEST(TreeViewDropDestination, RefusalDrawsNothingAndKeepsNoChildIndex)
{
    Doc doc(kOutline);
    DragView v(doc);
    FakeDragRunner runner;
    Op::ScopedDragRunner installed(runner);
    Qt::DropAction onItself = Qt::CopyAction, between = Qt::IgnoreAction;
    std::int64_t childIndex = 0;
    int red = -1;
    runner.script = [&](Op::DragRequest &request) {
        Target target{v.view(), request.data.get()};
        target.enter(v.frameOf("D").center());
        onItself = target.move(QPointF(60, v.frameOf("D").center().y()));
        childIndex = v.view().dragDestinationChildIndex();
        EXPECT_EQ(v.view().dragDestinationCol(), -1);
        EXPECT_EQ(v.view().dragDestinationRow(), -1);
        EXPECT_FALSE(v.view().dragDestinationItem());
        red = redPixels(v.render(), QRectF(0, 0, 600, 400));
        // Onto its own place between its neighbours: refused too.
        between = target.move(pointIn(v.frameOf("C"), Band::Lower, 20));
        EXPECT_EQ(v.view().dragDestinationChildIndex(), -1);
        target.leave();
        return Op::DragOperationNone;
    };
    v.press(v.frameOf("D").center());
    v.dragTo(v.frameOf("D").center() + QPointF(0, 20));
    EXPECT_EQ(onItself, Qt::IgnoreAction);
    EXPECT_EQ(between, Qt::IgnoreAction);
    EXPECT_EQ(childIndex, -1);
    EXPECT_EQ(red, 0);
}

// A drop whose line would lie above the view's top gets y 0.1; over an empty
// outline the drop goes first under the shown root.
TEST(TreeViewDropDestination, EmptyOutlineTakesADropAtTheTop)
{
    Doc doc;
    DragView v(doc);
    auto data = textData(QStringLiteral("First\nSecond"));
    Target target{v.view(), data.get()};
    const QPointF p(30, 50);
    ASSERT_TRUE(target.enter(p));
    EXPECT_EQ(target.move(p), Qt::CopyAction);
    EXPECT_EQ(v.view().dragDestinationItem(), doc.root());
    EXPECT_EQ(v.view().dragDestinationChildIndex(), 0);
    EXPECT_EQ(v.view().dropAboveLevel(), 0u);
    EXPECT_DOUBLE_EQ(v.view().dragDestinationY(), 0.1);
    EXPECT_GT(redPixels(v.render(), QRectF(15, 0, 100, 3)), 40);
    EXPECT_EQ(target.drop(p), Qt::CopyAction);
    EXPECT_EQ(titles(doc.root()), "First,Second");
}

// The pointer level is worked out directly: a column 10^30 pt wide answers
// with the same levels as a narrow one (a walk over its width would never end).
TEST(TreeViewDropDestination, PointerLevelOfAHugeColumnAnswersAtOnce)
{
    Doc doc(kOutline);
    DragView v(doc);
    struct Case {
        double width;
        double x;
        std::uint64_t level;
    };
    const Case cases[] = {
        {200, 10, 0}, {200, 29.9, 0}, {200, 30, 1}, {200, 47.9, 1}, {200, 48, 2}, {200, 199, 9},
        {40, 100, 0}, {48, 100, 0}, {48.1, 100, 1}, {20, 10, std::uint64_t(-1)},
        {1e30, 10, 0}, {1e30, 66, 3}, {1e30, 1e6, 55554},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide at x " << c.x);
        v.view().tableColumnAtIndex(0)->setWidth(c.width);
        v.view().tableColumnWidthDidChange();
        v.view().setDragCursolPoint(QPointF(c.x, 5));
        EXPECT_EQ(v.view().dropAboveMouseLevelWithItemInColumn(doc["A"]), c.level);
    }
}

// ---------------------------------------------------------------------------
// Dropping

// Files from elsewhere come as a URL list with no text: the enter is still
// taken, so the moves come and the drop copies the names in.
TEST(TreeViewDrop, EnterOfferingOnlyUrlsStillGetsMoves)
{
    Doc doc(kOutline);
    DragView v(doc);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))});
    Target target{v.view(), &data};
    const QPointF p = pointIn(v.frameOf("G"), Band::Lower, 20);
    EXPECT_TRUE(target.enter(p));
    EXPECT_EQ(target.move(p), Qt::CopyAction);
    EXPECT_EQ(target.drop(p), Qt::CopyAction);
    EXPECT_EQ(titles(doc.root()), "A{B,C},D{E,F},G,notes.txt (file:///tmp/notes.txt)");

    // A format the view did not register is not taken at all.
    QMimeData image;
    image.setData(QStringLiteral("image/png"), QByteArray("png"));
    Target other{v.view(), &image};
    EXPECT_FALSE(other.enter(p));
}

// Within the document a drop moves; with Option (Alt) it copies.
TEST(TreeViewDrop, MoveInsideTheDocumentAndOptionCopies)
{
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option ? "Option" : "plain");
        Doc doc(kOutline);
        DragView v(doc);
        FakeDragRunner runner;
        Op::ScopedDragRunner installed(runner);
        std::uint64_t buildsBeforeDrop = 0;
        runner.script = [&](Op::DragRequest &request) {
            Target target{v.view(), request.data.get(), option ? Qt::AltModifier : Qt::NoModifier};
            // Below G at level 0: after G among the top-level items.
            buildsBeforeDrop = v.fixture.algo().buildCount();
            return operationOf(target.dropAt(pointIn(v.frameOf("G"), Band::Lower, 20)));
        };
        doc.undo.beginUndoGrouping();
        v.press(v.frameOf("B").center());
        v.dragTo(v.frameOf("B").center() + QPointF(0, 20));
        doc.undo.endUndoGrouping();
        ASSERT_EQ(runner.runs, 1);
        EXPECT_EQ(titles(doc.root()), option ? "A{B,C},D{E,F},G,B" : "A{C},D{E,F},G,B");
        EXPECT_FALSE(doc.ds.draggingItems().has_value());
        EXPECT_FALSE(v.view().isDragSessionInProgress());
        // Only the data source's reload at the drop: neither the conclusion nor
        // the end of the drag on this same view builds again.
        EXPECT_EQ(v.fixture.algo().buildCount() - buildsBeforeDrop, 1u);
        // The view shows the outline as it is now.
        EXPECT_EQ(v.view().numberOfIndexesInColumn(0), option ? 6 : 5);
        doc.undo.undo();
        EXPECT_EQ(titles(doc.root()), "A{B,C},D{E,F},G");
    }
}

// Moved onto another view of the same document: the view the drag started
// from is built again, so it no longer shows the moved item where it was.
TEST(TreeViewDrop, MoveOntoAnotherViewRebuildsTheSourceView)
{
    Doc doc(kOutline);
    DragView source(doc);
    DragView other(doc);
    FakeDragRunner runner;
    Op::ScopedDragRunner installed(runner);
    std::uint64_t sourceBuilds = 0;
    runner.script = [&](Op::DragRequest &request) {
        Target target{other.view(), request.data.get(), Qt::NoModifier};
        sourceBuilds = source.fixture.algo().buildCount();
        return operationOf(target.dropAt(pointIn(other.frameOf("G"), Band::Lower, 20)));
    };
    source.press(source.frameOf("B").center());
    source.dragTo(source.frameOf("B").center() + QPointF(0, 20));
    ASSERT_EQ(runner.runs, 1);
    EXPECT_EQ(titles(doc.root()), "A{C},D{E,F},G,B");
    EXPECT_GT(source.fixture.algo().buildCount(), sourceBuilds);
    EXPECT_EQ(source.view().numberOfIndexesInColumn(0), other.view().numberOfIndexesInColumn(0));
}

// Items dragged from another document are copied, never moved.
TEST(TreeViewDrop, DropFromAnotherDocumentCopies)
{
    Doc first(kOutline);
    Doc second(QStringLiteral("X,Y"));
    DragView source(first);
    DragView destination(second);
    FakeDragRunner runner;
    Op::ScopedDragRunner installed(runner);
    runner.script = [&](Op::DragRequest &request) {
        Target target{destination.view(), request.data.get()};
        return operationOf(target.dropAt(pointIn(destination.frameOf("X"), Band::Lower, 20)));
    };
    source.press(source.frameOf("D").center());
    source.dragTo(source.frameOf("D").center() + QPointF(0, 20));
    ASSERT_EQ(runner.runs, 1);
    EXPECT_EQ(titles(second.root()), "X,D{E,F},Y");
    EXPECT_EQ(titles(first.root()), "A{B,C},D{E,F},G");
    EXPECT_FALSE(first.ds.draggingItems().has_value());
}

// The destination item is held weakly and checked at the drop: an undo
// between the last move and the drop that removed it leaves the model alone.
TEST(TreeViewDrop, DestinationRemovedBeforeTheDropChangesNothing)
{
    Doc doc(kOutline);
    DragView v(doc);
    // An item added with undo, then the drop goes onto it.
    const QNNodeRef added = QNNode::create();
    added->setDataForKey(QStringLiteral("H"), QStringLiteral("title"));
    doc.undo.beginUndoGrouping();
    doc.ds.insertItemsInItemAtIndex(QNNodeList{added}, doc.root(), 2);
    doc.undo.endUndoGrouping();
    v.view().reloadData();
    ASSERT_EQ(titles(doc.root()), "A{B,C},D{E,F},H,G");
    auto data = textData(QStringLiteral("new"));
    Target target{v.view(), data.get()};
    const QPointF onH(60, v.view().frameOfCellAtColumnIndex(0, 4).center().y());
    target.enter(onH);
    ASSERT_EQ(target.move(onH), Qt::CopyAction);
    ASSERT_EQ(v.view().dragDestinationItem(), added);

    doc.undo.undo();
    ASSERT_EQ(titles(doc.root()), "A{B,C},D{E,F},G");
    EXPECT_EQ(target.drop(onH), Qt::IgnoreAction);
    EXPECT_EQ(titles(doc.root()), "A{B,C},D{E,F},G");
    EXPECT_EQ(added->countChildren(), 0u);
    EXPECT_FALSE(v.view().dragDestinationItem());
    EXPECT_FALSE(v.view().isDragSessionInProgress());
}

// The view closed while the drag loop runs: the drag ends with it, the
// dragging items go, and a later drop into another view of the document
// copies instead of moving what is no longer being dragged.
TEST(TreeViewDrop, ViewClosedDuringTheDragLoop)
{
    Doc doc(kOutline);
    auto source = std::make_unique<DragView>(doc);
    DragView other(doc);
    FakeDragRunner runner;
    Op::ScopedDragRunner installed(runner);
    runner.script = [&](Op::DragRequest &request) {
        EXPECT_TRUE(doc.ds.draggingItems().has_value());
        source.reset();
        EXPECT_FALSE(doc.ds.draggingItems().has_value());
        Target target{other.view(), request.data.get()};
        return operationOf(target.dropAt(pointIn(other.frameOf("G"), Band::Lower, 20)));
    };
    QNTreeView *view = &source->view();
    const QPointF down = source->frameOf("B").center();
    source->press(down);
    // The press is sent to the view directly: the window goes with it.
    view->mouseDragged(platform::ui::Event::mouseEvent(platform::EventType::LeftMouseDragged,
                                                       down + QPointF(0, 20) - source->windowed.host.origin));
    ASSERT_EQ(runner.runs, 1);
    EXPECT_EQ(titles(doc.root()), "A{B,C},D{E,F},G,B");
    EXPECT_FALSE(doc.ds.draggingItems().has_value());
}

// The two failures of the destination side raise with their reasons.
TEST(TreeViewDropDestination, RaisesForNoUpperItemAndAnUnknownDropOperation)
{
    Doc doc(kOutline);
    DragView v(doc);
    auto reason = [](const std::function<void()> &body) {
        try {
            body();
        } catch (const platform::Exception &e) {
            return e.reason();
        }
        return QStringLiteral("<nothing raised>");
    };
    EXPECT_EQ(reason([&] { v.view().dropAboveDetectionWithAboveItemItem({}, doc["G"]); }),
              QStringLiteral("aboveItem should be not nil."));
    auto data = textData(QStringLiteral("x"));
    Target target{v.view(), data.get()};
    target.enter(QPointF(20, 5));
    v.view().setDropOperation(2);
    EXPECT_EQ(reason([&] { v.render(); }), QStringLiteral("It is Not expected that control reach here."));
    target.leave();
}

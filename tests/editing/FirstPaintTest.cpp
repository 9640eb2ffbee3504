// Opening a long outline: the reload and the first paint of the window measure
// only the rows near what the screen shows, in the tree and in the list, also
// when one parent has far more children than a screen holds.
#include "ControllerTestSupport.h"

#include "outlineview/QNScrollView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

using namespace edittest;

namespace {

// Counts the rows the view measures.
class CountingTreeView : public QNTreeView {
public:
    std::int64_t measured = 0;
    double calcLengthAtIndexColumn(std::int64_t index, std::int64_t column) override
    {
        ++measured;
        return QNTreeView::calcLengthAtIndexColumn(index, column);
    }
    int paints = 0;
    void drawRect(const QRectF &dirtyRect) override
    {
        ++paints;
        QNTreeView::drawRect(dirtyRect);
    }
};

enum class Shape {
    // Top-level items expanded, ten children each, every third child expanded
    // with outline style over four grandchildren.
    TwoColumns,
    // One top-level item expanded over all the others.
    OneParent,
};

void buildOutline(treetest::Doc &doc, Shape shape, int count)
{
    int made = 0;
    auto add = [&](const QNNodeRef &parent) {
        ++made;
        return doc.add(parent, QStringLiteral("Item %1 of the outline").arg(made));
    };
    if (shape == Shape::OneParent) {
        const QNNodeRef parent = add(doc.root());
        parent->setIsExpanded(true);
        while (made < count)
            add(parent);
    } else {
        while (made < count) {
            const QNNodeRef top = add(doc.root());
            top->setIsExpanded(true);
            for (int i = 0; i < 10 && made < count; ++i) {
                const QNNodeRef child = add(top);
                if (i % 3 != 0)
                    continue;
                child->setIsExpanded(true);
                child->setIsOutlineStyle(true);
                for (int k = 0; k < 4 && made < count; ++k)
                    add(child);
            }
        }
    }
    doc.ds.treeUndoController()->buildRuntimeCheckState();
}

// A document window's tab: 800 x 600 with the scroll view, the outline view
// and its controller, the run loop held so that no later turn measures more.
template <class Controller>
struct Screen {
    ScopedSettings settings;
    platform::ManualRunLoop runLoop;
    treetest::Doc doc;
    OutlineDocument document;
    RecordingWindowController windowController;
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    QNScrollView *scroll = nullptr;
    CountingTreeView *view = new CountingTreeView;
    std::unique_ptr<Controller> controller = std::make_unique<Controller>();

    Screen(Shape shape, int count, bool numberLabels)
    {
        celltest::ensureRowImages();
        buildOutline(doc, shape, count);
        top->resize(800, 600);
        scroll = new QNScrollView(top.get());
        scroll->setGeometry(0, 0, 800, 600);
        scroll->setDocumentView(view);
        platform::ui::Window::attach(top.get());
        view->setDelegate(controller.get());
        view->setController(controller.get());
        controller->setTreeView(view);
        controller->setWindowControllerDocument(&windowController, &document);
        controller->setShowNumberLabel(numberLabels);
        top->show();
        scroll->tile();
    }
    ~Screen()
    {
        controller.reset();
        top.reset();
    }
    void open()
    {
        controller->setDataSource(&doc.ds);
        controller->setRootItem(doc.root());
        view->reloadData();
        top->grab();
    }
    // The cells of every column whose top lies above y (exact where measured).
    std::int64_t cellsAbove(double y)
    {
        std::int64_t n = 0;
        for (std::int64_t c = 0; c < view->numberOfColumns(); ++c)
            for (std::int64_t i = 0; i < view->numberOfIndexesInColumn(c); ++i)
                n += view->storedPositionAtColumnIndex(c, i) < y;
        return n;
    }
};

template <class Controller>
void expectFirstPaintMeasuresWhatTheScreenShows(Shape shape, int count, bool numberLabels)
{
    Screen<Controller> screen(shape, count, numberLabels);
    screen.open();
    const std::int64_t measured = screen.view->measured;
    ASSERT_GT(screen.view->paints, 0);
    const std::int64_t total = screen.cellsAbove(std::numeric_limits<double>::infinity());
    ASSERT_GT(total, 5000);
    EXPECT_TRUE(screen.view->hasQueuedItems());
    // A reload measures down to two screens below the top of what is shown:
    // that, and nothing further down, is what the first paint may cost.
    const double shown = screen.view->visibleRect().height();
    ASSERT_GT(shown, 300);
    const std::int64_t bound = screen.cellsAbove(3 * shown);
    EXPECT_GT(measured, 0);
    EXPECT_LE(measured, bound) << "of " << total << " cells";
}

} // namespace

TEST(FirstPaint, MeasuresOnlyTheRowsNearTheScreen)
{
    struct Case {
        const char *name;
        bool tree;
        Shape shape;
        int count;
        // The path lines between siblings run differently with number labels.
        std::vector<bool> numberLabels{false, true};
    };
    const Case cases[] = {
        {"tree, two columns", true, Shape::TwoColumns, 6000},
        {"list, two columns", false, Shape::TwoColumns, 6000},
        {"tree, 20000 children of one parent", true, Shape::OneParent, 20001},
        {"list, 20000 children of one parent", false, Shape::OneParent, 20001},
        {"tree, a million items", true, Shape::TwoColumns, 1000000, {true}},
    };
    for (const Case &c : cases) {
        for (const bool numberLabels : c.numberLabels) {
            SCOPED_TRACE(testing::Message() << c.name << (numberLabels ? ", number labels" : ""));
            if (c.tree)
                expectFirstPaintMeasuresWhatTheScreenShows<QNTreeViewController>(c.shape, c.count, numberLabels);
            else
                expectFirstPaintMeasuresWhatTheScreenShows<QNListViewController>(c.shape, c.count, numberLabels);
        }
    }
}

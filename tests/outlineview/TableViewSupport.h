/*
 * Test scaffolding that builds titled outlines from a compact notation and puts them behind a tree
 * or list adapter in a real table view. Scripted cells report per-title heights and count copies
 * and measurements, and a fake scroll host shows all content and counts redisplays. LiteralLayout
 * rebuilds the expected region tree by plain recursion over the adapter's walks, so expectSameTree
 * can compare it node by node with the view's tree. grow builds random outlines for those
 * comparisons.
 */
#pragma once

// Outlines, cells, delegates and a scroll view for driving the table view in tests.

#include "bench/support/BenchOutline.h"
#include "model/QNNode.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "outlineview/QNMeasuringCell.h"
#include "outlineview/QNTableScrollHost.h"
#include "outlineview/QNTableView.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/core/Clock.h"
#include "tests/support/OutlineNotation.h"

#include <QHash>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <memory>
#include <set>

namespace tabletest {

// Answers straight from the nodes.
class NodeDataSource : public bench::NodeDataSource {
public:
    using bench::NodeDataSource::NodeDataSource;
    // Items in this set stay expanded in the base data source but report collapsed here, so their
    // children are laid out only where open-separately items are handled.
    std::set<const QNNode *> openSeparately;

    // An item opened separately shows its children in its own tab only.
    bool isItemExpanded(QNTreeView *view, const QNNodeRef &item) override
    {
        return bench::NodeDataSource::isItemExpanded(view, item) && !openSeparately.count(item.get());
    }
    bool isItemExpandedWithOutlineStyle(QNTreeView *view, const QNNodeRef &item) override
    {
        return bench::NodeDataSource::isItemExpandedWithOutlineStyle(view, item) && !openSeparately.count(item.get());
    }
    bool isItemOpenSeparately(QNTreeView *, const QNNodeRef &item) override
    {
        // A null item is never open separately.
        return item && openSeparately.count(item.get());
    }
};

// An outline written as "A+{B*{D,E},C}": after a name, '+' expands the item
// normally, '*' with outline style; braces hold its children.
struct Outline {
    QNNodeRef root = QNNode::create();
    // Keyed by title, so a repeated title keeps only the last item added under it.
    QHash<QString, QNNodeRef> items;
    std::unique_ptr<NodeDataSource> dataSource = std::make_unique<NodeDataSource>(root);

    Outline() = default;
    explicit Outline(const QString &text)
    {
        testsupport::parseOutlineNotation(text, root, [this](const QNNodeRef &parent, const QString &name) { return add(parent, name); });
    }
    // An unknown name yields a default-constructed node reference.
    QNNodeRef operator[](const char *name) const { return items.value(QString::fromLatin1(name)); }

    QNNodeRef add(const QNNodeRef &parent, const QString &title)
    {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(title, QStringLiteral("title"));
        parent->addChild(item);
        items.insert(title, item);
        return item;
    }
};

// How tall each title measures, and what measuring costs on the installed clock.
struct CellScript {
    QHash<QString, double> heights;
    double defaultHeight = 17;
    double secondsPerMeasure = 0;
    platform::ManualClock *clock = nullptr;
    // Counters the tests read and reset; measuresOf is keyed by the first 32 characters of the
    // measured value.
    int copies = 0;
    int measures = 0;
    QHash<QString, int> measuresOf;
    std::function<void(const QString &)> onMeasure;
};

class ScriptedCell : public QNMeasuringCell {
public:
    explicit ScriptedCell(CellScript *script) : m_script(script) {}
    // Each copy shares the prototype's script, so copies and measurements from every column add
    // into one set of counters.
    std::unique_ptr<QNMeasuringCell> copy() const override
    {
        ++m_script->copies;
        return std::make_unique<ScriptedCell>(m_script);
    }
    void setObjectValue(const QVariant &value) override { m_value = value.toString(); }
    QSizeF cellSizeForBounds(const QRectF &bounds) override
    {
        ++m_script->measures;
        ++m_script->measuresOf[m_value.left(32)];
        if (m_script->clock)
            m_script->clock->advance(m_script->secondsPerMeasure);
        if (m_script->onMeasure)
            m_script->onMeasure(m_value);
        // The height comes from the script, or 17 by default; the width is always the width of the
        // bounds.
        return QSizeF(bounds.width(), m_script->heights.value(m_value, m_script->defaultHeight));
    }
    QString m_value;

private:
    CellScript *m_script;
};

class FakeScrollHost : public QNTableScrollHost {
public:
    QSizeF content{1200, 800};
    QPointF origin{0, 0};
    double line = 0;
    int redisplays = 0;
    QSizeF contentSize() const override { return content; }
    // The visible rect is always the whole content size at the current origin, so nothing is ever
    // clipped from view.
    QRectF documentVisibleRect() const override { return QRectF(origin, content); }
    void scrollToPoint(const QPointF &point) override { origin = point; }
    double lineScroll() const override { return line; }
    void setLineScroll(double value) override { line = value; }
    void setNeedsDisplayInRect(const QRectF &) override { ++redisplays; }
};

enum class Layout { Tree, List };

// A table view over an outline with one table column per level, each 100 pt wide.
struct Fixture {
    Outline &outline;
    CellScript script;
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter;
    std::unique_ptr<QNTableView> view;

    explicit Fixture(Outline &outline, Layout layout = Layout::Tree, int columns = 4, double width = 100)
        : outline(outline)
    {
        // The list adapter goes into the same pointer, so Fixture code only uses the tree
        // adapter's interface.
        if (layout == Layout::Tree)
            adapter = std::make_shared<QNTreeViewAdapterAlgorithm>();
        else
            adapter = std::make_shared<QNListViewAdapterAlgorithm>();
        adapter->setDataSource(outline.dataSource.get());
        adapter->setRootItem(outline.root);
        view = std::make_unique<QNTableView>();
        view->setAdapterAlgo(adapter);
        // The prototype lives only for the constructor; columns are handed its address while it
        // exists.
        ScriptedCell prototype(&script);
        for (int c = 0; c < columns; ++c) {
            auto column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(c)));
            column->setDataCell(&prototype);
            column->setWidth(width); // before it joins: no layout per column
            view->addTableColumn(column);
        }
        // Copies made during setup are not counted, so tests see only copies the view makes later.
        script.copies = 0;
    }
    // Looks up the named item's column and index through the adapter, then asks the view where
    // that row starts.
    double top(const char *name) const
    {
        std::int64_t c = 0, i = 0;
        adapter->columnIndexByItem(&c, &i, outline[name]);
        return view->positionAtColumnIndex(c, i);
    }
};

// The layout as a literal recursion over the adapter's walks, for comparison:
// regions of a list of items, and of one item with its next-column items.
struct LiteralLayout {
    QNTableView &view;
    QNTreeViewAdapterAlgorithm &adapter;
    VYRRegionTree tree;
    // Keyed by column and index; the value is the top and height that one() gave the cell.
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<double, double>> cells; // top, height

    LiteralLayout(QNTableView &view, QNTreeViewAdapterAlgorithm &adapter) : view(view), adapter(adapter), tree(&adapter)
    {
        // Top-level items start at x 0 and y 5.
        tree.setRoot(list(adapter.descendentsInNextColumnOfItem(adapter.rootItem()), 0, 5));
    }
    // Stacks the items top to bottom from y with a 5 pt gap between each region's bottom and the
    // next top, then joins them into one region.
    std::int32_t list(const QNNodeList &items, double x, double y)
    {
        std::vector<std::int32_t> regions;
        for (const QNNodeRef &item : items) {
            const std::int32_t r = one(item, x, y);
            regions.push_back(r);
            const QRectF rect = tree.rectOf(r);
            y = rect.y() + rect.height() + 5;
        }
        // Pairs neighbours level by level and carries an odd last region up unpaired; 5 regions
        // become 3 (0+1, 2+3, 4), then 2, then 1.
        while (regions.size() >= 2) {
            std::vector<std::int32_t> paired;
            for (std::size_t j = 0; j + 1 < regions.size(); j += 2)
                paired.push_back(tree.addPair(regions[j], regions[j + 1]));
            if (regions.size() % 2)
                paired.push_back(regions.back());
            regions = paired;
        }
        // An empty list gives -1, which one() reads as having no children.
        return regions.empty() ? -1 : regions.front();
    }
    // Lays out an item at x with its next-column items to its right, starting at the same y.
    std::int32_t one(const QNNodeRef &item, double x, double y)
    {
        const std::int64_t c = adapter.columnForItem(item);
        const double w = view.tableColumnAtIndex(c)->width();
        const double h = view.heightOfItem(item);
        const QNNodeList next = adapter.descendentsInNextColumnOfItem(item);
        const std::int32_t children = next.empty() ? -1 : list(next, x + w, y);
        const std::int64_t i = adapter.indexForItemWithColumn(item, c);
        cells[{c, i}] = {y, h};
        std::int32_t leaf = tree.addLeaf(c, i, QRectF(x, y, w, h));
        if (children < 0)
            return leaf;
        const QRectF cr = tree.rectOf(children);
        // How far the children reach below the item; for an item at y 5 with height 17 and
        // children ending at 60, the gap is 38.
        const double gap = cr.y() + cr.height() - (y + h);
        if (gap > 0)
            leaf = tree.addPair(leaf, tree.addLeaf(-1, -1, QRectF(x, y + h + 1, w, gap)));
        return tree.addPair(leaf, children);
    }
};

// Compares both trees depth first; path names the node, such as "root.1.2", in failure messages. A
// failed assertion returns only from the current call, so the caller still goes on to the second
// child.
inline void expectSameTree(VYRRegionRect a, VYRRegionRect b, const std::string &path = "root")
{
    ASSERT_EQ(a.isNull(), b.isNull()) << path;
    if (a.isNull())
        return;
    ASSERT_EQ(a.rect(), b.rect()) << path;
    ASSERT_EQ(a.column(), b.column()) << path;
    ASSERT_EQ(a.index(), b.index()) << path;
    ASSERT_EQ(a.item(), b.item()) << path;
    expectSameTree(a.child1(), b.child1(), path + ".1");
    expectSameTree(a.child2(), b.child2(), path + ".2");
}

// A random outline: items expanded normally, with outline style or collapsed,
// titles giving random heights.
inline void grow(Outline &outline, const QNNodeRef &parent, int depth, std::mt19937 &random, int &budget, CellScript &script)
{
    // Only the top level is given at least one child.
    const int children = std::uniform_int_distribution<int>(depth == 0 ? 1 : 0, 4)(random);
    // budget is shared by reference through the recursion, so it caps the total number of items
    // created.
    for (int k = 0; k < children && budget > 0; ++k, --budget) {
        const QString title = QStringLiteral("n%1").arg(budget);
        const QNNodeRef item = outline.add(parent, title);
        // One title in four gets a random height from 20 to 90 pt; the rest get 17.
        script.heights.insert(title, std::uniform_int_distribution<int>(0, 3)(random) == 0
                                         ? std::uniform_real_distribution<double>(20, 90)(random)
                                         : 17);
        // kind 0 leaves the item as a childless leaf; 1 expands it normally, 2 with outline style,
        // and 3 expands it only above depth 2, so deeper kind-3 items are collapsed with children.
        const int kind = std::uniform_int_distribution<int>(0, 3)(random);
        if (std::uniform_int_distribution<int>(0, 9)(random) == 0)
            outline.dataSource->openSeparately.insert(item.get());
        if (depth < 5 && kind > 0) {
            item->setIsExpanded(kind != 3 || depth < 2);
            item->setIsOutlineStyle(kind == 2);
            grow(outline, item, depth + 1, random, budget, script);
        }
    }
}

} // namespace tabletest

#pragma once

// Outlines, cells, delegates and a scroll view for driving the table view in tests.

#include "model/QNNode.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "outlineview/QNMeasuringCell.h"
#include "outlineview/QNTableScrollHost.h"
#include "outlineview/QNTableView.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/core/Clock.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace tabletest {

// Answers straight from the nodes.
class NodeDataSource : public QNTreeViewDataSource {
public:
    explicit NodeDataSource(QNNodeRef root) : root(std::move(root)) {}
    QNNodeRef root;

    const QNNodeRef &node(const QNNodeRef &item) const { return item ? item : root; }
    std::int64_t numberOfChildrenOfItem(QNTreeView *, const QNNodeRef &item) override
    {
        return static_cast<std::int64_t>(node(item)->countChildren());
    }
    QNNodeRef childOfItem(QNTreeView *, std::int64_t index, const QNNodeRef &item) override
    {
        return node(item)->childAtIndex(static_cast<std::uint64_t>(index));
    }
    QNNodeList childrenOfItem(QNTreeView *, const QNNodeRef &item) override { return node(item)->children(); }
    QNNodeRef parentOfItem(QNTreeView *, const QNNodeRef &item) override
    {
        return item ? item->parent() : QNNodeRef();
    }
    bool isItemExpanded(QNTreeView *, const QNNodeRef &item) override { return item && item->isExpanded(); }
    bool isItemExpandedWithOutlineStyle(QNTreeView *, const QNNodeRef &item) override
    {
        return item && item->isOutlineStyle() && item->isExpanded();
    }
    QVariant objectValueByItem(QNTreeView *, const QNNodeRef &item) override
    {
        return item ? item->dataForKey(QStringLiteral("title")) : QVariant();
    }
};

// An outline written as "A+{B*{D,E},C}": after a name, '+' expands the item
// normally, '*' with outline style; braces hold its children.
struct Outline {
    QNNodeRef root = QNNode::create();
    QHash<QString, QNNodeRef> items;
    std::unique_ptr<NodeDataSource> dataSource = std::make_unique<NodeDataSource>(root);

    Outline() = default;
    explicit Outline(const QString &text)
    {
        qsizetype pos = 0;
        parse(text, pos, root);
    }
    QNNodeRef operator[](const char *name) const { return items.value(QString::fromLatin1(name)); }

    QNNodeRef add(const QNNodeRef &parent, const QString &title)
    {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(title, QStringLiteral("title"));
        parent->addChild(item);
        items.insert(title, item);
        return item;
    }

    void parse(const QString &text, qsizetype &pos, const QNNodeRef &parent)
    {
        while (pos < text.size() && text[pos] != u'}') {
            QString name;
            while (pos < text.size() && text[pos].isLetterOrNumber())
                name += text[pos++];
            const QNNodeRef item = add(parent, name);
            for (; pos < text.size(); ++pos) {
                if (text[pos] == u'+') {
                    item->setIsExpanded(true);
                } else if (text[pos] == u'*') {
                    item->setIsExpanded(true);
                    item->setIsOutlineStyle(true);
                } else {
                    break;
                }
            }
            if (pos < text.size() && text[pos] == u'{') {
                ++pos;
                parse(text, pos, item);
                ++pos;
            }
            if (pos < text.size() && text[pos] == u',')
                ++pos;
        }
    }
};

// How tall each title measures, and what measuring costs on the installed clock.
struct CellScript {
    QHash<QString, double> heights;
    double defaultHeight = 17;
    double secondsPerMeasure = 0;
    platform::ManualClock *clock = nullptr;
    int copies = 0;
    int measures = 0;
    QHash<QString, int> measuresOf;
    std::function<void(const QString &)> onMeasure;
};

class ScriptedCell : public QNMeasuringCell {
public:
    explicit ScriptedCell(CellScript *script) : m_script(script) {}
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
        if (layout == Layout::Tree)
            adapter = std::make_shared<QNTreeViewAdapterAlgorithm>();
        else
            adapter = std::make_shared<QNListViewAdapterAlgorithm>();
        adapter->setDataSource(outline.dataSource.get());
        adapter->setRootItem(outline.root);
        view = std::make_unique<QNTableView>();
        view->setAdapterAlgo(adapter);
        ScriptedCell prototype(&script);
        for (int c = 0; c < columns; ++c) {
            auto column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(c)));
            column->setDataCell(&prototype);
            column->setWidth(width); // before it joins: no layout per column
            view->addTableColumn(column);
        }
        script.copies = 0;
    }
    double top(const char *name) const
    {
        std::int64_t c = 0, i = 0;
        adapter->columnIndexByItem(&c, &i, outline[name]);
        return view->positionAtColumnIndex(c, i);
    }
};

} // namespace tabletest

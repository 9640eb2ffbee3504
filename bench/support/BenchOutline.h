// What several benchmarks share: word-like titles and a data source that
// answers straight from the nodes, as the document's data source does.
#pragma once

#include "model/QNNode.h"
#include "model/QNTreeController.h"
#include "model/QNTreeViewDataSource.h"

#include <QString>

#include <algorithm>
#include <cstdint>

namespace bench {

// Words of one to eight letters chosen by seed, to about `characters` long.
inline QString words(unsigned seed, int characters)
{
    static const char *const kWords[] = {
        "outline", "item", "note", "buy", "milk", "call", "Anna", "about", "the", "plan",
        "review", "draft", "chapter", "meeting", "on", "Friday", "ideas", "for", "a", "garden",
        "fix", "bug", "in", "report", "list", "of", "books", "to", "read", "soon"};
    QString s;
    unsigned x = seed * 2654435761u + 1;
    while (s.size() < characters) {
        x = x * 1103515245u + 12345u;
        if (!s.isEmpty())
            s += QLatin1Char(' ');
        s += QLatin1String(kWords[(x >> 16) % (sizeof kWords / sizeof *kWords)]);
    }
    return s;
}

// An item with a word-run title numbered by seed; every twentieth has a
// note, half of them shown.
inline void addItem(const QNNodeRef &parent, unsigned &seed)
{
    QNNodeRef item = QNNode::create();
    item->setDataForKey(words(seed, 24) + QStringLiteral(" %1").arg(seed), QStringLiteral("title"));
    if (seed % 20 == 0) {
        item->setDataForKey(words(seed + 7, 40), QStringLiteral("note"));
        item->setDataForKey(seed % 40 == 0, QStringLiteral("showNote"));
    }
    ++seed;
    parent->addChild(item);
}

// About n items: top-level items each with 10 children, 100 grandchildren and
// 1000 great-grandchildren, all expanded.
inline void fillWideTree(const QNNodeRef &root, std::int64_t n)
{
    unsigned seed = 1;
    const std::int64_t tops = std::max<std::int64_t>(1, n / 1111);
    for (std::int64_t t = 0; t < tops; ++t) {
        addItem(root, seed);
        const QNNodeRef top = root->children().back();
        top->setIsExpanded(true);
        for (int a = 0; a < 10; ++a) {
            addItem(top, seed);
            const QNNodeRef second = top->children().back();
            second->setIsExpanded(true);
            for (int b = 0; b < 10; ++b) {
                addItem(second, seed);
                const QNNodeRef third = second->children().back();
                third->setIsExpanded(true);
                for (int c = 0; c < 10; ++c)
                    addItem(third, seed);
            }
        }
    }
}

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
    std::int64_t indexOfItem(QNTreeView *, const QNNodeRef &item) override
    {
        const QNNodeRef parent = item ? item->parent() : QNNodeRef();
        return parent ? parent->indexOfChild(item) : -1;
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

// Top-level items expanded normally, ten children each, every third child
// expanded with outline style over four grandchildren: two columns in the tree.
// add(parent) makes, attaches and answers one item; `items` counts them.
template <class Add>
void buildTwoColumnOutline(const QNNodeRef &root, std::int64_t count, const std::int64_t &items, Add add)
{
    while (items < count) {
        QNNodeRef top = add(root);
        top->setIsExpanded(true);
        for (int i = 0; i < 10 && items < count; ++i) {
            QNNodeRef child = add(top);
            if (i % 3 == 0) {
                child->setIsExpanded(true);
                child->setIsOutlineStyle(true);
                for (int k = 0; k < 4 && items < count; ++k)
                    add(child);
            }
        }
    }
}

// Up to eight children per item, filled breadth first, so 10^6 items are about seven
// levels deep; fill(item, i) gives item i its values.
template <class Fill>
QNTreeControllerRef breadthFirstOutline(std::int64_t count, Fill fill)
{
    auto controller = std::make_shared<QNTreeController>();
    std::vector<QNNode *> parents{controller->tree()->rootNode().get()};
    std::size_t parentIndex = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        QNNode *parent = parents[parentIndex];
        QNNodeRef item = QNNode::create();
        fill(*item, i);
        parent->addChildQuietly(item);
        parents.push_back(item.get());
        if (parent->countChildren() == 8 || parent == controller->tree()->rootNode().get())
            ++parentIndex;
    }
    return controller;
}

// Every tenth item has a note, every fifth is expanded.
inline QNTreeControllerRef breadthFirstOutline(std::int64_t count)
{
    return breadthFirstOutline(count, [](QNNode &item, std::int64_t i) {
        item.setDataForKey(QStringLiteral("Item %1").arg(i), QStringLiteral("title"));
        if (i % 10 == 0)
            item.setDataForKey(QStringLiteral("A short note for item %1.").arg(i), QStringLiteral("note"));
        if (i % 5 == 0)
            item.setIsExpanded(true);
    });
}

} // namespace bench

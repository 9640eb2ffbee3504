/*
 * Doc owns everything a test touches: a manual event turn driving an undo manager, a delegate that
 * hands out that manager and records its callbacks, and the data source over an outline built from
 * text. The constructor always points the delegate at the undo manager but installs it only on
 * request, so the same outline can be tested with and without undo. Tests find items by title,
 * compare `shape()` strings for structure, and compare `snapshot()` strings to check that undo and
 * redo restore items exactly.
 */
#pragma once

// A document's model for data source tests: the data source over an outline written as
// text (OutlineShape.h), a delegate that supplies the undo manager and records what it
// hears, and a snapshot of everything undo must bring back.

#include "OutlineShape.h"

#include "model/QNDataSource.h"
#include "platform/undo/UndoManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dstest {

// Answers the undo manager whenever it is asked, and appends one string per callback to `calls` in
// arrival order. These strings are what EditCase::heard is compared with.
struct RecordingDelegate : QNDataSourceDelegate {
    platform::UndoManager *manager = nullptr;
    std::vector<std::string> calls;

    static std::string n(const QNNodeRef &item) { return outline::name(item).toStdString(); }
    platform::UndoManager *undoManagerForDataSource(QNDataSource *) override { return manager; }
    void willDeleteItem(const QNNodeRef &item) override { calls.push_back("willDelete " + n(item)); }
    void didRegisterEditItemByView(QNTreeView *) override { calls.push_back("editItem"); }
    void didRegisterEditNoteByView(QNTreeView *) override { calls.push_back("editNote"); }
    // Records the target item, the index and the names of the dropped items, in list order.
    void didAcceptDropWithItemIndexItemsByView(const QNNodeRef &item, std::int64_t index, const QNNodeList &items,
                                               QNTreeView *) override
    {
        std::string names;
        for (const QNNodeRef &i : items)
            names += " " + n(i);
        calls.push_back("drop " + n(item) + " " + std::to_string(index) + names);
    }
};

struct Doc {
    // `undo` is built from `&turn`, so `turn` must be declared before it; members are initialised
    // in declaration order.
    platform::ManualEventTurn turn;
    platform::UndoManager undo{&turn};
    RecordingDelegate delegate;
    QNDataSource ds;
    std::map<const QNNode *, int> ids;

    explicit Doc(const std::string &text, bool withDelegate = true)
    {
        // Grouping is left to `edit()`, which opens and closes each group by hand.
        undo.setGroupsByEvent(false);
        delegate.manager = &undo;
        if (withDelegate)
            ds.setDelegate(&delegate);
        outline::build(ds.rootItem(), text);
        // Runs after the outline is built, so it covers every item the text created.
        ds.treeUndoController()->buildRuntimeCheckState();
    }
    // A missing title fails the expectation but still returns null, so the case keeps running.
    // When titles repeat, the first match in pre-order wins.
    QNNodeRef operator[](const char *title) const
    {
        QNNodeRef n = find(ds.rootItem(), QString::fromUtf8(title));
        EXPECT_NE(n, nullptr) << title;
        return n;
    }
    // The first item in pre-order whose title (plain or attributed) reads so.
    static QNNodeRef find(const QNNodeRef &parent, const QString &title)
    {
        for (const QNNodeRef &child : parent->children()) {
            if (QNNode::textOfValue(child->data().value(QStringLiteral("title"))) == title)
                return child;
            if (QNNodeRef found = find(child, title))
                return found;
        }
        return nullptr;
    }
    QNNodeList items(std::initializer_list<const char *> titles) const
    {
        // Keeps the order the titles are given in. Move and insert cases depend on it, for example
        // "C E B".
        QNNodeList list;
        for (const char *t : titles)
            list.push_back((*this)[t]);
        return list;
    }
    // outline::shape with untitled items shown as "_".
    static std::string shapeOf(const QNNodeRef &parent)
    {
        // Children are separated by spaces, and an item's children follow it in parentheses, which
        // is the same notation the cases use.
        std::string out;
        for (const QNNodeRef &child : parent->children()) {
            if (!out.empty())
                out += ' ';
            const std::string name = QNNode::textOfValue(child->data().value(QStringLiteral("title"))).toStdString();
            out += name.empty() ? "_" : name;
            if (child->countChildren() > 0)
                out += '(' + shapeOf(child) + ')';
        }
        return out;
    }
    std::string shape() const { return shapeOf(ds.rootItem()); }
    void edit(const std::function<void()> &fn)
    {
        // Everything `fn` registers becomes one undo step.
        undo.beginUndoGrouping();
        fn();
        undo.endUndoGrouping();
    }
    // Order, identity, values and flags of every item.
    std::string snapshot()
    {
        std::string out;
        std::function<void(const QNNodeRef &)> walk = [&](const QNNodeRef &parent) {
            for (const QNNodeRef &n : parent->children()) {
                // `emplace` keeps the first id a node was given, and a node not yet seen gets the
                // next number. So within one Doc the same object always prints the same id, and a
                // new object always prints a new one.
                const auto [it, added] = ids.emplace(n.get(), int(ids.size()));
                out += "#" + std::to_string(it->second) + "[";
                const QVariantMap data = n->data();
                for (auto i = data.begin(); i != data.end(); ++i)
                    out += i.key().toStdString() + "=" + QNNode::textOfValue(i.value()).toStdString()
                        + i.value().toString().toStdString() + " ";
                // Expansion and outline style are part of the snapshot, so undo must restore them
                // as well.
                out += n->storedIsExpanded() ? "exp " : "";
                out += n->isOutlineStyle() ? "ol" : "";
                out += "]";
                if (n->countChildren()) {
                    out += "(";
                    walk(n);
                    out += ")";
                }
            }
        };
        walk(ds.rootItem());
        // An item listed under two parents, or naming a parent that does not list it.
        if (!ds.treeUndoController()->validateTreeWithRecovery(false))
            out += " INVALID TREE";
        return out;
    }
};

} // namespace dstest

/*
 * A fake outline view controller that answers the window controller from plain fields a test sets,
 * and counts the reloads, redisplays and selection reads made on it. Range selection rebuilds
 * `selection` from the tree, and `selectedItems`, `numberOfSelectedItems` and `selectedItem` all
 * read that one list. While a `ScopedFakeOutlineControllers` lives, `WLWidgetController` builds
 * one of these fakes for each tab; when it is destroyed, the factory is set back to null.
 */
#pragma once

#include "platform/ui/FieldEditor.h"
#include "windows/WLWidgetController.h"

#include <memory>

#include <utility>

namespace windowtest {

// An outline view controller whose selection and editing state a test sets.
class FakeOutlineController final : public WLOutlineViewControlling {
public:
    void setDataSource(QNDataSource *dataSource) override { ds = dataSource; }
    void setRootItem(const QNNodeRef &item) override { root = item; }
    QNNodeRef rootItem() const override { return root; }
    QString titleStringValueByRootItem() const override { return {}; }
    bool hasCurrentEditor() const override { return editing; }
    // Gives null unless `editing` is set, and otherwise makes one editor on first use and hands
    // back that same editor on later calls; `editor` is mutable so this const method can create
    // it.
    platform::ui::FieldEditor *currentEditor() const override
    {
        if (!editing)
            return nullptr;
        if (!editor)
            editor = std::make_unique<platform::ui::FieldEditor>();
        return editor.get();
    }
    void selectItems(const QNNodeList &items) override { selection = items; }
    // Keeps the requested ends in `rangeSelected`, then rebuilds `selection` from `from` through
    // `to` among the children of `from`'s parent. For root children A,B,C,A',C' with from=A' and
    // to=C', the selection becomes {A',C'}.
    void selectFromItemToEndItem(const QNNodeRef &from, const QNNodeRef &to) override
    {
        rangeSelected = {from, to};
        // The items shown between from and to, siblings here.
        selection.clear();
        const QNNodeRef parent = from ? from->parent() : QNNodeRef();
        // A null `from`, or one without a parent, leaves the selection empty.
        if (!parent)
            return;
        bool in = false;
        for (const QNNodeRef &child : parent->children()) {
            in = in || child == from;
            if (in)
                selection.push_back(child);
            if (child == to)
                break;
        }
    }
    void reloadData() override { ++reloads; }
    void setNeedsDisplayVisibleRect() override { ++redisplays; }

    QNNodeList selectedItems() const override
    {
        // Counted even though the method is const, which is why the counter is mutable.
        ++selectionRequests;
        return selection;
    }
    qsizetype numberOfSelectedItems() const override { return qsizetype(selection.size()); }
    QNNodeRef selectedItem() const override { return selection.empty() ? QNNodeRef() : selection.front(); }
    bool isNoteInEditingByItem(const QNNodeRef &item) const override { return editing && noteEditing && item; }
    QString currentEditorString() const override { return editorText; }
    QNNodeRef prevItemOnViewByItem(const QNNodeRef &item) override
    {
        if (!item || !item->parent())
            return {};
        const qint64 index = item->parent()->indexOfChild(item);
        // Gives the preceding sibling itself, not that sibling's last descendant. A first child
        // gives its parent, or null when the parent is the root: B1 gives B, and A gives null.
        return index > 0 ? item->parent()->childAtIndex(quint64(index - 1)) : item->parent() == root ? nullptr
                                                                                                      : item->parent();
    }
    // `item` must be non-null; the expand and collapse checks read it with no guard.
    bool canItemExpand(const QNNodeRef &item) override { return item->countChildren() > 0 && !item->isExpanded(); }
    bool canItemCollapse(const QNNodeRef &item) override { return item->isExpanded(); }
    bool canItemExpandByOutlineStyle(const QNNodeRef &item) override
    {
        return item->countChildren() > 0 && !item->isOutlineStyle();
    }

    QNDataSource *ds = nullptr;
    QNNodeRef root;
    QNNodeList selection;
    bool editing = false;
    bool noteEditing = false;
    QString editorText;
    mutable int selectionRequests = 0;
    mutable std::unique_ptr<platform::ui::FieldEditor> editor;
    std::pair<QNNodeRef, QNNodeRef> rangeSelected;
    int reloads = 0;
    int redisplays = 0;
};

// Installs the fake for every tab made while it lives.
struct ScopedFakeOutlineControllers {
    ScopedFakeOutlineControllers()
    {
        // The factory ignores both of its arguments, so every tab gets a fresh fake.
        WLWidgetController::setControllerFactory([](QWidget *, bool) -> std::unique_ptr<WLOutlineViewControlling> {
            return std::make_unique<FakeOutlineController>();
        });
    }
    // Sets the factory to null rather than restoring any factory that was set before.
    ~ScopedFakeOutlineControllers() { WLWidgetController::setControllerFactory(nullptr); }
};

} // namespace windowtest

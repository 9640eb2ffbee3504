#pragma once

#include "model/QNNode.h"
#include "outlineview/QNTableView.h"
#include "platform/graphics/Color.h"

#include <QString>

#include <cstdint>

class QMenu;
class QObject;
class QNTableColumnBase;
class QNTreeView;
class QNTreeViewControllerCore;
class QNTreeViewDataSource;

namespace platform {
struct Notification;
namespace ui {
class Event;
}
} // namespace platform

// The document as the outline views see it: its label colours and whether
// titles take them.
class QNTreeViewDocument {
public:
    virtual ~QNTreeViewDocument() = default;
    // Colour of label index + 1 (index 0 to 6); null for any other index or
    // when the document has none.
    virtual platform::Color labelColorAtIndex(std::int64_t index) const = 0;
    virtual bool drawTextWithLabelColor() const = 0;
};

// What an outline view (QNTreeView), its screen adapter and its display policy
// ask of the controller that owns them. On screen one object is the view's
// delegate and its controller; printing sets a display policy in its place.
//
// Every message is sent without asking first, so each has a default that does
// nothing and answers NO, 0 or none.
class QNTreeViewDelegate : public QNTableViewDelegate {
public:
    ~QNTreeViewDelegate() override = default;

    // Around every selection change of the view.
    virtual void selectionWillChangeInTreeView(QNTreeView *treeView) {}
    virtual void selectionDidChangeInTreeView(QNTreeView *treeView) {}
    // The context menu; none for the view's own.
    virtual QMenu *treeViewMenuForEvent(QNTreeView *treeView, const platform::ui::Event &event) { return nullptr; }
    // A click on the title of the only selected cell: YES starts editing it.
    virtual bool shouldEditTableColumnIndex(QNTreeView *treeView, QNTableColumnBase *tableColumn, std::int64_t index)
    {
        return false;
    }
    // Commands of the field editor while it edits a cell in the view; YES when
    // handled, so the editor does nothing more.
    virtual bool textViewDoCommandBySelector(QNTreeView *treeView, QObject *textView, const QString &selector)
    {
        return false;
    }
    // Caret and selection moves in the field editor; the notification's user
    // info carries "NSOldSelectedCharacterRange".
    virtual void textViewDidChangeSelection(QNTreeView *treeView, const platform::Notification &notification) {}
    virtual void treeViewDidBecomeFirstResponder(QNTreeView *treeView) {}

    // Set-up and queries of the owning controller.
    // Gives every table column its data cell, identifier and limits; with YES
    // also the default width.
    virtual void setupTreeViewWithColumnWidth(bool withWidth) {}
    // The display policy.
    virtual QNTreeViewControllerCore *core() { return nullptr; }
    virtual bool isRootItem(const QNNodeRef &item) { return false; }
    virtual bool showCheckBox() { return false; }
    virtual bool showNumberLabel() { return false; }
    virtual std::int64_t indentLevelForItem(const QNNodeRef &item) { return 0; }
    // The note of the cell's item is being edited.
    virtual bool isNoteInEditingByItemAtColumnIndex(std::int64_t column, std::int64_t index) { return false; }
    virtual QNTreeViewDataSource *dataSource() { return nullptr; }
    // From the screen adapter after every matrix build: the view gets
    // numberOfColumns + 1 table columns (a filler last); a list view one.
    virtual void setNumberOfColumns(std::int64_t numberOfColumns) {}
    // Labels of the document the controller's window shows; none when printing.
    virtual QNTreeViewDocument *document() { return nullptr; }

    // Click handlers: each selects, then sends one editing action.
    virtual void openItemInSeparateWindowAtColumnIndex(std::int64_t column, std::int64_t index) {}
    virtual void editNoteByDouleClickAtColumnIndex(std::int64_t column, std::int64_t index) {}
    virtual void togleShowNote(const QNNodeRef &item) {}
    virtual void togleBranchByOutlineStyle(const QNNodeRef &item) {}
    virtual void togleBranch(const QNNodeRef &item) {}
    virtual void toggleCheckBoxByItem(const QNNodeRef &item) {}
};

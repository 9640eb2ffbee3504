#pragma once

#include "platform/ui/Cell.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Responder.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class QNTableHeaderViewBase;
class QNTableView;

// Told of column title edits; each message is sent only when respondsTo
// answers YES for it.
class QNColumnHeaderEditorDelegate {
public:
    enum class Optional { ShouldEditColumnHeader, ColumnHeaderTitleDidChange };

    virtual ~QNColumnHeaderEditorDelegate() = default;
    virtual bool respondsTo(Optional message) const { return false; }
    // Whether the column's title may be edited.
    virtual bool shouldEditColumnHeader(std::uint64_t column) { return true; }
    // A title was set: the title as given (null stays null) and the one before.
    virtual void columnHeaderTitleDidChange(std::int64_t column, const QString &title, const QString &oldTitle) {}
};

// Retitles a column in place: a double click on its title in the header opens
// the window's field editor over the title; ending the edit by any means
// (Escape too) stores what was typed and tells the delegate.
class QNColumnHeaderEditor : public platform::ui::Responder, public platform::ui::TextDelegate {
public:
    static QString editHeaderTitleAction() { return QStringLiteral("editHeaderTitle:"); }

    // Becomes the table view's double action target with editHeaderTitle:.
    explicit QNColumnHeaderEditor(QNTableView *tableView);
    // Stops being the double action target when it still is.
    ~QNColumnHeaderEditor() override;

    QNColumnHeaderEditorDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNColumnHeaderEditorDelegate *delegate) { m_delegate = delegate; }
    QNTableView *tableView() const { return m_tableView.data(); }
    std::int64_t column() const { return m_column; }
    // The title when the edit began; null while no edit is under way.
    QString oldTitle() const { return m_oldTitle; }
    platform::TextFieldCell *editorCell();

    // The double action: edits the title of the column under the current event.
    void editHeaderTitle(const platform::ui::Sender &sender);
    // Sets a column's title ("" for none) and tells the delegate. A column
    // that does not exist is left alone and nobody is told.
    void setColumnHeaderTitle(std::int64_t column, const QString &title);
    // Ends any editing in the table view's window; the table view becomes first responder.
    void endEditing();

    void textDidEndEditing(const platform::Notification &notification) override;
    // Escape ends editing, keeping what was typed.
    bool textViewDoCommandBySelector(platform::ui::FieldEditor *editor, const QString &command) override;

private:
    // Shows the field editor in the header, moved by its horizontal scroll.
    class HeaderHost : public platform::CellControlView {
    public:
        QPointer<QNTableHeaderViewBase> header;
        QWidget *fieldEditorHost() override;
        QPointF fieldEditorHostOrigin() const override;
    };

    platform::Cell *headerCellOfColumn(std::int64_t column) const;

    QNColumnHeaderEditorDelegate *m_delegate = nullptr;
    std::unique_ptr<platform::TextFieldCell> m_editorCell;
    QPointer<QNTableView> m_tableView;
    std::int64_t m_column = -1;
    QString m_oldTitle;
    HeaderHost m_host;
    QPointer<platform::ui::FieldEditor> m_editor;
};

#pragma once

#include "platform/ui/Bindings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAbstractItemModel;
class QAbstractItemView;

namespace platform::ui {

// Rows of values (maps by key) shown in an order of their own: sorted by the
// sort descriptors, else as stored. At most one row is selected; controls bind
// to it through "selection.KEY", tables to the arranged rows.
class ArrayController : public QObject, public BindingSource {
public:
    struct SortDescriptor {
        QString key;
        bool ascending = true;
        // Compared as the user's language sorts text; else by value.
        bool localized = false;
    };
    struct Column {
        QString key;
        QString title;
    };

    explicit ArrayController(QObject *parent = nullptr);
    ~ArrayController() override;

    const QList<QVariantMap> &content() const { return m_content; }
    // New rows: the first is selected when the controller avoids an empty selection.
    void setContent(const QList<QVariantMap> &rows);
    bool avoidsEmptySelection() const { return m_avoidsEmptySelection; }
    void setAvoidsEmptySelection(bool avoids) { m_avoidsEmptySelection = avoids; }

    const QList<SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    // Rearranges at once; the selection stays on its row.
    void setSortDescriptors(const QList<SortDescriptor> &descriptors);
    int arrangedCount() const { return int(m_arranged.size()); }
    // The content index of an arranged row, and back (-1 for none).
    int contentIndexOfArrangedRow(int row) const;
    int arrangedRowOfContentIndex(int index) const;
    QList<QVariantMap> arrangedObjects() const;

    // By content index; none when the index is out of range.
    std::optional<int> selectionIndex() const { return m_selection; }
    void setSelectionIndex(std::optional<int> index);

    // "selection.KEY": the selected row's value (none without a selection or
    // the key); a set changes the selected row and does nothing without one.
    QVariant valueForKeyPath(const QString &keyPath) const override;
    void setValueForKeyPath(const QVariant &value, const QString &keyPath) override;
    Subscription observeKeyPath(const QString &keyPath, std::function<void()> changed) override;

    // The arranged rows as a table of the columns' keys, kept by the controller.
    QAbstractItemModel *tableModel(const QList<Column> &columns);
    // The view shows the arranged rows and its selection is the controller's, both ways.
    void bindTable(QAbstractItemView *view, const QList<Column> &columns);

private:
    class TableModel;
    static QString keyOfPath(const QString &keyPath);
    // An empty key hears every change.
    Subscription addObserver(const QString &key, std::function<void()> changed);
    void rearrange();
    void tell(const QString &key);
    void tellAll();

    QList<QVariantMap> m_content;
    QList<int> m_arranged;
    QList<SortDescriptor> m_sortDescriptors;
    std::optional<int> m_selection;
    bool m_avoidsEmptySelection = true;
    std::map<std::uint64_t, std::pair<QString, std::function<void()>>> m_observers;
    std::uint64_t m_nextToken = 1;
    std::unique_ptr<TableModel> m_model;
};

} // namespace platform::ui

/*
 * Keeps rows of key-value maps, an arranged order over them and at most one selected content
 * index, and exposes them to bindings and Qt views. Each change to content, order, selection or a
 * selected row's value is pushed to token-keyed observers through tell. A single TableModel reads
 * rows through the arranged order, so content and m_arranged must be updated before the model is
 * reset. bindTable ties a view's selection to the controller's both ways, with a shared flag
 * stopping each side from echoing the other.
 */
#include "platform/ui/ArrayController.h"

#include "platform/core/Exception.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QCollator>
#include <QItemSelectionModel>
#include <QPartialOrdering>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace platform::ui {

namespace {
// Every key path this controller accepts must start with this prefix.
const QString SelectionPrefix = QStringLiteral("selection.");
}

// Flat table over the controller's arranged rows; it holds no rows of its own and reads the
// controller on every call.
class ArrayController::TableModel : public QAbstractTableModel {
public:
    explicit TableModel(ArrayController &controller) : m_controller(controller) {}

    void setColumns(const QList<Column> &columns)
    {
        beginResetModel();
        m_columns = columns;
        endResetModel();
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    // A row of -1, which arrangedRowOfContentIndex returns for an unknown index, is ignored, as is
    // a table with no columns.
    void rowChanged(int row)
    {
        if (row >= 0 && !m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    }

    // Only the invisible root has children, so the model stays a flat table.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : m_controller.arrangedCount(); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_columns.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.column() >= m_columns.size())
            return {};
        // View rows are arranged rows: with m_arranged [2,0,1], view row 0 shows content row 2.
        const int at = m_controller.contentIndexOfArrangedRow(index.row());
        return at < 0 ? QVariant() : m_controller.m_content[at].value(m_columns[index.column()].key);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
            return m_columns[section].title;
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    ArrayController &m_controller;
    QList<Column> m_columns;
};

ArrayController::ArrayController(QObject *parent) : QObject(parent) {}

ArrayController::~ArrayController() = default;

// "selection.name" gives "name"; "name" and a bare "selection." both throw.
QString ArrayController::keyOfPath(const QString &keyPath)
{
    if (!keyPath.startsWith(SelectionPrefix) || keyPath.size() == SelectionPrefix.size())
        throw Exception(InvalidArgumentException, QStringLiteral("No key path \"%1\" on an array controller").arg(keyPath));
    return keyPath.mid(SelectionPrefix.size());
}

void ArrayController::setContent(const QList<QVariantMap> &rows)
{
    // The old selection is dropped even when the new rows look alike; with avoidsEmptySelection
    // and at least one row, content row 0 is selected.
    m_content = rows;
    m_selection.reset();
    if (m_avoidsEmptySelection && !m_content.isEmpty())
        m_selection = 0;
    // The arranged order must match the new content before the model reset makes views read it.
    rearrange();
    if (m_model)
        m_model->reset();
    tellAll();
}

void ArrayController::setSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    m_sortDescriptors = descriptors;
    rearrange();
    if (m_model)
        m_model->reset();
    tellAll();
}

// Rebuilds m_arranged as the identity order, then sorts it when there are descriptors; m_content
// is never reordered.
void ArrayController::rearrange()
{
    m_arranged.resize(m_content.size());
    for (int i = 0; i < m_content.size(); ++i)
        m_arranged[i] = i;
    if (m_sortDescriptors.isEmpty())
        return;
    QCollator collator;
    // Returns -1, 0 or 1; values QVariant cannot order are treated as equal, so the next
    // descriptor decides.
    const auto compare = [&](const QVariant &a, const QVariant &b, const SortDescriptor &d) {
        if (d.localized)
            return collator.compare(a.toString(), b.toString());
        const QPartialOrdering order = QVariant::compare(a, b);
        return order == QPartialOrdering::Less ? -1 : order == QPartialOrdering::Greater ? 1 : 0;
    };
    // A stable sort keeps stored order among ties: names ["b","a","b"] ascending give [1,0,2].
    std::stable_sort(m_arranged.begin(), m_arranged.end(), [&](int a, int b) {
        for (const SortDescriptor &d : m_sortDescriptors) {
            const int c = compare(m_content[a].value(d.key), m_content[b].value(d.key), d);
            if (c != 0)
                return d.ascending ? c < 0 : c > 0;
        }
        return false;
    });
}

int ArrayController::contentIndexOfArrangedRow(int row) const
{
    // An out-of-range row gives -1.
    return row >= 0 && row < m_arranged.size() ? m_arranged[row] : -1;
}

int ArrayController::arrangedRowOfContentIndex(int index) const
{
    // Linear search of the arranged order; -1 when the index is negative or absent.
    return index < 0 ? -1 : int(m_arranged.indexOf(index));
}

QList<QVariantMap> ArrayController::arrangedObjects() const
{
    QList<QVariantMap> rows;
    rows.reserve(m_arranged.size());
    for (const int index : m_arranged)
        rows << m_content[index];
    return rows;
}

// An index outside the content becomes no selection, e.g. 5 with three rows; observers hear
// nothing when the selection is unchanged.
void ArrayController::setSelectionIndex(std::optional<int> index)
{
    if (index && (*index < 0 || *index >= m_content.size()))
        index.reset();
    if (index == m_selection)
        return;
    m_selection = index;
    tellAll();
}

QVariant ArrayController::valueForKeyPath(const QString &keyPath) const
{
    const QString key = keyOfPath(keyPath);
    return m_selection ? m_content[*m_selection].value(key) : QVariant();
}

void ArrayController::setValueForKeyPath(const QVariant &value, const QString &keyPath)
{
    const QString key = keyOfPath(keyPath);
    if (!m_selection)
        return;
    QVariantMap &row = m_content[*m_selection];
    // Writing the value a row already holds changes nothing and notifies no one.
    if (row.contains(key) && row.value(key) == value)
        return;
    row.insert(key, value);
    // Only the row showing the selection is refreshed in the table.
    if (m_model)
        m_model->rowChanged(arrangedRowOfContentIndex(*m_selection));
    // Only observers of this key hear the change.
    tell(key);
}

Subscription ArrayController::observeKeyPath(const QString &keyPath, std::function<void()> changed)
{
    return addObserver(keyOfPath(keyPath), std::move(changed));
}

Subscription ArrayController::addObserver(const QString &key, std::function<void()> changed)
{
    // Tokens only increase, so a removed observer's token is never reused.
    const std::uint64_t token = m_nextToken++;
    m_observers.emplace(token, std::pair{key, std::move(changed)});
    // The QPointer lets the subscription be dropped after the controller is gone.
    return Subscription([controller = QPointer<ArrayController>(this), token] {
        if (controller)
            controller->m_observers.erase(token);
    });
}

// With an empty key every observer is called; otherwise only those registered for exactly that
// key, so empty-key observers hear only tellAll.
void ArrayController::tell(const QString &key)
{
    // An observer may add or remove observers: walk a copy of the tokens.
    std::vector<std::uint64_t> tokens;
    for (const auto &[token, entry] : m_observers)
        if (key.isEmpty() || entry.first == key)
            tokens.push_back(token);
    for (const std::uint64_t token : tokens)
        if (const auto it = m_observers.find(token); it != m_observers.end()) {
            // The callable is copied so it stays alive even if it erases its own entry while
            // running.
            const std::function<void()> changed = it->second.second;
            changed();
        }
}

void ArrayController::tellAll()
{
    tell(QString());
}

// One model per controller: later calls replace its columns for every view already using it.
QAbstractItemModel *ArrayController::tableModel(const QList<Column> &columns)
{
    if (!m_model)
        m_model = std::make_unique<TableModel>(*this);
    m_model->setColumns(columns);
    return m_model.get();
}

void ArrayController::bindTable(QAbstractItemView *view, const QList<Column> &columns)
{
    view->setModel(tableModel(columns));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    QPointer<QAbstractItemView> guarded(view);
    // Set while one side updates the other; the selection change this makes would otherwise be
    // written back.
    auto syncing = std::make_shared<bool>(false);
    // The controller's selection shows in the view.
    const auto show = [this, guarded, syncing] {
        if (!guarded || *syncing || !guarded->selectionModel())
            return;
        *syncing = true;
        // No selection, or a content index missing from the arranged order, clears the view's
        // selection.
        const int row = m_selection ? arrangedRowOfContentIndex(*m_selection) : -1;
        if (row < 0) {
            guarded->selectionModel()->clearSelection();
        } else {
            const QModelIndex index = guarded->model()->index(row, 0);
            guarded->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // Moves the current index without changing the selection just set.
            guarded->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            guarded->scrollTo(index);
        }
        *syncing = false;
    };
    // Held in a shared pointer so the view's destruction can end the observation.
    auto subscription = std::make_shared<Subscription>(addObserver(QString(), show));
    connect(view, &QObject::destroyed, this, [subscription] { subscription->reset(); });
    // The user's selection becomes the controller's.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, guarded, syncing] {
        if (!guarded || *syncing)
            return;
        *syncing = true;
        const QModelIndexList rows = guarded->selectionModel()->selectedRows();
        // The view's first selected row is mapped back to its content index before it becomes the
        // controller's.
        setSelectionIndex(rows.isEmpty() ? std::nullopt : std::optional<int>(contentIndexOfArrangedRow(rows.first().row())));
        *syncing = false;
    });
    // The view shows the current selection at once.
    show();
}

} // namespace platform::ui

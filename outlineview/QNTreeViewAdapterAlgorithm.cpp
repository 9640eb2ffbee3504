/*
 * Lays an outline out as a matrix of item columns for the tree and list views, and answers cell
 * and item queries against it. buildMatrix walks the data source depth-first without recursion,
 * with m_cacheIndex as a stack of child indexes, appending each visited item to its level's
 * column; items expanded with outline style keep their children in their own column. Item-to-cell
 * lookups try last-answer hints, then a per-build cache, then a lazily built address table, all
 * open-addressing CellTables. Each build clears these, so queries must follow the build they refer
 * to.
 */
#include "outlineview/QNTreeViewAdapterAlgorithm.h"

#include "model/QNExceptionController.h"
#include "model/QNTreeViewDataSource.h"
#include "platform/text/AttributedString.h"

#include <algorithm>
#include <utility>

namespace {

// Also keeps every row within the int32 fields of CellTable::Cell, which positionOf and
// indexForItemWithColumn narrow rows to.
const std::int64_t MaxRows = 2147483647; // rows are addressed as 32-bit by the views

// Being noreturn lets a value-returning function such as noteAsStringByItem end a path with a
// raise.
[[noreturn]] void raise(const char *reason)
{
    QNExceptionController::raiseWithString(QString::fromLatin1(reason));
}

} // namespace

QNTreeViewAdapterAlgorithm::QNTreeViewAdapterAlgorithm() = default;
QNTreeViewAdapterAlgorithm::~QNTreeViewAdapterAlgorithm() = default;

// ---------------------------------------------------------------------------
// Cell table

std::size_t QNTreeViewAdapterAlgorithm::CellTable::slotFor(std::uint64_t key) const
{
    // Keys are sequential numbers or aligned addresses: mix them before masking.
    key ^= key >> 33;
    // The multiply and shifts move high bits into the low bits the mask keeps, so aligned
    // addresses that share their low bits do not crowd into a few slots.
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    // Masking by size minus one needs a power-of-two slot count; grow is only ever asked for 64 or
    // a doubling.
    return static_cast<std::size_t>(key) & (m_slots.size() - 1);
}

std::optional<QNTreeViewAdapterAlgorithm::CellTable::Cell>
QNTreeViewAdapterAlgorithm::CellTable::find(std::uint64_t key) const
{
    // Key 0 marks an empty slot, so it is never stored or found; the count check also avoids
    // probing a table that has no slots yet.
    if (m_count == 0 || key == 0)
        return std::nullopt;
    // Linear probing stops at the key or at the first empty slot; the load limit kept by insert
    // guarantees an empty slot, so the loop ends.
    for (std::size_t i = slotFor(key);; i = (i + 1) & (m_slots.size() - 1)) {
        const Slot &slot = m_slots[i];
        if (slot.key == key)
            return slot.cell;
        if (slot.key == 0)
            return std::nullopt;
    }
}

void QNTreeViewAdapterAlgorithm::CellTable::insert(std::uint64_t key, Cell cell)
{
    if (key == 0)
        return;
    // Keeps the load at most three quarters: with 64 slots the 48th entry fits (48*4 = 192, not
    // over 192) and the 49th doubles the table to 128; the first insert into an empty table
    // allocates 64.
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        grow(std::max<std::size_t>(64, m_slots.size() * 2));
    for (std::size_t i = slotFor(key);; i = (i + 1) & (m_slots.size() - 1)) {
        Slot &slot = m_slots[i];
        // An existing key is overwritten in place, so only new keys raise the count.
        if (slot.key == key) {
            slot.cell = cell;
            return;
        }
        if (slot.key == 0) {
            slot = Slot{key, cell};
            ++m_count;
            return;
        }
    }
}

void QNTreeViewAdapterAlgorithm::CellTable::reserve(std::size_t count)
{
    std::size_t capacity = 64;
    // Finds the smallest power-of-two capacity, at least 64, holding count within three-quarter
    // load: count 100 rejects 64 and 128 (384 < 400) and settles on 256.
    while (capacity * 3 < count * 4)
        capacity *= 2;
    // Only ever grows; a smaller request keeps the current table and its entries.
    if (capacity > m_slots.size())
        grow(capacity);
}

void QNTreeViewAdapterAlgorithm::CellTable::grow(std::size_t capacity)
{
    // The empty array is swapped in first so the reinserts below probe the new size; m_count is
    // rebuilt by those inserts.
    std::vector<Slot> old(capacity, Slot{0, {0, 0}});
    old.swap(m_slots);
    m_count = 0;
    for (const Slot &slot : old)
        if (slot.key != 0)
            insert(slot.key, slot.cell);
}

void QNTreeViewAdapterAlgorithm::CellTable::clear()
{
    if (m_count == 0)
        return;
    m_count = 0;
    // The allocation is kept and only the keys are zeroed, so the next build refills it without
    // growing again.
    std::fill(m_slots.begin(), m_slots.end(), Slot{0, {0, 0}});
}

// ---------------------------------------------------------------------------
// Building

void QNTreeViewAdapterAlgorithm::addItemAtColumn(QNNodeRef item, std::int64_t column)
{
    // Negative columns are ignored.
    if (column < 0)
        return;
    // Columns up to the requested one are added, reusing storage parked by buildMatrix before
    // allocating; m_numberOfColumns follows the matrix width.
    while (m_matrix.size() <= static_cast<std::uint64_t>(column)) {
        if (m_spareColumns.empty()) {
            m_matrix.emplace_back();
        } else {
            m_matrix.push_back(std::move(m_spareColumns.back()));
            m_spareColumns.pop_back();
        }
        m_numberOfColumns = m_matrix.size();
    }
    m_matrix[static_cast<std::size_t>(column)].push_back(std::move(item));
    // The matrix is filled in display order, so the owner of a cell is the last
    // cell of the column to its left.
    if (m_runs.size() <= static_cast<std::uint64_t>(column))
        m_runs.resize(static_cast<std::size_t>(column) + 1);
    // Each new cell starts owning nothing and the last cell on its left gains one: adding A at
    // column 0, then B and C at column 1, gives runs[0] = {2} and runs[1] = {0, 0}.
    m_runs[static_cast<std::size_t>(column)].push_back(0);
    if (column > 0 && !m_runs[static_cast<std::size_t>(column) - 1].empty())
        ++m_runs[static_cast<std::size_t>(column) - 1].back();
}

const std::vector<std::int32_t> *QNTreeViewAdapterAlgorithm::nextColumnRunsAtIndex(std::int64_t column) const
{
    // Runs are reported only for columns of the current build; run vectors of columns that
    // vanished stay allocated but empty.
    if (!columnAtIndex(column) || static_cast<std::uint64_t>(column) >= m_runs.size())
        return nullptr;
    return &m_runs[static_cast<std::size_t>(column)];
}

std::uint64_t QNTreeViewAdapterAlgorithm::buildMatrix()
{
    // Caches and the address table describe the previous build's rows, so they are dropped before
    // the walk; the row and column hints stay, and their readers bound-check them.
    m_cacheIndex.removeAllInt();
    m_cacheIndexForItem.clear();
    m_positions.clear();
    m_positionsBuilt = false;
    m_numberOfColumns = 0;
    ++m_buildCount;
    for (std::vector<std::int32_t> &runs : m_runs)
        runs.clear();
    // Emptied columns keep their storage for the next build, which mostly has the
    // same shape.
    while (!m_matrix.empty()) {
        m_matrix.back().clear();
        m_spareColumns.push_back(std::move(m_matrix.back()));
        m_matrix.pop_back();
    }

    if (!m_dataSource)
        return 0;
    // A source with no top-level items gives an empty matrix and zero rows.
    if (countChildrenOfItem(m_rootItem) < 1)
        return 0;

    // The first top-level item's index is not pushed: an empty stack reads as 0.
    QNNodeRef item = childAtIndexOfItem(0, m_rootItem);
    // Every item entering the matrix must pass isValidItem, or the build stops with a raise.
    if (!isValidItem(item))
        raise("unassumed class");
    std::int64_t column = 0;
    // The walk alternates between descending through expanded items (DoesHaveChild) and moving to
    // the next sibling or back to the parent (DoesHaveSibling).
    BuildStatus status = BuildStatus::DoesHaveChild;
    addItemAtColumn(item, column);

    if (!m_rootItem)
        raise("no root item");

    // A data source that answers no parent ends the walk instead of looping.
    while (column >= 0 && item && item != m_rootItem) {
        // With top-level A (expanded, children A1, A2) and B, none outline-styled: A lands in
        // column 0, A1 and A2 in column 1, the step back to A returns to column 0, B lands there,
        // and the step back to the root leaves column -1 and ends the loop.
        if (status == BuildStatus::DoesHaveChild)
            item = buildAtStatusDoesHaveChildColumnStatus(std::move(item), column, status);
        else
            item = buildAtStatusDoesHaveSiblingColumnStatus(std::move(item), column, status);
    }

    // Rows are addressed as 32-bit numbers, in every column.
    for (const QNNodeList &items : m_matrix)
        if (items.size() > static_cast<std::uint64_t>(MaxRows))
            raise("too many rows to display");
    // The first column's length is reported as the row count.
    return m_matrix.empty() ? 0 : m_matrix.front().size();
}

QNNodeRef QNTreeViewAdapterAlgorithm::buildAtStatusDoesHaveChildColumnStatus(QNNodeRef item, std::int64_t &column,
                                                                             BuildStatus &status)
{
    // Each expanded level pushes child index 0 and adds its first child; outline-style expansion
    // keeps the child in the parent's column, otherwise it moves one column right.
    while (isExpandedItem(item)) {
        m_cacheIndex.addInt(0);
        if (!isItemExpandedWithOutlineStyle(item))
            ++column;
        item = childAtIndexOfItem(0, item);
        if (!isValidItem(item))
            raise("unassumed class");
        addItemAtColumn(item, column);
    }
    status = BuildStatus::DoesHaveSibling;
    return item;
}

QNNodeRef QNTreeViewAdapterAlgorithm::buildAtStatusDoesHaveSiblingColumnStatus(QNNodeRef item, std::int64_t &column,
                                                                               BuildStatus &status)
{
    QNNodeRef parent = parentOfItem(item);
    const std::int64_t count = countChildrenOfItem(parent);
    // The stack top is item's index within its parent, so its next sibling is one past it.
    const std::int64_t next = m_cacheIndex.lastInt() + 1;
    if (next < count) {
        item = childAtIndexOfItem(next, parent);
        // The top is replaced rather than pushed, since the sibling stays at the same depth.
        m_cacheIndex.removeLastInt();
        m_cacheIndex.addInt(next);
        if (!isValidItem(item))
            raise("unassumed class");
        addItemAtColumn(item, column);
        status = BuildStatus::DoesHaveChild;
        return item;
    }
    // Leaving a parent undoes the column step its descent made; only parents not expanded with
    // outline style had moved right.
    if (!isItemExpandedWithOutlineStyle(parent))
        --column;
    m_cacheIndex.removeLastInt();
    status = BuildStatus::DoesHaveSibling;
    // The parent is returned in DoesHaveSibling state so the next step seeks its next sibling
    // instead of descending into it again.
    return parent;
}

// ---------------------------------------------------------------------------
// Cells

QNNodeRef QNTreeViewAdapterAlgorithm::itemAtColumnIndex(std::int64_t column, std::int64_t index) const
{
    const QNNodeList *items = columnAtIndex(column);
    // An absent column or an out-of-range row gives a null reference rather than raising.
    if (!items || index < 0 || static_cast<std::uint64_t>(index) >= items->size())
        return {};
    return (*items)[static_cast<std::size_t>(index)];
}

const QNNodeList *QNTreeViewAdapterAlgorithm::columnAtIndex(std::int64_t column) const
{
    // The column must lie within both the recorded column count and the matrix size.
    if (column < 0 || static_cast<std::uint64_t>(column) >= m_numberOfColumns || static_cast<std::uint64_t>(column) >= m_matrix.size())
        return nullptr;
    return &m_matrix[static_cast<std::size_t>(column)];
}

bool QNTreeViewAdapterAlgorithm::isValidCellAtColumnIndex(std::int64_t column, std::int64_t index) const
{
    if (column < 0 || index < 0)
        return false;
    return isValidItem(itemAtColumnIndex(column, index));
}

std::optional<QNTreeViewAdapterAlgorithm::CellTable::Cell> QNTreeViewAdapterAlgorithm::positionOf(const QNNode *item)
{
    // Made once per build, on the first lookup that the hints cannot answer, so that a
    // walk in any order costs constant time per item instead of a search each.
    if (!m_positionsBuilt) {
        std::size_t total = 0;
        for (const QNNodeList &items : m_matrix)
            total += items.size();
        m_positions.reserve(total);
        // Walked backwards so that an item listed twice by a faulty source keeps its first cell.
        for (std::size_t c = m_matrix.size(); c-- > 0;) {
            const QNNodeList &items = m_matrix[c];
            // Rows and columns are narrowed to int32; buildMatrix refuses any column longer than
            // MaxRows.
            for (std::size_t r = items.size(); r-- > 0;)
                m_positions.insert(reinterpret_cast<std::uintptr_t>(items[r].get()),
                                   CellTable::Cell{static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)});
        }
        m_positionsBuilt = true;
    }
    // Keys are item addresses, so only the same node object is found, never an equal one; a null
    // item maps to key 0 and is never found.
    return m_positions.find(reinterpret_cast<std::uintptr_t>(item));
}

std::int64_t QNTreeViewAdapterAlgorithm::indexForItemWithColumn(const QNNodeRef &item, std::int64_t column)
{
    const QNNodeList *items = columnAtIndex(column);
    if (!items || items->empty() || !item)
        return -1;

    const std::int64_t length = static_cast<std::int64_t>(items->size());
    std::int64_t row = -1;
    bool answered = false;
    // The first hint checks the last answer's row and the row below it, which covers repeated asks
    // and top-to-bottom walks; it needs both rows inside the column, so a column's last row is
    // never answered here.
    if (m_lastRow >= 0 && m_lastRow + 1 < length) {
        if ((*items)[static_cast<std::size_t>(m_lastRow)] == item) {
            row = m_lastRow;
            answered = true;
        } else if ((*items)[static_cast<std::size_t>(m_lastRow + 1)] == item) {
            row = ++m_lastRow;
            answered = true;
        }
    }
    // The per-build cache is keyed by hashNumber, so an item whose hashNumber is 0 is neither
    // cached nor found there.
    const std::uint64_t key = item->hashNumber();
    if (!answered) {
        // A miss remembered for another column says nothing about this one.
        const std::optional<CellTable::Cell> remembered = m_cacheIndexForItem.find(key);
        if (remembered && (remembered->row >= 0 || remembered->column == column)) {
            if (remembered->row >= 0)
                m_lastRow = remembered->row;
            return remembered->row; // already stored
        }
        // Otherwise the address table decides; an item found in another column counts as a miss
        // here and row stays -1.
        const std::optional<CellTable::Cell> position = positionOf(item.get());
        if (position && position->column == column) {
            row = position->row;
            m_lastRow = row;
        }
    }
    if (m_cacheIndexForItem.size() == 0) {
        // Walks ask for most items: one allocation instead of a chain of rehashes.
        std::size_t total = 0;
        for (const QNNodeList &items : m_matrix)
            total += items.size();
        m_cacheIndexForItem.reserve(total);
    }
    // Hits and misses are both recorded under the asked column, so a repeated miss for this column
    // is answered from the cache.
    m_cacheIndexForItem.insert(key, CellTable::Cell{static_cast<std::int32_t>(row), static_cast<std::int32_t>(column)});
    return row;
}

std::int64_t QNTreeViewAdapterAlgorithm::columnForItem(const QNNodeRef &item)
{
    if (!item)
        return -1;
    const std::int64_t n = static_cast<std::int64_t>(m_numberOfColumns);
    // A column hint left from a wider earlier build is reset to 0 before use.
    if (m_lastColumn >= n || m_lastColumn < 0)
        m_lastColumn = 0;
    if (n == 0)
        return -1;

    // Neighbours of the last answer first: the same column and the next one, each at
    // the last row and the row below it.
    for (std::int64_t i = 0; i < std::min<std::int64_t>(n, 2); ++i) {
        // Columns wrap and rows are taken modulo the column length, so stale hints never index
        // past the end: with 3 columns and m_lastColumn 2, columns 2 and 0 are tried.
        const std::int64_t c = (m_lastColumn + i) % n;
        const QNNodeList &items = m_matrix[static_cast<std::size_t>(c)];
        const std::int64_t m = static_cast<std::int64_t>(items.size());
        if (m == 0)
            continue;
        const std::int64_t base = m_lastRow < 0 ? 0 : m_lastRow;
        for (const std::int64_t row : {base % m, (base + 1) % m}) {
            if (items[static_cast<std::size_t>(row)] == item) {
                m_lastRow = row;
                m_lastColumn = c;
                return c;
            }
        }
    }

    // The address table is consulted only after the hints miss; a hit there updates the column
    // hint but not the row hint.
    if (const std::optional<CellTable::Cell> position = positionOf(item.get())) {
        m_lastColumn = position->column;
        return position->column;
    }
    return -1;
}

void QNTreeViewAdapterAlgorithm::columnIndexByItem(std::int64_t *column, std::int64_t *index, const QNNodeRef &item)
{
    // A row is looked up only when a column was found, and -1 from either step becomes NotFound.
    const std::int64_t c = columnForItem(item);
    const std::int64_t row = c < 0 ? -1 : indexForItemWithColumn(item, c);
    if (column)
        *column = c < 0 ? NotFound : c;
    if (index)
        *index = row < 0 ? NotFound : row;
}

QNNodeRef QNTreeViewAdapterAlgorithm::upperItemInColumnIndex(std::int64_t column, std::int64_t *index) const
{
    if (!index)
        return {};
    const std::int64_t start = *index;
    // The search begins one row above *index, so start must be at least 1; NotFound and values
    // past MaxRows give no item.
    if (column == NotFound || start == NotFound || column > MaxRows || start < 1 || start > MaxRows)
        return {};
    // Rows holding a null reference are skipped upward, and *index changes only when an item is
    // found.
    for (std::int64_t row = start - 1; row >= 0; --row) {
        QNNodeRef item = itemAtColumnIndex(column, row);
        if (item) {
            *index = row;
            return item;
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Items

bool QNTreeViewAdapterAlgorithm::isItemLeaf(const QNNodeRef &item)
{
    // Invalid items count as leaves, so the source is never asked for their children.
    if (!isValidItem(item))
        return true;
    return countChildrenOfItem(item) < 1;
}

bool QNTreeViewAdapterAlgorithm::isLeafAtColumnIndex(std::int64_t column, std::int64_t index)
{
    return isItemLeaf(itemAtColumnIndex(column, index));
}

bool QNTreeViewAdapterAlgorithm::isExpandedItem(const QNNodeRef &item)
{
    // No item has no state: a source may read none as the top level.
    return item && m_dataSource && m_dataSource->isItemExpanded(nullptr, item);
}

bool QNTreeViewAdapterAlgorithm::isItemExpandedWithOutlineStyle(const QNNodeRef &item)
{
    return item && m_dataSource && m_dataSource->isItemExpandedWithOutlineStyle(nullptr, item);
}

bool QNTreeViewAdapterAlgorithm::isExpandedWithOutlineStyleItemAtColumnIndex(std::int64_t column, std::int64_t index)
{
    // Unlike the other cell queries, negative coordinates raise here instead of reading as no
    // item.
    if (column < 0 || index < 0)
        raise("column and row should be more than equal zero");
    return isItemExpandedWithOutlineStyle(itemAtColumnIndex(column, index));
}

bool QNTreeViewAdapterAlgorithm::isItemOpenSeparately(const QNNodeRef &item)
{
    return item && m_dataSource && m_dataSource->isItemOpenSeparately(nullptr, item);
}

bool QNTreeViewAdapterAlgorithm::isItemOpenSeparatelyAtColumnIndex(std::int64_t column, std::int64_t index)
{
    return isItemOpenSeparately(itemAtColumnIndex(column, index));
}

QVariant QNTreeViewAdapterAlgorithm::textByItem(const QNNodeRef &item)
{
    if (!item)
        return {};
    // A valid source value is returned as is; an invalid one becomes empty text of the document's
    // kind, attributed for rich text, a plain string otherwise.
    QVariant text = m_dataSource ? m_dataSource->objectValueByItem(nullptr, item) : QVariant();
    if (text.isValid())
        return text;
    if (isRichText())
        return QVariant::fromValue(platform::AttributedString(QStringLiteral("")));
    return QVariant(QStringLiteral(""));
}

void QNTreeViewAdapterAlgorithm::setTextByItemWithTreeView(const QVariant &text, const QNNodeRef &item,
                                                           QNTreeView *treeView)
{
    if (!item || !m_dataSource)
        return;
    m_dataSource->setObjectValueByItem(treeView, text, item);
}

QVariant QNTreeViewAdapterAlgorithm::noteByItem(const QNNodeRef &item)
{
    return m_dataSource ? m_dataSource->noteByItem(nullptr, item) : QVariant();
}

QString QNTreeViewAdapterAlgorithm::noteAsStringByItem(const QNNodeRef &item)
{
    const QVariant note = noteByItem(item);
    // An item without a note is not corrupted: it has no text to give.
    if (!note.isValid())
        return {};
    // Both note kinds reduce to their plain characters; any other valid type raises.
    if (note.metaType().id() == QMetaType::QString)
        return note.toString();
    if (note.metaType() == QMetaType::fromType<platform::AttributedString>())
        return note.value<platform::AttributedString>().string();
    raise("corrupted note object");
}

bool QNTreeViewAdapterAlgorithm::itemHaveNoteAtColumnIndex(std::int64_t column, std::int64_t index)
{
    const QNNodeRef item = itemAtColumnIndex(column, index);
    // A cell counts as having a note when the source returns any valid value, whatever its type.
    return item && noteByItem(item).isValid();
}

bool QNTreeViewAdapterAlgorithm::showNoteByItem(const QNNodeRef &item)
{
    return item && m_dataSource && m_dataSource->showNoteByItem(nullptr, item);
}

bool QNTreeViewAdapterAlgorithm::showNoteByItemAtColumnIndex(std::int64_t column, std::int64_t index)
{
    const QNNodeRef item = itemAtColumnIndex(column, index);
    return item && showNoteByItem(item);
}

bool QNTreeViewAdapterAlgorithm::isRichText()
{
    return m_dataSource && m_dataSource->treeViewIsRichText(nullptr);
}

QNNodeRef QNTreeViewAdapterAlgorithm::parentOfItem(const QNNodeRef &item)
{
    // The algorithm passes no view to the source here; the screen adapter passes its own view in
    // the calls it forwards.
    return m_dataSource ? m_dataSource->parentOfItem(nullptr, item) : QNNodeRef();
}

QNNodeRef QNTreeViewAdapterAlgorithm::childAtIndexOfItem(std::int64_t index, const QNNodeRef &item)
{
    return m_dataSource ? m_dataSource->childOfItem(nullptr, index, item) : QNNodeRef();
}

std::int64_t QNTreeViewAdapterAlgorithm::indexOfItemInBranch(const QNNodeRef &item)
{
    // Without a source the index is -1.
    return m_dataSource ? m_dataSource->indexOfItem(nullptr, item) : -1;
}

std::int64_t QNTreeViewAdapterAlgorithm::countChildrenOfItem(const QNNodeRef &item)
{
    return m_dataSource ? m_dataSource->numberOfChildrenOfItem(nullptr, item) : 0;
}

QNNodeRef QNTreeViewAdapterAlgorithm::nextSiblingByItem(const QNNodeRef &item)
{
    return m_dataSource ? m_dataSource->nextSiblingByItem(nullptr, item) : QNNodeRef();
}

// ---------------------------------------------------------------------------
// Walks

QNNodeList QNTreeViewAdapterAlgorithm::descendentsInNextColumnOfItem(const QNNodeRef &item)
{
    if (countChildrenOfItem(item) < 1)
        return {};
    const bool isRoot = item == m_rootItem;
    // Only an item expanded without outline style puts its children in the next column; the root
    // always does.
    if (!isRoot && !(isExpandedItem(item) && !isItemExpandedWithOutlineStyle(item)))
        return {};
    return walkDescendents(item, Walk::NextColumn);
}

QNNodeList QNTreeViewAdapterAlgorithm::visibleDescendentsOfItem(const QNNodeRef &item)
{
    if (countChildrenOfItem(item) < 1)
        return {};
    // Visible means reachable through expanded ancestors; the root counts as always expanded.
    if (item != m_rootItem && !isExpandedItem(item))
        return {};
    return walkDescendents(item, Walk::Visible);
}

QNNodeList QNTreeViewAdapterAlgorithm::walkDescendents(const QNNodeRef &item, Walk walk)
{
    // Each Level keeps one parent's children, fetched once, and the position of the next one,
    // giving a depth-first preorder walk without recursion.
    struct Level {
        QNNodeList children;
        std::size_t next;
    };
    QNNodeList answer;
    std::vector<Level> stack;
    stack.push_back(Level{m_dataSource->childrenOfItem(nullptr, item), 0});
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next >= level.children.size()) {
            stack.pop_back();
            continue;
        }
        QNNodeRef child = level.children[level.next++];
        // Each returned item must have a cell in the current matrix, otherwise the walk raises, so
        // it must follow a build that matches the source's expansion state.
        if (columnForItem(child) < 0)
            raise("no column for item");
        answer.push_back(child);
        if (countChildrenOfItem(child) < 1)
            continue;
        // The visible walk enters any expanded child; the next-column walk enters only
        // outline-style children, whose children stay in their column.
        const bool descend = walk == Walk::Visible ? isExpandedItem(child) : isItemExpandedWithOutlineStyle(child);
        if (descend)
            stack.push_back(Level{m_dataSource->childrenOfItem(nullptr, child), 0});
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Cell values

QVariant QNTreeViewAdapterAlgorithm::objectValueForTableColumnIndex(QNTreeView *treeView,
                                                                    const QVariant &tableColumnIdentifier,
                                                                    std::int64_t index)
{
    bool ok = false;
    // The table column identifier is read as a column number; one that does not convert gives the
    // invalid value textByItem returns for no item.
    const std::int64_t column = tableColumnIdentifier.toLongLong(&ok);
    return textByItem(ok ? itemAtColumnIndex(column, index) : QNNodeRef());
}

void QNTreeViewAdapterAlgorithm::setObjectValueForTableColumnIndex(QNTreeView *treeView, const QVariant &value,
                                                                   const QVariant &tableColumnIdentifier,
                                                                   std::int64_t index)
{
    bool ok = false;
    const std::int64_t column = tableColumnIdentifier.toLongLong(&ok);
    // An identifier that does not convert drops the edit; an empty cell is likewise dropped by
    // setTextByItemWithTreeView.
    if (!ok)
        return;
    setTextByItemWithTreeView(value, itemAtColumnIndex(column, index), treeView);
}

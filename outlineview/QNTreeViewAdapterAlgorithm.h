#pragma once

#include "model/QNNode.h"
#include "outlineview/VYRIntArray.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

class QNTreeView;
class QNTreeViewDataSource;
class QNTreeViewDelegate;

// Lays the visible part of an outline out as a matrix of cells: an ordered list of
// columns, each the items it shows from top to bottom. An item expanded normally
// shows its children in the next column; one expanded with outline style keeps
// them in its own column right below it. Items are read only through the data
// source; the matrix is valid from one buildMatrix() to the next.
//
// Cell addresses are signed: -1 (or a null item) stands for none, and the
// out-parameters of columnIndexByItem() use NotFound.
class QNTreeViewAdapterAlgorithm {
public:
    static constexpr std::int64_t NotFound = INT64_MAX;

    QNTreeViewAdapterAlgorithm();
    virtual ~QNTreeViewAdapterAlgorithm();
    QNTreeViewAdapterAlgorithm(const QNTreeViewAdapterAlgorithm &) = delete;
    QNTreeViewAdapterAlgorithm &operator=(const QNTreeViewAdapterAlgorithm &) = delete;

    QNTreeViewDataSource *dataSource() const { return m_dataSource; }
    // Which items a view shows, and what it asks of them, are part of what
    // the menus offer for a selection: noted as a change of items.
    void setDataSource(QNTreeViewDataSource *dataSource)
    {
        m_dataSource = dataSource;
        QNNode::noteChange();
    }
    // The item whose descendants are shown; it has no cell of its own.
    const QNNodeRef &rootItem() const { return m_rootItem; }
    void setRootItem(const QNNodeRef &rootItem)
    {
        m_rootItem = rootItem;
        QNNode::noteChange();
    }
    // Kept for the owner; the algorithm itself never calls it.
    QNTreeViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNTreeViewDelegate *delegate) { m_delegate = delegate; }

    // Building. Answers the number of items in column 0.
    virtual std::uint64_t buildMatrix();
    std::uint64_t numberOfColumns() const { return m_numberOfColumns; }

    // Cells.
    QNNodeRef itemAtColumnIndex(std::int64_t column, std::int64_t index) const;
    // The item's row in the given column, or -1. Answers are remembered per item
    // until the next build, so pass the item's own column.
    std::int64_t indexForItemWithColumn(const QNNodeRef &item, std::int64_t column);
    std::int64_t columnForItem(const QNNodeRef &item);
    // Either out-parameter may be null; each gets NotFound when the item has none.
    void columnIndexByItem(std::int64_t *column, std::int64_t *index, const QNNodeRef &item);
    bool isValidCellAtColumnIndex(std::int64_t column, std::int64_t index) const;
    // The column's items, or null for a column that does not exist.
    const QNNodeList *columnAtIndex(std::int64_t column) const;
    // For each cell of the column, how many cells of the next column it owns: the
    // run of the next column that descendentsInNextColumnOfItem() would list for
    // it. Runs follow each other in the order of their owners. Null for a column
    // that does not exist.
    const std::vector<std::int32_t> *nextColumnRunsAtIndex(std::int64_t column) const;
    // Counts buildMatrix() calls, so a caller notices that the matrix changed under it.
    std::uint64_t buildCount() const { return m_buildCount; }
    // The nearest item above the row; sets *index to its row. Null (index left alone)
    // when there is none.
    QNNodeRef upperItemInColumnIndex(std::int64_t column, std::int64_t *index) const;

    // Items.
    static bool isValidItem(const QNNodeRef &item) { return item != nullptr; }
    bool isItemLeaf(const QNNodeRef &item);
    bool isLeafAtColumnIndex(std::int64_t column, std::int64_t index);
    bool isExpandedItem(const QNNodeRef &item);
    virtual bool isItemExpandedWithOutlineStyle(const QNNodeRef &item);
    // Raises when either coordinate is negative.
    bool isExpandedWithOutlineStyleItemAtColumnIndex(std::int64_t column, std::int64_t index);
    bool isItemOpenSeparately(const QNNodeRef &item);
    bool isItemOpenSeparatelyAtColumnIndex(std::int64_t column, std::int64_t index);
    // The title; "" (attributed in a rich document) when unset, none for no item.
    QVariant textByItem(const QNNodeRef &item);
    void setTextByItemWithTreeView(const QVariant &text, const QNNodeRef &item, QNTreeView *treeView);
    QVariant noteByItem(const QNNodeRef &item);
    // The note's characters; a null string when there is no note.
    QString noteAsStringByItem(const QNNodeRef &item);
    bool itemHaveNoteAtColumnIndex(std::int64_t column, std::int64_t index);
    bool showNoteByItem(const QNNodeRef &item);
    bool showNoteByItemAtColumnIndex(std::int64_t column, std::int64_t index);
    bool isRichText();
    QNNodeRef parentOfItem(const QNNodeRef &item);
    QNNodeRef childAtIndexOfItem(std::int64_t index, const QNNodeRef &item);
    std::int64_t indexOfItemInBranch(const QNNodeRef &item);
    std::int64_t countChildrenOfItem(const QNNodeRef &item);
    QNNodeRef nextSiblingByItem(const QNNodeRef &item);

    // What the next column shows beside the item, in display order.
    QNNodeList descendentsInNextColumnOfItem(const QNNodeRef &item);
    // Every visible descendant of the item, in display order.
    QNNodeList visibleDescendentsOfItem(const QNNodeRef &item);

    // Cell values for the table view; the column is the table column's identifier
    // (its integer value is the column number).
    QVariant objectValueForTableColumnIndex(QNTreeView *treeView, const QVariant &tableColumnIdentifier,
                                            std::int64_t index);
    void setObjectValueForTableColumnIndex(QNTreeView *treeView, const QVariant &value,
                                           const QVariant &tableColumnIdentifier, std::int64_t index);

protected:
    enum class BuildStatus { DoesHaveChild, DoesHaveSibling };

    // The two steps of the build: each takes the current item, column and next step,
    // updates the last two and answers the new current item.
    virtual QNNodeRef buildAtStatusDoesHaveChildColumnStatus(QNNodeRef item, std::int64_t &column,
                                                             BuildStatus &status);
    virtual QNNodeRef buildAtStatusDoesHaveSiblingColumnStatus(QNNodeRef item, std::int64_t &column,
                                                               BuildStatus &status);
    void addItemAtColumn(QNNodeRef item, std::int64_t column);

    // The stack of child indexes during a build.
    VYRIntArray m_cacheIndex;

private:
    // A cell address keyed by a nonzero 64-bit number (an item's hashNumber or its
    // address): open addressing in one flat block that is kept when emptied, so
    // rebuilding a layout of the same size allocates nothing.
    class CellTable {
    public:
        struct Cell {
            std::int32_t row;
            std::int32_t column;
        };
        std::optional<Cell> find(std::uint64_t key) const;
        // Replaces the cell of a key already present; key 0 is ignored.
        void insert(std::uint64_t key, Cell cell);
        void clear();
        void reserve(std::size_t count);
        std::size_t size() const { return m_count; }

    private:
        struct Slot {
            std::uint64_t key; // 0: empty
            Cell cell;
        };
        std::size_t slotFor(std::uint64_t key) const;
        void grow(std::size_t capacity);

        std::vector<Slot> m_slots;
        std::size_t m_count = 0;
    };

    enum class Walk { NextColumn, Visible };

    QNNodeList walkDescendents(const QNNodeRef &item, Walk walk);
    std::optional<CellTable::Cell> positionOf(const QNNode *item);

    QNTreeViewDataSource *m_dataSource = nullptr;
    QNNodeRef m_rootItem;
    QNTreeViewDelegate *m_delegate = nullptr;
    std::vector<QNNodeList> m_matrix;
    std::vector<QNNodeList> m_spareColumns;
    std::vector<std::vector<std::int32_t>> m_runs;
    std::uint64_t m_buildCount = 0;
    std::uint64_t m_numberOfColumns = 0;
    // The row last answered per item (by hashNumber); a miss (-1) keeps the column
    // it was asked with, since it says nothing about other columns.
    CellTable m_cacheIndexForItem;
    std::int64_t m_lastColumn = 0;
    std::int64_t m_lastRow = 0;
    // Cell of every item of the matrix, made on the first lookup that the hints miss.
    CellTable m_positions;
    bool m_positionsBuilt = false;
};

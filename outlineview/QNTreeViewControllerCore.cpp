/*
 * Fills row cells of the outline view before they are drawn and before they are measured, using
 * the adapter algorithm to turn a column and row into an item and the data source for that item's
 * label, check state and number label. Fonts and colours come from the settings on first use and
 * are then held. Connector tags and indent levels are derived from the item's place among its
 * siblings and its chain of outline-style parents. These answers are memoised per item and dropped
 * whenever the adapter changes or its build count moves.
 */
#include "outlineview/QNTreeViewControllerCore.h"

#include "model/NSFontPrivateCategories.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTreeCellCore.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"

#include <cmath>
#include <vector>

namespace {

// Only a byte-array setting counts. A missing value or a value of any other type gives an empty
// array, which setupValue reads as no setting.
QByteArray settingData(const char *keyPath)
{
    const QVariant value =
        platform::DefaultsController::sharedUserDefaultsController().valueForKeyPath(QLatin1String(keyPath));
    return value.metaType().id() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

// Answers true only when the slot changed. For example, an unset slot and data that decodes give
// true. Data equal to the current value, data that fails to decode, or no data at all leave the
// slot alone and give false.
template <class T, class Decode>
bool setupValue(std::optional<T> &slot, const char *keyPath, Decode decode)
{
    const QByteArray data = settingData(keyPath);
    if (data.isEmpty())
        return false;
    const std::optional<T> decoded = decode(data);
    if (!decoded || (slot && *slot == *decoded))
        return false;
    slot = *decoded;
    return true;
}

// A measuring cell is either an adapter that wraps a row cell or the row cell itself. Anything
// else gives null, and the measuring hook then does nothing.
QNTreeCellCore *rowCellOf(QNMeasuringCell *cell)
{
    if (auto *adapter = dynamic_cast<QNCellMeasuringAdapter *>(cell))
        return dynamic_cast<QNTreeCellCore *>(adapter->cell());
    return dynamic_cast<QNTreeCellCore *>(cell);
}

} // namespace

QNTreeViewControllerCore::QNTreeViewControllerCore() = default;
QNTreeViewControllerCore::~QNTreeViewControllerCore() = default;

// ---------------------------------------------------------------------------
// Fields

QNTreeViewAdapterAlgorithm *QNTreeViewControllerCore::adapterAlgo() const
{
    // The raw pointer is handed out only while the weak owner has not expired. The check does not
    // lock the owner, so the pointer stays valid only as long as the owner keeps the adapter
    // alive.
    return m_adapterOwner.expired() ? nullptr : m_adapterAlgo;
}

void QNTreeViewControllerCore::setAdapterAlgo(const std::shared_ptr<QNTreeViewAdapterAlgorithm> &adapter)
{
    m_adapterAlgo = adapter.get();
    m_adapterOwner = adapter;
    // Memos are keyed to one adapter's layout, so they are dropped with it. The cleared last
    // parent can never match, because the fast path needs a non-null parent.
    m_memos.clear();
    m_lastParent = nullptr;
}

void QNTreeViewControllerCore::setDataSource(QNTreeViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    // Levels and tags were read through the old data source, so they no longer hold.
    m_memos.clear();
    m_lastParent = nullptr;
}

bool QNTreeViewControllerCore::isDrawTextWithLabelColor() const
{
    // With a delegate, the flag set on this object is ignored. A delegate without a document gives
    // false.
    if (m_delegate) {
        const QNTreeViewDocument *document = m_delegate->document();
        return document && document->drawTextWithLabelColor();
    }
    return m_isDrawTextWithLabelColor;
}

// ---------------------------------------------------------------------------
// Fonts and colours

bool QNTreeViewControllerCore::setupTextFont()
{
    return setupValue(m_textFont, "values.textFont", platform::UserDefaults::fontWithArchivedData);
}

bool QNTreeViewControllerCore::setupTextColor()
{
    return setupValue(m_textColor, "values.textColor", platform::UserDefaults::colorWithArchivedData);
}

bool QNTreeViewControllerCore::setupNoteFont()
{
    return setupValue(m_noteFont, "values.noteFont", platform::UserDefaults::fontWithArchivedData);
}

bool QNTreeViewControllerCore::setupNoteColor()
{
    return setupValue(m_noteColor, "values.noteColor", platform::UserDefaults::colorWithArchivedData);
}

const platform::Font &QNTreeViewControllerCore::textFont()
{
    // The setting is read only while the font is unset. Once the fallback is stored, later calls
    // return it without reading the setting again, until setupTextFont() is called.
    if (!m_textFont && !setupTextFont())
        m_textFont = platform::Font::userFontOfSize(NSFontPrivateCategories::userFontSize());
    return *m_textFont;
}

const platform::Color &QNTreeViewControllerCore::textColor()
{
    if (!m_textColor && !setupTextColor())
        m_textColor = platform::Color::textColor();
    return *m_textColor;
}

const platform::Font &QNTreeViewControllerCore::noteFont()
{
    if (!m_noteFont && !setupNoteFont())
        m_noteFont = platform::Font::userFontOfSize(NSFontPrivateCategories::smallUserFontSize());
    return *m_noteFont;
}

const platform::Color &QNTreeViewControllerCore::noteColor()
{
    if (!m_noteColor && !setupNoteColor())
        m_noteColor = platform::Color::grayColor();
    return *m_noteColor;
}

// ---------------------------------------------------------------------------
// Labels and item values

int QNTreeViewControllerCore::labelNumber(const QVariant &label)
{
    // Only integer types can name a label. Bool, double and string values fall to the default and
    // give 0. For example, Int 3 gives 3, while 0 and 8 both give 0.
    switch (label.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        break;
    // The unsigned 64-bit value is compared as it is, without converting it to a signed number
    // first.
    case QMetaType::ULongLong:
        return label.toULongLong() >= 1 && label.toULongLong() <= 7 ? int(label.toULongLong()) : 0;
    default:
        return 0;
    }
    const qlonglong n = label.toLongLong();
    return n >= 1 && n <= 7 ? int(n) : 0;
}

platform::Color QNTreeViewControllerCore::labelColorAtIndex(std::int64_t index) const
{
    // The index is the label number minus one. Label 1 reads colour 0.
    if (m_delegate) {
        const QNTreeViewDocument *document = m_delegate->document();
        return document ? document->labelColorAtIndex(index) : platform::Color();
    }
    if (index < 0 || index >= m_labelColors.size())
        return platform::Color();
    return m_labelColors[index];
}

platform::Color QNTreeViewControllerCore::textColorForLabel(const QVariant &label)
{
    const int n = labelNumber(label);
    if (n > 0 && isDrawTextWithLabelColor()) {
        platform::Color color = labelColorAtIndex(n - 1);
        // A label without a colour leaves the title in the text colour.
        if (!color.isNull())
            return color;
    }
    return textColor();
}

platform::Color QNTreeViewControllerCore::textColorAtColumnIndex(std::int64_t column, std::int64_t index)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    return textColorForItem(algo ? algo->itemAtColumnIndex(column, index) : QNNodeRef());
}

platform::Color QNTreeViewControllerCore::textColorForItem(const QNNodeRef &item)
{
    platform::Color labelColor;
    // The colour may refer to the local labelColor, so it is copied out by value before that local
    // goes away.
    return titleColorForItem(item, labelColor);
}

// The returned reference points either at the held text colour or at the caller's labelColor. The
// caller must keep labelColor alive for as long as it uses the result.
const platform::Color &QNTreeViewControllerCore::titleColorForItem(const QNNodeRef &item, platform::Color &labelColor)
{
    // Without label colours on titles the label need not be read.
    if (!item || !isDrawTextWithLabelColor())
        return textColor();
    const int n = labelNumber(labelForItem(item));
    if (n == 0)
        return textColor();
    labelColor = labelColorAtIndex(n - 1);
    // A label without a colour leaves the title in the text colour.
    return labelColor.isNull() ? textColor() : labelColor;
}

QVariant QNTreeViewControllerCore::labelForItem(const QNNodeRef &item)
{
    // With no data source or no item, the answer is an invalid variant, which labelNumber turns
    // into 0 (no label).
    return m_dataSource && item ? m_dataSource->labelByItem(nullptr, item) : QVariant();
}

QVariant QNTreeViewControllerCore::labelForItemAtColumnRow(std::int64_t column, std::int64_t row)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    return algo ? labelForItem(algo->itemAtColumnIndex(column, row)) : QVariant();
}

int QNTreeViewControllerCore::checkStateByItem(const QNNodeRef &item)
{
    return m_dataSource && item ? m_dataSource->checkStateByItem(nullptr, item) : 0;
}

QString QNTreeViewControllerCore::numberLabelByItemAtColumnRow(std::int64_t column, std::int64_t row)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    const QNNodeRef item = algo ? algo->itemAtColumnIndex(column, row) : QNNodeRef();
    return item && m_dataSource ? m_dataSource->numberLabelByItem(nullptr, item) : QString();
}

bool QNTreeViewControllerCore::isRootItem(const QNNodeRef &item)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    // A null item is never the root, even when no root item is set.
    return algo && item && item == algo->rootItem();
}

// ---------------------------------------------------------------------------
// Cells

void QNTreeViewControllerCore::willDisplayCellForTableColumnIndex(QNTableView *tableView, platform::Cell *cell,
                                                                  QNTableColumnBase *tableColumn, std::int64_t index)
{
    // Only row cells are filled. Any other cell, a missing column or a negative row leaves the
    // cell untouched.
    auto *rowCell = dynamic_cast<QNTreeCellCore *>(cell);
    if (!rowCell || !tableColumn || index < 0)
        return;
    // The row's marks take the view's row height.
    if (auto *view = dynamic_cast<QNTreeCellView *>(tableView))
        rowCell->setAssociatedView(view);
    // The table column's identifier holds the outline column number.
    fillCellForDisplay(rowCell, tableColumn->identifier().toLongLong(), index);
}

void QNTreeViewControllerCore::fillCellForDisplay(QNTreeCellCore *cell, std::int64_t column, std::int64_t index)
{
    if (!cell || index < 0)
        return;
    // Every field is reset first, so a cell filled before keeps nothing from that fill. An empty
    // address ends with this blank state.
    cell->setIsSelected(false);
    cell->setIsTextEditing(false);
    cell->setIsNoteEditing(false);
    cell->setLabelColor(platform::Color());
    cell->setNote(QVariant());
    cell->setIsHaveNote(false);
    cell->setIsNoteShown(false);
    cell->setIsDrawNumberLabel(m_isShowNumberLabel);
    cell->setNumberLabel(QString());
    cell->setIsLeaf(false);
    cell->setIsBranch(false);
    cell->setIsExpanded(false);
    cell->setIsOutlineStyle(false);
    cell->setIsOpenedInSeparateWindow(false);
    cell->setIsShowCheckBox(false);
    cell->setCheckState(0);
    cell->setIndentLevel(0);
    cell->setColumnLevel(column);
    cell->setDrawsBackground(false);
    cell->setTag(0);

    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    const QNNodeRef item = algo ? algo->itemAtColumnIndex(column, index) : QNNodeRef();
    if (QNTreeViewAdapterAlgorithm::isValidItem(item)) {
        const bool leaf = algo->isItemLeaf(item);
        const QVariant label = labelForItem(item);
        if (const int n = labelNumber(label))
            cell->setLabelColor(labelColorAtIndex(n - 1));
        cell->setTextColor(textColorForLabel(label));
        // Labels are made when asked for: none while they are hidden.
        if (m_dataSource && m_isShowNumberLabel)
            cell->setNumberLabel(m_dataSource->numberLabelByItem(nullptr, item));
        cell->setIsLeaf(leaf);
        cell->setIsBranch(!leaf);
        cell->setIsExpanded(algo->isExpandedItem(item));
        cell->setIsOutlineStyle(algo->isItemExpandedWithOutlineStyle(item));
        cell->setIsOpenedInSeparateWindow(algo->isItemOpenSeparately(item));
        const QVariant note = algo->noteByItem(item);
        if (note.isValid() && !note.isNull()) {
            cell->setNote(note);
            cell->setIsHaveNote(true);
            cell->setIsNoteShown(algo->showNoteByItem(item));
            cell->setNoteFont(noteFont());
            cell->setNoteColor(noteColor());
        }
        cell->setIsShowCheckBox(m_isShowCheckBox);
        cell->setCheckState(checkStateByItem(item));
        const std::int64_t indent = indentLevelForItem(item);
        cell->setIndentLevel(indent);
        // Indented items (level 1 or more) get the tag of their outline-style block; others get
        // their own sibling connector. An empty cell in a later column keeps tag 0.
        if (column > 0)
            cell->setTag(indent < 1 ? tagForItem(item) : tagForIndentedItem(item));
    }
    // Cells in column 0 never carry a connector tag, even for a valid item.
    if (column == 0)
        cell->setTag(0);
}

void QNTreeViewControllerCore::willCalculateGeometoryWithCellForColumnIndex(QNTableView *tableView,
                                                                            QNMeasuringCell *cell,
                                                                            std::int64_t column, std::int64_t index)
{
    // Unlike display, measuring does not reset the cell. Only the fields that change a row's
    // height are set here.
    QNTreeCellCore *rowCell = rowCellOf(cell);
    if (!rowCell)
        return;
    if (auto *view = dynamic_cast<QNTreeCellView *>(tableView))
        rowCell->setAssociatedView(view);
    prepareCellForMeasuring(rowCell, column, index);
}

void QNTreeViewControllerCore::prepareCellForMeasuring(QNTreeCellCore *cell, std::int64_t column, std::int64_t index)
{
    if (!cell)
        return;
    cell->setIsShowCheckBox(m_isShowCheckBox);
    // Most rows have no note: an empty note is not set again.
    if (!cell->note().isNull())
        cell->setNote(QVariant());
    cell->setColumnLevel(column);
    cell->setIsDrawNumberLabel(m_isShowNumberLabel);

    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    const QNNodeRef item = algo && index >= 0 ? algo->itemAtColumnIndex(column, index) : QNNodeRef();
    if (QNTreeViewAdapterAlgorithm::isValidItem(item)) {
        cell->setIndentLevel(indentLevelForItem(item));
        // The note is given as rich text or as plain characters, following the document. A row
        // without a shown note keeps the empty note set above.
        if (algo->showNoteByItem(item)) {
            cell->setIsNoteShown(true);
            if (algo->isRichText())
                cell->setNote(algo->noteByItem(item));
            else
                cell->setNote(algo->noteAsStringByItem(item));
        }
        if (m_isShowCheckBox)
            cell->setCheckState(checkStateByItem(item));
    } else {
        cell->setIndentLevel(0);
    }
    // Rows are measured by the million with the same font and colour: setting
    // them again would throw the cell's text attributes away each time.
    platform::Color labelColor;
    const platform::Color &color = titleColorForItem(item, labelColor);
    if (!(cell->textColor() == color))
        cell->setTextColor(color);
    const platform::Font &font = textFont();
    if (!(cell->font() == font))
        cell->setFont(font);
}

double QNTreeViewControllerCore::calcRowHeight()
{
    // A short sample title is measured with the data cell's settings. The height is rounded up and
    // 2 is added: a measured 16.2 gives 17 + 2 = 19.
    QNTreeCellCore cell(QStringLiteral("jEh"));
    setupDataCell(&cell);
    return std::ceil(cell.cellSize().height()) + 2;
}

void QNTreeViewControllerCore::setupDataCell(platform::Cell *cell)
{
    if (!cell)
        return;
    // Text colour is set only on text-field cells, and note font and colour only on row cells.
    // Other cell types get only wrapping, font and attribute editing.
    cell->setWraps(true);
    cell->setFont(textFont());
    if (auto *textCell = dynamic_cast<platform::TextFieldCell *>(cell))
        textCell->setTextColor(textColor());
    cell->setAllowsEditingTextAttributes(true);
    if (auto *rowCell = dynamic_cast<QNTreeCellCore *>(cell)) {
        rowCell->setNoteFont(noteFont());
        rowCell->setNoteColor(noteColor());
    }
}

// ---------------------------------------------------------------------------
// Tags and indent levels

void QNTreeViewControllerCore::dropMemosIfStale()
{
    const QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    const std::uint64_t build = algo ? algo->buildCount() : 0;
    // Memos hold for one adapter and one build. Another adapter, or a new buildMatrix() call
    // (which raises the build count), empties them, along with the last-parent shortcut.
    if (algo != m_memoAdapter || build != m_memoBuild) {
        m_memos.clear();
        m_lastParent = nullptr;
        m_lastParentLevel = -1;
        m_memoAdapter = algo;
        m_memoBuild = build;
    }
}

QNTreeViewControllerCore::Memo &QNTreeViewControllerCore::memoFor(const QNNode *item)
{
    // A missing key is inserted with the default Memo: level -1 and tag -2, both meaning not yet
    // known.
    return m_memos[item->hashNumber()];
}

std::int64_t QNTreeViewControllerCore::tagForItem(const QNNodeRef &item)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (!item || !algo || item == algo->rootItem())
        return -1;
    const std::int64_t i = algo->indexOfItemInBranch(item);
    const std::int64_t n = algo->countChildrenOfItem(algo->parentOfItem(item));
    // An item that has left its parent can still be painted until the matrix
    // is rebuilt: it gets no connector.
    if (i < 0 || i >= n)
        return -1;
    // For a parent with three children, index 0 gets the top connector, 1 gets between and 2 gets
    // end. A single child gets the only connector.
    if (i == 0)
        return n >= 2 ? QNTreeCellCore::ConnectorTop : QNTreeCellCore::ConnectorOnly;
    return i < n - 1 ? QNTreeCellCore::ConnectorBetween : QNTreeCellCore::ConnectorEnd;
}

QNNodeRef QNTreeViewControllerCore::blockTopOf(const QNNodeRef &expanded)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    QNNodeRef top = expanded;
    // The climb stops below the root and at the first parent that is not expanded with outline
    // style. It expects a non-null adapter, which tagForIndentedItem has already checked.
    while (true) {
        const QNNodeRef up = algo->parentOfItem(top);
        if (!up || up == algo->rootItem() || !algo->isItemExpandedWithOutlineStyle(up))
            return top;
        top = up;
    }
}

std::int64_t QNTreeViewControllerCore::tagForIndentedItem(const QNNodeRef &item)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (!item || !algo)
        return -1;
    const QNNodeRef parent = algo->parentOfItem(item);
    if (!parent || !algo->isItemExpandedWithOutlineStyle(parent))
        return -1;
    dropMemosIfStale();
    // Every item of a block shares its parent's answer; the climb to the
    // block's top runs once per parent and build.
    Memo &memo = memoFor(parent.get());
    // Suppose the block's top is the second of three siblings. Its tag is between, so the line
    // goes on past the block and the block gets the passing tag. If the top is last or only,
    // nothing passes beside the block, so it gets none.
    if (memo.indentedTag == -2) {
        const std::int64_t topTag = tagForItem(blockTopOf(parent));
        memo.indentedTag = topTag == QNTreeCellCore::ConnectorEnd || topTag == QNTreeCellCore::ConnectorOnly
                               ? QNTreeCellCore::ConnectorNone
                               : QNTreeCellCore::ConnectorPassing;
    }
    return memo.indentedTag;
}

std::int64_t QNTreeViewControllerCore::indentLevelForItem(const QNNodeRef &item)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (!item || !algo)
        return 0;
    const QNNodeRef root = algo->rootItem();
    auto countsAbove = [&](const QNNodeRef &node, QNNodeRef &parent) {
        parent = algo->parentOfItem(node);
        return parent && parent != root && algo->isItemExpandedWithOutlineStyle(parent);
    };
    dropMemosIfStale();
    QNNodeRef parent = algo->parentOfItem(item);
    // The hash must match as well as the address, so a different node at the same address does not
    // reuse the remembered level.
    if (parent && parent.get() == m_lastParent && parent->hashNumber() == m_lastParentHash)
        return m_lastParentLevel;
    m_lastParent = parent.get();
    m_lastParentHash = parent ? parent->hashNumber() : 0;
    m_lastParentLevel = 0;
    // An item whose parent is missing, is the root, or is not expanded with outline style sits at
    // level 0. That answer is kept as the last parent's level.
    if (!parent || parent == root || !algo->isItemExpandedWithOutlineStyle(parent))
        return 0;
    // level(item) = 1 + level(parent) while the parent counts. Siblings find
    // their parent's level remembered; otherwise climb to the first known or
    // uncounted level and fill the path back down.
    if (const auto found = m_memos.find(parent->hashNumber());
        found != m_memos.end() && found->second.indentLevel >= 0)
        return m_lastParentLevel = found->second.indentLevel + 1;
    // Take root R with outline-style child A, and A's outline-style child B, with B the item's
    // parent. Walking up, B counts and is pushed. A's parent is R, so A does not count and is
    // stored as level 0. B is then filled in as 1, and the item gets level 2.
    std::vector<QNNodeRef> path;
    std::int64_t level = 0;
    QNNodeRef node = parent;
    while (true) {
        const auto found = m_memos.find(node->hashNumber());
        if (found != m_memos.end() && found->second.indentLevel >= 0) {
            level = found->second.indentLevel;
            break;
        }
        QNNodeRef up;
        if (!countsAbove(node, up)) {
            memoFor(node.get()).indentLevel = 0;
            level = 0;
            break;
        }
        path.push_back(node);
        node = std::move(up);
    }
    // The path was collected bottom-up, so it is filled in from the top down. Each node's level is
    // one more than the level of the node above it.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        memoFor(it->get()).indentLevel = ++level;
    return m_lastParentLevel = level + 1;
}

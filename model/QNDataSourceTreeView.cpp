// What the outline views ask of the model, the pasteboard, and drag and drop.

#include "model/QNDataSource.h"

#include "model/NSStringPrivateCategories.h"
#include "model/QNNativeArchive.h"
#include "model/QNTreeDataConverter.h"
#include "platform/archive/Coder.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/Log.h"
#include "platform/text/RTFReader.h"
#include "platform/text/RTFWriter.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <unordered_set>

namespace {

// Keys into each node's data; objectValueByItem and labelByItem read the title and label straight
// from the node under these keys.
const QString kTitle = QStringLiteral("title");
const QString kNote = QStringLiteral("note");
const QString kLabel = QStringLiteral("label");

} // namespace

// Queries

std::int64_t QNDataSource::numberOfChildrenOfItem(QNTreeView *, const QNNodeRef &item)
{
    // The count is converted to the signed type the view protocol uses.
    return std::int64_t(countChildrenOfItem(item));
}

QNNodeRef QNDataSource::childOfItem(QNTreeView *, std::int64_t index, const QNNodeRef &item)
{
    // A negative index answers no child; without this check the conversion below would turn -1
    // into the largest unsigned index.
    if (index < 0)
        return nullptr;
    return tree()->childAtIndexOfItem(std::uint64_t(index), item);
}

QNNodeList QNDataSource::childrenOfItem(QNTreeView *, const QNNodeRef &item) { return childrenByItem(item); }

std::int64_t QNDataSource::indexOfItem(QNTreeView *, const QNNodeRef &item)
{
    // A null item and an item with no parent, such as the root, both give -1.
    const QNNodeRef parent = item ? item->parent() : nullptr;
    return parent ? parent->indexOfChild(item) : -1;
}

QNNodeRef QNDataSource::parentOfItem(QNTreeView *, const QNNodeRef &item) { return parentOfItem(item); }

QNNodeRef QNDataSource::treeViewFirstItem(QNTreeView *) { return firstItem(); }

QNNodeRef QNDataSource::lastItemByItem(QNTreeView *, const QNNodeRef &item) { return lastItemByItem(item); }

QNNodeRef QNDataSource::nextItemByItem(QNTreeView *, const QNNodeRef &item) { return nextItemByItem(item); }

QNNodeRef QNDataSource::prevItemByItem(QNTreeView *, const QNNodeRef &item) { return prevItemByItem(item); }

QNNodeRef QNDataSource::nextSiblingByItem(QNTreeView *, const QNNodeRef &item) { return nextSiblingByItem(item); }

// Expandable means having at least one child, whether or not the item is open.
bool QNDataSource::isItemExpandable(QNTreeView *, const QNNodeRef &item) { return countChildrenOfItem(item) > 0; }

bool QNDataSource::isItemExpanded(QNTreeView *, const QNNodeRef &item) { return isItemVisiblyExpanded(item); }

bool QNDataSource::isItemExpandedWithOutlineStyle(QNTreeView *, const QNNodeRef &item)
{
    // The outline-style flag counts only while the item is also visibly expanded, so a collapsed
    // item answers false whatever the tree stores.
    return isItemVisiblyExpanded(item) && tree()->isItemExpandWithOutlineStyle(item);
}

bool QNDataSource::isItemOpenSeparately(QNTreeView *, const QNNodeRef &item) { return isItemOpenSeparately(item); }

QVariant QNDataSource::objectValueByItem(QNTreeView *, const QNNodeRef &item)
{
    // A null item gives an invalid QVariant rather than reaching the node's data.
    return item ? item->dataForKey(kTitle) : QVariant();
}

QVariant QNDataSource::noteByItem(QNTreeView *, const QNNodeRef &item) { return noteByItem(item); }

bool QNDataSource::showNoteByItem(QNTreeView *, const QNNodeRef &item) { return showNoteByItem(item); }

QVariant QNDataSource::labelByItem(QNTreeView *, const QNNodeRef &item)
{
    return item ? item->dataForKey(kLabel) : QVariant();
}

int QNDataSource::checkStateByItem(QNTreeView *, const QNNodeRef &item)
{
    // A null item answers 0 without asking the runtime controller.
    return item ? runtimeController()->runtimeCheckStateByItem(item) : 0;
}

QString QNDataSource::numberLabelByItem(QNTreeView *, const QNNodeRef &item)
{
    return QNTreeRuntimeAttributesController::numberLabelByItem(item);
}

bool QNDataSource::treeViewIsRichText(QNTreeView *) { return isDocumentRichText(); }

void QNDataSource::setObjectValueByItem(QNTreeView *treeView, const QVariant &value, const QNNodeRef &item)
{
    // The delegate hears of the edit only when setTitleByItemWithUndo reports success, and only if
    // a delegate is set.
    if (setTitleByItemWithUndo(value, item, true) && m_delegate)
        m_delegate->didRegisterEditItemByView(treeView);
}

void QNDataSource::setNoteByItem(QNTreeView *treeView, const QVariant &note, const QNNodeRef &item)
{
    // As with titles, the delegate is told only when the undoable note change reports success.
    if (setNoteByItemWithUndo(note, item, true) && m_delegate)
        m_delegate->didRegisterEditNoteByView(treeView);
}

// Pasteboard types

QStringList QNDataSource::possibleDraggedTypesOfClass()
{
    // The class-wide list always names RTF, while draggedTypesToRegister leaves it out for plain
    // documents.
    static const QStringList types{DragType, FilenamesPboardType, RTFPboardType, StringPboardType};
    return types;
}

QStringList QNDataSource::draggedTypesToRegister() const
{
    // The order is a priority: acceptDropItemChildIndex takes the first of these types the
    // pasteboard offers, so the item archive wins over file names, RTF and plain text.
    if (isDocumentRichText())
        return {DragType, FilenamesPboardType, RTFPboardType, StringPboardType};
    return {DragType, FilenamesPboardType, StringPboardType};
}

QStringList QNDataSource::itemArchiveAllowedClasses()
{
    // Built once, on the first call; these are the classes the unarchiver may create when decoding
    // item archives from the pasteboard: the property-list classes plus nodes and the text
    // attribute classes their rich text uses.
    static const QStringList classes = [] {
        QStringList list = platform::KeyedUnarchiver::propertyListClasses();
        list << QStringLiteral("QNNode") << QStringLiteral("NSAttributedString")
             << QStringLiteral("NSMutableAttributedString") << QStringLiteral("NSFont") << QStringLiteral("NSColor")
             << QStringLiteral("NSParagraphStyle") << QStringLiteral("NSMutableParagraphStyle")
             << QStringLiteral("NSTextTab") << QStringLiteral("NSShadow") << QStringLiteral("NSTextList")
             << QStringLiteral("NSTextBlock") << QStringLiteral("NSTextTable") << QStringLiteral("NSTextTableBlock");
        // The property-list list may already name some of the added classes; each name is kept
        // once.
        list.removeDuplicates();
        return list;
    }();
    return classes;
}

// Writing items: RTF (rich documents only), the item archive under the given type,
// plain text.
static bool writeItems(const QNDataSource &source, const QNNodeList &items, const QString &archiveType,
                       QMimeData *pasteboard)
{
    // Without a pasteboard nothing is written and the write fails.
    if (!pasteboard)
        return false;
    // Cleared first so no type from an earlier copy or drag stays next to the new items.
    pasteboard->clear();
    if (source.isDocumentRichText()) {
        const platform::AttributedString text = source.attributedStringWithItems(items);
        const QByteArray rtf = platform::RTFWriter::RTFFromRange(text, text.fullRange());
        // An empty RTF result fails the whole write, and no archive or text is added.
        if (rtf.isEmpty())
            return false;
        pasteboard->setData(QNDataSource::RTFPboardType, rtf);
    }
    QByteArray archive;
    try {
        archive = QNNativeArchive::archivedDataWithItems(items);
    } catch (const platform::Exception &exception) {
        platform::log(QStringLiteral("Items could not be archived: %1").arg(exception.reason()));
        // An archiving failure is logged and fails the write.
        return false;
    }
    if (archive.isEmpty())
        return false;
    // The archive type is the caller's: ItemPboardType for copies and DragType for drags, so one
    // writer serves both.
    pasteboard->setData(archiveType, archive);
    pasteboard->setText(source.stringWithItems(items));
    return true;
}

bool QNDataSource::writeItemsToPasteboard(const QNNodeList &items, QMimeData *pasteboard) const
{
    // Descendants are dropped first, so an item selected together with its ancestor is written
    // once, inside the ancestor's subtree.
    return writeItems(*this, itemsRemoveDescendantsFromItems(items), ItemPboardType, pasteboard);
}

namespace {

// Items decoded from an archive someone else may have written: anything but a list of
// items is refused.
std::optional<QNNodeList> decodeItems(const QByteArray &data)
{
    try {
        QNNodeList items = QNNativeArchive::itemsWithData(data, QNDataSource::itemArchiveAllowedClasses());
        // A null entry or an item that still has a parent makes the whole list refused: only
        // free-standing subtrees are taken.
        if (std::any_of(items.begin(), items.end(), [](const QNNodeRef &item) { return !item || item->parent(); }))
            return std::nullopt;
        return items;
    } catch (const platform::Exception &exception) {
        platform::log(QStringLiteral("Refused item archive: %1").arg(exception.reason()));
        // Any archive exception is logged and becomes an empty answer rather than reaching the
        // caller.
        return std::nullopt;
    }
}

} // namespace

std::optional<QNNodeList> QNDataSource::itemsFromPasteboard(const QMimeData *pasteboard)
{
    // Only the copy type is read here; the drag type is read by acceptDropItemChildIndex.
    if (!pasteboard || !pasteboard->hasFormat(ItemPboardType))
        return std::nullopt;
    std::optional<QNNodeList> items = decodeItems(pasteboard->data(ItemPboardType));
    if (items)
        convertItemsToRichText(*items, isDocumentRichText(), false);
    return items;
}

// Drags

bool QNDataSource::writeItemsToPasteboard(QNTreeView *, const QNNodeList &items, QMimeData *pasteboard)
{
    // Kept until endedDraggingOperation clears it; validation and acceptance use it to recognise
    // this document's own drag and to refuse drops into dragged items.
    m_draggingItems = itemsRemoveDescendantsFromItems(items);
    // No drag starts when writing fails, so none would ever end and clear them.
    if (!writeItems(*this, *m_draggingItems, DragType, pasteboard)) {
        m_draggingItems.reset();
        return false;
    }
    return true;
}

// Cleared whatever operation ended the drag.
void QNDataSource::endedDraggingOperation(QNTreeView *, int) { m_draggingItems.reset(); }

bool QNDataSource::isDragged(const QNNodeRef &item) const
{
    // False whenever no drag of this document is under way.
    return item && m_draggingItems && isItemContainedBy(item, *m_draggingItems);
}

int QNDataSource::validateDropProposedItemProposedChildIndex(QNTreeView *, QNTreeViewDraggingInfo *info,
                                                             const QNNodeRef &item, std::int64_t childIndex)
{
    // The checks run in order and the first that applies decides; a drag with no source in this
    // program is a copy.
    if (!info || !info->hasDraggingSource())
        return DragOperationCopy;
    QNTreeViewDataSource *sourceDataSource = info->draggingSourceDataSource();
    // A drag from another document's data source is a copy.
    if (sourceDataSource && sourceDataSource != static_cast<QNTreeViewDataSource *>(this))
        return DragOperationCopy;
    if (!item)
        return DragOperationNone;
    // Dropping onto or inside a dragged item is refused, since an item cannot move into itself.
    if (isDragged(item))
        return DragOperationNone;
    // An item open in a window of its own takes drops only in the window whose root it is.
    if (isItemOpenSeparately(item) && item != info->destinationWindowRootItem())
        return DragOperationNone;
    // The alternate key turns any remaining case into a copy.
    if (info->modifierFlags() & platform::AlternateKeyMask)
        return DragOperationCopy;
    // A negative index means a drop onto the item itself.
    if (childIndex < 0)
        return DragOperationGeneric;
    // A drag of this document's own items only; anything else is placed, not moved.
    if (!m_draggingItems || m_draggingItems->empty())
        return DragOperationGeneric;
    const QNNodeList &dragged = *m_draggingItems;
    // Example: three dragged items proposed at index 2 span indices 2 to 4, so the parent needs at
    // least five children for them to be in place already.
    const std::int64_t lastIndex = childIndex + std::int64_t(dragged.size()) - 1;
    if (lastIndex >= std::int64_t(item->countChildren()))
        return DragOperationGeneric;
    // When the first and last dragged items already sit at both ends of the span, the move would
    // change nothing and is refused.
    if (item->childAtIndex(std::uint64_t(childIndex)) == dragged.front()
        && item->childAtIndex(std::uint64_t(lastIndex)) == dragged.back())
        return DragOperationNone;
    return DragOperationGeneric;
}

namespace {

// A URL list is the file-names type only when every URL names a local file; web
// and other links leave the drag to the next type it offers.
bool offersFileNames(const QMimeData *pasteboard)
{
    if (!pasteboard->hasUrls())
        return false;
    const QList<QUrl> urls = pasteboard->urls();
    return !urls.isEmpty() && std::all_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

} // namespace

bool QNDataSource::acceptDropItemChildIndex(QNTreeView *treeView, QNTreeViewDraggingInfo *info, const QNNodeRef &item,
                                            std::int64_t childIndex)
{
    // Without dragging info or a pasteboard the drop is refused.
    const QMimeData *pasteboard = info ? info->draggingPasteboard() : nullptr;
    if (!pasteboard)
        return false;
    QString type;
    for (const QString &candidate : draggedTypesToRegister()) {
        // The file-names type counts as offered only when every URL is local, so a drag of web
        // links falls through to the next type.
        const bool offered = candidate == FilenamesPboardType ? offersFileNames(pasteboard) : pasteboard->hasFormat(candidate);
        if (offered) {
            type = candidate;
            break;
        }
    }
    if (type.isEmpty())
        return false;

    // A move only for this document's own drag, and only while its source still is
    // one of this document's views: stale dragging items never move.
    QNTreeViewDataSource *source = info->draggingSourceDataSource();
    const bool ownDrag = m_draggingItems && info->hasDraggingSource()
        && (!source || source == static_cast<QNTreeViewDataSource *>(this));
    // The alternate key turns an own drag into a copy, which then decodes the pasteboard like any
    // foreign drag.
    const bool move = ownDrag && !(info->modifierFlags() & platform::AlternateKeyMask);

    QNNodeList dropped;
    if (move) {
        dropped = *m_draggingItems;
    } else {
        if (type == FilenamesPboardType) {
            QStringList paths;
            for (const QUrl &url : pasteboard->urls()) {
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            }
            QString text;
            // Local paths are joined one per line and then read like dropped plain text.
            NSStringPrivateCategories::appendStringAsFileNameFilePathList(text, paths, QStringLiteral("\n"));
            dropped = QNTreeDataConverter::itemsWithString(text);
        } else if (type == StringPboardType) {
            dropped = QNTreeDataConverter::itemsWithString(pasteboard->text());
        } else if (type == RTFPboardType) {
            const std::optional<platform::AttributedString> text = platform::RTFReader::read(pasteboard->data(type));
            // Unreadable RTF refuses the drop.
            if (!text)
                return false;
            dropped = QNTreeDataConverter::itemsWithString(QVariant::fromValue(*text));
        } else {
            // The archive is decoded with the same checks as a paste; a refused archive refuses
            // the drop.
            std::optional<QNNodeList> items = decodeItems(pasteboard->data(type));
            if (!items)
                return false;
            dropped = *items;
        }
        // Nothing to insert (empty text, say): the drop is refused and nobody hears of it.
        if (dropped.empty())
            return false;
        // Only copied items are converted; moved items already belong to this document.
        convertItemsToRichText(dropped, isDocumentRichText(), false);
    }

    // Only this document's own drag can make the target a dragged item.
    const bool targetDragged = ownDrag && isDragged(item);
    // Between children with no item: between top-level items.
    const QNNodeRef parent = !item && childIndex >= 0 ? rootItem() : item;
    // A drop onto an undragged item appends the dropped items as its children; a move first
    // deletes them from their old places.
    if (childIndex < 0 && item && !targetDragged) {
        if (move) {
            deleteItemsAtAcceptDrop(dropped);
            addChildrenAtAcceptDropToItem(dropped, item);
        } else {
            addChildrenToItem(dropped, item);
        }
    } else if (childIndex < 0 || targetDragged) {
        // A drop onto nothing, or onto a dragged item, reloads the view and is refused.
        info->reloadDestinationView();
        return false;
    } else if (move) {
        std::unordered_set<const QNNode *> moving;
        for (const QNNodeRef &d : dropped)
            moving.insert(d.get());
        QNNodeRef anchor;
        // Deleting the moved items shifts indices, so the place is kept as the first child at or
        // after the index that is not itself moving. Example: children A B C D, A dropped at index
        // 3: the anchor is D, and after A is deleted it goes in before D, giving B C A D.
        for (std::uint64_t i = std::uint64_t(childIndex); i < parent->countChildren(); ++i) {
            const QNNodeRef child = parent->childAtIndex(i);
            if (!moving.count(child.get())) {
                anchor = child;
                break;
            }
        }
        deleteItemsAtAcceptDrop(dropped);
        // With no such child (index at the end, or only moving items after it), the items are
        // appended to the parent.
        if (anchor)
            insertItemsAtAcceptDropBeforeItem(dropped, anchor);
        else
            addChildrenAtAcceptDropToItem(dropped, parent);
    } else {
        // A copy removes nothing, so the proposed index can be used as it stands.
        insertItemsInItemAtIndex(dropped, parent, childIndex);
    }

    info->reloadDestinationView();
    if (m_delegate)
        m_delegate->didAcceptDropWithItemIndexItemsByView(item, childIndex, dropped, treeView);
    return true;
}

/*
 * Holds the document's tree controller and fronts it: archiving to and from bytes, walking and
 * counting items, reading and writing values on items, and converting titles and notes between
 * plain and attributed text. Loading replaces the controller only when the archive decodes to a
 * tree controller, and otherwise records the reason in m_lastLoadFailure. Navigation is forwarded
 * to the tree; inconsistencies inside the tree are raised through the exception controller, while
 * bad files just return false.
 */
#include "model/QNDataManager.h"
#include "model/QNTextValue.h"

#include "model/QNExceptionController.h"
#include "model/QNNativeArchive.h"
#include "model/QNTreeScanner.h"
#include "platform/text/AttributedString.h"
#include "platform/core/Log.h"

namespace {

const QString kTitle = QStringLiteral("title");
const QString kNote = QStringLiteral("note");

// Raises through the exception controller with the reason as text; marked noreturn, so callers go
// no further after it.
[[noreturn]] void raise(const char *reason) { QNExceptionController::raiseWithString(QString::fromLatin1(reason)); }

} // namespace

// Converts one title or note value: with rich set, a QString becomes an attributed string carrying
// attributes; without it, an attributed string drops to its plain text. Invalid values and
// anything already in the wanted form come back unchanged.
QVariant QNConvertedTextValue(const QVariant &value, bool rich, const QVariantMap &attributes)
{
    if (!value.isValid())
        return value;
    // The type first: asking for a conversion looks through the registry, once per item of a whole document.
    const bool isAttributed = value.userType() == qMetaTypeId<platform::AttributedString>() && value.canConvert<platform::AttributedString>();
    if (rich && value.typeId() == QMetaType::QString)
        return QVariant::fromValue(platform::AttributedString(value.toString(), attributes));
    if (!rich && isAttributed)
        return QVariant(value.value<platform::AttributedString>().string());
    return value;
}

namespace {

QVariant convertedValue(const QVariant &value, bool rich, const QVariantMap &attributes)
{
    return QNConvertedTextValue(value, rich, attributes);
}

} // namespace

// Starts with a freshly made tree controller, so a new document has one before any load.
QNDataManager::QNDataManager() : m_treeController(std::make_shared<QNTreeController>()) {}

QNDataManager::~QNDataManager() = default;

void QNDataManager::setTreeController(const QNTreeControllerRef &controller) { m_treeController = controller; }

QByteArray QNDataManager::dataRepresentation() const
{
    try {
        // An archiving failure is logged and answered as an empty QByteArray rather than an
        // exception.
        return QNNativeArchive::archivedDataWithTreeController(m_treeController);
    } catch (const platform::KeyedArchiveException &e) {
        platform::log(QStringLiteral("Document could not be archived: %1").arg(e.reason()));
        return {};
    }
}

bool QNDataManager::loadDataRepresentationOfType(const QByteArray &data, const QString &)
{
    // Ignores the type name and reads with ReadAs::Recorded.
    return loadDataRepresentationReadingAs(data, static_cast<int>(QNNativeArchive::ReadAs::Recorded));
}

bool QNDataManager::loadDataRepresentationReadingAs(const QByteArray &data, int readAs)
{
    // Cleared first so each call reports only its own outcome; every failing step below sets one
    // reason and returns false, leaving the current controller in place.
    m_lastLoadFailure = LoadFailure::None;
    if (data.isEmpty()) {
        platform::log(QStringLiteral("Document contains no data"));
        m_lastLoadFailure = LoadFailure::NoData;
        return false;
    }
    QVariant root;
    try {
        root = QNNativeArchive::rootObjectWithData(data, static_cast<QNNativeArchive::ReadAs>(readAs));
    } catch (const platform::KeyedArchiveException &e) {
        // A file is outside input: unreadable data is an ordinary failure, not an escape.
        platform::log(QStringLiteral("Document has something corrupted"));
        // Kind NotAnArchive is reported on its own; any other archive exception counts as
        // corruption.
        m_lastLoadFailure = e.kind() == platform::KeyedArchiveException::Kind::NotAnArchive ? LoadFailure::NotAnArchive
                                                                                             : LoadFailure::Corrupted;
        return false;
    }
    if (!root.isValid()) {
        platform::log(QStringLiteral("Document has something corrupted"));
        m_lastLoadFailure = LoadFailure::Corrupted;
        return false;
    }
    // A root that decodes but is not a tree controller is refused as unacceptable rather than
    // corrupted.
    QNTreeControllerRef controller = platform::codingCast<QNTreeController>(root);
    if (!controller) {
        platform::log(QStringLiteral("Document contains unacceptable data"));
        m_lastLoadFailure = LoadFailure::Unacceptable;
        return false;
    }
    setTreeController(controller);
    return true;
}

QNNodeRef QNDataManager::rootItem() const { return tree() ? tree()->rootItem() : nullptr; }

QNNodeRef QNDataManager::firstItem() const { return tree()->firstItem(); }

QNNodeRef QNDataManager::lastItemByItem(const QNNodeRef &item) const { return tree()->lastItemByItem(item); }

QNNodeRef QNDataManager::nextItemByItem(const QNNodeRef &item) const { return tree()->nextItemByItem(item); }

QNNodeRef QNDataManager::prevItemByItem(const QNNodeRef &item) const { return tree()->prevItemByItem(item); }

QNNodeRef QNDataManager::nextSiblingByItem(const QNNodeRef &item) const { return tree()->nextSiblingByItem(item); }

QNNodeRef QNDataManager::parentOfItem(const QNNodeRef &item) const { return item ? item->parent() : nullptr; }

QNNodeList QNDataManager::childrenByItem(const QNNodeRef &item) const
{
    // A null item stands for the root, so childrenByItem(nullptr) lists the top-level items.
    return (item ? item : rootItem())->children();
}

std::int64_t QNDataManager::indexOfItemInBranch(const QNNodeRef &item) const
{
    // A null item raises rather than answering a sentinel index.
    if (!item)
        raise("Unexpected situation");
    return QNTree::indexForItemWithParent(item, item->parent());
}

std::uint64_t QNDataManager::countChildrenOfItem(const QNNodeRef &item) const
{
    const std::uint64_t count = tree()->numberOfChildrenOfItem(item);
    // Counts above 2147483647, the largest signed 32-bit value, raise instead of being returned.
    if (count > 2147483647u)
        raise("too many items to display");
    return count;
}

bool QNDataManager::isItemContainedBy(const QNNodeRef &item, const QNNodeList &items)
{
    return QNTree::isItemContainedBy(item, items);
}

std::optional<QNNodeList> QNDataManager::itemsInItemItems(const QNNodeRef &item, const std::optional<QNNodeList> &items)
{
    // A null item or absent list gives nullopt; otherwise the listed items inside item keep their
    // order, null entries are skipped, and the answer may be empty.
    if (!item || !items)
        return std::nullopt;
    QNNodeList result;
    for (const QNNodeRef &listed : *items) {
        if (listed && listed->isContainedBy(item))
            result.push_back(listed);
    }
    return result;
}

QNNodeList QNDataManager::itemsRemoveDescendantsFromItems(const QNNodeList &items)
{
    QNNodeList result = items;
    QNTree::removeDescendantsFromItems(result);
    return result;
}

std::uint64_t QNDataManager::countOfAllItems() const
{
    std::uint64_t count = 0;
    // Adds up each top-level subtree; the root itself is not counted.
    for (const QNNodeRef &child : rootItem()->children())
        count += countOfAllItemsByItem(child);
    return count;
}

std::uint64_t QNDataManager::countOfAllItemsByItem(const QNNodeRef &item)
{
    if (!item)
        return 0;
    // Pre-order walk that never leaves the item's subtree (its siblings are not visited).
    std::uint64_t count = 1;
    const QNNode *start = item.get();
    const QNNode *current = start;
    // Trace for an item A whose children B and C are leaves: count 1, descend to B (2), climbing
    // from B finds C (3), C has no next sibling so the climb reaches A and 3 is returned.
    while (true) {
        if (current->countChildren() > 0) {
            current = current->children().front().get();
            if (!current)
                raise("context should not be nil");
            ++count;
            continue;
        }
        // Climb until a next sibling exists, stopping at the start.
        while (true) {
            if (current == start)
                return count;
            const QNNodeRef parent = current->parent();
            if (!parent)
                raise("context should not be nil in loop");
            // The current node's index in its parent picks the next sibling; a negative index just
            // climbs further.
            const std::int64_t index = parent->indexOfChild(current);
            if (index >= 0 && static_cast<std::uint64_t>(index) + 1 < parent->countChildren()) {
                current = parent->children()[static_cast<std::size_t>(index) + 1].get();
                ++count;
                break;
            }
            // No next sibling here: move up to the parent, already counted on the way down.
            current = parent.get();
        }
    }
}

bool QNDataManager::validateDataWithRecovery(bool recovery) const
{
    return m_treeController && m_treeController->validateTreeWithRecovery(recovery);
}

QVariant QNDataManager::objectValueForKeyByItem(const QString &key, const QNNodeRef &item) const
{
    if (!item)
        return {};
    return QNTree::objectValueForKeyByItem(key, item);
}

bool QNDataManager::setObjectValueForKeyByItem(const QVariant &value, const QString &key, const QNNodeRef &item)
{
    // Only a null key fails; with a null item nothing is written, yet the answer is true.
    if (key.isNull())
        return false;
    if (item) {
        // An invalid QVariant removes the key from the item instead of storing an empty value.
        if (value.isValid())
            item->setDataForKey(value, key);
        else
            item->removeDataForKey(key);
    }
    return true;
}

bool QNDataManager::setTitleByItemWithUndo(const QVariant &title, const QNNodeRef &item, bool)
{
    return setObjectValueForKeyByItem(title, kTitle, item);
}

bool QNDataManager::setNoteByItemWithUndo(const QVariant &note, const QNNodeRef &item, bool)
{
    return setObjectValueForKeyByItem(note, kNote, item);
}

QVariant QNDataManager::objectValueForKey(const QString &key) const { return objectValueForKeyByItem(key, rootItem()); }

void QNDataManager::setObjectValueForKey(const QVariant &value, const QString &key)
{
    setObjectValueForKeyByItem(value, key, rootItem());
}

void QNDataManager::convertItemToRichText(const QNNodeRef &item, bool rich, const QVariantMap &textAttributes,
                                          const QVariantMap &noteAttributes, bool undo)
{
    if (!item)
        return;
    // Title and note are converted with their own attribute sets and written back through the
    // setters, which remove a key whose value is invalid.
    const QVariant title = convertedValue(item->dataForKey(kTitle), rich, textAttributes);
    const QVariant note = convertedValue(item->dataForKey(kNote), rich, noteAttributes);
    setTitleByItemWithUndo(title, item, undo);
    setNoteByItemWithUndo(note, item, undo);
}

void QNDataManager::convertItemsToRichText(bool rich, bool undo)
{
    // Attributes are fetched once per call and reused for every item.
    const QVariantMap textAttributes = textRichTextAttributes();
    const QVariantMap noteAttributes = noteRichTextAttributes();
    for (QNNodeRef item = firstItem(); item; item = nextItemByItem(item))
        convertItemToRichText(item, rich, textAttributes, noteAttributes, undo);
}

void QNDataManager::convertItemsToRichText(const QNNodeList &items, bool rich, bool undo)
{
    const QVariantMap textAttributes = textRichTextAttributes();
    const QVariantMap noteAttributes = noteRichTextAttributes();
    for (const QNNodeRef &listed : items) {
        if (!listed)
            continue;
        // The walk from each listed item stops once it reaches lastItemByItem(listed); an item
        // listed inside another's range is visited twice, which changes nothing because a
        // converted value comes back unchanged.
        const QNNodeRef last = lastItemByItem(listed);
        for (QNNodeRef item = listed; item; item = nextItemByItem(item)) {
            convertItemToRichText(item, rich, textAttributes, noteAttributes, undo);
            if (item == last)
                break;
        }
    }
}

QVariantMap QNDataManager::textRichTextAttributes() const { return QNTree::titleStringAttributes(); }

QVariantMap QNDataManager::noteRichTextAttributes() const { return QNTree::noteStringAttributes(); }

QString QNDataManager::metadataString() const
{
    QStringList texts;
    // One metadata string per top-level item, joined with single spaces; with no top-level items
    // the answer is empty.
    for (const QNNodeRef &item : rootItem()->children())
        texts.append(QNMetadata::metadataStringWithTreeOfItem(item).toString());
    return texts.join(QLatin1Char(' '));
}

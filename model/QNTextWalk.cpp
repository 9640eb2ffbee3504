/*
 * Steps through an outline's text fields in reading order: each item's title, then its note when
 * it has a valid one, then its children before its next sibling. m_path holds each ancestor,
 * root-most first, with the index of the child taken, so next() and previous() move along it
 * without searching. arrive() sets the current item and caches its title and note values. Both
 * directions wrap around at the ends and return true only on that wrap.
 */
#include "model/QNTextWalk.h"

#include "platform/text/AttributedString.h"

#include <algorithm>

namespace {

const QString kTitleKey = QStringLiteral("title");
const QString kNoteKey = QStringLiteral("note");

} // namespace

QNTextWalk::QNTextWalk(const QNNode *root, const QNNode *item, bool note) : m_root(root)
{
    // The path up from the item, built once: every step after it goes down or along.
    QNNodeRef at = item ? const_cast<QNNode *>(item)->shared_from_this() : nullptr;
    for (QNNodeRef parent = at ? at->parent() : nullptr; parent; at = parent, parent = parent->parent())
        m_path.push_back({parent.get(), parent->indexOfChild(at)});
    // The path is reversed so the back of m_path is the item's own parent, which next() and
    // previous() work from.
    std::reverse(m_path.begin(), m_path.end());
    arrive(item);
    // m_note is set after arrive(), which resets it; without an item the walk never stands on a
    // note.
    m_note = item && note;
}

const QString &QNTextWalk::textOfValue(const QVariant *value)
{
    // A static empty string lets every path return a reference that outlives the call.
    static const QString empty = QStringLiteral("");
    if (!value)
        return empty;
    if (value->metaType().id() == QMetaType::QString)
        return *static_cast<const QString *>(value->constData());
    if (QNNode::isAttributedStringValue(*value))
        return static_cast<const platform::AttributedString *>(value->constData())->string();
    return empty;
}

const QString &QNTextWalk::storedText(const QNNode *item, bool note)
{
    return textOfValue(item ? item->findData(note ? kNoteKey : kTitleKey) : nullptr);
}

void QNTextWalk::arrive(const QNNode *item)
{
    m_item = item;
    m_note = false;
    m_titleValue = item ? item->findData(kTitleKey) : nullptr;
    const QVariant *note = item ? item->findData(kNoteKey) : nullptr;
    // A note that is absent or invalid stays null, so next() skips that item's note stop.
    m_noteValue = note && note->isValid() ? note : nullptr;
}

void QNTextWalk::arriveAtFirst()
{
    m_path.clear();
    if (!m_root || m_root->children().empty()) {
        // With no top-level item m_item is null, and next() and previous() then return false
        // without moving.
        arrive(nullptr);
        return;
    }
    m_path.push_back({m_root, 0});
    arrive(m_root->children().front().get());
}

void QNTextWalk::arriveAtLast()
{
    m_path.clear();
    const QNNode *at = m_root;
    while (at && !at->children().empty()) {
        m_path.push_back({at, std::int64_t(at->children().size()) - 1});
        at = at->children().back().get();
    }
    // This lands on the deepest last item in pre-order; a childless root gives no item.
    arrive(at == m_root ? nullptr : at);
}

bool QNTextWalk::next()
{
    if (!m_item)
        return false;
    // A title with a note moves to the note of the same item before any child.
    if (!m_note && m_noteValue) {
        m_note = true;
        return false;
    }
    if (!m_item->children().empty()) {
        m_path.push_back({m_item, 0});
        arrive(m_item->children().front().get());
        return false;
    }
    while (!m_path.empty()) {
        Level &up = m_path.back();
        const QNNodeList &siblings = up.parent->children();
        // The walk climbs until an ancestor has a later child: at A1, the only child of A, with B
        // after A, it pops A's level and lands on B.
        if (std::uint64_t(up.index + 1) < siblings.size()) {
            ++up.index;
            arrive(siblings[std::size_t(up.index)].get());
            return false;
        }
        m_path.pop_back();
    }
    // Past the last item the walk restarts at the first and reports the wrap.
    arriveAtFirst();
    return true;
}

bool QNTextWalk::previous()
{
    if (!m_item)
        return false;
    if (m_note) {
        m_note = false;
        return false;
    }
    bool cameRound = false;
    // At the first top-level item, or with no parent on the path, stepping back wraps to the last
    // item in pre-order.
    if (m_path.empty() || (m_path.back().index <= 0 && m_path.back().parent == m_root)) {
        arriveAtLast();
        cameRound = true;
    } else if (m_path.back().index <= 0) {
        const QNNode *parent = m_path.back().parent;
        m_path.pop_back();
        arrive(parent);
    } else {
        Level &up = m_path.back();
        --up.index;
        const QNNode *at = up.parent->children()[std::size_t(up.index)].get();
        // The item before a previous sibling is that sibling's deepest last descendant.
        while (!at->children().empty()) {
            m_path.push_back({at, std::int64_t(at->children().size()) - 1});
            at = at->children().back().get();
        }
        arrive(at);
    }
    // Going backwards an item's note comes before its title, so arrival lands on the note when
    // there is one.
    m_note = m_noteValue != nullptr;
    return cameRound;
}

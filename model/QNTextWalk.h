#pragma once

#include "model/QNNode.h"

#include <QString>

#include <cstdint>
#include <vector>

// A position among the titles and notes of an outline, stepped in document
// order: an item's title, then its note when it has one, then the next item;
// backwards the other way round. Past either end it comes round to the other.
// It steps exactly as QNDataSource's next/prevItemByItemNoteWrapDoneWrap with
// wrapping on, but keeps the path down from the top, so a step moves an index
// instead of locking a parent, searching its children and counting references:
// a search over a large outline is bound by the texts, not by the walk.
// The outline must not change while a walk is in use.
class QNTextWalk {
public:
    // root: the outline's root (where a walk comes round); item: the start,
    // which may also lie outside the root's outline; note: at its note.
    QNTextWalk(const QNNode *root, const QNNode *item, bool note);

    // Null once an empty outline has been come round to.
    const QNNode *item() const { return m_item; }
    bool inNote() const { return m_note; }
    // The text stored at the position, without a copy ("" for none).
    const QString &text() const { return textOfValue(m_note ? m_noteValue : m_titleValue); }

    // One position on, or back; answers whether the step came round.
    bool next();
    bool previous();

    // The text stored as an item's title or note, without a copy ("" for none
    // and for a value that is no text).
    static const QString &storedText(const QNNode *item, bool note);

private:
    static const QString &textOfValue(const QVariant *value);
    void arrive(const QNNode *item);
    void arriveAtFirst();
    void arriveAtLast();

    // The item is parent->children()[index]; an index of -1 stands for an
    // item its parent does not list, which steps on to the parent's first child.
    struct Level {
        const QNNode *parent;
        std::int64_t index;
    };
    const QNNode *m_root;
    const QNNode *m_item = nullptr;
    bool m_note = false;
    const QVariant *m_titleValue = nullptr;
    const QVariant *m_noteValue = nullptr; // null also for a stored invalid value
    std::vector<Level> m_path;
};

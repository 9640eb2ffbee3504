#pragma once

#include "model/QNNode.h"
#include "model/QNTreeScannerSeed.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

// Walks one item and its whole subtree in pre-order and writes text on the way.
// Each concrete scanner is one text layout. The walk is iterative: it keeps only
// the current item and its depth, so deep outlines never deepen the call stack.
class QNTreeScanner {
public:
    QNTreeScanner() = default;
    virtual ~QNTreeScanner();
    QNTreeScanner(const QNTreeScanner &) = delete;
    QNTreeScanner &operator=(const QNTreeScanner &) = delete;

    // NO, with nothing written, for no item; else walks and answers YES.
    bool processWithTarget(const QNNodeRef &item);

    // The item being visited and its depth below the start item (0 for the start item).
    const QNNodeRef &target() const { return m_target; }
    std::int64_t level() const { return m_level; }

    // Hooks: before the loop with the start item, once per descendant in pre-order,
    // and once at the end. The base versions do nothing.
    virtual void processBeforeLoop() {}
    virtual void processInLoop() {}
    virtual void processAfterLoop() {}
    // The text written: a QString or a platform::AttributedString; none in the base.
    virtual QVariant valueOfResult() const { return {}; }

protected:
    // Descend: YES when the target has nothing left below it.
    bool checkStatusAfterAppending();
    // Climb: to the next sibling (NO) or to the parent (YES).
    bool checkStatusAtNoChildren();

    QNNodeRef m_target;
    std::int64_t m_level = 0;
};

// Type bits of the text layouts.
enum : std::uint64_t {
    QNTreeDataTypeNumberLabel = 1,
    QNTreeDataTypeIndent = 2,
    QNTreeDataTypeNoteOnly = 4,
};

// A layout written through a seed, so that one layout serves plain and attributed text.
class QNTreeScannerForString : public QNTreeScanner {
public:
    // Raises "use initWithType:": a string scanner needs its type bits.
    QNTreeScannerForString();
    explicit QNTreeScannerForString(std::uint64_t type);

    std::uint64_t type() const { return m_type; }
    QNTreeScannerSeed *seed() const { return m_seed.get(); }
    // Replaces the seed by a new one of the wanted kind unless it already is of that kind.
    void setAcceptAttributedString(bool attributed);

    QVariant valueOfResult() const override;

protected:
    bool numberLabelRequired() const { return m_type & QNTreeDataTypeNumberLabel; }

    std::uint64_t m_type = 0;
    std::unique_ptr<QNTreeScannerSeed> m_seed;
};

// One block per item: title (after its number label), a blank line, the note.
class QNTreeScannerForFlatString : public QNTreeScannerForString {
public:
    QNTreeScannerForFlatString();
    explicit QNTreeScannerForFlatString(std::uint64_t type) : QNTreeScannerForString(type) {}

    void processBeforeLoop() override;
    void processInLoop() override;

    bool isFirst() const { return m_isFirst; }
    bool isNumberLabelRequired() const { return m_isNumberLabelRequired; }

private:
    void appendItemText();

    bool m_isFirst = true;
    bool m_isNumberLabelRequired = false;
};

// One line per item, one tab per depth, note lines one level deeper.
class QNTreeScannerForIndentedString : public QNTreeScannerForString {
public:
    QNTreeScannerForIndentedString();
    explicit QNTreeScannerForIndentedString(std::uint64_t type);

    void processBeforeLoop() override;
    void processInLoop() override;

    bool isDoIndent() const { return m_isDoIndent; }

    // The item's number label, title and note in a new text of the seed's kind.
    QVariant stringWithItemByType(const QNNodeRef &item, std::uint64_t type) const;
    // The lines of the text joined by "\n" and n tabs; the first line is always taken.
    QVariant indentedStringWithStringIndentLevel(const QVariant &text, std::int64_t n) const;

private:
    void appendItemText();

    bool m_isDoIndent = false;
};

// Only items that hold a note: the number label on its own line, then the note.
class QNTreeScannerForNoteOnly : public QNTreeScannerForString {
public:
    QNTreeScannerForNoteOnly();
    explicit QNTreeScannerForNoteOnly(std::uint64_t type) : QNTreeScannerForString(type) {}

    void processBeforeLoop() override;
    void processInLoop() override;

    bool isFirst() const { return m_isFirst; }

private:
    void appendItemText();

    bool m_isFirst = true;
};

// All titles and notes as one plain text separated by spaces.
class QNTreeScannerForMetadata : public QNTreeScanner {
public:
    void processBeforeLoop() override;
    void processInLoop() override;
    QVariant valueOfResult() const override { return QString(m_string); }

    const QString &string() const { return m_string; }

private:
    void appendNodeText();

    QString m_string;
};

class QNMetadata {
public:
    // The metadata text of the item's subtree; none for no item.
    static QVariant metadataStringWithTreeOfItem(const QNNodeRef &item);
};

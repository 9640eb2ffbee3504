/*
 * Writes the text forms of an item and its subtree. The base scanner walks the subtree in
 * pre-order without recursion, keeping only the current item and its depth. It calls
 * processBeforeLoop for the start item, processInLoop for each descendant and processAfterLoop at
 * the end. The string layouts write through a seed, whose kind (plain or attributed) decides what
 * the result is; the flat, indented and note-only layouts differ only in how each item's label,
 * title and note are laid out and separated. The metadata layout skips the seed and builds one
 * plain string. The written text is never reset, so a second walk on the same scanner appends to
 * the first.
 */
#include "model/QNTreeScanner.h"

#include "model/QNExceptionController.h"
#include "model/NSStringPrivateCategories.h"
#include "model/QNTree.h"

namespace {

const QString TitleKey = QStringLiteral("title");
const QString NoteKey = QStringLiteral("note");

// True when the note key holds any value, even an empty string; the flat layout also checks the
// note's length, the note-only layout does not.
bool holdsNote(const QNNodeRef &item)
{
    return !item->dataForKey(NoteKey).isNull();
}

// Zero or a negative depth gives an empty string.
QString tabs(std::int64_t n)
{
    return n > 0 ? QString(n, u'\t') : QString();
}

} // namespace

QNTreeScanner::~QNTreeScanner() = default;

// Steps into the first child when there is one (depth one more, answering NO so the caller writes
// it); otherwise the target stays and YES tells the caller to climb.
bool QNTreeScanner::checkStatusAfterAppending()
{
    if (m_target->countChildren() > 0) {
        m_target = m_target->childAtIndex(0);
        ++m_level;
        return false;
    }
    return true;
}

// Moves across to the next sibling at the same depth, or after the last child up to the parent and
// answers YES, so the loop climbs again from there. Raises when the target has no parent or is not
// among its parent's children.
bool QNTreeScanner::checkStatusAtNoChildren()
{
    const QNNodeRef parent = m_target->parent();
    const std::int64_t i = parent ? parent->indexOfChild(m_target) : -1;
    if (i < 0)
        QNExceptionController::raiseWithString(QStringLiteral("index should be >= 0, but %1.").arg(i));
    if (static_cast<std::uint64_t>(i) + 1 < parent->countChildren()) {
        m_target = parent->childAtIndex(static_cast<std::uint64_t>(i) + 1);
        return false;
    }
    m_target = parent;
    --m_level;
    return true;
}

// Example: A with children B (which has child C) and D. A is written before the loop, then B at
// depth 1 and C at 2; C has no children, so the walk climbs to B, moves across to D, then climbs
// to A at depth 0 and stops. The order is A, B, C, D, and the start item's siblings are never
// reached because climbing back to it ends the loop.
bool QNTreeScanner::processWithTarget(const QNNodeRef &item)
{
    if (!item)
        return false;
    m_target = item;
    m_level = 0;
    processBeforeLoop();
    bool status = checkStatusAfterAppending();
    while (m_level > 0) {
        if (m_target == item)
            break;
        if (status) {
            status = checkStatusAtNoChildren();
        } else {
            processInLoop();
            status = checkStatusAfterAppending();
        }
    }
    if (m_level != 0)
        QNExceptionController::raiseWithString(QStringLiteral("level equal zero"));
    processAfterLoop();
    return true;
}

// String scanners ----------------------------------------------------------

QNTreeScannerForString::QNTreeScannerForString()
{
    // The default constructors of the flat, indented and note-only layouts delegate here, so they
    // raise as well.
    QNExceptionController::raiseWithString(QStringLiteral("use initWithType:"));
}

QNTreeScannerForString::QNTreeScannerForString(std::uint64_t type)
    : m_type(type), m_seed(std::make_unique<QNTreeScannerSeedForString>())
{
}

void QNTreeScannerForString::setAcceptAttributedString(bool attributed)
{
    // A seed of the same kind is kept along with what it holds; switching kind replaces it, and
    // with it anything written so far.
    if (m_seed && m_seed->isAttributed() == attributed)
        return;
    if (attributed)
        m_seed = std::make_unique<QNTreeScannerSeedForAttributedString>();
    else
        m_seed = std::make_unique<QNTreeScannerSeedForString>();
}

QVariant QNTreeScannerForString::valueOfResult() const
{
    return m_seed->stringAsResult();
}

QNTreeScannerForFlatString::QNTreeScannerForFlatString() : QNTreeScannerForString() {}

void QNTreeScannerForFlatString::processBeforeLoop()
{
    // Read once per walk, since the type bits do not change during it.
    m_isNumberLabelRequired = numberLabelRequired();
    m_isFirst = true;
    appendItemText();
}

void QNTreeScannerForFlatString::processInLoop()
{
    appendItemText();
}

void QNTreeScannerForFlatString::appendItemText()
{
    const QVariant title = m_seed->titleStringByItem(m_target);
    const bool hasTitle = QNTreeScannerSeed::lengthOfString(title) > 0;
    // One newline goes between items; together with the newline that ends each title and note,
    // this leaves a blank line between blocks: title A with note n, then title B, gives
    // "A\n\nn\n\nB\n".
    if (!m_isFirst)
        m_seed->appendString(QStringLiteral("\n"));
    else
        m_isFirst = false;
    if (m_isNumberLabelRequired) {
        // An item without a computed label contributes no label and no space.
        const QVariant number = m_seed->numberStringByItem(m_target);
        if (QNTreeScannerSeed::lengthOfString(number) > 0) {
            m_seed->appendString(number);
            // The space goes in only between a label and a title, so a label with no title gets
            // neither a space nor a newline.
            if (hasTitle)
                m_seed->appendString(QStringLiteral(" "));
        }
    }
    if (hasTitle) {
        m_seed->appendString(title);
        m_seed->appendString(QStringLiteral("\n"));
    }
    if (holdsNote(m_target)) {
        const QVariant note = m_seed->noteStringByItem(m_target);
        if (QNTreeScannerSeed::lengthOfString(note) > 0) {
            m_seed->appendString(QStringLiteral("\n"));
            m_seed->appendString(note);
            m_seed->appendString(QStringLiteral("\n"));
        }
    }
}

QNTreeScannerForIndentedString::QNTreeScannerForIndentedString() : QNTreeScannerForString() {}

QNTreeScannerForIndentedString::QNTreeScannerForIndentedString(std::uint64_t type)
    : QNTreeScannerForString(type), m_isDoIndent(type & QNTreeDataTypeIndent)
{
}

void QNTreeScannerForIndentedString::processBeforeLoop()
{
    appendItemText();
}

void QNTreeScannerForIndentedString::processInLoop()
{
    m_seed->appendString(QStringLiteral("\n"));
    appendItemText();
}

void QNTreeScannerForIndentedString::appendItemText()
{
    // Depth counts from the start item, so the start item gets no tabs and its children get one.
    const std::int64_t d = m_isDoIndent ? m_level : 0;
    if (d > 0)
        m_seed->appendString(tabs(d));
    // The first line's tabs are written here; indentedStringWithStringIndentLevel puts the same
    // number of tabs after every later newline in the item's text.
    m_seed->appendString(indentedStringWithStringIndentLevel(stringWithItemByType(m_target, m_type), d));
}

QVariant QNTreeScannerForIndentedString::stringWithItemByType(const QNNodeRef &item, std::uint64_t type) const
{
    QVariant text = m_seed->allotNewString();
    if (type & QNTreeDataTypeNumberLabel) {
        const QVariant number = m_seed->numberStringByItem(item);
        if (QNTreeScannerSeed::lengthOfString(number) > 0) {
            m_seed->stringAppendString(text, number);
            m_seed->stringAppendString(text, QStringLiteral(" "));
        }
    }
    m_seed->stringAppendString(text, m_seed->titleStringByItem(item));
    if (holdsNote(item)) {
        m_seed->stringAppendString(text, QStringLiteral("\n"));
        const QVariant note = m_seed->noteStringByItem(item);
        // Note lines sit one tab deeper than the title: the "\t" starts the note's first line, the
        // level-1 join starts its later lines, and appendItemText then adds the item's own depth
        // to every line.
        if (type & QNTreeDataTypeIndent) {
            m_seed->stringAppendString(text, QStringLiteral("\t"));
            m_seed->stringAppendString(text, indentedStringWithStringIndentLevel(note, 1));
        } else {
            m_seed->stringAppendString(text, note);
        }
    }
    return text;
}

QVariant QNTreeScannerForIndentedString::indentedStringWithStringIndentLevel(const QVariant &text, std::int64_t n) const
{
    // Lines are found in the plain characters, but the pieces are cut from the original value, so
    // attributed text keeps its attributes.
    const QString plain = QNNode::isAttributedStringValue(text) ? text.value<platform::AttributedString>().string()
                                                                : text.toString();
    QList<NSStringPrivateCategories::LineSpan> lines = NSStringPrivateCategories::lineSpans(plain);
    // Text with no lines gets one empty span, so empty text passes the next test and comes back
    // unchanged.
    if (lines.isEmpty())
        lines.append({0, 0});
    if (lines.size() == 1 && lines.first().location == 0 && lines.first().length == plain.size())
        return text; // one line without terminator: nothing to join
    // The joining piece is built apart, so it carries no attributes of its own.
    QVariant joiner = m_seed->allotNewString();
    m_seed->stringAppendString(joiner, QString(QStringLiteral("\n")) + tabs(n));
    QVariant result = m_seed->allotNewString();
    // Every line after the first is preceded by the joiner, so a newline and n tabs stand between
    // lines and nothing is put before the first line.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            m_seed->stringAppendString(result, joiner);
        m_seed->stringAppendString(result, m_seed->stringSubstringWithRange(text, platform::Range(lines[i].location, lines[i].length)));
    }
    return result;
}

QNTreeScannerForNoteOnly::QNTreeScannerForNoteOnly() : QNTreeScannerForString() {}

void QNTreeScannerForNoteOnly::processBeforeLoop()
{
    m_isFirst = true;
    appendItemText();
}

void QNTreeScannerForNoteOnly::processInLoop()
{
    appendItemText();
}

void QNTreeScannerForNoteOnly::appendItemText()
{
    // Items without a note add nothing, not even a separator; a note that is present but empty
    // still gets its block.
    if (!holdsNote(m_target))
        return;
    if (!m_isFirst)
        m_seed->appendString(QStringLiteral("\n"));
    else
        m_isFirst = false;
    // With labels asked for, the label line is written even when the label is null, giving an
    // empty line before the note.
    if (numberLabelRequired()) {
        const QVariant number = m_seed->numberStringByItem(m_target);
        if (!number.isNull())
            m_seed->appendString(number);
        m_seed->appendString(QStringLiteral("\n"));
    }
    m_seed->appendString(m_seed->noteStringByItem(m_target));
    m_seed->appendString(QStringLiteral("\n"));
}

// Metadata ------------------------------------------------------------------

void QNTreeScannerForMetadata::processBeforeLoop()
{
    appendNodeText();
}

void QNTreeScannerForMetadata::processInLoop()
{
    // One space goes between items, so an item with an empty title and no note still adds its
    // space.
    m_string.append(u' ');
    appendNodeText();
}

void QNTreeScannerForMetadata::appendNodeText()
{
    m_string.append(QNTree::stringForKeyByItem(TitleKey, m_target));
    if (holdsNote(m_target)) {
        m_string.append(u' ');
        m_string.append(QNTree::stringForKeyByItem(NoteKey, m_target));
    }
}

QVariant QNMetadata::metadataStringWithTreeOfItem(const QNNodeRef &item)
{
    QNTreeScannerForMetadata scanner;
    // Fails only for a null item, which gives a null QVariant.
    if (!scanner.processWithTarget(item))
        return {};
    return scanner.valueOfResult();
}

/*
 * Counts the perceived characters in an outline's titles and notes. The QNCharacterCount functions
 * score a string one UTF-16 unit at a time, and countStored applies the newline-free count to an
 * item's stored title or note, reading it in place as either a plain or an attributed string.
 * numberOfCharactersByItem prefers the delegate's typed text when the delegate reports an edit in
 * progress. analyze walks every item below the root with an explicit stack and sums the counts
 * into m_numberOfCharacters.
 */
#include "model/QNStatisticsAnalyzer.h"

#include "model/QNTree.h"
#include "platform/text/AttributedString.h"

#include <vector>

namespace QNCharacterCount {

bool isNewline(char16_t unit)
{
    // Covers LF, vertical tab, form feed and CR (0x0A to 0x0D), next line (0x85), and the line and
    // paragraph separators (0x2028, 0x2029).
    return (unit >= 0x000A && unit <= 0x000D) || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

bool isCombiningCharacter(char16_t unit)
{
    // Four combining-mark blocks are tested unit by unit; a mark outside them weighs one like any
    // other unit.
    return (unit >= 0x0300 && unit <= 0x036F) || (unit >= 0x1DC0 && unit <= 0x1DFF) || (unit >= 0x20D0 && unit <= 0x20FF)
           || (unit >= 0xFE20 && unit <= 0xFE2F);
}

QString stringByTreatingToCountPerceivedCharacters(QStringView string)
{
    QString result;
    result.reserve(string.size());
    for (const QChar c : string)
        if (!isNewline(c.unicode()))
            result.append(c);
    return result;
}

namespace {

// What one unit adds, newlines apart.
inline quint64 weight(char16_t unit)
{
    // Every unit below 0x0300 counts one, newlines included; this fast path is exact because the
    // first combining range starts at 0x0300.
    if (unit < 0x0300)
        return 1;
    // A low surrogate adds nothing, so a character outside the basic plane counts once, through
    // its high surrogate.
    if ((unit >= 0xDC00 && unit <= 0xDFFF) || isCombiningCharacter(unit))
        return 0;
    switch (unit) {
    // Ligature code points count the letters they join: a title made of the single unit 0xFB03
    // counts 3.
    case 0xFB00: case 0xFB01: case 0xFB02: case 0xFB05: case 0xFB06:
        return 2;
    case 0xFB03: case 0xFB04:
        return 3;
    default:
        return 1;
    }
}

} // namespace

quint64 countPerceivedCharacters(QStringView string)
{
    quint64 count = 0;
    for (const QChar c : string)
        count += weight(c.unicode());
    return count;
}

quint64 streatAndCountPerceivedCharacters(QStringView string)
{
    // One pass: a newline's weight is dropped instead of the newline.
    quint64 count = 0;
    for (const QChar c : string) {
        const char16_t unit = c.unicode();
        if (unit < 0x0300) {
            // This inlines weight for the low range: 0x0A to 0x0D and 0x85 add 0, and every other
            // unit adds 1, so "a\nb" counts 2.
            count += unit > 0x0D || unit < 0x0A ? (unit != 0x85) : 0;
            continue;
        }
        if (unit != 0x2028 && unit != 0x2029)
            count += weight(unit);
    }
    return count;
}

} // namespace QNCharacterCount

namespace {

const QString &titleKey()
{
    static const QString key = QStringLiteral("title");
    return key;
}

const QString &noteKey()
{
    static const QString key = QStringLiteral("note");
    return key;
}

// The stored text counted without copying it.
quint64 countStored(const QNNode &item, const QString &key)
{
    // A missing value, or one that is neither a QString nor an attributed string, counts 0.
    const QVariant *value = item.findData(key);
    if (!value)
        return 0;
    // constData gives the stored QString without copying it out of the variant.
    if (value->metaType().id() == QMetaType::QString)
        return QNCharacterCount::streatAndCountPerceivedCharacters(*static_cast<const QString *>(value->constData()));
    if (QNNode::isAttributedStringValue(*value))
        return QNCharacterCount::streatAndCountPerceivedCharacters(
            static_cast<const platform::AttributedString *>(value->constData())->string());
    return 0;
}

} // namespace

QNNodeRef QNStatisticsAnalyzer::firstItem() const
{
    return m_tree ? m_tree->firstItem() : QNNodeRef();
}

QNNodeRef QNStatisticsAnalyzer::nextItemByItem(const QNNodeRef &item) const
{
    return m_tree ? m_tree->nextItemByItem(item) : QNNodeRef();
}

quint64 QNStatisticsAnalyzer::numberOfCharactersByItem(const QNNodeRef &item) const
{
    return item ? numberOfCharactersByItem(*item) : 0;
}

quint64 QNStatisticsAnalyzer::numberOfCharactersByItem(const QNNode &item) const
{
    quint64 count = 0;
    // While an edit is in progress, each field's typed text replaces the stored one when the
    // delegate has it; a field it answers nothing for falls back to the stored value.
    if (m_delegate && m_delegate->isEditingAnyItem()) {
        if (const auto typed = m_delegate->stringForTitleByItem(*this, item))
            count += QNCharacterCount::streatAndCountPerceivedCharacters(*typed);
        else
            count += countStored(item, titleKey());
        if (const auto typed = m_delegate->stringForNoteByItem(*this, item))
            count += QNCharacterCount::streatAndCountPerceivedCharacters(*typed);
        else
            count += countStored(item, noteKey());
        return count;
    }
    return countStored(item, titleKey()) + countStored(item, noteKey());
}

bool QNStatisticsAnalyzer::analyze()
{
    // The count is reset first, so a false return leaves it at 0.
    m_numberOfCharacters = 0;
    if (!m_tree || !m_tree->rootItem() || m_tree->rootItem()->countChildren() == 0)
        return false;
    // Pre-order with a stack of (children, next index): as deep as the
    // outline, never the call stack.
    struct Level {
        const QNNodeList *children;
        std::size_t next;
    };
    std::vector<Level> stack;
    stack.push_back({&m_tree->rootItem()->children(), 0});
    quint64 sum = 0;
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next >= level.children->size()) {
            stack.pop_back();
            continue;
        }
        // next is advanced before push_back, which may reallocate the stack and leave `level`
        // dangling; the reference is not used after that.
        const QNNode &item = *(*level.children)[level.next++];
        sum += numberOfCharactersByItem(item);
        if (item.countChildren() > 0)
            stack.push_back({&item.children(), 0});
    }
    // The total is stored only once the walk has finished.
    m_numberOfCharacters = sum;
    return true;
}

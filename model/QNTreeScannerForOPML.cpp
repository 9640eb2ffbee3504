/*
 * Writes an outline as OPML 1.0 through the base pre-order walk. The head goes out before the
 * walk, and each descendant of the start item becomes an outline element whose text, note and
 * checked status are escaped attribute values. Open elements are closed as the walk climbs and
 * again at the end, using only the previous element's depth and a count of elements written.
 * Checked status can be spread to descendants either while writing, or beforehand by preparing a
 * copy of the outline in which every descendant of a checked item is marked checked.
 */
#include "model/QNTreeScannerForOPML.h"

#include "model/QNTree.h"
#include "model/QNTreeDataConverter.h"

#include <QChar>

namespace {

const QString TitleKey = QStringLiteral("title");
const QString NoteKey = QStringLiteral("note");
const QString CheckStatusKey = QStringLiteral("checkStatus");

// Characters that are dropped: control and format characters (but for those that
// join or select glyphs), and what an XML file cannot carry: lone surrogates and
// U+FFFE, U+FFFF. Code points our Unicode tables do not know yet (newer emoji) stay.
bool isRemoved(char32_t c)
{
    // Surrogate units reach here only unpaired, since valid pairs are decoded first, so
    // Other_Surrogate drops lone halves.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
        return true;
    case QChar::Other_Format:
        return !QNTreeDataConverter::isKeptFormatCharacter(c);
    default:
        return c == 0xFFFE || c == 0xFFFF;
    }
}

} // namespace

void QNTreeScannerForOPML::stringExchangeEntitiesAndAppend(QString &target, const QString &value)
{
    const qsizetype n = value.size();
    const QChar *s = value.constData();
    target.reserve(target.size() + n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        switch (u) {
        case u'&': target.append(QLatin1String("&amp;")); continue;
        case u'"': target.append(QLatin1String("&quot;")); continue;
        case u'>': target.append(QLatin1String("&gt;")); continue;
        case u'<': target.append(QLatin1String("&lt;")); continue;
        case u'\'': target.append(QLatin1String("&apos;")); continue;
        case u'\t': target.append(QLatin1String("&#9;")); continue;
        case u'\r':
            // A CR directly followed by LF skips the LF, so "a\r\nb" becomes "a&#10;b".
            if (i + 1 < n && s[i + 1].unicode() == u'\n')
                ++i;
            [[fallthrough]];
        case u'\n':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            target.append(QLatin1String("&#10;"));
            continue;
        default:
            break;
        }
        // The ASCII controls that are left (below 0x20) and DEL are dropped.
        if (u < 0x80) {
            if (u >= 0x20 && u != 0x7F)
                target.append(s[i]);
            continue;
        }
        // A valid pair is judged by its decoded code point and is kept or dropped whole; the low
        // half is skipped either way.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            const char32_t c = QChar::surrogateToUcs4(u, s[i + 1].unicode());
            if (!isRemoved(c)) {
                target.append(s[i]);
                target.append(s[i + 1]);
            }
            ++i;
            continue;
        }
        if (!isRemoved(u))
            target.append(s[i]);
    }
}

void QNTreeScannerForOPML::adjustIndentWithLevel(std::int64_t level)
{
    // Tabs come in chunks of up to 64 from one shared string: depth 130 appends 64, 64 and 2, and
    // zero or a negative depth appends nothing.
    static const QString tabs(64, u'\t');
    for (std::int64_t left = level; left > 0; left -= tabs.size())
        m_string.append(QStringView(tabs).first(std::min<std::int64_t>(left, tabs.size())));
}

void QNTreeScannerForOPML::processBeforeLoop()
{
    // The head depends only on the title, so it is written first rather than put in
    // front of the whole text at the end.
    m_string.append(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\">\n<head>\n<title>"));
    exchangeEntitiesAndAppend(m_title);
    m_string.append(QLatin1String("</title>\n</head>\n<body>\n"));
}

// Called only for descendants, which is why the start item itself is never written.
void QNTreeScannerForOPML::processInLoop()
{
    appendItemOutline();
}

void QNTreeScannerForOPML::appendItemOutline()
{
    closeOutline();
    adjustIndent();
    m_string.append(QLatin1String("<outline"));
    const QString title = QNTree::stringForKeyByItem(TitleKey, m_target);
    if (!title.isEmpty()) {
        m_string.append(QLatin1String(" text=\""));
        exchangeEntitiesAndAppend(title);
        m_string.append(u'"');
    }
    const QString note = QNTree::stringForKeyByItem(NoteKey, m_target);
    if (!note.isEmpty()) {
        m_string.append(QLatin1String(" _note=\""));
        exchangeEntitiesAndAppend(note);
        m_string.append(u'"');
    }
    bool isChecked = m_target->dataForKey(CheckStatusKey).toBool();
    // In pre-order, reaching a depth at or above the last checked item's means its subtree is
    // done, so the level is replaced. Example: A checked at depth 1 sets 1, A's child at depth 2
    // is written checked, and an unchecked sibling of A at depth 1 resets the level to INT64_MAX.
    if (m_checksDescendants) {
        if (m_level > m_checkedLevel)
            isChecked = true;
        else
            m_checkedLevel = isChecked ? m_level : INT64_MAX;
    }
    if (isChecked)
        m_string.append(QLatin1String(" _status=\"checked\""));
    // An element with children stays open until closeOutline closes it; a leaf closes itself.
    m_string.append(m_target->countChildren() > 0 ? QLatin1String(">\n") : QLatin1String("/>\n"));
    m_lastLevel = m_level;
    ++m_lineNumber;
}

void QNTreeScannerForOPML::closeOutline()
{
    // An element followed by one no deeper than itself had no children and closed itself. The open
    // elements are therefore its ancestors from lastLevel - 1 down to the present depth, but never
    // below 1: with the last element at depth 3 and the current one at 1, elements at depths 2 and
    // 1 are closed.
    if (m_lastLevel > m_level && m_lineNumber >= 2) {
        for (std::int64_t i = m_lastLevel - 1; i >= std::max<std::int64_t>(m_level, 1); --i) {
            adjustIndentWithLevel(i);
            m_string.append(QLatin1String("</outline>\n"));
        }
    }
}

void QNTreeScannerForOPML::processAfterLoop()
{
    // The walk ends back at the start item at depth 0, so every element still open is closed.
    closeOutline();
    m_string.append(QLatin1String("</body>\n</opml>\n"));
}

// Preparing a copy for writing ------------------------------------------------------

void QNNode::turnAllChildrenCheckStateOn()
{
    // Pre-order below this node, without recursion.
    std::vector<QNNode *> stack;
    // The node itself is left as it is; the popping order does not matter because every node gets
    // the same value.
    for (const QNNodeRef &child : children())
        stack.push_back(child.get());
    while (!stack.empty()) {
        QNNode *node = stack.back();
        stack.pop_back();
        node->setDataForKey(true, CheckStatusKey);
        for (const QNNodeRef &child : node->children())
            stack.push_back(child.get());
    }
}

QNNodeRef QNTree::preparedRootForStringOPML(const QNNodeRef &root)
{
    if (!root)
        return nullptr;
    QNNodeRef copy = duplicatePartOfTreeByRootItem(root);
    // Pre-order from the first top-level item; below a checked item everything is
    // checked at once, so its subtree need not be visited again.
    std::vector<QNNode *> stack;
    // Children are pushed in reverse so that the first top-level item is popped first.
    for (auto it = copy->children().rbegin(); it != copy->children().rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        QNNode *node = stack.back();
        stack.pop_back();
        // A checked item marks its whole subtree and its children are not pushed; an unchecked one
        // is looked into further. The copy's root is never examined.
        if (node->dataForKey(CheckStatusKey).toBool()) {
            node->turnAllChildrenCheckStateOn();
            continue;
        }
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
            stack.push_back(it->get());
    }
    return copy;
}

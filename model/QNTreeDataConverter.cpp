/*
 * Converts between outline items and text in both directions. Items become plain or attributed
 * text through a tree scanner picked by the type bits, or OPML text through the OPML scanner. Text
 * becomes items by cutting it into lines, measuring each line's leading whitespace, cleaning its
 * characters and nesting the lines by indent. OPML files are read through an attribute filter that
 * feeds a stream reader, and a parser delegate builds the items from it. The code point walker
 * keeps surrogate pairs whole, so removal and tab handling never split a character.
 */
#include "model/QNTreeDataConverter.h"

#include "model/NSAttributedStringPrivateCategories.h"
#include "model/NSStringPrivateCategories.h"
#include "model/QNTree.h"
#include "model/QNTreeScannerForOPML.h"
#include "model/QNXMLAttributeFilter.h"
#include "model/QNTreeXMLParserDelegate.h"
#include "platform/core/WorkProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <vector>

namespace {

// Key under which each imported line's cleaned text is stored on its new item.
const QString TitleKey = QStringLiteral("title");
const QString CheckStatusKey = QStringLiteral("checkStatus");

// Note-only is tested first, so it wins when both bits are set; with neither bit the flat layout
// is used.
std::unique_ptr<QNTreeScannerForString> scannerForType(std::uint64_t type)
{
    if (type & QNTreeDataTypeNoteOnly)
        return std::make_unique<QNTreeScannerForNoteOnly>(type);
    if (type & QNTreeDataTypeIndent)
        return std::make_unique<QNTreeScannerForIndentedString>(type);
    return std::make_unique<QNTreeScannerForFlatString>(type);
}

// Calls fn(codePointStart, codePointLength, codePoint) for each code point.
template<typename Fn>
void forEachCodePoint(QStringView s, qsizetype from, Fn fn)
{
    // A high surrogate without a following low surrogate is passed on alone with length 1, so a
    // broken pair is still visited. A callback answering false stops the walk early.
    const qsizetype n = s.size();
    for (qsizetype i = from; i < n;) {
        const char16_t u = s.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            if (!fn(i, 2, QChar::surrogateToUcs4(u, s.at(i + 1).unicode())))
                return;
            i += 2;
        } else {
            if (!fn(i, 1, char32_t(u)))
                return;
            ++i;
        }
    }
}

// Number of leading whitespace characters of a line (each counts one).
qsizetype leadingWhitespace(QStringView line, qsizetype *textStart)
{
    // Counts code points, not columns: a tab and a space each add one, so two tabs indent exactly
    // as far as two spaces. textStart ends at the UTF-16 offset just past the last whitespace, and
    // is 0 when the line starts with text.
    qsizetype count = 0;
    qsizetype end = 0;
    forEachCodePoint(line, 0, [&](qsizetype at, qsizetype len, char32_t c) {
        if (!QNTreeDataConverter::isLeadingWhitespaceCharacter(c))
            return false;
        ++count;
        end = at + len;
        return true;
    });
    *textStart = end;
    return count;
}

// The tabs inside a line's text that become one space each: the first tab of
// every stretch of tabs (and removed characters) that stands between two runs of
// text, unless a space beside it already keeps the runs apart. Tabs that end the
// line, and the rest of each stretch, are left for removal.
std::vector<qsizetype> separatingTabs(QStringView text)
{
    // Offsets are UTF-16 positions in the text passed in. For "a\t\tb" the tab at 1 is pending
    // when b arrives, so only 1 is listed. For "a \tb" lastIsSpace is true, so nothing is listed.
    // For "a\tb " the tab is listed, but a tab still pending at the end is dropped. A removed
    // character between tabs falls into neither branch, so it keeps the pending tab.
    std::vector<qsizetype> result;
    bool hasText = false;
    bool lastIsSpace = false;
    qsizetype pendingTab = -1;
    forEachCodePoint(text, 0, [&](qsizetype at, qsizetype, char32_t c) {
        if (c == u'\t') {
            if (hasText && pendingTab < 0)
                pendingTab = at;
        } else if (!QNTreeDataConverter::isRemovedImportCharacter(c)) {
            const bool isSpace = QChar::category(c) == QChar::Separator_Space;
            if (pendingTab >= 0 && !lastIsSpace && !isSpace)
                result.push_back(pendingTab);
            pendingTab = -1;
            hasText = true;
            lastIsSpace = isSpace;
        }
        return true;
    });
    return result;
}

} // namespace

// Character sets ------------------------------------------------------------------

bool QNTreeDataConverter::isLeadingWhitespaceCharacter(char32_t c)
{
    // Any Unicode space separator counts, so a no-break space indents as far as an ASCII space.
    return c == u'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool QNTreeDataConverter::isRemovedImportCharacter(char32_t c)
{
    // Line breaks (LF through CR, NEL, and the line and paragraph separators) and tabs always go.
    // A tab that separates text has already been turned into a space by the caller before this
    // runs.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 || c == u'\t')
        return true;
    const QChar::Category category = QChar::category(c);
    // The remaining control characters go too, and so do format characters, except the ones
    // isKeptFormatCharacter keeps.
    return category == QChar::Other_Control || (category == QChar::Other_Format && !isKeptFormatCharacter(c));
}

bool QNTreeDataConverter::isKeptFormatCharacter(char32_t c)
{
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)
        || (c >= 0xE0020 && c <= 0xE007F);
}

QString QNTreeDataConverter::stringRemoveCharactersFromSet(const QString &string, CharacterPredicate set)
{
    // The first pass stops at the first removed code point. When there is none, the input is
    // answered as it is and no new string is built.
    bool removes = false;
    forEachCodePoint(string, 0, [&](qsizetype, qsizetype, char32_t c) {
        removes = set(c);
        return !removes;
    });
    if (!removes)
        return string;
    QString result;
    result.reserve(string.size());
    // Copies the UTF-16 units of each kept code point, so a kept surrogate pair stays whole.
    forEachCodePoint(string, 0, [&](qsizetype at, qsizetype len, char32_t c) {
        if (!set(c))
            result.append(string.constData() + at, len);
        return true;
    });
    return result;
}

platform::AttributedString QNTreeDataConverter::attributedStringRemoveCharactersFromSet(
    const platform::AttributedString &string, CharacterPredicate set)
{
    // Removed code points are gathered as ranges, and touching ones are merged: two adjacent
    // controls at 4 and 5 make the single range [4,2].
    std::vector<platform::Range> removed;
    forEachCodePoint(string.string(), 0, [&](qsizetype at, qsizetype len, char32_t c) {
        if (set(c)) {
            if (!removed.empty() && removed.back().end() == at)
                removed.back().length += len;
            else
                removed.push_back(platform::Range(at, len));
        }
        return true;
    });
    // Nothing to remove: the input is answered unchanged, attributes included.
    if (removed.empty())
        return string;
    // The kept stretches appended in order: one pass, however many are removed.
    platform::AttributedString result;
    // For "ab\ncd" with removed [2,1]: the kept stretch [0,2] "ab" is appended and kept becomes 3.
    // After the loop the tail [3,2] "cd" is appended, each stretch keeping its attributes.
    qsizetype kept = 0;
    for (const platform::Range &range : removed) {
        if (range.location > kept)
            result.appendAttributedString(
                string.attributedSubstringFromRange(platform::Range(kept, range.location - kept)));
        kept = range.end();
    }
    if (kept < string.length())
        result.appendAttributedString(string.attributedSubstringFromRange(platform::Range(kept, string.length() - kept)));
    return result;
}

// Items to text ------------------------------------------------------------------------

namespace {

// One item's text; attributed text shares the default attributes read for the
// conversion, so the settings are read once and not once per item.
QVariant stringWithTreeOfItem(const QNNodeRef &item, std::uint64_t type, bool attributed,
                              const QVariantList &labelColors,
                              std::shared_ptr<QNTreeScannerSeedForAttributedString::TextAttributes> *shared)
{
    std::unique_ptr<QNTreeScannerForString> scanner = scannerForType(type);
    if (attributed) {
        scanner->setAcceptAttributedString(true);
        scanner->seed()->setLabelColors(labelColors);
        auto *seed = static_cast<QNTreeScannerSeedForAttributedString *>(scanner->seed());
        // Within one list conversion, the first item hands its seed's attributes out through
        // shared, and every later item takes them. With no shared slot, as for a single item, the
        // seed keeps its own.
        if (shared && *shared)
            seed->setTextAttributes(*shared);
        else if (shared)
            *shared = seed->textAttributes();
    }
    // A failed scan answers an empty QVariant, which callers read as none.
    if (!scanner->processWithTarget(item))
        return {};
    return scanner->valueOfResult();
}

} // namespace

QVariant QNTreeDataConverter::stringWithTreeOfItemByTypeWithAttributedStringLabelColors(
    const QNNodeRef &item, std::uint64_t type, bool attributed, const QVariantList &labelColors)
{
    // No shared slot: a single item reads its attributes through its own seed.
    return stringWithTreeOfItem(item, type, attributed, labelColors, nullptr);
}

QVariant QNTreeDataConverter::stringWithTreeOfItemByTypeWithAttributedString(const QNNodeRef &item, std::uint64_t type,
                                                                             bool attributed)
{
    return stringWithTreeOfItemByTypeWithAttributedStringLabelColors(item, type, attributed, {});
}

QString QNTreeDataConverter::stringWithTreeOfItemByType(const QNNodeRef &item, std::uint64_t type)
{
    // toString of an empty QVariant is a null string, which is how no item reaches the caller.
    return stringWithTreeOfItemByTypeWithAttributedStringLabelColors(item, type, false, {}).toString();
}

platform::AttributedString QNTreeDataConverter::attributedStringWithTreeOfItemByType(const QNNodeRef &item,
                                                                                     std::uint64_t type)
{
    return stringWithTreeOfItemByTypeWithAttributedStringLabelColors(item, type, true, {})
        .value<platform::AttributedString>();
}

QVariant QNTreeDataConverter::stringWithTreeOfItemsByTypeWithAttributedStringLabelColors(
    const QNNodeList &items, std::uint64_t type, bool attributed, const QVariantList &labelColors)
{
    // One seed of the chosen kind collects the whole list, so plain and attributed joining go
    // through the same appends.
    std::unique_ptr<QNTreeScannerSeed> seed;
    if (attributed) {
        seed = std::make_unique<QNTreeScannerSeedForAttributedString>();
        seed->setLabelColors(labelColors);
    } else {
        seed = std::make_unique<QNTreeScannerSeedForString>();
    }
    // An empty list answers the seed's result for an empty string: "" rather than none.
    if (items.empty()) {
        seed->appendString(QString());
        return seed->stringAsResult();
    }
    std::shared_ptr<QNTreeScannerSeedForAttributedString::TextAttributes> shared;
    for (const QNNodeRef &item : items) {
        // An entry that is not an item contributes only its separator.
        const QVariant text = stringWithTreeOfItem(item, type, attributed, labelColors, &shared);
        // A null text (no item, or a failed scan) appends nothing, but the separator below is
        // still added.
        if (!text.isNull())
            seed->appendString(text);
        seed->appendString(QStringLiteral("\n"));
    }
    // Each entry added a trailing "\n", and the last one is taken off so the texts are only
    // joined. The list is not empty here, so the length is at least 1.
    seed->deleteCharactersInRange(platform::Range(seed->stringLength() - 1, 1));
    return seed->stringAsResult();
}

QVariant QNTreeDataConverter::stringWithTreeOfItemsByTypeWithAttributedString(const QNNodeList &items,
                                                                              std::uint64_t type, bool attributed)
{
    return stringWithTreeOfItemsByTypeWithAttributedStringLabelColors(items, type, attributed, {});
}

QString QNTreeDataConverter::stringWithTreeOfItemsByType(const QNNodeList &items, std::uint64_t type)
{
    return stringWithTreeOfItemsByTypeWithAttributedStringLabelColors(items, type, false, {}).toString();
}

platform::AttributedString QNTreeDataConverter::attributedStringWithTreeOfItemsByType(const QNNodeList &items,
                                                                                      std::uint64_t type)
{
    return stringWithTreeOfItemsByTypeWithAttributedStringLabelColors(items, type, true, {})
        .value<platform::AttributedString>();
}

platform::AttributedString QNTreeDataConverter::attributedStringWithTreeOfItemsByTypeLabelColors(
    const QNNodeList &items, std::uint64_t type, const QVariantList &labelColors)
{
    return stringWithTreeOfItemsByTypeWithAttributedStringLabelColors(items, type, true, labelColors)
        .value<platform::AttributedString>();
}

// OPML ---------------------------------------------------------------------------------

QString QNTreeDataConverter::stringOPMLWithTreeOfRoot(const QNNodeRef &root, const QString &title)
{
    if (!root)
        return QString();
    // Writing changes nothing, and the only thing preparing a copy changes in the
    // text is checks pushed down to descendants, which the scanner does on the way
    // (preparedRootForStringOPML gives the copy itself). The outline is not copied.
    QNTreeScannerForOPML scanner;
    scanner.setChecksDescendantsOfCheckedItems(true);
    scanner.setTitle(title);
    scanner.processWithTarget(root);
    return scanner.valueOfResult().toString();
}

QNNodeRef QNTreeDataConverter::preparedRootForStringOPMLWithTreeOfRoot(const QNNodeRef &root)
{
    // Gives callers a prepared copy of the root; stringOPMLWithTreeOfRoot does not use it.
    return QNTree::preparedRootForStringOPML(root);
}

std::optional<QNNodeList> QNTreeDataConverter::itemsWithOPMLFromURL(const QUrl &url, platform::Error *error,
                                                                   QString *headTitle)
{
    // The title is cleared first, so every failure leaves the caller a null title.
    if (headTitle)
        *headTitle = QString();
    // Every failure fills error, when given, with a Cocoa-domain error carrying the reason and the
    // local file path, and answers none.
    auto fail = [&](qint64 code, const QString &reason) -> std::optional<QNNodeList> {
        if (error)
            *error = platform::Error{platform::CocoaErrorDomain, code,
                                     QVariantMap{{platform::LocalizedDescriptionKey, reason},
                                                 {platform::FilePathErrorKey, url.toLocalFile()}}};
        return std::nullopt;
    };
    // Only local files are read: an outline never makes the program fetch anything.
    if (!url.isLocalFile())
        return fail(platform::FileReadUnsupportedSchemeError, QStringLiteral("not a local file"));
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists())
        return fail(platform::FileReadNoSuchFileError, QStringLiteral("no such file"));
    // A folder exists but cannot be read as a file, so it is turned away before opening.
    if (info.isDir())
        return fail(platform::FileReadUnknownError, QStringLiteral("is a folder"));
    QFile file(path);
    // A refused permission is reported as such; any other open failure is reported as unknown,
    // with the file's own message.
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.error() == QFileDevice::PermissionsError ? platform::FileReadNoPermissionError
                                                                  : platform::FileReadUnknownError,
                    file.errorString());
    // Elements with absurdly many attributes reach the parser with those it reads only.
    QNXMLAttributeFilter filtered(&file, QNTreeXMLParserDelegateForOPML::readAttributeNames());
    filtered.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QXmlStreamReader parser(&filtered);
    QNTreeXMLParserDelegateForOPML delegate(&parser);
    // Broken XML makes the delegate answer none and fill error itself.
    std::optional<QNNodeList> items = delegate.itemsFromXMLError(error);
    // A file read error under an otherwise successful parse still fails, so items parsed from
    // partly read data are not answered.
    if (items && file.error() != QFileDevice::NoError)
        return fail(platform::FileReadUnknownError, file.errorString());
    if (items && headTitle)
        *headTitle = delegate.headTitle();
    return items;
}

// Text import ------------------------------------------------------------------------------

namespace {

// The indentation bookkeeping of text import over abstract lines: given each line's
// indent and whether its text is empty, answers for each new item (in line order) its
// line and the index of its parent entry (-1 for a top-level item).
struct ImportEntry {
    // Index of the line in the input.
    qsizetype line;
    // Index of the parent among the answered entries, always earlier than the entry itself, or -1
    // for a top-level entry.
    qsizetype parent;
};

std::vector<ImportEntry> nestLines(const std::vector<std::pair<qsizetype, bool>> &lines)
{
    std::vector<ImportEntry> entries;
    std::vector<qsizetype> steps;
    qsizetype current = -1;
    qsizetype previousIndent = 0;
    auto parentOf = [&](qsizetype entry) { return entry < 0 ? qsizetype(-1) : entries[size_t(entry)].parent; };
    for (qsizetype l = 0; l < qsizetype(lines.size()); ++l) {
        const auto [indent, hasText] = lines[size_t(l)];
        if (indent > previousIndent) {
            // A deeper line is one level deeper however large the jump: going from 0 to 12 records
            // a single step of 12. With no step open, the whole indent is recorded.
            steps.push_back(steps.empty() ? indent : indent - previousIndent);
            if (hasText) {
                entries.push_back({l, current});
                current = qsizetype(entries.size()) - 1;
            }
        } else {
            qsizetype d = previousIndent - indent;
            qsizetype node = current;
            while (d > 0 && node >= 0 && parentOf(node) >= 0) {
                // With no step recorded, a climb counts as one column.
                qsizetype step = 1;
                if (!steps.empty()) {
                    step = steps.back();
                    steps.pop_back();
                }
                d -= step;
                node = parentOf(node);
            }
            if (hasText) {
                entries.push_back({l, parentOf(node)});
                current = qsizetype(entries.size()) - 1;
            } else {
                // An empty line adds no item, but current moves to the level it climbed to.
                current = node;
            }
        }
        previousIndent = indent;
    }
    return entries;
}

} // namespace

QNNodeList QNTreeDataConverter::itemsWithString(const QVariant &text, const std::function<void(double)> &progress)
{
    // Half the work is cutting the lines, half making their items.
    constexpr qsizetype ProgressEvery = 16384;
    // Whoever waits hears of the work more often than the progress is shown.
    constexpr qsizetype WordEvery = 4096;
    // done counts the work finished in the current half, and from is 0 for cutting lines and 0.5
    // for making items, so progress runs from 0 to 1 over both halves. done starts at 0, so each
    // half also reports its start.
    auto report = [&](qsizetype done, qsizetype of, double from) {
        if (done % WordEvery == 0)
            platform::workGoesOn();
        if (progress && done % ProgressEvery == 0)
            progress(from + 0.5 * double(done) / double(of));
    };
    // Attributed text is cleaned of attributes first, and its own string is used for cutting and
    // measuring, so offsets into plain and into attributedText refer to the same characters.
    const bool attributed = QNNode::isAttributedStringValue(text);
    platform::AttributedString attributedText;
    QString plain;
    if (attributed) {
        attributedText = text.value<platform::AttributedString>();
        NSAttributedStringPrivateCategories::cleanAttributesAsItemText(attributedText);
        NSAttributedStringPrivateCategories::removeInterferingAttributes(attributedText);
        plain = attributedText.string();
    } else {
        plain = text.toString();
    }

    const auto lineRanges = NSStringPrivateCategories::lineSpans(plain);
    std::vector<std::pair<qsizetype, bool>> lines;
    std::vector<QVariant> titles;
    lines.reserve(size_t(lineRanges.size()));
    titles.reserve(size_t(lineRanges.size()));
    for (const auto &range : lineRanges) {
        report(qsizetype(titles.size()), lineRanges.size(), 0);
        const QStringView line = QStringView(plain).mid(range.location, range.length);
        qsizetype textStart = 0;
        const qsizetype indent = leadingWhitespace(line, &textStart);
        QVariant title;
        // A tab between two runs of text keeps them apart as a space; the
        // other tabs and the control characters go.
        const std::vector<qsizetype> gaps = separatingTabs(line.mid(textStart));
        if (attributed) {
            platform::AttributedString rest = attributedText.attributedSubstringFromRange(
                platform::Range(range.location + textStart, range.length - textStart));
            // Replacing one tab by one space keeps the length, so the later gap offsets from
            // separatingTabs stay right.
            for (const qsizetype gap : gaps)
                rest.replaceCharactersInRange(platform::Range(gap, 1), QStringLiteral(" "));
            const platform::AttributedString cleaned = attributedStringRemoveCharactersFromSet(rest, isRemovedImportCharacter);
            // A line left empty after cleaning gets no title, which marks it as having no text for
            // nesting.
            if (!cleaned.isEmpty())
                title = QVariant::fromValue(cleaned);
        } else {
            QString rest = line.mid(textStart).toString();
            for (const qsizetype gap : gaps)
                rest[gap] = QLatin1Char(' ');
            const QString cleaned = stringRemoveCharactersFromSet(rest, isRemovedImportCharacter);
            if (!cleaned.isEmpty())
                title = cleaned;
        }
        // Even an empty line reports its indent, which moves previousIndent in nestLines.
        lines.emplace_back(indent, !title.isNull());
        titles.push_back(std::move(title));
    }

    // Only lines with text get entries, so titles is indexed by each entry's line, not by its
    // position.
    const std::vector<ImportEntry> entries = nestLines(lines);
    QNNodeList result;
    std::vector<QNNodeRef> nodes;
    nodes.reserve(entries.size());
    for (const ImportEntry &entry : entries) {
        report(qsizetype(nodes.size()), qsizetype(entries.size()), 0.5);
        QNNodeRef node = QNNode::create();
        // Entries come in line order and every parent precedes its children, so
        // nodes[entry.parent] already exists when a child needs it.
        node->setDataForKey(titles[size_t(entry.line)], TitleKey);
        if (entry.parent < 0)
            result.push_back(node);
        else
            nodes[size_t(entry.parent)]->addChild(node);
        nodes.push_back(std::move(node));
    }
    return result;
}

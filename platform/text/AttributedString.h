#pragma once

#include "platform/core/Range.h"

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <iosfwd>
#include <utility>

namespace platform {

// Attribute names, spelled as they are stored in documents.
inline const QString FontAttributeName = QStringLiteral("NSFont");
inline const QString ForegroundColorAttributeName = QStringLiteral("NSColor");
inline const QString BackgroundColorAttributeName = QStringLiteral("NSBackgroundColor");
inline const QString UnderlineStyleAttributeName = QStringLiteral("NSUnderline");
inline const QString UnderlineColorAttributeName = QStringLiteral("NSUnderlineColor");
inline const QString StrikethroughStyleAttributeName = QStringLiteral("NSStrikethrough");
inline const QString StrikethroughColorAttributeName = QStringLiteral("NSStrikethroughColor");
inline const QString ParagraphStyleAttributeName = QStringLiteral("NSParagraphStyle");
inline const QString LinkAttributeName = QStringLiteral("NSLink");
inline const QString OriginalFontAttributeName = QStringLiteral("NSOriginalFont");
inline const QString ShadowAttributeName = QStringLiteral("NSShadow");
inline const QString StrokeColorAttributeName = QStringLiteral("NSStrokeColor");
inline const QString StrokeWidthAttributeName = QStringLiteral("NSStrokeWidth");
inline const QString KernAttributeName = QStringLiteral("NSKern");
inline const QString SuperscriptAttributeName = QStringLiteral("NSSuperScript");
inline const QString BaselineOffsetAttributeName = QStringLiteral("NSBaselineOffset");
inline const QString ObliquenessAttributeName = QStringLiteral("NSObliqueness");
inline const QString ExpansionAttributeName = QStringLiteral("NSExpansion");
inline const QString AttachmentAttributeName = QStringLiteral("NSAttachment");
inline const QString ToolTipAttributeName = QStringLiteral("NSToolTip");

// Underline and strikethrough values: a style OR-ed with a pattern and the by-word bit.
enum UnderlineStyle : int {
    UnderlineStyleNone = 0x00,
    UnderlineStyleSingle = 0x01,
    UnderlineStyleThick = 0x02,
    UnderlineStyleDouble = 0x09,
    UnderlinePatternSolid = 0x0000,
    UnderlinePatternDot = 0x0100,
    UnderlinePatternDash = 0x0200,
    UnderlinePatternDashDot = 0x0300,
    UnderlinePatternDashDotDot = 0x0400,
    UnderlineByWord = 0x8000,
};

// Text with runs of attribute dictionaries. The runs always cover the whole
// string, none is empty, and two neighbours never carry equal dictionaries;
// so two attributed strings are equal exactly when their strings and runs are.
// Lengths and indexes are UTF-16 code units. Out-of-range arguments raise
// "NSRangeException".
class AttributedString {
public:
    using Attributes = QVariantMap;

    struct Run {
        Range range;
        Attributes attributes;
        bool operator==(const Run &other) const;
    };

    AttributedString() = default;
    explicit AttributedString(const QString &string, const Attributes &attributes = {});

    // Builds from a string and a list of (length, attributes) pieces; the
    // lengths must add up to the string's length (else "NSInvalidArgumentException").
    static AttributedString fromRuns(const QString &string, const QList<QPair<qsizetype, Attributes>> &runs);

    qsizetype length() const { return m_string.size(); }
    const QString &string() const { return m_string; }
    bool isEmpty() const { return m_string.isEmpty(); }

    // Attributes at an index and the full run that carries them. The index
    // must be inside the string.
    Attributes attributesAtIndex(qsizetype index, Range *effectiveRange = nullptr) const;
    // Same, with the run clipped to rangeLimit.
    Attributes attributesAtIndex(qsizetype index, Range *effectiveRange, Range rangeLimit) const;
    // One attribute; the effective range is the longest stretch around index
    // with an equal value (or without the attribute when it is absent).
    QVariant attributeAtIndex(const QString &name, qsizetype index, Range *effectiveRange = nullptr) const;
    QVariant attributeAtIndex(const QString &name, qsizetype index, Range *effectiveRange, Range rangeLimit) const;

    // All runs, in order.
    QList<Run> runs() const;
    // Calls fn for each run inside range (clipped to it); fn may set *stop.
    void enumerateAttributes(Range range, const std::function<void(const Attributes &, Range, bool *stop)> &fn) const;
    // Calls fn for each stretch of equal value of one attribute (an empty QVariant where absent).
    void enumerateAttribute(const QString &name, Range range,
                            const std::function<void(const QVariant &, Range, bool *stop)> &fn) const;

    AttributedString attributedSubstringFromRange(Range range) const;

    // Editing.
    void setAttributes(const Attributes &attributes, Range range);
    void addAttribute(const QString &name, const QVariant &value, Range range);
    void addAttributes(const Attributes &attributes, Range range);
    void removeAttribute(const QString &name, Range range);
    // The new characters take the attributes of the first replaced character;
    // when nothing is replaced, those of the character before the range, else
    // of the one after it.
    void replaceCharactersInRange(Range range, const QString &string);
    void replaceCharactersInRange(Range range, const AttributedString &string);
    void deleteCharactersInRange(Range range);
    void insertAttributedString(const AttributedString &string, qsizetype index);
    void appendAttributedString(const AttributedString &string);
    // Appends plain text with the attributes of the last character.
    void appendString(const QString &string);
    void setAttributedString(const AttributedString &string) { *this = string; }

    // Makes the attributes consistent after edits: each paragraph touching
    // range takes the paragraph style of its first character, and attachment
    // attributes stay only on attachment characters (U+FFFC). Fonts are left
    // as they are: faces for missing characters are chosen when drawing.
    void fixAttributesInRange(Range range);
    void fixParagraphStyleAttributeInRange(Range range);
    void fixAttachmentAttributeInRange(Range range);
    // The range of the whole paragraphs that range touches, terminators included.
    Range paragraphRangeForRange(Range range) const;
    // Whether the character ends a paragraph.
    static bool isParagraphSeparator(QChar c)
    {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == 0x2029 || u == 0x0085;
    }

    Range fullRange() const { return Range(0, m_string.size()); }

    // A readable picture of the string and its runs, for logs and test failures.
    QString debugDescription() const;

    // The lengths of the longest start and of the longest end, not overlapping
    // it in either string, that this and other share, characters and
    // attributes alike: what differs between them lies in between.
    std::pair<qsizetype, qsizetype> sharedEnds(const AttributedString &other) const;

    bool operator==(const AttributedString &other) const;
    bool operator!=(const AttributedString &other) const { return !(*this == other); }

private:
    struct Piece {
        qsizetype length;
        Attributes attributes;
        bool operator==(const Piece &other) const;
    };

    void checkRange(Range range, const char *what) const;
    void checkIndex(qsizetype index, const char *what) const;
    // Splits runs so that a run boundary falls at position; returns the index
    // of the run that starts there (m_runs.size() at the end).
    qsizetype splitAt(qsizetype position);
    // Index of the run holding position and the run's start.
    qsizetype runIndexAt(qsizetype position, qsizetype *runStart) const;
    void mergeRuns();
    // mergeRuns for an edit that changed only the runs [from, to).
    void mergeRunsAround(qsizetype from, qsizetype to);
    void rebuildStarts();
    void transformAttributes(Range range, const std::function<void(Attributes &)> &fn);

    QString m_string;
    QList<Piece> m_runs;
    QList<qsizetype> m_starts; // where each run starts, for finding runs by position
};

// Lets test frameworks and qDebug print attributed strings.
void PrintTo(const AttributedString &string, std::ostream *os);
QDebug operator<<(QDebug debug, const AttributedString &string);

} // namespace platform

Q_DECLARE_METATYPE(platform::AttributedString)

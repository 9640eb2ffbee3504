#pragma once

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QVariantList>
#include <QVariantMap>

namespace platform {

// Alignment numbering as stored in documents.
enum class TextAlignment : int {
    Left = 0,
    Right = 1,
    Center = 2,
    Justified = 3,
    Natural = 4,
};

enum class LineBreakMode : int {
    WordWrapping = 0,
    CharWrapping = 1,
    Clipping = 2,
    TruncatingHead = 3,
    TruncatingTail = 4,
    TruncatingMiddle = 5,
};

enum class WritingDirection : int {
    Natural = -1,
    LeftToRight = 0,
    RightToLeft = 1,
};

struct TextTab {
    TextTab() = default;
    TextTab(TextAlignment alignment, double location, QVariantMap options = {}, QVariantMap archiveExtras = {})
        : alignment(alignment), location(location), options(std::move(options)), archiveExtras(std::move(archiveExtras))
    {
    }

    TextAlignment alignment = TextAlignment::Left;
    double location = 0.0;
    QVariantMap options;
    // Keys the archive carries that are not modelled.
    QVariantMap archiveExtras;

    bool operator==(const TextTab &other) const;
};

// The paragraph settings of a run of text. A plain value: every setter
// changes this copy only.
class ParagraphStyle {
public:
    // The platform's default: natural alignment, word wrapping, twelve left
    // tab stops 28 points apart, everything else zero.
    ParagraphStyle();
    static const ParagraphStyle &defaultParagraphStyle();
    static QList<TextTab> defaultTabStops();

    TextAlignment alignment = TextAlignment::Natural;
    double firstLineHeadIndent = 0.0;
    double headIndent = 0.0;
    double tailIndent = 0.0;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrapping;
    QList<TextTab> tabStops;
    double defaultTabInterval = 0.0;
    double lineSpacing = 0.0;
    double paragraphSpacing = 0.0;
    double paragraphSpacingBefore = 0.0;
    double minimumLineHeight = 0.0;
    double maximumLineHeight = 0.0;
    double lineHeightMultiple = 0.0;
    double hyphenationFactor = 0.0;
    double tighteningFactorForTruncation = 0.05;
    double headerLevel = 0.0;
    WritingDirection baseWritingDirection = WritingDirection::Natural;
    // Text blocks (tables and the like) and lists: kept as archived, not modelled.
    QVariantList textBlocks;
    QVariantList textLists;
    // Keys the archive carries that are not modelled.
    QVariantMap archiveExtras;

    bool operator==(const ParagraphStyle &other) const;
};

QDebug operator<<(QDebug debug, const ParagraphStyle &style);

} // namespace platform

Q_DECLARE_METATYPE(platform::TextTab)
Q_DECLARE_METATYPE(platform::ParagraphStyle)

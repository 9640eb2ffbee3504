/*
 * Supplies a paragraph style's default tab stops, one shared default style, and a single-line
 * debug dump of its fields.
 */
#include "platform/ParagraphStyle.h"

namespace platform {

ParagraphStyle::ParagraphStyle() : tabStops(defaultTabStops()) {}

QList<TextTab> ParagraphStyle::defaultTabStops()
{
    QList<TextTab> tabs;
    tabs.reserve(12);
    // Twelve left-aligned stops every 28 points: 28, 56, … up to 336.
    for (int i = 1; i <= 12; ++i)
        tabs.append(TextTab{TextAlignment::Left, 28.0 * i, {}, {}});
    return tabs;
}

const ParagraphStyle &ParagraphStyle::defaultParagraphStyle()
{
    // Built once on first use, with thread-safe initialisation guaranteed by C++; every caller
    // gets the same object.
    static const ParagraphStyle style;
    return style;
}

QDebug operator<<(QDebug debug, const ParagraphStyle &style)
{
    // The saver restores the stream's spacing mode afterwards, so nospace() does not carry over
    // into the caller's later output.
    QDebugStateSaver saver(debug);
    debug.nospace() << "ParagraphStyle(align " << int(style.alignment) << " indents " << style.firstLineHeadIndent << "/"
                    << style.headIndent << "/" << style.tailIndent << " break " << int(style.lineBreakMode) << " tabs "
                    << style.tabStops.size() << " spacing " << style.lineSpacing << "/" << style.paragraphSpacing << "/"
                    << style.paragraphSpacingBefore << " heights " << style.minimumLineHeight << "/"
                    << style.maximumLineHeight << "/" << style.lineHeightMultiple << " dir "
                    << int(style.baseWritingDirection) << " blocks " << style.textBlocks.size() << " lists "
                    << style.textLists.size() << " extras " << style.archiveExtras << ")";
    return debug;
}

} // namespace platform

/*
 * Gives paragraph styles and tab stops their equality, their defaults and a debug form. Plain
 * fields compare with ==. Fields holding archived values (tab options, text blocks, text lists and
 * extras) compare through archivedMapsEqual or archivedListsEqual.
 */
#include "platform/text/ParagraphStyle.h"

#include "platform/archive/ArchivedValueEquality.h"
#include "platform/text/TextCodings.h"

namespace platform {

namespace {
// The archive codings come with the text types.
[[maybe_unused]] const bool textCodingsRegistered = (registerTextCodings(), true);
} // namespace

bool TextTab::operator==(const TextTab &other) const
{
    // Options and extras are archived maps, compared through archivedMapsEqual rather than
    // QVariantMap's own ==.
    return alignment == other.alignment && location == other.location && archivedMapsEqual(options, other.options)
        && archivedMapsEqual(archiveExtras, other.archiveExtras);
}

bool ParagraphStyle::operator==(const ParagraphStyle &o) const
{
    // Compares every modelled field. tabStops uses TextTab::operator==, so tab options follow the
    // same archived comparison.
    return alignment == o.alignment && firstLineHeadIndent == o.firstLineHeadIndent && headIndent == o.headIndent
        && tailIndent == o.tailIndent && lineBreakMode == o.lineBreakMode && tabStops == o.tabStops
        && defaultTabInterval == o.defaultTabInterval && lineSpacing == o.lineSpacing
        && paragraphSpacing == o.paragraphSpacing && paragraphSpacingBefore == o.paragraphSpacingBefore
        && minimumLineHeight == o.minimumLineHeight && maximumLineHeight == o.maximumLineHeight
        && lineHeightMultiple == o.lineHeightMultiple && hyphenationFactor == o.hyphenationFactor
        && tighteningFactorForTruncation == o.tighteningFactorForTruncation && headerLevel == o.headerLevel
        && baseWritingDirection == o.baseWritingDirection && archivedListsEqual(textBlocks, o.textBlocks)
        && archivedListsEqual(textLists, o.textLists) && archivedMapsEqual(archiveExtras, o.archiveExtras);
}

// Only tabStops needs a constructor; every other field takes its in-class initialiser.
ParagraphStyle::ParagraphStyle() : tabStops(defaultTabStops()) {}

QList<TextTab> ParagraphStyle::defaultTabStops()
{
    QList<TextTab> tabs;
    tabs.reserve(12);
    // Left stops at 28, 56, … up to 12 × 28 = 336 points.
    for (int i = 1; i <= 12; ++i)
        tabs.append(TextTab{TextAlignment::Left, 28.0 * i, {}, {}});
    return tabs;
}

const ParagraphStyle &ParagraphStyle::defaultParagraphStyle()
{
    // Built once on first use; C++ makes that initialisation thread-safe, and the reference stays
    // valid for the process.
    static const ParagraphStyle style;
    return style;
}

QDebug operator<<(QDebug debug, const ParagraphStyle &style)
{
    // Restores the stream's spacing settings once this function returns.
    QDebugStateSaver saver(debug);
    // Prints enums as their numbers and the tab, block and list fields only as counts.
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

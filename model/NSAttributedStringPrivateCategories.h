#pragma once

#include "platform/text/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"

#include <QList>
#include <QUrl>

#include <optional>

// What item text may carry: paragraph attributes reset for items, hidden
// interface fonts replaced, monochrome copies, links.
namespace NSAttributedStringPrivateCategories {

using platform::AttributedString;

// The lines as attributed substrings, cut as NSStringPrivateCategories::lines.
QList<AttributedString> lines(const AttributedString &string);

// A copy in which every occurrence of target inside range is replaced,
// searching from the end of the range backwards; each replacement takes the
// attributes of the text it replaces. options are platform::StringCompareOption bits.
AttributedString attributedStringByReplacingOccurrencesOfString(const AttributedString &string, const QString &target,
                                                                const QString &replacement, unsigned options,
                                                                platform::Range range);
inline AttributedString attributedStringByReplacingOccurrencesOfStringWithStringOptionsRange(
    const AttributedString &string, const QString &target, const QString &replacement, unsigned options,
    platform::Range range)
{
    return attributedStringByReplacingOccurrencesOfString(string, target, replacement, options, range);
}

// Resets first-line head indent, head indent, tail indent, line-break mode
// and text blocks of every run's paragraph style to the default; every
// character ends with an explicit paragraph style.
void cleanAttributesAsItemText(AttributedString &string);
AttributedString cleanedAttributedStringAsItemText(const AttributedString &string);

// Removes "NSOriginalFont" from the whole text.
void removeInterferingAttributes(AttributedString &string);
AttributedString attributedStringByRemovingInterferingAttributes(const AttributedString &string);

// Replaces hidden interface fonts (names beginning with ".") within range by
// a document font of the same size that covers the run's characters. Nothing
// happens for an empty range or one reaching past the end.
void fixFontAttributes_suitableForDocumentInRange(AttributedString &string, platform::Range range);

// A copy in one colour for monochrome printing: shadows, background, stroke,
// underline and strikethrough colours and text blocks removed.
AttributedString coloredAttributedString(const AttributedString &string, const platform::Color &color);

// Sets the foreground colour and the font over the whole text; nothing when
// color is null, only the colour when font is null.
void appendColorFontForMe(AttributedString &string, const platform::Color &color, const platform::Font &font);

platform::AttributedString::Attributes linkAttributesForMeWithURL(const QUrl &url);
void removeLinkAttributesForMe(AttributedString &string);
// True when the URL is given and its absolute form has a scheme.
bool checkURLForMe(const std::optional<QUrl> &url);
bool checkURLForMe(const QUrl &url);
// Detects links in the text and adds a link attribute to each; true when
// at least one was added.
bool appendLinkForMe(AttributedString &string);

} // namespace NSAttributedStringPrivateCategories

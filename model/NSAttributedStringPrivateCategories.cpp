/*
 * Helpers over AttributedString for outline item text: splitting it into lines, replacing text,
 * normalising paragraph styles, swapping fonts unsuitable for documents, recolouring, and adding
 * or removing links. The functions that change attributes first enumerate the runs and collect
 * their edits. They apply those edits only after the enumeration is over, so no run changes while
 * it is being walked. Several in-place functions have a twin that works on a copy and returns it.
 */
#include "model/NSAttributedStringPrivateCategories.h"

#include "model/NSFontPrivateCategories.h"
#include "model/NSStringPrivateCategories.h"
#include "platform/core/WorkProgress.h"
#include "platform/text/AttributedStringEdits.h"
#include "platform/text/FontConfig.h"
#include "platform/text/LinkDetector.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/StringSearch.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace NSAttributedStringPrivateCategories {

using platform::Color;
using platform::Font;
using platform::ParagraphStyle;
using platform::Range;

namespace {

// A row matches only when both family and fontName are equal; replacement is the name of the face
// to build.
struct FontReplacement {
    const char *family;
    const char *fontName;
    const char *replacement;
};

// Hidden interface faces that arrive in documents, and the document face of
// the same design to put in their place.
const FontReplacement kFontReplacements[] = {
    {".Helvetica Neue Desk UI", ".HelveticaNeueDeskUI", "HelveticaNeue"},
    {".Helvetica Neue Desk UI", ".HelveticaNeueDeskUI-Bold", "HelveticaNeue-Bold"},
    {".Helvetica Neue Desk UI", ".HelveticaNeueDeskUI-BoldItalic", "HelveticaNeue-BoldItalic"},
    {".Helvetica Neue Desk UI", ".HelveticaNeueDeskUI-Italic", "HelveticaNeue-Italic"},
    {".Lucida Grande UI", ".LucidaGrandeUI", "LucidaGrande"},
    {".Lucida Grande UI", ".LucidaGrandeUI-Bold", "LucidaGrande-Bold"},
    {".Aqua Kana", "AquaKana", "HiraKakuProN-W3"},
    {".Aqua Kana", "AquaKana-Bold", "HiraKakuProN-W6"},
};

// The stored value must be exactly a ParagraphStyle, not merely convertible to one; otherwise the
// default style stands in.
ParagraphStyle paragraphStyleOf(const AttributedString::Attributes &attributes)
{
    const QVariant v = attributes.value(platform::ParagraphStyleAttributeName);
    if (v.canConvert<ParagraphStyle>() && v.metaType() == QMetaType::fromType<ParagraphStyle>())
        return v.value<ParagraphStyle>();
    return ParagraphStyle::defaultParagraphStyle();
}

// Uses the first table row that matches both names. If that face does not cover the run's text,
// the table search stops and the faces that cover the text are tried, taking the first with a
// suitable family. The point size is kept either way; nullopt when nothing fits.
std::optional<Font> documentFontFor(const Font &font, const QString &runText)
{
    const QString family = font.familyName();
    for (const auto &row : kFontReplacements) {
        if (family != QLatin1String(row.family) || font.fontName() != QLatin1String(row.fontName))
            continue;
        const Font named(QString::fromLatin1(row.replacement), font.pointSize());
        if (named.coversString(runText))
            return named;
        break;
    }
    for (const auto &face : platform::fontconfig::facesCovering(runText)) {
        if (NSFontPrivateCategories::isFamilyNameSuitableForUserDocuments(face.family))
            return Font(face.postScriptName, font.pointSize());
    }
    return std::nullopt;
}

} // namespace

// One substring per span that lineSpans reports, each keeping its attributes.
QList<AttributedString> lines(const AttributedString &string)
{
    QList<AttributedString> result;
    for (const auto &span : NSStringPrivateCategories::lineSpans(string.string()))
        result.append(string.attributedSubstringFromRange(Range(span.location, span.length)));
    return result;
}

// Worked case: plain "a-b-c", target "-", range (0,5). The backward search finds (3,1), so
// remaining becomes (0,3); then it finds (1,1), so remaining becomes (0,1); then nothing. The
// edits [(3,1),(1,1)] are reversed into ascending order. Since remaining always ends where the
// last match began, matches never overlap. An empty match ends the loop, which could otherwise
// repeat forever.
AttributedString attributedStringByReplacingOccurrencesOfString(const AttributedString &string, const QString &target,
                                                                const QString &replacement, unsigned options,
                                                                Range range)
{
    // The matches are found from the end; the text and its runs are then
    // built once, not moved along at every match.
    const QString &plain = string.string();
    QList<platform::AttributedStringEdit> edits;
    Range remaining = range;
    while (remaining.length > 0) {
        const Range found =
            platform::rangeOfString(plain, target, options | platform::BackwardsSearch, remaining);
        if (found.isNotFound() || found.length == 0)
            break;
        edits.append({found, replacement});
        remaining.length = found.location - remaining.location;
    }
    std::reverse(edits.begin(), edits.end());
    return platform::attributedStringByApplyingEdits(string, edits);
}

// Resets each run's indents, line break mode and text blocks to the default style's, keeping the
// style's other fields. A run with no style is given the default one explicitly. The edits are
// applied after the walk, and the attributes are then fixed over the whole string.
void cleanAttributesAsItemText(AttributedString &string)
{
    const ParagraphStyle &reference = ParagraphStyle::defaultParagraphStyle();
    // Most runs have no style of their own: they all take one shared value.
    static const QVariant referenceValue = QVariant::fromValue(reference);
    // An imported title may hold millions of runs: long work that tells it goes on.
    constexpr qsizetype RunsBetweenWords = 4096;
    // Runs of one format share their attributes (a reader makes each format once), and so
    // share its cleaned attributes and style: a text whose paragraphs change format costs
    // what one whose paragraphs repeat does. Kept to a bound, so that a text whose runs each
    // have a format of their own does not hold a table as long as its runs.
    constexpr qsizetype MostRemembered = 65536;
    QHash<const void *, AttributedString::Attributes> cleanedOf; // by the source's shared data
    QHash<const void *, QVariant> styleOf;                       // by the source style's shared data
    // Every empty map gets the key nullptr; since they are all equal, one cached result serves
    // them.
    auto identity = [](const AttributedString::Attributes &attributes) -> const void * {
        // Copies of a map share their nodes; distinct maps alive together never do.
        return attributes.isEmpty() ? nullptr : &*attributes.constBegin();
    };
    // Returns the value to store, or nullopt when the given style needs no change. styleOf maps
    // the address of a value's data to its cleaned value, or to an invalid one for "no change".
    auto cleanedStyle = [&](const AttributedString::Attributes &attributes) -> std::optional<QVariant> {
        const auto found = attributes.constFind(platform::ParagraphStyleAttributeName);
        if (found == attributes.cend())
            return referenceValue;
        // The value as the map holds it: a small value's data lies in the map's node, never
        // in a copy here that the next run's would reuse.
        const QVariant &givenValue = *found;
        if (const auto known = styleOf.constFind(givenValue.constData()); known != styleOf.cend())
            return known->isValid() ? std::optional<QVariant>(*known) : std::nullopt;
        const ParagraphStyle given = paragraphStyleOf(attributes);
        ParagraphStyle style = given;
        style.firstLineHeadIndent = reference.firstLineHeadIndent;
        style.headIndent = reference.headIndent;
        style.tailIndent = reference.tailIndent;
        style.lineBreakMode = reference.lineBreakMode;
        style.textBlocks = reference.textBlocks;
        QVariant cleaned; // invalid: the given style is clean already
        // A value of another type is rewritten as well, since paragraphStyleOf read it as the
        // default style. A result equal to the default shares referenceValue.
        if (!(style == given) || givenValue.metaType() != QMetaType::fromType<ParagraphStyle>())
            cleaned = style == reference ? referenceValue : QVariant::fromValue(style);
        // Past the bound, new styles are still cleaned, just computed again each time they recur.
        if (styleOf.size() < MostRemembered)
            styleOf.insert(givenValue.constData(), cleaned);
        return cleaned.isValid() ? std::optional<QVariant>(cleaned) : std::nullopt;
    };
    qsizetype runs = 0;
    QList<QPair<Range, AttributedString::Attributes>> edits;
    string.enumerateAttributes(string.fullRange(), [&](const AttributedString::Attributes &attributes, Range run, bool *) {
        if (++runs % RunsBetweenWords == 0)
            platform::workGoesOn();
        const void *source = identity(attributes);
        if (const auto known = cleanedOf.constFind(source); known != cleanedOf.cend()) {
            // When nothing was changed, the cached map is the run's own data, so no edit is
            // needed.
            if (!known->isSharedWith(attributes))
                edits.append({run, *known});
            return;
        }
        // A copy that shares the run's data until the insert below; left unchanged, it is what
        // makes a later cache hit skip its edit.
        AttributedString::Attributes cleaned = attributes;
        if (const auto style = cleanedStyle(attributes)) {
            cleaned.insert(platform::ParagraphStyleAttributeName, *style);
            edits.append({run, cleaned});
        }
        if (cleanedOf.size() < MostRemembered)
            cleanedOf.insert(source, cleaned);
    });
    // The keys are addresses inside the source maps, which the edits below may free; dropping the
    // tables first keeps a freed address from matching.
    cleanedOf.clear();
    styleOf.clear();
    for (qsizetype i = 0; i < edits.size(); ++i) {
        string.setAttributes(edits[i].second, edits[i].first);
        if ((i + 1) % RunsBetweenWords == 0)
            platform::workGoesOn();
    }
    string.fixAttributesInRange(string.fullRange());
}

AttributedString cleanedAttributedStringAsItemText(const AttributedString &string)
{
    AttributedString copy = string;
    cleanAttributesAsItemText(copy);
    return copy;
}

void removeInterferingAttributes(AttributedString &string)
{
    string.removeAttribute(platform::OriginalFontAttributeName, string.fullRange());
}

AttributedString attributedStringByRemovingInterferingAttributes(const AttributedString &string)
{
    AttributedString copy = string;
    removeInterferingAttributes(copy);
    return copy;
}

void fixFontAttributes_suitableForDocumentInRange(AttributedString &string, Range range)
{
    // The range must be non-empty and lie within the string, or nothing happens: for length 10,
    // range (8,3) is refused because 3 > 10 - 8.
    if (range.length <= 0 || range.location < 0 || range.location > string.length()
        || range.length > string.length() - range.location)
        return;
    QList<QPair<Range, Font>> edits;
    string.enumerateAttribute(platform::FontAttributeName, range, [&](const QVariant &value, Range run, bool *) {
        if (value.metaType() != QMetaType::fromType<Font>())
            return;
        const Font font = value.value<Font>();
        // Null fonts and fonts whose family is already suitable for documents are left as they
        // are.
        if (font.isNull() || NSFontPrivateCategories::isFamilyNameSuitableForUserDocuments(font.familyName()))
            return;
        if (const auto replacement = documentFontFor(font, string.string().mid(run.location, run.length)))
            edits.append({run, *replacement});
    });
    for (const auto &edit : edits)
        string.addAttribute(platform::FontAttributeName, QVariant::fromValue(edit.second), edit.first);
}

// Works on a copy. It removes shadow, background, stroke, underline and strikethrough colours and
// resets each style's text blocks to the default. Then one foreground colour covers the whole
// text, unless the colour is null or the text is empty.
AttributedString coloredAttributedString(const AttributedString &string, const Color &color)
{
    AttributedString copy = string;
    const Range all = copy.fullRange();
    for (const QString &name : {platform::ShadowAttributeName, platform::BackgroundColorAttributeName,
                                platform::StrokeColorAttributeName, platform::UnderlineColorAttributeName,
                                platform::StrikethroughColorAttributeName})
        copy.removeAttribute(name, all);

    QList<QPair<Range, ParagraphStyle>> edits;
    copy.enumerateAttribute(platform::ParagraphStyleAttributeName, all, [&](const QVariant &value, Range run, bool *) {
        if (value.metaType() != QMetaType::fromType<ParagraphStyle>())
            return;
        ParagraphStyle style = value.value<ParagraphStyle>();
        style.textBlocks = ParagraphStyle::defaultParagraphStyle().textBlocks;
        edits.append({run, style});
    });
    for (const auto &edit : edits)
        copy.addAttribute(platform::ParagraphStyleAttributeName, QVariant::fromValue(edit.second), edit.first);

    if (!color.isNull() && all.length > 0)
        copy.addAttribute(platform::ForegroundColorAttributeName, QVariant::fromValue(color), all);
    copy.fixAttributesInRange(all);
    return copy;
}

// Sets the colour over the whole string, and the font as well when it is not null. With a null
// colour or an empty string nothing is set, not even the font.
void appendColorFontForMe(AttributedString &string, const Color &color, const Font &font)
{
    if (color.isNull() || string.isEmpty())
        return;
    string.addAttribute(platform::ForegroundColorAttributeName, QVariant::fromValue(color), string.fullRange());
    if (!font.isNull())
        string.addAttribute(platform::FontAttributeName, QVariant::fromValue(font), string.fullRange());
}

AttributedString::Attributes linkAttributesForMeWithURL(const QUrl &url)
{
    return {{platform::LinkAttributeName, QVariant::fromValue(url)}};
}

void removeLinkAttributesForMe(AttributedString &string)
{
    string.removeAttribute(platform::LinkAttributeName, string.fullRange());
}

bool checkURLForMe(const QUrl &url)
{
    // A relative reference such as "page.html" has no scheme and is refused.
    return !url.isEmpty() && url.isValid() && !url.scheme().isEmpty();
}

bool checkURLForMe(const std::optional<QUrl> &url)
{
    // An absent URL is refused.
    return url && checkURLForMe(*url);
}

// Each detected link with a non-empty range and an acceptable URL gets a link attribute. Returns
// whether at least one was added; links already present are not removed.
bool appendLinkForMe(AttributedString &string)
{
    bool added = false;
    for (const auto &link : platform::detectLinks(string.string())) {
        if (link.range.isNotFound() || link.range.length == 0 || !checkURLForMe(link.url))
            continue;
        string.addAttributes(linkAttributesForMeWithURL(link.url), link.range);
        added = true;
    }
    return added;
}

} // namespace NSAttributedStringPrivateCategories

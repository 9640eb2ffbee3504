/*
 * Tests the text helper namespaces that work on the platform's attributed strings, paragraph
 * styles, fonts, URLs and type registry. Small helpers at the top wrap font and style values as
 * QVariant attributes and read them back at an index. Most tests feed a table of cases to one
 * helper and compare the strings, runs or attribute keys that come out. Some also check that the
 * input stays unchanged or that attribute storage stays shared across runs. A fake editor records
 * the calls made by the field-editor set-up, and the type test registers two types before asking
 * how they widen and conform.
 */
#include "model/NSAttributedStringPrivateCategories.h"
#include "model/NSFontPrivateCategories.h"
#include "model/NSStringPrivateCategories.h"
#include "model/NSTextViewPrivateCategories.h"
#include "model/NSWorkspacePrivateCategories.h"
#include "platform/text/FontConfig.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/StringSearch.h"
#include "platform/core/TypeIdentifiers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace AS = NSAttributedStringPrivateCategories;
using platform::AttributedString;
using platform::Color;
using platform::Font;
using platform::ParagraphStyle;
using platform::Range;
using Attrs = AttributedString::Attributes;

namespace {

QVariant fontValue(const char *name, double size = 12) { return QVariant::fromValue(Font(name, size)); }
QVariant styleValue(const ParagraphStyle &s) { return QVariant::fromValue(s); }
// When no font attribute is set, the empty QVariant converts to a default Font, so the callers
// compare names and sizes only.
Font fontAt(const AttributedString &s, qsizetype i)
{
    return s.attributeAtIndex(platform::FontAttributeName, i).value<Font>();
}
ParagraphStyle styleAt(const AttributedString &s, qsizetype i)
{
    return s.attributeAtIndex(platform::ParagraphStyleAttributeName, i).value<ParagraphStyle>();
}

} // namespace

TEST(TextExtensions, FontSizesAndSuitableFamilies)
{
    // The user font sizes are fixed at 13 and 11 points.
    EXPECT_EQ(NSFontPrivateCategories::userFontSize(), 13.0);
    EXPECT_EQ(NSFontPrivateCategories::smallUserFontSize(), 11.0);
    // The cases mark a family as hidden when it starts with a dot; a null string is rejected,
    // while a name with dots inside it passes.
    const struct {
        QString family;
        bool suitable;
    } cases[] = {
        {QString(), false},
        {".Helvetica Neue Desk UI", false},
        {".", false},
        {"Helvetica", true},
        {"Font.With.Dots", true},
        {"", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NSFontPrivateCategories::isFamilyNameSuitableForUserDocuments(c.family), c.suitable) << c.family.toStdString();
}

// Lines break at \n, \r, \r\n, U+2028, U+2029 and U+0085. A final terminator adds no empty line,
// but "\n\r" is two terminators, so an empty line sits between them.
TEST(TextExtensions, LinesCutAtEveryTerminator)
{
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\n\n", {"one", ""}},
        {"\n", {""}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"\r\n\r\n", {"", ""}},
        {QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c" + QChar(0x85) + "d", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NSStringPrivateCategories::lines(c.text), c.lines) << c.text.toStdString();

    // The runs are "ab\nc" with k=1 and "d\r\n" with k=2, so the second line "cd" keeps one unit
    // of each, and the terminators are dropped from both lines.
    auto s = AttributedString::fromRuns("ab\ncd\r\n", {{4, {{"k", 1}}}, {3, {{"k", 2}}}});
    const auto attributedLines = AS::lines(s);
    ASSERT_EQ(attributedLines.size(), 2);
    EXPECT_EQ(attributedLines[0], AttributedString("ab", {{"k", 1}}));
    EXPECT_EQ(attributedLines[1], AttributedString::fromRuns("cd", {{1, {{"k", 1}}}, {1, {{"k", 2}}}}));
}

TEST(TextExtensions, RemoveCharactersFromSet)
{
    // The set form removes the listed characters and leaves the character above U+FFFF alone.
    QString s = QStringLiteral("a-b_c-") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("d");
    NSStringPrivateCategories::removeCharactersFromSet(s, QStringLiteral("-_"));
    EXPECT_EQ(s, QStringLiteral("abc") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("d"));
    // The predicate is given whole code points, so both units of the surrogate pair go together
    // and none is left behind.
    NSStringPrivateCategories::removeCharactersFromSet(s, [](char32_t c) { return c > 0xFFFF; });
    EXPECT_EQ(s, "abcd") << "a character outside the BMP goes as a whole";
}

TEST(TextExtensions, FileNameListEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The expected URLs below are built from this canonical path.
    const QString root = QDir(dir.path()).canonicalPath();
    QFile file(root + "/a b.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir(root).mkdir("plain"));
    ASSERT_TRUE(QDir(root).mkdir("Tool.app"));

    QString text = "Files: ";
    // Each entry becomes "name (file URL)" joined by the separator. The empty path is skipped. The
    // plain directory gets a trailing slash, while the .app directory and the missing path get
    // none. The space in the name is percent-encoded in the URL.
    NSStringPrivateCategories::appendStringAsFileNameFilePathList(
        text, {root + "/a b.txt", "", root + "/plain", root + "/Tool.app", root + "/missing"}, "; ");
    const QString url = "file://" + root;
    EXPECT_EQ(text, "Files: a b.txt (" + url + "/a%20b.txt); plain (" + url + "/plain/); Tool.app (" + url
                        + "/Tool.app); missing (" + url + "/missing)");

    QString none;
    // An empty list appends nothing, not even a separator.
    NSStringPrivateCategories::appendStringAsFileNameFilePathList(none, {}, ", ");
    EXPECT_EQ(none, "");
}

TEST(TextExtensions, ReplacingOccurrencesBackwardsKeepsAttributes)
{
    // "abc" three times; the second carries colour
    auto s = AttributedString::fromRuns("abc-abc-abc", {{4, {}}, {3, {{"c", 1}}}, {4, {}}});
    struct Case {
        const char *name;
        QString target, replacement;
        unsigned options;
        Range range;
        QString expected;
    };
    // Only a whole match inside the range is replaced. Range(2, 7) holds just the middle "abc" at
    // 4 to 6, and Range(0, 10) stops before the last 'c' at index 10. An empty target leaves the
    // text as it was.
    const Case cases[] = {
        {"all three, longer", "abc", "LONGER", 0, Range(0, 11), "LONGER-LONGER-LONGER"},
        {"only inside the range", "abc", "X", 0, Range(2, 7), "abc-X-abc"},
        {"an occurrence crossing the range end stays", "abc", "X", 0, Range(0, 10), "X-X-abc"},
        {"case-insensitive", "ABC", "z", platform::CaseInsensitiveSearch, Range(0, 11), "z-z-z"},
        {"anchored matches at the range end only", "abc", "Q", platform::AnchoredSearch, Range(0, 11),
         "abc-abc-Q"},
        {"empty target changes nothing", "", "X", 0, Range(0, 11), "abc-abc-abc"},
        {"shorter replacement", "-", "", 0, Range(0, 11), "abcabcabc"},
    };
    for (const auto &c : cases) {
        const auto out = AS::attributedStringByReplacingOccurrencesOfString(s, c.target, c.replacement, c.options, c.range);
        EXPECT_EQ(out.string(), c.expected) << c.name;
    }
    // After replacement the first LONGER fills 0 to 5 and '-' sits at 6, so the middle LONGER
    // fills 7 to 12. That is why the colour run found at index 8 is Range(7, 6).
    const auto out = AS::attributedStringByReplacingOccurrencesOfString(s, "abc", "LONGER", 0, Range(0, 11));
    Range r;
    EXPECT_EQ(out.attributeAtIndex("c", 8, &r), QVariant(1));
    EXPECT_EQ(r, Range(7, 6)) << "the middle replacement carries the colour of the text it replaced";
    // The helper returns a new string, so the source keeps its text.
    EXPECT_EQ(s.string(), "abc-abc-abc") << "the receiver is unchanged";
}

TEST(TextExtensions, CleaningItemTextResetsIndentsAndKeepsAlignment)
{
    // Every field is set so the test can show which ones cleaning resets (the indents, line-break
    // mode and text blocks) and which it keeps (alignment, spacing and tab stops).
    ParagraphStyle fancy;
    fancy.alignment = platform::TextAlignment::Center;
    fancy.headIndent = 36;
    fancy.firstLineHeadIndent = 20;
    fancy.tailIndent = -10;
    fancy.lineBreakMode = platform::LineBreakMode::TruncatingTail;
    fancy.paragraphSpacing = 6;
    fancy.textBlocks = {QVariant("a table block")};
    fancy.tabStops = {platform::TextTab{platform::TextAlignment::Right, 100, {}, {}}};

    // The first run covers "centred\n", 8 units with the styled paragraph; the second covers
    // "plain", 5 units with no paragraph style.
    auto s = AttributedString::fromRuns("centred\nplain", {{8, {{platform::ParagraphStyleAttributeName, styleValue(fancy)}}},
                                                          {5, {{"k", 1}}}});
    AS::cleanAttributesAsItemText(s);
    const auto cleaned = styleAt(s, 0);
    EXPECT_EQ(cleaned.alignment, platform::TextAlignment::Center);
    EXPECT_EQ(cleaned.paragraphSpacing, 6);
    EXPECT_EQ(cleaned.tabStops.size(), 1);
    EXPECT_EQ(cleaned.headIndent, 0);
    EXPECT_EQ(cleaned.firstLineHeadIndent, 0);
    EXPECT_EQ(cleaned.tailIndent, 0);
    EXPECT_EQ(cleaned.lineBreakMode, platform::LineBreakMode::WordWrapping);
    EXPECT_TRUE(cleaned.textBlocks.isEmpty());
    // A run without a style gets the default one explicitly.
    EXPECT_EQ(styleAt(s, 10), ParagraphStyle::defaultParagraphStyle());
    EXPECT_TRUE(s.attributeAtIndex(platform::ParagraphStyleAttributeName, 10).isValid());

    // A paragraph that held two styles ends with the style of its first character.
    ParagraphStyle right;
    right.alignment = platform::TextAlignment::Right;
    // "a" is right-aligned and "b" has no style, yet both lie in one paragraph, so the output
    // becomes a single right-aligned run.
    auto mixed = AttributedString::fromRuns("ab", {{1, {{platform::ParagraphStyleAttributeName, styleValue(right)}}},
                                                  {1, {}}});
    const auto out = AS::cleanedAttributedStringAsItemText(mixed);
    EXPECT_EQ(styleAt(out, 1).alignment, platform::TextAlignment::Right);
    EXPECT_EQ(out.runs().size(), 1);
}

// A reader makes each format once and its runs share it: cleaning keeps them sharing, so that
// a title whose paragraphs change format holds as many attribute sets as formats, not as
// paragraphs.
TEST(TextExtensions, CleaningItemTextSharesTheAttributesOfRunsOfOneFormat)
{
    ParagraphStyle indented;
    indented.headIndent = 36;
    ParagraphStyle centred;
    centred.alignment = platform::TextAlignment::Center;
    centred.firstLineHeadIndent = 20;
    ParagraphStyle clean;
    clean.alignment = platform::TextAlignment::Right;
    const struct {
        const char *name;
        Attrs attributes;
        ParagraphStyle expected;
    } formats[] = {
        {"an indent to reset", {{platform::ParagraphStyleAttributeName, styleValue(indented)}, {"k", 1}},
         ParagraphStyle::defaultParagraphStyle()},
        {"a first-line indent to reset", {{platform::ParagraphStyleAttributeName, styleValue(centred)}}, [&] {
             ParagraphStyle s = centred;
             s.firstLineHeadIndent = 0;
             return s;
         }()},
        {"a clean style", {{platform::ParagraphStyleAttributeName, styleValue(clean)}, {"k", 2}}, clean},
        {"no style", {{"k", 3}}, ParagraphStyle::defaultParagraphStyle()},
    };
    // Each paragraph is "xy\n", 3 units, and its format cycles through the four rows by i % 4, so
    // neighbouring runs always differ and cannot merge.
    constexpr int Paragraphs = 4000;
    QList<QPair<qsizetype, Attrs>> runs;
    QString text;
    for (int i = 0; i < Paragraphs; ++i) {
        runs.append({3, formats[i % 4].attributes});
        text += QStringLiteral("xy\n");
    }
    auto s = AttributedString::fromRuns(text, runs);
    AS::cleanAttributesAsItemText(s);

    const auto made = s.runs();
    // The run count must stay 4000 because neighbouring paragraphs never share a format.
    ASSERT_EQ(made.size(), Paragraphs);
    QList<Attrs> distinctMaps;
    QList<const void *> distinctStyles;
    for (qsizetype i = 0; i < made.size(); ++i) {
        const auto &format = formats[i % 4];
        const QVariant style = made[i].attributes.value(platform::ParagraphStyleAttributeName);
        ASSERT_EQ(style.value<ParagraphStyle>(), format.expected) << format.name << ", paragraph " << i;
        ASSERT_EQ(made[i].attributes.value("k"), format.attributes.value("k")) << format.name;
        // isSharedWith tests for the same storage, not equal contents, so this counts the
        // attribute maps that were actually built.
        if (std::none_of(distinctMaps.cbegin(), distinctMaps.cend(),
                         [&](const Attrs &m) { return m.isSharedWith(made[i].attributes); }))
            distinctMaps.append(made[i].attributes);
        if (!distinctStyles.contains(style.constData()))
            distinctStyles.append(style.constData());
    }
    // Exactly four shared maps means each format was cleaned once and the result was reused for
    // every paragraph with that format.
    EXPECT_EQ(distinctMaps.size(), 4) << "attribute sets made for " << Paragraphs << " paragraphs of 4 formats";
    // Styles are compared by their data pointer, so at most four separate style objects may exist.
    EXPECT_LE(distinctStyles.size(), 4) << "paragraph styles made for " << Paragraphs << " paragraphs of 4 formats";
}

TEST(TextExtensions, InterferingAndLinkAttributesAreRemoved)
{
    auto s = AttributedString::fromRuns("abcd", {{2, {{platform::OriginalFontAttributeName, fontValue("Helvetica")},
                                                     {platform::LinkAttributeName, QUrl("https://a.example")}}},
                                                {2, {{"k", 1}}}});
    // Removing interfering attributes drops the original-font key and keeps the link; the link is
    // then removed in place on s itself.
    const auto noOriginal = AS::attributedStringByRemovingInterferingAttributes(s);
    EXPECT_FALSE(noOriginal.attributeAtIndex(platform::OriginalFontAttributeName, 0).isValid());
    EXPECT_TRUE(noOriginal.attributeAtIndex(platform::LinkAttributeName, 0).isValid());
    AS::removeLinkAttributesForMe(s);
    EXPECT_FALSE(s.attributeAtIndex(platform::LinkAttributeName, 0).isValid());
    // The link attribute map holds one key, the link, with the URL as its value.
    EXPECT_EQ(AS::linkAttributesForMeWithURL(QUrl("https://x.example")),
              Attrs({{platform::LinkAttributeName, QVariant::fromValue(QUrl("https://x.example"))}}));
}

TEST(TextExtensions, HiddenInterfaceFontsAreReplacedByCoveringDocumentFonts)
{
    // No face of the suite's covers kana; where one does, it stands in like any other.
    const QString hiragana = QString::fromUtf8("\xe3\x81\x82\xe3\x81\x84");
    // The expected font depends on the installed faces: when none covers the text the hidden font
    // is kept, and otherwise the empty expectation accepts any suitable face.
    const QString uncoveredKept = platform::fontconfig::facesCovering(hiragana).isEmpty() ? ".LucidaGrandeUI" : "";
    struct Case {
        const char *name;
        const char *font;
        QString text;
        Range range;
        QString expectedFont; // "" means: any suitable installed face
    };
    const Case cases[] = {
        {"table row, covered", ".HelveticaNeueDeskUI-Bold", "Bold text", Range(0, 9), "HelveticaNeue-Bold"},
        {"table row by family and name", "AquaKana", "kana", Range(0, 4), "HiraKakuProN-W3"},
        {"table row, not covered anywhere: kept", ".LucidaGrandeUI", hiragana, Range(0, 2), uncoveredKept},
        {"suitable family left alone", "Helvetica", "abc", Range(0, 3), "Helvetica"},
        {"hidden font not in the table: an installed face", ".SomeInterfaceFont", "abc", Range(0, 3), ""},
        {"empty range: nothing", ".HelveticaNeueDeskUI", "abc", Range(1, 0), ".HelveticaNeueDeskUI"},
        {"range past the end: nothing", ".HelveticaNeueDeskUI", "abc", Range(1, 5), ".HelveticaNeueDeskUI"},
    };
    for (const auto &c : cases) {
        // Each case uses 14 points so the test can check that a replaced face keeps its size.
        AttributedString s(c.text, {{platform::FontAttributeName, fontValue(c.font, 14)}});
        AS::fixFontAttributes_suitableForDocumentInRange(s, c.range);
        const Font f = fontAt(s, 0);
        // An empty expectation checks only that the face is not hidden and is installed, without
        // naming it.
        if (QString(c.expectedFont).isEmpty()) {
            EXPECT_FALSE(f.fontName().startsWith('.')) << c.name;
            EXPECT_TRUE(f.isInstalled()) << c.name << " " << f.fontName().toStdString();
        } else {
            EXPECT_EQ(f.fontName(), c.expectedFont) << c.name;
        }
        EXPECT_EQ(f.pointSize(), 14) << c.name;
    }

    // Only the part of a run inside the range changes.
    AttributedString s("abcdef", {{platform::FontAttributeName, fontValue(".HelveticaNeueDeskUI", 13)}});
    // Range(2, 2) covers indices 2 and 3, so the run splits and only those units get the
    // replacement face.
    AS::fixFontAttributes_suitableForDocumentInRange(s, Range(2, 2));
    EXPECT_EQ(fontAt(s, 1).fontName(), ".HelveticaNeueDeskUI");
    EXPECT_EQ(fontAt(s, 2).fontName(), "HelveticaNeue");
    EXPECT_EQ(fontAt(s, 4).fontName(), ".HelveticaNeueDeskUI");
}

TEST(TextExtensions, MonochromeCopyAndColourFont)
{
    ParagraphStyle blocky;
    blocky.alignment = platform::TextAlignment::Justified;
    blocky.textBlocks = {QVariant("block")};
    const QVariant red = QVariant::fromValue(Color::colorWithCalibratedRed(1, 0, 0));
    AttributedString s("text", {{platform::ForegroundColorAttributeName, red},
                                {platform::BackgroundColorAttributeName, red},
                                {platform::UnderlineColorAttributeName, red},
                                {platform::StrikethroughColorAttributeName, red},
                                {platform::StrokeColorAttributeName, red},
                                {platform::ShadowAttributeName, QVariant("shadow")},
                                {platform::UnderlineStyleAttributeName, 1},
                                {platform::ParagraphStyleAttributeName, styleValue(blocky)}});
    const Color grey = Color::colorWithCalibratedWhite(0.3);
    // The copy keeps just the given colour, the paragraph style without its text blocks, and the
    // underline style. The other colour keys and the shadow are dropped.
    const auto mono = AS::coloredAttributedString(s, grey);
    const Attrs a = mono.attributesAtIndex(0);
    EXPECT_EQ(QStringList(a.keys()),
              QStringList({"NSColor", "NSParagraphStyle", "NSUnderline"}));
    EXPECT_EQ(a.value("NSColor").value<Color>(), grey);
    EXPECT_TRUE(a.value("NSParagraphStyle").value<ParagraphStyle>().textBlocks.isEmpty());
    EXPECT_EQ(a.value("NSParagraphStyle").value<ParagraphStyle>().alignment, platform::TextAlignment::Justified);

    // appendColorFontForMe adds nothing for an invalid colour, only the colour for an empty Font,
    // and both keys when both are valid. The test checks this at the last character.
    const Font font("LiberationSans", 9);
    struct Case {
        const char *name;
        Color color;
        Font font;
        QStringList keys;
    };
    const Case cases[] = {
        {"no colour: nothing", Color(), font, {"k"}},
        {"colour only", grey, Font(), {"NSColor", "k"}},
        {"both", grey, font, {"NSColor", "NSFont", "k"}},
    };
    for (const auto &c : cases) {
        AttributedString t("xy", {{"k", 1}});
        AS::appendColorFontForMe(t, c.color, c.font);
        EXPECT_EQ(QStringList(t.attributesAtIndex(1).keys()), c.keys) << c.name;
    }
}

TEST(TextExtensions, LinksNeedAScheme)
{
    // A URL counts only when it has a scheme, so an absent value, a relative path and an empty URL
    // are all rejected.
    EXPECT_FALSE(AS::checkURLForMe(std::optional<QUrl>()));
    EXPECT_FALSE(AS::checkURLForMe(QUrl("folder/file.html")));
    EXPECT_FALSE(AS::checkURLForMe(QUrl()));
    EXPECT_TRUE(AS::checkURLForMe(QUrl("https://example.com")));
    EXPECT_TRUE(AS::checkURLForMe(QUrl("mailto:me@example.com")));

    struct Case {
        QString text;
        QList<QPair<Range, QString>> links;
    };
    // A trailing period is not taken into a link, balanced parentheses inside a URL are kept, a
    // bare www host gets an http scheme, and an address gets mailto. For example, "see " puts the
    // first link at 4, 27 units long.
    const Case cases[] = {
        {"no links here.", {}},
        {"see https://example.com/a_b?x=1. Then", {{Range(4, 27), "https://example.com/a_b?x=1"}}},
        {"(http://example.org/wiki/A_(b))", {{Range(1, 29), "http://example.org/wiki/A_(b)"}}},
        {"visit www.example.org, or write to me@example.net",
         {{Range(6, 15), "http://www.example.org"}, {Range(35, 14), "mailto:me@example.net"}}},
        {"ftp://files.example.com/x and mailto:a@b.org",
         {{Range(0, 25), "ftp://files.example.com/x"}, {Range(30, 14), "mailto:a@b.org"}}},
    };
    for (const auto &c : cases) {
        AttributedString s(c.text);
        // appendLinkForMe returns true only when it added at least one link.
        EXPECT_EQ(AS::appendLinkForMe(s), !c.links.isEmpty()) << c.text.toStdString();
        QList<QPair<Range, QString>> found;
        // Only ranges that hold a valid link value are collected, so the gaps between links are
        // skipped.
        s.enumerateAttribute(platform::LinkAttributeName, s.fullRange(), [&](const QVariant &v, Range r, bool *) {
            if (v.isValid())
                found.append({r, v.toUrl().toString()});
        });
        EXPECT_EQ(found, c.links) << c.text.toStdString();
    }
}

namespace {
// Records each call that the set-up makes; setProperty stores the value and returns false.
struct FakeEditor {
    bool acceptRich = false;
    QVariantMap properties;
    int maxW = 0, maxH = 0;
    void setAcceptRichText(bool b) { acceptRich = b; }
    bool setProperty(const char *name, const QVariant &v)
    {
        properties.insert(name, v);
        return false;
    }
    void setMaximumSize(int w, int h)
    {
        maxW = w;
        maxH = h;
    }
};
} // namespace

TEST(TextExtensions, FieldEditorSetUp)
{
    // The rich flag turns rich text, the font panel and the ruler on or off together, while the
    // find panel is off in both modes.
    for (bool rich : {true, false}) {
        FakeEditor e;
        NSTextViewPrivateCategories::setMeUpAsFieldEditorWithRichText(&e, rich);
        EXPECT_EQ(e.acceptRich, rich);
        EXPECT_EQ(e.properties.value("usesFontPanel").toBool(), rich);
        EXPECT_EQ(e.properties.value("usesRuler").toBool(), rich);
        EXPECT_EQ(e.properties.value("usesFindPanel"), QVariant(false));
        EXPECT_EQ(e.maxW, 16777215);
        EXPECT_EQ(e.maxH, 16777215);
    }
}


TEST(TextExtensions, VerboseTypesWidenByPreferredExtension)
{
    using namespace platform::TypeIdentifiers;
    // Each declaration gives an identifier, its filename extensions and the types it conforms to;
    // the second type conforms to the first.
    declareType({"org.lovo.test.first", {"lvt"}, {"public.data"}});
    declareType({"org.lovo.test.second", {"lvt2", "LVT"}, {"org.lovo.test.first"}});
    const struct {
        QStringList types;
        QStringList expected;
    } cases[] = {
        {{"org.lovo.test.first"}, {"org.lovo.test.first", "org.lovo.test.second"}},
        {{"org.lovo.test.second"}, {"org.lovo.test.second"}},
        {{"org.lovo.test.first", "org.lovo.test.first"},
         {"org.lovo.test.first", "org.lovo.test.second", "org.lovo.test.first", "org.lovo.test.second"}},
        {{"org.lovo.test.unknown", "org.opml.opml"}, {"org.lovo.test.unknown", "org.opml.opml"}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NSWorkspacePrivateCategories::verboseTypesForTypes(c.types), c.expected) << c.types.join(",").toStdString();

    // Conformance follows the declared chain upward from the second type, but not downward from
    // the first type to the second.
    EXPECT_TRUE(typeConformsToType("org.lovo.test.second", "public.item"));
    EXPECT_FALSE(typeConformsToType("org.lovo.test.first", "org.lovo.test.second"));
    EXPECT_TRUE(typeConformsToType(OPML, "public.text"));
    // An upper-case extension is accepted for the type.
    EXPECT_TRUE(filenameExtensionIsValidForType("OPML", OPML));
    EXPECT_EQ(preferredFilenameExtensionForType(RichNativeDocument), "rlovo");
}

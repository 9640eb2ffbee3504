/*
 * Tests the attributed string: text paired with runs of attribute dictionaries. The tests check
 * that equal neighbouring runs merge, that attribute edits split and rejoin runs, that replaced or
 * inserted text inherits attributes, and that a batch of edits matches the same edits done one at
 * a time. They also check that out-of-range calls throw a range exception and leave the string as
 * it was. Helpers build small fixtures and render the runs as text so expectations read as
 * strings. A randomized test compares every step against a model that keeps one dictionary per
 * character.
 */
#include "platform/text/AttributedString.h"
#include "platform/text/AttributedStringEdits.h"
#include "platform/graphics/Color.h"
#include "platform/core/Exception.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <random>

using platform::AttributedString;
using platform::Color;
using platform::Font;
using platform::ParagraphStyle;
using platform::Range;
using Attrs = AttributedString::Attributes;

namespace {

// Short names for the attribute keys; the rendered runs show them under their stored names, as the
// expected strings reveal.
const QString kFont = platform::FontAttributeName;
const QString kColor = platform::ForegroundColorAttributeName;

// Each helper builds a fresh dictionary, so equality between runs is always by value and never by
// sharing one instance.
Attrs bold() { return {{kFont, QVariant::fromValue(Font("Helvetica-Bold", 12))}}; }
Attrs plain() { return {{kFont, QVariant::fromValue(Font("Helvetica", 12))}}; }
Attrs red() { return {{kColor, QVariant::fromValue(Color::colorWithCalibratedRed(1, 0, 0))}}; }

// Compact picture of the runs: "len:key,key|len:..." with the attribute names sorted.
std::string describe(const AttributedString &s)
{
    std::string out;
    for (const auto &run : s.runs()) {
        if (!out.empty())
            out += "|";
        // A run with no attributes prints as its length and a colon alone, e.g. "9:" once every
        // key is removed.
        out += std::to_string(run.range.length) + ":";
        QStringList keys = run.attributes.keys();
        for (const auto &k : keys) {
            QString value;
            const QVariant v = run.attributes.value(k);
            // Fonts print by name; every other value goes through toString, which leaves a colour
            // blank, hence "NSColor=;" in the expectations.
            if (v.canConvert<Font>())
                value = v.value<Font>().fontName();
            else
                value = v.toString();
            out += (k + "=" + value + ";").toStdString();
        }
    }
    return out;
}

// Shared fixture of three runs of three characters; most tests start from a fresh copy of it.
AttributedString abcBoldMiddle()
{
    // "aaabbbccc" with "bbb" bold
    return AttributedString::fromRuns("aaabbbccc", {{3, plain()}, {3, bold()}, {3, plain()}});
}

} // namespace

TEST(AttributedString, EmptyAndPlain)
{
    AttributedString empty;
    EXPECT_EQ(empty.length(), 0);
    EXPECT_TRUE(empty.runs().isEmpty());
    // A default string and one made from empty text compare equal: both have no runs at all.
    EXPECT_EQ(AttributedString(""), empty);

    AttributedString s("hello", plain());
    ASSERT_EQ(s.runs().size(), 1);
    Range r;
    // Index 4 is the last character, and the effective range reported is the whole single run, 0
    // to 5.
    EXPECT_EQ(s.attributesAtIndex(4, &r), plain());
    EXPECT_EQ(r, Range(0, 5));
}

TEST(AttributedString, EqualNeighboursMergeWhereverTheyCameFrom)
{
    // Equal dictionaries given as separate pieces, and zero-length pieces, collapse.
    auto s = AttributedString::fromRuns("abcdef", {{2, plain()}, {0, red()}, {2, plain()}, {2, bold()}});
    // The zero-length red piece leaves no run, so the two plain pieces of 2 meet and merge into
    // one run of 4.
    EXPECT_EQ(describe(s), "4:NSFont=Helvetica;|2:NSFont=Helvetica-Bold;");
    // Fonts compare by value, so two separately made equal fonts merge.
    Attrs again{{kFont, QVariant::fromValue(Font(QStringLiteral("Helvetica"), 12.0))}};
    // Setting the bold tail (4..6) to a plain font made apart from the first run still matches it,
    // leaving one run.
    s.setAttributes(again, Range(4, 2));
    EXPECT_EQ(s.runs().size(), 1);
}

TEST(AttributedString, FromRunsRejectsRunsThatDoNotCoverTheString)
{
    // The third case sums to 6 like the text, yet a negative length must still be rejected.
    const QList<QList<QPair<qsizetype, Attrs>>> bad = {
        {{2, plain()}},              // too short
        {{4, plain()}, {4, bold()}}, // too long
        {{-1, plain()}, {7, bold()}},
    };
    for (const auto &runs : bad)
        EXPECT_THROW(AttributedString::fromRuns("abcdef", runs), platform::Exception);
}

TEST(AttributedString, AttributeEditsSplitAndMerge)
{
    struct Case {
        const char *name;
        std::function<void(AttributedString &)> edit;
        std::string expected;
    };
    // setAttributes replaces the whole dictionary, so red at index 4 drops the font there and cuts
    // the bold run into 1, 1 and 1.
    const std::vector<Case> cases = {
        {"set over the bold run's middle", [](auto &s) { s.setAttributes(red(), Range(4, 1)); },
         "3:NSFont=Helvetica;|1:NSFont=Helvetica-Bold;|1:NSColor=;|1:NSFont=Helvetica-Bold;|3:NSFont=Helvetica;"},
        {"set plain over bold joins all", [](auto &s) { s.setAttributes(plain(), Range(3, 3)); },
         "9:NSFont=Helvetica;"},
        {"add keeps other keys", [](auto &s) { s.addAttributes(red(), Range(2, 2)); },
         "2:NSFont=Helvetica;|1:NSColor=;NSFont=Helvetica;|1:NSColor=;NSFont=Helvetica-Bold;|2:NSFont=Helvetica-Bold;|"
         "3:NSFont=Helvetica;"},
        {"add replaces the same key", [](auto &s) { s.addAttribute(kFont, bold().value(kFont), Range(0, 9)); },
         "9:NSFont=Helvetica-Bold;"},
        {"remove merges runs that become equal", [](auto &s) { s.removeAttribute(kFont, Range(0, 9)); }, "9:"},
        {"empty range changes nothing", [](auto &s) { s.setAttributes(red(), Range(9, 0)); },
         "3:NSFont=Helvetica;|3:NSFont=Helvetica-Bold;|3:NSFont=Helvetica;"},
    };
    // A fresh fixture per case keeps edits from piling up; attribute edits must never change the
    // text.
    for (const auto &c : cases) {
        auto s = abcBoldMiddle();
        c.edit(s);
        EXPECT_EQ(describe(s), c.expected) << c.name;
        EXPECT_EQ(s.string(), "aaabbbccc") << c.name;
    }
}

TEST(AttributedString, ReplacedCharactersInheritAttributes)
{
    struct Case {
        const char *name;
        Range range;
        QString with;
        QString string;
        std::string expected;
    };
    // Replaced text takes the attributes of the first replaced character; an insertion takes the
    // character before it, or the first character at index 0. For example, Range(3,4) removes
    // "bbbc" and "Q" takes bold from index 3, leaving "cc" plain.
    const std::vector<Case> cases = {
        {"replace inside the bold run", Range(4, 1), "XYZ", "aaabXYZbccc",
         "3:NSFont=Helvetica;|5:NSFont=Helvetica-Bold;|3:NSFont=Helvetica;"},
        {"replace from the bold run's start takes bold", Range(3, 4), "Q", "aaaQcc",
         "3:NSFont=Helvetica;|1:NSFont=Helvetica-Bold;|2:NSFont=Helvetica;"},
        {"insert at a boundary takes the character before", Range(6, 0), "++", "aaabbb++ccc",
         "3:NSFont=Helvetica;|5:NSFont=Helvetica-Bold;|3:NSFont=Helvetica;"},
        {"insert at the start takes the first character", Range(0, 0), ">", ">aaabbbccc",
         "4:NSFont=Helvetica;|3:NSFont=Helvetica-Bold;|3:NSFont=Helvetica;"},
        {"append takes the last character", Range(9, 0), "!", "aaabbbccc!",
         "3:NSFont=Helvetica;|3:NSFont=Helvetica-Bold;|4:NSFont=Helvetica;"},
        {"deleting the bold run joins its neighbours", Range(3, 3), "", "aaaccc", "6:NSFont=Helvetica;"},
        {"replacing everything keeps the first attributes", Range(0, 9), "new", "new", "3:NSFont=Helvetica;"},
    };
    for (const auto &c : cases) {
        auto s = abcBoldMiddle();
        s.replaceCharactersInRange(c.range, c.with);
        EXPECT_EQ(s.string(), c.string) << c.name;
        EXPECT_EQ(describe(s), c.expected) << c.name;
    }

    // Text put into an empty string has nothing to inherit, so its run carries no attributes.
    AttributedString empty;
    empty.replaceCharactersInRange(Range(0, 0), QStringLiteral("x"));
    EXPECT_EQ(describe(empty), "1:");
}

// A batch of edits applied in one pass gives what applying them one at a
// time, from the last to the first, gives: text, runs and their attributes.
TEST(AttributedString, BatchEditsEqualEditsOneByOne)
{
    using Edit = platform::AttributedStringEdit;
    const QString link = platform::LinkAttributeName;
    const QVariant url = QUrl(QStringLiteral("https://example.org/"));
    // The reference applies edits from last to first, so each earlier edit's range still points at
    // the original text.
    auto oneByOne = [](AttributedString s, const QList<Edit> &edits) {
        for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
            // An edit marked keepsText leaves the characters and only adds its attribute.
            if (!it->keepsText)
                s.replaceCharactersInRange(it->range, it->text);
            // The attribute covers the new text: replacing Range(4,1) with "YY" marks Range(4,2);
            // a kept-text edit marks its own range.
            const Range changed(it->range.location, it->keepsText ? it->range.length : it->text.size());
            // No attribute name, or a deletion leaving zero length, means there is nothing to add.
            if (!it->attributeName.isEmpty() && changed.length > 0)
                s.addAttribute(it->attributeName, it->attributeValue, changed);
        }
        return s;
    };
    // "aaabbbccc" with "bbb" bold, and a longer one of five runs, one linked.
    const AttributedString five = AttributedString::fromRuns(
        "aabbccddee", {{2, plain()}, {2, bold()}, {2, red()}, {2, Attrs{{link, url}}}, {2, plain()}});
    struct Case {
        const char *name;
        AttributedString string;
        QList<Edit> edits;
    };
    // The edits give range and text, then optionally keepsText, an attribute name and a value, in
    // that order.
    const std::vector<Case> cases = {
        {"nothing", abcBoldMiddle(), {}},
        {"one in each run", abcBoldMiddle(), {{Range(0, 1), "X"}, {Range(4, 1), "YY"}, {Range(8, 1), ""}}},
        {"at run edges, longer and shorter",
         abcBoldMiddle(),
         {{Range(2, 2), "1234"}, {Range(5, 2), "5"}, {Range(7, 2), "67"}}},
        {"inserts at the start, a boundary and the end",
         abcBoldMiddle(),
         {{Range(0, 0), ">"}, {Range(3, 0), "+"}, {Range(6, 0), "++"}, {Range(9, 0), "!"}}},
        {"deleting whole runs joins neighbours", abcBoldMiddle(), {{Range(3, 3), ""}}},
        {"adjacent edits", abcBoldMiddle(), {{Range(1, 2), "p"}, {Range(3, 3), "q"}, {Range(6, 1), "r"}}},
        {"everything", abcBoldMiddle(), {{Range(0, 9), "new"}}},
        {"into an empty string", AttributedString(), {{Range(0, 0), "x"}}},
        {"links added across runs, beside replacements",
         five,
         {{Range(0, 1), "\u201C"}, {Range(1, 4), QString(), true, link, url}, {Range(6, 1), "\u2019"},
          {Range(7, 2), QString(), true, link, url}, {Range(9, 1), "-"}}},
        {"a link over runs already linked changes nothing", five, {{Range(6, 2), QString(), true, link, url}}},
        {"replacement and link at once", five, {{Range(3, 4), "LINK", false, link, url}}},
    };
    for (const auto &c : cases) {
        const AttributedString expected = oneByOne(c.string, c.edits);
        const AttributedString batch = platform::attributedStringByApplyingEdits(c.string, c.edits);
        EXPECT_EQ(batch.string(), expected.string()) << c.name;
        EXPECT_EQ(describe(batch), describe(expected)) << c.name;
        // Whole-value equality is checked too, since the rendered form shows colours blank and so
        // cannot tell colour values apart.
        EXPECT_EQ(batch, expected) << c.name;
    }

    // Many matches over many runs, against the one-by-one way.
    std::mt19937 random(7);
    QString text;
    QList<QPair<qsizetype, Attrs>> runs;
    // 200 runs of 1 to 6 letters each, cycling bold, red and plain so neighbouring runs differ.
    for (int i = 0; i < 200; ++i) {
        const int length = 1 + int(random() % 6);
        text += QString(length, QChar(u'a' + i % 26));
        runs.append({length, i % 3 == 0 ? bold() : i % 3 == 1 ? red() : plain()});
    }
    const AttributedString many = AttributedString::fromRuns(text, runs);
    QList<Edit> edits;
    // Each step starts at least one character past the last edit's start, and past its end for
    // non-empty ranges, so edits stay in order and never overlap.
    for (qsizetype at = 0; at < text.size();) {
        // Length 0 to 3, clamped to what remains of the text.
        const qsizetype length = std::min<qsizetype>(random() % 4, text.size() - at);
        // One kind in three links at least one character; the others replace the range with zero
        // to two 'z's.
        const int kind = int(random() % 3);
        if (kind == 2)
            edits.append({Range(at, std::max<qsizetype>(length, 1)), QString(), true, link, url});
        else
            edits.append({Range(at, length), QString(int(random() % 3), u'z')});
        at += std::max<qsizetype>(length, 1) + random() % 5;
        if (edits.last().range.end() > text.size())
            edits.removeLast();
    }
    EXPECT_EQ(platform::attributedStringByApplyingEdits(many, edits), oneByOne(many, edits));

    // Range(4,2) covers index 5, which Range(5,1) also covers.
    EXPECT_THROW(platform::attributedStringByApplyingEdits(abcBoldMiddle(), {{Range(4, 2), "x"}, {Range(5, 1), "y"}}),
                 platform::Exception)
        << "overlapping";
    // Range(8,2) ends at 10, past the length of 9.
    EXPECT_THROW(platform::attributedStringByApplyingEdits(abcBoldMiddle(), {{Range(8, 2), "x"}}), platform::Exception)
        << "out of the string";
}

TEST(AttributedString, AttributedInsertAppendAndSelfAppend)
{
    auto s = abcBoldMiddle();
    s.insertAttributedString(AttributedString("R", red()), 0);
    s.appendAttributedString(AttributedString("B", bold()));
    EXPECT_EQ(s.string(), "Raaabbbccc" "B");
    EXPECT_EQ(describe(s), "1:NSColor=;|3:NSFont=Helvetica;|3:NSFont=Helvetica-Bold;|3:NSFont=Helvetica;|"
                           "1:NSFont=Helvetica-Bold;");

    auto t = abcBoldMiddle();
    // Appending a string to itself doubles it to six runs, and the plain "ccc" meets the plain
    // "aaa" at the seam, leaving 5.
    t.appendAttributedString(t);
    EXPECT_EQ(t.string(), "aaabbbcccaaabbbccc");
    EXPECT_EQ(t.runs().size(), 5); // the plain runs at the seam merged
}

TEST(AttributedString, SubstringAndEffectiveRanges)
{
    auto s = abcBoldMiddle();
    // Red over 2..7 gives runs plain 0..2, plain+red 2..3, bold+red 3..6, plain+red 6..7 and plain
    // 7..9.
    s.addAttributes(red(), Range(2, 5)); // colour crosses the font runs
    auto sub = s.attributedSubstringFromRange(Range(4, 4));
    EXPECT_EQ(sub.string(), "bbcc");
    // Range(4,4) cuts those runs down to bold+red 4..6, plain+red 6..7 and plain 7..8, renumbered
    // from 0.
    EXPECT_EQ(describe(sub), "2:NSColor=;NSFont=Helvetica-Bold;|1:NSColor=;NSFont=Helvetica;|1:NSFont=Helvetica;");

    Range r;
    // Looking up one key, the effective range spans every run with the same value for it, here
    // 2..7.
    s.attributeAtIndex(kColor, 4, &r);
    EXPECT_EQ(r, Range(2, 5)) << "one colour value over three runs";
    // A limiting range clips the effective range: 2..7 within 3..5 gives Range(3,2).
    s.attributeAtIndex(kColor, 4, &r, Range(3, 2));
    EXPECT_EQ(r, Range(3, 2));
    // Where the key is missing, the lookup gives an invalid QVariant and the range over which it
    // stays missing.
    EXPECT_FALSE(s.attributeAtIndex(kColor, 0, &r).isValid());
    EXPECT_EQ(r, Range(0, 2));
    // The whole dictionary changes at 3 and 6, so index 4 lies in 3..6, and the limit 0..4 cuts
    // that to Range(3,1).
    s.attributesAtIndex(4, &r);
    EXPECT_EQ(r, Range(3, 3));
    s.attributesAtIndex(4, &r, Range(0, 4));
    EXPECT_EQ(r, Range(3, 1));

    QList<Range> seen;
    // Only the font key is compared, so colour changes do not split the runs; the ends are clipped
    // to 1..8.
    s.enumerateAttribute(kFont, Range(1, 7), [&](const QVariant &, Range run, bool *) { seen.append(run); });
    EXPECT_EQ(seen, QList<Range>({Range(1, 2), Range(3, 3), Range(6, 2)}));
    seen.clear();
    // Setting *stop after the second run ends the walk before the third.
    s.enumerateAttributes(s.fullRange(), [&](const Attrs &, Range run, bool *stop) {
        seen.append(run);
        *stop = seen.size() == 2;
    });
    EXPECT_EQ(seen, QList<Range>({Range(0, 2), Range(2, 1)}));
}

TEST(AttributedString, OutOfRangeRaisesRangeException)
{
    auto s = abcBoldMiddle();
    // Index 9 equals the length; the other cases cover negative index, ranges ending at 10, a
    // NotFound location and a negative length.
    const std::vector<std::function<void()>> calls = {
        [&] { s.attributesAtIndex(9); },
        [&] { s.attributesAtIndex(-1); },
        [&] { s.setAttributes(red(), Range(8, 2)); },
        [&] { s.replaceCharactersInRange(Range(10, 0), QStringLiteral("x")); },
        [&] { s.attributedSubstringFromRange(Range(0, 10)); },
        [&] { s.attributedSubstringFromRange(Range(platform::NotFound, 1)); },
        [&] { s.deleteCharactersInRange(Range(2, -1)); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            // Reaching here means the call returned, which counts as a failure.
            ADD_FAILURE() << "call " << i << " did not raise";
        } catch (const platform::Exception &e) {
            EXPECT_EQ(e.name(), platform::RangeException) << i;
        }
    }
    // Every failed call must leave the string equal to a fresh fixture.
    EXPECT_EQ(s, abcBoldMiddle()) << "failed calls change nothing";
}

TEST(AttributedString, LengthsAreUtf16Units)
{
    // A character outside the basic plane takes two UTF-16 units, so "a", the pair and "b" make a
    // length of 4.
    const QString withPair = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");
    AttributedString s(withPair, plain());
    EXPECT_EQ(s.length(), 4);
    // Range(1,2) covers both halves of the pair, splitting the text into three runs.
    s.addAttributes(red(), Range(1, 2));
    EXPECT_EQ(s.runs().size(), 3);
    EXPECT_EQ(s.attributedSubstringFromRange(Range(1, 2)).string(), QString::fromUcs4(U"\U0001F600"));
}

TEST(AttributedString, ValueTypesCompareInsideQVariant)
{
    const auto a = abcBoldMiddle();
    auto b = abcBoldMiddle();
    // QVariant equality here relies on the value types' own comparison, not on identity.
    EXPECT_EQ(QVariant::fromValue(a), QVariant::fromValue(b));
    b.addAttributes(red(), Range(0, 1));
    EXPECT_NE(QVariant::fromValue(a), QVariant::fromValue(b));

    EXPECT_EQ(QVariant::fromValue(Font("Monaco", 10)), QVariant::fromValue(Font("Monaco", 10)));
    EXPECT_NE(QVariant::fromValue(Font("Monaco", 10)), QVariant::fromValue(Font("Monaco", 11)));
    EXPECT_EQ(QVariant::fromValue(Color::colorWithDeviceWhite(0.5)), QVariant::fromValue(Color::colorWithDeviceWhite(0.5)));
    // Equal whites in device and calibrated forms differ, so the colour space is part of a
    // colour's equality.
    EXPECT_NE(QVariant::fromValue(Color::colorWithDeviceWhite(0.5)),
              QVariant::fromValue(Color::colorWithCalibratedWhite(0.5)));
    ParagraphStyle centred;
    centred.alignment = platform::TextAlignment::Center;
    EXPECT_EQ(QVariant::fromValue(ParagraphStyle()), QVariant::fromValue(ParagraphStyle::defaultParagraphStyle()));
    EXPECT_NE(QVariant::fromValue(centred), QVariant::fromValue(ParagraphStyle()));
}

TEST(AttributedString, FixingSpreadsEachParagraphsFirstStyleAndDropsStrayAttachments)
{
    ParagraphStyle centred;
    centred.alignment = platform::TextAlignment::Center;
    const QVariant c = QVariant::fromValue(centred);
    const QString attachment = QString(QChar(0xFFFC));
    // "ab\r\ncd\nef": the first paragraph starts centred, the second starts plain.
    auto s = AttributedString::fromRuns("ab\r\ncd\n" + attachment + "f",
                                        {{1, {{platform::ParagraphStyleAttributeName, c}}},
                                         {4, {}},
                                         {2, {{platform::ParagraphStyleAttributeName, c}}},
                                         {2, {{platform::AttachmentAttributeName, "file"}}}});
    EXPECT_EQ(s.paragraphRangeForRange(Range(1, 0)), Range(0, 4)) << "CR LF ends one paragraph";
    // Range(3,2) covers LF3 and c4, so it reaches into both paragraphs, 0..7.
    EXPECT_EQ(s.paragraphRangeForRange(Range(3, 2)), Range(0, 7));
    // An empty range at the end, 9, falls in the last paragraph, 7..9.
    EXPECT_EQ(s.paragraphRangeForRange(Range(9, 0)), Range(7, 2));
    EXPECT_EQ(s.paragraphRangeForRange(Range(3, 0)), Range(0, 4)) << "the LF of CR LF belongs to the paragraph it ends";
    // Fixing spreads each touched paragraph's first character's style: centred from a over 0..4,
    // and no style from c over 4..7.
    s.fixAttributesInRange(Range(1, 4)); // touches the first two paragraphs
    Range r;
    EXPECT_TRUE(s.attributeAtIndex(platform::ParagraphStyleAttributeName, 0, &r).isValid());
    EXPECT_EQ(r, Range(0, 4)) << "the first paragraph is centred through its line break";
    EXPECT_FALSE(s.attributeAtIndex(platform::ParagraphStyleAttributeName, 5, &r).isValid());
    // The absence runs on to 9 because the last paragraph carries no style either.
    EXPECT_EQ(r, Range(4, 5)) << "the second paragraph is plain throughout";
    // Outside the range nothing was fixed yet.
    EXPECT_TRUE(s.attributeAtIndex(platform::AttachmentAttributeName, 8).isValid());
    s.fixAttributesInRange(s.fullRange());
    // After the full fix the attachment stays only on the attachment character at 7.
    EXPECT_TRUE(s.attributeAtIndex(platform::AttachmentAttributeName, 7).isValid());
    EXPECT_FALSE(s.attributeAtIndex(platform::AttachmentAttributeName, 8).isValid());
}

// Random edits against a model that keeps one dictionary per character: the
// runs must always describe exactly the model, merged as far as possible.
TEST(AttributedString, RandomEditsAgreeWithAPerCharacterModel)
{
    // The seed is fixed so a failing step can be reproduced.
    std::mt19937 random(20261214);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // The choices include an empty dictionary and shared keys, so add and remove often make
    // neighbours equal and force merges.
    const Attrs choices[] = {{}, {{"a", 1}}, {{"a", 2}}, {{"b", 1}}, {{"a", 1}, {"b", 1}}};
    AttributedString s;
    QString text;
    QList<Attrs> model;
    for (int step = 0; step < 2000; ++step) {
        const int len = int(text.size());
        // loc is 0..len and n is 0..len-loc, so every range fits the text, including empty ranges
        // at the end.
        const int loc = pick(len + 1);
        const int n = pick(len - loc + 1);
        const Attrs &a = choices[pick(5)];
        // Six operations: set, add, remove, replace, insert a piece, and read a substring back.
        switch (pick(6)) {
        case 0:
            s.setAttributes(a, Range(loc, n));
            for (int i = loc; i < loc + n; ++i)
                model[i] = a;
            break;
        case 1:
            s.addAttribute("a", 3, Range(loc, n));
            for (int i = loc; i < loc + n; ++i)
                model[i].insert("a", 3);
            break;
        case 2:
            s.removeAttribute("a", Range(loc, n));
            for (int i = loc; i < loc + n; ++i)
                model[i].remove("a");
            break;
        case 3: {
            const QString insert = QString(pick(4), QChar(u'x' + pick(3)));
            Attrs inherited;
            if (len > 0)
                inherited = n > 0 ? model[loc] : loc > 0 ? model[loc - 1] : model[0];
            s.replaceCharactersInRange(Range(loc, n), insert);
            text.replace(loc, n, insert);
            model.remove(loc, n);
            for (int i = 0; i < insert.size(); ++i)
                model.insert(loc, inherited);
            break;
        }
        case 4: {
            const AttributedString piece(QString(pick(3), QChar(u'y')), a);
            s.insertAttributedString(piece, loc);
            text.insert(loc, piece.string());
            for (int i = 0; i < piece.length(); ++i)
                model.insert(loc, a);
            break;
        }
        case 5: {
            const AttributedString sub = s.attributedSubstringFromRange(Range(loc, n));
            ASSERT_EQ(sub.string(), text.mid(loc, n));
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(sub.attributesAtIndex(i), model[loc + i]) << step;
            break;
        }
        }
        // After every step the runs must start at 0, touch end to end, be non-empty, differ from
        // their neighbours, match the model per character and cover the text.
        ASSERT_EQ(s.string(), text) << step;
        const auto runs = s.runs();
        qsizetype covered = 0;
        for (qsizetype r = 0; r < runs.size(); ++r) {
            ASSERT_EQ(runs[r].range.location, covered) << step;
            ASSERT_GT(runs[r].range.length, 0) << step;
            if (r > 0)
                ASSERT_NE(runs[r].attributes, runs[r - 1].attributes) << "neighbours merged, step " << step;
            for (qsizetype i = runs[r].range.location; i < runs[r].range.end(); ++i)
                ASSERT_EQ(runs[r].attributes, model[i]) << step;
            covered = runs[r].range.end();
        }
        ASSERT_EQ(covered, text.size()) << step;
        if (!text.isEmpty()) {
            // The effective range of a random index must contain that index.
            const int probe = pick(int(text.size()));
            Range effective;
            ASSERT_EQ(s.attributesAtIndex(probe, &effective), model[probe]);
            ASSERT_TRUE(effective.contains(probe));
        }
    }
}

// The shared start and end of two texts, characters and attributes alike,
// never overlapping: what lies between is all that differs.
TEST(AttributedString, SharedEndsStopWhereCharactersOrAttributesDiffer)
{
    // start and end are the lengths of the shared prefix and suffix; they never overlap, so "abc"
    // against "abXbc" shares "ab" and then only 1 at the end, since a suffix of 2 would reuse "b".
    const struct {
        const char *what;
        AttributedString a, b;
        qsizetype start, end;
    } cases[] = {
        {"equal", abcBoldMiddle(), abcBoldMiddle(), 9, 0},
        {"one character", AttributedString::fromRuns("aaabbbccc", {{9, plain()}}),
         AttributedString::fromRuns("aaaXbbccc", {{9, plain()}}), 3, 5},
        {"attributes of the middle", abcBoldMiddle(), AttributedString::fromRuns("aaabbbccc", {{9, plain()}}), 3, 3},
        {"runs ending apart", AttributedString::fromRuns("xxxx", {{2, bold()}, {2, plain()}}),
         AttributedString::fromRuns("xxxx", {{3, bold()}, {1, plain()}}), 2, 1},
        {"an insertion in a repeat", AttributedString::fromRuns("abc", {{3, plain()}}),
         AttributedString::fromRuns("abXbc", {{5, plain()}}), 2, 1},
        {"inserted characters of another look", abcBoldMiddle(),
         AttributedString::fromRuns("aaabbbZZccc", {{3, plain()}, {3, bold()}, {2, red()}, {3, plain()}}), 6, 3},
        {"from nothing", AttributedString(), abcBoldMiddle(), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs both ways, since the shared ends must not depend on order.
        for (const bool swapped : {false, true}) {
            const AttributedString &a = swapped ? c.b : c.a, &b = swapped ? c.a : c.b;
            const auto [start, end] = a.sharedEnds(b);
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
            // What lies between, put in place of a's, gives b.
            AttributedString made = a;
            // Splicing b's differing middle into a must give b exactly, attributes included.
            made.replaceCharactersInRange(Range(start, a.length() - end - start),
                                          b.attributedSubstringFromRange(Range(start, b.length() - end - start)));
            EXPECT_EQ(made, b) << describe(made);
        }
    }
}

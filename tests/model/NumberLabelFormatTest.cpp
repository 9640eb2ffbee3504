/*
 * Tests QNNumberLabelFormat, which builds a number label from an item's zero-based sibling index,
 * its level and its parent's label. Formats are made by initWithNumberType with types 1 to 6 or
 * 1024. The tests set prefix, suffix, separator and the show-ancestors flag through make, then
 * check labels, previews, copies and the dictionary and array forms the format is read from and
 * written to. Type 1024 keeps one nested format per level and labels each level with it. Model
 * errors arrive as platform::Exception, which raisedReason turns into a reason string that tests
 * can compare.
 */
#include "model/QNExceptionController.h"
#include "model/QNNumberLabelFormat.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Format = std::shared_ptr<QNNumberLabelFormat>;

// Builds a format whose strings default to empty and whose flag defaults to showing ancestors.
// These are the same values a fresh format reports in FreshFormatAndCopies, so make(t) differs
// from initWithNumberType(t) only in that the setters have been called.
Format make(quint64 type, const QString &prefix = {}, const QString &suffix = {}, const QString &separator = {},
            bool showAncestors = true)
{
    Format f = QNNumberLabelFormat::initWithNumberType(type);
    f->setPrefix(prefix);
    f->setSuffix(suffix);
    f->setSeparator(separator);
    f->setIsShowAncestorNumber(showAncestors);
    return f;
}

// Returns the reason of a model exception raised by fn and checks that it carries the controller's
// exception name. When fn returns normally, the sentinel text makes the caller's string comparison
// fail with a readable value. Exceptions of other types are not caught and end the test.
QString raisedReason(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), QNExceptionController::name());
        return e.reason();
    }
    return QStringLiteral("<nothing raised>");
}

} // namespace

TEST(QNNumberLabelFormat, NumberForIntegerByType)
{
    struct Row {
        quint64 type;
        quint64 n;
        const char *label;
    };
    // Type 1 is decimal, 2 and 3 are upper and lower Roman, 4 and 5 are upper and lower letters,
    // and 6 is always empty. The letter rows fit n-1 written in base 26, with A as digit 0 and no
    // leading A: 27 gives 26 = 1*26+0, so BA, and 677 gives 676 = 1*676, so BAA.
    const Row rows[] = {
        {1, 1, "1"},          {1, 4, "4"},         {1, 10, "10"},        {1, 123456789, "123456789"},
        {2, 1, "I"},          {2, 4, "IV"},        {2, 9, "IX"},         {2, 14, "XIV"},
        {2, 40, "XL"},        {2, 90, "XC"},       {2, 400, "CD"},       {2, 944, "CMXLIV"},
        {2, 1987, "MCMLXXXVII"}, {2, 3999, "MMMCMXCIX"},
        {3, 1, "i"},          {3, 4, "iv"},        {3, 900, "cm"},       {3, 3999, "mmmcmxcix"},
        {4, 1, "A"},          {4, 4, "D"},         {4, 25, "Y"},         {4, 26, "Z"},
        {4, 27, "BA"},        {4, 52, "BZ"},       {4, 53, "CA"},        {4, 676, "ZZ"},
        {4, 677, "BAA"},
        {5, 1, "a"},          {5, 4, "d"},         {5, 27, "ba"},        {5, 677, "baa"},
        {6, 1, ""},           {6, 99, ""},
    };
    for (const Row &r : rows) {
        Format f = QNNumberLabelFormat::initWithNumberType(r.type);
        EXPECT_EQ(f->numberType(), r.type);
        EXPECT_EQ(f->numberLabelForInteger(r.n), QString::fromLatin1(r.label)) << "type " << r.type << " n " << r.n;
    }
}

TEST(QNNumberLabelFormat, RomanNumbersFromFourThousandAreLoggedAndWrapAround)
{
    for (quint64 type : {2, 3}) {
        Format f = QNNumberLabelFormat::initWithNumberType(type);
        platform::LogCapture log;
        // 3999 is the largest value with a full label, MMMCMXCIX at 9 characters, and it logs
        // nothing.
        EXPECT_EQ(f->numberLabelForInteger(3999).size(), 9);
        EXPECT_TRUE(log.messages().isEmpty());
        // From 4000 on, each call logs once and the label repeats with period 4000: 4000 gives an
        // empty label, 4001 the label of 1 and 8004 the label of 4. Three calls give three
        // messages.
        EXPECT_EQ(f->numberLabelForInteger(4000), "");
        EXPECT_EQ(f->numberLabelForInteger(4001), type == 2 ? "I" : "i");
        EXPECT_EQ(f->numberLabelForInteger(8004), type == 2 ? "IV" : "iv");
        EXPECT_EQ(log.messages().size(), 3);
        EXPECT_TRUE(log.contains("Numbering in Roman numerical does NOT support number greater than 3999."));
    }
}

TEST(QNNumberLabelFormat, LabelFromIndexWithoutParent)
{
    // Index 0 is the first sibling.
    struct Row {
        quint64 type;
        quint64 index;
        const char *label;
    };
    // With no parent, neither the flag nor the separator plays a part: the label is prefix, then
    // the number of index+1, then suffix. So index 3 gives (4), and index 26 of type 4 gives (BA).
    // Type 6 still wraps its empty number in the prefix and suffix.
    const Row rows[] = {{1, 0, "(1)"},  {2, 0, "(I)"},  {3, 0, "(i)"},  {4, 0, "(A)"},  {5, 0, "(a)"}, {6, 0, "()"},
                        {1, 3, "(4)"},  {2, 3, "(IV)"}, {3, 3, "(iv)"}, {4, 3, "(D)"},  {5, 3, "(d)"},
                        {4, 25, "(Z)"}, {4, 26, "(BA)"}};
    for (const Row &r : rows) {
        for (bool show : {true, false}) {
            Format f = make(r.type, "(", ")", ".", show);
            EXPECT_EQ(f->numberLabelWithParentNumberLabelItemIndexItemLevel(QString(), r.index, 0), QString::fromLatin1(r.label))
                << "type " << r.type << " index " << r.index << " show " << show;
            // A parent given as an empty string counts as no parent, and the level argument does
            // not change the result for a simple format.
            EXPECT_EQ(f->numberLabelWithParentNumberLabelItemIndexItemLevel(QStringLiteral(""), r.index, 3),
                      QString::fromLatin1(r.label));
        }
    }
}

TEST(QNNumberLabelFormat, AnEmptyLabelIsStillALabel)
{
    // Items numbered by "none" carry an empty label, not no label.
    for (quint64 type : {6, 1024}) {
        // Type 1024 has no levels yet here, so it too yields the empty label.
        const QString label = QNNumberLabelFormat::initWithNumberType(type)->numberLabelWithParentNumberLabelItemIndexItemLevel(QString(), 0, 0);
        EXPECT_TRUE(label.isEmpty());
        // Callers can detect a missing label with isNull, so an empty label must not be null.
        EXPECT_FALSE(label.isNull());
    }
}

TEST(QNNumberLabelFormat, LabelUnderAParentGoesBeforeTheParentsSuffix)
{
    struct Row {
        const char *prefix, *suffix, *separator;
        bool show;
        const char *parent;
        quint64 index;
        const char *label;
    };
    // The new number joins the parent as separator plus number, inserted where the parent's last
    // suffix-length characters begin; those characters are not compared with the suffix, and the
    // prefix is not repeated. For "(1)" with index 1, ".2" goes before ")" to give (1.2). With the
    // flag off, the parent is ignored and (2) is built as if there were no parent.
    const Row rows[] = {
        {"(", ")", ".", true, "(1)", 0, "(1.1)"},
        {"(", ")", ".", true, "(1)", 1, "(1.2)"},
        {"(", ")", ".", true, "(1.1)", 0, "(1.1.1)"},
        {"(", ")", ".", false, "(1)", 1, "(2)"},
        {"", "", ".", true, "3.4", 4, "3.4.5"},
        {"", "", "", true, "12", 2, "123"},
        {"#", "", "-", true, "#7", 0, "#7-1"},
        {"", "]]", "/", true, "2]]", 8, "2/9]]"},
        // A parent label shorter than the suffix has no such ending: the
        // separator and number are appended instead of indexing before it.
        {"", "]]", "/", true, "2", 0, "2/1"},
        {"", "long-suffix", ".", true, "IV", 2, "IV.3"},
        // Exactly as long as the suffix: everything goes in front.
        {"", "ab", ".", true, "xy", 0, ".1xy"},
    };
    for (const Row &r : rows) {
        Format f = make(1, r.prefix, r.suffix, r.separator, r.show);
        EXPECT_EQ(f->numberLabelWithParentNumberLabelItemIndexItemLevel(QString::fromLatin1(r.parent), r.index, 1),
                  QString::fromLatin1(r.label))
            << r.parent << " " << r.index;
    }
}

TEST(QNNumberLabelFormat, NeedsPrefixAndSuffix)
{
    struct Row {
        const char *prefix, *suffix;
        bool show;
        const char *parent; // nullptr: no parent
        bool prefixNeeded, suffixNeeded;
    };
    // A prefix or suffix is needed only when it is non-empty and the label does not build on a
    // parent, that is, when the parent label is null or empty or the flag hides ancestors. Under a
    // shown parent, both come from the parent's own label.
    const Row rows[] = {
        {"(", ")", true, nullptr, true, true}, {"(", ")", true, "", true, true},   {"(", ")", true, "(1)", false, false},
        {"(", ")", false, "(1)", true, true},  {"", ")", false, "(1)", false, true}, {"(", "", true, nullptr, true, false},
        {"", "", false, nullptr, false, false},
    };
    for (const Row &r : rows) {
        Format f = make(1, r.prefix, r.suffix, ".", r.show);
        const QString parent = r.parent ? QString::fromLatin1(r.parent) : QString();
        EXPECT_EQ(f->needsPrefixWithParentNumberLabel(parent), r.prefixNeeded) << r.prefix << r.suffix << r.show;
        EXPECT_EQ(f->needsSuffixWithParentNumberLabel(parent), r.suffixNeeded) << r.prefix << r.suffix << r.show;
    }
}

TEST(QNNumberLabelFormat, Preview)
{
    // A simple format previews three levels with indices 0, 1 and 2, giving 1.2.3 in decimal or
    // I-II-III. in Roman. With the flag off, the preview is the first level alone, (1).
    EXPECT_EQ(make(1, "", "", ".")->preview(), "1.2.3");
    EXPECT_EQ(make(1, "(", ")", ".")->preview(), "(1.2.3)");
    EXPECT_EQ(make(1, "(", ")", ".", false)->preview(), "(1)");
    EXPECT_EQ(make(2, "", ".", "-")->preview(), "I-II-III.");
    EXPECT_EQ(make(4)->preview(), "ABC");

    // Type 1024 previews through its level formats, so with no levels the preview is empty.
    auto harvard = QNNumberLabelFormat::initWithNumberType(1024);
    EXPECT_EQ(harvard->preview(), "");
    harvard->addNumberLabelFormat(make(2, "", ".", "", false));
    harvard->addNumberLabelFormat(make(4, "", ".", "", false));
    harvard->addNumberLabelFormat(make(1, "(", ")", "", false));
    // The flag on the type 1024 format sets the depth. When it is on, three levels are chained,
    // and the third level hides ancestors, so only (3) shows. When it is off, only the first
    // level's I. remains.
    EXPECT_EQ(harvard->preview(), "(3)");
    harvard->setIsShowAncestorNumber(false);
    EXPECT_EQ(harvard->preview(), "I.");
}

TEST(QNNumberLabelFormat, HarvardUsesOneFormatPerLevelAndNothingDeeper)
{
    // Level n is labelled by the n-th added format, counting from 0. A nullptr adds nothing, and
    // levels past the last format, such as 2 or 7 here, yield an empty label.
    auto harvard = QNNumberLabelFormat::initWithNumberType(1024);
    EXPECT_EQ(harvard->countOfNumberLabelFormat(), 0u);
    EXPECT_EQ(harvard->numberLabelWithParentNumberLabelItemIndexItemLevel(QString(), 0, 0), "");

    harvard->addNumberLabelFormat(make(2, "", ".", "", false));
    harvard->addNumberLabelFormat(make(4, "", ")", "", false));
    harvard->addNumberLabelFormat(nullptr); // ignored
    ASSERT_EQ(harvard->countOfNumberLabelFormat(), 2u);
    EXPECT_EQ(harvard->numberLabelFormatForLevel(1)->numberType(), 4u);
    EXPECT_EQ(harvard->numberLabelFormatForLevel(2), nullptr);

    // Index 2 at level 0 is III. from the Roman level. At level 1, index 1 is B), and the parent
    // is dropped because that format hides ancestors.
    EXPECT_EQ(harvard->numberLabelWithParentNumberLabelItemIndexItemLevel(QString(), 2, 0), "III.");
    EXPECT_EQ(harvard->numberLabelWithParentNumberLabelItemIndexItemLevel("III.", 1, 1), "B)");
    EXPECT_EQ(harvard->numberLabelWithParentNumberLabelItemIndexItemLevel("B)", 0, 2), "");
    EXPECT_EQ(harvard->numberLabelWithParentNumberLabelItemIndexItemLevel("", 0, 7), "");

    // A level that shows ancestors includes the label made by the level above,
    // even when that label ends with a suffix of another length.
    auto mixed = QNNumberLabelFormat::initWithNumberType(1024);
    // The parent "7" is shorter than the level's suffix "))", so the separator and a are appended
    // without the suffix, giving 7-a. With an empty parent, the label is built whole as a)).
    mixed->addNumberLabelFormat(make(1, "", "", "", false));
    mixed->addNumberLabelFormat(make(5, "", "))", "-", true));
    EXPECT_EQ(mixed->numberLabelWithParentNumberLabelItemIndexItemLevel("7", 0, 1), "7-a");
    EXPECT_EQ(mixed->numberLabelWithParentNumberLabelItemIndexItemLevel("", 0, 1), "a))");

    // The simple formats have no levels.
    Format simple = make(1);
    // On a simple format, addNumberLabelFormat has no effect and level lookups give nullptr.
    simple->addNumberLabelFormat(make(2));
    EXPECT_EQ(simple->countOfNumberLabelFormat(), 0u);
    EXPECT_EQ(simple->numberLabelFormatForLevel(0), nullptr);
}

TEST(QNNumberLabelFormat, Failures)
{
    // Only 1 to 6 and 1024 are accepted. The neighbours of both ranges and the all-ones value are
    // all refused with the same reason.
    for (quint64 bad : {0ull, 7ull, 1023ull, 1025ull, ~0ull})
        EXPECT_EQ(raisedReason([&] { QNNumberLabelFormat::initWithNumberType(bad); }), "format number type is unacceptable.");

    // An abstract class answers no tables and has no number type.
    struct AbstractRoman : QNNumberLabelFormatRomanNumeral {
        std::shared_ptr<QNNumberLabelFormat> copy() const override { return nullptr; }
    };
    struct AbstractLetters : QNNumberLabelFormatAlphabet {
        std::shared_ptr<QNNumberLabelFormat> copy() const override { return nullptr; }
    };
    AbstractRoman roman;
    AbstractLetters letters;
    EXPECT_TRUE(roman.ones().isEmpty() && roman.tens().isEmpty() && roman.hundreds().isEmpty() && roman.thousands().isEmpty());
    EXPECT_TRUE(letters.alphabets().isEmpty());
    EXPECT_EQ(roman.numberLabelForInteger(12), "");
    EXPECT_EQ(letters.numberLabelForInteger(12), "");
    EXPECT_EQ(raisedReason([&] { roman.numberType(); }), "NO number type.");
    EXPECT_EQ(raisedReason([&] { letters.numberType(); }), "NO number type.");
}

TEST(QNNumberLabelFormat, FreshFormatAndCopies)
{
    for (quint64 type : {1, 2, 3, 4, 5, 6, 1024}) {
        Format f = QNNumberLabelFormat::initWithNumberType(type);
        EXPECT_EQ(f->prefix(), "");
        EXPECT_EQ(f->suffix(), "");
        EXPECT_EQ(f->separator(), "");
        EXPECT_TRUE(f->isShowAncestorNumber());

        f->setPrefix("<");
        f->setSuffix(">");
        f->setSeparator("_");
        f->setIsShowAncestorNumber(false);
        // The copy is a new object holding the values set before copying, so the changes made to
        // the original afterwards must not reach it.
        Format c = f->copy();
        EXPECT_NE(c.get(), f.get());
        EXPECT_EQ(c->numberType(), type);
        f->setPrefix("x");
        f->setSuffix("y");
        f->setSeparator("z");
        f->setIsShowAncestorNumber(true);
        EXPECT_EQ(c->prefix(), "<");
        EXPECT_EQ(c->suffix(), ">");
        EXPECT_EQ(c->separator(), "_");
        EXPECT_FALSE(c->isShowAncestorNumber());
    }

    // A Harvard copy has its own list of levels; the levels are shared.
    auto harvard = QNNumberLabelFormat::initWithNumberType(1024);
    // After copying, adding a level to the original leaves the copy with one level. That level is
    // the very object level0, not a duplicate.
    auto level0 = make(1);
    harvard->addNumberLabelFormat(level0);
    Format c = harvard->copy();
    harvard->addNumberLabelFormat(make(2));
    EXPECT_EQ(harvard->countOfNumberLabelFormat(), 2u);
    ASSERT_EQ(c->countOfNumberLabelFormat(), 1u);
    EXPECT_EQ(c->numberLabelFormatForLevel(0), level0);
}

TEST(QNNumberLabelFormat, DictionaryAndArrayRoundTrips)
{
    for (quint64 type : {1, 2, 3, 4, 5, 6}) {
        for (bool show : {true, false}) {
            Format f = make(type, "[", "]", "::", show);
            // A simple format writes one dictionary with exactly five keys: prefix, suffix,
            // separator, numberType and showAncestorNumber. The last is stored as a bool, not a
            // number.
            const QVariantList array = f->arrayRepresentation();
            ASSERT_EQ(array.size(), 1);
            const QVariantMap d = array.first().toMap();
            EXPECT_EQ(d.size(), 5);
            EXPECT_EQ(d.value("prefix"), QVariant("["));
            EXPECT_EQ(d.value("suffix"), QVariant("]"));
            EXPECT_EQ(d.value("separator"), QVariant("::"));
            EXPECT_EQ(d.value("numberType").toULongLong(), type);
            EXPECT_EQ(d.value("showAncestorNumber").typeId(), QMetaType::Bool);
            EXPECT_EQ(d.value("showAncestorNumber").toBool(), show);

            // Reading either the array or its single dictionary gives back a format whose array
            // equals the one written.
            Format back = QNNumberLabelFormat::numberLabelFormatWithArray(array);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->numberType(), type);
            EXPECT_EQ(back->arrayRepresentation(), array);
            EXPECT_EQ(QNNumberLabelFormat::numberLabelFormatWithDictionary(d)->arrayRepresentation(), array);
        }
    }

    // Unset strings are written as "".
    const QVariantMap fresh = QNNumberLabelFormat::initWithNumberType(4)->arrayRepresentation().first().toMap();
    EXPECT_EQ(fresh.value("prefix"), QVariant(""));
    EXPECT_EQ(fresh.value("suffix"), QVariant(""));
    EXPECT_EQ(fresh.value("separator"), QVariant(""));
    EXPECT_EQ(fresh.value("showAncestorNumber"), QVariant(true));

    // Harvard: one dictionary per level, in order.
    auto harvard = QNNumberLabelFormat::initWithNumberType(1024);
    harvard->addNumberLabelFormat(make(2, "", ".", "", false));
    harvard->addNumberLabelFormat(make(4, "", ".", "", false));
    harvard->addNumberLabelFormat(make(1, "(", ")", ".", true));
    // Only the levels are written, with no entry for the type 1024 format itself. Reading an array
    // of several entries gives back type 1024 with those levels.
    const QVariantList levels = harvard->arrayRepresentation();
    ASSERT_EQ(levels.size(), 3);
    Format back = QNNumberLabelFormat::numberLabelFormatWithArray(levels);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->numberType(), 1024u);
    EXPECT_EQ(back->countOfNumberLabelFormat(), 3u);
    EXPECT_EQ(back->arrayRepresentation(), levels);
    // At level 2, the decimal format with suffix ) and the flag on inserts .2 one character before
    // the end of B., whatever that character is, giving B.2. Its prefix ( is not added because a
    // parent is shown.
    EXPECT_EQ(back->numberLabelWithParentNumberLabelItemIndexItemLevel("B.", 1, 2), "B.2.");
}

TEST(QNNumberLabelFormat, ReadingDictionaries)
{
    // Missing keys stay unset; a missing flag shows ancestors.
    Format f = QNNumberLabelFormat::numberLabelFormatWithDictionary({{"numberType", 3}, {"suffix", ")"}});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->numberType(), 3u);
    EXPECT_EQ(f->prefix(), "");
    EXPECT_EQ(f->suffix(), ")");
    EXPECT_TRUE(f->isShowAncestorNumber());

    // Without numberType no format is made, whatever other keys are present, and an empty
    // dictionary or array gives nullptr as well.
    EXPECT_EQ(QNNumberLabelFormat::numberLabelFormatWithDictionary({{"prefix", "("}}), nullptr);
    EXPECT_EQ(QNNumberLabelFormat::numberLabelFormatWithDictionary({}), nullptr);
    EXPECT_EQ(QNNumberLabelFormat::numberLabelFormatWithArray({}), nullptr);

    // Number types of every integer kind are read.
    for (const QVariant &type : {QVariant(2), QVariant(2u), QVariant(qlonglong(2)), QVariant(qulonglong(2)), QVariant(2.0)})
        EXPECT_EQ(QNNumberLabelFormat::numberLabelFormatWithDictionary({{"numberType", type}})->numberType(), 2u);

    // Settings and documents are outside input: a bad number type gives no
    // format and a log line, never an exception.
    for (const QVariant &bad : {QVariant(0), QVariant(99), QVariant(-1), QVariant(2.5), QVariant("1"), QVariant(true),
                                QVariant(QVariantList{1})}) {
        platform::LogCapture log;
        // Each refusal writes exactly one log line, and no exception escapes.
        EXPECT_EQ(QNNumberLabelFormat::numberLabelFormatWithDictionary({{"numberType", bad}}), nullptr) << bad.toString().toStdString();
        EXPECT_EQ(log.messages().size(), 1);
    }
    // Strings of another kind are ignored.
    Format g = QNNumberLabelFormat::numberLabelFormatWithDictionary({{"numberType", 1}, {"prefix", 5}, {"separator", "."}});
    EXPECT_EQ(g->prefix(), "");
    EXPECT_EQ(g->separator(), ".");

    // A one-element array of type 1024 is a Harvard format without levels.
    Format empty = QNNumberLabelFormat::numberLabelFormatWithArray({QVariantMap{{"numberType", 1024}}});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->numberType(), 1024u);
    EXPECT_EQ(empty->countOfNumberLabelFormat(), 0u);
    EXPECT_EQ(empty->numberLabelWithParentNumberLabelItemIndexItemLevel(QString(), 0, 0), "");
}

TEST(QNNumberLabelFormat, UnusableHarvardLevelKeepsTheLevelsBelowInPlace)
{
    platform::LogCapture log;
    // The second and third entries make no usable level, yet each still takes a slot. So the count
    // is 4 and the fourth entry stays at level 3.
    const QVariantList levels{QVariantMap{{"numberType", 2}, {"suffix", "."}, {"showAncestorNumber", false}},
                              QVariantMap{{"prefix", "?"}},                      // no number type
                              QVariantMap{{"numberType", 1024}},                  // not a level format
                              QVariantMap{{"numberType", 4}, {"showAncestorNumber", false}}};
    Format f = QNNumberLabelFormat::numberLabelFormatWithArray(levels);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->countOfNumberLabelFormat(), 4u);
    EXPECT_EQ(f->numberLabelWithParentNumberLabelItemIndexItemLevel(QString(), 0, 0), "I.");
    // The unusable levels give empty labels, while level 3 still numbers index 1 as B.
    EXPECT_EQ(f->numberLabelWithParentNumberLabelItemIndexItemLevel("I.", 0, 1), "");
    EXPECT_EQ(f->numberLabelWithParentNumberLabelItemIndexItemLevel("", 0, 2), "");
    EXPECT_EQ(f->numberLabelWithParentNumberLabelItemIndexItemLevel("", 1, 3), "B");
}

/*
 * Tests the process-wide spell checker, WLSpellCheckManager and WLFieldEditorTextStorage. The
 * checker tests find misspelled ranges in string positions, keep ignored words per document tag,
 * and skip when no dictionary is installed. The manager tests give each stub document its own tag
 * and keep switches per tag that follow the settings until a different value is stored. They also
 * check the spelling-change notifications sent to a tag's document, the checking-type masks built
 * from the switches, and the fixed order in which the switches are replayed to a field editor
 * client. The storage test follows edit masks, length changes and the fixing of fonts in rich
 * text.
 */
#include "EditingTestSupport.h"

#include "editing/SpellChecker.h"
#include "editing/WLFieldEditorTextStorage.h"
#include "editing/WLSpellCheckManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/text/Font.h"

#include <gtest/gtest.h>

using platform::Range;

namespace {

// Every test here uses this one shared checker, so ignored words stay on a tag until that tag is
// closed.
platform::SpellChecker &checker()
{
    return platform::SpellChecker::sharedSpellChecker();
}

// Without a dictionary, every case that expects a misspelling would fail, so the test is skipped
// instead. The macro expands to an unbraced if, so it must be used as a full statement.
#define REQUIRE_DICTIONARY()                                                                                         \
    if (!checker().hasDictionary())                                                                                  \
    GTEST_SKIP() << "no hunspell dictionary installed"

// Keeps only the ranges of a spelling-only check. The tag chooses whose ignored words apply, as
// the ignore test below shows.
QList<Range> misspelledRanges(const QString &text, Range range, std::int64_t tag = 0)
{
    QList<Range> ranges;
    for (const auto &result : checker().checkString(text, range, platform::TextCheckingTypeSpelling, tag))
        ranges.append(result.range());
    return ranges;
}

TEST(SpellChecker, FindsMisspelledWordsInTheRange)
{
    REQUIRE_DICTIONARY();
    struct Case {
        QString text;
        Range range;
        QList<Range> expected;
    } cases[] = {
        {"Hello wrld", {0, 10}, {{6, 4}}},
        {"The quick brown fox", {0, 19}, {}},
        {"don't can\u2019t", {0, 11}, {}},                      // apostrophes stay inside words
        {"3rd teh R2D2", {0, 12}, {{4, 3}}},                    // words with digits are left alone
        {"wrld wrld", {5, 4}, {{5, 4}}},                        // only the range, in string positions
        {"wrld", {2, 100}, {{2, 2}}},                           // the range is clipped to the string
        {"wrld", {7, 1}, {}},
        {"", {0, 0}, {}},
        {"   ,.;  ", {0, 8}, {}},
    };
    // Ranges are {location, length} in positions of the whole string. For example, "wrld wrld"
    // checked over {5,4} reports {5,4}, not {0,4}. For "wrld" with {2,100}, the end is cut to 4,
    // which leaves the piece {2,2}; a range that starts at 7 lies past the end and finds nothing.
    for (const Case &c : cases)
        EXPECT_EQ(misspelledRanges(c.text, c.range), c.expected) << c.text.toStdString();
}

TEST(SpellChecker, IgnoredWordsBelongToOneTagUntilItCloses)
{
    REQUIRE_DICTIONARY();
    // Two fresh tags must differ; otherwise a word ignored under one tag would leak into the
    // other.
    auto tag = checker().uniqueSpellDocumentTag();
    auto other = checker().uniqueSpellDocumentTag();
    EXPECT_NE(tag, other);
    checker().ignoreWordInSpellDocumentWithTag("Lovoish", tag);
    EXPECT_TRUE(misspelledRanges("Lovoish", {0, 7}, tag).isEmpty());
    EXPECT_EQ(misspelledRanges("Lovoish", {0, 7}, other).size(), 1);
    // Closing the tag drops its ignored words, so the same tag number reports the word again.
    checker().closeSpellDocumentWithTag(tag);
    EXPECT_EQ(misspelledRanges("Lovoish", {0, 7}, tag).size(), 1);
}

// Each test gets a new manager and two stub documents. settings is declared first, so it is built
// before the manager and destroyed after it.
class SpellCheckManagerTest : public ::testing::Test {
protected:
    ScopedSettings settings;
    WLSpellCheckManager manager;
    StubDocument a, b;
};

TEST_F(SpellCheckManagerTest, OneTagPerDocumentUntilClosed)
{
    // A null document gets tag 0, which no real document receives.
    EXPECT_EQ(manager.spellDocumentTagForDocument(nullptr), 0);
    auto tagA = manager.spellDocumentTagForDocument(&a);
    auto tagB = manager.spellDocumentTagForDocument(&b);
    EXPECT_NE(tagA, 0);
    EXPECT_NE(tagA, tagB);
    // Asking again for the same document must give the same tag; the reverse lookup maps the tag
    // back to the document.
    EXPECT_EQ(manager.spellDocumentTagForDocument(&a), tagA);
    EXPECT_EQ(manager.documentForSpellDocumentTag(tagA), &a);

    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(true, "isGrammarCheckingEnabled", tagA);
    EXPECT_TRUE(manager.boolAttributeValueForKeyWithSpellDocumentTag("isGrammarCheckingEnabled", tagA));
    manager.closeSpellDocumentWithTag(tagA);
    // After closing, the tag no longer maps to a document, and the switch stored under it is gone.
    EXPECT_EQ(manager.documentForSpellDocumentTag(tagA), nullptr);

    // Reopened: a new tag, and the switches start from the settings again.
    auto again = manager.spellDocumentTagForDocument(&a);
    EXPECT_NE(again, tagA);
    // This expects the settings default for grammar to be off, since the earlier true was stored
    // only under the closed tag.
    EXPECT_FALSE(manager.boolAttributeValueForKeyWithSpellDocumentTag("isGrammarCheckingEnabled", again));

    // Closed by its document, as a closing window does; a document never given a tag stays without one.
    manager.closeSpellDocumentOfDocument(&a);
    EXPECT_EQ(manager.documentForSpellDocumentTag(again), nullptr);
    manager.closeSpellDocumentOfDocument(&b);
    EXPECT_EQ(manager.documentForSpellDocumentTag(tagB), nullptr);
    // b is already closed here; the second call has no expectation, so it only has to pass without
    // failing.
    manager.closeSpellDocumentOfDocument(&b);
}

TEST_F(SpellCheckManagerTest, SwitchesArePerDocumentAndFollowTheSettingsUntilSet)
{
    auto tagA = manager.spellDocumentTagForDocument(&a);
    auto tagB = manager.spellDocumentTagForDocument(&b);
    const QString grammar = "isGrammarCheckingEnabled";
    const QString quotes = "isAutomaticQuoteSubstitutionEnabled";

    // A switch stored for A must not show through B's tag.
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(true, grammar, tagA);
    EXPECT_TRUE(manager.boolAttributeValueForKeyWithSpellDocumentTag(grammar, tagA));
    EXPECT_FALSE(manager.boolAttributeValueForKeyWithSpellDocumentTag(grammar, tagB));

    // Setting the value a document already reads stores nothing: it keeps
    // following the settings.
    const bool initialQuotes = manager.boolAttributeValueForKeyWithSpellDocumentTag(quotes, tagB);
    // Trace with q = initialQuotes. B sets q, the value it already reads, so nothing is stored. A
    // sets !q, which is stored. With the settings at !q, B reads !q; back at q, A still reads its
    // own !q.
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(initialQuotes, quotes, tagB);
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(!initialQuotes, quotes, tagA);
    settings.set(quotes, !initialQuotes);
    EXPECT_EQ(manager.boolAttributeValueForKeyWithSpellDocumentTag(quotes, tagB), !initialQuotes);
    settings.set(quotes, initialQuotes);
    EXPECT_EQ(manager.boolAttributeValueForKeyWithSpellDocumentTag(quotes, tagA), !initialQuotes);

    // A tag without a document, and keys that are none of the nine.
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(true, grammar, 0);
    // Tag 0 has no document, so nothing is stored and the read gives false.
    EXPECT_FALSE(manager.boolAttributeValueForKeyWithSpellDocumentTag(grammar, 0));
    // A key outside the nine switches gives an invalid QVariant, not false.
    EXPECT_FALSE(manager.attributeForKeyWithSpellDocumentTag("textFont", tagA).isValid());
}

TEST_F(SpellCheckManagerTest, SpellingAndGrammarChangesTellTheirDocumentOnly)
{
    auto tagA = manager.spellDocumentTagForDocument(&a);
    QList<const void *> told;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        WLSpellCheckManager::documentSpellingDidChangeNotification(), nullptr,
        [&](const platform::Notification &n) { told.append(n.object); });
    const bool continuous = manager.boolAttributeValueForKeyWithSpellDocumentTag("isContinuousSpellCheckingEnabled", tagA);
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(!continuous, "isContinuousSpellCheckingEnabled", tagA);
    // The second call repeats the value already set, so it must post nothing. Dash substitution
    // must post nothing either, which leaves exactly two entries, both for a.
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(!continuous, "isContinuousSpellCheckingEnabled", tagA);
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(true, "isGrammarCheckingEnabled", tagA);
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(true, "isAutomaticDashSubstitutionEnabled", tagA);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(told, (QList<const void *>{&a, &a}));
}

TEST_F(SpellCheckManagerTest, CheckingTypesFollowTheSwitches)
{
    auto tag = manager.spellDocumentTagForDocument(&a);
    for (const QString &key : WLSpellCheckManager::settingKeys())
        manager.setBoolAttributeValueForKeyWithSpellDocumentTag(false, key, tag);
    EXPECT_EQ(manager.textCheckingTypesToSpellCheckiingWithSpellDocumentTag(tag), 2u);
    EXPECT_EQ(manager.textCheckingTypesToTextCheckiingWithSpellDocumentTag(tag), 0u);
    struct Case {
        QString key;
        unsigned long long spelling, text;
    } cases[] = {
        {"isGrammarCheckingEnabled", 6, 0},
        {"isAutomaticQuoteSubstitutionEnabled", 6, 64},
        {"isAutomaticLinkDetectionEnabled", 6, 96},
        {"isAutomaticDashSubstitutionEnabled", 6, 224},
        {"isAutomaticTextReplacementEnabled", 6, 480},
        {"isAutomaticDataDetectionEnabled", 6, 480},
    };
    // The switches stay on from case to case, so the expected values add up. For example, text
    // goes 64, then 64+32=96, 96+128=224, 224+256=480; data detection leaves 480 unchanged.
    for (const Case &c : cases) {
        manager.setBoolAttributeValueForKeyWithSpellDocumentTag(true, c.key, tag);
        EXPECT_EQ(manager.textCheckingTypesToSpellCheckiingWithSpellDocumentTag(tag), c.spelling) << c.key.toStdString();
        EXPECT_EQ(manager.textCheckingTypesToTextCheckiingWithSpellDocumentTag(tag), c.text) << c.key.toStdString();
    }
}

TEST_F(SpellCheckManagerTest, MisspellingsAfterTheSelection)
{
    REQUIRE_DICTIONARY();
    auto tag = manager.spellDocumentTagForDocument(&a);
    const QString text = "wrld is fine, but teh end";
    struct Case {
        Range selection;
        bool expected;
    } cases[] = {
        {{0, 0}, true},   {{0, 4}, true},  {{18, 3}, false}, {{17, 0}, true},
        {{19, 0}, false}, // a word that starts before the selection's end does not count
        {{25, 0}, false}, {{30, 0}, false}, {{platform::NotFound, 0}, false},
    };
    // In the text, "wrld" covers 0–4 and "teh" covers 18–21. With {0,4}, teh lies after the end at
    // 4, so the answer is true. With {18,3}, the selection ends at 21 and nothing follows, so
    // false. With {17,0}, teh starts at 18, at or after 17, so true. Positions past the end and
    // NotFound give false.
    for (const Case &c : cases)
        EXPECT_EQ(manager.isThereMisspellingAfterSelectionWithStringTypesInSpellDocumentWithTag(c.selection, text, 2, tag),
                  c.expected)
            << c.selection.location << "," << c.selection.length;
    EXPECT_TRUE(manager.isThereMisspellingWithStringTypesInSpellDocumentWithTag(text, 2, tag));
    EXPECT_FALSE(manager.isThereMisspellingWithStringTypesInSpellDocumentWithTag("all is fine", 6, tag));
    // A types value of 0 asks for no checking, so even the misspelled text reports nothing.
    EXPECT_FALSE(manager.isThereMisspellingWithStringTypesInSpellDocumentWithTag(text, 0, tag));
}

// Logs each setter call as "name=0" or "name=1", so both the order and the values of a restore can
// be compared as strings.
class RecordingClient : public WLTextCheckingClient {
public:
    QStringList calls;
    void record(const char *name, bool on) { calls.append(QString("%1=%2").arg(name).arg(on)); }
    void setContinuousSpellCheckingEnabled(bool on) override { record("continuous", on); }
    void setGrammarCheckingEnabled(bool on) override { record("grammar", on); }
    void setAutomaticSpellingCorrectionEnabled(bool on) override { record("correction", on); }
    void setSmartInsertDeleteEnabled(bool on) override { record("smartInsert", on); }
    void setAutomaticQuoteSubstitutionEnabled(bool on) override { record("quotes", on); }
    void setAutomaticDashSubstitutionEnabled(bool on) override { record("dashes", on); }
    void setAutomaticLinkDetectionEnabled(bool on) override { record("links", on); }
    void setAutomaticDataDetectionEnabled(bool on) override { record("data", on); }
    void setAutomaticTextReplacementEnabled(bool on) override { record("replacement", on); }
};

TEST_F(SpellCheckManagerTest, RestoresTheNineSwitchesInOrder)
{
    auto tag = manager.spellDocumentTagForDocument(&a);
    for (const QString &key : WLSpellCheckManager::settingKeys())
        manager.setBoolAttributeValueForKeyWithSpellDocumentTag(false, key, tag);
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(true, "isAutomaticLinkDetectionEnabled", tag);
    RecordingClient client;
    manager.restoreAttributesToFieldEditorWithSpellDocumentTag(&client, tag);
    // The calls come in this fixed order, whatever the order of settingKeys; only links is on.
    EXPECT_EQ(client.calls, (QStringList{"continuous=0", "grammar=0", "quotes=0", "links=1", "smartInsert=0",
                                         "dashes=0", "data=0", "correction=0", "replacement=0"}));
    client.calls.clear();
    // Tag 0 has no document, so the client gets no calls at all.
    manager.restoreAttributesToFieldEditorWithSpellDocumentTag(&client, 0);
    EXPECT_TRUE(client.calls.isEmpty());
}

TEST(FieldEditorTextStorage, ReportsEditsAndKeepsInterfaceFontsOutOfRichText)
{
    WLFieldEditorTextStorage storage;
    storage.replaceCharactersInRange(Range{0, 0}, QStringLiteral("Hello"));
    EXPECT_EQ(storage.textStorage().string(), "Hello");
    // The mask and the length change describe the last edit only. Inserting "Hello" at {0,0} adds
    // 5.
    EXPECT_EQ(storage.editedMask(), unsigned(platform::TextStorage::EditedCharacters));
    EXPECT_EQ(storage.changeInLength(), 5);
    storage.replaceCharactersInRange(Range{1, 3}, QStringLiteral("i"));
    // Replacing "ell" at {1,3} with "i" gives 1 - 3 = -2 and leaves "Hio".
    EXPECT_EQ(storage.changeInLength(), -2);
    storage.setAttributes({{platform::FontAttributeName, QVariant::fromValue(platform::Font(".Hidden", 12))}},
                          Range{0, 3});
    // Changing attributes sets only the attributes bit and leaves the length change at 0.
    EXPECT_EQ(storage.editedMask(), unsigned(platform::TextStorage::EditedAttributes));
    EXPECT_EQ(storage.changeInLength(), 0);

    // Reads the font stored at one index of the attributed string.
    auto fontAt = [&](qsizetype i) {
        return storage.attributedString().attributesAtIndex(i).value(platform::FontAttributeName).value<platform::Font>();
    };
    storage.fixFontAttributeInRange(Range{0, 3});
    EXPECT_EQ(fontAt(0).fontName(), ".Hidden"); // a plain editor leaves fonts alone
    storage.setIsRichText(true);
    storage.fixFontAttributeInRange(Range{0, 3});
    // In rich text, a font whose name starts with '.' is replaced by another font of the same
    // point size, 12 here.
    EXPECT_FALSE(fontAt(0).fontName().startsWith('.'));
    EXPECT_EQ(fontAt(0).pointSize(), 12);
    // The range runs past the three-character string; the test only requires that nothing fails.
    storage.fixFontAttributeInRange(Range{2, 9}); // past the end: nothing
}

} // namespace

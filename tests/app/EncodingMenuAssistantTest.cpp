/*
 * Tests the character encoding menu assistant against a plain popup model. It covers how the
 * stored recent list becomes popup items, how a pick from the other-encodings submenu adds a
 * session group above the recent group, how saving trims and writes the recent list, and how item
 * enabling follows the delegate's text. Each test runs on temporary standard defaults. It writes
 * the recent list first and then gives a new assistant its popup, and the items can be read right
 * after that call. The shape helper turns items into short codes, so whole layouts compare as
 * string lists.
 */
#include "app/WLCharacterEncodingMenuAssistant.h"

#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TextEncodings.h"

#include <gtest/gtest.h>

namespace {

using platform::StringEncoding;
using Item = WLEncodingMenuItem;

constexpr StringEncoding UTF16 = platform::UnicodeStringEncoding;
constexpr StringEncoding UTF8 = platform::UTF8StringEncoding;
constexpr StringEncoding MacRoman = platform::MacOSRomanStringEncoding;
constexpr StringEncoding Latin1 = platform::WindowsCP1252StringEncoding;
// Given as raw numbers; the find in the submenu test asserts that KOI8R is among the available
// encodings.
constexpr StringEncoding ShiftJIS = 0x80000A01;
constexpr StringEncoding KOI8R = 0x80000A02;

QVariantList numbers(const QList<StringEncoding> &list)
{
    // Stores each encoding as a qulonglong, the same form the tests compare stored defaults
    // against. Example: {UTF8, MacRoman} gives a two-entry list.
    QVariantList v;
    for (StringEncoding e : list)
        v << QVariant::fromValue<qulonglong>(e);
    return v;
}

// "A" auto, "-" separator, "H" header, "O" other, an encoding by its number.
QStringList shape(const WLEncodingPopUp &popUp)
{
    QStringList s;
    for (const Item &item : popUp.items) {
        switch (item.tag) {
        case Item::AutoTag: s << "A"; break;
        case Item::SeparatorTag: s << "-"; break;
        // Headers are told apart by title: "Hr" for the recently used header, "Hs" for any other,
        // which is the session group's. Encodings print as lowercase hex without a prefix, so
        // KOI8R appears as "80000a02".
        case Item::HeaderTag: s << (item.title == WLUIString::recentlyUsedTextEncodings() ? "Hr" : "Hs"); break;
        case Item::OtherTag: s << "O"; break;
        default: s << QString::number(item.encoding, 16);
        }
    }
    return s;
}

// Records each encoding the assistant reports, in order. The text it returns is whatever the test
// set; nullopt stands for no text.
struct Delegate : WLCharacterEncodingMenuAssistantDelegate {
    std::vector<StringEncoding> told;
    std::optional<QString> text;
    void didChangeSelectedEncoding(StringEncoding e) override { told.push_back(e); }
    std::optional<QString> stringToBeEncoded() override { return text; }
};

class EncodingMenuAssistantTest : public ::testing::Test {
protected:
    void setRecent(const QList<StringEncoding> &list)
    {
        platform::UserDefaults::standardUserDefaults().setObjectForKey(numbers(list),
                                                                       WLPrefKey::RecentlyUsedCharacterEncodings);
    }
    QVariant storedRecent()
    {
        return platform::UserDefaults::standardUserDefaults().objectForKey(WLPrefKey::RecentlyUsedCharacterEncodings);
    }
    platform::TemporaryStandardUserDefaults settings;
};

} // namespace

TEST_F(EncodingMenuAssistantTest, PopUpLayoutWithAndWithoutTheAutoItem)
{
    const struct {
        QList<StringEncoding> recent;
        bool autoItem;
        QStringList expected;
    } cases[] = {
        {{UTF8, MacRoman}, true, {"A", "-", "Hr", "4", "1e", "-", "O"}},
        {{}, true, {"A", "-", "Hr", "-", "O"}},
        {{0, UTF8, 0}, false, {"Hr", "4", "-", "O"}}, // zeros never show
    };
    for (const auto &c : cases) {
        setRecent(c.recent);
        WLCharacterEncodingMenuAssistant assistant;
        auto popUp = std::make_shared<WLEncodingPopUp>();
        assistant.setPopUpButtonNeedsAutoItem(popUp, c.autoItem);
        EXPECT_EQ(shape(*popUp), c.expected);
        // With the auto item, the assistant starts in auto mode; without it, it does not.
        EXPECT_EQ(assistant.isAuto(), c.autoItem) << "the auto item starts selected";
        // The submenu lists every available encoding, whatever the recent list holds.
        EXPECT_EQ(popUp->otherMenu.size(), platform::TextEncodings::availableStringEncodings().size());
        for (const Item &item : popUp->items) {
            if (item.tag == Item::EncodingTag) {
                // Encoding rows under a header sit one indentation level in.
                EXPECT_EQ(item.indentationLevel, 1);
            }
        }
    }
}

TEST_F(EncodingMenuAssistantTest, ChoosingFromTheSubmenuAddsASessionGroupAboveTheRecentOne)
{
    setRecent({UTF8, MacRoman});
    WLCharacterEncodingMenuAssistant assistant;
    Delegate delegate;
    assistant.setDelegate(&delegate);
    auto popUp = std::make_shared<WLEncodingPopUp>();
    assistant.setPopUpButtonNeedsAutoItem(popUp, true);
    // Starts a session on auto, so the pick below opens a fresh session group.
    assistant.startSessionBySelectAuto();

    const auto koi = std::find_if(popUp->otherMenu.begin(), popUp->otherMenu.end(),
                                  [](const Item &i) { return i.encoding == KOI8R; });
    ASSERT_NE(koi, popUp->otherMenu.end());
    assistant.update(*koi);
    // The pick adds a session header, the pick and a separator between the auto separator and the
    // recent header. Its index, 3, counts A, separator and Hs before it.
    EXPECT_EQ(shape(*popUp), QStringList({"A", "-", "Hs", "80000a02", "-", "Hr", "4", "1e", "-", "O"}));
    EXPECT_EQ(popUp->selectedIndex, 3);
    EXPECT_EQ(assistant.selectedEncoding(), KOI8R);
    EXPECT_FALSE(assistant.isAuto());
    EXPECT_EQ(delegate.told, std::vector<StringEncoding>{KOI8R});
    // Picks reach the stored defaults only through saveRecentlyUsedEncodings.
    EXPECT_EQ(storedRecent(), numbers({UTF8, MacRoman})) << "unchanged until saved";

    // Picking one listed in both groups selects it in the session group.
    assistant.update(popUp->items[6]); // UTF-8 in the recent group
    // Index 6 of the layout before is the UTF-8 row of the recent group. It now heads the session
    // group above KOI8R, so the newest pick goes first and index 3 points at it.
    EXPECT_EQ(shape(*popUp), QStringList({"A", "-", "Hs", "4", "80000a02", "-", "Hr", "4", "1e", "-", "O"}));
    EXPECT_EQ(popUp->selectedIndex, 3);

    // Auto is chosen without telling the delegate; a new session forgets the picks.
    assistant.selectAuto();
    // selectAuto clears the selected encoding to 0. The delegate count stays at the two picks,
    // KOI8R and UTF-8.
    EXPECT_TRUE(assistant.isAuto());
    EXPECT_EQ(assistant.selectedEncoding(), 0u);
    EXPECT_EQ(delegate.told.size(), 2u);
    // A new session drops the earlier picks: the session group holds only MacRoman, though
    // MacRoman is also in the recent group.
    assistant.startSessionBySelectEncoding(MacRoman);
    EXPECT_EQ(shape(*popUp), QStringList({"A", "-", "Hs", "1e", "-", "Hr", "4", "1e", "-", "O"}));
    EXPECT_EQ(popUp->selectedIndex, 3);
    assistant.setDelegate(nullptr);
}

TEST_F(EncodingMenuAssistantTest, SavingKeepsTwelveNewestWithoutZerosAndNeverAuto)
{
    setRecent({0, UTF8});
    WLCharacterEncodingMenuAssistant assistant;
    auto popUp = std::make_shared<WLEncodingPopUp>();
    assistant.setPopUpButtonNeedsAutoItem(popUp, true);
    assistant.startSessionBySelectAuto();
    assistant.saveRecentlyUsedEncodings();
    // Saving on auto leaves the stored list as it was, zero included.
    EXPECT_EQ(storedRecent(), numbers({0, UTF8})) << "auto stores nothing";

    const QList<StringEncoding> all = platform::TextEncodings::availableStringEncodings();
    ASSERT_GE(all.size(), 14);
    // Fourteen distinct picks, each saved at once. Each save puts the newest pick first and keeps
    // twelve entries, so the stored list ends as all[13] down to all[2], newest first.
    for (int i = 0; i < 14; ++i) {
        assistant.selectEncoding(all[i]);
        assistant.saveRecentlyUsedEncodings();
    }
    QList<StringEncoding> expected;
    for (int i = 13; i >= 2; --i)
        expected << all[i];
    EXPECT_EQ(storedRecent(), numbers(expected));
    // Saving does not rebuild this popup's groups by itself, but the observation does; nothing is doubled.
    EXPECT_EQ(assistant.recentlyUsedEncodings(), expected);
}

TEST_F(EncodingMenuAssistantTest, OtherAssistantsAdoptSavedListsAndTheSortedSetting)
{
    setRecent({UTF8, ShiftJIS, MacRoman});
    WLCharacterEncodingMenuAssistant saver, other;
    auto saverPopUp = std::make_shared<WLEncodingPopUp>();
    auto otherPopUp = std::make_shared<WLEncodingPopUp>();
    saver.setPopUpButtonNeedsAutoItem(saverPopUp, false);
    other.setPopUpButtonNeedsAutoItem(otherPopUp, false);

    // The pick is made on the saver without starting a session, and the save writes it to the
    // front of the stored list.
    saver.selectEncoding(KOI8R);
    saver.saveRecentlyUsedEncodings();
    // The other popup is rebuilt from the saved list with no call on its assistant: KOI8R first,
    // then the earlier order.
    EXPECT_EQ(shape(*otherPopUp), QStringList({"Hr", "80000a02", "4", "80000a01", "1e", "-", "O"}));

    platform::UserDefaults::standardUserDefaults().setObjectForKey(
        true, WLPrefKey::RecentlyUsedCharacterEncodingsListSorted);
    EXPECT_TRUE(other.isDisplaysSorted());
    QStringList names;
    for (const Item &item : otherPopUp->items)
        if (item.tag == Item::EncodingTag)
            names << item.title;
    QStringList sorted = names;
    // The expected order uses locale-aware comparison of the titles. The count of four shows that
    // sorting neither drops nor doubles rows.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.size(), 4);
}

TEST_F(EncodingMenuAssistantTest, EnablingByTextFollowsWhatTheTextCanBeEncodedIn)
{
    setRecent({UTF8, MacRoman, Latin1, ShiftJIS, UTF16});
    WLCharacterEncodingMenuAssistant assistant;
    Delegate delegate;
    delegate.text = QString::fromUtf8("かな text");
    assistant.setDelegate(&delegate);
    auto popUp = std::make_shared<WLEncodingPopUp>();
    assistant.setPopUpButtonNeedsAutoItem(popUp, false);
    // Turning enabling on applies it at once, using the delegate's text.
    assistant.setAutoenablesItems(true);

    std::map<StringEncoding, bool> enabled;
    for (const Item &item : popUp->items) {
        if (item.tag == Item::HeaderTag)
            EXPECT_FALSE(item.enabled);
        else if (item.tag == Item::EncodingTag)
            enabled[item.encoding] = item.enabled;
        else
            EXPECT_TRUE(item.enabled);
    }
    // Per the expectation, MacRoman and Latin1 cannot encode the text, while UTF-8, ShiftJIS and
    // UTF-16 can.
    EXPECT_EQ(enabled, (std::map<StringEncoding, bool>{
                           {UTF8, true}, {MacRoman, false}, {Latin1, false}, {ShiftJIS, true}, {UTF16, true}}));
    // The submenu is checked when it opens.
    assistant.validateOtherMenu();
    for (const Item &item : popUp->otherMenu) {
        if (item.encoding == MacRoman) {
            EXPECT_FALSE(item.enabled);
        }
    }

    // No text disables every encoding; switching enabling off enables them as built.
    delegate.text.reset();
    // Enabling runs again only when asked: setting it on a second time re-checks with the cleared
    // text.
    assistant.setAutoenablesItems(true);
    for (const Item &item : popUp->items) {
        if (item.tag == Item::EncodingTag) {
            EXPECT_FALSE(item.enabled);
        }
    }
    assistant.setAutoenablesItems(false);
    // With enabling off, every item but the headers is enabled.
    for (const Item &item : popUp->items)
        EXPECT_EQ(item.enabled, item.tag != Item::HeaderTag);
    assistant.setDelegate(nullptr);
}

// The stored recent list is outside input: the popup shows and tries available
// encodings only, once each, at most 12, whatever the settings hold.
TEST_F(EncodingMenuAssistantTest, BadStoredRecentListsShowOnlyUsableEncodings)
{
    QVariantList huge;
    huge.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        huge << QVariant::fromValue<qulonglong>(i % 2 ? UTF8 : 0x7F000000u + i);
    QVariantList thirteen;
    // Thirteen available encodings, one over the limit; the limit keeps the first twelve in stored
    // order.
    for (StringEncoding e : platform::TextEncodings::availableStringEncodings().mid(0, 13))
        thirteen << QVariant::fromValue<qulonglong>(e);
    const struct {
        const char *name;
        QVariant stored;
        QList<StringEncoding> shown;
    } cases[] = {
        {"non-numbers are skipped, not read as 0", QVariantList{QStringLiteral("abc"), QVariant::fromValue<qulonglong>(UTF8), QVariantMap{}}, {UTF8}},
        {"duplicates once", numbers({UTF8, MacRoman, UTF8, MacRoman}), {UTF8, MacRoman}},
        {"unknown numbers skipped", numbers({0x7FFF1234, UTF8, 0xFFFFFFFF}), {UTF8}},
        {"negative numbers skipped", QVariantList{QVariant::fromValue<qlonglong>(-4), QVariant::fromValue<qulonglong>(UTF8)}, {UTF8}},
        {"at most 12", thirteen, platform::TextEncodings::availableStringEncodings().mid(0, 12)},
        {"a million entries", huge, {UTF8}},
        {"not an array", QStringLiteral("4,30"), {}},
        {"a number instead of an array", QVariant::fromValue<qulonglong>(UTF8), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standardUserDefaults().setObjectForKey(c.stored, WLPrefKey::RecentlyUsedCharacterEncodings);
        WLCharacterEncodingMenuAssistant assistant;
        auto popUp = std::make_shared<WLEncodingPopUp>();
        assistant.setPopUpButtonNeedsAutoItem(popUp, false);
        // Both the assistant's list and the popup rows must match, so filtering happens when the
        // list is read, not only in the display.
        EXPECT_EQ(assistant.recentlyUsedEncodings(), c.shown);
        QList<StringEncoding> rows;
        for (const Item &item : popUp->items)
            if (item.tag == Item::EncodingTag)
                rows << item.encoding;
        EXPECT_EQ(rows, c.shown);
        // Read again at a session start, and adopted when another assistant's save changes it.
        assistant.startSessionBySelectAuto();
        EXPECT_EQ(assistant.recentlyUsedEncodings(), c.shown);
    }
}

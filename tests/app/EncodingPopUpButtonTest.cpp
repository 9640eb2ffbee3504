/*
 * Tests the encoding assistant through the popup button widget it is bound to. It covers the
 * rendered rows, choices made in the widget's menu, updates from the settings and from other
 * assistants, and enabling by the delegate's text. Shown gives an assistant a fresh popup model
 * and binds it to a PopUpButton after the model is attached. Menu choices are scripted:
 * modals.answerMenu names the title to pick before popUp() runs, and popUp() returns false when
 * the scripted answer is empty.
 */
#include "app/WLCharacterEncodingMenuAssistant.h"
#include "app/WLEncodingPopUpButton.h"
#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TextEncodings.h"
#include "platform/ui/PopUpButton.h"
#include "tests/support/ScriptedModals.h"

#include <gtest/gtest.h>

namespace {

using platform::StringEncoding;
using platform::ui::PopUpButton;
using platform::ui::PopUpItem;

constexpr StringEncoding UTF16 = platform::UnicodeStringEncoding;
constexpr StringEncoding UTF8 = platform::UTF8StringEncoding;
constexpr StringEncoding MacRoman = platform::MacOSRomanStringEncoding;
constexpr StringEncoding Latin1 = platform::WindowsCP1252StringEncoding;
constexpr StringEncoding ShiftJIS = 0x80000A01;
constexpr StringEncoding KOI8R = 0x80000A02;

QString nameOf(StringEncoding e)
{
    // Expected rows use the same localized titles the widget shows.
    return platform::TextEncodings::localizedNameOfStringEncoding(e);
}

// The widget's rows: "-" separator, "[title]" disabled, "  " per indentation level, "*" selected, ">" a submenu.
QStringList rendered(const PopUpButton &button)
{
    QStringList rows;
    for (int i = 0; i < button.numberOfItems(); ++i) {
        const PopUpItem &row = button.items()[i];
        if (row.separator) {
            rows << QStringLiteral("-");
            continue;
        }
        // Indentation and brackets are applied first, then the ">" prefix and the "*" suffix. A
        // selected row one level in reads "  Name*", and the submenu row reads ">Title".
        QString text = QString(row.indentationLevel * 2, u' ') + (row.enabled ? row.title : "[" + row.title + "]");
        if (row.hasSubmenu)
            text = ">" + text;
        if (i == button.indexOfSelectedItem())
            text += "*";
        rows << text;
    }
    return rows;
}

struct Delegate : WLCharacterEncodingMenuAssistantDelegate {
    std::vector<StringEncoding> told;
    std::optional<QString> text;
    void didChangeSelectedEncoding(StringEncoding e) override { told.push_back(e); }
    std::optional<QString> stringToBeEncoded() override { return text; }
};

class EncodingPopUpButtonTest : public ::testing::Test {
protected:
    void setRecent(const QList<StringEncoding> &list)
    {
        QVariantList values;
        for (StringEncoding e : list)
            values << QVariant::fromValue<qulonglong>(e);
        platform::UserDefaults::standardUserDefaults().setObjectForKey(values, WLPrefKey::RecentlyUsedCharacterEncodings);
    }
    // An assistant shown in a widget.
    struct Shown {
        WLCharacterEncodingMenuAssistant assistant;
        PopUpButton button;
        Shown(bool autoItem)
        {
            // Rows come from the stored recent list at this point, so setRecent runs before a
            // Shown is built.
            assistant.setPopUpButtonNeedsAutoItem(std::make_shared<WLEncodingPopUp>(), autoItem);
            WLBindEncodingPopUpButton(assistant, &button);
        }
    };
    platform::TemporaryStandardUserDefaults settings;
    lovotest::ScriptedModals modals;
};

} // namespace

TEST_F(EncodingPopUpButtonTest, RowsAsRenderedWithAndWithoutTheAutomaticItem)
{
    const QString autoTitle = WLUIString::autoDetectCharacterEncoding();
    // The header is rendered disabled, hence the brackets.
    const QString recent = "[" + WLUIString::recentlyUsedTextEncodings() + "]";
    const QString other = ">" + WLUIString::selectFromOtherCharacterEncodings();
    const struct {
        const char *name;
        bool autoItem;
        QList<StringEncoding> recent;
        QStringList rows;
    } cases[] = {
        {"automatic, two recent", true, {UTF8, MacRoman},
         {autoTitle + "*", "-", recent, "  " + nameOf(UTF8), "  " + nameOf(MacRoman), "-", other}},
        {"automatic, empty recent list", true, {}, {autoTitle + "*", "-", recent, "-", other}},
        {"no automatic item", false, {Latin1}, {recent, "  " + nameOf(Latin1), "-", other}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setRecent(c.recent);
        Shown shown(c.autoItem);
        EXPECT_EQ(rendered(shown.button), c.rows);
        // The last row is the other-encodings item; its submenu holds every available encoding.
        EXPECT_EQ(shown.button.items().back().submenu.size(), platform::TextEncodings::availableStringEncodings().size());
        // The button shows the auto title only when the auto item is there and selected; otherwise
        // its text is empty.
        EXPECT_EQ(shown.button.text(), c.autoItem ? autoTitle : QString());
    }
}

TEST_F(EncodingPopUpButtonTest, ChoicesThroughTheWidgetReachTheAssistant)
{
    setRecent({UTF8, MacRoman});
    Shown shown(true);
    Delegate delegate;
    shown.assistant.setDelegate(&delegate);
    shown.assistant.startSessionBySelectAuto();
    const QString picks = "[" + WLUIString::temporallySelectedTextEncodings() + "]";
    const QString recent = "[" + WLUIString::recentlyUsedTextEncodings() + "]";

    // From the submenu: a session group above the recent one, its row selected.
    modals.answerMenu(nameOf(KOI8R));
    ASSERT_TRUE(shown.button.popUp());
    // mid(2, 4) skips the auto row and its separator. It leaves the session header, the selected
    // pick, a separator and the recent header.
    EXPECT_EQ(rendered(shown.button).mid(2, 4), (QStringList{picks, "  " + nameOf(KOI8R) + "*", "-", recent}));
    EXPECT_EQ(shown.button.text(), nameOf(KOI8R));
    // One listed in both groups: the session group's row is selected.
    modals.answerMenu(nameOf(UTF8)); // the recent group's row, the first with that title
    ASSERT_TRUE(shown.button.popUp());
    // Picking the recent group's UTF-8 row moves the selection to the session group, where UTF-8
    // now sits above KOI8R.
    EXPECT_EQ(rendered(shown.button).mid(2, 4),
              (QStringList{picks, "  " + nameOf(UTF8) + "*", "  " + nameOf(KOI8R), "-"}));
    // The delegate hears once per pick, in order.
    EXPECT_EQ(delegate.told, (std::vector<StringEncoding>{KOI8R, UTF8}));
    // Back to automatic detection from the widget.
    modals.answerMenu(WLUIString::autoDetectCharacterEncoding());
    ASSERT_TRUE(shown.button.popUp());
    EXPECT_TRUE(shown.assistant.isAuto());
    // The auto row is row 0.
    EXPECT_EQ(shown.button.indexOfSelectedItem(), 0);
    shown.assistant.saveRecentlyUsedEncodings(); // saving on automatic stores nothing
    // The stored list is unchanged after saving on automatic.
    EXPECT_EQ(shown.assistant.recentlyUsedEncodings(), (QList<StringEncoding>{UTF8, MacRoman}));
    shown.assistant.setDelegate(nullptr);
}

TEST_F(EncodingPopUpButtonTest, SortingAndSavesElsewhereShowAtOnce)
{
    setRecent({UTF8, MacRoman, UTF16});
    Shown first(false), second(false);
    auto recentRows = [](const PopUpButton &button) {
        QStringList rows = rendered(button);
        // Drops the header row at the front and the separator and other-encodings row at the end.
        // Without an auto item, that leaves only the recent rows.
        return rows.mid(1, rows.size() - 3);
    };
    EXPECT_EQ(recentRows(first.button), (QStringList{"  " + nameOf(UTF8), "  " + nameOf(MacRoman), "  " + nameOf(UTF16)}));
    platform::DefaultsController::sharedUserDefaultsController().setValueForKey(
        true, QString(WLPrefKey::RecentlyUsedCharacterEncodingsListSorted));
    // The first widget re-sorts on the settings change with no call on its assistant; by the
    // expectation, UTF-16's title sorts first.
    EXPECT_EQ(recentRows(first.button), (QStringList{"  " + nameOf(UTF16), "  " + nameOf(UTF8), "  " + nameOf(MacRoman)}))
        << "re-sorted at once";
    // Back to unsorted, so the last check reads the list in stored order.
    platform::DefaultsController::sharedUserDefaultsController().setValueForKey(
        false, QString(WLPrefKey::RecentlyUsedCharacterEncodingsListSorted));
    // The other assistant saves a choice: the first widget shows it.
    second.assistant.startSessionBySelectEncoding(ShiftJIS);
    second.assistant.saveRecentlyUsedEncodings();
    EXPECT_EQ(recentRows(first.button).value(0), "  " + nameOf(ShiftJIS));
}

TEST_F(EncodingPopUpButtonTest, EnablingByTextAtEachShowingAndWhenTheSubmenuOpens)
{
    setRecent({UTF8, MacRoman, Latin1, ShiftJIS});
    Shown shown(false);
    Delegate delegate;
    delegate.text = QStringLiteral("かな");
    shown.assistant.setDelegate(&delegate);
    shown.assistant.setAutoenablesItems(true);
    const QString recent = "[" + WLUIString::recentlyUsedTextEncodings() + "]";
    // Enabling applies at once: the rows the text can't be encoded in render bracketed.
    EXPECT_EQ(rendered(shown.button).mid(0, 5), (QStringList{recent, "  " + nameOf(UTF8), "  [" + nameOf(MacRoman) + "]",
                                                             "  [" + nameOf(Latin1) + "]", "  " + nameOf(ShiftJIS)}));
    // Finds the submenu row by its represented encoding and returns true when no row matches.
    auto submenuEnabled = [&](StringEncoding e) {
        for (const PopUpItem &row : shown.button.items().back().submenu)
            if (row.representedObject.toULongLong() == e)
                return row.enabled;
        return true;
    };
    EXPECT_TRUE(submenuEnabled(MacRoman)) << "the submenu is checked when it opens, not before";
    // The text changes; the next showing checks again, the submenu when it opens.
    delegate.text = QStringLiteral("plain");
    // Showing the menu runs enabling again with the new text. The test expects the picked row and
    // MacRoman in the submenu to be enabled.
    modals.answerMenu(nameOf(KOI8R));
    ASSERT_TRUE(shown.button.popUp());
    EXPECT_TRUE(shown.button.items()[shown.button.indexOfSelectedItem()].enabled);
    EXPECT_TRUE(submenuEnabled(MacRoman));
    delegate.text = QStringLiteral("かな");
    modals.answerMenu(nameOf(ShiftJIS));
    ASSERT_TRUE(shown.button.popUp());
    // No text at all: every encoding row is off, headers stay off.
    delegate.text.reset();
    // An empty scripted answer opens the menu without picking a row, so popUp returns false, yet
    // that showing still re-ran enabling with no text.
    modals.answerMenu(QString());
    EXPECT_FALSE(shown.button.popUp());
    for (const PopUpItem &row : shown.button.items())
        if (row.tag == WLEncodingMenuItem::EncodingTag || row.tag == WLEncodingMenuItem::HeaderTag)
            EXPECT_FALSE(row.enabled) << row.title.toStdString();
    shown.assistant.setDelegate(nullptr);
}

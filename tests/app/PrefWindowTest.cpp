// The preferences window over the shared defaults controller: controls set
// pending values, OK saves them, Cancel drops them, closing keeps them.
#include "app/WLPrefController.h"

#include "app/WLDocument.h"
#include "app/WLNumberingController.h"

#include "model/QNTree.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/Log.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TextEncodings.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/TabView.h"
#include "platform/ui/WindowResources.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QItemSelectionModel>
#include <QTableView>
#include <QComboBox>
#include <QLabel>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace WLPrefKey;

// The shared controller that the window's controls write pending values to, looked up on each
// call.
platform::DefaultsController &defaults()
{
    return platform::DefaultsController::sharedUserDefaultsController();
}

// Each test gets a temporary settings store and a freshly created preferences window controller.
class PrefWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is registered before the controller is created, so its controls start from the
        // registered values.
        WLPrefController::setupUserDefaults();
        WLPrefController::registerWindowResource();
        prefs = WLPrefController::create();
        // A fatal failure in SetUp skips the test body, so tests can dereference prefs.
        ASSERT_TRUE(prefs);
    }
    void TearDown() override
    {
        // The controller is destroyed first, then pending changes are dropped, and the shared
        // controller is set to apply immediately again for whatever runs next.
        prefs.reset();
        defaults().revert();
        defaults().setAppliesImmediately(true);
    }
    // Looks up a control by object name; a missing one records a failure and yields nullptr.
    template <class T>
    T *control(const QString &name) const
    {
        T *widget = prefs->window()->findChild<T *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }
    // True only for values held by the settings store itself, not for pending values or initial
    // ones.
    static bool stored(const QString &key) { return platform::UserDefaults::standardUserDefaults().hasStoredValueForKey(key); }

    platform::TemporaryStandardUserDefaults settings;
    std::unique_ptr<WLPrefController> prefs;
};

} // namespace

TEST_F(PrefWindowTest, AControlSetsAPendingValueThatOKSavesAndCancelDrops)
{
    // Cancel runs first on the same controller, so the OK pass also checks that the window reopens
    // on "general" with the value put back.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        prefs->showWindow();
        EXPECT_EQ(prefs->selectedPaneIdentifier(), "general");
        auto *indent = control<QCheckBox>(QString(IndentByTabKey));
        // On the OK pass the box is checked again, because Cancel dropped the first pass's click.
        ASSERT_TRUE(indent->isChecked());
        indent->click();
        // A click makes a pending value that readers see at once while nothing is stored.
        EXPECT_FALSE(WLPrefDefaults::boolValue(QString(IndentByTabKey))) << "the pending value is in force at once";
        EXPECT_FALSE(stored(QString(IndentByTabKey)));
        ok ? prefs->ok() : prefs->cancel();
        EXPECT_FALSE(prefs->window()->isVisible());
        // After OK the value is false and stored; after Cancel it is back to true and not stored.
        EXPECT_EQ(WLPrefDefaults::boolValue(QString(IndentByTabKey)), !ok);
        EXPECT_EQ(stored(QString(IndentByTabKey)), ok);
        // The control is looked up again, so the widget still in the window must show the outcome.
        EXPECT_EQ(control<QCheckBox>(QString(IndentByTabKey))->isChecked(), !ok) << "the control follows";
    }
}

TEST_F(PrefWindowTest, TheCloseBoxKeepsPendingValuesAndTypedLabelsAreCommittedByOK)
{
    prefs->showWindow();
    prefs->toolbarItemSelected(QStringLiteral("prefLabel"));
    // The label pane has to be selected before its name field is used.
    auto *name = control<QLineEdit>(labelName(3));
    name->selectAll();
    // The text is inserted without ending editing, so it is still in the field.
    name->insert(QStringLiteral("Urgent")); // still in the field
    control<QCheckBox>(QString(DrawTextWithLabelColor))->click();
    // Closing the window is neither OK nor Cancel: the pending colour flag is kept.
    prefs->window()->close();
    EXPECT_TRUE(defaults().hasUnappliedChanges());
    prefs->showWindow();
    // OK commits the text still in the field and saves the flag the click turned off.
    prefs->ok();
    EXPECT_EQ(WLPrefDefaults::stringValue(labelName(3)), "Urgent");
    EXPECT_TRUE(stored(labelName(3)));
    EXPECT_FALSE(WLPrefDefaults::boolValue(QString(DrawTextWithLabelColor)));
}

// Restoring a pane's defaults makes pending values; Cancel drops them, and OK stores every key of
// the pane explicitly.
TEST_F(PrefWindowTest, RestoreDefaultsThenOKStoresExplicitInitialValues)
{
    // Stored before the window is shown, so the box starts unchecked.
    platform::UserDefaults::standardUserDefaults().setBoolForKey(false, QString(IndentByTabKey));
    prefs->showWindow();
    prefs->revertKeyboardToDefault();
    prefs->revertGeneralToDefault();
    EXPECT_TRUE(WLPrefDefaults::boolValue(QString(IndentByTabKey)));
    prefs->cancel();
    EXPECT_FALSE(WLPrefDefaults::boolValue(QString(IndentByTabKey))) << "Cancel undoes a restore too";

    prefs->showWindow();
    prefs->revertKeyboardToDefault();
    prefs->ok();
    // All three keyboard keys are stored, not just the one that differed from its initial value.
    for (const QLatin1String key : {IndentByTabKey, CarriageReturnByReturnKey, RemoveItemInEditingByDeleteKey})
        EXPECT_TRUE(stored(QString(key))) << key.data();
    EXPECT_TRUE(WLPrefDefaults::boolValue(QString(IndentByTabKey)));
}

// Stored values of the wrong kind: the controls show the initial values, and OK leaves such values
// in the store until the user changes them.
TEST_F(PrefWindowTest, WrongKindsShowTheInitialValueAndStayStoredUntilChanged)
{
    platform::UserDefaults &stored = platform::UserDefaults::standardUserDefaults();
    const struct {
        QString key;
        QVariant wrong;
    } cases[] = {{QString(IndentByTabKey), QStringLiteral("yes")},
                 {QString(NewDocumentViewDisplayed), -3},
                 {labelName(2), 42},
                 {labelColor(2), QByteArray("no colour")},
                 {QString(TextFont), true}};
    for (const auto &c : cases)
        stored.setObjectForKey(c.wrong, c.key);
    // The controller made in SetUp read its values before these were stored; this one reads them,
    // and the assignment destroys the old one.
    prefs = WLPrefController::create(); // made after the values are stored
    prefs->showWindow();
    EXPECT_TRUE(control<QCheckBox>(QString(IndentByTabKey))->isChecked());
    // -3 matches no item, so the pop-up sits on the item carrying the initial number.
    EXPECT_EQ(control<QComboBox>(QString(NewDocumentViewDisplayed))->currentData().toULongLong(),
              WLPrefDefaults::initialValueForKey(QString(NewDocumentViewDisplayed)).toULongLong());
    EXPECT_EQ(control<QLineEdit>(labelName(2))->text(), WLPrefDefaults::initialLabelName(2));
    EXPECT_EQ(control<platform::ui::ColorWell>(labelColor(2))->color(), WLPrefDefaults::initialLabelColor(2));
    // The font label shows a name even when the stored value is a bool.
    EXPECT_FALSE(control<QLabel>(QString(TextFont) + QStringLiteral("Name"))->text().isEmpty());
    prefs->ok();
    for (const auto &c : cases)
        EXPECT_EQ(stored.objectForKey(c.key), c.wrong) << c.key.toStdString() << ": untouched, so left as stored";

    prefs->showWindow();
    control<QCheckBox>(QString(IndentByTabKey))->click();
    prefs->ok();
    // The box showed checked, as the initial value is true, so one click stores a real bool false.
    EXPECT_EQ(stored.objectForKey(QString(IndentByTabKey)), QVariant(false)) << "a change stores the right kind";
}

TEST_F(PrefWindowTest, TheToolbarChoosesOnePaneAtATime)
{
    prefs->showWindow();
    auto *bar = control<QToolBar>(QStringLiteral("PrefToolbar"));
    ASSERT_TRUE(prefs->toolbar());
    EXPECT_EQ(prefs->toolbar()->itemIdentifiers(), WLPrefController::toolbarIdentifiers());
    EXPECT_EQ(prefs->toolbar()->selectedItemIdentifier(), "general");
    auto *tabs = control<platform::ui::TabView>(QStringLiteral("tabView"));
    // "keyboard" comes twice, so the second click is on the pane already shown.
    for (const QString &identifier : {QStringLiteral("prefLabel"), QStringLiteral("keyboard"), QStringLiteral("keyboard")}) {
        SCOPED_TRACE(identifier.toStdString());
        auto *action = control<QAction>(identifier);
        // The action is found by object name, which equals the identifier, and then mapped to its
        // toolbar button.
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->icon().isNull());
        button->click();
        EXPECT_EQ(prefs->selectedPaneIdentifier(), identifier);
        EXPECT_EQ(tabs->selectedTabViewItem()->identifier().toString(), identifier);
        // Counts checked actions over all identifiers; exactly one may be checked.
        int checked = 0;
        for (const QString &other : WLPrefController::toolbarIdentifiers())
            checked += control<QAction>(other)->isChecked() ? 1 : 0;
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(action->isChecked()) << "choosing the shown pane again keeps it selected";
    }
}

TEST_F(PrefWindowTest, GrammarAndDataDetectionShowDisabledAndAreStillReverted)
{
    prefs->showWindow();
    for (const QLatin1String key : {IsGrammarCheckingEnabled, IsAutomaticDataDetectionEnabled})
        EXPECT_FALSE(control<QCheckBox>(QString(key))->isEnabled()) << key.data();
    // Stored while the window is open; restoring the general pane still puts back the initial
    // false, and OK stores it.
    platform::UserDefaults::standardUserDefaults().setBoolForKey(true, QString(IsGrammarCheckingEnabled));
    prefs->revertGeneralToDefault();
    prefs->ok();
    EXPECT_FALSE(WLPrefDefaults::boolValue(QString(IsGrammarCheckingEnabled)));
}

// Each switch, on and off, shows disabled but checked as stored; Cancel between passes, and each
// showing reads the current value again.
TEST_F(PrefWindowTest, SwitchesNoEngineDoesShowTheirStateDisabled)
{
    for (const QLatin1String key : {IsGrammarCheckingEnabled, IsAutomaticSpellingCorrectionEnabled,
                                     IsAutomaticDataDetectionEnabled}) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(std::string(key.data()) + (on ? " on" : " off"));
            platform::UserDefaults::standardUserDefaults().setBoolForKey(on, QString(key));
            prefs->showWindow();
            auto *box = control<QCheckBox>(QString(key));
            ASSERT_TRUE(box);
            EXPECT_FALSE(box->isEnabled());
            EXPECT_EQ(box->isChecked(), on);
            prefs->cancel();
        }
    }
}

// The selected row follows the stored encoding; a restore selects the initial one, and Cancel
// returns to the stored one.
TEST_F(PrefWindowTest, TheEncodingListFollowsTheStoredValueAfterRestoreAndCancel)
{
    const QVariantList rows = WLPrefController::arrayOfTextEncoding();
    ASSERT_GT(rows.size(), 3);
    // An index in the platform order of arrayOfTextEncoding, or -1 when absent;
    // selectedTextEncodingRow is compared in that same order.
    const auto rowOf = [&](qulonglong encoding) {
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].toMap().value("StringEncoding").toULongLong() == encoding)
                return i;
        return -1;
    };
    const qulonglong chosen = rows[2].toMap().value("StringEncoding").toULongLong();
    const qulonglong initial = WLPrefDefaults::initialValueForKey(QString(ExportTextEncoding)).toULongLong();
    // The chosen row must differ from the initial encoding, or the restore would change nothing.
    ASSERT_NE(chosen, initial);
    // Stored before showWindow, which reads it when the window opens.
    platform::UserDefaults::standardUserDefaults().setObjectForKey(QVariant::fromValue(chosen), QString(ExportTextEncoding));

    prefs->showWindow();
    // The window shows the stored encoding selected.
    EXPECT_EQ(prefs->selectedTextEncodingRow(), rowOf(chosen));
    prefs->revertExportToDefault();
    EXPECT_EQ(prefs->selectedTextEncodingRow(), rowOf(initial));
    prefs->cancel();
    EXPECT_EQ(prefs->selectedTextEncodingRow(), rowOf(chosen)) << "Cancel leaves the stored encoding selected";
    prefs->showWindow();
    prefs->ok();
    EXPECT_EQ(WLPrefDefaults::unsignedValue(QString(ExportTextEncoding)), chosen) << "a later OK keeps it";

    // An encoding the list does not have: no row, and OK leaves the key.
    platform::UserDefaults::standardUserDefaults().setObjectForKey(QVariant::fromValue<qulonglong>(0xFFFFFF0),
                                                                     QString(ExportTextEncoding));
    prefs->showWindow();
    // An encoding the list lacks selects no row, and OK does not overwrite the stored number.
    EXPECT_EQ(prefs->selectedTextEncodingRow(), -1);
    prefs->ok();
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().objectForKey(QString(ExportTextEncoding)).toULongLong(),
              0xFFFFFF0u);
}

// The list is shown sorted by localized name. Resetting the sort descriptor shows platform order,
// and the selection stays on its encoding.
TEST_F(PrefWindowTest, TheEncodingListIsSortedByNameUntilDoubleClicked)
{
    prefs->showWindow();
    QStringList sorted = prefs->shownTextEncodingNames();
    QStringList platformOrder;
    for (const QVariant &row : WLPrefController::arrayOfTextEncoding())
        platformOrder << row.toMap().value("NameOfStringEncoding").toString();
    EXPECT_EQ(sorted.size(), platformOrder.size());
    // Each pair must compare ascending or equal in the locale's order.
    for (int i = 1; i < sorted.size(); ++i)
        EXPECT_LE(QString::localeAwareCompare(sorted[i - 1], sorted[i]), 0) << i;
    const int selected = prefs->selectedTextEncodingRow();
    prefs->resetTextEncodingListSortDescriptor();
    EXPECT_EQ(prefs->shownTextEncodingNames(), platformOrder);
    EXPECT_EQ(prefs->selectedTextEncodingRow(), selected) << "the selection stays on its encoding";
}

// showFontPanel records which font the panel edits and changes nothing; only a change from the
// panel sets a pending font.
TEST_F(PrefWindowTest, FontsGoThroughThePanelOnlyWhenTheUserPicksOne)
{
    prefs->showWindow();
    prefs->showFontPanel(1);
    EXPECT_EQ(prefs->changedFontTag(), 1);
    EXPECT_FALSE(defaults().hasUnappliedChanges()) << "opening the panel sets nothing";
    // Tag 3 is not accepted and throws; the controls test below uses 1 for the text font and 2 for
    // the note font.
    EXPECT_THROW(prefs->showFontPanel(3), platform::Exception);

    // Only the size is set, so with tag 1 the pending text font becomes 21 pt.
    platform::ui::FontChange change;
    change.size = 21;
    platform::ui::FontManager::sharedFontManager().sendFontChange(change);
    prefs->changeFont();
    EXPECT_DOUBLE_EQ(WLPrefDefaults::fontValue(QString(TextFont)).pointSize(), 21);
    EXPECT_DOUBLE_EQ(QNTree::titleStringAttributes().value(platform::FontAttributeName).value<platform::Font>().pointSize(), 21)
        << "documents draw the pending font";
    // Cancel puts back the initial text font size.
    prefs->cancel();
    EXPECT_DOUBLE_EQ(WLPrefDefaults::fontValue(QString(TextFont)).pointSize(),
                     WLPrefDefaults::initialTextFont().pointSize());
}

// The numbering editor shows the stored settings each time the window opens; Cancel drops edits,
// and OK stores them.
TEST_F(PrefWindowTest, TheNumberingPaneShowsTheSettingsAtEachShowing)
{
    prefs->showWindow();
    WLNumberLabelFormatEditor &editor = prefs->numberLabelFormatEditor();
    editor.setValueForKeyOfSelectedRow(QStringLiteral("<"), QStringLiteral("prefix"));
    editor.changeSelectedType(WLNumberLabelFormatEditor::HarvardType);
    prefs->cancel();
    prefs->showWindow();
    // After Cancel the editor is back to the legal style, and the typed prefix is gone.
    EXPECT_EQ(editor.selectedType(), WLNumberLabelFormatEditor::LegalType);
    EXPECT_NE(editor.rows()[0].toMap().value("prefix"), "<");

    editor.setValueForKeyOfSelectedRow(QStringLiteral("<"), QStringLiteral("prefix"));
    prefs->ok();
    // OK with the legal style selected stores the prefix into the legal format.
    EXPECT_EQ(WLPrefDefaults::numberLabelFormatValue(QString(LegalNumberLabelFormat))->prefix(), "<");
}

TEST(PrefWindowLoadTest, AWindowThatCannotBeMadeLeavesNoController)
{
    platform::TemporaryStandardUserDefaults settings;
    // With no builder for the window, create returns no controller and logs a message.
    platform::ui::WindowResources::removeBuilder(WLPrefController::WindowResource);
    platform::LogCapture log;
    EXPECT_FALSE(WLPrefController::create());
    EXPECT_TRUE(log.contains(QStringLiteral("Can NOT load preference panel")));
    // Registers the builder again, so later tests can make the window.
    WLPrefController::registerWindowResource();
}

// Every control of every pane: what it shows after Cancel (the value before),
// after OK (the value chosen) and after a relaunch (the value stored).
TEST(PrefWindowControlsTest, EachControlIsKeptByOKDroppedByCancelAndShownAfterARelaunch)
{
    using platform::ui::ColorWell;
    // One control: the pane to select, the control's name, a user-like change, the control's state
    // as a string, and an optional check that runs after the relaunch.
    struct Row {
        const char *pane;
        QString name;
        std::function<void(WLPrefController &, QWidget *)> change;
        std::function<QString(WLPrefController &, QWidget *)> shown;
        // What else the stored value does, checked after the relaunch.
        std::function<void()> inForce;
    };
    // Looks up by object name; a missing control records a failure and yields nullptr.
    const auto find = [](QWidget *window, const QString &name) {
        QWidget *control = window->findChild<QWidget *>(name);
        EXPECT_TRUE(control) << name.toStdString();
        return control;
    };
    // A click toggles the box; the row shows as "on" or "off".
    const auto checkBox = [&](const char *pane, const QString &name) {
        return Row{pane, name,
                   [=](WLPrefController &, QWidget *w) { qobject_cast<QCheckBox *>(find(w, name))->click(); },
                   [=](WLPrefController &, QWidget *w) {
                       return QString::fromLatin1(qobject_cast<QCheckBox *>(find(w, name))->isChecked() ? "on" : "off");
                   },
                   {}};
    };
    // The user picks the next item of a pop-up.
    const auto popUp = [&](const char *pane, const QString &name, std::function<void()> inForce = {}) {
        return Row{pane, name,
                   [=](WLPrefController &, QWidget *w) {
                       auto *box = qobject_cast<QComboBox *>(find(w, name));
                       // Wraps around: with two items at index 1, (1 + 1) % 2 picks index 0.
                       const int next = (box->currentIndex() + 1) % box->count();
                       box->setCurrentIndex(next);
                       // setCurrentIndex does not emit activated, which Qt sends only for a user's
                       // pick, so it is emitted by hand.
                       emit box->activated(next);
                   },
                   [=](WLPrefController &, QWidget *w) { return qobject_cast<QComboBox *>(find(w, name))->currentText(); },
                   std::move(inForce)};
    };
    // The user types into a field; OK takes what is still being typed.
    const auto field = [&](const char *pane, const QString &name) {
        return Row{pane, name,
                   [=](WLPrefController &, QWidget *w) {
                       auto *edit = qobject_cast<QLineEdit *>(find(w, name));
                       // Replaces the whole text with "Typed" without ending editing.
                       edit->selectAll();
                       edit->insert(QStringLiteral("Typed"));
                   },
                   [=](WLPrefController &, QWidget *w) { return qobject_cast<QLineEdit *>(find(w, name))->text(); },
                   {}};
    };
    // The user clicks a well and picks a colour in the panel.
    const auto well = [&](const char *pane, const QString &name) {
        return Row{pane, name,
                   [=](WLPrefController &, QWidget *w) {
                       auto *colour = static_cast<ColorWell *>(find(w, name));
                       colour->click();
                       // The panel tells only of a colour other than its own.
                       QColorDialog *panel = platform::ui::ColorPanel::sharedColorPanel().dialog();
                       // Two different colours in a row: whatever colour the panel had, the second
                       // one is a change it reports.
                       panel->setCurrentColor(QColor(1, 2, 3));
                       panel->setCurrentColor(QColor(12, 34, 56));
                       // Lets the panel's change reach the well before the well is deactivated.
                       QApplication::processEvents();
                       colour->deactivate();
                   },
                   [=](WLPrefController &, QWidget *w) {
                       // Shown as "#rrggbb", so (12, 34, 56) reads "#0c2238".
                       return static_cast<ColorWell *>(find(w, name))->color().toQColor().name();
                   },
                   {}};
    };
    // The user picks a size in the font panel.
    const auto font = [&](const char *pane, const QString &key, int tag) {
        // The row's control is the label named key + "Name"; the change goes through the panel
        // with the given tag, at 21 pt.
        return Row{pane, key + QStringLiteral("Name"),
                   [=](WLPrefController &prefs, QWidget *) {
                       prefs.showFontPanel(tag);
                       platform::ui::FontChange change;
                       change.size = 21;
                       platform::ui::FontManager::sharedFontManager().sendFontChange(change);
                       prefs.changeFont();
                   },
                   [=](WLPrefController &, QWidget *w) { return qobject_cast<QLabel *>(find(w, key + QStringLiteral("Name")))->text(); },
                   {}};
    };

    std::vector<Row> rows;
    rows.push_back(popUp("general", QString(NewDocumentViewDisplayed)));
    rows.push_back(popUp("general", QString(NewDocumentTextFormat)));
    // Switches no engine does (grammar, automatic correction) show disabled: not changed here.
    for (const QLatin1String key : {IsContinuousSpellCheckingEnabled,
                                    IsSmartInsertDeleteEnabled, IsAutomaticQuoteSubstitutionEnabled,
                                    IsAutomaticDashSubstitutionEnabled, IsAutomaticLinkDetectionEnabled,
                                    IsAutomaticTextReplacementEnabled})
        rows.push_back(checkBox("general", QString(key)));
    for (const QLatin1String key : {RemoveItemInEditingByDeleteKey, InteritemMovementInEditingByArrowKey,
                                    CarriageReturnByReturnKey, AddChildOutlineStyleInHierarchyByReturnKey, IndentByTabKey})
        rows.push_back(checkBox("keyboard", QString(key)));
    rows.push_back(font("display", QString(TextFont), 1));
    rows.push_back(font("display", QString(NoteFont), 2));
    for (const QLatin1String key : {TextColor, NoteColor, BackgroundColor})
        rows.push_back(well("display", QString(key)));
    // The style chosen is the one new documents number with.
    rows.push_back(popUp("prefNumbering", QStringLiteral("typePopUp"), [] {
        WLDocument doc;
        doc.makeEmptyDataSource();
        EXPECT_EQ(doc.selectedNumberLabelFormatType(), quint64(WLNumberLabelFormatEditor::HarvardType))
            << "a new document numbers in the style chosen";
    }));
    rows.push_back(popUp("prefNumbering", QStringLiteral("numberTypePopUp")));
    for (const char *key : {"prefixField", "suffixField", "separatorField"})
        rows.push_back(field("prefNumbering", QString::fromLatin1(key)));
    rows.push_back(checkBox("prefNumbering", QStringLiteral("showAncestorNumberCheckBox")));
    for (int n = 1; n <= 7; ++n) {
        rows.push_back(field("prefLabel", labelName(n)));
        rows.push_back(well("prefLabel", labelColor(n)));
    }
    rows.push_back(checkBox("prefLabel", QString(DrawTextWithLabelColor)));
    // The encoding table: the change selects the row three past the current one, wrapping at the
    // row count; no selection (-1) counts as 0, giving row 3.
    rows.push_back(Row{"importExport", QStringLiteral("textEncodingList"),
                       [](WLPrefController &prefs, QWidget *w) {
                           auto *table = w->findChild<QTableView *>(QStringLiteral("textEncodingList"));
                           table->selectRow((std::max(prefs.selectedTextEncodingRow(), 0) + 3) % table->model()->rowCount());
                       },
                       [](WLPrefController &prefs, QWidget *w) {
                           auto *table = w->findChild<QTableView *>(QStringLiteral("textEncodingList"));
                           const QModelIndexList selected = table->selectionModel()->selectedRows();
                           // One selected row shows its name; any other count shows as "N rows".
                           return selected.size() == 1 ? selected[0].data().toString()
                                                       : QStringLiteral("%1 rows").arg(selected.size());
                       },
                       {}});
    rows.push_back(checkBox("importExport", QString(UseEncodingAutoDetectionAtOpenTextFile)));

    WLPrefController::registerWindowResource();
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.pane) + " " + row.name.toStdString());
        // Each row gets its own temporary store, so no row sees values stored by another.
        auto settings = std::make_unique<platform::TemporaryStandardUserDefaults>();
        WLPrefController::setupUserDefaults();
        std::unique_ptr<WLPrefController> prefs = WLPrefController::create();
        ASSERT_TRUE(prefs);
        // Cancel and OK close the window, so each look reopens it and selects the row's pane.
        const auto show = [&] {
            prefs->showWindow();
            prefs->toolbarItemSelected(QString::fromLatin1(row.pane));
            return prefs->window();
        };
        QWidget *window = show();
        const QString before = row.shown(*prefs, window);
        row.change(*prefs, window);
        const QString chosen = row.shown(*prefs, window);
        // An ASSERT in the test body returns from the whole test, so the remaining rows are
        // skipped as well.
        ASSERT_NE(chosen, before) << "the change shows";

        prefs->cancel();
        EXPECT_EQ(row.shown(*prefs, show()), before) << "after Cancel";
        // The second change starts from the same state as the first, so it shows the same chosen
        // value.
        row.change(*prefs, prefs->window());
        prefs->ok();
        EXPECT_EQ(row.shown(*prefs, show()), chosen) << "after OK";
        prefs->cancel();

        // A relaunch reads the settings from their file.
        ASSERT_TRUE(platform::UserDefaults::standardUserDefaults().synchronize());
        prefs.reset();
        // With a new store on the same file and the shared controller cleared, the values shown
        // next can come only from the file.
        platform::UserDefaults::setStandardUserDefaults(std::make_shared<platform::UserDefaults>(settings->filePath()));
        platform::DefaultsController::setSharedUserDefaultsController(nullptr);
        WLPrefController::setupUserDefaults();
        prefs = WLPrefController::create();
        ASSERT_TRUE(prefs);
        EXPECT_EQ(row.shown(*prefs, show()), chosen) << "after a relaunch";
        // Runs after the relaunch, under the settings read back from the file.
        if (row.inForce)
            row.inForce();
        prefs->cancel();
        prefs.reset();
        // The temporary store goes last, after the controller that used it.
        settings.reset();
    }
}

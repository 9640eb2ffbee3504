// The properties sheet, the numbering sheet and the label panel as a user
// meets them: shown from a document window, filled in, ended with OK or
// Cancel, and gone with the document.
#include "app/WLDocument.h"
#include "app/WLLabelPanelController.h"
#include "outlineview/WLTreeCellUI.h"
#include "app/WLNumberingController.h"
#include "app/WLOutlineViewControllers.h"
#include "app/WLPropertyController.h"

#include "editing/QNTreeViewController.h"
#include "editing/WLFieldEditorTextView.h"
#include "model/QNExceptionController.h"
#include "model/WLUIString.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Beep.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowResources.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using platform::ui::ModalResponseCancel;
using platform::ui::ModalResponseOK;

// Looks up a child of type T by object name; a null window yields null. A missing control is
// recorded as a test failure naming it, but the test goes on, so callers that test the pointer
// simply skip their step.
template <class T>
T *control(QWidget *window, const QString &name)
{
    T *widget = window ? window->findChild<T *>(name) : nullptr;
    EXPECT_TRUE(widget) << name.toStdString();
    return widget;
}

// Typed, the field not left: the text is only in the field.
void typeWithoutLeaving(QWidget *window, const QString &field, const QString &text)
{
    // selectAll followed by insert replaces the whole content, as typing over a selection does.
    // Nothing ends the editing here, so a test can check that a sheet reads text still sitting in
    // a field when it closes.
    if (auto *edit = control<QLineEdit>(window, field)) {
        edit->selectAll();
        edit->insert(text);
    }
}

// Selects the item whose data equals the tag. setCurrentIndex alone does not emit activated, the
// signal Qt raises only for a user's choice, so it is emitted by hand to reach handlers that
// listen for it. A tag not found gives index -1, which clears the box.
void choose(QWidget *window, const QString &popUp, const QVariant &tag)
{
    if (auto *box = control<QComboBox>(window, popUp)) {
        const int index = box->findData(tag);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
}

// Each test gets a fresh fixture, so the run loop, the temporary settings and the list of open
// documents start empty every time.
class DocumentSheetWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Default values go in first, so label names and colours read from settings during the
        // test have their initial values.
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
    }
    void TearDown() override
    {
        // Documents are closed while still owned, so their sheets and panels end with the document
        // alive; clearing then destroys them.
        for (auto &d : docs)
            d->close();
        docs.clear();
        // Runs messages queued by closing and deletes widgets scheduled with deleteLater before
        // the global factories are reset.
        turn();
        WLWidgetController::setControllerFactory(nullptr);
        platform::ui::Window::setFieldEditorFactory({});
        // Re-registers both sheet builders, so a test that removed one leaves none missing for the
        // next.
        WLPropertyController::registerSheetResource();
        WLNumberingController::registerSheetResource();
    }
    void turn()
    {
        // runDue reports how many messages ran. The loop stops when a pass runs none, or after 20
        // passes, which bounds messages that keep queueing more.
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Builds a document from an outline shape and returns it still owned by docs. Undo
    // registration is off while the text type is set, so that setup leaves no undo entry. Clearing
    // the change count makes the document start unedited, which the isDocumentEdited checks rely
    // on. With withWindow false the document has no window, the case the beep test needs.
    WLDocument &open(const std::string &shape, bool withWindow = true)
    {
        docs.push_back(std::make_unique<WLDocument>());
        WLDocument &doc = *docs.back();
        doc.makeEmptyDataSource();
        outline::build(doc.dataSource()->rootItem(), shape);
        doc.undoManager()->disableUndoRegistration();
        doc.setIsDocumentRichText(false, WLDocument::PlainNativeType);
        doc.undoManager()->enableUndoRegistration();
        doc.updateChangeCount(platform::DocumentChange::Cleared);
        if (withWindow) {
            doc.makeWindowControllers();
            WLWindowController *main = doc.windowController();
            main->setSelectedView(1);
            main->showWindow();
            main->reloadData();
        }
        return doc;
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    std::vector<std::unique_ptr<WLDocument>> docs;
};

} // namespace

// ---- Properties

TEST_F(DocumentSheetWindowsTest, ThePropertiesSheetShowsTheCountAndTakesWhatIsTypedAtOK)
{
    // Counted text: "ab" 2, "c" 1, "d" 1 and the note "n\n" 1, giving 5, so the note's newline is
    // not counted.
    WLDocument &doc = open("ab(c) d");
    doc.dataSource()->rootItem()->childAtIndex(0)->setDataForKey(QStringLiteral("n\n"), QStringLiteral("note"));
    // The keywords hold a comma and a backslash, which must be escaped on one line; subject is
    // deliberately an int.
    doc.propertyController().setProperties(
        {{"title", "Plans"}, {"subject", 42}, {"keywords", QStringList{"one, two", "back\\slash"}}});

    platform::ui::ScriptedModalPresenter presenter;
    QString shownCount, shownKeywords, shownSubject;
    // The callback runs against the sheet once it is presented; the OK answer is delivered
    // afterwards, which turn() lets happen.
    presenter.answerSheet(ModalResponseOK, [&](QDialog *sheet) {
        shownCount = control<QLabel>(sheet, QStringLiteral("numberOfCharacters"))->text();
        shownKeywords = control<QLineEdit>(sheet, QStringLiteral("keywords"))->text();
        shownSubject = control<QLineEdit>(sheet, QStringLiteral("subject"))->text();
        typeWithoutLeaving(sheet, QStringLiteral("title"), QStringLiteral("Typed"));
        // Parsed as an escaped comma kept in "x, y", spaces trimmed, "\\\\" reduced to one
        // backslash in "z\\", and the trailing empty keyword dropped.
        typeWithoutLeaving(sheet, QStringLiteral("keywords"), QStringLiteral("x\\, y , z\\\\, ,"));
        auto *comment = control<QPlainTextEdit>(sheet, QStringLiteral("comment"));
        // The comment view gets focus and text, so the sheet must read a multi-line editor as well
        // as line edits.
        comment->setFocus();
        comment->insertPlainText(QStringLiteral("line 1\nline 2"));
    });
    doc.showDocumentPropertySheet();
    turn();

    // Exactly one sheet was shown, attached to the document's main window.
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].objectName, "propertySheet");
    EXPECT_EQ(presenter.shown()[0].window, doc.windowController()->window());
    EXPECT_EQ(shownCount, "5") << "ab, c, d and the note's n";
    EXPECT_EQ(shownKeywords, "one\\, two, back\\\\slash");
    EXPECT_EQ(shownSubject, "") << "a value that is no text shows empty";
    const QVariantMap properties = doc.propertyController().properties();
    EXPECT_EQ(properties.value("title"), "Typed");
    EXPECT_EQ(properties.value("keywords").toStringList(), (QStringList{"x, y", "z\\"}));
    EXPECT_EQ(properties.value("comment"), "line 1\nline 2");
    EXPECT_EQ(properties.value("subject"), 42) << "not edited, kept as it was";
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_FALSE(doc.propertyController().isSheetShown());
}

TEST_F(DocumentSheetWindowsTest, KeywordsComeBackFromTheirLineUnchanged)
{
    // Each list must survive keywordsText then keywordsFromText. The set covers the empty list,
    // escaped commas and backslashes, a trailing backslash, non-Latin text and a combining accent.
    const QStringList lists[] = {{},
                                 {"plain"},
                                 {"a, b", "c"},
                                 {"back\\slash", "\\", "\\,", ",,"},
                                 {"trailing\\", "x"},
                                 {QString::fromUtf8("漢字"), "e\u0301"}};
    for (const QStringList &keywords : lists) {
        const QString line = WLPropertyController::keywordsText(keywords);
        EXPECT_EQ(WLPropertyController::keywordsFromText(line), keywords) << line.toStdString();
    }
    EXPECT_EQ(WLPropertyController::keywordsFromText(QStringLiteral(" a ,b,, c\\")), (QStringList{"a", "b", "c\\"}))
        << "spaces around and empty keywords go; a lone backslash at the end stays";
}

TEST_F(DocumentSheetWindowsTest, CancelRestoresThePropertiesAndTheDocumentStaysUnedited)
{
    // Cancel must undo a title typed on the sheet and leave the change count untouched.
    WLDocument &doc = open("A");
    doc.propertyController().setTitle(QStringLiteral("Plans"));
    platform::ui::ScriptedModalPresenter presenter;
    presenter.answerSheet(ModalResponseCancel,
                          [](QDialog *sheet) { typeWithoutLeaving(sheet, QStringLiteral("title"), QStringLiteral("X")); });
    doc.showDocumentPropertySheet();
    turn();
    EXPECT_EQ(doc.propertyController().title(), "Plans");
    EXPECT_FALSE(doc.isDocumentEdited());
}

TEST_F(DocumentSheetWindowsTest, TheCountTakesTheTitleBeingTypedInAnyWindow)
{
    // "abc" and "def" give 6 characters before any editing.
    WLDocument &doc = open("abc def");
    WLWindowController *main = doc.windowController();
    auto *view = qobject_cast<QNTreeView *>(main->mainView());
    ASSERT_TRUE(view);
    auto *controller = dynamic_cast<QNTreeViewController *>(view->delegate());
    ASSERT_TRUE(controller);
    const QNNodeRef def = doc.dataSource()->rootItem()->childAtIndex(1);
    EXPECT_EQ(doc.countCharacters(), 6u);
    main->selectItems({def});
    controller->editItem(def);
    // The window's field editor is the one editItem started on "def".
    auto *editor = qobject_cast<WLFieldEditorTextView *>(main->platformWindow()->fieldEditorForObject(false, nullptr));
    ASSERT_TRUE(editor && editor->isEditing());
    // A range of location length and length 0 puts the caret at the end of "def".
    editor->setSelectedRange({editor->length(), 0});
    editor->insertText(QStringLiteral("ghij\u0301"));
    // "def" plus "ghij" is 7 letters; the combining accent joins "j" and adds nothing, so the
    // total is 3 + 7 = 10.
    EXPECT_EQ(doc.countCharacters(), 3u + 7u);
    EXPECT_EQ(outline::name(def), "def") << "counting stores nothing";
}

TEST_F(DocumentSheetWindowsTest, SheetCommandsWithoutAWindowBeepAndShowNothing)
{
    // Opened with no window, so neither sheet has a window to attach to.
    WLDocument &doc = open("A", false);
    platform::ui::ScriptedModalPresenter presenter;
    platform::ui::RecordingBeep beep;
    // While the scope lives, beeps go to the recorder, so the test can count one beep per command.
    platform::ui::ScopedBeep scope(beep);
    doc.showDocumentPropertySheet();
    doc.showNumberingSheet();
    EXPECT_EQ(beep.count(), 2);
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_FALSE(doc.propertyController().isSheetShown());
    EXPECT_FALSE(doc.numberingController().isSheetShown());
}

TEST_F(DocumentSheetWindowsTest, AMissingSheetResourceRaisesItsName)
{
    WLDocument &doc = open("A");
    // Both controllers already exist before a builder is removed, so the exception comes from
    // loading the sheet, not from creating its controller.
    doc.propertyController();
    doc.numberingController();
    for (const QString &name : {WLPropertyController::SheetResource, WLNumberingController::SheetResource}) {
        platform::ui::WindowResources::removeBuilder(name);
        try {
            if (name == WLPropertyController::SheetResource)
                doc.propertyController().sheet();
            else
                doc.numberingController().sheet();
            ADD_FAILURE() << "no raise for " << name.toStdString();
        } catch (const platform::Exception &exception) {
            // The reason carries the resource name followed by ".nib NOT loaded".
            EXPECT_EQ(exception.reason(), name + ".nib NOT loaded");
        }
        // The builder is restored at once, so the next name in the loop runs with only its own
        // builder missing.
        if (name == WLPropertyController::SheetResource)
            WLPropertyController::registerSheetResource();
        else
            WLNumberingController::registerSheetResource();
    }
}

// ---- Numbering

TEST_F(DocumentSheetWindowsTest, TheNumberingSheetAppliesTypeLevelAndTheFieldBeingTyped)
{
    // "A(B)" gives the outline two levels, which the level stepper can reach.
    WLDocument &doc = open("A(B)");
    platform::ui::ScriptedModalPresenter presenter;
    QString levelShown;
    bool stepperEnabledAtLegal = true;
    presenter.answerSheet(ModalResponseOK, [&](QDialog *sheet) {
        stepperEnabledAtLegal = control<QWidget>(sheet, QStringLiteral("levelStepper"))->isEnabled();
        // Harvard is chosen after the stepper state has been read, so that state belongs to the
        // type shown first.
        choose(sheet, QStringLiteral("typePopUp"), quint64(WLNumberLabelFormatEditor::HarvardType));
        control<QToolButton>(sheet, QStringLiteral("levelStepperUp"))->click();
        // The field shows "2" after one step up, while the format is read below at index 1, so
        // shown levels count from 1.
        levelShown = control<QLineEdit>(sheet, QStringLiteral("levelTextField"))->text();
        choose(sheet, QStringLiteral("numberTypePopUp"), quint64(4));
        // The prefix is typed and never committed; OK must still apply it.
        typeWithoutLeaving(sheet, QStringLiteral("prefixField"), QStringLiteral("("));
    });
    doc.showNumberingSheet();
    turn();
    EXPECT_FALSE(stepperEnabledAtLegal);
    EXPECT_EQ(levelShown, "2");
    EXPECT_EQ(doc.selectedNumberLabelFormatType(), 2u);
    const auto level = doc.harvardFormat()->numberLabelFormatForLevel(1);
    EXPECT_EQ(level->prefix(), "(") << "text left in the field is applied";
    EXPECT_EQ(level->numberType(), 4u);
    EXPECT_TRUE(doc.isDocumentEdited());
}

TEST_F(DocumentSheetWindowsTest, TextTypedForOneRowStaysWithItWhenTheTypeChanges)
{
    WLDocument &doc = open("A(B)");
    // Harvard's level-0 prefix is kept so that switching types can be checked against it.
    const QString harvardPrefix = doc.harvardFormat()->numberLabelFormatForLevel(0)->prefix();
    platform::ui::ScriptedModalPresenter presenter;
    QString shownForHarvard;
    presenter.answerSheet(ModalResponseOK, [&](QDialog *sheet) {
        // "<" is typed while the first type is shown; switching to Harvard must neither move it
        // nor lose it.
        typeWithoutLeaving(sheet, QStringLiteral("prefixField"), QStringLiteral("<"));
        choose(sheet, QStringLiteral("typePopUp"), quint64(WLNumberLabelFormatEditor::HarvardType));
        shownForHarvard = control<QLineEdit>(sheet, QStringLiteral("prefixField"))->text();
        // The sheet switches back before OK, so the typed prefix belongs to the legal row and
        // nothing is typed for Harvard.
        choose(sheet, QStringLiteral("typePopUp"), quint64(WLNumberLabelFormatEditor::LegalType));
    });
    doc.showNumberingSheet();
    turn();
    EXPECT_EQ(doc.legalFormat()->prefix(), "<") << "typed for the legal format";
    EXPECT_EQ(shownForHarvard, harvardPrefix);
    EXPECT_EQ(doc.harvardFormat()->numberLabelFormatForLevel(0)->prefix(), harvardPrefix);
}

// ---- Closing with the document

TEST_F(DocumentSheetWindowsTest, ClosingTheDocumentEndsItsSheetsAsCancelledAndClosesItsPanel)
{
    WLDocument &doc = open("A");
    doc.propertyController().setTitle(QStringLiteral("Plans"));
    platform::ui::ScriptedModalPresenter presenter;
    // The answer is queued, but without turn() it is not delivered, so the sheet is still up when
    // the document closes.
    presenter.answerSheet(ModalResponseOK, [](QDialog *) {});
    doc.showDocumentPropertySheet(); // up, its answer not delivered yet
    ASSERT_TRUE(doc.propertyController().isSheetShown());
    // A change made while the sheet is up must be rolled back when close ends the sheet as
    // cancelled.
    doc.propertyController().setTitle(QStringLiteral("Edited"));

    doc.showLabelPanel();
    QWidget *panel = doc.labelPanelController()->window();
    auto *well = control<platform::ui::ColorWell>(panel, WLPrefKey::labelColor(2));
    // Clicking makes this well the shared colour panel's active well; closing must release it.
    well->click();
    ASSERT_TRUE(well->isActive());

    doc.close();
    EXPECT_FALSE(doc.propertyController().isSheetShown());
    EXPECT_EQ(doc.propertyController().title(), "Plans");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(platform::ui::ColorPanel::sharedColorPanel().activeColorWell(), nullptr)
        << "a hidden well takes no more colours";
    // Flushes queued work and deferred deletes while the document is still owned by docs.
    turn();
}

// ---- Label panel

TEST_F(DocumentSheetWindowsTest, TheLabelPanelRenamesAndRecoloursOnOKOnly)
{
    WLDocument &doc = open("A");
    // Label keys count from 1 and indices from 0, so key 3 is index 2.
    const QString prefName = doc.labelNameAtIndex(2);
    // A Label menu as a window shows it: items tagged 602 to 608.
    QMenu labelMenu;
    for (int tag = 601; tag <= 608; ++tag)
        platform::ui::setItemTag(labelMenu.addAction(QStringLiteral("?")), tag);
    // Once registered, the menu is retitled each time the labels change; actions()[3] carries tag
    // 604 and names key 3.
    doc.windowController()->addLabelMenuToUpdate(&labelMenu);
    doc.windowController()->updateLabelMenus();
    doc.showLabelPanel();
    WLLabelPanelController *labels = doc.labelPanelController();
    QWidget *panel = labels->window();
    ASSERT_TRUE(panel->isVisible());
    // The title is the localised format with "%@" replaced by the document's display name.
    EXPECT_EQ(panel->windowTitle(), WLUIString::labelPanelTitleFormat().replace("%@", doc.displayName()));

    // Closed without OK: the next showing shows the document's labels.
    typeWithoutLeaving(panel, WLPrefKey::labelName(3), QStringLiteral("Discarded"));
    // Closing without OK drops the typed name; the next showing reloads from the document.
    labels->close();
    doc.showLabelPanel();
    EXPECT_EQ(control<QLineEdit>(panel, WLPrefKey::labelName(3))->text(), prefName);
    EXPECT_FALSE(doc.isDocumentEdited());

    typeWithoutLeaving(panel, WLPrefKey::labelName(3), QStringLiteral("Urgent"));
    // Colour key 5 is index 4, which is checked below.
    labels->setValueForKey(QVariant::fromValue(platform::Color::fromQColor(Qt::darkCyan)), WLPrefKey::labelColor(5));
    control<QPushButton>(panel, QStringLiteral("okButton"))->click();
    EXPECT_EQ(doc.labelNameAtIndex(2), "Urgent");
    EXPECT_EQ(doc.labelColorAtIndex(4).toQColor(), QColor(Qt::darkCyan));
    EXPECT_EQ(labelMenu.actions()[3]->text(), "Urgent") << "the window's Label menu names it at once";
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_FALSE(panel->isVisible());
    // OK changes only the document's labels; the stored setting for key 3 keeps its earlier value.
    EXPECT_EQ(WLPrefDefaults::stringValue(WLPrefKey::labelName(3)), prefName) << "the settings stay";

    // A second document gets its own panel and controller, titled for that document.
    WLDocument &other = open("B");
    other.showLabelPanel();
    EXPECT_NE(other.labelPanelController(), labels);
    EXPECT_NE(other.labelPanelController()->window()->windowTitle(), panel->windowTitle());
}

// The image beside each name is filled with its label's colour (lightened, as
// in the outline) and follows a pick.
TEST_F(DocumentSheetWindowsTest, TheLabelImagesShowTheirColours)
{
    WLDocument &doc = open("A");
    doc.showLabelPanel();
    WLLabelPanelController *labels = doc.labelPanelController();
    // Blends the label colour toward white by the outline's fraction, then searches the label
    // image for any pixel within a summed RGB difference of 24. The tolerance absorbs rounding and
    // edge shading, so one close pixel is enough.
    const auto hasColour = [&](int n, const QColor &label) {
        const QColor colour = platform::Color::fromQColor(label)
                                  .blendedColorWithFraction(WLTreeCellUILabelCap::blendFraction(), platform::Color::whiteColor())
                                  .toQColor();
        const QImage picture = control<QLabel>(labels->window(), QStringLiteral("labelImage%1").arg(n))->grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                        + std::abs(c.blue() - colour.blue()) < 24)
                    return true;
            }
        return false;
    };
    // Image n shows the colour at index n - 1.
    for (int n = 1; n <= 7; ++n)
        EXPECT_TRUE(hasColour(n, doc.labelColorAtIndex(n - 1).toQColor())) << "label " << n;
    // Setting colour key 4 must repaint image 4 without pressing OK.
    labels->setValueForKey(QVariant::fromValue(platform::Color::fromQColor(QColor(20, 200, 210))), WLPrefKey::labelColor(4));
    EXPECT_TRUE(hasColour(4, QColor(20, 200, 210)));
}

TEST_F(DocumentSheetWindowsTest, TheLabelOKChecksEveryValueBeforeTakingAny)
{
    WLDocument &doc = open("A");
    const platform::Color oldFive = doc.labelColorAtIndex(4);
    doc.showLabelPanel();
    WLLabelPanelController *labels = doc.labelPanelController();
    labels->setValueForKey(QStringLiteral("One"), WLPrefKey::labelName(1));
    // A null name is taken and stored as "".
    labels->setValueForKey(QVariant(), WLPrefKey::labelName(2));                 // no name
    // A value that is no colour is dropped, and index 4 keeps its old colour while the valid names
    // are still taken.
    labels->setValueForKey(QStringLiteral("not a colour"), WLPrefKey::labelColor(5));
    labels->setValueForKey(QStringLiteral("Seven"), WLPrefKey::labelName(7));
    labels->ok();
    EXPECT_EQ(doc.labelNameAtIndex(0), "One");
    EXPECT_EQ(doc.labelNameAtIndex(1), "");
    EXPECT_EQ(doc.labelNameAtIndex(6), "Seven");
    EXPECT_EQ(doc.labelColorAtIndex(4), oldFive);
    EXPECT_TRUE(doc.validateLabelNames() && doc.validateLabelColors());

    // The document refuses a set it cannot take, and keeps what it had.
    const QStringList before = doc.labelNames();
    // Two names where seven are expected throw.
    EXPECT_THROW(doc.setLabels({"a", "b"}, doc.labelColors()), platform::Exception);
    QList<platform::Color> colors = doc.labelColors();
    // A default-constructed colour at index 3 makes the colour list unacceptable, so setLabels
    // throws and the names stay as they were.
    colors[3] = platform::Color();
    EXPECT_THROW(doc.setLabels(QStringList(7, "x"), colors), platform::Exception);
    EXPECT_EQ(doc.labelNames(), before);
}

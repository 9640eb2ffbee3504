/*
 * Tests the sheet controllers a document owns: the page layout accessory (initial values, what it
 * accepts, OK and Cancel, the round trip through a saved file), the export accessory (options per
 * format, panel preparation, when export text is rebuilt, which encoding is used and remembered),
 * the property sheet and the numbering editor. Each test builds a document with makeDocument and
 * drives the controller it gets from that document. Tests that export install a PanelAnswer as the
 * process-wide save panel presenter and clear it again right after the save, so no later test
 * reaches a presenter that has gone out of scope.
 */
#include "app/WLDocument.h"
#include "app/WLExportAccessoryViewController.h"
#include "app/WLNumberingController.h"
#include "app/WLPageLayoutAccessoryViewController.h"
#include "app/WLPropertyController.h"

#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Log.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Beep.h"
#include "tests/model/OutlineShape.h"

#include <QFile>
#include <QTemporaryDir>

#include "platform/text/TextEncodings.h"

#include <gtest/gtest.h>

namespace {

using platform::Error;
using platform::SaveOperation;
using Layout = WLPageLayoutAccessoryViewController;
using Export = WLExportAccessoryViewController;

constexpr platform::StringEncoding ShiftJIS = 0x80000A01;

// Records each request and answers OK exactly when path is set, handing back path and type; an
// empty path answers as a cancel.
struct PanelAnswer : platform::SavePanelPresenter {
    QString path, type;
    std::vector<platform::SavePanelRequest> requests;
    platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &request) override
    {
        requests.push_back(request);
        return {!path.isEmpty(), path, type};
    }
};

class SheetControllersTest : public ::testing::Test {
protected:
    // Builds the outline from the shape string and gives the document the plain native type, the
    // type the saves below write.
    std::unique_ptr<WLDocument> makeDocument(const std::string &shape)
    {
        auto doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(doc->dataSource()->rootItem(), shape);
        doc->setFileType(WLDocument::PlainNativeType);
        return doc;
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
};

// A missing or unreadable file reads as an empty array.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// ---- Page layout accessory ---------------------------------------------------

TEST_F(SheetControllersTest, PageLayoutStartsWithTheInitialValuesAndSavesThem)
{
    auto doc = makeDocument("A");
    Layout &layout = doc->pageLayoutAccessoryController();
    // Margins are held as strings, starting at "1.27".
    EXPECT_EQ(layout.topMargin(), "1.27");
    EXPECT_EQ(layout.leftMargin(), "1.27");
    EXPECT_EQ(layout.colorOption(), 0);
    EXPECT_EQ(layout.treeViewOption(), 2);
    EXPECT_TRUE(layout.printHeaderFooter() && layout.printHeaderFooterFileName() && layout.printHeaderFooterTitle()
                && layout.printHeaderFooterDateAndTime() && layout.printHeaderFooterPageNumber());

    // A new document's file carries them; reading gives them back to printing at once.
    layout.setLeftMargin(QStringLiteral("2.5 cm"));
    Error error;
    ASSERT_TRUE(doc->saveToURL(QUrl::fromLocalFile(path("p.plovo")), WLDocument::PlainNativeType,
                               SaveOperation::SaveAs, &error));
    WLDocument back;
    ASSERT_TRUE(back.initWithContentsOfURL(QUrl::fromLocalFile(path("p.plovo")), WLDocument::PlainNativeType, &error));
    // Reading alone does not reach the accessory; restoreDocumentInfo passes the file's values to
    // it.
    back.restoreDocumentInfo();
    EXPECT_EQ(back.pageLayoutAccessoryController().leftMargin(), "2.5 cm");
    EXPECT_EQ(back.pageLayoutAccessoryController().rightMargin(), "1.27");
    EXPECT_EQ(back.pageLayoutAccessoryController().treeViewOption(), 2);

    // clearState lets the accessory go; the next use starts over.
    back.clearState();
    EXPECT_EQ(back.pageLayoutAccessoryController().leftMargin(), "1.27");
}

TEST_F(SheetControllersTest, HeaderAndFooterSwitchesRoundTripThroughTheFile)
{
    // One row per header and footer switch: its key in the file and the accessory's getter and
    // setter as member pointers.
    struct Switch {
        const char *fileKey; // as the document's file names it
        bool (Layout::*get)() const;
        void (Layout::*set)(bool);
    };
    const Switch switches[] = {
        {"printHeaderFooter", &Layout::printHeaderFooter, &Layout::setPrintHeaderFooter},
        {"printHeaderFooterFileName", &Layout::printHeaderFooterFileName, &Layout::setPrintHeaderFooterFileName},
        {"printHeaderFooterTitle", &Layout::printHeaderFooterTitle, &Layout::setPrintHeaderFooterTitle},
        {"printHeaderFooterDateAndTime", &Layout::printHeaderFooterDateAndTime,
         &Layout::setPrintHeaderFooterDateAndTime},
        {"printHeaderFooterPageNumber", &Layout::printHeaderFooterPageNumber, &Layout::setPrintHeaderFooterPageNumber},
    };
    // Each pass turns off exactly one switch and saves to its own file, so the passes share
    // nothing.
    for (const Switch &off : switches) {
        SCOPED_TRACE(off.fileKey);
        const QString file = path(QStringLiteral("%1.plovo").arg(QString::fromLatin1(off.fileKey)));
        const QUrl url = QUrl::fromLocalFile(file);
        // Turned off in the accessory: the file carries it under its own name.
        auto doc = makeDocument("A");
        (doc->pageLayoutAccessoryController().*off.set)(false);
        EXPECT_EQ(doc->printSettings().value(QString::fromLatin1(off.fileKey)).toString(), "false");
        Error error;
        ASSERT_TRUE(doc->saveToURL(url, WLDocument::PlainNativeType, SaveOperation::SaveAs, &error));
        {
            // The file is read with a bare data source so the key is checked as stored, apart from
            // how a document reads it.
            QNDataSource written;
            ASSERT_TRUE(written.loadDataRepresentationOfType(contents(file), WLDocument::PlainNativeType));
            EXPECT_EQ(written.objectValueForKey(QString::fromLatin1(off.fileKey)).toString(), "false");
        }
        // Read back: that switch is off, the others on; saving again keeps it off.
        for (int pass = 0; pass < 2; ++pass) {
            WLDocument back;
            ASSERT_TRUE(back.initWithContentsOfURL(url, WLDocument::PlainNativeType, &error));
            back.restoreDocumentInfo();
            for (const Switch &each : switches)
                EXPECT_EQ((back.pageLayoutAccessoryController().*each.get)(), &each != &off)
                    << each.fileKey << " pass " << pass;
            if (pass == 0) {
                ASSERT_TRUE(back.saveToURL(url, WLDocument::PlainNativeType, SaveOperation::Save, &error));
            }
        }
    }
}

TEST_F(SheetControllersTest, MarginsAndOptionsTakeOnlyWhatPrintingCanUse)
{
    auto doc = makeDocument("A");
    Layout &layout = doc->pageLayoutAccessoryController();
    // The cases run in order on one accessory: a refused value leaves the last accepted one. "abc"
    // after "2.5" keeps "2.5"; " 3 cm" is kept as typed; the double 4.0, the null value and "-1"
    // each leave " 3 cm".
    const struct {
        QVariant margin;
        QString expected;
    } cases[] = {
        {QStringLiteral("2.5"), "2.5"},
        {QStringLiteral("abc"), "2.5"},
        {QStringLiteral("1e999"), "2.5"}, // infinite
        {QStringLiteral(" 3 cm"), " 3 cm"}, // as typed
        {QVariant(4.0), " 3 cm"},            // not a string
        {QVariant(), " 3 cm"},
        {QStringLiteral("-1"), " 3 cm"}, // would push the page past the paper
    };
    for (const auto &c : cases) {
        layout.setLeftMargin(c.margin);
        EXPECT_EQ(layout.leftMargin(), c.expected) << c.margin.toString().toStdString();
    }
    // An option printing cannot take is refused when set, so no later save or print fails on it.
    layout.setTreeViewOption(3);
    layout.setColorOption(7);
    EXPECT_EQ(layout.treeViewOption(), 2);
    EXPECT_EQ(layout.colorOption(), 0);
    layout.setColorOption(1);
    EXPECT_EQ(layout.colorOption(), 1);
}

TEST_F(SheetControllersTest, PageLayoutPanelAppliesOnOKAndRevertsOnCancel)
{
    // The sheet's outcome is posted rather than applied at once; runDue delivers it.
    platform::ManualRunLoop loop;
    auto doc = makeDocument("A");
    Layout &layout = doc->pageLayoutAccessoryController();

    const struct {
        bool ok;
        QString expected;
    } showings[] = {{true, "2.5"}, {false, "2.5"}};
    // The first showing edits 2.5 and presses OK, so 2.5 is applied; the second edits 9 and ends
    // without OK, so 2.5 stays.
    for (const auto &showing : showings) {
        layout.willAddOnPageLayout();
        layout.setEditedValueForKey(showing.ok ? QStringLiteral("2.5") : QStringLiteral("9"), Layout::LeftMarginKey);
        // While the sheet is up only the copy changes: 1.27 on the first showing, 2.5 carried over
        // from it on the second.
        EXPECT_EQ(layout.leftMargin(), showing.ok ? "1.27" : "2.5") << "the panel edits a copy";
        if (showing.ok)
            layout.pageLayoutSheetReturnWithOK();
        layout.didEndSheet();
        loop.runDue(); // the outcome is taken after the current event
        EXPECT_EQ(layout.leftMargin(), showing.expected);
        EXPECT_EQ(layout.editedValueForKey(Layout::LeftMarginKey), showing.expected);
        // accepted is reset once the outcome is taken, so the next showing starts without it.
        EXPECT_FALSE(layout.accepted());
    }
}

// ---- Export accessory ----------------------------------------------------------

TEST_F(SheetControllersTest, ExportOptionsFollowTheChosenFormat)
{
    auto doc = makeDocument("A(B)");
    Export &accessory = doc->exportAccessoryViewController();
    // The initial export type is 3.
    EXPECT_EQ(accessory.exportStringType(), 3u) << "numbering and indenting, not notes only";

    const struct {
        QString type;
        bool text, plain;
    } cases[] = {
        {WLDocument::PlainTextType, true, true},
        {WLDocument::RTFType, true, false},
        {WLDocument::WordType, true, false},
        {WLDocument::OPMLType, false, false},
        {WLDocument::PlainNativeType, false, false},
    };
    // Only the three text formats set the text flag, and only plain text sets the plain flag; OPML
    // and the native type set neither.
    for (const auto &c : cases) {
        accessory.changeSelection(c.type);
        EXPECT_EQ(accessory.valueForKey(Export::TextTypeKey).toBool(), c.text) << c.type.toStdString();
        EXPECT_EQ(accessory.valueForKey(Export::PlainTextTypeKey).toBool(), c.plain) << c.type.toStdString();
    }

    // A panel without a format popup is left alone; one whose popup cannot be found is refused.
    platform::SavePanelRequest none;
    EXPECT_TRUE(accessory.prepareSavePanel(none));
    EXPECT_FALSE(accessory.isInstalled());
    platform::SavePanelRequest broken;
    broken.showsFormatPopup = true;
    platform::LogCapture log;
    EXPECT_FALSE(accessory.prepareSavePanel(broken));
    EXPECT_TRUE(log.contains(QStringLiteral("No popup on export accessory view.")));
}

TEST_F(SheetControllersTest, ExportTextIsRebuiltOnlyWhenAskedAfterAnOptionChanged)
{
    auto doc = makeDocument("A(B)");
    const QNNodeRef b = outline::find(doc->dataSource()->rootItem(), "B");
    doc->dataSource()->setNoteByItemWithUndo(QStringLiteral("note of B"), b, false);
    Export &accessory = doc->exportAccessoryViewController();
    // Exports the top-level items of the outline.
    accessory.setItemsToBeExported(doc->dataSource()->childrenByItem(doc->dataSource()->rootItem()));
    const std::optional<QString> first = accessory.stringToBeEncoded();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->contains(QLatin1String("A")));
    // Changing an option only sets optionChanged; the text is built again on the next
    // stringToBeEncoded call, which clears the flag.
    accessory.setValueForKey(true, Export::NoteOnlyKey);
    EXPECT_TRUE(accessory.optionChanged()) << "marked, not rebuilt";
    const std::optional<QString> notes = accessory.stringToBeEncoded();
    EXPECT_FALSE(accessory.optionChanged());
    ASSERT_TRUE(notes);
    EXPECT_NE(*notes, *first);
    EXPECT_TRUE(notes->contains(QLatin1String("note of B")));
    // With no items set there is nothing to encode, so the result is empty rather than the last
    // text.
    accessory.setItemsToBeExported(std::nullopt);
    EXPECT_FALSE(accessory.stringToBeEncoded());
}

TEST_F(SheetControllersTest, SaveToTextThroughThePanelUsesTheOptionsAndRemembersTheEncoding)
{
    // The stored export encoding is ShiftJIS and the recent encodings list holds only 4, so the
    // list's order afterwards shows whether the used encoding was remembered.
    platform::DefaultsController::sharedUserDefaultsController().setValueForKey(
        QVariant::fromValue<qulonglong>(ShiftJIS), WLPrefKey::ExportTextEncoding);
    platform::UserDefaults::standardUserDefaults().setObjectForKey(
        QVariantList{QVariant::fromValue<qulonglong>(4)}, WLPrefKey::RecentlyUsedCharacterEncodings);
    auto doc = makeDocument("かな(B)");
    PanelAnswer panel;
    panel.path = path("out.txt");
    panel.type = WLDocument::PlainTextType;
    platform::Document::setSavePanelPresenter(&panel);
    // Type 2 indents without number labels.
    doc->setExportStringType(2); // indent only
    EXPECT_TRUE(doc->saveDocumentTo());
    platform::Document::setSavePanelPresenter(nullptr);

    ASSERT_EQ(panel.requests.size(), 1u);
    // The panel was asked to show the export accessory, and after the sheet ended it is no longer
    // installed.
    EXPECT_TRUE(panel.requests[0].showsAccessory);
    EXPECT_FALSE(doc->exportAccessoryViewController().isInstalled()) << "the sheet ended";
    const QByteArray bytes = contents(path("out.txt"));
    // B's line starts with one tab for its depth, no line carries a number label, and the text has
    // no trailing newline.
    EXPECT_EQ(bytes, QByteArray("\x82\xa9\x82\xc8\n\tB")) << "Shift JIS, indented, no numbers";
    // The used encoding moves to the front of the recent list, ahead of the 4 that was there.
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().objectForKey(WLPrefKey::RecentlyUsedCharacterEncodings),
              QVariantList({QVariant::fromValue<qulonglong>(ShiftJIS), QVariant::fromValue<qulonglong>(4)}));
}

// A stored export encoding that names nothing usable reads as its initial value:
// the text is written, never refused for an encoding nobody chose.
TEST_F(SheetControllersTest, AnUnusableStoredExportEncodingWritesInTheInitialOne)
{
    auto &values = platform::DefaultsController::sharedUserDefaultsController();
    const platform::StringEncoding initial =
        WLPrefDefaults::initialValueForKey(QString(WLPrefKey::ExportTextEncoding)).toULongLong();
    // A nonzero initial value keeps the fallback distinct from the stored zero case.
    ASSERT_NE(initial, 0u);
    const struct {
        const char *name;
        QVariant stored;
    } cases[] = {
        {"zero", QVariant::fromValue<qulonglong>(0)},
        {"a number no encoding has", QVariant::fromValue<qulonglong>(0x7FFF1234)},
        {"not a number", QStringLiteral("UTF-8")},
        {"negative", QVariant::fromValue<qlonglong>(-4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        values.setValueForKey(c.stored, QString(WLPrefKey::ExportTextEncoding));
        auto doc = makeDocument("Caf\u00e9");
        // Type 0 writes the title alone, so the expected file is "Café\n" encoded with the initial
        // encoding.
        doc->setExportStringType(0); // the title alone
        PanelAnswer panel;
        panel.path = path("out.txt");
        panel.type = WLDocument::PlainTextType;
        platform::Document::setSavePanelPresenter(&panel);
        EXPECT_TRUE(doc->saveDocumentTo());
        platform::Document::setSavePanelPresenter(nullptr);
        // The accessory's encoding menu also shows the initial encoding, not the stored one.
        EXPECT_EQ(doc->exportAccessoryViewController().encodingAssistant().selectedEncoding(), initial);
        EXPECT_EQ(contents(path("out.txt")), platform::TextEncodings::encode(QStringLiteral("Caf\u00e9\n"), initial));
        // Written without the panel too.
        auto quiet = makeDocument("Caf\u00e9");
        Error error;
        // saveToURL writes without any panel; error.code is printed if it fails.
        EXPECT_TRUE(quiet->saveToURL(QUrl::fromLocalFile(path("quiet.txt")), WLDocument::PlainTextType,
                                     SaveOperation::SaveTo, &error))
            << error.code;
        QFile::remove(path("out.txt"));
    }
}

// ---- Properties -------------------------------------------------------------------

TEST_F(SheetControllersTest, PropertySheetOKMarksChangedCancelRestoresViewingBeeps)
{
    auto doc = makeDocument("A");
    WLPropertyController &properties = doc->propertyController();
    // An empty string clears the title, so title() has no value.
    properties.setTitle(QStringLiteral(""));
    EXPECT_FALSE(properties.title()) << "an empty title is none";
    properties.setTitle(QStringLiteral("Plans"));
    EXPECT_EQ(doc->title(), "Plans");

    properties.showPropertySheet();
    properties.setProperties({{"title", "Other"}, {"authors", "Ann"}});
    // Cancel puts back the properties from before the sheet and leaves the document unedited.
    properties.cancel();
    EXPECT_EQ(properties.properties(), (QVariantMap{{"title", "Plans"}}));
    EXPECT_FALSE(doc->isDocumentEdited());

    properties.showPropertySheet();
    // OK marks the document edited even with nothing changed, and adds no undo step.
    properties.ok(); // nothing changed, still a change
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->undoManager()->canUndo());

    auto viewed = makeDocument("A");
    // Beeps are recorded for this scope; in viewing mode OK beeps once, discards the edit and
    // leaves the document unedited.
    platform::ui::RecordingBeep beep;
    platform::ui::ScopedBeep scope(beep);
    WLPropertyController &sheet = viewed->propertyController();
    sheet.setIsInViewingMode(true);
    sheet.showPropertySheet();
    sheet.setProperties({{"title", "Edited"}});
    sheet.ok();
    EXPECT_EQ(beep.count(), 1);
    EXPECT_TRUE(sheet.properties().isEmpty());
    EXPECT_FALSE(viewed->isDocumentEdited());
}

// ---- Numbering ----------------------------------------------------------------------

TEST_F(SheetControllersTest, NumberingEditorStepsLevelsWithinTheHarvardFormat)
{
    auto doc = makeDocument("A");
    WLNumberingController &numbering = doc->numberingController();
    WLNumberLabelFormatEditor &editor = numbering.numberLabelFormatEditor();
    numbering.showNumberingSheet();
    // The editor shows one row more than the Harvard format has levels, and its level field stays
    // disabled until Harvard is chosen.
    const qint64 levels = qint64(editor.harvardNumberLabelFormat()->countOfNumberLabelFormat());
    ASSERT_GE(levels, 5);
    EXPECT_EQ(editor.rows().size(), levels + 1);
    EXPECT_FALSE(editor.isLevelFieldEnabled());
    EXPECT_EQ(editor.selectedRow(), 0);

    editor.changeSelectedType(WLNumberLabelFormatEditor::HarvardType);
    // Field and stepper are clamped to 1 through levels: {1, -1} stays at 1, {levels, +1} stays at
    // levels and 1000 becomes levels. The selected row equals the level, and the stepper goes back
    // to 0 after each change.
    const struct {
        qint64 field, stepper;
        QString shown;
        int row;
    } steps[] = {
        {1, -1, "1", 1},                                   // below level 1 stays there
        {1, +1, "2", 2},                                   // up one
        {5, 0, "5", 5},                                    // typed
        {levels, +1, QString::number(levels), int(levels)}, // past the last level stays there
        {1000, 0, QString::number(levels), int(levels)},
    };
    for (const auto &s : steps) {
        editor.changeHarvardLevel(s.field, s.stepper);
        EXPECT_EQ(editor.levelFieldText(), s.shown);
        EXPECT_EQ(editor.selectedRow(), s.row);
        EXPECT_EQ(editor.levelStepperValue(), 0);
        EXPECT_TRUE(editor.isLevelFieldEnabled());
    }
    // Level 3 is set before the Cancel; it comes back below as 2u, one less than the field showed.
    editor.changeHarvardLevel(3, 0);
    numbering.cancel();
    numbering.showNumberingSheet();
    EXPECT_EQ(editor.selectedType(), WLNumberLabelFormatEditor::LegalType) << "Cancel restores the type";
    editor.changeSelectedType(WLNumberLabelFormatEditor::HarvardType);
    EXPECT_EQ(editor.selectedHarvardLevel(), 2u) << "the level chosen last stays";
}

TEST_F(SheetControllersTest, NumberingOKAppliesBothFormatsToTheDocumentCancelNothing)
{
    auto doc = makeDocument("A");
    WLNumberingController &numbering = doc->numberingController();
    WLNumberLabelFormatEditor &editor = numbering.numberLabelFormatEditor();
    const QString legalPrefix = doc->legalFormat()->prefix();

    numbering.showNumberingSheet();
    // The prefix edit goes to the selected row, which is row 0.
    editor.setValueForKeyOfSelectedRow(QStringLiteral("<"), QStringLiteral("prefix"));
    numbering.cancel();
    EXPECT_EQ(doc->legalFormat()->prefix(), legalPrefix);
    numbering.showNumberingSheet();
    // Reopening after Cancel rebuilds the rows from the document, so the edit is gone.
    EXPECT_EQ(editor.rows()[0].toMap().value("prefix"), legalPrefix) << "the rows are rebuilt unedited";

    // The Legal edit is made before switching to Harvard; OK must keep it and also select Harvard,
    // which reads back as type 2u.
    editor.setValueForKeyOfSelectedRow(QStringLiteral("§"), QStringLiteral("prefix"));
    editor.changeSelectedType(WLNumberLabelFormatEditor::HarvardType);
    numbering.ok();
    EXPECT_EQ(doc->selectedNumberLabelFormatType(), 2u);
    EXPECT_EQ(doc->legalFormat()->prefix(), "§") << "legal edits made before switching are kept";
    EXPECT_EQ(doc->selectedNumberLabelFormat()->numberType(), quint64(QNNumberLabelFormat::HarvardType));
    // Applying numbering adds no undo step.
    EXPECT_FALSE(doc->undoManager()->canUndo());
}

// The document's sheets and the label panel as their value parts see them:
// what reaches the document, when it counts as edited, and what outside
// values the editors accept.
#include "app/WLDocument.h"
#include "app/WLNumberingController.h"
#include "app/WLPropertyController.h"

#include "model/WLPrefDefaults.h"
#include "platform/core/Log.h"
#include "platform/settings/UserDefaults.h"
#include "tests/model/OutlineShape.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Editor = WLNumberLabelFormatEditor;

class DocumentSheetsTest : public ::testing::Test {
protected:
    std::unique_ptr<WLDocument> makeDocument(const std::string &shape = "A")
    {
        auto doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(doc->dataSource()->rootItem(), shape);
        doc->setFileType(WLDocument::PlainNativeType);
        return doc;
    }
    static void setSetting(const QVariant &value, const QString &key)
    {
        platform::UserDefaults::standardUserDefaults().setObjectForKey(value, key);
    }
    static std::shared_ptr<QNNumberLabelFormat> harvardWithLevels(int levels)
    {
        auto harvard = std::make_shared<QNNumberLabelFormatHarvard>();
        for (int i = 0; i < levels; ++i)
            harvard->addNumberLabelFormat(QNNumberLabelFormat::initWithNumberType(1 + i % 5));
        return harvard;
    }

    platform::TemporaryStandardUserDefaults settings;
};

// ---- When an edit marks the document edited

TEST_F(DocumentSheetsTest, NumberingAndLabelChangesMarkTheDocumentEditedOnlyWhenSomethingChanged)
{
    const struct {
        const char *what;
        std::function<void(WLDocument &)> act;
        bool edited;
    } cases[] = {
        {"numbering OK with a prefix typed",
         [](WLDocument &doc) {
             doc.numberingController().showNumberingSheet();
             doc.numberingController().numberLabelFormatEditor().setValueForKeyOfSelectedRow(QStringLiteral("<"),
                                                                                              QStringLiteral("prefix"));
             doc.numberingController().ok();
         },
         true},
        {"numbering OK with the type switched",
         [](WLDocument &doc) {
             doc.numberingController().showNumberingSheet();
             doc.numberingController().numberLabelFormatEditor().changeSelectedType(Editor::HarvardType);
             doc.numberingController().ok();
         },
         true},
        {"numbering OK with nothing changed",
         [](WLDocument &doc) {
             doc.numberingController().showNumberingSheet();
             doc.numberingController().ok();
         },
         false},
        {"numbering from the settings that differ",
         [](WLDocument &doc) {
             setSetting(2, WLPrefKey::SelectedNumberLabelFormatType);
             doc.usePrefNumbering();
         },
         true},
        {"numbering from the settings that are the same", [](WLDocument &doc) { doc.usePrefNumbering(); }, false},
        {"labels from the settings with a name that differs",
         [](WLDocument &doc) {
             setSetting(QStringLiteral("Urgent"), WLPrefKey::labelName(3));
             doc.loadLabelsFromPref();
         },
         true},
        {"labels from the settings that are the same", [](WLDocument &doc) { doc.loadLabelsFromPref(); }, false},
    };
    for (const auto &c : cases) {
        platform::TemporaryStandardUserDefaults fresh;
        auto doc = makeDocument();
        ASSERT_FALSE(doc->isDocumentEdited()) << c.what;
        c.act(*doc);
        EXPECT_EQ(doc->isDocumentEdited(), c.edited) << c.what;
    }
}

TEST_F(DocumentSheetsTest, BuildingADocumentFromChangedSettingsIsNoEdit)
{
    setSetting(QStringLiteral("Urgent"), WLPrefKey::labelName(3));
    setSetting(2, WLPrefKey::SelectedNumberLabelFormatType);
    auto doc = makeDocument();
    EXPECT_EQ(doc->labelNameAtIndex(2), "Urgent");
    EXPECT_EQ(doc->selectedNumberLabelFormatType(), 2u);
    EXPECT_FALSE(doc->isDocumentEdited());
}

// ---- A second showing

TEST_F(DocumentSheetsTest, ShowingASheetThatIsUpKeepsItsEditsAndWhatCancelRestores)
{
    auto doc = makeDocument();
    WLPropertyController &properties = doc->propertyController();
    properties.setTitle(QStringLiteral("Plans"));
    properties.showPropertySheet();
    properties.setTitle(QStringLiteral("Typed"));
    properties.showPropertySheet(); // from another window of the document
    EXPECT_EQ(properties.title(), "Typed") << "the edit stays in the sheet";
    properties.cancel();
    EXPECT_EQ(properties.title(), "Plans") << "Cancel goes back to before the first showing";

    WLNumberingController &numbering = doc->numberingController();
    WLNumberLabelFormatEditor &editor = numbering.numberLabelFormatEditor();
    numbering.showNumberingSheet();
    editor.setValueForKeyOfSelectedRow(QStringLiteral("<"), QStringLiteral("prefix"));
    numbering.showNumberingSheet();
    EXPECT_EQ(editor.rows()[0].toMap().value("prefix"), "<") << "the rows are not rebuilt under the user";
    numbering.ok();
    EXPECT_EQ(doc->legalFormat()->prefix(), "<");
}

// ---- Formats from outside

TEST_F(DocumentSheetsTest, AOneLevelHarvardFormatKeepsItsEdits)
{
    auto doc = makeDocument();
    doc->setNumberingFormats(nullptr, harvardWithLevels(1), Editor::HarvardType);
    WLNumberingController &numbering = doc->numberingController();
    WLNumberLabelFormatEditor &editor = numbering.numberLabelFormatEditor();
    numbering.showNumberingSheet();
    ASSERT_EQ(editor.rows().size(), 2);
    EXPECT_EQ(editor.selectedRow(), 1);
    editor.setValueForKeyOfSelectedRow(QStringLiteral("("), QStringLiteral("prefix"));
    numbering.ok();
    ASSERT_EQ(doc->harvardFormat()->numberType(), quint64(QNNumberLabelFormat::HarvardType));
    ASSERT_EQ(doc->harvardFormat()->countOfNumberLabelFormat(), 1u);
    EXPECT_EQ(doc->harvardFormat()->numberLabelFormatForLevel(0)->prefix(), "(");
}

TEST_F(DocumentSheetsTest, AnUnusableHarvardFormatIsReplacedBeforeItBecomesRows)
{
    const int settingsLevels = int(WLPrefDefaults::initialNumberLabelFormatHarvard()->countOfNumberLabelFormat());
    const struct {
        const char *what;
        std::shared_ptr<QNNumberLabelFormat> format;
        QVariant settingsValue; // invalid: the settings' initial value
        int levels;
    } cases[] = {
        {"too many levels", harvardWithLevels(5000), {}, settingsLevels},
        {"no levels", harvardWithLevels(0), {}, settingsLevels},
        {"not Harvard at all", QNNumberLabelFormat::initWithNumberType(2), {}, settingsLevels},
        {"too many levels, the settings' value too",
         harvardWithLevels(5000),
         harvardWithLevels(40)->arrayRepresentation(),
         settingsLevels},
        {"too many levels, the settings hold three", harvardWithLevels(5000), harvardWithLevels(3)->arrayRepresentation(),
         3},
        {"the most levels there are", harvardWithLevels(18), {}, 18},
    };
    for (const auto &c : cases) {
        platform::TemporaryStandardUserDefaults fresh;
        if (c.settingsValue.isValid())
            setSetting(c.settingsValue, WLPrefKey::HarvardNumberLabelFormat);
        platform::LogCapture log;
        Editor editor;
        editor.setHarvardNumberLabelFormat(c.format);
        editor.willShowEditor();
        EXPECT_EQ(editor.rows().size(), 1 + c.levels) << c.what;
        ASSERT_TRUE(editor.harvardNumberLabelFormat()) << c.what;
        EXPECT_EQ(editor.harvardNumberLabelFormat()->numberType(), quint64(QNNumberLabelFormat::HarvardType)) << c.what;
        EXPECT_EQ(log.messages().isEmpty(), Editor::isUsableHarvardFormat(c.format)) << c.what;
    }
}

TEST_F(DocumentSheetsTest, TheLevelFieldTakesAnyNumberWithoutOverflow)
{
    auto doc = makeDocument();
    WLNumberingController &numbering = doc->numberingController();
    WLNumberLabelFormatEditor &editor = numbering.numberLabelFormatEditor();
    numbering.showNumberingSheet();
    editor.changeSelectedType(Editor::HarvardType);
    const quint64 last = editor.harvardNumberLabelFormat()->countOfNumberLabelFormat() - 1;
    constexpr qint64 Max = std::numeric_limits<qint64>::max(), Min = std::numeric_limits<qint64>::min();
    const struct {
        qint64 field, stepper;
        quint64 level;
    } numbers[] = {{Max, 1, last}, {Max, Max, last}, {Min, -1, 0}, {Min, Min, 0}, {Max, Min, 0}, {2, 1, 2}};
    for (const auto &n : numbers) {
        editor.changeHarvardLevel(n.field, n.stepper);
        EXPECT_EQ(editor.selectedHarvardLevel(), n.level) << n.field << " " << n.stepper;
    }
    const struct {
        const char *text;
        qint64 stepper;
        quint64 level;
    } typed[] = {{"99999999999999999999", 0, last}, {"99999999999999999999", 1, last}, {"-99999999999999999999", -1, 0},
                 {" 4 ", 0, 3},   {"4", -1, 2},    {"", 0, 0},     {"x", 1, 0},      {"3.9", 0, 2}};
    for (const auto &t : typed) {
        editor.changeHarvardLevel(QString::fromLatin1(t.text), t.stepper);
        EXPECT_EQ(editor.selectedHarvardLevel(), t.level) << t.text << " " << t.stepper;
    }
}

} // namespace

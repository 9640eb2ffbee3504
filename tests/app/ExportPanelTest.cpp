/*
 * Tests the export save panel: which formats it offers, the state of the options each format
 * shows, the bytes each format writes, and when the options view is put into and taken out of the
 * panel. ScriptedModals answers the panels and pop-up menus ahead of time, and each answer's
 * callback runs while the panel is up. WLDocumentPanels is the save panel presenter for the whole
 * fixture. Every test uses the same kana outline document, set to export indented text.
 */
#include "app/WLAppController.h"
#include "app/WLDocumentPanels.h"
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLExportAccessoryViewController.h"
#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TextEncodings.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/WindowResources.h"
#include "tests/model/OutlineShape.h"
#include "tests/support/ScriptedModals.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::StringEncoding;
using Export = WLExportAccessoryViewController;

namespace {

// The value the test expects at the front of the recently used encodings once the Text export has
// chosen Shift JIS.
constexpr StringEncoding ShiftJIS = 0x80000A01;

// Gives empty bytes when the file cannot be read.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the export options show: each box's state ("+" checked, "x" disabled) and the encoding popup's.
QStringList optionsShown(Export &accessory)
{
    QStringList shown;
    for (const QString &key : {Export::IncludeNumberingKey, Export::IndentKey, Export::NoteOnlyKey}) {
        // Each box is found by an object name equal to its option key. An OPML choice, for
        // example, reads {"-x", "+x", "-x", "encx"}: every option disabled, with indenting ticked.
        auto *box = accessory.view()->findChild<QCheckBox *>(key);
        shown << QStringLiteral("%1%2").arg(box->isChecked() ? "+" : "-", box->isEnabled() ? "" : "x");
    }
    shown << (accessory.encodingPopUpButton()->isEnabled() ? QStringLiteral("enc") : QStringLiteral("encx"));
    return shown;
}

class ExportPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resources are registered before any options view is built, and the presenter is set
        // before any save, so that saveDocumentTo goes through the scripted panels.
        ASSERT_TRUE(dir.isValid());
        WLAppController::registerResources();
        platform::Document::setSavePanelPresenter(&panels);
        controller = std::make_unique<WLDocumentController>();
        doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(doc->dataSource()->rootItem(), "かな(B)");
        doc->setFileType(WLDocument::PlainNativeType);
        doc->setExportStringType(2); // indent only
    }
    void TearDown() override
    {
        // Destroyed in the reverse of creation, and the presenter is then cleared.
        doc.reset();
        controller.reset();
        platform::Document::setSavePanelPresenter(nullptr);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // The save panel's format popup, chosen by title, as a user does.
    void chooseFormat(QDialog *dialog, const QString &title)
    {
        auto *format = dialog->findChild<platform::ui::PopUpButton *>(QStringLiteral("formatPopUp"));
        ASSERT_NE(format, nullptr);
        // The menu answer is queued first, and popUp then consumes it and reports whether the
        // titled item was picked.
        modals.answerMenu(title);
        ASSERT_TRUE(format->popUp());
    }

    platform::TemporaryStandardUserDefaults defaults;
    QTemporaryDir dir;
    WLDocumentPanels panels;
    lovotest::ScriptedModals modals;
    std::unique_ptr<WLDocumentController> controller;
    std::unique_ptr<WLDocument> doc;
};

} // namespace

TEST_F(ExportPanelTest, ExportOffersEveryWritableFormatAndWritesTheOneChosen)
{
    // Seeded with UTF-8 only, so Shift JIS at index 0 at the end can only come from the Text
    // export.
    platform::UserDefaults::standardUserDefaults().setObjectForKey(
        QVariantList{QVariant::fromValue<qulonglong>(platform::UTF8StringEncoding)},
        WLPrefKey::RecentlyUsedCharacterEncodings);
    struct Case {
        const char *format;
        const char *file;
        QStringList optionsAfterChoice;
        std::function<void(Export &)> act; // what the user does with the options
        std::function<void(const QByteArray &)> check;
    };
    const QString sjis = platform::TextEncodings::localizedNameOfStringEncoding(ShiftJIS);
    // Text keeps indenting ticked with an encoding choice, and its Shift JIS bytes are compared
    // exactly. OPML disables every option and writes XML that keeps the kana. RTF keeps the boxes
    // enabled but disables the encoding.
    const Case cases[] = {
        {"Text", "out.txt", {"-", "+", "-", "enc"},
         [&](Export &accessory) {
             // Kana rule out Western encodings; Shift JIS is offered.
             modals.answerMenu(sjis);
             ASSERT_TRUE(accessory.encodingPopUpButton()->popUp());
         },
         [](const QByteArray &bytes) { EXPECT_EQ(bytes, QByteArray("\x82\xa9\x82\xc8\n\tB")); }},
        {"OPML", "out.opml", {"-x", "+x", "-x", "encx"}, {},
         [](const QByteArray &bytes) {
             EXPECT_TRUE(bytes.startsWith("<?xml")) << bytes.left(60).toStdString();
             EXPECT_TRUE(bytes.contains("<opml")) << bytes.left(200).toStdString();
             EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("かな")));
         }},
        {"Rich Text Format", "out.rtf", {"-", "+", "-", "encx"}, {},
         [](const QByteArray &bytes) { EXPECT_TRUE(bytes.startsWith("{\\rtf")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        QStringList formats, shown;
        QString typedName;
        // Inside the panel, the callback collects the format titles, checks that the accessory is
        // installed, chooses the format and then records the options. It then acts on them and
        // reads the name typed in. A path with no extension is then chosen.
        modals.answerPanel(platform::ui::ModalResponseOK, [&](QDialog *dialog) {
            auto *format = dialog->findChild<platform::ui::PopUpButton *>(QStringLiteral("formatPopUp"));
            ASSERT_NE(format, nullptr);
            for (const auto &row : format->items())
                formats << row.title;
            EXPECT_NE(Export::installedAccessory(), nullptr);
            chooseFormat(dialog, QString::fromLatin1(c.format));
            Export &accessory = doc->exportAccessoryViewController();
            shown = optionsShown(accessory);
            if (c.act)
                c.act(accessory);
            typedName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            qobject_cast<QFileDialog *>(dialog)->selectFile(path(QStringLiteral("out")));
        });
        ASSERT_TRUE(doc->saveDocumentTo());
        EXPECT_EQ(formats, (QStringList{"Rich Text Outline", "Plain Text Outline", "OPML", "Text", "Rich Text Format",
                                        "Word Document"}));
        EXPECT_EQ(shown, c.optionsAfterChoice);
        // The extension is expected to come from the chosen format. "out.opml".mid(3) is ".opml",
        // and the file written is out.opml.
        EXPECT_TRUE(typedName.endsWith(QString::fromLatin1(c.file).mid(3))) << typedName.toStdString();
        c.check(contents(path(QString::fromLatin1(c.file))));
        EXPECT_EQ(Export::installedAccessory(), nullptr) << "uninstalled when the panel is done";
    }
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults()
                  .objectForKey(WLPrefKey::RecentlyUsedCharacterEncodings)
                  .toList()
                  .value(0)
                  .toULongLong(),
              ShiftJIS)
        << "the text written saved its encoding";
}

TEST_F(ExportPanelTest, OptionsAreKeptAcrossExportsAndTheAccessoryIsInstalledPerPanel)
{
    Export &accessory = doc->exportAccessoryViewController();
    std::vector<Export *> installedWhileShown;
    QWidget *firstView = nullptr;
    // First export: the user unticks indenting and writes text.
    modals.answerPanel(platform::ui::ModalResponseOK, [&](QDialog *dialog) {
        installedWhileShown.push_back(Export::installedAccessory());
        chooseFormat(dialog, QStringLiteral("Text"));
        firstView = accessory.view();
        EXPECT_EQ(firstView->window(), dialog) << "the options sit in the panel";
        accessory.view()->findChild<QCheckBox *>(Export::IndentKey)->click();
        qobject_cast<QFileDialog *>(dialog)->selectFile(path(QStringLiteral("one.txt")));
    });
    ASSERT_TRUE(doc->saveDocumentTo());
    EXPECT_EQ(contents(path(QStringLiteral("one.txt"))).count('\t'), 0) << "not indented";
    EXPECT_FALSE(accessory.isInstalled());
    // After the panel closes, the options view is uninstalled and has no parent, but it is kept
    // for the next export.
    EXPECT_EQ(accessory.view()->parent(), nullptr) << "the options left with the panel";

    // Second export in a row: the same view, the choice kept; cancelled, nothing is written.
    bool indentShown = true;
    // In a cancelled second export the same view is shown with indenting still unticked, and
    // nothing is saved.
    modals.answerPanel(platform::ui::ModalResponseCancel, [&](QDialog *) {
        installedWhileShown.push_back(Export::installedAccessory());
        indentShown = accessory.view()->findChild<QCheckBox *>(Export::IndentKey)->isChecked();
    });
    EXPECT_FALSE(doc->saveDocumentTo());
    EXPECT_FALSE(indentShown);
    EXPECT_EQ(accessory.view(), firstView) << "built once";
    EXPECT_EQ(installedWhileShown, (std::vector<Export *>{&accessory, &accessory}));
    EXPECT_EQ(Export::installedAccessory(), nullptr);
    EXPECT_FALSE(accessory.isInstalled());

    // Save As offers the native types only and installs nothing.
    modals.answerPanel(platform::ui::ModalResponseCancel, [&](QDialog *dialog) {
        installedWhileShown.push_back(Export::installedAccessory());
        auto *format = dialog->findChild<platform::ui::PopUpButton *>(QStringLiteral("formatPopUp"));
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->numberOfItems(), 2);
    });
    EXPECT_FALSE(doc->saveDocumentAs());
    EXPECT_EQ(installedWhileShown.back(), nullptr);
}

TEST_F(ExportPanelTest, AMissingOptionsViewRaisesAndLeavesNothingInstalled)
{
    // With the view's builder removed, view() and saveDocumentTo raise the same reason and install
    // nothing. The failure is not kept: once the resource is registered again, view() builds it.
    platform::ui::WindowResources::removeBuilder(Export::ViewResource);
    Export &accessory = doc->exportAccessoryViewController();
    EXPECT_EQ(lovotest::reasonOf([&] { accessory.view(); }), "WLExportAccessoryView.nib Not loaded");
    EXPECT_EQ(lovotest::reasonOf([&] { doc->saveDocumentTo(); }), "WLExportAccessoryView.nib Not loaded");
    EXPECT_FALSE(accessory.isInstalled());
    EXPECT_EQ(Export::installedAccessory(), nullptr);
    Export::registerResources();
    EXPECT_NE(accessory.view(), nullptr);
}

// The save and export panels: where they open, the one format control, and a typed
// extension that names a format.
#include "app/WLAppController.h"
#include "app/WLDocumentPanels.h"
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLExportAccessoryViewController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/PopUpButton.h"
#include "tests/app/DocumentSupport.h"
#include "tests/model/OutlineShape.h"
#include "tests/support/ScriptedModals.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Reads the whole file; a missing or unreadable file gives an empty array, so a later startsWith
// check on it fails instead of throwing.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder a panel is expected to open in when the document has no usable folder of its own: the
// writable documents location, canonicalized so it compares equal to the panel's canonicalPath(),
// or the home folder when that location is not a directory.
QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? QFileInfo(documents).canonicalFilePath() : QDir::homePath();
}

// What the panel shows of formats: the pop-up's rows, and whether the dialog's own
// type list shows too.
struct Formats {
    // Titles of the format pop-up's items, in menu order.
    QStringList rows;
    QString chosen;
    // Stays false when the dialog has no combo of that object name.
    bool dialogListShown = false;
};

// Finds the controls by object name; when either is absent its fields keep their defaults, so a
// dialog without the pop-up reports no rows and an empty choice.
Formats formatsOf(QDialog *dialog)
{
    Formats formats;
    if (auto *popUp = dialog->findChild<platform::ui::PopUpButton *>(QStringLiteral("formatPopUp"))) {
        for (const auto &row : popUp->items())
            formats.rows << row.title;
        formats.chosen = popUp->titleOfSelectedItem();
    }
    // isVisibleTo(dialog) judges visibility relative to the dialog, so the answer holds even while
    // a scripted dialog is never shown on screen.
    if (auto *list = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
        formats.dialogListShown = list->isVisibleTo(dialog);
    return formats;
}

// Each test gets its own temporary defaults and folder, the document panels installed as both save
// panel and alert presenter, and a document controller that lives for the whole test.
class SavePanelChoicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every case writes into this folder; without it no path built by path() would mean
        // anything.
        ASSERT_TRUE(dir.isValid());
        WLAppController::registerResources();
        // The presenters are process-wide statics, which is why TearDown sets both back to nullptr
        // once the fixture that owns the panels goes away.
        platform::Document::setSavePanelPresenter(&panels);
        platform::Document::setAlertPresenter(&panels);
        controller = std::make_unique<WLDocumentController>();
    }
    void TearDown() override
    {
        // The controller is released before the presenters are cleared, so nothing it tears down
        // finds them missing.
        controller.reset();
        platform::Document::setSavePanelPresenter(nullptr);
        platform::Document::setAlertPresenter(nullptr);
    }
    // Builds the outline "A B" and sets the native file type that matches rich; that type decides
    // which formats Save As offers: a plain document offers Plain Text Outline and OPML, a rich
    // one only Rich Text Outline.
    std::unique_ptr<WLDocument> newDocument(bool rich = false)
    {
        auto doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(doc->dataSource()->rootItem(), "A B");
        doc->setIsDocumentRichText(rich, WLDocument::nativeFileTypeWithRichText(rich));
        return doc;
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Types the name into the panel's name field, key by key, as a user does.
    static void typeName(QDialog *dialog, const QString &name)
    {
        // ASSERT_NE in a void helper returns from this helper only; the calling callback goes on
        // running.
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        // Select-all followed by Backspace clears the proposed name through key events; keyClicks
        // then sends one key per character, so handlers that react to each edit (such as the
        // pop-up following a typed extension) run as they would for a user.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, name);
    }

    // Puts the whole name in the panel's name field, the panel's list selecting nothing: in a
    // panel that is not shown (its field without focus) a name once in the field that names a
    // file in the folder leaves that file selected, and the panel would answer it.
    static void setName(QDialog *dialog, const QString &name)
    {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        // setText puts the name in at once, with no per-key handlers in between.
        field->setText(name);
        if (auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView")))
            list->clearSelection();
    }

    // Declared first, so it is constructed before and destroyed after every other member, and the
    // panels and controller use the temporary defaults for their whole life.
    platform::TemporaryStandardUserDefaults defaults;
    QTemporaryDir dir;
    WLDocumentPanels panels;
    // The queue of scripted answers for panels, menus and alerts; the last test declares a local
    // of the same name inside its loop, which hides this one there.
    lovotest::ScriptedModals modals;
    std::unique_ptr<WLDocumentController> controller;
};

} // namespace

// Each case first picks OPML in the pop-up, then types a name; the pop-up has to move to the
// format the typed extension names, and the written file must begin with that format's leading
// bytes. For "notes.v2" the extension names no format, so OPML stays chosen and ".opml" is
// appended, giving notes.v2.opml; "again.OPML" matches in any case and is kept as typed.
TEST_F(SavePanelChoicesTest, ATypedExtensionOfAWritableFormatChoosesIt)
{
    struct Case {
        const char *typed;
        const char *written;   // the file that results
        const char *popUpAfter; // what the pop-up says once the name is typed
        QByteArray startsWith;
    };
    const Case cases[] = {
        {"u-italic.plovo", "u-italic.plovo", "Plain Text Outline", "bplist00"},
        {"notes.v2", "notes.v2.opml", "OPML", "<?xml"},
        {"again.OPML", "again.OPML", "OPML", "<?xml"},
        // A dot in the stem: the last extension names the format, and nothing is appended.
        {"Report 1.5.plovo", "Report 1.5.plovo", "Plain Text Outline", "bplist00"},
        {"Trip v1.2.opml", "Trip v1.2.opml", "OPML", "<?xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        auto doc = newDocument();
        QString popUpAfter;
        // The callback runs while the panel is up; ModalResponseOK then dismisses it, and
        // saveDocumentAs goes on to write.
        modals.answerPanel(platform::ui::ModalResponseOK, [&](QDialog *dialog) {
            // Pointing the panel at the temporary folder makes the written file land there
            // wherever the panel opened.
            qobject_cast<QFileDialog *>(dialog)->setDirectory(dir.path());
            auto *format = dialog->findChild<platform::ui::PopUpButton *>(QStringLiteral("formatPopUp"));
            ASSERT_NE(format, nullptr);
            // The menu answer is queued before popUp() opens the menu, so the scripted menu picks
            // OPML when it runs.
            modals.answerMenu(QStringLiteral("OPML"));
            ASSERT_TRUE(format->popUp());
            typeName(dialog, QString::fromUtf8(c.typed));
            // Read into an outer variable because the check can only run after saveDocumentAs
            // returns.
            popUpAfter = format->titleOfSelectedItem();
        });
        ASSERT_TRUE(doc->saveDocumentAs());
        EXPECT_EQ(popUpAfter.toStdString(), c.popUpAfter) << "the pop-up follows the name";
        const QByteArray written = contents(path(QString::fromUtf8(c.written)));
        EXPECT_TRUE(written.startsWith(c.startsWith)) << written.left(40).toStdString();
        // Exactly one file: nothing else, such as a file under the name as typed, was written
        // beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString();
        // Removed so the next case's one-file count starts from an empty folder.
        QFile::remove(path(QString::fromUtf8(c.written)));
    }
}

// A typed extension of a format this save cannot write is not kept inside the name:
// the user is asked, and either the format's own extension replaces it or the panel
// comes back.
TEST_F(SavePanelChoicesTest, ATypedExtensionOfAFormatNotOfferedIsAskedAbout)
{
    // An import context that reports an open document and returns the encoding it is offered, so
    // opening the text file needs no interaction; it is cleared again after the loop.
    struct ProposalAccepted : WLTextImportContext {
        bool isInOpenDocument() const override { return true; }
        std::optional<platform::StringEncoding> previewFileURL(const QUrl &, platform::StringEncoding encoding) override
        {
            return encoding;
        }
    } import;
    WLDocument::setTextImportContext(&import);
    struct Case {
        const char *what;
        bool rich;
        bool imported;
        const char *typed;
        const char *answer; // the question's button
        const char *typedAgain; // in the panel shown again; nullptr: not shown again
        const char *written;
        const char *title;
    };
    // For a rich document "trip.plovo" names the plain format, which this save cannot write:
    // answering "Use .rlovo" gives trip.rlovo, Cancel shows the panel again, and "Trip v1.2" typed
    // there becomes Trip v1.2.rlovo. "trip.2024" names no format, so no question is asked and the
    // extension is appended.
    const Case cases[] = {
        {"a rich document, the format's extension", true, false, "trip.plovo", "Use .rlovo", nullptr, "trip.rlovo",
         "trip"},
        {"a rich document, back to the panel", true, false, "trip.plovo", "Cancel", "Trip v1.2", "Trip v1.2.rlovo",
         "Trip v1.2"},
        {"a text import", false, true, "ru-trip.txt", "Use .plovo", nullptr, "ru-trip.plovo", "ru-trip"},
        {"an extension no format has is part of the name", true, false, "trip.2024", nullptr, nullptr,
         "trip.2024.rlovo", "trip.2024"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<WLDocument> doc;
        // The text file is written, opened as plain text and then deleted, so the folder
        // afterwards holds only what the save writes, which the listing check depends on.
        if (c.imported) {
            QFile text(path("ru-trip.txt"));
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("Trip\n\tTickets\n");
            text.close();
            doc = std::make_unique<WLDocument>();
            platform::Error error;
            ASSERT_TRUE(doc->initWithContentsOfURL(QUrl::fromLocalFile(path("ru-trip.txt")), WLDocument::PlainTextType,
                                                   &error));
            QFile::remove(path("ru-trip.txt"));
        } else {
            doc = newDocument(c.rich);
        }
        // Remembered so only the alerts of this case are counted below.
        const std::size_t shownBefore = modals.shown().size();
        QString nameShownAgain;
        modals.answerPanel(platform::ui::ModalResponseOK, [&](QDialog *dialog) {
            qobject_cast<QFileDialog *>(dialog)->setDirectory(dir.path());
            typeName(dialog, QString::fromUtf8(c.typed));
        });
        // Answers are queued in the order the questions are expected: panel, then the question,
        // then the panel shown again.
        if (c.answer)
            modals.answerAlertWithButton(QString::fromUtf8(c.answer));
        if (c.typedAgain)
            modals.answerPanel(platform::ui::ModalResponseOK, [&](QDialog *dialog) {
                if (auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    nameShownAgain = field->text();
                typeName(dialog, QString::fromUtf8(c.typedAgain));
            });
        // The imported document is saved with a plain Save, which still has to show the panel
        // since the case expects its answer used.
        ASSERT_TRUE(c.imported ? doc->saveDocument() : doc->saveDocumentAs());
        // Zero unused answers means each scripted question was really asked.
        EXPECT_EQ(modals.unusedAnswers(), 0u);
        // The joined listing must be exactly the one name, so no second file was written.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString(), c.written);
        EXPECT_EQ(doc->displayName().toStdString(), c.title);
        std::vector<platform::ui::ScriptedModalPresenter::Shown> alerts;
        for (std::size_t i = shownBefore; i < modals.shown().size(); ++i)
            if (modals.shown()[i].kind == platform::ui::ScriptedModalPresenter::Kind::Alert)
                alerts.push_back(modals.shown()[i]);
        // A question is expected exactly when the case scripts an answer for one.
        ASSERT_EQ(alerts.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            const QString said = alerts[0].messageText + QLatin1Char(' ') + alerts[0].informativeText;
            const QString wanted = QFileInfo(QString::fromUtf8(c.written)).suffix();
            // The question has to name both the name as typed and the extension that will replace
            // it, such as ".rlovo".
            EXPECT_TRUE(said.contains(QLatin1Char('.') + wanted)) << said.toStdString();
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.typed))) << said.toStdString();
        }
        if (c.typedAgain) {
            // The name shown again is the typed base name with the written extension: "trip.plovo"
            // and trip.rlovo give "trip.rlovo".
            EXPECT_EQ(nameShownAgain.toStdString(), QFileInfo(QString::fromUtf8(c.typed)).completeBaseName().toStdString()
                                                        + "." + QFileInfo(QString::fromUtf8(c.written)).suffix().toStdString())
                << "the panel comes back with the name typed, in the format's extension";
        }
        QFile::remove(path(QString::fromUtf8(c.written)));
    }
    WLDocument::setTextImportContext(nullptr);
}

// Three documents: one saved in sub, one whose folder is deleted after its save, and one never
// saved. The working folder is then moved to the temporary folder, so a panel opening there would
// show a folder none of the cases expect.
TEST_F(SavePanelChoicesTest, PanelsOpenInTheDocumentsFolderNeverTheWorkingFolder)
{
    QDir().mkpath(path("sub"));
    auto titled = newDocument();
    platform::Error error;
    ASSERT_TRUE(titled->saveToURL(QUrl::fromLocalFile(path("sub/kept.plovo")), WLDocument::PlainNativeType,
                                  platform::SaveOperation::SaveAs, &error));
    auto gone = newDocument();
    QDir().mkpath(path("gone"));
    ASSERT_TRUE(gone->saveToURL(QUrl::fromLocalFile(path("gone/lost.plovo")), WLDocument::PlainNativeType,
                                platform::SaveOperation::SaveAs, &error));
    // Deleted after the save so the document's file URL points into a folder that no longer
    // exists.
    ASSERT_TRUE(QDir(path("gone")).removeRecursively());
    auto untitled = newDocument();
    // The process's working folder is somewhere else entirely.
    const QString working = QDir::currentPath();
    // Changed only after the documents are made, so their own folders are unaffected by it.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    struct Case {
        const char *name;
        WLDocument *doc;
        bool exporting;
        QString folder;
    };
    const Case cases[] = {
        {"save as of a titled document", titled.get(), false, QFileInfo(path("sub")).canonicalFilePath()},
        {"export of a titled document", titled.get(), true, QFileInfo(path("sub")).canonicalFilePath()},
        {"save of an untitled document", untitled.get(), false, documentsFolder()},
        {"export of an untitled document", untitled.get(), true, documentsFolder()},
        {"save as of a document whose folder is gone", gone.get(), false, documentsFolder()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString opened;
        // The panel reports its folder and is cancelled, so nothing is written; canonical paths on
        // both sides let a temporary folder reached through a link compare equal.
        modals.answerPanel(platform::ui::ModalResponseCancel, [&](QDialog *dialog) {
            opened = qobject_cast<QFileDialog *>(dialog)->directory().canonicalPath();
        });
        // saveDocumentTo is the export panel, saveDocumentAs the Save As panel; their results are
        // not checked because both are cancelled.
        if (c.exporting)
            c.doc->saveDocumentTo();
        else
            c.doc->saveDocumentAs();
        EXPECT_EQ(opened.toStdString(), c.folder.toStdString());
    }
    // Restores the process's working folder for the tests that follow.
    QDir::setCurrent(working);
}

// The format pop-up must list exactly these titles in this order, and the dialog's own type list
// must stay hidden.
TEST_F(SavePanelChoicesTest, OneFormatControlNamesTheFormats)
{
    struct Case {
        const char *name;
        bool rich;
        bool exporting;
        QStringList rows;
    };
    const Case cases[] = {
        {"export", false, true,
         {"Rich Text Outline", "Plain Text Outline", "OPML", "Text", "Rich Text Format", "Word Document"}},
        {"save as of a plain document", false, false, {"Plain Text Outline", "OPML"}},
        {"save as of a rich document", true, false, {"Rich Text Outline"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = newDocument(c.rich);
        Formats shown;
        // Cancelled, so only the panel's controls are read and no file is written.
        modals.answerPanel(platform::ui::ModalResponseCancel, [&](QDialog *dialog) { shown = formatsOf(dialog); });
        if (c.exporting)
            doc->saveDocumentTo();
        else
            doc->saveDocumentAs();
        EXPECT_EQ(shown.rows.join(" | ").toStdString(), c.rows.join(" | ").toStdString());
        EXPECT_FALSE(shown.dialogListShown) << "one format control, not two that mirror each other";
    }
}

// The panel asks about replacing the name it returns; a name that changes after it (the
// format's extension put in or added) is asked about before a file of that name is written
// over, and Cancel brings the panel back.
TEST_F(SavePanelChoicesTest, ANameChangedAfterThePanelIsAskedAboutBeforeAFileIsReplaced)
{
    struct Case {
        const char *what;
        bool exporting;         // Save To, else Save As
        const char *existing;   // in the folder before, holding "old"
        const char *typed;
        const char *useAnswer;  // the extension question's answer; nullptr: not asked
        const char *replaceAnswer; // the replace question's answer; nullptr: not asked
        const char *typedAgain; // in the panel shown again after Cancel
        const char *written;    // the file that holds the document
        const char *files;      // the folder afterwards
        const char *link = nullptr; // a link to nothing of this name in the folder before
    };
    // A name checked by the panel can differ from the name written. For "trip.plovo" over an
    // existing trip.rlovo, the extension question comes first and then the replace question;
    // Cancel brings the panel back, "trip 2" is written as trip 2.rlovo and the old trip.rlovo
    // keeps "old". A link named trip.rlovo that points to nothing also counts as a name that is
    // taken.
    const Case cases[] = {
        {"another format's extension, over a file, Cancel", false, "trip.rlovo", "trip.plovo", "Use .rlovo", "Cancel",
         "trip 2", "trip 2.rlovo", "trip 2.rlovo trip.rlovo"},
        {"another format's extension, over a file, Replace", false, "trip.rlovo", "trip.plovo", "Use .rlovo",
         "Replace", nullptr, "trip.rlovo", "trip.rlovo"},
        {"an extension no format has, over a file, Cancel", false, "trip.2024.rlovo", "trip.2024", nullptr, "Cancel",
         "trip.2025", "trip.2025.rlovo", "trip.2024.rlovo trip.2025.rlovo"},
        {"a name ending in a dot takes the extension after it", false, nullptr, "Draft 2.", nullptr, nullptr, nullptr,
         "Draft 2.rlovo", "Draft 2.rlovo"},
        {"a name ending in a dot, over a file, Replace", false, "Draft 2.rlovo", "Draft 2.", nullptr, "Replace",
         nullptr, "Draft 2.rlovo", "Draft 2.rlovo"},
        {"the name the question promised and nothing else", false, nullptr, "Trip v1.2.plovo", "Use .rlovo", nullptr,
         nullptr, "Trip v1.2.rlovo", "Trip v1.2.rlovo"},
        {"the name the panel answered, over a file, is asked about once", false, "trip.rlovo", "trip", nullptr,
         "Replace", nullptr, "trip.rlovo", "trip.rlovo"},
        {"a file of the name typed that is not written is not asked about", false, "trip.plovo", "trip.plovo",
         "Use .rlovo", nullptr, nullptr, "trip.rlovo", "trip.plovo trip.rlovo"},
        {"another format's extension, over a link to nothing, Cancel", false, nullptr, "trip.plovo", "Use .rlovo",
         "Cancel", "trip 2", "trip 2.rlovo", "trip 2.rlovo", "trip.rlovo"},
        {"export: another format's extension, over a file, Cancel", true, "trip.rlovo", "trip.pdf", "Use .rlovo",
         "Cancel", "trip 2", "trip 2.rlovo", "trip 2.rlovo trip.rlovo"},
        {"export: an extension no format has, over a file, Replace", true, "trip.2024.rlovo", "trip.2024", nullptr,
         "Replace", nullptr, "trip.2024.rlovo", "trip.2024.rlovo"},
        {"export: over a link to nothing, Cancel", true, nullptr, "trip.pdf", "Use .rlovo", "Cancel", "trip 2",
         "trip 2.rlovo", "trip 2.rlovo", "trip.rlovo"},
        {"export: a name ending in a dot", true, nullptr, "Draft 2.", nullptr, nullptr, nullptr, "Draft 2.rlovo",
         "Draft 2.rlovo"},
        {"export: the name the question promised and nothing else", true, nullptr, "Trip v1.2.pdf", "Use .rlovo",
         nullptr, nullptr, "Trip v1.2.rlovo", "Trip v1.2.rlovo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Sets up the folder for the case's existing file, or none when it is null; that file's
        // contents are later expected to still be "old".
        lovotest::holdOnly(dir.path(), c.existing);
        // Makes a link whose target is the relative name elsewhere.rlovo, which does not exist, so
        // the name is taken by a link to nothing.
        if (c.link)
            ASSERT_TRUE(QFile::link("elsewhere.rlovo", path(QString::fromUtf8(c.link))));
        auto doc = newDocument(true);
        lovotest::ScriptedModals modals; // each case's questions its own
        bool panelAsksNothing = false;
        modals.answerPanel(platform::ui::ModalResponseOK, [&](QDialog *dialog) {
            auto *panel = qobject_cast<QFileDialog *>(dialog);
            // The panel must not confirm overwriting itself, since the name it checks may not be
            // the one written; the document asks once the final name is known.
            panelAsksNothing = panel->testOption(QFileDialog::DontConfirmOverwrite);
            panel->setDirectory(dir.path());
            // setName rather than typeName, so a file already named like the typed name (as in the
            // trip.plovo case) is not left selected and returned by the panel.
            setName(dialog, QString::fromUtf8(c.typed));
        });
        if (c.useAnswer)
            modals.answerAlertWithButton(QString::fromUtf8(c.useAnswer));
        if (c.replaceAnswer)
            modals.answerAlertWithButton(QString::fromUtf8(c.replaceAnswer));
        if (c.typedAgain)
            modals.answerPanel(platform::ui::ModalResponseOK,
                               [&](QDialog *dialog) { setName(dialog, QString::fromUtf8(c.typedAgain)); });
        ASSERT_TRUE(c.exporting ? doc->saveDocumentTo() : doc->saveDocumentAs());
        EXPECT_EQ(modals.unusedAnswers(), 0u) << "every question scripted was asked";
        EXPECT_TRUE(panelAsksNothing) << "the panel asks about the name typed, which may not be the one written";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString(), c.files);
        // Every case saves a rich document, so the file written must begin with the same leading
        // bytes whichever path led to it.
        EXPECT_TRUE(contents(path(QString::fromUtf8(c.written))).startsWith("bplist00"));
        if (c.link) {
            EXPECT_EQ(QFileInfo(path(QString::fromUtf8(c.link))).symLinkTarget(), path("elsewhere.rlovo"))
                << "the link is as it was";
            QFile::remove(path(QString::fromUtf8(c.link)));
        }
        // An existing file that differs from the one written must be untouched.
        if (c.existing && std::string(c.existing) != c.written) {
            EXPECT_EQ(contents(path(QString::fromUtf8(c.existing))), "old") << "the file asked about is as it was";
        }
        // Save As moves the document to the written file; export leaves the document without a
        // file, so its URL's local path is empty.
        EXPECT_EQ(doc->fileURL().toLocalFile().toStdString(),
                  c.exporting ? "" : path(QString::fromUtf8(c.written)).toStdString());
        const auto alerts = modals.alerts();
        // One alert per scripted answer: the extension question and the replace question each
        // count once.
        EXPECT_EQ(alerts.size(), std::size_t(c.useAnswer ? 1 : 0) + (c.replaceAnswer ? 1 : 0));
        // When the extension question leads straight to a write, it must name the final file, such
        // as Trip v1.2.rlovo.
        if (c.useAnswer && !c.typedAgain && !alerts.empty()) {
            const QString said = alerts[0].messageText + QLatin1Char(' ') + alerts[0].informativeText;
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.written))) << "the name promised: " << said.toStdString();
        }
        // The replace question comes last, names the link or the existing file, and offers Cancel
        // before Replace.
        if (c.replaceAnswer && !alerts.empty()) {
            const auto &asked = alerts.back();
            EXPECT_TRUE(asked.messageText.contains(QString::fromUtf8(c.link ? c.link : c.existing)))
                << asked.messageText.toStdString();
            EXPECT_EQ(asked.buttons.join(' ').toStdString(), "Cancel Replace");
        }
    }
}

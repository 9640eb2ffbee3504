// Page Setup with its accessory, the print panel's range, copies and file,
// and the print commands of the File menu.
#include "app/WLDocument.h"
#include "tests/app/PdfFiles.h"
#include "app/WLOutlineViewControllers.h"
#include "app/WLPageLayoutAccessoryViewController.h"
#include "app/WLPageLayoutPanel.h"

#include "editing/QNTreeViewController.h"
#include "editing/WLFieldEditorTextView.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNPrintableTableView.h"
#include "outlineview/QNPrintableView.h"
#include "outlineview/QNPrintableViewManager.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Log.h"
#include "platform/print/PrintInfo.h"
#include "platform/print/PrintOperation.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Beep.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowResources.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

using platform::Error;
using platform::ui::ModalResponseCancel;
using platform::ui::ModalResponseOK;
using Key = WLPageLayoutAccessoryViewController;

using PanelAnswer = lovotest::SavePanelAnswer;
using lovotest::contents;
using lovotest::pageObjects;

struct Alerts : platform::DocumentAlertPresenter {
    std::vector<Error> errors;
    CloseChoice askToSaveChanges(const QString &) override { return CloseChoice::Cancel; }
    bool askToOverwriteChangedFile(const QString &) override { return false; }
    void presentError(const Error &error) override { errors.push_back(error); }
};

// What a printer was given.
struct PrinterRecord {
    // The name the sink reports, which the failure alert is expected to contain.
    QString name;
    QSizeF paper;
    // The copies the operation itself carries, kept apart from the printer's own copy count below.
    int operationCopies = 0;
    int printerCopies = 0;
    // The page numbers the operation printed, counted from 1, in the order printed, so uncollated
    // copies repeat each page before moving on.
    QList<qint64> pages;
    // One rendered image per printed page, in the same order as the page numbers, so a range can
    // be compared page by page with a whole print.
    QList<QImage> images;
    // Whether the outline was measured to its end for the job.
    bool measuredWhole = false;
};

// Each print runs the operation to images and appends one PrinterRecord to a vector the fixture
// owns; the constructor flags decide whether the printer claims to make copies and whether the job
// reports failure.
class RecordingSink final : public WLDocument::PrinterSink {
public:
    // Both references must outlive the sink; the fixture's factory passes its own records vector
    // and the QPrinter the document hands it.
    RecordingSink(QPrinter &printer, std::vector<PrinterRecord> &records, bool copies, bool fails)
        : m_printer(printer), m_records(records), m_copies(copies), m_fails(fails)
    {
    }
    // A fixed name, so the alert for a failed job can be checked for it.
    QString printerName() const override { return QStringLiteral("Office Laser"); }
    // When true the document is expected to print each page once and leave the copies to the
    // printer's copy count.
    bool supportsMultipleCopies() const override { return m_copies; }
    // The operation is run before anything is recorded, so the printed pages and the measured
    // state describe the finished run; a failing sink still records, then returns false.
    bool print(platform::PrintOperation &operation) override
    {
        const QList<QImage> images = operation.runWithImages();
        m_records.push_back({printerName(), operation.printInfo().paperSize(), operation.copies(),
                             m_printer.copyCount(), operation.printedPages(), images, measuredWhole(operation)});
        return !m_fails;
    }

private:
    // True only when the operation's view is a QNPrintableView with a view that has no queued
    // items left; any other view, or none, counts as not measured.
    static bool measuredWhole(platform::PrintOperation &operation)
    {
        const auto *printable = dynamic_cast<QNPrintableView *>(&operation.view());
        return printable && printable->view() && !printable->view()->hasQueuedItems();
    }

    // Read only at print time, for the copy count the print panel left on it.
    QPrinter &m_printer;
    std::vector<PrinterRecord> &m_records;
    bool m_copies;
    bool m_fails;
};

// Looks a child up by object name; a null dialog or a missing child gives null and records a test
// failure, but the caller still receives null and must check it.
template <class T>
T *control(QWidget *dialog, const QString &name)
{
    T *widget = dialog ? dialog->findChild<T *>(name) : nullptr;
    EXPECT_TRUE(widget) << name.toStdString();
    return widget;
}

// Setting text on a QLineEdit does not emit editingFinished, so the signal is sent by hand for the
// panel to take or refuse the value as if the user had left the field.
void type(QWidget *dialog, const QString &field, const QString &text)
{
    if (auto *edit = control<QLineEdit>(dialog, field)) {
        edit->setText(text);
        emit edit->editingFinished();
    }
}

// setCurrentIndex emits currentIndexChanged but never activated, which Qt sends only for a user's
// choice, so activated is emitted here to reach the panel's handlers.
void choose(QWidget *dialog, const QString &popUp, int index)
{
    if (auto *box = control<QComboBox>(dialog, popUp)) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
}

// Finds the paper by its Qt name in the pop-up; -1 means no such entry or no pop-up, and choosing
// -1 leaves the pop-up with no selection.
int paperIndex(QWidget *dialog, QPageSize::PageSizeId id)
{
    auto *box = control<QComboBox>(dialog, QStringLiteral("paperSizePopUp"));
    return box ? box->findText(QPageSize::name(id)) : -1;
}

// Whether any pixel is darker than the paper, and how many.
int inkPixels(const QImage &image)
{
    // A pixel counts as ink when its gray level, from 0 to 255, is below 160; every pixel of the
    // image is visited.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                ++count;
    return count;
}

// Each test builds its own document through open, answers panels with a ScriptedModalPresenter,
// drives delayed work with flush, and records printer jobs through installSink.
class DocumentPageSetupTest : public ::testing::Test {
protected:
    // Preference defaults go in before any document reads them, and save panels and alerts are
    // routed to the fixture so no real panel or alert appears.
    void SetUp() override
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        platform::Document::setSavePanelPresenter(&panel);
        platform::Document::setAlertPresenter(&alerts);
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
    }
    // The order matters: the document goes first, then its pending messages and deferred deletions
    // are run while the hooks they may use still exist, and only then are the factories and
    // presenters cleared for the next test.
    void TearDown() override
    {
        doc.reset();
        // Delayed messages posted by the document, such as the accessory's late update, run here
        // rather than in the next test.
        flush();
        // Panels ended with deleteLater are destroyed now, so none outlive the fixture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WLWidgetController::setControllerFactory(nullptr);
        platform::ui::Window::setFieldEditorFactory({});
        platform::Document::setSavePanelPresenter(nullptr);
        platform::Document::setAlertPresenter(nullptr);
        WLDocument::setPrintOperationObserver(nullptr);
        WLDocument::setPrinterSinkFactory(nullptr);
        platform::Document::setWriteFaults(nullptr);
        // Registers the accessory's view builder again, because one test removes it and the
        // registry outlives the fixture.
        WLPageLayoutAccessoryViewController::registerViewResource();
    }
    // Runs due messages until a pass runs none, at most 20 passes, so work that keeps posting more
    // work cannot hold the test forever.
    void flush()
    {
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
    }
    // Replaces any earlier document, which the unique pointer destroys, with one whose outline is
    // built from the shape text.
    WLDocument &open(const std::string &shape, bool withWindow = false)
    {
        doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(doc->dataSource()->rootItem(), shape);
        // The type change is made with undo registration off, so it leaves no undo action behind
        // and the new document starts unedited.
        doc->undoManager()->disableUndoRegistration();
        doc->setIsDocumentRichText(false, WLDocument::PlainNativeType);
        doc->undoManager()->enableUndoRegistration();
        if (withWindow) {
            doc->makeWindowControllers();
            main = doc->windowController();
            // Selects view 1 before showing, and reloads so the outline's rows are in the view
            // when a test edits or prints.
            main->setSelectedView(1);
            main->showWindow();
            main->reloadData();
        }
        return *doc;
    }
    // Gives count sibling items named Item0 upwards, each followed by a space; many(3) gives
    // "Item0 Item1 Item2 ".
    std::string many(int count) const
    {
        std::string shape;
        for (int i = 0; i < count; ++i)
            shape += "Item" + std::to_string(i) + " ";
        return shape;
    }
    // Files live in the temporary directory, which QTemporaryDir removes with the fixture.
    QString path(const QString &name) const { return dir.filePath(name); }
    WLPageLayoutAccessoryViewController &accessory() { return doc->pageLayoutAccessoryController(); }
    // A key that was never stored gives an invalid QVariant, whose string is empty, so "" means
    // the panel applied nothing.
    QString setting(const char *key) const { return doc->printSettings().value(QString::fromLatin1(key)).toString(); }
    // Every sink the document asks for appends to the fixture's records; a later call replaces the
    // factory and its flags.
    std::vector<PrinterRecord> &installSink(bool copies = false, bool fails = false)
    {
        WLDocument::setPrinterSinkFactory([this, copies, fails](QPrinter &printer) {
            return std::make_unique<RecordingSink>(printer, records, copies, fails);
        });
        return records;
    }

    // Delayed messages wait here until flush runs them, which is how tests see values that arrive
    // one pass later.
    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
    // Answers the document's save panels; a test sets its path to choose the file written.
    PanelAnswer panel;
    Alerts alerts;
    std::unique_ptr<WLDocument> doc;
    // Not owned; set only when a document is opened with a window.
    WLWindowController *main = nullptr;
    std::vector<PrinterRecord> records;
};

} // namespace

// OK applies the panel and the accessory (the accessory one run-loop pass
// later) and marks the document edited; Cancel changes nothing and shows the
// applied values again.
TEST_F(DocumentPageSetupTest, OKAppliesEverythingSetInThePanelAndCancelRestoresValuesAndControls)
{
    // The same edits are made twice, answered once with OK and once with Cancel, each time on a
    // fresh document from open.
    for (const int response : {ModalResponseOK, ModalResponseCancel}) {
        const bool ok = response == ModalResponseOK;
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        open("Alpha(Beta) Gamma");
        platform::ui::ScriptedModalPresenter presenter;
        QPointer<QDialog> shown;
        // The script runs with the dialog before the presenter answers with the response, and
        // keeps a guarded pointer to see when the dialog is deleted.
        presenter.answerPanel(response, [&](QDialog *dialog) {
            shown = dialog;
            // A5 is found by name so the test does not depend on where it sits in the list.
            choose(dialog, QStringLiteral("paperSizePopUp"), paperIndex(dialog, QPageSize::A5));
            // Index 1 is landscape, as the orientation check below shows.
            choose(dialog, QStringLiteral("orientationPopUp"), 1);
            control<QSpinBox>(dialog, QStringLiteral("scaleField"))->setValue(50);
            type(dialog, QStringLiteral("leftMarginField"), QStringLiteral("2.5"));
            type(dialog, QStringLiteral("topMarginField"), QStringLiteral("0.5"));
            choose(dialog, QStringLiteral("treeViewOptionPopUp"), 0);
            choose(dialog, QStringLiteral("colorOptionPopUp"), 1);
            control<QCheckBox>(dialog, QStringLiteral("printHeaderFooterDateAndTimeCheckBox"))->setChecked(false);
        });
        doc->runPageLayout();
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.shown()[0].objectName, "pageLayoutPanel");
        EXPECT_EQ(doc->isDocumentEdited(), ok);
        // The size is stored as width then height in points; A5 is 420 by 595, and landscape puts
        // the longer side first.
        EXPECT_EQ(setting("printPaperSize"), ok ? "{595, 420}" : "");
        // A scale of 50 percent is stored as the factor 0.5.
        EXPECT_EQ(setting("printScalingFactor"), ok ? "0.5" : "");
        EXPECT_EQ(doc->printInfo().orientation(),
                  ok ? platform::PrintInfo::Orientation::Landscape : platform::PrintInfo::Orientation::Portrait);
        EXPECT_EQ(accessory().leftMargin(), "1.27") << "the accessory's values wait one pass";
        flush();
        EXPECT_EQ(accessory().leftMargin(), ok ? "2.5" : "1.27");
        EXPECT_EQ(accessory().topMargin(), ok ? "0.5" : "1.27");
        // Option 2 is the tree option a new document starts with, which Cancel keeps.
        EXPECT_EQ(accessory().treeViewOption(), ok ? 0 : 2);
        EXPECT_EQ(accessory().colorOption(), ok ? 1 : 0);
        EXPECT_EQ(accessory().printHeaderFooterDateAndTime(), !ok);
        // The page-number box was left alone, so it stays on whichever button ends the panel.
        EXPECT_TRUE(accessory().printHeaderFooterPageNumber());
        EXPECT_FALSE(accessory().accepted());
        // QPointer turns null when the dialog is deleted; deletion is deferred, so the ended panel
        // can still be read here.
        ASSERT_TRUE(shown) << "still there until deferred deletion";
        // After OK the controls show what was applied; after Cancel they show the old values
        // again, not what was typed.
        EXPECT_EQ(control<QLineEdit>(shown, QStringLiteral("leftMarginField"))->text(), ok ? "2.5" : "1.27");
        EXPECT_EQ(control<QComboBox>(shown, QStringLiteral("treeViewOptionPopUp"))->currentIndex(), ok ? 0 : 2);
        EXPECT_EQ(control<QCheckBox>(shown, QStringLiteral("printHeaderFooterDateAndTimeCheckBox"))->isChecked(), !ok);
        // Running deferred deletions now destroys the ended panel.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(shown) << "the panel goes once it has ended";
    }
}

// A margin field takes what the document would keep, as typed; anything else
// gives way to the value it would have replaced.
TEST_F(DocumentPageSetupTest, MarginFieldsTakeOnlyWhatTheDocumentKeeps)
{
    // Each typed text with what the field and the accessory should show afterwards: "1e400"
    // overflows a double to infinity and is refused like "inf", an empty field and a negative
    // number are refused, while zero and a value with its unit are kept exactly as typed.
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {{"abc", "1.27"}, {"inf", "1.27"}, {"nan", "1.27"}, {"-3", "1.27"}, {"", "1.27"},
                 {"2.5 cm", "2.5 cm"}, {"0", "0"}, {"1e400", "1.27"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        open("A");
        platform::ui::ScriptedModalPresenter presenter;
        QString shownAfterTyping;
        presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
            type(dialog, QStringLiteral("rightMarginField"), QString::fromLatin1(c.typed));
            // Read straight after editing finishes, before OK, so it shows whether the field
            // itself gave way.
            shownAfterTyping = control<QLineEdit>(dialog, QStringLiteral("rightMarginField"))->text();
        });
        doc->runPageLayout();
        // The accessory's value arrives one pass after the panel ends.
        flush();
        EXPECT_EQ(shownAfterTyping, c.kept);
        EXPECT_EQ(accessory().rightMargin(), c.kept);
    }
}

// The panel will not end with OK while the margins leave no room on the
// paper chosen, and says why; nothing is applied.
TEST_F(DocumentPageSetupTest, OKIsRefusedWhileTheMarginsLeaveNoRoomOnThePaper)
{
    open("A B");
    platform::ui::ScriptedModalPresenter presenter;
    bool finished = true;
    QString reason;
    presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
        // Left and right margins of 6 cm add up to 12 cm, more than the 10.5 cm width, so no room
        // is left.
        choose(dialog, QStringLiteral("paperSizePopUp"), paperIndex(dialog, QPageSize::A6)); // 10.5 cm wide
        type(dialog, QStringLiteral("leftMarginField"), QStringLiteral("6"));
        type(dialog, QStringLiteral("rightMarginField"), QStringLiteral("6"));
        // -1 is neither Accepted nor Rejected, so the check below sees only a result that the
        // click sets.
        dialog->setResult(-1);
        // An empty name matches any object name, so this finds the dialog's first button box.
        control<QDialogButtonBox>(dialog, QString())->button(QDialogButtonBox::Ok)->click();
        finished = dialog->result() == QDialog::Accepted;
        auto *note = control<QLabel>(dialog, QStringLiteral("roomNote"));
        // The note's text counts only when it is visible, so a hidden note gives an empty reason.
        reason = note && note->isVisibleTo(dialog) ? note->text() : QString();
    });
    doc->runPageLayout();
    flush();
    EXPECT_FALSE(finished);
    EXPECT_TRUE(reason.contains(QStringLiteral("no room"))) << reason.toStdString();
    EXPECT_FALSE(doc->isDocumentEdited());
    // An empty value means the paper size was never stored.
    EXPECT_EQ(setting("printPaperSize"), "");
    EXPECT_EQ(accessory().leftMargin(), "1.27");
}

// The scale applies to a tree view laid out as it is (and to the list view);
// fitted to the paper, the fitted scale replaces it and the panel says so.
TEST_F(DocumentPageSetupTest, TheScaleAppliesAsLaidOutAndGivesWayToFitting)
{
    // The scaling each print used and the ink on its first page, kept per tree option.
    struct Printed {
        double scaling = 0;
        int ink = 0;
    };
    std::map<int, Printed> printed;
    // Option 0 lays the tree out as it is; option 2, the starting option, fits it to the paper.
    for (const int option : {0, 2}) {
        SCOPED_TRACE(option);
        open("Alpha(Beta(Gamma)) Delta Epsilon");
        platform::ui::ScriptedModalPresenter presenter;
        bool enabledAtFirst = true, enabledAfter = false, noteAfter = true;
        presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
            // Read before any change, while the new document's starting option is in force.
            enabledAtFirst = control<QSpinBox>(dialog, QStringLiteral("scaleField"))->isEnabled();
            control<QSpinBox>(dialog, QStringLiteral("scaleField"))->setValue(50);
            choose(dialog, QStringLiteral("treeViewOptionPopUp"), option);
            // The header and footer are never scaled: only the outline is compared.
            control<QCheckBox>(dialog, QStringLiteral("printHeaderFooterCheckBox"))->setChecked(false);
            enabledAfter = control<QSpinBox>(dialog, QStringLiteral("scaleField"))->isEnabled();
            noteAfter = control<QLabel>(dialog, QStringLiteral("scaleNote"))->isVisibleTo(dialog);
        });
        doc->runPageLayout();
        flush();
        EXPECT_FALSE(enabledAtFirst) << "a new document fits the width";
        EXPECT_EQ(enabledAfter, option == 0);
        EXPECT_EQ(noteAfter, option != 0);
        // The observer sees the operation of the PDF save below and runs it itself to get the
        // pages as images.
        WLDocument::setPrintOperationObserver([&](platform::PrintOperation &operation) {
            printed[option].scaling = operation.printInfo().scalingFactor();
            const QList<QImage> pages = operation.runWithImages();
            if (!pages.isEmpty()) {
                printed[option].ink = inkPixels(pages.first());
                // The first page is saved to the system's temporary folder, named by option, so it
                // can be looked at after a run.
                pages.first().save(QDir::temp().filePath(QStringLiteral("lovo-scale-option%1.png").arg(option)));
            }
        });
        // The save panel answers with this file, one per option.
        panel.path = path(QStringLiteral("scale%1.pdf").arg(option));
        ASSERT_TRUE(doc->saveDocumentAsPDFTo());
    }
    EXPECT_DOUBLE_EQ(printed[0].scaling, 0.5);
    // The fitted factor wins over the 50 percent typed, and for this narrow outline it stays at 1.
    EXPECT_DOUBLE_EQ(printed[2].scaling, 1) << "a narrow outline is never enlarged";
    // Half the scale in each direction leaves about a quarter of the area, so the ink should be
    // well under half.
    EXPECT_LT(printed[0].ink * 2, printed[2].ink) << "half the scale, a quarter of the ink";
}

// Without the accessory's builder the panel still serves paper, orientation
// and scale, and says in the log what is missing.
TEST_F(DocumentPageSetupTest, AMissingAccessoryBuilderGivesThePanelWithoutIt)
{
    open("A");
    // The accessory controller is asked for while the builder is still registered; TearDown
    // registers the builder again afterwards.
    accessory();
    platform::ui::WindowResources::removeBuilder(WLPageLayoutAccessoryViewController::ViewResource);
    platform::LogCapture log;
    platform::ui::ScriptedModalPresenter presenter;
    bool hasAccessory = true;
    presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
        // The panel is expected to be a WLPageLayoutPanel; its accessory view is null when the
        // builder is gone.
        hasAccessory = dynamic_cast<WLPageLayoutPanel *>(dialog)->accessoryView() != nullptr;
        choose(dialog, QStringLiteral("orientationPopUp"), 1);
    });
    doc->runPageLayout();
    flush();
    EXPECT_FALSE(hasAccessory);
    // The log is expected to name the view resource that could not be loaded.
    EXPECT_TRUE(log.contains(QStringLiteral("pageLayoutAccessory.nib NOT loaded"))) << log.messages().join('\n').toStdString();
    EXPECT_EQ(doc->printInfo().orientation(), platform::PrintInfo::Orientation::Landscape);
    // With no accessory, the margins keep the value a new document starts with.
    EXPECT_EQ(accessory().leftMargin(), "1.27");
}

// The showing ends when the panel ends, wherever it ran: as a sheet on the
// main window, or application-modal when there is no window or the window
// already shows a sheet. A confirmed change is applied, once.
TEST_F(DocumentPageSetupTest, TheShowingEndsWhenThePanelEndsWhereverItRan)
{
    // The three places the panel can run: no window, as a sheet on the main window, or
    // application-modal because the window already shows a sheet.
    enum class Where { NoWindow, Sheet, WindowWithASheet };
    for (const Where where : {Where::NoWindow, Where::Sheet, Where::WindowWithASheet}) {
        SCOPED_TRACE(int(where));
        open("A B", where != Where::NoWindow);
        // Another sheet on the window; it goes with the window.
        QPointer<QDialog> other;
        if (where == Where::WindowWithASheet) {
            // An unrelated dialog occupies the window's sheet slot, so Page Setup cannot be a
            // sheet there.
            other = new QDialog;
            ASSERT_TRUE(platform::ui::attachSheet(other, main->window()));
        }
        platform::ui::ScriptedModalPresenter presenter;
        const auto fill = [&](QDialog *dialog) { type(dialog, QStringLiteral("leftMarginField"), QStringLiteral("3")); };
        // Only the sheet case is scripted as a sheet; the other two run as application-modal
        // panels.
        if (where == Where::Sheet)
            presenter.answerSheet(ModalResponseOK, fill);
        else
            presenter.answerPanel(ModalResponseOK, fill);
        doc->runPageLayout();
        // An application-modal panel has ended by the time runPageLayout returns, while a sheet
        // stays up until its answer is delivered on a later pass.
        EXPECT_EQ(doc->isPageLayoutShowing(), where == Where::Sheet) << "a sheet is still up until it answers";
        // Delivers the sheet's answer and the accessory's delayed values.
        flush();
        ASSERT_EQ(presenter.shown().size(), 1u);
        if (where == Where::Sheet)
            EXPECT_EQ(presenter.shown()[0].window, main->window());
        EXPECT_FALSE(doc->isPageLayoutShowing());
        EXPECT_EQ(accessory().leftMargin(), "3");
        EXPECT_TRUE(doc->isDocumentEdited());
        // Once: a later edit of the applied values is not undone by a stale end.
        accessory().setLeftMargin(QStringLiteral("4"));
        flush();
        EXPECT_EQ(accessory().leftMargin(), "4");
        // The other sheet is ended before the document and its window are destroyed.
        if (other)
            platform::ui::endSheet(other);
        // The document and its window go inside the loop, so each place starts with a new one.
        doc.reset();
    }
}

// What Page Setup sets survives saving and opening the file again.
TEST_F(DocumentPageSetupTest, EverythingSetInThePanelSurvivesSaveAndReopen)
{
    open("A B");
    platform::ui::ScriptedModalPresenter presenter;
    presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
        // Legal is chosen by name, then turned to landscape below.
        choose(dialog, QStringLiteral("paperSizePopUp"), paperIndex(dialog, QPageSize::Legal));
        choose(dialog, QStringLiteral("orientationPopUp"), 1);
        control<QSpinBox>(dialog, QStringLiteral("scaleField"))->setValue(80);
        type(dialog, QStringLiteral("topMarginField"), QStringLiteral("1"));
        type(dialog, QStringLiteral("bottomMarginField"), QStringLiteral("2"));
        type(dialog, QStringLiteral("leftMarginField"), QStringLiteral("3 cm"));
        type(dialog, QStringLiteral("rightMarginField"), QStringLiteral("0.75"));
        choose(dialog, QStringLiteral("treeViewOptionPopUp"), 1);
        choose(dialog, QStringLiteral("colorOptionPopUp"), 1);
        // All five header and footer boxes are turned off, the main box last.
        for (const char *box : {"printHeaderFooterFileNameCheckBox", "printHeaderFooterTitleCheckBox",
                                "printHeaderFooterDateAndTimeCheckBox", "printHeaderFooterPageNumberCheckBox",
                                "printHeaderFooterCheckBox"})
            control<QCheckBox>(dialog, QString::fromLatin1(box))->setChecked(false);
    });
    doc->runPageLayout();
    flush();
    // A copy of the stored settings to compare with those read back from the file.
    const QVariantMap stored = doc->printSettings();
    Error error;
    const QUrl url = QUrl::fromLocalFile(path("setup.plovo"));
    // Saves under a new name into the temporary folder; the error code is printed if it fails.
    ASSERT_TRUE(doc->saveToURL(url, WLDocument::PlainNativeType, platform::SaveOperation::SaveAs, &error)) << error.code;
    WLDocument back;
    ASSERT_TRUE(back.initWithContentsOfURL(url, WLDocument::PlainNativeType, &error)) << error.code;
    // The document read back has restoreDocumentInfo called on it before its print info and
    // accessory are checked.
    back.restoreDocumentInfo();
    EXPECT_EQ(back.printSettings(), stored);
    // Legal is 612 by 1008 points; landscape puts the longer side first.
    EXPECT_EQ(back.printInfo().paperSize(), QSizeF(1008, 612));
    // An 80 percent scale reads back as the factor 0.8.
    EXPECT_DOUBLE_EQ(back.printInfo().scalingFactor(), 0.8);
    WLPageLayoutAccessoryViewController &reread = back.pageLayoutAccessoryController();
    EXPECT_EQ(reread.topMargin(), "1");
    EXPECT_EQ(reread.bottomMargin(), "2");
    // The unit typed with the margin survives the round trip as text.
    EXPECT_EQ(reread.leftMargin(), "3 cm");
    EXPECT_EQ(reread.rightMargin(), "0.75");
    EXPECT_EQ(reread.treeViewOption(), 1);
    EXPECT_EQ(reread.colorOption(), 1);
    EXPECT_FALSE(reread.printHeaderFooter());
    EXPECT_FALSE(reread.printHeaderFooterFileName());
    EXPECT_FALSE(reread.printHeaderFooterTitle());
    EXPECT_FALSE(reread.printHeaderFooterDateAndTime());
    EXPECT_FALSE(reread.printHeaderFooterPageNumber());
}

// A file's paper that no named size matches is offered as it is, in points.
TEST_F(DocumentPageSetupTest, APaperSizeNoNameMatchesStaysCustomInPoints)
{
    open("A");
    // The size is given in the same width-then-height form the document stores, and matches no
    // named paper.
    doc->setPrintSetting(QStringLiteral("printPaperSize"), QStringLiteral("{300, 400}"));
    platform::ui::ScriptedModalPresenter presenter;
    QString shownPaper;
    presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
        shownPaper = control<QComboBox>(dialog, QStringLiteral("paperSizePopUp"))->currentText();
    });
    doc->runPageLayout();
    flush();
    // The pop-up's text should show both sides of the custom size.
    EXPECT_TRUE(shownPaper.contains(QStringLiteral("300")) && shownPaper.contains(QStringLiteral("400")))
        << shownPaper.toStdString();
    EXPECT_EQ(doc->printInfo().paperSize(), QSizeF(300, 400));
}

// The print panel offers the document's pages; only the pages chosen there
// are printed, as many times as asked, by the printer when it makes copies
// and by the job when it does not.
TEST_F(DocumentPageSetupTest, ThePrintPanelsRangeAndCopiesDecideWhatIsPrinted)
{
    // Each case gives the range chosen, the copies and collation, whether the printer makes
    // copies, and what should be printed: uncollated copies repeat each page in turn ({1, 1, 2,
    // 2}), collated copies repeat the whole range ({1, 2, 1, 2}), and a printer that makes copies
    // gets each page once.
    const struct {
        const char *name;
        int from, to; // 0: all pages
        int copies;
        bool collate;
        bool printerCopies;
        QList<qint64> pages;
        int printerCopyCount;
    } cases[] = {
        {"pages 2-3", 2, 3, 1, true, false, {2, 3}, 1},
        {"two uncollated copies", 1, 2, 2, false, false, {1, 1, 2, 2}, 2},
        {"two collated copies", 1, 2, 2, true, false, {1, 2, 1, 2}, 2},
        {"the printer makes the copies", 1, 2, 2, false, true, {1, 2}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 150 items give more than three pages, so pages 2 and 3 exist.
        open(many(150));
        // The records are a fixture member, so each case starts with none.
        records.clear();
        // The factory is installed per case because the printer's copy support differs.
        installSink(c.printerCopies);
        platform::ui::ScriptedModalPresenter presenter;
        int maxPage = 0;
        presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
            auto *printPanel = qobject_cast<QPrintDialog *>(dialog);
            ASSERT_TRUE(printPanel);
            maxPage = printPanel->maxPage();
            QPrinter *printer = printPanel->printer();
            // An empty file name sends the job to the printer rather than to a file.
            printer->setOutputFileName(QString());
            QPageRanges ranges;
            // QPageRanges ranges are inclusive, so 2 to 3 means two pages.
            ranges.addRange(c.from, c.to);
            printer->setPrintRange(QPrinter::PageRange);
            printer->setPageRanges(ranges);
            printer->setCopyCount(c.copies);
            printer->setCollateCopies(c.collate);
        });
        ASSERT_TRUE(doc->printDocument());
        EXPECT_GT(maxPage, 3) << "the range is bounded by the pages laid out";
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, "Office Laser");
        EXPECT_EQ(records[0].pages, c.pages);
        // The QPrinter keeps the copy count the panel set, whoever makes the copies.
        EXPECT_EQ(records[0].printerCopies, c.printerCopyCount);
        EXPECT_FALSE(doc->hasCurrentPrintJob());
    }
}

// The panel offers the pages of a short outline, and any page of a long one,
// which is measured only down to the last page chosen: those pages come out
// as a whole print has them, and a range past the last page is refused.
TEST_F(DocumentPageSetupTest, APrintedRangeIsMeasuredDownToItsLastPageAndDrawnAsInTheWholePrint)
{
    // A fixed clock keeps the date and time in the header, printed by default, the same in every
    // print compared below.
    platform::ManualClock clock(8e8);
    platform::Clock::setCurrent(&clock);
    // Rows of unlike heights: titles that wrap and notes shown, so that a
    // provisional layout below the range differs from the measured one.
    open(many(1000));
    // Items 3, 10, 17 and every seventh after get a long title, and items 5, 16, 27 and every
    // eleventh after get a shown note.
    int n = 0;
    for (const QNNodeRef &item : doc->dataSource()->rootItem()->children()) {
        if (n % 7 == 3)
            item->setDataForKey(QStringLiteral("Item %1 with a title long enough to wrap onto a second and a third "
                                               "line of its column on the printed page")
                                    .arg(n),
                                QStringLiteral("title"));
        if (n % 11 == 5) {
            item->setDataForKey(QStringLiteral("a note under item %1").arg(n), QStringLiteral("note"));
            item->setDataForKey(true, QStringLiteral("showNote"));
        }
        ++n;
    }
    installSink(false);
    // A range starting at 0 leaves the panel's range alone, so every page is printed; the panel's
    // highest page is passed back through maxPage.
    const auto print = [&](int from, int to, int &maxPage) {
        records.clear();
        platform::ui::ScriptedModalPresenter presenter;
        presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
            auto *printPanel = qobject_cast<QPrintDialog *>(dialog);
            ASSERT_TRUE(printPanel);
            maxPage = printPanel->maxPage();
            printPanel->printer()->setOutputFileName(QString());
            if (from > 0) {
                QPageRanges ranges;
                ranges.addRange(from, to);
                printPanel->printer()->setPrintRange(QPrinter::PageRange);
                printPanel->printer()->setPageRanges(ranges);
            }
        });
        return doc->printDocument();
    };
    int maxPage = 0;
    // The whole print gives the reference images and the page count.
    ASSERT_TRUE(print(0, 0, maxPage));
    ASSERT_EQ(records.size(), 1u);
    const QList<QImage> whole = records[0].images;
    const int last = int(whole.size());
    // With at least twice the pages measured before the panel, plus two, a range near the start
    // leaves most of the outline unmeasured.
    ASSERT_GE(last, 2 * QNPrintableViewManager::PagesMeasuredBeforePanel + 2)
        << "enough pages that the first ones leave most of the outline unmeasured";
    EXPECT_EQ(maxPage, QNPrintableViewManager::PagesOfferedForLongOutline) << "a long outline offers any page";
    EXPECT_TRUE(records[0].measuredWhole);

    // A range that ends before the last page is not measured to the end; one that reaches the last
    // page is, and pages past the end are dropped.
    const struct {
        const char *name;
        int from, to;
        QList<qint64> pages;
        bool measuredWhole;
    } cases[] = {
        {"the first pages", 1, 2, {1, 2}, false},
        {"pages from the middle", 14, 15, {14, 15}, false},
        {"the last page and past it", last, last + 9, {last}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(print(c.from, c.to, maxPage));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].pages, c.pages);
        EXPECT_EQ(records[0].measuredWhole, c.measuredWhole);
        ASSERT_EQ(records[0].images.size(), c.pages.size());
        // Page numbers count from 1, so page p is compared with image p - 1 of the whole print.
        for (qsizetype i = 0; i < c.pages.size(); ++i)
            EXPECT_TRUE(records[0].images[i] == whole[c.pages[i] - 1]) << "page " << c.pages[i];
    }

    // Past the last page: nothing is printed and the reason is given.
    alerts.errors.clear();
    // A range that starts past the last page prints nothing and fails.
    EXPECT_FALSE(print(last + 1, last + 3, maxPage));
    EXPECT_TRUE(records.empty());
    ASSERT_EQ(alerts.errors.size(), 1u);
    EXPECT_TRUE(alerts.errors[0].localizedDescription().contains(QStringLiteral("past the end")))
        << alerts.errors[0].localizedDescription().toStdString();

    // A short outline is laid out whole before the panel, which offers its pages.
    open("A B C");
    installSink(false);
    ASSERT_TRUE(print(0, 0, maxPage));
    // Three items fit on one page, so the panel offers one page.
    EXPECT_EQ(maxPage, 1);
    // The clock is removed, since it lives only as long as this test.
    platform::Clock::setCurrent(nullptr);
}

// The outline is laid out once, before the panel bounds the page range; a
// panel that leaves paper and orientation alone costs no second layout.
TEST_F(DocumentPageSetupTest, APrintJobLaysTheOutlineOutOnceWhenThePaperStays)
{
    open(many(150));
    installSink(false);
    platform::ui::ScriptedModalPresenter presenter;
    presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
        auto *printPanel = qobject_cast<QPrintDialog *>(dialog);
        ASSERT_TRUE(printPanel);
        printPanel->printer()->setOutputFileName(QString());
    });
    // The counter is static, so only the difference across this job is compared.
    const std::uint64_t before = QNPrintableViewManager::layoutsMade();
    ASSERT_TRUE(doc->printDocument());
    ASSERT_EQ(records.size(), 1u);
    // One layout means the panel's range was bounded by the layout made before it, and nothing was
    // laid out again.
    EXPECT_EQ(QNPrintableViewManager::layoutsMade() - before, 1u);
}

// Print to File writes the chosen pages through the atomic writer: a failed
// write keeps the old file and leaves no temporary behind.
TEST_F(DocumentPageSetupTest, PrintToFileIsWrittenAtomically)
{
    open(many(150));
    const QString target = path("printed.pdf");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the old file");
    }
    // A set of write faults under which the atomic write reports that the disk is full.
    const platform::AtomicWriteFaults full{200, 28, false, 0};
    // The failing round comes first, so the old file is still there to be kept; the next round
    // replaces it.
    for (const bool fault : {true, false}) {
        SCOPED_TRACE(fault ? "disk full" : "written");
        // A null pointer turns the faults off for the round that should succeed.
        platform::Document::setWriteFaults(fault ? &full : nullptr);
        platform::ui::ScriptedModalPresenter presenter;
        presenter.answerPanel(ModalResponseOK, [&](QDialog *dialog) {
            QPrinter *printer = qobject_cast<QPrintDialog *>(dialog)->printer();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(target);
            QPageRanges ranges;
            ranges.addRange(2, 3);
            printer->setPrintRange(QPrinter::PageRange);
            printer->setPageRanges(ranges);
        });
        EXPECT_EQ(doc->printDocument(), !fault);
        const QByteArray pdf = contents(target);
        if (fault) {
            EXPECT_EQ(pdf, "the old file");
            EXPECT_EQ(doc->lastPrintError().code, platform::FileWriteOutOfSpaceError);
        } else {
            EXPECT_TRUE(pdf.startsWith("%PDF-"));
            // Pages 2 and 3 give two page objects in the file written.
            EXPECT_EQ(pageObjects(pdf), 2);
        }
        // Only the target is left in the folder after either round, so no temporary file remains.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"printed.pdf"}) << "no temporary left";
    }
}

// A second job while one runs is refused with a beep.
TEST_F(DocumentPageSetupTest, ASecondJobWhileOneRunsBeepsAndFails)
{
    open("A B");
    panel.path = path("first.pdf");
    platform::ui::RecordingBeep beeps;
    platform::ui::ScopedBeep scoped(beeps);
    std::optional<bool> second;
    // The observer runs while the first job is under way, so the second save starts inside it; the
    // optional keeps that to one attempt.
    WLDocument::setPrintOperationObserver([&](platform::PrintOperation &) {
        if (!second)
            second = doc->saveDocumentAsPDFTo();
    });
    EXPECT_TRUE(doc->saveDocumentAsPDFTo());
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    // One beep, from the refused second job.
    EXPECT_EQ(beeps.count(), 1);
}

// Margins that leave no room on the paper give no pages: the job fails with
// an alert that says so, before any panel asks for more.
TEST_F(DocumentPageSetupTest, MarginsLeavingNoRoomAreNamedInTheAlert)
{
    for (const bool print : {false, true}) {
        SCOPED_TRACE(print ? "print" : "save as PDF");
        open("A B");
        // The custom paper and the top and bottom margins below are chosen so that no height is
        // left for any row.
        doc->setPrintSetting(QStringLiteral("printPaperSize"), QStringLiteral("{300, 400}"));
        accessory().setTopMargin(QStringLiteral("8"));
        accessory().setBottomMargin(QStringLiteral("8"));
        panel.path = path("none.pdf");
        // Save panel requests from earlier rounds are cleared, so the check below sees only this
        // round.
        panel.requests.clear();
        alerts.errors.clear();
        platform::ui::ScriptedModalPresenter presenter;
        // The same document state is tried once with each command.
        EXPECT_FALSE(print ? doc->printDocument() : doc->saveDocumentAsPDFTo());
        ASSERT_EQ(alerts.errors.size(), 1u);
        EXPECT_TRUE(alerts.errors[0].localizedDescription().contains(QStringLiteral("margins")))
            << alerts.errors[0].localizedDescription().toStdString();
        EXPECT_TRUE(panel.requests.empty()) << "no file is asked for";
        EXPECT_TRUE(presenter.shown().empty()) << "no print panel";
        // No file is written, not even an empty one.
        EXPECT_FALSE(QFile::exists(panel.path));
    }
}

// A printer that refuses or fails the job: success NO and an alert naming it.
TEST_F(DocumentPageSetupTest, APrinterFailureNamesThePrinter)
{
    open("A B");
    // Copies are not supported and the sink reports failure after recording the job.
    installSink(false, true);
    platform::ui::ScriptedModalPresenter presenter;
    presenter.answerPanel(ModalResponseOK, [](QDialog *dialog) {
        qobject_cast<QPrintDialog *>(dialog)->printer()->setOutputFileName(QString());
    });
    EXPECT_FALSE(doc->printDocument());
    ASSERT_EQ(alerts.errors.size(), 1u);
    // The alert should name the printer the sink reports.
    EXPECT_TRUE(alerts.errors[0].localizedDescription().contains(QStringLiteral("Office Laser")))
        << alerts.errors[0].localizedDescription().toStdString();
    EXPECT_FALSE(doc->hasCurrentPrintJob());
}

// File > Save as PDF reaches the document through its window, shows no print
// panel, and the file gets the text being typed.
TEST_F(DocumentPageSetupTest, SaveAsPDFFromTheMenuWritesTheTextBeingEdited)
{
    open("A B", true);
    // The main view is expected to be a tree view whose delegate is its controller.
    auto *view = qobject_cast<QNTreeView *>(main->mainView());
    ASSERT_TRUE(view);
    auto *controller = dynamic_cast<QNTreeViewController *>(view->delegate());
    ASSERT_TRUE(controller);
    const QNNodeRef b = doc->dataSource()->rootItem()->childAtIndex(1);
    main->selectItems({b});
    // Starts editing item B, which opens the window's field editor.
    controller->editItem(b);
    auto *editor = qobject_cast<WLFieldEditorTextView *>(main->platformWindow()->fieldEditorForObject(false, nullptr));
    ASSERT_TRUE(editor && editor->isEditing());
    // A range of length 0 at the end of the text puts the caret after the existing text.
    editor->setSelectedRange({editor->length(), 0});
    // The typed text is still in the field editor and not yet committed to the item.
    editor->insertText(QStringLiteral("xy"));

    platform::ui::ScriptedModalPresenter presenter; // nothing scripted: no panel may show
    QString printedTitle;
    // The title is read when the job runs, so "Bxy" shows the edit was committed before printing.
    WLDocument::setPrintOperationObserver([&](platform::PrintOperation &) { printedTitle = outline::name(b); });
    panel.path = path("typed.pdf");
    // The window's document is asked to act as a responder, the way a menu command reaches it.
    platform::ui::Responder *responder = main->platformWindow()->document();
    ASSERT_TRUE(responder);
    EXPECT_TRUE(responder->performAction(QStringLiteral("saveDocumentAsPDFTo:"), nullptr));
    EXPECT_EQ(printedTitle, "Bxy");
    EXPECT_TRUE(contents(path("typed.pdf")).startsWith("%PDF-"));
    EXPECT_TRUE(presenter.shown().empty());
}

// Page Setup reaches the document through its window as a sheet on it; the
// three print commands are disabled while a job runs or a sheet is up.
TEST_F(DocumentPageSetupTest, PrintCommandsReachTheDocumentAndWaitForJobsAndSheets)
{
    open("A B", true);
    platform::ui::Responder *responder = main->platformWindow()->document();
    ASSERT_TRUE(responder);
    QList<QAction *> items;
    // One menu item for each of the three print commands, named by its action.
    for (const char *action : {"printDocument:", "runPageLayout:", "saveDocumentAsPDFTo:"})
        items << platform::ui::makeMenuItem(QString::fromLatin1(action), QString::fromLatin1(action), 0, main->window());
    // Asks the responder to validate each item, in the order printDocument, runPageLayout,
    // saveDocumentAsPDFTo.
    const auto enabled = [&] {
        QList<bool> result;
        for (QAction *item : items)
            result << responder->validateMenuItem(item);
        return result;
    };
    EXPECT_EQ(enabled(), QList<bool>({true, true, true}));

    QList<bool> duringJob;
    // The observer samples the three items while the PDF job is running.
    WLDocument::setPrintOperationObserver([&](platform::PrintOperation &) { duringJob = enabled(); });
    panel.path = path("job.pdf");
    ASSERT_TRUE(responder->performAction(QStringLiteral("saveDocumentAsPDFTo:"), nullptr));
    EXPECT_EQ(duringJob, QList<bool>({false, false, false}));

    platform::ui::ScriptedModalPresenter presenter;
    // The sheet is answered with Cancel on a later pass, so it stays up until flush.
    presenter.answerSheet(ModalResponseCancel);
    ASSERT_TRUE(responder->performAction(QStringLiteral("runPageLayout:"), nullptr));
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].kind, platform::ui::ScriptedModalPresenter::Kind::Sheet);
    EXPECT_EQ(presenter.shown()[0].objectName, "pageLayoutPanel");
    EXPECT_EQ(enabled(), QList<bool>({false, false, false})) << "while the sheet is up";
    flush();
    // Once the sheet's answer is delivered, all three commands are enabled again.
    EXPECT_EQ(enabled(), QList<bool>({true, true, true}));
    // Cancel leaves the document unedited.
    EXPECT_FALSE(doc->isDocumentEdited());
}

// A new document prints with the initial options; a cancelled print panel
// prints nothing and leaves no job.
TEST_F(DocumentPageSetupTest, ANewDocumentPrintsWithTheInitialOptionsAndCancelPrintsNothing)
{
    open("A B");
    installSink();
    platform::PrintInfo info;
    // The print info is copied from the operation for the checks below.
    WLDocument::setPrintOperationObserver([&](platform::PrintOperation &operation) { info = operation.printInfo(); });
    panel.path = path("new.pdf");
    ASSERT_TRUE(doc->saveDocumentAsPDFTo());
    // A new document's margins reach the print job as 36.
    EXPECT_NEAR(info.leftMargin(), 36, 1e-9);
    EXPECT_NEAR(info.topMargin(), 36, 1e-9);
    EXPECT_EQ(accessory().treeViewOption(), 2);
    EXPECT_EQ(accessory().colorOption(), 0);
    for (const bool on : {accessory().printHeaderFooter(), accessory().printHeaderFooterFileName(),
                          accessory().printHeaderFooterTitle(), accessory().printHeaderFooterDateAndTime(),
                          accessory().printHeaderFooterPageNumber()})
        EXPECT_TRUE(on);

    platform::ui::ScriptedModalPresenter presenter;
    // The print panel is cancelled, so no sink is ever called.
    presenter.answerPanel(ModalResponseCancel);
    EXPECT_FALSE(doc->printDocument());
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(doc->hasCurrentPrintJob());
    // The cancel is kept as the last print error, with the user-cancelled code.
    EXPECT_EQ(doc->lastPrintError().code, platform::UserCancelledError);
}

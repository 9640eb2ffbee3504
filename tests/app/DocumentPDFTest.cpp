#include "app/WLAppController.h"
#include "app/WLDocumentPanels.h"
#include "app/WLDocument.h"
#include "tests/app/PdfFiles.h"
#include "app/WLPageLayoutAccessoryViewController.h"

#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNPrintableTableView.h"
#include "outlineview/QNPrintableViewManager.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Exception.h"
#include "platform/settings/DefaultsController.h"
#include "platform/ui/ModalPresenter.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"
#include "platform/print/PrintInfo.h"
#include "platform/print/PrintOperation.h"
#include "platform/settings/UserDefaults.h"
#include "tests/app/DocumentSupport.h"
#include "tests/model/OutlineShape.h"
#include "tests/support/ScriptedModals.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QCoreApplication>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::Error;

using PanelAnswer = lovotest::SavePanelAnswer;
using lovotest::contents;
using lovotest::pageObjects;

// The corners of the first page's media box.
QList<double> mediaBox(const QByteArray &pdf)
{
    // Only the first "/MediaBox" is read, so the first page's box must come first in the bytes.
    // For "/MediaBox [0 0 300 400]" the slice from box + 10 up to ']' is "[0 0 300 400"; the '['
    // becomes a space, simplified() trims the text, and split yields 0, 0, 300, 400. Without a
    // space after the key, the +10 also skips the '['.
    const qsizetype box = pdf.indexOf("/MediaBox");
    // With no media box the list is empty, so a comparison with four corners fails instead of
    // reading past the data.
    if (box < 0)
        return {};
    QList<double> corners;
    for (const QByteArray &part :
         pdf.mid(box + 10, pdf.indexOf(']', box) - box - 10).replace('[', ' ').simplified().split(' '))
        corners << part.toDouble();
    return corners;
}

// Whether any pixel in the rectangle is darker than the paper.
bool hasInk(const QImage &image, const QRect &rect)
{
    // Both bounds are inclusive because QRect::bottom() and right() are top + height - 1 and left
    // + width - 1. Rows and columns past the image are cut off, so a rectangle may reach over the
    // edge. The gray threshold here is 160.
    for (int y = rect.top(); y <= rect.bottom() && y < image.height(); ++y)
        for (int x = rect.left(); x <= rect.right() && x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                return true;
    return false;
}

// The first column from the left with ink in the rows [top, bottom).
int firstInkColumn(const QImage &image, int top, int bottom)
{
    // Scans column by column so the smallest x with ink wins. Its threshold of 128 is stricter
    // than hasInk's 160, and it returns -1 when the rows hold no ink.
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y < bottom && y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128)
                return x;
    return -1;
}

class DocumentPDFTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Seeds the shared defaults so the documents' print settings start from WLPrefDefaults'
        // values.
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        // saveDocumentAsPDFTo takes its path from panel.path instead of showing a dialog; an empty
        // path answers Cancel.
        platform::Document::setSavePanelPresenter(&panel);
    }
    void TearDown() override
    {
        // Runs due delayed messages round after round until a round runs none, capped at 20 rounds
        // so a message that keeps posting itself cannot hang the test.
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        // Objects released with deleteLater during the test are destroyed here, while the hooks
        // below are still installed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::Document::setSavePanelPresenter(nullptr);
        WLDocument::setPrintOperationObserver(nullptr);
        platform::Document::setWriteFaults(nullptr);
    }
    // The shape string goes to outline::build under the root of a fresh empty data source. The
    // plain native type is set so the document has a file type before any save.
    std::unique_ptr<WLDocument> makeDocument(const std::string &shape)
    {
        auto doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(doc->dataSource()->rootItem(), shape);
        doc->setFileType(WLDocument::PlainNativeType);
        return doc;
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Delayed messages wait here until TearDown calls runDue.
    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
    // Records every save-panel request, so the tests can count the panels shown and check the
    // types offered.
    PanelAnswer panel;
};

} // namespace

TEST_F(DocumentPDFTest, SaveAsPDFPrintsWithTheSaveDispositionIntoTheChosenFile)
{
    auto doc = makeDocument("Alpha(Beta(Gamma)) Delta");
    // The paper size is given as a "{width, height}" string in points. The rendered pages have the
    // same size in pixels, so the pixel checks below read in points.
    doc->setPrintSetting(QStringLiteral("printPaperSize"), QStringLiteral("{300, 400}"));
    // Given without an extension, the file is expected as out.pdf.
    panel.path = path("out"); // the extension follows the type
    std::vector<QImage> pages;
    QString disposition;
    qint64 pageCount = 0;
    QNPrintableViewManager *manager = nullptr;
    // The manager is taken inside the observer because it exists only while the job runs; the
    // check after the save expects it gone.
    WLDocument::setPrintOperationObserver([&](platform::PrintOperation &operation) {
        disposition = operation.printInfo().jobDisposition();
        manager = doc->currentPrintableViewManager();
        for (const QImage &image : operation.runWithImages())
            pages.push_back(image);
        pageCount = operation.pageCount();
    });

    ASSERT_TRUE(doc->saveDocumentAsPDFTo());
    EXPECT_FALSE(doc->hasCurrentPrintJob());
    EXPECT_EQ(doc->currentPrintableViewManager(), nullptr) << "the job ended";
    EXPECT_EQ(disposition, platform::PrintSaveJob);
    ASSERT_TRUE(manager) << "the outline was laid out by the print pipeline";
    ASSERT_EQ(panel.requests.size(), 1u) << "one panel for the path, no print panel";
    EXPECT_EQ(panel.requests[0].types, QStringList{WLDocument::PDFType});

    const QByteArray pdf = contents(path("out.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(mediaBox(pdf), QList<double>({0, 0, 300, 400})) << "the document's paper";
    // The PDF holds one page object per page the operation counted.
    EXPECT_EQ(pageObjects(pdf), int(pageCount));

    // The picture: three columns of the tree view between margins of
    // 1.27 cm (36 points), the header above and the footer below them.
    ASSERT_EQ(pages.size(), 1u);
    const QImage &page = pages[0];
    // Kept in the temp folder so the page can be looked at when a check fails.
    page.save(QDir::temp().filePath("lovo-g11-pdf-page.png"));
    EXPECT_EQ(page.size(), QSize(300, 400));
    // Rows 36 to 59 lie just below the top margin. The first dark column there must fall between
    // the 36-point left margin and 60.
    const int alpha = firstInkColumn(page, 36, 60);
    EXPECT_GE(alpha, 36);
    EXPECT_LT(alpha, 60);
    // Columns 0 to 29, rows 40 to 359, must stay blank.
    EXPECT_FALSE(hasInk(page, QRect(0, 40, 30, 320))) << "nothing in the left margin";
    // 228 = 300 - 2 * 36 is the width between the side margins. The header band is rows 0 to 34,
    // and the footer band below is rows 366 to 399.
    EXPECT_TRUE(hasInk(page, QRect(36, 0, 228, 35))) << "the header";
    EXPECT_TRUE(hasInk(page, QRect(36, 366, 228, 34))) << "the footer";
}

TEST_F(DocumentPDFTest, TheMainWindowsViewColumnsAndTitlesArePrinted)
{
    // Registered before makeWindowControllers, which builds the main window used below.
    WLWindow::registerResources();
    const struct {
        quint64 view;
        std::int64_t columns;
        std::vector<double> widths; // of the printed table's columns
    } cases[] = {
        // Tree view: the stored widths, 240 beyond them.
        {1, 3, {100, 60, 240}},
        // List view: one column as wide as the page between the margins.
        {0, 1, {300 - 2 * 36}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.view);
        auto doc = makeDocument("One(Two(Three)) Four");
        doc->setPrintSetting(QStringLiteral("printPaperSize"), QStringLiteral("{300, 400}"));
        doc->setPrintSetting(QStringLiteral("printTreeViewOption"), QVariant::fromValue<qulonglong>(0));
        doc->setProperties({{QStringLiteral("title"), QStringLiteral("Plans")}});
        // Expanding One and Two makes all three levels visible, so the tree view has rows at each
        // depth.
        const QNNodeRef one = doc->dataSource()->rootItem()->children().front();
        one->setIsExpanded(true);
        one->children().front()->setIsExpanded(true);
        doc->makeWindowControllers();
        WLWindowController *main = doc->windowController();
        ASSERT_TRUE(main);
        main->setupTreeViewColumnWidthes({100.0, 60.0});
        main->setupTreeViewColumnTitles({"Topic", "Detail"});
        // View 1 is the tree case and view 0 the list case, matching the expected widths in the
        // cases.
        main->setSelectedView(c.view);
        panel.path = path(QStringLiteral("view%1.pdf").arg(c.view));

        std::vector<double> widths;
        QString printTitle, printFileName;
        QImage first;
        WLDocument::setPrintOperationObserver([&](platform::PrintOperation &operation) {
            // The table is read inside the observer; after the job ends there is no printable view
            // manager.
            QNPrintableTableView *table = doc->currentPrintableViewManager()->contentView();
            const QList<QImage> images = operation.runWithImages(); // lays out for the operation's paper
            // The widths are read after runWithImages, so they reflect the layout for the
            // operation's paper and not a default layout.
            for (const auto &column : table->tableColumns())
                widths.push_back(column->width());
            printTitle = table->printTitle();
            printFileName = table->printFileName();
            if (!images.isEmpty())
                first = images.first();
        });
        ASSERT_TRUE(doc->saveDocumentAsPDFTo());
        EXPECT_EQ(std::int64_t(widths.size()), c.columns);
        EXPECT_EQ(widths, c.widths);
        EXPECT_EQ(printTitle, "Plans") << "the properties title";
        // The document was never saved, so it has no file name to print.
        EXPECT_EQ(printFileName, "") << "never saved";
        first.save(QDir::temp().filePath(QStringLiteral("lovo-g11-pdf-view%1.png").arg(c.view)));
        // The tree view prints its column titles above the outline.
        const bool titleRow = hasInk(first, QRect(40, 37, 90, 16));
        EXPECT_TRUE(titleRow);
        EXPECT_TRUE(contents(panel.path).startsWith("%PDF-"));
        doc->close();
    }
}

TEST_F(DocumentPDFTest, LongOutlinesPaginateAndEmptyOnesGiveOnePage)
{
    std::string shape;
    // 120 top-level items, one per row, are more than a single page holds; the empty shape is the
    // other case.
    for (int i = 0; i < 120; ++i)
        shape += "Item" + std::to_string(i) + " ";
    const struct {
        std::string shape;
        bool many;
    } cases[] = {{shape, true}, {"", false}};
    for (const auto &c : cases) {
        auto doc = makeDocument(c.shape);
        panel.path = path(c.many ? "long.pdf" : "empty.pdf");
        qint64 pageCount = 0;
        WLDocument::setPrintOperationObserver([&](platform::PrintOperation &operation) {
            // The images are made so that pageCount is known. An empty outline still yields one
            // page.
            operation.runWithImages();
            pageCount = operation.pageCount();
        });
        ASSERT_TRUE(doc->saveDocumentAsPDFTo());
        const QByteArray pdf = contents(panel.path);
        EXPECT_TRUE(pdf.startsWith("%PDF-"));
        EXPECT_EQ(pageObjects(pdf), int(pageCount));
        if (c.many)
            EXPECT_GT(pageCount, 1);
        else
            EXPECT_EQ(pageCount, 1);
    }
}

TEST_F(DocumentPDFTest, CancelOrAFailedWriteKeepsWhatWasThere)
{
    auto doc = makeDocument("A B C");
    // An empty path is the panel's Cancel: the save fails with UserCancelledError and leaves no
    // print job open.
    panel.path.clear();
    EXPECT_FALSE(doc->saveDocumentAsPDFTo());
    EXPECT_EQ(doc->lastPrintError().code, platform::UserCancelledError);
    EXPECT_FALSE(doc->hasCurrentPrintJob());

    const QString target = path("old.pdf");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the old file");
    }
    panel.path = target;
    // Replace answers yes so the write goes ahead and meets the injected fault. presentError
    // counts the alerts so the test can expect one per failed write.
    struct Quiet : platform::DocumentAlertPresenter {
        int errors = 0;
        CloseChoice askToSaveChanges(const QString &) override { return CloseChoice::Cancel; }
        bool askToOverwriteChangedFile(const QString &) override { return false; }
        bool askToReplaceFile(const QString &) override { return true; } // the user's Replace
        void presentError(const Error &) override { ++errors; }
    } alerts;
    platform::Document::setAlertPresenter(&alerts);
    // Each set of write faults must surface as its own error code, through lastPrintError.
    const struct {
        platform::AtomicWriteFaults faults;
        qint64 code;
    } cases[] = {
        {{200, 28, false, 0}, platform::FileWriteOutOfSpaceError},
        {{-1, 28, false, 13}, platform::FileWriteNoPermissionError},
    };
    for (const auto &c : cases) {
        platform::Document::setWriteFaults(&c.faults);
        EXPECT_FALSE(doc->saveDocumentAsPDFTo());
        EXPECT_EQ(doc->lastPrintError().code, c.code);
        // The failed write leaves the old file's bytes in place and removes its temporary file, so
        // the folder still holds only old.pdf.
        EXPECT_EQ(contents(target), "the old file");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.pdf"}) << "no temporary left";
    }
    // One presented error per case.
    EXPECT_EQ(alerts.errors, 2);
    platform::Document::setAlertPresenter(nullptr);
}

TEST_F(DocumentPDFTest, EndingAJobThatIsNotTheCurrentOneRaises)
{
    auto doc = makeDocument("A");
    int other = 0;
    try {
        // The pointer passed names a job that is not the current one; the document must throw
        // instead of ending its own job.
        doc->documentDidRunModalPrintOperation(true, &other);
        FAIL() << "no raise";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.reason(), "print operation corruption");
    }
}

TEST_F(DocumentPDFTest, PrintShowsThePrintPanelAndPrintsOnThePrinterChosenThere)
{
    auto doc = makeDocument("Alpha(Beta) Gamma");
    const QString target = path("printed.pdf");
    const struct {
        const char *name;
        int response;
        QPageLayout::Orientation orientation;
        bool printed;
    } cases[] = {
        {"portrait", platform::ui::ModalResponseOK, QPageLayout::Portrait, true},
        {"landscape", platform::ui::ModalResponseOK, QPageLayout::Landscape, true},
        {"cancel", platform::ui::ModalResponseCancel, QPageLayout::Portrait, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so the Cancel case can show that nothing was written.
        QFile::remove(target);
        platform::ui::ScriptedModalPresenter presenter;
        bool inPrintAction = false;
        // The answer runs while the print panel is open. It records whether the document reports
        // itself as in the print action at that point, then sends the panel's printer to a PDF
        // file in the case's orientation.
        presenter.answerPanel(c.response, [&](QDialog *dialog) {
            auto *printPanel = qobject_cast<QPrintDialog *>(dialog);
            ASSERT_TRUE(printPanel);
            inPrintAction = doc->isInPrintAction();
            QPrinter *printer = printPanel->printer();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(target);
            printer->setPageOrientation(c.orientation);
        });
        qint64 pageCount = 0;
        QImage firstPage;
        WLDocument::setPrintOperationObserver([&](platform::PrintOperation &operation) {
            const QList<QImage> pages = operation.runWithImages();
            pageCount = operation.pageCount();
            if (!pages.isEmpty())
                firstPage = pages.first();
        });

        EXPECT_EQ(doc->printDocument(), c.printed);
        EXPECT_TRUE(inPrintAction);
        // The in-print-action flag holds only while the panel is up and is cleared by the time
        // printDocument returns.
        EXPECT_FALSE(doc->isInPrintAction());
        EXPECT_FALSE(doc->hasCurrentPrintJob());
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.shown()[0].objectName, "printPanel");
        EXPECT_TRUE(panel.requests.empty()) << "a printer needs no save panel";
        const QByteArray pdf = contents(target);
        if (!c.printed) {
            EXPECT_TRUE(pdf.isEmpty());
            EXPECT_EQ(doc->lastPrintError().code, platform::UserCancelledError);
            continue;
        }
        EXPECT_TRUE(pdf.startsWith("%PDF-"));
        EXPECT_GE(pageCount, 1);
        EXPECT_EQ(pageObjects(pdf), int(pageCount));
        const QList<double> box = mediaBox(pdf);
        ASSERT_EQ(box.size(), 4);
        // The media box is wider than tall exactly in the landscape case, so the page comes from
        // the panel's printer and not from the document's stored paper.
        EXPECT_EQ(box[2] > box[3], c.orientation == QPageLayout::Landscape) << "the panel's paper is printed on";
        EXPECT_EQ(firstPage.width() > firstPage.height(), c.orientation == QPageLayout::Landscape)
            << "the outline is laid out for that paper";
        // The orientation chosen in the panel does not reach the document's own print info, and
        // the document stays unedited.
        EXPECT_EQ(doc->printInfo().orientation(), platform::PrintInfo::Orientation::Portrait)
            << "the panel's paper is for this job only";
        EXPECT_FALSE(doc->isDocumentEdited());
        firstPage.save(QDir::temp().filePath(QStringLiteral("lovo-g11-printed-%1.png").arg(c.name)));
    }
}

// Printed to a PDF file through the print panel's printer, the page header and
// footer stay off the sheet's edge: a PDF printer can print everywhere, so they
// are kept in the sheet inset by half of each margin, inside the margin bands.
TEST_F(DocumentPDFTest, HeaderAndFooterOfAPdfPrinterKeepOffTheSheetsEdge)
{
    auto doc = makeDocument("Alpha(Beta) Gamma");
    doc->setPrintSetting(QStringLiteral("printPaperSize"), QStringLiteral("{300, 400}"));
    QRectF bounds;
    QSizeF paper;
    QMarginsF margins;
    QImage page;
    WLDocument::setPrintOperationObserver([&](platform::PrintOperation &operation) {
        // Run on a full-page, high-resolution PDF printer. The imageable bounds are read from
        // printInfo after the run, so they reflect a device that can print to the sheet's edge.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path("observed.pdf"));
        printer.setFullPage(true);
        ASSERT_TRUE(operation.runWithPagedDevice(&printer));
        const platform::PrintInfo info = operation.printInfo();
        bounds = info.imageablePageBounds();
        paper = info.paperSize();
        margins = QMarginsF(info.leftMargin(), info.topMargin(), info.rightMargin(), info.bottomMargin());
        const QList<QImage> pages = operation.runWithImages();
        if (!pages.isEmpty())
            page = pages.first();
    });
    platform::ui::ScriptedModalPresenter presenter;
    presenter.answerPanel(platform::ui::ModalResponseOK, [&](QDialog *dialog) {
        QPrinter *printer = qobject_cast<QPrintDialog *>(dialog)->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path("printed.pdf"));
    });
    ASSERT_TRUE(doc->printDocument());
    ASSERT_FALSE(page.isNull());
    // Margins above 4 keep the half-margin bands checked below non-empty.
    ASSERT_GT(margins.top(), 4);
    ASSERT_GT(margins.bottom(), 4);
    // The origin is at the bottom left, so y is half the bottom margin. With 36 on each side on
    // 300 by 400, the bounds are (18, 18, 264, 364): half of each margin in from every edge.
    EXPECT_EQ(bounds, QRectF(margins.left() / 2, margins.bottom() / 2,
                             paper.width() - (margins.left() + margins.right()) / 2,
                             paper.height() - (margins.top() + margins.bottom()) / 2));
    const int top = int(margins.top()), bottom = int(margins.bottom());
    const int h = page.height(), w = page.width();
    // With a top margin of 36, rows 0 to 16 must be blank.
    EXPECT_FALSE(hasInk(page, QRect(0, 0, w, top / 2 - 1))) << "nothing at the sheet's top edge";
    // With a height of 400 and a bottom margin of 36, rows 383 and below must be blank.
    EXPECT_FALSE(hasInk(page, QRect(0, h - bottom / 2 + 1, w, bottom / 2))) << "nor at its bottom edge";
    // With a top margin of 36 the header must show in rows 18 to 35, the half band next to the
    // content; the footer check mirrors this at the bottom, rows 364 to 381.
    EXPECT_TRUE(hasInk(page, QRect(0, top / 2, w, top - top / 2))) << "the header, in the top margin";
    EXPECT_TRUE(hasInk(page, QRect(0, h - bottom, w, bottom - bottom / 2))) << "the footer, in the bottom margin";
}

// Save as PDF and Print to File add ".pdf" to a name without it: a file of the name written
// is asked about, Cancel brings the panel back, and a name ending in a dot takes the
// extension after it.
TEST_F(DocumentPDFTest, APdfNameChangedAfterThePanelIsAskedAboutBeforeAFileIsReplaced)
{
    // The real panels object serves as both save-panel and alert presenter, so a real QFileDialog
    // and real alerts appear, and ScriptedModals answers them.
    WLDocumentPanels panels;
    platform::Document::setSavePanelPresenter(&panels);
    platform::Document::setAlertPresenter(&panels);
    struct Case {
        const char *what;
        bool printToFile;      // through the print panel, else Save as PDF
        const char *existing;  // in the folder before, holding "old"
        const char *typed;
        const char *replaceAnswer; // nullptr: not asked
        const char *typedAgain;    // in the panel shown again after Cancel
        const char *written;
        const char *files;
        const char *link = nullptr; // a link to nothing of this name in the folder before
    };
    // In the third case the link field is "notes.txt.pdf". Typing "notes.txt" gives
    // "notes.txt.pdf", which is a link to nothing; the alert asks about it, Cancel shows the panel
    // again, and "notes" then writes notes.pdf while the link stays.
    const Case cases[] = {
        {"save as PDF, the user's file of the name typed is not asked about", false, "notes.txt", "notes.txt", nullptr,
         nullptr, "notes.txt.pdf", "notes.txt notes.txt.pdf"},
        {"save as PDF, the name typed, over a file, Replace", false, "notes.pdf", "notes.pdf", "Replace", nullptr,
         "notes.pdf", "notes.pdf"},
        {"save as PDF, over a link to nothing, Cancel", false, nullptr, "notes.txt", "Cancel", "notes", "notes.pdf",
         "notes.pdf", "notes.txt.pdf"},
        {"print to file, the name typed, which the print panel asked about", true, "fresh.pdf", "fresh.pdf", nullptr,
         nullptr, "fresh.pdf", "fresh.pdf"},
        {"save as PDF, Cancel", false, "notes.txt.pdf", "notes.txt", "Cancel", "notes", "notes.pdf",
         "notes.pdf notes.txt.pdf"},
        {"save as PDF, Replace", false, "notes.txt.pdf", "notes.txt", "Replace", nullptr, "notes.txt.pdf",
         "notes.txt.pdf"},
        {"save as PDF, a name ending in a dot", false, nullptr, "notes.", nullptr, nullptr, "notes.pdf", "notes.pdf"},
        {"print to file, Cancel", true, "notes.txt.pdf", "notes.txt", "Cancel", "fresh.pdf", "fresh.pdf",
         "fresh.pdf notes.txt.pdf"},
        {"print to file, Replace", true, "notes.txt.pdf", "notes.txt", "Replace", nullptr, "notes.txt.pdf",
         "notes.txt.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Per the Case comment, the folder is left holding only the existing file, whose contents
        // are "old".
        lovotest::holdOnly(dir.path(), c.existing);
        if (c.link)
            ASSERT_TRUE(QFile::link("elsewhere.pdf", path(QString::fromUtf8(c.link))));
        auto doc = makeDocument("Alpha Beta");
        lovotest::ScriptedModals modals;
        QString shownAgain;
        bool panelAsksNothing = true;
        // typed and again are copied into the answer because it runs when the dialog appears,
        // after answerPanel has returned.
        const auto answerPanel = [&](const char *typed, bool again) {
            modals.answerPanel(platform::ui::ModalResponseOK, [&, typed, again](QDialog *dialog) {
                const QString target = path(QString::fromUtf8(typed));
                if (auto *print = qobject_cast<QPrintDialog *>(dialog)) {
                    // On the second print panel, the name it comes back with is recorded before it
                    // is overwritten.
                    if (again)
                        shownAgain = print->printer()->outputFileName();
                    print->printer()->setOutputFormat(QPrinter::PdfFormat);
                    print->printer()->setOutputFileName(target);
                } else if (auto *save = qobject_cast<QFileDialog *>(dialog)) {
                    // Stays true only if every save panel shown was set not to confirm the
                    // overwrite itself, since the name typed is not the one written.
                    panelAsksNothing = panelAsksNothing && save->testOption(QFileDialog::DontConfirmOverwrite);
                    save->setDirectory(dir.path());
                    // The name is typed into the dialog's file name field, found by its object
                    // name, as a user would type it.
                    auto *name = save->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    ASSERT_NE(name, nullptr);
                    name->setText(QFileInfo(target).fileName());
                }
            });
        };
        // Answers are queued in the order they are asked: the panel, then the Replace alert, then
        // the panel shown again.
        answerPanel(c.typed, false);
        if (c.replaceAnswer)
            modals.answerAlertWithButton(QString::fromUtf8(c.replaceAnswer));
        if (c.typedAgain)
            answerPanel(c.typedAgain, true);
        ASSERT_TRUE(c.printToFile ? doc->printDocument() : doc->saveDocumentAsPDFTo());
        EXPECT_EQ(modals.unusedAnswers(), 0u) << "every question scripted was asked";
        EXPECT_TRUE(panelAsksNothing) << "the save panel asks about the name typed, which is not the one written";
        // Compared as the folder's file names joined by spaces.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString(), c.files);
        EXPECT_TRUE(contents(path(QString::fromUtf8(c.written))).startsWith("%PDF-"));
        if (c.link) {
            EXPECT_EQ(QFileInfo(path(QString::fromUtf8(c.link))).symLinkTarget(), path("elsewhere.pdf"))
                << "the link is as it was";
            QFile::remove(path(QString::fromUtf8(c.link)));
        }
        // A file asked about and not replaced keeps its contents.
        if (c.existing && std::string(c.existing) != c.written) {
            EXPECT_EQ(contents(path(QString::fromUtf8(c.existing))), "old") << "the file asked about is as it was";
        }
        const auto alerts = modals.alerts();
        // An alert appears only in the cases that script a Replace answer, and its text names the
        // link or the existing file.
        EXPECT_EQ(alerts.size(), c.replaceAnswer ? 1u : 0u);
        if (c.replaceAnswer && !alerts.empty()) {
            EXPECT_TRUE(alerts[0].messageText.contains(QString::fromUtf8(c.link ? c.link : c.existing)))
                << alerts[0].messageText.toStdString();
        }
        // After Cancel the print panel comes back holding the full path first typed.
        if (c.printToFile && c.typedAgain) {
            EXPECT_EQ(shownAgain.toStdString(), path(QString::fromUtf8(c.typed)).toStdString())
                << "the print panel comes back with the name typed";
        }
    }
    platform::Document::setAlertPresenter(nullptr);
}

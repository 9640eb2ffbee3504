// Printing the document and saving it as PDF.
#include "app/WLDocument.h"

#include "app/WLPageLayoutAccessoryViewController.h"
#include "app/WLPageLayoutPanel.h"
#include "model/QNExceptionController.h"
#include "outlineview/QNPrintAssistant.h"
#include "outlineview/QNPrintableTableView.h"
#include "outlineview/QNPrintableViewManager.h"
#include "outlineview/QNPrintingServices.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"
#include "platform/print/PrintInfo.h"
#include "platform/print/PrintOperation.h"
#include "platform/ui/Beep.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "windows/WLWindowController.h"

#include <QFileInfo>
#include <QIODevice>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

#include <cmath>
#include <limits>

using platform::Error;
using platform::PrintInfo;

namespace {

// The fonts and colours of the outline view shown in the main window.
class OutlineViewForPrinting final : public QNPrintOutlineViewController {
public:
    explicit OutlineViewForPrinting(const WLTextStyle &style) : m_style(style) {}
    // Only a view that reports all four; otherwise the printed cells keep their own.
    static bool isComplete(const WLTextStyle &style)
    {
        // A value counts as a font only if it converts to a non-null platform font, so a null font
        // stored in the style counts as missing.
        const auto font = [](const QVariant &value) {
            return value.canConvert<platform::Font>() && !value.value<platform::Font>().isNull();
        };
        const auto color = [](const QVariant &value) {
            return value.canConvert<platform::Color>() && !value.value<platform::Color>().isNull();
        };
        // All four values are required. If even one is missing, no outline controller is built,
        // and mainViewController returns null.
        return font(style.textFont) && font(style.noteFont) && color(style.textColor) && color(style.noteColor);
    }
    platform::Font textFont() const override { return m_style.textFont.value<platform::Font>(); }
    platform::Color textColor() const override { return m_style.textColor.value<platform::Color>(); }
    platform::Font noteFont() const override { return m_style.noteFont.value<platform::Font>(); }
    platform::Color noteColor() const override { return m_style.noteColor.value<platform::Color>(); }

private:
    WLTextStyle m_style;
};

// The main window as printing sees it. A document without a window prints
// its whole outline as the tree view shows it, under its display name.
class WindowForPrinting final : public QNPrintWindowController {
public:
    WindowForPrinting(const WLDocument &document, WLWindowController *controller)
        : m_document(document), m_controller(controller)
    {
        // An outline controller exists only when the window has a main view whose style is
        // complete. Otherwise m_outline stays empty.
        if (WLOutlineViewControlling *view = controller ? controller->mainViewController() : nullptr) {
            const WLTextStyle style = view->textStyle();
            if (OutlineViewForPrinting::isComplete(style))
                m_outline.emplace(style);
        }
    }
    std::int64_t selectedView() const override
    {
        // The window's view index is collapsed to 0 or 1. With no controller the result is 1, the
        // same as any non-zero view.
        return m_controller ? (m_controller->selectedView() == 0 ? 0 : 1) : 1;
    }
    QNNodeRef rootItem() const override
    {
        if (m_controller)
            return m_controller->rootItem();
        // With no controller and no data source, the result is a null node reference.
        return m_document.dataSource() ? m_document.dataSource()->rootItem() : QNNodeRef();
    }
    QNPrintOutlineViewController *mainViewController() const override
    {
        // const_cast is used because the interface returns a non-const pointer from a const
        // method. The object lives inside this WindowForPrinting.
        return m_outline ? const_cast<OutlineViewForPrinting *>(&*m_outline) : nullptr;
    }
    QVariantList treeViewColumnWidthesToStore() const override
    {
        return m_controller ? m_controller->treeViewColumnWidthesToStore() : QVariantList();
    }
    QVariantList treeViewColumnTitlesToStore() const override
    {
        return m_controller ? m_controller->treeViewColumnTitlesToStore() : QVariantList();
    }
    QString titleForPrint() const override
    {
        if (m_controller)
            return m_controller->titleForPrint();
        const QString title = m_document.title();
        // An empty title falls back to the document's display name.
        return title.isEmpty() ? m_document.displayName() : title;
    }
    QWidget *window() const override
    {
        // The result stays null until the controller's window is loaded.
        return m_controller && m_controller->isWindowLoaded() ? m_controller->window() : nullptr;
    }

private:
    const WLDocument &m_document;
    // Because this is a QPointer, a controller destroyed during the job becomes null, and every
    // method then falls back to the document.
    QPointer<WLWindowController> m_controller;
    std::optional<OutlineViewForPrinting> m_outline;
};

// The document as printing sees it.
class DocumentForPrinting final : public QNPrintDocument {
public:
    // Members are initialized in declaration order, so m_document is bound before m_window is
    // built from the main window controller.
    explicit DocumentForPrinting(const WLDocument &document)
        : m_document(document), m_window(document, document.windowControllerForMainWindow())
    {
    }
    QNPrintWindowController *windowControllerForMainWindow() const override
    {
        return const_cast<WindowForPrinting *>(&m_window);
    }
    QNDataSource *dataSource() const override { return m_document.dataSource(); }
    bool showCheckBox() const override { return m_document.showCheckBox(); }
    bool showNumberLabel() const override { return m_document.showNumberLabel(); }
    bool drawTextWithLabelColor() const override { return WLDocument::drawTextWithLabelColor(); }
    QList<platform::Color> copyLabelColors() const override { return m_document.copyLabelColors(); }
    std::optional<QString> title() const override
    {
        // A title is reported only when the title property holds a QString. Otherwise the result
        // is nullopt, so a missing title differs from an empty one.
        if (m_document.properties().value(QStringLiteral("title")).typeId() != QMetaType::QString)
            return std::nullopt;
        return m_document.title();
    }
    PrintInfo printInfo() const override { return m_document.printInfo(); }
    std::optional<QString> fileURL() const override
    {
        const QUrl url = m_document.fileURL();
        if (url.isEmpty())
            return std::nullopt;
        // A local file URL becomes a path, and any other URL is passed on as its string form.
        return url.isLocalFile() ? url.toLocalFile() : url.toString();
    }

private:
    const WLDocument &m_document;
    WindowForPrinting m_window;
};

// The paper and orientation chosen in the print panel, over a print info.
void applyPageLayout(PrintInfo &info, const QPageLayout &layout)
{
    // fullRectPoints is the whole oriented sheet, so landscape A4 gives 842 × 595 points. An empty
    // size leaves the info unchanged, and only the paper size is written.
    QSizeF paper = layout.fullRectPoints().size();
    if (paper.isEmpty())
        return;
    info.setPaperSize(paper);
}

// Hands what the PDF writer produces to the atomic file writer's sink.
class SinkDevice final : public QIODevice {
public:
    explicit SinkDevice(const std::function<bool(const char *, qint64)> &sink) : m_sink(sink) {}
    bool failed() const { return m_failed; }

protected:
    // The device only writes, so any read fails.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        // After the first refused write, every later write also fails. failed() then tells the
        // caller that the PDF was not taken whole, even if the writer finished.
        if (m_failed || !m_sink(data, length)) {
            m_failed = true;
            return -1;
        }
        return length;
    }

private:
    // The sink is held by reference and must outlive the device. In writePrintOperationAsPDF the
    // device lives only inside the writer lambda.
    const std::function<bool(const char *, qint64)> &m_sink;
    bool m_failed = false;
};

// The printer chosen in the print panel.
class QPrinterSink final : public WLDocument::PrinterSink {
public:
    explicit QPrinterSink(QPrinter &printer) : m_printer(printer) {}
    QString printerName() const override { return m_printer.printerName(); }
    bool supportsMultipleCopies() const override { return m_printer.supportsMultipleCopies(); }
    bool print(platform::PrintOperation &operation) override
    {
        // The print fails if the printer is invalid, if the operation cannot run on it, or if the
        // printer is left in the Error state.
        if (!m_printer.isValid() || !operation.runWithPagedDevice(&m_printer))
            return false;
        return m_printer.printerState() != QPrinter::Error;
    }

private:
    QPrinter &m_printer;
};

Error printError(const QString &description, const QString &reason)
{
    // The reason goes under the failure-reason key, which alertForError shows as the alert's
    // detail line.
    return Error{platform::CocoaErrorDomain,
                 platform::FileWriteUnknownError,
                 {{platform::LocalizedDescriptionKey, description}, {platform::LocalizedFailureReasonErrorKey, reason}}};
}

// The file a PDF is written to: a name without the extension takes it.
QString pdfPath(const QString &path)
{
    // The extension is compared case-insensitively, so "Report.PDF" is kept as it is, while
    // "Report" goes through pathWithExtension with pdf.
    return QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0
               ? path
               : platform::Document::pathWithExtension(path, QStringLiteral("pdf"));
}

Error noRoomError()
{
    return printError(QStringLiteral("The margins leave no room on the paper."),
                      QStringLiteral("Make the margins smaller or the paper larger in Page Setup."));
}

// This is 72 points per inch divided by 2.54 centimetres per inch, about 28.35 points per
// centimetre.
constexpr double PointsPerCentimetre = 72 / 2.54;

std::optional<QSizeF> parseSize(const QVariant &value)
{
    // The string must have the form "{w, h}" with optional spaces. For example, "{595, 842}" gives
    // 595 × 842.
    static const QRegularExpression form(QStringLiteral("^\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}$"));
    const auto match = form.match(value.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const QSizeF size(match.captured(1).toDouble(), match.captured(2).toDouble());
    // Infinite or NaN values and empty sizes are refused. For example, "{0, 842}" and a text that
    // reads as 0 both give nullopt.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.isEmpty())
        return std::nullopt;
    return size;
}

} // namespace

// One print job: the document as printing sees it, the options, the laid-out
// outline and, from a print panel, the printer, its paper and what to print.
class WLDocument::PrintJob {
public:
    explicit PrintJob(const WLDocument &document) : document(document) {}
    DocumentForPrinting document;
    // The assistant is shared because the printable view manager receives it in
    // initWithDocumentPrintAssistant.
    std::shared_ptr<QNPrintAssistant> assistant = std::make_shared<QNPrintAssistant>();
    std::unique_ptr<QNPrintableViewManager> manager;
    // The printer is created only by runPrintPanel or by printOnPrinter.
    std::unique_ptr<QPrinter> printer;
    // The panel changed the paper or its orientation: this job prints on that.
    bool paperFromPanel = false;
    // An empty range list means all pages.
    QPageRanges pageRanges;
    int copies = 1;
    bool collate = true;
    // Print to File: the PDF goes here, through the atomic writer.
    QString fileName;
};

// The shared defaults are overlaid with the document's stored settings. Each key is applied only
// when present, and a paper size only when it parses.
PrintInfo WLDocument::printInfo() const
{
    PrintInfo info = PrintInfo::sharedPrintInfo();
    if (const auto size = parseSize(m_printSettings.value(QStringLiteral("printPaperSize"))))
        info.setPaperSize(*size);
    // 1 means landscape, and any other stored value means portrait.
    if (m_printSettings.contains(QStringLiteral("printOrientation")))
        info.setOrientation(m_printSettings.value(QStringLiteral("printOrientation")).toInt() == 1
                                ? PrintInfo::Orientation::Landscape
                                : PrintInfo::Orientation::Portrait);
    if (m_printSettings.contains(QStringLiteral("printScalingFactor")))
        info.setScalingFactor(m_printSettings.value(QStringLiteral("printScalingFactor")).toDouble());
    return info;
}

// The values are written back in the form printInfo reads: paper as "{w, h}", orientation as 1 or
// 0, and the scaling factor as given.
void WLDocument::setPrintInfo(const PrintInfo &info)
{
    const QSizeF paper = info.paperSize();
    setPrintSetting(QStringLiteral("printPaperSize"),
                    QStringLiteral("{%1, %2}").arg(paper.width()).arg(paper.height()));
    setPrintSetting(QStringLiteral("printOrientation"),
                    QVariant::fromValue<qulonglong>(info.orientation() == PrintInfo::Orientation::Landscape ? 1 : 0));
    setPrintSetting(QStringLiteral("printScalingFactor"), info.scalingFactor());
}

// Margins are in centimetres and are converted to points before being subtracted from each side of
// the paper. An empty string means there is room. For example, on 595 points of width, margins of
// 10 cm each side leave 595 − 567 ≈ 28 points, which is enough room. Margins of 11 cm each side
// leave about −29 points, which gives the reason.
QString WLDocument::noRoomReason(QSizeF paper, double top, double bottom, double left, double right)
{
    const double width = paper.width() - (left + right) * PointsPerCentimetre;
    const double height = paper.height() - (top + bottom) * PointsPerCentimetre;
    if (width > 0 && height > 0)
        return {};
    return QStringLiteral("The margins leave no room on the paper: make them smaller or choose larger paper.");
}

void WLDocument::endEditingInMainWindow()
{
    // Clearing the first responder ends an edit in progress. If the window refuses,
    // endEditingFor(nullptr) is called instead. This only happens once the window is loaded.
    if (WLWindowController *controller = windowControllerForMainWindow())
        if (platform::ui::Window *window = controller->isWindowLoaded() ? controller->platformWindow() : nullptr)
            if (!window->makeFirstResponder(nullptr))
                window->endEditingFor(nullptr);
}

// A print command is allowed only when no job is running, no Page Setup is showing, and the main
// window, if it is loaded, has no sheet attached.
bool WLDocument::canRunPrintCommand() const
{
    if (m_currentPrintJob || m_pageLayoutShowing)
        return false;
    WLWindowController *main = windowControllerForMainWindow();
    QWidget *window = main && main->isWindowLoaded() ? main->window() : nullptr;
    return !window || !platform::ui::attachedSheet(window);
}

bool WLDocument::saveDocumentAsPDFTo()
{
    // The file gets what is being typed, as the printer would.
    endEditingInMainWindow();
    // This document class has no PDF command of its own: print, saving the job.
    return printDocumentWithSettings({{platform::PrintJobDispositionKey, platform::PrintSaveJob}}, false);
}

// m_isInPrintAction is true for the whole call. EndAction clears it on every way out, exceptions
// included.
bool WLDocument::printDocument()
{
    m_isInPrintAction = true;
    struct EndAction {
        bool &flag;
        ~EndAction() { flag = false; }
    } endAction{m_isInPrintAction};
    endEditingInMainWindow();
    return printDocumentWithSettings({}, true);
}

// This is non-null only while a job is running.
QNPrintableViewManager *WLDocument::currentPrintableViewManager() const
{
    return m_currentPrintJob ? m_currentPrintJob->manager.get() : nullptr;
}

bool WLDocument::printDocumentWithSettings(const QVariantMap &settings, bool showPrintPanel)
{
    // The last error is reset first, so a refused second job leaves it empty rather than holding
    // the earlier job's error.
    m_lastPrintError = Error();
    if (m_currentPrintJob) {
        // One job at a time: a second command while one runs is refused, audibly.
        platform::log(QStringLiteral("a print job is already running"));
        platform::ui::beep();
        return false;
    }
    // A save disposition never shows the panel, whatever showPrintPanel says.
    const bool saving = settings.value(platform::PrintJobDispositionKey).toString() == platform::PrintSaveJob;
    const bool panelShown = !saving && showPrintPanel;
    auto job = std::make_unique<PrintJob>(*this);
    job->assistant->readFromDocument(job->document);
    job->assistant->readFromPrintAccessoryController(pageLayoutAccessoryController());
    // Before the panel only the first pages are measured: the pages chosen
    // there decide how far down a long outline must be laid out.
    job->manager = QNPrintableViewManager::initWithDocumentPrintAssistant(
        job->document, job->assistant, panelShown ? QNPrintableViewManager::PagesMeasuredBeforePanel : 0);
    // The content view is attached only when the manager was created. Without a manager,
    // printOperationWithSettings returns null.
    if (job->manager)
        job->assistant->setContentView(job->manager->contentView());
    // The job must be current before printOperationWithSettings runs, because that function
    // returns null without it. The unique_ptr keeps ownership, and this pointer only marks the
    // job.
    m_currentPrintJob = job.get();
    // Whatever happens, the job ends with this call.
    struct EndJob {
        WLDocument &document;
        const PrintJob *job;
        // The pointer is cleared only if it still names this job. This covers exits, such as an
        // exception, that skip documentDidRunModalPrintOperation.
        ~EndJob()
        {
            if (document.m_currentPrintJob == job)
                document.m_currentPrintJob = nullptr;
        }
    } endJob{*this, job.get()};

    Error error;
    bool success = false;
    // Paginated before the panel: a short outline is laid out whole and bounds
    // the panel's range; a long one offers any page and is measured after.
    std::unique_ptr<platform::PrintOperation> operation = printOperationWithSettings(settings, &error);
    const qint64 pageCount = operation ? operation->pageCount() : 0;
    // Without a manager, the page count is taken as known.
    const bool countKnown = !job->manager || job->manager->isLaidOutCompletely();
    if (!operation) {
        if (!error.code)
            error = Error{platform::CocoaErrorDomain, platform::FileWriteUnknownError, {}};
    } else if (pageCount <= 0) {
        error = noRoomError();
    } else if (panelShown && !runPrintPanel(*job, countKnown ? pageCount : QNPrintableViewManager::PagesOfferedForLongOutline)) {
        // A cancelled panel becomes UserCancelledError, which is recorded but never shown.
        error = Error{platform::CocoaErrorDomain, platform::UserCancelledError, {}};
    } else {
        // Measured down to the last page chosen (all of them without a range).
        if (job->manager && panelShown)
            job->manager->setPagesToLayOut(job->pageRanges.isEmpty() ? 0 : job->pageRanges.lastPage());
        // Other paper from the panel: laid out again for it, for this job only.
        if (job->paperFromPanel) {
            // printOperationWithSettings reads paperFromPanel and builds the operation on the
            // panel's paper.
            operation = printOperationWithSettings(settings, &error);
            if (operation && operation->pageCount() <= 0) {
                operation.reset();
                error = noRoomError();
            }
        }
        // A range wholly past the last page prints nothing: said so, not
        // taken for a printer that failed.
        if (operation && !job->pageRanges.isEmpty()) {
            const qint64 pages = operation->pageCount();
            // For example, a 3-page document with the range 5–8 has a first page of 5, which is
            // greater than 3, so the job fails with "The document has 3 pages; choose pages from 1
            // to 3."
            if (pages > 0 && job->pageRanges.firstPage() > pages) {
                operation.reset();
                error = printError(QStringLiteral("The pages chosen lie past the end of the document."),
                                   pages == 1 ? QStringLiteral("The document has one page.")
                                              : QStringLiteral("The document has %1 pages; choose pages from 1 to %1.")
                                                    .arg(pages));
            }
        }
        if (operation) {
            operation->setPageRanges(job->pageRanges);
            operation->setCopies(job->copies, job->collate);
            // The observer sees the finished operation before any output.
            if (s_printOperationObserver)
                s_printOperationObserver(*operation);
            // The PDF route is taken for a save disposition or for a Print to File name.
            // Everything else goes to the printer.
            if (operation->printInfo().jobDisposition() == platform::PrintSaveJob || !job->fileName.isEmpty())
                success = writePrintOperationAsPDF(*operation, &error, job->fileName);
            else
                success = printOnPrinter(*job, *operation, &error);
        } else if (!error.code) {
            error = Error{platform::CocoaErrorDomain, platform::FileWriteUnknownError, {}};
        }
    }
    // The error is recorded even on success, when it is the empty Error.
    m_lastPrintError = error;
    // The job pointer still matches m_currentPrintJob, so the check passes and the pointer is
    // cleared.
    documentDidRunModalPrintOperation(success, job.get());
    // Errors with code 0, and cancellation, are never presented.
    if (!success && error.code != platform::UserCancelledError && error.code)
        presentError(error);
    return success;
}

bool WLDocument::runPrintPanel(PrintJob &job, qint64 pageCount)
{
    job.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter &printer = *job.printer;
    const PrintInfo info = printInfo();
    QSizeF paper = info.paperSize();
    // Landscape is inferred from a paper wider than it is tall. The size is transposed so that
    // QPageSize receives the portrait dimensions.
    const bool landscape = paper.width() > paper.height();
    if (landscape)
        paper.transpose();
    // FuzzyMatch lets a size close to a standard one take that standard size. No margins are set.
    printer.setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Point, QString(), QPageSize::FuzzyMatch),
                                      landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                                      QPageLayout::Point));
    printer.setFullPage(true);
    // The layout the printer actually took is kept, so a later change is judged against it and not
    // against the document's paper.
    const QPageLayout offered = printer.pageLayout();
    const QString jobTitle = job.manager && job.manager->contentView() ? job.manager->contentView()->printJobTitle()
                                                                        : displayName();
    printer.setDocName(jobTitle);

    // The panel carries no accessory of ours: the sizing options live in Page Setup.
    QPrintDialog panel(&printer, windowForSheet());
    panel.setObjectName(QStringLiteral("printPanel"));
    panel.setWindowTitle(QStringLiteral("Print"));
    panel.setOption(QAbstractPrintDialog::PrintSelection, false);
    panel.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    panel.setOption(QAbstractPrintDialog::PrintPageRange, true);
    panel.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    panel.setOption(QAbstractPrintDialog::PrintToFile, true);
    // setMinMax takes an int, so the page count is capped just below the int maximum.
    panel.setMinMax(1, int(std::min<qint64>(pageCount, std::numeric_limits<int>::max() - 1)));
    // The panel runs again while the user refuses to replace a typed file name, and each time the
    // typed name is put back.
    for (;;) {
        if (platform::ui::ModalPresenter::current().runModal(&panel) != platform::ui::ModalResponseOK)
            return false;
        const QString typed = printer.outputFileName();
        // The print panel asks about the name typed itself (Print to File).
        if (typed.isEmpty() || mayReplaceAfterPanel(pdfPath(typed), typed))
            break;
        // With no alert presenter, a refusal ends the panel as a cancel.
        if (!alertPresenter())
            return false;
        // Back to the panel, with the name as typed.
        printer.setOutputFileName(typed);
    }

    const QPageLayout chosen = printer.pageLayout();
    // For example, switching from portrait to landscape on the same paper still sets
    // paperFromPanel.
    job.paperFromPanel = !chosen.pageSize().isEquivalentTo(offered.pageSize()) ||
                         chosen.orientation() != offered.orientation();
    // Page ranges are kept only when a range was chosen. Otherwise they stay empty, which means
    // all pages.
    if (printer.printRange() == QPrinter::PageRange)
        job.pageRanges = printer.pageRanges();
    // At least one copy is always printed.
    job.copies = std::max(1, printer.copyCount());
    job.collate = printer.collateCopies();
    // Print to File: written by us, atomically, never by the printer's own file output.
    if (!printer.outputFileName().isEmpty()) {
        job.fileName = pdfPath(printer.outputFileName());
        // The printer's output name is cleared, so the file is written only through
        // writePrintOperationAsPDF.
        printer.setOutputFileName(QString());
    }
    return true;
}

bool WLDocument::printOnPrinter(PrintJob &job, platform::PrintOperation &operation, Error *error)
{
    // Without a panel, for example when the print panel is not shown, a printer is created with
    // its defaults.
    if (!job.printer)
        job.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    job.printer->setFullPage(true);
    if (job.printer->docName().isEmpty())
        job.printer->setDocName(operation.jobTitle());
    // The sink comes from s_printerSinkFactory when one is set, and from a QPrinterSink over the
    // job's printer otherwise.
    std::unique_ptr<PrinterSink> sink =
        s_printerSinkFactory ? s_printerSinkFactory(*job.printer) : std::make_unique<QPrinterSink>(*job.printer);
    // A printer that cannot make copies gets each page as often as asked.
    if (sink->supportsMultipleCopies())
        operation.setCopies(1, true);
    if (!sink->print(operation)) {
        // An empty printer name is shown as "(none)" in both the log and the alert.
        const QString name = sink->printerName().isEmpty() ? QStringLiteral("(none)") : sink->printerName();
        platform::log(QStringLiteral("printing failed on printer \"%1\"").arg(name));
        *error = printError(QStringLiteral("The printer \u201c%1\u201d could not print the document.").arg(name),
                            QStringLiteral("Check that the printer is connected and ready, then print again."));
        return false;
    }
    return true;
}

bool WLDocument::writePrintOperationAsPDF(platform::PrintOperation &operation, Error *error, const QString &chosenPath)
{
    // Where to: the print panel's file, the job's URL, else the save panel.
    QString path = chosenPath;
    if (path.isEmpty())
        path = QUrl(operation.printInfo().dictionary().value(platform::PrintJobSavingURLKey).toString()).toLocalFile();
    if (path.isEmpty()) {
        if (auto *panel = savePanelPresenter()) {
            platform::SavePanelRequest request;
            request.operation = platform::SaveOperation::SaveTo;
            request.types = {PDFType};
            request.type = PDFType;
            request.name = displayName() + QStringLiteral(".pdf");
            // The starting folder is taken from the document's file or from its default
            // destination, and only when that is a local file.
            const QUrl base = fileURL().isEmpty() ? m_defaultDestination : fileURL();
            if (base.isLocalFile())
                request.directory = QFileInfo(base.toLocalFile()).absolutePath();
            for (;;) {
                const platform::SavePanelAnswer answer = panel->runSavePanel(request);
                if (!answer.accepted || answer.path.isEmpty())
                    break;
                // The check uses the name with .pdf, because that is the file actually written.
                if (mayReplaceAfterPanel(pdfPath(answer.path))) {
                    path = answer.path;
                    break;
                }
                if (!alertPresenter())
                    break;
                // Back to the panel, where the user left it.
                request.directory = QFileInfo(answer.path).absolutePath();
                request.name = QFileInfo(answer.path).fileName();
            }
        }
    }
    // With no path, from a dismissed panel or a missing presenter, the result is a cancellation.
    if (path.isEmpty()) {
        *error = Error{platform::CocoaErrorDomain, platform::UserCancelledError, {}};
        return false;
    }
    // A path that already ends in .pdf, such as one from the print panel, comes through unchanged.
    path = pdfPath(path);
    return platform::writeFileAtomically(
        path,
        [&](const std::function<bool(const char *, qint64)> &sink, Error *) {
            SinkDevice device(sink);
            // The device must be open for write-only, because a QIODevice that is not open refuses
            // writes.
            device.open(QIODevice::WriteOnly);
            const bool written = operation.runWithPdfDevice(&device);
            // The write succeeds only if the PDF run succeeded and the sink took every byte.
            return written && !device.failed();
        },
        error, writeFaults());
}

std::unique_ptr<platform::PrintOperation> WLDocument::printOperationWithSettings(const QVariantMap &settings, Error *)
{
    // This needs a current job with a manager, so it only works inside printDocumentWithSettings.
    if (!m_currentPrintJob || !m_currentPrintJob->manager)
        return nullptr;
    PrintJob &job = *m_currentPrintJob;
    QNPrintableViewManager &manager = *job.manager;
    job.assistant->setContentView(manager.contentView());
    PrintInfo base = printInfo();
    // The panel's paper replaces the document's paper only when the panel changed it.
    if (job.printer && job.paperFromPanel)
        applyPageLayout(base, job.printer->pageLayout());
    PrintInfo info = job.assistant->printInfoReflectedOptions(base);
    // Each entry in settings overrides the dictionary entry with the same key, for example the
    // save disposition.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        info.dictionary().insert(it.key(), it.value());
    platform::PrintableView *view = manager.viewInPrinting();
    if (!view)
        return nullptr;
    return std::make_unique<platform::PrintOperation>(*view, info);
}

void WLDocument::documentDidRunModalPrintOperation(bool, const void *contextInfo)
{
    // A mismatched job raises an exception through QNExceptionController, after the pointer has
    // been cleared.
    const bool isCurrent = contextInfo == m_currentPrintJob;
    m_currentPrintJob = nullptr;
    if (!isCurrent)
        QNExceptionController::raiseWithString(QStringLiteral("print operation corruption"));
}

// ---- Page Setup

bool WLDocument::preparePageLayout(WLPageLayoutPanel &panel)
{
    WLPageLayoutAccessoryViewController &accessory = pageLayoutAccessoryController();
    accessory.willAddOnPageLayout();
    // Without its controls the panel still serves paper, orientation and scale.
    panel.addAccessoryView(accessory.loadView());
    WLWindowController *main = windowControllerForMainWindow();
    // The tree view counts as printed when there is no main window or when its selected view is
    // not 0.
    const bool treeViewPrinted = !main || main->selectedView() != 0;
    const auto updateScale = [&accessory, &panel, treeViewPrinted] {
        const qulonglong option = accessory.editedValueForKey(WLPageLayoutAccessoryViewController::TreeViewOptionKey)
                                      .toULongLong();
        // For example, when the tree view is printed and the option is 1, the panel's scale does
        // not apply.
        panel.setScaleApplies(!treeViewPrinted || option == 0);
    };
    updateScale();
    // The handler captures the panel by reference, and pageLayoutDidEnd removes it.
    accessory.setEditedValuesChangedHandler(updateScale);
    panel.setAcceptCheck([&accessory](const PrintInfo &info) {
        accessory.commitControls();
        const auto margin = [&accessory](const QString &key) {
            // A margin that does not parse counts as 0 centimetres.
            return WLPageLayoutAccessoryViewController::scanMargin(accessory.editedValueForKey(key)).value_or(0);
        };
        using Key = WLPageLayoutAccessoryViewController;
        return noRoomReason(info.paperSize(), margin(Key::TopMarginKey), margin(Key::BottomMarginKey),
                            margin(Key::LeftMarginKey), margin(Key::RightMarginKey));
    });
    return true;
}

bool WLDocument::shouldChangePrintInfo(const PrintInfo &)
{
    // The accessory is told that the sheet was confirmed. The change is always allowed.
    pageLayoutAccessoryController().pageLayoutSheetReturnWithOK();
    return true;
}

void WLDocument::runPageLayout()
{
    if (m_pageLayoutShowing) {
        platform::ui::beep();
        return;
    }
    endEditingInMainWindow();
    showRootWidget();
    // The panel is freed by deleteLater in pageLayoutDidEnd, or deleted right here if preparation
    // fails.
    auto *panel = new WLPageLayoutPanel(printInfo());
    if (!preparePageLayout(*panel)) {
        delete panel;
        return;
    }
    // The flag makes a second Page Setup command beep until pageLayoutDidEnd clears it.
    m_pageLayoutShowing = true;
    platform::ui::ModalPresenter &presenter = platform::ui::ModalPresenter::current();
    QWidget *window = windowForSheet();
    if (!window) {
        // No window to attach to, or one with a sheet already: application-modal.
        pageLayoutDidEnd(panel, presenter.runModal(panel));
        return;
    }
    // If the panel is destroyed before the sheet ends, the callback does nothing.
    const QPointer<WLPageLayoutPanel> guard(panel);
    presenter.beginSheet(panel, window, [this, guard](int returnCode) {
        if (guard)
            pageLayoutDidEnd(guard, returnCode);
    });
}

void WLDocument::pageLayoutDidEnd(WLPageLayoutPanel *panel, int returnCode)
{
    // The showing ends here, once, wherever the panel ran.
    m_pageLayoutShowing = false;
    WLPageLayoutAccessoryViewController &accessory = pageLayoutAccessoryController();
    accessory.commitControls();
    accessory.setEditedValuesChangedHandler({});
    const PrintInfo info = panel->printInfo();
    using Key = WLPageLayoutAccessoryViewController;
    const auto margin = [&accessory](const QString &key) {
        return Key::scanMargin(accessory.editedValueForKey(key)).value_or(0);
    };
    // Room is checked again from the panel's final paper and the committed margins.
    const bool room = noRoomReason(info.paperSize(), margin(Key::TopMarginKey), margin(Key::BottomMarginKey),
                                   margin(Key::LeftMarginKey), margin(Key::RightMarginKey))
                          .isEmpty();
    if (returnCode == platform::ui::ModalResponseOK && !room)
        platform::log(QStringLiteral("page setup refused: the margins leave no room on the paper"));
    // Only an OK with room stores the print info and marks the document changed.
    if (returnCode == platform::ui::ModalResponseOK && room && shouldChangePrintInfo(info)) {
        setPrintInfo(info);
        updateChangeCount(platform::DocumentChange::Done);
    }
    accessory.didEndSheet();
    panel->hide();
    // deleteLater is used because this may run from within the panel's own callback.
    panel->deleteLater();
}

// The document's print commands from the command to the job's end, offscreen,
// with the panels answered by script: printing on a printer that records what
// it gets (a PDF in memory), Save as PDF into a file, pages 1-3 of a very long
// outline, and opening Page Setup. The outline is bench_printing's wide tree
// on Letter paper, so the figures compare with its BM_RenderPDF.
#include "app/WLDocument.h"
#include "app/WLPageLayoutAccessoryViewController.h"
#include "bench/support/BenchOutline.h"
#include "model/QNDataSource.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/DelayedMessages.h"
#include "platform/graphics/RowImages.h"
#include "platform/print/PrintOperation.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/ModalPresenter.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace {

struct Answer : platform::SavePanelPresenter {
    QString path;
    platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &request) override
    {
        return {true, path, request.type};
    }
};

// Writes the job as a PDF into memory and keeps the pages it was given.
class RecordingSink final : public WLDocument::PrinterSink {
public:
    explicit RecordingSink(qint64 &pages) : m_pages(pages) {}
    QString printerName() const override { return QStringLiteral("bench"); }
    bool supportsMultipleCopies() const override { return false; }
    bool print(platform::PrintOperation &operation) override
    {
        QBuffer buffer;
        const bool ok = operation.runWithPdfDevice(&buffer);
        m_pages = operation.printedPages().size();
        return ok;
    }

private:
    qint64 &m_pages;
};

struct Fixture {
    platform::TemporaryStandardUserDefaults settings;
    platform::ManualRunLoop runLoop;
    std::unique_ptr<WLDocument> doc;
    qint64 pages = 0;

    explicit Fixture(std::int64_t count)
    {
        static const bool images = [] {
            platform::registerRowImages();
            return true;
        }();
        (void)images;
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        bench::fillWideTree(doc->dataSource()->rootItem(), count);
        doc->setPrintSetting(QStringLiteral("printPaperSize"), QStringLiteral("{612, 792}"));
        WLDocument::setPrinterSinkFactory([this](QPrinter &) { return std::make_unique<RecordingSink>(pages); });
    }
    ~Fixture()
    {
        WLDocument::setPrinterSinkFactory(nullptr);
        doc.reset();
        while (runLoop.runDue() > 0) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

void BM_PrintToSink(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    for (auto _ : state) {
        if (!fixture.doc->printDocumentWithSettings({}, false))
            state.SkipWithError("printing failed");
    }
    state.counters["pages"] = double(fixture.pages);
}
BENCHMARK(BM_PrintToSink)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Page objects in a PDF file, for comparing the page counts of two writers.
qint64 pagesInPdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    return bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page ") +
           bytes.count("/Type /Page/") + bytes.count("/Type /Page>");
}

void BM_SaveAsPDF(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    QTemporaryDir dir;
    Answer answer;
    answer.path = dir.filePath(QStringLiteral("bench.pdf"));
    platform::Document::setSavePanelPresenter(&answer);
    for (auto _ : state) {
        if (!fixture.doc->saveDocumentAsPDFTo())
            state.SkipWithError("saving failed");
    }
    platform::Document::setSavePanelPresenter(nullptr);
    state.counters["pages"] = double(pagesInPdf(answer.path));
}
BENCHMARK(BM_SaveAsPDF)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void appendTitles(QTextCursor &cursor, const QNNodeRef &item, int depth, bool &first)
{
    for (const QNNodeRef &child : item->children()) {
        QTextBlockFormat format;
        format.setIndent(depth);
        if (first)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format);
        first = false;
        cursor.insertText(child->dataForKey(QStringLiteral("title")).toString());
        appendTitles(cursor, child, depth + 1, first);
    }
}

// The yardstick for BM_SaveAsPDF: the same titles, indented by depth, in a
// plain rich-text document printed onto a PDF of the same paper.
void BM_SaveAsPDFPeerTextDocument(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("peer.pdf"));
    for (auto _ : state) {
        QTextDocument document;
        QTextCursor cursor(&document);
        bool first = true;
        cursor.beginEditBlock();
        appendTitles(cursor, fixture.doc->dataSource()->rootItem(), 0, first);
        cursor.endEditBlock();
        QPdfWriter writer(path);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(612, 792), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
        document.print(&writer);
    }
    state.counters["pages"] = double(pagesInPdf(path));
}
BENCHMARK(BM_SaveAsPDFPeerTextDocument)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Pages 1-3 chosen in the print panel: the whole outline is laid out, three
// pages are drawn.
void BM_PrintRange(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    for (auto _ : state) {
        platform::ui::ScriptedModalPresenter presenter;
        presenter.answerPanel(platform::ui::ModalResponseOK, [](QDialog *dialog) {
            QPrinter *printer = static_cast<QPrintDialog *>(dialog)->printer();
            printer->setOutputFileName(QString());
            QPageRanges ranges;
            ranges.addRange(1, 3);
            printer->setPrintRange(QPrinter::PageRange);
            printer->setPageRanges(ranges);
        });
        if (!fixture.doc->printDocument() || fixture.pages != 3)
            state.SkipWithError("the range was not printed");
    }
}
BENCHMARK(BM_PrintRange)->Arg(100000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_OpenPageSetup(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    fixture.doc->pageLayoutAccessoryController();
    for (auto _ : state) {
        platform::ui::ScriptedModalPresenter presenter;
        presenter.answerPanel(platform::ui::ModalResponseCancel);
        fixture.doc->runPageLayout();
        while (fixture.runLoop.runDue() > 0) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_OpenPageSetup)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

#include "app/WLDocument.h"
#include "app/WLPageLayoutAccessoryViewController.h"

#include "model/QNExceptionController.h"
#include "platform/core/Exception.h"
#include "platform/print/PrintInfo.h"
#include "platform/print/PrintOperation.h"
#include "platform/settings/UserDefaults.h"
#include "tests/model/OutlineShape.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::Error;

struct PanelAnswer : platform::SavePanelPresenter {
    QString path;
    std::vector<platform::SavePanelRequest> requests;
    platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &request) override
    {
        requests.push_back(request);
        return {!path.isEmpty(), path, request.type};
    }
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int pageObjects(const QByteArray &pdf)
{
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/") +
               pdf.count("/Type /Page>"));
}

// The first column from the left with ink in the rows [top, bottom).
int firstInkColumn(const QImage &image, int top, int bottom)
{
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y < bottom && y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128)
                return x;
    return -1;
}

class DocumentPDFTest : public ::testing::Test {
protected:
    void SetUp() override { platform::Document::setSavePanelPresenter(&panel); }
    void TearDown() override
    {
        platform::Document::setSavePanelPresenter(nullptr);
        WLDocument::setPrintOperationObserver(nullptr);
        platform::Document::setWriteFaults(nullptr);
    }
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
    PanelAnswer panel;
};

} // namespace

TEST_F(DocumentPDFTest, SaveAsPDFPrintsWithTheSaveDispositionIntoTheChosenFile)
{
    auto doc = makeDocument("Alpha(Beta(Gamma)) Delta");
    doc->setPrintSetting(QStringLiteral("printPaperSize"), QStringLiteral("{300, 400}"));
    panel.path = path("out"); // the extension follows the type
    std::vector<QImage> pages;
    QString disposition;
    WLDocument::setPrintOperationObserver([&](platform::PrintOperation &operation) {
        disposition = operation.printInfo().jobDisposition();
        for (const QImage &image : operation.runWithImages())
            pages.push_back(image);
    });

    ASSERT_TRUE(doc->saveDocumentAsPDFTo());
    EXPECT_FALSE(doc->hasCurrentPrintJob());
    EXPECT_EQ(disposition, platform::PrintSaveJob);
    ASSERT_EQ(panel.requests.size(), 1u) << "one panel for the path, no print panel";
    EXPECT_EQ(panel.requests[0].types, QStringList{WLDocument::PDFType});

    const QByteArray pdf = contents(path("out.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    const qsizetype box = pdf.indexOf("/MediaBox");
    ASSERT_GE(box, 0);
    const QList<QByteArray> corners =
        pdf.mid(box + 10, pdf.indexOf(']', box) - box - 10).replace('[', ' ').simplified().split(' ');
    ASSERT_EQ(corners.size(), 4);
    EXPECT_EQ(corners[2].toDouble(), 300) << "the document's paper";
    EXPECT_EQ(corners[3].toDouble(), 400);
    EXPECT_EQ(pageObjects(pdf), 1);

    // The picture: margins of 1.27 cm (36 points), one indent step per level.
    ASSERT_EQ(pages.size(), 1u);
    pages[0].save(QDir::temp().filePath("lovo-g11-pdf-page.png"));
    EXPECT_EQ(pages[0].size(), QSize(300, 400));
    const int lineTop = 37;
    const int alpha = firstInkColumn(pages[0], lineTop, lineTop + 12);
    const int beta = firstInkColumn(pages[0], lineTop + 13, lineTop + 25);
    const int gamma = firstInkColumn(pages[0], lineTop + 27, lineTop + 38);
    EXPECT_GE(alpha, 36);
    EXPECT_LT(alpha, 42);
    EXPECT_NEAR(beta - alpha, 18, 3);
    EXPECT_NEAR(gamma - beta, 18, 3);
}

TEST_F(DocumentPDFTest, LongOutlinesPaginateAndEmptyOnesGiveOnePage)
{
    std::string shape;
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
            pageCount = operation.pageCount();
            // No line is cut by a page break: consecutive pages meet exactly, each within the content height.
            for (qint64 p = 1; p < pageCount; ++p)
                EXPECT_DOUBLE_EQ(operation.rectForPage(p).bottom(), operation.rectForPage(p + 1).top());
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
    struct Quiet : platform::DocumentAlertPresenter {
        int errors = 0;
        CloseChoice askToSaveChanges(const QString &) override { return CloseChoice::Cancel; }
        bool askToOverwriteChangedFile(const QString &) override { return false; }
        void presentError(const Error &) override { ++errors; }
    } alerts;
    platform::Document::setAlertPresenter(&alerts);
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
        EXPECT_EQ(contents(target), "the old file");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.pdf"}) << "no temporary left";
    }
    EXPECT_EQ(alerts.errors, 2);
    platform::Document::setAlertPresenter(nullptr);
}

TEST_F(DocumentPDFTest, EndingAJobThatIsNotTheCurrentOneRaises)
{
    auto doc = makeDocument("A");
    int other = 0;
    try {
        doc->documentDidRunModalPrintOperation(true, &other);
        FAIL() << "no raise";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.reason(), "print operation corruption");
    }
}

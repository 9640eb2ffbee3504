// Files far larger than any document, opened or met as the newest kept save in the version
// browser: each is refused with its reason, and the refusal makes little of it resident.
#include "tests/app/OpenDocumentsFixture.h"
#include "tests/support/MeasuredChild.h"

#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "platform/core/RegularFile.h"
#include "platform/ui/VersionBrowser.h"

#include <QFile>
#include <QListWidget>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

constexpr qint64 GiB = qint64(1) << 30;
// Far under the size of every file here: a refusal reads little of a file, and never all of it.
constexpr qint64 GrowthLimit = 256 << 20;

class LargeFilesTest : public lovotest::OpenDocumentsFixture {
protected:
    void SetUp() override
    {
        OpenDocumentsFixture::SetUp();
        WLDocumentController::registerResources();
    }
    void TearDown() override
    {
        platform::setFileReadSeam(nullptr);
        OpenDocumentsFixture::TearDown();
    }
    // "plans.plovo" opened, with two older saves kept, newest first.
    WLDocument &openWithVersions()
    {
        writeNative("older.v", "A B");
        writeNative("oldest.v", "Z");
        writeNative("plans.plovo", "A B");
        versions = {{path("older.v"), QDateTime::currentDateTime().addDays(-1)},
                    {path("oldest.v"), QDateTime::currentDateTime().addDays(-2)}};
        return open("plans.plovo");
    }
    QList<platform::ui::VersionBrowser::Version> versions;
};

// A file of that size that holds nothing but the bytes given at its start (zeros after them,
// and none of them on disk).
void makeSparse(const QString &path, qint64 size, const QByteArray &start = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    if (!start.isEmpty())
        ASSERT_EQ(file.write(start), start.size());
    ASSERT_TRUE(file.resize(size));
}

// A small native document followed by zeros up to the size.
void nativeThenZeros(const QString &path, qint64 size)
{
    lovotest::writeOutlineFile(path, "A B");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(size));
}

} // namespace

TEST_F(LargeFilesTest, AHugeFileIsRefusedWithItsReasonWithoutBeingMadeResident)
{
    enum class Where { Opened, NewestKeptSave };
    struct Case {
        const char *name;
        const char *file;
        std::function<void(const QString &)> make;
        // What the reads take as free: plenty, so that only a reader's own checks refuse the
        // file, or (for the text) more than the three bytes a byte its import once asked for,
        // yet less than what decoding it needs.
        qint64 freeMemory;
        Where where;
        const char *reason;
    };
    const Case cases[] = {
        {"a small document then zeros, 6 GiB", "zeros.plovo", [](const QString &p) { nativeThenZeros(p, 6 * GiB); },
         1024 * GiB, Where::Opened, "damaged or not in a format Lovo reads"},
        {"an offset table past the end, 6 GiB", "table.plovo",
         [](const QString &p) {
             makeSparse(p, 6 * GiB, "bplist00");
             // Widths of one byte, one object, the table a page beyond the file's end.
             QByteArray trailer(32, '\0');
             trailer[6] = 1;
             trailer[7] = 1;
             qToBigEndian<quint64>(1, trailer.data() + 8);
             qToBigEndian<quint64>(quint64(6 * GiB + 4096), trailer.data() + 24);
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.seek(6 * GiB - 32));
             ASSERT_EQ(file.write(trailer), 32);
         },
         1024 * GiB, Where::Opened, "damaged or not in a format Lovo reads"},
        {"zeros as rich text, 2 GiB", "zeros.rtf", [](const QString &p) { makeSparse(p, 2 * GiB); }, 1024 * GiB,
         Where::Opened, "does not begin with {\\rtf"},
        {"zeros as plain text, 2 GiB", "zeros.txt", [](const QString &p) { makeSparse(p, 2 * GiB); }, 8 * GiB,
         Where::Opened, "needs more memory than is free"},
        {"the newest kept save: a small document then zeros, 6 GiB", "older.v",
         [](const QString &p) { nativeThenZeros(p, 6 * GiB); }, 1024 * GiB, Where::NewestKeptSave, "damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WLDocument *doc = c.where == Where::NewestKeptSave ? &openWithVersions() : nullptr;
        c.make(path(c.file));
        platform::FileReadSeam seam;
        seam.freeMemory = c.freeMemory;
        platform::setFileReadSeam(&seam);
        const lovotest::MeasuredRun run = lovotest::runMeasuredInChild(GrowthLimit, [&]() -> QString {
            if (doc) {
                // The newest save is listed with why it cannot be shown; an older one shows.
                platform::ui::VersionBrowser *browser =
                    (doc->showRootWidget(), platform::ui::VersionBrowser::browse(doc, doc->windowController(), versions));
                if (!browser || !browser->versionList() || browser->versionList()->count() == 0)
                    return QStringLiteral("<no browser>");
                return browser->versionList()->item(0)->text();
            }
            WLDocumentController controller;
            platform::Error error;
            if (controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(c.file)), false, &error))
                return QStringLiteral("<opened>");
            return error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString();
        });
        platform::setFileReadSeam(nullptr);
        EXPECT_TRUE(run.finished) << run.describe();
        EXPECT_TRUE(run.answer.contains(QString::fromLatin1(c.reason))) << run.answer.toStdString();
        EXPECT_LT(run.grownBytes, GrowthLimit) << run.describe();
        QFile::remove(path(c.file));
        if (doc) {
            doc->close();
            flush();
        }
    }
}

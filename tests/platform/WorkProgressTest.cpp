// Long work on the main thread tells as it advances that it goes on (a later launch waiting
// on its file hears it): reading a file, parsing rich text, decoding an outline's archive.
// Work on another thread tells nothing.
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/RegularFile.h"
#include "platform/core/WorkProgress.h"
#include "platform/text/RTFReader.h"
#include "platform/text/TextLayoutEngine.h"

#include "tests/support/ManyFormatsRtf.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <thread>

namespace {

struct Work {
    const char *name;
    std::function<void()> run;
};

class WorkProgressTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::setWorkListener({});
        platform::setWorkShower({});
    }
    QTemporaryDir dir;
};

TEST_F(WorkProgressTest, LongWorkTellsAsItAdvancesOnlyOnTheThreadThatListens)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("file");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(256 * 1024, 'a'));
    }
    const QByteArray rtf = lovotest::boldAndPlainRtf(100000);
    QVariantList list;
    for (int i = 0; i < 100000; ++i)
        list.append(QStringLiteral("item %1").arg(i));
    const QByteArray archive = platform::KeyedArchiver::archivedDataWithRootObject(list);
    const Work works[] = {
        {"reading a file in steps",
         [&] {
             platform::FileReadSeam seam;
             seam.stepBytes = 4096;
             platform::setFileReadSeam(&seam);
             QByteArray data;
             platform::Error error;
             EXPECT_TRUE(platform::readRegularFile(path, &data, &error));
             platform::setFileReadSeam(nullptr);
         }},
        {"parsing rich text", [&] { EXPECT_TRUE(platform::RTFReader::read(rtf).has_value()); }},
        {"estimating the memory of rich text's formats",
         [&, document = platform::RTFReader::readDocument(rtf)] {
             ASSERT_TRUE(document.has_value());
             EXPECT_GT(platform::RTFReader::memoryForFormats(*document), 0.0);
         }},
        {"decoding an archive",
         [&] { EXPECT_EQ(platform::KeyedUnarchiver::unarchiveObjectWithData(archive).toList().size(), list.size()); }},
    };
    for (const Work &work : works) {
        SCOPED_TRACE(work.name);
        int told = 0;
        // Every step heard: the bound between words is a second otherwise.
        platform::setWorkListener([&told] { ++told; }, 0);
        work.run();
        EXPECT_GE(told, 10) << "the work did not tell that it goes on";
        // The same work on another thread: the listening thread may be stuck meanwhile.
        told = 0;
        std::thread(work.run).join();
        EXPECT_EQ(told, 0) << "work on another thread told for the listening one";
    }
}

// Measuring a title of one paragraph of many runs is one long step of work: laying it out
// tells as it goes from piece to piece (the fonts it lays out with are the main thread's, so
// it is not run on another).
TEST_F(WorkProgressTest, LayingOutOneLongParagraphOfManyRunsTellsAsItAdvances)
{
    const QByteArray rtf = lovotest::boldAndPlainRtf(100000);
    const auto text = platform::RTFReader::read(rtf);
    ASSERT_TRUE(text.has_value());
    ASSERT_GE(text->runs().size(), 100000);
    int told = 0;
    platform::setWorkListener([&told] { ++told; }, 0);
    platform::textlayout::LayoutOptions options;
    options.containerWidth = 400;
    platform::textlayout::TextLines lines;
    lines.layOut(*text, options);
    EXPECT_EQ(lines.laidCharacters(), platform::Range(0, text->length()));
    EXPECT_GE(told, 10) << "laying out the paragraph did not tell that it goes on";
}

// One who shows the work (a progress panel) hears of it whether or not anybody listens, and
// each hears at its own pace.
TEST_F(WorkProgressTest, WhoShowsTheWorkHearsOfItBesideTheListener)
{
    int shown = 0;
    int told = 0;
    platform::setWorkShower([&shown] { ++shown; }, 0);
    for (int i = 0; i < 20; ++i)
        platform::workGoesOn();
    EXPECT_EQ(shown, 20) << "nobody listening, the work was not shown";
    platform::setWorkListener([&told] { ++told; }, 0);
    platform::setWorkShower([&shown] { ++shown; }, 60 * 60 * 1000);
    shown = 0;
    for (int i = 0; i < 20; ++i)
        platform::workGoesOn();
    EXPECT_EQ(told, 20);
    EXPECT_EQ(shown, 1) << "shown more often than its interval";
    std::thread([] { platform::workGoesOn(); }).join();
    EXPECT_EQ(told, 20) << "work on another thread told";
    EXPECT_EQ(shown, 1);
    platform::setWorkShower({});
    platform::workGoesOn();
    EXPECT_EQ(told, 21);
    EXPECT_EQ(shown, 1) << "shown once nobody shows the work";
}

} // namespace

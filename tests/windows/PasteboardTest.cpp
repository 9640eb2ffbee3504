/*
 * Tests copy, cut, duplicate and paste of outline items through the window controller and the
 * system clipboard. Each test starts from root children A, B, C, with B1 and B2 under B, in a
 * window whose tabs use fake outline controllers. A test picks the selection by writing
 * `main().selection` directly. It then checks the tree, the clipboard formats, the item archive
 * read back with `decodeDataRepresentation`, the fake's `rangeSelected` and reload counters, and
 * how many beeps were recorded.
 */
#include "tests/windows/FakeOutlineController.h"
#include "tests/windows/WindowSupport.h"

#include "platform/text/AttributedString.h"
#include "platform/ui/Beep.h"
#include "windows/WLPasteboard.h"

#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

using namespace windowtest;

namespace {

// A pasteboard that refuses every write and keeps what an earlier copy left.
struct RefusingPasteboard final : WLPasteboard {
    // Filled by the test with an earlier copy, so reads still see that copy after writes stop
    // taking effect.
    std::unique_ptr<QMimeData> held;
    // Every write reports failure and drops the data it was given.
    bool setMimeData(std::unique_ptr<QMimeData>) override { return false; }
    const QMimeData *mimeData() const override { return held.get(); }
};

bool isAttributed(const QVariant &value)
{
    // A title counts as rich only when the variant holds a `platform::AttributedString`.
    return value.metaType() == QMetaType::fromType<platform::AttributedString>();
}

QString textOf(const QVariant &value)
{
    // Brings rich and plain titles down to one QString so the tests can compare them whichever
    // kind the document is.
    return isAttributed(value) ? value.value<platform::AttributedString>().string() : value.toString();
}

QStringList titlesOf(const QNNodeList &items)
{
    QStringList titles;
    for (const QNNodeRef &item : items)
        titles << textOf(item->dataForKey(QStringLiteral("title")));
    return titles;
}

class PasteboardTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The fakes must be installed before `openWindow`, or the window's tabs would not be built
        // as `FakeOutlineController`.
        fakes = std::make_unique<ScopedFakeOutlineControllers>();
        a = makeItem("A");
        b = makeItem("B");
        c = makeItem("C");
        b1 = makeItem("B1");
        b2 = makeItem("B2");
        for (const QNNodeRef &item : {a, b, c})
            doc.ds->rootItem()->addChild(item);
        b->addChild(b1);
        b->addChild(b2);
        controller = openWindow(doc);
        // Clears the clipboard so content left by an earlier test cannot feed a copy or paste
        // here.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // The factory is cleared only after the base teardown has run.
        fakes.reset();
    }
    // Relies on the factory having built the main view controller as the fake.
    FakeOutlineController &main() { return *dynamic_cast<FakeOutlineController *>(controller->mainViewController()); }
    QStringList rootTitles() { return titlesOf(doc.ds->rootItem()->children()); }
    const QMimeData *clipboard() { return QGuiApplication::clipboard()->mimeData(); }

    std::unique_ptr<ScopedFakeOutlineControllers> fakes;
    FakeDocument doc;
    QNNodeRef a, b, c, b1, b2;
    WLWindowController *controller = nullptr;
    platform::ui::RecordingBeep beeps;
    // Declared after `beeps`, so it is built after the recorder and destroyed before it.
    platform::ui::ScopedBeep scopedBeep{beeps};
};

} // namespace

TEST_F(PasteboardTest, CopyWritesTheTopLevelItemsInEveryFormOfTheDocumentsKind)
{
    struct Row {
        bool rich;
        QStringList formats;
        QStringList acceptable;
    };
    // A rich document adds RTF to what it writes. In both kinds the item archive comes first among
    // the acceptable types.
    const Row rows[] = {
        {true, {"text/rtf", "text/plain", "WLItemPboardType"}, {"WLItemPboardType", "text/rtf", "text/plain"}},
        {false, {"text/plain", "WLItemPboardType"}, {"WLItemPboardType", "text/plain"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rich ? "rich" : "plain");
        doc.ds->setIsDocumentRichText(row.rich);
        doc.ds->convertItemsToRichText(row.rich, false);
        EXPECT_EQ(controller->acceptablePBoardTypes(), row.acceptable);
        // B1 is selected along with its parent B to show that a child is not written twice.
        main().selection = {b, b1};
        ASSERT_TRUE(controller->copyAction());
        ASSERT_TRUE(clipboard());
        EXPECT_EQ(clipboard()->formats(), row.formats);

        // The child travels inside its parent, once.
        const std::optional<QNNodeList> items =
            WLWindowController::decodeDataRepresentation(clipboard()->data("WLItemPboardType"));
        ASSERT_TRUE(items);
        EXPECT_EQ(titlesOf(*items), QStringList({"B"}));
        EXPECT_EQ(titlesOf(items->front()->children()), QStringList({"B1", "B2"}));
        // The archive holds copies, not the document's own nodes.
        EXPECT_NE(items->front(), b);
        EXPECT_EQ(clipboard()->text().count(QStringLiteral("B1")), 1);
        // The text form is an indented outline with one tab for each level below the top.
        EXPECT_TRUE(clipboard()->text().startsWith(QStringLiteral("B\n\tB1")));
    }
    EXPECT_EQ(beeps.count(), 0);

    // With nothing selected, a copy fails, beeps once and leaves the clipboard's earlier text in
    // place.
    main().selection.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    EXPECT_FALSE(controller->copyAction());
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(PasteboardTest, PasteGoesBeforeTheSelectedItemOrAtTheEndAndSelectsWhatCame)
{
    main().selection = {a, c};
    ASSERT_TRUE(controller->copyAction());

    // With no selection, the paste goes at the end of the root, so the copies land at indices 3
    // and 4 and are the selected range.
    main().selection.clear();
    controller->paste();
    EXPECT_EQ(rootTitles(), QStringList({"A", "B", "C", "A", "C"}));
    EXPECT_EQ(main().rangeSelected.first, doc.ds->rootItem()->childAtIndex(3));
    EXPECT_EQ(main().rangeSelected.second, doc.ds->rootItem()->childAtIndex(4));
    // One paste gives exactly one reload and one redisplay.
    EXPECT_EQ(main().reloads, 1);
    EXPECT_EQ(main().redisplays, 1);

    // Selecting B1 puts the paste before it, inside B, at indices 0 and 1.
    main().selection = {b1};
    controller->paste();
    EXPECT_EQ(titlesOf(b->children()), QStringList({"A", "C", "B1", "B2"}));
    EXPECT_EQ(main().rangeSelected.first, b->childAtIndex(0));
    EXPECT_EQ(main().rangeSelected.second, b->childAtIndex(1));
    EXPECT_EQ(beeps.count(), 0);
}

TEST_F(PasteboardTest, ItemsTakeTheKindOfTheDocumentTheyArePastedInto)
{
    for (bool fromRich : {true, false}) {
        SCOPED_TRACE(fromRich ? "rich to plain" : "plain to rich");
        doc.ds->setIsDocumentRichText(fromRich);
        doc.ds->convertItemsToRichText(fromRich, false);
        main().selection = {b};
        ASSERT_TRUE(controller->copyAction());

        // Only the kind flag changes, so the items on the pasteboard keep their old kind until the
        // paste converts them.
        doc.ds->setIsDocumentRichText(!fromRich);
        main().selection = {a};
        controller->paste();
        // Pasting before A puts B's copy at index 0.
        const QNNodeRef pasted = doc.ds->rootItem()->childAtIndex(0);
        EXPECT_EQ(textOf(pasted->dataForKey("title")), QStringLiteral("B"));
        EXPECT_EQ(isAttributed(pasted->dataForKey("title")), !fromRich);
        // The conversion reaches children too, not just the top item.
        EXPECT_EQ(isAttributed(pasted->childAtIndex(0)->dataForKey("title")), !fromRich);
        // Removing the copy brings the root back to A, B, C for the next pass.
        pasted->removeFromParent();
    }
}

TEST_F(PasteboardTest, TextAndRTFOfAnotherProgramPasteByTheDocumentsKind)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    const QByteArray rtf = lovotest::readSharedFixture(QStringLiteral("rtf/wordpad-rtfjs-colors.rtf"));
    ASSERT_FALSE(rtf.isEmpty());

    struct Row {
        bool rich;
        QStringList titles;
    };
    // In the plain row, the tab before "third" makes it a child of "second", so the flattened list
    // still reads first, second, third.
    const Row rows[] = {
        // Plain documents take no RTF: the text form is read.
        {false, {"first", "second", "third"}},
        {true, {"Normal Line 1", "Normal Line 2", "Colored Line", "Highlighted Line", "Colored & Highlighted Line"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rich ? "rich" : "plain");
        doc.ds->setIsDocumentRichText(row.rich);
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/rtf"), rtf);
        data->setText(QStringLiteral("first\nsecond\n\tthird\n"));
        QGuiApplication::clipboard()->setMimeData(data);
        ASSERT_TRUE(controller->canPaste());
        const std::optional<QNNodeList> items = controller->readFromPasteboard(clipboard());
        ASSERT_TRUE(items);
        // Flattens two levels only, which is all either row produces.
        QNNodeList flat;
        for (const QNNodeRef &item : *items) {
            flat.push_back(item);
            for (const QNNodeRef &child : item->children())
                flat.push_back(child);
        }
        EXPECT_EQ(titlesOf(flat), row.titles);
        for (const QNNodeRef &item : flat)
            EXPECT_EQ(isAttributed(item->dataForKey("title")), row.rich);
    }
}

TEST_F(PasteboardTest, NothingUsableOnThePasteboardBeepsAndChangesNothing)
{
    struct Row {
        const char *name;
        std::function<QMimeData *()> data;
    };
    // Each row puts a pasteboard on the clipboard that the controller cannot use. The last row is
    // a valid archive that holds zero items, and it must still count as nothing usable.
    const Row rows[] = {
        {"empty", [] { return new QMimeData; }},
        {"only an image type",
         [] {
             auto *data = new QMimeData;
             data->setData("image/png", "\x89PNG");
             return data;
         }},
        {"an item archive that is no archive",
         [] {
             auto *data = new QMimeData;
             data->setData("WLItemPboardType", "bplist00 this is not one");
             return data;
         }},
        {"an empty list of items",
         [] {
             auto *data = new QMimeData;
             data->setData("WLItemPboardType", WLWindowController::encodeDataRepresentationForObjects({}));
             return data;
         }},
    };
    main().selection = {b};
    int expectedBeeps = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The clipboard takes ownership of the returned QMimeData.
        QGuiApplication::clipboard()->setMimeData(row.data());
        controller->paste();
        // Each failed paste adds exactly one beep and neither changes the tree nor reloads.
        EXPECT_EQ(beeps.count(), ++expectedBeeps);
        EXPECT_EQ(rootTitles(), QStringList({"A", "B", "C"}));
        EXPECT_EQ(main().reloads, 0);
    }
}

TEST_F(PasteboardTest, CutAndDuplicateChangeNothingWhenWritingFails)
{
    // An earlier copy left A on the pasteboard, which now refuses writes.
    RefusingPasteboard refusing;
    main().selection = {a};
    ASSERT_TRUE(controller->copyAction());
    // Copies every format of the real clipboard, so the refusing pasteboard still shows A.
    refusing.held = std::make_unique<QMimeData>();
    for (const QString &format : clipboard()->formats())
        refusing.held->setData(format, clipboard()->data(format));
    // For the rest of the test, the controller is expected to write to `refusing` and read from
    // it.
    WLScopedPasteboard scoped(refusing);

    main().selection = {b};
    controller->performAction(QStringLiteral("cut:"), nullptr);
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(rootTitles(), QStringList({"A", "B", "C"}));

    // Duplicate must not fall back to pasting the stale A when its own write fails.
    controller->performAction(QStringLiteral("duplicateItem:"), nullptr);
    EXPECT_EQ(beeps.count(), 2);
    EXPECT_EQ(rootTitles(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(main().reloads, 0);
}

TEST_F(PasteboardTest, DuplicatePastesItsOwnCopiesAheadAndLeavesThemOnThePasteboard)
{
    main().selection = {b, c};
    // The copies go in ahead of the originals, so the root reads A, B', C', B, C and the selection
    // starts at B' at index 1.
    controller->performAction(QStringLiteral("duplicateItem:"), nullptr);
    EXPECT_EQ(beeps.count(), 0);
    EXPECT_EQ(rootTitles(), QStringList({"A", "B", "C", "B", "C"}));
    EXPECT_EQ(titlesOf(doc.ds->rootItem()->childAtIndex(1)->children()), QStringList({"B1", "B2"}));
    EXPECT_NE(doc.ds->rootItem()->childAtIndex(1), b);
    EXPECT_EQ(main().rangeSelected.first, doc.ds->rootItem()->childAtIndex(1));
    const std::optional<QNNodeList> onPasteboard =
        WLWindowController::decodeDataRepresentation(clipboard()->data("WLItemPboardType"));
    ASSERT_TRUE(onPasteboard);
    // The copies that were pasted stay on the pasteboard afterwards.
    EXPECT_EQ(titlesOf(*onPasteboard), QStringList({"B", "C"}));
}

TEST_F(PasteboardTest, CutDeletesWhatItCopied)
{
    // Cut depends on the delete: command, so the test is skipped where that command is missing.
    if (!controller->respondsToAction(QStringLiteral("delete:")))
        GTEST_SKIP() << "no delete: command in this build";
    main().selection = {a};
    controller->performAction(QStringLiteral("cut:"), nullptr);
    EXPECT_EQ(rootTitles(), QStringList({"B", "C"}));
    const std::optional<QNNodeList> onPasteboard =
        WLWindowController::decodeDataRepresentation(clipboard()->data("WLItemPboardType"));
    ASSERT_TRUE(onPasteboard);
    EXPECT_EQ(titlesOf(*onPasteboard), QStringList({"A"}));
}

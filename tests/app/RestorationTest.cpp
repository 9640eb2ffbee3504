// What a quit records and what the next launch reopens from it: documents,
// windows, tabs, frames and untitled work; damaged records never cost a document.
#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocumentController.h"

#include "model/WLPrefDefaults.h"
#include "platform/archive/BinaryPropertyList.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Instance.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/StateRestoration.h"
#include "platform/ui/Window.h"
#include "platform/core/LaunchNotes.h"
#include "platform/text/AttributedString.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "tests/app/LaunchFixture.h"
#include "tests/support/FileSystems.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScriptedModals.h"
#include "tests/support/UnprivilegedChild.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using platform::Error;

QStringList titlesOf(WLWindowController *controller)
{
    QStringList titles;
    for (WLWidgetController *widget : controller->widgetControllers())
        titles << widget->widgetTitleForDocumentDisplayName();
    return titles;
}

// The top items' titles, plain or rich.
QStringList topTitles(WLDocument *document)
{
    QStringList titles;
    for (const QNNodeRef &child : document->dataSource()->rootItem()->children()) {
        const QVariant title = child->data().value(QStringLiteral("title"));
        titles << (title.canConvert<platform::AttributedString>() && title.typeId() != QMetaType::QString
                       ? title.value<platform::AttributedString>().string()
                       : title.toString());
    }
    return titles;
}

WLDocument *outlineOf(const std::shared_ptr<platform::Document> &document)
{
    return dynamic_cast<WLDocument *>(document.get());
}

// Two screens side by side, so that frames are fitted the same way on any machine.
struct TwoScreens : WLScreens {
    QList<WLScreen> screens() const override
    {
        return {{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 778)}, {QRectF(1280, 0, 1024, 768), QRectF(1280, 0, 1024, 768)}};
    }
};

class RestorationTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        WLScreens::setCurrent(&screens);
    }
    void TearDown() override
    {
        WLScreens::setCurrent(nullptr);
        LaunchFixture::TearDown();
    }
    // The record as written by the last quit, and a record written in its place.
    QVariantMap recordedState()
    {
        QString why;
        const auto record = platform::ui::StateRestoration::read(&why);
        EXPECT_TRUE(record) << why.toStdString();
        return record ? record->application.value(WLDocumentController::RestorableStateKey).toMap() : QVariantMap();
    }
    void replaceRecordedState(const QVariantMap &state)
    {
        QString why;
        auto record = platform::ui::StateRestoration::read(&why);
        ASSERT_TRUE(record);
        record->application.insert(WLDocumentController::RestorableStateKey, state);
        ASSERT_TRUE(platform::ui::StateRestoration::write(*record, nullptr));
    }
    // A first run: "one" with tabs B and A (in that order, B selected) and a chosen frame,
    // "two" alone, and an untitled document with an item typed. Then Quit.
    void firstRun()
    {
        writeNative("one.plovo", "A(A1(A11)) B C");
        writeNative("two.plovo", "X Y");
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({path("one.plovo"), path("two.plovo")}, dir.path()), 2);
        WLDocument *one = documentNamed(delegate, "one");
        ASSERT_TRUE(one);
        const QNNodeRef root = one->dataSource()->rootItem();
        WLWindowController *window = one->windowController();
        ASSERT_TRUE(one->showItemSeparately(outline::find(root, "A11")));
        ASSERT_TRUE(one->showItemSeparately(outline::find(root, "B")));
        window->moveWidgetWithControllerToIndex(one->widgetControllerForItem(outline::find(root, "B")), 1);
        window->selectWidgetAtIndex(1);
        ASSERT_TRUE(WLWindowFrames::applyFrame(window->window(), QRectF(1400, 100, 640, 480)));
        expectedTitles = titlesOf(window);
        expectedFrame = WLWindowFrames::normalFrameOfWindow(window->window());
        Error error;
        auto *untitled = dynamic_cast<WLDocument *>(delegate.documentController()->openUntitledDocumentAndDisplay(true, &error));
        ASSERT_TRUE(untitled);
        untitled->dataSource()->addChildrenToItem(QNNodeList{outline::item("typed text")}, untitled->dataSource()->rootItem());
        untitled->updateChangeCount(platform::DocumentChange::Done);
        expectedUntitled = topTitles(untitled);
        ASSERT_TRUE(expectedUntitled.contains("typed text"));
        ASSERT_TRUE(quit(delegate));
        EXPECT_EQ(modals.shown().size(), 0u) << "quitting asks nothing while every autosave works";
    }

    lovotest::ScriptedModals modals;
    TwoScreens screens;
    QStringList expectedTitles;
    QStringList expectedUntitled;
    QRectF expectedFrame;
};

} // namespace

TEST_F(RestorationTest, ALaunchAfterQuitReopensTheDocumentsWindowsTabsFramesAndUntitledWork)
{
    firstRun();
    const QVariantMap state = recordedState();
    EXPECT_EQ(state.value("documentsInfo").toList().size(), 3);
    EXPECT_EQ(state.value("windowsInfo").toList().size(), 3);

    WLAppController delegate;
    EXPECT_EQ(delegate.launch({}, dir.path()), 0);
    ASSERT_EQ(delegate.documentController()->documents().size(), 3u) << "no new untitled document beside them";
    WLDocument *one = documentNamed(delegate, "one");
    ASSERT_TRUE(one && documentNamed(delegate, "two"));
    WLWindowController *window = one->windowController();
    EXPECT_EQ(titlesOf(window), expectedTitles);
    EXPECT_EQ(window->selectedWidgetIndex(), 1u);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(WLWindowFrames::normalFrameOfWindow(window->window()), expectedFrame);
    EXPECT_FALSE(one->undoManager()->canUndo()) << "reopening leaves nothing to undo";

    WLDocument *untitled = nullptr;
    for (const auto &document : delegate.documentController()->documents())
        if (document->fileURL().isEmpty())
            untitled = outlineOf(document);
    ASSERT_TRUE(untitled);
    EXPECT_EQ(topTitles(untitled), expectedUntitled);
    EXPECT_TRUE(untitled->isDocumentEdited());
    EXPECT_TRUE(untitled->windowController()->window()->isVisible());
    EXPECT_TRUE(QFileInfo::exists(untitled->autosavedContentsFileURL().toLocalFile()));

    // Closing it as the user does (Don't Save) lets its autosave go for good.
    const QString autosave = untitled->autosavedContentsFileURL().toLocalFile();
    untitled->close();
    EXPECT_FALSE(QFileInfo::exists(autosave));
    ASSERT_TRUE(quit(delegate));
}

TEST_F(RestorationTest, ADamagedOrHostileRecordSkipsOnlyWhatIsDamaged)
{
    firstRun();
    const QVariantMap good = recordedState();
    const QByteArray goodFile = [] {
        QFile f(platform::ui::StateRestoration::recordPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(goodFile.isEmpty());

    using Edit = std::function<void(QVariantMap &)>;
    auto eachTab = [](const std::function<void(QVariantMap &)> &edit) {
        return [edit](QVariantMap &state) {
            QVariantList windows = state["windowsInfo"].toList();
            for (QVariant &window : windows) {
                QVariantMap w = window.toMap();
                QVariantList tabs = w["keyForWidgetsInfo"].toList();
                for (QVariant &tab : tabs) {
                    QVariantMap t = tab.toMap();
                    edit(t);
                    tab = t;
                }
                w["keyForWidgetsInfo"] = tabs;
                window = w;
            }
            state["windowsInfo"] = windows;
        };
    };
    auto eachWindow = [](const std::function<void(QVariantMap &)> &edit) {
        return [edit](QVariantMap &state) {
            QVariantList windows = state["windowsInfo"].toList();
            for (QVariant &window : windows) {
                QVariantMap w = window.toMap();
                edit(w);
                window = w;
            }
            state["windowsInfo"] = windows;
        };
    };
    auto indexPath = [](const QVariantList &path) { return platform::KeyedArchiver::archivedDataWithRootObject(path); };
    struct Case {
        const char *name;
        Edit edit;                // applied to the recorded state
        QByteArray file;          // else: the record file's bytes
        int documents;            // documents open after the launch
        bool tabsInOrder;         // "one" shows its recorded tabs in order
    };
    const Case cases[] = {
        {"intact", [](QVariantMap &) {}, {}, 3, true},
        {"no record file at all but bytes", {}, QByteArray("not a record at all"), 1, false},
        {"a truncated record", {}, goodFile.left(goodFile.size() / 2), 1, false},
        {"documents listed as a string", [](QVariantMap &s) { s["documentsInfo"] = QStringLiteral("one"); }, {}, 1, false},
        {"no window list: the documents still show",
         [](QVariantMap &s) { s.remove("windowsInfo"); }, {}, 3, false},
        {"windows listed as numbers", [](QVariantMap &s) { s["windowsInfo"] = QVariantList{1, 2, 3}; }, {}, 3, false},
        {"index data that is no archive",
         eachTab([](QVariantMap &t) { t["keyForIndexPathForWidgetRootItem"] = QByteArray("junk"); }), {}, 3, false},
        {"a negative index",
         eachTab([&](QVariantMap &t) { t["keyForIndexPathForWidgetRootItem"] = indexPath({0, -1}); }), {}, 3, false},
        {"an index path deeper than the outline",
         eachTab([&](QVariantMap &t) { t["keyForIndexPathForWidgetRootItem"] = indexPath({0, 0, 0, 0, 0, 0, 7}); }), {},
         3, false},
        {"identifiers as text",
         eachTab([](QVariantMap &t) { t["keyForDocumentHash"] = QStringLiteral("12"); }), {}, 3, false},
        {"tags of 0 match no window", eachWindow([](QVariantMap &w) { w["keyForWindowTag"] = 0; }), {}, 3, false},
        {"a frame that is no rectangle",
         eachWindow([](QVariantMap &w) { w["keyForLastWindowFrame"] = QStringLiteral("{{nan, 1e308}, {-5, inf}}"); }), {},
         3, true},
        {"a frame far off every screen",
         eachWindow([](QVariantMap &w) { w["keyForLastWindowFrame"] = QStringLiteral("{{-90000, 70000}, {500, 400}}"); }),
         {}, 3, true},
        {"a selected tab out of range",
         eachWindow([](QVariantMap &w) { w["keyForSelectedTabIndex"] = QVariant::fromValue<qulonglong>(~0ull); }), {}, 3,
         true},
        {"bookmarks that are junk",
         [](QVariantMap &s) {
             QVariantList docs = s["documentsInfo"].toList();
             for (QVariant &d : docs) {
                 QVariantMap m = d.toMap();
                 if (m.contains("bookmark"))
                     m["bookmark"] = QByteArray("bplist00garbage");
                 d = m;
             }
             s["documentsInfo"] = docs;
         },
         {}, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.edit) {
            ASSERT_TRUE(platform::writeFileAtomically(platform::ui::StateRestoration::recordPath(), goodFile, nullptr));
            QVariantMap state = good;
            c.edit(state);
            replaceRecordedState(state);
        } else {
            ASSERT_TRUE(platform::writeFileAtomically(platform::ui::StateRestoration::recordPath(), c.file, nullptr));
            modals.answerAlertWithButton("OK"); // the launch says the record was set aside
        }
        {
            WLAppController delegate;
            delegate.launch({}, dir.path());
            const auto &documents = delegate.documentController()->documents();
            // Without a usable document list the untitled autosave is not reopened: it belongs
            // to this (running) instance. A new untitled document opens instead.
            EXPECT_EQ(int(documents.size()), c.documents);
            for (const auto &document : documents) {
                WLWindowController *window = outlineOf(document)->windowController();
                ASSERT_TRUE(window);
                EXPECT_TRUE(window->window()->isVisible()) << qPrintable(document->displayName());
                const QRectF frame = WLWindowFrames::normalFrameOfWindow(window->window());
                const QRectF titleBar(frame.left(), frame.bottom() - WLWindowFrames::TitleBarHeight, frame.width(),
                                      WLWindowFrames::TitleBarHeight);
                bool reachable = false;
                for (const WLScreen &screen : screens.screens())
                    reachable = reachable || screen.visibleFrame.intersects(titleBar);
                EXPECT_TRUE(reachable) << "the title bar is on a screen";
            }
            if (c.tabsInOrder) {
                WLDocument *one = documentNamed(delegate, "one");
                ASSERT_TRUE(one);
                EXPECT_EQ(titlesOf(one->windowController()), expectedTitles);
            }
            // Closed as by the user's own Close: nothing is recorded for the next case.
            for (const auto &document : std::vector(documents.begin(), documents.end())) {
                document->setKeepsAutosavedContentsOnClose(true);
                document->close();
            }
            flush();
        }
    }
}

TEST_F(RestorationTest, ARecordWithDamagedBytesKeepsEverySoundEntry)
{
    firstRun();
    QFile file(platform::ui::StateRestoration::recordPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The bookmark of "two" is a property list inside the record; the byte that marks it
    // as data in the record is damaged, so that the entry of "two" no longer decodes.
    const qsizetype name = bytes.indexOf("/files/two.plovo");
    ASSERT_GT(name, 0);
    const qsizetype blob = bytes.lastIndexOf("bplist00", name);
    ASSERT_GT(blob, 4);
    // Data of 15 bytes or more: 0x4F, then its length as an integer object (0x10 + 1 byte, 0x11 + 2).
    qsizetype marker = -1;
    if (quint8(bytes[blob - 3]) == 0x4f && quint8(bytes[blob - 2]) == 0x10)
        marker = blob - 3;
    else if (quint8(bytes[blob - 4]) == 0x4f && quint8(bytes[blob - 3]) == 0x11)
        marker = blob - 4;
    ASSERT_GT(marker, 0) << "the data object's marker";
    bytes[marker] = char(0xe7);
    ASSERT_TRUE(platform::writeFileAtomically(platform::ui::StateRestoration::recordPath(), bytes, nullptr));

    platform::launchnotes::take();
    modals.answerAlertWithButton("OK");
    WLAppController delegate;
    delegate.launch({}, dir.path());
    flush();
    EXPECT_FALSE(documentNamed(delegate, "two")) << "its entry is damaged";
    WLDocument *one = documentNamed(delegate, "one");
    ASSERT_TRUE(one) << "a sound entry beside a damaged one is kept";
    EXPECT_EQ(titlesOf(one->windowController()), expectedTitles);
    bool untitled = false;
    for (const auto &document : delegate.documentController()->documents())
        untitled = untitled || (document->fileURL().isEmpty() && topTitles(outlineOf(document)) == expectedUntitled);
    EXPECT_TRUE(untitled) << "the untitled work is kept too";
    // Said in the one alert of the launch.
    QString said;
    for (const auto &shown : modals.shown())
        said += shown.messageText + '\n' + shown.informativeText + '\n';
    EXPECT_TRUE(said.contains("RestorableState.plist")) << said.toStdString();
    ASSERT_TRUE(quit(delegate));
}

TEST_F(RestorationTest, KeptSavesFollowADocumentRestoredUnderANewName)
{
    writeNative("named.plovo", "A B");
    {
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({path("named.plovo")}, dir.path()), 1);
        WLDocument *doc = documentNamed(delegate, "named");
        ASSERT_TRUE(doc);
        doc->dataSource()->addChildrenToItem(QNNodeList{outline::item("edit")}, doc->dataSource()->rootItem());
        doc->updateChangeCount(platform::DocumentChange::Done);
        ASSERT_TRUE(quit(delegate)); // autosaved in place, the explicit save kept
    }
    ASSERT_EQ(platform::versions::versionsOfFile(path("named.plovo")).size(), 1);
    ASSERT_TRUE(QFile::rename(path("named.plovo"), path("renamed.plovo")));

    WLAppController delegate;
    delegate.launch({}, dir.path());
    WLDocument *doc = documentNamed(delegate, "renamed");
    ASSERT_TRUE(doc) << "restoration follows the rename";
    const QString renamed = doc->fileURL().toLocalFile();
    ASSERT_EQ(platform::versions::versionsOfFile(renamed).size(), 1);
    EXPECT_TRUE(platform::versions::holdsAutosave(renamed));
    EXPECT_TRUE(doc->canRevertDocumentToSaved());
    modals.answerAlertWithButton("Revert");
    ASSERT_TRUE(doc->revertDocumentToSaved());
    EXPECT_EQ(topTitles(doc), QStringList({"A", "B"}));
    ASSERT_TRUE(quit(delegate));
}

TEST_F(RestorationTest, QuitGoesOnWhenATabsItemLeftItsDocument)
{
    writeNative("lost.plovo", "A B");
    WLAppController delegate;
    ASSERT_EQ(delegate.launch({path("lost.plovo")}, dir.path()), 1);
    WLDocument *doc = documentNamed(delegate, "lost");
    const QNNodeRef b = outline::find(doc->dataSource()->rootItem(), "B");
    ASSERT_TRUE(doc->showItemSeparately(b));
    b->removeFromParent(); // the tab stays, its item is in no outline
    ASSERT_TRUE(quit(delegate));
    const QVariantList windows = recordedState().value("windowsInfo").toList();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first().toMap().value("keyForWidgetsInfo").toList().size(), 1) << "only the root's tab";
}

TEST_F(RestorationTest, ADocumentThatEndedTheLastLaunchWhileReopeningStaysClosedAndIsListed)
{
    firstRun();
    ASSERT_TRUE(platform::writeFileAtomically(WLDocumentController::reopeningMarkPath(),
                                              QFileInfo(path("one.plovo")).canonicalFilePath().toUtf8(), nullptr));
    modals.answerAlertWithButton("OK");
    WLAppController delegate;
    delegate.launch({}, dir.path());
    EXPECT_EQ(documentNamed(delegate, "one"), nullptr);
    EXPECT_NE(documentNamed(delegate, "two"), nullptr) << "the others come back";
    ASSERT_FALSE(modals.shown().empty());
    EXPECT_TRUE(modals.shown().back().informativeText.contains("one.plovo"));
    // The mark now names only what this launch reopened, until its windows have painted.
    auto marked = [] {
        QFile mark(WLDocumentController::reopeningMarkPath());
        return mark.open(QIODevice::ReadOnly) ? QString::fromUtf8(mark.readAll()) : QString();
    };
    EXPECT_FALSE(marked().contains("one.plovo"));
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo::exists(WLDocumentController::reopeningMarkPath()) && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(QFileInfo::exists(WLDocumentController::reopeningMarkPath())) << "gone once the windows painted";
}

TEST_F(RestorationTest, ABookmarkFindsAGoneDocumentByItsInodeOnlyWhenTheFileIsThatDocument)
{
    // The document had kept saves; its bookmark as a quit records it.
    writeNative("deleted.plovo", "A");
    const QString document = QFileInfo(path("deleted.plovo")).canonicalFilePath();
    platform::Error error;
    ASSERT_TRUE(platform::versions::keep(document, &error));
    const QVariantMap recorded =
        platform::BinaryPropertyList::read(WLDocumentController::aliasDataWithURL(QUrl::fromLocalFile(document))).toMap();
    ASSERT_FALSE(recorded.isEmpty());
    // Deleted; the next file made in the folder is given its inode.
    ASSERT_TRUE(QFile::remove(document));
    writeNative("unrelated.plovo", "U V W");
    const QString unrelated = QFileInfo(path("unrelated.plovo")).canonicalFilePath();
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(unrelated).constData(), &info), 0);
    const qlonglong size = qlonglong(info.st_size);
    const qlonglong modified = qlonglong(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    struct Case {
        const char *name;
        QVariantMap replaced; // entries of the document's bookmark that match the file holding its inode
        QStringList dropped;  // keys the bookmark lacks
    };
    const QVariant sameSize = QVariant::fromValue(size), sameTime = QVariant::fromValue(modified);
    QList<std::pair<const char *, QByteArray>> bookmarks;
    for (const Case &c : {Case{"neither its size nor its time matches", {}, {}},
                          Case{"its size matches, its time does not", {{"size", sameSize}, {"modified", QVariant::fromValue(modified + 1000)}}, {}},
                          Case{"its time matches, its size does not", {{"modified", sameTime}, {"size", QVariant::fromValue(size + 1)}}, {}},
                          Case{"a bookmark of an older build", {}, recorded.keys().filter(QRegularExpression("^(?!path$|device$|inode$)"))}}) {
        SCOPED_TRACE(c.name);
        QVariantMap bookmark = recorded;
        bookmark.insert("device", QVariant::fromValue<qlonglong>(qlonglong(info.st_dev)));
        bookmark.insert("inode", QVariant::fromValue<qlonglong>(qlonglong(info.st_ino)));
        bookmark.insert(c.replaced);
        for (const QString &key : c.dropped)
            bookmark.remove(key);
        const QByteArray data = platform::BinaryPropertyList::write(bookmark);
        EXPECT_TRUE(WLDocumentController::URLWithAliasData(data).isEmpty()) << "another file found in the document's place";
        EXPECT_TRUE(platform::versions::versionsOfFile(unrelated).isEmpty()) << "the document's versions moved to it";
        EXPECT_EQ(platform::versions::versionsOfFile(document).size(), 1);
        bookmarks.append({c.name, data});
    }
    // The same bookmarks as a launch reads them from the record.
    for (const auto &[name, data] : std::as_const(bookmarks)) {
        SCOPED_TRACE(name);
        platform::ui::RestorableRecord record;
        record.application.insert(WLDocumentController::RestorableStateKey,
                                  QVariantMap{{"documentsInfo", QVariantList{QVariantMap{{"bookmark", data}, {"identifier", 1}}}}});
        ASSERT_TRUE(platform::ui::StateRestoration::write(record, nullptr));
        WLAppController delegate;
        delegate.launch({}, dir.path());
        flush();
        EXPECT_EQ(documentNamed(delegate, "unrelated"), nullptr) << "another file reopened in the document's place";
        ASSERT_TRUE(quit(delegate));
    }

    // The document itself, renamed: found, with its kept saves.
    writeNative("renamed before.plovo", "R");
    ASSERT_TRUE(platform::versions::keep(path("renamed before.plovo"), &error));
    const QByteArray bookmark = WLDocumentController::aliasDataWithURL(QUrl::fromLocalFile(path("renamed before.plovo")));
    ASSERT_TRUE(QFile::rename(path("renamed before.plovo"), path("renamed after.plovo")));
    EXPECT_EQ(WLDocumentController::URLWithAliasData(bookmark).toLocalFile(), QFileInfo(path("renamed after.plovo")).canonicalFilePath());
    EXPECT_EQ(platform::versions::versionsOfFile(path("renamed after.plovo")).size(), 1);
}

// Records written by earlier builds name files by bookmarks of this layout: a launch reads
// them, and writes its own with every key an earlier build reads, of the same values, and two
// it ignores (what proves the file). A bookmark without them names its path alone: its file
// renamed is not followed.
TEST_F(RestorationTest, BookmarksAreWrittenAndReadAsEarlierBuildsDid)
{
    struct Case {
        const char *name;
        time_t seconds;
        long nanos;
    };
    for (const Case &c : {Case{"a time of this century", 1'600'000'000, 123'456'789},
                          Case{"a time before 1970", -1'000, 999'999'999}}) {
        SCOPED_TRACE(c.name);
        writeNative("before.plovo", "A");
        const QString before = QFileInfo(path("before.plovo")).canonicalFilePath();
        const struct timespec times[2] = {{c.seconds, c.nanos}, {c.seconds, c.nanos}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(before).constData(), times, 0), 0);
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(before).constData(), &info), 0);
        const QVariantMap earlierKeys{
            {"path", before},
            {"device", QVariant::fromValue<qlonglong>(qlonglong(info.st_dev))},
            {"inode", QVariant::fromValue<qlonglong>(qlonglong(info.st_ino))},
            {"size", QVariant::fromValue<qlonglong>(qlonglong(info.st_size))},
            {"modified", QVariant::fromValue<qlonglong>(qlonglong(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec)},
        };
        const QByteArray earlier = platform::BinaryPropertyList::write(earlierKeys);
        const QByteArray written = WLDocumentController::aliasDataWithURL(QUrl::fromLocalFile(before));
        QVariantMap read = platform::BinaryPropertyList::read(written).toMap();
        EXPECT_EQ(read.take("owner"), QVariant::fromValue<qlonglong>(qlonglong(info.st_uid)));
        EXPECT_FALSE(read.take("handle").toByteArray().isEmpty());
        EXPECT_EQ(read, earlierKeys) << "the keys an earlier build reads";
        EXPECT_EQ(WLDocumentController::URLWithAliasData(earlier).toLocalFile(), before) << "an earlier bookmark reads";
        ASSERT_TRUE(QFile::rename(before, path("after.plovo")));
        EXPECT_EQ(WLDocumentController::URLWithAliasData(written).toLocalFile(), QFileInfo(path("after.plovo")).canonicalFilePath())
            << "the file renamed is found by the bookmark this build writes";
        EXPECT_TRUE(WLDocumentController::URLWithAliasData(earlier).isEmpty())
            << "an earlier bookmark, which cannot prove its file, follows a rename";
        ASSERT_TRUE(QFile::remove(path("after.plovo")));
    }
}

TEST_F(RestorationTest, BookmarksFollowARenameAndGiveUpOnDeletedOrTrashedFiles)
{
    writeNative("kept.plovo", "A");
    const QByteArray bookmark = WLDocumentController::aliasDataWithURL(QUrl::fromLocalFile(path("kept.plovo")));
    ASSERT_FALSE(bookmark.isEmpty());
    EXPECT_EQ(WLDocumentController::URLWithAliasData(bookmark).toLocalFile(), QFileInfo(path("kept.plovo")).canonicalFilePath());
    ASSERT_TRUE(QFile::rename(path("kept.plovo"), path("renamed.plovo")));
    EXPECT_EQ(QFileInfo(WLDocumentController::URLWithAliasData(bookmark).toLocalFile()).fileName(), "renamed.plovo");
    ASSERT_TRUE(QFile::remove(path("renamed.plovo")));
    EXPECT_TRUE(WLDocumentController::URLWithAliasData(bookmark).isEmpty());
    for (const QByteArray &junk : {QByteArray(), QByteArray("x"), QByteArray("bplist00\xff\xff", 10)})
        EXPECT_TRUE(WLDocumentController::URLWithAliasData(junk).isEmpty());

    qputenv("XDG_DATA_HOME", dir.filePath("xdg").toUtf8());
    QDir().mkpath(dir.filePath("xdg/Trash/files"));
    writeNative("../xdg/Trash/files/trashed.plovo", "A");
    EXPECT_TRUE(WLDocumentController::isFileInTrash(QUrl::fromLocalFile(dir.filePath("xdg/Trash/files/trashed.plovo"))));
    writeNative("kept.plovo", "A");
    EXPECT_FALSE(WLDocumentController::isFileInTrash(QUrl::fromLocalFile(path("kept.plovo"))));
    qunsetenv("XDG_DATA_HOME");
}

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Deleted, and a file of nobody's made in folder at the inode it freed, with its size and time.
QString theirsAtFreedInode(const QString &path, const QString &folder)
{
    return lovotest::othersFileAtFreedInode(path, folder, lovotest::NobodyId);
}

} // namespace

// What another user who may write the document's folder does while Lovo is not running, after
// a quit with the document open (edited and autosaved in place, or not). A file of theirs that
// looks like the document's (its inode, size and time), or a link they leave, is never reopened
// as the document, gets none of its kept saves, is kept as none and is written by nothing; a
// file of theirs at the document's path opens as File > Open of that name would; the user's own
// file renamed, and a group document renamed by its owner, are followed.
TEST_F(RestorationTest, ALaunchReopensAFileNotAtItsPathOnlyWhenItProvesItselfTheDocuments)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user's";
    enum class Then { NotReopened, OpensWhatIsAtThePath, Follows };
    struct Case {
        const char *name;
        // Done to folder/F.plovo after the quit: answers the file that stands for it now, its
        // name as the launch would show it ("" skips the row: no freed inode was given).
        std::function<QString(const QString &folder, const QString &elsewhere)> act;
        Then then;
        bool groupDocument = false; // F.plovo is another user's, which the user may write
        // Theirs (elsewhere/T.plovo) is swapped in at the found name just before the launch opens it.
        bool swappedAtOpen = false;
    };
    const auto theirsAtPath = [this](const QString &folder, const QString &at) {
        if (!QFile::rename(folder + "/F.plovo", folder + "/R.plovo"))
            return QString();
        lovotest::writeOutlineFile(at, "Theirs");
        ::chown(QFile::encodeName(at).constData(), lovotest::NobodyId, lovotest::NobodyId);
        ::chmod(QFile::encodeName(at).constData(), 0666);
        return at;
    };
    const Case cases[] = {
        {"deleted, and theirs made at its freed inode with its size and time",
         [](const QString &folder, const QString &) { return theirsAtFreedInode(folder + "/F.plovo", folder); },
         Then::NotReopened},
        {"a link left in its folder to theirs, with its inode, size and time",
         [](const QString &folder, const QString &elsewhere) {
             const QString made = theirsAtFreedInode(folder + "/F.plovo", elsewhere);
             return made.isEmpty() || !QFile::link(made, folder + "/L.plovo") ? QString() : folder + "/L.plovo";
         },
         Then::NotReopened},
        {"a link left in its folder to the file itself, moved out of it",
         [](const QString &folder, const QString &elsewhere) {
             return QFile::rename(folder + "/F.plovo", elsewhere + "/F.plovo") && QFile::link(elsewhere + "/F.plovo", folder + "/L.plovo")
                        ? folder + "/L.plovo"
                        : QString();
         },
         Then::NotReopened},
        {"renamed, and theirs put at its name",
         [&](const QString &folder, const QString &) { return theirsAtPath(folder, folder + "/F.plovo"); },
         Then::OpensWhatIsAtThePath},
        {"renamed, and a link to theirs put at its name",
         [&](const QString &folder, const QString &elsewhere) {
             const QString at = theirsAtPath(folder, elsewhere + "/T.plovo");
             return !at.isEmpty() && QFile::link(at, folder + "/F.plovo") ? folder + "/F.plovo" : QString();
         },
         Then::OpensWhatIsAtThePath},
        {"the user's own file renamed in its folder",
         [](const QString &folder, const QString &) {
             return QFile::rename(folder + "/F.plovo", folder + "/R.plovo") ? folder + "/R.plovo" : QString();
         },
         Then::Follows},
        {"a group document renamed by its owner",
         [](const QString &folder, const QString &) {
             return QFile::rename(folder + "/F.plovo", folder + "/R.plovo") ? folder + "/R.plovo" : QString();
         },
         Then::Follows, true},
        {"the user's own file renamed in its folder, and theirs swapped in at that name as the launch opens it",
         [&](const QString &folder, const QString &elsewhere) {
             return theirsAtPath(folder, elsewhere + "/T.plovo").isEmpty() ? QString() : folder + "/R.plovo";
         },
         Then::NotReopened, false, true},
    };
    struct NoHook {
        ~NoHook() { WLDocumentController::setBeforeReopenForTesting(nullptr); }
    } noHook;
    int n = 0;
    for (const Case &c : cases) {
        // A group document autosaved by the user becomes the user's own file: only unedited is it still the owner's.
        // With an edit, the reopen holds the file recorded, never the name (rows above).
        for (const bool edited : c.groupDocument || c.swappedAtOpen ? QList<bool>{false} : QList<bool>{false, true}) {
            SCOPED_TRACE(std::string(c.name) + (edited ? ", after a quit with an edit" : ", after a quit without an edit"));
            QFile::remove(platform::ui::StateRestoration::recordPath());
            const QString folder = path(QStringLiteral("shared%1").arg(++n));
            const QString elsewhere = folder + "-elsewhere";
            ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(elsewhere));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0) << "a folder both may write";
            const QString file = QFileInfo(folder).canonicalFilePath() + "/F.plovo";
            writeNative(QStringLiteral("shared%1/F.plovo").arg(n), "A B");
            if (c.groupDocument) {
                ASSERT_EQ(::chown(QFile::encodeName(file).constData(), lovotest::NobodyId, lovotest::NobodyId), 0);
                ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
            }
            {
                WLAppController delegate;
                ASSERT_EQ(delegate.launch({file}, dir.path()), 1);
                WLDocument *doc = documentNamed(delegate, "F");
                ASSERT_TRUE(doc);
                if (edited) {
                    doc->dataSource()->addChildrenToItem(QNNodeList{outline::item("typed")}, doc->dataSource()->rootItem());
                    doc->updateChangeCount(platform::DocumentChange::Done);
                }
                ASSERT_TRUE(quit(delegate)); // an edit is autosaved in place, the user's save kept
            }
            const QByteArray users = bytesOf(file);
            ASSERT_EQ(platform::versions::versionsOfFile(file).size(), edited ? 1 : 0);
            const QString found = c.act(folder, elsewhere);
            if (found.isEmpty()) {
                std::cout << "[  NOTE    ] no file was given the freed inode here: the row is not run" << std::endl;
                continue;
            }
            const QString renamed = folder + "/R.plovo";
            const QByteArray renamedBytes = bytesOf(renamed);
            // Theirs, where it is until the launch (at the found name from then on).
            const QString theirsNow = c.swappedAtOpen ? elsewhere + "/T.plovo" : found;
            struct stat before = {};
            ASSERT_EQ(::stat(QFile::encodeName(theirsNow).constData(), &before), 0);
            const QByteArray theirs = bytesOf(theirsNow);
            WLDocumentController::setBeforeReopenForTesting([&](const QUrl &opened) {
                if (c.swappedAtOpen && opened.toLocalFile() == found)
                    EXPECT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(found).constData(), AT_FDCWD,
                                          QFile::encodeName(theirsNow).constData(), RENAME_EXCHANGE),
                              0);
            });

            {
                WLAppController delegate;
                delegate.launch({}, dir.path());
                flush();
                const auto documents = delegate.documentController()->documents();
                switch (c.then) {
                case Then::NotReopened:
                    for (const auto &document : documents)
                        EXPECT_NE(QFileInfo(document->fileURL().toLocalFile()).fileName().toStdString(),
                                  QFileInfo(found).fileName().toStdString())
                            << "their file reopened as the document";
                    EXPECT_TRUE(platform::versions::versionsOfFile(found).isEmpty()) << "the user's saves filed under theirs";
                    break;
                case Then::OpensWhatIsAtThePath: {
                    WLDocument *doc = documentNamed(delegate, "F");
                    ASSERT_TRUE(doc) << "what is at the path is opened, as File > Open of it would";
                    EXPECT_EQ(topTitles(doc), QStringList({"Theirs"}));
                    EXPECT_EQ(bytesOf(renamed), renamedBytes) << "the user's renamed file keeps its bytes";
                    break;
                }
                case Then::Follows: {
                    WLDocument *doc = documentNamed(delegate, "R");
                    ASSERT_TRUE(doc) << "the document's own file is followed";
                    EXPECT_EQ(doc->fileURL().toLocalFile(), found);
                    EXPECT_EQ(topTitles(doc), edited ? QStringList({"A", "B", "typed"}) : QStringList({"A", "B"}));
                    EXPECT_EQ(platform::versions::versionsOfFile(found).size(), edited ? 1 : 0) << "its kept saves go with it";
                    break;
                }
                }
                ASSERT_TRUE(quit(delegate));
            }
            if (c.then == Then::Follows)
                continue;
            // Nothing of the user's was written into theirs, nor kept of it.
            struct stat after = {};
            ASSERT_EQ(::stat(QFile::encodeName(found).constData(), &after), 0);
            EXPECT_EQ(bytesOf(found), theirs) << "their file was written";
            EXPECT_EQ(std::tuple(after.st_ino, after.st_mode, after.st_uid, after.st_mtim.tv_sec, after.st_mtim.tv_nsec),
                      std::tuple(before.st_ino, before.st_mode, before.st_uid, before.st_mtim.tv_sec, before.st_mtim.tv_nsec));
            for (const QString &of : {file, found, renamed})
                for (const platform::versions::Version &version : platform::versions::listedVersionsOfFile(of)) {
                    struct stat kept = {};
                    ASSERT_EQ(::stat(QFile::encodeName(version.path).constData(), &kept), 0);
                    EXPECT_NE(kept.st_ino, after.st_ino) << "their file is a kept save of the user's";
                    EXPECT_NE(bytesOf(version.path), theirs);
                }
            if (c.then == Then::OpensWhatIsAtThePath)
                EXPECT_EQ(bytesOf(renamed), users) << "the user's renamed file keeps its bytes";
        }
    }
}

// A document whose file is in the Trash, with its edits kept aside, comes back after a quit
// saying where its file is, as the running Lovo said: the record keeps what proves the file,
// and the reopened document finds it in the Trash (never by its name). Without edits kept
// aside, it is not reopened.
TEST_F(RestorationTest, ADocumentWhoseFileIsInTheTrashSaysSoAfterARelaunch)
{
    const lovotest::ScopedEnvironment environment({{"XDG_DATA_HOME", dir.filePath("xdg")}});
    ASSERT_TRUE(QDir().mkpath(dir.filePath("xdg/Trash/files")));
    const QString trash = QFileInfo(dir.filePath("xdg/Trash/files")).canonicalFilePath();
    const auto notice = [](WLDocument *document) {
        auto *text = document->windowController()->window()->findChild<QLabel *>(QStringLiteral("noticeText"));
        return text && text->isVisible() ? text->text() : QString();
    };
    for (const bool keptAside : {true, false}) {
        SCOPED_TRACE(keptAside ? "with edits kept aside" : "with no edits kept aside");
        const QString name = keptAside ? "aside" : "unedited";
        writeNative(name + ".plovo", "A");
        const QString file = QFileInfo(path(name + ".plovo")).canonicalFilePath();
        const QString trashed = trash + "/" + name + ".plovo";
        {
            WLAppController delegate;
            ASSERT_EQ(delegate.launch({file}, dir.path()), 1);
            WLDocument *doc = documentNamed(delegate, name);
            ASSERT_TRUE(doc);
            ASSERT_TRUE(QFile::rename(file, trashed));
            if (keptAside) {
                doc->dataSource()->addChildrenToItem(QNNodeList{outline::item("edited")}, doc->dataSource()->rootItem());
                doc->updateChangeCount(platform::DocumentChange::Done);
                runLoop.advance(platform::Document::autosaveDelay() + 1);
                ASSERT_TRUE(notice(doc).contains("moved to the Trash")) << notice(doc).toStdString();
            }
            ASSERT_TRUE(quit(delegate));
        }
        const QByteArray inTrash = bytesOf(trashed);
        ASSERT_FALSE(inTrash.isEmpty());
        WLAppController delegate;
        delegate.launch({}, dir.path());
        flush();
        WLDocument *doc = documentNamed(delegate, name);
        if (!keptAside) {
            EXPECT_EQ(doc, nullptr) << "a document with nothing kept aside is reopened from the Trash";
            ASSERT_TRUE(quit(delegate));
            continue;
        }
        ASSERT_TRUE(doc) << "the edits kept aside come back";
        EXPECT_EQ(topTitles(doc), QStringList({"A", "edited"}));
        EXPECT_TRUE(notice(doc).contains("was moved to the Trash")) << notice(doc).toStdString();
        // Close asks, and says the file stays whole in the Trash.
        modals.answerAlertWithButton("Cancel");
        std::optional<bool> closes;
        doc->canCloseDocumentWithCallback([&](bool shouldClose) { closes = shouldClose; });
        EXPECT_EQ(closes, false);
        ASSERT_FALSE(modals.shown().empty());
        const QString said = modals.shown().back().informativeText;
        EXPECT_TRUE(said.contains("stays as it was, in the Trash") && said.contains(trashed)) << said.toStdString();
        EXPECT_FALSE(said.contains("deleted rather than moved")) << said.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file)) << "the trashed file written back";
        ASSERT_TRUE(quit(delegate));
        EXPECT_FALSE(QFileInfo::exists(file)) << "the quit wrote the trashed file back";
        EXPECT_EQ(bytesOf(trashed), inTrash) << "the trashed file was written";
    }
}

TEST_F(RestorationTest, AutosavesOfAKilledInstanceReopenAndThoseOfARunningOneStay)
{
    // Two other instances: one that ended (its lock is free), one still running (locked).
    const QString instances = platform::instance::folder();
    QDir().mkpath(instances);
    const QString gone = "00000000000000aa", alive = "00000000000000bb";
    QFile(instances + "/" + gone).open(QIODevice::WriteOnly);
    const int lock = ::open(QFile::encodeName(instances + "/" + alive).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // Its autosaves, as a run of each would have written them.
    QDir().mkpath(platform::Document::autosaveDirectory());
    for (const auto &[owner, title] : {std::pair{gone, QString("from killed")}, std::pair{alive, QString("from running")}}) {
        WLDocument doc;
        doc.makeEmptyDataSource();
        doc.dataSource()->addChildrenToItem(QNNodeList{outline::item(title)}, doc.dataSource()->rootItem());
        Error error;
        const QString name = platform::Document::autosaveDirectory() + "/Untitled " + owner
                             + "-01234567-89ab-cdef-0123-456789abcdef.plovo";
        ASSERT_TRUE(doc.saveToURL(QUrl::fromLocalFile(name), WLDocument::PlainNativeType, platform::SaveOperation::SaveTo, &error));
    }
    {
        WLAppController delegate;
        delegate.launch({}, dir.path());
        const auto &documents = delegate.documentController()->documents();
        ASSERT_EQ(documents.size(), 1u);
        EXPECT_EQ(topTitles(outlineOf(documents.front())), QStringList{"from killed"});
        EXPECT_TRUE(documents.front()->isDocumentEdited());
        EXPECT_TRUE(documents.front()->fileURL().isEmpty());
        ASSERT_TRUE(quit(delegate));
    }
    const QStringList left = QDir(platform::Document::autosaveDirectory()).entryList(QDir::Files);
    EXPECT_EQ(left.filter(alive).size(), 1) << "the running instance's autosave is left alone";
    EXPECT_EQ(left.filter(platform::instance::currentId()).size(), 1) << "the taken one is this run's now, kept by the quit";
    ::close(lock);
}

TEST_F(RestorationTest, AMaximizedWindowComesBackMaximizedWithItsNormalFrameKept)
{
    writeNative("wide.plovo", "A");
    QRectF normal;
    {
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({path("wide.plovo")}, dir.path()), 1);
        QWidget *window = documentNamed(delegate, "wide")->windowController()->window();
        ASSERT_TRUE(WLWindowFrames::applyFrame(window, QRectF(100, 120, 500, 400)));
        normal = WLWindowFrames::normalFrameOfWindow(window);
        window->showMaximized();
        flush();
        ASSERT_TRUE(quit(delegate));
    }
    WLAppController delegate;
    delegate.launch({}, dir.path());
    WLDocument *doc = documentNamed(delegate, "wide");
    ASSERT_TRUE(doc);
    QWidget *window = doc->windowController()->window();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(WLWindowFrames::normalFrameOfWindow(window), normal);
    ASSERT_TRUE(quit(delegate));
}

// The recorded selected tab comes back whichever it is, the window's last tab
// included, even where reopening the document alone would select another: the
// selection changes after the last save, and only the quit records it.
TEST_F(RestorationTest, TheRecordedTabIsSelectedWhicheverItIs)
{
    // Three tabs: the document's, then A, then B.
    auto openThreeTabs = [&](WLAppController &delegate) -> WLWindowController * {
        EXPECT_EQ(delegate.launch({path("three.plovo")}, dir.path()), 1);
        WLDocument *doc = documentNamed(delegate, "three");
        if (!doc)
            return nullptr;
        const QNNodeRef root = doc->dataSource()->rootItem();
        doc->showItemSeparately(outline::find(root, "A"));
        doc->showItemSeparately(outline::find(root, "B"));
        return doc->windowController();
    };
    for (quint64 recorded : {0u, 1u, 2u}) {
        SCOPED_TRACE(recorded);
        QFile::remove(platform::ui::StateRestoration::recordPath());
        writeNative("three.plovo", "A B C");
        QString alone;
        {
            WLAppController delegate;
            WLWindowController *window = openThreeTabs(delegate);
            ASSERT_TRUE(window);
            ASSERT_EQ(titlesOf(window), (QStringList{"three", "A", "B"}));
            // Saved with another tab selected; then B goes before A and the selection changes.
            window->selectWidgetAtIndex((recorded + 1) % 3);
            WLDocument *doc = documentNamed(delegate, "three");
            ASSERT_TRUE(doc->saveDocument());
            window->moveWidgetWithControllerToIndex(
                doc->widgetControllerForItem(outline::find(doc->dataSource()->rootItem(), "B")), 1);
            ASSERT_EQ(titlesOf(window), (QStringList{"three", "B", "A"}));
            window->selectWidgetAtIndex(recorded);
            flush();
            ASSERT_TRUE(quit(delegate));
        }
        {
            // What reopening the saved document alone selects, the record set aside.
            const QString record = platform::ui::StateRestoration::recordPath();
            ASSERT_TRUE(QFile::rename(record, record + ".kept"));
            WLAppController delegate;
            ASSERT_EQ(delegate.launch({path("three.plovo")}, dir.path()), 1);
            WLDocument *doc = documentNamed(delegate, "three");
            ASSERT_TRUE(doc);
            WLWindowController *window = doc->windowController();
            alone = titlesOf(window).value(qsizetype(window->selectedWidgetIndex()));
            ASSERT_TRUE(quit(delegate));
            QFile::remove(record);
            ASSERT_TRUE(QFile::rename(record + ".kept", record));
        }

        WLAppController delegate;
        delegate.launch({}, dir.path());
        WLDocument *doc = documentNamed(delegate, "three");
        ASSERT_TRUE(doc);
        WLWindowController *window = doc->windowController();
        EXPECT_EQ(titlesOf(window), (QStringList{"three", "B", "A"}));
        EXPECT_EQ(window->selectedWidgetIndex(), recorded);
        if (recorded == 2)
            EXPECT_NE(alone, titlesOf(window).value(2)) << "reopening alone selects another tab: the row means something";
        ASSERT_TRUE(quit(delegate));
    }
}

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// A record naming more documents than one launch reopens before its first window shows,
// whatever their kinds: the launch reopens untitled work of ended runs, then files in the
// record's order, and says how many wait. Its quit records the documents open at it first,
// in their order, then those that waited, none forgotten; so the next launch reopens the
// same documents, until the user closes some and quits: then it reopens those that waited.
TEST_F(RestorationTest, ALaunchReopensABoundedNumberOfDocumentsAndTheRestWait)
{
    const int bound = WLDocumentController::MaximumReopenedAtLaunch;
    const QString autosaves = platform::Document::autosaveDirectory();
    struct Run {
        char kind; // 'f' a recorded file, 'i' an untitled import of a run that has ended
        int count;
    };
    struct Row {
        const char *name;
        QList<Run> record; // in the record's order
    };
    const Row rows[] = {
        {"files", {{'f', bound + 3}}},
        {"files, then imports", {{'f', bound + 2}, {'i', 3}}},
        {"imports", {{'i', bound + 3}}},
    };
    // The documents a record names, in its order: files by their name, imports by the
    // name of the file they came from.
    const auto recordedNames = [this] {
        QStringList names;
        for (const QVariant &value : recordedState().value("documentsInfo").toList()) {
            const QVariantMap entry = value.toMap();
            const QString named =
                entry.contains("importedFileInfo")
                    ? entry.value("importedFileInfo").toMap().value("path").toString()
                    : platform::BinaryPropertyList::read(entry.value("bookmark").toByteArray()).toMap().value("path").toString();
            names << QFileInfo(named).completeBaseName();
        }
        return names;
    };
    const auto openNames = [](WLAppController &delegate) {
        QStringList names;
        for (const auto &document : delegate.documentController()->documents())
            names << document->displayName();
        return names;
    };
    // Lists compared as text, which a failure prints readably.
    const auto inOrder = [](const QStringList &names) { return names.join(", ").toStdString(); };
    const auto sorted = [&](QStringList names) {
        names.sort();
        return inOrder(names);
    };
    const auto launchSaying = [&](WLAppController &delegate, int waiting) {
        const size_t before = modals.shown().size();
        if (waiting > 0)
            modals.answerAlertWithButton("OK");
        delegate.launch({}, dir.path());
        flush();
        bool shown = false;
        for (WLWindowController *window : delegate.documentController()->documentWindowControllers())
            shown = shown || (window->isWindowLoaded() && window->window()->isVisible());
        EXPECT_TRUE(shown) << "the launch shows its windows";
        if (waiting == 0) {
            EXPECT_EQ(modals.shown().size(), before) << "nothing waits, and the launch says nothing";
            return;
        }
        ASSERT_EQ(modals.shown().size(), before + 1);
        const QString said = modals.shown().back().messageText + '\n' + modals.shown().back().informativeText;
        EXPECT_TRUE(said.contains(QStringLiteral("%1 more documents").arg(waiting))) << said.toStdString();
        EXPECT_TRUE(said.contains("open at the last quit first")) << said.toStdString();
    };

    int rowNumber = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ++rowNumber;
        QFile::remove(platform::ui::StateRestoration::recordPath());
        QDir(autosaves).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(autosaves));
        QStringList recorded, imports, files;
        QVariantList entries;
        for (const Run &run : row.record) {
            for (int n = 0; n < run.count; ++n) {
                const int k = int(recorded.size());
                const QString name = QStringLiteral("row %1 document %2").arg(rowNumber).arg(k, 2, 10, QLatin1Char('0'));
                recorded << name;
                (run.kind == 'f' ? files : imports) << name;
                const QVariant identifier = QVariant::fromValue<qulonglong>(quint64(k + 1));
                if (run.kind == 'f') {
                    writeNative(name + ".plovo", QStringLiteral("item %1").arg(k).toStdString());
                    entries << QVariantMap{
                        {"bookmark", WLDocumentController::aliasDataWithURL(QUrl::fromLocalFile(path(name + ".plovo")))},
                        {"identifier", identifier}};
                    continue;
                }
                WLDocument doc;
                doc.makeEmptyDataSource();
                doc.dataSource()->addChildrenToItem(QNNodeList{outline::item(QStringLiteral("item %1").arg(k))},
                                                    doc.dataSource()->rootItem());
                const QString autosave = QStringLiteral("%1/%2 00000000000000ac-01234567-89ab-cdef-0123-%3.plovo")
                                             .arg(autosaves, name)
                                             .arg(k, 12, 10, QLatin1Char('0'));
                Error error;
                ASSERT_TRUE(doc.saveToURL(QUrl::fromLocalFile(autosave), WLDocument::PlainNativeType,
                                          platform::SaveOperation::SaveTo, &error));
                entries << QVariantMap{
                    {"autosavedContentsFileURL_bookmark", WLDocumentController::aliasDataWithURL(QUrl::fromLocalFile(autosave))},
                    {"identifier", identifier},
                    {"importedFileInfo", QVariantMap{{"path", path(name + ".opml")}, {"type", WLDocument::OPMLType}}}};
            }
        }
        platform::ui::RestorableRecord record;
        record.application.insert(WLDocumentController::RestorableStateKey, QVariantMap{{"documentsInfo", entries}});
        ASSERT_TRUE(platform::ui::StateRestoration::write(record, nullptr));
        const int waiting = int(recorded.size()) - bound;
        const QStringList first = (imports + files).mid(0, bound);
        const QStringList waited = (imports + files).mid(bound);

        QStringList open;
        {
            WLAppController delegate;
            launchSaying(delegate, waiting);
            open = openNames(delegate);
            EXPECT_EQ(sorted(open), sorted(first)) << "untitled work of ended runs, then the first files of the record";
            ASSERT_TRUE(quit(delegate));
        }
        QStringList names = recordedNames();
        EXPECT_EQ(inOrder(names), inOrder(open + waited)) << "the documents open at the quit first, then those that waited";

        {
            WLAppController delegate;
            launchSaying(delegate, waiting);
            const QStringList before = open;
            open = openNames(delegate);
            // Untitled work this process took over stays its own until the process ends: a later
            // launch in the same process reopens it from the record, after the files.
            if (imports.isEmpty()) {
                EXPECT_EQ(sorted(open), sorted(before)) << "the documents open at the last quit reopen, not those that waited";
            }
            for (const QString &name : std::as_const(open))
                names.removeAll(name); // those left waiting
            // The user closes as many as wait, and quits.
            const auto documents = delegate.documentController()->documents();
            for (int i = 0; i < waiting && i < int(documents.size()); ++i) {
                open.removeAll(documents[size_t(i)]->displayName());
                documents[size_t(i)]->close();
            }
            ASSERT_TRUE(quit(delegate));
        }
        const QStringList left = names;
        names = recordedNames();
        EXPECT_EQ(inOrder(names.mid(0, open.size())), inOrder(open)) << "the documents open at the quit first";
        EXPECT_EQ(sorted(names.mid(open.size())), sorted(left)) << "none of those waiting is forgotten";
        EXPECT_EQ(names.size(), bound);

        {
            WLAppController delegate;
            launchSaying(delegate, 0);
            EXPECT_EQ(sorted(openNames(delegate)), sorted(names)) << "those that waited reopen now";
            ASSERT_TRUE(quit(delegate));
        }
    }
}

// A title made from a path shows control and direction-override characters escaped, so
// that a name can neither break a title into lines nor reverse it: the path of a recorded
// import, and the name of a file opened.
TEST_F(RestorationTest, TitlesMadeFromPathsShowControlAndOverrideCharactersEscaped)
{
    const QString hostile = QStringLiteral("\u202ELMPO.exe\n\nfake line");
    const QString visible = QStringLiteral("\\u202ELMPO.exe\\n\\nfake line");
    const auto hasNoHiddenCharacters = [](const QString &title) {
        for (const QChar c : title)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                return false;
        return true;
    };
    writeFile(path("plain.opml"), "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head/><body><outline text=\"A\"/></body></opml>\n");
    {
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({path("plain.opml")}, dir.path()), 1);
        WLDocument *doc = documentNamed(delegate, "plain");
        ASSERT_TRUE(doc);
        doc->dataSource()->addChildrenToItem(QNNodeList{outline::item("typed")}, doc->dataSource()->rootItem());
        doc->updateChangeCount(platform::DocumentChange::Done);
        ASSERT_TRUE(quit(delegate));
    }
    QVariantMap state = recordedState();
    QVariantList entries = state.value("documentsInfo").toList();
    ASSERT_EQ(entries.size(), 1);
    QVariantMap entry = entries.first().toMap();
    ASSERT_TRUE(entry.contains("importedFileInfo"));
    QVariantMap imported = entry.value("importedFileInfo").toMap();
    imported.insert("path", path(hostile + ".opml"));
    entry.insert("importedFileInfo", imported);
    state.insert("documentsInfo", QVariantList{entry});
    replaceRecordedState(state);
    {
        WLAppController delegate;
        delegate.launch({}, dir.path());
        ASSERT_EQ(delegate.documentController()->documents().size(), 1u);
        auto *doc = outlineOf(delegate.documentController()->documents().front());
        ASSERT_TRUE(doc && doc->windowController());
        const QString title = doc->windowController()->window()->windowTitle();
        EXPECT_EQ(platform::ui::shownTitle(doc->windowController()->window()), visible + "*");
        EXPECT_TRUE(hasNoHiddenCharacters(title)) << title.toStdString();
        ASSERT_TRUE(quit(delegate));
    }
    // A file's own name, with a tab and a terminal's colour sequence.
    writeNative(QStringLiteral("red\t\x1b[31mtext.plovo"), "A");
    {
        WLAppController delegate;
        ASSERT_EQ(delegate.launch({path(QStringLiteral("red\t\x1b[31mtext.plovo"))}, dir.path()), 1);
        WLDocument *doc = documentNamed(delegate, QStringLiteral("red\\t\\x1B[31mtext"));
        ASSERT_TRUE(doc);
        EXPECT_EQ(platform::ui::shownTitle(doc->windowController()->window()), QStringLiteral("red\\t\\x1B[31mtext"));
        EXPECT_TRUE(hasNoHiddenCharacters(doc->windowController()->window()->windowTitle()));
        ASSERT_TRUE(quit(delegate));
    }
}

// An autosave is a file Lovo made. A link named like an ended run's autosave is not taken
// for one: reopened, the next autosave would write the file it leads to.
TEST_F(RestorationTest, ALinkNamedLikeAnAutosaveIsNotReopened)
{
    writeNative("victim.plovo", "Precious");
    const QString victim = path("victim.plovo");
    QFile original(victim);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    const QString autosaves = platform::Document::autosaveDirectory();
    ASSERT_TRUE(QDir().mkpath(autosaves));
    const QString link = autosaves + "/Untitled 00000000000000ad-01234567-89ab-cdef-0123-456789abcdef.plovo";
    ASSERT_TRUE(QFile::link(victim, link));
    {
        WLAppController delegate;
        delegate.launch({}, dir.path());
        for (const auto &document : delegate.documentController()->documents()) {
            auto *outline = outlineOf(document);
            ASSERT_TRUE(outline);
            EXPECT_NE(topTitles(outline), QStringList{"Precious"}) << "reopened through the link";
            // An edit and its autosave, as a minute of work would make them.
            outline->dataSource()->addChildrenToItem(QNNodeList{outline::item("typed")}, outline->dataSource()->rootItem());
            outline->updateChangeCount(platform::DocumentChange::Done);
            Error error;
            EXPECT_TRUE(outline->autosaveWithImplicitCancellability(false, &error)) << error.code;
        }
        ASSERT_TRUE(quit(delegate));
    }
    QFile after(victim);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before) << "the file the link leads to was written";
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "what Lovo did not make stays";
}

// Whatever path leads to it (the record's autosave of a file, or an untitled one), a link
// in the autosave folder is never read as an autosave.
TEST_F(RestorationTest, AnAutosaveThatIsALinkIsRefusedWhereverItIsOpenedFrom)
{
    writeNative("victim.plovo", "Precious");
    const QString autosaves = platform::Document::autosaveDirectory();
    ASSERT_TRUE(QDir().mkpath(autosaves));
    const QString link = autosaves + "/plans 00000000000000ad-01234567-89ab-cdef-0123-456789abcdef.plovo";
    ASSERT_TRUE(QFile::link(path("victim.plovo"), link));
    WLAppController delegate;
    delegate.launch({}, dir.path());
    Error error;
    EXPECT_EQ(delegate.documentController()->openUntitledDocumentWithAutosavedContents(QUrl::fromLocalFile(link), &error),
              nullptr);
    EXPECT_NE(error.code, 0);
    ASSERT_TRUE(quit(delegate));
}

// Autosaves that runs which ended without a quit left behind reopen oldest-written first, and
// those a file system gives one time (its clock ticks coarser than the writes) in the order
// they were written: never by their names, nor in the order the folder lists them. An autosave
// of a file carries the file's time, yet takes its place by when it was written. One without
// that record (an earlier build's, or on a file system without extended attributes) takes its
// place by its file time, and those of one time, by their names.
TEST_F(RestorationTest, AutosavesOfEndedRunsReopenInTheOrderTheyWereWritten)
{
    const QString autosaves = platform::Document::autosaveDirectory();
    const QString ended = "00000000000000ae";
    struct Written {
        QString name;      // the document's name, which begins the autosave's
        bool file = false; // edits of a file dated long ago, kept aside (its type is not autosaved in place)
        bool unrecorded = false; // its record of when it was written removed, its file time made that moment
    };
    struct Row {
        const char *name;
        QList<Written> written; // in the order written
        bool oneTime;           // every autosave then given one time
        bool apartFromListing;  // the folder lists them in another order than they reopen in
        bool byName = false;    // none recorded when written: they reopen in their names' order
    };
    const QList<Written> six = {{"Untitled 3"}, {"Untitled 12"}, {"Untitled 5"}, {"Untitled 21"}, {"Untitled 8"}, {"Untitled 10"}};
    const Row rows[] = {
        {"Untitled 9, then Untitled 10, in one tick", {{"Untitled 9"}, {"Untitled 10"}}, true, false},
        {"six in one tick", six, true, true},
        {"the same six in one tick, written in another order", {six[4], six[1], six[5], six[0], six[3], six[2]}, true,
         true},
        {"a file's edits between untitled ones", {{"Untitled 2"}, {"old notes", true}, {"Untitled"}}, false, false},
        {"ones without the record between ones with it, by their file times",
         {{"Untitled 4"}, {.name = "Untitled 9", .unrecorded = true}, {"Untitled 2"},
          {.name = "Untitled 11", .unrecorded = true}},
         false, false},
        {"six without the record in one tick, by their names",
         {{.name = "Untitled 8", .unrecorded = true}, {.name = "Untitled 3", .unrecorded = true},
          {.name = "Untitled 12", .unrecorded = true}, {.name = "Untitled 5", .unrecorded = true},
          {.name = "Untitled 21", .unrecorded = true}, {.name = "Untitled 10", .unrecorded = true}},
         true, true, true},
    };
    const auto listedAsNames = [](QStringList names) { return names.join(", ").toStdString(); };
    const auto giveTime = [](const QString &file, qint64 nanoseconds) {
        const struct timespec when = {time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)};
        const struct timespec times[2] = {when, when};
        return ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0;
    };
    const QDateTime longAgo = QDateTime(QDate(2015, 3, 1), QTime(12, 0));
    const auto nanoseconds = [](const QDateTime &time) { return time.toMSecsSinceEpoch() * 1'000'000; };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(platform::ui::StateRestoration::recordPath());
        QDir(autosaves).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(autosaves));
        QStringList written;
        for (const Written &w : row.written) {
            WLDocument doc;
            doc.makeEmptyDataSource();
            doc.dataSource()->addChildrenToItem(QNNodeList{outline::item(w.name)}, doc.dataSource()->rootItem());
            if (w.file) {
                writeNative(w.name + ".txt", "kept");
                ASSERT_TRUE(giveTime(path(w.name + ".txt"), nanoseconds(longAgo)));
                doc.setFileURL(QUrl::fromLocalFile(path(w.name + ".txt")));
                doc.setFileType(WLDocument::PlainTextType);
                doc.setFileModificationDate(longAgo);
            } else {
                doc.setDisplayName(w.name);
            }
            doc.updateChangeCount(platform::DocumentChange::Done);
            Error error;
            ASSERT_TRUE(doc.autosaveWithImplicitCancellability(false, &error)) << error.code;
            const auto stamp = platform::Document::autosaveWrittenStamp(doc.autosavedContentsFileURL().toLocalFile());
            if (!stamp)
                GTEST_SKIP() << "this file system keeps no extended attributes: nothing tells the order written";
            // Left by a run that ended: its instance's name in the autosave's, which is the same
            // in every run of the test, and so is the order the folder lists them in.
            const QString left = autosaves + "/" + doc.displayName() + " " + ended
                                 + "-01234567-89ab-cdef-0123-456789abcdef.plovo";
            ASSERT_TRUE(QFile::rename(doc.autosavedContentsFileURL().toLocalFile(), left));
            if (w.unrecorded) {
                ASSERT_TRUE(giveTime(left, *stamp));
                ASSERT_EQ(::removexattr(QFile::encodeName(left).constData(), "user.lovo.autosave-written"), 0);
                ASSERT_FALSE(platform::Document::autosaveWrittenStamp(left));
            }
            written << w.name;
        }
        QStringList listed;
        for (const QString &entry : QDir(autosaves).entryList(QDir::Files, QDir::Unsorted))
            listed << entry.left(entry.indexOf(" " + ended));
        QStringList byName = written;
        byName.sort();
        if (row.oneTime) {
            const QDateTime tick = QDateTime::currentDateTime().addSecs(-60);
            for (const QString &entry : QDir(autosaves).entryList(QDir::Files))
                ASSERT_TRUE(giveTime(autosaves + "/" + entry, nanoseconds(tick)));
            ASSERT_NE(listedAsNames(byName), listedAsNames(written)) << "the names alone give the order written";
        }
        const QStringList expected = row.byName ? byName : written;
        if (row.apartFromListing)
            ASSERT_NE(listedAsNames(listed), listedAsNames(expected)) << "the folder lists them in the order they reopen";

        WLAppController delegate;
        delegate.launch({}, dir.path());
        QStringList reopened;
        for (const auto &document : delegate.documentController()->documents())
            reopened << topTitles(outlineOf(document)).join(" ");
        EXPECT_EQ(listedAsNames(reopened), listedAsNames(expected));
        ASSERT_TRUE(quit(delegate));
    }
}

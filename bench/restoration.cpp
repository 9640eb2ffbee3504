// What a quit records and what the next launch rebuilds from it: recording
// many documents and tabs at quit, a launch that reopens a large document with
// its tabs up to the first paint, and Revert to Saved of a large document,
// the last two against opening the same file to its first paint.

#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocumentController.h"
#include "model/QNNativeArchive.h"
#include "model/QNTreeController.h"
#include "platform/core/DelayedMessages.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/StateRestoration.h"
#include "platform/undo/UndoManager.h"
#include "support/BenchNativeFile.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>

namespace {

// A launch's surroundings in a temporary folder: settings, the record, autosaves,
// kept saves and the reopening mark.
struct Launching {
    Launching()
    {
        WLAppController::registerResources();
        WLAppController::initialize();
        platform::ui::StateRestoration::setRecordPath(dir.filePath("data/RestorableState.plist"));
        platform::Document::setAutosaveDirectory(dir.filePath("data/Autosave Information"));
        platform::versions::setFolder(dir.filePath("data/Versions"));
        WLDocumentController::setReopeningMarkPath(dir.filePath("data/Reopening"));
        QDir().mkpath(dir.filePath("files"));
    }
    ~Launching()
    {
        flush();
        platform::ui::StateRestoration::setRecordPath(QString());
        platform::Document::setAutosaveDirectory(QString());
        platform::versions::setFolder(QString());
        WLDocumentController::setReopeningMarkPath(QString());
    }
    void flush()
    {
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Ctrl+Q: records, closes every document; answers whether the quit went ahead.
    bool quit(WLAppController &delegate)
    {
        const bool done = VYRApplication::runTermination(delegate.documentController(), [] {});
        flush();
        return done;
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
};

WLDocument *firstDocument(WLAppController &delegate)
{
    const auto &documents = delegate.documentController()->documents();
    return documents.empty() ? nullptr : dynamic_cast<WLDocument *>(documents.front().get());
}

int tabsRecorded(const QVariantMap &state)
{
    int tabs = 0;
    for (const QVariant &window : state.value(QStringLiteral("windowsInfo")).toList())
        tabs += int(window.toMap().value(QStringLiteral("keyForWidgetsInfo")).toList().size());
    return tabs;
}

// Document n of the quit: ten top items of ten children each; every tenth
// document also holds a chain 10^4 items deep under its first item.
constexpr int ChainDepth = 10000;
bool hasChain(int n) { return n % 10 == 0; }

QString smallNativeFile(const QString &folder, int n)
{
    auto controller = std::make_shared<QNTreeController>();
    const QNNodeRef root = controller->tree()->rootNode();
    for (int t = 0; t < 10; ++t) {
        QNNodeRef top = QNNode::create();
        top->setDataForKey(bench::words(unsigned(n * 100 + t), 24), QStringLiteral("title"));
        root->addChildQuietly(top);
        for (int c = 0; c < 10; ++c) {
            QNNodeRef child = QNNode::create();
            child->setDataForKey(bench::words(unsigned(n * 100 + t * 10 + c), 30), QStringLiteral("title"));
            top->addChildQuietly(child);
        }
    }
    if (hasChain(n)) {
        QNNode *parent = root->children().front().get();
        for (int d = 0; d < ChainDepth; ++d) {
            QNNodeRef link = QNNode::create();
            link->setDataForKey(QStringLiteral("level %1").arg(d + 1), QStringLiteral("title"));
            parent->addChildQuietly(link);
            parent = link.get();
        }
    }
    const QString path = QDir(folder).filePath(QStringLiteral("document-%1.plovo").arg(n));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QNNativeArchive::archivedDataWithTreeController(controller));
    return path;
}

// The nine tabs opened beside a small document's root tab: in a document with
// a chain, four rooted along it down to its last link and five top items;
// else the nine top items after the first.
QNNodeList tabRootsOf(WLDocument &document, int n)
{
    const QNNodeRef root = document.dataSource()->rootItem();
    QNNodeList roots;
    int firstTop = 1;
    if (hasChain(n)) {
        QNNodeRef link = root->children().front();
        for (int d = 1; d <= ChainDepth; ++d) {
            link = link->children().back();
            if (d % (ChainDepth / 4) == 0)
                roots.push_back(link);
        }
        firstTop = 5;
    }
    for (int t = firstTop; t < 10; ++t)
        roots.push_back(root->children()[std::size_t(t)]);
    return roots;
}

// Records for the quit once an iteration, reported as record_ms; after runs untimed after
// each recording, and ends the run when it answers false.
void timeRecordingAtQuit(benchmark::State &state, WLDocumentController *controller,
                         const std::function<bool()> &after = {})
{
    double recording = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        controller->recordForQuit();
        recording += double(timer.nsecsElapsed()) / 1e9;
        if (after && !after())
            break;
    }
    state.counters["record_ms"] = recording * 1e3 / double(state.iterations() ? state.iterations() : 1);
}

// Quitting with 100 documents open in their windows, 1000 tabs in all: the
// documents and windows recorded and the record written. Closing is not timed.
void BM_RecordAtQuit(benchmark::State &state)
{
    const int documents = int(state.range(0)) / 10;
    Launching launching;
    QStringList files;
    for (int n = 0; n < documents; ++n)
        files << smallNativeFile(launching.dir.filePath("files"), n);
    std::optional<WLAppController> delegate(std::in_place);
    if (delegate->launch(files, launching.dir.path()) != documents) {
        state.SkipWithError("the documents did not open");
        return;
    }
    for (const auto &opened : delegate->documentController()->documents()) {
        auto *document = dynamic_cast<WLDocument *>(opened.get());
        const int n = QFileInfo(document->fileURL().toLocalFile()).completeBaseName().section(u'-', 1).toInt();
        for (const QNNodeRef &item : tabRootsOf(*document, n))
            document->showItemSeparately(item);
    }
    launching.flush();
    WLDocumentController *controller = delegate->documentController();
    qsizetype deepest = 0;
    for (WLWindowController *window : controller->documentWindowControllers())
        for (WLWidgetController *tab : window->widgetControllers())
            if (auto *document = tab->document() ? dynamic_cast<WLDocument *>(tab->document()->platformDocument()) : nullptr)
                if (const auto path = document->indexPathForItem(tab->storedRootItem()))
                    deepest = std::max(deepest, path->size());
    state.counters["deepest_tab"] = double(deepest);
    timeRecordingAtQuit(state, controller, [&] {
        if (delegate->writeRestorableState())
            return true;
        state.SkipWithError("the record was not written");
        return false;
    });
    const int tabs = tabsRecorded(controller->restorableState());
    if (tabs != int(state.range(0)))
        state.SkipWithError(QStringLiteral("%1 tabs recorded").arg(tabs).toStdString().c_str());
    state.counters["file_kB"] = double(QFileInfo(platform::ui::StateRestoration::recordPath()).size()) / 1024.0;
    launching.quit(*delegate);
}
BENCHMARK(BM_RecordAtQuit)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Quitting after a launch that had room for only some of the 1000 documents recorded: the
// others wait, and their files have since gone from a folder that holds range(0) other
// files. Recording tells a waiting document that is open from one that is not; the time
// of that recording, without writing it.
void BM_RecordAtQuitWithWaitingDocuments(benchmark::State &state)
{
    Launching launching;
    const QDir folder(launching.dir.filePath("files"));
    for (int n = 0; n < int(state.range(0)); ++n)
        QFile(folder.filePath(QStringLiteral("other-%1.txt").arg(n))).open(QIODevice::WriteOnly);
    auto tiny = std::make_shared<QNTreeController>();
    QNNodeRef item = QNNode::create();
    item->setDataForKey(QStringLiteral("item"), QStringLiteral("title"));
    tiny->tree()->rootNode()->addChildQuietly(item);
    const QByteArray bytes = QNNativeArchive::archivedDataWithTreeController(tiny);
    QVariantList entries;
    QStringList paths;
    for (int n = 0; n < WLDocumentController::MaximumRestoredDocuments; ++n) {
        const QString path = folder.filePath(QStringLiteral("recorded-%1.plovo").arg(n, 4, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("a recorded document was not written");
            return;
        }
        file.close();
        paths << path;
        entries << QVariantMap{{QStringLiteral("bookmark"), WLDocumentController::aliasDataWithURL(QUrl::fromLocalFile(path))},
                               {QStringLiteral("identifier"), QVariant::fromValue<qulonglong>(quint64(n + 1))}};
    }
    platform::ui::RestorableRecord record;
    record.application.insert(WLDocumentController::RestorableStateKey,
                              QVariantMap{{QStringLiteral("documentsInfo"), entries}});
    if (!platform::ui::StateRestoration::write(record, nullptr)) {
        state.SkipWithError("the record was not written");
        return;
    }
    platform::ui::ScriptedModalPresenter modals;
    modals.answerAlertWithButton(QStringLiteral("OK")); // the launch says how many wait
    std::optional<WLAppController> delegate(std::in_place);
    delegate->launch({}, launching.dir.path());
    launching.flush();
    WLDocumentController *controller = delegate->documentController();
    const int open = int(controller->documents().size());
    if (open != WLDocumentController::MaximumReopenedAtLaunch) {
        state.SkipWithError(QStringLiteral("%1 documents reopened").arg(open).toStdString().c_str());
        return;
    }
    for (const QString &path : std::as_const(paths))
        if (!controller->documentForURL(QUrl::fromLocalFile(path)))
            QFile::remove(path);
    timeRecordingAtQuit(state, controller);
    state.counters["recorded"] = double(controller->restorableState().value(QStringLiteral("documentsInfo")).toList().size());
    launching.quit(*delegate);
}
BENCHMARK(BM_RecordAtQuitWithWaitingDocuments)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening `url` to the end of its window's first paint: the seconds, and the
// document (none when it did not open).
WLDocument *openToFirstPaint(WLDocumentController &controller, const QUrl &url, double *seconds)
{
    QElapsedTimer timer;
    timer.start();
    platform::Error error;
    auto *document = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url, true, &error));
    if (!document || !document->windowController())
        return nullptr;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    document->windowController()->window()->repaint();
    *seconds = double(timer.nsecsElapsed()) / 1e9;
    return document;
}

// The machine's speed drifts by more than the margins measured here, so each
// iteration also opens the same file to its first paint, and the ratio of the
// sums is reported beside both times.
void reportAgainstOpening(benchmark::State &state, double measured, double opening)
{
    const double n = double(state.iterations() ? state.iterations() : 1);
    state.counters["open_s"] = opening / n;
    state.counters["ratio"] = opening > 0 ? measured / opening : 0;
    state.counters["peak_MB"] = double(bench::statusKb("VmHWM:")) / 1024.0;
}

// A launch after a quit that left one large document open with nine more
// tabs: from the launch to the end of its window's first paint. The quit after
// each launch is not timed.
void BM_RestoreToFirstPaint(benchmark::State &state)
{
    const QString file = bench::expandedNativeFileOf(state.range(0));
    Launching launching;
    {
        WLAppController first;
        first.launch({file}, launching.dir.path());
        WLDocument *document = firstDocument(first);
        if (!document) {
            state.SkipWithError("the document did not open");
            return;
        }
        // The top item's eight children and the first of its first child's.
        const QNNodeRef top = document->dataSource()->rootItem()->children().front();
        for (const QNNodeRef &child : top->children())
            document->showItemSeparately(child);
        document->showItemSeparately(top->children().front()->children().front());
        launching.quit(first);
    }
    double restoring = 0, opening = 0;
    for (auto _ : state) {
        {
            WLDocumentController controller;
            double seconds = 0;
            WLDocument *opened = openToFirstPaint(controller, QUrl::fromLocalFile(file), &seconds);
            if (!opened) {
                state.SkipWithError("the document did not open");
                break;
            }
            opening += seconds;
            opened->close();
            launching.flush();
        }
        QElapsedTimer timer;
        timer.start();
        std::optional<WLAppController> delegate(std::in_place);
        delegate->launch({}, launching.dir.path());
        WLDocument *document = firstDocument(*delegate);
        if (!document || !document->windowController()) {
            state.SkipWithError("the document was not reopened");
            break;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        document->windowController()->window()->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        restoring += seconds;

        const int tabs = int(document->windowController()->numberOfWidgets());
        if (tabs != 10)
            state.SkipWithError(QStringLiteral("%1 tabs reopened").arg(tabs).toStdString().c_str());
        launching.quit(*delegate);
        delegate.reset();
        launching.flush();
    }
    reportAgainstOpening(state, restoring, opening);
}
BENCHMARK(BM_RestoreToFirstPaint)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Revert to Saved of an unedited large document just opened in its window, to
// the end of the window's next paint. Opening and closing are not timed.
void BM_Revert(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(bench::expandedNativeFileOf(state.range(0)));
    Launching launching;
    WLDocumentController controller;
    double reverting = 0, opening = 0;
    for (auto _ : state) {
        double seconds = 0;
        WLDocument *document = openToFirstPaint(controller, url, &seconds);
        if (!document) {
            state.SkipWithError("the document did not open");
            break;
        }
        opening += seconds;
        QElapsedTimer timer;
        timer.start();
        platform::Error error;
        if (!document->revertToContentsOfURL(url, document->fileType(), &error)) {
            state.SkipWithError("the revert failed");
            break;
        }
        launching.flush();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        document->windowController()->window()->repaint();
        seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        reverting += seconds;
        document->close();
        launching.flush();
    }
    reportAgainstOpening(state, reverting, opening);
}
BENCHMARK(BM_Revert)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

// The properties sheet's character count over large outlines: flat and rich
// text, a deep chain, and the count with windows editing items; the
// numbering sheet's OK over a large document; showing the preferences.

#include "app/WLDocument.h"
#include "app/WLNumberingController.h"
#include "app/WLPrefController.h"
#include "model/QNDataSource.h"
#include "model/QNNode.h"
#include "model/QNStatisticsAnalyzer.h"
#include "model/QNTree.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/undo/UndoManager.h"
#include "support/BenchDocument.h"
#include "windows/WLWindow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <deque>

namespace {

// `count` items under root, ten children each filled level by level, titles
// of 20 to 40 units; rich: one in ten with a combining mark, CJK, a surrogate
// pair and a ligature; a note on every fifth item.
void fillOutline(QNNode *root, int count, bool rich)
{
    std::deque<QNNode *> parents{root};
    const QString plain = QStringLiteral("The quick brown fox jumps over the lazy dog");
    const QString richText = QStringLiteral("Cafe\u0301 \u6f22\u5b57 \U0001F600 \uFB03ce and more text here");
    int made = 0;
    while (made < count) {
        QNNode *parent = parents.front();
        parents.pop_front();
        for (int k = 0; k < 10 && made < count; ++k, ++made) {
            QNNodeRef item = QNNode::create();
            const int length = 20 + made % 21;
            item->setDataForKey((rich && made % 10 == 0 ? richText : plain).left(length), QStringLiteral("title"));
            if (made % 5 == 0)
                item->setDataForKey(QStringLiteral("a note\nof two lines"), QStringLiteral("note"));
            parent->addChild(item);
            parents.push_back(item.get());
        }
    }
}

std::unique_ptr<QNTree> makeOutline(int count, bool rich)
{
    auto root = QNNode::create();
    auto tree = std::make_unique<QNTree>(root);
    fillOutline(root.get(), count, rich);
    return tree;
}

void BM_CountCharacters(benchmark::State &state)
{
    const auto tree = makeOutline(int(state.range(0)), false);
    QNStatisticsAnalyzer analyzer;
    analyzer.setTree(tree.get());
    for (auto _ : state) {
        analyzer.analyze();
        benchmark::DoNotOptimize(analyzer.numberOfCharacters());
    }
}
BENCHMARK(BM_CountCharacters)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_CountCharactersRich(benchmark::State &state)
{
    const auto tree = makeOutline(int(state.range(0)), true);
    QNStatisticsAnalyzer analyzer;
    analyzer.setTree(tree.get());
    for (auto _ : state) {
        analyzer.analyze();
        benchmark::DoNotOptimize(analyzer.numberOfCharacters());
    }
}
BENCHMARK(BM_CountCharactersRich)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_CountCharactersDeep(benchmark::State &state)
{
    auto root = QNNode::create();
    QNTree tree(root);
    QNNode *parent = root.get();
    for (int i = 0; i < state.range(0); ++i) {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(QStringLiteral("level of a deep chain"), QStringLiteral("title"));
        parent->addChild(item);
        parent = item.get();
    }
    QNStatisticsAnalyzer analyzer;
    analyzer.setTree(&tree);
    for (auto _ : state) {
        analyzer.analyze();
        benchmark::DoNotOptimize(analyzer.numberOfCharacters());
    }
}
BENCHMARK(BM_CountCharactersDeep)->Arg(10000)->Unit(benchmark::kMillisecond);

// Three windows each editing one item's title.
struct ThreeEditors : QNStatisticsAnalyzerDelegate {
    const QNNode *items[3] = {};
    QString typed = QStringLiteral("typed text");
    std::optional<QString> stringForTitleByItem(const QNStatisticsAnalyzer &, const QNNode &item) const override
    {
        for (const QNNode *edited : items)
            if (edited == &item)
                return typed;
        return std::nullopt;
    }
};

void BM_CountCharactersEditing(benchmark::State &state)
{
    const auto tree = makeOutline(int(state.range(0)), true);
    ThreeEditors editors;
    const QNNodeRef &root = tree->rootItem();
    editors.items[0] = root->children()[0].get();
    editors.items[1] = root->children()[5]->children()[3].get();
    editors.items[2] = root->children()[9]->children()[9]->children()[9].get();
    QNStatisticsAnalyzer analyzer;
    analyzer.setTree(tree.get());
    analyzer.setDelegate(&editors);
    for (auto _ : state) {
        analyzer.analyze();
        benchmark::DoNotOptimize(analyzer.numberOfCharacters());
    }
}
BENCHMARK(BM_CountCharactersEditing)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Settings in a temporary file with every initial value registered, as at launch.
struct Settings {
    Settings() { WLPrefController::setupUserDefaults(); }
    ~Settings()
    {
        platform::DefaultsController::sharedUserDefaultsController().revert();
        platform::DefaultsController::sharedUserDefaultsController().setAppliesImmediately(true);
    }
    platform::TemporaryStandardUserDefaults file;
};

// A document of `count` items shaped as makeOutline's, numbered with the
// settings' formats and nothing to undo.
std::unique_ptr<WLDocument> numberedDocument(int count)
{
    auto doc = std::make_unique<WLDocument>();
    doc->makeEmptyDataSource();
    fillOutline(doc->dataSource()->rootItem().get(), count, false);
    doc->dataSource()->setNumberLabelFormat(doc->selectedNumberLabelFormat());
    doc->undoManager()->removeAllActions();
    return doc;
}

// The numbering sheet's OK: the separator of the legal format alternates
// between "." and "-", so each OK sets a new format and every label reads it.
void BM_ApplyNumbering(benchmark::State &state)
{
    Settings settings;
    auto doc = numberedDocument(int(state.range(0)));
    WLNumberingController &sheet = doc->numberingController();
    const QNNodeRef deep = doc->dataSource()->tree()->lastItemByItem(nullptr);
    QNDataSource &labels = *doc->dataSource();
    bool dash = false;
    for (auto _ : state) {
        state.PauseTiming();
        dash = !dash;
        sheet.showNumberingSheet();
        sheet.numberLabelFormatEditor().changeSelectedType(WLNumberLabelFormatEditor::LegalType);
        sheet.numberLabelFormatEditor().setValueForKeyOfSelectedRow(dash ? QStringLiteral("-") : QStringLiteral("."),
                                                                    QStringLiteral("separator"));
        state.ResumeTiming();
        sheet.ok();
        state.PauseTiming();
        if (!labels.numberLabelByItem(nullptr, deep).contains(dash ? u'-' : u'.'))
            state.SkipWithError("the OK did not renumber the outline");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyNumbering)->Arg(1000000)->Unit(benchmark::kMillisecond);

// OK with the format as it was.
void BM_ApplyNumberingUnchanged(benchmark::State &state)
{
    Settings settings;
    auto doc = numberedDocument(int(state.range(0)));
    WLNumberingController &sheet = doc->numberingController();
    for (auto _ : state) {
        state.PauseTiming();
        sheet.showNumberingSheet();
        state.ResumeTiming();
        sheet.ok();
    }
    if (doc->isDocumentEdited())
        state.SkipWithError("an unchanged OK marked the document edited");
}
BENCHMARK(BM_ApplyNumberingUnchanged)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The rebuild the OK leads to, alone: the data source takes a new format.
void BM_RelabelDocument(benchmark::State &state)
{
    Settings settings;
    auto doc = numberedDocument(int(state.range(0)));
    auto dot = doc->legalFormat()->copy(), dash = doc->legalFormat()->copy();
    dot->setSeparator(QStringLiteral("."));
    dash->setSeparator(QStringLiteral("-"));
    bool odd = false;
    for (auto _ : state)
        doc->dataSource()->setNumberLabelFormat((odd = !odd) ? dash : dot);
}
BENCHMARK(BM_RelabelDocument)->Arg(1000000)->Unit(benchmark::kMillisecond);

void processShowing()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Showing the preferences from File > Preferences while a document window is
// up: "first" makes the controller and its window, then shows it (a new
// controller each time; the counter gives the process's first, which also
// loads what later windows share); "later" shows a window that was shown and
// closed before.
void BM_ShowPreferences(benchmark::State &state, bool first)
{
    Settings settings;
    WLWindow::registerResources();
    WLPrefController::registerWindowResource();
    platform::ManualRunLoop loop;
    const auto document = bench::documentWithWindow(
        1000,
        [](std::int64_t n) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(QStringLiteral("Item %1").arg(n), QStringLiteral("title"));
            return item;
        },
        [&] { loop.runDue(); });
    processShowing();
    std::unique_ptr<WLPrefController> prefs;
    if (!first) {
        prefs = WLPrefController::create();
        prefs->showWindow();
        processShowing();
    }
    for (auto _ : state) {
        if (first)
            prefs.reset();
        else
            prefs->cancel();
        processShowing();
        QElapsedTimer timer;
        timer.start();
        if (first)
            prefs = WLPrefController::create();
        if (!prefs) {
            state.SkipWithError("the preferences window could not be made");
            break;
        }
        prefs->showWindow();
        processShowing();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        static bool coldTaken = false;
        if (first && !coldTaken) {
            coldTaken = true;
            state.counters["cold_ms"] = seconds * 1e3;
        }
        if (!prefs->window()->isVisible())
            state.SkipWithError("the preferences window is not shown");
    }
    prefs.reset();
    document->close();
    processShowing();
}
BENCHMARK_CAPTURE(BM_ShowPreferences, first, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK_CAPTURE(BM_ShowPreferences, later, false)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

// The properties sheet's character count over large outlines: flat and rich
// text, a deep chain, and the count with windows editing items.

#include "model/QNNode.h"
#include "model/QNStatisticsAnalyzer.h"
#include "model/QNTree.h"

#include <benchmark/benchmark.h>

#include <deque>

namespace {

// `count` items, ten children each filled level by level, titles of 20 to 40
// units; rich: one in ten with a combining mark, CJK, a surrogate pair and a
// ligature; a note on every fifth item.
std::unique_ptr<QNTree> makeOutline(int count, bool rich)
{
    auto root = QNNode::create();
    auto tree = std::make_unique<QNTree>(root);
    std::deque<QNNode *> parents{root.get()};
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

} // namespace

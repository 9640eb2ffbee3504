// The document-wide spelling search and text checking over outlines of 10^5
// and 10^6 items: titles of 20 to 40 characters, a note of 40 to 120 on
// every fifth item, all spelled correctly (the walk goes round once).
#include "editing/SpellChecker.h"
#include "editing/WLSpellCheckManager.h"
#include "model/QNDataSource.h"
#include "model/QNNode.h"
#include "platform/text/TextCheckingResult.h"

#include <benchmark/benchmark.h>

#include "support/BenchWords.h"

#include <QRandomGenerator>

namespace {

using bench::sentence;

// Builds a data source of `count` items from seeded random sentences; the outline is two levels
// deep, with items 0, 10, 20 and so on at the root and the nine items after each one placed under
// it.
struct Outline {
    QNDataSource ds;
    explicit Outline(qint64 count, double quotedShare = 0)
    {
        // The fixed seed gives the same titles and notes for a given count on every run.
        QRandomGenerator random(122);
        const QNNodeRef root = ds.rootItem();
        QNNodeRef parent = root;
        for (qint64 i = 0; i < count; ++i) {
            QNNodeRef item = QNNode::create();
            QString title = sentence(random, 20, 40);
            // With quotedShare 0.1, about one title in ten is wrapped in straight double quotes;
            // each check draws one more random number, so the text differs from an unquoted
            // outline of the same size.
            if (quotedShare > 0 && random.generateDouble() < quotedShare)
                title = QLatin1Char('"') + title + QLatin1Char('"');
            item->setDataForKey(title, QStringLiteral("title"));
            if (i % 5 == 0)
                item->setDataForKey(sentence(random, 40, 120), QStringLiteral("note"));
            // Ten children under each parent of the first level.
            if (i % 10 == 0) {
                root->addChild(item);
                parent = item;
            } else {
                parent->addChild(item);
            }
        }
    }
};

// Keeps one outline per count for the whole process, so both walk benchmarks share the build cost;
// made[count] creates an empty slot on first use, and the outline is built only then.
Outline &outline(qint64 count)
{
    static std::map<qint64, std::unique_ptr<Outline>> made;
    auto &slot = made[count];
    if (!slot)
        slot = std::make_unique<Outline>(count);
    return *slot;
}

void walk(benchmark::State &state, bool cold)
{
    auto &manager = WLSpellCheckManager::spellCheckManager();
    if (!manager.spellChecker().hasDictionary()) {
        state.SkipWithError("no hunspell dictionary installed");
        return;
    }
    Outline &o = outline(state.range(0));
    const QNNodeRef start = o.ds.firstItem();
    auto misspelled = [&](const QString &text) {
        return manager.isThereMisspellingWithStringTypesInSpellDocumentWithTag(text, platform::TextCheckingTypeSpelling,
                                                                               0);
    };
    // Runs one untimed walk first, so each timed walk follows a finished walk over the same
    // outline.
    WLSpellCheckManager::nextMisspelledPosition(&o.ds, {start, false}, misspelled); // warm
    for (auto _ : state) {
        // The cold variant calls forgetKnownWords outside the timed part, so only the walk is
        // measured.
        if (cold) {
            state.PauseTiming();
            manager.spellChecker().forgetKnownWords();
            state.ResumeTiming();
        }
        const auto found = WLSpellCheckManager::nextMisspelledPosition(&o.ds, {start, false}, misspelled);
        // A found item means the walk stopped early instead of going round, so the timing would
        // not cover the whole outline.
        if (found.item) {
            state.SkipWithError("a misspelling stopped the walk before it went round");
            break;
        }
    }
}

void BM_SpellWalkClean(benchmark::State &state)
{
    walk(state, false);
}
BENCHMARK(BM_SpellWalkClean)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SpellWalkCold(benchmark::State &state)
{
    walk(state, true);
}
BENCHMARK(BM_SpellWalkCold)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Quotes in a tenth of the titles made smart: the checked copies of every
// title and note, without the stores.
void BM_CheckTextAllTexts(benchmark::State &state)
{
    auto &manager = WLSpellCheckManager::spellCheckManager();
    // Built fresh here rather than taken from the cache, because its titles carry quotes.
    Outline o(state.range(0), 0.1);
    // Quote, dash, replacement and link checks combined with a bitwise OR; spelling is not among
    // them.
    const unsigned long long types = platform::TextCheckingTypeQuote | platform::TextCheckingTypeDash
                                     | platform::TextCheckingTypeReplacement | platform::TextCheckingTypeLink;
    for (auto _ : state) {
        qint64 changed = 0;
        for (QNNodeRef item = o.ds.firstItem(); item; item = o.ds.QNDataManager::nextItemByItem(item)) {
            for (const char *key : {"title", "note"}) {
                const QVariant text = item->dataForKey(QLatin1String(key));
                // An item with no note gives an invalid value and is skipped; at 100000 items,
                // each pass checks 100000 titles and 20000 notes.
                if (!text.isValid())
                    continue;
                const QString plain = text.toString();
                const QVariant checked = manager.checkTextInRangeTypesOptionsWithSpellDocumentTag(
                    plain, platform::Range(0, plain.size()), types, {}, 0);
                // The comparison adds 1 for each text whose checked copy differs from the stored
                // one.
                changed += checked.toString() != plain;
            }
        }
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_CheckTextAllTexts)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

#include "model/QNNode.h"
#include "model/QNTreeDataConverter.h"
#include "model/QNTreeScannerForOPML.h"
#include "model/QNTreeXMLParserDelegate.h"
#include "platform/text/AttributedString.h"
#include "platform/text/RTFReader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

namespace {

// n items, ten children to a parent, short titles and a note on every tenth item.
// Rich titles are attributed text with an underlined word, as a styled document holds them.
QNNodeRef makeOutline(int n, bool rich = false)
{
    using platform::AttributedString;
    const AttributedString::Attributes underlined{{platform::UnderlineStyleAttributeName, 1}};
    QNNodeRef root = QNNode::create();
    std::vector<QNNodeRef> all;
    all.reserve(size_t(n) + 1);
    all.push_back(root);
    for (int i = 0; i < n; ++i) {
        QNNodeRef node = QNNode::create();
        const QString title = QStringLiteral("Item number %1 & co").arg(i);
        if (rich)
            node->setDataForKey(QVariant::fromValue(AttributedString::fromRuns(
                                    title, {{5, {}}, {6, underlined}, {title.size() - 11, {}}})),
                                QStringLiteral("title"));
        else
            node->setDataForKey(title, QStringLiteral("title"));
        if (i % 10 == 0)
            node->setDataForKey(QStringLiteral("A note\nof two lines"), QStringLiteral("note"));
        if (i % 7 == 0)
            node->setDataForKey(true, QStringLiteral("checkStatus"));
        all[size_t(i) / 10]->addChild(node);
        all.push_back(std::move(node));
    }
    return root;
}

// Takes the outline apart leaf first, so no destructor chain gets long.
void dispose(QNNodeRef root)
{
    std::vector<QNNodeRef> stack{root};
    while (!stack.empty()) {
        QNNodeRef node = stack.back();
        stack.pop_back();
        for (const QNNodeRef &child : node->children())
            stack.push_back(child);
        while (node->countChildren() > 0)
            node->childAtIndex(node->countChildren() - 1)->removeFromParent();
    }
}

void BM_WriteOPML(benchmark::State &state)
{
    const QNNodeRef root = makeOutline(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QNTreeDataConverter::stringOPMLWithTreeOfRoot(root));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    dispose(root);
}

// The writer alone, without the copy the converter makes first.
void BM_WriteOPMLScanner(benchmark::State &state)
{
    const QNNodeRef root = makeOutline(int(state.range(0)));
    for (auto _ : state) {
        QNTreeScannerForOPML scanner;
        scanner.processWithTarget(root);
        benchmark::DoNotOptimize(scanner.string());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    dispose(root);
}

// Reads the file at path once per iteration; freeing the items is not timed.
void readOPMLFile(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        auto items = QNTreeDataConverter::itemsWithOPMLFromURL(QUrl::fromLocalFile(path), nullptr);
        if (!items) {
            state.SkipWithError("read failed");
            break;
        }
        state.PauseTiming();
        for (const QNNodeRef &item : *items)
            dispose(item);
        items.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadOPML(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.opml"));
    {
        const QNNodeRef root = makeOutline(int(state.range(0)));
        QNTreeScannerForOPML scanner;
        scanner.processWithTarget(root);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(scanner.string().toUtf8());
        dispose(root);
    }
    if (qEnvironmentVariableIsSet("LOVO_BENCH_KEEP_OPML"))
        QFile::copy(path, qEnvironmentVariable("LOVO_BENCH_KEEP_OPML"));
    readOPMLFile(state, path);
}

void BM_WriteText(benchmark::State &state)
{
    const QNNodeRef root = makeOutline(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QNTreeDataConverter::stringWithTreeOfItemsByType(root->children(), 2));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    dispose(root);
}

// The same outline written as attributed text (what a copy or drag from a rich
// document builds); to be compared with BM_WriteText.
// range(1) 1 gives rich titles.
void BM_WriteAttributedText(benchmark::State &state)
{
    const QNNodeRef root = makeOutline(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QNTreeDataConverter::stringWithTreeOfItemsByTypeWithAttributedString(root->children(), 2, true));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    dispose(root);
}

// One item whose note has range(0) lines, written indented; attributed when range(1) is 1.
void BM_WriteLongNote(benchmark::State &state)
{
    const QNNodeRef root = QNNode::create();
    const QNNodeRef parent = QNNode::create();
    const QNNodeRef item = QNNode::create();
    root->addChild(parent);
    parent->addChild(item);
    QString note;
    for (int i = 0; i < state.range(0); ++i)
        note += QStringLiteral("Line %1 of the note\n").arg(i);
    item->setDataForKey(QStringLiteral("Title"), QStringLiteral("title"));
    item->setDataForKey(note, QStringLiteral("note"));
    const bool attributed = state.range(1) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QNTreeDataConverter::stringWithTreeOfItemsByTypeWithAttributedString(root->children(), 2, attributed));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadText(benchmark::State &state)
{
    const QNNodeRef root = makeOutline(int(state.range(0)));
    const QString text = QNTreeDataConverter::stringWithTreeOfItemsByType(root->children(), 2);
    dispose(root);
    for (auto _ : state) {
        QNNodeList items = QNTreeDataConverter::itemsWithString(text);
        state.PauseTiming();
        for (const QNNodeRef &item : items)
            dispose(item);
        items.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_WriteOPML)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOPMLScanner)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOPML)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteText)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAttributedText)
    ->Args({10000, 0})->Args({10000, 1})->Args({100000, 0})->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLongNote)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

namespace {

// Reading a short styled RTF document, as a paste does: a per-document cost
// shows here, however small the text.
void BM_ReadShortRTF(benchmark::State &state)
{
    const QByteArray bytes = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\froman Times New Roman;}}"
                             "{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs24 Hello {\\b bold} {\\i\\f1 italic} "
                             "\\cf1 red\\par next line}";
    for (auto _ : state) {
        QVariantMap attributes;
        benchmark::DoNotOptimize(platform::RTFReader::read(bytes, &attributes));
    }
    state.SetItemsProcessed(state.iterations());
}

// An RTF file whose size is in its formatting: runs alternating bold and plain on one
// line, read and made into the outline's items as an import does. The cost should grow
// with the number of runs (the argument), not with its square.
void BM_ImportManyRunsRTF(benchmark::State &state)
{
    const int runs = int(state.range(0));
    QByteArray bytes = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 ";
    bytes.reserve(bytes.size() + runs * 8 + 1);
    for (int i = 0; i < runs / 2; ++i)
        bytes += "{\\b x}y ";
    bytes += '}';
    for (auto _ : state) {
        QVariantMap attributes;
        const auto string = platform::RTFReader::read(bytes, &attributes);
        if (!string) {
            state.SkipWithError("the document did not read");
            return;
        }
        benchmark::DoNotOptimize(QNTreeDataConverter::itemsWithString(QVariant::fromValue(*string)));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Importing an OPML file from disk shaped like a large document: up to eight children per
// item filled breadth first (about seven levels at 10^6), titles of 20 to 40 characters,
// a note on every fifth item. Reports the file's size; LOVO_BENCH_KEEP_OPML keeps the
// file for a streaming parser to be timed on the same bytes.
void BM_ImportOPMLFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("import.opml"));
    {
        const QNNodeRef root = QNNode::create();
        std::vector<QNNode *> parents{root.get()};
        std::size_t parentIndex = 0;
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            QNNode *parent = parents[parentIndex];
            QNNodeRef item = QNNode::create();
            const QString title = QStringLiteral("Item %1 of the outline & more").arg(i);
            item->setDataForKey(title.left(20 + int(i % 21)), QStringLiteral("title"));
            if (i % 5 == 0)
                item->setDataForKey(QStringLiteral("A note for item %1 <short>.").arg(i), QStringLiteral("note"));
            parent->addChildQuietly(item);
            parents.push_back(item.get());
            if (parent->countChildren() == 8 || parent == root.get())
                ++parentIndex;
        }
        QNTreeScannerForOPML scanner;
        scanner.processWithTarget(root);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(scanner.string().toUtf8()) < 0)
            state.SkipWithError("could not write the file");
        dispose(root);
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    if (qEnvironmentVariableIsSet("LOVO_BENCH_KEEP_OPML"))
        QFile::copy(path, qEnvironmentVariable("LOVO_BENCH_KEEP_OPML") + QStringLiteral(".%1").arg(state.range(0)));
    readOPMLFile(state, path);
}

} // namespace

namespace {

// One outline element carrying range(0) attributes besides its text: a hostile file
// (200,000 attributes make about 2.3 MB). Reading must stay linear in their number.
QString writeWideElement(QTemporaryDir &dir, std::int64_t count, benchmark::State &state)
{
    const QString path = dir.filePath(QStringLiteral("wide.opml"));
    QByteArray bytes = "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head/><body><outline text=\"wide\"";
    for (std::int64_t i = 0; i < count; ++i)
        bytes += " a" + QByteArray::number(qlonglong(i)) + "=\"\"";
    bytes += "/></body></opml>\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        state.SkipWithError("could not write the file");
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    return path;
}

void BM_ReadOPMLWideElement(benchmark::State &state)
{
    QTemporaryDir dir;
    readOPMLFile(state, writeWideElement(dir, state.range(0), state));
}

// The same file handed to the stream parser as it is, without the attribute filter the
// reader puts in front: the parser's own cost, for comparison.
void BM_ReadOPMLWideElementUnfiltered(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeWideElement(dir, state.range(0), state);
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QXmlStreamReader parser(&file);
        QNTreeXMLParserDelegateForOPML delegate(&parser);
        platform::Error error;
        const auto items = delegate.itemsFromXMLError(&error);
        if (!items || items->size() != 1)
            state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ReadShortRTF)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportManyRunsRTF)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOPMLWideElement)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOPMLWideElementUnfiltered)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportOPMLFile)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The document layer over the archive and the converters: opening and saving
// native files, importing text and OPML, and the text, RTF and Word exports,
// each through the atomic writer.

#include "app/WLDocument.h"

#include "model/QNTree.h"
#include "platform/core/AtomicFile.h"
#include "platform/settings/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

// Up to eight children per item, filled breadth first; every tenth item has a note.
std::unique_ptr<WLDocument> makeDocument(std::int64_t count)
{
    // Builds the outline breadth first: items are appended to `parents` in creation order, and
    // `parentIndex` walks that list to pick who receives the next child.
    auto doc = std::make_unique<WLDocument>();
    doc->makeEmptyDataSource();
    std::vector<QNNodeRef> parents{doc->dataSource()->rootItem()};
    std::size_t parentIndex = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        // Held by value, not by reference: the push_back below can reallocate `parents`, and a
        // reference into it would then dangle.
        const QNNodeRef parent = parents[parentIndex];
        QNNodeRef item = QNNode::create();
        item->setDataForKey(QStringLiteral("Item %1").arg(i), QStringLiteral("title"));
        // Items 0, 10, 20 and so on get the note.
        if (i % 10 == 0)
            item->setDataForKey(QStringLiteral("A short note for item %1.").arg(i), QStringLiteral("note"));
        parent->addChildQuietly(item);
        parents.push_back(item);
        // The root moves on after its first child, so the whole outline hangs under one top-level
        // item. Every other item takes eight children in turn: item 0 gets items 1 to 8, item 1
        // gets items 9 to 16, and so on.
        if (parent->countChildren() == 8 || parentIndex == 0)
            ++parentIndex;
    }
    return doc;
}

// Text and OPML imports accept what they are given.
struct AcceptingImport : WLTextImportContext {
    bool isInOpenDocument() const override { return true; }
    // Returns the offered encoding unchanged, so every preview is accepted with the encoding the
    // caller proposed.
    std::optional<platform::StringEncoding> previewFileURL(const QUrl &, platform::StringEncoding e) override
    {
        return e;
    }
};

// Each benchmark builds one of these. The settings and the files it writes into the temporary
// directory go away with it.
struct Fixture {
    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
    AcceptingImport import;
    // Registers `import` as the context shared by every document. The destructor clears it before
    // the member is destroyed, so the shared pointer never outlives it.
    Fixture() { WLDocument::setTextImportContext(&import); }
    ~Fixture() { WLDocument::setTextImportContext(nullptr); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
};

// Builds the document once, untimed, then saves it to the same file on every iteration,
// overwriting the previous save. A failed save marks the run as skipped.
void save(benchmark::State &state, const QString &name, const QString &type, platform::SaveOperation operation)
{
    Fixture f;
    auto doc = makeDocument(state.range(0));
    for (auto _ : state) {
        platform::Error error;
        if (!doc->saveToURL(f.url(name), type, operation, &error))
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void open(benchmark::State &state, const QString &name, const QString &type, platform::SaveOperation writeAs,
          const QString &writeType)
{
    Fixture f;
    {
        // Scoped so the document that writes the file is destroyed before timing starts; only
        // reading is measured.
        auto doc = makeDocument(state.range(0));
        doc->setExportStringType(2);
        platform::Error error;
        if (!doc->saveToURL(f.url(name), writeType, writeAs, &error))
            state.SkipWithError("write failed");
    }
    for (auto _ : state) {
        // A fresh document on every iteration, so each read starts from nothing rather than
        // reusing a loaded outline.
        auto doc = std::make_unique<WLDocument>();
        platform::Error error;
        if (!doc->initWithContentsOfURL(f.url(name), type, &error))
            state.SkipWithError("read failed");
        // Closing is not opening: the outline goes away untimed, as in the archive benchmark.
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SaveNative(benchmark::State &state)
{
    save(state, "s.plovo", WLDocument::PlainNativeType, platform::SaveOperation::Save);
}
// The peer of saving: the same bytes written to a file the same atomic way (temporary,
// sync, rename), made beforehand.
void BM_WriteAndSyncSameBytes(benchmark::State &state)
{
    Fixture f;
    QByteArray data;
    {
        // The bytes are produced once, untimed, and the document is freed before the loop. Only
        // the atomic write is timed.
        auto doc = makeDocument(state.range(0));
        platform::Error error;
        data = doc->dataAsNativeDocumentForOperation(platform::SaveOperation::Save, &error);
    }
    for (auto _ : state) {
        platform::Error error;
        if (!platform::writeFileAtomically(f.dir.filePath(QStringLiteral("peer.plovo")), data, &error))
            state.SkipWithError("write failed");
    }
    // File size in decimal megabytes, reported beside the time so the write rate can be read off.
    state.counters["file_MB"] = double(data.size()) / 1e6;
}
void BM_OpenNative(benchmark::State &state)
{
    open(state, "o.plovo", WLDocument::PlainNativeType, platform::SaveOperation::Save, WLDocument::PlainNativeType);
}
void BM_ImportText(benchmark::State &state)
{
    // The file is first written as plain text with SaveTo, then read back as that type on each
    // iteration.
    open(state, "i.txt", WLDocument::PlainTextType, platform::SaveOperation::SaveTo, WLDocument::PlainTextType);
}
void BM_ImportOPML(benchmark::State &state)
{
    open(state, "i.opml", WLDocument::OPMLType, platform::SaveOperation::SaveTo, WLDocument::OPMLType);
}
void BM_ExportText(benchmark::State &state)
{
    save(state, "e.txt", WLDocument::PlainTextType, platform::SaveOperation::SaveTo);
}
void BM_ExportRTF(benchmark::State &state)
{
    save(state, "e.rtf", WLDocument::RTFType, platform::SaveOperation::SaveTo);
}
void BM_ExportDocx(benchmark::State &state)
{
    save(state, "e.docx", WLDocument::WordType, platform::SaveOperation::SaveTo);
}

} // namespace

// Wall time, and the process's CPU time as the archive benchmark measures it.
BENCHMARK(BM_OpenNative)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same benchmark registered a second time, so every size is reported both in wall time and in
// process CPU time.
BENCHMARK(BM_OpenNative)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_SaveNative)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Run only at the larger size, as the peer of the BM_SaveNative run with 10^6 items.
BENCHMARK(BM_WriteAndSyncSameBytes)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveNative)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ImportText)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportOPML)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportText)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportRTF)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportDocx)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

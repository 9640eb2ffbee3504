// A document whose file is gone (deleted while open, no edits waiting), with 100,000 files in
// the trash of the drive it is on: the time the first key after an autosave, an autosave, and
// the first autosave after the trash changed spend on the main thread, mostly looking for the file.
#include "platform/document/SavedVersions.h"
#include "tests/support/NoteDocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString NoteType = QStringLiteral("org.lovo.bench-note");

// A note of the bench's own type.
struct NoteDocument : lovotest::NoteDocument {
    NoteDocument() : lovotest::NoteDocument(NoteType, QStringLiteral("note")) {}
};

// The trash of the folder's drive filled, the document open on a file then deleted.
struct GoneFile {
    QTemporaryDir dir;
    NoteDocument doc;
    bool ready = false;

    explicit GoneFile(int trashed)
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("xdg")));
        const QString trash = dir.filePath("xdg/Trash/files");
        QDir().mkpath(trash);
        for (int i = 0; i < trashed; ++i) {
            const int fd = ::open(QFile::encodeName(trash + QStringLiteral("/trashed %1.note").arg(i)).constData(),
                                  O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
        }
        platform::Document::setAutosaveDirectory(dir.filePath("autosaves"));
        platform::versions::setFolder(dir.filePath("versions"));
        const QString path = dir.filePath("notes/plans.note");
        QDir().mkpath(dir.filePath("notes"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("saved");
        file.close();
        platform::Error error;
        if (!doc.initWithContentsOfURL(QUrl::fromLocalFile(path), NoteType, &error))
            return;
        QFile::remove(path);
        // Folder times more than a second old, as a look finds them after a pause.
        ::sleep(2);
        // The deletion seen, the edits aside: what the benchmark starts from.
        key();
        autosave();
        ready = true;
    }
    ~GoneFile()
    {
        platform::Document::setAutosaveDirectory(QString());
        platform::versions::setFolder(QString());
        qunsetenv("XDG_DATA_HOME");
    }
    // Another file put in the trash (its time set a second on): the next look searches again.
    void changeTrash()
    {
        static qint64 seconds = 1'600'000'000;
        const struct timespec times[2] = {{time_t(++seconds), 0}, {time_t(seconds), 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath("xdg/Trash/files")).constData(), times, 0);
    }
    void key()
    {
        doc.text += "x";
        doc.updateChangeCount(platform::DocumentChange::Done);
    }
    void autosave()
    {
        platform::Error error;
        doc.autosaveWithImplicitCancellability(true, &error);
    }
};

enum class Timed { Key, Autosave };

// Each iteration a key, then (the trash changed first if asked) an autosave: only the key, or
// only the autosave, timed.
void keyThenAutosave(benchmark::State &state, Timed timed, bool trashChanges)
{
    GoneFile gone(int(state.range(0)));
    if (!gone.ready) {
        state.SkipWithError("the document could not be made");
        return;
    }
    for (auto _ : state) {
        if (timed == Timed::Autosave)
            state.PauseTiming();
        gone.key();
        if (timed == Timed::Key)
            state.PauseTiming();
        if (trashChanges)
            gone.changeTrash();
        if (timed == Timed::Autosave)
            state.ResumeTiming();
        gone.autosave();
        if (timed == Timed::Key)
            state.ResumeTiming();
    }
}

void BM_KeyAfterAnAutosave(benchmark::State &state)
{
    keyThenAutosave(state, Timed::Key, false);
}

void BM_Autosave(benchmark::State &state)
{
    keyThenAutosave(state, Timed::Autosave, false);
}

// The first autosave once the trash has changed: the one search a change costs.
void BM_AutosaveAfterTheTrashChanged(benchmark::State &state)
{
    keyThenAutosave(state, Timed::Autosave, true);
}

BENCHMARK(BM_KeyAfterAnAutosave)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Autosave)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutosaveAfterTheTrashChanged)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

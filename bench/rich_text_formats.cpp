// Rich text whose runs do not alternate between a few formats. Opening a file of 10^6 runs in
// each shape (range(0): 0 `\'` without digits before a control word, 1 a colour per run of
// 20,000, 2 a size per run of 3,276, 3 a font per run of 20,000) to the first paint of its
// window, with the reader's estimate of what it needs and the most memory the opening made
// resident; and a paragraph of 8,000 fonts each used for one character (214 KB): opened,
// its title's editor begun, a key typed at its end, saved as PDF, and autosaved.
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "bench/support/BenchEditing.h"
#include "bench/support/BenchNativeFile.h"
#include "bench/support/BenchProgram.h"
#include "platform/text/RTFReader.h"
#include "platform/ui/ModalPresenter.h"
#include "tests/support/ManyFormatsRtf.h"
#include "windows/WLWindowController.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

namespace {

using bench::ProgramSetting;
using bench::closeDocument;
using bench::fileWrittenOnce;
using bench::openedDocument;
using bench::waitForRows;

// One character in each of `fonts` fonts, in one paragraph of five-letter words.
QByteArray manyFonts(int fonts)
{
    QByteArray text;
    for (int i = 0; i < fonts; ++i)
        text += "\\f" + QByteArray::number(i) + " " + (i % 5 == 4 ? ' ' : char('a' + i % 26));
    return "{\\rtf1\\ansi\\deff0" + lovotest::rtfFontTable(fonts) + text + "}";
}

// Opened as File ▸ Open does, to the first paint of the window with its one title laid out;
// refused when its estimate is more than is free.
void openMeasured(benchmark::State &state, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no file");
        return;
    }
    state.counters["estimate_MB"] = platform::RTFReader::memoryToOpen(file.readAll()) / 1e6;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    bench::openToFirstPaintWithPeak(state, QUrl::fromLocalFile(path), bench::Refusal::Counted);
}

void BM_OpenManyFormatsRTF(benchmark::State &state)
{
    const std::int64_t which = state.range(0);
    openMeasured(state,
                 fileWrittenOnce(QStringLiteral("shape-%1.rtf").arg(which),
                                 [&] { return lovotest::manyFormatsRtf(lovotest::FormatShape(which), 1000000); }));
}

void BM_OpenManyFontsRTF(benchmark::State &state)
{
    const int fonts = int(state.range(0));
    openMeasured(state, fileWrittenOnce(QStringLiteral("fonts-%1.rtf").arg(fonts), [&] { return manyFonts(fonts); }));
}

// A window with one tree view over three items, the middle one's title the paragraph of many
// fonts.
struct ManyFonts : bench::OutlineGround {
    QNTreeView *view = nullptr;
    platform::AttributedString title;

    explicit ManyFonts(int fonts)
    {
        title = platform::RTFReader::read(manyFonts(fonts)).value_or(platform::AttributedString());
        view = showThreeItems(title);
        top->repaint();
    }
    void endEditing()
    {
        controller->endEditing();
        top->repaint();
    }
};

// The title's editor begun on the paragraph of many fonts, to its repaint.
void BM_ManyFontsEditorBegins(benchmark::State &state)
{
    ManyFonts fonts(int(state.range(0)));
    for (auto _ : state) {
        fonts.controller->editItemAtColumnIndex(0, 1);
        fonts.top->repaint();
        state.PauseTiming();
        if (!fonts.view->currentEditor())
            state.SkipWithError("no editor opened");
        fonts.endEditing();
        state.ResumeTiming();
    }
}

// A key typed at the end of that title, from the key event to the end of the repaint.
void BM_KeyInManyFontsTitle(benchmark::State &state)
{
    ManyFonts fonts(int(state.range(0)));
    fonts.editMiddleTitle(0, 1000);
    if (!fonts.view->currentEditor()) {
        state.SkipWithError("no editor opened");
        return;
    }
    for (auto _ : state)
        fonts.press(Qt::Key_A, QStringLiteral("a"));
}

struct Answer : platform::SavePanelPresenter {
    QString path;
    platform::SavePanelAnswer runSavePanel(const platform::SavePanelRequest &request) override
    {
        return {true, path, request.type};
    }
};

// The opened file of many fonts saved as PDF.
void BM_SaveManyFontsAsPDF(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(
        fileWrittenOnce(QStringLiteral("fonts-%1.rtf").arg(state.range(0)), [&] { return manyFonts(int(state.range(0))); }));
    const ProgramSetting setting;
    WLDocumentController controller;
    WLDocument *document = openedDocument(controller, url, state);
    if (!document || !waitForRows(document->windowController()->window(), state))
        return;
    QTemporaryDir dir;
    Answer answer;
    answer.path = dir.filePath(QStringLiteral("fonts.pdf"));
    platform::Document::setSavePanelPresenter(&answer);
    for (auto _ : state) {
        if (!document->saveDocumentAsPDFTo())
            state.SkipWithError("saving failed");
    }
    platform::Document::setSavePanelPresenter(nullptr);
    closeDocument(document);
}

// The main thread's whole wait at an autosave of the opened file of many fonts (an edit
// waiting each time): the outline, its one title of that many attribute sets, archived.
void BM_AutosaveManyFontsTitle(benchmark::State &state)
{
    const QUrl url = QUrl::fromLocalFile(
        fileWrittenOnce(QStringLiteral("fonts-%1.rtf").arg(state.range(0)), [&] { return manyFonts(int(state.range(0))); }));
    const ProgramSetting setting;
    QTemporaryDir dir;
    platform::Document::setAutosaveDirectory(dir.path());
    WLDocumentController controller;
    WLDocument *document = openedDocument(controller, url, state);
    if (document && waitForRows(document->windowController()->window(), state)) {
        for (auto _ : state) {
            state.PauseTiming();
            document->updateChangeCount(platform::DocumentChange::Done);
            state.ResumeTiming();
            platform::Error error;
            if (!document->autosaveWithImplicitCancellability(true, &error)) {
                state.SkipWithError("the autosave failed");
                break;
            }
        }
        closeDocument(document);
    }
    platform::Document::setAutosaveDirectory(QString());
}

} // namespace

BENCHMARK(BM_OpenManyFormatsRTF)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenManyFontsRTF)->Arg(4000)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManyFontsEditorBegins)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyInManyFontsTitle)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveManyFontsAsPDF)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AutosaveManyFontsTitle)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

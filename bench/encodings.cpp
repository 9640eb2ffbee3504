/*
 * Benchmarks for the character-encoding popup and the text import preview, each run inside a
 * temporary standard user defaults scope. The popup cases build a WLCharacterEncodingMenuAssistant
 * with a new WLEncodingPopUp, then validate its rows against text that a TextDelegate hands back
 * through stringToBeEncoded. The first validation case gives it a fresh copy of the text on each
 * iteration, and the second validates again for text it has already seen. The preview case writes
 * a UTF-8 file once and then reads an excerpt of it, alternating the encoding.
 */
#include "app/WLAppController.h"
#include "app/WLCharacterEncodingMenuAssistant.h"
#include "app/WLTextImportPreview.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TextEncodings.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The export text of n items: about 38 UTF-16 units a line.
QString exportText(int n)
{
    QString text;
    // Reserving 40 units per item, a little over a line's length, lets a million lines be appended
    // without the buffer regrowing.
    text.reserve(qsizetype(n) * 40);
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("\t1.%1 Item number %1 & co, caf\u00e9\n").arg(i);
    return text;
}

struct TextDelegate : WLCharacterEncodingMenuAssistantDelegate {
    // Whatever is stored here is what the assistant gets; it stays std::nullopt until a benchmark
    // sets it.
    std::optional<QString> text;
    std::optional<QString> stringToBeEncoded() override { return text; }
};

void BM_BuildEncodingPopup(benchmark::State &state)
{
    platform::TemporaryStandardUserDefaults defaults;
    for (auto _ : state) {
        WLCharacterEncodingMenuAssistant assistant;
        // true asks for the auto item, and reading the item count keeps the built popup from being
        // optimised away.
        assistant.setPopUpButtonNeedsAutoItem(std::make_shared<WLEncodingPopUp>(), true);
        benchmark::DoNotOptimize(assistant.popUpButton()->items.size());
    }
}
BENCHMARK(BM_BuildEncodingPopup)->Arg(1)->Unit(benchmark::kMillisecond);

// Every row of the popup and its submenu checked against a new text.
void BM_ValidateEncodingMenu(benchmark::State &state)
{
    platform::TemporaryStandardUserDefaults defaults;
    const QString base = exportText(int(state.range(0)));
    WLCharacterEncodingMenuAssistant assistant;
    TextDelegate delegate;
    assistant.setDelegate(&delegate);
    assistant.setPopUpButtonNeedsAutoItem(std::make_shared<WLEncodingPopUp>(), false);
    for (auto _ : state) {
        state.PauseTiming();
        delegate.text = base + QString(); // a new buffer: nothing known about it
        // detach() makes the copy own its storage instead of sharing base's, and the copy is made
        // while timing is paused.
        delegate.text->detach();
        state.ResumeTiming();
        // Autoenabling is on only for the timed validation and is switched off untimed, so every
        // iteration starts from the same state.
        assistant.setAutoenablesItems(true);
        assistant.validateOtherMenu();
        state.PauseTiming();
        assistant.setAutoenablesItems(false);
        state.ResumeTiming();
    }
    // delegate is declared after assistant and so is destroyed first, which is why the pointer is
    // cleared here.
    assistant.setDelegate(nullptr);
}
BENCHMARK(BM_ValidateEncodingMenu)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The next showing of the same popup for the same text.
void BM_ValidateEncodingMenuAgain(benchmark::State &state)
{
    platform::TemporaryStandardUserDefaults defaults;
    WLCharacterEncodingMenuAssistant assistant;
    TextDelegate delegate;
    delegate.text = exportText(int(state.range(0)));
    assistant.setDelegate(&delegate);
    assistant.setPopUpButtonNeedsAutoItem(std::make_shared<WLEncodingPopUp>(), false);
    assistant.setAutoenablesItems(true);
    // One untimed validation before the loop, so only later validations for the same text are
    // measured.
    assistant.validateOtherMenu();
    for (auto _ : state) {
        assistant.validatePopUp();
        assistant.validateOtherMenu();
    }
    assistant.setDelegate(nullptr);
}
BENCHMARK(BM_ValidateEncodingMenuAgain)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Switching the preview of a 38 MB file between UTF-8 and Latin 1, view included.
void BM_PreviewSwitchEncoding(benchmark::State &state)
{
    platform::TemporaryStandardUserDefaults defaults;
    WLAppController::registerResources();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(exportText(int(state.range(0))).toUtf8());
    }
    WLTextImportPreview preview;
    bool latin = false;
    for (auto _ : state) {
        const auto excerpt = WLTextImportPreview::readExcerpt(
            path, latin ? platform::ISOLatin1StringEncoding : platform::UTF8StringEncoding);
        benchmark::DoNotOptimize(excerpt.length);
        // Flipping after each read means consecutive iterations never use the same encoding.
        latin = !latin;
    }
}
BENCHMARK(BM_PreviewSwitchEncoding)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

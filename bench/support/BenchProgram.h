#pragma once

#include "app/WLAppController.h"
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLOutlineViewControllers.h"
#include "app/WLPrefController.h"
#include "outlineview/QNTableView.h"
#include "platform/settings/UserDefaults.h"
#include "windows/WLWindowController.h"
#include "BenchNativeFile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <functional>

#include <malloc.h>

namespace bench {

// What the program's start sets up before a document opens.
struct ProgramSetting {
    platform::TemporaryStandardUserDefaults defaults;
    ProgramSetting()
    {
        WLPrefController::setupUserDefaults();
        WLAppController::registerResources();
        WLInstallOutlineViewControllers();
    }
};

// Makes the resident high-water mark the present resident size, so that VmHWM measures from here.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Opens url as File ▸ Open does: the document in its window, or null with the
// benchmark skipped.
inline WLDocument *openedDocument(WLDocumentController &controller, const QUrl &url, benchmark::State &state)
{
    platform::Error error;
    auto *document = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url, true, &error));
    if (document && document->windowController())
        return document;
    state.SkipWithError("the document did not open");
    return nullptr;
}

// Lets the window's events run, one turn at a time, until its outline view shows
// rows as the running program does: columns set up and the first row placed.
// False, with the benchmark skipped, if it never does (a generous limit, not a measure).
inline bool waitForRows(QWidget *window, benchmark::State &state)
{
    QElapsedTimer limit;
    limit.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        for (QNTableView *view : window->findChildren<QNTableView *>())
            if (view->isVisible() && view->numberOfColumns() > 0 && view->numberOfIndexesInColumn(0) > 0
                && !view->rectOfIndexInColumn(0, 0).isEmpty())
                return true;
        if (limit.elapsed() > 600000) {
            state.SkipWithError("the outline never showed its rows");
            return false;
        }
    }
}

// Closes a document; its windows go now, as at the running program's next
// turn, so that the next iteration finds nothing of them.
inline void closeDocument(WLDocument *document)
{
    document->close();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A file of that name in a folder kept for the run, written with bytes() on first use.
inline QString fileWrittenOnce(const QString &name, const std::function<QByteArray()> &bytes)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes());
    }
    return path;
}

// What a document that does not open does to the benchmark of opening it.
enum class Refusal { Skips, Counted };

// Opens url as File ▸ Open does, to the first paint of its window with its first row placed, once
// an iteration (closing is not timed). Counter peak_extra_MB: the most an opening made resident
// beyond what was before it. A document that does not open ends the loop, the benchmark skipped
// or, where a refusal is an answer, with the counter refused at 1.
inline void openToFirstPaintWithPeak(benchmark::State &state, const QUrl &url, Refusal refusal)
{
    const ProgramSetting setting;
    WLDocumentController controller;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        resetPeak();
        const long before = statusKb("VmRSS:");
        state.ResumeTiming();
        platform::Error error;
        auto *document = dynamic_cast<WLDocument *>(controller.openDocumentWithContentsOfURL(url, true, &error));
        if (!document || !document->windowController()) {
            if (refusal == Refusal::Counted)
                state.counters["refused"] = 1;
            else
                state.SkipWithError("the document did not open");
            break;
        }
        QWidget *window = document->windowController()->window();
        if (!waitForRows(window, state))
            break;
        window->repaint();
        state.PauseTiming();
        peak = std::max(peak, double(statusKb("VmHWM:") - before) / 1024.0);
        closeDocument(document);
        state.ResumeTiming();
    }
    state.counters["peak_extra_MB"] = peak;
}

} // namespace bench

#pragma once

#include "app/WLAppController.h"
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLOutlineViewControllers.h"
#include "app/WLPrefController.h"
#include "outlineview/QNTableView.h"
#include "platform/settings/UserDefaults.h"
#include "windows/WLWindowController.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <QWidget>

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

} // namespace bench

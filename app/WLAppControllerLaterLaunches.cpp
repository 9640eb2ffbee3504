// The application delegate's part in later launches: what happens when another `Lovo FILE…`
// hands its files to this running Lovo, and what such a launch says when it cannot.
#include "app/WLAppController.h"
#include "app/WLDocumentController.h"
#include "platform/core/Exception.h"
#include "platform/core/WorkProgress.h"
#include "platform/single/SingleInstance.h"
#include "platform/ui/Display.h"
#include "windows/WLWindowController.h"

#include <QApplication>
#include <QDir>
#include <QUrl>
#include <QWidget>

namespace {

// A document window comes to the front as the key window.
void bringForward(WLWindowController *controller)
{
    if (controller && !controller->isClosed())
        controller->makeKeyAndOrderFront();
}

} // namespace

int WLAppController::openFilesOfLaterLaunch(const QStringList &files)
{
    if (!m_documentController)
        return 0;
    if (files.isEmpty()) {
        // Raised from the back, the front one last and key; all minimized: the front one comes back.
        const std::vector<WLWindowController *> windows = m_documentController->documentWindowControllers();
        WLWindowController *key = nullptr;
        for (WLWindowController *controller : windows)
            if (controller->window() && !controller->window()->isMinimized()) {
                key = controller;
                break;
            }
        if (!key && !windows.empty())
            key = windows.front();
        for (auto it = windows.crbegin(); it != windows.crend(); ++it)
            if (*it != key && (*it)->window() && !(*it)->window()->isMinimized())
                (*it)->window()->raise();
        bringForward(key);
        if (m_documentController->documents().empty() && applicationShouldOpenUntitledFile()) {
            platform::Error error;
            if (!m_documentController->openUntitledDocumentAndDisplay(true, &error))
                m_documentController->presentError(error);
        }
        return 0;
    }
    int opened = 0;
    WLWindowController *front = nullptr;
    for (const QString &file : files) {
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(file));
        // Each file on its own, as at launch: one that fails is reported and the next one opens.
        auto *document = dynamic_cast<WLDocument *>(m_documentController->openDocumentPresentingError(url, true));
        if (!document)
            continue;
        ++opened;
        if (WLWindowController *window = document->windowController())
            front = window;
    }
    bringForward(front);
    return opened;
}

namespace {
std::function<void()> s_beforeLaterLaunch;
} // namespace

void WLAppController::setBeforeLaterLaunchForTesting(std::function<void()> before)
{
    s_beforeLaterLaunch = std::move(before);
}

void WLAppController::serveLaterLaunches(std::unique_ptr<platform::single::Server> server)
{
    stopServingLaterLaunches();
    using platform::single::Outcome;
    m_laterLaunches = std::move(server);
    m_laterLaunches->setHandler([this](const QStringList &files) {
        if (s_beforeLaterLaunch)
            s_beforeLaterLaunch();
        int opened = 0;
        platform::runHandlingUncaughtExceptions([&] { opened = openFilesOfLaterLaunch(files); },
                                                QStringLiteral("application:openFiles:"));
        return files.isEmpty() || opened > 0 ? Outcome::Opened : Outcome::NoneOpened;
    });
    m_laterLaunches->setGate([this] {
        // Nor in the middle of long work that only paints meanwhile (a progress panel up).
        if (m_launching || platform::ui::isDisplayingWithinWork()
            || (m_documentController && m_documentController->isInTerminate()))
            return false;
        const QWidget *modal = QApplication::activeModalWidget();
        return !modal || modal->windowModality() != Qt::ApplicationModal;
    });
    // Long work (reading, importing, laying out a file) tells waiting launches that it works.
    platform::setWorkListener([this] {
        if (m_laterLaunches)
            m_laterLaunches->tellWaitingLaunchesItWorks();
    });
    // What was taken before (while this process started) is handled at the loop's next turn,
    // and launches still in the socket's queue are taken then.
    m_laterLaunches->handlePending();
}

void WLAppController::takeLaterLaunches()
{
    if (m_laterLaunches)
        m_laterLaunches->takeWaiting();
}

platform::ui::Alert WLAppController::unreachableAlert(const platform::single::Claim &claim)
{
    using Silence = platform::single::Claim::Silence;
    platform::ui::Alert alert;
    alert.style = platform::ui::Alert::Style::Critical;
    alert.buttons = {QStringLiteral("OK")};
    // Only what has shown itself to be a Lovo is called one: the name may be held by any
    // process of the user's.
    const QString who = claim.isLovo ? QStringLiteral("The Lovo already running")
                                     : QStringLiteral("The program at the place where Lovo's launches meet");
    const QString process = claim.process > 0 ? QStringLiteral("%1 (process %2)").arg(who).arg(claim.process) : who;
    // What the running Lovo does with the request once it goes on: it holds it whole, or none of it.
    const QString later = claim.requestSent
                              ? QStringLiteral("What you asked for has been handed to it and happens once it goes on.")
                              : QStringLiteral("What you asked for did not reach it.");
    switch (claim.silence) {
    case Silence::Stopped:
        alert.messageText = QStringLiteral("%1 is stopped.").arg(process);
        alert.informativeText =
            QStringLiteral("%1 To use it now, let it continue (kill -CONT %2) or end it, then try again.")
                .arg(later)
                .arg(claim.process);
        break;
    case Silence::NoWord:
        alert.messageText = QStringLiteral("%1 has not answered in %2 seconds.")
                                .arg(process)
                                .arg(platform::single::SilenceMilliseconds / 1000);
        alert.informativeText =
            QStringLiteral("%1 %2 If it does not answer, end it, then try again.")
                .arg(claim.isLovo ? QStringLiteral("It may be busy, or hung.")
                                  : QStringLiteral("It may be a Lovo that is busy or hung, or another program of yours."),
                     later);
        break;
    case Silence::None:
        alert.messageText = QStringLiteral("%1 cannot be reached.").arg(process);
        if (!claim.problem.isEmpty())
            alert.informativeText = claim.problem.at(0).toUpper() + claim.problem.mid(1)
                                    + (claim.problem.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
        break;
    }
    return alert;
}

void WLAppController::stopServingLaterLaunches()
{
    if (m_laterLaunches)
        platform::setWorkListener({});
    m_laterLaunches.reset();
}

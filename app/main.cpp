// Lovo: opens the outline documents named on the command line, or a new one; while a
// Lovo of the user runs, hands them to it.
#include "app/QNExceptionReporter.h"
#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocumentPanels.h"
#include "app/WLRecordingModalPresenter.h"
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLOutlineViewControllers.h"
#include "editing/SpellChecker.h"
#include "editing/WLSpellCheckManager.h"
#include "editing/WLSpellingPanel.h"
#include "outlineview/QNTableViewSwitches.h"
#include "platform/core/Allocator.h"
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/DescriptorLimit.h"
#include "platform/core/ExceptionHandling.h"
#include "platform/core/Log.h"
#include "platform/core/RegularFile.h"
#include "platform/single/SingleInstance.h"
#include "platform/document/Document.h"
#include "platform/text/TextLayoutEngine.h"
#include "platform/ui/ModalPresenter.h"

#include "platform/ui/Window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int SnapshotSettleMilliseconds = 300;

// A visible window that keeps the program running: panels (find, fonts,
// colours) serve document windows and do not count on their own.
bool hasVisibleWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isWindow())
            continue;
        const platform::ui::Window *window = platform::ui::Window::forWidget(widget);
        if (window && !window->canBecomeMainWindow())
            continue;
        return true;
    }
    return false;
}

// Notices windows that close or hide and checks, at the next turn, whether any is left.
class LastWindowWatcher : public QObject {
public:
    explicit LastWindowWatcher(std::function<void()> check) : m_check(std::move(check)) {}

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && object->isWidgetType()
            && static_cast<QWidget *>(object)->isWindow() && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                m_check();
            });
        }
        return false;
    }

private:
    std::function<void()> m_check;
    bool m_pending = false;
};

// With LOVO_QUIT_AFTER_FIRST_PAINT set, Lovo quits at the turn after a
// document window first paints: the launch benchmark times start to exit.
class QuitAfterFirstPaint : public QObject {
public:
    explicit QuitAfterFirstPaint(std::function<void()> quit) : m_quit(std::move(quit)) {}

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_seen || !object->isWidgetType())
            return false;
        const platform::ui::Window *window = platform::ui::Window::forWidget(static_cast<QWidget *>(object)->window());
        if (!window || !window->canBecomeMainWindow())
            return false;
        m_seen = true;
        // The whole window paints in this pass; the quit comes after it.
        QTimer::singleShot(0, qApp, m_quit);
        return false;
    }

private:
    std::function<void()> m_quit;
    bool m_seen = false;
};

// With LOVO_DESCRIBE_DIR set, each SIGUSR1 writes windows.json (what each
// window shows, without pictures) into that folder: the end-to-end tests
// read where rows are and how far the outline is scrolled from it.
//
// The handler goes in first thing in main, before the application connects
// to the display: a signal that came while Lovo was starting would end it.
// It only notes the signal in a pipe, which the main loop reads once it
// runs. A launcher that may signal before main is reached starts Lovo with
// SIGUSR1 blocked; it is unblocked here, once the handler is in place.
class DescribeOnSignal : public QObject {
public:
    static void installHandler()
    {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action = {};
        action.sa_handler = [](int) {
            const char byte = 1;
            // Only what is safe in a handler: the main loop does the work.
            [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGUSR1, &action, nullptr);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    }

    // Answers the signals noted so far, and each one after, from the main loop.
    explicit DescribeOnSignal(QString directory) : m_directory(std::move(directory))
    {
        if (s_pipe[0] < 0)
            return;
        m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char drained[64];
            while (::read(s_pipe[0], drained, sizeof drained) > 0) {
            }
            QString error;
            if (!WLAppController::writeSnapshot(m_directory, {}, &error, false))
                std::fprintf(stderr, "Lovo: describing the windows failed: %s\n", qPrintable(error));
        });
    }

private:
    static inline int s_pipe[2] = {-1, -1};
    QString m_directory;
    QSocketNotifier *m_notifier = nullptr;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizerBuild = true;
#else
constexpr bool SanitizerBuild = false;
#endif
#else
constexpr bool SanitizerBuild = false;
#endif

// Test-only faults, for the end-to-end tests of exception reports and later
// launches. They exist only while LOVO_TEST_FAULT is set, once launching has
// finished: "exception" raises from a delayed message, "terminate" ends in
// std::terminate, "segv" raises SIGSEGV; "hang-on-later-launch" blocks the
// main loop as a stalled mount would at each later launch's request, until the
// file LOVO_TEST_HANG_RELEASE exists.
void scheduleTestFault(const QString &kind, const QString &release)
{
    const QString selector = QStringLiteral("testFault");
    std::function<void()> fault;
    if (kind == QLatin1String("hang-on-later-launch")) {
        WLAppController::setBeforeLaterLaunchForTesting([release] {
            while (!release.isEmpty() && !QFileInfo::exists(release))
                ::usleep(50000);
        });
        return;
    }
    if (kind == QLatin1String("exception")) {
        fault = [] { throw platform::Exception(QStringLiteral("LovoTestFault"), QStringLiteral("raised on purpose")); };
    } else if (kind == QLatin1String("terminate")) {
        fault = [] {
            try {
                throw platform::Exception(QStringLiteral("LovoTestFault"), QStringLiteral("terminate on purpose"));
            } catch (...) {
                std::terminate();
            }
        };
    } else if (kind == QLatin1String("segv")) {
        fault = [] { std::raise(SIGSEGV); };
    } else {
        std::fprintf(stderr, "Lovo: unknown LOVO_TEST_FAULT %s\n", qPrintable(kind));
        return;
    }
    platform::perform(platform::MessageTarget::application(), selector, {}, 0.2, fault);
}

// A later launch that cannot hand its files over says why on standard error and, where
// a window can be seen, in a window of its own.
void showUnreachable(const platform::single::Claim &claim)
{
    const platform::ui::Alert alert = WLAppController::unreachableAlert(claim);
    std::fprintf(stderr, "Lovo: %s %s\n", qPrintable(alert.messageText), qPrintable(alert.informativeText));
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return; // nobody could answer it
    platform::ui::ModalPresenter::current().runAlert(alert);
}

// What the test seams of the environment ask for (see the README): read at once, before
// anything else, and applied each where it belongs.
struct TestSeams {
    // LOVO_DESCRIBE_DIR, LOVO_SNAPSHOT_DIR: as given (relative to the launch folder).
    QString describeDir;
    QString snapshotDir;
    // LOVO_PROGRESS_DELAY, LOVO_MEASURING_CHUNK.
    std::optional<double> progressDelay;
    std::optional<long long> measuringChunk;
    // LOVO_TEST_FAULT, LOVO_TEST_HANG_RELEASE.
    QString fault;
    QString hangRelease;
    // LOVO_TEST_READ_BYTES_PER_SECOND (0: reads as fast as they go).
    qint64 readBytesPerSecond = 0;
    // LOVO_TEST_LAYOUT_PIECE_MILLISECONDS (0: pieces laid out as fast as they go).
    qint64 layoutPieceMilliseconds = 0;
    // LOVO_QUIT_AFTER_FIRST_PAINT.
    bool quitAfterFirstPaint = false;
};

TestSeams readTestSeams()
{
    TestSeams seams;
    seams.describeDir = qEnvironmentVariable("LOVO_DESCRIBE_DIR");
    seams.snapshotDir = qEnvironmentVariable("LOVO_SNAPSHOT_DIR");
    bool ok = false;
    if (const double delay = qEnvironmentVariable("LOVO_PROGRESS_DELAY").toDouble(&ok); ok)
        seams.progressDelay = delay;
    if (const long long rows = qEnvironmentVariable("LOVO_MEASURING_CHUNK").toLongLong(&ok); ok)
        seams.measuringChunk = rows;
    seams.fault = qEnvironmentVariable("LOVO_TEST_FAULT");
    seams.hangRelease = qEnvironmentVariable("LOVO_TEST_HANG_RELEASE");
    if (const qint64 rate = qEnvironmentVariable("LOVO_TEST_READ_BYTES_PER_SECOND").toLongLong(&ok); ok && rate > 0)
        seams.readBytesPerSecond = rate;
    if (const qint64 ms = qEnvironmentVariable("LOVO_TEST_LAYOUT_PIECE_MILLISECONDS").toLongLong(&ok); ok && ms > 0)
        seams.layoutPieceMilliseconds = ms;
    seams.quitAfterFirstPaint = !qEnvironmentVariableIsEmpty("LOVO_QUIT_AFTER_FIRST_PAINT");
    return seams;
}

// For the end-to-end tests: progress panels that show whatever the machine's speed (the
// measuring chunk: long work left for End, in many steps).
void applyProgressSeams(const TestSeams &seams)
{
    if (seams.progressDelay) {
        QNTableViewSwitches::setProgressPanelDelay(*seams.progressDelay);
        WLDocument::setImportProgressDelay(*seams.progressDelay);
    }
    if (seams.measuringChunk) {
        QNTableViewSwitches::setMeasuringChunkLimit(*seams.measuringChunk);
        QNTableViewSwitches::setMeasuresBetweenEvents(false);
    }
}

// For the tests of later launches: files read no faster than so many bytes a second, in
// steps of a tenth of it, as from a slow drive (none without the seam).
platform::FileReadSeam slowReadsSeam(const TestSeams &seams)
{
    platform::FileReadSeam seam;
    if (seams.readBytesPerSecond > 0) {
        seam.stepBytes = std::max<qint64>(1, seams.readBytesPerSecond / 10);
        seam.afterStep = [](qint64) { ::usleep(100000); };
    }
    return seam;
}


// One Lovo per user: a later launch hands its files to the running one, before it touches the
// settings or any other file of the user's, and ends with its answer (the status answered here).
// The one Lovo takes later launches from here on, through the server it is given.
std::optional<int> meetRunningLovo(const QStringList &files, const QString &workingDirectory,
                                   std::unique_ptr<platform::single::Server> *laterLaunches)
{
    using Role = platform::single::Claim::Role;
    QStringList absolute;
    for (const QString &file : files)
        absolute << QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(file));
    platform::single::Claim claim = platform::single::claim(platform::single::defaultPlace(), absolute);
    if (!claim.notice.isEmpty())
        std::fprintf(stderr, "Lovo: %s.\n", qPrintable(claim.notice));
    switch (claim.role) {
    case Role::HandedOff:
        if (claim.display != platform::single::displayName())
            std::fprintf(stderr, "Lovo: Lovo already runs on the display %s; %s there.\n", qPrintable(claim.display),
                         files.isEmpty() ? "its windows are" : "the files open");
        // As a launch whose named files all fail.
        return claim.outcome == platform::single::Outcome::NoneOpened ? 1 : 0;
    case Role::Failed:
        showUnreachable(claim);
        return 1;
    case Role::Alone:
        std::fprintf(stderr, "Lovo: later launches will start a Lovo of their own: %s.\n", qPrintable(claim.problem));
        break;
    case Role::Server:
        if (!claim.isReachable() && !claim.problem.isEmpty())
            std::fprintf(stderr, "Lovo: later launches cannot reach this Lovo: %s.\n", qPrintable(claim.problem));
        else if (!claim.problem.isEmpty())
            // Said once, by the one Lovo: the launches that meet it at its name say nothing.
            std::fprintf(stderr, "Lovo: later launches meet this Lovo at its name alone: %s.\n",
                         qPrintable(claim.problem));
        *laterLaunches = std::make_unique<platform::single::Server>(std::move(claim));
        break;
    }
    return std::nullopt;
}

// Reports of what ends the program: exceptions on their way out, and a marker a crash leaves
// for the next launch to report.
void installFaultReports()
{
    platform::ExceptionHandler::installTerminateHandler();
    if (!SanitizerBuild) {
        // The sanitizers report crashes their own way.
        QString error;
        if (!platform::crash::installFatalSignalHandlers(WLAppController::crashMarkerFolder(), &error))
            std::fprintf(stderr, "Lovo: crashes will not be reported: %s\n", qPrintable(error));
    }
}

// The services documents rely on: view controllers and the spell checker's words and dictionary.
void installDocumentServices(VYRApplication &app)
{
    WLInstallOutlineViewControllers();
    WLSpellCheckManager::spellCheckManager().spellChecker().setLearnedWordsPath(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/LearnedWords"));
    WLSpellingPanel::applyLanguageSetting();
    // Quitting always goes through terminate (the review of unsaved documents).
    app.setQuitOnLastWindowClosed(false);
}

// Once launching has finished: the work it left for later turns (tab titles, the ordering
// 0.1 s after reopening) has run and the windows have painted. A slow launch can leave
// delayed messages overdue when the wait ends, so the snapshot then queues behind them,
// twice, to come after what they schedule in turn.
void snapshotOnceLaunched(VYRApplication &app, const QString &snapshotDir, const WLRecordingModalPresenter &recorder)
{
    auto snapshot = [&app, snapshotDir, &recorder] {
        QString error;
        if (!WLAppController::writeSnapshot(snapshotDir, recorder.alerts(), &error)) {
            std::fprintf(stderr, "Lovo: snapshot failed: %s\n", qPrintable(error));
            app.setExitStatus(2);
        }
        app.terminate();
    };
    QTimer::singleShot(SnapshotSettleMilliseconds, &app, [snapshot] {
        const QString selector = QStringLiteral("writeSnapshot");
        platform::perform(platform::MessageTarget::application(), selector, {}, 0, [snapshot, selector] {
            platform::perform(platform::MessageTarget::application(), selector, {}, 0, snapshot);
        });
    });
}

// The test seams that act once launching has finished: a fault, a slow drive, a slow layout.
void applyLaunchedSeams(const TestSeams &seams, const platform::FileReadSeam &slowReads)
{
    if (!seams.fault.isEmpty())
        scheduleTestFault(seams.fault, seams.hangRelease);
    if (slowReads.afterStep)
        platform::setFileReadSeam(&slowReads);
    // Each piece of a long paragraph takes so much longer.
    if (const qint64 ms = seams.layoutPieceMilliseconds; ms > 0)
        platform::textlayout::setAfterPieceSeam([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

// What the program set up for its run, let go once it quits.
void uninstallAfterQuit()
{
    platform::ui::ModalPresenter::setCurrent(nullptr);
    platform::Document::setAlertPresenter(nullptr);
    platform::Document::setSavePanelPresenter(nullptr);
    WLDocument::setDocumentAlerts(nullptr);
    platform::crash::uninstallFatalSignalHandlers();
    platform::setFileReadSeam(nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    platform::tuneAllocatorForLargeBlocks();
    // Each open document holds a descriptor; what Lovo starts gets the limit it started with.
    platform::raiseDescriptorLimit();
    const TestSeams seams = readTestSeams();
    if (!seams.describeDir.isEmpty())
        DescribeOnSignal::installHandler();
    VYRApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Lovo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lovo"));
    // The desktop entry's name ties windows to the installed icon and entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.lovo.Lovo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.lovo.Lovo.svg")));

    applyProgressSeams(seams);
    const QStringList files = QCoreApplication::arguments().mid(1);
    const QString workingDirectory = QDir::currentPath();
    const QString snapshotDir =
        seams.snapshotDir.isEmpty() ? QString() : QDir(workingDirectory).absoluteFilePath(seams.snapshotDir);
    // Diagnostic runs (snapshots, descriptions) keep to themselves. Later launches hear that
    // they are taken at each step of this launch and wait for their files to open once it has finished.
    std::unique_ptr<platform::single::Server> laterLaunches;
    auto takeLaterLaunches = [&laterLaunches] {
        if (laterLaunches)
            laterLaunches->takeWaiting();
    };
    if (snapshotDir.isEmpty() && seams.describeDir.isEmpty())
        if (const std::optional<int> status = meetRunningLovo(files, workingDirectory, &laterLaunches))
            return *status;
    // The launch folder is kept by its name only (relative arguments are resolved against it
    // and later launches send absolute paths): a working folder on a drive keeps it busy.
    WLDocumentController::setOpenPanelFolder(workingDirectory);
    if (::chdir("/") != 0)
        std::fprintf(stderr, "Lovo: cannot leave the launch folder: %s\n", std::strerror(errno));
    // Settings get their initial values before any other object of ours exists.
    WLAppController::initialize();
    takeLaterLaunches();
    installFaultReports();
    installDocumentServices(app);

    WLRecordingModalPresenter recorder;
    if (!snapshotDir.isEmpty())
        platform::ui::ModalPresenter::setCurrent(&recorder);
    WLDocumentPanels panels;
    platform::Document::setAlertPresenter(&panels);
    platform::Document::setSavePanelPresenter(&panels);
    WLDocument::setDocumentAlerts(&panels);

    WLAppController::registerResources();
    std::unique_ptr<DescribeOnSignal> describer;
    if (!seams.describeDir.isEmpty())
        describer = std::make_unique<DescribeOnSignal>(QDir(workingDirectory).absoluteFilePath(seams.describeDir));
    takeLaterLaunches();

    WLAppController delegate;
    // Requests taken so far, and those its launch takes, wait until it has finished.
    if (laterLaunches)
        delegate.serveLaterLaunches(std::move(laterLaunches));
    int opened = 0;
    try {
        opened = delegate.launch(files, workingDirectory);
    } catch (...) {
        VYRApplication::logUncaughtException(std::current_exception(), QStringLiteral("launching"));
    }
    const platform::FileReadSeam slowReads = slowReadsSeam(seams);
    applyLaunchedSeams(seams, slowReads);
    // A named file that did not open, or a launch that left no window,
    // leaves nothing to work on: quit with a failure.
    const bool failed = (!files.isEmpty() && opened == 0) || !hasVisibleWindow();
    if (failed)
        app.setExitStatus(1);
    // A Lovo about to quit takes no files: launches taken meanwhile hear that it quits, and
    // they and those that come later wait for its lock and become the one once it has gone.
    if (failed)
        delegate.stopServingLaterLaunches();

    // When the last window goes (closed or hidden), quit through terminate.
    LastWindowWatcher watcher([&app] {
        if (!hasVisibleWindow())
            app.terminate();
    });
    app.installEventFilter(&watcher);

    std::unique_ptr<QuitAfterFirstPaint> quitAfterPaint;
    if (seams.quitAfterFirstPaint && !failed) {
        quitAfterPaint = std::make_unique<QuitAfterFirstPaint>([&app] { app.terminate(); });
        app.installEventFilter(quitAfterPaint.get());
    }

    if (!snapshotDir.isEmpty())
        snapshotOnceLaunched(app, snapshotDir, recorder);
    else if (failed || !hasVisibleWindow())
        // A program without a window cannot be reached.
        QTimer::singleShot(0, &app, [&app] { app.terminate(); });
    const int status = app.exec();
    // Launches that wait hear that this one quits; the lock goes with the process.
    delegate.stopServingLaterLaunches();
    uninstallAfterQuit();
    return status;
}

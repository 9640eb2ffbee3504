// A later launch's files, handed to the running program over its socket: they open as
// at launch, in the one program, with the windows brought forward; requests wait while
// an application-modal window is up or a quit is under way.
#include "tests/app/LaunchFixture.h"
#include "tests/app/LovoProcess.h"

#include "platform/single/SingleInstance.h"
#include "platform/ui/Display.h"
#include "tests/support/ScriptedModals.h"
#include "windows/WLWindowController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace single = platform::single;
using Role = single::Claim::Role;

namespace {

class LaterLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        // Where the built Lovo run with lovoEnvironment(dir) looks for the running one.
        lovoEnvironment(dir.path());
        place = single::placeFor(dir.filePath("runtime"), QString(), QString());
        ASSERT_TRUE(place.isUsable()) << place.problem.toStdString();
    }

    // Launches the delegate on files and has it serve later launches, as main does.
    void launchServing(WLAppController &delegate, const QStringList &files)
    {
        single::Claim claim = single::claim(place, {});
        ASSERT_EQ(claim.role, Role::Server) << claim.problem.toStdString();
        delegate.serveLaterLaunches(std::make_unique<single::Server>(std::move(claim)));
        ASSERT_NE(delegate.laterLaunchServer(), nullptr);
        // Tests run many servers in one process.
        delegate.laterLaunchServer()->setReleasesLock(true);
        delegate.launch(files, dir.filePath("files"));
    }

    // A later launch of these files (names in "files"), made on another thread while this
    // one serves; during calls `also` at each turn. The limit is generous, only so that a
    // fault fails instead of hanging.
    single::Claim later(const QStringList &names, const std::function<void()> &also = {})
    {
        QStringList paths;
        for (const QString &name : names)
            paths << path(name);
        std::future<single::Claim> done =
            std::async(std::launch::async, [where = place, paths] { return single::claim(where, paths); });
        QDeadlineTimer limit(std::chrono::minutes(2));
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            flush();
            if (also)
                also();
            QThread::msleep(1);
        }
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << "the later launch hangs";
        single::Claim claimed = done.get();
        flush();
        return claimed;
    }

    QStringList documentNames(WLAppController &delegate)
    {
        QStringList names;
        for (const auto &document : delegate.documentController()->documents())
            names << document->displayName();
        names.sort();
        return names;
    }

    WLWindowController *frontWindow(WLAppController &delegate)
    {
        const auto windows = delegate.documentController()->documentWindowControllers();
        return windows.empty() ? nullptr : windows.front();
    }

    single::Place place;
    lovotest::ScriptedModals modals;
};

TEST_F(LaterLaunchTest, HandedFilesOpenInTheRunningProgramAsAtLaunch)
{
    writeNative("a.plovo", "A");
    writeNative("b.plovo", "B");
    WLAppController delegate;
    launchServing(delegate, {"a.plovo"});
    WLDocument *a = documentNamed(delegate, "a");
    ASSERT_NE(a, nullptr);

    struct Case {
        const char *what;
        QStringList files;
        single::Outcome answer;
        QStringList documents;
        const char *front;
        int alerts;
    };
    const Case cases[] = {
        {"a new file", {"b.plovo"}, single::Outcome::Opened, {"a", "b"}, "b", 0},
        {"one already open comes forward", {"a.plovo"}, single::Outcome::Opened, {"a", "b"}, "a", 0},
        {"the last of several is in front", {"a.plovo", "b.plovo"}, single::Outcome::Opened, {"a", "b"}, "b", 0},
        {"one that fails is shown, the others open", {"missing.plovo", "a.plovo"}, single::Outcome::Opened, {"a", "b"},
         "a", 1},
        {"none opens", {"missing.plovo"}, single::Outcome::NoneOpened, {"a", "b"}, "a", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t shown = modals.shown().size();
        for (int i = 0; i < c.alerts; ++i)
            modals.answerAlert(platform::ui::AlertFirstButtonReturn);
        const single::Claim claimed = later(c.files);
        ASSERT_EQ(claimed.role, Role::HandedOff) << claimed.problem.toStdString();
        EXPECT_EQ(claimed.outcome, c.answer);
        EXPECT_EQ(documentNames(delegate), c.documents);
        WLWindowController *front = frontWindow(delegate);
        ASSERT_NE(front, nullptr);
        EXPECT_EQ(front->document()->displayName(), QString::fromLatin1(c.front));
        EXPECT_TRUE(front->isMainWindow());
        ASSERT_EQ(modals.shown().size(), shown + size_t(c.alerts));
        if (c.alerts)
            EXPECT_TRUE(modals.shown().back().messageText.contains("missing.plovo"));
    }
    EXPECT_EQ(documentNamed(delegate, "a"), a) << "never opened twice";
    delegate.documentController()->closeAllDocuments();
}

TEST_F(LaterLaunchTest, AnEmptyLaterLaunchBringsTheWindowsForwardAndOpensAnUntitledDocumentOnlyWithoutOne)
{
    writeNative("a.plovo", "A");
    writeNative("b.plovo", "B");
    WLAppController delegate;
    launchServing(delegate, {"a.plovo", "b.plovo"});
    WLWindowController *a = documentNamed(delegate, "a")->windowController();
    WLWindowController *b = documentNamed(delegate, "b")->windowController();
    a->makeKeyAndOrderFront();
    ASSERT_EQ(frontWindow(delegate), a);

    EXPECT_EQ(later({}).outcome, single::Outcome::Opened);
    EXPECT_EQ(documentNames(delegate), QStringList({"a", "b"})) << "no untitled document beside open ones";
    EXPECT_EQ(frontWindow(delegate), a) << "the front window stays in front";
    EXPECT_TRUE(a->isMainWindow());

    // The front one minimized: the first one that is not comes forward.
    a->window()->setWindowState(Qt::WindowMinimized);
    later({});
    EXPECT_EQ(frontWindow(delegate), b);
    EXPECT_TRUE(a->window()->isMinimized());
    // All minimized: the front one comes back.
    b->window()->setWindowState(Qt::WindowMinimized);
    later({});
    EXPECT_FALSE(b->window()->isMinimized());
    EXPECT_TRUE(b->isMainWindow());

    // With no document open, an empty launch opens an untitled one, as a launch does.
    delegate.documentController()->closeAllDocuments();
    flush();
    EXPECT_EQ(later({}).outcome, single::Outcome::Opened);
    ASSERT_EQ(delegate.documentController()->documents().size(), 1u);
    EXPECT_TRUE(delegate.documentController()->documents().front()->fileURL().isEmpty());
    delegate.documentController()->closeAllDocuments();
}

TEST_F(LaterLaunchTest, RequestsWaitWhileAnApplicationModalWindowIsUpLongWorkPaintsOrAQuitIsUnderWay)
{
    writeNative("a.plovo", "A");
    writeNative("b.plovo", "B");
    writeNative("c.plovo", "C");
    WLAppController delegate;
    launchServing(delegate, {});
    ASSERT_EQ(delegate.documentController()->documents().size(), 1u);

    // An application-modal window (an alert, a panel) is up: the request waits until it closes.
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    bool waited = false;
    single::Claim claimed = later({"a.plovo"}, [&] {
        if (modal.isVisible() && delegate.laterLaunchServer()->pendingCount() == 1) {
            waited = documentNamed(delegate, "a") == nullptr;
            modal.hide();
        }
    });
    EXPECT_TRUE(waited) << "the file opened under the modal window";
    EXPECT_EQ(claimed.outcome, single::Outcome::Opened);
    EXPECT_NE(documentNamed(delegate, "a"), nullptr);

    // Long work on the main thread that only paints meanwhile (a long outline measured under
    // its progress panel): the request is not handled inside it, and is once it has finished.
    bool worked = false;
    waited = false;
    claimed = later({"c.plovo"}, [&] {
        if (worked)
            return;
        worked = true;
        // The work runs while the launch connects: its request is taken, and waits.
        QDeadlineTimer limit(std::chrono::minutes(1));
        int afterTaken = 0;
        while (afterTaken < 20 && !limit.hasExpired()) {
            platform::ui::displayIfNeeded();
            QThread::msleep(2);
            if (delegate.laterLaunchServer()->pendingCount() == 1)
                ++afterTaken;
        }
        waited = afterTaken > 0 && documentNamed(delegate, "c") == nullptr;
    });
    EXPECT_TRUE(waited) << "the file opened inside the long work";
    EXPECT_EQ(claimed.outcome, single::Outcome::Opened);
    EXPECT_NE(documentNamed(delegate, "c"), nullptr);

    // A quit under way (its questions up): the request waits; a cancelled quit lets it in.
    WLDocumentController *controller = delegate.documentController();
    controller->setIsInTerminate(true);
    waited = false;
    claimed = later({"b.plovo"}, [&] {
        if (controller->isInTerminate() && delegate.laterLaunchServer()->pendingCount() == 1) {
            waited = documentNamed(delegate, "b") == nullptr;
            controller->setIsInTerminate(false);
            delegate.laterLaunchServer()->handlePending();
        }
    });
    EXPECT_TRUE(waited) << "the file opened during the quit";
    EXPECT_NE(documentNamed(delegate, "b"), nullptr);

    // The quit goes ahead with a request waiting: it hears "quitting" and, once this program
    // lets the lock go, is the one itself.
    controller->setIsInTerminate(true);
    claimed = later({"a.plovo"}, [&] {
        if (delegate.laterLaunchServer() && delegate.laterLaunchServer()->pendingCount() == 1)
            delegate.stopServingLaterLaunches();
    });
    EXPECT_EQ(claimed.role, Role::Server) << claimed.problem.toStdString();
    controller->setIsInTerminate(false);
    controller->closeAllDocuments();
}

// A scripted alert that turns the event loop while it is up, as a real one does.
class LoopTurningModals : public lovotest::ScriptedModals {
public:
    std::function<void()> whileUp;
    int runAlert(const platform::ui::Alert &alert) override
    {
        if (whileUp)
            whileUp();
        return ScriptedModals::runAlert(alert);
    }
};

// As the program does: it takes later launches from its start, its launch takes what comes
// between its steps (and in the loops its alerts turn), and what was taken opens once the
// launch has finished.
TEST_F(LaterLaunchTest, ALaunchThatComesWhileTheRunningProgramLaunchesIsTakenThenOpensOnceItHasFinished)
{
    writeNative("a.plovo", "A");
    writeNative("b.plovo", "B");
    struct Case {
        const char *what;
        QStringList files;
    };
    const Case cases[] = {
        {"between the steps", {"a.plovo"}},
        {"under the launch's alert", {"missing.plovo", "a.plovo"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        single::Claim claim = single::claim(place, {});
        ASSERT_EQ(claim.role, Role::Server) << claim.problem.toStdString();
        auto server = std::make_unique<single::Server>(std::move(claim));
        server->setReleasesLock(true);
        // A later launch has connected and sent its request before this one launches.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, QFile::encodeName(place.socketPath).constData());
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        const QByteArray request = single::encodeRequest({path("b.plovo")});
        ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
        QByteArray reply;
        auto receive = [fd, &reply] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                reply.append(buffer, n);
        };

        WLAppController delegate;
        LoopTurningModals alerts;
        bool openedUnderTheAlert = false;
        alerts.whileUp = [&] {
            QDeadlineTimer limit(std::chrono::minutes(2));
            while (reply.isEmpty() && !limit.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                receive();
            }
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            openedUnderTheAlert = documentNamed(delegate, "b") != nullptr;
        };
        for (const QString &file : c.files)
            if (file.startsWith("missing"))
                alerts.answerAlert(platform::ui::AlertFirstButtonReturn);
        delegate.serveLaterLaunches(std::move(server));
        EXPECT_EQ(delegate.launch(c.files, dir.filePath("files")), 1);
        receive();
        EXPECT_EQ(reply.toHex(), single::encodeTaken().toHex()) << "the launch did not take the request";
        EXPECT_FALSE(openedUnderTheAlert) << "opened before the launch had finished";
        EXPECT_NE(documentNamed(delegate, "a"), nullptr);
        EXPECT_EQ(documentNamed(delegate, "b"), nullptr) << "opened before the launch had finished";

        const QByteArray answer =
            single::encodeAnswer(single::Outcome::Opened, single::displayName(), single::ProtocolVersion);
        QDeadlineTimer limit(std::chrono::minutes(2));
        while (reply.size() < single::encodeTaken().size() + answer.size() && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            flush();
            receive();
        }
        ::close(fd);
        EXPECT_EQ(reply.toHex(), (single::encodeTaken() + answer).toHex());
        ASSERT_NE(documentNamed(delegate, "b"), nullptr);
        EXPECT_EQ(frontWindow(delegate), documentNamed(delegate, "b")->windowController());
        delegate.documentController()->closeAllDocuments();
        delegate.stopServingLaterLaunches();
        flush();
    }
}

// The built Lovo as the later launch, this process as the running one: the launch's status
// is the running Lovo's answer, 1 when none of its files opens there.
TEST_F(LaterLaunchTest, TheBuiltLovoAsALaterLaunchEndsWithTheRunningLovosAnswer)
{
    writeNative("good.plovo", "G");
    WLAppController delegate;
    launchServing(delegate, {});
    struct Case {
        QStringList files;
        int alerts;
        int status;
        QStringList documents;
    };
    const Case cases[] = {
        {{"missing.plovo"}, 1, 1, {"Untitled"}},
        {{"missing.plovo", "good.plovo"}, 1, 0, {"Untitled", "good"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        const size_t shown = modals.shown().size();
        for (int i = 0; i < c.alerts; ++i)
            modals.answerAlert(platform::ui::AlertFirstButtonReturn);
        QProcess lovo;
        lovo.setProcessEnvironment(lovoEnvironment(dir.path()));
        lovo.setWorkingDirectory(dir.filePath("files"));
        lovo.setProcessChannelMode(QProcess::MergedChannels);
        lovo.start(QStringLiteral(LOVO_PATH), c.files);
        ASSERT_TRUE(lovo.waitForStarted(60000));
        QDeadlineTimer limit(std::chrono::minutes(2));
        while (lovo.state() != QProcess::NotRunning && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            flush();
            lovo.waitForFinished(1);
        }
        ASSERT_EQ(lovo.state(), QProcess::NotRunning) << "the later launch hangs";
        EXPECT_EQ(lovo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(lovo.exitCode(), c.status) << lovo.readAll().toStdString();
        EXPECT_EQ(modals.shown().size(), shown + size_t(c.alerts)) << "the running Lovo showed the failure";
        EXPECT_EQ(documentNames(delegate), c.documents);
    }
    delegate.documentController()->closeAllDocuments();
}

} // namespace

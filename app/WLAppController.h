#pragma once

#include "app/WLDocument.h"
#include "platform/core/ExceptionHandling.h"
#include "platform/core/NotificationCenter.h"
#include "platform/document/Document.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/Responder.h"
#include "platform/ui/StateRestoration.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QMainWindow;
class QWidget;
class WLDocumentController;
namespace platform {
class DefaultsController;
}
namespace platform::single {
class Claim;
class Server;
}

// The application's delegate: registers the settings, builds the main menu,
// makes the document controller at launch, opens the files the program was
// started with and answers whether a new untitled document opens.
class WLPrefController;

class WLAppController : public platform::ui::Responder, public platform::ExceptionHandler::Delegate {
public:
    static const QString MainMenuResource;

    // Registers the initial values of every setting; runs before any other
    // object of the program exists. A second call registers the same values.
    static void initialize();

    WLAppController();
    ~WLAppController() override;

    static WLAppController *shared();

    // The main menu, loaded by name; awakeFromNib adjusts its items.
    static void registerResources();
    // Fills the main menu with the program's commands and their tags: one
    // submenu per top-level item.
    static void populateMainMenu(QMenu *mainMenu);
    void loadMainMenu();
    QMenu *mainMenu() const { return m_mainMenu.get(); }
    virtual void awakeFromNib();

    // Outlets.
    QAction *addAndInsertItemMenu() const { return m_addAndInsertItemMenu; }
    QAction *selectNextTabViewItemMenu() const { return m_selectNextTabViewItemMenu; }
    QAction *selectPrevTabViewItemMenu() const { return m_selectPrevTabViewItemMenu; }
    QAction *fullScreenMenu() const { return m_fullScreenMenu; }
    QAction *separatorAboveFSMenu() const { return m_separatorAboveFSMenu; }
    bool didOpenDocumentsAtLaunching() const { return m_didOpenDocumentsAtLaunching; }
    void setDidOpenDocumentsAtLaunching(bool value) { m_didOpenDocumentsAtLaunching = value; }
    WLDocumentController *documentController() const { return m_documentController.get(); }

    // Launching, in the order the program drives it.
    virtual void applicationWillFinishLaunching();
    virtual void applicationDidFinishLaunching();
    virtual bool applicationShouldOpenUntitledFile() const;
    void documentControllerDidChangeRestorableState();
    // Restorable state: the record of the last quit is read once the document controller
    // exists; this run's is written when a quit goes ahead.
    void applicationDidDecodeRestorableState(const QVariantMap &state);
    QVariantMap applicationWillEncodeRestorableState() const;
    void restoreApplicationState();
    void restoreWindows(const QList<platform::ui::RestorableWindowState> &windows);
    bool writeRestorableState();
    // Once launching has finished: the reopening marks go (those of shown windows after their
    // first paint), and the one alert of the launch says what it could not do.
    void finishRestoration();
    // The one alert of a launch: the crash of an earlier run (its report's alert), the
    // documents not reopened, and what reading Lovo's own files skipped. None: no alert.
    static std::optional<platform::ui::Alert> launchAlert(const std::optional<platform::ui::Alert> &crash,
                                                          const QStringList &notReopened, const QStringList &skipped);
    // All of launching: menu, the two steps around opening the files named
    // (relative to workingDirectory), and an untitled document when none
    // was named. An exception from a step is logged and launching goes on,
    // as with any event. Answers how many named files opened.
    int launch(const QStringList &files, const QString &workingDirectory);
    // What a later launch hands over (absolute paths): each file opens as at launch (an open
    // one's window comes to the front, a failure is shown) and the last one's window is made
    // key. Without files the windows come to the front, and an untitled document opens only
    // when none is open and applicationShouldOpenUntitledFile agrees. Answers how many opened.
    int openFilesOfLaterLaunch(const QStringList &files);
    // Serves later launches on the socket of the claim that made this process the one, or
    // through a server that has taken them since this process started. A request waits while
    // launching goes on (launching takes what comes between its steps), an application-modal
    // window is up or a quit is under way. Stopping answers what waits with "quitting" and
    // stops listening.
    void serveLaterLaunches(std::unique_ptr<platform::single::Server> server);
    // Tests: runs before each later launch's files are handled (a hang of the main loop, say).
    static void setBeforeLaterLaunchForTesting(std::function<void()> before);
    void stopServingLaterLaunches();
    platform::single::Server *laterLaunchServer() const { return m_laterLaunches.get(); }
    // What a later launch says, in its own window and on standard error, when the running
    // Lovo cannot be reached or does not answer (a Failed claim).
    static platform::ui::Alert unreachableAlert(const platform::single::Claim &claim);

    // Actions.
    void showPreferences();
    void openHomeWebSite();
    // Where web addresses open (the desktop's browser unless replaced).
    using URLOpener = std::function<bool(const QUrl &)>;
    static void setURLOpener(URLOpener opener);
    static bool inMainThread();

    // Exception handling. The filter answers whether an exception is
    // reported: not the accessibility exception, not one raised while a
    // right click or Control-click reaches a text object that is first
    // responder, and of those the program catches itself only its own.
    bool shouldHandleExceptionMask(platform::ExceptionHandler &handler, const platform::ExceptionInfo &exception,
                                   unsigned mask) override;
    // The mask installed at launch: every kind.
    static constexpr unsigned ExceptionHandlingMask = 0x2AA;
    // Where crash markers are kept ("Crash Reports" in the application's data folder).
    static QString crashMarkerFolder();
    // Turns the markers of earlier runs that crashed into reports, with one
    // alert for all of them; answers how many were reported.
    static int reportCrashesOfEarlierRuns(const QString &folder);
    // The same, handing back the alert instead of showing it (launching shows it with the rest).
    static int reportCrashesOfEarlierRuns(const QString &folder, platform::ui::Alert *alert);

    // Diagnostics: with LOVO_SNAPSHOT_DIR set, what each window shows is
    // written there (windows.json and, with images, a PNG per window) and
    // alerts are recorded instead of shown. The windows code may add its own
    // fields.
    using WindowDescriber = std::function<void(QWidget *window, QJsonObject &description)>;
    static void setSnapshotWindowDescriber(WindowDescriber describer);
    static bool writeSnapshot(const QString &directory, const QJsonArray &alerts, QString *error,
                              bool withImages = true);

protected:
    // The document controller made at launch.
    virtual std::unique_ptr<WLDocumentController> makeDocumentController();
    // The settings controller launching checks for; null raises.
    virtual std::shared_ptr<platform::DefaultsController> userDefaultsController() const;

private:
    std::unique_ptr<QMenu> m_mainMenu;
    std::unique_ptr<WLDocumentController> m_documentController;
    std::unique_ptr<WLPrefController> m_prefController;
    bool m_prefControllerFailed = false;
    QPointer<QAction> m_addAndInsertItemMenu;
    QPointer<QAction> m_selectNextTabViewItemMenu;
    QPointer<QAction> m_selectPrevTabViewItemMenu;
    QPointer<QAction> m_fullScreenMenu;
    QPointer<QAction> m_separatorAboveFSMenu;
    bool m_didOpenDocumentsAtLaunching = false;
    platform::ObserverHandle m_relay;
    QStringList m_notReopened;
    std::unique_ptr<platform::single::Server> m_laterLaunches;
    bool m_launching = false;
    void takeLaterLaunches();
};

#pragma once

#include "platform/ui/Application.h"

#include <QString>

#include <exception>
#include <functional>

class QEvent;
class QObject;
class WLDocumentController;

// The application object. Every delivered event is guarded: an exception is
// logged, handed to the exception handler (a report) and the program goes on. After each outermost event the undo groups
// of that event close and the windows' toolbars are validated once.
// Quitting runs the document controller's preparation, the review of unsaved
// documents and, when the user cancels, the clean-up.
class VYRApplication : public platform::ui::Application {
    Q_OBJECT
public:
    VYRApplication(int &argc, char **argv);
    ~VYRApplication() override;

    static VYRApplication *instance();

    bool notify(QObject *receiver, QEvent *event) override;
    // What notify does around Qt's delivery; tests drive it under any application object.
    static bool deliverEvent(QObject *receiver, QEvent *event, const std::function<bool()> &deliver);

    // Logs what escaped: the exception's name and reason and where it came from.
    static void logUncaughtException(std::exception_ptr exception, const QString &where);
    // Logs it and hands it to the exception handler as a top-level exception.
    static void handleUncaughtException(std::exception_ptr exception, const QString &where);
    // Installs the handler our own dispatch points (delayed messages, action sends) use.
    static void installExceptionHandling();

    // The "terminate:" action: answers whether quitting goes ahead (then the
    // event loop ends with exitStatus).
    bool terminate();
    // The steps of terminate with the final quit given: preparation, the
    // review of unsaved documents, then quit or the clean-up.
    static bool runTermination(WLDocumentController *controller, const std::function<void()> &quit);

    int exitStatus() const { return m_exitStatus; }
    void setExitStatus(int status) { m_exitStatus = status; }

    // Run once after each outermost input event, coalesced: validates the toolbars.
    static void updateWindows();

private:
    int m_exitStatus = 0;
};

// Lovo: opens the outline documents named on the command line, or a new one.
#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocumentController.h"
#include "platform/core/Log.h"
#include "platform/document/Document.h"
#include "platform/ui/ModalPresenter.h"

#include <QDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

bool hasVisibleWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isWindow())
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    VYRApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Lovo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lovo"));
    // Settings get their initial values before any other object of ours exists.
    WLAppController::initialize();
    // Quitting always goes through terminate (the review of unsaved documents).
    app.setQuitOnLastWindowClosed(false);

    const QString snapshotDir = qEnvironmentVariable("LOVO_SNAPSHOT_DIR");
    WLRecordingModalPresenter recorder;
    if (!snapshotDir.isEmpty())
        platform::ui::ModalPresenter::setCurrent(&recorder);
    WLDocumentPanels panels;
    platform::Document::setAlertPresenter(&panels);
    platform::Document::setSavePanelPresenter(&panels);
    WLDocument::setDocumentAlerts(&panels);

    WLAppController::registerResources();
    WLAppController delegate;
    QStringList files = QCoreApplication::arguments().mid(1);
    int opened = 0;
    try {
        opened = delegate.launch(files, QDir::currentPath());
    } catch (...) {
        VYRApplication::logUncaughtException(std::current_exception(), QStringLiteral("launching"));
    }
    // A named file that did not open leaves nothing to work on: quit with a failure.
    const bool failed = !files.isEmpty() && opened == 0;
    if (failed)
        app.setExitStatus(1);

    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, [&app] {
        QTimer::singleShot(0, &app, [&app] {
            if (!hasVisibleWindow())
                app.terminate();
        });
    });

    if (!snapshotDir.isEmpty()) {
        // Once launching has finished and the windows have painted.
        QTimer::singleShot(0, &app, [&] {
            QCoreApplication::processEvents();
            QString error;
            if (!WLAppController::writeSnapshot(snapshotDir, recorder.alerts(), &error)) {
                std::fprintf(stderr, "Lovo: snapshot failed: %s\n", qPrintable(error));
                app.setExitStatus(2);
            }
            app.terminate();
        });
    } else if (failed || !hasVisibleWindow()) {
        // A program without a window cannot be reached.
        QTimer::singleShot(0, &app, [&app] { app.terminate(); });
    }
    const int status = app.exec();
    platform::ui::ModalPresenter::setCurrent(nullptr);
    platform::Document::setAlertPresenter(nullptr);
    platform::Document::setSavePanelPresenter(nullptr);
    WLDocument::setDocumentAlerts(nullptr);
    return status;
}

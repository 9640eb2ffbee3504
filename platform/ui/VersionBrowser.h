#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QListWidget;
class QMainWindow;
class QPushButton;
class QWidget;

namespace platform {
class Document;
}

namespace platform::ui {

class Responder;
class Window;
class WindowController;

// The browser of a document's kept versions, in the document's main window.
//
// Entering it tells the window's delegate and posts the window's notifications
// (WindowWillEnterVersionBrowserNotification, then ...DidEnter...; leaving:
// ...WillExit..., then ...DidExit...). The window takes the size its delegate answers
// (windowWillResizeForVersionBrowser, kept within the largest size allowed), and beside it
// a window shows one kept version read-only: a document of the same class in viewing mode,
// with the list of versions (date and time, newest first), Restore and Done.
//
// Restore keeps the state it replaces (Document::keepStateBeforeRestore; listed from then on),
// leaves the browser, then replaces the document's contents with the version shown
// (Document::revertToVersion: the file and the windows stay, the document is edited). Done,
// Escape and the version window's close box leave it and change nothing.
//
// The version shown is never changed: its window takes the commands that read it (the
// platform's, and those its document allows in viewing mode) and refuses every other one,
// however it comes (menus and tool bars disabled; actions, keys that edit, typing into text,
// drops and pastes refused with a beep). Each entry holds what it held when listed: the
// document's own file is held open (and read through /proc/self/fd) until the browser
// closes, so an autosave meanwhile does not change it, and nothing of it is named anywhere
// else. An entry that cannot be read shows why in the list and cannot be chosen; the
// others can.
class VersionBrowser : public QObject {
    Q_OBJECT
public:
    struct Version {
        QString path;
        QDateTime date;
    };

    // Enters the browser for the document in its controller's window and answers it; an
    // existing one when that window is browsing already. Nothing, with the window as it
    // was, when there is no version or none can be read (the document presents the error
    // of the newest).
    static VersionBrowser *browse(Document *document, WindowController *mainController,
                                  const QList<Version> &versions);
    static VersionBrowser *forWindow(const Window *window);
    static VersionBrowser *forDocument(const Document *document);
    // The browser whose version window this is.
    static VersionBrowser *forViewingWindow(const QWidget *window);
    // Leaves every browser unchanged (a quit does it before anything else).
    static void exitAll();

    // What the browser lists for a file: the file itself when it holds the user's own save
    // (not an autosave), then its kept saves and the states Restore replaced, newest first.
    static QList<Version> versionsOfFile(const QString &path);
    // How a version is named in the list and the version window's title.
    static QString labelForDate(const QDateTime &date);

    // Makes the document that shows a version; by default the shared document controller
    // makes one of the document's type. Tests install their own.
    using DocumentFactory = std::function<std::shared_ptr<Document>(const Document &current)>;
    static void setDocumentFactory(DocumentFactory factory);

    ~VersionBrowser() override;

    Document *document() const { return m_document; }
    Window *window() const;
    QMainWindow *mainWindow() const;
    const QList<Version> &versions() const { return m_versions; }
    int selectedIndex() const { return m_selected; }
    // Shows another version in the version window; false (nothing changes, and the entry
    // shows why) when it cannot be read.
    bool selectVersion(int index);
    // Why the entry cannot be shown; empty while nothing is known against it.
    QString problemOfVersion(int index) const { return m_problems.value(index); }
    Document *viewedDocument() const { return m_viewed.get(); }
    QWidget *viewingWindow() const;
    QListWidget *versionList() const;
    QPushButton *restoreButton() const;
    QPushButton *doneButton() const;
    bool isActive() const { return m_active; }

    // Restore: keeps the state replaced, leaves the browser, then reads the version shown into
    // the document. False when keeping or reading failed (the error is presented; the
    // document stays as it was, and in the browser when keeping failed).
    bool restore();
    // Done: leaves the browser; the document stays as it was.
    void done();

    // The sizes offered to the delegate for a window on a screen whose usable area is
    // `available` (both windows side by side, a gap between them).
    static constexpr double Gap = 16;
    static QSizeF maxAllowedSize(const QSizeF &available);

    // Whether an action is refused because its receiver belongs to a version's window (the
    // responder chain's gate while a browser is open).
    static bool refusesAction(const QString &action, const Responder *receiver);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    VersionBrowser(Document *document, WindowController *controller, const QList<Version> &versions);
    bool makeViewedDocument(Error *error);
    void holdListedFiles();
    void releaseHeldFiles();
    bool belongsToViewingWindow(const Responder *responder) const;
    bool allowsAction(const QString &action) const;
    bool isInContent(const QWidget *widget) const;
    void showProblem(int index);
    void fitList();
    void enter();
    void exit();
    void buildControls();
    void placeWindows();
    void showSelectedInList();

    Document *m_document = nullptr;
    QPointer<WindowController> m_controller;
    QPointer<QMainWindow> m_mainWindow;
    QList<Version> m_versions;
    QStringList m_problems;
    std::vector<int> m_held; // descriptors of the document's file, while browsing
    int m_selected = 0;
    std::shared_ptr<Document> m_viewed;
    QPointer<QMainWindow> m_viewingWindow;
    QPointer<QListWidget> m_list;
    QPointer<QPushButton> m_restore;
    QPointer<QPushButton> m_done;
    QRect m_savedGeometry;
    bool m_wasMaximized = false;
    bool m_active = false;
    bool m_exiting = false;
};

} // namespace platform::ui

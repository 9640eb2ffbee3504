#pragma once

#include "platform/core/DelayedMessages.h"
#include "platform/document/Document.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Window.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace platform::ui {

// Runs one window: the window is built from a named resource on the first
// window() call, then windowDidLoad runs. The controller owns its window; it
// shows the document's name as the window title and tells its document when
// it closes.
//
// A closed controller is deleted at a later turn of the run loop, after the
// delayed messages already scheduled, so code on the stack (a delegate call,
// a pending callback) never finds it gone.
class WindowController : public QObject, public Responder, public DocumentWindowController, public WindowDelegate {
    Q_OBJECT
public:
    explicit WindowController(const QString &windowResourceName, QObject *parent = nullptr);
    ~WindowController() override;

    QString windowNibName() const { return m_resourceName; }
    // Loads the window when needed. A resource that does not load raises
    // "<name>.nib NOT loaded" through raiseLoadFailure.
    QMainWindow *window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    // The platform window (responders, key and main status) of the loaded window.
    Window *platformWindow() const;

    Document *document() const { return m_document; }
    virtual void setDocument(Document *document);

    // Shows the window, brings it forward and makes it key.
    void showWindow() override;
    // Closes the window: windowWillClose, hidden, out of its document's list,
    // deleted later. Safe to call again.
    void close() override;
    bool isClosed() const { return m_closed; }
    // The user asked the window to close (its close button): closes by default.
    virtual void performClose() { close(); }

    void synchronizeWindowTitleWithDocumentName() override;
    virtual QString windowTitleForDocumentDisplayName(const QString &displayName) const { return displayName; }
    virtual bool isDocumentEdited() const { return m_edited; }
    virtual void setDocumentEdited(bool edited) { m_edited = edited; }

    // The identity of this controller's delayed messages.
    MessageTarget messageTarget() { return MessageTarget(static_cast<QObject *>(this)); }

protected:
    virtual void windowWillLoad() {}
    virtual void windowDidLoad() {}
    virtual void windowWillClose() {}
    [[noreturn]] virtual void raiseLoadFailure(const QString &reason);
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QString m_resourceName;
    QMainWindow *m_window = nullptr;
    Document *m_document = nullptr;
    bool m_edited = false;
    bool m_closed = false;
    bool m_loading = false;
};

} // namespace platform::ui

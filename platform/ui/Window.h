#pragma once

#include <functional>

#include "platform/ui/Event.h"
#include "platform/ui/Responder.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

namespace platform::ui {

class FieldEditor;
class Window;

// Posted with the window as object when its key or main status changes.
inline const QString WindowDidBecomeKeyNotification = QStringLiteral("NSWindowDidBecomeKeyNotification");
inline const QString WindowDidResignKeyNotification = QStringLiteral("NSWindowDidResignKeyNotification");
inline const QString WindowDidBecomeMainNotification = QStringLiteral("NSWindowDidBecomeMainNotification");
inline const QString WindowDidResignMainNotification = QStringLiteral("NSWindowDidResignMainNotification");
// Posted with the window as object when a sheet attached to it has ended.
inline const QString WindowDidEndSheetNotification = QStringLiteral("NSWindowDidEndSheetNotification");
// Posted with the window as object, in this order, as it enters and leaves the version
// browser (VersionBrowser.h).
inline const QString WindowWillEnterVersionBrowserNotification =
    QStringLiteral("NSWindowWillEnterVersionBrowserNotification");
inline const QString WindowDidEnterVersionBrowserNotification =
    QStringLiteral("NSWindowDidEnterVersionBrowserNotification");
inline const QString WindowWillExitVersionBrowserNotification =
    QStringLiteral("NSWindowWillExitVersionBrowserNotification");
inline const QString WindowDidExitVersionBrowserNotification =
    QStringLiteral("NSWindowDidExitVersionBrowserNotification");

// Told when a window gains or loses key or main status. Later window
// controllers implement it.
class WindowDelegate {
public:
    WindowDelegate() : m_slot(std::make_shared<WindowDelegate *>(this)) {}
    virtual ~WindowDelegate() { *m_slot = nullptr; }
    WindowDelegate(const WindowDelegate &) = delete;
    WindowDelegate &operator=(const WindowDelegate &) = delete;

    virtual void windowDidBecomeKey(Window *window) {}
    virtual void windowDidResignKey(Window *window) {}
    virtual void windowDidBecomeMain(Window *window) {}
    virtual void windowDidResignMain(Window *window) {}
    // After every makeFirstResponder, whatever it answered.
    virtual void windowDidMakeFirstResponder(Window *window, Responder *responder) {}
    // Where a sheet goes (window coordinates, y down); proposed is the top middle.
    virtual QRectF windowWillPositionSheet(Window *window, const QRectF &proposed) { return proposed; }
    // The version browser: the window's size in it (the browser keeps it within
    // maxAllowedSize), and the window entering and leaving it. Each is told before the
    // notification of the same name is posted.
    virtual QSizeF windowWillResizeForVersionBrowser(Window *window, const QSizeF &maxPreferredSize,
                                                     const QSizeF &maxAllowedSize)
    {
        return maxPreferredSize;
    }
    virtual void windowWillEnterVersionBrowser(Window *window) {}
    virtual void windowDidEnterVersionBrowser(Window *window) {}
    virtual void windowWillExitVersionBrowser(Window *window) {}
    virtual void windowDidExitVersionBrowser(Window *window) {}

    // Shared with the windows, so a destroyed delegate is never called.
    const std::shared_ptr<WindowDelegate *> &lifetimeSlot() const { return m_slot; }

private:
    std::shared_ptr<WindowDelegate *> m_slot;
};

// A window in the platform's sense, attached to a top-level widget: it keeps
// the first responder, key and main status and the attached sheet, and hands
// the widget's keyboard and mouse events to responders. Key events go to the
// first responder; mouse events to the responder widget under the pointer,
// and a left mouse-down first offers that view first responder status. Qt
// focus follows the first responder where it is a widget; Tab never moves Qt
// focus inside a responder.
//
// The window belongs to its widget (a QObject child) and dies with it.
class Window : public QObject, public Responder {
    Q_OBJECT
public:
    explicit Window(QWidget *topLevel);
    ~Window() override;

    // The window of a widget's top-level widget, or nullptr when none is attached.
    static Window *forWidget(const QWidget *widget);
    // The window of a widget's top-level widget, attaching one when there is none.
    static Window *attach(QWidget *widget);

    QWidget *widget() const { return m_widget.data(); }

    // The first responder; the window itself when nothing else is.
    Responder *firstResponder() const;
    // Moves first responder status. Refused (NO, nothing changes) when the
    // responder does not accept it or the current one does not resign; when
    // the responder then refuses to become first responder, the window is.
    // nullptr makes the window first responder.
    bool makeFirstResponder(Responder *responder);

    bool acceptsFirstResponder() const override { return true; }

    // Key and main status. A window that cannot become main (a panel) only
    // becomes key.
    bool isKeyWindow() const;
    bool isMainWindow() const;
    virtual bool canBecomeKeyWindow() const { return true; }
    virtual bool canBecomeMainWindow() const { return true; }
    void makeKeyWindow();
    void makeMainWindow();
    // Shows the window in front, key and main. Window kinds may answer
    // otherwise (a document window stays behind an application-modal one).
    virtual void makeKeyAndOrderFront();
    static Window *keyWindow();
    static Window *mainWindow();

    // Every attached window front to back: the key window, then the others by
    // their last activation (made key or main, or ordered front), then the
    // never activated ones in the order they were attached.
    static std::vector<Window *> orderedWindows();
    // Shows the window just below another one in that order, without making
    // it key or main (nothing when other is this window or null).
    void orderBelow(Window *other);

    QString title() const;
    void setTitle(const QString &title);
    bool isVisible() const;
    void orderFront();
    // Hides the window; it gives up key and main status.
    void orderOut();

    // The sheet shown on this window (Sheets.h: attachSheet, or a visible
    // window-modal child window), or nullptr.
    QWidget *attachedSheet() const;

    WindowDelegate *delegate() const { return m_delegate ? *m_delegate : nullptr; }
    void setDelegate(WindowDelegate *delegate);

    // Where the window's actions go after the window itself (ResponderChain.h):
    // its window controller and that controller's document.
    Responder *windowController() const { return m_windowController.get(); }
    void setWindowController(Responder *controller) { m_windowController = controller; }
    Responder *document() const { return m_document.get(); }
    void setDocument(Responder *document) { m_document = document; }

    // The event being delivered, or nullptr between events.
    const Event *currentEvent() const { return Event::current(); }
    // The pointer's location in window coordinates, from the pointer seam.
    QPointF mouseLocationOutsideOfEventStream() const;

    // Delivers an event: key events to the first responder, mouse events to
    // the given view (a left mouse-down first offers it first responder
    // status). The event is current while it is delivered.
    void sendEvent(const Event &event, Responder *view = nullptr);

    // The window's one field editor, shared by every object that edits text in
    // place; made on first request when create is YES, nullptr otherwise.
    // The object asking is not used yet: every object shares the editor.
    FieldEditor *fieldEditorForObject(bool create, const void *object);
    // Makes the editors windows create on request (the application's own
    // kind); an empty function gives the plain editor.
    static void setFieldEditorFactory(std::function<FieldEditor *(QWidget *parent)> factory);
    // Installs the editor to use from now on (a window controller's own kind);
    // the window's widget becomes its parent.
    void setFieldEditor(FieldEditor *editor);
    // Ends the field editor's session without asking its delegate (object
    // nullptr: whoever it edits for).
    void endEditingFor(const void *object);

    // Whether the next launch may show a picture of the window before it is drawn again.
    // Off while the window shows something that will not come back (the version browser);
    // each disable needs its enable.
    void disableSnapshotRestoration() { ++m_snapshotRestorationOff; }
    void enableSnapshotRestoration()
    {
        if (m_snapshotRestorationOff > 0)
            --m_snapshotRestorationOff;
    }
    bool isSnapshotRestorationEnabled() const { return m_snapshotRestorationOff == 0; }

    // Validates the items of the window's tool bars (done after every key and
    // mouse event the window delivers).
    void updateToolbarItems();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void resignKey();
    void resignMain();
    void focusFirstResponder();
    bool changeFirstResponder(Responder *responder);
    void noteActivated(bool behindKeyWindow = false);

    QPointer<QWidget> m_widget;
    ResponderPointer<Responder> m_firstResponder;
    ResponderPointer<Responder> m_windowController;
    ResponderPointer<Responder> m_document;
    std::shared_ptr<WindowDelegate *> m_delegate;
    QPointer<QWidget> m_fieldEditor;
    int m_snapshotRestorationOff = 0;
};

// A window's title as shown: the edited mark ("*" where the title's "[*]"
// placeholder stands, nothing when unmodified), never the placeholder itself.
// Without editedMark, the title as it reads whatever the edited state (printed
// headers name the document, not its state).
QString shownTitle(const QWidget *window, bool editedMark = true);

// Panels and alerts are never maximized: their flags offer no maximizing,
// and a window manager that maximizes one anyway (some ignore the hints)
// sees it put back at once.
void keepFromMaximizing(QWidget *window);

} // namespace platform::ui

#pragma once

#include <QList>
#include <QMargins>
#include <QMainWindow>
#include <QRectF>
#include <QWidget>

class QAccessibleInterface;

#include <functional>
#include <optional>

// The document window. It never shows an edited state. Brought forward while
// an application-modal window is up, it goes just below that window and does
// not become key.
class WLWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit WLWindow(QWidget *parent = nullptr);

    // The platform window's makeKeyAndOrderFront, with the rule above.
    void makeKeyAndOrderFront();

    bool isDocumentEdited() const { return false; }
    void setDocumentEdited(bool) {}

    // The y-down view that holds the tab bar and the tab view.
    QWidget *contentView() const { return centralWidget(); }

    // A note along the bottom edge ("noticeBar": its text "noticeText", its close button
    // "noticeClose") for what the user must know but did not ask for, such as a background
    // save that failed: it takes no focus and no keys, so typing goes on. Empty text hides it.
    void showNotice(const QString &text);
    // Empty while none shows.
    QString noticeText() const;

    // Registers the builders "WLWindow" (this window, whose content holds a
    // tab view "tabView" with placeholder items) and "documentViews" (a tab
    // view "tabView" with the tree and list items, each view in its scroll
    // view), unless a builder of that name exists.
    static void registerResources();

    // Makes the view that a tab shows its items in; list is true for the
    // list view. Until set, a plain widget stands in.
    using OutlineViewFactory = std::function<QWidget *(bool list)>;
    static void setOutlineViewFactory(OutlineViewFactory factory);
};

// A tool window for the application's panels: it becomes key, never main.
class WLPanel : public QWidget {
    Q_OBJECT
public:
    explicit WLPanel(QWidget *parent = nullptr);
};

// A plain window for the application's accessory windows.
class WLAccessoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit WLAccessoryWindow(QWidget *parent = nullptr);
};

// The accessibility hit test of the three window kinds: a point (global
// coordinates) in none of the window's shown child widgets answers the window
// itself (no child, as Qt's interfaces say it; never the window as its own
// child, which would send a client that descends by childAt round forever);
// otherwise the child Qt finds there.
QAccessibleInterface *windowAccessibleChildAt(QWidget *window, const QPoint &global);

// A screen in the platform's form: y up from the primary screen's bottom
// left, the whole screen and the part windows may use.
struct WLScreen {
    QRectF frame;
    QRectF visibleFrame;
};

// The screens windows are placed on, the primary first. The program asks Qt;
// tests set their own layout.
class WLScreens {
public:
    virtual ~WLScreens() = default;
    virtual QList<WLScreen> screens() const = 0;

    static const WLScreens &current();
    // nullptr puts Qt's back. The caller keeps ownership.
    static void setCurrent(const WLScreens *screens);
};

// Window frames as stored (platform form: y up from the primary screen's
// bottom left, title bar included) to and from Qt's global geometry.
namespace WLWindowFrames {

// Height of the strip at a frame's top by which a window can be dragged.
inline constexpr double TitleBarHeight = 22;

// A stored frame made fit for the screens: nothing for non-finite or empty
// values; shrunk to the visible frame of the screen holding most of it; moved
// onto that screen (else the primary) when its title-bar strip meets no screen.
std::optional<QRectF> fitFrame(const QRectF &frame, const QList<WLScreen> &screens);

// Platform form to a Qt frame geometry (y down from the primary's top left) and back.
QRectF toQtGeometry(const QRectF &frame, const QList<WLScreen> &screens);
QRectF fromQtGeometry(const QRectF &geometry, const QList<WLScreen> &screens);

// The window's frame in the platform's form.
QRectF frameOfWindow(const QWidget *window);
// Fits and applies a stored frame; answers whether it was applied.
bool applyFrame(QWidget *window, const QRectF &frame);
// The decorations the window manager gave a window, once it has said so;
// nothing while it has not. Tests stand in for the window manager with their
// own source; an empty one brings back the real one.
using DecorationsSource = std::function<std::optional<QMargins>(const QWidget *)>;
void setDecorationsSource(DecorationsSource source);
// The window manager has said something of the window's decorations: a frame
// applied before they were known is put in place now.
void decorationsDidChange(QWidget *window);
void decorationsDidChange(quintptr nativeWindow);
// Whether a frame applied to the window still waits for its decorations.
bool isFramePending(const QWidget *window);

// The frame the window has when neither maximized nor full screen: its
// current one, else its normal geometry with its decorations.
QRectF normalFrameOfWindow(const QWidget *window);

// What the zoomed frame is made from, measured on the window and its view.
struct ZoomMeasure {
    // The tree view sizes the width from its columns; the list view keeps the
    // window's width.
    bool fitWidth = false;
    // Right edge of the second-to-last column from the view's left, and the
    // last column's minimum width.
    double columnsWidth = 0;
    double lastColumnMinWidth = 0;
    // The outline's height and the space below it.
    double contentHeight = 0;
    // Everything between the frame and the area the outline shows in: title
    // bar, menu, toolbar, tab bar, header, scrollers, borders.
    QSizeF chrome;
};
// The zoomed frame (platform form): the window keeps its top-left corner and
// grows or shrinks to the outline, never below minSize nor left of or below
// the default frame, and fitted to the screens. Non-finite measures leave
// the window's frame as it is.
QRectF zoomedFrame(const ZoomMeasure &measure, const QRectF &windowFrame, const QSizeF &minSize,
                   const QRectF &defaultFrame, const QList<WLScreen> &screens);
// The size the version browser gives the window: per side the smaller of the
// allowed maximum and the largest of the preferred maximum, the current size
// and the zoomed size.
QSizeF versionBrowserSize(const QSizeF &current, const QSizeF &zoomed, const QSizeF &maxPreferred,
                          const QSizeF &maxAllowed);

// How far each new window moves right and down from one it would cover.
inline constexpr double CascadeStep = 22;
// The frame (fitted) moved in steps right and down while another shown
// document window has its top left corner there; a step that would leave the
// visible frame of the frame's screen starts again at that area's top left.
QRectF cascadedFrame(const QWidget *window, const QRectF &frame, const QList<WLScreen> &screens);

} // namespace WLWindowFrames

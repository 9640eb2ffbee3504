/*
 * Drives the Window layer by sending synthetic Qt events straight to widgets. It covers
 * first-responder changes with their accept, resign and become vetoes, key routing to the first
 * responder, the order of steps on a mouse down, and click counting through Application's
 * current-event recording. It also covers zero-delay messages run ahead of key and button presses,
 * key and main status with delegates and notifications, front-to-back ordering, sheets, pointer
 * location, and Escape out of a menu bar. WindowFixture builds one 300x200 top widget holding two
 * LoggingViews side by side and attaches a Window to it. Tests compare the shared log against the
 * order of calls the Window makes.
 */
#include "ResponderTestSupport.h"

#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QMouseEvent>
#include <QWindow>
#include <memory>

using namespace uitest;

namespace {

// Placed at x 0 and x 100, a and b never overlap, so a press at (5,5) in either widget's own
// coordinates concerns only that view.
class WindowFixture : public SeamsFixture {
protected:
    void SetUp() override
    {
        SeamsFixture::SetUp();
        top = std::make_unique<QWidget>();
        top->resize(300, 200);
        a = new LoggingView(QStringLiteral("a"), &log, top.get());
        b = new LoggingView(QStringLiteral("b"), &log, top.get());
        a->setGeometry(0, 0, 100, 100);
        b->setGeometry(100, 0, 100, 100);
        // Attached after both views are parented, so Window::forWidget on either view is expected
        // to answer this Window.
        window = Window::attach(top.get());
        top->show();
    }
    void TearDown() override
    {
        // Destroying the top widget deletes a and b with it, since they are its children, before
        // the base fixture tears down.
        top.reset();
        SeamsFixture::TearDown();
    }

    void press(QWidget *target, Qt::MouseButton button = Qt::LeftButton, QPointF at = {5, 5})
    {
        // The global position is mapped from the target so local and global points agree. For a
        // press, the changed button and the held buttons are the same one.
        QMouseEvent qt(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &qt);
    }
    void release(QWidget *target, Qt::MouseButton button = Qt::LeftButton, QPointF at = {5, 5})
    {
        // A release reports the button that changed, with no buttons still held.
        QMouseEvent qt(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), button, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(target, &qt);
    }
    void key(QWidget *target, int qtKey, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // sendEvent delivers synchronously without the window system, so the Window has handled
        // the key before this returns.
        QKeyEvent qt(QEvent::KeyPress, qtKey, modifiers, text);
        QApplication::sendEvent(target, &qt);
    }

    std::unique_ptr<QWidget> top;
    LoggingView *a = nullptr;
    LoggingView *b = nullptr;
    Window *window = nullptr;
};

TEST_F(WindowFixture, FirstResponderMayBeRefused)
{
    // The view's Window is found from the view itself, and it starts as its own first responder.
    ASSERT_EQ(Window::forWidget(a), window);
    EXPECT_EQ(window->firstResponder(), window) << "the window is first responder at first";
    ASSERT_TRUE(window->makeFirstResponder(a));
    EXPECT_EQ(window->firstResponder(), a);
    EXPECT_EQ(top->focusWidget(), a) << "Qt focus follows";

    struct Case {
        const char *name;
        std::function<void()> arrange;
        QStringList expectedLog;
        Responder *expectedFirst;
    };
    // Each row starts again from a. The log shows how far the handshake got: acceptance is asked
    // without logging, then the old responder resigns, then the new one becomes. A refused become
    // leaves the window first responder with no Qt focus widget.
    const QList<Case> cases = {
        {"the new one does not accept", [&] { b->accepts = false; }, {}, a},
        {"the current one does not resign", [&] { a->resigns = false; }, {"a resign"}, a},
        {"the new one refuses to become: the window is first responder", [&] { b->becomes = false; },
         {"a resign", "b become"}, window},
        {"both agree", [] {}, {"a resign", "b become"}, b},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Chained assignment resets all six vetoes to true before each row.
        a->accepts = b->accepts = a->resigns = b->resigns = a->becomes = b->becomes = true;
        ASSERT_TRUE(window->makeFirstResponder(a));
        log.clear();
        c.arrange();
        // makeFirstResponder answers true only when b actually ends up first responder.
        EXPECT_EQ(window->makeFirstResponder(b), c.expectedFirst == b);
        EXPECT_EQ(log, c.expectedLog);
        EXPECT_EQ(window->firstResponder(), c.expectedFirst);
        if (c.expectedFirst == window)
            EXPECT_EQ(top->focusWidget(), nullptr);
        else
            EXPECT_EQ(top->focusWidget(), dynamic_cast<QWidget *>(c.expectedFirst));
    }

    // Nothing makes the window first responder; a view of another window never is.
    EXPECT_TRUE(window->makeFirstResponder(nullptr));
    EXPECT_EQ(window->firstResponder(), window);
    QWidget other;
    LoggingView stranger(QStringLiteral("stranger"), &log, &other);
    // A view parented to a different top widget belongs to another window, so it is refused.
    EXPECT_FALSE(window->makeFirstResponder(&stranger));
}

TEST_F(WindowFixture, ADestroyedFirstResponderLeavesTheWindow)
{
    ASSERT_TRUE(window->makeFirstResponder(b));
    // b is deleted while it is first responder, and the window is expected to fall back to itself
    // instead of keeping b.
    delete b;
    b = nullptr;
    log.clear();
    EXPECT_EQ(window->firstResponder(), window);
    // Keys for a responder go to the first responder, now the window, which
    // passes them on; nobody takes them.
    key(a, Qt::Key_X, QStringLiteral("x"));
    EXPECT_TRUE(log.isEmpty());
    // The key reached no handler, so it produces exactly one beep.
    EXPECT_EQ(beeps.count(), 1);
}

TEST_F(WindowFixture, KeysGoToTheFirstResponderAndTabNeverMovesQtFocus)
{
    ASSERT_TRUE(window->makeFirstResponder(a));
    log.clear();
    a->handlesKeys = true;
    // Tab sent to b and Backtab sent to the top widget both reach a. Qt focus stays on a, so Qt's
    // own focus chain never ran.
    key(b, Qt::Key_Tab, QStringLiteral("\t"));
    key(top.get(), Qt::Key_Backtab, {}, Qt::ShiftModifier);
    EXPECT_EQ(log, QStringList({"a keyDown", "a keyDown"}));
    EXPECT_EQ(top->focusWidget(), a);
    // currentTypeSeen is what Event::current reported inside a's handler. Once delivery ends,
    // current is back to null.
    EXPECT_EQ(a->currentTypeSeen, int(EventType::KeyDown)) << "the event is current while delivered";
    EXPECT_EQ(Event::current(), nullptr);

    // Key releases and modifier keys reach the first responder as key up and flags changed.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // A Shift press arrives as flagsChanged rather than keyDown.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(a, &up);
    QApplication::sendEvent(a, &shift);
    // mid(2) skips the two keyDown lines logged above.
    EXPECT_EQ(log.mid(2), QStringList({"a keyUp", "a flagsChanged"}));

    // Widgets that are not responders keep their keys; so does the bare
    // window while the window itself is first responder.
    log.clear();
    // A plain QLineEdit is no responder, so Qt handles its key and the text changes.
    auto *field = new QLineEdit(top.get());
    key(field, Qt::Key_Y, QStringLiteral("y"));
    EXPECT_EQ(field->text(), QStringLiteral("y"));
    EXPECT_TRUE(log.isEmpty());
    ASSERT_TRUE(window->makeFirstResponder(nullptr));
    log.clear();
    key(top.get(), Qt::Key_Escape, QStringLiteral("\x1b"));
    EXPECT_TRUE(log.isEmpty());

    // A first responder that is no widget takes Qt focus away from the views
    // and still gets their keys.
    LoggingResponder controller(QStringLiteral("controller"), &log);
    // This responder has no widget. Making it first responder clears Qt focus, yet keys sent to
    // the top widget or to view a are still routed to it.
    controller.handlesKeys = true;
    ASSERT_TRUE(window->makeFirstResponder(a));
    ASSERT_TRUE(window->makeFirstResponder(&controller));
    EXPECT_EQ(top->focusWidget(), nullptr);
    log.clear();
    key(top.get(), Qt::Key_Z, QStringLiteral("z"));
    key(a, Qt::Key_Z, QStringLiteral("z"));
    EXPECT_EQ(log, QStringList({"controller keyDown", "controller keyDown"}));
}

TEST_F(WindowFixture, AMouseDownOffersFirstResponderStatusFirst)
{
    ASSERT_TRUE(window->makeFirstResponder(a));
    struct Case {
        const char *name;
        std::function<void()> arrange;
        Qt::MouseButton button;
        QStringList expectedLog;
        LoggingView *expectedFirst;
    };
    const QList<Case> cases = {
        {"an accepting view becomes first responder before it sees the click", [] {}, Qt::LeftButton,
         {"a resign", "b become", "b mouseDown"}, nullptr},
        {"a view that does not accept only gets the click", [&] { b->accepts = false; }, Qt::LeftButton,
         {"b mouseDown"}, nullptr},
        {"the click arrives even when the current one keeps its status", [&] { a->resigns = false; },
         Qt::LeftButton, {"a resign", "b mouseDown"}, nullptr},
        {"a right click moves nothing", [] {}, Qt::RightButton, {"b rightMouseDown"}, nullptr},
    };
    // First responder after each row, in row order: only the first row moves the status to b.
    const QList<LoggingView *> expectedFirst = {b, a, a, a};
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        a->accepts = b->accepts = a->resigns = b->resigns = true;
        ASSERT_TRUE(window->makeFirstResponder(a));
        log.clear();
        c.arrange();
        clock.advance(1);
        press(b, c.button);
        release(b, c.button);
        // Only a left-button release logs mouseUp; the right-button row logs no release.
        QStringList expected = c.expectedLog;
        if (c.button == Qt::LeftButton)
            expected << "b mouseUp";
        EXPECT_EQ(log, expected);
        EXPECT_EQ(window->firstResponder(), expectedFirst[i]);
        // Qt focus is expected on the same view the Window names as first responder.
        EXPECT_EQ(top->focusWidget(), expectedFirst[i]) << "Qt focus stays with the first responder";
    }
}

TEST_F(WindowFixture, ClicksDeliveredThroughTheWindowAreCountedOnce)
{
    // The application records the event and the window delivers the same one.
    const auto click = [&] {
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        // The application records this event as current, and the window delivers that same event,
        // so the press is counted once.
        Application::deliverRecordingCurrentEvent(b, &down, [&] { return QApplication::sendEvent(b, &down); });
        const int downCount = b->lastClickCount;
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        Application::deliverRecordingCurrentEvent(b, &up, [&] { return QApplication::sendEvent(b, &up); });
        EXPECT_EQ(b->lastClickCount, downCount) << "the release keeps its press's count";
        return downCount;
    };
    // Worked run: presses 0.2 s apart count 1, 2, 3, and after a 2 s gap the count falls back to
    // 1.
    EXPECT_EQ(click(), 1);
    clock.advance(0.2);
    EXPECT_EQ(click(), 2);
    clock.advance(0.2);
    EXPECT_EQ(click(), 3);
    clock.advance(2);
    EXPECT_EQ(click(), 1);

    // A Qt window's share of the delivery records nothing.
    QWindow qtWindow;
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    // For a QWindow receiver nothing is recorded, so Event::current stays null during the
    // delivery.
    Application::deliverRecordingCurrentEvent(&qtWindow, &down, [&] {
        EXPECT_EQ(Event::current(), nullptr);
        return true;
    });
}

TEST(ApplicationDelivery, WorkDueRunsBeforeTheNextKeyOrPressReachesAWindow)
{
    // X input queued behind a click reaches the program in one batch: the
    // zero-delay message the click left (open an editor) must run before the
    // next key, or that key goes elsewhere.
    QWindow window;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    struct Case {
        const char *name;
        QEvent *event;
        QObject *receiver;
        bool runsFirst;
    };
    QWidget widget;
    // Only key presses and button presses aimed at a QWindow run the due zero-delay message first.
    // A key release, or the same key press reaching a QWidget, leaves the message queued and
    // unlogged.
    const Case cases[] = {
        {"a key press", &key, &window, true},
        {"a button press", &press, &window, true},
        {"a key release", &release, &window, false},
        {"the widget's share of the delivery", &key, &widget, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList order;
        QObject target;
        // A zero-delay message is queued before each delivery; the row decides whether it runs
        // ahead of the event.
        platform::perform(platform::MessageTarget(&target), QStringLiteral("openEditor"), {}, 0,
                          [&] { order << QStringLiteral("message"); });
        Application::deliverRecordingCurrentEvent(c.receiver, c.event, [&] {
            order << QStringLiteral("event");
            return true;
        });
        EXPECT_EQ(order, c.runsFirst ? QStringList({"message", "event"}) : QStringList({"event"}));
    }

    // A held loop, and a test's manual loop, keep their messages.
    QStringList order;
    QObject target;
    {
        // While a hold exists, the due message is kept back even at a key press.
        platform::DelayedMessageHold hold;
        platform::perform(platform::MessageTarget(&target), QStringLiteral("openEditor"), {}, 0,
                          [&] { order << QStringLiteral("held"); });
        Application::deliverRecordingCurrentEvent(&window, &key, [] { return true; });
        EXPECT_EQ(order, QStringList());
    }
    // The held message is cancelled so it cannot run during the checks below.
    platform::RunLoop::current().cancelAll(platform::MessageTarget(&target));
    // Under a manual run loop, the message is likewise left for the loop's owner to run.
    platform::ManualRunLoop manual;
    platform::perform(platform::MessageTarget(&target), QStringLiteral("openEditor"), {}, 0,
                      [&] { order << QStringLiteral("manual"); });
    Application::deliverRecordingCurrentEvent(&window, &key, [] { return true; });
    EXPECT_EQ(order, QStringList());
}

// Logs each key and main transition under its own name, so the order across two delegates can be
// compared.
class LoggingDelegate : public WindowDelegate {
public:
    LoggingDelegate(QString name, QStringList *log) : m_name(std::move(name)), m_log(log) {}
    void windowDidBecomeKey(Window *) override { m_log->append(m_name + " becomeKey"); }
    void windowDidResignKey(Window *) override { m_log->append(m_name + " resignKey"); }
    void windowDidBecomeMain(Window *) override { m_log->append(m_name + " becomeMain"); }
    void windowDidResignMain(Window *) override { m_log->append(m_name + " resignMain"); }

private:
    QString m_name;
    QStringList *m_log;
};

// A window that can be key but never main.
class Panel : public Window {
public:
    using Window::Window;
    bool canBecomeMainWindow() const override { return false; }
};

TEST_F(WindowFixture, KeyAndMainStatus)
{
    auto secondWidget = std::make_unique<QWidget>();
    auto *second = new Window(secondWidget.get());
    QWidget panelWidget;
    auto *panel = new Panel(&panelWidget);
    LoggingDelegate one(QStringLiteral("one"), &log), two(QStringLiteral("two"), &log);
    window->setDelegate(&one);
    second->setDelegate(&two);
    QStringList posted;
    // Observes every notification from the default center and keeps only window ones, in the order
    // they are posted.
    const ObserverHandle observer(NotificationCenter::defaultCenter(),
                                  NotificationCenter::defaultCenter().addObserver(
                                      {}, nullptr, [&](const Notification &n) {
                                          if (n.name.startsWith(QLatin1String("NSWindowDid")))
                                              posted << n.name;
                                      }));

    window->makeKeyAndOrderFront();
    second->makeKeyAndOrderFront();
    log.clear();
    posted.clear();
    // Moving key status makes the old key window resign before the new one becomes key. The order
    // is the same for delegates and for notifications.
    window->makeKeyWindow();
    EXPECT_EQ(log, QStringList({"two resignKey", "one becomeKey"}));
    EXPECT_EQ(posted, QStringList({"NSWindowDidResignKeyNotification", "NSWindowDidBecomeKeyNotification"}));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(second->isMainWindow()) << "key status alone leaves the main window";

    panel->makeKeyAndOrderFront();
    EXPECT_EQ(Window::keyWindow(), panel);
    EXPECT_EQ(Window::mainWindow(), second) << "a panel never becomes main";

    // Ordering the main window out leaves no main window at all; window is not promoted.
    second->orderOut();
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(Window::mainWindow(), nullptr);

    // A destroyed window or delegate leaves nothing behind.
    window->makeKeyAndOrderFront();
    {
        // This delegate is destroyed at the end of the block while still set on second, so the key
        // change below must not call it.
        LoggingDelegate gone(QStringLiteral("gone"), &log);
        second->setDelegate(&gone);
    }
    log.clear();
    second->makeKeyWindow();
    EXPECT_EQ(log, QStringList({"one resignKey"}));
    // Destroying second's widget clears key status, and main stays with window.
    secondWidget.reset();
    EXPECT_EQ(Window::keyWindow(), nullptr);
    EXPECT_EQ(Window::mainWindow(), window);

    // Closing the widget gives up the status as well.
    top->close();
    // Closing the top widget gives up its main status too.
    EXPECT_EQ(Window::mainWindow(), nullptr);
}

TEST_F(WindowFixture, WindowsAreOrderedFrontToBack)
{
    auto secondWidget = std::make_unique<QWidget>();
    auto *second = new Window(secondWidget.get());
    auto panelWidget = std::make_unique<QWidget>();
    auto *panel = new Panel(panelWidget.get());
    auto neverWidget = std::make_unique<QWidget>();
    auto *never = new Window(neverWidget.get());
    using List = std::vector<Window *>;
    // Filters the global order down to this test's four windows, keeping their relative order.
    auto ours = [&] {
        List result;
        for (Window *w : Window::orderedWindows())
            if (w == window || w == second || w == panel || w == never)
                result.push_back(w);
        return result;
    };

    window->makeKeyAndOrderFront();
    second->makeKeyAndOrderFront();
    EXPECT_EQ(ours(), (List{second, window, panel, never})) << "activated first, the rest in attach order";

    panel->makeKeyAndOrderFront();
    EXPECT_EQ(ours(), (List{panel, second, window, never})) << "a key panel leads although it is never main";

    window->makeMainWindow();
    EXPECT_EQ(ours(), (List{panel, window, second, never})) << "the key window stays first";

    // second moves to directly behind panel, and key and main status stay where they were.
    second->orderBelow(panel);
    EXPECT_EQ(ours(), (List{panel, second, window, never}));
    EXPECT_EQ(Window::keyWindow(), panel) << "ordering below makes nothing key";
    EXPECT_EQ(Window::mainWindow(), window);

    // Ordering a window below itself, or below null, is a no-op.
    never->orderBelow(never);
    window->orderBelow(nullptr);
    EXPECT_EQ(ours(), (List{panel, second, window, never})) << "below itself or nothing changes nothing";

    secondWidget.reset();
    EXPECT_EQ(ours(), (List{panel, window, never})) << "a destroyed window leaves the order";
}

TEST_F(WindowFixture, TitleVisibilityAndAttachedSheet)
{
    window->setTitle(QStringLiteral("Outline"));
    EXPECT_EQ(top->windowTitle(), QStringLiteral("Outline"));
    EXPECT_EQ(window->title(), QStringLiteral("Outline"));
    EXPECT_TRUE(window->isVisible());

    // While a sheet is up the window takes no keys and clicks.
    ASSERT_TRUE(window->makeFirstResponder(a));
    log.clear();
    auto *sheet = new QDialog;
    // While the sheet is attached, the key and the press below are swallowed and the first
    // responder is kept.
    ASSERT_TRUE(attachSheet(sheet, top.get()));
    EXPECT_EQ(window->attachedSheet(), sheet);
    key(a, Qt::Key_X, QStringLiteral("x"));
    press(b);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(window->firstResponder(), a);
    // Ending the sheet restores delivery. The dialog still belongs to the test and is deleted
    // below.
    endSheet(sheet);
    EXPECT_EQ(window->attachedSheet(), nullptr);
    key(a, Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(log.value(0), QStringLiteral("a keyDown"));
    delete sheet;
}

TEST_F(WindowFixture, PointerLocationOutsideTheEventStream)
{
    // The pointer is set at a global point, and the window maps it back into top's coordinates,
    // giving (12, 34).
    pointer.setLocation(top->mapToGlobal(QPointF(12, 34)));
    EXPECT_EQ(window->mouseLocationOutsideOfEventStream(), QPointF(12, 34));
}

TEST(MenuBarKeys, OneEscapeThatClosesAMenuGivesTheKeysBackToTheWindow)
{
    QMainWindow top;
    auto *field = new QLineEdit(&top);
    top.setCentralWidget(field);
    QMenu *file = top.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("New"));
    QMenu *edit = top.menuBar()->addMenu(QStringLiteral("&Edit"));
    int edits = 0;
    QObject::connect(edit->addAction(QStringLiteral("Undo")), &QAction::triggered, [&edits] { ++edits; });
    // Attaching a Window puts this main window under the key routing checked above.
    Window::attach(&top);
    top.show();
    top.activateWindow();
    // Alt shortcuts and popups act on the active window, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    field->setFocus();

    struct Case {
        const char *name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"opened with its Alt chord", [&] { QTest::keyClick(&top, Qt::Key_F, Qt::AltModifier); }},
        {"opened from the bar's keyboard mode",
         [&] {
             QTest::keyClick(&top, Qt::Key_F, Qt::AltModifier);
             // Right arrow in the open File menu moves along the bar to the Edit menu.
             QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        field->clear();
        c.open();
        QWidget *popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr) << "the menu opens";
        // A single Escape closes the popup. Focus must return to the field rather than stay with
        // the menu bar.
        QTest::keyClick(popup, Qt::Key_Escape);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), field) << "the bar keeps the keys";
        // Typed as X delivers it: to whatever has the focus.
        for (const QChar ch : QStringLiteral("Parent")) {
            // Each letter goes to whatever has focus, or to the top window if nothing does. A
            // letter reaching the bar would open a menu.
            QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &top;
            QTest::keyClick(focus, ch.toLatin1());
        }
        // Return is sent the same way and must not trigger a menu item such as Undo.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &top, Qt::Key_Return);
        EXPECT_EQ(field->text(), QStringLiteral("Parent"));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no letter opened a menu";
        EXPECT_EQ(edits, 0) << "Return ran nothing of a menu";
        // Any popup left open is closed so the next row starts with none.
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
    }
}

} // namespace

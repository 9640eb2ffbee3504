// The three window kinds: the document window behind an application-modal
// window, the panel that is never main, and what accessibility clients find
// at a point in each.

#include "windows/WLWindow.h"

#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QToolBar>

#include <memory>
#include <vector>

namespace {

using platform::ui::Window;

// Where a window stands in the front-to-back order.
std::ptrdiff_t positionOf(Window *window)
{
    const std::vector<Window *> order = Window::orderedWindows();
    const auto it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : it - order.begin();
}

TEST(WindowKinds, ADocumentWindowBroughtForwardStaysBehindAnApplicationModalWindow)
{
    WLWindow first, second;
    first.show();
    second.show();
    Window *firstWindow = Window::forWidget(&first);
    Window *secondWindow = Window::forWidget(&second);
    ASSERT_NE(firstWindow, nullptr) << "a document window has its platform window from the start";
    first.makeKeyAndOrderFront();
    ASSERT_TRUE(firstWindow->isKeyWindow());

    // A sheet is modal to its window only: the other window comes forward.
    QDialog sheet(&first);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    secondWindow->makeKeyAndOrderFront();
    EXPECT_TRUE(secondWindow->isKeyWindow());
    sheet.hide();

    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    Window *modalWindow = Window::attach(&modal);
    modalWindow->makeKeyAndOrderFront();
    ASSERT_TRUE(modalWindow->isKeyWindow());

    // Both ways in: the window itself and its platform window.
    first.makeKeyAndOrderFront();
    EXPECT_TRUE(modalWindow->isKeyWindow()) << "the modal window stays key";
    EXPECT_FALSE(firstWindow->isMainWindow());
    EXPECT_EQ(positionOf(firstWindow), positionOf(modalWindow) + 1) << "just below the modal window";
    second.hide();
    secondWindow->makeKeyAndOrderFront();
    EXPECT_TRUE(second.isVisible()) << "ordered in, though not key";
    EXPECT_EQ(positionOf(secondWindow), positionOf(modalWindow) + 1);
    EXPECT_EQ(positionOf(firstWindow), positionOf(modalWindow) + 2);
    EXPECT_TRUE(modalWindow->isKeyWindow());

    // The modal window itself is no obstacle to itself; once it is gone the
    // document window comes forward as usual.
    modal.hide();
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    first.makeKeyAndOrderFront();
    EXPECT_TRUE(firstWindow->isKeyWindow());
    EXPECT_TRUE(firstWindow->isMainWindow());
    EXPECT_EQ(positionOf(firstWindow), 0);
}

TEST(WindowKinds, APanelBecomesKeyButNeverMainAndAnAccessoryWindowBoth)
{
    WLWindow document;
    WLPanel panel;
    WLAccessoryWindow accessory;
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(accessory.isWindow());
    document.show();
    document.makeKeyAndOrderFront();
    Window *documentWindow = Window::forWidget(&document);

    Window *panelWindow = Window::forWidget(&panel);
    ASSERT_NE(panelWindow, nullptr);
    panelWindow->makeKeyAndOrderFront();
    EXPECT_TRUE(panelWindow->isKeyWindow());
    EXPECT_TRUE(documentWindow->isMainWindow()) << "the document window stays main under a panel";

    Window *accessoryWindow = Window::forWidget(&accessory);
    ASSERT_NE(accessoryWindow, nullptr);
    accessoryWindow->makeKeyAndOrderFront();
    EXPECT_TRUE(accessoryWindow->isKeyWindow());
    EXPECT_TRUE(accessoryWindow->isMainWindow());
}

// A window of each kind with a shown child on the left, a hidden one on the
// right and bare window between them.
struct HitFixture {
    std::unique_ptr<QWidget> window;
    QWidget *shown = nullptr;
    QWidget *hidden = nullptr;

    explicit HitFixture(std::unique_ptr<QWidget> made) : window(std::move(made))
    {
        window->resize(300, 200);
        shown = new QLabel(QStringLiteral("shown"), window.get());
        shown->setGeometry(0, 0, 100, 200);
        hidden = new QLabel(QStringLiteral("hidden"), window.get());
        hidden->setGeometry(200, 0, 100, 200);
        window->show();
        hidden->hide();
    }
    QPoint global(int x, int y) const { return window->mapToGlobal(QPoint(x, y)); }
    QAccessibleInterface *at(int x, int y) const
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(window.get());
        const QPoint point = global(x, y);
        return face ? face->childAt(point.x(), point.y()) : nullptr;
    }
    // Where a client descending by childAt ends (bounded: a loop shows as the limit).
    QObject *deepestAt(int x, int y, int *steps) const
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(window.get());
        const QPoint point = global(x, y);
        *steps = 0;
        while (*steps < 50) {
            QAccessibleInterface *next = face->childAt(point.x(), point.y());
            if (!next)
                break;
            face = next;
            ++*steps;
        }
        return face->object();
    }
};

TEST(WindowKinds, TheAccessibilityHitTestAnswersTheWindowOutsideItsShownChildren)
{
    const std::pair<const char *, std::function<std::unique_ptr<QWidget>()>> kinds[] = {
        {"document window", [] { return std::make_unique<WLWindow>(); }},
        {"panel", [] { return std::make_unique<WLPanel>(); }},
        {"accessory window", [] { return std::make_unique<WLAccessoryWindow>(); }},
    };
    for (const auto &[name, make] : kinds) {
        SCOPED_TRACE(name);
        HitFixture f(make());
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(f.window.get());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Window);

        QAccessibleInterface *left = f.at(50, 100);
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->object(), f.shown) << "a shown child is found";
        EXPECT_EQ(f.at(150, 100), nullptr) << "bare window: the window itself";
        EXPECT_EQ(f.at(250, 100), nullptr) << "a hidden child is not there";
        EXPECT_EQ(f.at(-40, 100), nullptr) << "outside the window";

        int steps = 0;
        EXPECT_EQ(f.deepestAt(150, 100, &steps), f.window.get());
        EXPECT_EQ(steps, 0) << "a descending client stops at the window";
        EXPECT_EQ(f.deepestAt(50, 100, &steps), f.shown);
        EXPECT_EQ(steps, 1);
    }
}

TEST(WindowKinds, TheDocumentWindowsToolbarIsHitOnlyWhileShown)
{
    WLWindow window;
    window.resize(400, 300);
    auto *bar = new QToolBar(&window);
    window.addToolBar(bar);
    auto *central = new QWidget;
    window.setCentralWidget(central);
    window.show();
    QApplication::processEvents();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&window);
    const QPoint inBar = window.mapToGlobal(bar->geometry().center());
    QAccessibleInterface *hit = face->childAt(inBar.x(), inBar.y());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->object(), bar);

    bar->hide();
    QApplication::processEvents();
    hit = face->childAt(inBar.x(), inBar.y());
    EXPECT_TRUE(!hit || hit->object() == central) << "the bar's old place is the window or its content";
}

} // namespace

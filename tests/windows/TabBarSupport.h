/*
 * Test support for the tab bar tests: gtest printers for Qt values, a settable global pointer,
 * readers for the overflow menu, a notification recorder, a fixture that shows a bar in its own
 * top-level window, and a recording delegate. The fixture's SetUp installs the manual pointer
 * before any helper runs, and makeBar builds the window that TearDown deletes. Mouse helpers turn
 * a y-up bar point into widget coordinates, move the pointer there, then send the event
 * synchronously. Timers and glides advance only through the fixture's manual run loop, driven by
 * its manual clock.
 */
#pragma once

#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/DelayedMessages.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/Pointer.h"
#include "windows/VYRTabBarView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.left(200).toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '(' << list.join(QStringLiteral(", ")).toStdString() << ')';
}
inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
}
inline void PrintTo(const QPointF &p, std::ostream *os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

namespace tabbartest {

// The pointer the code under test reads (installed by the fixture).
inline platform::ui::ManualPointer *g_pointer = nullptr;
inline void setPointer(QPointF global)
{
    // g_pointer is set only between SetUp and TearDown, so this may be called only inside a
    // fixture's test.
    g_pointer->setLocation(global);
}

// The overflow menu as shown: titles, "---" for separators, "<title>" for the hidden title item.
inline QStringList menuLayout(const QMenu *menu)
{
    QStringList titles;
    // An invisible non-separator action is the menu's hidden title. For example, hidden "Tabs", a
    // separator, then "T4" reads as ("<title>", "---", "T4").
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("---")
                                            : (action->isVisible() ? action->text() : QStringLiteral("<title>")));
    return titles;
}
// Texts of the checked actions, in menu order.
inline QStringList checkedItems(const QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions()) {
        if (action->isChecked())
            titles.append(action->text());
    }
    return titles;
}

// Counts the bar's notifications by name, in order.
struct NotificationLog {
    // Listens only to notifications whose sender is the given bar, for the three change names
    // below.
    explicit NotificationLog(const void *sender)
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name : {VYRTabBarViewBaseDidChangeNumberOfTabsNotification,
                                    VYRTabBarViewBaseDidChangeSelectedTabNotification,
                                    VYRTabBarViewBaseDidChangeTabsOrderNotification})
            handles.emplace_back(center, center.addObserver(name, sender, [this](const platform::Notification &n) {
                                     // The fixed prefix and suffix are cut off, so
                                     // "VYRTabBarViewBaseDidChangeTabsOrderNotification" becomes
                                     // "TabsOrder".
                                     names.append(n.name.mid(QStringLiteral("VYRTabBarViewBaseDidChange").size())
                                                      .chopped(QStringLiteral("Notification").size()));
                                 }));
    }
    // One handle per observed name. The observers capture this, so the log must stay where it was
    // built.
    std::vector<platform::ObserverHandle> handles;
    QStringList names; // "NumberOfTabs", "SelectedTab", "TabsOrder"
};

// A bar in a shown top-level window, with the clock, the timers, the pointer
// and the menus under the test's control.
class TabBarFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Class hooks are static, so they are reset on both sides of each test.
        VYRTabBarViewBase::resetClassHooks();
        g_pointer = &pointer;
        // Parks the pointer far outside the window, so nothing starts out under it.
        pointer.setLocation(QPointF(-10000, -10000));
    }
    void TearDown() override
    {
        window.reset();
        // Flushes deferred deletions, such as a tab closed by its own close box, while the manual
        // pointer is still installed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_pointer = nullptr;
        VYRTabBarViewBase::resetClassHooks();
        // The classic look is a class-wide switch, so it is put back for the next test.
        VYRTabBarView::setUsesClassicLook(false);
    }

    // A styled bar width x height, shown.
    VYRTabBarView *makeBar(int width = 600, int height = 23)
    {
        // Replacing the window deletes any earlier bar with it, so one bar lives at a time.
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        auto *bar = new VYRTabBarView(window.get());
        bar->setGeometry(0, 0, width, height);
        window->show();
        return bar;
    }
    VYRTabBarViewBase *makeBaseBar(int width = 600, int height = 23)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        auto *bar = new VYRTabBarViewBase(window.get());
        bar->setGeometry(0, 0, width, height);
        window->show();
        return bar;
    }
    static void addTabs(VYRTabBarViewBase *bar, int count)
    {
        for (int i = 0; i < count; ++i)
            bar->addTab()->setTitle(QStringLiteral("T%1").arg(bar->numberOfTabs() - 1));
    }
    // Titles of a list of tabs.
    static QStringList titles(const QList<VYRTabViewBase *> &tabs)
    {
        QStringList list;
        for (VYRTabViewBase *tab : tabs)
            list.append(tab ? tab->title() : QStringLiteral("<none>"));
        return list;
    }

    // Mouse events at a point of the bar (y-up), moving the pointer there.
    static void mouse(VYRTabBarViewBase *bar, QEvent::Type type, const QPointF &barPoint,
                      Qt::MouseButtons held = Qt::LeftButton)
    {
        const QPointF local = bar->convertToWidget(barPoint);
        const QPointF global = bar->mapToGlobal(local);
        setPointer(global);
        // A move carries no changing button, only the held ones. A release reports nothing held,
        // and hover passes NoButton as held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, local, global, button,
                          type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : held, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
    }
    static void press(VYRTabBarViewBase *bar, QPointF p) { mouse(bar, QEvent::MouseButtonPress, p); }
    static void drag(VYRTabBarViewBase *bar, QPointF p) { mouse(bar, QEvent::MouseMove, p); }
    static void release(VYRTabBarViewBase *bar, QPointF p) { mouse(bar, QEvent::MouseButtonRelease, p); }
    static void hover(VYRTabBarViewBase *bar, QPointF p) { mouse(bar, QEvent::MouseMove, p, Qt::NoButton); }
    static void click(VYRTabBarViewBase *bar, QPointF p)
    {
        press(bar, p);
        release(bar, p);
    }
    // The middle of a tab's slot, in the bar.
    static QPointF slotCentre(VYRTabBarViewBase *bar, qsizetype visibleIndex)
    {
        // The index and the count are of visible tabs, so hidden tabs are skipped when slots are
        // laid out.
        const qsizetype count = bar->visibleTabs().size();
        return bar->tabFrameAtIndexWithCount(visibleIndex, count).center();
    }

    // Time starts at 1000 s, and only runLoop.advance moves it and fires timers.
    platform::ManualClock clock{1000.0};
    platform::ManualRunLoop runLoop{&clock};
    platform::ui::ManualPointer pointer;
    // Declared after pointer, so the pointer it installs outlives the installation.
    platform::ui::ScopedPointer pointerInstalled{pointer};
    platform::ui::ScriptedModalPresenter modals;
    // Declared last, so it is destroyed before the clock, run loop and pointer that its bar uses.
    std::unique_ptr<QWidget> window;
};

} // namespace tabbartest

namespace tabbartest {

// Records what the bar asks, in order, and answers from its tables.
class RecordingDelegate : public VYRTabBarViewBaseDelegate {
public:
    void tabBarViewRequestOpenInATab(VYRTabBarViewBase *) override { calls.append(QStringLiteral("openInATab")); }
    void tabBarViewRequestAddTab(VYRTabBarViewBase *) override { calls.append(QStringLiteral("addTab")); }
    void requestRemoveTabWithTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *item) override
    {
        // Each call is recorded as "kind:label". Removal only records unless onRemove is set, so
        // by default the bar keeps the tab.
        calls.append(QStringLiteral("remove:") + label(item));
        if (onRemove)
            onRemove(item);
    }
    QString titleForTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *item) override
    {
        calls.append(QStringLiteral("title:") + label(item));
        return item ? item->label() : QString();
    }
    bool dirtyFlagForTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *item) override
    {
        calls.append(QStringLiteral("dirty:") + label(item));
        // Dirty only for labels listed in dirty, and never for a null item.
        return item && dirty.contains(item->label());
    }
    bool showCloseboxForTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *item) override
    {
        calls.append(QStringLiteral("closebox:") + label(item));
        // The close box is shown unless the item's label is in noClosebox. A null item gets one.
        return !(item && noClosebox.contains(item->label()));
    }
    void didSelectTabWithTabViewItem(VYRTabBarViewBase *, platform::ui::TabViewItem *item) override
    {
        calls.append(QStringLiteral("didSelect:") + label(item));
    }
    static QString label(platform::ui::TabViewItem *item) { return item ? item->label() : QStringLiteral("<none>"); }

    QStringList calls;
    QStringList dirty;
    QStringList noClosebox;
    std::function<void(platform::ui::TabViewItem *)> onRemove;
};

} // namespace tabbartest

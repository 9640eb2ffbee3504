/*
 * Implements the tab bar engine: an ordered list of tab views in which some tabs may be hidden,
 * slot geometry, overflow with one pinned tab, layout and drag animation, mouse routing, and
 * spring-loaded selection during external drags. m_itemViews is the bar order. m_indexes is a
 * lazily rebuilt tab-to-index cache, dropped on each reorder, and m_myHiddenTabs is rebuilt when
 * flagged. Structural changes usually end in fullRelayout, which runs updatePinnedTab, then
 * layoutSubviews, then updateTabEdgeMode: the pinned tab decides the visible list, and the edge
 * modes read the new frames. Delegate calls and notifications can destroy the bar, so code after
 * them checks a QPointer to the bar.
 */
#include "windows/VYRTabBarViewBase.h"

#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/QtEventAdapter.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// These are the class hooks. A null entry means the built-in default; the getters below supply it.
const VYRTabViewClass *g_tabViewClass = nullptr;
VYRTabBarViewBase::ButtonFactory g_plusButtonClass = nullptr;
VYRTabBarViewBase::ButtonFactory g_openInATabButtonClass = nullptr;
VYRTabBarViewBase::ButtonFactory g_overflowButtonClass = nullptr;

// These are in points. Each tab slot is clamped between 110 and 240, and each of the three buttons
// is 26 wide.
constexpr double kButtonWidth = 26;
constexpr double kMinimumSlotWidth = 110;
constexpr double kMaximumSlotWidth = 240;

} // namespace

// Class hooks

const VYRTabViewClass &VYRTabBarViewBase::tabViewClass()
{
    return g_tabViewClass ? *g_tabViewClass : VYRTabViewBase::tabViewBaseClass();
}

void VYRTabBarViewBase::setTabViewClass(const VYRTabViewClass *viewClass)
{
    g_tabViewClass = viewClass;
}

VYRTabBarViewBase::ButtonFactory VYRTabBarViewBase::plusButtonClass()
{
    // A captureless lambda converts to the ButtonFactory function pointer, so the default factory
    // has the same type as an installed one.
    return g_plusButtonClass ? g_plusButtonClass
                             : [](QWidget *parent) -> VYRButton * { return new VYRTabBarPlusButton(parent); };
}

void VYRTabBarViewBase::setPlusButtonClass(ButtonFactory factory)
{
    g_plusButtonClass = factory;
}

VYRTabBarViewBase::ButtonFactory VYRTabBarViewBase::openInATabButtonClass()
{
    return g_openInATabButtonClass ? g_openInATabButtonClass
                                   : [](QWidget *parent) -> VYRButton * { return new VYRTabBarOpenInATabButton(parent); };
}

void VYRTabBarViewBase::setOpenInATabButtonClass(ButtonFactory factory)
{
    g_openInATabButtonClass = factory;
}

VYRTabBarViewBase::ButtonFactory VYRTabBarViewBase::overflowButtonClass()
{
    return g_overflowButtonClass ? g_overflowButtonClass
                                 : [](QWidget *parent) -> VYRButton * { return new VYRTabBarOverflowButton(parent); };
}

void VYRTabBarViewBase::setOverflowButtonClass(ButtonFactory factory)
{
    g_overflowButtonClass = factory;
}

void VYRTabBarViewBase::resetClassHooks()
{
    g_tabViewClass = nullptr;
    g_plusButtonClass = nullptr;
    g_openInATabButtonClass = nullptr;
    g_overflowButtonClass = nullptr;
    // Resetting the bar's hooks also resets the tab views' hooks, so a test that calls this starts
    // from every default.
    VYRTabViewBase::resetClassHooks();
}

// Construction

VYRTabBarViewBase::VYRTabBarViewBase(QWidget *parent) : VYRView(parent)
{
    // Tracking brings moves with no button pressed to mouseMoveEvent, which derives hover from
    // them. Drops are accepted only to drive spring-loaded selection.
    setMouseTracking(true);
    setAcceptDrops(true);
    setupPlusButton();
    setupOpenInATabButton();
    setupOverflowButton();
}

VYRTabBarViewBase::~VYRTabBarViewBase()
{
    // Running animations must not call back into a bar that is going.
    const auto animations = m_tabAnimations;
    m_tabAnimations.clear();
    for (const auto &animation : animations)
        animation->setDelegate(nullptr);
    m_delegate = nullptr;
    // The menu may be running the choice that closes the bar's window.
    if (m_overflowMenu)
        m_overflowMenu->deleteLater();
}

namespace {
void setUpButton(VYRButton *button, QObject *target, const char *action, const QRectF &frame)
{
    // Buttons take no mouse events themselves. The bar receives every press and forwards it to the
    // widget that hitTest chooses.
    button->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setTarget(target);
    button->setAction(action);
    button->setFrame(frame);
    button->show();
}
} // namespace

void VYRTabBarViewBase::setupPlusButton()
{
    m_plusButton = plusButtonClass()(this);
    setUpButton(m_plusButton, this, "addTab", plusButtonFrame());
}

void VYRTabBarViewBase::setupOpenInATabButton()
{
    m_openInATabButton = openInATabButtonClass()(this);
    setUpButton(m_openInATabButton, this, "openInATab", openInATabButtonFrame());
}

void VYRTabBarViewBase::setupOverflowButton()
{
    m_overflowButton = overflowButtonClass()(this);
    setUpButton(m_overflowButton, this, "popUpOverflowMenu", overflowButtonFrame());
    // The overflow button starts hidden. layoutButtons shows it only while the bar overflows.
    m_overflowButton->hide();
}

void VYRTabBarViewBase::setIsNeedsLayoutSubviews(bool needs)
{
    // An event is posted only on the false to true change, so many requests before the next event
    // loop turn coalesce into one LayoutRequest, handled in event().
    if (needs && !m_isNeedsLayoutSubviews)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    m_isNeedsLayoutSubviews = needs;
    if (needs)
        setNeedsDisplay();
}

void VYRTabBarViewBase::setTriggerDraggingTargetTab(VYRTabViewBase *tab)
{
    // Setting the same tab again does nothing. Otherwise the old target loses its highlight before
    // the new one gains it.
    if (m_triggerDraggingTargetTab == tab)
        return;
    if (m_triggerDraggingTargetTab)
        m_triggerDraggingTargetTab->setIsHighlighted(false);
    m_triggerDraggingTargetTab = tab;
    if (tab)
        tab->setIsHighlighted(true);
}

VYRViewAnimation *VYRTabBarViewBase::tabAnimationForTab(const VYRTabViewBase *tab) const
{
    if (!tab)
        return nullptr;
    // Animations are keyed by the tab's hashNumber, not by its pointer.
    const auto it = m_tabAnimations.constFind(tab->hashNumber());
    return it == m_tabAnimations.constEnd() ? nullptr : it->get();
}

void VYRTabBarViewBase::postNotification(const QString &name)
{
    platform::NotificationCenter::defaultCenter().post(name, this);
}

// The tab list

VYRTabViewBase *VYRTabBarViewBase::addTab()
{
    const qsizetype n = m_itemViews.size();
    // The frame is the slot the tab will take as the new last tab: with n tabs already present, it
    // is slot n of n + 1.
    VYRTabViewBase *tab = tabViewClass().create(actualTabFrameAtIndexWithCount(n, n + 1), this);
    // Shown only when a layout puts it in a slot.
    tab->hide();
    tab->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (VYRButton *close = tab->closeButton())
        close->setAttribute(Qt::WA_TransparentForMouseEvents);
    tab->setTabBarView(this);
    m_itemViews.append(tab);
    // A valid cache is extended in place. An invalid one is rebuilt on the next query and then
    // includes the tab anyway.
    if (m_indexesValid)
        m_indexes.insert(tab, n);
    // A new tab is never hidden, so the hidden list stays as it is.
    QPointer<VYRTabBarViewBase> self(this);
    fullRelayout();
    postNotification(VYRTabBarViewBaseDidChangeNumberOfTabsNotification);
    // Returns null if the relayout or an observer of the notification destroyed the bar.
    return self ? tab : nullptr;
}

VYRTabViewBase *VYRTabBarViewBase::addTabWithTabViewItem(platform::ui::TabViewItem *item)
{
    VYRTabViewBase *tab = addTab();
    if (tab)
        tab->setTabViewItem(item);
    return tab;
}

void VYRTabBarViewBase::forgetTab(VYRTabViewBase *tab)
{
    // Every pointer the bar keeps to the tab is cleared, and its animation is stopped, so later
    // layout, hover or drawing never reaches a tab that is about to be deleted.
    stopTabAnimation(tab);
    if (m_selectedItemView == tab)
        m_selectedItemView = nullptr;
    if (m_pinnedItemView == tab)
        m_pinnedItemView = nullptr;
    if (m_clickedItemView == tab)
        m_clickedItemView = nullptr;
    if (m_triggerDraggingTargetTab == tab)
        setTriggerDraggingTargetTab(nullptr);
    if (m_pinnedItemViewAtPreparingTabAnimation == tab)
        m_pinnedItemViewAtPreparingTabAnimation = nullptr;
    if (m_hoverTab == tab)
        m_hoverTab = nullptr;
    m_shownTabs.removeAll(tab);
    m_myHiddenTabs.removeAll(tab);
}

void VYRTabBarViewBase::removeTabFromTabBar(VYRTabViewBase *tab)
{
    const qsizetype index = indexOfTab(tab);
    // A tab not in this bar is ignored.
    if (index == NotFound)
        return;
    forgetTab(tab);
    m_itemViews.removeAt(index);
    // The indexes of every later tab shift down by one, so the whole cache is dropped.
    invalidateIndexes();
    // It may be inside its own event (its close box): deleted later.
    tab->hide();
    tab->deleteLater();
    QPointer<VYRTabBarViewBase> self(this);
    fullRelayout();
    postNotification(VYRTabBarViewBaseDidChangeNumberOfTabsNotification);
    // A removal during a drag episode may have taken away the last running animation, so the
    // episode may end here.
    if (self && m_doingTabAnimation)
        concludeTabAnimationIfPossible();
}

void VYRTabBarViewBase::removeTabWithTabViewItem(platform::ui::TabViewItem *item)
{
    if (VYRTabViewBase *tab = tabForTabViewItem(item))
        removeTabFromTabBar(tab);
}

bool VYRTabBarViewBase::moveTabAtIndex(VYRTabViewBase *tab, qsizetype index)
{
    const qsizetype current = indexOfTab(tab);
    // index is the tab's final place in the list, counted after its removal, and must lie in 0 to
    // size - 1. For example, with 3 tabs, moving index 0 to 2 makes the tab last.
    if (current == NotFound || index < 0 || index >= m_itemViews.size())
        return false;
    // An unchanged index still refreshes the pinned tab and the edge modes. mouseDragged calls
    // this on every move.
    if (current == index) {
        updatePinnedTab();
        updateTabEdgeMode();
        return true;
    }
    m_itemViews.removeAt(current);
    m_itemViews.insert(index, tab);
    invalidateIndexes();
    if (!m_myHiddenTabs.isEmpty())
        m_isNoteHiddenTabsChanged = true; // kept in bar order
    updatePinnedTab();
    updateTabEdgeMode();
    // No layout is done here. Callers follow with layoutSubviewsWithAnimation or a relayout.
    postNotification(VYRTabBarViewBaseDidChangeTabsOrderNotification);
    return true;
}

void VYRTabBarViewBase::moveTabLeft(QObject *)
{
    const qsizetype index = selectedTabIndex();
    // Moving left stops at index 0. Moving right relies on moveTabAtIndex refusing index == size
    // for the last tab.
    if (index == NotFound || index == 0)
        return;
    if (moveTabAtIndex(m_selectedItemView, index - 1))
        layoutSubviewsWithAnimation();
}

void VYRTabBarViewBase::moveTabRight(QObject *)
{
    const qsizetype index = selectedTabIndex();
    if (index == NotFound)
        return;
    if (moveTabAtIndex(m_selectedItemView, index + 1))
        layoutSubviewsWithAnimation();
}

VYRTabViewBase *VYRTabBarViewBase::tabAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_itemViews.size() ? m_itemViews.at(index) : nullptr;
}

qsizetype VYRTabBarViewBase::indexOfTab(const VYRTabViewBase *tab) const
{
    if (!tab)
        return NotFound;
    // The cache is rebuilt in full, O(n), on the first query after an invalidation. It is a cache
    // mutated inside a const method.
    if (!m_indexesValid) {
        m_indexes.clear();
        m_indexes.reserve(m_itemViews.size());
        for (qsizetype i = 0; i < m_itemViews.size(); ++i)
            m_indexes.insert(m_itemViews.at(i), i);
        m_indexesValid = true;
    }
    return m_indexes.value(tab, NotFound);
}

qsizetype VYRTabBarViewBase::selectedTabIndex() const
{
    return indexOfTab(m_selectedItemView);
}

VYRTabViewBase *VYRTabBarViewBase::tabForTabViewItem(const platform::ui::TabViewItem *item) const
{
    if (!item)
        return nullptr;
    // A linear search; the first tab holding the item wins.
    for (VYRTabViewBase *tab : m_itemViews) {
        if (tab->tabViewItem() == item)
            return tab;
    }
    return nullptr;
}

QList<platform::ui::TabViewItem *> VYRTabBarViewBase::tabViewItems() const
{
    QList<platform::ui::TabViewItem *> items;
    for (VYRTabViewBase *tab : m_itemViews) {
        if (platform::ui::TabViewItem *item = tab->tabViewItem())
            items.append(item);
    }
    return items;
}

// Hidden, visible and pinned tabs

void VYRTabBarViewBase::rebuildHiddenTabs()
{
    m_myHiddenTabs.clear();
    for (VYRTabViewBase *tab : m_itemViews) {
        if (tab->isTabHidden())
            m_myHiddenTabs.append(tab);
    }
    // Clearing the flag here means hiddenTabs serves this list until the next
    // noteHiddenTabsChanged or reorder.
    m_isNoteHiddenTabsChanged = false;
}

QList<VYRTabViewBase *> VYRTabBarViewBase::hiddenTabs()
{
    if (m_isNoteHiddenTabsChanged)
        rebuildHiddenTabs();
    return m_myHiddenTabs;
}

void VYRTabBarViewBase::noteHiddenTabsChanged()
{
    m_isNoteHiddenTabsChanged = true;
    setIsNeedsLayoutSubviews(true);
    setNeedsDisplay();
}

qsizetype VYRTabBarViewBase::positionOfTab(const VYRTabViewBase *tab)
{
    const qsizetype index = indexOfTab(tab);
    // Positions count only tabs that are not hidden. For example, with indexes 0 to 4 where 1 and
    // 3 are hidden, the tab at index 4 has position 2, and a hidden tab has none.
    if (index == NotFound || tab->isTabHidden())
        return NotFound;
    qsizetype before = 0;
    for (VYRTabViewBase *hidden : hiddenTabs()) {
        if (indexOfTab(hidden) < index)
            ++before;
    }
    return index - before;
}

VYRTabViewBase *VYRTabBarViewBase::tabAtPosition(qsizetype position)
{
    if (position < 0)
        return nullptr;
    // With no hidden tabs, position and index coincide.
    if (hiddenTabs().isEmpty())
        return tabAtIndex(position);
    qsizetype seen = 0;
    for (VYRTabViewBase *tab : m_itemViews) {
        if (tab->isTabHidden())
            continue;
        if (seen++ == position)
            return tab;
    }
    return nullptr;
}

bool VYRTabBarViewBase::isOverflow()
{
    const qsizetype shown = m_itemViews.size() - hiddenTabs().size();
    if (shown <= 0)
        return false;
    // The bar overflows when the even share per shown tab in the region without the overflow
    // button, rounded up, is below 110. For example, a region 446 wide with 5 tabs gives 90
    // (overflow); with 4 tabs it gives 112 (none).
    return std::ceil(tabsRegionFrameWithoutOverflow().width() / double(shown)) < kMinimumSlotWidth;
}

qsizetype VYRTabBarViewBase::numberOfVisibleTabs()
{
    // In overflow, the count is as many 110-point slots as fit in the narrower region, at least 1.
    // For example, 420 / 110 = 3.8, so 3 slots.
    if (isOverflow())
        return std::max<qsizetype>(1, qsizetype(std::floor(tabsRegionFrameWithOverflow().width() / kMinimumSlotWidth)));
    return m_itemViews.size() - hiddenTabs().size();
}

void VYRTabBarViewBase::updatePinnedTab()
{
    if (!isOverflow()) {
        m_pinnedItemView = nullptr;
        return;
    }
    const qsizetype n = numberOfVisibleTabs();
    // Positions count the tabs that can be shown, so a hidden tab is never pinned.
    const qsizetype selected = m_selectedItemView ? positionOfTab(m_selectedItemView) : NotFound;
    if (selected == NotFound)
        m_pinnedItemView = nullptr;
    else if (selected > n - 1)
        m_pinnedItemView = m_selectedItemView;
    else
        m_pinnedItemView = tabAtPosition(n - 1);
}

QList<VYRTabViewBase *> VYRTabBarViewBase::visibleTabs()
{
    // Set only while updateTabEdgeMode runs, so every lookup in that pass sees one list.
    if (m_visibleTabsDuringPass)
        return *m_visibleTabsDuringPass;
    QList<VYRTabViewBase *> visible;
    const qsizetype n = numberOfVisibleTabs();
    if (n == 0)
        return visible;
    if (!isOverflow()) {
        visible.reserve(n);
        for (VYRTabViewBase *tab : m_itemViews) {
            if (!tab->isTabHidden())
                visible.append(tab);
        }
        return visible;
    }
    VYRTabViewBase *pinned = m_pinnedItemView;
    // A pinned tab that became hidden or left the bar is treated as absent.
    if (pinned && (pinned->isTabHidden() || indexOfTab(pinned) == NotFound))
        pinned = nullptr;
    visible.reserve(n);
    for (VYRTabViewBase *tab : m_itemViews) {
        // The list takes the first n - 1 eligible tabs in bar order, then the pinned tab last.
        // Without a pinned tab it holds at most n - 1 tabs.
        if (visible.size() >= n - 1)
            break;
        if (!tab->isTabHidden() && tab != pinned)
            visible.append(tab);
    }
    if (pinned)
        visible.append(pinned);
    return visible;
}

QList<VYRTabViewBase *> VYRTabBarViewBase::nonVisibleTabs()
{
    const QList<VYRTabViewBase *> visible = visibleTabs();
    QList<VYRTabViewBase *> rest;
    for (VYRTabViewBase *tab : m_itemViews) {
        // These are the eligible tabs that got no slot: the ones reachable only through the
        // overflow menu.
        if (!tab->isTabHidden() && !visible.contains(tab))
            rest.append(tab);
    }
    return rest;
}

QList<VYRTabViewBase *> VYRTabBarViewBase::restOfTabs()
{
    QList<VYRTabViewBase *> rest = visibleTabs();
    // These are the visible tabs other than the selected one. During a drag, drawRect paints them
    // from cached images.
    rest.removeAll(m_selectedItemView.data());
    return rest;
}

VYRTabViewBase *VYRTabBarViewBase::visibleTabAtIndex(qsizetype index)
{
    const QList<VYRTabViewBase *> visible = visibleTabs();
    return index >= 0 && index < visible.size() ? visible.at(index) : nullptr;
}

qsizetype VYRTabBarViewBase::visibleIndexOfTab(const VYRTabViewBase *tab)
{
    const qsizetype index = visibleTabs().indexOf(const_cast<VYRTabViewBase *>(tab));
    return index < 0 ? NotFound : index;
}

void VYRTabBarViewBase::reload()
{
    // The loop runs over a guarded copy because delegate calls may remove tabs, delete them or
    // destroy the bar. Each tab is checked again after every delegate call.
    const QList<VYRTabViewBase *> tabs = m_itemViews;
    QList<QPointer<VYRTabViewBase>> guarded(tabs.begin(), tabs.end());
    QPointer<VYRTabBarViewBase> self(this);
    for (const QPointer<VYRTabViewBase> &tab : guarded) {
        if (!self)
            return;
        if (!tab || indexOfTab(tab) == NotFound)
            continue;
        platform::ui::TabViewItem *item = tab->tabViewItem();
        if (m_delegate) {
            const QString title = m_delegate->titleForTabViewItem(this, item);
            if (tab)
                tab->setTitle(title);
            const bool dirty = m_delegate->dirtyFlagForTabViewItem(this, item);
            if (tab)
                tab->setDirty(dirty);
            const bool closebox = m_delegate->showCloseboxForTabViewItem(this, item);
            if (tab)
                tab->setShowClosebox(closebox);
        } else {
            // Without a delegate, every tab is reset to an empty title, clean, with no close box.
            tab->setTitle(QString());
            tab->setDirty(false);
            tab->setShowClosebox(false);
        }
    }
    if (self)
        setNeedsDisplay();
}

// Selection and actions

void VYRTabBarViewBase::selectTab(VYRTabViewBase *tab)
{
    // Does nothing for a null tab, the tab already selected, or a tab from another bar.
    if (!tab || tab == m_selectedItemView || indexOfTab(tab) == NotFound)
        return;
    bool repin = false;
    if (isOverflow()) {
        const qsizetype position = positionOfTab(tab);
        // The pin needs redoing only when the new tab will not sit in a regular slot: there was no
        // previous selection, the tab is hidden, or its position is at or past the last slot. For
        // example, with n = 4, position 3 repins and position 1 keeps the pin.
        repin = !m_selectedItemView || position == NotFound || position >= numberOfVisibleTabs() - 1;
    }
    if (m_selectedItemView)
        m_selectedItemView->setIsSelected(false);
    m_selectedItemView = tab;
    tab->setIsSelected(true);
    if (repin)
        updatePinnedTab();
    QPointer<VYRTabBarViewBase> self(this);
    if (m_delegate)
        m_delegate->didSelectTabWithTabViewItem(this, tab->tabViewItem());
    // The delegate's reaction may close the window and the bar, so nothing more is done in that
    // case.
    if (!self)
        return;
    // This is layoutSubviews rather than fullRelayout: the pin was already updated above when it
    // needed to be.
    layoutSubviews();
    updateTabEdgeMode();
    setNeedsDisplay();
    postNotification(VYRTabBarViewBaseDidChangeSelectedTabNotification);
}

void VYRTabBarViewBase::selectTabWithTabViewItem(platform::ui::TabViewItem *item)
{
    selectTab(tabForTabViewItem(item));
}

void VYRTabBarViewBase::tabClicked(VYRTabViewBase *tab)
{
    m_clickedItemView = tab;
    selectTab(tab);
}

void VYRTabBarViewBase::removeTab(QObject *sender)
{
    // The sender may be a tab (its close box) or anything else. Anything not a tab of this bar
    // falls back to the selected tab.
    VYRTabViewBase *tab = qobject_cast<VYRTabViewBase *>(sender);
    if (!tab || indexOfTab(tab) == NotFound)
        tab = m_selectedItemView;
    if (!tab)
        return;
    if (m_delegate)
        m_delegate->requestRemoveTabWithTabViewItem(this, tab->tabViewItem());
    else
        removeTabFromTabBar(tab);
}

void VYRTabBarViewBase::addTab(QObject *)
{
    if (m_delegate)
        m_delegate->tabBarViewRequestAddTab(this);
    else
        addTab();
}

void VYRTabBarViewBase::openInATab(QObject *)
{
    if (m_delegate)
        m_delegate->tabBarViewRequestOpenInATab(this);
}

void VYRTabBarViewBase::selectNextTab(QObject *)
{
    const qsizetype count = m_itemViews.size();
    // When every tab is hidden, nothing is selected. This also guarantees that the skip loops
    // below find a tab and stop.
    if (count == 0 || hiddenTabs().size() == count)
        return;
    const qsizetype selected = selectedTabIndex();
    // Moves forward with wraparound, skipping hidden tabs. For example, with 3 tabs and index 2
    // selected, the candidate is 0.
    qsizetype candidate = selected == NotFound ? 0 : (selected + 1) % count;
    while (m_itemViews.at(candidate)->isTabHidden())
        candidate = (candidate + 1) % count;
    selectTab(m_itemViews.at(candidate));
}

void VYRTabBarViewBase::selectPrevTab(QObject *)
{
    const qsizetype count = m_itemViews.size();
    if (count == 0 || hiddenTabs().size() == count)
        return;
    const qsizetype selected = selectedTabIndex();
    // Moves backward with wraparound. No selection, or selection at index 0, starts from the last
    // tab.
    qsizetype candidate = (selected == NotFound || selected == 0) ? count - 1 : selected - 1;
    while (m_itemViews.at(candidate)->isTabHidden())
        candidate = candidate == 0 ? count - 1 : candidate - 1;
    selectTab(m_itemViews.at(candidate));
}

void VYRTabBarViewBase::popUpOverflowMenu(QObject *)
{
    // The menu is made once and owned by the bar. Its first item is the placeholder that every
    // rebuild keeps.
    if (!m_overflowMenu) {
        m_overflowMenu = new QMenu;
        m_overflowMenu->setToolTipsVisible(false);
        // The pull-down's title item, never shown.
        QAction *titleItem = m_overflowMenu->addAction(QString());
        titleItem->setVisible(false);
    }
    const QList<QAction *> actions = m_overflowMenu->actions();
    // Every item but the placeholder is removed and deleted before the current tabs are listed.
    for (qsizetype i = 1; i < actions.size(); ++i) {
        m_overflowMenu->removeAction(actions.at(i));
        delete actions.at(i);
    }
    const qsizetype n = numberOfVisibleTabs();
    qsizetype position = 0;
    for (VYRTabViewBase *tab : m_itemViews) {
        if (tab->isTabHidden())
            continue;
        // The separator goes before the tab at position n - 1, so the first n - 1 slot tabs stand
        // apart from the pinned slot and the tabs after it.
        if (position == n - 1)
            m_overflowMenu->addSeparator();
        ++position;
        QAction *action = m_overflowMenu->addAction(tab->title());
        action->setCheckable(true);
        action->setChecked(tab == m_selectedItemView);
        // Stored as a QPointer, so a tab deleted before the choice reads as null in
        // selectTabFromList.
        action->setData(QVariant::fromValue(QPointer<QObject>(tab)));
        connect(action, &QAction::triggered, this, [this, action]() { selectTabFromList(action); });
    }
    QRect globalRect;
    if (m_overflowButton) {
        const QRectF local = widgetRectForRect(overflowButtonFrame());
        // The menu hangs from the button's bottom-left corner in global coordinates. Without a
        // button, the rect is empty and the menu opens at the origin.
        globalRect = QRect(mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
    }
    // Hanging below the button.
    platform::ui::ModalPresenter::current().popUpMenu(m_overflowMenu,
                                                      QPoint(globalRect.left(), globalRect.top() + globalRect.height()));
}

void VYRTabBarViewBase::selectTabFromList(QObject *sender)
{
    auto *action = qobject_cast<QAction *>(sender);
    if (!action)
        return;
    // The tab must still exist and still belong to this bar before it is selected.
    auto *tab = qobject_cast<VYRTabViewBase *>(action->data().value<QPointer<QObject>>().data());
    if (tab && indexOfTab(tab) != NotFound)
        selectTab(tab);
}

// Geometry

QRectF VYRTabBarViewBase::openInATabButtonFrame() const
{
    const QRectF B = bounds();
    // The open-in-a-tab button takes the last 26 points on the right, and the plus and overflow
    // buttons step 26 further left each. For example, bounds 0 to 500 give x 474, 448 and 422.
    return QRectF(B.x() + B.width() - kButtonWidth, B.y() + m_bottomPadding, kButtonWidth,
                  std::max(0.0, B.height() - (m_topPadding + m_bottomPadding)));
}

QRectF VYRTabBarViewBase::plusButtonFrame() const
{
    return openInATabButtonFrame().translated(-kButtonWidth, 0);
}

QRectF VYRTabBarViewBase::overflowButtonFrame() const
{
    return openInATabButtonFrame().translated(-2 * kButtonWidth, 0);
}

QRectF VYRTabBarViewBase::tabsRegionFrameWithoutOverflow() const
{
    const QRectF B = bounds();
    const QRectF U = plusButtonFrame().united(openInATabButtonFrame());
    // The region runs from the left padding to the floor of the plus button's left edge. For
    // example, a left padding of 2 and a plus button at 448 give a width of 446.
    return QRectF(B.x() + m_leftPadding, B.y() + m_bottomPadding,
                  std::max(0.0, std::floor(U.x() - B.x()) - m_leftPadding),
                  std::max(0.0, B.height() - (m_topPadding + m_bottomPadding)));
}

QRectF VYRTabBarViewBase::tabsRegionFrameWithOverflow() const
{
    const QRectF B = bounds();
    // With overflow, the region ends at the overflow button instead: 422 - 2 = 420 in the same
    // example.
    return QRectF(B.x() + m_leftPadding, B.y() + m_bottomPadding,
                  std::max(0.0, std::floor(overflowButtonFrame().x() - B.x()) - m_leftPadding),
                  std::max(0.0, B.height() - (m_topPadding + m_bottomPadding)));
}

QRectF VYRTabBarViewBase::tabsRegionFrame()
{
    return isOverflow() ? tabsRegionFrameWithOverflow() : tabsRegionFrameWithoutOverflow();
}

QRectF VYRTabBarViewBase::actualTabsRegionFrame()
{
    const QRectF R = tabsRegionFrame();
    // Widened by sideEdgePadding on each side, because tab views draw their edges outside their
    // slots.
    const double p = tabViewClass().sideEdgePadding;
    return QRectF(R.x() - p, R.y(), R.width() + 2 * p, R.height());
}

QRectF VYRTabBarViewBase::tabFrameAtIndexWithCount(qsizetype index, qsizetype count)
{
    const QRectF R = tabsRegionFrame();
    // The slot width is floor(region / count), clamped to 110 to 240. Edges are floored to whole
    // points so neighbouring slots share an edge. For example, 446 over 3 gives 148, and from x 2
    // the slots run 2 to 150, 150 to 298 and 298 to 446.
    double w = std::floor(R.width() / double(std::max<qsizetype>(1, count)));
    w = std::min(w, kMaximumSlotWidth);
    w = std::max(w, kMinimumSlotWidth);
    const double x = std::floor(double(index) * w + R.x());
    const double next = std::floor(double(index + 1) * w + R.x());
    return QRectF(x, std::ceil(R.y()), next - x, R.height());
}

QRectF VYRTabBarViewBase::actualTabFrameAtIndexWithCount(qsizetype index, qsizetype count)
{
    const QRectF slot = tabFrameAtIndexWithCount(index, count);
    const double p = tabViewClass().sideEdgePadding;
    return QRectF(slot.x() - p, slot.y(), slot.width() + 2 * p, slot.height());
}

qsizetype VYRTabBarViewBase::visibleTabIndexAtPoint(const QPointF &point)
{
    const qsizetype count = visibleTabs().size();
    for (qsizetype i = 0; i < count; ++i) {
        // Slots, not the wider tab frames, decide the hit, so the overhanging edges never take a
        // point from a neighbour.
        if (vyr::mouseInRect(point, tabFrameAtIndexWithCount(i, count), isFlipped()))
            return i;
    }
    return NotFound;
}

// Layout

void VYRTabBarViewBase::showTab(VYRTabViewBase *tab, bool shown)
{
    // isHidden() == shown means the current state differs from the wanted one, so setVisible is
    // called only on a real change.
    if (tab->isHidden() == shown)
        tab->setVisible(shown);
}

void VYRTabBarViewBase::layoutSubviews()
{
    const QList<VYRTabViewBase *> visible = visibleTabs();
    const qsizetype count = visible.size();
    // Only tabs whose shown state changes are touched.
    const QSet<VYRTabViewBase *> keep(visible.begin(), visible.end());
    for (VYRTabViewBase *tab : std::as_const(m_shownTabs)) {
        if (!keep.contains(tab))
            showTab(tab, false);
    }
    for (qsizetype i = 0; i < count; ++i) {
        VYRTabViewBase *tab = visible.at(i);
        tab->setFrame(actualTabFrameAtIndexWithCount(i, count));
        showTab(tab, true);
    }
    m_shownTabs = visible;
    layoutButtons();
}

void VYRTabBarViewBase::layoutButtons()
{
    if (m_plusButton)
        m_plusButton->setFrame(plusButtonFrame());
    if (m_openInATabButton)
        m_openInATabButton->setFrame(openInATabButtonFrame());
    if (m_overflowButton) {
        m_overflowButton->setFrame(overflowButtonFrame());
        m_overflowButton->setVisible(isOverflow());
    }
}

bool VYRTabBarViewBase::isTabAtIndexAnimating(qsizetype visibleIndex)
{
    return isTabAnimating(visibleTabAtIndex(visibleIndex));
}

bool VYRTabBarViewBase::isTabAnimating(const VYRTabViewBase *tab) const
{
    return tab && m_tabAnimations.contains(tab->hashNumber());
}

int VYRTabBarViewBase::leftEdgeModeForVisibleTabIndex(qsizetype i)
{
    // The selected visible index and the tabs left of it get 1, and the rest -1. While animating,
    // the boundary moves one to the right, and an animating tab or the tab right of one also gets
    // 1. For example, with the selected tab at 2 and no animation, i = 0 to 2 give 1. With no
    // selection, every tab gets -1.
    const qsizetype s = visibleIndexOfTab(m_selectedItemView);
    if (s == NotFound)
        return -1;
    const bool animating = m_doingTabAnimation;
    const qsizetype u = animating ? s + 1 : s;
    if (i <= u)
        return 1;
    if (animating && (isTabAtIndexAnimating(i) || (u > 0 && isTabAtIndexAnimating(i - 1))))
        return 1;
    return -1;
}

int VYRTabBarViewBase::rightEdgeModeForVisibleTabIndex(qsizetype i)
{
    const qsizetype s = visibleIndexOfTab(m_selectedItemView);
    if (s == NotFound)
        return 1;
    const bool animating = m_doingTabAnimation;
    // Tabs left of the selected one get -1, the others 1. While animating, the boundary moves one
    // left, and a tab that is animating, or whose right neighbour is, gets 1.
    const qsizetype v = (animating && s > 0) ? s - 1 : s;
    int mode = 1;
    if (i < v) {
        mode = -1;
        if (animating && (isTabAtIndexAnimating(i) || isTabAtIndexAnimating(i + 1)))
            mode = 1;
    }
    if (isOverflow()) {
        const qsizetype n = numberOfVisibleTabs();
        if (i == n - 1) {
            VYRTabViewBase *tab = visibleTabAtIndex(i);
            // In overflow, the last slot's tab gets -1 once its frame is within 8 points left of
            // its slot position or further right.
            if (tab && tab->frame().x() >= actualTabFrameAtIndexWithCount(n - 1, n).x() - 8)
                mode = -1;
        }
    }
    return mode;
}

void VYRTabBarViewBase::updateTabEdgeMode()
{
    const QList<VYRTabViewBase *> visible = visibleTabs();
    // Nothing changes the list while the modes are set: every question about
    // visible tabs below answers from it.
    const QScopedValueRollback<const QList<VYRTabViewBase *> *> pass(m_visibleTabsDuringPass, &visible);
    for (qsizetype i = 0; i < visible.size(); ++i) {
        visible.at(i)->setRightEdgeMode(rightEdgeModeForVisibleTabIndex(i));
        visible.at(i)->setLeftEdgeMode(leftEdgeModeForVisibleTabIndex(i));
    }
}

void VYRTabBarViewBase::fullRelayout()
{
    // The order matters. The pin decides the visible list, the layout sets the frames, and the
    // right edge mode reads those frames.
    updatePinnedTab();
    layoutSubviews();
    updateTabEdgeMode();
}

void VYRTabBarViewBase::resizeSubviewsWithOldSize(const QSizeF &)
{
    fullRelayout();
}

void VYRTabBarViewBase::viewWillDraw()
{
    // Deferred layout waits while a drag animation runs. The flag stays set, so the next
    // LayoutRequest or paint after the animation ends performs it.
    if (m_isNeedsLayoutSubviews && !m_doingTabAnimation) {
        fullRelayout();
        m_isNeedsLayoutSubviews = false;
    }
}

void VYRTabBarViewBase::resizeEvent(QResizeEvent *event)
{
    VYRView::resizeEvent(event);
    resizeSubviewsWithOldSize(event->oldSize());
}

bool VYRTabBarViewBase::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        viewWillDraw();
        return true;
    }
    return VYRView::event(event);
}

void VYRTabBarViewBase::paintEvent(QPaintEvent *event)
{
    // Also when the bar is grabbed without the event loop running.
    viewWillDraw();
    VYRView::paintEvent(event);
}

void VYRTabBarViewBase::cacheDisplayOfTab(VYRTabViewBase *tab)
{
    // The image is cached with both edge modes at 1, so it holds full edges. drawRect crops them
    // again when a tab's mode is not 1, and the real modes are restored afterwards.
    const int left = tab->leftEdgeMode(), right = tab->rightEdgeMode();
    tab->setLeftEdgeMode(1);
    tab->setRightEdgeMode(1);
    tab->cacheDisplayInRect(tab->bounds());
    tab->setLeftEdgeMode(left);
    tab->setRightEdgeMode(right);
}

void VYRTabBarViewBase::drawRect(QPainter &painter, const QRectF &)
{
    if (m_doingTabAnimation) {
        // e is how much drawRect crops from an edge whose mode is not 1: the side edge padding
        // plus the side content padding.
        const double e = tabViewClass().sideEdgePadding + tabViewClass().sideContentPadding;
        // During a drag these tabs are hidden by prepareTabAnimation, so the bar paints their
        // cached images at their current, possibly animating, frames.
        for (VYRTabViewBase *tab : restOfTabs()) {
            if (tab->cachedDisplayImage().isNull())
                cacheDisplayOfTab(tab);
            const QImage image = tab->cachedDisplayImage();
            if (image.isNull())
                continue;
            const double ratio = image.devicePixelRatio();
            QRectF destination = tab->frame();
            // The source rect is in points and is scaled to pixels when drawn. For example, a 2x
            // image 300 pixels wide is 150 points wide.
            QRectF source(0, 0, image.width() / ratio, image.height() / ratio);
            if (tab->leftEdgeMode() != 1) {
                destination.adjust(e, 0, 0, 0);
                source.adjust(e, 0, 0, 0);
            }
            if (tab->rightEdgeMode() != 1) {
                destination.adjust(0, 0, -e, 0);
                source.adjust(0, 0, -e, 0);
            }
            if (destination.width() <= 0 || source.width() <= 0)
                continue;
            // Images are drawn upright: back to widget coordinates.
            painter.save();
            painter.resetTransform();
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(widgetRectForRect(destination),
                              image, QRectF(source.x() * ratio, source.y() * ratio, source.width() * ratio,
                                            source.height() * ratio));
            painter.restore();
        }
    }
    if (drawBottomBorder()) {
        const QRectF B = bounds();
        // A line 1 pt wide along y 0.5.
        painter.fillRect(QRectF(0, 0, B.x() + B.width(), 1), bottomBorderColor().toQColor());
    }
}

// Hit testing and the mouse

QWidget *VYRTabBarViewBase::hitTest(const QPointF &point)
{
    // A point outside the bounds hits nothing at all.
    if (!vyr::mouseInRect(point, bounds(), isFlipped()))
        return nullptr;
    QWidget *candidate = nullptr;
    const qsizetype index = visibleTabIndexAtPoint(point);
    if (index != NotFound) {
        VYRTabViewBase *tab = visibleTabAtIndex(index);
        // The tab must be eligible, a child of this bar and currently shown. Inside it, a hit on
        // the close button wins.
        if (tab && !tab->isTabHidden() && tab->parentWidget() == this && !tab->isHidden()) {
            candidate = tab;
            const QPointF inTab = point - tab->frame().topLeft();
            if (VYRButton *close = tab->closeButton()) {
                if (QWidget *hit = close->hitTest(inTab))
                    candidate = hit;
            }
        }
    }
    // A hidden button never takes the point from the tab under it.
    for (VYRButton *button : {m_plusButton.data(), m_openInATabButton.data(), m_overflowButton.data()}) {
        // Shown buttons are tested after the tabs, so they take the point from a tab under them. A
        // later button in this list wins over an earlier one.
        if (button && !button->isHidden() && vyr::mouseInRect(point, button->frame(), isFlipped()))
            candidate = button->hitTest(point);
    }
    return candidate ? candidate : this;
}

QWidget *VYRTabBarViewBase::hitTestAtWidgetPoint(const QPointF &widgetPoint)
{
    return hitTest(convertFromWidget(widgetPoint));
}

void VYRTabBarViewBase::mouseDown(const platform::ui::Event &event)
{
    const QPointF point = convertFromWidget(event.locationInView(this));
    // A double click in the tab region but outside every slot adds a tab through the action path,
    // which defers to the delegate.
    if (event.clickCount() > 1 && vyr::mouseInRect(point, tabsRegionFrame(), isFlipped()) &&
        visibleTabIndexAtPoint(point) == NotFound)
        addTab(this);
}

void VYRTabBarViewBase::mouseDragged(const platform::ui::Event &event)
{
    const QPointF point = convertFromWidget(event.locationInView(this));
    trackFacesDuringPress(point);
    if (!m_dragged) {
        // A drag starts only from a press on the selected tab with the pointer over a slot.
        // Otherwise moves only update hover.
        if (!m_clickedItemView || m_clickedItemView != m_selectedItemView || visibleTabIndexAtPoint(point) == NotFound)
            return;
        m_dragged = true;
        // The offset keeps the grabbed point under the pointer. layoutSubviewsWithAnimation uses
        // it to place the dragged tab.
        m_dragOffset = point - m_selectedItemView->frame().topLeft();
        prepareTabAnimation();
    }
    const QRectF region = tabsRegionFrame();
    // The slot is probed at the vertical middle of the region, so only horizontal movement
    // matters.
    const qsizetype slot = visibleTabIndexAtPoint(QPointF(point.x(), region.y() + region.height() / 2));
    if (slot == NotFound || !m_selectedItemView)
        return;
    // The selected tab takes the bar index of the tab occupying that slot.
    moveTabAtIndex(m_selectedItemView, indexOfTab(visibleTabAtIndex(slot)));
    layoutSubviewsWithAnimation();
}

void VYRTabBarViewBase::mouseUp(const platform::ui::Event &)
{
    m_clickedItemView = nullptr;
    if (!m_dragged)
        return;
    m_dragged = false;
    // The dragged tab animates into its slot. The episode ends now if nothing animates, or else
    // when the last animation stops.
    layoutSubviewsWithAnimation();
    concludeTabAnimationIfPossible();
}

void VYRTabBarViewBase::deliverOwnMouseEvent(QMouseEvent *event)
{
    // Events with no platform equivalent are dropped.
    const std::optional<platform::ui::Event> converted = platform::ui::eventFromQt(event, this);
    if (!converted)
        return;
    platform::ui::CurrentEventScope delivering(*converted);
    switch (converted->type()) {
    case platform::EventType::LeftMouseDown:
        mouseDown(*converted);
        break;
    case platform::EventType::LeftMouseDragged:
        mouseDragged(*converted);
        break;
    case platform::EventType::LeftMouseUp:
        mouseUp(*converted);
        break;
    default:
        break;
    }
}

namespace {
// The same event for another widget under the pointer.
void forwardMouseEvent(QWidget *target, QWidget *from, QMouseEvent *event, QEvent::Type type)
{
    // Only the position is remapped into the target. The scene and global positions, the buttons
    // and the modifiers are kept.
    const QPointF local = target->mapFrom(from, event->position());
    QMouseEvent copy(type, local, event->scenePosition(), event->globalPosition(), event->button(), event->buttons(),
                     event->modifiers(), event->pointingDevice());
    // The same press to the click counter, counted once.
    copy.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(target, &copy);
}
} // namespace

void VYRTabBarViewBase::mousePressEvent(QMouseEvent *event)
{
    // The slot, not the wider tab, decides who gets the click.
    QWidget *target = hitTestAtWidgetPoint(event->position());
    // The press target is remembered so that later moves and the release go to the same widget,
    // even after the pointer leaves it. m_pressOnBar marks presses the bar handles itself.
    m_pressTarget = target == this ? nullptr : target;
    m_pressOnBar = target == this;
    if (m_pressTarget)
        forwardMouseEvent(m_pressTarget, this, event, QEvent::MouseButtonPress);
    else
        deliverOwnMouseEvent(event);
}

void VYRTabBarViewBase::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt's double click is the second press.
    mousePressEvent(event);
}

void VYRTabBarViewBase::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = convertFromWidget(event->position());
    // With no left button down, a move only updates hover.
    if (!(event->buttons() & Qt::LeftButton)) {
        trackFacesDuringPress(point);
        return;
    }
    if (m_pressTarget) {
        // A tab passes its drags on to mouseDragged, which tracks the faces.
        if (!qobject_cast<VYRTabViewBase *>(m_pressTarget.data()))
            trackFacesDuringPress(point);
        forwardMouseEvent(m_pressTarget, this, event, QEvent::MouseMove);
    } else if (m_pressOnBar) {
        // Drags that began on the bar itself go through mouseDragged.
        deliverOwnMouseEvent(event);
    }
}

void VYRTabBarViewBase::mouseReleaseEvent(QMouseEvent *event)
{
    // The target is cleared before forwarding, because the forwarded release may destroy widgets
    // or the bar itself.
    const QPointer<QWidget> target = m_pressTarget;
    m_pressTarget = nullptr;
    QPointer<VYRTabBarViewBase> self(this);
    if (target)
        forwardMouseEvent(target, this, event, QEvent::MouseButtonRelease);
    else
        deliverOwnMouseEvent(event);
    if (!self)
        return;
    m_pressOnBar = false;
    // Hover is refreshed because hover changes were held during the press.
    trackFacesDuringPress(convertFromWidget(event->position()));
}

void VYRTabBarViewBase::leaveEvent(QEvent *event)
{
    VYRView::leaveEvent(event);
    if (!m_pressTarget && !m_pressOnBar)
        trackFacesDuringPress(QPointF(-1e9, -1e9));
}

void VYRTabBarViewBase::trackFacesDuringPress(const QPointF &point)
{
    // Qt tells the tabs and buttons of no enter or exit (the bar takes their
    // events), so both are derived here from the pointer's moves.
    VYRTabViewBase *face = nullptr;
    // The first shown tab whose content frame, moved into bar coordinates, holds the point becomes
    // the hovered face.
    for (VYRTabViewBase *tab : std::as_const(m_shownTabs)) {
        if (tab->isHidden())
            continue;
        const QRectF content = tab->contentFrame().translated(tab->frame().topLeft());
        if (vyr::mouseInRect(point, content, isFlipped())) {
            face = tab;
            break;
        }
    }
    if (face != m_hoverTab) {
        // Only VYRTabView faces get entered and exited calls, though any tab can be the hovered
        // one.
        if (auto *old = qobject_cast<VYRTabView *>(m_hoverTab.data()))
            old->mouseExited();
        if (auto *now = qobject_cast<VYRTabView *>(face))
            now->mouseEntered();
        m_hoverTab = face;
    }
    VYRButton *button = nullptr;
    // A shown bar button takes priority, the last match winning. The face's close button is tested
    // only when no bar button matched.
    for (VYRButton *candidate : {m_plusButton.data(), m_openInATabButton.data(), m_overflowButton.data()}) {
        if (candidate && !candidate->isHidden() && vyr::mouseInRect(point, candidate->frame(), isFlipped()))
            button = candidate;
    }
    if (!button && face) {
        VYRButton *close = face->closeButton();
        if (close && close->hitTest(point - face->frame().topLeft()))
            button = close;
    }
    if (button != m_hoverButton) {
        if (m_hoverButton)
            m_hoverButton->cell()->triggerUpateMouseOverState(false);
        if (button)
            button->cell()->triggerUpateMouseOverState(true);
        m_hoverButton = button;
    }
}

// The drag episode

void VYRTabBarViewBase::prepareTabAnimation()
{
    // Marks the start of the drag episode. In overflow, it remembers the pinned tab and its index,
    // then moves it to just after the second-to-last visible tab. For example, with visible [A, B,
    // C, P], C at index 2 and P at index 7, P moves to 3.
    m_doingTabAnimation = true;
    if (isOverflow()) {
        m_pinnedItemViewAtPreparingTabAnimation = m_pinnedItemView;
        m_pinnedItemViewIndexAtPreparingTabAnimation = indexOfTab(m_pinnedItemView);
        const QList<VYRTabViewBase *> visible = visibleTabs();
        if (m_pinnedItemView && visible.size() >= 2) {
            const qsizetype after = indexOfTab(visible.at(visible.size() - 2)) + 1;
            moveTabAtIndex(m_pinnedItemView, std::min(after, m_itemViews.size() - 1));
        }
    } else {
        m_pinnedItemViewAtPreparingTabAnimation = nullptr;
        m_pinnedItemViewIndexAtPreparingTabAnimation = NotFound;
    }
    // Non-selected visible tabs are hidden and painted from their cached images by drawRect until
    // the episode ends.
    for (VYRTabViewBase *tab : restOfTabs())
        showTab(tab, false);
    for (VYRTabViewBase *tab : m_itemViews) {
        if (!tab->cachedDisplayImageRep().isNull())
            tab->clearCachedDisplayImageRep();
    }
}

bool VYRTabBarViewBase::shouldTabAnimationWithItemViewEndFrame(VYRTabViewBase *tab, const QRectF &endFrame) const
{
    VYRViewAnimation *running = tabAnimationForTab(tab);
    // A new animation is needed unless one is already running towards this same end frame.
    if (!running || !running->isAnimating() || running->viewAnimations().isEmpty())
        return true;
    return running->viewAnimations().first().endFrame.value_or(QRectF()) != endFrame;
}

void VYRTabBarViewBase::stopTabAnimation(VYRTabViewBase *tab)
{
    if (!tab)
        return;
    const quint64 key = tab->hashNumber();
    // Kept alive until its stop returns, whatever the callback removes.
    const std::shared_ptr<VYRViewAnimation> running = m_tabAnimations.value(key);
    if (!running)
        return;
    running->stopAnimation();
    // The entry is removed only if it is still this animation: a stop callback may already have
    // removed or replaced it.
    if (m_tabAnimations.value(key) == running)
        m_tabAnimations.remove(key);
}

void VYRTabBarViewBase::layoutSubviewsWithAnimation()
{
    const QList<VYRTabViewBase *> visible = visibleTabs();
    const qsizetype count = visible.size();
    const QRectF G = actualTabsRegionFrame();
    struct Move {
        VYRTabViewBase *tab;
        QRectF start, end;
    };
    QList<Move> moves;
    for (qsizetype i = 0; i < count; ++i) {
        VYRTabViewBase *tab = visible.at(i);
        const QRectF F = actualTabFrameAtIndexWithCount(i, count);
        if (tab == m_selectedItemView && m_dragged) {
            // The dragged tab follows the pointer, clamped between the region's left edge and its
            // right edge minus the tab's width.
            double x = currentPointerLocation().x() - m_dragOffset.x();
            x = std::min(x, G.x() + G.width() - F.width());
            x = std::max(x, G.x());
            tab->setFrame(QRectF(x, F.y(), F.width(), F.height()));
            continue;
        }
        // Tabs already at their slot, or already heading there, get no new animation.
        if (tab->frame() != F && shouldTabAnimationWithItemViewEndFrame(tab, F))
            moves.append({tab, tab->frame(), F});
    }
    QPointer<VYRTabBarViewBase> self(this);
    for (const Move &move : moves) {
        if (!self)
            return;
        auto animation = std::make_shared<VYRViewAnimation>(
            QList<VYRViewAnimation::Entry>{{move.tab, move.start, move.end}});
        // Moves take 0.4 s while dragging and 0.2 s for the final settle.
        animation->setDuration(m_dragged ? 0.4 : 0.2);
        animation->setAnimationCurve(VYRViewAnimation::Curve::EaseInOut);
        // Any old animation is stopped before the new one is stored, so each tab has at most one.
        stopTabAnimation(move.tab);
        m_tabAnimations.insert(move.tab->hashNumber(), animation);
        animation->setDelegate(this);
        animation->startAnimation();
    }
    // With no moves, only the dragged tab changed frame, so a repaint is enough.
    if (moves.isEmpty())
        setNeedsDisplay();
    layoutButtons();
}

void VYRTabBarViewBase::animationDidEnd(VYRViewAnimation *animation)
{
    animationDidStop(animation);
}

void VYRTabBarViewBase::animationDidStop(VYRViewAnimation *animation)
{
    if (!animation->viewAnimations().isEmpty()) {
        if (auto *tab = qobject_cast<VYRTabViewBase *>(animation->viewAnimations().first().target.data())) {
            const auto it = m_tabAnimations.find(tab->hashNumber());
            // Only the tab's current animation is removed. A replaced animation stopping late
            // leaves its successor's entry in place.
            if (it != m_tabAnimations.end() && it->get() == animation) {
                // The animation touches nothing of itself once its callback returns.
                m_tabAnimations.erase(it);
            }
        }
    }
    concludeTabAnimationIfPossible();
}

void VYRTabBarViewBase::concludeTabAnimationIfPossible()
{
    // The episode ends only when no drag is active and no animation runs. The pinned tab goes back
    // to its remembered index if it is still pinned and the index is still in range.
    if (!m_dragged && m_tabAnimations.isEmpty() && m_doingTabAnimation) {
        if (isOverflow() && m_pinnedItemViewAtPreparingTabAnimation &&
            m_pinnedItemViewAtPreparingTabAnimation == m_pinnedItemView &&
            m_pinnedItemViewIndexAtPreparingTabAnimation < m_itemViews.size()) {
            VYRTabViewBase *pinned = m_pinnedItemViewAtPreparingTabAnimation;
            moveTabAtIndex(pinned, m_pinnedItemViewIndexAtPreparingTabAnimation);
            m_pinnedItemView = pinned;
        }
        m_doingTabAnimation = false;
        // The visible tabs hidden for the drag are shown again and recorded as shown.
        const QList<VYRTabViewBase *> visible = visibleTabs();
        for (VYRTabViewBase *tab : visible) {
            showTab(tab, true);
            if (!m_shownTabs.contains(tab))
                m_shownTabs.append(tab);
        }
    }
    // Edge modes and display are refreshed whether or not the episode ended.
    updateTabEdgeMode();
    setNeedsDisplay();
}

// Dragged content: spring-loaded selection, never a drop

void VYRTabBarViewBase::registerForDraggedTypes(const QStringList &types)
{
    m_draggedTypes = types;
}

void VYRTabBarViewBase::draggingEntered(const QPointF &point)
{
    triggerDragging(point);
}

void VYRTabBarViewBase::draggingUpdated(const QPointF &point)
{
    triggerDragging(point);
}

void VYRTabBarViewBase::draggingExited()
{
    endTriggerDragging();
    setNeedsDisplay();
}

void VYRTabBarViewBase::draggingEnded()
{
    endTriggerDragging();
    setNeedsDisplay();
}

bool VYRTabBarViewBase::prepareForDragOperation()
{
    endTriggerDragging();
    return false;
}

void VYRTabBarViewBase::concludeDragOperation()
{
    endTriggerDragging();
    setNeedsDisplay();
}

void VYRTabBarViewBase::triggerDragging(const QPointF &point)
{
    // Each drag move cancels the pending check and starts a new 1 s one. Selection therefore
    // happens only after the pointer rests over one tab for a second.
    platform::cancelPrevious(this, QStringLiteral("detectTriggerDragging"));
    const qsizetype index = visibleTabIndexAtPoint(point);
    VYRTabViewBase *tab = index == NotFound ? nullptr : visibleTabAtIndex(index);
    // Over the selected tab or over no slot, any pending spring-loading ends.
    if (!tab || tab == m_selectedItemView) {
        endTriggerDragging();
        return;
    }
    setTriggerDraggingTargetTab(tab);
    m_isTriggerDragging = true;
    platform::perform(this, QStringLiteral("detectTriggerDragging"), {}, 1.0, [this]() { detectTriggerDragging(); });
}

void VYRTabBarViewBase::detectTriggerDragging()
{
    if (!m_isTriggerDragging)
        return;
    VYRTabViewBase *target = m_triggerDraggingTargetTab;
    const qsizetype index = visibleTabIndexAtPoint(currentPointerLocation());
    // After the delay, the tab is selected only if the pointer is still over the same target.
    const bool stillOver = target && index != NotFound && visibleTabAtIndex(index) == target;
    QPointer<VYRTabBarViewBase> self(this);
    if (stillOver)
        selectTab(target);
    // selectTab may destroy the bar, so the cleanup runs only if the bar still exists.
    if (self)
        endTriggerDragging();
}

void VYRTabBarViewBase::endTriggerDragging()
{
    m_isTriggerDragging = false;
    setTriggerDraggingTargetTab(nullptr);
}

void VYRTabBarViewBase::dragEnterEvent(QDragEnterEvent *event)
{
    bool known = false;
    // Only drags carrying a registered type are taken. With no registered types, every drag is
    // ignored.
    for (const QString &type : std::as_const(m_draggedTypes))
        known = known || event->mimeData()->hasFormat(type);
    if (!known) {
        event->ignore();
        return;
    }
    // Accepted so that moves keep coming; no action is ever offered.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    draggingEntered(convertFromWidget(event->position()));
}

void VYRTabBarViewBase::dragMoveEvent(QDragMoveEvent *event)
{
    draggingUpdated(convertFromWidget(event->position()));
    event->setDropAction(Qt::IgnoreAction);
    // Spring-loading is updated first, then the drop is refused for this position.
    event->ignore();
}

void VYRTabBarViewBase::dragLeaveEvent(QDragLeaveEvent *)
{
    draggingExited();
}

void VYRTabBarViewBase::dropEvent(QDropEvent *event)
{
    // The drop is always refused. This only ends any pending selection and the highlight.
    prepareForDragOperation();
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    draggingEnded();
}

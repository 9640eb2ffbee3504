#pragma once

#include "platform/core/Range.h"
#include "platform/ui/Event.h"
#include "platform/ui/TabView.h"
#include "windows/VYRButtonCell.h"
#include "windows/VYRTabViewBase.h"
#include "windows/VYRViewAnimation.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class QMenu;
class QAction;
class VYRTabBarViewBase;

// What the bar asks of its client. Every method must be answered; the
// defaults are what a client that does not care would answer.
class VYRTabBarViewBaseDelegate {
public:
    virtual ~VYRTabBarViewBaseDelegate() = default;
    virtual void tabBarViewRequestOpenInATab(VYRTabBarViewBase *bar) = 0;
    virtual void tabBarViewRequestAddTab(VYRTabBarViewBase *bar) = 0;
    virtual void requestRemoveTabWithTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) = 0;
    virtual QString titleForTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) = 0;
    virtual bool dirtyFlagForTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) = 0;
    virtual bool showCloseboxForTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) = 0;
    virtual void didSelectTabWithTabViewItem(VYRTabBarViewBase *bar, platform::ui::TabViewItem *item) = 0;
};

inline const QString VYRTabBarViewBaseDidChangeNumberOfTabsNotification =
    QStringLiteral("VYRTabBarViewBaseDidChangeNumberOfTabsNotification");
inline const QString VYRTabBarViewBaseDidChangeSelectedTabNotification =
    QStringLiteral("VYRTabBarViewBaseDidChangeSelectedTabNotification");
inline const QString VYRTabBarViewBaseDidChangeTabsOrderNotification =
    QStringLiteral("VYRTabBarViewBaseDidChangeTabsOrderNotification");

// The tab strip's engine: tabs in order laid out in equal slots, overflow
// with a pinned last tab and a menu of all tabs, three buttons at the right
// end, reordering by dragging with animation, a delegate and notifications.
// Geometry is y-up in the bar's own coordinates.
class VYRTabBarViewBase : public VYRView, public VYRViewAnimationDelegate {
    Q_OBJECT
public:
    using ButtonFactory = VYRButton *(*)(QWidget *parent);
    static constexpr qsizetype NotFound = platform::NotFound;

    explicit VYRTabBarViewBase(QWidget *parent = nullptr);
    ~VYRTabBarViewBase() override;

    // Class hooks, shared by every bar class.
    static const VYRTabViewClass &tabViewClass();
    static void setTabViewClass(const VYRTabViewClass *viewClass);
    static ButtonFactory plusButtonClass();
    static void setPlusButtonClass(ButtonFactory factory);
    static ButtonFactory openInATabButtonClass();
    static void setOpenInATabButtonClass(ButtonFactory factory);
    static ButtonFactory overflowButtonClass();
    static void setOverflowButtonClass(ButtonFactory factory);
    // Tests: all hooks (of bars and tabs) back to their defaults.
    static void resetClassHooks();

    // Fields.
    bool isNeedsLayoutSubviews() const { return m_isNeedsLayoutSubviews; }
    // Owes a layout, done before the next drawing.
    void setIsNeedsLayoutSubviews(bool needs);
    bool dragged() const { return m_dragged; }
    bool doingTabAnimation() const { return m_doingTabAnimation; }
    bool isTriggerDragging() const { return m_isTriggerDragging; }
    bool isNoteHiddenTabsChanged() const { return m_isNoteHiddenTabsChanged; }
    VYRTabBarViewBaseDelegate *delegate() const { return m_delegate; }
    void setDelegate(VYRTabBarViewBaseDelegate *delegate) { m_delegate = delegate; }
    double leftPadding() const { return m_leftPadding; }
    void setLeftPadding(double padding) { m_leftPadding = padding; }
    double topPadding() const { return m_topPadding; }
    void setTopPadding(double padding) { m_topPadding = padding; }
    double bottomPadding() const { return m_bottomPadding; }
    void setBottomPadding(double padding) { m_bottomPadding = padding; }
    VYRTabViewBase *triggerDraggingTargetTab() const { return m_triggerDraggingTargetTab; }
    void setTriggerDraggingTargetTab(VYRTabViewBase *tab);
    VYRButton *plusButton() const { return m_plusButton; }
    VYRButton *openInATabButton() const { return m_openInATabButton; }
    VYRButton *overflowButton() const { return m_overflowButton; }
    const QList<VYRTabViewBase *> &itemViews() const { return m_itemViews; }
    VYRTabViewBase *selectedItemView() const { return m_selectedItemView; }
    VYRTabViewBase *pinnedItemView() const { return m_pinnedItemView; }
    VYRTabViewBase *clickedItemView() const { return m_clickedItemView; }
    VYRTabViewBase *pinnedItemViewAtPreparingTabAnimation() const { return m_pinnedItemViewAtPreparingTabAnimation; }
    qsizetype pinnedItemViewIndexAtPreparingTabAnimation() const { return m_pinnedItemViewIndexAtPreparingTabAnimation; }
    QPointF dragOffset() const { return m_dragOffset; }
    // The running animation of a tab, or null.
    VYRViewAnimation *tabAnimationForTab(const VYRTabViewBase *tab) const;
    qsizetype numberOfTabAnimations() const { return m_tabAnimations.size(); }
    QMenu *overflowMenu() const { return m_overflowMenu; }

    // Tabs.
    VYRTabViewBase *addTab();
    VYRTabViewBase *addTabWithTabViewItem(platform::ui::TabViewItem *item);
    void removeTabFromTabBar(VYRTabViewBase *tab);
    void removeTabWithTabViewItem(platform::ui::TabViewItem *item);
    bool moveTabAtIndex(VYRTabViewBase *tab, qsizetype index);
    VYRTabViewBase *tabAtIndex(qsizetype index) const; // null out of range
    qsizetype indexOfTab(const VYRTabViewBase *tab) const;
    qsizetype numberOfTabs() const { return m_itemViews.size(); }
    qsizetype selectedTabIndex() const;
    VYRTabViewBase *tabForTabViewItem(const platform::ui::TabViewItem *item) const;
    QList<platform::ui::TabViewItem *> tabViewItems() const;

    QList<VYRTabViewBase *> hiddenTabs();
    QList<VYRTabViewBase *> visibleTabs();
    QList<VYRTabViewBase *> nonVisibleTabs();
    QList<VYRTabViewBase *> restOfTabs();
    VYRTabViewBase *visibleTabAtIndex(qsizetype index); // null out of range
    qsizetype visibleIndexOfTab(const VYRTabViewBase *tab);
    qsizetype numberOfVisibleTabs();
    bool isOverflow();
    VYRTabViewBase *pinnedTab() const { return m_pinnedItemView; }
    void updatePinnedTab();
    void noteHiddenTabsChanged();

    void reload();

    void selectTab(VYRTabViewBase *tab);
    void selectTabWithTabViewItem(platform::ui::TabViewItem *item);
    void tabClicked(VYRTabViewBase *tab);

    // Geometry (y-up, bar coordinates).
    QRectF plusButtonFrame() const;
    QRectF openInATabButtonFrame() const;
    QRectF overflowButtonFrame() const;
    QRectF tabsRegionFrame();
    QRectF tabsRegionFrameWithOverflow() const;
    QRectF tabsRegionFrameWithoutOverflow() const;
    QRectF actualTabsRegionFrame();
    QRectF tabFrameAtIndexWithCount(qsizetype index, qsizetype count);
    QRectF actualTabFrameAtIndexWithCount(qsizetype index, qsizetype count);
    qsizetype visibleTabIndexAtPoint(const QPointF &point);

    // Layout.
    void layoutSubviews();
    void layoutButtons();
    void updateTabEdgeMode();
    int leftEdgeModeForVisibleTabIndex(qsizetype index);
    int rightEdgeModeForVisibleTabIndex(qsizetype index);
    void resizeSubviewsWithOldSize(const QSizeF &oldSize);
    // Does an owed layout (unless a tab animation runs).
    void viewWillDraw();

    bool drawBottomBorder() const { return m_bottomPadding > 2; }
    static platform::Color bottomBorderColor() { return platform::Color::colorWithCalibratedWhite(0, 0.3); }
    bool mouseDownCanMoveWindow() const { return false; }

    // Mouse, from the bar's own Qt events or passed on by its tabs.
    void mouseDown(const platform::ui::Event &event);
    void mouseDragged(const platform::ui::Event &event);
    void mouseUp(const platform::ui::Event &event);
    // The view that gets a click at point (in the superview's y-up
    // coordinates), or null outside the bar.
    QWidget *hitTest(const QPointF &point);
    // The same for a point in the bar's own widget coordinates (y down).
    QWidget *hitTestAtWidgetPoint(const QPointF &widgetPoint);

    // Drag machinery.
    void prepareTabAnimation();
    void layoutSubviewsWithAnimation();
    bool shouldTabAnimationWithItemViewEndFrame(VYRTabViewBase *tab, const QRectF &endFrame) const;
    void concludeTabAnimationIfPossible();
    bool isTabAnimating(const VYRTabViewBase *tab) const;
    bool isTabAtIndexAnimating(qsizetype visibleIndex);
    void cacheDisplayOfTab(VYRTabViewBase *tab);
    void animationDidEnd(VYRViewAnimation *animation) override;
    void animationDidStop(VYRViewAnimation *animation) override;

    // Content dragged over the bar (never dropped). Points in bar coordinates.
    void draggingEntered(const QPointF &point);
    void draggingUpdated(const QPointF &point);
    void draggingExited();
    void draggingEnded();
    bool prepareForDragOperation();
    void concludeDragOperation();
    bool wantsPeriodicDraggingUpdates() const { return false; }
    void triggerDragging(const QPointF &point);
    void detectTriggerDragging();
    void endTriggerDragging();
    // The formats whose drags the bar hears of (it still never accepts a drop).
    void registerForDraggedTypes(const QStringList &types);

    // Where the pointer is now, in bar coordinates.
    QPointF currentPointerLocation() const { return vyr::pointerLocationInView(this); }

public slots:
    // Actions (sender as given by the button or menu item).
    void removeTab(QObject *sender);
    void addTab(QObject *sender);
    void openInATab(QObject *sender);
    void moveTabLeft(QObject *sender);
    void moveTabRight(QObject *sender);
    void selectNextTab(QObject *sender);
    void selectPrevTab(QObject *sender);
    void popUpOverflowMenu(QObject *sender);
    void selectTabFromList(QObject *sender);

protected:
    void setupPlusButton();
    void setupOpenInATabButton();
    void setupOverflowButton();
    // The engine's own drawing: cached tabs during a drag, the bottom border.
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void fullRelayout();
    void postNotification(const QString &name);
    void rebuildHiddenTabs();
    // Position of a tab among the non-hidden tabs, NotFound for a hidden one or a stranger.
    qsizetype positionOfTab(const VYRTabViewBase *tab);
    VYRTabViewBase *tabAtPosition(qsizetype position);
    void invalidateIndexes() { m_indexesValid = false; }
    void forgetTab(VYRTabViewBase *tab);
    void stopTabAnimation(VYRTabViewBase *tab);
    void showTab(VYRTabViewBase *tab, bool shown);
    // Enter and exit of the tabs' faces, derived from the moves of a press.
    void trackFacesDuringPress(const QPointF &point);
    // Delivers a Qt mouse event of the bar's own as the platform's event.
    void deliverOwnMouseEvent(QMouseEvent *event);

    bool m_isNeedsLayoutSubviews = false;
    bool m_dragged = false;
    bool m_doingTabAnimation = false;
    bool m_isTriggerDragging = false;
    bool m_isNoteHiddenTabsChanged = false;
    VYRTabBarViewBaseDelegate *m_delegate = nullptr;
    double m_leftPadding = 0;
    double m_topPadding = 0;
    double m_bottomPadding = 0;
    QPointer<VYRTabViewBase> m_triggerDraggingTargetTab;
    QPointer<VYRButton> m_plusButton;
    QPointer<VYRButton> m_openInATabButton;
    QPointer<VYRButton> m_overflowButton;
    QList<VYRTabViewBase *> m_itemViews;
    QPointer<VYRTabViewBase> m_selectedItemView;
    QPointer<VYRTabViewBase> m_pinnedItemView;
    QMenu *m_overflowMenu = nullptr;
    QPointer<VYRTabViewBase> m_clickedItemView;
    QHash<quint64, std::shared_ptr<VYRViewAnimation>> m_tabAnimations;
    QPointer<VYRTabViewBase> m_pinnedItemViewAtPreparingTabAnimation;
    qsizetype m_pinnedItemViewIndexAtPreparingTabAnimation = NotFound;
    QList<VYRTabViewBase *> m_myHiddenTabs;
    QPointF m_dragOffset;

    // Tabs the last layout showed, so a layout touches only what changes.
    QList<VYRTabViewBase *> m_shownTabs;
    mutable QHash<const VYRTabViewBase *, qsizetype> m_indexes;
    mutable bool m_indexesValid = true;
    QPointer<QWidget> m_pressTarget; // the subview a press went to
    bool m_pressOnBar = false;
    QPointer<VYRTabViewBase> m_hoverTab;
    QPointer<VYRButton> m_hoverButton;
    QStringList m_draggedTypes;
    // The visible tabs while one pass over them runs (edge modes).
    const QList<VYRTabViewBase *> *m_visibleTabsDuringPass = nullptr;
};

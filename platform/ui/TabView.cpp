/*
 * A stack whose pages are its items' views, plus one blank page shown while nothing is selected.
 * Items are parented to the tab view, and each side holds a QPointer to the other. An item's
 * destructor calls forgetItem, and the tab view's destructor detaches and deletes its items.
 * Selection goes through selectTabViewItem, which tells the delegate before and after, and
 * attachPage brings the selected item's page to the front.
 */
#include "platform/ui/TabView.h"

#include <algorithm>

namespace platform::ui {

TabViewItem::TabViewItem(const QVariant &identifier, QObject *parent) : QObject(parent), m_identifier(identifier) {}

TabViewItem::~TabViewItem()
{
    // forgetItem takes the item out silently: the delegate is not called and no other item is
    // selected in its place.
    if (m_tabView)
        m_tabView->forgetItem(this);
    // A page still in our stack (or nowhere) goes with the item.
    if (m_view && (!m_view->parentWidget() || m_view->parentWidget() == m_tabView.data()))
        delete m_view.data();
}

void TabViewItem::setView(QWidget *view)
{
    if (m_view == view)
        return;
    QWidget *old = m_view;
    m_view = view;
    if (m_tabView) {
        // The old page only leaves the stack; it is not deleted here.
        if (old)
            m_tabView->removeWidget(old);
        m_tabView->attachPage(this);
    }
}

TabView::TabView(QWidget *parent) : QStackedWidget(parent)
{
    // Shown while nothing is selected.
    m_empty = new QWidget(this);
    addWidget(m_empty);
    setCurrentWidget(m_empty);
}

TabView::~TabView()
{
    // Items die with us; their pages are our children and go too.
    const QList<TabViewItem *> items = m_items;
    // Emptying the list first means forgetItem, reached from each item's destructor, finds
    // nothing. Clearing m_tabView skips that call altogether. Items parented elsewhere survive,
    // detached.
    m_items.clear();
    for (TabViewItem *item : items) {
        item->m_tabView = nullptr;
        if (item->parent() == this)
            delete item;
    }
}

void TabView::attachPage(TabViewItem *item)
{
    if (QWidget *page = item->view()) {
        // A page already in the stack is not added twice. A selected item without a page shows the
        // blank page.
        if (indexOf(page) < 0)
            addWidget(page);
        if (m_selected == item)
            setCurrentWidget(page);
    } else if (m_selected == item) {
        setCurrentWidget(m_empty);
    }
}

void TabView::addTabViewItem(TabViewItem *item)
{
    insertTabViewItemAtIndex(item, int(m_items.size()));
}

void TabView::insertTabViewItemAtIndex(TabViewItem *item, int index)
{
    if (!item || m_items.contains(item))
        return;
    // An item belonging to another tab view is first removed from it, which tells that view's
    // delegate.
    if (item->m_tabView)
        item->m_tabView->removeTabViewItem(item);
    // Out-of-range indexes clamp: -5 becomes 0, and 9 with three items becomes 3, which appends.
    index = std::clamp(index, 0, int(m_items.size()));
    item->setParent(this);
    item->m_tabView = this;
    m_items.insert(index, item);
    attachPage(item);
    if (!m_selected)
        selectTabViewItem(item);
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfTabViewItems(this);
}

void TabView::forgetItem(TabViewItem *item)
{
    const qsizetype index = m_items.indexOf(item);
    if (index < 0)
        return;
    m_items.removeAt(index);
    if (QWidget *page = item->view())
        removeWidget(page);
    // When the lost item was selected, or nothing was, the blank page comes to the front.
    if (m_selected == item || !m_selected) {
        m_selected = nullptr;
        setCurrentWidget(m_empty);
    }
}

void TabView::removeTabViewItem(TabViewItem *item)
{
    const int index = indexOfTabViewItem(item);
    if (index < 0)
        return;
    const bool wasSelected = m_selected == item;
    m_items.removeAt(index);
    if (QWidget *page = item->view()) {
        removeWidget(page);
        // The page leaves the tab view's children. If no one adopts it, the item's destructor
        // deletes it once deleteLater runs.
        page->setParent(nullptr);
    }
    item->m_tabView = nullptr;
    item->setParent(nullptr);
    item->deleteLater();
    if (wasSelected) {
        m_selected = nullptr;
        setCurrentWidget(m_empty);
        // The item now at the removed position takes over, or else the new last one. Removing
        // index 2 of three selects the new index 1; removing index 0 selects the old second item.
        if (!m_items.isEmpty())
            selectTabViewItem(m_items.at(std::min(index, int(m_items.size()) - 1)));
    }
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfTabViewItems(this);
}

TabViewItem *TabView::tabViewItemAtIndex(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

int TabView::indexOfTabViewItem(const TabViewItem *item) const
{
    return int(m_items.indexOf(const_cast<TabViewItem *>(item)));
}

int TabView::indexOfTabViewItemWithIdentifier(const QVariant &identifier) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->identifier() == identifier)
            return i;
    }
    return -1;
}

void TabView::selectTabViewItem(TabViewItem *item)
{
    if (!item || item == m_selected || !m_items.contains(item))
        return;
    if (m_delegate)
        m_delegate->tabViewWillSelectTabViewItem(this, item);
    // The delegate may have removed it.
    if (!m_items.contains(item))
        return;
    m_selected = item;
    attachPage(item);
    if (m_delegate)
        m_delegate->tabViewDidSelectTabViewItem(this, item);
}

void TabView::selectTabViewItemAtIndex(int index)
{
    selectTabViewItem(tabViewItemAtIndex(index));
}

void TabView::selectTabViewItemWithIdentifier(const QVariant &identifier)
{
    selectTabViewItemAtIndex(indexOfTabViewItemWithIdentifier(identifier));
}

} // namespace platform::ui

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariant>

namespace platform::ui {

class TabView;

// One page of a TabView: an identifier the client chooses, a label, and the
// widget shown while the item is selected.
class TabViewItem : public QObject {
    Q_OBJECT
public:
    explicit TabViewItem(const QVariant &identifier = {}, QObject *parent = nullptr);
    ~TabViewItem() override;

    const QVariant &identifier() const { return m_identifier; }
    void setIdentifier(const QVariant &identifier) { m_identifier = identifier; }
    const QString &label() const { return m_label; }
    void setLabel(const QString &label) { m_label = label; }

    // The page; the item's tab view shows it. An item deletes a page that no
    // other widget has adopted when it goes.
    QWidget *view() const { return m_view; }
    void setView(QWidget *view);

    TabView *tabView() const { return m_tabView; }

private:
    friend class TabView;
    QVariant m_identifier;
    QString m_label;
    QPointer<QWidget> m_view;
    QPointer<TabView> m_tabView;
};

// What a tab view tells its delegate. Every method does nothing by default.
class TabViewDelegate {
public:
    virtual ~TabViewDelegate() = default;
    virtual void tabViewWillSelectTabViewItem(TabView *tabView, TabViewItem *item) {}
    virtual void tabViewDidSelectTabViewItem(TabView *tabView, TabViewItem *item) {}
    virtual void tabViewDidChangeNumberOfTabViewItems(TabView *tabView) {}
};

// A stack of pages with no tabs of its own drawn: the client (a tab bar, a
// view switch) selects the page to show.
class TabView : public QStackedWidget {
    Q_OBJECT
public:
    explicit TabView(QWidget *parent = nullptr);
    ~TabView() override;

    TabViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(TabViewDelegate *delegate) { m_delegate = delegate; }

    // The tab view takes the item (and shows its page). The first item added
    // to an empty tab view becomes the selected one.
    void addTabViewItem(TabViewItem *item);
    void insertTabViewItemAtIndex(TabViewItem *item, int index);
    // Takes the item out; it and its page are deleted later unless the
    // caller reparents them first. Removing the selected item selects the
    // one that takes its place, if any.
    void removeTabViewItem(TabViewItem *item);

    int numberOfTabViewItems() const { return int(m_items.size()); }
    QList<TabViewItem *> tabViewItems() const { return m_items; }
    // Null out of range.
    TabViewItem *tabViewItemAtIndex(int index) const;
    // -1 when absent.
    int indexOfTabViewItem(const TabViewItem *item) const;
    int indexOfTabViewItemWithIdentifier(const QVariant &identifier) const;
    TabViewItem *selectedTabViewItem() const { return m_selected; }

    // Selecting the selected item, a stranger or nothing tells nobody.
    void selectTabViewItem(TabViewItem *item);
    void selectTabViewItemAtIndex(int index);
    void selectTabViewItemWithIdentifier(const QVariant &identifier);

private:
    friend class TabViewItem;
    void attachPage(TabViewItem *item);
    void forgetItem(TabViewItem *item);
    QList<TabViewItem *> m_items;
    QPointer<TabViewItem> m_selected;
    TabViewDelegate *m_delegate = nullptr;
    QWidget *m_empty = nullptr;
};

} // namespace platform::ui

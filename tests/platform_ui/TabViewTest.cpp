// The page stack behind a window's tabs: items, selection and the delegate.
#include "platform/ui/TabView.h"

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

using platform::ui::TabView;
using platform::ui::TabViewItem;

namespace {

// Delegate that records each callback as a string, in the order it arrives, so a test can compare
// the whole sequence with one list. Selection calls carry the item's label; count calls carry the
// number of items at the moment of the call.
struct Heard : platform::ui::TabViewDelegate {
    QStringList calls;
    void tabViewWillSelectTabViewItem(TabView *, TabViewItem *item) override
    {
        calls.append(QStringLiteral("will:") + item->label());
    }
    void tabViewDidSelectTabViewItem(TabView *, TabViewItem *item) override
    {
        calls.append(QStringLiteral("did:") + item->label());
    }
    void tabViewDidChangeNumberOfTabViewItems(TabView *tabView) override
    {
        calls.append(QStringLiteral("count:%1").arg(tabView->numberOfTabViewItems()));
    }
};

// Builds an item whose identifier and label are the same name, with a label widget as its page.
// Because label and identifier match, a log entry such as "will:a" names the same item that
// selectTabViewItemWithIdentifier looks up.
TabViewItem *makeItem(const QString &name)
{
    auto *item = new TabViewItem(name);
    item->setLabel(name);
    item->setView(new QLabel(name));
    return item;
}

} // namespace

TEST(TabView, ItemsShowTheirPagesAndTellTheDelegate)
{
    TabView tabView;
    Heard heard;
    // The delegate is set before any item is added, so the selection made by the first add is
    // heard too.
    tabView.setDelegate(&heard);
    TabViewItem *a = makeItem(QStringLiteral("a"));
    TabViewItem *b = makeItem(QStringLiteral("b"));
    tabView.addTabViewItem(a);
    tabView.addTabViewItem(b);
    // Adding to an empty view selects that first item before its count call. Adding b sends only
    // its count call, because b is not selected.
    EXPECT_EQ(heard.calls, (QStringList{"will:a", "did:a", "count:1", "count:2"}));
    EXPECT_EQ(tabView.selectedTabViewItem(), a);
    EXPECT_EQ(tabView.currentWidget(), a->view());
    EXPECT_EQ(a->tabView(), &tabView);

    heard.calls.clear();
    // Only this call changes the selection. Reselecting b, and asking for index 7 when there are
    // two items, must send nothing, so the log holds exactly one will/did pair.
    tabView.selectTabViewItemWithIdentifier(QStringLiteral("b"));
    tabView.selectTabViewItem(b);       // already selected
    tabView.selectTabViewItemAtIndex(7); // nothing there
    EXPECT_EQ(heard.calls, (QStringList{"will:b", "did:b"}));
    EXPECT_EQ(tabView.currentWidget(), b->view());
    EXPECT_EQ(tabView.indexOfTabViewItemWithIdentifier(QStringLiteral("b")), 1);
    // Index 2 is one past the last item and yields null.
    EXPECT_EQ(tabView.tabViewItemAtIndex(2), nullptr);

    // A page set later is shown when its item is selected.
    auto *replacement = new QLabel(QStringLiteral("b2"));
    // b is selected, so replacing its view must change the shown page at once.
    b->setView(replacement);
    EXPECT_EQ(tabView.currentWidget(), replacement);
}

TEST(TabView, RemovingAndDeletingItemsLeavesNothingDangling)
{
    TabView tabView;
    Heard heard;
    tabView.setDelegate(&heard);
    TabViewItem *a = makeItem(QStringLiteral("a"));
    TabViewItem *b = makeItem(QStringLiteral("b"));
    TabViewItem *c = makeItem(QStringLiteral("c"));
    for (TabViewItem *item : {a, b, c})
        tabView.addTabViewItem(item);
    // b sits in the middle, so its removal shows which neighbour takes its place.
    tabView.selectTabViewItem(b);
    heard.calls.clear();
    // QPointer becomes null when its object is deleted. It shows that the item and its page are
    // deleted once deferred deletes run, and not before.
    QPointer<TabViewItem> removed = b;
    QPointer<QWidget> page = b->view();
    tabView.removeTabViewItem(b);
    // The one taking its place is selected.
    EXPECT_EQ(tabView.selectedTabViewItem(), c);
    EXPECT_EQ(heard.calls, (QStringList{"will:c", "did:c", "count:2"}));
    // Runs pending deleteLater calls so the deletion of b and its page shows in the two pointers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(removed);
    EXPECT_FALSE(page);
    // Deleted directly: gone from the list and no longer selected.
    delete c;
    // c was selected, and deleting it directly must drop it from the list and clear the selection.
    EXPECT_EQ(tabView.numberOfTabViewItems(), 1);
    EXPECT_EQ(tabView.selectedTabViewItem(), nullptr);
    EXPECT_EQ(tabView.tabViewItems(), QList<TabViewItem *>{a});
    tabView.selectTabViewItem(a);
    EXPECT_EQ(tabView.currentWidget(), a->view());
    // Moving an item to another tab view takes it out of the first.
    TabView other;
    // Adding a to other takes it out of tabView, and because other is empty, a becomes its
    // selected item.
    other.addTabViewItem(a);
    EXPECT_EQ(tabView.numberOfTabViewItems(), 0);
    EXPECT_EQ(other.selectedTabViewItem(), a);
}

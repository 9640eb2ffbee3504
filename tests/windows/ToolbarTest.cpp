// The document window's toolbar: its arrangement kept and checked, the
// label item's image following the size mode, the view switch following
// the selected view.

#include "tests/windows/WindowSupport.h"

#include "platform/settings/UserDefaults.h"
#include "platform/ui/ResponderChain.h"
#include "windows/QNToolbarController.h"

#include <QAbstractButton>
#include <QAction>
#include <QListWidget>
#include <QToolBar>
#include <QToolButton>

using namespace windowtest;
using platform::ui::Toolbar;

namespace {

// The settings key under which the toolbar's arrangement is kept as a map of identifiers, display
// mode and size mode. The damaged-arrangement cases write values here before a window opens, and
// the palette case reads the saved size mode back from it.
const QString Key = QStringLiteral("NSToolbar Configuration toolbar");

// Every case gets a document with one top-level item, A. The second document, other, is filled
// with B and opened only by the cases that need a second window with its own toolbar.
class ToolbarTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The document gets an item before any case opens its window on it.
        doc.ds->rootItem()->addChild(makeItem("A"));
    }
    // Opens a window on doc and shows it. Cases that need a second window call openWindow
    // themselves and show it only where its visibility matters.
    WLWindowController *open()
    {
        WLWindowController *controller = openWindow(doc);
        controller->window()->show();
        return controller;
    }
    // This controller holds the Toolbar model (identifiers, modes, customization palette).
    // toolbarController() is the widget bar built from that model, whose actions, icon size and
    // button style the cases compare against it.
    static QNToolbarController *toolbarOf(WLWindowController *controller) { return controller->qnToolbarController(); }
    // The identifiers of the actions the bar shows, spaces and separators by kind.
    static QStringList shown(WLWindowController *controller)
    {
        QStringList names;
        // Separators read as "|" and actions without an object name as "_", so two bars compare as
        // plain string lists; for example add, a separator and label give {"add", "|", "label"}.
        for (QAction *action : controller->toolbarController()->actions())
            names << (action->isSeparator() ? QStringLiteral("|") : action->objectName().isEmpty() ? QStringLiteral("_") : action->objectName());
        return names;
    }

    StandInControllers standIns;
    FakeDocument doc;
    FakeDocument other;
};

} // namespace

// A fresh window shows the controller's default identifiers, beginning view, remove, add. An
// arrangement and modes set in one window are then found in a window opened later on another
// document.
TEST_F(ToolbarTest, ANewWindowShowsTheDefaultItemsAndAnArrangementSurvivesANewWindow)
{
    WLWindowController *first = open();
    QNToolbarController *toolbar = toolbarOf(first);
    ASSERT_NE(toolbar, nullptr);
    // Nothing is stored yet, so the bar starts from the controller's default list.
    EXPECT_EQ(toolbar->toolbar()->itemIdentifiers(), toolbar->toolbarDefaultItemIdentifiers(toolbar->toolbar()));
    EXPECT_EQ(shown(first).mid(0, 3), QStringList({"view", "remove", "add"}));

    // This arrangement, with the small size and icon-only mode below, is what the second window
    // must come up with.
    toolbar->toolbar()->setItemIdentifiers({"add", "NSToolbarSeparatorItem", "label", "NSToolbarSeparatorItem"});
    toolbar->toolbar()->setSizeMode(Toolbar::SizeModeSmall);
    toolbar->toolbar()->setDisplayMode(Toolbar::IconOnly);

    // other needs an item before its window opens.
    other.ds->rootItem()->addChild(makeItem("B"));
    WLWindowController *second = openWindow(other);
    QNToolbarController *again = toolbarOf(second);
    EXPECT_EQ(again->toolbar()->itemIdentifiers(),
              QStringList({"add", "NSToolbarSeparatorItem", "label", "NSToolbarSeparatorItem"}));
    EXPECT_EQ(again->toolbar()->sizeMode(), Toolbar::SizeModeSmall);
    EXPECT_EQ(again->toolbar()->displayMode(), Toolbar::IconOnly);
    // On the widget bar the small size mode means 24-pixel icons, and icon-only display means
    // icon-only tool buttons.
    EXPECT_EQ(second->toolbarController()->iconSize(), QSize(24, 24));
    EXPECT_EQ(second->toolbarController()->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

// Toolbars with one identifier are one toolbar to the user: a change made in
// one window's bar (here through its palette) shows in every open window's.
TEST_F(ToolbarTest, ACustomizationChangesEveryOpenWindowsToolbarAtOnce)
{
    WLWindowController *first = open();
    other.ds->rootItem()->addChild(makeItem("B"));
    WLWindowController *second = openWindow(other);
    second->window()->show();
    Toolbar *mine = toolbarOf(first)->toolbar();
    Toolbar *theirs = toolbarOf(second)->toolbar();
    ASSERT_EQ(theirs->itemIdentifiers(), mine->itemIdentifiers());
    // Visibility belongs to each window, so it is noted here and must not be changed by the
    // customization below.
    const bool shownBefore = theirs->isVisible();

    // The palette is opened through the same action string a menu item would send.
    ASSERT_TRUE(first->performAction(QStringLiteral("runToolbarCustomizationPalette:"), nullptr));
    QDialog *palette = toolbarOf(first)->customizationPalette();
    ASSERT_NE(palette, nullptr);
    auto *shownList = palette->findChild<QListWidget *>(QStringLiteral("shownItems"));
    shownList->setCurrentRow(0);
    palette->findChild<QAbstractButton *>(QStringLiteral("removeButton"))->click();
    palette->findChild<QAbstractButton *>(QStringLiteral("smallSize"))->click();
    palette->findChild<QAbstractButton *>(QStringLiteral("doneButton"))->click();
    // The display mode is set on the model directly, not through the palette; it must still reach
    // the other bar.
    mine->setDisplayMode(Toolbar::IconOnly);

    EXPECT_EQ(theirs->itemIdentifiers(), mine->itemIdentifiers());
    EXPECT_EQ(theirs->itemIdentifiers().value(0), QStringLiteral("remove"));
    EXPECT_EQ(theirs->sizeMode(), Toolbar::SizeModeSmall);
    EXPECT_EQ(theirs->displayMode(), Toolbar::IconOnly);
    EXPECT_EQ(shown(second), shown(first)) << "the other bar shows the new arrangement";
    EXPECT_EQ(second->toolbarController()->iconSize(), QSize(24, 24));
    EXPECT_EQ(second->toolbarController()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(theirs->isVisible(), shownBefore) << "each window shows or hides its own bar";

    // And back from the other window.
    theirs->setItemIdentifiers({QStringLiteral("add"), QStringLiteral("label")});
    // The link works both ways: a change made in the second window's model shows at once in the
    // first.
    EXPECT_EQ(mine->itemIdentifiers(), QStringList({"add", "label"}));
    EXPECT_EQ(shown(first), shown(second));
}

TEST_F(ToolbarTest, ADamagedStoredArrangementLosesOnlyWhatIsWrong)
{
    // The fourteen identifiers the bar falls back to when nothing usable is stored; the flexible
    // space appears twice here, since spaces may repeat.
    const QStringList defaults = {"view", "remove", "add", "addChild", "indent", "outdent", "NSToolbarFlexibleSpaceItem",
                                  "editNote", "showAllDescendants", "NSToolbarSeparatorItem", "label",
                                  "NSToolbarFlexibleSpaceItem", "NSToolbarShowColorsItem", "NSToolbarShowFontsItem"};
    // stored is the raw settings value; items and the two modes are what the bar must show after
    // reading it.
    struct Case {
        const char *name;
        QVariant stored;
        QStringList items;
        int displayMode;
        int sizeMode;
    };
    // In the first case, add is kept, bogus is unknown, the second add repeats, both space items
    // stay, 42 is not a string and label is kept, giving add, space, space, label. The third case
    // stores the identifiers as a single string rather than a list, display mode 9 out of range
    // and size mode as the string "2", so everything falls back to defaults with both modes 0.
    const Case cases[] = {
        {"unknown and repeated identifiers go, spaces may repeat",
         QVariantMap{{"TB Item Identifiers",
                      QVariantList{"add", "bogus", "add", "NSToolbarSpaceItem", "NSToolbarSpaceItem", 42, "label"}},
                     {"TB Display Mode", 2},
                     {"TB Size Mode", 2}},
         {"add", "NSToolbarSpaceItem", "NSToolbarSpaceItem", "label"},
         2,
         2},
        {"nothing usable left: the defaults", QVariantMap{{"TB Item Identifiers", QVariantList{"bogus", 7}}}, defaults, 0, 0},
        {"wrong types and modes out of range are ignored",
         QVariantMap{{"TB Item Identifiers", QStringLiteral("add")}, {"TB Display Mode", 9}, {"TB Size Mode", "2"}},
         defaults,
         0,
         0},
        {"not a dictionary at all", QStringLiteral("garbage"), defaults, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each value is stored before the window opens, so the new toolbar reads it.
        platform::UserDefaults::standardUserDefaults().setObjectForKey(c.stored, Key);
        // A new document per case gives each case a new window and toolbar, not a reused one.
        FakeDocument fresh;
        fresh.ds->rootItem()->addChild(makeItem("C"));
        WLWindowController *controller = openWindow(fresh);
        Toolbar *toolbar = toolbarOf(controller)->toolbar();
        EXPECT_EQ(toolbar->itemIdentifiers(), c.items);
        EXPECT_EQ(toolbar->displayMode(), c.displayMode);
        EXPECT_EQ(toolbar->sizeMode(), c.sizeMode);
        // Each case deletes its window before the next stores a different value.
        delete controller;
    }
}

TEST_F(ToolbarTest, AnEndlessStoredArrangementIsCut)
{
    // Settings are outside input: thousands of separators must not become thousands of items.
    QVariantList endless;
    endless << "add";
    // The list holds 1 + 5000 × 3 = 15001 entries. Even with every repeated add dropped, 5000
    // separators would remain, so only a cap keeps the bar to 100 items or fewer.
    for (int i = 0; i < 5000; ++i)
        endless << "NSToolbarSeparatorItem" << "add" << "label";
    platform::UserDefaults::standardUserDefaults().setObjectForKey(QVariantMap{{"TB Item Identifiers", endless}}, Key);
    WLWindowController *controller = open();
    const QStringList items = toolbarOf(controller)->toolbar()->itemIdentifiers();
    EXPECT_LE(items.size(), 100);
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items.mid(0, 3), QStringList({"add", "NSToolbarSeparatorItem", "label"}));
    EXPECT_EQ(items.count("add"), 1) << "repeats of an item that may not repeat go";
    // The cap holds for the widget bar's actions too, not only for the model's identifier list.
    EXPECT_LE(controller->toolbarController()->actions().size(), 100);
}

TEST_F(ToolbarTest, TheLabelImageFollowsTheSizeModeAndListensOnce)
{
    WLWindowController *controller = open();
    QNToolbarController *toolbar = toolbarOf(controller);
    auto *label = dynamic_cast<QNPulldownToolbarItem *>(toolbar->itemWithIdentifier(QStringLiteral("label")));
    ASSERT_NE(label, nullptr);
    auto *button = qobject_cast<QToolButton *>(label->view());
    ASSERT_NE(button, nullptr);
    // At the regular size the label's button is 32 × 32.
    EXPECT_EQ(button->size(), QSize(32, 32));

    // Customizing puts the item into the toolbar again and again.
    for (int i = 0; i < 3; ++i)
        toolbar->toolbar()->setItemIdentifiers({"label", "add"});
    // Three imports of the item into the same toolbar must leave it observing that toolbar once; a
    // second observer would hear each size change twice.
    EXPECT_EQ(label->observedToolbarCount(), 1);

    // The item hears the size change, records it, and resizes both its button and its icon to 24.
    toolbar->toolbar()->setSizeMode(Toolbar::SizeModeSmall);
    EXPECT_EQ(label->lastSizeMode(), Toolbar::SizeModeSmall);
    EXPECT_EQ(button->size(), QSize(24, 24));
    EXPECT_EQ(button->iconSize(), QSize(24, 24));
    toolbar->toolbar()->setSizeMode(Toolbar::SizeModeRegular);
    EXPECT_EQ(button->size(), QSize(32, 32));

    // Another kind of toolbar changes size without telling: caught at validation.
    Toolbar plain(QStringLiteral("plain"), controller->toolbarController());
    // A toolbar of another kind, here with the identifier plain, is not observed on import; per
    // the comment above, its size changes are caught at validation instead.
    label->willImportToToolbar(&plain);
    EXPECT_EQ(label->observedToolbarCount(), 1) << "only our own toolbars announce";
}

TEST_F(ToolbarTest, TheViewSwitchFollowsTheSelectedViewAndSwitchesIt)
{
    WLWindowController *controller = open();
    QNToolbarController *toolbar = toolbarOf(controller);
    controller->showTreeViewWithUndo(false);
    EXPECT_EQ(toolbar->selectedSegment(), 1);
    // Collects the tags of every checked entry in the view menu, so the single view that is on
    // reads as a one-element list.
    auto checkedTags = [&] {
        QList<int> tags;
        for (QAction *entry : toolbar->viewMenu()->actions())
            if (entry->isChecked())
                tags << platform::ui::itemTag(entry);
        return tags;
    };
    // Tag 402 is the tree view and 401 the list view; showing the tree view selects segment 1 and
    // checks 402 alone.
    EXPECT_EQ(checkedTags(), QList<int>({402}));

    auto *listSegment = toolbar->viewSegmentedControl()->findChild<QAbstractButton *>(QStringLiteral("listSegment"));
    ASSERT_NE(listSegment, nullptr);
    // Clicking a segment switches the window's view, and the segment and menu then follow the
    // view.
    listSegment->click();
    EXPECT_EQ(controller->selectedView(), 0u);
    EXPECT_EQ(toolbar->selectedSegment(), 0);
    EXPECT_EQ(checkedTags(), QList<int>({401}));

    // A view number that is neither 0 nor 1 leaves the switch as it was.
    toolbar->targetDidChangeSelectedView(QVariant(7));
    EXPECT_EQ(toolbar->selectedSegment(), 0) << "neither view: nothing changes";
}

TEST_F(ToolbarTest, ThePaletteShowsPicturesAndChangesTheArrangement)
{
    WLWindowController *controller = open();
    QNToolbarController *toolbar = toolbarOf(controller);
    ASSERT_TRUE(controller->performAction(QStringLiteral("runToolbarCustomizationPalette:"), nullptr));
    QDialog *palette = toolbar->customizationPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(controller->isToolbarCustomizationPaletteRunning());
    auto *available = palette->findChild<QListWidget *>(QStringLiteral("availableItems"));
    ASSERT_NE(available, nullptr);
    // The palette offers exactly the identifiers the controller allows.
    EXPECT_EQ(available->count(), toolbar->toolbarAllowedItemIdentifiers(toolbar->toolbar()).size());
    for (int i = 0; i < available->count(); ++i)
        EXPECT_FALSE(available->itemWidget(available->item(i))) << "a picture, never a live view";
    EXPECT_EQ(toolbar->viewSegmentedControl()->window(), controller->window()) << "the live view stays in the bar";

    // The defaults button resets the arrangement, so row 0 is view and removing it leaves remove
    // first.
    palette->findChild<QAbstractButton *>(QStringLiteral("defaultsButton"))->click();
    auto *shownList = palette->findChild<QListWidget *>(QStringLiteral("shownItems"));
    shownList->setCurrentRow(0);
    palette->findChild<QAbstractButton *>(QStringLiteral("removeButton"))->click();
    EXPECT_EQ(toolbar->toolbar()->itemIdentifiers().value(0), QStringLiteral("remove"));
    palette->findChild<QAbstractButton *>(QStringLiteral("smallSize"))->click();
    EXPECT_EQ(toolbar->toolbar()->sizeMode(), Toolbar::SizeModeSmall);
    // Done closes the palette and writes the arrangement to the settings, where the small size
    // mode is then found.
    palette->findChild<QAbstractButton *>(QStringLiteral("doneButton"))->click();
    EXPECT_FALSE(controller->isToolbarCustomizationPaletteRunning());
    const QVariantMap stored = platform::UserDefaults::standardUserDefaults().objectForKey(Key).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("TB Size Mode")).toInt(), Toolbar::SizeModeSmall);
}

namespace {

// The box of a grab's pixels that differ from its top-left corner (the
// button's own background).
QRect drawnBox(const QImage &image)
{
    // The top-left pixel is taken as the button's background. Each differing pixel is united into
    // the box; for example, differing pixels only at (3, 4) and (10, 20) give QRect(3, 4, 8, 17).
    // A uniform image gives an empty box.
    const QRgb background = image.pixel(0, 0);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST_F(ToolbarTest, TheBarDrawsItsImagesAt32OrAtTheSmallSize24)
{
    WLWindowController *controller = open();
    Toolbar *bar = toolbarOf(controller)->toolbar();
    bar->setDisplayMode(Toolbar::IconOnly);
    auto grabItem = [&](const char *identifier) {
        // Events are processed first so the size-mode change has reached the widgets before the
        // grab.
        QApplication::processEvents();
        platform::ui::ToolbarItem *item = toolbarOf(controller)->itemWithIdentifier(QString::fromLatin1(identifier));
        // An item with its own view is grabbed as that view; any other item is grabbed as the
        // widget the bar made for its action. An unknown identifier gives a null image, and the
        // ASSERT below then stops the case.
        QWidget *button = !item        ? nullptr
                          : item->view() ? item->view()
                                         : controller->toolbarController()->widgetForAction(item->qtAction());
        return button ? button->grab().toImage() : QImage();
    };
    for (const char *identifier : {"add", "indent", "label"}) {
        SCOPED_TRACE(identifier);
        bar->setSizeMode(Toolbar::SizeModeRegular);
        const QRect regular = drawnBox(grabItem(identifier));
        bar->setSizeMode(Toolbar::SizeModeSmall);
        const QRect small = drawnBox(grabItem(identifier));
        ASSERT_FALSE(regular.isEmpty());
        ASSERT_FALSE(small.isEmpty());
        EXPECT_LE(regular.width(), 32);
        EXPECT_LE(regular.height(), 32);
        EXPECT_LE(small.width(), 24);
        EXPECT_LE(small.height(), 24);
        // The larger side of each box is compared: a drawn image 32 wide at the regular size and
        // 24 at the small size gives 0.75, and the tolerance accepts 0.65 to 0.85.
        const double ratio = double(std::max(small.width(), small.height())) / std::max(regular.width(), regular.height());
        EXPECT_NEAR(ratio, 0.75, 0.1) << "the small image is the regular one at 24/32";
    }
}

TEST_F(ToolbarTest, TheViewSwitchShowsWhichSegmentIsOn)
{
    WLWindowController *controller = open();
    QWidget *control = toolbarOf(controller)->viewSegmentedControl();
    ASSERT_NE(control, nullptr);
    auto *list = control->findChild<QWidget *>(QStringLiteral("listSegment"));
    auto *tree = control->findChild<QWidget *>(QStringLiteral("treeSegment"));
    ASSERT_TRUE(list && tree);
    // A segment's background, away from its image.
    auto backdrop = [](QWidget *segment) {
        // Events are processed first so the segment repaints after the view switch. The sample is
        // taken 3 pixels in from the left at mid-height, which is background rather than the
        // segment's image.
        QApplication::processEvents();
        const QImage image = segment->grab().toImage();
        return image.pixel(3, image.height() / 2);
    };
    controller->showTreeViewWithUndo(false);
    const QRgb listOff = backdrop(list), treeOn = backdrop(tree);
    controller->showListViewWithUndo(false);
    const QRgb listOn = backdrop(list), treeOff = backdrop(tree);
    EXPECT_NE(listOn, listOff);
    EXPECT_NE(treeOn, treeOff);
    EXPECT_EQ(listOn, treeOn) << "both segments show on alike";
    EXPECT_EQ(listOff, treeOff) << "and off alike";
    // A lower grey value means darker, so the segment that is on must be drawn darker than the one
    // that is off.
    EXPECT_LT(qGray(listOn), qGray(listOff)) << "the segment that is on is pressed in";
}

/*
 * Tests PopUpButton, which turns a list of PopUpItem rows into a QMenu shown through the current
 * modal presenter. It reports the row chosen, including rows of a submenu, keeps or moves the
 * selection, and supports type-to-select. Menus never open on screen: presenter subclasses
 * override popUpMenu to inspect or drive the live menu and then return nullptr as a dismissal, or
 * ScriptedModals answers by row title. The remaining tests cover ObjectController, a key/value
 * content addressed through "selection." key paths, with observers, an optional content setter
 * that decides what a binding may store, and checked and enabled bindings to widgets.
 */
#include "platform/core/Exception.h"
#include "platform/ui/ObjectController.h"
#include "platform/ui/PopUpButton.h"
#include "tests/support/ScriptedModals.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace platform::ui;
using lovotest::ScriptedModals;

namespace {

// Defaults give an enabled, unindented row with no represented object.
PopUpItem row(const QString &title, int tag, QVariant object = {}, int indentation = 0, bool enabled = true)
{
    PopUpItem item;
    item.title = title;
    item.tag = tag;
    item.representedObject = std::move(object);
    item.indentationLevel = indentation;
    item.enabled = enabled;
    return item;
}

// Auto, separator, a disabled header over two indented rows, separator, a submenu of three.
QList<PopUpItem> encodingLikeRows()
{
    // The resulting top-level indexes are 0 Automatic, 1 separator, 2 Recent (disabled), 3 Alpha,
    // 4 Beta, 5 separator and 6 Other. The submenu repeats Alpha and Beta with objects 11 and 12,
    // while Gamma (13) exists only in the submenu.
    PopUpItem other = row(QStringLiteral("Other"), 3);
    other.hasSubmenu = true;
    other.submenu = {row(QStringLiteral("Alpha"), 4, 11), row(QStringLiteral("Beta"), 4, 12),
                     row(QStringLiteral("Gamma"), 4, 13)};
    return {row(QStringLiteral("Automatic"), 1), PopUpItem::separatorItem(2),
            row(QStringLiteral("Recent"), 5, {}, 0, false), row(QStringLiteral("Alpha"), 4, 11, 1),
            row(QStringLiteral("Beta"), 4, 12, 1), PopUpItem::separatorItem(2), other};
}

// What a menu shows, row by row: "-" for a separator, "(x)" for a disabled row, ">" before a submenu.
QStringList rendered(QMenu *menu)
{
    QStringList rows;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            rows << QStringLiteral("-");
            continue;
        }
        // A row with a submenu is marked with ">"; disabled rows are wrapped in parentheses,
        // around any indentation.
        QString text = action->text();
        if (action->menu())
            text = QStringLiteral(">") + text;
        rows << (action->isEnabled() ? text : QStringLiteral("(%1)").arg(text));
    }
    return rows;
}

} // namespace

// Looks at the live menu from inside the presenter's run, then dismisses it.
struct PeekingPresenter : ScriptedModalPresenter {
    QStringList top, sub;
    // Returning nullptr acts as a dismissal, so popUp reports no choice.
    QAction *popUpMenu(QMenu *menu, const QPoint &) override
    {
        top = rendered(menu);
        for (QAction *action : menu->actions())
            if (action->menu())
                sub = rendered(action->menu());
        return nullptr;
    }
};

TEST(PopUpButton, RendersRowsAsTheMenuShowsThem)
{
    PeekingPresenter peek;
    PopUpButton button;
    // Selecting index 3 shows Alpha's title on the button without the indentation the menu gives
    // it.
    button.setItems(encodingLikeRows(), 3);
    EXPECT_EQ(button.text(), QStringLiteral("Alpha"));
    // Validation right before showing reaches the rows shown.
    button.setMenuWillShow([&] { button.setItemEnabled(4, false); });
    bool chose = false;
    QObject::connect(&button, &PopUpButton::itemChosen, [&] { chose = true; });
    EXPECT_FALSE(button.popUp());
    EXPECT_FALSE(chose);
    // Indentation level 1 is rendered as two em spaces (U+2003) before the title.
    const QString em2 = QString(2, QChar(0x2003));
    EXPECT_EQ(peek.top, (QStringList{QStringLiteral("Automatic"), "-", QStringLiteral("(Recent)"), em2 + "Alpha",
                                     "(" + em2 + "Beta)", "-", QStringLiteral(">Other")}));
    EXPECT_EQ(peek.sub, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    EXPECT_EQ(button.indexOfSelectedItem(), 3) << "a dismissed menu keeps the selection";
}

TEST(PopUpButton, ReportsTheRowChosenInTheMenuOrItsSubmenu)
{
    struct Case {
        const char *name;
        QString title;
        int index, submenuIndex, selectedAfter;
    };
    // submenuIndex is -1 for a top-level row. Beta exists both in the menu and in the submenu, yet
    // resolves to top-level row 4 and moves the selection there. Gamma is found only in the
    // submenu of row 6, and choosing it leaves the selection at 3.
    const std::vector<Case> cases = {
        {"a row of the menu", QStringLiteral("Beta"), 4, -1, 4},
        {"the automatic row", QStringLiteral("Automatic"), 0, -1, 0},
        {"a row found only in the submenu", QStringLiteral("Gamma"), 6, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModals modals;
        PopUpButton button;
        button.setItems(encodingLikeRows(), 3);
        std::vector<std::pair<int, int>> chosen;
        int submenuOpened = -1;
        button.setItemChosen([&](int index, int sub) { chosen.emplace_back(index, sub); });
        button.setSubmenuWillOpen([&](int index) { submenuOpened = index; });
        modals.answerMenu(c.title);
        EXPECT_TRUE(button.popUp());
        EXPECT_EQ(chosen, (std::vector<std::pair<int, int>>{{c.index, c.submenuIndex}}));
        EXPECT_EQ(button.indexOfSelectedItem(), c.selectedAfter);
        // The submenu-opened callback fires, with the parent row 6, only when the choice goes
        // through the submenu.
        EXPECT_EQ(submenuOpened, c.submenuIndex >= 0 ? 6 : -1);
        // No menu is kept open once popUp returns.
        EXPECT_EQ(button.openMenu(), nullptr);
    }
}

TEST(PopUpButton, SubmenuValidatedWhenItOpensAndDisabledRowsCannotBeChosen)
{
    ScriptedModalPresenter modals;
    std::vector<QString> failures;
    // Choosing a disabled row is reported to this handler and popUp returns false, without calling
    // itemChosen.
    modals.setFailureHandler([&](const QString &message) { failures.push_back(message); });
    PopUpButton button;
    button.setItems(encodingLikeRows(), 3);
    // The owner's validation re-renders all rows while the submenu opens.
    button.setSubmenuWillOpen([&](int index) {
        QList<PopUpItem> rows = button.items();
        rows[index].submenu[2].enabled = false;
        button.setItems(rows, button.indexOfSelectedItem());
    });
    int chosen = 0;
    button.setItemChosen([&](int, int) { ++chosen; });
    modals.answerMenu(QStringLiteral("Gamma"));
    EXPECT_FALSE(button.popUp());
    EXPECT_EQ(chosen, 0);
    EXPECT_FALSE(button.items()[6].submenu[2].enabled);
    EXPECT_EQ(failures.size(), 1u);
    // A disabled header is not chosen either.
    failures.clear();
    modals.answerMenu(QStringLiteral("Recent"));
    EXPECT_FALSE(button.popUp());
    EXPECT_EQ(failures.size(), 1u);
}

TEST(PopUpButton, ShowsTheSelectedTitleAndAnArrow)
{
    PopUpButton button;
    button.setItems(encodingLikeRows(), 4);
    EXPECT_EQ(button.titleOfSelectedItem(), QStringLiteral("Beta"));
    // An index out of range clears the selection, giving -1 and an empty button title.
    button.selectItemAtIndex(99);
    EXPECT_EQ(button.indexOfSelectedItem(), -1);
    EXPECT_EQ(button.text(), QString());
    // Object 12 resolves to Beta's top-level row 4, tag 3 to Other at 6, and object 13 to -1
    // because Gamma exists only in the submenu.
    button.setItems(encodingLikeRows(), button.indexOfItemWithRepresentedObject(12));
    EXPECT_EQ(button.indexOfSelectedItem(), 4);
    EXPECT_EQ(button.indexOfItemWithTag(3), 6);
    EXPECT_EQ(button.indexOfItemWithRepresentedObject(13), -1) << "submenu rows are not rows of the menu";

    // The widest title fits beside the arrow, and the arrow is drawn at the right edge.
    button.resize(button.sizeHint());
    // The size hint leaves at least 18 pixels beyond the widest title. The arrow is looked for
    // between 18 and 4 pixels from the right edge as any pixel darker than mid-grey on a white
    // fill.
    EXPECT_GE(button.width(), button.fontMetrics().horizontalAdvance(QStringLiteral("Automatic")) + 18);
    QImage picture(button.size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    button.render(&picture);
    bool arrowDrawn = false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = picture.width() - 18; x < picture.width() - 4; ++x)
            arrowDrawn |= qGray(picture.pixel(x, y)) < 128;
    EXPECT_TRUE(arrowDrawn) << "no dark arrow pixels at the right edge";
}

TEST(ObjectController, SelectionKeyPathsGetSetAndObserve)
{
    ObjectController controller;
    controller.setContent({{QStringLiteral("a"), true}, {QStringLiteral("b"), 1}});
    std::vector<std::pair<QString, QVariant>> heard;
    // The handle keeps the observer registered until it is reset; the callback gets the full key
    // path and the new value.
    auto handle = controller.observe(QStringLiteral("selection.a"),
                                     [&](const QString &path, const QVariant &value) { heard.emplace_back(path, value); });
    EXPECT_EQ(controller.valueForKeyPath(QStringLiteral("selection.b")), QVariant(1));
    controller.setValueForKeyPath(false, QStringLiteral("selection.a"));
    controller.setValueForKeyPath(false, QStringLiteral("selection.a")); // no change: not told
    controller.setValueForKeyPath(5, QStringLiteral("selection.b"));    // another key
    controller.setContent({{QStringLiteral("b"), 5}});                  // a removed: told with nothing
    // Only two changes to "a" are heard: the set to false, then an invalid QVariant when the
    // content no longer has "a".
    EXPECT_EQ(heard, (std::vector<std::pair<QString, QVariant>>{{QStringLiteral("selection.a"), false},
                                                                  {QStringLiteral("selection.a"), QVariant()}}));
    handle.reset();
    controller.setValueForKey(true, QStringLiteral("a"));
    EXPECT_EQ(heard.size(), 2u);

    // Paths without the "selection." prefix, with an empty key after it, or empty altogether are
    // rejected by all three entry points with platform::Exception.
    for (const char *bad : {"a", "values.a", "selection.", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(controller.valueForKeyPath(QString::fromLatin1(bad)), platform::Exception);
        EXPECT_THROW(controller.setValueForKeyPath(1, QString::fromLatin1(bad)), platform::Exception);
        EXPECT_THROW(controller.addObserver(QString::fromLatin1(bad), {}), platform::Exception);
    }
}

TEST(ObjectController, ContentSetterDecidesWhatIsStored)
{
    ObjectController controller;
    controller.setContent({{QStringLiteral("flag"), false}, {QStringLiteral("locked"), true}});
    std::vector<QString> setterCalls;
    // Writes coming from bindings go to this setter with the bare key instead of straight into the
    // content. Storing is up to the setter, and setValueForKey called here does not come back
    // through it, so setterCalls stays at two.
    controller.setContentSetter([&](const QVariant &value, const QString &key) {
        setterCalls.push_back(key);
        if (key != QLatin1String("locked"))
            controller.setValueForKey(value, key);
    });
    QCheckBox flag, locked;
    controller.bindChecked(&flag, QStringLiteral("selection.flag"));
    controller.bindChecked(&locked, QStringLiteral("selection.locked"));
    EXPECT_FALSE(flag.isChecked());
    EXPECT_TRUE(locked.isChecked());
    flag.click();
    locked.click(); // refused by the content: the box shows what it holds
    EXPECT_EQ(controller.valueForKey(QStringLiteral("flag")), QVariant(true));
    EXPECT_EQ(controller.valueForKey(QStringLiteral("locked")), QVariant(true));
    // After the refused write the box is set back to the stored true.
    EXPECT_TRUE(locked.isChecked());
    EXPECT_EQ(setterCalls, (std::vector<QString>{QStringLiteral("flag"), QStringLiteral("locked")}));
    // A change made by the content's owner shows in the box without coming back as a set.
    controller.setValueForKey(false, QStringLiteral("flag"));
    EXPECT_FALSE(flag.isChecked());
    EXPECT_EQ(setterCalls.size(), 2u);
}

TEST(ObjectController, EnabledBindingsFollowTheirKeyAndEndWithTheWidget)
{
    ObjectController controller;
    controller.setContent({{QStringLiteral("on"), false}});
    QCheckBox kept;
    auto gone = std::make_unique<QCheckBox>();
    controller.bindEnabled(&kept, QStringLiteral("selection.on"));
    controller.bindEnabled(gone.get(), QStringLiteral("selection.on"));
    EXPECT_FALSE(kept.isEnabled());
    // Destroying a bound widget drops its binding, so the later change must not reach the deleted
    // box.
    gone.reset();
    controller.setValueForKey(true, QStringLiteral("on"));
    EXPECT_TRUE(kept.isEnabled());
    controller.unbind(&kept);
    controller.setValueForKey(false, QStringLiteral("on"));
    EXPECT_TRUE(kept.isEnabled()) << "unbound widgets no longer follow";

    // A handle outliving its controller does nothing when it goes.
    ObjectController::ObserverHandle handle;
    {
        ObjectController shortLived;
        handle = shortLived.observe(QStringLiteral("selection.x"), [](const QString &, const QVariant &) {});
    }
    handle.reset();
}

// Typing while the menu is up moves to the first enabled row starting with the text typed.
TEST(PopUpButton, TypingSelectsTheRowStartingWithTheText)
{
    struct Typing : ScriptedModalPresenter {
        QString typed;
        QString active;
        QAction *popUpMenu(QMenu *menu, const QPoint &) override
        {
            for (QChar c : typed) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(menu, &press);
            }
            active = menu->activeAction() ? menu->activeAction()->text().trimmed() : QString();
            return nullptr;
        }
    };
    // When the accumulated text matches no row, the last character alone starts a new search, and
    // if that fails too the previous match stays: "ab" falls back to "b" and lands on Beta, while
    // "alz" falls back to "z", finds nothing and keeps Alpha.
    const struct {
        const char *typed;
        const char *active;
    } cases[] = {
        {"b", "Beta"},      // past the disabled header and the indented rows' spaces
        {"al", "Alpha"},
        {"alz", "Alpha"},   // no row starts with it: the last match stays
        {"r", ""},          // the header is disabled
        {"o", "Other"},
        {"ab", "Beta"},     // no row starts with "ab": a new search from "b"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Typing typing;
        typing.typed = QString::fromLatin1(c.typed);
        PopUpButton button;
        button.setItems(encodingLikeRows(), 0);
        button.popUp();
        EXPECT_EQ(typing.active, QString::fromLatin1(c.active));
    }
}

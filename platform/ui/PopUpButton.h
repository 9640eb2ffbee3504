#pragma once

#include <QList>
#include <QPushButton>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>

class QAction;
class QMenu;

namespace platform::ui {

// One row of a pop-up button's menu or of a submenu.
struct PopUpItem {
    QString title;
    int tag = 0;
    bool enabled = true;
    int indentationLevel = 0;
    bool separator = false;
    QVariant representedObject;
    // Rows of the submenu this row opens; a row with a submenu is never chosen itself.
    QList<PopUpItem> submenu;
    bool hasSubmenu = false;

    static PopUpItem separatorItem(int tag = 0)
    {
        PopUpItem item;
        item.tag = tag;
        item.separator = true;
        return item;
    }
    bool operator==(const PopUpItem &) const = default;
};

// A button that shows its selected row's title and, when pressed, pops up a
// menu of its rows (headers, indented rows, separators, a submenu) through the
// current modal presenter. Unlike a combo box its rows may be disabled headers
// and may open submenus. The owner keeps the model: it renders rows here with
// setItems and hears the row chosen.
class PopUpButton : public QPushButton {
    Q_OBJECT
public:
    explicit PopUpButton(QWidget *parent = nullptr);
    ~PopUpButton() override;

    // Renders rows with one selected (-1: none). While the menu is open only
    // the enabled states of rows already shown follow.
    void setItems(const QList<PopUpItem> &items, int selectedIndex);
    const QList<PopUpItem> &items() const { return m_items; }
    int numberOfItems() const { return int(m_items.size()); }
    const PopUpItem *itemAtIndex(int index) const;

    int indexOfSelectedItem() const { return m_selectedIndex; }
    const PopUpItem *selectedItem() const { return itemAtIndex(m_selectedIndex); }
    QString titleOfSelectedItem() const;
    void selectItemAtIndex(int index);
    int indexOfItemWithTag(int tag) const;
    int indexOfItemWithRepresentedObject(const QVariant &object) const;

    void setItemEnabled(int index, bool enabled);
    void setSubmenuItemEnabled(int index, int submenuIndex, bool enabled);

    // Told right before the menu shows (validate the rows there).
    void setMenuWillShow(std::function<void()> handler) { m_menuWillShow = std::move(handler); }
    // Told when the submenu of the row at index opens.
    void setSubmenuWillOpen(std::function<void(int index)> handler) { m_submenuWillOpen = std::move(handler); }
    // Told the row chosen: its index, and the index in its submenu (-1 for a row of the menu itself).
    // A row of the menu is selected before this is told.
    void setItemChosen(std::function<void(int index, int submenuIndex)> handler) { m_itemChosen = std::move(handler); }

    // Pops the menu up as a press does; answers whether a row was chosen.
    bool popUp();
    // The menu while it is up (nullptr otherwise).
    QMenu *openMenu() const { return m_openMenu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void itemChosen(int index, int submenuIndex);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Typing while the menu is up moves to the first enabled row whose title starts with what was typed.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addRows(QMenu *menu, const QList<PopUpItem> &rows, int parentIndex);
    void syncEnabledStates();
    void refreshTitle();

    QList<PopUpItem> m_items;
    int m_selectedIndex = -1;
    QMenu *m_openMenu = nullptr;
    // What each shown action stands for: (row, submenu row or -1).
    std::map<QAction *, std::pair<int, int>> m_actions;
    QString m_typed;
    std::function<void()> m_menuWillShow;
    std::function<void(int)> m_submenuWillOpen;
    std::function<void(int, int)> m_itemChosen;
};

} // namespace platform::ui

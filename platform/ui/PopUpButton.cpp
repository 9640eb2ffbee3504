/*
 * Keeps a list of rows and a selected index, shows the selected row's title on the button, and on
 * a click builds a fresh QMenu from the rows, hands it to ModalPresenter and reports the row
 * chosen. addRows fills the menu recursively and records in m_actions which (row, submenu row)
 * pair each action stands for; popUp reads that map back once the menu is closed and then clears
 * it. While the menu is up, m_openMenu is set, so enabled-state changes reach the live actions
 * through syncEnabledStates. The event filter adds type-to-select over the menu's rows, collecting
 * keys in m_typed.
 */
#include "platform/ui/PopUpButton.h"

#include "platform/ui/ModalPresenter.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace platform::ui {

namespace {

// Width kept free at the right edge for the drop-down arrow; both size hints add it, and
// paintEvent draws the arrow in it.
constexpr int ArrowWidth = 18;

// Menus have no indentation of their own: em spaces stand in for it.
QString indentedTitle(const PopUpItem &item)
{
    // Example: indentation level 2 gives four em spaces before the title; a negative level is
    // treated as 0.
    return QString(qMax(0, item.indentationLevel) * 2, QChar(0x2003)) + item.title;
}

} // namespace

PopUpButton::PopUpButton(QWidget *parent) : QPushButton(parent)
{
    setObjectName(QStringLiteral("popUpButton"));
    // Never a dialog's default: Return after a choice from the menu presses the
    // dialog's own default button, not this one again.
    setAutoDefault(false);
    // The bool that popUp answers is dropped here: the chosen row reaches the owner through the
    // handler and the signal.
    connect(this, &QPushButton::clicked, this, [this] { popUp(); });
}

PopUpButton::~PopUpButton() = default;

const PopUpItem *PopUpButton::itemAtIndex(int index) const
{
    // Any index out of range, -1 included, gives nullptr; callers read that as "no row".
    return index >= 0 && index < m_items.size() ? &m_items[index] : nullptr;
}

QString PopUpButton::titleOfSelectedItem() const
{
    const PopUpItem *item = selectedItem();
    return item ? item->title : QString();
}

void PopUpButton::setItems(const QList<PopUpItem> &items, int selectedIndex)
{
    m_items = items;
    // An index that does not fit the new rows becomes -1, so m_selectedIndex never points past
    // m_items.
    m_selectedIndex = itemAtIndex(selectedIndex) ? selectedIndex : -1;
    // With the menu open, only the enabled flags of actions already built follow; rows added or
    // removed appear at the next popUp.
    if (m_openMenu)
        syncEnabledStates();
    // The title is refreshed even when the index is unchanged, because the selected row's title
    // may have changed.
    refreshTitle();
}

void PopUpButton::selectItemAtIndex(int index)
{
    m_selectedIndex = itemAtIndex(index) ? index : -1;
    refreshTitle();
}

int PopUpButton::indexOfItemWithTag(int tag) const
{
    // With duplicate tags the first row wins; -1 when no row has the tag.
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].tag == tag)
            return i;
    return -1;
}

int PopUpButton::indexOfItemWithRepresentedObject(const QVariant &object) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (!m_items[i].separator && m_items[i].representedObject.isValid() && m_items[i].representedObject == object)
            return i;
    return -1;
}

void PopUpButton::setItemEnabled(int index, bool enabled)
{
    // An out-of-range index is ignored silently.
    if (index < 0 || index >= m_items.size())
        return;
    m_items[index].enabled = enabled;
    if (m_openMenu)
        syncEnabledStates();
}

void PopUpButton::setSubmenuItemEnabled(int index, int submenuIndex, bool enabled)
{
    if (index < 0 || index >= m_items.size() || submenuIndex < 0 || submenuIndex >= m_items[index].submenu.size())
        return;
    m_items[index].submenu[submenuIndex].enabled = enabled;
    if (m_openMenu)
        syncEnabledStates();
}

void PopUpButton::refreshTitle()
{
    setText(titleOfSelectedItem());
    // The base size hint depends on the text, so the layout is asked to measure again.
    updateGeometry();
    update();
}

void PopUpButton::addRows(QMenu *menu, const QList<PopUpItem> &rows, int parentIndex)
{
    for (int i = 0; i < rows.size(); ++i) {
        const PopUpItem &row = rows[i];
        if (row.separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = nullptr;
        // A row opens a submenu when it is flagged or has submenu rows; either one is enough.
        if (row.hasSubmenu || !row.submenu.isEmpty()) {
            QMenu *sub = menu->addMenu(indentedTitle(row));
            sub->setTitle(indentedTitle(row));
            sub->setObjectName(QStringLiteral("submenu"));
            action = sub->menuAction();
            // Passing i as parentIndex makes each submenu row record as (i, j) rather than as a
            // row of its own.
            addRows(sub, row.submenu, i);
            // Filtering the submenu too gives type-to-select inside it.
            sub->installEventFilter(this);
            connect(sub, &QMenu::aboutToShow, this, [this, i] {
                // The typed prefix starts fresh in each submenu, and the handler is told the
                // top-level row i.
                m_typed.clear();
                if (m_submenuWillOpen)
                    m_submenuWillOpen(i);
            });
        } else {
            action = menu->addAction(indentedTitle(row));
        }
        action->setEnabled(row.enabled);
        // Only a top-level row can carry the check mark of the selection, because submenu rows
        // always have parentIndex >= 0.
        if (parentIndex < 0 && i == m_selectedIndex) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // Example: the second row in the submenu of row 3 maps to (3, 1); row 3 itself maps to (3,
        // -1).
        m_actions[action] = parentIndex < 0 ? std::pair(i, -1) : std::pair(parentIndex, i);
    }
}

void PopUpButton::syncEnabledStates()
{
    for (const auto &[action, where] : m_actions) {
        // Each action is traced back to its row by index; an index that no longer fits gives null,
        // and that action is left as it is.
        const PopUpItem *row = itemAtIndex(where.first);
        if (row && where.second >= 0)
            row = where.second < row->submenu.size() ? &row->submenu[where.second] : nullptr;
        if (row)
            action->setEnabled(row->enabled);
    }
}

bool PopUpButton::popUp()
{
    // A call made while a menu is already up answers false and opens no second menu.
    if (m_openMenu)
        return false;
    // The handler runs before the menu is built, so rows it changes through setItems or
    // setItemEnabled show in this menu.
    if (m_menuWillShow)
        m_menuWillShow();
    // The menu lives on the stack and dies when popUp returns, which is why m_openMenu and
    // m_actions are cleared before any handler runs.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("popUpMenu"));
    menu.setTitle(accessibleName().isEmpty() ? objectName() : accessibleName());
    m_actions.clear();
    addRows(&menu, m_items, -1);
    m_typed.clear();
    menu.installEventFilter(this);
    // Set before the menu is presented, so changes made while it shows are synced into its
    // actions.
    m_openMenu = &menu;
    QAction *chosen = ModalPresenter::current().popUpMenu(&menu, mapToGlobal(QPoint(0, height())));
    m_openMenu = nullptr;
    std::pair<int, int> where{-1, -1};
    if (const auto it = m_actions.find(chosen); chosen && it != m_actions.end())
        where = it->second;
    m_actions.clear();
    // Nothing chosen (dismissed, or an action not in the map): no selection change, no handler, no
    // signal.
    if (where.first < 0)
        return false;
    // Only a top-level row becomes the selection; choosing a submenu row leaves the selection and
    // the title as they were.
    if (where.second < 0)
        selectItemAtIndex(where.first);
    // The handler may rebuild the rows; nothing of the menu is touched afterwards.
    if (m_itemChosen)
        m_itemChosen(where.first, where.second);
    // The handler runs first and then the signal; both get the same pair.
    emit itemChosen(where.first, where.second);
    return true;
}

bool PopUpButton::eventFilter(QObject *watched, QEvent *event)
{
    auto *menu = qobject_cast<QMenu *>(watched);
    // Only key presses on a menu are handled here; everything else takes the default path.
    if (!menu || event->type() != QEvent::KeyPress)
        return QPushButton::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    // Keys that type no printable text (arrows, Return, Escape) and Ctrl or Alt shortcuts go on to
    // the menu's own handling.
    if (text.isEmpty() || !text.at(0).isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // Finds the first enabled, visible row in menu order whose trimmed text starts with the
    // prefix, ignoring case; trimming removes the em-space indent.
    auto find = [menu](const QString &typed) -> QAction * {
        for (QAction *action : menu->actions())
            if (!action->isSeparator() && action->isEnabled() && action->isVisible()
                && action->text().trimmed().startsWith(typed, Qt::CaseInsensitive))
                return action;
        return nullptr;
    };
    // Example: with "a" typed, pressing "b" looks for "ab"; when no row starts with "ab", the
    // search starts over with "b" alone.
    QAction *found = find(m_typed + text);
    if (found) {
        m_typed += text;
    } else if ((found = find(text))) {
        m_typed = text;
    }
    if (found)
        menu->setActiveAction(found);
    // A printable key is always consumed, even when nothing matches, so the menu never acts on it
    // itself.
    return true;
}

QSize PopUpButton::sizeHint() const
{
    QSize size = QPushButton::sizeHint();
    int widest = 0;
    for (const PopUpItem &row : m_items)
        widest = qMax(widest, fontMetrics().horizontalAdvance(row.title));
    // Example: base width 90 and a widest title of 100 px give max(90, 124) + 18 = 142. Only
    // top-level titles are measured, without their indentation.
    size.setWidth(qMax(size.width(), widest + 24) + ArrowWidth);
    return size;
}

QSize PopUpButton::minimumSizeHint() const
{
    QSize size = QPushButton::minimumSizeHint();
    size.setWidth(size.width() + ArrowWidth);
    return size;
}

void PopUpButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // The arrow gets a 12 px wide strip that starts 18 px from the right edge, leaving 6 px of
    // margin.
    option.rect = QRect(width() - ArrowWidth, 0, ArrowWidth - 6, height());
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
}

} // namespace platform::ui

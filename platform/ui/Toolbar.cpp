/*
 * Connects a QToolBar to a delegate that supplies items by identifier. Toolbar keeps an ordered
 * identifier list, filtered by checkedIdentifiers, and rebuild turns it into actions. Separators,
 * spaces and standard items are created and owned here, while the delegate's items keep their own
 * QAction or view. Display mode, size mode, identifiers and visibility form a configuration stored
 * in user defaults under the autosave key. Changes are copied to other live toolbars with the same
 * identifier through synchronize and adopt.
 */
#include "platform/ui/Toolbar.h"

#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/ResponderChain.h"

#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QSizePolicy>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace platform::ui {

namespace {

// Every toolbar alive, for the ones sharing an identifier.
QList<QPointer<Toolbar>> &liveToolbars()
{
    // QPointers turn null when a toolbar dies, and the constructor prunes them.
    static QList<QPointer<Toolbar>> toolbars;
    return toolbars;
}

QIcon iconOf(const platform::Image &image, int side)
{
    if (image.isNull())
        return QIcon();
    // Draws the vector image into a transparent square of side pixels; a null image gives an empty
    // icon.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    image.drawVectorInRect(painter, QRectF(0, 0, side, side));
    painter.end();
    return QIcon(pixmap);
}

// A view item's widget: the toolbar shows the view itself.
class ViewAction final : public QWidgetAction {
public:
    ViewAction(ToolbarItem *item, QObject *parent) : QWidgetAction(parent), m_item(item), m_view(item->view()) {}

protected:
    // A QWidgetAction can be asked for a widget by more than one container, but the item has only
    // one view. The first request gets it, and later ones get nothing until it is released.
    QWidget *createWidget(QWidget *parent) override
    {
        if (!m_view || m_used)
            return nullptr;
        m_used = true;
        m_view->setParent(parent);
        return m_view;
    }
    // While the item lives, its view comes back hidden and parentless, ready for the next
    // createWidget. Otherwise the default deletion applies.
    void deleteWidget(QWidget *widget) override
    {
        // The view belongs to its item while the item lives: it is only taken out.
        if (widget == m_view && m_item) {
            widget->hide();
            widget->setParent(nullptr);
            m_used = false;
            return;
        }
        QWidgetAction::deleteWidget(widget);
    }

private:
    QPointer<ToolbarItem> m_item;
    QPointer<QWidget> m_view;
    bool m_used = false;
};

} // namespace

// ---- ToolbarItem

ToolbarItem::ToolbarItem(const QString &identifier, QObject *parent) : QObject(parent), m_identifier(identifier)
{
    // The action is the item's child and carries the identifier as its object name, as the actions
    // rebuild makes do.
    m_qtAction = new QAction(this);
    m_qtAction->setObjectName(identifier);
    connectItemToAction(m_qtAction);
}

ToolbarItem::~ToolbarItem()
{
    // A view still inside a toolbar has a parent and is left to it; only a parentless view is
    // deleted with the item.
    if (m_view && !m_view->parent())
        delete m_view;
}

void ToolbarItem::setLabel(const QString &label)
{
    m_label = label;
    m_qtAction->setText(label);
}

void ToolbarItem::setToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    m_qtAction->setToolTip(toolTip);
}

void ToolbarItem::setImage(const platform::Image &image)
{
    m_image = image;
    // Rendered at 32 pixels here; rebuild renders the image again at the current size mode's side.
    m_qtAction->setIcon(iconOf(image, 32));
}

void ToolbarItem::setTarget(Responder *target)
{
    m_target = target;
    setItemTarget(m_qtAction, target);
}

void ToolbarItem::setAction(const QString &action)
{
    m_action = action;
    setItemAction(m_qtAction, action);
}

void ToolbarItem::setTag(int tag)
{
    m_tag = tag;
    setItemTag(m_qtAction, tag);
}

void ToolbarItem::setView(QWidget *view)
{
    m_view = view;
}

void ToolbarItem::setMinSize(const QSizeF &size)
{
    m_minSize = size;
    // An invalid size is stored but not applied, and sizes reach the view only if it is already
    // set.
    if (m_view && size.isValid())
        m_view->setMinimumSize(size.toSize());
}

void ToolbarItem::setMaxSize(const QSizeF &size)
{
    m_maxSize = size;
    if (m_view && size.isValid())
        m_view->setMaximumSize(size.toSize());
}

void ToolbarItem::setMenuFormRepresentation(QAction *item)
{
    m_menuForm = item;
}

void ToolbarItem::validate()
{
    // Items with a view are never validated; for the others, validateToolbarItem decides whether
    // the action is enabled.
    if (!m_view)
        m_qtAction->setEnabled(validateToolbarItem(m_qtAction));
}

// ---- Toolbar

Toolbar::Toolbar(const QString &identifier, QToolBar *bar) : QObject(bar), m_identifier(identifier), m_bar(bar)
{
    // The toolbar is a child of its bar and is destroyed with it.
    QList<QPointer<Toolbar>> &toolbars = liveToolbars();
    toolbars.removeAll(nullptr);
    toolbars.append(this);
}

Toolbar::~Toolbar() = default;

bool Toolbar::isStandardIdentifier(const QString &identifier)
{
    static const QStringList standard{ToolbarSeparatorItemIdentifier,  ToolbarSpaceItemIdentifier,
                                      ToolbarFlexibleSpaceItemIdentifier, ToolbarShowColorsItemIdentifier,
                                      ToolbarShowFontsItemIdentifier,  ToolbarCustomizeToolbarItemIdentifier};
    return standard.contains(identifier);
}

bool Toolbar::mayRepeat(const QString &identifier)
{
    return identifier == ToolbarSeparatorItemIdentifier || identifier == ToolbarSpaceItemIdentifier
           || identifier == ToolbarFlexibleSpaceItemIdentifier;
}

void Toolbar::setDelegate(ToolbarDelegate *delegate)
{
    m_delegate = delegate;
    if (!delegate)
        return;
    // While loading, setConfigurationFromDictionary does not rebuild and save does not write back
    // what was just read; a single rebuild follows.
    m_loading = true;
    // The delegate is set first because checkedIdentifiers asks it for the allowed identifiers.
    // Stored values then override these defaults.
    m_identifiers = checkedIdentifiers(delegate->toolbarDefaultItemIdentifiers(this));
    if (m_autosaves) {
        const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(autosaveKey());
        if (stored.typeId() == QMetaType::QVariantMap)
            setConfigurationFromDictionary(stored.toMap());
    }
    m_loading = false;
    rebuild();
}

namespace {

// A stored arrangement is outside input: at most this many items are built from it.
constexpr int MaximumItems = 64;

} // namespace

QStringList Toolbar::checkedIdentifiers(const QStringList &identifiers)
{
    const QStringList allowedList = m_delegate ? m_delegate->toolbarAllowedItemIdentifiers(this) : QStringList();
    const QSet<QString> allowed(allowedList.cbegin(), allowedList.cend());
    QSet<QString> seen;
    QStringList result;
    for (const QString &identifier : identifiers) {
        // At most 64 identifiers are kept. The rest are dropped with a single note in the log and
        // the launch's notes.
        if (result.size() >= MaximumItems) {
            const QString note = QStringLiteral("The toolbar arrangement in the settings lists %1 items; the first %2 were kept.")
                                     .arg(identifiers.size())
                                     .arg(MaximumItems);
            platform::log(note);
            launchnotes::add(note);
            break;
        }
        const bool repeats = mayRepeat(identifier);
        // Separators and both kinds of space pass unchecked and may repeat. Any other identifier
        // must be allowed and is kept only once. For example, A, A, separator, separator, B with
        // only A allowed gives A, separator, separator.
        if (!repeats && (!allowed.contains(identifier) || seen.contains(identifier)))
            continue;
        if (!repeats)
            seen.insert(identifier);
        result << identifier;
    }
    return result;
}

QVariantMap Toolbar::configuration() const
{
    // TB Is Shown is stored as 1 or 0, and the reader accepts either an integer or a boolean
    // there.
    return {{QStringLiteral("TB Item Identifiers"), m_identifiers},
            {QStringLiteral("TB Display Mode"), m_displayMode},
            {QStringLiteral("TB Size Mode"), m_sizeMode},
            {QStringLiteral("TB Is Shown"), isVisible() ? 1 : 0}};
}

void Toolbar::setConfigurationFromDictionary(const QVariantMap &configuration)
{
    // Outside input: each value is taken only when it is of the right kind.
    auto integer = [&](const QString &key, int low, int high) -> std::optional<int> {
        const QVariant value = configuration.value(key);
        bool ok = false;
        const int number = value.toInt(&ok);
        // Only integer and boolean values count, so the string "2" is refused even though it
        // converts. A display mode of 5 or a size mode of 3 is out of range and refused too.
        const bool numeric = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
                             || value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong
                             || value.typeId() == QMetaType::Bool;
        if (!numeric || !ok || number < low || number > high)
            return std::nullopt;
        return number;
    };
    const QVariant list = configuration.value(QStringLiteral("TB Item Identifiers"));
    if (list.typeId() == QMetaType::QVariantList || list.typeId() == QMetaType::QStringList) {
        QStringList identifiers;
        // Entries that are not strings are dropped one by one.
        for (const QVariant &entry : list.toList())
            if (entry.typeId() == QMetaType::QString)
                identifiers << entry.toString();
        const QStringList checked = checkedIdentifiers(identifiers);
        // Nothing usable left: the defaults stay.
        if (!checked.isEmpty())
            m_identifiers = checked;
    }
    if (const auto mode = integer(QStringLiteral("TB Display Mode"), 0, 3))
        m_displayMode = *mode;
    if (const auto mode = integer(QStringLiteral("TB Size Mode"), 0, 2))
        m_sizeMode = *mode;
    if (const auto shown = integer(QStringLiteral("TB Is Shown"), 0, 1); shown && m_bar)
        m_bar->setVisible(*shown != 0);
    if (!m_loading)
        rebuild();
}

void Toolbar::save()
{
    if (m_autosaves && !m_loading)
        UserDefaults::standardUserDefaults().setObjectForKey(configuration(), autosaveKey());
}

void Toolbar::synchronize()
{
    // Walks a copy of the list, since adopt runs delegate code through rebuild. Toolbars without a
    // delegate are passed over. adopt neither saves nor synchronizes, so a change does not bounce
    // back.
    const QList<QPointer<Toolbar>> toolbars = liveToolbars();
    for (const QPointer<Toolbar> &other : toolbars)
        if (other && other != this && other->m_identifier == m_identifier && other->m_delegate)
            other->adopt(*this);
}

void Toolbar::adopt(const Toolbar &source)
{
    if (source.m_sizeMode != m_sizeMode) {
        // Observers hear of a size change before it happens, as in setSizeMode.
        NotificationCenter::defaultCenter().post(ToolbarWillChangeSizeModeNotification, this,
                                                 {{QStringLiteral("newSizeMode"), source.m_sizeMode}});
        m_sizeMode = source.m_sizeMode;
    }
    m_displayMode = source.m_displayMode;
    // The identifiers are checked again against this toolbar's own delegate, which may allow
    // fewer.
    m_identifiers = checkedIdentifiers(source.m_identifiers);
    rebuild();
}

void Toolbar::setDisplayMode(int mode)
{
    // An out-of-range or unchanged mode does nothing. A change is shown, then stored, then passed
    // on to sibling toolbars.
    if (mode < DisplayModeDefault || mode > LabelOnly || mode == m_displayMode)
        return;
    m_displayMode = mode;
    rebuild();
    save();
    synchronize();
}

void Toolbar::setSizeMode(int mode)
{
    if (mode < SizeModeDefault || mode > SizeModeSmall || mode == m_sizeMode)
        return;
    NotificationCenter::defaultCenter().post(ToolbarWillChangeSizeModeNotification, this,
                                             {{QStringLiteral("newSizeMode"), mode}});
    m_sizeMode = mode;
    rebuild();
    save();
    synchronize();
}

bool Toolbar::isVisible() const
{
    return m_bar && !m_bar->isHidden();
}

void Toolbar::setVisible(bool visible)
{
    if (!m_bar)
        return;
    m_bar->setVisible(visible);
    save();
}

void Toolbar::setItemIdentifiers(const QStringList &identifiers)
{
    m_identifiers = checkedIdentifiers(identifiers);
    rebuild();
    save();
    synchronize();
}

void Toolbar::insertItemWithItemIdentifier(const QString &identifier, int index)
{
    QStringList identifiers = m_identifiers;
    // The index clamps into the list. checkedIdentifiers keeps the first of any duplicate, so
    // inserting an identifier that is already present moves it: inserting A at 0 into B, A gives
    // A, B.
    identifiers.insert(std::clamp(index, 0, int(identifiers.size())), identifier);
    setItemIdentifiers(identifiers);
}

void Toolbar::removeItemAtIndex(int index)
{
    if (index < 0 || index >= m_identifiers.size())
        return;
    QStringList identifiers = m_identifiers;
    identifiers.removeAt(index);
    setItemIdentifiers(identifiers);
}

QList<ToolbarItem *> Toolbar::items() const
{
    QList<ToolbarItem *> result;
    for (const QString &identifier : m_identifiers)
        result << (m_delegate && !isStandardIdentifier(identifier)
                       ? m_delegate->toolbarItemForItemIdentifier(const_cast<Toolbar *>(this), identifier, false)
                       : nullptr);
    return result;
}

void Toolbar::rebuild()
{
    if (!m_bar || !m_delegate)
        return;
    for (const QPointer<QAction> &action : m_shown) {
        if (!action)
            continue;
        m_bar->removeAction(action);
        // Our own separators and spaces go; items' actions stay with their items.
        if (action->property("lovoToolbarOwned").toBool())
            delete action;
    }
    m_shown.clear();
    const int side = imageSizeForSizeMode(m_sizeMode);
    m_bar->setIconSize(QSize(side, side));
    // Text only for LabelOnly, icon only for IconOnly, and text under the icon for any other mode.
    m_bar->setToolButtonStyle(m_displayMode == IconOnly    ? Qt::ToolButtonIconOnly
                              : m_displayMode == LabelOnly ? Qt::ToolButtonTextOnly
                                                           : Qt::ToolButtonTextUnderIcon);
    // The property marks the actions this toolbar created, so the next rebuild deletes them.
    auto own = [this](QAction *action) {
        action->setProperty("lovoToolbarOwned", true);
        m_shown << action;
        return action;
    };
    for (const QString &identifier : m_identifiers) {
        if (identifier == ToolbarSeparatorItemIdentifier) {
            own(m_bar->addSeparator());
        } else if (identifier == ToolbarSpaceItemIdentifier || identifier == ToolbarFlexibleSpaceItemIdentifier) {
            auto *space = new QWidget;
            // A fixed space is 16 pixels wide; a flexible one expands to take the free width.
            if (identifier == ToolbarSpaceItemIdentifier)
                space->setFixedWidth(16);
            else
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            own(m_bar->addWidget(space));
        } else if (isStandardIdentifier(identifier)) {
            const bool colors = identifier == ToolbarShowColorsItemIdentifier;
            const bool fonts = identifier == ToolbarShowFontsItemIdentifier;
            // The other three standard items become menu items whose action strings name the panel
            // to open. The colors and fonts items are sent to the shared font manager.
            QAction *action = makeMenuItem(colors ? tr("Colors") : fonts ? tr("Fonts") : tr("Customize"),
                                           colors  ? QStringLiteral("orderFrontColorPanel:")
                                           : fonts ? QStringLiteral("orderFrontFontPanel:")
                                                   : QStringLiteral("runToolbarCustomizationPalette:"),
                                           0, m_bar);
            action->setObjectName(identifier);
            const platform::Image image = platform::Image::registeredImageNamed(identifier);
            if (!image.isNull())
                action->setIcon(iconOf(image, 32));
            if (colors || fonts)
                setItemTarget(action, &FontManager::sharedFontManager());
            m_bar->addAction(action);
            own(action);
        } else if (ToolbarItem *item = m_delegate->toolbarItemForItemIdentifier(this, identifier, true)) {
            // The item is told on every rebuild that imports it, not only the first.
            item->willImportToToolbar(this);
            if (item->view()) {
                auto *action = new ViewAction(item, m_bar);
                action->setObjectName(identifier);
                m_bar->addAction(action);
                own(action);
            } else {
                QAction *action = item->qtAction();
                // Rendered again at the current size mode's side, replacing the 32-pixel icon from
                // setImage.
                action->setIcon(iconOf(item->image(), side));
                if (m_delegate->toolbarSelectableItemIdentifiers(this).contains(identifier)) {
                    action->setCheckable(true);
                    action->setChecked(identifier == m_selected);
                    // An item's action outlives rebuilds, so the triggered connection is made once
                    // and the action is marked as having it.
                    if (!action->property("lovoToolbarSelects").toBool()) {
                        action->setProperty("lovoToolbarSelects", true);
                        connect(action, &QAction::triggered, this, [this, identifier] { setSelectedItemIdentifier(identifier); });
                    }
                }
                m_bar->addAction(action);
                // Added to m_shown without the owned mark, so the next rebuild only takes it off
                // the bar.
                m_shown << action;
            }
        }
    }
}

void Toolbar::setSelectedItemIdentifier(const QString &identifier)
{
    // The identifier is stored even when no item has it, and rebuild checks against it for items
    // shown later.
    m_selected = identifier;
    for (ToolbarItem *item : items())
        if (item && item->qtAction()->isCheckable())
            item->qtAction()->setChecked(item->itemIdentifier() == identifier);
}

void Toolbar::validateVisibleItems()
{
    if (!m_delegate)
        return;
    // Entries for standard identifiers are null and are skipped.
    for (ToolbarItem *item : items())
        if (item)
            item->validate();
}

} // namespace platform::ui

/*
 * Builds a window's outline toolbar and its customization sheet. registerImages draws each toolbar
 * picture once into the shared image registry. The controller's constructor then creates the
 * items, keeps them by identifier, and answers the toolbar's delegate questions from that map.
 * Plain items send a named action to the window controller. The label item is a pop-up button over
 * the target's label menu, and the view item is a two-segment control whose checked segment
 * follows the target's selected-view notification. The palette shows allowed and shown identifiers
 * as pictures and edits the toolbar's identifier list directly.
 */
#include "windows/QNToolbarController.h"

#include "model/WLUIString.h"
#include "platform/ui/ResponderChain.h"
#include "windows/WLWindowController.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/ui/Sheets.h"

using platform::Image;

namespace {

// Every registered picture is drawn on this 32-by-32 canvas, so all coordinates below lie between
// 0 and 32.
const QSizeF ImageSize(32, 32);

// Wraps a drawing in the shared style, a dark grey, round-capped, 2.2-wide pen with no fill, so
// the pictures in registerImages give only their lines; draw is moved into the closure, which
// outlives this call.
Image drawn(std::function<void(QPainter &)> draw)
{
    return Image::imageWithDrawing(ImageSize, [draw = std::move(draw)](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(60, 60, 60), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        draw(p);
    });
}

// Rows of an outline: three lines, the ones from `indented` on shifted right.
void rows(QPainter &p, int indented, double shift)
{
    // Lines lie at y 9, 16 and 23 and end at x 28; they start at x 10, or 10 + shift from row
    // indented on. With indented 1 and shift 0, as both callers pass, all three start at 10.
    for (int i = 0; i < 3; ++i) {
        const double x = i >= indented ? 10 + shift : 10;
        p.drawLine(QPointF(x, 9 + i * 7), QPointF(28, 9 + i * 7));
    }
}

void arrow(QPainter &p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    // Barbs point back along the shaft: from (3,16) to (9,16) gives dir -1, so the barbs run from
    // the tip to (5,12) and (5,20); only the horizontal direction decides which way they go.
    const double dir = to.x() > from.x() ? -1 : 1;
    p.drawLine(to, to + QPointF(dir * 4, -4));
    p.drawLine(to, to + QPointF(dir * 4, 4));
}

void plus(QPainter &p, QPointF c, double r)
{
    // A cross centred on c whose arms reach r each way, so plus(p, {16,16}, 6) spans 10 to 22 on
    // both axes.
    p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
    p.drawLine(c - QPointF(0, r), c + QPointF(0, r));
}

Image labelImage()
{
    // Unlike drawn, this uses its own thinner 1.6 pen and an orange fill: a tag pointing right
    // with a white hole at (19,16).
    return Image::imageWithDrawing(ImageSize, [](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tag;
        tag.moveTo(5, 9);
        tag.lineTo(19, 9);
        tag.lineTo(27, 16);
        tag.lineTo(19, 23);
        tag.lineTo(5, 23);
        tag.closeSubpath();
        p.setPen(QPen(QColor(60, 60, 60), 1.6));
        p.setBrush(QColor(240, 160, 60));
        p.drawPath(tag);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(19, 16), 2, 2);
    });
}

} // namespace

void QNToolbarController::registerImages()
{
    // The registry is shared by the whole process, so this guard makes the body run once however
    // many controllers are built.
    static bool done = false;
    if (done)
        return;
    done = true;
    const std::pair<const char *, std::function<void(QPainter &)>> images[] = {
        {"indent", [](QPainter &p) { rows(p, 1, 0); arrow(p, {3, 16}, {9, 16}); }},
        {"outdent", [](QPainter &p) { rows(p, 1, 0); arrow(p, {9, 16}, {3, 16}); }},
        {"addItem", [](QPainter &p) { p.drawRoundedRect(QRectF(5, 5, 22, 22), 4, 4); plus(p, {16, 16}, 6); }},
        {"removeItem", [](QPainter &p) { p.drawRoundedRect(QRectF(5, 5, 22, 22), 4, 4); p.drawLine(10, 16, 22, 16); }},
        {"addChild", [](QPainter &p) { p.drawLine(5, 8, 20, 8); p.drawLine(8, 8, 8, 22); p.drawLine(8, 22, 13, 22); plus(p, {21, 22}, 5); }},
        {"showAllDescendants", [](QPainter &p) { p.drawLine(5, 7, 18, 7); p.drawLine(8, 7, 8, 25); p.drawLine(8, 16, 24, 16); p.drawLine(8, 25, 24, 25); }},
        {"editNote", [](QPainter &p) { p.drawRect(QRectF(6, 5, 18, 22)); p.drawLine(10, 11, 20, 11); p.drawLine(10, 16, 20, 16); p.drawLine(10, 21, 16, 21); }},
        {"treeViewSegmentTemplate", [](QPainter &p) { p.drawRect(QRectF(4, 8, 24, 16)); p.drawLine(12, 8, 12, 24); p.drawLine(20, 8, 20, 24); }},
        {"listViewSegmentTemplate", [](QPainter &p) { for (int i = 0; i < 4; ++i) p.drawLine(6, 9 + i * 5, 26, 9 + i * 5); }},
        {"NSToolbarShowFontsItem", [](QPainter &p) { QFont f = p.font(); f.setPixelSize(22); f.setBold(true); p.setFont(f); p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("A")); }},
        {"NSToolbarShowColorsItem", [](QPainter &p) {
             // drawPie takes angles in sixteenths of a degree: slice i starts at i × 960 (i × 60°)
             // and spans 960, so the six slices fill the circle.
             const QColor colors[] = {Qt::red, QColor(255, 160, 0), Qt::yellow, Qt::green, Qt::blue, QColor(150, 0, 200)};
             p.setPen(Qt::NoPen);
             for (int i = 0; i < 6; ++i) {
                 p.setBrush(colors[i]);
                 p.drawPie(QRectF(4, 4, 24, 24), i * 60 * 16, 60 * 16);
             }
         }},
        {"NSToolbarCustomizeToolbarItem", [](QPainter &p) { p.drawEllipse(QPointF(16, 16), 7, 7); for (int i = 0; i < 8; ++i) { p.save(); p.translate(16, 16); p.rotate(i * 45); p.drawLine(0, 8, 0, 12); p.restore(); } }},
    };
    for (const auto &[name, draw] : images) {
        // paint copies the function out of the local array, which is destroyed when this returns,
        // so each registered closure owns its drawing; a structured binding cannot be captured
        // directly before C++20.
        auto paint = draw;
        Image::registerImageNamed(QString::fromLatin1(name), [paint] { return drawn(paint); });
    }
    // Both size names give the same picture; the pull-down item draws whichever one it is given
    // into a square of the toolbar's side.
    Image::registerImageNamed(QStringLiteral("labelToolbarRegularSize"), [] { return labelImage(); });
    Image::registerImageNamed(QStringLiteral("labelToolbarSmallSize"), [] { return labelImage(); });
}

// ---- QNPopUpButton

QNPopUpButton::QNPopUpButton(QWidget *parent) : QToolButton(parent)
{
    // InstantPopup opens the menu on press; the fixed 32-by-32 size is later replaced by
    // setSizeForMode with the toolbar's side.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    // The image alone: no title, no arrow.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    setFixedSize(32, 32);
}

// ---- QNPulldownToolbarItem

QNPulldownToolbarItem::QNPulldownToolbarItem(const QString &identifier, QObject *parent)
    : platform::ui::ToolbarItem(identifier, parent)
{
}

QNPulldownToolbarItem::~QNPulldownToolbarItem()
{
    // Drops the size-mode observations first, since their callbacks capture this and must not
    // reach a half-destroyed item.
    m_observed.clear();
}

void QNPulldownToolbarItem::setRegularImage(const Image &image)
{
    m_regularImage = image;
    updateImage();
}

void QNPulldownToolbarItem::setSmallImage(const Image &image)
{
    m_smallImage = image;
    updateImage();
}

void QNPulldownToolbarItem::setSizeForMode(int mode)
{
    // Only a QToolButton view is resized and redrawn; with any other view, or none, the call does
    // nothing.
    auto *button = qobject_cast<QToolButton *>(view());
    if (!button)
        return;
    const bool small = mode == platform::ui::Toolbar::SizeModeSmall;
    // The size mode decides both which of the two images is used and the square side that the
    // button, the icon and the pixmap take.
    const int side = platform::ui::Toolbar::imageSizeForSizeMode(mode);
    const Image &image = small ? m_smallImage : m_regularImage;
    button->setFixedSize(side, side);
    button->setIconSize(QSize(side, side));
    // The pixmap starts transparent and stays blank when the image is null, so the button keeps
    // its size and shows no stale picture.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter painter(&pixmap);
        image.drawVectorInRect(painter, QRectF(0, 0, side, side));
    }
    button->setIcon(QIcon(pixmap));
}

void QNPulldownToolbarItem::willImportToToolbar(platform::ui::Toolbar *toolbar)
{
    // Only QNToolbar hosts are tracked; for other toolbars m_toolbar keeps its old value and
    // nothing is redrawn.
    if (!qobject_cast<QNToolbar *>(toolbar))
        return;
    m_toolbar = toolbar;
    // Inserted again and again (customizing), it still listens once.
    if (!m_observedToolbars.contains(toolbar)) {
        m_observedToolbars.insert(toolbar);
        auto &center = platform::NotificationCenter::defaultCenter();
        // The notification comes before the change, so the new mode is read from its userInfo
        // rather than from toolbar->sizeMode().
        m_observed.emplace_back(center, center.addObserver(platform::ui::ToolbarWillChangeSizeModeNotification, toolbar,
                                                           [this](const platform::Notification &n) {
                                                               m_lastSizeMode = n.userInfo.value(QStringLiteral("newSizeMode")).toInt();
                                                               updateImage();
                                                           }));
    }
    // Records the mode the toolbar has now, so validate can later tell whether it changed without
    // a notification.
    m_lastSizeMode = toolbar->sizeMode();
    updateImage();
}

void QNPulldownToolbarItem::validate()
{
    // A size change that was not announced is caught here.
    if (m_toolbar && m_toolbar->sizeMode() != m_lastSizeMode) {
        m_lastSizeMode = m_toolbar->sizeMode();
        updateImage();
    }
}

// ---- QNToolbarController

QNToolbarController::QNToolbarController(QToolBar *bar, WLWindowController *target) : m_target(target)
{
    // Images must be registered before addToolbarItem and the label and view builders look them up
    // by name.
    registerImages();
    auto &center = platform::NotificationCenter::defaultCenter();
    // Follows the target's selected view so the segments and the view menu stay checked on the
    // current one; the destructor resets this handle first.
    m_viewObserver = platform::ObserverHandle(
        center, center.addObserver(WLWindowControllerDidChangeSelectedViewNotification, target,
                                   [this](const platform::Notification &n) {
                                       targetDidChangeSelectedView(n.userInfo.value(QStringLiteral("WLWindowControllerSelectedView")));
                                   }));
    m_toolbar = new QNToolbar(QStringLiteral("toolbar"), bar);
    m_toolbar->setAllowsUserCustomization(true);
    m_toolbar->setAutosavesConfiguration(true);

    addToolbarItem(QStringLiteral("indent"), WLUIString::indent(), QStringLiteral("indent"),
                   QStringLiteral("indentItem:"), 507);
    addToolbarItem(QStringLiteral("outdent"), WLUIString::outdent(),
                   QStringLiteral("outdent"), QStringLiteral("outdentItem:"), 508);
    addToolbarItem(QStringLiteral("add"), WLUIString::add(),
                   QStringLiteral("addItem"), QStringLiteral("addItem:"), 502);
    addToolbarItem(QStringLiteral("remove"), WLUIString::delete_(),
                   QStringLiteral("removeItem"), QStringLiteral("delete:"), 102);
    addToolbarItem(QStringLiteral("addChild"), WLUIString::addChild(),
                   QStringLiteral("addChild"), QStringLiteral("addChild:"), 504);
    addToolbarItem(QStringLiteral("showAllDescendants"), WLUIString::showAllDescendants(),
                   QStringLiteral("showAllDescendants"), QStringLiteral("showAllDescendants:"), 517);
    // The call order here only fills m_items; the order on the toolbar comes from
    // toolbarDefaultItemIdentifiers or from the user's customization.
    addToolbarLabelItem();
    addToolbarViewItem();
    addToolbarItem(QStringLiteral("editNote"), WLUIString::editNote(),
                   QStringLiteral("editNote"), QStringLiteral("toggleNote:"), 611);
    // Set last, once m_items holds every item, because toolbarItemForItemIdentifier answers only
    // from that map.
    m_toolbar->setDelegate(this);
}

QNToolbarController::~QNToolbarController()
{
    // Ends the view observation first, so no notification reaches a controller that is being
    // destroyed.
    m_viewObserver = {};
    // Clears the delegate only while it is still this, leaving alone any other delegate the
    // toolbar was given since.
    if (m_toolbar && m_toolbar->delegate() == this)
        m_toolbar->setDelegate(nullptr);
    if (m_palette)
        delete m_palette;
}

void QNToolbarController::addToolbarItem(const QString &identifier, const QString &label, const QString &imageName,
                                         const QString &action, int tag)
{
    // Items are children of the controller; label, palette label and tool tip share one text,
    // which is the identifier when label is empty.
    auto *item = new platform::ui::ToolbarItem(identifier, this);
    const QString text = label.isEmpty() ? identifier : label;
    item->setLabel(text);
    item->setPaletteLabel(text);
    item->setToolTip(text);
    item->setTarget(m_target);
    item->setImage(Image::registeredImageNamed(imageName));
    item->setAction(action);
    item->setTag(tag);
    // m_items is the delegate's only source, keyed by the identifier the toolbar asks for.
    m_items.insert(identifier, item);
}

namespace {
// A copy of the label menu; none while the application has no main menu.
QMenu *labelMenuOf(WLWindowController *target)
{
    // Without a main menu there is no label menu to copy, so the label item is then built without
    // a menu.
    if (!target || !WLWindowController::mainMenu())
        return nullptr;
    try {
        return target->labelMenu();
    } catch (...) {
        return nullptr; // a main menu without a label submenu
    }
}
} // namespace

void QNToolbarController::addToolbarLabelItem()
{
    auto *item = new QNPulldownToolbarItem(QStringLiteral("label"), this);
    auto *button = new QNPopUpButton;
    button->setObjectName(QStringLiteral("labelPopUpButton"));
    // labelMenuOf runs twice to get two separate menus, one for the button and one for the form
    // representation; each is parented to button and registered with the target for updates.
    QMenu *menu = labelMenuOf(m_target);
    if (menu) {
        // Passing the menu's own window flags keeps it a popup while tying its lifetime to the
        // button.
        menu->setParent(button, menu->windowFlags());
        button->setMenu(menu);
        m_target->addLabelMenuToUpdate(menu);
    }
    const QString text = WLUIString::label();
    item->setView(button);
    item->setLabel(text);
    item->setPaletteLabel(text);
    item->setToolTip(text);
    button->setToolTip(text);
    item->setTag(LabelItemTag);
    // The item may shrink to 24 and grow to 32 on each side.
    item->setMinSize(QSizeF(24, 24));
    item->setMaxSize(QSizeF(32, 32));
    item->setRegularImage(Image::registeredImageNamed(QStringLiteral("labelToolbarRegularSize")));
    item->setSmallImage(Image::registeredImageNamed(QStringLiteral("labelToolbarSmallSize")));
    if (QMenu *formMenu = labelMenuOf(m_target)) {
        auto *form = new QAction(text, item);
        formMenu->setParent(button, formMenu->windowFlags());
        form->setMenu(formMenu);
        m_target->addLabelMenuToUpdate(formMenu);
        item->setMenuFormRepresentation(form);
    }
    m_items.insert(QStringLiteral("label"), item);
}

void QNToolbarController::addToolbarViewItem()
{
    auto *item = new platform::ui::ToolbarItem(QStringLiteral("view"), this);
    auto *control = new QWidget;
    control->setObjectName(QStringLiteral("viewSegmentedControl"));
    auto *layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The group is exclusive, with id 0 for list and 1 for tree, the same numbers that switchView
    // and targetDidChangeSelectedView use.
    m_segments = new QButtonGroup(control);
    m_segments->setExclusive(true);
    const char *images[] = {"listViewSegmentTemplate", "treeViewSegmentTemplate"};
    for (int segment = 0; segment < 2; ++segment) {
        auto *button = new QToolButton(control);
        button->setObjectName(segment == 0 ? QStringLiteral("listSegment") : QStringLiteral("treeSegment"));
        button->setCheckable(true);
        button->setFixedSize(28, 25);
        button->setIconSize(QSize(20, 20));
        // Each segment icon is drawn once at 20 by 20 from the registered picture; painter.end()
        // finishes painting before the pixmap becomes an icon.
        QPixmap pixmap(20, 20);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        Image::registeredImageNamed(QString::fromLatin1(images[segment])).drawVectorInRect(painter, QRectF(0, 0, 20, 20));
        painter.end();
        button->setIcon(QIcon(pixmap));
        m_segments->addButton(button, segment);
        layout->addWidget(button);
    }
    // idClicked is not emitted by setChecked, so checking a segment from
    // targetDidChangeSelectedView sends no action back to the target.
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int segment) { switchView(segment); });
    const QString text = WLUIString::view();
    item->setView(control);
    item->setLabel(text);
    item->setPaletteLabel(text);
    item->setToolTip(text);
    control->setToolTip(text);
    item->setTag(ViewItemTag);
    // Fixed at 56 by 25: two 28-wide segments side by side with no spacing.
    item->setMinSize(QSizeF(56, 25));
    item->setMaxSize(QSizeF(56, 25));
    m_viewControl = control;

    m_viewMenu = new QMenu(text, control);
    // Tags 401 and 402 mark list and tree; both the action chosen here and the check in
    // targetDidChangeSelectedView key on them.
    const std::pair<QString, int> entries[] = {{WLUIString::listView(), 401}, {WLUIString::treeView(), 402}};
    for (const auto &[title, tag] : entries) {
        QAction *entry = platform::ui::makeMenuItem(title,
                                                    tag == 401 ? QStringLiteral("showListView:") : QStringLiteral("showTreeView:"),
                                                    tag, m_viewMenu);
        entry->setCheckable(true);
        platform::ui::setItemTarget(entry, m_target);
        m_viewMenu->addAction(entry);
    }
    auto *form = new QAction(text, item);
    form->setMenu(m_viewMenu);
    item->setMenuFormRepresentation(form);
    m_items.insert(QStringLiteral("view"), item);
}

int QNToolbarController::selectedSegment() const
{
    // Gives -1 when there is no group or neither segment is checked, as happens before any click
    // or view notification.
    return m_segments ? m_segments->checkedId() : -1;
}

void QNToolbarController::switchView(int segment)
{
    if (!m_target)
        return;
    // Only ids 0 and 1 map to an action: 0 sends showListView: and 1 sends showTreeView:, with the
    // controller as sender.
    if (segment != 0 && segment != 1)
        return;
    platform::ui::sendAction(segment == 0 ? QStringLiteral("showListView:") : QStringLiteral("showTreeView:"),
                             m_target, platform::ui::Sender(static_cast<QObject *>(this)));
}

void QNToolbarController::targetDidChangeSelectedView(const QVariant &view)
{
    bool ok = false;
    // The value must convert to 0 or 1, else nothing changes. For 1, the tree segment is checked,
    // and in the menu the 402 entry is checked and the 401 entry unchecked.
    const int selected = view.toInt(&ok);
    if (!ok || (selected != 0 && selected != 1) || !m_segments)
        return;
    if (QAbstractButton *button = m_segments->button(selected))
        button->setChecked(true);
    if (m_viewMenu)
        for (QAction *entry : m_viewMenu->actions())
            entry->setChecked(platform::ui::itemTag(entry) == (selected == 1 ? 402 : 401));
}

QStringList QNToolbarController::toolbarAllowedItemIdentifiers(platform::ui::Toolbar *)
{
    using namespace platform::ui;
    // The palette offers items in this order; the customize item is offered here but is not in the
    // default set.
    return {QStringLiteral("view"),       QStringLiteral("remove"),
            QStringLiteral("add"),        QStringLiteral("addChild"),
            QStringLiteral("indent"),     QStringLiteral("outdent"),
            QStringLiteral("editNote"),   QStringLiteral("showAllDescendants"),
            QStringLiteral("label"),      ToolbarShowColorsItemIdentifier,
            ToolbarShowFontsItemIdentifier, ToolbarCustomizeToolbarItemIdentifier,
            ToolbarSeparatorItemIdentifier, ToolbarSpaceItemIdentifier,
            ToolbarFlexibleSpaceItemIdentifier};
}

QStringList QNToolbarController::toolbarDefaultItemIdentifiers(platform::ui::Toolbar *)
{
    using namespace platform::ui;
    // Two flexible spaces split the default set into three groups, and a separator sets label
    // apart from the note items.
    return {QStringLiteral("view"),     QStringLiteral("remove"),  QStringLiteral("add"),
            QStringLiteral("addChild"), QStringLiteral("indent"),  QStringLiteral("outdent"),
            ToolbarFlexibleSpaceItemIdentifier, QStringLiteral("editNote"), QStringLiteral("showAllDescendants"),
            ToolbarSeparatorItemIdentifier, QStringLiteral("label"), ToolbarFlexibleSpaceItemIdentifier,
            ToolbarShowColorsItemIdentifier, ToolbarShowFontsItemIdentifier};
}

platform::ui::ToolbarItem *QNToolbarController::toolbarItemForItemIdentifier(platform::ui::Toolbar *,
                                                                             const QString &identifier, bool)
{
    // Unknown identifiers give null; a known one gives the single object the constructor built,
    // never a new one.
    return m_items.value(identifier);
}

// ---- Customization palette

namespace {

// Both palette lists share this look: wrapping icons laid out left to right, kept static so
// entries cannot be dragged.
QListWidget *makePaletteList(QDialog *palette, const QString &name)
{
    auto *list = new QListWidget(palette);
    list->setObjectName(name);
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(32, 32));
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setMovement(QListView::Static);
    list->setMinimumHeight(90);
    return list;
}

} // namespace

QListWidgetItem *QNToolbarController::paletteEntry(const QString &identifier) const
{
    // Pictures of the items, never the live buttons or views.
    QString label = identifier;
    // Looking up the identifier itself gives a picture only when one is registered under that
    // exact name.
    Image image = Image::registeredImageNamed(identifier);
    if (platform::ui::ToolbarItem *item = m_items.value(identifier)) {
        label = item->paletteLabel();
        // The label and view items carry widgets rather than images, so registered pictures stand
        // in: the regular label tag and the tree segment.
        if (identifier == QLatin1String("label"))
            image = Image::registeredImageNamed(QStringLiteral("labelToolbarRegularSize"));
        else if (identifier == QLatin1String("view"))
            image = Image::registeredImageNamed(QStringLiteral("treeViewSegmentTemplate"));
        else
            image = item->image();
    } else if (identifier == platform::ui::ToolbarSeparatorItemIdentifier) {
        // Standard identifiers get translated names; any other unknown identifier keeps itself as
        // its label.
        label = tr("Separator");
    } else if (identifier == platform::ui::ToolbarSpaceItemIdentifier) {
        label = tr("Space");
    } else if (identifier == platform::ui::ToolbarFlexibleSpaceItemIdentifier) {
        label = tr("Flexible Space");
    } else if (identifier == platform::ui::ToolbarShowColorsItemIdentifier) {
        label = tr("Colors");
    } else if (identifier == platform::ui::ToolbarShowFontsItemIdentifier) {
        label = tr("Fonts");
    } else if (identifier == platform::ui::ToolbarCustomizeToolbarItemIdentifier) {
        label = tr("Customize");
    }
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    // A null image leaves a transparent 32-pixel icon, so every entry keeps the same size.
    if (!image.isNull()) {
        QPainter painter(&pixmap);
        image.drawVectorInRect(painter, QRectF(0, 0, 32, 32));
    }
    auto *widgetItem = new QListWidgetItem(QIcon(pixmap), label);
    // The identifier is stored in UserRole so the double-click handler can add the item by
    // identifier, whatever its label says.
    widgetItem->setData(Qt::UserRole, identifier);
    return widgetItem;
}

QLayout *QNToolbarController::paletteControls(QDialog *palette, QListWidget *shown, const std::function<void()> &refill)
{
    auto *row = new QHBoxLayout;
    auto *remove = new QPushButton(tr("Remove"), palette);
    remove->setObjectName(QStringLiteral("removeButton"));
    // shown is refilled from itemIdentifiers in order, so its current row is the toolbar index;
    // with nothing selected the row is -1, nothing is removed, and the list is still refilled.
    connect(remove, &QPushButton::clicked, palette, [this, shown, refill] {
        const int index = shown->currentRow();
        if (index >= 0)
            m_toolbar->removeItemAtIndex(index);
        refill();
    });
    auto *defaults = new QPushButton(tr("Default Set"), palette);
    defaults->setObjectName(QStringLiteral("defaultsButton"));
    // Default Set replaces the whole identifier list with toolbarDefaultItemIdentifiers.
    connect(defaults, &QPushButton::clicked, palette, [this, refill] {
        m_toolbar->setItemIdentifiers(toolbarDefaultItemIdentifiers(m_toolbar));
        refill();
    });
    auto *mode = new QComboBox(palette);
    mode->setObjectName(QStringLiteral("displayMode"));
    mode->addItems({tr("Icon and Text"), tr("Icon and Text"), tr("Icon Only"), tr("Text Only")});
    // The combo index is passed straight to setDisplayMode and read back from displayMode, so the
    // entries' order must follow the toolbar's display mode numbers.
    mode->setCurrentIndex(m_toolbar->displayMode());
    connect(mode, &QComboBox::currentIndexChanged, palette, [this](int index) { m_toolbar->setDisplayMode(index); });
    auto *small = new QCheckBox(tr("Use small size"), palette);
    small->setObjectName(QStringLiteral("smallSize"));
    // The box starts from the current size mode; toggling it switches between small and regular.
    small->setChecked(m_toolbar->sizeMode() == platform::ui::Toolbar::SizeModeSmall);
    connect(small, &QCheckBox::toggled, palette, [this](bool on) {
        m_toolbar->setSizeMode(on ? platform::ui::Toolbar::SizeModeSmall : platform::ui::Toolbar::SizeModeRegular);
    });
    row->addWidget(remove);
    row->addWidget(defaults);
    row->addWidget(mode);
    row->addWidget(small);
    row->addStretch();
    auto *done = new QPushButton(tr("Done"), palette);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    // Done ends the sheet with OK, and the attachSheet completion does the teardown.
    connect(done, &QPushButton::clicked, palette, [palette] { platform::ui::endSheet(palette, platform::ui::ModalResponseOK); });
    row->addWidget(done);
    return row;
}

void QNToolbarController::runCustomizationPalette()
{
    // Only one palette runs at a time, and only while there is both a target and a toolbar.
    if (m_palette || !m_target || !m_toolbar)
        return;
    auto *palette = new QDialog;
    palette->setObjectName(QStringLiteral("toolbarCustomizationPalette"));
    palette->setWindowTitle(tr("Customize Toolbar"));
    auto *layout = new QVBoxLayout(palette);
    layout->addWidget(new QLabel(tr("Double-click an item to add it to the toolbar; select a shown one to remove it."), palette));
    QListWidget *available = makePaletteList(palette, QStringLiteral("availableItems"));
    QListWidget *shown = makePaletteList(palette, QStringLiteral("shownItems"));
    // refill rebuilds the shown list from the toolbar after every change, so its rows always match
    // the toolbar's indexes.
    auto refill = [this, shown] {
        shown->clear();
        for (const QString &identifier : m_toolbar->itemIdentifiers())
            shown->addItem(paletteEntry(identifier));
    };
    for (const QString &identifier : toolbarAllowedItemIdentifiers(m_toolbar))
        available->addItem(paletteEntry(identifier));
    refill();
    layout->addWidget(available);
    layout->addWidget(new QLabel(tr("Shown:"), palette));
    layout->addWidget(shown);
    // A double-click appends the entry's identifier to the end of the toolbar's list.
    connect(available, &QListWidget::itemDoubleClicked, palette, [this, refill](QListWidgetItem *item) {
        QStringList identifiers = m_toolbar->itemIdentifiers();
        identifiers << item->data(Qt::UserRole).toString();
        m_toolbar->setItemIdentifiers(identifiers);
        refill();
    });
    layout->addLayout(paletteControls(palette, shown, refill));
    palette->resize(560, 320);
    m_palette = palette;
    // target is a QPointer so the completion can tell whether the window controller was destroyed
    // before the sheet ended.
    QPointer<WLWindowController> target = m_target;
    target->setToolbarCustomizationPaletteRunning(true);
    // The completion hides the palette and deletes it later, because it can run inside the Done
    // button's own clicked signal.
    const bool attached = platform::ui::attachSheet(palette, m_target->window(), [this, target, palette](int) {
        if (target)
            target->setToolbarCustomizationPaletteRunning(false);
        palette->hide();
        palette->deleteLater();
    });
    // If the sheet cannot be attached, the running flag is undone and the palette is deleted at
    // once.
    if (!attached) {
        target->setToolbarCustomizationPaletteRunning(false);
        delete palette;
    }
}

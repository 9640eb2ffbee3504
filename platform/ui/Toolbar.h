#pragma once

#include "platform/graphics/Image.h"
#include "platform/ui/Responder.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QAction;
class QMenu;
#include <QToolBar>
class QWidget;

namespace platform::ui {

class Toolbar;

// The standard items every toolbar may hold.
inline const QString ToolbarSeparatorItemIdentifier = QStringLiteral("NSToolbarSeparatorItem");
inline const QString ToolbarSpaceItemIdentifier = QStringLiteral("NSToolbarSpaceItem");
inline const QString ToolbarFlexibleSpaceItemIdentifier = QStringLiteral("NSToolbarFlexibleSpaceItem");
inline const QString ToolbarShowColorsItemIdentifier = QStringLiteral("NSToolbarShowColorsItem");
inline const QString ToolbarShowFontsItemIdentifier = QStringLiteral("NSToolbarShowFontsItem");
inline const QString ToolbarCustomizeToolbarItemIdentifier = QStringLiteral("NSToolbarCustomizeToolbarItem");
// Posted with the toolbar as object before its size mode changes; the user
// info holds "newSizeMode".
inline const QString ToolbarWillChangeSizeModeNotification = QStringLiteral("QNToolbarWillChangeSizeModeNotification");

// One item of a toolbar: a button sending its action to its target, or a view.
class ToolbarItem : public QObject {
    Q_OBJECT
public:
    explicit ToolbarItem(const QString &identifier, QObject *parent = nullptr);
    ~ToolbarItem() override;

    QString itemIdentifier() const { return m_identifier; }
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString paletteLabel() const { return m_paletteLabel; }
    void setPaletteLabel(const QString &label) { m_paletteLabel = label; }
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString &toolTip);
    platform::Image image() const { return m_image; }
    void setImage(const platform::Image &image);
    Responder *target() const { return m_target.get(); }
    void setTarget(Responder *target);
    QString action() const { return m_action; }
    void setAction(const QString &action);
    int tag() const { return m_tag; }
    void setTag(int tag);
    // A view shown instead of a button (the item does not own it until set).
    QWidget *view() const { return m_view; }
    void setView(QWidget *view);
    QSizeF minSize() const { return m_minSize; }
    void setMinSize(const QSizeF &size);
    QSizeF maxSize() const { return m_maxSize; }
    void setMaxSize(const QSizeF &size);
    // What the item is in a menu (label-only display, overflow).
    QAction *menuFormRepresentation() const { return m_menuForm; }
    void setMenuFormRepresentation(QAction *item);

    // The toolbar button: triggering it sends the action with the item's tag.
    QAction *qtAction() const { return m_qtAction; }
    // Called as the item is put into a toolbar.
    virtual void willImportToToolbar(Toolbar *toolbar) {}
    // Validation of the button by the toolbar's refresh.
    virtual void validate();

private:
    QString m_identifier;
    QString m_label;
    QString m_paletteLabel;
    QString m_toolTip;
    platform::Image m_image;
    ResponderPointer<Responder> m_target;
    QString m_action;
    int m_tag = 0;
    QPointer<QWidget> m_view;
    QSizeF m_minSize;
    QSizeF m_maxSize;
    QPointer<QAction> m_menuForm;
    QAction *m_qtAction = nullptr;
};

// What a toolbar asks of whoever fills it.
class ToolbarDelegate {
public:
    virtual ~ToolbarDelegate() = default;
    virtual QStringList toolbarAllowedItemIdentifiers(Toolbar *toolbar) = 0;
    virtual QStringList toolbarDefaultItemIdentifiers(Toolbar *toolbar) = 0;
    virtual ToolbarItem *toolbarItemForItemIdentifier(Toolbar *toolbar, const QString &identifier,
                                                      bool willBeInserted) = 0;
    // Items that show as selected, one at a time (a window's panes).
    virtual QStringList toolbarSelectableItemIdentifiers(Toolbar *) { return {}; }
};

// A toolbar on a QToolBar: its items in the user's arrangement, a display
// mode (0 default, 1 icon and label, 2 icon only, 3 label only) and a size
// mode (2 small: 24-point images; any other: 32). With autosaving on, the
// arrangement is kept in the user defaults under "NSToolbar Configuration
// <identifier>" and read back, checked, when the delegate is set.
// Toolbars with one identifier are one toolbar to the user: a change of the
// arrangement, display mode or size mode in one reaches all the others at
// once (each window still shows or hides its own).
class Toolbar : public QObject {
    Q_OBJECT
public:
    enum DisplayMode { DisplayModeDefault = 0, IconAndLabel = 1, IconOnly = 2, LabelOnly = 3 };
    enum SizeMode { SizeModeDefault = 0, SizeModeRegular = 1, SizeModeSmall = 2 };

    Toolbar(const QString &identifier, QToolBar *bar);
    ~Toolbar() override;

    QString identifier() const { return m_identifier; }
    QToolBar *bar() const { return m_bar; }
    ToolbarDelegate *delegate() const { return m_delegate; }
    // Fills the toolbar: the stored arrangement when autosaving and usable,
    // else the delegate's defaults.
    void setDelegate(ToolbarDelegate *delegate);

    bool allowsUserCustomization() const { return m_allowsUserCustomization; }
    void setAllowsUserCustomization(bool allows) { m_allowsUserCustomization = allows; }
    bool autosavesConfiguration() const { return m_autosaves; }
    void setAutosavesConfiguration(bool autosaves) { m_autosaves = autosaves; }

    int displayMode() const { return m_displayMode; }
    void setDisplayMode(int mode);
    int sizeMode() const { return m_sizeMode; }
    // Posts ToolbarWillChangeSizeModeNotification first, then applies the mode.
    virtual void setSizeMode(int mode);
    // Image side in points for a size mode.
    static int imageSizeForSizeMode(int mode) { return mode == SizeModeSmall ? 24 : 32; }

    bool isVisible() const;
    void setVisible(bool visible);

    QStringList itemIdentifiers() const { return m_identifiers; }
    // Replaces the arrangement (unknown or repeated identifiers dropped).
    void setItemIdentifiers(const QStringList &identifiers);
    void insertItemWithItemIdentifier(const QString &identifier, int index);
    void removeItemAtIndex(int index);
    // The delegate's items now shown, in order (nullptr for standard items).
    QList<ToolbarItem *> items() const;

    // The arrangement as stored, and a stored one checked: identifiers the
    // delegate does not allow, repeated ones (separators and spaces aside),
    // values of the wrong type and modes out of range are dropped.
    QVariantMap configuration() const;
    void setConfigurationFromDictionary(const QVariantMap &configuration);
    QString autosaveKey() const { return QStringLiteral("NSToolbar Configuration ") + m_identifier; }

    // The selectable item shown selected; choosing one selects it.
    QString selectedItemIdentifier() const { return m_selected; }
    void setSelectedItemIdentifier(const QString &identifier);

    // Validates every item (after events, like menus).
    void validateVisibleItems();

    static bool isStandardIdentifier(const QString &identifier);
    static bool mayRepeat(const QString &identifier);

private:
    QStringList checkedIdentifiers(const QStringList &identifiers);
    void rebuild();
    void save();
    // Hands this toolbar's arrangement and modes to the others of its identifier.
    void synchronize();
    void adopt(const Toolbar &source);

    QString m_identifier;
    QPointer<QToolBar> m_bar;
    ToolbarDelegate *m_delegate = nullptr;
    bool m_allowsUserCustomization = false;
    bool m_autosaves = false;
    int m_displayMode = DisplayModeDefault;
    int m_sizeMode = SizeModeDefault;
    QStringList m_identifiers;
    QList<QPointer<QAction>> m_shown;
    QString m_selected;
    bool m_loading = false;
};

} // namespace platform::ui

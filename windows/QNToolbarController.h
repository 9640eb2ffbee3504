#pragma once

#include "platform/core/NotificationCenter.h"
#include "platform/ui/Toolbar.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QToolButton>

#include <functional>
#include <vector>

class QButtonGroup;
class QLayout;
class QListWidget;
class QListWidgetItem;
#include <QDialog>
class QMenu;
class QToolBar;
class WLWindowController;

// A pull-down button that shows only its image: the label menu of the toolbar.
class QNPopUpButton : public QToolButton {
    Q_OBJECT
public:
    explicit QNPopUpButton(QWidget *parent = nullptr);
};

// The toolbar as the window's controller makes it: announces size-mode
// changes before they happen (the base does).
class QNToolbar : public platform::ui::Toolbar {
    Q_OBJECT
public:
    using Toolbar::Toolbar;
};

// The label item: its image follows the toolbar's size mode, 24 points small
// and 32 otherwise, announced or found at validation.
class QNPulldownToolbarItem : public platform::ui::ToolbarItem {
    Q_OBJECT
public:
    explicit QNPulldownToolbarItem(const QString &identifier, QObject *parent = nullptr);
    ~QNPulldownToolbarItem() override;

    void setRegularImage(const platform::Image &image);
    void setSmallImage(const platform::Image &image);
    int lastSizeMode() const { return m_lastSizeMode; }
    void updateImage() { setSizeForMode(m_lastSizeMode); }
    void setSizeForMode(int mode);
    // Observes the toolbar's size-mode announcements, once per toolbar.
    void willImportToToolbar(platform::ui::Toolbar *toolbar) override;
    void validate() override;
    // How many toolbars it listens to.
    int observedToolbarCount() const { return int(m_observed.size()); }

private:
    platform::Image m_regularImage;
    platform::Image m_smallImage;
    int m_lastSizeMode = 0;
    QPointer<platform::ui::Toolbar> m_toolbar;
    QSet<const void *> m_observedToolbars;
    std::vector<platform::ObserverHandle> m_observed;
};

// Builds one document window's toolbar and keeps its view switch in step
// with the window controller's selected view.
class QNToolbarController : public QObject, public platform::ui::ToolbarDelegate {
    Q_OBJECT
public:
    static constexpr int ViewItemTag = 4;
    static constexpr int LabelItemTag = 61;

    QNToolbarController(QToolBar *bar, WLWindowController *target);
    ~QNToolbarController() override;

    QNToolbar *toolbar() const { return m_toolbar; }
    platform::ui::ToolbarItem *itemWithIdentifier(const QString &identifier) const
    {
        return m_items.value(identifier);
    }
    // The view switch: the segment shown selected (-1 none), and its menu form.
    int selectedSegment() const;
    QMenu *viewMenu() const { return m_viewMenu; }
    QWidget *viewSegmentedControl() const { return m_viewControl; }
    void switchView(int segment);
    void targetDidChangeSelectedView(const QVariant &view);

    // The customization palette: a sheet on the window with the allowed
    // items' images (pictures, never the live widgets), the current
    // arrangement, display mode and small size.
    void runCustomizationPalette();
    QDialog *customizationPalette() const { return m_palette; }

    QStringList toolbarAllowedItemIdentifiers(platform::ui::Toolbar *toolbar) override;
    QStringList toolbarDefaultItemIdentifiers(platform::ui::Toolbar *toolbar) override;
    platform::ui::ToolbarItem *toolbarItemForItemIdentifier(platform::ui::Toolbar *toolbar, const QString &identifier,
                                                            bool willBeInserted) override;

    // Registers the toolbar's images (drawn in code) under their names.
    static void registerImages();

private:
    void addToolbarItem(const QString &identifier, const QString &label, const QString &imageName,
                        const QString &action, int tag);
    void addToolbarLabelItem();
    void addToolbarViewItem();
    // The customization palette's parts: an item's picture and name, the row of controls below the lists.
    QListWidgetItem *paletteEntry(const QString &identifier) const;
    QLayout *paletteControls(QDialog *palette, QListWidget *shown, const std::function<void()> &refill);

    QPointer<WLWindowController> m_target;
    QPointer<QNToolbar> m_toolbar;
    QHash<QString, platform::ui::ToolbarItem *> m_items;
    QPointer<QWidget> m_viewControl;
    QButtonGroup *m_segments = nullptr;
    QPointer<QMenu> m_viewMenu;
    QPointer<QDialog> m_palette;
    platform::ObserverHandle m_viewObserver;
};

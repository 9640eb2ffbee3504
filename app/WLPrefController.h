#pragma once

#include "app/WLNumberingController.h"
#include "model/QNNumberLabelFormat.h"
#include "platform/graphics/Color.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Bindings.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Toolbar.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>

class QDialog;
class QTableView;

namespace platform::ui {
class Window;
}

// The preferences: registration of every setting's initial value at launch,
// and the window that edits them (six panes; OK saves, Cancel drops).
class WLPrefController : private platform::ui::PanelDelegate, private platform::ui::ToolbarDelegate {
public:
    // Called once at launch, before any document or window exists; calling
    // it again writes the same values again.
    static void setupUserDefaults();

    // The initial label colours (not archived).
    static platform::Color initialLabelColor1();
    static platform::Color initialLabelColor2();
    static platform::Color initialLabelColor3();
    static platform::Color initialLabelColor4();
    static platform::Color initialLabelColor5();
    static platform::Color initialLabelColor6();
    static platform::Color initialLabelColor7();

    // A new format on every call, which the caller may change.
    static std::shared_ptr<QNNumberLabelFormat> initialNumberLabelFormatLegal();
    static std::shared_ptr<QNNumberLabelFormat> initialNumberLabelFormatHarvard();

    // ---- The window
    static const QString WindowResource;
    static void registerWindowResource();
    // "general", "keyboard", "display", "prefNumbering", "prefLabel", "importExport".
    static const QStringList &toolbarIdentifiers();
    // The controller, or none when its window cannot be made (logged "Can NOT
    // load preference panel").
    static std::unique_ptr<WLPrefController> create();
    // Raises "WLPreference.nib NOT loaded" without the resource.
    WLPrefController();
    ~WLPrefController() override;

    QDialog *window() const { return m_window.get(); }
    QString selectedPaneIdentifier() const { return m_selectedPane; }
    platform::ui::Toolbar *toolbar() const { return m_toolbar.get(); }
    void toolbarItemSelected(const QString &identifier);
    WLNumberLabelFormatEditor &numberLabelFormatEditor() { return m_editor; }

    void showWindow();
    // Commits what is typed, stores the encoding and numbering, saves every
    // pending value, closes; document windows redraw.
    void ok();
    // Drops every pending value, then reselects the stored encoding; closes.
    void cancel();

    void revertGeneralToDefault();
    void revertKeyboardToDefault();
    void revertFontToDefault();
    void revertNumberingToDefault();
    void revertLabelToDefault();
    void revertExportToDefault();

    // Tag 1 the title font, 2 the note font; any other raises "Unexpected situation".
    void showFontPanel(int tag);
    void changeFont();
    void closeFontPanelIfNeeded();
    qint64 changedFontTag() const { return m_changedFontTag; }

    // One row per encoding the platform offers ("StringEncoding", "NameOfStringEncoding"), in its order.
    static QVariantList arrayOfTextEncoding();
    // The names as the list shows them, and the selected row (its index in
    // arrayOfTextEncoding; -1 for none).
    QStringList shownTextEncodingNames() const;
    int selectedTextEncodingRow() const;
    // Selects the row of "exportTextEncoding"; none when no row has it.
    void adjustTextEncodingSelectionWithDefault();
    // Back to the platform's order (the list's double click).
    void resetTextEncodingListSortDescriptor();

private:
    void awakeFromNib();
    void bindControls();
    void commitEditing();
    void revertKeys(const QStringList &keys);
    void closeWindow();
    QTableView *encodingTable() const;
    QStringList toolbarAllowedItemIdentifiers(platform::ui::Toolbar *) override { return toolbarIdentifiers(); }
    QStringList toolbarDefaultItemIdentifiers(platform::ui::Toolbar *) override { return toolbarIdentifiers(); }
    QStringList toolbarSelectableItemIdentifiers(platform::ui::Toolbar *) override { return toolbarIdentifiers(); }
    platform::ui::ToolbarItem *toolbarItemForItemIdentifier(platform::ui::Toolbar *, const QString &identifier,
                                                            bool) override;
    void panelDidBecomeKey(QWidget *panel) override;
    void panelWillClose(QWidget *panel) override;

    // Escape is Cancel; the close box only closes.
    struct EscapeFilter : QObject {
        std::function<void()> onEscape;
        bool eventFilter(QObject *watched, QEvent *event) override;
    };

    struct PrefResponder : platform::ui::Responder {
        using Responder::addAction;
    };

    // Declared first, so that the window and its bound controls go before it.
    std::unique_ptr<platform::ui::DefaultsBindingSource> m_values;
    platform::ui::ArrayController m_encodings;
    std::unique_ptr<QDialog> m_window;
    platform::ui::Window *m_platformWindow = nullptr;
    PrefResponder m_responder;
    // Children of the window, by identifier.
    std::map<QString, platform::ui::ToolbarItem *> m_toolbarItems;
    std::unique_ptr<platform::ui::Toolbar> m_toolbar;
    EscapeFilter m_escapeFilter;
    QString m_selectedPane;
    qint64 m_changedFontTag = 0;
    bool m_fontPanelDelegated = false;
    WLNumberLabelFormatEditor m_editor;
    std::unique_ptr<WLNumberLabelFormatEditorControls> m_numberingControls;
};

#pragma once

#include "platform/graphics/Color.h"
#include "platform/ui/ObjectController.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class QGridLayout;
class QWidget;
class WLDocument;

// The label panel of one document: seven names and seven colours edited in
// "labelName1" … "labelName7" and "labelColor1" … "labelColor7"; OK gives
// them to the document. An ordinary window, closed with its document.
class WLLabelPanelController {
public:
    static const QString WindowResource;
    // Registers the window builder (once).
    static void registerWindowResource();
    // The seven rows of image, name field ("labelNameN") and colour well
    // ("labelColorN"); the preferences' label pane has the same.
    static void buildLabelRows(QWidget *parent, QGridLayout *grid);

    explicit WLLabelPanelController(WLDocument &document);
    ~WLLabelPanelController();

    WLDocument &labelDocument() const { return m_document; }
    // Loads the window on first use (raises "WLLabelPanel.nib NOT loaded"
    // without a resource).
    QWidget *window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    // The controls bind to "selection.KEY" of labelObjectController().
    platform::ui::ObjectController &labelObjectController() { return m_labels; }
    const QVariantMap &content() const { return m_labels.content(); }
    // A control edits one key; the fields show it at once.
    void setValueForKey(const QVariant &value, const QString &key) { m_labels.setValueForKey(value, key); }

    void synchronizeWindowTitleWithDocumentName();
    QString windowTitleForDocumentDisplayName(const QString &displayName) const;
    void reloadLabels();
    void showWindow();
    // Commits what is typed, checks all fourteen values, then gives them to the
    // document at once; the document is edited when a name or colour changed.
    void ok();
    // Closes without giving anything to the document.
    void close();

private:
    void windowDidLoad();
    void commitEditing();

    WLDocument &m_document;
    platform::ui::ObjectController m_labels;
    std::unique_ptr<QWidget> m_window;
};

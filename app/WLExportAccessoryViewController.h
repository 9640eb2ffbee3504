#pragma once

#include "app/WLCharacterEncodingMenuAssistant.h"
#include "model/QNNode.h"
#include "platform/document/Document.h"
#include "platform/ui/ObjectController.h"
#include "platform/ui/PopUpButton.h"

#include <QStringList>
#include <QVariantMap>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class WLDocument;

// The export options under the save panel's format popup during Save To:
// number labels, indenting, notes only and the text encoding, handed to the
// document as a text conversion type and an encoding.
class WLExportAccessoryViewController : public WLCharacterEncodingMenuAssistantDelegate {
public:
    static const QString IncludeNumberingKey; // "WLExportIncludeNumbering"
    static const QString IndentKey;           // "WLExportIndent"
    static const QString NoteOnlyKey;         // "WLExportNoteOnly"
    static const QString TextTypeKey;         // "WLExportTextType"
    static const QString PlainTextTypeKey;    // "WLExportPlainTextType"
    static const QString ViewResource;        // "WLExportAccessoryView"

    // Registers the options view's builder (once per run is enough).
    static void registerResources();
    // The accessory installed for the save panel now running, if any.
    static WLExportAccessoryViewController *installedAccessory();

    explicit WLExportAccessoryViewController(WLDocument &document);

    // The "exportTextEncoding" setting as an encoding that can be used: a stored
    // value that is not an available encoding reads as the initial value.
    static platform::StringEncoding exportTextEncodingSetting();
    ~WLExportAccessoryViewController() override;

    WLDocument &document() const { return m_document; }

    // The content the options view binds to; a change of an option marks the export text stale.
    QVariant valueForKey(const QString &key) const { return m_content->valueForKey(key); }
    void setValueForKey(const QVariant &value, const QString &key);
    bool isNumberingRequired() const { return valueForKey(IncludeNumberingKey).toBool(); }
    bool isIndentRequired() const { return valueForKey(IndentKey).toBool(); }
    bool isExportNoteOnly() const { return valueForKey(NoteOnlyKey).toBool(); }
    // The controller the options view is bound through.
    platform::ui::ObjectController &objectController() const { return *m_content; }

    // The options view, built on first use and kept; raises
    // "WLExportAccessoryView.nib Not loaded" when its builder is missing.
    QWidget *view();
    platform::ui::PopUpButton *encodingPopUpButton() const { return m_encodingButton; }
    // 1 number labels, 2 indent with tabs, 4 notes only.
    quint64 exportStringType() const;
    bool optionChanged() const { return m_optionChanged; }

    WLCharacterEncodingMenuAssistant &encodingAssistant() { return *m_encodingAssistant; }
    const std::shared_ptr<WLEncodingPopUp> &encodingPopUp() const { return m_encodingPopUp; }

    // Installs the options under the panel's format popup; false refuses the panel.
    bool prepareSavePanel(platform::SavePanelRequest &request);
    bool isInstalled() const { return m_installed; }
    // The format popup's action: the panel switches the format, then the flags follow.
    void changeSelection(const QString &type);
    // The save sheet ended: the popup gets its own action back.
    void endExportSheet();
    void updateSubView();
    QStringList allowedFileTypes() const { return m_allowedFileTypes; }

    void setItemsToBeExported(const std::optional<QNNodeList> &items);
    const std::optional<QNNodeList> &items() const { return m_items; }
    std::optional<QString> stringToBeEncoded() override;

private:
    WLDocument &m_document;
    std::unique_ptr<platform::ui::ObjectController> m_content;
    std::unique_ptr<QWidget> m_view;
    QPointer<platform::ui::PopUpButton> m_encodingButton;
    bool m_optionChanged = false;
    bool m_installed = false;
    QStringList m_allowedFileTypes;
    std::shared_ptr<WLEncodingPopUp> m_encodingPopUp;
    std::unique_ptr<WLCharacterEncodingMenuAssistant> m_encodingAssistant;
    std::optional<QString> m_string;
    std::optional<QNNodeList> m_items;
};

#pragma once

#include "app/WLCharacterEncodingMenuAssistant.h"
#include "model/QNNode.h"
#include "platform/document/Document.h"

#include <QStringList>
#include <QVariantMap>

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

    explicit WLExportAccessoryViewController(WLDocument &document);

    // The "exportTextEncoding" setting as an encoding that can be used: a stored
    // value that is not an available encoding reads as the initial value.
    static platform::StringEncoding exportTextEncodingSetting();
    ~WLExportAccessoryViewController() override;

    WLDocument &document() const { return m_document; }

    // The content the options view binds to; a change of an option marks the export text stale.
    QVariant valueForKey(const QString &key) const { return m_content.value(key); }
    void setValueForKey(const QVariant &value, const QString &key);
    bool isNumberingRequired() const { return m_content.value(IncludeNumberingKey).toBool(); }
    bool isIndentRequired() const { return m_content.value(IndentKey).toBool(); }
    bool isExportNoteOnly() const { return m_content.value(NoteOnlyKey).toBool(); }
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
    QVariantMap m_content;
    bool m_optionChanged = false;
    bool m_installed = false;
    QStringList m_allowedFileTypes;
    std::shared_ptr<WLEncodingPopUp> m_encodingPopUp;
    std::unique_ptr<WLCharacterEncodingMenuAssistant> m_encodingAssistant;
    std::optional<QString> m_string;
    std::optional<QNNodeList> m_items;
};

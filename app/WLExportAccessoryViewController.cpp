#include "app/WLExportAccessoryViewController.h"

#include "app/WLDocument.h"
#include "model/QNTreeDataConverter.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/Log.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/settings/DefaultsController.h"
#include "platform/text/TextEncodings.h"

namespace TI = platform::TypeIdentifiers;

const QString WLExportAccessoryViewController::IncludeNumberingKey = QStringLiteral("WLExportIncludeNumbering");
const QString WLExportAccessoryViewController::IndentKey = QStringLiteral("WLExportIndent");
const QString WLExportAccessoryViewController::NoteOnlyKey = QStringLiteral("WLExportNoteOnly");
const QString WLExportAccessoryViewController::TextTypeKey = QStringLiteral("WLExportTextType");
const QString WLExportAccessoryViewController::PlainTextTypeKey = QStringLiteral("WLExportPlainTextType");

WLExportAccessoryViewController::WLExportAccessoryViewController(WLDocument &document)
    : m_document(document)
    , m_encodingPopUp(std::make_shared<WLEncodingPopUp>())
    , m_encodingAssistant(std::make_unique<WLCharacterEncodingMenuAssistant>())
{
    m_content.insert(IncludeNumberingKey, true);
    m_content.insert(IndentKey, true);
    m_content.insert(NoteOnlyKey, false);
    m_encodingAssistant->setPopUpButtonNeedsAutoItem(m_encodingPopUp, false);
    m_encodingAssistant->setDelegate(this);
}

WLExportAccessoryViewController::~WLExportAccessoryViewController()
{
    m_encodingAssistant->setDelegate(nullptr);
}

platform::StringEncoding WLExportAccessoryViewController::exportTextEncodingSetting()
{
    const QString key(WLPrefKey::ExportTextEncoding);
    const QVariant stored = platform::DefaultsController::sharedUserDefaultsController().valueForKey(key);
    bool ok = false;
    const qlonglong number = stored.toLongLong(&ok);
    if (ok && number > 0 && platform::TextEncodings::isAvailable(platform::StringEncoding(number)))
        return platform::StringEncoding(number);
    const platform::StringEncoding initial = WLPrefDefaults::initialValueForKey(key).toULongLong();
    return platform::TextEncodings::isAvailable(initial) ? initial : platform::UTF8StringEncoding;
}

void WLExportAccessoryViewController::setValueForKey(const QVariant &value, const QString &key)
{
    m_content.insert(key, value);
    if (key == IncludeNumberingKey || key == IndentKey || key == NoteOnlyKey)
        m_optionChanged = true;
}

quint64 WLExportAccessoryViewController::exportStringType() const
{
    return (isNumberingRequired() ? 1 : 0) | (isIndentRequired() ? 2 : 0) | (isExportNoteOnly() ? 4 : 0);
}

bool WLExportAccessoryViewController::prepareSavePanel(platform::SavePanelRequest &request)
{
    if (!request.showsFormatPopup)
        return true;
    if (request.types.isEmpty()) {
        platform::log(QStringLiteral("No popup on export accessory view."));
        return false;
    }
    request.showsAccessory = true;
    m_installed = true;
    changeSelection(request.type.isEmpty() ? request.types.first() : request.type);
    m_encodingAssistant->startSessionBySelectEncoding(exportTextEncodingSetting());
    return true;
}

void WLExportAccessoryViewController::changeSelection(const QString &type)
{
    // What the panel allows once the format is chosen: the type and its extensions.
    m_allowedFileTypes = QStringList{type};
    const QString extension = TI::preferredFilenameExtensionForType(type);
    if (!extension.isEmpty())
        m_allowedFileTypes << extension;
    updateSubView();
}

void WLExportAccessoryViewController::endExportSheet()
{
    m_installed = false;
    m_allowedFileTypes.clear();
    setItemsToBeExported(std::nullopt);
}

void WLExportAccessoryViewController::updateSubView()
{
    bool plain = false, text = false;
    if (!m_allowedFileTypes.isEmpty()) {
        const QString chosen = m_allowedFileTypes.first();
        plain = m_allowedFileTypes.contains(QLatin1String("txt")) || TI::typeConformsToType(chosen, TI::PlainText);
        text = plain || m_allowedFileTypes.contains(QLatin1String("rtf"))
               || m_allowedFileTypes.contains(QLatin1String("docx")) || TI::typeConformsToType(chosen, TI::RTF)
               || TI::typeConformsToType(chosen, WLDocument::WordType);
    }
    m_content.insert(TextTypeKey, text);
    m_content.insert(PlainTextTypeKey, plain);
}

void WLExportAccessoryViewController::setItemsToBeExported(const std::optional<QNNodeList> &items)
{
    m_items.reset();
    m_string.reset();
    m_encodingAssistant->setAutoenablesItems(false);
    m_items = items;
    if (items) {
        m_optionChanged = true;
        m_encodingAssistant->setAutoenablesItems(true);
    }
}

std::optional<QString> WLExportAccessoryViewController::stringToBeEncoded()
{
    if (m_optionChanged) {
        m_string = m_items ? std::optional(QNTreeDataConverter::stringWithTreeOfItemsByType(*m_items, exportStringType()))
                           : std::nullopt;
        m_optionChanged = false;
    }
    return m_string;
}

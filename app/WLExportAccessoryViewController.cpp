/*
 * Runs the export options shown under a save panel's format popup. The options view is built
 * lazily: three check boxes and an encoding popup, bound through an object controller. That
 * controller's content holds the three options plus two flags derived from the chosen file type.
 * prepareSavePanel installs the controller and starts an encoding session, changeSelection
 * recomputes the flags that enable the controls, and endExportSheet undoes the install. The items
 * to export become text only on demand, and that text is cached until an option or the items
 * change.
 */
#include "app/WLExportAccessoryViewController.h"

#include "app/WLDocument.h"
#include "app/WLEncodingPopUpButton.h"
#include "model/QNExceptionController.h"
#include "model/QNTreeDataConverter.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/Log.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/settings/DefaultsController.h"
#include "platform/text/TextEncodings.h"
#include "platform/ui/WindowResources.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace TI = platform::TypeIdentifiers;

const QString WLExportAccessoryViewController::IncludeNumberingKey = QStringLiteral("WLExportIncludeNumbering");
const QString WLExportAccessoryViewController::IndentKey = QStringLiteral("WLExportIndent");
const QString WLExportAccessoryViewController::NoteOnlyKey = QStringLiteral("WLExportNoteOnly");
const QString WLExportAccessoryViewController::TextTypeKey = QStringLiteral("WLExportTextType");
const QString WLExportAccessoryViewController::PlainTextTypeKey = QStringLiteral("WLExportPlainTextType");
const QString WLExportAccessoryViewController::ViewResource = QStringLiteral("WLExportAccessoryView");

namespace {
// Save panels are modal: one accessory at most is installed at a time.
WLExportAccessoryViewController *g_installed = nullptr;

QString selectionPath(const QString &key)
{
    // Binding paths address the controller's selection, e.g. IndentKey gives
    // "selection.WLExportIndent".
    return QStringLiteral("selection.") + key;
}
} // namespace

void WLExportAccessoryViewController::registerResources()
{
    // A second registration is skipped, so calling this from several places leaves the first
    // builder in place.
    if (platform::ui::WindowResources::hasResource(ViewResource))
        return;
    platform::ui::WindowResources::registerBuilder(ViewResource, [] {
        auto view = std::make_unique<QWidget>();
        view->setObjectName(ViewResource);
        auto *column = new QVBoxLayout(view.get());
        column->setContentsMargins(0, 0, 0, 0);
        const std::pair<QString, QString> boxes[] = {
            {IncludeNumberingKey, QStringLiteral("Include numbering")},
            {IndentKey, QStringLiteral("Indent with tabs")},
            {NoteOnlyKey, QStringLiteral("Notes only")},
        };
        // Each box is named by its option key so that view() can find and bind it by that key.
        for (const auto &[key, title] : boxes) {
            auto *box = new QCheckBox(title, view.get());
            box->setObjectName(key);
            column->addWidget(box);
        }
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(QStringLiteral("Text &encoding:"), view.get());
        row->addWidget(label);
        auto *popUp = new platform::ui::PopUpButton(view.get());
        // The buddy lets the label's mnemonic move focus to the popup.
        label->setBuddy(popUp);
        popUp->setObjectName(QStringLiteral("encodingPopUp"));
        popUp->setAccessibleName(QStringLiteral("Text encoding"));
        row->addWidget(popUp, 1);
        column->addLayout(row);
        return view;
    });
}

WLExportAccessoryViewController *WLExportAccessoryViewController::installedAccessory()
{
    return g_installed;
}

WLExportAccessoryViewController::WLExportAccessoryViewController(WLDocument &document)
    : m_document(document)
    , m_content(std::make_unique<platform::ui::ObjectController>())
    , m_encodingPopUp(std::make_shared<WLEncodingPopUp>())
    , m_encodingAssistant(std::make_unique<WLCharacterEncodingMenuAssistant>())
{
    // Numbering and indent start on and notes only off; both type flags stay false, so the bound
    // controls are disabled until a file type is chosen.
    m_content->setContent({{IncludeNumberingKey, true},
                           {IndentKey, true},
                           {NoteOnlyKey, false},
                           {TextTypeKey, false},
                           {PlainTextTypeKey, false}});
    // A change from a check box goes through setValueForKey, which marks the export text stale.
    m_content->setContentSetter([this](const QVariant &value, const QString &key) { setValueForKey(value, key); });
    // The assistant gets its popup here, before view() binds the button, since the binding needs
    // the popup already set.
    m_encodingAssistant->setPopUpButtonNeedsAutoItem(m_encodingPopUp, false);
    m_encodingAssistant->setDelegate(this);
}

WLExportAccessoryViewController::~WLExportAccessoryViewController()
{
    // Cleared only if it still names this controller, so another accessory's install is not lost.
    if (g_installed == this)
        g_installed = nullptr;
    // Detaching the delegate and the popup callback stops later notifications from reaching this
    // object while it is destroyed.
    m_encodingAssistant->setDelegate(nullptr);
    m_encodingPopUp->didChange = nullptr;
    // The view goes here, while the assistant and popup it was bound to still exist; as an
    // earlier-declared member it would otherwise be destroyed after them.
    m_view.reset();
}

QWidget *WLExportAccessoryViewController::view()
{
    if (m_view)
        return m_view.get();
    std::unique_ptr<QWidget> view = platform::ui::WindowResources::load(ViewResource);
    if (!view)
        QNExceptionController::raiseWithString(QStringLiteral("WLExportAccessoryView.nib Not loaded"));
    for (const QString &key : {IncludeNumberingKey, IndentKey, NoteOnlyKey}) {
        if (auto *box = view->findChild<QCheckBox *>(key)) {
            // Each option box follows its key and is enabled only while the chosen type is a text
            // type; the encoding popup is enabled only for plain text.
            m_content->bindChecked(box, selectionPath(key));
            m_content->bindEnabled(box, selectionPath(TextTypeKey));
        }
    }
    m_encodingButton = view->findChild<platform::ui::PopUpButton *>(QStringLiteral("encodingPopUp"));
    if (m_encodingButton) {
        WLBindEncodingPopUpButton(*m_encodingAssistant, m_encodingButton);
        m_content->bindEnabled(m_encodingButton, selectionPath(PlainTextTypeKey));
    }
    m_view = std::move(view);
    return m_view.get();
}

platform::StringEncoding WLExportAccessoryViewController::exportTextEncodingSetting()
{
    const QString key(WLPrefKey::ExportTextEncoding);
    const QVariant stored = platform::DefaultsController::sharedUserDefaultsController().valueForKey(key);
    bool ok = false;
    // A stored value is used only if it reads as an integer, is positive and names an available
    // encoding; otherwise the initial default is used, or UTF-8 if that is unavailable too.
    const qlonglong number = stored.toLongLong(&ok);
    if (ok && number > 0 && platform::TextEncodings::isAvailable(platform::StringEncoding(number)))
        return platform::StringEncoding(number);
    const platform::StringEncoding initial = WLPrefDefaults::initialValueForKey(key).toULongLong();
    return platform::TextEncodings::isAvailable(initial) ? initial : platform::UTF8StringEncoding;
}

void WLExportAccessoryViewController::setValueForKey(const QVariant &value, const QString &key)
{
    m_content->setValueForKey(value, key);
    // Only the three options invalidate the cached text; the type flags, written straight to
    // m_content by updateSubView, do not.
    if (key == IncludeNumberingKey || key == IndentKey || key == NoteOnlyKey)
        m_optionChanged = true;
}

quint64 WLExportAccessoryViewController::exportStringType() const
{
    // Bit flags: numbering and notes only on with indent off gives 1 | 4 = 5.
    return (isNumberingRequired() ? 1 : 0) | (isIndentRequired() ? 2 : 0) | (isExportNoteOnly() ? 4 : 0);
}

bool WLExportAccessoryViewController::prepareSavePanel(platform::SavePanelRequest &request)
{
    // Without a format popup nothing is installed and the panel proceeds.
    if (!request.showsFormatPopup)
        return true;
    if (request.types.isEmpty()) {
        platform::log(QStringLiteral("No popup on export accessory view."));
        return false;
    }
    request.showsAccessory = true;
    m_installed = true;
    g_installed = this;
    // The panel's current type wins; with none, the first offered type sets the flags.
    changeSelection(request.type.isEmpty() ? request.types.first() : request.type);
    // Starting the session after the install selects the stored export encoding in the popup.
    m_encodingAssistant->startSessionBySelectEncoding(exportTextEncodingSetting());
    return true;
}

void WLExportAccessoryViewController::changeSelection(const QString &type)
{
    // What the panel allows once the format is chosen: the type and its extensions.
    m_allowedFileTypes = QStringList{type};
    // E.g. a plain-text type with extension "txt" gives the list [type, "txt"], which
    // updateSubView reads as plain text.
    const QString extension = TI::preferredFilenameExtensionForType(type);
    if (!extension.isEmpty())
        m_allowedFileTypes << extension;
    updateSubView();
}

void WLExportAccessoryViewController::endExportSheet()
{
    m_installed = false;
    if (g_installed == this)
        g_installed = nullptr;
    m_allowedFileTypes.clear();
    // Clearing the items drops the cached text and turns off the assistant's auto-enabling.
    setItemsToBeExported(std::nullopt);
}

void WLExportAccessoryViewController::updateSubView()
{
    bool plain = false, text = false;
    if (!m_allowedFileTypes.isEmpty()) {
        const QString chosen = m_allowedFileTypes.first();
        // Plain text implies text; RTF and Word types are text but not plain, so an RTF choice
        // enables the check boxes and disables the encoding popup.
        plain = m_allowedFileTypes.contains(QLatin1String("txt")) || TI::typeConformsToType(chosen, TI::PlainText);
        text = plain || m_allowedFileTypes.contains(QLatin1String("rtf"))
               || m_allowedFileTypes.contains(QLatin1String("docx")) || TI::typeConformsToType(chosen, TI::RTF)
               || TI::typeConformsToType(chosen, WLDocument::WordType);
    }
    m_content->setValueForKey(text, TextTypeKey);
    m_content->setValueForKey(plain, PlainTextTypeKey);
}

void WLExportAccessoryViewController::setItemsToBeExported(const std::optional<QNNodeList> &items)
{
    // With no items the next stringToBeEncoded yields nothing either way: the cache is empty, and
    // a rebuild finds no items.
    m_items.reset();
    m_string.reset();
    m_encodingAssistant->setAutoenablesItems(false);
    m_items = items;
    if (items) {
        // New items force a rebuild on the next request; auto-enabling is on only while items are
        // set.
        m_optionChanged = true;
        m_encodingAssistant->setAutoenablesItems(true);
    }
}

std::optional<QString> WLExportAccessoryViewController::stringToBeEncoded()
{
    // The conversion runs only when an option or the items changed since the last call; otherwise
    // the cached string is returned.
    if (m_optionChanged) {
        m_string = m_items ? std::optional(QNTreeDataConverter::stringWithTreeOfItemsByType(*m_items, exportStringType()))
                           : std::nullopt;
        m_optionChanged = false;
    }
    return m_string;
}

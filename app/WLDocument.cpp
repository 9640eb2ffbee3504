/*
 * Runs the outline document on top of platform::Document. It declares the types it reads and
 * writes, and reads native archives, OPML, plain text and RTF into a new QNDataSource. It writes
 * native archives and exports text, RTF, OPML and Word. It also keeps the document's labels,
 * numbering formats and rich-text switch. A read builds and converts the new data source
 * completely before readFromURL swaps it in, so a failed read leaves the document as it was. Each
 * save entry point is wrapped in a SaveAnnouncement, and the platform then calls writeToURL, which
 * picks a writer by type. The undo assistant is the data source's delegate, and
 * m_isDoneRestoreDocumentInfo separates building a document, which is not counted, from editing
 * it.
 */
#include "app/WLDocument.h"

#include "app/WLCharacterEncodingMenuAssistant.h"
#include "app/WLExportAccessoryViewController.h"
#include "app/WLLabelPanelController.h"
#include "app/WLNumberingController.h"
#include "app/WLPageLayoutAccessoryViewController.h"
#include "app/WLPropertyController.h"
#include "app/WLUndoAssistant.h"
#include "app/WLWordWriter.h"

#include "model/NSStringPrivateCategories.h"
#include "model/QNExceptionController.h"
#include "model/QNNativeArchive.h"
#include "model/QNTreeDataConverter.h"
#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "outlineview/VYRProgressIndicatorPanelController.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RegularFile.h"
#include "platform/core/WorkProgress.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/settings/DefaultsController.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/text/RTFReader.h"
#include "platform/text/RTFWriter.h"
#include "platform/text/TextEncodings.h"
#include "platform/ui/Display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace TI = platform::TypeIdentifiers;
using platform::Error;
using platform::cocoaError;
using platform::SaveOperation;

const QString WLDocument::PlainNativeType = TI::PlainNativeDocument;
const QString WLDocument::RichNativeType = TI::RichNativeDocument;
const QString WLDocument::OPMLType = TI::OPML;
// A pasteboard-style name, given the extensions txt and text by declareTypes.
const QString WLDocument::PlainTextType = QStringLiteral("NSStringPboardType");
const QString WLDocument::RTFType = TI::RTF;
const QString WLDocument::WordType = QStringLiteral("org.openxmlformats.wordprocessingml.document");
const QString WLDocument::PDFType = QStringLiteral("com.adobe.pdf");
const QString WLDocument::WillSaveDocumentNotification = QStringLiteral("WLDocumentWillSaveDocumentNotification");
const QString WLDocument::DidSaveDocumentNotification = QStringLiteral("WLDocumentDidSaveDocumentNotification");
const QString WLDocument::DidToggleShowCheckBoxNotification = QStringLiteral("WLDocumentDidToggleShowCheckBoxNotification");
const QString WLDocument::DidToggleShowNumberingNotification = QStringLiteral("WLDocumentDidToggleShowNumberingNotification");
const QString WLDocument::DidChangeIsDocumentRichTextNotification =
    QStringLiteral("WLDocumentDidChangeIsDocumentRichTextNotification");

namespace {

// Callers may pass no error; the value is then dropped.
void setError(Error *error, const Error &value)
{
    if (error)
        *error = value;
}

// Whether a type asked for is of a kind: either names the other or conforms to it.
bool isOfKind(const QString &type, const QString &kind)
{
    return TI::typeConformsToType(type, kind) || TI::typeConformsToType(kind, type);
}

QVariantList colorList(const QList<platform::Color> &colors)
{
    QVariantList list;
    for (const auto &color : colors)
        list << QVariant::fromValue(color);
    return list;
}

// Whether converting to the kind would change anything: a read outline is
// almost always of its kind already, and a million no-op conversions cost.
bool hasItemOfOtherKind(const QNDataSource &dataSource, bool rich)
{
    // For a rich document a plain QString is the other kind. For a plain document an attributed
    // string is.
    const int attributed = qMetaTypeId<platform::AttributedString>();
    auto otherKind = [&](const QVariant &value) {
        return rich ? value.typeId() == QMetaType::QString : value.userType() == attributed;
    };
    static const QString title = QStringLiteral("title"), note = QStringLiteral("note");
    // Looked at in place, as dataForKey answers (and refuses) it, without a copy of each
    // value of a large outline.
    auto otherKindAt = [&](const QNNode *item, const QString &key) {
        // A missing title or note counts as already of the document's kind.
        const QVariant *value = item->findData(key);
        if (!value)
            return false;
        // A stored value that is neither a string nor an attributed string is read through
        // dataForKey, so whatever that call does with it happens here too.
        if (value->typeId() != QMetaType::QString && value->userType() != attributed)
            return otherKind(item->dataForKey(key)); // raises as it always did
        return otherKind(*value);
    };
    // Every item below the root, in any order: a stack, no reference counting.
    std::vector<const QNNode *> pending;
    // The root's own values are not examined; only its descendants are.
    for (const QNNodeRef &child : dataSource.rootItem()->children())
        pending.push_back(child.get());
    while (!pending.empty()) {
        const QNNode *item = pending.back();
        pending.pop_back();
        // Returns at the first mismatch, so a plain outline with one attributed note stops the
        // walk there.
        if (otherKindAt(item, title) || otherKindAt(item, note))
            return true;
        for (const QNNodeRef &child : item->children())
            pending.push_back(child.get());
    }
    return false;
}

// An import opens with every item that has children expanded. The items are
// new and in no outline yet: their flags are set as they stand, nothing to undo.
void expandImportedItems(const QNNodeList &items)
{
    std::vector<QNNode *> pending;
    for (const QNNodeRef &item : items)
        pending.push_back(item.get());
    while (!pending.empty()) {
        QNNode *item = pending.back();
        pending.pop_back();
        // Leaves are left as they are; only items with children are expanded, at every depth.
        if (item->countChildren() == 0)
            continue;
        item->setIsExpanded(true);
        for (const QNNodeRef &child : item->children())
            pending.push_back(child.get());
    }
}

// Keys cleared from the root by archiveNativeDocumentForOperation after each archive. The names
// must match the stored keys exactly.
const QStringList &tabKeysRemovedAfterWrite()
{
    static const QStringList keys{"tableColumns", "windowFrame", "documentVisibleRect", "columWidthes",
                                  "selectedView", "listViewVisibleRect", "windowTag"};
    return keys;
}

} // namespace

// ---- Life cycle and types -------------------------------------------------

WLDocument::WLDocument() : m_undoAssistant(std::make_unique<WLUndoAssistant>())
{
    // Type declarations run once per process, guarded by the static inside declareTypes.
    declareTypes();
    m_undoAssistant->setDocument(this);
    WLUndoAssistant::installFieldEditorUndoHook();
}

// The data source is shared and may outlive this document, so its pointer to the undo assistant,
// destroyed with the document, is removed.
WLDocument::~WLDocument()
{
    if (m_dataSource)
        m_dataSource->setDelegate(nullptr);
}

void WLDocument::declareTypes()
{
    // The static's initializer runs the declarations exactly once, even when several documents are
    // created.
    static const bool declared = [] {
        TI::declareType({PlainTextType, {QStringLiteral("txt"), QStringLiteral("text")}, {TI::PlainText}});
        TI::declareType({PDFType, {QStringLiteral("pdf")}, {QStringLiteral("public.data")}});
        return true;
    }();
    (void)declared;
}

const platform::DocumentTypeTable &WLDocument::typeTable() const
{
    // Built on the first call and shared by every document afterwards.
    static const platform::DocumentTypeTable table = [] {
        platform::DocumentTypeTable t;
        t.add({RichNativeType, true, true, true, QStringLiteral("Rich Text Outline")});
        t.add({PlainNativeType, true, true, true, QStringLiteral("Plain Text Outline")});
        t.add({OPMLType, true, false, true, QStringLiteral("OPML")});
        t.add({PlainTextType, true, false, true, QStringLiteral("Text")});
        t.add({RTFType, true, false, true, QStringLiteral("Rich Text Format")});
        t.add({WordType, false, false, true, QStringLiteral("Word Document")});
        t.add({PDFType, false, false, false, QStringLiteral("PDF")});
        return t;
    }();
    return table;
}

QStringList WLDocument::readableTypes() const
{
    QStringList result;
    for (const QString &type : platform::Document::readableTypes()) {
        // Every type that shares the preferred extension of a readable type is listed before that
        // type, each only once. If "txt" maps to two types, both appear.
        for (const QString &same : TI::typesForFilenameExtension(TI::preferredFilenameExtensionForType(type)))
            if (!result.contains(same))
                result << same;
        if (!result.contains(type))
            result << type;
    }
    return result;
}

QStringList WLDocument::writableTypesForSaveOperation(SaveOperation operation) const
{
    QStringList types = platform::Document::writableTypesForSaveOperation(operation);
    // OPML is not native (its files reopen as imports), but Save and Save As of plain documents offer it.
    if (operation != SaveOperation::SaveTo) {
        if (!types.contains(OPMLType))
            types << OPMLType;
        // A rich document loses the plain native type and OPML; a plain document loses the rich
        // native type. Save To keeps the platform's list as it is.
        if (isDocumentRichText()) {
            types.removeAll(PlainNativeType);
            types.removeAll(OPMLType);
        } else {
            types.removeAll(RichNativeType);
        }
    }
    return types;
}

QString WLDocument::autosavingFileType() const
{
    // Imports autosave in the native format of their kind: plain text as plain native, RTF as rich
    // native, and OPML by the document's rich flag. An untitled document with no type also falls
    // back to its kind.
    if (TI::typeConformsToType(fileType(), TI::PlainText))
        return PlainNativeType;
    if (TI::typeConformsToType(fileType(), TI::RTF))
        return RichNativeType;
    if (fileType() == OPMLType)
        return nativeFileTypeWithRichText(isDocumentRichText());
    return fileType().isEmpty() ? nativeFileTypeWithRichText(isDocumentRichText()) : fileType();
}

bool WLDocument::shouldRunSavePanelWithAccessoryView() const
{
    // The accessory view shows for Save To, and for plain documents on any save.
    return m_isInSaveDocumentToAction || !isDocumentRichText();
}

bool WLDocument::prepareSavePanel(platform::SavePanelRequest &request)
{
    bool result = true;
    if (m_isInSaveDocumentToAction)
        result = exportAccessoryViewController().prepareSavePanel(request);
    // Only Save To shows the export options; other panels need not build the export text.
    if (m_isInSaveDocumentToAction)
        exportAccessoryViewController().setItemsToBeExported(exportedItems());
    // An import's remembered source wins over the file URL, so the panel opens in the imported
    // file's folder. It is used only if it is a local file whose folder still exists.
    const QUrl base = m_defaultDestination.isEmpty() ? fileURL() : m_defaultDestination;
    if (base.isLocalFile()) {
        const QFileInfo folder(QFileInfo(base.toLocalFile()).absolutePath());
        if (folder.isDir())
            request.directory = folder.absoluteFilePath();
    }
    return result;
}

bool WLDocument::isMatchFileTypeAndName() const
{
    if (!fileURL().isLocalFile())
        return true;
    // Only the two native extensions are checked; other names and non-local URLs always match. For
    // example, a rich document named x.plovo gives false, and saveDocument turns to Save As.
    const QString ext = QFileInfo(fileURL().toLocalFile()).suffix();
    if (ext != QLatin1String("plovo") && ext != QLatin1String("rlovo"))
        return true;
    return ext == (isDocumentRichText() ? QLatin1String("rlovo") : QLatin1String("plovo"));
}

void WLDocument::setDataSource(std::shared_ptr<QNDataSource> dataSource)
{
    if (m_dataSource)
        m_dataSource->setDelegate(nullptr);
    // The old source is detached before the new one takes the undo assistant as delegate.
    m_dataSource = std::move(dataSource);
    if (m_dataSource)
        m_dataSource->setDelegate(m_undoAssistant.get());
}

QNNodeList WLDocument::itemsToBeSelected() const
{
    return m_undoAssistant->copyItemsToBeSelected();
}

void WLDocument::didRegisterEditingAction(const QString &actionName, QWidget *view)
{
    m_undoAssistant->didRegisterEditingActionByView(actionName, view);
}

void WLDocument::setIsInActionByObject(bool begin, const void *object)
{
    m_undoAssistant->setIsInActionByObject(begin, object);
}

void WLDocument::registerUndoHookForMakeViewFirstResponder(const QNNodeRef &item)
{
    m_undoAssistant->registerUndoHookForMakeViewFirstResponder(item);
}

void WLDocument::makeEmptyDataSource()
{
    setDataSource(std::make_shared<QNDataSource>());
    loadLabelsFromPref();
    usePrefNumbering();
    // Set last, because loadLabelsFromPref and usePrefNumbering count a change only while the flag
    // is set.
    m_isDoneRestoreDocumentInfo = true;
}

void WLDocument::setFileURL(const QUrl &url)
{
    // Clearing the URL remembers the old one as the default destination, and setting a URL forgets
    // it. readFromURL relies on this for imports.
    if (url.isEmpty() && !fileURL().isEmpty())
        m_defaultDestination = fileURL();
    platform::Document::setFileURL(url);
    if (!fileURL().isEmpty())
        m_defaultDestination = QUrl();
    // The label panel is no window of the document's controllers: it takes the new name itself.
    if (m_labelPanelController)
        m_labelPanelController->synchronizeWindowTitleWithDocumentName();
}

QString WLDocument::displayName() const
{
    // An untitled import shows the imported file's base name, escaped for titles.
    if (fileURL().isEmpty() && m_defaultDestination.isLocalFile())
        return escapedForTitle(QFileInfo(m_defaultDestination.toLocalFile()).completeBaseName());
    return platform::Document::displayName();
}

void WLDocument::clearState()
{
    m_pageLayoutAccessory.reset();
    m_printSettings.clear();
    m_exportAccessory.reset();
    m_defaultDestination = QUrl();
    m_importedEncoding = 0;
    m_labelNames.clear();
    m_labelColors.clear();
    m_propertyController.reset();
    m_labelPanelController.reset();
    m_properties.clear();
    m_numberingController.reset();
    m_legalFormat.reset();
    m_harvardFormat.reset();
    // Selected numbering type 1 is the legal format; 2 is Harvard.
    m_selectedType = 1;
}

// ---- Reading ----------------------------------------------------------------

namespace {

// A read this large leaves its file buffer and its working tables freed in the middle of
// the heap, where the process would keep them: they go back to the system.
constexpr qsizetype LargeRead = qsizetype(16) << 20;

void releaseFreedMemory()
{
#ifdef __GLIBC__
    // Exists only with glibc; elsewhere this does nothing.
    malloc_trim(0);
#endif
}

// What importing text needs for each byte of the file before its lines become items: the
// bytes, the text decoded from them, and a second decoding when the user picks another
// encoding.
constexpr double TextMemoryPerByte = 5;
// What each line that becomes an item needs: the item, its title (two bytes a character
// besides) and its place in the import's tables; about 330 bytes were measured.
constexpr double MemoryPerImportedItem = 512;

// Whether making an item of each line of the text fits in the memory that is free.
bool importedItemsFit(const QUrl &url, const QString &text, Error *error)
{
    // The estimate is 512 bytes per non-empty line plus two bytes per character of the text.
    // 100,000 lines of 5,000,000 characters need 51,200,000 + 10,000,000 = 61,200,000 bytes.
    const double need = double(NSStringPrivateCategories::nonEmptyLineCount(text)) * MemoryPerImportedItem
                        + 2.0 * double(text.size());
    return platform::fitsInFreeMemory(url.toLocalFile(), QFileInfo(url.toLocalFile()).size(), need, error);
}

} // namespace

// The progress of an import of text, in a panel of its own once the import has run longer
// than a moment. The work stays on the main thread: the panel paints at each step.
class WLDocument::ImportProgress {
public:
    explicit ImportProgress(const QUrl &url)
        : m_name(platform::Document::escapedForTitle(QFileInfo(url.toLocalFile()).fileName()))
        , m_message(QStringLiteral("Reading \u201c%1\u201d\u2026").arg(m_name))
    {
        // The delay before the panel appears is measured from construction.
        m_clock.start();
    }
    ~ImportProgress() { end(); }
    ImportProgress(const ImportProgress &) = delete;
    ImportProgress &operator=(const ImportProgress &) = delete;

    // How much is done, from 0 to 1; below 0 when nobody knows. The panel is painted a few
    // times a second at most, and at the end: each painting holds the work up.
    void step(double done)
    {
        // Reported on every step, even while the panel is held back or ended.
        platform::workGoesOn();
        if (m_asking || m_ended)
            return;
        if (!m_panel.isShown()) {
            // Shown only after s_importProgressDelay seconds; nanoseconds are converted to seconds
            // for the comparison.
            if (double(m_clock.nsecsElapsed()) / 1e9 < s_importProgressDelay)
                return;
            QWidget *panel = m_panel.window();
            panel->setWindowTitle(QStringLiteral("Opening %1").arg(m_name));
            m_panel.showWindow();
            m_panel.setMessage(m_message);
        } else if (done < 1 && m_painted.isValid() && m_painted.elapsed() < 100) {
            return;
        }
        if (platform::ui::ProgressIndicator *indicator = m_panel.progressIndicator()) {
            // A negative value switches the indicator to indeterminate; otherwise the 0 to 1 share
            // becomes a percentage.
            indicator->setIndeterminate(done < 0);
            if (done >= 0)
                indicator->setDoubleValue(done * 100.0);
        }
        platform::ui::displayIfNeeded(m_panel.window());
        m_painted.start();
    }
    // Work whose share nobody knows (reading rich text, laying out its rows) shows the
    // panel at the steps where it tells that it goes on.
    void followWork()
    {
        m_following = true;
        // While set, every report of ongoing work from the platform calls step(-1) on this object.
        platform::setWorkShower([this] { step(-1); });
    }
    // What the panel says from now on.
    void setMessage(const QString &message)
    {
        m_message = message;
        if (m_panel.isShown())
            m_panel.setMessage(message);
    }
    // Ends at the run loop's next turn (never within painting during the work).
    void endAtNextTurn()
    {
        // If the panel has already ended by then, the deferred call returns at once through
        // m_ended.
        platform::perform(platform::MessageTarget(this, m_lifetime), QStringLiteral("end"), {}, 0, [this] { end(); });
    }
    void end()
    {
        // Both the destructor and the deferred call reach this, so it must tolerate being called
        // twice.
        if (m_ended)
            return;
        m_ended = true;
        // The global shower is cleared only if this object installed it.
        if (m_following)
            platform::setWorkShower({});
        m_panel.closePanel();
        // Gone with its open: a later open that runs long makes its own.
        if (m_panel.isWindowLoaded())
            delete m_panel.window();
    }
    // The user is asked something meanwhile: the panel stands aside, and what is left of the
    // work after the answer shows it only once that has taken long in turn.
    void ask(bool asking)
    {
        // Closing the panel makes isShown false, so after the answer step again waits the full
        // delay before showing it.
        m_asking = asking;
        if (asking)
            m_panel.closePanel();
        else
            m_clock.restart();
    }

    const QString &name() const { return m_name; }

private:
    QString m_name;
    QString m_message;
    QElapsedTimer m_clock;
    QElapsedTimer m_painted;
    VYRProgressIndicatorPanelController m_panel;
    bool m_asking = false;
    bool m_ended = false;
    bool m_following = false; // the work's shower is this panel's
    platform::Lifetime m_lifetime;
};

void WLDocument::destroyImportProgress(ImportProgress *progress)
{
    // Deletes the progress object where its class is complete.
    delete progress;
}

void WLDocument::endOpenProgress()
{
    // Resetting runs the destructor, which ends the panel.
    m_openProgress.reset();
}

std::shared_ptr<QNDataSource> WLDocument::loadDataSourceWithData(const QByteArray &data, const QString &type,
                                                                Error *error)
{
    // Any failure while outside data loads is a damaged file, never an escape.
    try {
        auto dataSource = std::make_shared<QNDataSource>();
        // Data the source cannot load is a corrupt file.
        if (!dataSource->loadDataRepresentationOfType(data, type)) {
            setError(error, cocoaError(platform::FileReadCorruptFileError));
            return nullptr;
        }
        // An unsound outline records its error but still reaches the version check. A file that is
        // both unsound and too new therefore reports the version error.
        bool sound = dataSource->validateDataWithRecovery(false);
        if (!sound) {
            platform::log(QStringLiteral("Validation failed."));
            setError(error, cocoaError(platform::FileReadCorruptFileError,
                                       {{platform::LocalizedDescriptionKey, WLUIString::validationFailed()},
                                        {platform::LocalizedFailureReasonErrorKey, WLUIString::fileHasInconsistency()}}));
        }
        const QVariant version = dataSource->objectValueForKey(QStringLiteral("documentFileVersion"));
        // A version above DocumentFileVersion is refused even when the outline is sound. A missing
        // version passes.
        if (version.isValid() && version.toULongLong() > DocumentFileVersion) {
            platform::log(QStringLiteral("large Document file version."));
            setError(error, cocoaError(platform::FormattingError,
                                       {{platform::LocalizedDescriptionKey, WLUIString::largeFileVersion()},
                                        {platform::LocalizedFailureReasonErrorKey, WLUIString::laterFileVersion()}}));
            return nullptr;
        }
        return sound ? dataSource : nullptr;
    } catch (...) {
        setError(error, cocoaError(platform::FileReadCorruptFileError));
        return nullptr;
    }
}

bool WLDocument::readNative(const QUrl &url, const QString &type, Error *error, std::shared_ptr<QNDataSource> *result,
                            bool *rich)
{
    Error local;
    std::shared_ptr<QNDataSource> dataSource;
    qsizetype size = 0;
    // A binary property list or nothing: another file is refused before it is read.
    const bool read = platform::readRegularFileThrough(url.toLocalFile(), error, {"bplist0", QNNativeArchive::ReadMemoryPerByte},
                                                       [&](const QByteArray &data) {
                                                           size = data.size();
                                                           dataSource = loadDataSourceWithData(data, type, &local);
                                                       });
    // Whatever was read of a file that changed meanwhile is neither the old nor the new.
    if (!read)
        dataSource.reset();
    // Memory is trimmed after large reads whether or not they succeeded, which is why this comes
    // before the failure return.
    if (size >= LargeRead)
        releaseFreedMemory();
    if (!read)
        return false;
    if (!dataSource) {
        // The loader's own error wins; a null source with no code is reported as corrupt.
        setError(error, local.code ? local : cocoaError(platform::FileReadCorruptFileError));
        return false;
    }
    *rich = TI::typeConformsToType(RichNativeType, type);
    *result = std::move(dataSource);
    return true;
}

std::optional<QString> WLDocument::readPlainText(const QUrl &url, Error *error, platform::StringEncoding *used,
                                                ImportProgress *progress)
{
    *used = 0;
    // Reading is the first fifth of an import, decoding the next tenth, making items the rest.
    auto step = [&](double done) {
        if (progress)
            progress->step(done);
    };
    platform::FileReadLimits limits{{}, TextMemoryPerByte};
    // Read progress is scaled to the first 0 to 0.2 of the bar.
    limits.progress = [&](qint64 read, qint64 size) { step(0.2 * double(read) / double(size)); };
    QByteArray bytes;
    if (!platform::readRegularFile(url.toLocalFile(), &bytes, error, limits))
        return std::nullopt;
    step(0.2);
    // Records the encoding only on success; on failure it reports the encoding by name.
    auto decodeWith = [&](platform::StringEncoding encoding) -> std::optional<QString> {
        auto text = platform::TextEncodings::decode(bytes, encoding);
        if (!text)
            setError(error, cocoaError(platform::FileReadInapplicableStringEncodingError,
                                       {{platform::LocalizedFailureReasonErrorKey,
                                         QStringLiteral("Its text is not in the chosen encoding (%1).")
                                             .arg(platform::TextEncodings::localizedNameOfStringEncoding(encoding))}}));
        else
            *used = encoding;
        return text;
    };
    // A preview that returns nothing or 0 is a cancellation, reported as UserCancelledError.
    auto cancelled = [&] {
        setError(error, cocoaError(platform::UserCancelledError));
        return std::nullopt;
    };
    WLTextImportContext fallback;
    // Without an installed import context, a default one answers.
    WLTextImportContext &context = s_importContext ? *s_importContext : fallback;
    // The preview asks the user; the panel comes back with the work after it.
    auto preview = [&](platform::StringEncoding proposal) {
        if (progress)
            progress->ask(true);
        const auto accepted = context.previewFileURL(url, proposal);
        if (progress)
            progress->ask(false);
        return accepted;
    };

    bool automatic;
    platform::StringEncoding chosen = 0;
    // Inside the open panel, its own auto switch and encoding decide. Otherwise the settings
    // decide, and a missing export encoding raises.
    if (context.isInOpenDocument()) {
        automatic = context.isAuto();
        chosen = context.selectedEncoding();
    } else {
        auto &controller = platform::DefaultsController::sharedUserDefaultsController();
        automatic = controller.valueForKey(WLPrefKey::UseEncodingAutoDetectionAtOpenTextFile).toBool();
        if (!automatic) {
            if (!controller.valueForKey(WLPrefKey::ExportTextEncoding).isValid())
                QNExceptionController::raiseWithString(QStringLiteral("no text encoding for import/export"));
            chosen = WLExportAccessoryViewController::exportTextEncodingSetting();
        }
    }
    if (!automatic) {
        // A fixed encoding that decodes needs no preview. Only a failure shows the preview, which
        // proposes the same encoding.
        if (auto text = platform::TextEncodings::decode(bytes, chosen)) {
            *used = chosen;
            step(0.3);
            return text;
        }
        const auto accepted = preview(chosen);
        if (!accepted || *accepted == 0)
            return cancelled();
        return decodeWith(*accepted);
    }
    platform::StringEncoding candidate = 0;
    std::optional<QString> candidateText; // decoded on the way: accepting it as is needs no second pass
    // Where detection is unsure, an encoding the user chose before goes ahead of Windows
    // Latin 1; those a first launch lists (Mac Roman reads any bytes) do not.
    const QList<platform::StringEncoding> recent = context.recentlyUsedEncodings();
    QList<platform::StringEncoding> chosenBefore;
    const QVariantList firstLaunch = WLCharacterEncodingMenuAssistant::defaultRecentlyUsedList();
    // Only the user's own past choices are passed to detection: entries from the first-launch
    // defaults are left out.
    for (const platform::StringEncoding encoding : recent)
        if (!firstLaunch.contains(QVariant::fromValue<qulonglong>(encoding)))
            chosenBefore << encoding;
    if (auto detected = platform::TextEncodings::detect(bytes, &candidateText, chosenBefore)) {
        candidate = *detected;
    } else {
        // When detection finds nothing, the first recent encoding (defaults included) that decodes
        // is taken.
        for (platform::StringEncoding encoding : recent) {
            if ((candidateText = platform::TextEncodings::decode(bytes, encoding))) {
                candidate = encoding;
                break;
            }
        }
    }
    // Rich text names its own character set: a file that is RTF under a text name.
    if (candidate == 0 && bytes.startsWith("{\\rtf")) {
        if (const auto declared = platform::RTFReader::declaredCharacterEncoding(bytes)) {
            candidate = *declared;
            candidateText = platform::TextEncodings::decode(bytes, candidate);
        }
    }
    // Nothing found: the preview would refuse an empty choice, so it is not shown;
    // the user is told, since nobody cancelled anything.
    if (candidate == 0) {
        setError(error, cocoaError(platform::FileReadInapplicableStringEncodingError,
                                   {{platform::LocalizedFailureReasonErrorKey,
                                     QStringLiteral("Lovo cannot tell the text encoding of this file.")}}));
        return std::nullopt;
    }
    step(0.3);
    const auto accepted = preview(candidate);
    if (!accepted || *accepted == 0)
        return cancelled();
    // Accepting the proposal reuses the text already decoded; any other choice decodes again.
    if (*accepted == candidate && candidateText) {
        *used = candidate;
        return candidateText;
    }
    return decodeWith(*accepted);
}

namespace {

// Why an OPML file was refused, and where when the parser knows, for the alert.
Error opmlRefusal(const Error &reported, const QString &path)
{
    // A Cocoa error other than corrupt-file means the file itself could not be read. That error is
    // kept, with its description moved to the failure reason.
    if (reported.domain == platform::CocoaErrorDomain && reported.code != 0
        && reported.code != platform::FileReadCorruptFileError) {
        // The file itself could not be read (missing, a folder, no permission): its own reason.
        Error error = reported;
        if (!error.userInfo.contains(platform::LocalizedFailureReasonErrorKey))
            error.userInfo.insert(platform::LocalizedFailureReasonErrorKey, reported.localizedDescription());
        error.userInfo.remove(platform::LocalizedDescriptionKey);
        return error;
    }
    QString reason;
    const QFileInfo info(path);
    // Blank means size 0, or at most 4096 bytes that are all whitespace. Larger files are not read
    // for this check.
    bool blank = info.size() == 0;
    if (!blank && info.size() <= 4096) {
        QFile file(path);
        blank = file.open(QIODevice::ReadOnly) && file.readAll().trimmed().isEmpty();
    }
    if (blank) {
        reason = QStringLiteral("The file is empty: it holds no OPML outline.");
    } else if (reported.domain == platform::XMLParserErrorDomain) {
        QString what = reported.localizedDescription().trimmed();
        if (what.endsWith(QLatin1Char('.')))
            what.chop(1);
        reason = QStringLiteral("It is not an OPML outline Lovo can read: %1").arg(what);
        const qint64 line = reported.userInfo.value(QStringLiteral("lineNumber")).toLongLong();
        const qint64 column = reported.userInfo.value(QStringLiteral("columnNumber")).toLongLong();
        // A location is added only when the parser gave a positive line.
        if (line > 0)
            reason += QStringLiteral(" (line %1, column %2)").arg(line).arg(column);
        reason += QLatin1Char('.');
    } else {
        reason = QStringLiteral("It holds no OPML outline.");
    }
    return cocoaError(platform::FileReadCorruptFileError,
                      {{platform::LocalizedFailureReasonErrorKey, reason}, {platform::FilePathErrorKey, path}});
}

} // namespace

void WLDocument::raiseTypeDetectionFailure(const QString &type, const QUrl &url, const char *what)
{
    const QStringList found = TI::typesForFilenameExtension(QFileInfo(url.toLocalFile()).suffix());
    // The message holds the requested type, the first type known for the file's extension, the
    // type's preferred extension, and the reason, in that order.
    const QString message = QStringLiteral("\"%1\" / \"%2\" / \"%3\" : %4")
                                .arg(type, found.value(0), TI::preferredFilenameExtensionForType(type),
                                     QString::fromLatin1(what));
    platform::log(message);
    QNExceptionController::raiseWithString(message);
}

bool WLDocument::readFromURL(const QUrl &url, const QString &type, Error *error)
{
    std::shared_ptr<QNDataSource> dataSource;
    bool rich = false;
    QString newType;
    QVariantMap rtfProperties;
    platform::StringEncoding encoding = 0;
    // An open that fails, however, shows no panel after it.
    struct EndUnlessRead {
        WLDocument *document;
        bool read = false;
        ~EndUnlessRead()
        {
            if (!read)
                document->endOpenProgress();
        }
    } endUnlessRead{this};

    // Imported items are expanded, placed under a new root, and open in view 0.
    auto fromItems = [&](const QNNodeList &items) {
        expandImportedItems(items);
        dataSource = std::make_shared<QNDataSource>();
        dataSource->addChildrenToItem(items, dataSource->rootItem());
        dataSource->setObjectValueForKey(0u, QStringLiteral("selectedView"));
    };

    if (TI::typeConformsToType(type, PlainNativeType) || TI::typeConformsToType(type, RichNativeType)) {
        if (!readNative(url, type, error, &dataSource, &rich))
            return false;
        newType = rich ? RichNativeType : PlainNativeType;
    } else if (TI::typeConformsToType(type, OPMLType) || type == QLatin1String("OPML")
               || TI::filenameExtensionIsValidForType(QStringLiteral("opml"), type)) {
        Error local;
        QString headTitle;
        auto items = QNTreeDataConverter::itemsWithOPMLFromURL(url, &local, &headTitle);
        if (!items) {
            setError(error, opmlRefusal(local, url.toLocalFile()));
            return false;
        }
        fromItems(*items);
        // The head's title is the file owner's: kept as the document's title, so that
        // saving as OPML again writes it back.
        if (!headTitle.isEmpty())
            dataSource->setObjectValueForKey(QVariantMap{{QStringLiteral("title"), headTitle}},
                                             QStringLiteral("documentProperties"));
        newType = OPMLType;
    } else if (TI::typeConformsToType(type, TI::PlainText) || type == PlainTextType) {
        // This progress lives only for this branch; its destructor ends the panel when the branch
        // is left.
        ImportProgress progress(url);
        const auto text = readPlainText(url, error, &encoding, &progress);
        // The memory check comes after decoding, because it counts the decoded text's lines and
        // characters.
        if (!text || !importedItemsFit(url, *text, error))
            return false;
        const QNNodeList items =
            QNTreeDataConverter::itemsWithString(*text, [&](double done) { progress.step(0.3 + 0.7 * done); });
        fromItems(items);
        progress.step(1);
        newType = PlainTextType;
    } else if (TI::typeConformsToType(type, TI::RTF) || type == QLatin1String("NSRTFPboardType")) {
        QVariantMap attributes;
        QString reason;
        // Shown once the open runs long, and kept up until its rows are first measured.
        m_openProgress.reset(new ImportProgress(url));
        m_openProgress->followWork();
        const auto string = platform::RTFReader::readFile(url.toLocalFile(), &attributes, &reason);
        if (!string) {
            setError(error, cocoaError(platform::FileReadCorruptFileError,
                                       {{platform::LocalizedFailureReasonErrorKey, reason}}));
            return false;
        }
        const QNNodeList items = QNTreeDataConverter::itemsWithString(QVariant::fromValue(*string));
        fromItems(items);
        m_openProgress->setMessage(
            QStringLiteral("Laying out \u201c%1\u201d\u2026").arg(m_openProgress->name()));
        if (!attributes.isEmpty())
            dataSource->setObjectValueForKey(documentPropertiesWithRichTextDocumentAttributes(attributes),
                                             QStringLiteral("documentProperties"));
        rich = true;
        newType = RTFType;
    } else {
        raiseTypeDetectionFailure(type, url, "File Type Detection Fail.");
    }

    // The read outline takes the document's kind before it replaces anything: a failure
    // here leaves the document, its tabs and its model as they were.
    try {
        // Converting here, before anything is replaced, also means the later setIsDocumentRichText
        // finds nothing of the other kind.
        dataSource->setIsDocumentRichText(rich);
        if (hasItemOfOtherKind(*dataSource, rich))
            dataSource->convertItemsToRichText(rich, false);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        platform::log(QStringLiteral("Validation failed."));
        setError(error, cocoaError(platform::FileReadCorruptFileError,
                                   {{platform::LocalizedDescriptionKey, WLUIString::validationFailed()},
                                    {platform::LocalizedFailureReasonErrorKey, WLUIString::fileHasInconsistency()}}));
        return false;
    }

    // Only a document that already holds a source and views, as when it is read again, closes its
    // widgets and resets its state.
    if (m_views && m_dataSource) {
        m_views->closeAllWidgets();
        clearState();
    }
    // Until the new document's info is restored, label and numbering loads are not counted as
    // edits.
    m_isDoneRestoreDocumentInfo = false;
    setDataSource(dataSource);
    // Reading is no edit: nothing it does may be undone.
    undoManager()->disableUndoRegistration();
    setIsDocumentRichText(rich, newType);
    undoManager()->enableUndoRegistration();
    // 0 for everything but plain text.
    m_importedEncoding = encoding;
    // A non-native file is an import: clearing the URL moves it to m_defaultDestination through
    // setFileURL, so saving asks for a place.
    if (!isNativeType(fileType()))
        setFileURL(QUrl());
    endUnlessRead.read = true;
    if (m_openProgress)
        m_openProgress->endAtNextTurn();
    return true;
}

const QString WLDocument::ImportedFilePathKey = QStringLiteral("path");
const QString WLDocument::ImportedFileTypeKey = QStringLiteral("type");
const QString WLDocument::ImportedFileEncodingKey = QStringLiteral("encoding");

namespace {
// The formats a document is imported from (never saved in place).
bool isImportType(const QString &type)
{
    // The formats cleared from fileURL by readFromURL.
    return type == WLDocument::OPMLType || type == WLDocument::PlainTextType || type == WLDocument::RTFType;
}
} // namespace

QVariantMap WLDocument::importedFileInfo() const
{
    // Empty unless the document is an untitled import with a local source. The encoding is added
    // only for text and only when it is nonzero.
    if (!fileURL().isEmpty() || !m_defaultDestination.isLocalFile() || !isImportType(fileType()))
        return {};
    QVariantMap info{{ImportedFilePathKey, m_defaultDestination.toLocalFile()}, {ImportedFileTypeKey, fileType()}};
    if (fileType() == PlainTextType && m_importedEncoding != 0)
        info.insert(ImportedFileEncodingKey, QVariant::fromValue<qulonglong>(m_importedEncoding));
    return info;
}

bool WLDocument::restoreImportedFileInfo(const QVariantMap &info)
{
    // From a record on disk: each value checked before any is taken.
    const QVariant path = info.value(ImportedFilePathKey);
    const QVariant type = info.value(ImportedFileTypeKey);
    if (!fileURL().isEmpty() || path.typeId() != QMetaType::QString || type.typeId() != QMetaType::QString)
        return false;
    const QString file = path.toString();
    // The path must be at most 4096 characters, absolute, free of NUL and end in a file name, and
    // the type must be an import type. Otherwise nothing is taken.
    if (file.size() > 4096 || !QDir::isAbsolutePath(file) || file.contains(QChar(0)) || QFileInfo(file).fileName().isEmpty()
        || !isImportType(type.toString()))
        return false;
    platform::StringEncoding encoding = 0;
    if (info.contains(ImportedFileEncodingKey)) {
        const QVariant value = info.value(ImportedFileEncodingKey);
        const bool whole = value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::LongLong
                           || value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::Int;
        // An encoding that is not an integer or is unavailable is dropped as 0, and the rest of
        // the record is still restored.
        if (whole && platform::TextEncodings::availableStringEncodings().contains(value.toULongLong()))
            encoding = value.toULongLong();
    }
    m_defaultDestination = QUrl::fromLocalFile(QDir::cleanPath(file));
    setFileType(type.toString());
    m_importedEncoding = type.toString() == PlainTextType ? encoding : 0;
    // Titles come from the restored destination through displayName, so every window is renamed.
    for (platform::DocumentWindowController *controller : windowControllers())
        controller->synchronizeWindowTitleWithDocumentName();
    return true;
}

// ---- Writing ----------------------------------------------------------------

QNNodeRef WLDocument::documentShownItem(bool onlyFromWindow) const
{
    QNNodeRef item = m_views ? m_views->shownItem() : QNNodeRef();
    // With onlyFromWindow, the root or no shown item gives null. Otherwise the root is the
    // fallback.
    if (onlyFromWindow)
        return item && m_dataSource && item != m_dataSource->rootItem() ? item : QNNodeRef();
    return item ? item : (m_dataSource ? m_dataSource->rootItem() : QNNodeRef());
}

QNNodeList WLDocument::exportedItems() const
{
    // The children of the shown item, or of the root when none is shown.
    return m_dataSource ? m_dataSource->childrenByItem(documentShownItem(false)) : QNNodeList();
}

bool WLDocument::checkLabelsBeforeSave(Error *error)
{
    struct Check {
        bool valid;
        const char *logLine;
        QString information;
        const char *useLine;
        void (WLDocument::*load)();
    };
    // Both validations run when the array is built, before any alert is shown.
    const Check checks[] = {
        {validateLabelNames(), "fail to validate label names.", WLUIString::labelNamesHasInconsistency(),
         "use default label names", &WLDocument::loadLabelNamesFromPref},
        {validateLabelColors(), "fail to validate label colors.", WLUIString::labelColorsHasInconsistency(),
         "use default label colors", &WLDocument::loadLabelColorsFromPref},
    };
    for (const Check &check : checks) {
        if (check.valid)
            continue;
        platform::log(QString::fromLatin1(check.logLine));
        // Without an alert runner, an invalid set is replaced silently. Declining the alert
        // cancels the save.
        const bool ok = s_documentAlerts
                            ? s_documentAlerts->runCriticalAlert(WLUIString::validationFailed(), check.information)
                            : true;
        if (!ok) {
            setError(error, cocoaError(platform::UserCancelledError));
            return false;
        }
        platform::log(QString::fromLatin1(check.useLine));
        (this->*check.load)();
    }
    return true;
}

QByteArray WLDocument::dataAsNativeDocumentForOperation(SaveOperation operation, Error *error)
{
    QByteArray data;
    archiveNativeDocumentForOperation(operation, error, [&](const QNNodeRef &item) {
        data = m_dataSource->dataRepresentationByItemAsRoot(item);
        // Empty data counts as a failed archive.
        return !data.isEmpty();
    });
    return data;
}

bool WLDocument::writeNativeDocumentForOperation(SaveOperation operation, const std::function<bool(const char *, qint64)> &sink,
                                                 Error *error)
{
    return archiveNativeDocumentForOperation(operation, error, [&](const QNNodeRef &item) {
        return m_dataSource->writeDataRepresentationByItemAsRoot(item, sink);
    });
}

bool WLDocument::archiveNativeDocumentForOperation(SaveOperation operation, Error *error,
                                                   const std::function<bool(const QNNodeRef &)> &archive)
{
    if (!m_dataSource) {
        setError(error, cocoaError(platform::FileWriteUnknownError));
        return false;
    }
    if (!checkLabelsBeforeSave(error))
        return false;
    const QNNodeRef root = m_dataSource->rootItem();
    const QNNodeRef shown = documentShownItem(true);
    // The settings live in the items only while the archive is made, whatever happens meanwhile.
    struct Cleanup {
        // Runs on every exit, including exceptions: the shown item is cleared before the root, and
        // then the root's window keys.
        WLDocument *document;
        QNNodeRef root, shown;
        ~Cleanup()
        {
            if (shown)
                document->clearDocumentInfoByItem(shown);
            document->clearDocumentInfoByItem(root);
            for (const QString &key : tabKeysRemovedAfterWrite())
                document->m_dataSource->setObjectValueForKeyByItem(QVariant(), key, root);
        }
    } cleanup{this, root, shown};
    setDocumentInfoByItem(root);
    if (shown)
        setDocumentInfoByItem(shown);
    if (m_views)
        m_views->storeWindowInfo(*this);
    // Save To of a document showing a subtree archives only that subtree; every other save
    // archives the root.
    if (!archive(operation == SaveOperation::SaveTo && shown ? shown : root)) {
        setError(error, cocoaError(platform::FileWriteUnknownError));
        return false;
    }
    return true;
}

bool WLDocument::writeToURL(const QUrl &url, const QString &type, SaveOperation operation, const QUrl &,
                            Error *error)
{
    const QString path = url.toLocalFile();
    if (isOfKind(type, PlainNativeType) || isOfKind(type, RichNativeType)) {
        // Streamed into the file as the archive is made: a large outline is never whole in
        // memory, and the disk is busy while the rest is made.
        return platform::writeFileAtomically(
            path,
            [&](const std::function<bool(const char *, qint64)> &sink, Error *produceError) {
                return writeNativeDocumentForOperation(operation, sink, produceError);
            },
            error, writeFaults());
    }
    if (isOfKind(type, OPMLType))
        return writeAsOPMLToURL(url, operation, error);
    if (type == PlainTextType || isOfKind(type, TI::PlainText)) {
        if (!writeAsTextToURL(url, operation, error))
            return false;
        // Recent encodings are saved only after the text was written.
        exportAccessoryViewController().encodingAssistant().saveRecentlyUsedEncodings();
        return true;
    }
    if (isOfKind(type, RTFType))
        return writeAsRichTextToURL(url, operation, error);
    if (isOfKind(type, WordType))
        return writeAsWordToURL(url, operation, error);
    raiseTypeDetectionFailure(type, url, "Write File Type Detection Fail.");
    return false;
}

bool WLDocument::writeAsTextToURL(const QUrl &url, SaveOperation operation, Error *error)
{
    // Only Save To applies the export conversion; 0 means none.
    const quint64 conversion = operation == SaveOperation::SaveTo ? exportStringType() : 0;
    const QString text = QNTreeDataConverter::stringWithTreeOfItemsByType(exportedItems(), conversion);
    WLCharacterEncodingMenuAssistant &assistant = exportAccessoryViewController().encodingAssistant();
    // Written without the save panel (no session yet): the export setting's encoding.
    if (assistant.selectedEncoding() == 0)
        assistant.startSessionBySelectEncoding(WLExportAccessoryViewController::exportTextEncodingSetting());
    // Only exports write text (an import saves as an outline): the panel's choice.
    const platform::StringEncoding encoding = assistant.selectedEncoding();
    const auto bytes = platform::TextEncodings::encode(text, encoding);
    if (!bytes) {
        platform::log(QStringLiteral("Can't convert text as specified encoding."));
        setError(error, cocoaError(platform::FileWriteInapplicableStringEncodingError));
        return false;
    }
    return platform::writeFileAtomically(url.toLocalFile(), *bytes, error, writeFaults());
}

bool WLDocument::writeAsRichTextToURL(const QUrl &url, SaveOperation operation, Error *error)
{
    const QNNodeList items = exportedItems();
    const platform::AttributedString string =
        operation == SaveOperation::SaveTo
            ? QNTreeDataConverter::attributedStringWithTreeOfItemsByTypeLabelColors(
                  items, exportStringType(),
                  drawTextWithLabelColor() ? colorList(copyLabelColors()) : QVariantList())
            : QNTreeDataConverter::attributedStringWithTreeOfItemsByType(items, 0);
    const QByteArray data = platform::RTFWriter::RTFFromRange(
        string, platform::Range(0, string.length()), richTextDocumentAttributesWithDocumentProperties(m_properties));
    Error local;
    // An empty RTF result is a failure. The write's own error is used when it set one.
    if (data.isEmpty() || !platform::writeFileAtomically(url.toLocalFile(), data, &local, writeFaults())) {
        setError(error, local.code ? local : cocoaError(platform::FileWriteUnknownError));
        return false;
    }
    return true;
}

bool WLDocument::writeAsOPMLToURL(const QUrl &url, SaveOperation operation, Error *error)
{
    // Save To writes the shown subtree, falling back to the root; other saves write the root.
    const QNNodeRef item = operation == SaveOperation::SaveTo ? documentShownItem(false)
                                                              : (m_dataSource ? m_dataSource->rootItem() : QNNodeRef());
    const QString text = QNTreeDataConverter::stringOPMLWithTreeOfRoot(item, title());
    // A null string is reported as an encoding error. The text is written as UTF-8.
    if (text.isNull()) {
        setError(error, cocoaError(platform::FileWriteInapplicableStringEncodingError));
        return false;
    }
    return platform::writeFileAtomically(url.toLocalFile(), text.toUtf8(), error, writeFaults());
}

bool WLDocument::writeAsWordToURL(const QUrl &url, SaveOperation operation, Error *error)
{
    const QNNodeList items = exportedItems();
    const platform::AttributedString string =
        operation == SaveOperation::SaveTo
            ? QNTreeDataConverter::attributedStringWithTreeOfItemsByTypeLabelColors(
                  items, exportStringType(), drawTextWithLabelColor() ? colorList(copyLabelColors()) : QVariantList())
            : QNTreeDataConverter::attributedStringWithTreeOfItemsByType(items, 0);
    QVariantMap attributes = richTextDocumentAttributesWithDocumentProperties(m_properties);
    // Marks the attributes for an Office Open XML document.
    attributes.insert(platform::DocumentTypeDocumentAttribute, QStringLiteral("NSOfficeOpenXML"));
    Error local;
    const QByteArray data = WLWordWriter::documentData(string, attributes, &local);
    if (data.isEmpty() || !platform::writeFileAtomically(url.toLocalFile(), data, &local, writeFaults())) {
        // The writer's error is used unless it is the generic unknown-write one, which is rebuilt
        // without details.
        setError(error, local.code && local.code != platform::FileWriteUnknownError
                            ? local : cocoaError(platform::FileWriteUnknownError));
        return false;
    }
    return true;
}

namespace {

// Tells the outline controllers a save begins, and that it is over however
// it ends, so what they stored for it is taken back.
class SaveAnnouncement {
public:
    // Posts WillSave on construction and DidSave on destruction, so DidSave follows even a failed
    // or raising save.
    explicit SaveAnnouncement(WLDocument *document) : m_document(document)
    {
        platform::NotificationCenter::defaultCenter().post(WLDocument::WillSaveDocumentNotification, m_document);
    }
    ~SaveAnnouncement()
    {
        platform::NotificationCenter::defaultCenter().post(WLDocument::DidSaveDocumentNotification, m_document);
    }
    SaveAnnouncement(const SaveAnnouncement &) = delete;
    SaveAnnouncement &operator=(const SaveAnnouncement &) = delete;

private:
    WLDocument *m_document;
};

} // namespace

bool WLDocument::saveDocument()
{
    // A name whose extension does not match the kind saves through Save As, which posts the only
    // announcement pair.
    if (!isMatchFileTypeAndName())
        return saveDocumentAs();
    SaveAnnouncement announcement(this);
    return platform::Document::saveDocument();
}

bool WLDocument::saveDocumentAs()
{
    SaveAnnouncement announcement(this);
    return platform::Document::saveDocumentAs();
}

bool WLDocument::runModalSavePanelForSaveOperation(SaveOperation operation)
{
    // The panel saves the whole document (Save of an untitled one, Save As): its tab comes forward.
    if (operation != SaveOperation::SaveTo && m_views)
        m_views->showRootWidget();
    return platform::Document::runModalSavePanelForSaveOperation(operation);
}

bool WLDocument::saveDocumentTo()
{
    // The flag and the export sheet end however the save ends, a raise included.
    struct Unwind {
        WLDocument *document;
        ~Unwind()
        {
            document->m_isInSaveDocumentToAction = false;
            if (document->m_exportAccessory && document->m_exportAccessory->isInstalled())
                document->m_exportAccessory->endExportSheet();
        }
    };
    m_isInSaveDocumentToAction = true;
    // Built before the announcement, so DidSave is posted before the flag is cleared and the sheet
    // ended.
    Unwind unwind{this};
    SaveAnnouncement announcement(this);
    return platform::Document::saveDocumentTo();
}

bool WLDocument::autosaveWithImplicitCancellability(bool implicitlyCancellable, Error *error)
{
    SaveAnnouncement announcement(this);
    return platform::Document::autosaveWithImplicitCancellability(implicitlyCancellable, error);
}

// ---- Labels -----------------------------------------------------------------

QString WLDocument::labelNameAtIndex(qint64 index) const
{
    // Indices beyond 6 give an empty name even if the list is longer.
    return index >= 0 && index < m_labelNames.size() && index < 7 ? m_labelNames[index] : QString();
}

platform::Color WLDocument::labelColorAtIndex(qint64 index) const
{
    return index >= 0 && index < m_labelColors.size() && index < 7 ? m_labelColors[index] : platform::Color();
}

void WLDocument::setLabelNameAtIndex(const QString &name, qint64 index)
{
    // Raises for indices outside 0 to 6, and when the list is too short or fails validation.
    if (index < 0 || index > 6)
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected index for label"));
    if (index >= m_labelNames.size() || !validateLabelNames())
        QNExceptionController::raiseWithString(QStringLiteral("Unexcepted situation at setting label names up"));
    m_labelNames[index] = name;
}

void WLDocument::setLabelColorAtIndex(const platform::Color &color, qint64 index)
{
    if (index < 0 || index > 6)
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected index for label"));
    // A null colour is refused.
    if (index >= m_labelColors.size() || !validateLabelColors() || color.isNull())
        QNExceptionController::raiseWithString(QStringLiteral("Unexcepted situation at setting label names up"));
    m_labelColors[index] = color;
}

bool WLDocument::setLabels(const QStringList &names, const QList<platform::Color> &colors)
{
    const bool noColorMissing = std::none_of(colors.begin(), colors.end(), [](const platform::Color &c) { return c.isNull(); });
    // Needs exactly 7 names and 7 non-null colours. Validation checks the current lists, not the
    // new ones.
    if (names.size() != 7 || colors.size() != 7 || !noColorMissing || !validateLabelNames() || !validateLabelColors())
        QNExceptionController::raiseWithString(QStringLiteral("Unexcepted situation at setting label names up"));
    const bool changed = names != m_labelNames || colors != m_labelColors;
    m_labelNames = names;
    m_labelColors = colors;
    // Whether either list differs, so callers can count an edit.
    return changed;
}

void WLDocument::loadLabelNamesFromPref()
{
    m_labelNames.clear();
    // Preference labels are numbered 1 to 7 for indices 0 to 6.
    for (int n = 1; n <= 7; ++n)
        m_labelNames << WLPrefDefaults::stringValue(WLPrefKey::labelName(n));
}

void WLDocument::loadLabelColorsFromPref()
{
    // A stored value that is no colour reads as that label's initial colour.
    m_labelColors.clear();
    for (int n = 1; n <= 7; ++n) {
        platform::Color color = WLPrefDefaults::colorValue(WLPrefKey::labelColor(n));
        if (color.isNull()) {
            platform::log(QStringLiteral("label color %1 in the settings is no colour; using its initial colour").arg(n));
            color = WLPrefDefaults::initialLabelColor(n);
        }
        m_labelColors << color;
    }
}

void WLDocument::loadLabelsFromPref()
{
    const QStringList names = m_labelNames;
    const QList<platform::Color> colors = m_labelColors;
    loadLabelNamesFromPref();
    loadLabelColorsFromPref();
    if (m_labelPanelController)
        m_labelPanelController->reloadLabels();
    // A built document whose labels change is edited; building one is not.
    if (m_isDoneRestoreDocumentInfo && (names != m_labelNames || colors != m_labelColors)) {
        updateChangeCount(platform::DocumentChange::Done);
        labelsDidChange();
    }
}

bool WLDocument::drawTextWithLabelColor()
{
    return WLPrefDefaults::boolValue(WLPrefKey::DrawTextWithLabelColor);
}

// ---- Numbering ----------------------------------------------------------------

std::shared_ptr<QNNumberLabelFormat> WLDocument::selectedNumberLabelFormat() const
{
    // Type 2 is Harvard; any other value gives the legal format.
    return m_selectedType == 2 ? m_harvardFormat : m_legalFormat;
}

void WLDocument::setNumberingFormats(std::shared_ptr<QNNumberLabelFormat> legal,
                                     std::shared_ptr<QNNumberLabelFormat> harvard, quint64 selectedType)
{
    // A null format keeps the current one, and types other than 1 and 2 are ignored.
    if (legal)
        m_legalFormat = std::move(legal);
    if (harvard)
        m_harvardFormat = std::move(harvard);
    if (selectedType == 1 || selectedType == 2)
        m_selectedType = selectedType;
}

void WLDocument::loadNumberLabelFormatFromPref()
{
    m_legalFormat = WLPrefDefaults::numberLabelFormatValue(WLPrefKey::LegalNumberLabelFormat);
    m_harvardFormat = WLPrefDefaults::numberLabelFormatValue(WLPrefKey::HarvardNumberLabelFormat);
    const quint64 type = WLPrefDefaults::unsignedValue(WLPrefKey::SelectedNumberLabelFormatType);
    // Any stored value other than 2 reads as 1.
    m_selectedType = type == 2 ? 2 : 1;
}

void WLDocument::usePrefNumbering()
{
    const auto legal = m_legalFormat, harvard = m_harvardFormat;
    const quint64 type = m_selectedType;
    loadNumberLabelFormatFromPref();
    numberingFormatDidChange(selectedNumberLabelFormat());
    const auto differs = [](const std::shared_ptr<QNNumberLabelFormat> &a, const std::shared_ptr<QNNumberLabelFormat> &b) {
        // Formats are compared by their array form. A null format differs from a non-null one, and
        // two nulls are equal.
        return !a || !b ? a != b : a->arrayRepresentation() != b->arrayRepresentation();
    };
    if (m_isDoneRestoreDocumentInfo
        && (type != m_selectedType || differs(legal, m_legalFormat) || differs(harvard, m_harvardFormat)))
        updateChangeCount(platform::DocumentChange::Done);
}

void WLDocument::numberingFormatDidChange(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    if (m_dataSource && format)
        m_dataSource->setNumberLabelFormat(format);
    if (m_views)
        m_views->displayWindows();
}

// ---- Display switches and rich text ------------------------------------------

bool WLDocument::showCheckBox() const
{
    return m_dataSource && m_dataSource->isShowCheckBox();
}

bool WLDocument::showNumberLabel() const
{
    return m_dataSource && m_dataSource->isShowNumberLabel();
}

void WLDocument::toggleShowCheckBox()
{
    if (!m_dataSource)
        return;
    m_dataSource->setIsShowCheckBox(!m_dataSource->isShowCheckBox());
    platform::NotificationCenter::defaultCenter().post(DidToggleShowCheckBoxNotification, this);
}

void WLDocument::toggleShowNumberLabel()
{
    if (!m_dataSource)
        return;
    m_dataSource->setIsShowNumberLabel(!m_dataSource->isShowNumberLabel());
    platform::NotificationCenter::defaultCenter().post(DidToggleShowNumberingNotification, this);
}

bool WLDocument::isDocumentRichText() const
{
    return m_dataSource && m_dataSource->isDocumentRichText();
}

void WLDocument::setIsDocumentRichText(bool rich, const QString &type)
{
    // The file type changes even without a data source.
    setFileType(type);
    if (!m_dataSource)
        return;
    m_dataSource->setIsDocumentRichText(rich);
    if (m_views)
        m_views->registerDraggedTypes();
    // Conversion is skipped while undoing or redoing, and when every item is already of the new
    // kind.
    if (!undoManager()->isUndoing() && !undoManager()->isRedoing() && hasItemOfOtherKind(*m_dataSource, rich))
        m_dataSource->convertItemsToRichText(rich, true);
    platform::NotificationCenter::defaultCenter().post(DidChangeIsDocumentRichTextNotification, this);
}

void WLDocument::setIsDocumentRichText(bool rich, const QString &type, const QUrl &url)
{
    const bool oldRich = isDocumentRichText();
    const QString oldType = fileType();
    const QUrl oldURL = fileURL();
    // The undo restores the previous kind, type and URL through this same method, so it can be
    // redone in turn.
    undoManager()->prepareWithInvocationTarget(this, [this, oldRich, oldType, oldURL] {
        setIsDocumentRichText(oldRich, oldType, oldURL);
    });
    setIsDocumentRichText(rich, type);
    // The name its undo gives back leads to the file the document holds now.
    if (url.isEmpty())
        setFileURLAside();
    else
        setFileURL(url);
}

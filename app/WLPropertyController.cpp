/*
 * Edits a document's property map through a modal sheet whose fields are bound to an object
 * controller. The sheet's builder is registered once under a resource name, and the sheet is
 * loaded lazily and bound once: each line field and the comment box go to "selection.<key>"
 * through a transformer that turns stored values into text and back. Edits reaching the content
 * setter rewrite the whole map on the document. Showing the sheet snapshots the properties so
 * cancel can restore them, while ok drops the snapshot and marks the document changed.
 */
#include "app/WLPropertyController.h"
#include "app/WLDialogButtons.h"

#include "app/WLDocument.h"
#include "model/QNExceptionController.h"
#include "platform/settings/ValueTransformer.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Bindings.h"
#include "app/WLDocumentSheet.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/WindowResources.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

WLPropertyController::WLPropertyController(WLDocument &document) : m_document(document)
{
    registerSheetResource();
    // An invalid value removes the key, so a cleared field drops the property instead of storing
    // empty text. The document is updated first, and only then is the object controller given the
    // key's new value.
    m_objectController.setContentSetter([this](const QVariant &value, const QString &key) {
        QVariantMap map = properties();
        if (value.isValid())
            map.insert(key, value);
        else
            map.remove(key);
        setProperties(map);
        m_objectController.setValueForKey(value, key);
    });
}

QVariantMap WLPropertyController::properties() const
{
    return m_document.properties();
}

void WLPropertyController::setProperties(const QVariantMap &properties)
{
    m_document.setProperties(properties);
}

std::optional<QString> WLPropertyController::title() const
{
    // Only a non-empty string counts as a title: a number such as 5, or "", gives nullopt.
    const QVariant value = properties().value(QStringLiteral("title"));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

void WLPropertyController::setTitle(const std::optional<QString> &title)
{
    // properties() returns a copy, so the whole edited map must be written back.
    QVariantMap map = properties();
    if (title)
        map.insert(QStringLiteral("title"), *title);
    else
        map.remove(QStringLiteral("title"));
    setProperties(map);
}

void WLPropertyController::showPropertySheet()
{
    // Up already: what Cancel restores is what there was before the first showing.
    if (!m_lastProperties)
        m_lastProperties = properties();
}

void WLPropertyController::ok()
{
    // In viewing mode, ok behaves as cancel with a beep, restoring the snapshot instead of marking
    // the document changed.
    if (m_isInViewingMode) {
        platform::ui::beep();
        cancel();
        return;
    }
    // Dropping the snapshot lets the next showing take a fresh one and turns a later cancel into a
    // no-op.
    m_lastProperties.reset();
    // Not undoable: the edit only marks the document changed.
    m_document.updateChangeCount(platform::DocumentChange::Done);
}

void WLPropertyController::cancel()
{
    // With no snapshot, for example after ok, the current properties are left as they are.
    if (m_lastProperties)
        setProperties(*m_lastProperties);
    m_lastProperties.reset();
}

// ---- The sheet -------------------------------------------------------------------

const QString WLPropertyController::SheetResource = QStringLiteral("propertySheet");

namespace {

const QStringList &lineKeys()
{
    // The order must match the labels array in buildPropertySheet, which is indexed in parallel;
    // both hold six entries.
    static const QStringList keys{QStringLiteral("title"),     QStringLiteral("authors"), QStringLiteral("organizations"),
                                  QStringLiteral("copyright"), QStringLiteral("subject"), QStringLiteral("keywords")};
    return keys;
}

const QString CommentKey = QStringLiteral("comment");
const QString CountName = QStringLiteral("numberOfCharacters");

std::unique_ptr<QWidget> buildPropertySheet()
{
    auto sheet = std::make_unique<QDialog>();
    sheet->setObjectName(WLPropertyController::SheetResource);
    sheet->setWindowTitle(QStringLiteral("Document Properties"));
    auto *layout = new QVBoxLayout(sheet.get());
    auto *form = new QFormLayout;
    const char *labels[] = {"&Title:", "&Authors:", "&Organizations:", "Co&pyright:", "&Subject:", "&Keywords:"};
    for (int i = 0; i < lineKeys().size(); ++i) {
        auto *field = new QLineEdit(sheet.get());
        // The property key is used as the object name, which is how sheet() later finds each field
        // to bind it.
        field->setObjectName(lineKeys()[i]);
        field->setMinimumWidth(320);
        form->addRow(QString::fromLatin1(labels[i]), field);
    }
    auto *comment = new QPlainTextEdit(sheet.get());
    comment->setObjectName(CommentKey);
    comment->setTabChangesFocus(true);
    comment->setFixedHeight(90);
    form->addRow(QStringLiteral("&Comment:"), comment);
    auto *count = new QLabel(sheet.get());
    count->setObjectName(CountName);
    form->addRow(QStringLiteral("Characters:"), count);
    layout->addLayout(form);
    addOKCancelButtons(sheet.get(), layout, true);
    return sheet;
}

QString textOf(const QVariant &value)
{
    // A value of any other type shows as an empty field.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A property a field shows: text, or nothing for a value of another kind; an
// emptied field removes the property.
struct TextTransformer : platform::ValueTransformer {
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QString>(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) const override { return textOf(value); }
    QVariant reverseTransformedValue(const QVariant &value) const override
    {
        // Empty text becomes an invalid QVariant, which the content setter turns into removal of
        // the key.
        return value.toString().isEmpty() ? QVariant() : QVariant(value.toString());
    }
};

// Keywords are a list of strings shown as one line.
struct KeywordsTransformer : platform::ValueTransformer {
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QString>(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) const override
    {
        // A list is joined with escapes: ["a,b", "c"] shows as "a\,b, c".
        return value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList
                   ? WLPropertyController::keywordsText(value.toStringList())
                   : textOf(value);
    }
    QVariant reverseTransformedValue(const QVariant &value) const override
    {
        const QStringList keywords = WLPropertyController::keywordsFromText(value.toString());
        // Text holding only separators, such as " , ,", gives no keywords and so removes the
        // property.
        return keywords.isEmpty() ? QVariant() : QVariant(keywords);
    }
};

} // namespace

void WLPropertyController::registerSheetResource()
{
    // Each controller calls this, so the builder is registered only by the first.
    if (!platform::ui::WindowResources::hasResource(SheetResource))
        platform::ui::WindowResources::registerBuilder(SheetResource, buildPropertySheet);
}

WLPropertyController::~WLPropertyController()
{
    // The sheet was released from its loader in sheet(), so this controller deletes it.
    delete m_sheet.data();
}

QString WLPropertyController::keywordsText(const QStringList &keywords)
{
    QStringList escaped;
    escaped.reserve(keywords.size());
    for (QString keyword : keywords) {
        // Backslashes are escaped before commas, so the backslashes added for commas are not
        // doubled: a\b,c becomes a\\b\,c.
        keyword.replace(u'\\', QStringLiteral("\\\\"));
        keyword.replace(u',', QStringLiteral("\\,"));
        escaped << keyword;
    }
    return escaped.join(QStringLiteral(", "));
}

QStringList WLPropertyController::keywordsFromText(const QString &text)
{
    QStringList keywords;
    QString current;
    auto finish = [&] {
        // Spaces around a keyword are the separator's, not the keyword's.
        const QString trimmed = current.trimmed();
        if (!trimmed.isEmpty())
            keywords << trimmed;
        current.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash takes the next character literally; a lone trailing backslash falls through
        // and is kept as text. "a\,b, c" parses to ["a,b", "c"].
        if (c == u'\\' && i + 1 < text.size()) {
            current.append(text[++i]);
        } else if (c == u',') {
            finish();
        } else {
            current.append(c);
        }
    }
    // The last keyword has no comma after it, so it is finished here.
    finish();
    return keywords;
}

QDialog *WLPropertyController::sheet()
{
    // The sheet is loaded and bound once; later calls reuse it.
    if (!m_sheet) {
        // A failed load raises through the exception controller with the loader's reason.
        m_sheet = platform::ui::WindowResources::loadAsOrRaise<QDialog>(SheetResource, [](const QString &reason) {
                      QNExceptionController::raiseWithString(reason);
                  }).release();
        const std::shared_ptr<platform::ValueTransformer> text = std::make_shared<TextTransformer>();
        const std::shared_ptr<platform::ValueTransformer> keywords = std::make_shared<KeywordsTransformer>();
        // Keywords use the list transformer; the other line fields and the comment use the text
        // one, with one transformer instance shared by all of them.
        for (const QString &key : lineKeys() + QStringList{CommentKey})
            if (auto *field = m_sheet->findChild<QWidget *>(key))
                platform::ui::bind(field, m_objectController, QStringLiteral("selection.") + key,
                                   key == QLatin1String("keywords") ? keywords : text);
    }
    return m_sheet.data();
}

void WLPropertyController::fillSheet()
{
    QDialog *s = sheet();
    // Pending edits are discarded before the content is reset, so a stale edit cannot be committed
    // over the fresh values.
    platform::ui::discardEditing(s);
    // The character count label is refreshed only if the sheet has a label with that name.
    m_objectController.setContent(properties());
    if (auto *count = s->findChild<QLabel *>(CountName))
        count->setText(QString::number(m_numberOfCharacters));
}

void WLPropertyController::commitEditing()
{
    platform::ui::commitEditing(m_sheet.data());
}

void WLPropertyController::beginSheetOnWindow(QWidget *window)
{
    // A sheet that is already up is only raised, without taking a new snapshot or refilling, so
    // unsaved edits are kept.
    if (isSheetShown()) {
        WLDocumentSheet::bringForward(m_sheet);
        return;
    }
    // The snapshot is taken before filling and showing, so cancel restores the properties as they
    // were before the sheet opened.
    showPropertySheet();
    fillSheet();
    WLDocumentSheet::begin(sheet(), window, [this](int code) { didEndSheet(code); });
}

void WLPropertyController::didEndSheet(int returnCode)
{
    // This guards against ending a sheet that is no longer shown.
    if (isSheetShown())
        WLDocumentSheet::end(*this, m_sheet, returnCode);
}

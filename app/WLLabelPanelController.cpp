/*
 * Edits a document's seven label names and colours in a non-modal dialog, built from a registered
 * builder and loaded on first use. The fields, colour wells and preview images bind to an object
 * controller's content. reloadLabels fills that content from the document. ok commits typed text,
 * checks every value, hands them to the document in one call and hides the window. Closing without
 * OK only hides it, and the next reloadLabels discards what was left.
 */
#include "app/WLLabelPanelController.h"

#include "app/QNColorToLabelImageValueTransformer.h"
#include "app/QNNilToEmptyStringValueTransformer.h"
#include "app/WLDocument.h"
#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/settings/ValueTransformer.h"
#include "platform/ui/Bindings.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/WindowResources.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

const QString WLLabelPanelController::WindowResource = QStringLiteral("WLLabelPanel");

namespace {

// Label keys run from 1 to 7, while document indexes run from 0 to 6.
constexpr int LabelCount = 7;

std::unique_ptr<QWidget> buildLabelPanel()
{
    auto window = std::make_unique<QDialog>();
    window->setObjectName(WLLabelPanelController::WindowResource);
    window->setModal(false);
    auto *layout = new QVBoxLayout(window.get());
    auto *grid = new QGridLayout;
    WLLabelPanelController::buildLabelRows(window.get(), grid);
    layout->addLayout(grid);
    auto *buttons = new QDialogButtonBox(window.get());
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    layout->addWidget(buttons);
    return window;
}

} // namespace

void WLLabelPanelController::buildLabelRows(QWidget *parent, QGridLayout *grid)
{
    // Widgets are named by their keys so windowDidLoad can find them; label n sits on grid row
    // n-1, with image, caption, name field and well in columns 0 to 3.
    for (int n = 1; n <= LabelCount; ++n) {
        auto *image = new QLabel(parent);
        image->setObjectName(QStringLiteral("labelImage%1").arg(n));
        image->setFixedSize(16, 16);
        auto *name = new QLineEdit(parent);
        name->setObjectName(WLPrefKey::labelName(n));
        name->setMinimumWidth(180);
        auto *well = new platform::ui::ColorWell(parent);
        well->setObjectName(WLPrefKey::labelColor(n));
        grid->addWidget(image, n - 1, 0);
        grid->addWidget(new QLabel(QStringLiteral("Label %1:").arg(n), parent), n - 1, 1);
        grid->addWidget(name, n - 1, 2);
        grid->addWidget(well, n - 1, 3);
    }
}

void WLLabelPanelController::registerWindowResource()
{
    if (!platform::ui::WindowResources::hasResource(WindowResource))
        platform::ui::WindowResources::registerBuilder(WindowResource, buildLabelPanel);
}

WLLabelPanelController::WLLabelPanelController(WLDocument &document) : m_document(document)
{
    // The same registration the settings make at launch; registering again replaces it.
    platform::ValueTransformer::setValueTransformerForName(std::make_shared<QNColorToLabelImageValueTransformer>(),
                                                           QStringLiteral("QNColorToLabelImageValueTransformer"));
    // The names registered here are the ones windowDidLoad passes when binding.
    platform::ValueTransformer::setValueTransformerForName(std::make_shared<QNNilToEmptyStringValueTransformer>(),
                                                           QStringLiteral("QNNilToEmptyStringValueTransformer"));
}

WLLabelPanelController::~WLLabelPanelController()
{
    // The window first: a field that loses focus as it goes still calls back.
    m_window.reset();
}

QWidget *WLLabelPanelController::window()
{
    if (!m_window) {
        // On a failed load the callback raises the given reason as an exception, so windowDidLoad
        // is reached only with a loaded window.
        m_window = platform::ui::WindowResources::loadOrRaise(WindowResource, [](const QString &reason) {
            QNExceptionController::raiseWithString(reason);
        });
        windowDidLoad();
    }
    return m_window.get();
}

void WLLabelPanelController::windowDidLoad()
{
    // Content starts empty; reloadLabels supplies the values.
    m_labels.setContent({});
    QWidget *w = m_window.get();
    for (int n = 1; n <= LabelCount; ++n) {
        const QString name = QStringLiteral("selection.") + WLPrefKey::labelName(n);
        const QString color = QStringLiteral("selection.") + WLPrefKey::labelColor(n);
        // The name field shows a missing name as empty text; the image binds to the well's colour
        // key through an image transformer, so the preview follows the well.
        if (auto *field = w->findChild<QLineEdit *>(WLPrefKey::labelName(n)))
            platform::ui::bind(field, m_labels, name, QStringLiteral("QNNilToEmptyStringValueTransformer"));
        if (auto *well = w->findChild<platform::ui::ColorWell *>(WLPrefKey::labelColor(n)))
            platform::ui::bind(well, m_labels, color);
        if (auto *image = w->findChild<QLabel *>(QStringLiteral("labelImage%1").arg(n)))
            platform::ui::bind(image, m_labels, color, QStringLiteral("QNColorToLabelImageValueTransformer"));
    }
    // OK runs ok(), which commits, writes to the document and hides the window.
    if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("okButton")))
        QObject::connect(ok, &QPushButton::clicked, ok, [this] { this->ok(); });
    // The close box and Escape close without OK.
    if (auto *dialog = qobject_cast<QDialog *>(w))
        QObject::connect(dialog, &QDialog::rejected, dialog, [this] { close(); });
}

void WLLabelPanelController::commitEditing()
{
    // Text still in a field is the user's edit too.
    platform::ui::commitEditing(m_window.get());
}

QString WLLabelPanelController::windowTitleForDocumentDisplayName(const QString &displayName) const
{
    // Only the first placeholder is the name; anything else in the text stays as it is.
    QString format = WLUIString::labelPanelTitleFormat();
    const qsizetype at = format.indexOf(QStringLiteral("%@"));
    // E.g. "Labels – %@" with "Notes" gives "Labels – Notes"; a format without "%@" comes back
    // unchanged.
    return at < 0 ? format : format.replace(at, 2, displayName);
}

void WLLabelPanelController::synchronizeWindowTitleWithDocumentName()
{
    const QString name = m_document.displayName();
    // With no window yet, or an empty display name, the title is left as it is.
    if (m_window && !name.isEmpty())
        m_window->setWindowTitle(windowTitleForDocumentDisplayName(name));
}

void WLLabelPanelController::reloadLabels()
{
    // Edits closed without OK go.
    platform::ui::discardEditing(m_window.get());
    QVariantMap content;
    for (int i = 0; i < LabelCount; ++i) {
        // Document index i maps to key i+1, and the new map replaces all fourteen keys at once.
        content.insert(WLPrefKey::labelName(i + 1), m_document.labelNameAtIndex(i));
        content.insert(WLPrefKey::labelColor(i + 1), QVariant::fromValue(m_document.labelColorAtIndex(i)));
    }
    m_labels.setContent(content);
}

void WLLabelPanelController::showWindow()
{
    // Loads the window if needed, then shows, raises and activates it.
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void WLLabelPanelController::ok()
{
    commitEditing();
    // All fourteen values are checked before any is given: a bad one cannot
    // leave the labels half replaced. No name is the empty name; what is no
    // colour keeps the label's colour.
    QStringList names;
    QList<platform::Color> colors;
    for (int i = 0; i < LabelCount; ++i) {
        const QVariant name = content().value(WLPrefKey::labelName(i + 1));
        // A name that is not a string, such as an unset value, becomes the empty name.
        names << (name.typeId() == QMetaType::QString ? name.toString() : QString());
        const QVariant color = content().value(WLPrefKey::labelColor(i + 1));
        const bool isColor = color.metaType() == QMetaType::fromType<platform::Color>()
                             && !color.value<platform::Color>().isNull();
        // A null or non-colour value keeps the document's current colour for that index.
        colors << (isColor ? color.value<platform::Color>() : m_document.labelColorAtIndex(i));
    }
    // The change count moves only when setLabels reports a change; labelsDidChange runs either
    // way.
    if (m_document.setLabels(names, colors))
        m_document.updateChangeCount(platform::DocumentChange::Done);
    m_document.labelsDidChange();
    close();
}

void WLLabelPanelController::close()
{
    // Hiding keeps the window and its bindings for the next show.
    if (m_window)
        m_window->hide();
}

/*
 * Manages the print settings shown in the page layout panel's accessory view: four margins kept as
 * strings, two option indexes and five header and footer switches. The applied values live in the
 * document's print settings, under keys renamed by documentKeyForKey. m_edited is a copy that the
 * controls change while the panel is up. loadView builds the view from a registered resource and
 * connects each control, found by the name controlName derives from its key, so that it writes
 * into m_edited; refreshControls writes m_edited back into the controls. willAddOnPageLayout
 * resets the copy from the document. When the sheet ends, appendIfNeeded either applies the copy
 * or discards it, depending on m_accepted.
 */
#include "app/WLPageLayoutAccessoryViewController.h"

#include "app/WLDocument.h"
#include "model/QNExceptionController.h"
#include "platform/core/Log.h"
#include "platform/ui/WindowResources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

// These are the keys used here and in m_edited. The document holds the same values under the names
// that documentKeyForKey gives.
const QString WLPageLayoutAccessoryViewController::TopMarginKey = QStringLiteral("pageLayoutTopMargin");
const QString WLPageLayoutAccessoryViewController::BottomMarginKey = QStringLiteral("pageLayoutBottomMargin");
const QString WLPageLayoutAccessoryViewController::LeftMarginKey = QStringLiteral("pageLayoutLeftMargin");
const QString WLPageLayoutAccessoryViewController::RightMarginKey = QStringLiteral("pageLayoutRightMargin");
const QString WLPageLayoutAccessoryViewController::TreeViewOptionKey = QStringLiteral("pageLayoutTreeViewOption");
const QString WLPageLayoutAccessoryViewController::ColorOptionKey = QStringLiteral("pageLayoutColorOption");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterKey = QStringLiteral("pageLayoutPrintHeaderFooter");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterFileNameKey =
    QStringLiteral("pageLayoutPrintHeaderFooterFileName");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterTitleKey =
    QStringLiteral("pageLayoutPrintHeaderFooterTitle");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterDateAndTimeKey =
    QStringLiteral("pageLayoutPrintHeaderFooterDateAndTime");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterPageNumberKey =
    QStringLiteral("pageLayoutPrintHeaderFooterPageNumber");

// Serves both as the builder's registered name and as the built view's object name.
const QString WLPageLayoutAccessoryViewController::ViewResource = QStringLiteral("pageLayoutAccessory");

namespace {

// The controls by the key each edits: the object name is the key without
// "pageLayout", first letter lowered, and the kind of control after it.
QString controlName(const QString &key)
{
    // Example: "pageLayoutTopMargin" becomes "TopMargin", then "topMargin", then "topMarginField".
    // "pageLayoutColorOption" becomes "colorOptionPopUp", and "pageLayoutPrintHeaderFooter"
    // becomes "printHeaderFooterCheckBox".
    QString name = key.mid(int(qstrlen("pageLayout")));
    name[0] = name[0].toLower();
    if (key.endsWith(QLatin1String("Margin")))
        return name + QStringLiteral("Field");
    if (key.endsWith(QLatin1String("Option")))
        return name + QStringLiteral("PopUp");
    return name + QStringLiteral("CheckBox");
}

// Called by the resource registry when the view is loaded. Every control is named through
// controlName, because loadView and refreshControls find controls only by those names. The four
// header and footer parts share one row, indented by 20 pixels.
std::unique_ptr<QWidget> buildAccessoryView()
{
    using Key = WLPageLayoutAccessoryViewController;
    auto view = std::make_unique<QWidget>();
    view->setObjectName(Key::ViewResource);
    auto *layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(0, 0, 0, 0);

    auto *margins = new QGroupBox(QStringLiteral("Margins (cm)"), view.get());
    auto *marginGrid = new QFormLayout(margins);
    const std::pair<const QString *, const char *> marginRows[] = {{&Key::TopMarginKey, "&Top:"},
                                                                   {&Key::BottomMarginKey, "&Bottom:"},
                                                                   {&Key::LeftMarginKey, "&Left:"},
                                                                   {&Key::RightMarginKey, "&Right:"}};
    for (const auto &[key, label] : marginRows) {
        auto *field = new QLineEdit(margins);
        field->setObjectName(controlName(*key));
        marginGrid->addRow(QString::fromLatin1(label), field);
    }
    layout->addWidget(margins);

    auto *options = new QFormLayout;
    auto *tree = new QComboBox(view.get());
    tree->setObjectName(controlName(Key::TreeViewOptionKey));
    // Item order is the stored value: indexes 0 to 2 here are tree view options 0 to 2, and
    // treeViewOption raises above 2. The constructor's default of 2 selects the third item.
    tree->addItems({QStringLiteral("As laid out"), QStringLiteral("Fit to page"), QStringLiteral("Fit to page width")});
    options->addRow(QStringLiteral("Columns &view:"), tree);
    auto *color = new QComboBox(view.get());
    color->setObjectName(controlName(Key::ColorOptionKey));
    // Index 0 is colour and 1 is black and white, which matches colorOption's upper limit of 1.
    color->addItems({QStringLiteral("Colour"), QStringLiteral("Black and white")});
    options->addRow(QStringLiteral("Colo&ur:"), color);
    layout->addLayout(options);

    auto *headerFooter = new QCheckBox(QStringLiteral("Print &header and footer"), view.get());
    headerFooter->setObjectName(controlName(Key::PrintHeaderFooterKey));
    layout->addWidget(headerFooter);
    auto *parts = new QHBoxLayout;
    parts->setContentsMargins(20, 0, 0, 0);
    const std::pair<const QString *, const char *> switches[] = {{&Key::PrintHeaderFooterFileNameKey, "&File name"},
                                                                 {&Key::PrintHeaderFooterTitleKey, "T&itle"},
                                                                 {&Key::PrintHeaderFooterDateAndTimeKey, "&Date and time"},
                                                                 {&Key::PrintHeaderFooterPageNumberKey, "Page nu&mber"}};
    for (const auto &[key, label] : switches) {
        auto *box = new QCheckBox(QString::fromLatin1(label), view.get());
        box->setObjectName(controlName(*key));
        parts->addWidget(box);
    }
    layout->addLayout(parts);
    return view;
}

} // namespace

// Registers only once, so later controllers reuse the first builder.
void WLPageLayoutAccessoryViewController::registerViewResource()
{
    if (!platform::ui::WindowResources::hasResource(ViewResource))
        platform::ui::WindowResources::registerBuilder(ViewResource, buildAccessoryView);
}

// This order sets the order in which controls are connected and refreshed.
const QStringList &WLPageLayoutAccessoryViewController::keys()
{
    static const QStringList list{TopMarginKey,
                                  BottomMarginKey,
                                  LeftMarginKey,
                                  RightMarginKey,
                                  TreeViewOptionKey,
                                  ColorOptionKey,
                                  PrintHeaderFooterKey,
                                  PrintHeaderFooterFileNameKey,
                                  PrintHeaderFooterTitleKey,
                                  PrintHeaderFooterDateAndTimeKey,
                                  PrintHeaderFooterPageNumberKey};
    return list;
}

// "pageLayoutPrint" has to be tried first. For example, "pageLayoutPrintHeaderFooterTitle" gives
// "printHeaderFooterTitle", whereas the shorter prefix alone would give
// "printPrintHeaderFooterTitle". "pageLayoutTopMargin" gives "printTopMargin".
QString WLPageLayoutAccessoryViewController::documentKeyForKey(const QString &key)
{
    // The switches are "pageLayoutPrintHeaderFooter..." here and "printHeaderFooter..." in the
    // document; the margins and options are "pageLayoutX" here and "printX" there.
    for (const QLatin1String prefix : {QLatin1String("pageLayoutPrint"), QLatin1String("pageLayout")})
        if (key.startsWith(prefix))
            return QStringLiteral("print") + key.mid(prefix.size());
    // A key that has neither prefix is returned unchanged.
    return key;
}

std::optional<double> WLPageLayoutAccessoryViewController::scanMargin(const QVariant &margin)
{
    // A finite number at the start of a string; what follows it ("cm") does not matter.
    static const QRegularExpression leading(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    // Only strings are scanned, so a margin held as a double gives nullopt. Examples: " 2.5cm"
    // matches " 2.5" and gives 2.5. "cm2" does not match. "1e999" matches, but its conversion
    // fails or is not finite, so it is refused.
    if (margin.typeId() != QMetaType::QString)
        return std::nullopt;
    const auto match = leading.match(margin.toString());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(0).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Each default goes through setValueForKey, and only where the document has no value; the document
// may still refuse it. Margins default to strings, like text typed in a field, and options default
// to unsigned indexes. m_edited then starts as exactly what the document holds.
WLPageLayoutAccessoryViewController::WLPageLayoutAccessoryViewController(WLDocument &document) : m_document(document)
{
    registerViewResource();
    const QVariantMap initial{{TopMarginKey, QStringLiteral("1.27")},
                              {BottomMarginKey, QStringLiteral("1.27")},
                              {LeftMarginKey, QStringLiteral("1.27")},
                              {RightMarginKey, QStringLiteral("1.27")},
                              {ColorOptionKey, QVariant::fromValue<qulonglong>(0)},
                              {TreeViewOptionKey, QVariant::fromValue<qulonglong>(2)},
                              {PrintHeaderFooterKey, true},
                              {PrintHeaderFooterFileNameKey, true},
                              {PrintHeaderFooterTitleKey, true},
                              {PrintHeaderFooterDateAndTimeKey, true},
                              {PrintHeaderFooterPageNumberKey, true}};
    // What the document already holds (read from its file) stays.
    for (auto it = initial.begin(); it != initial.end(); ++it)
        if (!appliedValueForKey(it.key()).isValid())
            setValueForKey(it.value(), it.key());
    m_edited = values();
}

// A key the document does not hold reads as an invalid variant, which callers treat as missing.
QVariant WLPageLayoutAccessoryViewController::appliedValueForKey(const QString &key) const
{
    return m_document.printSettings().value(documentKeyForKey(key));
}

// Only keys the document holds appear, so the map may have fewer than the eleven keys.
QVariantMap WLPageLayoutAccessoryViewController::values() const
{
    QVariantMap map;
    for (const QString &key : keys())
        if (const QVariant v = appliedValueForKey(key); v.isValid())
            map.insert(key, v);
    return map;
}

// m_edited takes the value the document ends up holding, not the value passed in. A refused value
// therefore leaves the earlier value in the copy, or nothing if there was none.
void WLPageLayoutAccessoryViewController::setValueForKey(const QVariant &value, const QString &key)
{
    // The document refuses what printing or a later save could not take.
    m_document.setPrintSetting(documentKeyForKey(key), value);
    const QVariant applied = appliedValueForKey(key);
    if (applied.isValid())
        m_edited.insert(key, applied);
}

// A missing margin gives nullopt, not an error. A stored value that is not a string raises through
// QNExceptionController.
std::optional<QString> WLPageLayoutAccessoryViewController::marginForKey(const QString &key) const
{
    const QVariant value = appliedValueForKey(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        QNExceptionController::raiseWithString(QStringLiteral("Margin value is not acceptable."));
    return value.toString();
}

// A value with no leading number is dropped without notice. Otherwise the whole string, units
// included, is stored: "2 cm" stays "2 cm".
void WLPageLayoutAccessoryViewController::setMarginForKey(const QVariant &margin, const QString &key)
{
    if (scanMargin(margin))
        setValueForKey(margin.toString(), key);
}

// Raises when the value is missing or above 2. Any value that converts to 0, including a
// non-numeric one, comes back as 0.
std::int32_t WLPageLayoutAccessoryViewController::treeViewOption() const
{
    const QVariant value = appliedValueForKey(TreeViewOptionKey);
    if (!value.isValid())
        QNExceptionController::raiseWithString(QStringLiteral("no tree view option value"));
    if (value.toULongLong() > 2)
        QNExceptionController::raiseWithString(QStringLiteral("tree view option value is invalid"));
    return std::int32_t(value.toULongLong());
}

std::int32_t WLPageLayoutAccessoryViewController::colorOption() const
{
    const QVariant value = appliedValueForKey(ColorOptionKey);
    if (!value.isValid())
        QNExceptionController::raiseWithString(QStringLiteral("no color option value"));
    if (value.toULongLong() > 1)
        QNExceptionController::raiseWithString(QStringLiteral("color option value is invalid"));
    return std::int32_t(value.toULongLong());
}

// The value is cast through uint32 before being widened: -1 is stored as 4294967295, which is
// outside the range treeViewOption accepts. setColorOption does the same.
void WLPageLayoutAccessoryViewController::setTreeViewOption(std::int32_t value)
{
    setValueForKey(QVariant::fromValue<qulonglong>(std::uint32_t(value)), TreeViewOptionKey);
}

void WLPageLayoutAccessoryViewController::setColorOption(std::int32_t value)
{
    setValueForKey(QVariant::fromValue<qulonglong>(std::uint32_t(value)), ColorOptionKey);
}

// missing is the message raised when the key has no value. A value that is present is converted
// with QVariant::toBool, whatever its type.
bool WLPageLayoutAccessoryViewController::boolOption(const QString &key, const char *missing) const
{
    const QVariant value = appliedValueForKey(key);
    if (!value.isValid())
        QNExceptionController::raiseWithString(QString::fromLatin1(missing));
    return value.toBool();
}

bool WLPageLayoutAccessoryViewController::printHeaderFooter() const
{
    return boolOption(PrintHeaderFooterKey, "no print header footer");
}

bool WLPageLayoutAccessoryViewController::printHeaderFooterFileName() const
{
    return boolOption(PrintHeaderFooterFileNameKey, "no print header footer file name");
}

bool WLPageLayoutAccessoryViewController::printHeaderFooterTitle() const
{
    return boolOption(PrintHeaderFooterTitleKey, "no print header footer title");
}

bool WLPageLayoutAccessoryViewController::printHeaderFooterDateAndTime() const
{
    return boolOption(PrintHeaderFooterDateAndTimeKey, "no print header footer date and time");
}

bool WLPageLayoutAccessoryViewController::printHeaderFooterPageNumber() const
{
    return boolOption(PrintHeaderFooterPageNumberKey, "no print header footer page number");
}

// Requires both a leading number and the document's own test under the document key. The text goes
// only into the edited copy; the document is not touched until append.
bool WLPageLayoutAccessoryViewController::setEditedMarginForKey(const QVariant &margin, const QString &key)
{
    if (!scanMargin(margin) || !WLDocument::isSoundPrintSetting(documentKeyForKey(key), margin))
        return false;
    m_edited.insert(key, margin.toString());
    return true;
}

// Returns null, after logging why, when the resource cannot be built. m_view points at the view
// that the caller then owns, and each connection uses its own control as context, so it ends when
// that control is destroyed.
std::unique_ptr<QWidget> WLPageLayoutAccessoryViewController::loadView()
{
    std::unique_ptr<QWidget> view = platform::ui::WindowResources::load(ViewResource);
    if (!view) {
        // The panel still serves paper, orientation and scale without it.
        platform::log(platform::ui::WindowResources::notLoadedReason(ViewResource));
        return nullptr;
    }
    m_view = view.get();
    const auto changed = [this] {
        refreshControls();
        if (m_editedChanged)
            m_editedChanged();
    };
    // Each key is tried as a field, then as a pop-up, then as a check box. A key with no matching
    // control gets no connection.
    for (const QString &key : keys()) {
        const QString name = controlName(key);
        if (auto *field = view->findChild<QLineEdit *>(name)) {
            QObject::connect(field, &QLineEdit::editingFinished, field, [this, field, key, changed] {
                // A refused text gives way to the value it would have replaced.
                if (!setEditedMarginForKey(field->text(), key))
                    platform::log(QStringLiteral("refused margin \"%1\"").arg(field->text()));
                // This runs even after a refusal, so refreshControls puts the previous text back
                // into the field.
                changed();
            });
        } else if (auto *popUp = view->findChild<QComboBox *>(name)) {
            QObject::connect(popUp, &QComboBox::activated, popUp, [this, key, changed](int index) {
                // A negative index is stored as 0.
                m_edited.insert(key, QVariant::fromValue<qulonglong>(qulonglong(std::max(0, index))));
                changed();
            });
        } else if (auto *box = view->findChild<QCheckBox *>(name)) {
            QObject::connect(box, &QCheckBox::toggled, box, [this, key, changed](bool on) {
                m_edited.insert(key, on);
                changed();
            });
        }
    }
    refreshControls();
    return view;
}

// Picks up text typed into a field whose editing has not finished. A field that already shows its
// edited value is left alone, and a refused text is replaced by the refresh that follows.
void WLPageLayoutAccessoryViewController::commitControls()
{
    if (!m_view)
        return;
    for (const QString &key : keys())
        if (auto *field = m_view->findChild<QLineEdit *>(controlName(key)))
            if (field->text() != m_edited.value(key).toString())
                setEditedMarginForKey(field->text(), key);
    refreshControls();
}

void WLPageLayoutAccessoryViewController::refreshControls()
{
    if (!m_view)
        return;
    for (const QString &key : keys()) {
        const QString name = controlName(key);
        const QVariant value = m_edited.value(key);
        if (auto *field = m_view->findChild<QLineEdit *>(name)) {
            // Signals are blocked while controls are set, so these writes do not reach the
            // connected handlers and change m_edited a second time.
            const QSignalBlocker block(field);
            if (field->text() != value.toString())
                field->setText(value.toString());
        } else if (auto *popUp = m_view->findChild<QComboBox *>(name)) {
            const QSignalBlocker block(popUp);
            const qulonglong index = value.toULongLong();
            // A missing value reads as 0. An index outside the pop-up's items, such as 4294967295,
            // shows no selection.
            popUp->setCurrentIndex(index < qulonglong(popUp->count()) ? int(index) : -1);
        } else if (auto *box = m_view->findChild<QCheckBox *>(name)) {
            const QSignalBlocker block(box);
            box->setChecked(value.toBool());
        }
    }
    // What goes into a header and footer only matters when they are printed.
    const bool headerFooter = m_edited.value(PrintHeaderFooterKey).toBool();
    for (const QString *key : {&PrintHeaderFooterFileNameKey, &PrintHeaderFooterTitleKey,
                               &PrintHeaderFooterDateAndTimeKey, &PrintHeaderFooterPageNumberKey})
        if (auto *box = m_view->findChild<QCheckBox *>(controlName(*key)))
            box->setEnabled(headerFooter);
}

// Each showing of the panel starts from the document's applied values, dropping any edits left
// over from before.
void WLPageLayoutAccessoryViewController::willAddOnPageLayout()
{
    m_accepted = false;
    m_edited = values();
    refreshControls();
}

void WLPageLayoutAccessoryViewController::didEndSheet()
{
    // Puts appendIfNeeded off to a later turn of the run loop instead of running it now, through a
    // target built from this and m_lifetime.
    platform::RunLoop::current().perform(platform::MessageTarget(this, m_lifetime), QStringLiteral("appendIfNeeded"),
                                         {}, 0, [this] { appendIfNeeded(); });
}

void WLPageLayoutAccessoryViewController::appendIfNeeded()
{
    if (m_accepted)
        append();
    else
        revert();
    // Cleared in both cases, so the next showing starts out not accepted.
    m_accepted = false;
}

void WLPageLayoutAccessoryViewController::append()
{
    // Iterates over a copy, because setValueForKey inserts into m_edited during the loop.
    const QVariantMap edited = m_edited;
    for (auto it = edited.begin(); it != edited.end(); ++it) {
        // Margins go through setMarginForKey, which drops text with no leading number. Every other
        // key is stored as it stands.
        if (it.key().endsWith(QLatin1String("Margin")))
            setMarginForKey(it.value(), it.key());
        else
            setValueForKey(it.value(), it.key());
    }
    // Reloads the copy from the document, so any value it refused falls back to the one it kept.
    m_edited = values();
    refreshControls();
}

// Discards every edit by reloading from the document's applied values.
void WLPageLayoutAccessoryViewController::revert()
{
    m_edited = values();
    refreshControls();
}

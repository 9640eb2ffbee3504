/*
 * Edits a document's legal and Harvard number-label formats in a sheet. The editor copies both
 * formats and flattens them into rows held by an array controller: the legal format's row first,
 * then one row per Harvard level. It also tracks the selected type and Harvard level, and the
 * sheet's controls bind to the selected row's keys. On OK, apply rebuilds the formats from the
 * rows; the controller, as delegate, writes them to the document and counts an edit if anything
 * differed, while Cancel restores only the selected type. The controller loads the sheet once and
 * keeps it, and m_sheetShown makes a second begin only bring the sheet forward.
 */
#include "app/WLNumberingController.h"
#include "app/WLDialogButtons.h"

#include "app/WLDocument.h"
#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/Log.h"
#include "app/WLDocumentSheet.h"
#include "platform/ui/Bindings.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/WindowResources.h"

#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// Clamps instead of wrapping: max + 1 gives max, and min + (-1) gives min.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

bool sameFormat(const std::shared_ptr<QNNumberLabelFormat> &a, const std::shared_ptr<QNNumberLabelFormat> &b)
{
    // Two null formats are equal and one null is not; otherwise formats compare by their array
    // representations.
    if (!a || !b)
        return !a && !b;
    return a->arrayRepresentation() == b->arrayRepresentation();
}

} // namespace

void WLNumberLabelFormatEditor::setLegalNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    // A copy, so sheet edits don't reach the document's format before OK; null stays null, and
    // genArray then uses a new legal format of number type 1.
    m_legal = format ? format->copy() : nullptr;
}

bool WLNumberLabelFormatEditor::isUsableHarvardFormat(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    // Usable means Harvard type with 1 to MaximumHarvardLevels levels, since each level becomes a
    // row of the sheet.
    return format && format->numberType() == QNNumberLabelFormat::HarvardType
           && format->countOfNumberLabelFormat() >= 1 && format->countOfNumberLabelFormat() <= MaximumHarvardLevels;
}

void WLNumberLabelFormatEditor::setHarvardNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    // Every level is a row of the sheet: a format from outside with no level
    // or more than a Harvard format has is not laid out as it is.
    if (isUsableHarvardFormat(format)) {
        m_harvard = format->copy();
        return;
    }
    platform::log(QStringLiteral("unusable Harvard number format (%1 levels); using the settings' format")
                      .arg(format ? format->countOfNumberLabelFormat() : 0));
    auto settings = WLPrefDefaults::numberLabelFormatValue(WLPrefKey::HarvardNumberLabelFormat);
    // The settings' format is taken as returned; if it too is unusable, the initial Harvard format
    // is used.
    m_harvard = isUsableHarvardFormat(settings) ? settings : WLPrefDefaults::initialNumberLabelFormatHarvard();
}

std::shared_ptr<QNNumberLabelFormat> WLNumberLabelFormatEditor::selectedNumberLabelFormat() const
{
    // Any type other than HarvardType selects the legal format.
    return m_selectedType == HarvardType ? m_harvard : m_legal;
}

void WLNumberLabelFormatEditor::setSelectedHarvardLevel(quint64 level)
{
    const quint64 count = m_harvard ? m_harvard->countOfNumberLabelFormat() : 0;
    // E.g. level 5 with 3 levels becomes 2; with no Harvard format or no levels the level is 0.
    if (level >= count)
        level = count > 0 ? count - 1 : 0;
    if (level != m_selectedHarvardLevel)
        m_selectedHarvardLevel = level;
}

QVariantList WLNumberLabelFormatEditor::genArray() const
{
    // The legal format's row comes first and the Harvard levels follow, the order reflectArray
    // reads back.
    const auto legal = m_legal ? m_legal : QNNumberLabelFormat::initWithNumberType(1);
    QVariantList rows = legal->arrayRepresentation();
    if (m_harvard)
        rows += m_harvard->arrayRepresentation();
    return rows;
}

void WLNumberLabelFormatEditor::reflectArray(const QVariantList &rows)
{
    if (!rows.isEmpty()) {
        // A row that cannot be read as a format leaves the current format in place.
        if (auto legal = QNNumberLabelFormat::numberLabelFormatWithArray(rows.mid(0, 1)))
            m_legal = legal;
    }
    // With three or more rows, everything after the legal row becomes the Harvard format.
    if (rows.size() > 2) {
        if (auto harvard = QNNumberLabelFormat::numberLabelFormatWithArray(rows.mid(1)))
            m_harvard = harvard;
    } else if (rows.size() == 2) {
        // One row alone reads as a single format: read it as a level of two
        // and keep that level, so a one-level Harvard format keeps its edits.
        const auto pair = QNNumberLabelFormat::numberLabelFormatWithArray({rows[1], rows[1]});
        auto harvard = std::make_shared<QNNumberLabelFormatHarvard>();
        harvard->addNumberLabelFormat(pair->numberLabelFormatForLevel(0));
        m_harvard = harvard;
    }
}

QVariantList WLNumberLabelFormatEditor::rows() const
{
    QVariantList rows;
    rows.reserve(m_rows.content().size());
    for (const QVariantMap &row : m_rows.content())
        rows << row;
    return rows;
}

void WLNumberLabelFormatEditor::setValueForKeyOfSelectedRow(const QVariant &value, const QString &key)
{
    // Writes into whichever row is selected: the legal row or the current Harvard level's row.
    m_rows.setValueForKeyPath(value, QStringLiteral("selection.") + key);
}

void WLNumberLabelFormatEditor::willShowEditor()
{
    QList<QVariantMap> rows;
    for (const QVariant &row : genArray())
        rows << row.toMap();
    // Replaces all rows with fresh ones built from the current formats, dropping edits never
    // applied.
    m_rows.setContent(rows);
    // Saved so that revert can restore the type on Cancel.
    m_oldSelectedType = m_selectedType;
    m_stepperValue = 0;
    updateEditorUI();
}

void WLNumberLabelFormatEditor::updateEditorUI()
{
    m_stepperValue = 0;
    if (m_selectedType == LegalType) {
        m_levelText.clear();
        m_levelEnabled = false;
        m_typeTag = LegalType;
        // Legal edits row 0, and Harvard level n edits row n+1 because the legal row comes first;
        // level 0 shows "1" in the field.
        m_rows.setSelectionIndex(0);
    } else {
        m_levelText = QString::number(m_selectedHarvardLevel + 1);
        m_levelEnabled = true;
        m_typeTag = HarvardType;
        m_rows.setSelectionIndex(int(m_selectedHarvardLevel + 1));
    }
}

void WLNumberLabelFormatEditor::changeSelectedType(quint64 tag)
{
    m_selectedType = tag;
    updateEditorUI();
}

void WLNumberLabelFormatEditor::changeHarvardLevel(qint64 fieldValue, qint64 stepperValue)
{
    // The field is 1-based, so the level is field + step - 1, floored at 0 and clamped to the last
    // level; e.g. "2" with step +1 gives level 2, shown as "3", and "0" with step -1 gives 0.
    const qint64 level = std::max<qint64>(0, saturatingAdd(saturatingAdd(fieldValue, stepperValue), -1));
    setSelectedHarvardLevel(quint64(level));
    updateEditorUI();
}

void WLNumberLabelFormatEditor::changeHarvardLevel(const QString &fieldText, qint64 stepperValue)
{
    changeHarvardLevel(integerValueOfText(fieldText), stepperValue);
}

qint64 WLNumberLabelFormatEditor::integerValueOfText(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    // Reads an optional sign and the leading digits, ignoring the rest: " 12ab" gives 12, while
    // "-", "" and "x5" give 0.
    const bool negative = i < trimmed.size() && trimmed[i] == u'-';
    if (i < trimmed.size() && (trimmed[i] == u'-' || trimmed[i] == u'+'))
        ++i;
    qint64 value = 0;
    for (; i < trimmed.size() && trimmed[i] >= u'0' && trimmed[i] <= u'9'; ++i) {
        const int digit = trimmed[i].unicode() - u'0';
        // Negative numbers accumulate negative digits so the minimum is reachable; on overflow the
        // bound on the number's side is returned.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, negative ? -digit : digit, &value))
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return value;
}

void WLNumberLabelFormatEditor::apply()
{
    // Rows become formats again only here, so edits before OK change nothing outside the editor.
    reflectArray(rows());
    if (m_delegate)
        m_delegate->numberingFormatDidChange(selectedNumberLabelFormat());
}

void WLNumberLabelFormatEditor::revert()
{
    // Only the type needs restoring: formats are rebuilt from rows on apply alone, and
    // willShowEditor reloads the rows next time.
    m_selectedType = m_oldSelectedType;
}

WLNumberingController::WLNumberingController(WLDocument &document) : m_document(document)
{
    // The builder is registered before sheet() may load it.
    registerSheetResource();
    m_editor.setDelegate(this);
}

void WLNumberingController::showNumberingSheet()
{
    // Up already (shown from another window): the rows stay as edited.
    if (m_sheetShown)
        return;
    // The document keeps its formats; the sheet edits copies of them.
    m_editor.setLegalNumberLabelFormat(m_document.legalFormat());
    // A Harvard format outside the usable range is replaced here by the settings' or the initial
    // format.
    m_editor.setHarvardNumberLabelFormat(m_document.harvardFormat());
    m_editor.setSelectedType(m_document.selectedNumberLabelFormatType());
    // Reapplies the kept level so it is clamped to the new Harvard format's level count.
    m_editor.setSelectedHarvardLevel(m_editor.selectedHarvardLevel());
    m_editor.willShowEditor();
    m_sheetShown = true;
}

void WLNumberingController::ok()
{
    // Cleared first, so the next beginSheetOnWindow reloads the editor from the document.
    m_sheetShown = false;
    m_editor.apply();
}

void WLNumberingController::cancel()
{
    m_sheetShown = false;
    m_editor.revert();
}

void WLNumberingController::numberingFormatDidChange(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    // Not undoable, like the sheet it comes from; an edit that changed
    // something is still an edit of the document.
    const bool changed = !sameFormat(m_document.legalFormat(), m_editor.legalNumberLabelFormat())
                         || !sameFormat(m_document.harvardFormat(), m_editor.harvardNumberLabelFormat())
                         || m_document.selectedNumberLabelFormatType() != m_editor.selectedType();
    m_document.setNumberingFormats(m_editor.legalNumberLabelFormat(), m_editor.harvardNumberLabelFormat(),
                                   m_editor.selectedType());
    m_document.numberingFormatDidChange(format);
    if (changed)
        m_document.updateChangeCount(platform::DocumentChange::Done);
}

// ---- The sheet -------------------------------------------------------------------

const QString WLNumberingController::SheetResource = QStringLiteral("numberingSheet");

namespace {

// The row keys, shared by the field object names (e.g. "prefixField"), the binding paths and the
// commit and discard loops.
const char *const RowFields[] = {"prefix", "suffix", "separator"};

template <class W>
W *child(QWidget *sheet, const char *name)
{
    // Finds a widget by object name among the sheet's descendants; null when it is absent.
    return sheet->findChild<W *>(QString::fromLatin1(name));
}

std::unique_ptr<QWidget> buildNumberingSheet()
{
    auto sheet = std::make_unique<QDialog>();
    sheet->setObjectName(WLNumberingController::SheetResource);
    sheet->setWindowTitle(QStringLiteral("Numbering"));
    auto *layout = new QVBoxLayout(sheet.get());
    auto *form = new QFormLayout;
    WLNumberLabelFormatEditorControls::build(sheet.get(), form);
    layout->addLayout(form);

    addOKCancelButtons(sheet.get(), layout, true);
    return sheet;
}


} // namespace

void WLNumberLabelFormatEditorControls::build(QWidget *parent, QFormLayout *form)
{
    auto *type = new QComboBox(parent);
    type->setObjectName(QStringLiteral("typePopUp"));
    // The item data carries the editor's type tags, which changeSelectedType receives and update()
    // selects by.
    type->addItem(QStringLiteral("Legal (1, 1.1, 1.1.1)"), quint64(WLNumberLabelFormatEditor::LegalType));
    type->addItem(QStringLiteral("Harvard (one format per level)"), quint64(WLNumberLabelFormatEditor::HarvardType));
    form->addRow(QStringLiteral("&Style:"), type);

    auto *levelRow = new QHBoxLayout;
    auto *level = new QLineEdit(parent);
    level->setObjectName(QStringLiteral("levelTextField"));
    level->setMaximumWidth(60);
    levelRow->addWidget(level);
    // A relative stepper: each arrow moves one level and the stepper goes back to 0.
    auto *stepper = new platform::ui::Stepper(parent);
    stepper->setObjectName(QStringLiteral("levelStepper"));
    // A range of -1 to 1 lets one arrow click report ±1, and update() sets the value back to 0.
    stepper->setRange(-1, 1);
    stepper->upButton()->setObjectName(QStringLiteral("levelStepperUp"));
    stepper->downButton()->setObjectName(QStringLiteral("levelStepperDown"));
    levelRow->addWidget(stepper);
    levelRow->addStretch();
    // A row of widgets takes no buddy of its own: the label's letter goes to the field.
    auto *levelLabel = new QLabel(QStringLiteral("&Level:"), parent);
    levelLabel->setBuddy(level);
    form->addRow(levelLabel, levelRow);

    auto *numberType = new QComboBox(parent);
    numberType->setObjectName(QStringLiteral("numberTypePopUp"));
    // Item data tags 1 to 6 are the values the selected row's numberType key is bound to.
    const std::pair<const char *, quint64> types[] = {{"1, 2, 3", 1}, {"I, II, III", 2}, {"i, ii, iii", 3},
                                                      {"A, B, C", 4}, {"a, b, c", 5},     {"None", 6}};
    for (const auto &[title, tag] : types)
        numberType->addItem(QString::fromLatin1(title), tag);
    form->addRow(QStringLiteral("&Number:"), numberType);
    const char *labels[] = {"&Prefix:", "Su&ffix:", "S&eparator:"};
    for (int i = 0; i < 3; ++i) {
        auto *field = new QLineEdit(parent);
        field->setObjectName(QString::fromLatin1(RowFields[i]) + QStringLiteral("Field"));
        form->addRow(QString::fromLatin1(labels[i]), field);
    }
    auto *ancestor = new QCheckBox(QStringLiteral("Show the &parent's number"), parent);
    ancestor->setObjectName(QStringLiteral("showAncestorNumberCheckBox"));
    form->addRow(QString(), ancestor);
}

WLNumberLabelFormatEditorControls::WLNumberLabelFormatEditorControls(WLNumberLabelFormatEditor &editor,
                                                                     QWidget *container)
    : m_editor(editor), m_container(container), m_context(std::make_unique<QObject>())
{
    // m_context is the context of every connection made here, so destroying it with the controls
    // disconnects them from the sheet's signals.
    QWidget *s = container;
    QObject *context = m_context.get();
    auto changed = [this] { update(); };
    if (auto *type = child<QComboBox>(s, "typePopUp"))
        QObject::connect(type, &QComboBox::activated, context, [this, type, changed](int index) {
            // Typed text belongs to the row it was typed for.
            commitEditing();
            m_editor.changeSelectedType(type->itemData(index).toULongLong());
            // update() then shows the new level state and the newly selected row.
            changed();
        });
    auto *level = child<QLineEdit>(s, "levelTextField");
    if (level)
        QObject::connect(level, &QLineEdit::editingFinished, context, [this, level, changed] {
            // Only typed changes count: update() clears the modified flag, so leaving an untouched
            // field does nothing.
            if (!level->isModified())
                return;
            commitEditing();
            m_editor.changeHarvardLevel(level->text(), 0);
            changed();
        });
    if (auto *stepper = dynamic_cast<platform::ui::Stepper *>(s->findChild<QWidget *>(QStringLiteral("levelStepper"))))
        stepper->setValueDidChange([this, level, changed](qint64 step) {
            commitEditing();
            m_editor.changeHarvardLevel(level ? level->text() : QString(), step);
            changed();
        });
    // The selected row's values.
    platform::ui::ArrayController &rows = editor.rowController();
    // These controls follow whichever row the editor has selected.
    if (auto *numberType = child<QComboBox>(s, "numberTypePopUp"))
        platform::ui::bind(numberType, rows, QStringLiteral("selection.numberType"));
    for (const char *key : RowFields)
        if (auto *field = s->findChild<QLineEdit *>(QString::fromLatin1(key) + QStringLiteral("Field")))
            platform::ui::bind(field, rows, QStringLiteral("selection.") + QString::fromLatin1(key));
    if (auto *ancestor = child<QCheckBox>(s, "showAncestorNumberCheckBox"))
        platform::ui::bind(ancestor, rows, QStringLiteral("selection.showAncestorNumber"));
}

WLNumberLabelFormatEditorControls::~WLNumberLabelFormatEditorControls() = default;

void WLNumberLabelFormatEditorControls::commitEditing()
{
    // Without the sheet there is nothing to commit.
    if (!m_container)
        return;
    for (const char *key : RowFields)
        platform::ui::commitEditing(m_container->findChild<QLineEdit *>(QString::fromLatin1(key) + QStringLiteral("Field")));
}

void WLNumberLabelFormatEditorControls::update()
{
    QWidget *s = m_container;
    if (!s)
        return;
    if (auto *type = child<QComboBox>(s, "typePopUp")) {
        const QSignalBlocker block(type);
        // Blocked so that selecting the tag programmatically sends no signals back.
        type->setCurrentIndex(type->findData(m_editor.typePopUpSelectedTag()));
    }
    if (auto *level = child<QLineEdit>(s, "levelTextField")) {
        level->setText(m_editor.levelFieldText());
        // Cleared so the field's next editingFinished is ignored unless the user types.
        level->setModified(false);
        level->setEnabled(m_editor.isLevelFieldEnabled());
    }
    if (auto *stepper = dynamic_cast<platform::ui::Stepper *>(s->findChild<QWidget *>(QStringLiteral("levelStepper")))) {
        stepper->setValue(m_editor.levelStepperValue());
        stepper->setEnabled(m_editor.isLevelStepperEnabled());
    }
    // The rows may be new: the bound controls show them, typed text dropped.
    for (const char *key : RowFields)
        platform::ui::discardEditing(s->findChild<QLineEdit *>(QString::fromLatin1(key) + QStringLiteral("Field")));
}

void WLNumberingController::registerSheetResource()
{
    if (!platform::ui::WindowResources::hasResource(SheetResource))
        platform::ui::WindowResources::registerBuilder(SheetResource, buildNumberingSheet);
}

WLNumberingController::~WLNumberingController()
{
    // The sheet was released from its unique_ptr in sheet(), so the controller deletes it itself.
    delete m_sheet.data();
}

QDialog *WLNumberingController::sheet()
{
    if (!m_sheet) {
        m_sheet = platform::ui::WindowResources::loadAsOrRaise<QDialog>(SheetResource, [](const QString &reason) {
                      QNExceptionController::raiseWithString(reason);
                  }).release();
        // The controls are made once, together with the sheet, and kept for its life.
        m_controls = std::make_unique<WLNumberLabelFormatEditorControls>(m_editor, m_sheet.data());
    }
    return m_sheet.data();
}

void WLNumberingController::commitEditing()
{
    if (m_controls)
        m_controls->commitEditing();
}

void WLNumberingController::updateSheet()
{
    // Ensures the sheet and controls exist before m_controls is used.
    sheet();
    m_controls->update();
}

void WLNumberingController::beginSheetOnWindow(QWidget *window)
{
    // A second call while the sheet is up brings it forward instead of reloading the editor.
    if (m_sheetShown) {
        WLDocumentSheet::bringForward(m_sheet);
        return;
    }
    showNumberingSheet();
    updateSheet();
    // The sheet's end calls didEndSheet with its return code.
    WLDocumentSheet::begin(sheet(), window, [this](int code) { didEndSheet(code); });
}

void WLNumberingController::didEndSheet(int returnCode)
{
    // Ends only while the sheet still counts as shown.
    if (m_sheetShown)
        WLDocumentSheet::end(*this, m_sheet, returnCode);
}

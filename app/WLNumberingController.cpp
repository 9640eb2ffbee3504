#include "app/WLNumberingController.h"

#include "app/WLDocument.h"

void WLNumberLabelFormatEditor::setLegalNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    m_legal = format ? format->copy() : nullptr;
}

void WLNumberLabelFormatEditor::setHarvardNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    m_harvard = format ? format->copy() : nullptr;
}

std::shared_ptr<QNNumberLabelFormat> WLNumberLabelFormatEditor::selectedNumberLabelFormat() const
{
    return m_selectedType == HarvardType ? m_harvard : m_legal;
}

void WLNumberLabelFormatEditor::setSelectedHarvardLevel(quint64 level)
{
    const quint64 count = m_harvard ? m_harvard->countOfNumberLabelFormat() : 0;
    if (level >= count)
        level = count > 0 ? count - 1 : 0;
    if (level != m_selectedHarvardLevel)
        m_selectedHarvardLevel = level;
}

QVariantList WLNumberLabelFormatEditor::genArray() const
{
    const auto legal = m_legal ? m_legal : QNNumberLabelFormat::initWithNumberType(1);
    QVariantList rows = legal->arrayRepresentation();
    if (m_harvard)
        rows += m_harvard->arrayRepresentation();
    return rows;
}

void WLNumberLabelFormatEditor::reflectArray(const QVariantList &rows)
{
    if (!rows.isEmpty()) {
        if (auto legal = QNNumberLabelFormat::numberLabelFormatWithArray(rows.mid(0, 1)))
            m_legal = legal;
    }
    // Two rows would make a single format, not a Harvard one.
    if (rows.size() > 2) {
        if (auto harvard = QNNumberLabelFormat::numberLabelFormatWithArray(rows.mid(1)))
            m_harvard = harvard;
    }
}

void WLNumberLabelFormatEditor::setValueForKeyOfSelectedRow(const QVariant &value, const QString &key)
{
    if (m_selectedRow < 0 || m_selectedRow >= m_rows.size())
        return;
    QVariantMap row = m_rows[m_selectedRow].toMap();
    row.insert(key, value);
    m_rows[m_selectedRow] = row;
}

void WLNumberLabelFormatEditor::willShowEditor()
{
    m_rows = genArray();
    m_selectedRow = 0;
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
        m_selectedRow = 0;
    } else {
        m_levelText = QString::number(m_selectedHarvardLevel + 1);
        m_levelEnabled = true;
        m_typeTag = HarvardType;
        m_selectedRow = int(m_selectedHarvardLevel + 1);
    }
}

void WLNumberLabelFormatEditor::changeSelectedType(quint64 tag)
{
    m_selectedType = tag;
    updateEditorUI();
}

void WLNumberLabelFormatEditor::changeHarvardLevel(qint64 fieldValue, qint64 stepperValue)
{
    const qint64 level = std::max<qint64>(0, fieldValue + stepperValue - 1);
    setSelectedHarvardLevel(quint64(level));
    updateEditorUI();
}

void WLNumberLabelFormatEditor::apply()
{
    reflectArray(m_rows);
    if (m_delegate)
        m_delegate->numberingFormatDidChange(selectedNumberLabelFormat());
}

void WLNumberLabelFormatEditor::revert()
{
    m_selectedType = m_oldSelectedType;
}

WLNumberingController::WLNumberingController(WLDocument &document) : m_document(document)
{
    m_editor.setDelegate(this);
}

void WLNumberingController::showNumberingSheet()
{
    // The document keeps its formats; the sheet edits copies of them.
    m_editor.setLegalNumberLabelFormat(m_document.legalFormat());
    m_editor.setHarvardNumberLabelFormat(m_document.harvardFormat());
    m_editor.setSelectedType(m_document.selectedNumberLabelFormatType());
    m_editor.setSelectedHarvardLevel(m_editor.selectedHarvardLevel());
    m_editor.willShowEditor();
    m_sheetShown = true;
}

void WLNumberingController::ok()
{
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
    // Not undoable, like the sheet it comes from.
    m_document.setNumberingFormats(m_editor.legalNumberLabelFormat(), m_editor.harvardNumberLabelFormat(),
                                   m_editor.selectedType());
    m_document.numberingFormatDidChange(format);
}

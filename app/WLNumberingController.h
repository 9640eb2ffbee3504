#pragma once

#include "model/QNNumberLabelFormat.h"

#include <QString>
#include <QVariantList>

#include <memory>

class WLDocument;

class WLNumberLabelFormatEditorDelegate {
public:
    virtual ~WLNumberLabelFormatEditorDelegate() = default;
    // The edit was applied; the format now in force.
    virtual void numberingFormatDidChange(const std::shared_ptr<QNNumberLabelFormat> &) {}
};

// Editing the pair of number label formats: row 0 is the legal format, row
// n + 1 the Harvard format's level n. The controls edit the selected row in
// place; Apply turns the rows back into formats.
class WLNumberLabelFormatEditor {
public:
    enum Type : quint64 { LegalType = 1, HarvardType = 2 };

    WLNumberLabelFormatEditorDelegate *delegate() const { return m_delegate; }
    void setDelegate(WLNumberLabelFormatEditorDelegate *delegate) { m_delegate = delegate; }

    quint64 selectedType() const { return m_selectedType; }
    void setSelectedType(quint64 type) { m_selectedType = type; }
    quint64 oldSelectedType() const { return m_oldSelectedType; }
    // Copied on set.
    std::shared_ptr<QNNumberLabelFormat> legalNumberLabelFormat() const { return m_legal; }
    void setLegalNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format);
    std::shared_ptr<QNNumberLabelFormat> harvardNumberLabelFormat() const { return m_harvard; }
    void setHarvardNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format);
    std::shared_ptr<QNNumberLabelFormat> selectedNumberLabelFormat() const;

    quint64 selectedHarvardLevel() const { return m_selectedHarvardLevel; }
    // Past the last level: the last level (0 without levels).
    void setSelectedHarvardLevel(quint64 level);

    QVariantList genArray() const;
    void reflectArray(const QVariantList &rows);

    // The array controller: rows and the selected row.
    const QVariantList &rows() const { return m_rows; }
    int selectedRow() const { return m_selectedRow; }
    // A control edits one key of the selected row.
    void setValueForKeyOfSelectedRow(const QVariant &value, const QString &key);

    // The controls' state as the editor sets it.
    quint64 typePopUpSelectedTag() const { return m_typeTag; }
    QString levelFieldText() const { return m_levelText; }
    bool isLevelFieldEnabled() const { return m_levelEnabled; }
    qint64 levelStepperValue() const { return m_stepperValue; }
    bool isLevelStepperEnabled() const { return m_levelEnabled; }

    void willShowEditor();
    void updateEditorUI();
    void changeSelectedType(quint64 tag);
    // The stepper is relative (up +1, down -1, then back to 0); the field gives the level counted from 1.
    void changeHarvardLevel(qint64 fieldValue, qint64 stepperValue);
    void apply();
    void revert();

private:
    WLNumberLabelFormatEditorDelegate *m_delegate = nullptr;
    quint64 m_oldSelectedType = LegalType;
    quint64 m_selectedType = LegalType;
    std::shared_ptr<QNNumberLabelFormat> m_legal;
    std::shared_ptr<QNNumberLabelFormat> m_harvard;
    quint64 m_selectedHarvardLevel = 0;
    QVariantList m_rows;
    int m_selectedRow = -1;
    quint64 m_typeTag = LegalType;
    QString m_levelText;
    bool m_levelEnabled = false;
    qint64 m_stepperValue = 0;
};

// The numbering sheet of one document: its editor gets the document's formats
// when shown, and OK hands the edited formats back to the document.
class WLNumberingController : private WLNumberLabelFormatEditorDelegate {
public:
    explicit WLNumberingController(WLDocument &document);

    WLDocument &document() const { return m_document; }
    WLNumberLabelFormatEditor &numberLabelFormatEditor() { return m_editor; }

    void showNumberingSheet();
    bool isSheetShown() const { return m_sheetShown; }
    void ok();
    void cancel();

private:
    void numberingFormatDidChange(const std::shared_ptr<QNNumberLabelFormat> &format) override;

    WLDocument &m_document;
    WLNumberLabelFormatEditor m_editor;
    bool m_sheetShown = false;
};

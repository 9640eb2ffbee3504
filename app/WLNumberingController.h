#pragma once

#include "model/QNNumberLabelFormat.h"
#include "platform/ui/ArrayController.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

class QDialog;
class QFormLayout;
class QWidget;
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

    // The rows and the selected one (-1 for none); controls bind to "selection.KEY" of rowController().
    QVariantList rows() const;
    int selectedRow() const { return m_rows.selectionIndex().value_or(-1); }
    platform::ui::ArrayController &rowController() { return m_rows; }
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
    // Any numbers: the sum saturates and the level is clamped to the format's.
    void changeHarvardLevel(qint64 fieldValue, qint64 stepperValue);
    // The field's text as typed: its leading integer, saturated ("" and "x" are 0).
    void changeHarvardLevel(const QString &fieldText, qint64 stepperValue);
    static qint64 integerValueOfText(const QString &text);
    // The most levels a Harvard format may have.
    static constexpr quint64 MaximumHarvardLevels = 18;
    // Whether the format is a Harvard one the editor can lay out as rows.
    static bool isUsableHarvardFormat(const std::shared_ptr<QNNumberLabelFormat> &format);
    void apply();
    void revert();

private:
    WLNumberLabelFormatEditorDelegate *m_delegate = nullptr;
    quint64 m_oldSelectedType = LegalType;
    quint64 m_selectedType = LegalType;
    std::shared_ptr<QNNumberLabelFormat> m_legal;
    std::shared_ptr<QNNumberLabelFormat> m_harvard;
    quint64 m_selectedHarvardLevel = 0;
    platform::ui::ArrayController m_rows;
    quint64 m_typeTag = LegalType;
    QString m_levelText;
    bool m_levelEnabled = false;
    qint64 m_stepperValue = 0;
};

// The controls that edit an editor's type, level and selected row, found by
// object name in a container: the numbering sheet and the preferences'
// numbering pane have the same. Fields write when left and at commitEditing.
class WLNumberLabelFormatEditorControls {
public:
    static void build(QWidget *parent, QFormLayout *form);
    WLNumberLabelFormatEditorControls(WLNumberLabelFormatEditor &editor, QWidget *container);
    ~WLNumberLabelFormatEditorControls();
    void update();
    void commitEditing();

private:
    WLNumberLabelFormatEditor &m_editor;
    QPointer<QWidget> m_container;
    // The connections' receiver: they go with these controls.
    std::unique_ptr<QObject> m_context;
};

// The numbering sheet of one document: its editor gets the document's formats
// when shown, and OK hands the edited formats back to the document.
class WLNumberingController : private WLNumberLabelFormatEditorDelegate {
public:
    explicit WLNumberingController(WLDocument &document);

    WLDocument &document() const { return m_document; }
    WLNumberLabelFormatEditor &numberLabelFormatEditor() { return m_editor; }

    // Shows the sheet; while it is up, showing it again keeps the rows as edited.
    void showNumberingSheet();
    bool isSheetShown() const { return m_sheetShown; }
    void ok();
    void cancel();

    static const QString SheetResource;
    static void registerSheetResource();
    // The sheet's window ("numberingSheet.nib NOT loaded" without a
    // resource), made on first use and bound to the editor.
    QDialog *sheet();
    // Shows the sheet document-modal on window; while up, it is brought forward.
    void beginSheetOnWindow(QWidget *window);
    // Text still in a field goes into the selected row.
    void commitEditing();
    void didEndSheet(int returnCode);
    ~WLNumberingController() override;

private:
    void updateSheet();
    void numberingFormatDidChange(const std::shared_ptr<QNNumberLabelFormat> &format) override;

    WLDocument &m_document;
    WLNumberLabelFormatEditor m_editor;
    bool m_sheetShown = false;
    // Attached, the sheet is its window's child: it may go with the window.
    QPointer<QDialog> m_sheet;
    std::unique_ptr<WLNumberLabelFormatEditorControls> m_controls;
};

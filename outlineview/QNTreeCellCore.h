#pragma once

#include "outlineview/QNTextFieldCell.h"
#include "outlineview/QNTreeCellUIDrawing.h"
#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>

// What a row cell asks of the outline view it measures and draws for. The
// table view implements it; tests use a fake.
class QNTreeCellView : public platform::CellControlView {
public:
    // The row height: caps, check boxes and marks take it, so in a tall
    // cell they stay on the first line.
    virtual double cellHeight() const = 0;
    // The frame of the field editor while a title is edited in place; none
    // when the view has no editor.
    virtual std::optional<QRectF> currentFieldEditorFrame() const { return std::nullopt; }
    // Drawing goes to paper (printing) rather than to the screen.
    virtual bool isPrinting() const { return false; }
};

// The cell of one item (or an empty place) in one column of the outline
// views. Left to right: number label column, connector, outline-style
// indentation, label cap, check box, title, and at the right end the note
// mark and the branch mark (or the open-in-window mark); a shown note lies
// under the title. It holds no model state: the display policy fills it per
// item, then the table view asks it to measure, hit-test or draw.
//
// Coordinates are those of the flipped outline views (y down). Rectangles of
// deeply indented cells may lie far outside the frame; nothing is drawn there.
class QNTreeCellCore : public QNTextFieldCell {
public:
    using DrawingPtr = std::shared_ptr<QNTreeCellUIDrawing>;

    // Connector tags (the cell's tag).
    enum ConnectorTag : std::int64_t {
        ConnectorNone = 0,
        ConnectorTop = 1,
        ConnectorBetween = 2,
        ConnectorPassing = 3,
        ConnectorEnd = 4,
        ConnectorOnly = 5,
    };
    // Check states of an item.
    enum CheckState : std::int32_t {
        CheckStateChecked = 1,
        CheckStateMixed = 2,
        CheckStateAllChildren = 3,
        CheckStateUnchecked = 4,
        CheckStateNoBox = 5,
    };

    QNTreeCellCore();
    explicit QNTreeCellCore(const QString &text);
    ~QNTreeCellCore() override;

    // The text cell's copy, then the note (with a note cell of its own when
    // the source has one), fonts, colours, labels, flags, levels and the
    // associated view. isOperateAsRichText is not carried.
    std::unique_ptr<platform::Cell> copy() const override;

    // Flags.
    bool isLeaf() const { return m_isLeaf; }
    void setIsLeaf(bool value) { m_isLeaf = value; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool value) { m_isSelected = value; }
    bool isBranch() const { return m_isBranch; }
    void setIsBranch(bool value) { m_isBranch = value; }
    bool isExpanded() const { return m_isExpanded; }
    void setIsExpanded(bool value) { m_isExpanded = value; }
    bool isOutlineStyle() const { return m_isOutlineStyle; }
    void setIsOutlineStyle(bool value) { m_isOutlineStyle = value; }
    bool isOpenedInSeparateWindow() const { return m_isOpenedInSeparateWindow; }
    void setIsOpenedInSeparateWindow(bool value) { m_isOpenedInSeparateWindow = value; }
    bool isHaveNote() const { return m_isHaveNote; }
    void setIsHaveNote(bool value) { m_isHaveNote = value; }
    bool isNoteShown() const { return m_isNoteShown; }
    void setIsNoteShown(bool value) { m_isNoteShown = value; }
    bool isShowCheckBox() const { return m_isShowCheckBox; }
    void setIsShowCheckBox(bool value) { m_isShowCheckBox = value; }
    bool isTextEditing() const { return m_isTextEditing; }
    void setIsTextEditing(bool value) { m_isTextEditing = value; }
    bool isNoteEditing() const { return m_isNoteEditing; }
    void setIsNoteEditing(bool value) { m_isNoteEditing = value; }
    bool isDrawNumberLabel() const { return m_isDrawNumberLabel; }
    void setIsDrawNumberLabel(bool value) { m_isDrawNumberLabel = value; }
    bool isOperateAsRichText() const { return m_isOperateAsRichText; }
    void setIsOperateAsRichText(bool value) { m_isOperateAsRichText = value; }
    std::int32_t checkState() const { return m_checkState; }
    void setCheckState(std::int32_t state) { m_checkState = state; }

    // Note text settings, given to the note cell as well.
    const platform::Font &noteFont() const { return m_noteFont; }
    void setNoteFont(const platform::Font &font);
    virtual platform::Color noteColor() const { return m_noteColor; }
    void setNoteColor(const platform::Color &color);
    // Null when the item has no label.
    const platform::Color &labelColor() const { return m_labelColor; }
    void setLabelColor(const platform::Color &color) { m_labelColor = color; }
    std::int64_t indentLevel() const { return m_indentLevel; }
    void setIndentLevel(std::int64_t level) { m_indentLevel = level; }
    std::int64_t columnLevel() const { return m_columnLevel; }
    void setColumnLevel(std::int64_t level) { m_columnLevel = level; }
    // Null when the item has no number label.
    const QString &numberLabel() const { return m_numberLabel; }
    void setNumberLabel(const QString &label) { m_numberLabel = label; }

    // The view measured and drawn for, else the control view. Not owned.
    QNTreeCellView *associatedView() const;
    void setAssociatedView(QNTreeCellView *view) { m_associatedView = view; }
    void setControlView(platform::CellControlView *view) override;

    // The note: a string, an attributed string or null.
    const QVariant &note() const { return m_note; }
    virtual void setNote(const QVariant &note);
    bool hasNote() const { return m_note.isValid() && !m_note.isNull(); }
    // Made on first use with the note, note colour and note font.
    QNTextFieldCell *noteCell();
    // Null until the note cell is made.
    QNTextFieldCell *noteCellIfMade() const { return m_noteCell.get(); }
    void setNoteTextCheckingResults(std::shared_ptr<const Results> results);
    std::shared_ptr<const Results> noteTextCheckingResults() const;

    // Class values. Subclasses hide the static ones and override the hooks,
    // through which instances reach them.
    static double checkBoxWidth() { return 14.0; }
    static double numberLabelWidthForColumnLevel(std::int64_t level) { return 32.0 + 16.0 * double(level); }
    // System font 10 pt, grey, right-aligned, truncated at the head; made once.
    static const platform::AttributedString::Attributes &numberLabelAttributes();
    // Where a label is drawn in rect: right-aligned 3 pt from its right edge,
    // vertically centred; cut to the room when too long.
    static QRectF rectToDrawNumberLabelRect(const QString &label, const QRectF &rect);
    static QRectF rectToDrawNumberLabelRectWithAttributes(const QString &label, const QRectF &rect,
                                                          const platform::AttributedString::Attributes &attributes);
    virtual double classCheckBoxWidth() const { return checkBoxWidth(); }
    virtual double classNumberLabelWidthForColumnLevel(std::int64_t level) const
    {
        return numberLabelWidthForColumnLevel(level);
    }
    virtual const platform::AttributedString::Attributes &classNumberLabelAttributes() const
    {
        return numberLabelAttributes();
    }
    virtual QRectF classRectToDrawNumberLabelRect(const QString &label, const QRectF &rect) const
    {
        return rectToDrawNumberLabelRectWithAttributes(label, rect, classNumberLabelAttributes());
    }

    // Geometry of a frame; see the class comment for the order.
    double rowHeight() const;
    QRectF numberLabelRectWithFrame(const QRectF &frame) const;
    QRectF pathRectWithFrame(const QRectF &frame) const;
    QRectF imageRectWithFrame(const QRectF &frame) const;
    QRectF checkBoxRectWithFrame(const QRectF &frame) const;
    QRectF basicTextRectWithFrame(const QRectF &frame) const;
    QRectF basicNoteRectWithFrame(const QRectF &frame) const;
    QRectF noteImageRectWithFrame(const QRectF &frame) const;
    QRectF branchRectWithFrame(const QRectF &frame) const;
    // The title area; only the title's own height while a note is shown.
    QRectF textRectWithFrame(const QRectF &frame);
    QRectF titleRectForBounds(const QRectF &bounds) const override;
    // Below the title (or the field editor while editing); zero without a note.
    QRectF noteRectWithFrame(const QRectF &frame);

    // Measuring.
    QSizeF noteSizeForBounds(const QRectF &bounds);
    QSizeF cellAdditionalSizeForBounds(const QRectF &frame);
    // Width of the frame; title height + 2 + the note's height + 1 when there is a note.
    QSizeF cellSizeForBounds(const QRectF &frame) override;

    // Drawing into the current graphics context.
    void drawInteriorWithFrame(const QRectF &frame, platform::CellControlView *view) override;
    void drawWithFrame(const QRectF &frame, platform::CellControlView *view) override;
    virtual void drawHighlightWithFrame(const QRectF &frame, platform::CellControlView *view);
    virtual void drawPathInRectWithActualNumberLabelRect(const QRectF &rect, const QRectF &numberLabelRect);
    virtual void drawTopPathInRect(const QRectF &rect);
    virtual void drawBetweenPathInRect(const QRectF &rect);
    virtual void drawBetweenSpacePathInRectWithActualNumberLabelRect(const QRectF &rect,
                                                                     const QRectF &numberLabelRect);
    virtual void drawEndPathInRect(const QRectF &rect);
    virtual void drawOnlyPathInRect(const QRectF &rect);
    // Answers the rect the label went into (zero without a label).
    virtual QRectF drawNumberLabelInRect(const QRectF &rect);
    virtual void drawBranchLineWithNextRectFrame(const QRectF &nextRect, const QRectF &frame);
    virtual void drawNoteInRect(const QRectF &rect);
    virtual void drawImageInRect(const DrawingPtr &image, const QRectF &rect);
    // No highlight of the framework's own.
    virtual std::optional<platform::Color> highlightColorWithFrame(const QRectF &, platform::CellControlView *)
    {
        return std::nullopt;
    }

    // The branch lead line's room (the title's width measured no further
    // than the room needs); nullopt when there is less than 10 pt.
    std::optional<double> branchLineRoomWithNextRectFrame(const QRectF &nextRect, const QRectF &frame) const;

    // Image choice; Alt getters while highlighted.
    virtual DrawingPtr capImage();
    virtual DrawingPtr capImageWithLabelColor(const platform::Color &color);
    virtual DrawingPtr noteImage();
    virtual DrawingPtr branchImage();
    virtual DrawingPtr checkBoxImage();

    virtual DrawingPtr itemCapNormalImage();
    virtual DrawingPtr itemCapAltImage();
    virtual DrawingPtr branchCapOutlineExpandedImage();
    virtual DrawingPtr branchCapOutlineExpandedAltImage();
    virtual DrawingPtr branchCapOutlineCollapsedImage();
    virtual DrawingPtr branchCapOutlineCollapsedAltImage();
    virtual DrawingPtr noteNormalImage();
    virtual DrawingPtr noteAltImage();
    virtual DrawingPtr noteShownImage();
    virtual DrawingPtr noteShownAltImage();
    virtual DrawingPtr openInWindowImage();
    virtual DrawingPtr openInWindowAltImage();
    virtual DrawingPtr branchNormalImage();
    virtual DrawingPtr branchAltImage();
    virtual DrawingPtr branchExpandedImage();
    virtual DrawingPtr branchExpandedAltImage();
    virtual DrawingPtr checkBoxCheckedImage();
    virtual DrawingPtr checkBoxCheckedAltImage();
    virtual DrawingPtr checkBoxMixImage();
    virtual DrawingPtr checkBoxMixAltImage();
    virtual DrawingPtr checkBoxAllChildrenImage();
    virtual DrawingPtr checkBoxAllChildrenAltImage();
    virtual DrawingPtr checkBoxNormalImage();
    virtual DrawingPtr checkBoxAltImage();

    // Connector colours; made once.
    virtual const platform::Color &pathLineColor() const;
    virtual const platform::Color &pathLineColorUnderNumberLabel() const;

    // The image of that name, loaded on first call and kept for the process
    // (a missing one is looked up again next time and answers null).
    static DrawingPtr cachedImageNamed(const QString &name);

    // Sets the field editor up for rich or plain text as isOperateAsRichText
    // says; anything but a text editor raises "Unexpected situation".
    void setupFieldEditor(QObject *editor);

protected:
    QNTreeCellCore(const QNTreeCellCore &other);
    // The open-in-window mark for an item opened separately; otherwise none.
    DrawingPtr openInWindowMarkImage();
    double numberLabelColumnWidth() const;
    double checkBoxColumnWidth() const;
    // The title's measured height in the title area of frame.
    double titleHeightWithFrame(const QRectF &frame);

private:
    void initCore();
    void strokeLine(const QPointF &from, const QPointF &to, const QList<qreal> &dashes);

    bool m_isLeaf = true;
    bool m_isSelected = false;
    bool m_isBranch = false;
    bool m_isExpanded = false;
    bool m_isOutlineStyle = false;
    bool m_isOpenedInSeparateWindow = false;
    bool m_isHaveNote = false;
    bool m_isNoteShown = false;
    bool m_isShowCheckBox = false;
    bool m_isTextEditing = false;
    bool m_isNoteEditing = false;
    bool m_isDrawNumberLabel = false;
    bool m_isOperateAsRichText = false;
    std::int32_t m_checkState = 0;
    platform::Font m_noteFont;
    platform::Color m_noteColor;
    platform::Color m_labelColor;
    std::int64_t m_indentLevel = 0;
    std::int64_t m_columnLevel = 0;
    QString m_numberLabel;
    QNTreeCellView *m_associatedView = nullptr;
    QVariant m_note;
    std::unique_ptr<QNTextFieldCell> m_noteCell;
};

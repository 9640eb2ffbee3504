#pragma once

#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

class QWidget;

namespace platform {

namespace ui {
class Event;
class FieldEditor;
class TextDelegate;
} // namespace ui

// What a cell knows of the view it works for. Views that host cells derive
// from it and add what their cells ask of them.
class CellControlView {
public:
    virtual ~CellControlView() = default;
    // The widget that shows the view, and the view coordinates at its top
    // left: a field editor over a cell is placed there (nullptr: nowhere).
    virtual QWidget *fieldEditorHost() { return nullptr; }
    virtual QPointF fieldEditorHostOrigin() const { return {}; }
};

enum class FocusRingType : int {
    Default = 0,
    None = 1,
    Exterior = 2,
};

// A cell: a light object that measures and draws one value for a view, so a
// view with many rows needs one cell, refilled per row, instead of one widget
// per row. The value is a string, an attributed string or none.
class Cell {
public:
    Cell();
    // A text cell holding the string.
    explicit Cell(const QString &text);
    virtual ~Cell();

    // A cell of the receiver's class with the receiver's values. Copies share
    // fonts, colours and strings (they are implicitly shared values).
    virtual std::unique_ptr<Cell> copy() const;

    // The value: a QString, an AttributedString or null.
    const QVariant &objectValue() const { return m_value; }
    virtual void setObjectValue(const QVariant &value);
    bool hasValue() const { return m_value.isValid() && !m_value.isNull(); }
    // The value as text (the string of an attributed value; empty for none).
    QString stringValue() const;
    virtual void setStringValue(const QString &string);
    // The value with its attributes: an attributed value as it is, a plain
    // one in the cell's font, text colour, alignment and wrapping; empty for none.
    virtual AttributedString attributedStringValue() const;
    virtual void setAttributedStringValue(const AttributedString &string);
    QString title() const { return stringValue(); }

    // The attributes a plain value takes.
    virtual AttributedString::Attributes plainTextAttributes() const;

    const Font &font() const { return m_font; }
    virtual void setFont(const Font &font);
    TextAlignment alignment() const { return m_alignment; }
    void setAlignment(TextAlignment alignment)
    {
        m_alignment = alignment;
        invalidatePlainTextAttributes();
    }
    bool wraps() const { return m_wraps; }
    void setWraps(bool wraps)
    {
        m_wraps = wraps;
        invalidatePlainTextAttributes();
    }
    std::int64_t tag() const { return m_tag; }
    void setTag(std::int64_t tag) { m_tag = tag; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    bool allowsEditingTextAttributes() const { return m_allowsEditingTextAttributes; }
    void setAllowsEditingTextAttributes(bool allows) { m_allowsEditingTextAttributes = allows; }
    FocusRingType focusRingType() const { return m_focusRingType; }
    void setFocusRingType(FocusRingType type) { m_focusRingType = type; }
    // Not owned; the view outlives the cells it hosts.
    CellControlView *controlView() const { return m_controlView; }
    virtual void setControlView(CellControlView *view) { m_controlView = view; }

    // Geometry. This cell has no border: its title fills its bounds.
    virtual QRectF titleRectForBounds(const QRectF &bounds) const;
    // Room the value takes unwrapped.
    virtual QSizeF cellSize() const;
    // Room the value takes wrapped in the bounds' width.
    virtual QSizeF cellSizeForBounds(const QRectF &bounds);

    // Drawing into the current graphics context (nothing when there is none).
    virtual void drawWithFrame(const QRectF &frame, CellControlView *view);
    virtual void drawInteriorWithFrame(const QRectF &frame, CellControlView *view);

    // In-place editing: the field editor takes the cell's value, font, colour
    // and alignment, sits over frame in the view's host (moving with it when
    // the host scrolls), gets the delegate and becomes first responder.
    // editWithFrame selects the whole text.
    virtual void editWithFrame(const QRectF &frame, CellControlView *view, ui::FieldEditor *editor,
                               ui::TextDelegate *delegate, const ui::Event *event);
    virtual void selectWithFrame(const QRectF &frame, CellControlView *view, ui::FieldEditor *editor,
                                 ui::TextDelegate *delegate, std::int64_t start, std::int64_t length);
    // Takes the editor away from the view; it is no longer the delegate's.
    virtual void endEditing(ui::FieldEditor *editor);

protected:
    Cell(const Cell &) = default;
    // Gives the editor the value and its look.
    virtual void setUpFieldEditorAttributes(ui::FieldEditor *editor) const;
    Cell &operator=(const Cell &) = delete;
    // Subclasses whose plainTextAttributes depend on more call this when it changes.
    void invalidatePlainTextAttributes() { m_plainAttributesValid = false; }

private:
    // plainTextAttributes, kept until a text setting changes: rows are
    // refilled by the million with the same settings.
    mutable AttributedString::Attributes m_plainAttributes;
    mutable bool m_plainAttributesValid = false;
    QVariant m_value;
    Font m_font;
    TextAlignment m_alignment = TextAlignment::Natural;
    bool m_wraps = true;
    std::int64_t m_tag = 0;
    bool m_highlighted = false;
    bool m_editable = false;
    bool m_allowsEditingTextAttributes = false;
    FocusRingType m_focusRingType = FocusRingType::Default;
    CellControlView *m_controlView = nullptr;
};

// A text cell with colours: text colour, and a background colour painted
// behind the title when drawsBackground.
class TextFieldCell : public Cell {
public:
    TextFieldCell();
    explicit TextFieldCell(const QString &text);

    std::unique_ptr<Cell> copy() const override;

    const Color &textColor() const { return m_textColor; }
    virtual void setTextColor(const Color &color);
    const Color &backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color &color) { m_backgroundColor = color; }
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws) { m_drawsBackground = draws; }

    AttributedString::Attributes plainTextAttributes() const override;
    void drawWithFrame(const QRectF &frame, CellControlView *view) override;

protected:
    TextFieldCell(const TextFieldCell &) = default;
    void setUpFieldEditorAttributes(ui::FieldEditor *editor) const override;

private:
    Color m_textColor;
    Color m_backgroundColor;
    bool m_drawsBackground = false;
};

} // namespace platform

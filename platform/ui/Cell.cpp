/*
 * Implements the base text cell and its coloured subclass. The value is a QVariant holding a
 * QString or an AttributedString, and measuring and drawing both read it through
 * attributedStringValue. That method wraps a plain string in attributes that are cached until a
 * font, alignment, wrapping or text colour setting calls invalidatePlainTextAttributes. In-place
 * editing runs selectWithFrame, which copies the value and look into the field editor through the
 * virtual setUpFieldEditorAttributes, places the editor in the view's host, sets the selection and
 * delegate, and gives it focus; endEditing clears the delegate and removes the editor.
 */
#include "platform/ui/Cell.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/text/AttributedStringQt.h"
#include "platform/text/StringDrawing.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Window.h"

#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <limits>

namespace platform {

// The default font is the 13-point system font, and the cache flag starts false, so the first
// attributedStringValue builds the plain attributes.
Cell::Cell() : m_font(Font::systemFontOfSize(13)) {}

Cell::Cell(const QString &text) : Cell()
{
    m_value = QVariant(text);
}

Cell::~Cell() = default;

// Uses the protected copy constructor, so the copy also takes the cached attributes, the cache
// flag and the control view pointer.
std::unique_ptr<Cell> Cell::copy() const
{
    return std::unique_ptr<Cell>(new Cell(*this));
}

void Cell::setObjectValue(const QVariant &value)
{
    m_value = value;
}

QString Cell::stringValue() const
{
    // A null or invalid variant reads as an empty string, whatever type it was made with.
    if (!hasValue())
        return QString();
    // An attributed value is matched by its exact metatype and unwrapped to take its plain string.
    if (m_value.metaType() == QMetaType::fromType<AttributedString>())
        return m_value.value<AttributedString>().string();
    return m_value.toString();
}

void Cell::setStringValue(const QString &string)
{
    setObjectValue(QVariant(string));
}

AttributedString Cell::attributedStringValue() const
{
    if (!hasValue())
        return AttributedString();
    if (m_value.metaType() == QMetaType::fromType<AttributedString>())
        return m_value.value<AttributedString>();
    // The cache is filled lazily on const access, which is why its members are mutable. The call
    // is virtual, so a subclass's extra attributes are cached too, and any subclass setting that
    // feeds them must invalidate, as setTextColor does.
    if (!m_plainAttributesValid) {
        m_plainAttributes = plainTextAttributes();
        m_plainAttributesValid = true;
    }
    return AttributedString(stringValue(), m_plainAttributes);
}

void Cell::setAttributedStringValue(const AttributedString &string)
{
    setObjectValue(QVariant::fromValue(string));
}

AttributedString::Attributes Cell::plainTextAttributes() const
{
    AttributedString::Attributes attributes;
    // A null font adds no font attribute, so drawing falls back to the string drawer's default.
    if (!m_font.isNull())
        attributes.insert(FontAttributeName, QVariant::fromValue(m_font));
    // Only a style that differs from the default is carried, so plain text
    // stays on the layout's fast measuring path.
    if (m_alignment != TextAlignment::Natural || !m_wraps) {
        ParagraphStyle style;
        style.alignment = m_alignment;
        // For example, Natural alignment with wraps false still adds a style: Natural alignment
        // with Clipping line breaks.
        style.lineBreakMode = m_wraps ? LineBreakMode::WordWrapping : LineBreakMode::Clipping;
        attributes.insert(ParagraphStyleAttributeName, QVariant::fromValue(style));
    }
    return attributes;
}

void Cell::setFont(const Font &font)
{
    m_font = font;
    // Without this, the next attributedStringValue would keep returning text in the old font.
    invalidatePlainTextAttributes();
}

QRectF Cell::titleRectForBounds(const QRectF &bounds) const
{
    return bounds;
}

QSizeF Cell::cellSize() const
{
    return StringDrawing::size(attributedStringValue());
}

QSizeF Cell::cellSizeForBounds(const QRectF &bounds)
{
    // The negated comparison also catches NaN, so a zero, negative or NaN width falls back to the
    // unwrapped size. Otherwise only the width constrains the measurement, and the height passed
    // is 0.
    if (!(bounds.width() > 0))
        return cellSize();
    return StringDrawing::boundingRectWithSize(attributedStringValue(), QSizeF(bounds.width(), 0)).size();
}

void Cell::drawWithFrame(const QRectF &frame, CellControlView *view)
{
    drawInteriorWithFrame(frame, view);
}

void Cell::drawInteriorWithFrame(const QRectF &frame, CellControlView *)
{
    const AttributedString text = attributedStringValue();
    // An empty or absent value draws nothing at all.
    if (text.isEmpty())
        return;
    StringDrawing::drawInRect(text, titleRectForBounds(frame));
}

void Cell::setUpFieldEditorAttributes(ui::FieldEditor *editor) const
{
    // A null font gives the editor a default QFont, so the editor always gets an explicit font.
    editor->setFont(m_font.isNull() ? QFont() : m_font.toQFont());
    QTextOption option = editor->document()->defaultTextOption();
    // Only the alignment of the default text option is replaced; the editor's other options are
    // kept.
    option.setAlignment(qt::qtAlignment(m_alignment));
    editor->document()->setDefaultTextOption(option);
    // An attributed value goes in with its runs intact, while a plain value goes in as a bare
    // string.
    if (m_value.metaType() == QMetaType::fromType<AttributedString>()) {
        const AttributedString text = m_value.value<AttributedString>();
        editor->setAttributedString(text);
        // What is typed into empty rich text carries the cell's font, as text
        // pasted or read in does; else it would keep none and show smaller.
        if (text.length() == 0 && !m_font.isNull()) {
            const QTextCharFormat format = qt::charFormatForAttributes({{FontAttributeName, QVariant::fromValue(m_font)}});
            // The empty block's format too: placing the caret takes it from there.
            QTextCursor(editor->document()).setBlockCharFormat(format);
            editor->setCurrentCharFormat(format);
        }
    } else {
        editor->setString(stringValue());
    }
}

void Cell::editWithFrame(const QRectF &frame, CellControlView *view, ui::FieldEditor *editor,
                         ui::TextDelegate *delegate, const ui::Event *)
{
    // A start of 0 and a length of half the int64 maximum select everything. The length only has
    // to exceed any text, and halving leaves room so that start plus length cannot overflow.
    selectWithFrame(frame, view, editor, delegate, 0, std::numeric_limits<std::int64_t>::max() / 2);
}

void Cell::selectWithFrame(const QRectF &frame, CellControlView *view, ui::FieldEditor *editor,
                           ui::TextDelegate *delegate, std::int64_t start, std::int64_t length)
{
    if (!editor)
        return;
    // The text goes in before the selection is set, because replacing the text afterwards would
    // discard the range.
    setUpFieldEditorAttributes(editor);
    // Without a view, the editor is placed with a null host and an origin of (0,0).
    QWidget *host = view ? view->fieldEditorHost() : nullptr;
    editor->placeInHost(host, frame, view ? view->fieldEditorHostOrigin() : QPointF());
    editor->setSelectedRange(Range(start, length));
    editor->setDelegate(delegate);
    // The window is looked up from the host, or from the editor itself when there is no host, so
    // the first responder is set in the window the editor shows in.
    if (ui::Window *window = ui::Window::forWidget(host ? host : editor))
        window->makeFirstResponder(editor);
    editor->setFocus(Qt::OtherFocusReason);
}

void Cell::endEditing(ui::FieldEditor *editor)
{
    if (!editor)
        return;
    // Nothing typed is written back to the cell here; the cell's value stays as it was.
    editor->setDelegate(nullptr);
    editor->removeFromHost();
}

// Text is black on white by default, but the background is only painted once drawsBackground is
// set.
TextFieldCell::TextFieldCell() : m_textColor(Color::blackColor()), m_backgroundColor(Color::whiteColor()) {}

TextFieldCell::TextFieldCell(const QString &text) : TextFieldCell()
{
    setObjectValue(QVariant(text));
}

std::unique_ptr<Cell> TextFieldCell::copy() const
{
    return std::unique_ptr<Cell>(new TextFieldCell(*this));
}

void TextFieldCell::setTextColor(const Color &color)
{
    m_textColor = color;
    invalidatePlainTextAttributes();
}

AttributedString::Attributes TextFieldCell::plainTextAttributes() const
{
    // The colour is added on top of the base attributes, so the shared cache holds both.
    AttributedString::Attributes attributes = Cell::plainTextAttributes();
    if (!m_textColor.isNull())
        attributes.insert(ForegroundColorAttributeName, QVariant::fromValue(m_textColor));
    return attributes;
}

void TextFieldCell::drawWithFrame(const QRectF &frame, CellControlView *view)
{
    // The background fills the whole frame, not just the title rect, and only when a current
    // graphics context exists; the text is drawn either way.
    if (m_drawsBackground) {
        if (GraphicsContext *context = GraphicsContext::currentContext())
            context->painter().fillRect(frame, m_backgroundColor.toQColor());
    }
    drawInteriorWithFrame(frame, view);
}

void TextFieldCell::setUpFieldEditorAttributes(ui::FieldEditor *editor) const
{
    // Palette colours are set before the base setup loads the text. Text sets the colour of plain
    // text and Base sets the background. setTextColor also sets the current character colour, so
    // newly typed text takes it too.
    QPalette palette = editor->palette();
    if (!m_textColor.isNull())
        palette.setColor(QPalette::Text, m_textColor.toQColor());
    if (m_drawsBackground)
        palette.setColor(QPalette::Base, m_backgroundColor.toQColor());
    editor->setPalette(palette);
    if (!m_textColor.isNull())
        editor->setTextColor(m_textColor.toQColor());
    Cell::setUpFieldEditorAttributes(editor);
}

} // namespace platform

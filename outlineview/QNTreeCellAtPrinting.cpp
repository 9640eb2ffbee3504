/*
 * Printing variants of the row cell. Colour printing swaps in images whose names end in "Print"
 * and draws them through the printing path. Monochrome printing uses names ending in "PrintMono"
 * and forces black onto text, notes, number labels, caps and path lines, and clear under number
 * labels. The monochrome setters recolour attributed values as they arrive, so what the cell
 * stores is already black. Images found by name are kept in QNTreeCellCore's shared cache. The
 * list variants draw only the open-in-window mark in the branch column.
 */
#include "outlineview/QNTreeCellAtPrinting.h"

#include "model/NSAttributedStringPrivateCategories.h"
#include "model/QNExceptionController.h"
#include "outlineview/WLTreeCellUI.h"

using platform::AttributedString;
using platform::Color;

std::unique_ptr<platform::Cell> QNTreeCellAtPrinting::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNTreeCellAtPrinting(*this));
}

// Null images are skipped. Present ones go through drawAtPrintingOnTreeCellInRect instead of the
// screen drawing call QNTreeCellCore uses.
void QNTreeCellAtPrinting::drawImageInRect(const DrawingPtr &image, const QRectF &rect)
{
    if (image)
        image->drawAtPrintingOnTreeCellInRect(this, rect);
}

// Defines one getter that returns the cached image for a string literal, so a base name and suffix
// join at compile time.
#define LOVO_ROW_IMAGE(cls, getter, name)                                                                              \
    QNTreeCellCore::DrawingPtr cls::getter()                                                                           \
    {                                                                                                                  \
        return cachedImageNamed(QStringLiteral(name));                                                                 \
    }
// Expands to the twelve plain getters. For example, "branchCapOutlineStyle" with suffix "Print"
// becomes "branchCapOutlineStylePrint".
#define LOVO_ROW_IMAGES(cls, suffix)                                                                                   \
    LOVO_ROW_IMAGE(cls, itemCapNormalImage, "itemCap" suffix)                                                          \
    LOVO_ROW_IMAGE(cls, branchCapOutlineExpandedImage, "branchCapOutlineStyleExpanded" suffix)                         \
    LOVO_ROW_IMAGE(cls, branchCapOutlineCollapsedImage, "branchCapOutlineStyle" suffix)                                \
    LOVO_ROW_IMAGE(cls, noteNormalImage, "note" suffix)                                                                \
    LOVO_ROW_IMAGE(cls, noteShownImage, "noteShown" suffix)                                                            \
    LOVO_ROW_IMAGE(cls, openInWindowImage, "openInWindow" suffix)                                                      \
    LOVO_ROW_IMAGE(cls, branchNormalImage, "branch" suffix)                                                            \
    LOVO_ROW_IMAGE(cls, branchExpandedImage, "branchExpanded" suffix)                                                  \
    LOVO_ROW_IMAGE(cls, checkBoxCheckedImage, "checkBoxChecked" suffix)                                                \
    LOVO_ROW_IMAGE(cls, checkBoxMixImage, "checkBoxMix" suffix)                                                        \
    LOVO_ROW_IMAGE(cls, checkBoxAllChildrenImage, "checkBoxAllChildren" suffix)                                        \
    LOVO_ROW_IMAGE(cls, checkBoxNormalImage, "checkBox" suffix)

// Monochrome needs its own set because the printing Alt getters call the plain getters virtually.
// A monochrome cell therefore gets "PrintMono" images for both plain and highlighted states.
LOVO_ROW_IMAGES(QNTreeCellAtPrinting, "Print")
LOVO_ROW_IMAGES(QNTreeCellAtPrintingMonochrome, "PrintMono")
#undef LOVO_ROW_IMAGES
#undef LOVO_ROW_IMAGE

QNTreeCellAtPrintingMonochrome::QNTreeCellAtPrintingMonochrome()
{
    // The text is black from construction on, before any caller sets a colour.
    QNTreeCellAtPrinting::setTextColor(Color::blackColor());
}

std::unique_ptr<platform::Cell> QNTreeCellAtPrintingMonochrome::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNTreeCellAtPrintingMonochrome(*this));
}

const Color &QNTreeCellAtPrintingMonochrome::pathLineColor() const
{
    // A function-local static, made on first call, so the returned reference stays valid.
    static const Color color = Color::blackColor();
    return color;
}

const Color &QNTreeCellAtPrintingMonochrome::pathLineColorUnderNumberLabel() const
{
    // Clear, so nothing is stroked where a connector would run under a number label.
    static const Color color = Color::clearColor();
    return color;
}

const AttributedString::Attributes &QNTreeCellAtPrintingMonochrome::numberLabelAttributes()
{
    // Built once as a copy of the row cell's label attributes with only the foreground colour
    // changed. Font size and right alignment with head truncation are kept.
    static const AttributedString::Attributes attributes = [] {
        AttributedString::Attributes black = QNTreeCellCore::numberLabelAttributes();
        black.insert(platform::ForegroundColorAttributeName, QVariant::fromValue(Color::blackColor()));
        return black;
    }();
    return attributes;
}

QNTreeCellCore::DrawingPtr QNTreeCellAtPrintingMonochrome::capImageWithLabelColor(const Color &)
{
    // Same shape choice as QNTreeCellCore::capImageWithLabelColor, but the colour argument is
    // ignored and monochrome caps are used. For an expanded outline branch, type 2 is the fallback
    // when type 3 gives nothing.
    if (isLeaf())
        return WLTreeCellUI::monoLabelCapWithType(1);
    if (isBranch() && isExpanded() && isOutlineStyle()) {
        if (DrawingPtr cap = WLTreeCellUI::monoLabelCapWithType(3))
            return cap;
        return WLTreeCellUI::monoLabelCapWithType(2);
    }
    if (isBranch())
        return WLTreeCellUI::monoLabelCapWithType(2);
    return nullptr;
}

Color QNTreeCellAtPrintingMonochrome::noteColor() const
{
    static const Color color = Color::blackColor();
    return color;
}

void QNTreeCellAtPrintingMonochrome::setNote(const QVariant &note)
{
    // Stays invalid for any type other than attributed string or string, so such a note reaches
    // the base setter as an empty value.
    QVariant value;
    if (note.metaType() == QMetaType::fromType<AttributedString>())
        value = QVariant::fromValue(
            NSAttributedStringPrivateCategories::coloredAttributedString(note.value<AttributedString>(), noteColor()));
    else if (note.metaType() == QMetaType::fromType<QString>())
        value = note;
    QNTreeCellAtPrinting::setNote(value);
}

void QNTreeCellAtPrintingMonochrome::setTextColor(const Color &)
{
    QNTreeCellAtPrinting::setTextColor(Color::blackColor());
}

void QNTreeCellAtPrintingMonochrome::setObjectValue(const QVariant &value)
{
    // Invalid, null and plain-string values pass unchanged, because they carry no colour to
    // replace.
    if (!value.isValid() || value.isNull() || value.metaType() == QMetaType::fromType<QString>()) {
        QNTreeCellAtPrinting::setObjectValue(value);
        return;
    }
    // Recoloured with textColor(), which this class keeps black, so the stored value is black
    // before the base setter sees it.
    if (value.metaType() == QMetaType::fromType<AttributedString>()) {
        QNTreeCellAtPrinting::setObjectValue(QVariant::fromValue(
            NSAttributedStringPrivateCategories::coloredAttributedString(value.value<AttributedString>(), textColor())));
        return;
    }
    // The base setter is not called for other types, so the current value stays.
    QNExceptionController::raiseWithString(QStringLiteral("Cell, can NOT set value"));
}

std::unique_ptr<platform::Cell> QNListCellAtPrinting::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNListCellAtPrinting(*this));
}

// Only the open-in-window mark appears; rows not opened separately get null, and branch arrows
// never show.
QNTreeCellCore::DrawingPtr QNListCellAtPrinting::branchImage()
{
    return openInWindowMarkImage();
}

std::unique_ptr<platform::Cell> QNListCellAtPrintingMonochrome::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNListCellAtPrintingMonochrome(*this));
}

// Same rule as QNListCellAtPrinting: the open-in-window mark or null, never branch arrows.
QNTreeCellCore::DrawingPtr QNListCellAtPrintingMonochrome::branchImage()
{
    return openInWindowMarkImage();
}

#pragma once

#include "outlineview/QNTreeCellCore.h"

// The row cell on paper: the print image set, images drawn from their
// vectors, and a highlighted cell looking like a plain one.
class QNTreeCellAtPrinting : public QNTreeCellCore {
public:
    QNTreeCellAtPrinting() = default;
    std::unique_ptr<platform::Cell> copy() const override;

    void drawImageInRect(const DrawingPtr &image, const QRectF &rect) override;

    DrawingPtr itemCapNormalImage() override;
    DrawingPtr branchCapOutlineExpandedImage() override;
    DrawingPtr branchCapOutlineCollapsedImage() override;
    DrawingPtr noteNormalImage() override;
    DrawingPtr noteShownImage() override;
    DrawingPtr openInWindowImage() override;
    DrawingPtr branchNormalImage() override;
    DrawingPtr branchExpandedImage() override;
    DrawingPtr checkBoxCheckedImage() override;
    DrawingPtr checkBoxMixImage() override;
    DrawingPtr checkBoxAllChildrenImage() override;
    DrawingPtr checkBoxNormalImage() override;

    // Each answers the receiver's plain getter.
    DrawingPtr itemCapAltImage() override { return itemCapNormalImage(); }
    DrawingPtr branchCapOutlineExpandedAltImage() override { return branchCapOutlineExpandedImage(); }
    DrawingPtr branchCapOutlineCollapsedAltImage() override { return branchCapOutlineCollapsedImage(); }
    DrawingPtr noteAltImage() override { return noteNormalImage(); }
    DrawingPtr noteShownAltImage() override { return noteShownImage(); }
    DrawingPtr openInWindowAltImage() override { return openInWindowImage(); }
    DrawingPtr branchAltImage() override { return branchNormalImage(); }
    DrawingPtr branchExpandedAltImage() override { return branchExpandedImage(); }
    DrawingPtr checkBoxCheckedAltImage() override { return checkBoxCheckedImage(); }
    DrawingPtr checkBoxMixAltImage() override { return checkBoxMixImage(); }
    DrawingPtr checkBoxAllChildrenAltImage() override { return checkBoxAllChildrenImage(); }
    DrawingPtr checkBoxAltImage() override { return checkBoxNormalImage(); }

protected:
    QNTreeCellAtPrinting(const QNTreeCellAtPrinting &) = default;
};

// Black-and-white printing: black lines, text, notes and number labels,
// black-and-white caps, and no connector under number labels.
class QNTreeCellAtPrintingMonochrome : public QNTreeCellAtPrinting {
public:
    QNTreeCellAtPrintingMonochrome();
    std::unique_ptr<platform::Cell> copy() const override;

    const platform::Color &pathLineColor() const override;
    const platform::Color &pathLineColorUnderNumberLabel() const override;
    // The row cell's number label attributes in black; made once.
    static const platform::AttributedString::Attributes &numberLabelAttributes();
    const platform::AttributedString::Attributes &classNumberLabelAttributes() const override
    {
        return numberLabelAttributes();
    }

    DrawingPtr itemCapNormalImage() override;
    DrawingPtr branchCapOutlineExpandedImage() override;
    DrawingPtr branchCapOutlineCollapsedImage() override;
    DrawingPtr noteNormalImage() override;
    DrawingPtr noteShownImage() override;
    DrawingPtr openInWindowImage() override;
    DrawingPtr branchNormalImage() override;
    DrawingPtr branchExpandedImage() override;
    DrawingPtr checkBoxCheckedImage() override;
    DrawingPtr checkBoxMixImage() override;
    DrawingPtr checkBoxAllChildrenImage() override;
    DrawingPtr checkBoxNormalImage() override;
    // Black-outlined white caps of the item's shape, whatever the colour.
    DrawingPtr capImageWithLabelColor(const platform::Color &color) override;

    // An attributed note in black only; a string as it is; anything else none.
    void setNote(const QVariant &note) override;
    platform::Color noteColor() const override;
    // Always black, whatever is asked.
    void setTextColor(const platform::Color &color) override;
    // A string as it is, an attributed string in black only, none as none;
    // anything else raises "Cell, can NOT set value" and keeps the value.
    void setObjectValue(const QVariant &value) override;

protected:
    QNTreeCellAtPrintingMonochrome(const QNTreeCellAtPrintingMonochrome &) = default;
};

// The list view on paper: no branch arrows.
class QNListCellAtPrinting : public QNTreeCellAtPrinting {
public:
    QNListCellAtPrinting() = default;
    std::unique_ptr<platform::Cell> copy() const override;
    DrawingPtr branchImage() override;

protected:
    QNListCellAtPrinting(const QNListCellAtPrinting &) = default;
};

class QNListCellAtPrintingMonochrome : public QNTreeCellAtPrintingMonochrome {
public:
    QNListCellAtPrintingMonochrome() = default;
    std::unique_ptr<platform::Cell> copy() const override;
    DrawingPtr branchImage() override;

protected:
    QNListCellAtPrintingMonochrome(const QNListCellAtPrintingMonochrome &) = default;
};

#pragma once

#include "outlineview/QNTreeCellCore.h"

// The data cell of the outline views on screen.
class QNTreeCell : public QNTreeCellCore {
public:
    // Light or dark surroundings, as a cell's text would adapt to them.
    enum class BackgroundStyle : int { Light = 0, Dark = 1 };

    QNTreeCell() = default;
    explicit QNTreeCell(const QString &text) : QNTreeCellCore(text) {}

    std::unique_ptr<platform::Cell> copy() const override;

    // Always light, so the text keeps its colours on a selected row.
    BackgroundStyle backgroundStyle() const { return BackgroundStyle::Light; }
    BackgroundStyle interiorBackgroundStyle() const { return BackgroundStyle::Light; }
    // Clipped text is never offered in an expansion frame.
    QRectF expansionFrameWithFrame(const QRectF &, platform::CellControlView *) const { return QRectF(); }

    // Editing happens in the title rectangle only, so the cap, check box,
    // number label and note stay visible around the editor. The editor is set
    // up for rich or plain text after it takes the cell's value and before it
    // selects.
    void editWithFrame(const QRectF &frame, platform::CellControlView *view, platform::ui::FieldEditor *editor,
                       platform::ui::TextDelegate *delegate, const platform::ui::Event *event) override;
    void selectWithFrame(const QRectF &frame, platform::CellControlView *view, platform::ui::FieldEditor *editor,
                         platform::ui::TextDelegate *delegate, std::int64_t start, std::int64_t length) override;

    // What an accessibility client finds at a point: the cell when it shows
    // a value, else the view it works for.
    struct AccessibilityElement {
        const platform::Cell *cell = nullptr;
        QNTreeCellView *view = nullptr;
    };
    AccessibilityElement accessibilityHitTest(const QPointF &point) const;

protected:
    QNTreeCell(const QNTreeCell &) = default;
};

// The data cell of the list view on screen: a list never shows branch arrows.
class QNListCell : public QNTreeCell {
public:
    QNListCell() = default;
    explicit QNListCell(const QString &text) : QNTreeCell(text) {}

    std::unique_ptr<platform::Cell> copy() const override;
    // The open-in-window mark for an item opened separately; otherwise none.
    DrawingPtr branchImage() override;

protected:
    QNListCell(const QNListCell &) = default;
};

#pragma once

#include "platform/text/TextCheckingResult.h"
#include "platform/ui/Cell.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <memory>

namespace platform {
class LayoutManager;
class TextContainer;
class TextStorage;
} // namespace platform

// The text cell of the outline rows: measures and draws its value with a
// layout stack of its own (storage, layout manager, container), so a
// measurement and the drawing that follows use one layout, and shows
// spelling and grammar results handed in from outside as marks on the text.
// Any change only marks the layout stale; the next measurement or drawing
// rebuilds it once.
class QNTextFieldCell : public platform::TextFieldCell {
public:
    using Results = QList<platform::TextCheckingResult>;

    QNTextFieldCell();
    explicit QNTextFieldCell(const QString &text);
    ~QNTextFieldCell() override;

    // A copy starts stale, with its own stack (built when it first measures
    // or draws) and the source's results.
    std::unique_ptr<platform::Cell> copy() const override;

    bool isNeedsUpdate() const { return m_needsUpdate; }
    void setIsNeedsUpdate(bool needs) { m_needsUpdate = needs; }

    // Results are compared by identity: the same array again keeps the
    // layout, a new one (even with equal contents) makes it stale.
    const std::shared_ptr<const Results> &textCheckingResults() const { return m_results; }
    void setTextCheckingResults(std::shared_ptr<const Results> results);

    // The setters mark the layout stale when the value read back changes.
    void setObjectValue(const QVariant &value) override;
    void setStringValue(const QString &string) override;
    void setAttributedStringValue(const platform::AttributedString &string) override;
    void setFont(const platform::Font &font) override;
    void setTextColor(const platform::Color &color) override;

    // Brings the layout up to date for a cell of that rect: refills the
    // storage and marks when stale; the container takes the rect's width.
    void updateLayoutManagerForBounds(const QRectF &rect);
    // The text's size laid out at the rect's width (its height is never
    // used), at least one default line high.
    QSizeF QNTextFieldCell_cellSizeForBounds(const QRectF &rect);
    QSizeF cellSizeForBounds(const QRectF &rect) override;
    // The last measurement; before the first one the unwrapped value's size.
    QSizeF cellSize() const override;
    QSizeF myCellSize() const { return m_cellSize; }

    QRectF titleRectForBounds(const QRectF &bounds) const override;
    // The laid-out text clipped to the title rect of the frame.
    void drawInteriorWithFrame(const QRectF &frame, platform::CellControlView *view) override;

    // The stack, built on first need.
    bool hasLayoutStack() const { return m_storage != nullptr; }
    platform::TextStorage *myTextStorage();
    platform::LayoutManager *layoutManager();
    platform::TextContainer *textContainer();

    // Container defaults of the stack.
    static constexpr double InitialContainerWidth = 16.0;
    static constexpr double LineFragmentPadding = 2.0;

protected:
    QNTextFieldCell(const QNTextFieldCell &other);

private:
    void QNTextFieldCell_init();
    void buildStack();
    void markResults();

    bool m_needsUpdate = true;
    std::shared_ptr<const Results> m_results;
    std::unique_ptr<platform::TextStorage> m_storage;
    platform::LayoutManager *m_layoutManager = nullptr;
    platform::TextContainer *m_container = nullptr;
    QSizeF m_cellSize{0, 0};
};

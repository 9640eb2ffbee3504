#pragma once

#include "outlineview/QNTableView.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"

#include <QList>

#include <memory>

class QNTableColumnBase;
class QNTreeCellCore;
class QNTreeViewAdapterAlgorithm;
class QNTreeViewDataSource;

namespace platform {
class Cell;
}

// What the printed table asks of the display policy that fills its cells:
// the same before measuring and before drawing, so a page shows what was
// measured. Works without a delegate: its own fonts, colours and labels.
class QNPrintDisplayPolicy : public QNTableViewDelegate {
public:
    QNPrintDisplayPolicy();
    ~QNPrintDisplayPolicy() override;

    bool showCheckBox() const { return m_showCheckBox; }
    void setShowCheckBox(bool show) { m_showCheckBox = show; }
    bool showNumberLabel() const { return m_showNumberLabel; }
    void setShowNumberLabel(bool show) { m_showNumberLabel = show; }
    const platform::Font &textFont() const { return m_textFont; }
    void setTextFont(const platform::Font &font) { m_textFont = font; }
    const platform::Color &textColor() const { return m_textColor; }
    void setTextColor(const platform::Color &color) { m_textColor = color; }
    const platform::Font &noteFont() const { return m_noteFont; }
    void setNoteFont(const platform::Font &font) { m_noteFont = font; }
    const platform::Color &noteColor() const { return m_noteColor; }
    void setNoteColor(const platform::Color &color) { m_noteColor = color; }
    // Label n's colour is element n - 1.
    const QList<platform::Color> &labelColors() const { return m_labelColors; }
    void setLabelColors(const QList<platform::Color> &colors) { m_labelColors = colors; }
    bool drawTextWithLabelColor() const { return m_drawTextWithLabelColor; }
    void setDrawTextWithLabelColor(bool draw) { m_drawTextWithLabelColor = draw; }

    QNTreeViewAdapterAlgorithm *adapter() const { return m_adapter.get(); }
    void setAdapter(std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter) { m_adapter = std::move(adapter); }
    QNTreeViewDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(QNTreeViewDataSource *dataSource) { m_dataSource = dataSource; }
    QNTableViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNTableViewDelegate *delegate) { m_delegate = delegate; }

    // The height of a one-line row in the text font.
    double calcRowHeight() const;
    // Fonts and colours of a column's data cell.
    void setupDataCell(platform::Cell *cell) const;

    void willCalculateGeometoryWithCellForColumnIndex(QNTableView *tableView, QNMeasuringCell *cell,
                                                      std::int64_t column, std::int64_t index) override;
    // Fills a cell with the item at (column, index) just before it is drawn.
    virtual void willDisplayCellForTableColumnIndex(QNTableView *tableView, platform::Cell *cell,
                                                    QNTableColumnBase *tableColumn, std::int64_t index);

private:
    void fillCell(QNTableView *tableView, QNTreeCellCore *cell, std::int64_t column, std::int64_t index) const;

    bool m_showCheckBox = false;
    bool m_showNumberLabel = false;
    bool m_drawTextWithLabelColor = false;
    platform::Font m_textFont;
    platform::Color m_textColor;
    platform::Font m_noteFont;
    platform::Color m_noteColor;
    QList<platform::Color> m_labelColors;
    std::shared_ptr<QNTreeViewAdapterAlgorithm> m_adapter;
    QNTreeViewDataSource *m_dataSource = nullptr;
    QNTableViewDelegate *m_delegate = nullptr;
};

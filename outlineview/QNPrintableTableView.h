#pragma once

#include "outlineview/QNPrintHeaderFooter.h"
#include "outlineview/QNTableView.h"
#include "outlineview/QNTreeCellCore.h"
#include "platform/print/PrintOperation.h"
#include "platform/ui/Cell.h"

#include <QPointer>

#include <vector>

// The table view that holds a printed outline, laid out off screen. It leaves
// no room below the last row, carries the job title, the document title and
// the file name and the five header and footer switches, and draws any part
// of itself in points onto a painter. Geometry is read from the exact
// (double) positions, so a cut never misses a cell top however long the
// outline.
class QNPrintableTableView : public QNTableView,
                             public QNTreeCellView,
                             public platform::PrintableView,
                             public QNPrintHeaderFooterSource {
    Q_OBJECT
public:
    explicit QNPrintableTableView(const QRectF &frame = QRectF());
    ~QNPrintableTableView() override;

    bool isPlaceBottomInsetSpace() const override { return false; }

    // The platform's default job title when none is set.
    void setPrintJobTitle(const QString &title) { m_myPrintJobTitle = title; }
    QString printJobTitle() const override { return m_myPrintJobTitle ? *m_myPrintJobTitle : QString(); }
    // "" when none is stored, never null.
    QString printFileName() const override { return nonNull(m_printFileName); }
    void setPrintFileName(const std::optional<QString> &name) { m_printFileName = name; }
    QString printTitle() const override { return nonNull(m_printTitle); }
    void setPrintTitle(const std::optional<QString> &title) { m_printTitle = title; }

    bool printHeaderFooter() const override { return m_printHeaderFooter; }
    void setPrintHeaderFooter(bool value) { m_printHeaderFooter = value; }
    bool printHeaderFooterFileName() const override { return m_printHeaderFooterFileName; }
    void setPrintHeaderFooterFileName(bool value) { m_printHeaderFooterFileName = value; }
    bool printHeaderFooterTitle() const override { return m_printHeaderFooterTitle; }
    void setPrintHeaderFooterTitle(bool value) { m_printHeaderFooterTitle = value; }
    bool printHeaderFooterDateAndTime() const override { return m_printHeaderFooterDateAndTime; }
    void setPrintHeaderFooterDateAndTime(bool value) { m_printHeaderFooterDateAndTime = value; }
    bool printHeaderFooterPageNumber() const override { return m_printHeaderFooterPageNumber; }
    void setPrintHeaderFooterPageNumber(bool value) { m_printHeaderFooterPageNumber = value; }
    bool needsCustomHeaderFooterTabStops() const override { return false; }

    QList<platform::TextTab> tabStops() const { return QNPrintHeaderFooter::tabStops(); }
    platform::AttributedString pageHeader() const override;
    platform::AttributedString pageFooter() const override;

    // Row cells measure and draw for this view, on paper.
    double cellHeight() const override { return QNTableView::cellHeight(); }
    bool isPrinting() const override { return true; }

    // Geometry from the exact positions: the column under x (-1 past the last
    // edge; a negative x gives 0), the cell under a point (-1 in a gap or
    // outside), the rectangle of a cell (zero outside the column). Each is a
    // binary search, whatever the outline's size or depth.
    std::int64_t printColumnAtPoint(const QPointF &point) const;
    std::int64_t printIndexAtPoint(const QPointF &point) const;
    std::int64_t printIndexAtYInColumn(double y, std::int64_t column) const;
    QRectF printRectOfIndexInColumn(std::int64_t index, std::int64_t column) const;

    // platform::PrintableView: the table printed as it is, drawn by the table
    // view's own drawing onto the painter.
    QRectF bounds() const override { return QNTableView::bounds(); }
    using QNTableView::drawRect;
    void drawRect(QPainter &painter, const QRectF &rect) override;

private:
    static QString nonNull(const std::optional<QString> &name)
    {
        return name && !name->isNull() ? *name : QStringLiteral("");
    }
    // The first cell of the column whose bottom lies below y.
    std::int64_t firstIndexEndingBelow(double y, std::int64_t column) const;

    bool m_printHeaderFooter = true;
    bool m_printHeaderFooterFileName = true;
    bool m_printHeaderFooterTitle = true;
    bool m_printHeaderFooterDateAndTime = true;
    bool m_printHeaderFooterPageNumber = true;
    std::optional<QString> m_printFileName;
    std::optional<QString> m_printTitle;
    std::optional<QString> m_myPrintJobTitle;
};

// The row of column titles at the top of a printed page: each column's title
// in its header cell's font, then a black line along the row's bottom edge.
// Flipped (y down).
class QNTableHeaderToPrint {
public:
    explicit QNTableHeaderToPrint(const QRectF &frame) : m_frame(frame) {}
    QRectF frame() const { return m_frame; }
    QNTableView *tableView() const { return m_tableView; }
    void setTableView(QNTableView *tableView) { m_tableView = tableView; }
    bool isFlipped() const { return true; }
    // Only the columns that the rectangle touches are drawn.
    void drawRect(QPainter &painter, const QRectF &rect);

private:
    QRectF m_frame;
    QPointer<QNTableView> m_tableView;
};

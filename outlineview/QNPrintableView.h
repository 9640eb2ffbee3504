#pragma once

#include "outlineview/QNPrintHeaderFooter.h"
#include "platform/print/PrintInfo.h"
#include "platform/print/PrintOperation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <vector>

class QNPrintableTableView;
class QNPrintableView;
class QNTableHeaderToPrint;

// What the paginating view asks of whoever runs it (the printable view
// manager, or the preview generator).
class QNPrintableViewDelegate {
public:
    virtual ~QNPrintableViewDelegate() = default;
    // The print info in force; none when there is none (no pages then).
    virtual std::optional<platform::PrintInfo> currentPrintInfoForPrintableView(QNPrintableView *view) = 0;
    // The page being drawn, from 1.
    virtual std::int64_t currentPrintPageNumberForPrintableView(QNPrintableView *view) = 0;
    // Lays the table out for the print info: frameToPrint, the title row and
    // the switches follow. Sent at the start of every page count.
    virtual void updateForPrintWithPrintInfo(QNPrintableView *view, const platform::PrintInfo &printInfo) = 0;
};

// The view a print operation prints: cuts the printed table into page
// columns and page rows (moving a cut back to a column's left edge or above
// a cell it would split when that costs less than a fifth of a page),
// numbers the pages across then down, draws each page's part of the table at
// the print scaling factor under an optional 18-point row of column titles,
// and places its own header and footer in the margins.
class QNPrintableView : public QObject, public platform::PrintableView, public QNPrintHeaderFooterSource {
    Q_OBJECT
public:
    static constexpr double TableHeaderHeight = 18;
    // A page size that would need more pages than this in one direction (a
    // scaling factor of 1e300, say) prints nothing rather than run for ever.
    static constexpr double MaximumPagesPerDirection = 1e7;

    explicit QNPrintableView(const QRectF &frame = QRectF());
    ~QNPrintableView() override;

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame) { m_frame = frame; }
    QRectF bounds() const override { return QRectF(QPointF(0, 0), m_frame.size()); }

    bool isPrintTableHeader() const { return m_isPrintTableHeader; }
    void setIsPrintTableHeader(bool value) { m_isPrintTableHeader = value; }
    bool isNeedsCustomHeaderFooterTabStops() const { return m_isNeedsCustomHeaderFooterTabStops; }
    void setIsNeedsCustomHeaderFooterTabStops(bool value) { m_isNeedsCustomHeaderFooterTabStops = value; }
    QNPrintableTableView *view() const;
    void setViewForPrint(QNPrintableTableView *view);
    QNPrintableViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNPrintableViewDelegate *delegate) { m_delegate = delegate; }
    QNTableHeaderToPrint *headerView() const { return m_headerView.get(); }
    const std::vector<double> &horizontalSeparationes() const { return m_horizontalSeparationes; }
    const std::vector<double> &verticalSeparationes() const { return m_verticalSeparationes; }
    QRectF frameToPrint() const { return m_frameToPrint; }
    void setFrameToPrint(const QRectF &frame) { m_frameToPrint = frame; }

    // platform::PrintableView.
    bool knowsPageRange(platform::Range &range) override;
    QRectF rectForPage(qint64 page) override;
    void drawRect(QPainter &painter, const QRectF &rect) override;
    void drawPageBorderWithSize(QPainter &painter, QSizeF borderSize) override;
    platform::AttributedString pageHeader() const override;
    platform::AttributedString pageFooter() const override;
    QString printJobTitle() const override;

    QSizeF contentSizeIncludeTableHeaderWithPrintInfoScaling(const platform::PrintInfo &printInfo,
                                                             bool scaling) const;
    // The part of the table one page holds.
    QSizeF contentSizeWithPrintInfo(const platform::PrintInfo &printInfo) const;
    void calculateHorizontalWithSize(QSizeF size);
    void calculateVerticalWithSize(QSizeF size);
    std::int64_t pageCount() const;
    QRectF viewRectToDrawWithPageNumber(std::int64_t page) const;
    QRectF headerViewRectToDrawWithPageNumber(std::int64_t page) const;

    // Forwarded to the table view (false and "" without one).
    QString printFileName() const override;
    QString printTitle() const override;
    bool printHeaderFooter() const override;
    bool printHeaderFooterFileName() const override;
    bool printHeaderFooterTitle() const override;
    bool printHeaderFooterDateAndTime() const override;
    bool printHeaderFooterPageNumber() const override;
    bool needsCustomHeaderFooterTabStops() const override { return m_isNeedsCustomHeaderFooterTabStops; }
    QList<platform::TextTab> tabStops() const { return QNPrintHeaderFooter::tabStops(); }
    // An off-screen table has no window: the job title.
    QString title() const { return printJobTitle(); }

private:
    double scalingFactor() const;
    // The page column and page row of a page; false outside the pages.
    bool pageCell(std::int64_t page, std::size_t &column, std::size_t &row) const;

    bool m_isPrintTableHeader = false;
    bool m_isNeedsCustomHeaderFooterTabStops = false;
    QPointer<QNPrintableTableView> m_view;
    QNPrintableViewDelegate *m_delegate = nullptr;
    std::unique_ptr<QNTableHeaderToPrint> m_headerView;
    std::vector<double> m_horizontalSeparationes;
    std::vector<double> m_verticalSeparationes;
    QRectF m_frame;
    QRectF m_frameToPrint;
};

#pragma once

#include "platform/core/Range.h"
#include "platform/print/PrintInfo.h"
#include "platform/text/AttributedString.h"

#include <QImage>
#include <QList>
#include <QPageRanges>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

class QIODevice;
class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace platform {

// What a print operation asks of the view it prints. Coordinates are the
// view's own, y down. The defaults are the platform's: no page range of its
// own (the operation tiles the bounds), the default header and footer, and
// the default border that draws them in the margins.
class PrintableView {
public:
    virtual ~PrintableView() = default;

    virtual QRectF bounds() const = 0;
    // Draws the part of the view inside rect; the painter is already placed
    // and clipped for the page, in paper points. The operation never scales
    // page content: a view printed at a scaling factor scales its drawing.
    virtual void drawRect(QPainter &painter, const QRectF &rect) = 0;

    // YES with the first page and the page count when the view paginates itself.
    virtual bool knowsPageRange(Range &range);
    // The part of the view on a page (1-based), asked only when knowsPageRange answered YES.
    virtual QRectF rectForPage(qint64 page);
    // Drawn once per page on the whole paper after the page's content, with
    // the painter scaled by the print info's scaling factor: borderSize is the
    // paper size in points.
    virtual void drawPageBorderWithSize(QPainter &painter, QSizeF borderSize);
    virtual AttributedString pageHeader() const { return defaultPageHeader(); }
    virtual AttributedString pageFooter() const { return defaultPageFooter(); }
    // Empty: the operation's default job title.
    virtual QString printJobTitle() const { return {}; }

    // The platform's defaults, for views that compose on top of them.
    // Header: job title, tab, tab, date and time; footer: tab, tab, "Page n".
    // Both carry a small font and a paragraph style with a left tab at 0, a
    // centre tab at the middle and a right tab at the width between the side
    // margins of the running operation's paper. Empty without an operation.
    AttributedString defaultPageHeader() const;
    AttributedString defaultPageFooter() const;
    // The header in the top margin band and the footer in the bottom one,
    // each text clipped to its band, when the print info asks for them.
    void drawDefaultPageBorderWithSize(QPainter &painter, QSizeF borderSize);

    // One line of tab-separated text in a band: the first part at the band's
    // left, each later part at the next tab stop with the stop's alignment,
    // clipped to the band. With a truncating line break mode the first part
    // gives way (truncated) so the parts after it stay on the paper.
    static void drawTabbedLine(QPainter &painter, const AttributedString &text, const QRectF &band);
    // The size of a text drawn in one line. The same header or footer is
    // measured on every page: the last few answers are kept.
    static QSizeF lineSize(const AttributedString &text);
};

// Runs one print job: asks the view for its pages and draws each onto a page
// of a sink, in paper points, full page. The operation is current while it
// runs, so the view can read the print info and the page being drawn.
class PrintOperation {
public:
    PrintOperation(PrintableView &view, const PrintInfo &printInfo);
    ~PrintOperation();
    PrintOperation(const PrintOperation &) = delete;
    PrintOperation &operator=(const PrintOperation &) = delete;

    // The operation that is running, nullptr between jobs.
    static PrintOperation *currentOperation();

    const PrintInfo &printInfo() const { return m_printInfo; }
    PrintableView &view() const { return m_view; }
    // The view's title, else "Untitled" unless set.
    QString jobTitle() const;
    void setJobTitle(const QString &title) { m_jobTitle = title; }
    // When the running job began (clock seconds): every page's header shows it,
    // so copies printed across a minute read alike.
    double startedAt() const { return m_startedAt; }
    // The page being drawn, 0 outside a page.
    qint64 currentPage() const { return m_currentPage; }
    // Pages of the last run (or of the view, before one).
    qint64 pageCount() const;

    // A PDF written onto device (opened for writing by the caller or here).
    // False when the device cannot be written.
    bool runWithPdfDevice(QIODevice *device);
    // Pages onto a paged device (a PDF writer, a printer set to full page) at
    // any resolution; the device's page layout becomes the paper, no margins.
    bool runWithPagedDevice(QPagedPaintDevice *device);
    // One image per page, 1 pixel per point, white paper.
    QList<QImage> runWithImages();
    // One device per page from the caller (nullptr skips the page).
    bool runWithPaintDevices(const std::function<QPaintDevice *(qint64 page)> &deviceForPage);

    // The pages the operation prints: the view's range, or the bounds tiled
    // into the areas between the margins, across then down, when it has none.
    Range pageRange() const;

    // Which of those pages go onto paper, and how often. Empty ranges: all
    // of them; pages past the last are left out. Copies below 1 count as 1.
    // Uncollated copies repeat each page (1, 1, 2, 2), collated ones the set.
    void setPageRanges(const QPageRanges &ranges) { m_pageRanges = ranges; }
    const QPageRanges &pageRanges() const { return m_pageRanges; }
    void setCopies(int copies, bool collate);
    int copies() const { return m_copies; }
    bool collatesCopies() const { return m_collate; }
    // The pages in the order they go onto sheets, out of the pages `all`.
    QList<qint64> sheetsForPages(Range all) const;
    // The pages the last run drew, in order.
    const QList<qint64> &printedPages() const { return m_printedPages; }
    QRectF rectForPage(qint64 page) const;

private:
    class Running;
    // Asks the view for its pages once at the start of a run.
    Range beginRun();
    void drawPage(QPainter &painter, qint64 page);

    PrintableView &m_view;
    PrintInfo m_printInfo;
    QString m_jobTitle;
    qint64 m_currentPage = 0;
    double m_startedAt = 0;
    QPageRanges m_pageRanges;
    int m_copies = 1;
    bool m_collate = true;
    QList<qint64> m_printedPages;
    // While running: whether the view paginates itself (-1: ask it).
    int m_viewPaginates = -1;
};

} // namespace platform

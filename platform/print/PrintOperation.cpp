/*
 * Drives the printing of a PrintableView to a PDF writer, a paged device, images, or a device
 * supplied per page. Each run makes the operation current and gets a page range, either from the
 * view or by tiling the view's bounds into pages. It expands that range into a list of sheets
 * according to the page ranges, copies and collation. For each sheet, drawPage places and clips
 * the page's rectangle inside the margins, has the view draw it, then draws the border. The
 * default header and footer find the operation through currentOperation, so they only work while a
 * run or pageCount has it installed.
 */
#include "platform/print/PrintOperation.h"

#include "platform/core/Clock.h"
#include "platform/print/ThriftyPaintDevice.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/StringDrawing.h"

#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// The operation whose run is under way. Running saves and restores it, so runs may nest.
PrintOperation *s_current = nullptr;

constexpr qint64 SecondsFrom1970To2001 = 978307200;
constexpr double HeaderFooterFontSize = 9;

bool isFiniteRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

AttributedString::Attributes headerFooterAttributes(const PrintInfo &info)
{
    const double width = info.paperSize().width() - info.leftMargin() - info.rightMargin();
    ParagraphStyle style;
    // Stops at the left edge, the centre and the right edge of the band between the side margins.
    // On Letter with 72-point side margins they fall at 0, 234 and 468.
    style.tabStops = {TextTab(TextAlignment::Left, 0), TextTab(TextAlignment::Center, width * 0.5),
                      TextTab(TextAlignment::Right, width)};
    style.lineBreakMode = LineBreakMode::Clipping;
    return {{FontAttributeName, QVariant::fromValue(Font::userFontOfSize(HeaderFooterFontSize))},
            {ParagraphStyleAttributeName, QVariant::fromValue(style)}};
}

} // namespace

QSizeF PrintableView::lineSize(const AttributedString &text)
{
    struct Measured {
        AttributedString text;
        QSizeF size;
    };
    // Up to sixteen recent measurements per thread, most recent first; a hit moves back to the
    // front.
    static thread_local QList<Measured> recent;
    constexpr qsizetype Kept = 16;
    for (qsizetype i = 0; i < recent.size(); ++i) {
        if (recent.at(i).text == text) {
            const QSizeF size = recent.at(i).size;
            recent.move(i, 0);
            return size;
        }
    }
    const QSizeF size = StringDrawing::size(text);
    recent.prepend({text, size});
    if (recent.size() > Kept)
        recent.removeLast();
    return size;
}

void PrintableView::drawTabbedLine(QPainter &painter, const AttributedString &text, const QRectF &band)
{
    if (text.length() == 0 || band.isEmpty())
        return;
    ParagraphStyle style;
    const QVariant styleValue = text.attributeAtIndex(ParagraphStyleAttributeName, 0);
    if (styleValue.canConvert<ParagraphStyle>())
        style = styleValue.value<ParagraphStyle>();
    const AttributedString::Attributes attributes = text.attributesAtIndex(0);
    // Each tab-separated piece is drawn with the first character's attributes and paragraph style.
    const QStringList strings = text.string().split(QLatin1Char('\t'));
    const bool truncating = style.lineBreakMode == LineBreakMode::TruncatingHead ||
                            style.lineBreakMode == LineBreakMode::TruncatingMiddle ||
                            style.lineBreakMode == LineBreakMode::TruncatingTail;
    QList<AttributedString> parts;
    QList<double> widths;
    double rest = 0;
    for (const QString &string : strings) {
        AttributedString part(string, attributes);
        if (truncating)
            part = StringDrawing::truncatedString(part, band.width(), style.lineBreakMode);
        parts.append(part);
        widths.append(lineSize(part).width());
        // rest sums the widths of every piece after the first.
        if (parts.size() > 1)
            rest += widths.last();
    }
    // The first part (a name) gives way to what follows it (date, page number).
    if (truncating && parts.size() > 1 && widths.first() + rest > band.width()) {
        // The first piece gets what the others leave, less one font size as a gap. In a 468-point
        // band with 100 points after it, the name is cut to 359.
        const double room = std::max(0.0, band.width() - rest - HeaderFooterFontSize);
        parts.first() = StringDrawing::truncatedString(parts.first(), room, style.lineBreakMode);
        widths.first() = lineSize(parts.first()).width();
    }

    painter.save();
    painter.setClipRect(band, Qt::IntersectClip);
    const double lineHeight = lineSize(AttributedString(QStringLiteral(" "), attributes)).height();
    // The line is centred vertically in the band, using the height of a single space in the same
    // attributes.
    const double y = band.top() + std::max(0.0, (band.height() - lineHeight) / 2);
    // x is where the previous piece ended, measured from the band's left edge.
    double x = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const double width = widths.at(i);
        double left = x;
        if (i > 0) {
            // A tab moves to the first stop past the text before it.
            const auto tab = std::find_if(style.tabStops.begin(), style.tabStops.end(),
                                          [x](const TextTab &stop) { return stop.location > x; });
            // An empty part does not take the last stop from a part after it:
            // a long name past the centre keeps the date at the right edge.
            const bool keepsLastStop = parts.at(i).string().isEmpty() && i + 1 < parts.size() &&
                                       tab != style.tabStops.end() && tab + 1 == style.tabStops.end();
            if (tab != style.tabStops.end() && !keepsLastStop) {
                left = tab->location;
                if (tab->alignment == TextAlignment::Center)
                    left -= width / 2;
                else if (tab->alignment == TextAlignment::Right)
                    left -= width;
                // A stop never pulls a piece back over the one before it. A centred piece with too
                // little room before the centre starts right where the previous piece ends.
                left = std::max(left, x);
            }
        }
        // An empty piece only moves x on. A piece with no stop past x follows straight after the
        // one before it.
        if (!parts.at(i).string().isEmpty())
            StringDrawing::drawAtPoint(parts.at(i), QPointF(band.left() + left, y), painter);
        x = left + width;
    }
    painter.restore();
}

bool PrintableView::knowsPageRange(Range &)
{
    // By default the view does not paginate itself, so the operation tiles its bounds.
    return false;
}

QRectF PrintableView::rectForPage(qint64)
{
    return {};
}

void PrintableView::drawPageBorderWithSize(QPainter &painter, QSizeF borderSize)
{
    drawDefaultPageBorderWithSize(painter, borderSize);
}

AttributedString PrintableView::defaultPageHeader() const
{
    const PrintOperation *operation = PrintOperation::currentOperation();
    if (!operation)
        return {};
    const QDateTime when =
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround((operation->startedAt() + SecondsFrom1970To2001) * 1000.0)));
    const QString dateAndTime = QLocale().toString(when, QLocale::ShortFormat);
    // With two tabs, the empty middle piece takes the centre stop when the title is short, and the
    // date takes the right stop.
    return AttributedString(operation->jobTitle() + QStringLiteral("\t\t") + dateAndTime,
                            headerFooterAttributes(operation->printInfo()));
}

AttributedString PrintableView::defaultPageFooter() const
{
    const PrintOperation *operation = PrintOperation::currentOperation();
    if (!operation)
        return {};
    // The page number is the one drawPage set for the page being drawn.
    return AttributedString(QStringLiteral("\t\tPage %1").arg(operation->currentPage()),
                            headerFooterAttributes(operation->printInfo()));
}

void PrintableView::drawDefaultPageBorderWithSize(QPainter &painter, QSizeF borderSize)
{
    const PrintOperation *operation = PrintOperation::currentOperation();
    if (!operation || !operation->printInfo().printsHeaderAndFooter())
        return;
    const PrintInfo &info = operation->printInfo();
    const double s = info.scalingFactor();
    painter.save();
    // drawPage scaled by s before calling for the border. Scaling by 1 / s brings the drawing back
    // to paper points, so the bands sit in the margins whatever the factor.
    painter.scale(1 / s, 1 / s);
    const double bandWidth = borderSize.width() - info.leftMargin() - info.rightMargin();
    drawTabbedLine(painter, pageHeader(), QRectF(info.leftMargin(), 0, bandWidth, info.topMargin()));
    drawTabbedLine(painter, pageFooter(),
                   QRectF(info.leftMargin(), borderSize.height() - info.bottomMargin(), bandWidth,
                          info.bottomMargin()));
    painter.restore();
}

// Makes an operation current for the length of a run.
class PrintOperation::Running {
public:
    explicit Running(PrintOperation *operation) : m_operation(operation), m_previous(s_current)
    {
        s_current = operation;
    }
    ~Running()
    {
        // Clearing these after a run makes rectForPage ask the view again rather than use what
        // beginRun recorded.
        m_operation->m_currentPage = 0;
        m_operation->m_viewPaginates = -1;
        s_current = m_previous;
    }

private:
    PrintOperation *m_operation;
    PrintOperation *m_previous;
};

PrintOperation::PrintOperation(PrintableView &view, const PrintInfo &printInfo)
    : m_view(view), m_printInfo(printInfo)
{
}

PrintOperation::~PrintOperation()
{
    // An operation destroyed while current is not left behind as the current one.
    if (s_current == this)
        s_current = nullptr;
}

PrintOperation *PrintOperation::currentOperation()
{
    return s_current;
}

QString PrintOperation::jobTitle() const
{
    if (!m_jobTitle.isEmpty())
        return m_jobTitle;
    const QString title = m_view.printJobTitle();
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

Range PrintOperation::pageRange() const
{
    Range range;
    if (m_view.knowsPageRange(range))
        return range.location == NotFound || range.length < 0 ? Range(1, 0) : range;
    const double pageWidth = m_printInfo.paperSize().width() - m_printInfo.leftMargin() - m_printInfo.rightMargin();
    const double pageHeight = m_printInfo.paperSize().height() - m_printInfo.topMargin() - m_printInfo.bottomMargin();
    const QRectF bounds = m_view.bounds();
    if (!isFiniteRect(bounds) || !(pageWidth > 0) || !(pageHeight > 0))
        return Range(1, 0);
    // Pages are the size of the area between the margins. On Letter with margins of 72 at the
    // sides and 90 at top and bottom, that area is 468 by 612, so bounds of 1000 by 2000 take 3
    // pages across and 4 down: 12 pages.
    const double across = std::max(1.0, std::ceil(bounds.width() / pageWidth));
    const double down = std::max(1.0, std::ceil(bounds.height() / pageHeight));
    // The count is capped at 10^12 before it is converted to an integer.
    return Range(1, qint64(std::min(across * down, 1e12)));
}

Range PrintOperation::beginRun()
{
    // Recorded once per run, so every page header in the run shows the same time.
    m_startedAt = Clock::current().now();
    Range range;
    if (m_view.knowsPageRange(range)) {
        // Whether the view paginates is kept for the run, so rectForPage does not ask the view
        // again for each page.
        m_viewPaginates = 1;
        return range.location == NotFound || range.length < 0 ? Range(1, 0) : range;
    }
    m_viewPaginates = 0;
    return pageRange();
}

void PrintOperation::setCopies(int copies, bool collate)
{
    m_copies = std::max(1, copies);
    m_collate = collate;
}

QList<qint64> PrintOperation::sheetsForPages(Range all) const
{
    QList<qint64> chosen;
    if (all.length <= 0)
        return chosen;
    if (m_pageRanges.isEmpty()) {
        for (qint64 page = all.location; page < all.end(); ++page)
            chosen.append(page);
    } else {
        // Only what the ranges name: a range over a long outline never walks its other pages.
        for (const QPageRanges::Range &range : m_pageRanges.toRangeList())
            for (qint64 page = std::max<qint64>(range.from, all.location);
                 page <= std::min<qint64>(range.to, all.end() - 1); ++page)
                chosen.append(page);
    }
    QList<qint64> sheets;
    sheets.reserve(chosen.size() * m_copies);
    // Pages 1 and 2 in two copies give 1, 2, 1, 2 when collated and 1, 1, 2, 2 when not.
    if (m_collate) {
        for (int copy = 0; copy < m_copies; ++copy)
            sheets.append(chosen);
    } else {
        for (const qint64 page : chosen)
            for (int copy = 0; copy < m_copies; ++copy)
                sheets.append(page);
    }
    return sheets;
}

qint64 PrintOperation::pageCount() const
{
    // Current while it asks, so a view reads the print info through it.
    auto *self = const_cast<PrintOperation *>(this);
    Running running(self);
    return self->beginRun().length;
}

QRectF PrintOperation::rectForPage(qint64 page) const
{
    Range range;
    // m_viewPaginates is 1 or 0 inside a run and -1 outside one, in which case the view is asked
    // again.
    if (m_viewPaginates == 1 || (m_viewPaginates < 0 && m_view.knowsPageRange(range)))
        return m_view.rectForPage(page);
    const Range pages = pageRange();
    if (!pages.contains(page))
        return {};
    const double pageWidth = m_printInfo.paperSize().width() - m_printInfo.leftMargin() - m_printInfo.rightMargin();
    const double pageHeight = m_printInfo.paperSize().height() - m_printInfo.topMargin() - m_printInfo.bottomMargin();
    const QRectF bounds = m_view.bounds();
    // Pages run left to right, then down. With 3 pages across and the range starting at 1, page 5
    // has index 4, so it sits in column 1, row 1.
    const qint64 across = std::max<qint64>(1, qint64(std::ceil(bounds.width() / pageWidth)));
    const qint64 index = page - pages.location;
    const QRectF tile(bounds.x() + double(index % across) * pageWidth, bounds.y() + double(index / across) * pageHeight,
                      pageWidth, pageHeight);
    // Tiles on the right and bottom edges are cut to the bounds. Empty bounds give a zero-size
    // rect, which drawPage leaves undrawn.
    return bounds.isEmpty() ? QRectF(bounds.topLeft(), QSizeF(0, 0)) : tile.intersected(bounds);
}

void PrintOperation::drawPage(QPainter &painter, qint64 page)
{
    m_currentPage = page;
    // Every drawn page is recorded in order, copies included.
    m_printedPages.append(page);
    const PrintInfo &info = m_printInfo;
    const QRectF rect = rectForPage(page);
    if (isFiniteRect(rect) && !rect.isEmpty()) {
        // Page content is in paper points already: a view that prints scaled
        // scales its own drawing, so the operation only places and clips.
        double x = info.leftMargin();
        double y = info.topMargin();
        // Centring only uses room left between the margins; a page that fills or overflows that
        // area stays at the margin.
        const double freeWidth = info.paperSize().width() - info.leftMargin() - info.rightMargin() - rect.width();
        const double freeHeight = info.paperSize().height() - info.topMargin() - info.bottomMargin() - rect.height();
        if (info.isHorizontallyCentered() && freeWidth > 0)
            x += freeWidth / 2;
        if (info.isVerticallyCentered() && freeHeight > 0)
            y += freeHeight / 2;
        painter.save();
        painter.translate(x, y);
        painter.setClipRect(QRectF(QPointF(0, 0), rect.size()), Qt::IntersectClip);
        // After placing and clipping, the view draws in its own coordinates, with the page rect's
        // top left at the margin corner.
        painter.translate(-rect.x(), -rect.y());
        m_view.drawRect(painter, rect);
        painter.restore();
    }
    // The border is drawn in the view's scaled units; 1 / s gives paper points back.
    const double s = info.scalingFactor();
    painter.save();
    painter.scale(s, s);
    m_view.drawPageBorderWithSize(painter, info.paperSize());
    painter.restore();
}

bool PrintOperation::runWithPdfDevice(QIODevice *device)
{
    if (!device)
        return false;
    // A closed device is opened for writing; an already open device must be writable.
    if (!device->isOpen() && !device->open(QIODevice::WriteOnly))
        return false;
    if (!device->isWritable())
        return false;
    QPdfWriter writer(device);
    // At 72 dots per inch, one device unit is one point.
    writer.setResolution(72);
    writer.setTitle(jobTitle());
    writer.setCreator(QStringLiteral("Lovo"));
    return runWithPagedDevice(&writer);
}

bool PrintOperation::runWithPagedDevice(QPagedPaintDevice *device)
{
    if (!device)
        return false;
    Running running(this);
    m_printedPages.clear();
    const QList<qint64> sheets = sheetsForPages(beginRun());
    if (sheets.isEmpty())
        return false;
    QSizeF paper = m_printInfo.paperSize();
    // The page size is given in portrait form and the orientation passed separately, since the
    // layout applies the orientation itself. The margins are zero because the operation draws its
    // own.
    const bool landscape = paper.width() > paper.height();
    if (landscape)
        paper.transpose();
    if (!device->setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                           landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                                           QPageLayout::Point)))
        return false;
    // A printer knows what it can print on; the header and footer keep inside it.
    // A PDF (a writer, or a printer that prints to a file) can print up to the
    // edge, which is no place for them: they keep to the inner half of the margins.
    if (device->devType() == QInternal::Printer && !device->pageLayout().minimumMargins().isNull())
        m_printInfo.setPrinterImageableArea(PrintInfo::imageableAreaOfPageLayout(device->pageLayout()));
    else if (device->devType() == QInternal::Printer || dynamic_cast<QPdfWriter *>(device))
        m_printInfo.setPrinterImageableArea(m_printInfo.paperInsetByHalfMargins());
    QPainter painter;
    if (!painter.begin(device))
        return false;
    // The device's pixels to points, so pages are drawn in paper points whatever its resolution.
    const double toPoints = device->logicalDpiX() / 72.0;
    for (qsizetype sheet = 0; sheet < sheets.size(); ++sheet) {
        // Every sheet after the first starts a new page. If that fails, the painter is ended and
        // the run fails.
        if (sheet > 0 && !device->newPage()) {
            painter.end();
            return false;
        }
        // Each sheet starts from the device's own coordinates, whatever the previous sheet left.
        painter.resetTransform();
        // Through a device that sets on the page only the state its drawing needs.
        ThriftyPaintDevice thrifty(painter);
        QPainter pagePainter;
        if (!pagePainter.begin(&thrifty)) {
            painter.end();
            return false;
        }
        pagePainter.scale(toPoints, toPoints);
        drawPage(pagePainter, sheets.at(sheet));
        pagePainter.end();
    }
    // The run succeeds only if the painter also ends cleanly.
    return painter.end();
}

QList<QImage> PrintOperation::runWithImages()
{
    QList<QImage> images;
    Running running(this);
    m_printedPages.clear();
    const QList<qint64> sheets = sheetsForPages(beginRun());
    // One pixel per point, rounded up: Letter gives 612 by 792.
    const QSize size(qCeil(m_printInfo.paperSize().width()), qCeil(m_printInfo.paperSize().height()));
    if (size.isEmpty())
        return images;
    // 72 dots per inch expressed in dots per metre (72 / 0.0254 is about 2835), so the image's
    // pixels are points.
    constexpr int DotsPerMeterAt72Dpi = 2835;
    for (const qint64 page : sheets) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(DotsPerMeterAt72Dpi);
        image.setDotsPerMeterY(DotsPerMeterAt72Dpi);
        // Pages are drawn on white, as on paper.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawPage(painter, page);
        painter.end();
        images.append(image);
    }
    return images;
}

bool PrintOperation::runWithPaintDevices(const std::function<QPaintDevice *(qint64 page)> &deviceForPage)
{
    Running running(this);
    m_printedPages.clear();
    const QList<qint64> sheets = sheetsForPages(beginRun());
    bool ok = true;
    for (const qint64 page : sheets) {
        QPaintDevice *device = deviceForPage(page);
        // A page without a device is skipped and does not count as a failure. A device that will
        // not begin fails the run, but later pages are still drawn.
        if (!device)
            continue;
        QPainter painter;
        if (!painter.begin(device)) {
            ok = false;
            continue;
        }
        drawPage(painter, page);
        ok = painter.end() && ok;
    }
    return ok;
}

} // namespace platform

/*
 * Implements PrintInfo, a value type holding paper size, orientation, margins and pagination. The
 * scaling factor, job disposition and header-and-footer flag live in its attribute dictionary. It
 * also derives the rectangles a page header and footer may use: from a printer's area, from a page
 * layout's minimum margins, or from the paper itself.
 */
#include "platform/print/PrintInfo.h"

#include "platform/settings/UserDefaults.h"

#include <QLocale>
#include <QPageSize>

#include <cmath>

namespace platform {

namespace {
// Room a printer's margins would take when there is no printer to ask.
constexpr double UnprintableInset = 18;
} // namespace

QSizeF PrintInfo::localeDefaultPaperSize()
{
    const bool usUnits = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
    // Sizes are in points: Letter is 612 by 792, A4 about 595 by 842.
    return QPageSize(usUnits ? QPageSize::Letter : QPageSize::A4).size(QPageSize::Point);
}

PrintInfo::PrintInfo()
    : m_paperSize(localeDefaultPaperSize())
{
    // Seeds the dictionary so that each of these keys reads back with a value from the start.
    m_dictionary.insert(PrintScalingFactorKey, 1.0);
    m_dictionary.insert(PrintJobDispositionKey, PrintSpoolJob);
    m_dictionary.insert(PrintHeaderAndFooterKey,
                        UserDefaults::standardUserDefaults().boolForKey(PrintHeaderAndFooterKey));
}

PrintInfo &PrintInfo::sharedPrintInfo()
{
    static PrintInfo shared;
    return shared;
}

void PrintInfo::setSharedPrintInfo(const PrintInfo &printInfo)
{
    sharedPrintInfo() = printInfo;
}

void PrintInfo::setPaperSize(QSizeF size)
{
    m_paperSize = size;
    // A square sheet counts as portrait.
    m_orientation = size.width() > size.height() ? Orientation::Landscape : Orientation::Portrait;
}

void PrintInfo::setOrientation(Orientation orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    // Swapping the sides only on a real change keeps the paper's shape in step with the
    // orientation.
    m_paperSize.transpose();
}

QString PrintInfo::jobDisposition() const
{
    const QString disposition = m_dictionary.value(PrintJobDispositionKey).toString();
    // An empty or missing disposition reads as spooling.
    return disposition.isEmpty() ? PrintSpoolJob : disposition;
}

void PrintInfo::setJobDisposition(const QString &disposition)
{
    m_dictionary.insert(PrintJobDispositionKey, disposition);
}

QRectF PrintInfo::imageablePageBounds() const
{
    if (m_printerImageableArea)
        return *m_printerImageableArea;
    // On Letter this gives 18, 18, 576 by 756. Paper under 36 points in either direction gives an
    // invalid rect, which is returned as an empty one.
    const QRectF inset(UnprintableInset, UnprintableInset, m_paperSize.width() - 2 * UnprintableInset,
                       m_paperSize.height() - 2 * UnprintableInset);
    return inset.isValid() ? inset : QRectF();
}

QRectF PrintInfo::imageableAreaOfPageLayout(const QPageLayout &layout)
{
    QPageLayout points = layout;
    points.setUnits(QPageLayout::Point);
    const QRectF paper = points.fullRectPoints();
    const QMarginsF unprintable = points.minimumMargins();
    // The bottom margin gives y, since the area is measured from the paper's bottom edge.
    const QRectF area(unprintable.left(), unprintable.bottom(),
                      paper.width() - unprintable.left() - unprintable.right(),
                      paper.height() - unprintable.top() - unprintable.bottom());
    return area.isValid() ? area : QRectF();
}

QRectF PrintInfo::paperInsetByHalfMargins() const
{
    // On Letter, with margins of 72 at the sides and 90 at top and bottom, this gives 36, 45, 540
    // by 702.
    const QRectF area(m_leftMargin / 2, m_bottomMargin / 2, m_paperSize.width() - (m_leftMargin + m_rightMargin) / 2,
                      m_paperSize.height() - (m_topMargin + m_bottomMargin) / 2);
    return area.isValid() ? area : QRectF();
}

double PrintInfo::scalingFactor() const
{
    const QVariant value = m_dictionary.value(PrintScalingFactorKey);
    bool ok = false;
    const double factor = value.toDouble(&ok);
    // Any value that could not safely divide or scale reads as 1.
    if (!ok || !std::isfinite(factor) || factor <= 0)
        return 1.0;
    return factor;
}

void PrintInfo::setScalingFactor(double factor)
{
    m_dictionary.insert(PrintScalingFactorKey, factor);
}

bool PrintInfo::printsHeaderAndFooter() const
{
    return m_dictionary.value(PrintHeaderAndFooterKey).toBool();
}

} // namespace platform

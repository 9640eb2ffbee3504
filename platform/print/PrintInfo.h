#pragma once

#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace platform {

// Attribute keys of a print info, spelled as the platform spells them.
inline const QString PrintScalingFactorKey = QStringLiteral("NSPrintScalingFactor");
inline const QString PrintHeaderAndFooterKey = QStringLiteral("NSPrintHeaderAndFooter");
inline const QString PrintJobDispositionKey = QStringLiteral("NSPrintJobDisposition");
inline const QString PrintJobSavingURLKey = QStringLiteral("NSPrintJobSavingURL");

// Job dispositions.
inline const QString PrintSpoolJob = QStringLiteral("NSPrintSpoolJob");
inline const QString PrintPreviewJob = QStringLiteral("NSPrintPreviewJob");
inline const QString PrintSaveJob = QStringLiteral("NSPrintSaveJob");
inline const QString PrintCancelJob = QStringLiteral("NSPrintCancelJob");

// The settings of one print job, a value. Sizes and margins are in points
// (1/72 inch). The paper size is the oriented one: landscape swaps width and
// height.
class PrintInfo {
public:
    enum class Orientation { Portrait = 0, Landscape = 1 };
    enum class PaginationMode { Automatic = 0, Fit = 1, Clip = 2 };

    // The locale's default paper (Letter where US units are used, else A4),
    // portrait, margins 72 at the sides and 90 at top and bottom, automatic
    // pagination, spooled; NSPrintHeaderAndFooter from that user default.
    PrintInfo();

    // The application-wide print info; documents copy it.
    static PrintInfo &sharedPrintInfo();
    static void setSharedPrintInfo(const PrintInfo &printInfo);
    static QSizeF localeDefaultPaperSize();

    QSizeF paperSize() const { return m_paperSize; }
    // Also sets the orientation from the size's shape.
    void setPaperSize(QSizeF size);
    Orientation orientation() const { return m_orientation; }
    // Swaps the paper's sides when the orientation changes.
    void setOrientation(Orientation orientation);

    double topMargin() const { return m_topMargin; }
    double bottomMargin() const { return m_bottomMargin; }
    double leftMargin() const { return m_leftMargin; }
    double rightMargin() const { return m_rightMargin; }
    void setTopMargin(double margin) { m_topMargin = margin; }
    void setBottomMargin(double margin) { m_bottomMargin = margin; }
    void setLeftMargin(double margin) { m_leftMargin = margin; }
    void setRightMargin(double margin) { m_rightMargin = margin; }

    PaginationMode horizontalPagination() const { return m_horizontalPagination; }
    PaginationMode verticalPagination() const { return m_verticalPagination; }
    void setHorizontalPagination(PaginationMode mode) { m_horizontalPagination = mode; }
    void setVerticalPagination(PaginationMode mode) { m_verticalPagination = mode; }
    bool isHorizontallyCentered() const { return m_horizontallyCentered; }
    bool isVerticallyCentered() const { return m_verticallyCentered; }
    void setHorizontallyCentered(bool centered) { m_horizontallyCentered = centered; }
    void setVerticallyCentered(bool centered) { m_verticallyCentered = centered; }

    QString jobDisposition() const;
    void setJobDisposition(const QString &disposition);

    // The printable area of the chosen printer in paper points, y from the
    // paper's bottom edge. Without a printer (PDF, images) the paper inset by
    // 18 points on every side.
    QRectF imageablePageBounds() const;
    void setPrinterImageableArea(std::optional<QRectF> bounds) { m_printerImageableArea = bounds; }
    // The area a printer can print on, from its page layout's minimum margins,
    // in the same form: oriented paper points, y from the bottom edge.
    static QRectF imageableAreaOfPageLayout(const QPageLayout &layout);
    // What stands for the imageable area on a sheet with no unprintable edge
    // (a PDF): the paper inset by half of each margin, in the same form, so a
    // page header and footer keep off the edge and inside the margin bands.
    QRectF paperInsetByHalfMargins() const;

    QVariantMap &dictionary() { return m_dictionary; }
    const QVariantMap &dictionary() const { return m_dictionary; }

    // The factor under NSPrintScalingFactor. A missing, non-numeric,
    // non-finite or non-positive value counts as 1, since it divides and scales.
    double scalingFactor() const;
    void setScalingFactor(double factor);
    bool printsHeaderAndFooter() const;

    bool operator==(const PrintInfo &other) const = default;

private:
    QSizeF m_paperSize;
    Orientation m_orientation = Orientation::Portrait;
    double m_topMargin = 90;
    double m_bottomMargin = 90;
    double m_leftMargin = 72;
    double m_rightMargin = 72;
    PaginationMode m_horizontalPagination = PaginationMode::Automatic;
    PaginationMode m_verticalPagination = PaginationMode::Automatic;
    bool m_horizontallyCentered = false;
    bool m_verticallyCentered = false;
    std::optional<QRectF> m_printerImageableArea;
    QVariantMap m_dictionary;
};

} // namespace platform

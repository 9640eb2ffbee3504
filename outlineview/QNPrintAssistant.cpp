/*
 * Collects the settings of a print job and turns them into print-info values. readFromDocument and
 * readFromPrintAccessoryController each reset their own fields before filling them.
 * reflectOptionsInPrintInfo then writes margins, pagination and centering, and for a tree view a
 * scaling factor computed from the page and the laid-out table view. The static ForClass functions
 * hold the geometry; the virtual ones forward to them.
 */
#include "outlineview/QNPrintAssistant.h"

#include "outlineview/QNPrintingServices.h"
#include "outlineview/QNTableView.h"
#include "platform/core/Log.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using platform::PrintInfo;

QNPrintAssistant::~QNPrintAssistant()
{
    m_dataSource = nullptr;
    m_rootItem.reset();
}

QNTableView *QNPrintAssistant::contentView() const
{
    return m_contentView.data();
}

void QNPrintAssistant::setContentView(QNTableView *view)
{
    m_contentView = view;
}

void QNPrintAssistant::readFromDocument(const QNPrintDocument &document)
{
    // Every field this reads is reset first, so with no window controller the assistant keeps
    // defaults rather than an earlier document's values.
    m_printViewHeader = false;
    m_treeViewSelected = false;
    m_dataSource = nullptr;
    m_rootItem.reset();
    m_showCheckBox = false;
    m_showNumberLabel = false;
    m_textFont.reset();
    m_noteFont.reset();
    m_textColor.reset();
    m_noteColor.reset();
    m_treeViewColumnWidthes.reset();
    m_treeViewColumnTitles.reset();
    m_labelColors.reset();

    const QNPrintWindowController *windowController = document.windowControllerForMainWindow();
    if (!windowController) {
        platform::log(QStringLiteral("No windowController in printAssistant."));
        return;
    }
    m_treeViewSelected = windowController->selectedView() == 1;
    m_dataSource = document.dataSource();
    m_rootItem = windowController->rootItem();
    m_showCheckBox = document.showCheckBox();
    m_showNumberLabel = document.showNumberLabel();
    if (const QNPrintOutlineViewController *controller = windowController->mainViewController()) {
        m_textFont = controller->textFont();
        m_textColor = controller->textColor();
        m_noteFont = controller->noteFont();
        m_noteColor = controller->noteColor();
    }
    m_treeViewColumnWidthes = windowController->treeViewColumnWidthesToStore();
    m_treeViewColumnTitles = windowController->treeViewColumnTitlesToStore();
    m_drawTextWithLabelColor = document.drawTextWithLabelColor();
    m_labelColors = document.copyLabelColors();
    // Room for the column-title row is reserved only for a tree view whose titles include a
    // non-empty string.
    if (m_treeViewSelected && needsTreeviewHeaderSpaceToPrintWithColumnTitles(*m_treeViewColumnTitles))
        m_printViewHeader = true;
}

void QNPrintAssistant::readFromPrintAccessoryController(const QNPageLayoutAccessory &accessory)
{
    // Cleared first for the same reason as in readFromDocument, so absent values end as 0 or
    // false.
    m_topMargin = m_bottomMargin = m_leftMargin = m_rightMargin = 0;
    m_treeViewPrintOption = 0;
    m_isMonochrome = false;
    m_printHeaderFooter = m_printHeaderFooterFileName = m_printHeaderFooterTitle = false;
    m_printHeaderFooterDateAndTime = m_printHeaderFooterPageNumber = false;

    // A margin the accessory leaves unset counts as 0 cm.
    const auto margin = [](const std::optional<QString> &value) {
        return value ? doubleValueOfString(*value) : 0.0;
    };
    m_topMargin = margin(accessory.topMargin());
    m_bottomMargin = margin(accessory.bottomMargin());
    m_leftMargin = margin(accessory.leftMargin());
    m_rightMargin = margin(accessory.rightMargin());
    m_treeViewPrintOption = accessory.treeViewOption();
    m_isMonochrome = accessory.colorOption() == 1;
    m_printHeaderFooter = accessory.printHeaderFooter();
    m_printHeaderFooterFileName = accessory.printHeaderFooterFileName();
    m_printHeaderFooterTitle = accessory.printHeaderFooterTitle();
    m_printHeaderFooterDateAndTime = accessory.printHeaderFooterDateAndTime();
    m_printHeaderFooterPageNumber = accessory.printHeaderFooterPageNumber();
}

double QNPrintAssistant::doubleValueOfString(const QString &string)
{
    // Digits only: "nan", "inf" and words give 0, as the platform's value does.
    static const QRegularExpression number(QStringLiteral(R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))"));
    // Example: " 1.5cm" gives 1.5, ".5" gives 0.5, "abc" gives 0; "1e999" parses as infinity and
    // is returned as 0.
    const QRegularExpressionMatch match = number.match(string);
    if (!match.hasMatch())
        return 0;
    const double value = match.captured(1).toDouble();
    return std::isfinite(value) ? value : 0;
}

QRectF QNPrintAssistant::contentFrameWithPrintInfoForClass(const PrintInfo &printInfo)
{
    const double s = printInfo.scalingFactor();
    const QSizeF paper = printInfo.paperSize();
    // Only the width is divided by the scaling factor, turning paper points into view units; e.g.
    // paper 612 wide, margins 72 each and factor 0.5 give floor(468 / 0.5) = 936. A zero factor
    // makes the width infinite and the frame empty.
    const double width = std::floor((paper.width() - printInfo.leftMargin() - printInfo.rightMargin()) / s);
    const double height = paper.height() - printInfo.topMargin() - printInfo.bottomMargin();
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return {};
    return {0, 0, width, height};
}

QRectF QNPrintAssistant::contentFrameWithPrintInfo(const PrintInfo &printInfo) const
{
    return contentFrameWithPrintInfoForClass(printInfo);
}

QRectF QNPrintAssistant::printFrameOfContentViewForClass(QNTableView *contentView, bool treeViewSelected)
{
    if (!contentView)
        return {};
    const QRectF bounds = contentView->bounds();
    if (treeViewSelected) {
        const std::int64_t columns = contentView->numberOfColumns();
        // A tree view spans up to the right edge of its last column; a list view only up to the
        // right edge of column 0.
        const double width = columns > 0 ? contentView->rectOfColumn(columns - 1).right() - bounds.x() : 0;
        return {bounds.topLeft(), QSizeF(width, bounds.height())};
    }
    const double width = contentView->numberOfColumns() > 0 ? contentView->rectOfColumn(0).right() - bounds.x() : 0;
    // Positions are kept in double precision, so the last cell's bottom is
    // exact however long the list.
    const std::int64_t cells = contentView->numberOfIndexesInColumn(0);
    double height = 0;
    // Below a measuring limit the last cell's place is provisional: finding it
    // exactly would measure the whole outline for pages that are not drawn.
    if (cells > 0 && std::isfinite(contentView->measuringLimit()))
        height = contentView->storedPositionAtColumnIndex(0, cells - 1) +
                 contentView->storedHeightAtColumnIndex(0, cells - 1) - bounds.y();
    else if (cells > 0)
        height = contentView->positionAtColumnIndex(0, cells - 1) + contentView->heightAtColumnIndex(0, cells - 1) -
                 bounds.y();
    return {bounds.topLeft(), QSizeF(width, height)};
}

QRectF QNPrintAssistant::printFrameOfContentView(QNTableView *contentView, bool treeViewSelected) const
{
    return printFrameOfContentViewForClass(contentView, treeViewSelected);
}

double QNPrintAssistant::treeViewScalingWithOption(std::int32_t option, const PrintInfo &printInfo) const
{
    const QSizeF paper = printInfo.paperSize();
    // Both page lengths are floored after the margins are subtracted, so fractional points are
    // dropped before the ratio.
    const double pageWidth = std::floor(paper.width() - printInfo.leftMargin() - printInfo.rightMargin());
    const double pageHeight = std::floor(paper.height() - printInfo.topMargin() - printInfo.bottomMargin());
    QSizeF content(pageWidth, pageHeight);
    // Without a content view the content equals the page, which gives a factor of 1.
    if (QNTableView *view = contentView())
        content = printFrameOfContentView(view, m_treeViewSelected).size();
    if (m_printViewHeader)
        content.setHeight(content.height() + ColumnTitleRowHeight);

    // A page or an outline without room would give a negative, infinite or
    // undefined factor, and the factor divides and scales: print as laid out.
    const auto usable = [](double length) { return std::isfinite(length) && length > 0; };
    if (!usable(pageWidth) || !usable(pageHeight) || !usable(content.width()))
        return 1;
    // Example: page 468 wide against content 936 gives 0.5; with option 1, page height 648 against
    // content 1296 keeps min(0.5, 0.5) = 0.5, while content 2592 high gives 0.25.
    double s = pageWidth / content.width();
    // Option 1 fits the whole content on one page; any other option fits only the width.
    if (option == 1) {
        if (!usable(content.height()))
            return 1;
        s = std::min(s, pageHeight / content.height());
    }
    return s < 1 ? s : 1;
}

PrintInfo QNPrintAssistant::printInfoReflectedOptions(const PrintInfo &printInfo) const
{
    // The caller's print info is left untouched; the options go into a copy.
    PrintInfo copy = printInfo;
    reflectOptionsInPrintInfo(copy);
    return copy;
}

void QNPrintAssistant::reflectOptionsInPrintInfo(PrintInfo &printInfo) const
{
    // Pagination and centering are reset first so a list view or option 0 never inherits centering
    // from an earlier reflection.
    printInfo.setHorizontalPagination(PrintInfo::PaginationMode::Automatic);
    printInfo.setVerticalPagination(PrintInfo::PaginationMode::Automatic);
    printInfo.setHorizontallyCentered(false);
    printInfo.setVerticallyCentered(false);

    // A margin from a file or a setter may be negative or no number at all;
    // the page never grows past the paper.
    const auto points = [](double centimetres) {
        // Example: 2 cm gives about 56.69 points; -1 cm or a non-finite value gives 0.
        const double value = centimetres * PointsPerCentimetre;
        return std::isfinite(value) && value > 0 ? value : 0.0;
    };
    // Margins are written before the scaling because treeViewScalingWithOption reads them back
    // from this same print info.
    printInfo.setTopMargin(points(m_topMargin));
    printInfo.setBottomMargin(points(m_bottomMargin));
    printInfo.setLeftMargin(points(m_leftMargin));
    printInfo.setRightMargin(points(m_rightMargin));

    if (m_treeViewPrintOption == 0 || !m_treeViewSelected)
        return;
    if (m_treeViewPrintOption == 2) {
        // Option 2 fits the width and prints from the top-left; option 1 fits the page and centres
        // it; other values leave the factor as given.
        printInfo.setScalingFactor(treeViewScalingWithOption(2, printInfo));
        printInfo.setHorizontallyCentered(false);
        printInfo.setVerticallyCentered(false);
    } else if (m_treeViewPrintOption == 1) {
        printInfo.setScalingFactor(treeViewScalingWithOption(1, printInfo));
        printInfo.setHorizontallyCentered(true);
        printInfo.setVerticallyCentered(true);
    }
}

bool QNPrintAssistant::needsTreeviewHeaderSpaceToPrintWithColumnTitles(const QVariantList &titles)
{
    return std::any_of(titles.begin(), titles.end(), [](const QVariant &title) {
        // Only string entries count, so numbers and empty titles leave no need for the title row.
        return title.typeId() == QMetaType::QString && !title.toString().isEmpty();
    });
}

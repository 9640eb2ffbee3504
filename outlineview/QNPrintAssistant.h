#pragma once

#include "model/QNNode.h"
#include "platform/graphics/Color.h"
#include "platform/print/PrintInfo.h"
#include "platform/text/Font.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>

class QNDataSource;
class QNPageLayoutAccessory;
class QNPrintDocument;
class QNTableView;

// The settings of one print job: which outline view is printed, from which
// item, in which fonts and colours, with which margins (centimetres), sizing
// option and header/footer switches. Filled from a document and its page
// layout accessory, or through the setters alone. Turns them into print-info
// values and supplies the content frame of a page and the print frame of the
// laid-out table view. Content frame, scaling and reflection are virtual so
// that another renderer can replace them.
class QNPrintAssistant {
public:
    static constexpr double PointsPerCentimetre = 28.346456692913385; // 72 / 2.54
    static constexpr double ColumnTitleRowHeight = 18;

    QNPrintAssistant() = default;
    virtual ~QNPrintAssistant();

    // Fills the outline part from the document and its main window.
    void readFromDocument(const QNPrintDocument &document);
    // Fills margins, sizing option, black-and-white and the switches.
    void readFromPrintAccessoryController(const QNPageLayoutAccessory &accessory);

    // The part of a page the view's content occupies, in view units.
    static QRectF contentFrameWithPrintInfoForClass(const platform::PrintInfo &printInfo);
    virtual QRectF contentFrameWithPrintInfo(const platform::PrintInfo &printInfo) const;
    // The laid-out size of a printed table view.
    static QRectF printFrameOfContentViewForClass(QNTableView *contentView, bool treeViewSelected);
    virtual QRectF printFrameOfContentView(QNTableView *contentView, bool treeViewSelected) const;
    // Never above 1: printing never enlarges.
    virtual double treeViewScalingWithOption(std::int32_t option, const platform::PrintInfo &printInfo) const;
    platform::PrintInfo printInfoReflectedOptions(const platform::PrintInfo &printInfo) const;
    virtual void reflectOptionsInPrintInfo(platform::PrintInfo &printInfo) const;
    static bool needsTreeviewHeaderSpaceToPrintWithColumnTitles(const QVariantList &titles);

    // The platform's numeric value of a string: the leading decimal number
    // (after blanks), 0 when there is none; no NaN or infinity.
    static double doubleValueOfString(const QString &string);

    bool isMonochrome() const { return m_isMonochrome; }
    void setIsMonochrome(bool value) { m_isMonochrome = value; }
    bool printHeaderFooter() const { return m_printHeaderFooter; }
    void setPrintHeaderFooter(bool value) { m_printHeaderFooter = value; }
    bool printHeaderFooterFileName() const { return m_printHeaderFooterFileName; }
    void setPrintHeaderFooterFileName(bool value) { m_printHeaderFooterFileName = value; }
    bool printHeaderFooterTitle() const { return m_printHeaderFooterTitle; }
    void setPrintHeaderFooterTitle(bool value) { m_printHeaderFooterTitle = value; }
    bool printHeaderFooterDateAndTime() const { return m_printHeaderFooterDateAndTime; }
    void setPrintHeaderFooterDateAndTime(bool value) { m_printHeaderFooterDateAndTime = value; }
    bool printHeaderFooterPageNumber() const { return m_printHeaderFooterPageNumber; }
    void setPrintHeaderFooterPageNumber(bool value) { m_printHeaderFooterPageNumber = value; }
    bool printViewHeader() const { return m_printViewHeader; }
    void setPrintViewHeader(bool value) { m_printViewHeader = value; }
    bool treeViewSelected() const { return m_treeViewSelected; }
    void setTreeViewSelected(bool value) { m_treeViewSelected = value; }
    bool showCheckBox() const { return m_showCheckBox; }
    void setShowCheckBox(bool value) { m_showCheckBox = value; }
    bool showNumberLabel() const { return m_showNumberLabel; }
    void setShowNumberLabel(bool value) { m_showNumberLabel = value; }
    bool drawTextWithLabelColor() const { return m_drawTextWithLabelColor; }
    void setDrawTextWithLabelColor(bool value) { m_drawTextWithLabelColor = value; }
    std::int32_t treeViewPrintOption() const { return m_treeViewPrintOption; }
    void setTreeViewPrintOption(std::int32_t value) { m_treeViewPrintOption = value; }

    double topMargin() const { return m_topMargin; }
    void setTopMargin(double value) { m_topMargin = value; }
    double bottomMargin() const { return m_bottomMargin; }
    void setBottomMargin(double value) { m_bottomMargin = value; }
    double leftMargin() const { return m_leftMargin; }
    void setLeftMargin(double value) { m_leftMargin = value; }
    double rightMargin() const { return m_rightMargin; }
    void setRightMargin(double value) { m_rightMargin = value; }

    // Not owned.
    QNDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(QNDataSource *dataSource) { m_dataSource = dataSource; }
    // Not owned: none once the item is gone.
    QNNodeRef rootItem() const { return m_rootItem.lock(); }
    void setRootItem(const QNNodeRef &item) { m_rootItem = item; }

    const std::optional<platform::Font> &textFont() const { return m_textFont; }
    void setTextFont(const std::optional<platform::Font> &font) { m_textFont = font; }
    const std::optional<platform::Font> &noteFont() const { return m_noteFont; }
    void setNoteFont(const std::optional<platform::Font> &font) { m_noteFont = font; }
    const std::optional<platform::Color> &textColor() const { return m_textColor; }
    void setTextColor(const std::optional<platform::Color> &color) { m_textColor = color; }
    const std::optional<platform::Color> &noteColor() const { return m_noteColor; }
    void setNoteColor(const std::optional<platform::Color> &color) { m_noteColor = color; }
    // As stored (numbers and strings from files); none when unset.
    const std::optional<QVariantList> &treeViewColumnWidthes() const { return m_treeViewColumnWidthes; }
    void setTreeViewColumnWidthes(const std::optional<QVariantList> &widths) { m_treeViewColumnWidthes = widths; }
    const std::optional<QVariantList> &treeViewColumnTitles() const { return m_treeViewColumnTitles; }
    void setTreeViewColumnTitles(const std::optional<QVariantList> &titles) { m_treeViewColumnTitles = titles; }
    const std::optional<QList<platform::Color>> &labelColors() const { return m_labelColors; }
    void setLabelColors(const std::optional<QList<platform::Color>> &colors) { m_labelColors = colors; }

    // Weak: none once the printed table view is gone.
    QNTableView *contentView() const;
    void setContentView(QNTableView *view);

private:
    bool m_isMonochrome = false;
    bool m_printHeaderFooter = false;
    bool m_printHeaderFooterFileName = false;
    bool m_printHeaderFooterTitle = false;
    bool m_printHeaderFooterDateAndTime = false;
    bool m_printHeaderFooterPageNumber = false;
    bool m_printViewHeader = false;
    bool m_treeViewSelected = false;
    bool m_showCheckBox = false;
    bool m_showNumberLabel = false;
    bool m_drawTextWithLabelColor = false;
    std::int32_t m_treeViewPrintOption = 0;
    double m_topMargin = 0;
    double m_bottomMargin = 0;
    double m_leftMargin = 0;
    double m_rightMargin = 0;
    QNDataSource *m_dataSource = nullptr;
    std::weak_ptr<QNNode> m_rootItem;
    std::optional<platform::Font> m_textFont;
    std::optional<platform::Font> m_noteFont;
    std::optional<platform::Color> m_textColor;
    std::optional<platform::Color> m_noteColor;
    std::optional<QVariantList> m_treeViewColumnWidthes;
    std::optional<QVariantList> m_treeViewColumnTitles;
    QPointer<QNTableView> m_contentView;
    std::optional<QList<platform::Color>> m_labelColors;
};

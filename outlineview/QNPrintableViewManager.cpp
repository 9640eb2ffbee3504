/*
 * Builds an off-screen printed table for a document and keeps it laid out for the print info in
 * force. Setup resets any earlier views and picks a tree or list adapter from the print assistant.
 * It configures a view controller core as delegate of both the adapter and the table, then wraps
 * the table in a QNPrintableView whose delegate is this manager. Each page count the printable
 * view starts calls back into updateForPrintWithPrintInfo, which sets a measuring limit, resizes
 * the table to the content frame and, when needed, rebuilds columns and cells. A process-wide
 * counter records every rebuild.
 */
#include "outlineview/QNPrintableViewManager.h"

#include "platform/ui/Window.h"
#include "model/QNDataSource.h"
#include "model/WLUIString.h"
#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "outlineview/QNPrintAssistant.h"
#include "outlineview/QNPrintableTableView.h"
#include "outlineview/QNTableHeaderView.h"
#include "outlineview/QNPrintingServices.h"
#include "outlineview/QNTreeCellAtPrinting.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "outlineview/VYRProgressIndicatorPanelController.h"
#include "platform/ui/ProgressIndicator.h"

#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <cmath>
#include <limits>

using platform::PrintInfo;

namespace {

// The last component of a file path or file URL.
QString lastPathComponent(const QString &path)
{
    const QUrl url(path);
    const QString local = url.isLocalFile() ? url.toLocalFile() : path;
    return QFileInfo(local).fileName();
}

} // namespace

namespace {
// Counts matrix rebuilds made by every manager; it is only ever incremented, once per rebuild in
// updatePrintableViewContentFrame.
std::uint64_t s_layoutsMade = 0;
} // namespace

std::uint64_t QNPrintableViewManager::layoutsMade() { return s_layoutsMade; }

// Builds no views; initWithDocumentPrintAssistant uses it so the progress panel can be shown
// before the slow layout starts.
QNPrintableViewManager::QNPrintableViewManager(std::shared_ptr<QNPrintAssistant> assistant)
    : m_printAssistant(std::move(assistant))
{
}

// Builds everything at once; a null assistant is replaced by a default one in
// initWithPrintInfoPrintAssistant.
QNPrintableViewManager::QNPrintableViewManager(const PrintInfo &printInfo, std::shared_ptr<QNPrintAssistant> assistant,
                                               std::int64_t pagesToLayOut)
    : m_pagesToLayOut(pagesToLayOut)
{
    initWithPrintInfoPrintAssistant(printInfo, std::move(assistant));
}

// Returns null when the document has no main window controller or no assistant; otherwise lays the
// table out for the document's print info while a progress panel is up, then sets the job title,
// print title and file name.
std::unique_ptr<QNPrintableViewManager>
QNPrintableViewManager::initWithDocumentPrintAssistant(const QNPrintDocument &document,
                                                       std::shared_ptr<QNPrintAssistant> assistant,
                                                       std::int64_t pagesToLayOut)
{
    const QNPrintWindowController *windowController = document.windowControllerForMainWindow();
    if (!windowController || !assistant)
        return nullptr;
    std::unique_ptr<QNPrintableViewManager> manager(new QNPrintableViewManager(assistant));
    // Set before setup, since measuringLimitWithPrintInfo reads it during the first layout.
    manager->setPagesToLayOut(pagesToLayOut);

    // Qt has no threaded animation: the indicator moves when a message
    // repaints the panel; no events are processed while the job builds.
    manager->m_progressPanelController = std::make_unique<VYRProgressIndicatorPanelController>();
    QWidget *window = windowController->window();
    VYRProgressIndicatorPanelController *panel = manager->m_progressPanelController.get();
    panel->showPanelWithWindowTitleMessageDoubleValue(window, platform::ui::shownTitle(window),
                                                      WLUIString::progressMessageAtPreparingForPrinting(), 0);
    // The panel may have no indicator; the panel is still used for messages.
    if (platform::ui::ProgressIndicator *indicator = panel->progressIndicator()) {
        indicator->setIndeterminate(true);
        indicator->startAnimation();
    }

    manager->initWithPrintInfoPrintAssistant(document.printInfo(), assistant);

    // Never null here: setupViewWithFrame always creates the table.
    QNPrintableTableView *table = manager->m_viewToPrint.get();
    const QString titleForPrint = windowController->titleForPrint();
    table->setPrintJobTitle(titleForPrint);
    const std::optional<QString> title = document.title();
    // With a non-empty document title the print title is the window's print title and the file
    // name is the URL's last component (none without a URL); otherwise there is no title and the
    // window's print title serves as the file name.
    if (title && !title->isEmpty()) {
        table->setPrintTitle(titleForPrint);
        const std::optional<QString> url = document.fileURL();
        table->setPrintFileName(url ? std::optional<QString>(lastPathComponent(*url)) : std::nullopt);
    } else {
        table->setPrintTitle(std::nullopt);
        table->setPrintFileName(titleForPrint);
    }
    panel->closePanel();
    return manager;
}

// Drops any earlier views first; a null assistant becomes a default one so later code can
// dereference m_printAssistant unchecked.
void QNPrintableViewManager::initWithPrintInfoPrintAssistant(const PrintInfo &printInfo,
                                                             std::shared_ptr<QNPrintAssistant> assistant)
{
    m_printableView.reset();
    m_viewToPrint.reset();
    m_adapterAlgo.reset();
    m_viewControllerCore.reset();
    m_printAssistant = std::move(assistant);
    if (!m_printAssistant)
        m_printAssistant = std::make_shared<QNPrintAssistant>();
    setupViewWithPrintInfo(printInfo);
}

// The adapter is held by shared pointer and handed to the table and the controller core, so each
// delegate is cleared here and no holder is left pointing at this manager or the core.
QNPrintableViewManager::~QNPrintableViewManager()
{
    if (m_printableView)
        m_printableView->setDelegate(nullptr);
    if (m_viewControllerCore)
        m_viewControllerCore->setDelegate(nullptr);
    if (m_adapterAlgo)
        m_adapterAlgo->setDelegate(nullptr);
    if (m_viewToPrint)
        m_viewToPrint->setDelegate(nullptr);
}

// A no-op on the print-info constructor path, which creates no panel.
void QNPrintableViewManager::setProgressMessage(const QString &message)
{
    if (m_progressPanelController)
        m_progressPanelController->setMessage(message);
}

// The assistant's options are applied to the print info first; the content frame derived from the
// result sizes both the printable view and the table.
void QNPrintableViewManager::setupViewWithPrintInfo(const PrintInfo &printInfo)
{
    const PrintInfo reflected = m_printAssistant->printInfoReflectedOptions(printInfo);
    const QRectF contentFrame = m_printAssistant->contentFrameWithPrintInfo(reflected);
    m_printableView = std::make_unique<QNPrintableView>(contentFrame);
    m_printableView->setDelegate(this);
    setProgressMessage(WLUIString::progressMessageAtPreparingForPrinting());
    setupViewWithFrame(contentFrame);
    setProgressMessage(WLUIString::progressMessageAtBuildingInformationForPrint());
    // Attached only after the table exists, then laid out with force so columns are built on the
    // first pass.
    m_printableView->setViewForPrint(m_viewToPrint.get());
    updatePrintableViewPrintInfo(true, m_printableView.get(), reflected);
}

// Creates the table, the adapter matching the assistant's tree or list choice, and the controller
// core that serves as delegate for both.
void QNPrintableViewManager::setupViewWithFrame(const QRectF &frame)
{
    const QNPrintAssistant &assistant = *m_printAssistant;
    m_viewToPrint = std::make_unique<QNPrintableTableView>(frame);
    m_viewToPrint->setIntercellSpacing(QSizeF(0, 0));

    if (assistant.treeViewSelected())
        m_adapterAlgo = std::make_shared<QNTreeViewAdapterAlgorithm>();
    else
        m_adapterAlgo = std::make_shared<QNListViewAdapterAlgorithm>();
    m_adapterAlgo->setDataSource(assistant.dataSource());
    m_adapterAlgo->setRootItem(assistant.rootItem());

    m_viewControllerCore = std::make_unique<QNTreeViewControllerCore>();
    QNTreeViewControllerCore &policy = *m_viewControllerCore;
    policy.setIsShowCheckBox(assistant.showCheckBox());
    policy.setIsShowNumberLabel(assistant.showNumberLabel());
    // Fonts, colors and label colors override the core's own only when the assistant supplies
    // them.
    if (assistant.textFont())
        policy.setTextFont(*assistant.textFont());
    if (assistant.textColor())
        policy.setTextColor(*assistant.textColor());
    if (assistant.noteFont())
        policy.setNoteFont(*assistant.noteFont());
    if (assistant.noteColor())
        policy.setNoteColor(*assistant.noteColor());
    if (assistant.labelColors())
        policy.setLabelColors(*assistant.labelColors());
    policy.setIsDrawTextWithLabelColor(assistant.drawTextWithLabelColor());
    policy.setDelegate(nullptr);

    // Computed only after the core's fonts and switches are set.
    m_viewToPrint->setCellHeight(policy.calcRowHeight());

    m_adapterAlgo->setDelegate(&policy);
    m_viewToPrint->setDelegate(&policy);
    m_viewToPrint->setAdapterAlgo(m_adapterAlgo);
    policy.setAdapterAlgo(m_adapterAlgo);
    policy.setDataSource(m_adapterAlgo->dataSource());
}

// Four cell kinds: tree or list, each in a colour or monochrome variant.
std::unique_ptr<QNTreeCellAtPrinting>
QNPrintableViewManager::dataCellWithPrintAssistant(const QNPrintAssistant &assistant) const
{
    if (assistant.treeViewSelected()) {
        if (assistant.isMonochrome())
            return std::make_unique<QNTreeCellAtPrintingMonochrome>();
        return std::make_unique<QNTreeCellAtPrinting>();
    }
    if (assistant.isMonochrome())
        return std::make_unique<QNListCellAtPrintingMonochrome>();
    return std::make_unique<QNListCellAtPrinting>();
}

// Builds one column of the given width with a header cell titled as given and a printing data
// cell, set up by the controller core when there is one, wrapped in a measuring adapter.
std::shared_ptr<QNTableColumnBase> QNPrintableViewManager::tableColumnWithWidthTitle(double width,
                                                                                      const QString &title) const
{
    auto column = std::make_shared<QNTableColumnBase>(QString());
    column->setWidth(width);
    const QNTableHeaderCell header(title);
    column->setHeaderCell(&header);
    std::unique_ptr<QNTreeCellAtPrinting> cell = dataCellWithPrintAssistant(*m_printAssistant);
    if (m_viewControllerCore)
        m_viewControllerCore->setupDataCell(cell.get());
    // Cells measure and draw for the printed table (its row height, on paper).
    cell->setAssociatedView(m_viewToPrint.get());
    const QNCellMeasuringAdapter measuring(std::move(cell));
    column->setDataCell(&measuring);
    return column;
}

// Removes every existing column, then adds fresh ones. A list gets a single column as wide as the
// view's frame, with identifier 0, and ignores count, widths and titles. A tree gets count columns
// identified by index.
void QNPrintableViewManager::viewSetColumnsCountWidthesTitles(QNPrintableTableView *view, std::uint64_t count,
                                                              const QVariantList &widthes, const QVariantList &titles)
{
    if (!view)
        return;
    while (view->numberOfColumns() > 0)
        view->removeTableColumn(view->tableColumnAtIndex(0));

    const QNPrintAssistant &assistant = *m_printAssistant;
    if (!assistant.treeViewSelected()) {
        std::shared_ptr<QNTableColumnBase> column = tableColumnWithWidthTitle(view->frame().width(), QString());
        column->setIdentifier(QVariant::fromValue<qint64>(0));
        view->addTableColumn(column);
        return;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto at = static_cast<qsizetype>(i);
        // A stored width is used only when it converts to a finite number; otherwise
        // DefaultColumnWidth applies.
        double width = DefaultColumnWidth;
        if (at < widthes.size()) {
            bool ok = false;
            const double stored = widthes.at(at).toDouble(&ok);
            if (ok && std::isfinite(stored))
                width = stored;
        }
        QString title;
        if (at < titles.size() && titles.at(at).typeId() == QMetaType::QString)
            title = titles.at(at).toString();
        // Extra space is added on top of the stored width, e.g. a stored 120 with check boxes
        // shown prints as 120 plus checkBoxWidth; the number label width depends on the column's
        // level i.
        if (assistant.showCheckBox())
            width += QNTreeCellCore::checkBoxWidth();
        if (assistant.showNumberLabel())
            width += QNTreeCellCore::numberLabelWidthForColumnLevel(static_cast<std::int64_t>(i));
        std::shared_ptr<QNTableColumnBase> column = tableColumnWithWidthTitle(width, title);
        column->setIdentifier(QVariant::fromValue<qint64>(static_cast<qint64>(i)));
        view->addTableColumn(column);
    }
}

// Resizes the table to the content frame, rebuilds its columns and cells when required, then fits
// the table and recomputes frameToPrint; without a table nothing happens.
void QNPrintableViewManager::updatePrintableViewContentFrame(bool force, QNPrintableView *printableView,
                                                             const QRectF &contentFrame)
{
    QNPrintableTableView *table = printableView ? printableView->view() : nullptr;
    if (!table)
        return;
    const QNPrintAssistant &assistant = *m_printAssistant;
    const double previousWidth = table->frame().width();
    // Done before any rebuild, because a list's single column takes the table's new frame width.
    table->setFrameSize(contentFrame.size());

    // A tree rebuilds only when forced; a list also rebuilds when it lacks exactly one column or
    // when that column, or the table before resizing, was not the content width.
    bool rebuild = force;
    if (!assistant.treeViewSelected()) {
        rebuild = rebuild || table->numberOfColumns() != 1 ||
                  table->tableColumnAtIndex(0)->width() != contentFrame.width() ||
                  previousWidth != contentFrame.width();
    }
    // No room on the page: nothing is laid out (a list would measure every
    // title at width 0).
    if (contentFrame.isEmpty())
        rebuild = false;
    if (rebuild && m_adapterAlgo) {
        ++s_layoutsMade;
        m_adapterAlgo->buildMatrix();
        const std::uint64_t n = m_adapterAlgo->numberOfColumns();
        if (assistant.treeViewSelected())
            viewSetColumnsCountWidthesTitles(table, n, assistant.treeViewColumnWidthes().value_or(QVariantList()),
                                             assistant.treeViewColumnTitles().value_or(QVariantList()));
        else
            viewSetColumnsCountWidthesTitles(table, n, QVariantList{contentFrame.width()}, QVariantList{QString()});
        // Replaces the cells made with the columns by fresh ones tied to this table, and only then
        // builds the table's arrays.
        for (std::int64_t c = 0; c < table->numberOfColumns(); ++c) {
            std::unique_ptr<QNTreeCellAtPrinting> cell = dataCellWithPrintAssistant(assistant);
            m_viewControllerCore->setupDataCell(cell.get());
            cell->setAssociatedView(table);
            const QNCellMeasuringAdapter measuring(std::move(cell));
            table->tableColumnAtIndex(c)->setDataCell(&measuring);
        }
        table->buildArrays();
    }
    // Runs on every call, rebuilt or not, so frameToPrint always matches the current size.
    table->sizeToFit();
    printableView->setFrameToPrint(assistant.printFrameOfContentView(table, assistant.treeViewSelected()));
}

// The measuring limit is set before the layout so the rebuild honours it. The header and footer
// switches go to the table of this manager's own printable view, which may differ from the one
// passed in.
void QNPrintableViewManager::updatePrintableViewPrintInfo(bool force, QNPrintableView *printableView,
                                                          const PrintInfo &printInfo)
{
    if (!printableView)
        return;
    const QNPrintAssistant &assistant = *m_printAssistant;
    if (QNPrintableTableView *table = printableView->view())
        table->setMeasuringLimit(measuringLimitWithPrintInfo(*printableView, printInfo));
    updatePrintableViewContentFrame(force, printableView, assistant.contentFrameWithPrintInfo(printInfo));
    printableView->setIsPrintTableHeader(assistant.printViewHeader());
    if (QNPrintableTableView *table = m_printableView ? m_printableView->view() : nullptr) {
        table->setPrintHeaderFooter(assistant.printHeaderFooter());
        table->setPrintHeaderFooterFileName(assistant.printHeaderFooterFileName());
        table->setPrintHeaderFooterTitle(assistant.printHeaderFooterTitle());
        table->setPrintHeaderFooterDateAndTime(assistant.printHeaderFooterDateAndTime());
        table->setPrintHeaderFooterPageNumber(assistant.printHeaderFooterPageNumber());
    }
}

// Height of the table worth measuring for the pages requested; infinity means measure everything.
double QNPrintableViewManager::measuringLimitWithPrintInfo(const QNPrintableView &printableView,
                                                           const PrintInfo &printInfo) const
{
    const double everything = std::numeric_limits<double>::infinity();
    // Scaling the whole outline onto one page needs its whole height.
    if (m_pagesToLayOut <= 0 || (m_printAssistant->treeViewSelected() && m_printAssistant->treeViewPrintOption() == 1))
        return everything;
    // Pages go across, then down, so page n lies in the first n rows of pages;
    // each row ends at or above one page's height of the table below the last
    // (less under a title row), where the cut is chosen among the cells above.
    // A page further down, all those cells are measured.
    const double page = printableView.contentSizeIncludeTableHeaderWithPrintInfoScaling(printInfo, true).height();
    // E.g. 3 pages to lay out with a 700-point page gives 4 × 700 = 2800; a zero page height or an
    // overflowing product falls back to everything.
    const double limit = double(m_pagesToLayOut + 1) * page;
    return page > 0 && std::isfinite(limit) ? limit : everything;
}

// True when there is no table or the table has nothing queued.
bool QNPrintableViewManager::isLaidOutCompletely() const
{
    return !m_viewToPrint || !m_viewToPrint->hasQueuedItems();
}

// The printable view when it exists, the bare table otherwise.
platform::PrintableView *QNPrintableViewManager::viewInPrinting() const
{
    if (m_printableView)
        return m_printableView.get();
    return m_viewToPrint.get();
}

// The current print operation's info; none when no operation is running.
std::optional<PrintInfo> QNPrintableViewManager::currentPrintInfoForPrintableView(QNPrintableView *)
{
    if (const platform::PrintOperation *operation = platform::PrintOperation::currentOperation())
        return operation->printInfo();
    return std::nullopt;
}

// Page 0 when no print operation is running.
std::int64_t QNPrintableViewManager::currentPrintPageNumberForPrintableView(QNPrintableView *)
{
    const platform::PrintOperation *operation = platform::PrintOperation::currentOperation();
    return operation ? operation->currentPage() : 0;
}

// Not forced: a tree keeps its columns and a list rebuilds only if its width changed, though the
// table is still resized and its print frame recomputed.
void QNPrintableViewManager::updateForPrintWithPrintInfo(QNPrintableView *view, const PrintInfo &printInfo)
{
    updatePrintableViewPrintInfo(false, view, printInfo);
}

#pragma once

#include "outlineview/QNPrintableView.h"
#include "platform/print/PrintInfo.h"

#include <QRectF>
#include <QString>
#include <QVariantList>

#include <algorithm>

#include <cstdint>
#include <memory>

class QNPrintAssistant;
class QNPrintDocument;
class QNPrintableTableView;
class QNTableColumnBase;
class QNTreeCellAtPrinting;
class QNTreeViewAdapterAlgorithm;
class QNTreeViewControllerCore;
class VYRProgressIndicatorPanelController;

// Builds the objects of one print job off screen and keeps them for the
// job: the layout algorithm, a display policy without a delegate, the printed
// table view and the paginating view handed to the print operation. Lays the
// outline out with the screen's algorithm from the assistant's settings, and
// again when the operation counts pages with a print info of its own.
class QNPrintableViewManager : public QNPrintableViewDelegate {
public:
    static constexpr double DefaultColumnWidth = 240;

    // Built for a document: none for a document without a window controller.
    // Shows the progress panel on the document window while it builds. With
    // pagesToLayOut above 0, only what the first pages need is measured.
    static std::unique_ptr<QNPrintableViewManager>
    initWithDocumentPrintAssistant(const QNPrintDocument &document, std::shared_ptr<QNPrintAssistant> assistant,
                                   std::int64_t pagesToLayOut = 0);
    // Built from a print info alone: no panel, no document. With pagesToLayOut
    // above 0, only what the first pages need is measured: they are exact, and
    // the page count is exact up to there (more pages follow or not).
    QNPrintableViewManager(const platform::PrintInfo &printInfo, std::shared_ptr<QNPrintAssistant> assistant,
                           std::int64_t pagesToLayOut = 0);
    ~QNPrintableViewManager() override;
    QNPrintableViewManager(const QNPrintableViewManager &) = delete;
    QNPrintableViewManager &operator=(const QNPrintableViewManager &) = delete;
    // How many times any manager has laid an outline out (each costs a walk of
    // the whole outline), for checking that a job lays out no more than it must.
    static std::uint64_t layoutsMade();

    // The pages measured before a print panel shows: an outline up to this
    // long has its exact page count in the panel; a longer one is offered any
    // page and is measured after, down to the last page chosen.
    static constexpr std::int64_t PagesMeasuredBeforePanel = 10;
    // The last page a panel offers for a longer outline. Qt's panel takes the
    // largest int for "no range" and then offers only four digits.
    static constexpr std::int64_t PagesOfferedForLongOutline = 999999;

    // How many pages the next pagination must make exact (0: all of them);
    // raising it measures further down when the pages are next counted.
    std::int64_t pagesToLayOut() const { return m_pagesToLayOut; }
    void setPagesToLayOut(std::int64_t pages) { m_pagesToLayOut = std::max<std::int64_t>(0, pages); }
    // Whether the last pagination measured the whole outline, so that its
    // page count is exact and not only its first pages.
    bool isLaidOutCompletely() const;

    void setupViewWithPrintInfo(const platform::PrintInfo &printInfo);
    void setupViewWithFrame(const QRectF &frame);
    // A new print cell of the class the assistant asks for.
    std::unique_ptr<QNTreeCellAtPrinting> dataCellWithPrintAssistant(const QNPrintAssistant &assistant) const;
    std::shared_ptr<QNTableColumnBase> tableColumnWithWidthTitle(double width, const QString &title) const;
    // Widths and titles as stored: a width that is no finite number counts as
    // missing (240), a title that is no string as "".
    void viewSetColumnsCountWidthesTitles(QNPrintableTableView *view, std::uint64_t count,
                                          const QVariantList &widthes, const QVariantList &titles);
    void updatePrintableViewContentFrame(bool force, QNPrintableView *printableView, const QRectF &contentFrame);
    void updatePrintableViewPrintInfo(bool force, QNPrintableView *printableView,
                                      const platform::PrintInfo &printInfo);

    // The paginating view, or the table itself without one.
    platform::PrintableView *viewInPrinting() const;
    QNPrintableTableView *contentView() const { return m_viewToPrint.get(); }

    QNTreeViewAdapterAlgorithm *adapterAlgo() const { return m_adapterAlgo.get(); }
    QNTreeViewControllerCore *viewControllerCore() const { return m_viewControllerCore.get(); }
    QNPrintableTableView *viewToPrint() const { return m_viewToPrint.get(); }
    QNPrintableView *printableView() const { return m_printableView.get(); }
    QNPrintAssistant *printAssistant() const { return m_printAssistant.get(); }
    VYRProgressIndicatorPanelController *progressPanelController() const { return m_progressPanelController.get(); }

    // QNPrintableViewDelegate, answered from the running print operation.
    std::optional<platform::PrintInfo> currentPrintInfoForPrintableView(QNPrintableView *view) override;
    std::int64_t currentPrintPageNumberForPrintableView(QNPrintableView *view) override;
    void updateForPrintWithPrintInfo(QNPrintableView *view, const platform::PrintInfo &printInfo) override;

protected:
    // For the document road: the set-up runs once the panel is up.
    explicit QNPrintableViewManager(std::shared_ptr<QNPrintAssistant> assistant);
    void initWithPrintInfoPrintAssistant(const platform::PrintInfo &printInfo,
                                         std::shared_ptr<QNPrintAssistant> assistant);

private:
    void setProgressMessage(const QString &message);
    // How far down the table is measured for the pages to lay out, on pages
    // of this print info.
    double measuringLimitWithPrintInfo(const QNPrintableView &printableView,
                                       const platform::PrintInfo &printInfo) const;

    std::shared_ptr<QNTreeViewAdapterAlgorithm> m_adapterAlgo;
    std::unique_ptr<QNTreeViewControllerCore> m_viewControllerCore;
    std::unique_ptr<QNPrintableTableView> m_viewToPrint;
    std::unique_ptr<QNPrintableView> m_printableView;
    std::shared_ptr<QNPrintAssistant> m_printAssistant;
    std::unique_ptr<VYRProgressIndicatorPanelController> m_progressPanelController;
    std::int64_t m_pagesToLayOut = 0;
};

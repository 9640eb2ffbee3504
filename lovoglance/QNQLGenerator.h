#pragma once

#include "lovoglance/lovoglance_interface.h"
#include "outlineview/QNPrintAssistant.h"
#include "outlineview/QNPrintableViewManager.h"

#include <QSizeF>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

class QNDataSource;
class QPainter;

namespace lovoglance {

// Paper of previews and thumbnails, and the margin drawn on every side.
constexpr double PaperWidth = 842;
constexpr double PaperHeight = 1190;
constexpr double PageMargin = 72;
// Pages a preview draws before the veiled page.
constexpr std::int64_t MaximumPreviewPages = 40;

// The generator's switches, set once at the first factory call: no progress
// panels, and row images also from the module's own image folder.
void prepareGenerator();

// Layout against a fixed A4 sheet, whatever paper the print info has.
class QNQLPrintAssistant : public QNPrintAssistant {
public:
    static constexpr double SheetWidth = 595;
    static constexpr double SheetHeight = 842;
    QRectF contentFrameWithPrintInfo(const platform::PrintInfo &printInfo) const override;
    double treeViewScalingWithOption(std::int32_t option, const platform::PrintInfo &printInfo) const override;
};

// Answers the printable view from the page loop instead of a print operation.
class QNQLPrintableViewManager : public QNPrintableViewManager {
public:
    QNQLPrintableViewManager(const platform::PrintInfo &printInfo, std::shared_ptr<QNPrintAssistant> assistant,
                             std::int64_t pagesToLayOut = 0);
    ~QNQLPrintableViewManager() override;

    std::int64_t pageNumber() const { return m_pageNumber; }
    void setPageNumber(std::int64_t page) { m_pageNumber = page; }
    const std::optional<platform::PrintInfo> &currentPrintInfo() const { return m_currentPrintInfo; }
    void setCurrentPrintInfo(const std::optional<platform::PrintInfo> &info) { m_currentPrintInfo = info; }

    std::optional<platform::PrintInfo> currentPrintInfoForPrintableView(QNPrintableView *view) override;
    std::int64_t currentPrintPageNumberForPrintableView(QNPrintableView *view) override;

private:
    std::int64_t m_pageNumber = 0;
    std::optional<platform::PrintInfo> m_currentPrintInfo;
};

// Everything one request builds, owned together until the request ends; the
// manager (which points into the others) goes first.
struct QNQLRequestObjects {
    std::shared_ptr<QNDataSource> dataSource;
    std::shared_ptr<QNQLPrintAssistant> assistant;
    std::unique_ptr<QNQLPrintableViewManager> manager;
    ~QNQLRequestObjects();
};

// The outline of a native file, with the display settings stored in its root
// item; none when the file cannot be read (larger than maxBytes when that is
// not 0, no regular file, no native archive).
std::shared_ptr<QNDataSource> QNQLDataSourceForURL(const QUrl &url, const QString &contentType,
                                                   std::uint64_t maxBytes = 0);
void QNQLSetupPrintAssistant(QNPrintAssistant &assistant, QNDataSource *dataSource);
// Fills objects.assistant and objects.manager from objects.dataSource; false
// (and both empty) without a data source. With pagesToDraw above 0 only what
// those first pages need is laid out (the others are not drawn): pages 1 to
// pagesToDraw are as in the full layout, and so is whether more follow.
bool QNQLPrintObjectsForDataSource(QNQLRequestObjects &objects, double paperWidth, double paperHeight,
                                   std::int64_t pagesToDraw = 0);

// Whether a request of this content type is read, and as which kind.
bool acceptsContentType(const QString &contentType);
QString badgeTextForContentType(const QString &contentType);

// The drawing shared by both requests, in points, y down, on a page of the
// paper size.
void drawPage(QPainter &painter, QNQLRequestObjects &objects, std::int64_t page);
// What a preview cut short shows over its last page.
void drawVeil(QPainter &painter, QSizeF paper);
void drawBadge(QPainter &painter, const QString &text);

} // namespace lovoglance

extern "C" {
int32_t QNQLGenerateThumbnailForURL(void *instance, LovoGlanceRequest *request, const char *url,
                                    const char *contentType, const void *options, double maxWidth, double maxHeight);
int32_t QNQLGeneratePreviewForURL(void *instance, LovoGlanceRequest *request, const char *url,
                                  const char *contentType, const void *options);
}

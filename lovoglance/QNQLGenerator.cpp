/*
 * Reads a native outline file into a data source, copies the display settings stored in it onto a
 * print assistant laid out against a fixed A4 sheet, and draws its pages through drawing callbacks
 * supplied by the host. The two C entry points go through runRequest, which refuses requests off
 * the application's thread or while another runs, and logs any exception instead of letting it
 * out. Each request fills a QNQLRequestObjects in order: data source, then assistant and manager,
 * which QNQLPrintObjectsForDataSource builds together. A preview draws up to MaximumPreviewPages
 * pages into a PDF context plus one veiled page; a thumbnail draws the first pages up to page 1
 * and a badge naming the kind of document.
 */
#include "lovoglance/QNQLGenerator.h"

#include "model/NSImagePrivateCategories.h"
#include "model/QNDataSource.h"
#include "model/QNNativeArchive.h"
#include "model/QNNode.h"
#include "model/QNNumberLabelFormat.h"
#include "outlineview/QNPrintableTableView.h"
#include "outlineview/QNPrintableView.h"
#include "outlineview/QNTableViewSwitches.h"
#include "platform/archive/Coder.h"
#include "platform/core/Log.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/document/Document.h"
#include "platform/graphics/Color.h"
#include "platform/print/PrintInfo.h"
#include "platform/print/ThriftyPaintDevice.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/Font.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace TI = platform::TypeIdentifiers;
using platform::PrintInfo;

namespace lovoglance {

namespace {

// Point sizes of the system font given to the assistant for item text and notes when it holds
// none.
constexpr double SystemFontSize = 13;
constexpr double NoteFontSize = 10;
// Given to the assistant as each of its four margins.
constexpr double MarginCentimetres = 2.54;

// The folder the module was loaded from: its images sit in "images" beside it.
QString moduleFolder()
{
    // dladdr on a function of this module names the shared object that holds it; on failure or
    // with no file name the folder is empty and prepareGenerator adds no search path.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&prepareGenerator), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

// Every setting below is looked up through this, by its key among the data source's stored object
// values.
QVariant rootValue(const QNDataSource &dataSource, const char *key)
{
    return dataSource.objectValueForKey(QString::fromLatin1(key));
}

// The settings are outside input: a value of another kind counts as absent.
bool isNumber(const QVariant &value)
{
    // Bools count as numbers; a string such as "1" counts as absent, like any other non-numeric
    // value.
    return value.typeId() == QMetaType::Bool || platform::isNumericValue(value);
}

std::optional<bool> boolValue(const QNDataSource &dataSource, const char *key)
{
    const QVariant value = rootValue(dataSource, key);
    if (!isNumber(value))
        return std::nullopt;
    // Any nonzero number is true: 0.5 gives true, 0 gives false.
    return value.toDouble() != 0;
}

std::optional<quint64> unsignedValue(const QNDataSource &dataSource, const char *key)
{
    const QVariant value = rootValue(dataSource, key);
    if (!isNumber(value))
        return std::nullopt;
    const double number = value.toDouble();
    // Non-finite, negative and values from 2^64 up cannot become a quint64 and are absent; 3.7
    // gives 3.
    if (!std::isfinite(number) || number < 0 || number >= 18446744073709551616.0)
        return std::nullopt;
    // A stored ULongLong is read directly, since going through the double would round values above
    // 2^53.
    return value.typeId() == QMetaType::ULongLong ? value.toULongLong() : quint64(number);
}

std::optional<QVariantList> arrayValue(const QNDataSource &dataSource, const char *key)
{
    const QVariant value = rootValue(dataSource, key);
    // Only a real list counts; any other stored type, or no value, is absent.
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

QString stringValue(const QNDataSource &dataSource, const char *key)
{
    const QVariant value = rootValue(dataSource, key);
    // A value of any other kind reads as the empty string.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool isColor(const QVariant &value)
{
    // A null colour is rejected, so the label colour at that place falls back to the text colour.
    return value.metaType() == QMetaType::fromType<platform::Color>() && !value.value<platform::Color>().isNull();
}

// The legacy single format; none when the stored type is one the model refuses.
std::shared_ptr<QNNumberLabelFormat> legacyFormat(const QNDataSource &dataSource, quint64 type)
{
    std::shared_ptr<QNNumberLabelFormat> format;
    try {
        // initWithNumberType may throw for a type it refuses; the caller then falls back to Arabic
        // numerals.
        format = QNNumberLabelFormat::initWithNumberType(type);
    } catch (...) {
        platform::log(QStringLiteral("lovoglance: number type %1 refused; Arabic numerals are used").arg(type));
        return nullptr;
    }
    if (!format)
        return nullptr;
    // Missing prefix, suffix and separator become empty strings, and a missing ancestor switch is
    // off.
    format->setPrefix(stringValue(dataSource, "documentNumberLabelFormatPrefix"));
    format->setSuffix(stringValue(dataSource, "documentNumberLabelFormatSuffix"));
    format->setIsShowAncestorNumber(boolValue(dataSource, "documentNumberLabelFormatShowAncestorNumber").value_or(false));
    format->setSeparator(stringValue(dataSource, "documentNumberLabelFormatSeparator"));
    return format;
}

} // namespace

void prepareGenerator()
{
    // A plain static flag: every call after the first returns at once.
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    QNTableViewSwitches::setShowsProgressPanels(false);
    const QString folder = moduleFolder();
    // The module's images folder is appended after the existing search paths, so those are
    // searched first.
    if (!folder.isEmpty())
        NSImagePrivateCategories::setImageSearchPaths(NSImagePrivateCategories::imageSearchPaths()
                                                      << folder + QStringLiteral("/images"));
}

// ---- A4 layout

QRectF QNQLPrintAssistant::contentFrameWithPrintInfo(const PrintInfo &printInfo) const
{
    // Only the width is floored. With margins of 72 on every side the frame is 451 by 698;
    // non-positive or NaN sizes fail the comparisons and give an empty rect.
    const double width = std::floor(SheetWidth - printInfo.leftMargin() - printInfo.rightMargin());
    const double height = SheetHeight - printInfo.topMargin() - printInfo.bottomMargin();
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return {};
    return {0, 0, width, height};
}

double QNQLPrintAssistant::treeViewScalingWithOption(std::int32_t option, const PrintInfo &printInfo) const
{
    // A copy with the paper replaced, so the base scaling always sees the A4 sheet and the
    // caller's print info is left as it was.
    PrintInfo sheet = printInfo;
    sheet.setPaperSize(QSizeF(SheetWidth, SheetHeight));
    return QNPrintAssistant::treeViewScalingWithOption(option, sheet);
}

// ---- The manager

QNQLPrintableViewManager::QNQLPrintableViewManager(const PrintInfo &printInfo,
                                                   std::shared_ptr<QNPrintAssistant> assistant,
                                                   std::int64_t pagesToLayOut)
    : QNPrintableViewManager(printInfo, std::move(assistant), pagesToLayOut)
{
}

QNQLPrintableViewManager::~QNQLPrintableViewManager()
{
    m_currentPrintInfo.reset();
}

std::optional<PrintInfo> QNQLPrintableViewManager::currentPrintInfoForPrintableView(QNPrintableView *)
{
    // Both answers come from state set by QNQLPrintObjectsForDataSource and drawPage rather than
    // from a print operation.
    return m_currentPrintInfo;
}

std::int64_t QNQLPrintableViewManager::currentPrintPageNumberForPrintableView(QNPrintableView *)
{
    return m_pageNumber;
}

QNQLRequestObjects::~QNQLRequestObjects()
{
    // Released in this order because the manager points into the assistant and data source, and
    // must not outlive them.
    manager.reset();
    assistant.reset();
    dataSource.reset();
}

// ---- Reading

std::shared_ptr<QNDataSource> QNQLDataSourceForURL(const QUrl &url, const QString &contentType,
                                                   std::uint64_t maxBytes)
{
    // Only local files are read; any other URL gives no data source.
    if (!url.isLocalFile())
        return nullptr;
    // Bounded; a file cut short while it is read fails rather than faults.
    platform::FileReadLimits limits{"bplist0", QNNativeArchive::ReadMemoryPerByte, qint64(std::min<std::uint64_t>(maxBytes, std::numeric_limits<qint64>::max()))};
    std::shared_ptr<QNDataSource> dataSource;
    bool loaded = false;
    // When the read yields empty data, dataSource stays null and loaded stays false, so the
    // function returns nullptr.
    const bool read = platform::readRegularFileThrough(url.toLocalFile(), nullptr, limits, [&](const QByteArray &data) {
        if (data.isEmpty())
            return;
        dataSource = std::make_shared<QNDataSource>();
        loaded = dataSource->loadDataRepresentationOfType(data, QString());
    });
    if (!read || !loaded)
        return nullptr;

    // Rich only for an exact match with the rich type; any other content type is read as plain.
    const bool rich = contentType == TI::RichNativeDocument;
    dataSource->setIsDocumentRichText(rich);
    dataSource->convertItemsToRichText(rich, false);

    dataSource->setIsShowCheckBox(boolValue(*dataSource, "showCheckBox").value_or(false));

    // Entries that are no items are skipped; none left: the root alone.
    QNNodeList roots;
    for (const QVariant &entry : arrayValue(*dataSource, "rootItems").value_or(QVariantList()))
        if (QNNodeRef item = platform::codingCast<QNNode>(entry))
            roots.push_back(item);
    if (roots.empty())
        roots.push_back(dataSource->rootItem());
    for (const QNNodeRef &item : roots)
        dataSource->addRootItem(item);
    // The stored list refers to items of the tree from the root's own data: a
    // cycle that would keep the whole outline alive after the request.
    dataSource->setObjectValueForKey(QVariant(), QStringLiteral("rootItems"));

    // Absent or non-numeric settings leave check boxes and number labels off.
    dataSource->setIsShowNumberLabel(boolValue(*dataSource, "showNumberLabel").value_or(false));

    std::shared_ptr<QNNumberLabelFormat> format;
    // The legacy number type wins over a selected format. A selected value of 2 picks the Harvard
    // array, any other value the Legal one; a missing array or a throwing parse leaves no format.
    if (const auto type = unsignedValue(*dataSource, "documentNumberLabelFormatNumberType")) {
        format = legacyFormat(*dataSource, *type);
    } else if (const auto selected = unsignedValue(*dataSource, "selectedNumberLabelFormat")) {
        const char *key = *selected == 2 ? "numberLabelFormatHarvard" : "numberLabelFormatLegal";
        if (const auto array = arrayValue(*dataSource, key)) {
            try {
                format = QNNumberLabelFormat::numberLabelFormatWithArray(*array);
            } catch (...) {
                format = nullptr;
            }
        }
    }
    // Without any usable stored format the labels use Arabic numerals.
    if (!format)
        format = QNNumberLabelFormat::initWithNumberType(QNNumberLabelFormat::ArabicNumeralType);
    dataSource->setNumberLabelFormat(format);
    return dataSource;
}

void QNQLSetupPrintAssistant(QNPrintAssistant &assistant, QNDataSource *dataSource)
{
    // Every setting is cleared first, so with a null data source the assistant ends with exactly
    // these cleared values.
    assistant.setPrintViewHeader(false);
    assistant.setTreeViewSelected(false);
    assistant.setDataSource(nullptr);
    assistant.setRootItem(nullptr);
    assistant.setShowCheckBox(false);
    assistant.setShowNumberLabel(false);
    assistant.setTextFont(std::nullopt);
    assistant.setNoteFont(std::nullopt);
    assistant.setTextColor(std::nullopt);
    assistant.setNoteColor(std::nullopt);
    assistant.setTreeViewColumnWidthes(std::nullopt);
    assistant.setTreeViewColumnTitles(std::nullopt);
    assistant.setLabelColors(std::nullopt);
    if (!dataSource)
        return;

    const QNNodeRef root = dataSource->rootItem();
    // Only a stored 1 selects the tree view; any other value, or none, keeps the outline view.
    if (unsignedValue(*dataSource, "selectedView") == quint64(1))
        assistant.setTreeViewSelected(true);
    assistant.setDataSource(dataSource);
    assistant.setRootItem(root);
    assistant.setShowCheckBox(dataSource->isShowCheckBox());
    assistant.setShowNumberLabel(dataSource->isShowNumberLabel());

    // Defaults for whatever the assistant still lacks: system font at 13 and 10 points, the text
    // colour and gray.
    if (!assistant.textFont())
        assistant.setTextFont(platform::Font::systemFontOfSize(SystemFontSize));
    if (!assistant.noteFont())
        assistant.setNoteFont(platform::Font::systemFontOfSize(NoteFontSize));
    if (!assistant.textColor())
        assistant.setTextColor(platform::Color::textColor());
    if (!assistant.noteColor())
        assistant.setNoteColor(platform::Color::grayColor());

    // Widths and titles of another kind are taken as missing where they are used.
    if (const auto widths = arrayValue(*dataSource, "columWidthes"); widths && widths->size() >= 2)
        assistant.setTreeViewColumnWidthes(*widths);
    if (const auto titles = arrayValue(*dataSource, "columnTitles")) {
        assistant.setTreeViewColumnTitles(*titles);
        // Header space is reserved only when the tree view is selected and the titles need it.
        if (assistant.treeViewSelected() && QNPrintAssistant::needsTreeviewHeaderSpaceToPrintWithColumnTitles(*titles))
            assistant.setPrintViewHeader(true);
    }

    // Seven colours; a missing entry or one that is no colour is the text colour.
    const QVariantList colors = arrayValue(*dataSource, "labelColors").value_or(QVariantList());
    QList<platform::Color> labelColors;
    // With a stored list of three colours and a string, entries 0 to 2 are those colours and
    // entries 3 to 6 the text colour.
    for (qsizetype i = 0; i < 7; ++i)
        labelColors << (i < colors.size() && isColor(colors.at(i)) ? colors.at(i).value<platform::Color>()
                                                                    : *assistant.textColor());
    assistant.setLabelColors(labelColors);

    assistant.setTopMargin(MarginCentimetres);
    assistant.setBottomMargin(MarginCentimetres);
    assistant.setLeftMargin(MarginCentimetres);
    assistant.setRightMargin(MarginCentimetres);

    // Fixed print options: no monochrome, no header or footer of any kind, no text drawn in label
    // colours.
    assistant.setTreeViewPrintOption(2);
    assistant.setIsMonochrome(false);
    assistant.setPrintHeaderFooter(false);
    assistant.setPrintHeaderFooterFileName(false);
    assistant.setPrintHeaderFooterTitle(false);
    assistant.setPrintHeaderFooterDateAndTime(false);
    assistant.setPrintHeaderFooterPageNumber(false);
    assistant.setDrawTextWithLabelColor(false);
}

bool QNQLPrintObjectsForDataSource(QNQLRequestObjects &objects, double paperWidth, double paperHeight,
                                   std::int64_t pagesToDraw)
{
    // Cleared first, so a false result leaves both empty.
    objects.manager.reset();
    objects.assistant.reset();
    if (!objects.dataSource)
        return false;
    auto assistant = std::make_shared<QNQLPrintAssistant>();
    QNQLSetupPrintAssistant(*assistant, objects.dataSource.get());
    // The application-wide print info is used, and its paper size stays changed after the request.
    PrintInfo &shared = PrintInfo::sharedPrintInfo();
    // The manager is built from the shared print info before its paper size is set; its current
    // print info is set afterwards from the assistant's options.
    auto manager = std::make_unique<QNQLPrintableViewManager>(shared, assistant, pagesToDraw);
    // The assistant gets the manager's content view before the print info is derived from it.
    assistant->setContentView(manager->contentView());
    shared.setPaperSize(QSizeF(paperWidth, paperHeight));
    manager->setCurrentPrintInfo(assistant->printInfoReflectedOptions(shared));
    objects.assistant = std::move(assistant);
    objects.manager = std::move(manager);
    return true;
}

bool acceptsContentType(const QString &contentType)
{
    return TI::typeConformsToType(TI::PlainNativeDocument, contentType)
           || TI::typeConformsToType(TI::RichNativeDocument, contentType);
}

QString badgeTextForContentType(const QString &contentType)
{
    // Plain conformance gives "PLOVO"; everything else, rich documents included, gives "RLOVO".
    return TI::typeConformsToType(TI::PlainNativeDocument, contentType) ? QStringLiteral("PLOVO")
                                                                         : QStringLiteral("RLOVO");
}

// ---- Drawing

namespace {

QSizeF paperOf(const QNQLRequestObjects &objects)
{
    // Without a manager or print info the fixed preview paper is used.
    if (objects.manager && objects.manager->currentPrintInfo())
        return objects.manager->currentPrintInfo()->paperSize();
    return {PaperWidth, PaperHeight};
}

QColor backgroundOf(const QNQLRequestObjects &objects)
{
    QNPrintableTableView *table = objects.manager ? objects.manager->contentView() : nullptr;
    // White when there is no content view.
    return table ? table->backgroundColor() : QColor(Qt::white);
}

} // namespace

// Needs objects.manager, which loadRequest returning true guarantees.
void drawPage(QPainter &painter, QNQLRequestObjects &objects, std::int64_t page)
{
    const QSizeF paper = paperOf(objects);
    // Set before the view is asked for its rect, since the manager answers the current page number
    // from it.
    objects.manager->setPageNumber(page);
    platform::PrintableView *view = objects.manager->viewInPrinting();
    const QRectF rect = view ? view->rectForPage(page) : QRectF();
    painter.save();
    // The whole paper is filled, then drawing is clipped inside the margins: on 842 by 1190 paper
    // the drawable area is 698 by 1046.
    painter.fillRect(QRectF(QPointF(0, 0), paper), backgroundOf(objects));
    painter.translate(PageMargin, PageMargin);
    painter.setClipRect(QRectF(0, 0, paper.width() - 2 * PageMargin, paper.height() - 2 * PageMargin),
                        Qt::IntersectClip);
    if (view && rect.isValid() && !rect.isEmpty()) {
        // Clipped to the page's size, then shifted so the page rect's corner lands at the top-left
        // margin.
        painter.setClipRect(QRectF(QPointF(0, 0), rect.size()), Qt::IntersectClip);
        painter.translate(-rect.x(), -rect.y());
        view->drawRect(painter, rect);
    }
    painter.restore();
}

void drawVeil(QPainter &painter, QSizeF paper)
{
    // The same area inside the margins that drawPage draws in.
    const double width = paper.width() - 2 * PageMargin;
    const double height = paper.height() - 2 * PageMargin;
    painter.save();
    painter.translate(PageMargin, PageMargin);
    painter.setClipRect(QRectF(0, 0, width, height), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    // White at 80% opacity over the page already drawn.
    painter.fillRect(QRectF(0, 0, width, height), QColor::fromRgbF(1, 1, 1, 0.8));
    // Three discs a thirteenth of the area above its lower edge, the middle one centred.
    const double y = height - height / 13;
    // With an area 698 by 1046, the discs sit at x 235, 349 and 463 and y about 965, each a black
    // disc of radius 14 inside a white one of radius 20.
    double x = width / 2 - 114;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i, x += 114) {
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(x, y), 20, 20);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPointF(x, y), 14, 14);
    }
    painter.restore();
}

void drawBadge(QPainter &painter, const QString &text)
{
    painter.save();
    // The bold system font at 188, converted for 72 dpi.
    const QFont font = platform::Font::boldSystemFontOfSize(188).toQFontForDpi(72);
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text);
    const double h = metrics.height();
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.66));
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Centred on the fixed PaperWidth with its lower edge at 1166, both floored; TextDontClip lets
    // glyphs pass beyond the box.
    const QRectF box(std::floor((PaperWidth - w) * 0.5), std::floor(1166 - h), w, h);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    painter.restore();
}

// ---- The requests

namespace {

// One flag for every request of the process.
std::atomic<bool> s_busy{false};

// One request at a time, on the application's thread.
class RequestGuard {
public:
    RequestGuard()
    {
        const QCoreApplication *app = QCoreApplication::instance();
        // Refused with no application or off its thread; m_entered stays false, so the destructor
        // leaves s_busy untouched.
        if (!app || QThread::currentThread() != app->thread()) {
            platform::log(QStringLiteral("lovoglance: a request off the application's thread is refused"));
            return;
        }
        bool expected = false;
        // Sets the flag only if it was false, so a second request while one runs fails here.
        if (!s_busy.compare_exchange_strong(expected, true)) {
            platform::log(QStringLiteral("lovoglance: a request while another runs is refused"));
            return;
        }
        m_entered = true;
    }
    ~RequestGuard()
    {
        // Only a guard that set the flag clears it, so a refused request never frees a running
        // one's slot.
        if (m_entered)
            s_busy.store(false);
    }
    bool entered() const { return m_entered; }

private:
    bool m_entered = false;
};

// A context of the host's, released however the request ends.
class HostContext {
public:
    // The context may be null; callers check get() and nothing is released for null.
    HostContext(LovoGlanceRequest *request, void *context) : m_request(request), m_context(context) {}
    ~HostContext()
    {
        // Released only when there is a context and the host supplies release.
        if (m_context && m_request->functions->release)
            m_request->functions->release(m_request->host, m_context);
    }
    void *get() const { return m_context; }
    QPainter *painter() const
    {
        // Null when the host has no painter callback, or when it returns none.
        return m_request->functions->painter ? static_cast<QPainter *>(
                                                   m_request->functions->painter(m_request->host, m_context))
                                             : nullptr;
    }
    void beginPage() const
    {
        if (m_request->functions->beginPage)
            m_request->functions->beginPage(m_request->host, m_context);
    }
    void endPage() const
    {
        if (m_request->functions->endPage)
            m_request->functions->endPage(m_request->host, m_context);
    }
    void flush() const
    {
        if (m_request->functions->flush)
            m_request->functions->flush(m_request->host, m_context);
    }

private:
    LovoGlanceRequest *m_request;
    void *m_context;
};

bool usable(const LovoGlanceRequest *request)
{
    // Every host call goes through functions, so a request without them is dropped.
    return request && request->functions;
}

// Reads the document and lays out its first pages; false when there is
// nothing to draw.
bool loadRequest(QNQLRequestObjects &objects, const LovoGlanceRequest *request, const char *url, const char *type,
                 std::int64_t pagesToDraw)
{
    // Missing URL or type, or a type that is neither native kind, gives nothing to draw.
    if (!url || !type)
        return false;
    const QString contentType = QString::fromUtf8(type);
    if (!acceptsContentType(contentType))
        return false;
    // A request's maxBytes of 0 sets no size limit.
    objects.dataSource = QNQLDataSourceForURL(QUrl(QString::fromUtf8(url)), contentType, request->maxBytes);
    // Both requests lay out on the fixed preview paper.
    return QNQLPrintObjectsForDataSource(objects, PaperWidth, PaperHeight, pagesToDraw);
}

// The printable view's pages; false when it has none.
bool pageRangeOf(QNQLRequestObjects &objects, platform::Range &range)
{
    platform::PrintableView *view = objects.manager->viewInPrinting();
    // The sentinel start catches a view that reports a range without setting it; a zero or maximal
    // length is refused too.
    range = platform::Range(std::numeric_limits<std::int64_t>::max(), 0);
    if (!view || !view->knowsPageRange(range))
        return false;
    return range.location != std::numeric_limits<std::int64_t>::max() && range.length > 0
           && range.length != std::numeric_limits<std::int64_t>::max();
}

void generatePreview(LovoGlanceRequest *request, const char *url, const char *type)
{
    QNQLRequestObjects objects;
    // The veiled page after the last one drawn in full, when there is one.
    if (!loadRequest(objects, request, url, type, MaximumPreviewPages + 1))
        return;
    const QSizeF paper = paperOf(objects);
    // With no creator or a null context the request ends before any drawing.
    HostContext context(request, request->functions->createPDFContext
                                     ? request->functions->createPDFContext(request->host, paper.width(), paper.height())
                                     : nullptr);
    if (!context.get())
        return;
    platform::Range range;
    if (pageRangeOf(objects, range)) {
        // For pages 1 to 50, last is 50 and lastDrawn 40: pages 1 to 40 are drawn, then page 41
        // veiled; for pages 1 to 10, all ten and no veil.
        const std::int64_t last = range.location + range.length - 1;
        const std::int64_t lastDrawn = std::min(last, MaximumPreviewPages);
        auto page = [&](std::int64_t p, bool veiled) {
            // Each page is begun and ended even when the host gives no painter for it.
            context.beginPage();
            if (QPainter *painter = context.painter()) {
                // A PDF writer puts every change of state into the page, and
                // the rows change it often: through this device only what a
                // drawing needs reaches it. The host's own settings stay.
                platform::ThriftyPaintDevice thrifty(*painter);
                QPainter pagePainter;
                if (pagePainter.begin(&thrifty)) {
                    pagePainter.setRenderHints(painter->renderHints());
                    pagePainter.setFont(painter->font());
                    pagePainter.setPen(painter->pen());
                    pagePainter.setBrush(painter->brush());
                    drawPage(pagePainter, objects, p);
                    if (veiled)
                        drawVeil(pagePainter, paper);
                    // Painting ends before the host's endPage, and the thrifty device goes out of
                    // scope before it too.
                    pagePainter.end();
                }
            }
            context.endPage();
        };
        for (std::int64_t p = range.location; p <= lastDrawn; ++p)
            page(p, false);
        if (last > MaximumPreviewPages)
            page(lastDrawn + 1, true);
    }
    // Flushed even when the view reports no pages.
    context.flush();
}

void generateThumbnail(LovoGlanceRequest *request, const char *url, const char *type)
{
    QNQLRequestObjects objects;
    // Only the first page is laid out.
    if (!loadRequest(objects, request, url, type, 1))
        return;
    const QSizeF paper = paperOf(objects);
    HostContext context(request, request->functions->createThumbnailContext
                                     ? request->functions->createThumbnailContext(request->host, paper.width(),
                                                                                  paper.height())
                                     : nullptr);
    if (!context.get())
        return;
    QPainter *painter = context.painter();
    // Without a painter nothing is drawn or flushed, though the context is still released.
    if (!painter)
        return;
    platform::Range range;
    if (pageRangeOf(objects, range)) {
        // Pages stop at page 1: a range from 1 draws page 1 alone, a range from 0 draws pages 0
        // and 1.
        const std::int64_t last = std::min<std::int64_t>(range.location + range.length - 1, 1);
        for (std::int64_t p = range.location; p <= last; ++p)
            drawPage(*painter, objects, p);
    }
    // The badge is drawn even when no page was.
    drawBadge(*painter, badgeTextForContentType(QString::fromUtf8(type)));
    context.flush();
}

// Runs a request so that nothing escapes into the host's C frames.
void runRequest(const char *what, LovoGlanceRequest *request, const std::function<void()> &body)
{
    if (!usable(request))
        return;
    // Constructed only for a usable request, and released on every return path by its destructor.
    RequestGuard guard;
    if (!guard.entered())
        return;
    try {
        body();
    } catch (const std::exception &e) {
        // The exception's message is decoded as local 8-bit text.
        platform::log(QStringLiteral("lovoglance: the %1 failed: %2").arg(QLatin1String(what), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        platform::log(QStringLiteral("lovoglance: the %1 failed").arg(QLatin1String(what)));
    }
}

} // namespace

} // namespace lovoglance

extern "C" {

int32_t QNQLGenerateThumbnailForURL(void *, LovoGlanceRequest *request, const char *url, const char *contentType,
                                    const void *, double, double)
{
    lovoglance::runRequest("thumbnail", request, [&] { lovoglance::generateThumbnail(request, url, contentType); });
    // OK is returned whatever happened; failures reach only the log.
    return LOVOGLANCE_OK;
}

int32_t QNQLGeneratePreviewForURL(void *, LovoGlanceRequest *request, const char *url, const char *contentType,
                                  const void *)
{
    lovoglance::runRequest("preview", request, [&] { lovoglance::generatePreview(request, url, contentType); });
    // As with thumbnails, the result is OK in every case.
    return LOVOGLANCE_OK;
}

} // extern "C"

// Printing the document and saving it as PDF.
#include "app/WLDocument.h"

#include "app/WLPageLayoutAccessoryViewController.h"
#include "model/QNExceptionController.h"
#include "model/QNTreeDataConverter.h"
#include "outlineview/QNPrintAssistant.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"
#include "platform/print/PrintInfo.h"
#include "platform/print/PrintOperation.h"
#include "platform/text/Font.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

using platform::Error;
using platform::PrintInfo;

namespace {

constexpr double IndentPerLevel = 18;
constexpr double FontSize = 11;

// The outline as lines of text, one item a line, indented by depth and
// paginated so that no line is cut by a page break.
class OutlinePrintView final : public platform::PrintableView {
public:
    OutlinePrintView(const QString &text, const QString &title, const PrintInfo &printInfo)
        : m_title(title), m_font(platform::Font::userFontOfSize(FontSize).toQFontForDpi(72))
    {
        m_width = std::max(1.0, printInfo.paperSize().width() - printInfo.leftMargin() - printInfo.rightMargin());
        const double scale = printInfo.scalingFactor();
        m_pageHeight = std::max(1.0, (printInfo.paperSize().height() - printInfo.topMargin()
                                      - printInfo.bottomMargin()) / scale);
        layOut(text);
    }

    QRectF bounds() const override { return QRectF(0, 0, m_width, std::max(m_height, 1.0)); }

    void drawRect(QPainter &painter, const QRectF &rect) override
    {
        painter.setFont(m_font);
        painter.setPen(Qt::black);
        // Lines are sorted by y: find the first one that reaches into the rect.
        auto it = std::lower_bound(m_lines.begin(), m_lines.end(), rect.top(),
                                   [](const Line &line, double top) { return line.y + line.height <= top; });
        for (; it != m_lines.end() && it->y < rect.bottom(); ++it) {
            const QRectF box(it->indent, it->y, m_width - it->indent, it->height);
            painter.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, it->text);
        }
    }

    bool knowsPageRange(platform::Range &range) override
    {
        range = platform::Range(1, qint64(m_pageTops.size()));
        return true;
    }

    QRectF rectForPage(qint64 page) override
    {
        if (page < 1 || page > qint64(m_pageTops.size()))
            return {};
        const double top = m_pageTops[size_t(page - 1)];
        const double bottom = size_t(page) < m_pageTops.size() ? m_pageTops[size_t(page)] : top + m_pageHeight;
        return QRectF(0, top, m_width, std::min(bottom - top, m_pageHeight));
    }

    QString printJobTitle() const override { return m_title; }

private:
    struct Line {
        QString text;
        double indent;
        double y;
        double height;
    };

    void layOut(const QString &text)
    {
        // Metrics at 72 dots per inch: one unit is one point on paper.
        QImage paper(1, 1, QImage::Format_ARGB32);
        paper.setDotsPerMeterX(2835);
        paper.setDotsPerMeterY(2835);
        const QFontMetricsF metrics(m_font, &paper);
        const double lineHeight = std::ceil(metrics.lineSpacing());
        double y = 0;
        m_pageTops.push_back(0);
        const QStringList lines = text.split(QLatin1Char('\n'));
        m_lines.reserve(lines.size());
        for (const QString &raw : lines) {
            qsizetype depth = 0;
            while (depth < raw.size() && raw[depth] == QLatin1Char('\t'))
                ++depth;
            QString body = raw.mid(depth);
            body.replace(QChar(0x2028), QLatin1Char('\n'));
            // Deep outlines keep at least half the width for their text.
            const double indent = std::min(double(depth) * IndentPerLevel, m_width / 2);
            const double width = m_width - indent;
            double height = lineHeight;
            if (body.size() * metrics.averageCharWidth() > width * 0.8 || body.contains(QLatin1Char('\n')))
                height = std::max(lineHeight, std::ceil(metrics
                                                            .boundingRect(QRectF(0, 0, width, 1e9),
                                                                          Qt::TextWordWrap | Qt::AlignLeft, body)
                                                            .height()));
            // A line that does not fit moves whole to the next page; one taller
            // than a page starts a page and spills over the following ones.
            if (y + height > m_pageTops.back() + m_pageHeight && y > m_pageTops.back())
                m_pageTops.push_back(y);
            m_lines.push_back({body, indent, y, height});
            y += height;
            while (y > m_pageTops.back() + m_pageHeight)
                m_pageTops.push_back(m_pageTops.back() + m_pageHeight);
        }
        m_height = y;
    }

    QString m_title;
    QFont m_font;
    double m_width = 1;
    double m_pageHeight = 1;
    double m_height = 0;
    std::vector<Line> m_lines;
    std::vector<double> m_pageTops;
};

// Hands what the PDF writer produces to the atomic file writer's sink.
class SinkDevice final : public QIODevice {
public:
    explicit SinkDevice(const std::function<bool(const char *, qint64)> &sink) : m_sink(sink) {}
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (m_failed || !m_sink(data, length)) {
            m_failed = true;
            return -1;
        }
        return length;
    }

private:
    const std::function<bool(const char *, qint64)> &m_sink;
    bool m_failed = false;
};

std::optional<QSizeF> parseSize(const QVariant &value)
{
    static const QRegularExpression form(QStringLiteral("^\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}$"));
    const auto match = form.match(value.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const QSizeF size(match.captured(1).toDouble(), match.captured(2).toDouble());
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.isEmpty())
        return std::nullopt;
    return size;
}

} // namespace

// One print job: the options, the laid-out view and the operation running it.
class WLDocument::PrintJob {
public:
    QNPrintAssistant assistant;
    std::unique_ptr<OutlinePrintView> view;
};

PrintInfo WLDocument::printInfo() const
{
    PrintInfo info = PrintInfo::sharedPrintInfo();
    if (const auto size = parseSize(m_printSettings.value(QStringLiteral("printPaperSize"))))
        info.setPaperSize(*size);
    if (m_printSettings.contains(QStringLiteral("printOrientation")))
        info.setOrientation(m_printSettings.value(QStringLiteral("printOrientation")).toInt() == 1
                                ? PrintInfo::Orientation::Landscape
                                : PrintInfo::Orientation::Portrait);
    if (m_printSettings.contains(QStringLiteral("printScalingFactor")))
        info.setScalingFactor(m_printSettings.value(QStringLiteral("printScalingFactor")).toDouble());
    return info;
}

bool WLDocument::saveDocumentAsPDFTo()
{
    // This document class has no PDF command of its own: print, saving the job.
    return printDocumentWithSettings({{platform::PrintJobDispositionKey, platform::PrintSaveJob}}, false);
}

bool WLDocument::printDocumentWithSettings(const QVariantMap &settings, bool showPrintPanel)
{
    (void)showPrintPanel; // the print panel belongs to the windows; a saved job never shows one
    m_lastPrintError = Error();
    auto job = std::make_unique<PrintJob>();
    job->assistant.readFromPrintAccessoryController(pageLayoutAccessoryController());
    m_currentPrintJob = job.get();

    Error error;
    bool success = false;
    std::unique_ptr<platform::PrintOperation> operation = printOperationWithSettings(settings, &error);
    if (operation && s_printOperationObserver)
        s_printOperationObserver(*operation);
    if (operation && operation->printInfo().jobDisposition() == platform::PrintSaveJob) {
        // Where to: the job's URL, else the save panel.
        QString path = QUrl(operation->printInfo().dictionary().value(platform::PrintJobSavingURLKey).toString())
                           .toLocalFile();
        if (path.isEmpty()) {
            if (auto *panel = savePanelPresenter()) {
                platform::SavePanelRequest request;
                request.operation = platform::SaveOperation::SaveTo;
                request.types = {PDFType};
                request.type = PDFType;
                request.name = displayName() + QStringLiteral(".pdf");
                const QUrl base = fileURL().isEmpty() ? m_defaultDestination : fileURL();
                if (base.isLocalFile())
                    request.directory = QFileInfo(base.toLocalFile()).absolutePath();
                const platform::SavePanelAnswer answer = panel->runSavePanel(request);
                if (answer.accepted)
                    path = answer.path;
            }
        }
        if (path.isEmpty()) {
            error = Error{platform::CocoaErrorDomain, platform::UserCancelledError, {}};
        } else {
            if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
                path += QStringLiteral(".pdf");
            success = platform::writeFileAtomically(
                path,
                [&](const std::function<bool(const char *, qint64)> &sink, Error *) {
                    SinkDevice device(sink);
                    device.open(QIODevice::WriteOnly);
                    const bool written = operation->runWithPdfDevice(&device);
                    return written && !device.failed();
                },
                &error, writeFaults());
        }
    } else if (operation) {
        platform::log(QStringLiteral("printing to a printer needs the print panel"));
        error = Error{platform::CocoaErrorDomain, platform::FileWriteUnknownError, {}};
    }
    m_lastPrintError = error;
    documentDidRunModalPrintOperation(success, job.get());
    if (!success && error.code != platform::UserCancelledError && error.code)
        presentError(error);
    return success;
}

std::unique_ptr<platform::PrintOperation> WLDocument::printOperationWithSettings(const QVariantMap &settings, Error *)
{
    if (!m_currentPrintJob)
        return nullptr;
    PrintJob &job = *m_currentPrintJob;
    PrintInfo info = job.assistant.printInfoReflectedOptions(printInfo());
    for (auto it = settings.begin(); it != settings.end(); ++it)
        info.dictionary().insert(it.key(), it.value());
    info.dictionary().insert(platform::PrintHeaderAndFooterKey, job.assistant.printHeaderFooter());

    const QString text = m_dataSource ? QNTreeDataConverter::stringWithTreeOfItemsByType(
                                            exportedItems(), showNumberLabel() ? 3 : 2)
                                      : QString();
    const QString jobTitle = title().isEmpty() ? displayName() : title();
    job.view = std::make_unique<OutlinePrintView>(text, jobTitle, info);
    auto operation = std::make_unique<platform::PrintOperation>(*job.view, info);
    operation->setJobTitle(jobTitle);
    return operation;
}

void WLDocument::documentDidRunModalPrintOperation(bool, const void *contextInfo)
{
    const bool isCurrent = contextInfo == m_currentPrintJob;
    m_currentPrintJob = nullptr;
    if (!isCurrent)
        QNExceptionController::raiseWithString(QStringLiteral("print operation corruption"));
}

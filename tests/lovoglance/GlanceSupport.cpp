/*
 * Sets up a test double for the generator's callback table, fixture documents written through the
 * model, and a pixel comparison. RecordingHost fills the callback table with lambdas that turn
 * each context into a list of transparent images, with a QPainter on the newest one. flush copies
 * that list and the context's kind into the RecordingHost, and release deletes the context.
 * Because the constructor stores `this` in request.host, each callback finds its RecordingHost
 * again from the untyped host pointer. writeOutline and writeLabelledOutline build their outlines
 * through writeDocument and writeOutlineWith, which saves the model's dataRepresentation into the
 * temporary directory.
 */
#include "tests/lovoglance/GlanceSupport.h"

#include "model/QNDataSource.h"
#include "model/QNNode.h"

#include <QFile>
#include <QPainter>

#include <algorithm>

namespace {

// These casts hold only if c came from makeContext and h is the RecordingHost stored in
// request.host.
RecordingHost::Context *contextOf(void *c) { return static_cast<RecordingHost::Context *>(c); }
RecordingHost *hostOf(void *h) { return static_cast<RecordingHost *>(h); }

// A PDF context starts with no page and no painter, so nothing can be drawn until beginPage. A
// thumbnail context gets its single page at once, with the size rounded: 84.2 x 119.0 points give
// 84 x 119 pixels.
void *makeContext(void *host, double width, double height, bool pdf)
{
    ++hostOf(host)->contextsMade;
    auto *context = new RecordingHost::Context;
    context->pdf = pdf;
    context->size = QSizeF(width, height);
    if (!pdf) {
        QImage image(qRound(width), qRound(height), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        context->pages << image;
        // The painter keeps a pointer into the list's last image, so it must be ended before the
        // list is changed again; beginPage and flush reset it first for that reason.
        context->painter = std::make_unique<QPainter>(&context->pages.last());
    }
    return context;
}

} // namespace

RecordingHost::RecordingHost()
{
    functions.createPDFContext = [](void *host, double w, double h) { return makeContext(host, w, h, true); };
    functions.createThumbnailContext = [](void *host, double w, double h) { return makeContext(host, w, h, false); };
    // Ends painting on the previous page before appending a new transparent page of the context's
    // size, so each call adds exactly one image.
    functions.beginPage = [](void *, void *c) {
        Context *context = contextOf(c);
        context->painter.reset();
        QImage image(qRound(context->size.width()), qRound(context->size.height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        context->pages << image;
        context->painter = std::make_unique<QPainter>(&context->pages.last());
    };
    functions.endPage = [](void *, void *c) { contextOf(c)->painter.reset(); };
    // Answers null whenever no page is open, as on a PDF context before beginPage or after
    // endPage.
    functions.painter = [](void *, void *c) -> void * { return contextOf(c)->painter.get(); };
    // Ending the painter first completes the last page before it is copied; a later flush replaces
    // pages and kind.
    functions.flush = [](void *h, void *c) {
        Context *context = contextOf(c);
        context->painter.reset();
        hostOf(h)->flushed = true;
        hostOf(h)->pages = context->pages;
        hostOf(h)->kind = context->pdf ? QStringLiteral("pdf") : QStringLiteral("thumbnail");
    };
    // Counted so tests can compare releases with contextsMade.
    functions.release = [](void *h, void *c) {
        ++hostOf(h)->contextsReleased;
        delete contextOf(c);
    };
    request.functions = &functions;
    request.host = this;
    request.maxBytes = 0;
}

namespace {

// Items are titled "Item 1" to "Item items". With nested set, each item goes under the previous
// one, so three items make a chain three deep. With labelled set, item i gets label i % 8 (item 8
// gets 0) and items 3, 6, 9… get a note. Root keys are set after the outline is built.
QString writeDocument(const QTemporaryDir &dir, const QString &name, int items, const QVariantMap &keys, bool nested,
                      bool labelled)
{
    return writeOutlineWith(dir, name, [&](QNDataSource &dataSource) {
        QNNodeRef parent = dataSource.rootItem();
        for (int i = 1; i <= items; ++i) {
            QNNodeRef item = QNNode::create();
            item->setDataForKey(QStringLiteral("Item %1").arg(i), QStringLiteral("title"));
            parent->addChild(item);
            if (labelled) {
                dataSource.setLabelByItems(i % 8, {item});
                if (i % 3 == 0)
                    item->setDataForKey(QStringLiteral("Note of %1").arg(i), QStringLiteral("note"));
            }
            if (nested)
                parent = item;
        }
        for (auto it = keys.begin(); it != keys.end(); ++it)
            dataSource.setObjectValueForKey(it.value(), it.key());
    });
}

} // namespace

// fill runs before the file is opened. If the open fails, the answer is an empty string rather
// than a path.
QString writeOutlineWith(const QTemporaryDir &dir, const QString &name, const std::function<void(QNDataSource &)> &fill)
{
    QNDataSource dataSource;
    fill(dataSource);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(dataSource.dataRepresentation());
    return path;
}

QString writeOutline(const QTemporaryDir &dir, const QString &name, int items, const QVariantMap &keys, bool nested)
{
    return writeDocument(dir, name, items, keys, nested, false);
}

QString writeLabelledOutline(const QTemporaryDir &dir, const QString &name, int items, const QVariantMap &keys)
{
    return writeDocument(dir, name, items, keys, false, true);
}

// Pictures of different sizes count as wholly different: 10x10 against 20x5 gives 100. Converting
// both to ARGB32 lets each scanline be read as QRgb.
qint64 differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size())
        return qint64(std::max(a.width() * a.height(), b.width() * b.height()));
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // Only the largest channel difference counts: channel differences of 3, 20, 0 and 5
            // with tolerance 16 give 20, so the pixel is counted.
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
            if (d > tolerance)
                ++count;
        }
    }
    return count;
}

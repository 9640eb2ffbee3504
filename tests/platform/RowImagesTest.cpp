/*
 * Checks every registered row image: the names are exactly the twelve bases in each of the four
 * variants, and each image is a vector that fits its column and leaves ink at 1x and 2x. Drawn on
 * a recording device, an image may use only shapes that stay within its own bounds. PrintMono
 * images must use grey only, and no two images may rasterise to the same pixels. A sheet of all
 * images, on plain and highlighted rows, shows that each image's ink stays inside the rectangle it
 * was drawn at.
 */
#include "platform/graphics/Image.h"
#include "platform/graphics/RowImages.h"

#include "tests/support/RecordingPaintDevice.h"

#include <QDir>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

using platform::Image;
using lovotest::RecordingPaintDevice;

namespace {

// The names the row cells ask for; the caps sit in the 10-point cap column,
// the marks and check boxes in 14-point columns.
const struct {
    const char *name;
    // The widest an image of this name may be, in points.
    double columnWidth;
} kBaseNames[] = {
    {"itemCap", 10},
    {"branchCapOutlineStyleExpanded", 10},
    {"branchCapOutlineStyle", 10},
    {"note", 14},
    {"noteShown", 14},
    {"openInWindow", 14},
    {"branch", 14},
    {"branchExpanded", 14},
    {"checkBoxChecked", 14},
    {"checkBoxMix", 14},
    {"checkBoxAllChildren", 14},
    {"checkBox", 14},
};
// The empty variant stands for the plain base name, e.g. "note", beside "noteAlt" and the others.
const char *const kVariants[] = {"", "Alt", "Print", "PrintMono"};
// The greatest height, in points, that any image may have.
constexpr double kTallest = 12;

QString nameOf(const char *base, const char *variant)
{
    return QString::fromLatin1(base) + QString::fromLatin1(variant);
}

// Returns at the first pixel with any alpha, so an empty or fully transparent image gives false.
bool hasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(RowImages, AllFortyEightExistAsVectorsWithinTheirColumns)
{
    QSet<QString> expected;
    for (const auto &base : kBaseNames) {
        for (const char *variant : kVariants)
            expected.insert(nameOf(base.name, variant));
    }
    const QStringList names = platform::rowImageNames();
    // Compared as sets, so the order of rowImageNames does not matter.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), expected);

    for (const auto &base : kBaseNames) {
        for (const char *variant : kVariants) {
            const QString name = nameOf(base.name, variant);
            SCOPED_TRACE(name.toStdString());
            const Image image = Image::registeredImageNamed(name);
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(image.hasVectorRepresentation());
            EXPECT_LE(image.size().width(), base.columnWidth);
            EXPECT_LE(image.size().height(), kTallest);
            for (double ratio : {1.0, 2.0}) {
                const QImage pixels = image.bitmapForDevicePixelRatio(ratio);
                // The bitmap scales with the ratio: an image 10 by 12 points at ratio 2 must be 20
                // by 24 pixels.
                EXPECT_EQ(pixels.size(), (image.size() * ratio).toSize());
                EXPECT_TRUE(hasInk(pixels)) << ratio;
            }

            // On paper: shapes only, and none of them reaches outside the image.
            RecordingPaintDevice paper;
            {
                // The painter lives in its own scope so that it has finished before the recording
                // is read.
                QPainter painter(&paper);
                image.drawInRect(painter, QRectF(QPointF(0, 0), image.size()));
            }
            EXPECT_FALSE(paper.drewAnyBitmap());
            ASSERT_TRUE(paper.drewAnyShape());
            const QRectF bounds(QPointF(0, 0), image.size());
            for (const auto &op : paper.operations()) {
                // A stroke reaches half the pen width past the shape on each side, so a 1-point
                // pen widens the rect by 0.5 all round; with no pen there is no stroke.
                const double halfPen = op.pen.style() == Qt::NoPen ? 0 : op.pen.widthF() / 2;
                const QRectF inked = op.transform.mapRect(op.rect.adjusted(-halfPen, -halfPen, halfPen, halfPen));
                // The 1e-6 margin absorbs floating-point rounding from mapping through the
                // transform.
                EXPECT_TRUE(bounds.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(inked))
                    << inked.left() << " " << inked.top() << " " << inked.right() << " " << inked.bottom();
            }
        }
    }
}

TEST(RowImages, MonochromePrintImagesAreBlackAndGreyOnly)
{
    for (const auto &base : kBaseNames) {
        const QString name = nameOf(base.name, "PrintMono");
        SCOPED_TRACE(name.toStdString());
        const Image image = Image::registeredImageNamed(name);
        for (double ratio : {1.0, 2.0}) {
            // Converted to one known format so that the channels of every pixel are compared
            // alike.
            const QImage pixels = image.bitmapForDevicePixelRatio(ratio).convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < pixels.height(); ++y) {
                for (int x = 0; x < pixels.width(); ++x) {
                    const QRgb pixel = pixels.pixel(x, y);
                    // ASSERT ends the whole test at the first coloured pixel, so later images go
                    // unchecked after a failure.
                    ASSERT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel))
                        << ratio << " " << x << "," << y << " " << std::hex << pixel;
                }
            }
        }
        RecordingPaintDevice paper;
        {
            QPainter painter(&paper);
            image.drawInRect(painter, QRectF(QPointF(0, 0), image.size()));
        }
        // Besides the pixels, every colour the painter was handed must be grey too.
        for (const QColor &color : paper.colorsUsed())
            EXPECT_TRUE(color.red() == color.green() && color.green() == color.blue()) << color.name().toStdString();
    }
}

TEST(RowImages, EachNameAndVariantLooksDifferent)
{
    // A name registered twice, or a variant drawn with another's colours, shows here.
    QList<QPair<QString, QImage>> seen;
    for (const auto &base : kBaseNames) {
        for (const char *variant : kVariants) {
            const QString name = nameOf(base.name, variant);
            // Compared at ratio 2, where small differences have more pixels to show in; the 48
            // images give 1128 pairs.
            const QImage pixels = Image::registeredImageNamed(name).bitmapForDevicePixelRatio(2);
            for (const auto &[other, otherPixels] : seen)
                EXPECT_NE(pixels, otherPixels) << name.toStdString() << " looks like " << other.toStdString();
            seen.append({name, pixels});
        }
    }
}

// The part of a box, in points, whose pixels differ from the background.
static QRectF inkBounds(const QImage &image, const QRectF &box, QColor background)
{
    const double ratio = image.devicePixelRatio();
    QRect found;
    // Points become device pixels, and the right and bottom edges are exclusive: a box from 0 to
    // 24 at ratio 2 covers pixels 0 to 47.
    const QRect pixels = QRect(QPoint(int(box.left() * ratio), int(box.top() * ratio)),
                               QPoint(int(box.right() * ratio) - 1, int(box.bottom() * ratio) - 1))
                             .intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (image.pixelColor(x, y).rgb() != background.rgb())
                found |= QRect(x, y, 1, 1);
    if (found.isEmpty())
        return {};
    // Back to points: pixels at 10,12 of size 4 by 6 at ratio 2 become 5,6 of size 2 by 3.
    return QRectF(found.x() / ratio, found.y() / ratio, found.width() / ratio, found.height() / ratio);
}

TEST(RowImages, ASheetOfEveryImageOnPlainAndHighlightedRows)
{
    // All images on one sheet per pixel ratio: rows by name, columns by
    // variant, on white and on the highlighted row's colour. Each shows on
    // its background and stays inside its own rectangle (give or take the
    // pixel that smoothing touches). With LOVO_IMAGE_SHEET_DIR set, the
    // sheets are also written there to look at.
    const QString folder = qEnvironmentVariable("LOVO_IMAGE_SHEET_DIR");
    const QColor highlight = QColor::fromRgbF(0.886f, 0.939f, 1.0f);
    const int cell = 24;
    // The four variants on white, then the same four on the highlight colour: eight columns.
    const int columns = 2 * int(std::size(kVariants));
    for (double ratio : {1.0, 2.0}) {
        // The sheet is sized in device pixels: 192 by 288 at 1x and 384 by 576 at 2x.
        QImage sheet(int(columns * cell * ratio), int(std::size(kBaseNames) * cell * ratio),
                     QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(ratio);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        QList<QRectF> drawnAt;
        for (int row = 0; row < int(std::size(kBaseNames)); ++row) {
            for (int column = 0; column < columns; ++column) {
                const char *variant = kVariants[column % std::size(kVariants)];
                const QRectF box(column * cell, row * cell, cell, cell);
                if (column >= int(std::size(kVariants)))
                    painter.fillRect(box, highlight);
                const Image image = Image::registeredImageNamed(nameOf(kBaseNames[row].name, variant));
                // At offset 5,6 even the largest image, 14 by 12, ends at 19,18, inside its
                // 24-point cell.
                const QRectF at(box.topLeft() + QPointF(5, 6), image.size());
                image.drawInRect(painter, at);
                // Appended row by row, so the rect for a cell is found again at index row *
                // columns + column.
                drawnAt.append(at);
            }
        }
        // The painter must end before the sheet's pixels are read.
        painter.end();
        for (int row = 0; row < int(std::size(kBaseNames)); ++row) {
            for (int column = 0; column < columns; ++column) {
                const QString name = nameOf(kBaseNames[row].name, kVariants[column % std::size(kVariants)]);
                SCOPED_TRACE(testing::Message() << name.toStdString() << (column >= int(std::size(kVariants)) ? " highlighted" : "")
                                                << " @" << ratio << "x");
                const QRectF box(column * cell, row * cell, cell, cell);
                // The background to compare against is the one that cell was filled with.
                const QRectF ink = inkBounds(sheet, box, column >= int(std::size(kVariants)) ? highlight : Qt::white);
                ASSERT_FALSE(ink.isEmpty()) << "nothing shows";
                // One device pixel of slack for smoothing: 1 point at 1x and 0.5 point at 2x.
                const QRectF allowed = drawnAt[row * columns + column].adjusted(-1 / ratio, -1 / ratio, 1 / ratio, 1 / ratio);
                EXPECT_TRUE(allowed.contains(ink)) << "ink at " << ink.x() << "," << ink.y() << " " << ink.width()
                                                   << "x" << ink.height();
            }
        }
        // The sheets are saved only when the folder variable is set, and a failed save fails the
        // test.
        if (!folder.isEmpty())
            ASSERT_TRUE(sheet.save(QDir(folder).filePath(QStringLiteral("row-images@%1x.png").arg(ratio))));
    }
}

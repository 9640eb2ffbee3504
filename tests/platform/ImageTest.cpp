/*
 * Checks, with GoogleTest, how platform::Image stores bitmap and vector representations, picks and
 * caches bitmaps by device pixel ratio, and draws on screen and paper painters. Small helpers
 * build a two-colour vector picture, solid bitmaps and white canvases. The screen tests paint into
 * QImage canvases and read back pixels. The paper tests record painter operations through
 * RecordingPaintDevice. The last test covers the named-image registry, which is process-wide, so
 * the test removes its entry again.
 */
#include "platform/graphics/Image.h"

#include "tests/support/RecordingPaintDevice.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>

#include <gtest/gtest.h>

using platform::Image;
using lovotest::RecordingPaintDevice;

namespace {

// A 4 x 3 point picture: red left half, blue right half, drawn as a vector.
Image halvesImage(int *drawings = nullptr)
{
    // Each run of the drawing callback bumps *drawings when a counter is given, so tests can count
    // how often the vector is rendered.
    return Image::imageWithDrawing({4, 3}, [drawings](QPainter &painter) {
        if (drawings)
            ++*drawings;
        painter.fillRect(QRectF(0, 0, 2, 3), Qt::red);
        painter.fillRect(QRectF(2, 0, 2, 3), Qt::blue);
    });
}

// Width and height are in pixels; the ratio only sets devicePixelRatio, so bitmap(8, 6, red, 2.0)
// measures 4 x 3 points.
QImage bitmap(int width, int height, QColor color, double ratio = 1.0)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    image.setDevicePixelRatio(ratio);
    return image;
}

// Width and height are in points and are scaled by the ratio and truncated, so canvas(20, 10, 2.0)
// is 40 x 20 white pixels.
QImage canvas(int width, int height, double ratio = 1.0)
{
    QImage image(int(width * ratio), int(height * ratio), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

TEST(Image, SizesAndRepresentations)
{
    // Each of a default image, a zero width, a NaN width and a null bitmap is expected to give a
    // null Image.
    EXPECT_TRUE(Image().isNull());
    EXPECT_TRUE(Image(QSizeF(0, 5)).isNull());
    EXPECT_TRUE(Image(QSizeF(qQNaN(), 5)).isNull());
    EXPECT_TRUE(Image::imageWithBitmap(QImage()).isNull());

    const Image doubled = Image::imageWithBitmap(bitmap(8, 6, Qt::red, 2.0));
    EXPECT_EQ(doubled.size(), QSizeF(4, 3)); // points, not pixels
    EXPECT_FALSE(doubled.hasVectorRepresentation());

    // Adding to a copy leaves the original as it was.
    Image both = doubled;
    both.addRepresentation(Image::Representation::withDrawing([](QPainter &) {}));
    both.addRepresentation(Image::Representation::withDrawing({})); // an empty drawing is no representation
    both.addRepresentation(Image::Representation::withBitmap(QImage()));
    // Only the 8 x 6 bitmap and the non-empty drawing count, so the vector sits at index 1 and
    // firstVectorRepresentation points into the list itself.
    EXPECT_EQ(both.representations().size(), 2);
    EXPECT_EQ(doubled.representations().size(), 1);
    EXPECT_TRUE(both.hasVectorRepresentation());
    EXPECT_EQ(both.firstVectorRepresentation(), &both.representations()[1]);

    // A default (null) Image is expected to ignore added representations.
    Image none;
    none.addRepresentation(Image::Representation::withBitmap(bitmap(1, 1, Qt::red)));
    EXPECT_TRUE(none.representations().isEmpty());
}

TEST(Image, VectorIsRenderedOncePerPixelRatioAndSharedByCopies)
{
    int drawings = 0;
    const Image image = halvesImage(&drawings);
    const QImage once = image.bitmapForDevicePixelRatio(1);
    const QImage twice = image.bitmapForDevicePixelRatio(2);
    EXPECT_EQ(once.size(), QSize(4, 3));
    EXPECT_EQ(twice.size(), QSize(8, 6));
    EXPECT_DOUBLE_EQ(twice.devicePixelRatio(), 2);
    EXPECT_EQ(once.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(twice.pixelColor(5, 4), QColor(Qt::blue));
    // Two distinct ratios mean two renders of the drawing callback.
    EXPECT_EQ(drawings, 2);

    const Image copy = image;
    // An equal cacheKey means the same QImage data came back, so copies share the rendered bitmaps
    // and nothing is drawn again.
    EXPECT_EQ(copy.bitmapForDevicePixelRatio(2).cacheKey(), twice.cacheKey());
    EXPECT_EQ(image.bitmapForDevicePixelRatio(1).cacheKey(), once.cacheKey());
    // Nonsense ratios count as 1.
    EXPECT_EQ(image.bitmapForDevicePixelRatio(qQNaN()).cacheKey(), once.cacheKey());
    EXPECT_EQ(image.bitmapForDevicePixelRatio(-3).cacheKey(), once.cacheKey());
    EXPECT_EQ(drawings, 2);

    // A copy that gains a representation renders afresh; the original keeps its bitmaps.
    Image changed = image;
    changed.addRepresentation(Image::Representation::withBitmap(bitmap(4, 3, Qt::green)));
    changed.bitmapForDevicePixelRatio(1);
    // The third render shows the changed copy dropped its shared cache.
    EXPECT_EQ(drawings, 3);
    EXPECT_EQ(image.bitmapForDevicePixelRatio(1).cacheKey(), once.cacheKey());
}

TEST(Image, BitmapsAreChosenByTheirRatio)
{
    Image image = Image::imageWithBitmap(bitmap(4, 3, Qt::red));
    image.addRepresentation(Image::Representation::withBitmap(bitmap(8, 6, Qt::blue, 2.0)));
    const struct {
        double ratio;
        QColor expected;
    } cases[] = {{1, Qt::red}, {2, Qt::blue}, {1.5, Qt::blue}, {3, Qt::blue}, {0.5, Qt::red}};
    for (const auto &c : cases)
        EXPECT_EQ(image.bitmapForDevicePixelRatio(c.ratio).pixelColor(0, 0), c.expected) << c.ratio;
}

TEST(Image, ScreenDrawsTheKeptBitmapOnThePixelGrid)
{
    const Image image = halvesImage();
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage target = canvas(20, 10, ratio);
        {
            QPainter painter(&target);
            painter.translate(0.25, 0);
            // A fractional position lands on whole device pixels, unblurred.
            image.drawInRect(painter, QRectF(3.3, 2, 4, 3));
        }
        // At ratio 2, (3.3 + 0.25) * 2 = 7.1 rounds to 7 and y0 is 4. At ratio 1, 3.55 rounds to
        // 4.
        const int x0 = int(std::round((3.3 + 0.25) * ratio));
        const int y0 = int(2 * ratio);
        for (int y = 0; y < target.height(); ++y) {
            for (int x = 0; x < target.width(); ++x) {
                QColor expected = Qt::white;
                // The image covers 4 x 3 points, which is 8 x 6 pixels at ratio 2, with red in its
                // left half. Every pixel outside it must stay white.
                if (x >= x0 && x < x0 + 4 * ratio && y >= y0 && y < y0 + 3 * ratio)
                    expected = x < x0 + 2 * ratio ? QColor(Qt::red) : QColor(Qt::blue);
                // ASSERT stops at the first wrong pixel instead of reporting hundreds.
                ASSERT_EQ(target.pixelColor(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(Image, FractionScalesTheOpacity)
{
    const Image image = Image::imageWithBitmap(bitmap(2, 2, Qt::black));
    QImage target = canvas(4, 4);
    QPainter painter(&target);
    image.drawInRect(painter, QRectF(0, 0, 2, 2), 0.5);
    image.drawInRect(painter, QRectF(2, 2, 2, 2), 0.0);
    image.drawInRect(painter, QRectF(2, 0, 2, 2), 7); // clamped to 1
    // The painter's opacity must come back unchanged after drawing with a fraction.
    EXPECT_EQ(painter.opacity(), 1.0);
    painter.end();
    // Black drawn at half opacity over white gives about 255 * 0.5 = 127.5 in each channel.
    EXPECT_NEAR(target.pixelColor(0, 0).red(), 128, 2);
    EXPECT_EQ(target.pixelColor(3, 3), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(3, 0), QColor(Qt::black));
}

TEST(Image, ScaledScreenDrawingUsesTheVector)
{
    // Drawn 4 times larger: the vector stays sharp where a 1x bitmap would blur.
    const Image image = halvesImage();
    QImage target = canvas(16, 12);
    {
        QPainter painter(&target);
        painter.scale(4, 4);
        image.drawInRect(painter, QRectF(0, 0, 4, 3));
    }
    EXPECT_EQ(target.pixelColor(7, 5), QColor(Qt::red));
    // Scaled by 4, the red/blue edge at x = 2 points falls between pixels 7 and 8. A smoothed 1x
    // bitmap would blend those two pixels.
    EXPECT_EQ(target.pixelColor(8, 5), QColor(Qt::blue));
}

TEST(Image, PaperDevicesAreToldApart)
{
    // The painter opens on the device, is queried, and ends when the lambda returns.
    const auto onPaper = [](QPaintDevice *device) {
        QPainter painter(device);
        return Image::paintsOnPaper(painter);
    };
    QImage screen = canvas(4, 4);
    EXPECT_FALSE(onPaper(&screen));
    QPicture picture;
    EXPECT_TRUE(onPaper(&picture));
    RecordingPaintDevice recording;
    EXPECT_TRUE(onPaper(&recording));
    QBuffer buffer;
    // QPdfWriter needs a writable device. The buffer keeps the PDF in memory.
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    EXPECT_TRUE(onPaper(&pdf));
}

TEST(Image, PaperDrawsTheVectorAndBitmapsOnlyWithoutOne)
{
    Image both = Image::imageWithBitmap(bitmap(4, 3, Qt::green));
    both.addRepresentation(Image::Representation::withDrawing([](QPainter &painter) {
        painter.fillRect(QRectF(0, 0, 4, 3), Qt::red);
    }));
    const Image bitmapOnly = Image::imageWithBitmap(bitmap(4, 3, Qt::green));
    const struct {
        const char *name;
        Image image;
        // viaVectorCall picks drawVectorInRect over drawInRect. expectBitmap says whether the
        // recording should hold a bitmap instead of shapes.
        bool viaVectorCall;
        bool expectBitmap;
    } cases[] = {
        {"vector by device", halvesImage(), false, false},
        {"both by device", both, false, false},
        {"both, vector asked", both, true, false},
        {"bitmap only", bitmapOnly, false, true},
        {"bitmap only, vector asked", bitmapOnly, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPaintDevice paper;
        {
            QPainter painter(&paper);
            painter.translate(10, 20);
            if (c.viaVectorCall)
                c.image.drawVectorInRect(painter, QRectF(5, 6, 4, 3));
            else
                c.image.drawInRect(painter, QRectF(5, 6, 4, 3));
        }
        ASSERT_FALSE(paper.operations().isEmpty());
        EXPECT_EQ(paper.drewAnyBitmap(), c.expectBitmap);
        // Each case expects exactly one kind of operation: shapes or bitmaps, never both.
        EXPECT_EQ(paper.drewAnyShape(), !c.expectBitmap);
        for (const auto &op : paper.operations()) {
            const QRectF onPage = op.transform.mapRect(op.rect);
            // translate(10, 20) plus the rect's (5, 6) puts every operation inside (15, 26, 4, 3).
            // The 1e-9 margin absorbs floating-point error from the transform.
            EXPECT_TRUE(QRectF(15, 26, 4, 3).adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(onPage)) << onPage.x();
        }
    }
}

TEST(Image, NamedImagesAreMadeOnceAndReplaceable)
{
    int made = 0;
    // The factory counts its calls, so the test can check that lookups reuse one made image.
    Image::registerImageNamed(QStringLiteral("imageTestMark"), [&made] {
        ++made;
        return halvesImage();
    });
    const Image first = Image::registeredImageNamed(QStringLiteral("imageTestMark"));
    const Image again = Image::registeredImageNamed(QStringLiteral("imageTestMark"));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first.size(), QSizeF(4, 3));
    // Both lookups share one rendered bitmap, as copies of one Image.
    EXPECT_EQ(first.bitmapForDevicePixelRatio(1).cacheKey(), again.bitmapForDevicePixelRatio(1).cacheKey());

    // Registering the same name again replaces the factory, so the next lookup gives the 2 x 2
    // image.
    Image::registerImageNamed(QStringLiteral("imageTestMark"), [] { return Image::imageWithBitmap(bitmap(2, 2, Qt::red)); });
    EXPECT_EQ(Image::registeredImageNamed(QStringLiteral("imageTestMark")).size(), QSizeF(2, 2));
    Image::unregisterImageNamed(QStringLiteral("imageTestMark"));
    // After unregistering, the name yields a null Image, as does an empty name.
    EXPECT_TRUE(Image::registeredImageNamed(QStringLiteral("imageTestMark")).isNull());
    EXPECT_TRUE(Image::registeredImageNamed(QString()).isNull());
}

/*
 * Checks the drawing helpers: the alpha mask used for drag images, lookup of named images, the
 * cross and rounded-rectangle paths, clearing the shadow of the current graphics context, and the
 * shared header gradient. For the mask, each pixel is compared with an alpha value worked out
 * independently from the mask size. `fade` gives the falloff across a 128-point border band, and
 * `expectedAlpha` measures how far a pixel centre lies outside the opaque middle. Image lookup
 * tests write small PNGs into temporary folders and restore the default search path through a
 * guard.
 */
#include "model/NSBezierPathPrivateCategories.h"
#include "model/NSGradientPrivateCategories.h"
#include "model/NSImagePrivateCategories.h"
#include "model/NSShadowPrivateCategories.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Img = NSImagePrivateCategories;
namespace Path = NSBezierPathPrivateCategories;
using platform::Color;
using platform::GraphicsContext;
using platform::Shadow;

namespace {

// Reads only the alpha of the pixel, ignoring its colour.
int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// The fade across a band: opaque at 0, 0.05 at 0.9, clear from 1 on.
double fade(double t)
{
    // Worked values: t = 0.5 gives 1 - 0.95 × 0.5 / 0.9 ≈ 0.472, about 120 of 255. t = 0.95 gives
    // 0.05 × 0.05 / 0.1 = 0.025.
    if (t <= 0)
        return 1.0;
    if (t <= 0.9)
        return 1.0 - 0.95 * t / 0.9;
    if (t <= 1.0)
        return 0.05 * (1.0 - t) / 0.1;
    return 0.0;
}

// What a pixel of a W x H mask should hold, worked out on screen: how far
// its centre lies into the faded border, measured from the opaque part.
double expectedAlpha(int W, int H, bool wide, bool tall, int px, int py)
{
    // Pixel centres sit at +0.5. For example, row 64 has centre 64.5, which lies 63.5 out from the
    // opaque edge at 128. That gives t ≈ 0.496 and an alpha of about 121, the value the band test
    // checks.
    const double cx = px + 0.5;
    const double cy = py + 0.5;
    double outX = 0; // distance beyond the opaque part, across
    double outY = 0; // and down
    if (wide)
        outX = cx < 128 ? 128 - cx : (cx > W - 128 ? cx - (W - 128) : 0);
    if (tall)
        outY = cy < 128 ? 128 - cy : (cy > H - 128 ? cy - (H - 128) : 0);
    // In a corner, both distances count and the fade is radial, using the straight-line distance.
    // Along a side only one distance is non-zero, so taking the larger one gives it.
    if (outX > 0 && outY > 0)
        return fade(std::hypot(outX, outY) / 128);
    return fade(std::max(outX, outY) / 128);
}

// `wide` and `tall` say which pair of sides fades. `opaque` is the rectangle where every pixel
// must be exactly 255.
struct MaskCase {
    QSizeF size;
    QSizeF threshold;
    bool wide;
    bool tall;
    QRect opaque; // as seen on screen
};

} // namespace

TEST(DrawingExtensions, MaskLimitSize)
{
    EXPECT_EQ(Img::dragImageAlphaMaskLimitSize(), QSizeF(257, 257));
}

TEST(DrawingExtensions, MaskFadesOnlyTheSidesLongerThanTheirThreshold)
{
    // For the {257, 100} case the threshold counts as 256. The width 257 exceeds it, the height
    // does not, and the opaque middle runs from 128 to W - 128 = 129: one pixel wide.
    const std::vector<MaskCase> cases = {
        // Only the top and bottom bands fade; no corners.
        {{200, 600}, {257, 257}, false, true, QRect(0, 128, 200, 344)},
        // Bands on every side, faded corners, an opaque centre.
        {{600, 600}, {257, 257}, true, true, QRect(128, 128, 344, 344)},
        // A threshold below 256 counts as 256: side bands only, a middle one pixel wide.
        {{257, 100}, {100, 100}, true, false, QRect(128, 0, 1, 100)},
        {{600, 300}, {257, 257}, true, true, QRect(128, 128, 344, 44)},
        // Within the thresholds (at them included) the whole mask is opaque.
        {{257, 257}, {257, 257}, false, false, QRect(0, 0, 257, 257)},
        {{256, 40}, {0, 0}, false, false, QRect(0, 0, 256, 40)},
        {{900, 300}, {1000, 1000}, false, false, QRect(0, 0, 900, 300)},
    };
    for (const MaskCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.size.width()).arg(c.size.height()).toStdString());
        // Every pixel is checked, both inside and outside the opaque rectangle.
        const QImage mask = Img::dragImageAlphaMaskWithSizeWithThreshold(c.size, c.threshold);
        ASSERT_EQ(mask.size(), c.size.toSize());
        const QRect whole(QPoint(0, 0), mask.size());
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                const int alpha = alphaAt(mask, x, y);
                if (c.opaque.contains(x, y)) {
                    ASSERT_EQ(alpha, 255) << x << "," << y;
                    continue;
                }
                ASSERT_TRUE(whole.contains(x, y));
                const double expected = 255 * expectedAlpha(mask.width(), mask.height(), c.wide, c.tall, x, y);
                // A tolerance of 3 out of 255 leaves room for rounding in how the mask is drawn.
                ASSERT_LE(std::abs(alpha - expected), 3.0) << x << "," << y;
            }
        }
    }
}

TEST(DrawingExtensions, MaskBandAndCornerValues)
{
    // Only the top and bottom of this mask fade, so every column must show the same band values.
    const QImage tall = Img::dragImageAlphaMaskWithSizeWithThreshold({200, 600}, {257, 257});
    ASSERT_FALSE(tall.isNull());
    for (int x : {0, 100, 199}) {
        SCOPED_TRACE(x);
        EXPECT_LE(alphaAt(tall, x, 0), 2);       // outer edge of the top band
        EXPECT_GE(alphaAt(tall, x, 127), 250);   // inner edge
        EXPECT_NEAR(alphaAt(tall, x, 64), 121, 4);
        EXPECT_NEAR(alphaAt(tall, x, 12), 12, 3); // nine tenths out: about 0.05
        EXPECT_GE(alphaAt(tall, x, 472), 250);
        EXPECT_LE(alphaAt(tall, x, 599), 2);
        EXPECT_EQ(alphaAt(tall, x, 300), 255);
    }
    // The fade only ever decreases outwards.
    for (int y = 127; y > 0; --y)
        ASSERT_LE(alphaAt(tall, 50, y - 1), alphaAt(tall, 50, y)) << y;

    // This mask fades on all four sides, so it has four radial corners.
    const QImage square = Img::dragImageAlphaMaskWithSizeWithThreshold({600, 600}, {257, 257});
    ASSERT_FALSE(square.isNull());
    // Each corner: clear at the outer corner, opaque next to the centre, radial in between.
    const struct {
        QPoint outer, inner, diagonal;
    } corners[] = {
        {{0, 0}, {127, 127}, {82, 82}},
        {{599, 0}, {472, 127}, {517, 82}},
        {{0, 599}, {127, 472}, {82, 517}},
        {{599, 599}, {472, 472}, {517, 517}},
    };
    for (const auto &corner : corners) {
        SCOPED_TRACE(corner.outer.x() * 1000 + corner.outer.y());
        EXPECT_EQ(alphaAt(square, corner.outer.x(), corner.outer.y()), 0);
        EXPECT_GE(alphaAt(square, corner.inner.x(), corner.inner.y()), 250);
        // 45.25 points out along both axes: 64 points from the corner's centre.
        EXPECT_NEAR(alphaAt(square, corner.diagonal.x(), corner.diagonal.y()), 121, 5);
    }
    EXPECT_EQ(alphaAt(square, 300, 300), 255);
    EXPECT_EQ(alphaAt(square, 128, 300), 255);
    EXPECT_GE(alphaAt(square, 127, 300), 250);
    EXPECT_LE(alphaAt(square, 0, 300), 2);
}

TEST(DrawingExtensions, MaskOfUnusableSizeIsNull)
{
    // Zero, negative, NaN and infinite sides all give a null image, and so does a side of 1e9.
    for (const QSizeF size : {QSizeF(0, 100), QSizeF(100, 0), QSizeF(-5, 100), QSizeF(qQNaN(), 10),
                              QSizeF(qInf(), 10), QSizeF(10, 1e9)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        EXPECT_TRUE(Img::dragImageAlphaMaskWithSizeWithThreshold(size, {257, 257}).isNull());
    }
    // A fractional size covers its last partial pixel.
    const QImage mask = Img::dragImageAlphaMaskWithSizeWithThreshold({10.2, 3.5}, {257, 257});
    // Each side is rounded up: 10.2 × 3.5 becomes 11 × 4, and the last partial pixel is fully
    // opaque.
    EXPECT_EQ(mask.size(), QSize(11, 4));
    EXPECT_EQ(alphaAt(mask, 10, 3), 255);
}

namespace {

// Restores the default search paths even when an ASSERT leaves the test early.
struct SearchPathsGuard {
    ~SearchPathsGuard() { Img::resetImageSearchPaths(); }
};

// Writes a 4 × 3 PNG in one colour. The ASSERT inside this void helper leaves only the helper, not
// the calling test.
void writeImage(const QString &path, QImage::Format format, QColor color)
{
    QImage image(4, 3, format);
    image.fill(color);
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

} // namespace

// The single bitmap of an image read from a file.
QImage bitmapOf(const platform::Image &image)
{
    // An image with no representations gives a null QImage, which the callers then check.
    if (image.isNull() || image.representations().isEmpty())
        return {};
    return image.representations().first().bitmap;
}

TEST(DrawingExtensions, NamedImagesAreFoundInTheSearchFoldersWithAlpha)
{
    SearchPathsGuard guard;
    // The default search path is the Qt resource folder ":/images".
    EXPECT_EQ(Img::imageSearchPaths(), QStringList{QStringLiteral(":/images")});
    EXPECT_TRUE(Img::UIImageNamed(QStringLiteral("noSuchImageAnywhere")).isNull());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("first")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("second")));
    const QString first = root.filePath(QStringLiteral("first"));
    const QString second = root.filePath(QStringLiteral("second"));
    writeImage(first + QStringLiteral("/opaque.png"), QImage::Format_RGB32, Qt::red);
    writeImage(first + QStringLiteral("/both.png"), QImage::Format_RGB32, Qt::green);
    writeImage(second + QStringLiteral("/both.png"), QImage::Format_RGB32, Qt::blue);
    writeImage(second + QStringLiteral("/seeThrough.png"), QImage::Format_ARGB32, QColor(0, 0, 255, 0));
    writeImage(root.filePath(QStringLiteral("outside.png")), QImage::Format_RGB32, Qt::red);
    Img::setImageSearchPaths({first, second});

    const platform::Image opaqueImage = Img::UIImageNamed(QStringLiteral("opaque"));
    EXPECT_EQ(opaqueImage.size(), QSizeF(4, 3));
    ASSERT_EQ(opaqueImage.representations().size(), 1);
    EXPECT_FALSE(opaqueImage.hasVectorRepresentation());
    const QImage opaque = bitmapOf(opaqueImage);
    ASSERT_FALSE(opaque.isNull());
    // The file was written without alpha, yet it comes back with an alpha channel.
    EXPECT_TRUE(opaque.hasAlphaChannel());
    EXPECT_EQ(opaque.size(), QSize(4, 3));
    EXPECT_EQ(opaque.pixelColor(1, 1), QColor(Qt::red));
    // The first folder that has the image wins; the extension may be given.
    EXPECT_EQ(bitmapOf(Img::UIImageNamed(QStringLiteral("both"))).pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(bitmapOf(Img::UIImageNamed(QStringLiteral("opaque.png"))).pixelColor(0, 0), QColor(Qt::red));
    const QImage clear = bitmapOf(Img::UIImageNamed(QStringLiteral("seeThrough")));
    ASSERT_FALSE(clear.isNull());
    EXPECT_EQ(clear.pixelColor(0, 0).alpha(), 0);

    // Missing names and names that would lead out of the folders answer nothing.
    for (const char *name : {"missing", "", "../outside", "..", ".hidden", "first/../outside", "sub\\x"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Img::UIImageNamed(QString::fromUtf8(name)).isNull());
    }
    // With an empty path list, file-based names find nothing.
    Img::setImageSearchPaths({});
    EXPECT_TRUE(Img::UIImageNamed(QStringLiteral("opaque")).isNull());
    Img::resetImageSearchPaths();
    EXPECT_EQ(Img::imageSearchPaths(), QStringList{QStringLiteral(":/images")});
}

TEST(DrawingExtensions, NamedImagesRegisteredInCodeComeBeforeFilesAndDoubleSizeFilesJoin)
{
    SearchPathsGuard guard;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeImage(dir.filePath(QStringLiteral("shared.png")), QImage::Format_RGB32, Qt::red);
    writeImage(dir.filePath(QStringLiteral("sharp.png")), QImage::Format_RGB32, Qt::red);
    {
        QImage large(8, 6, QImage::Format_RGB32);
        large.fill(Qt::blue);
        ASSERT_TRUE(large.save(dir.filePath(QStringLiteral("sharp@2x.png")), "PNG"));
    }
    Img::setImageSearchPaths({dir.path()});

    // An image registered in code is served ahead of a file with the same name. Once it is
    // unregistered, the file's red bitmap is served again.
    platform::Image::registerImageNamed(QStringLiteral("shared"), [] {
        return platform::Image::imageWithDrawing({5, 5}, [](QPainter &painter) { painter.fillRect(0, 0, 5, 5, Qt::green); });
    });
    const platform::Image registered = Img::UIImageNamed(QStringLiteral("shared"));
    EXPECT_EQ(registered.size(), QSizeF(5, 5));
    EXPECT_TRUE(registered.hasVectorRepresentation());
    EXPECT_EQ(registered.bitmapForDevicePixelRatio(1).pixelColor(2, 2), QColor(Qt::green));
    platform::Image::unregisterImageNamed(QStringLiteral("shared"));
    EXPECT_EQ(bitmapOf(Img::UIImageNamed(QStringLiteral("shared"))).pixelColor(0, 0), QColor(Qt::red));

    // The double-size file is a second bitmap of the same size in points.
    const platform::Image sharp = Img::UIImageNamed(QStringLiteral("sharp"));
    // The "@2x" file joins as a second bitmap. The size in points stays 4 × 3 while that bitmap is
    // 8 × 6 pixels, and it is picked at a device pixel ratio of 2.
    EXPECT_EQ(sharp.size(), QSizeF(4, 3));
    ASSERT_EQ(sharp.representations().size(), 2);
    EXPECT_EQ(sharp.bitmapForDevicePixelRatio(1).pixelColor(0, 0), QColor(Qt::red));
    const QImage twice = sharp.bitmapForDevicePixelRatio(2);
    EXPECT_EQ(twice.size(), QSize(8, 6));
    EXPECT_TRUE(twice.hasAlphaChannel());
    EXPECT_EQ(twice.pixelColor(0, 0), QColor(Qt::blue));

    // The row images are registered in code, whatever the folders hold.
    Img::setImageSearchPaths({});
    // These names must still resolve after the search paths are emptied, and each comes back with
    // a vector representation.
    for (const char *name : {"itemCap", "checkBoxAlt", "notePrint", "branchExpandedPrintMono"}) {
        SCOPED_TRACE(name);
        const platform::Image row = Img::UIImageNamed(QString::fromLatin1(name));
        EXPECT_FALSE(row.isNull());
        EXPECT_TRUE(row.hasVectorRepresentation());
    }
}

TEST(DrawingExtensions, CrossPassesThroughItsTwelvePoints)
{
    const struct {
        QRectF rect;
        double width;
        std::vector<QPointF> points; // relative to the rectangle's origin
    } cases[] = {
        {QRectF(3, 5, 10, 10), 1.4142135623730951,
         {{0, 1}, {1, 0}, {5, 4}, {9, 0}, {10, 1}, {6, 5}, {10, 9}, {9, 10}, {5, 6}, {1, 10}, {0, 9}, {4, 5}}},
        {QRectF(-2, 0.5, 20, 10), 2 * 1.4142135623730951,
         {{0, 2}, {2, 0}, {10, 3}, {18, 0}, {20, 2}, {12, 5}, {20, 8}, {18, 10}, {10, 7}, {2, 10}, {0, 8}, {8, 5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rect.width());
        QPainterPath prior;
        prior.addRect(100, 100, 1, 1);
        // The cross is appended, so the rectangle already in the path must come through unchanged.
        QPainterPath path = prior; // what the path held before stays
        const int before = prior.elementCount();
        Path::appendBezierPathWithCrossInRectWidth(path, c.rect, c.width);
        ASSERT_EQ(path.elementCount(), before + 13); // twelve corners and the closing line
        for (int i = 0; i < before; ++i)
            EXPECT_EQ(QPointF(path.elementAt(i)), QPointF(prior.elementAt(i))) << i;
        for (int i = 0; i < 12; ++i) {
            const QPainterPath::Element e = path.elementAt(before + i);
            EXPECT_EQ(e.type, i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement) << i;
            // A tolerance of 1e-12 allows for the rounding in √2 but still requires each corner to
            // be exact.
            EXPECT_NEAR(e.x, c.rect.x() + c.points[i].x(), 1e-12) << i;
            EXPECT_NEAR(e.y, c.rect.y() + c.points[i].y(), 1e-12) << i;
        }
        const QPainterPath::Element closing = path.elementAt(before + 12);
        EXPECT_EQ(closing.type, QPainterPath::LineToElement);
        EXPECT_EQ(QPointF(closing), QPointF(path.elementAt(before)));
        // An X: the middle and the arms' ends are inside, the notches between them are not.
        const QRectF r = c.rect;
        // The first point's y is the offset that the width gives: 1 in the first case and 2 in the
        // second.
        const double d = c.points[0].y();
        EXPECT_TRUE(path.contains(r.center()));
        EXPECT_TRUE(path.contains(r.topLeft() + QPointF(d, d)));
        EXPECT_TRUE(path.contains(r.bottomRight() - QPointF(d, d)));
        EXPECT_FALSE(path.contains(r.topLeft() + QPointF(d / 4, d / 4))); // the arm's end is cut square
        EXPECT_FALSE(path.contains(QPointF(r.center().x(), r.top() + 0.5)));
        EXPECT_FALSE(path.contains(QPointF(r.left() + 0.5, r.center().y())));
    }
}

TEST(DrawingExtensions, RoundRectElements)
{
    using E = QPainterPath::ElementType;
    // Radius 8 on the rectangle (10,20,100,50). The path starts 8 in from the top-left corner,
    // runs down the left side, along the bottom, up the right side and back along the top. Each
    // corner is one cubic whose control points lie 4 units, half the radius, from the corner
    // point.
    const QPainterPath path = Path::roundRectWithRectRadius(QRectF(10, 20, 100, 50), 8);
    const struct {
        E type;
        QPointF point;
    } expected[] = {
        {E::MoveToElement, {18, 20}},
        {E::CurveToElement, {14, 20}}, {E::CurveToDataElement, {10, 24}}, {E::CurveToDataElement, {10, 28}},
        {E::LineToElement, {10, 62}},
        {E::CurveToElement, {10, 66}}, {E::CurveToDataElement, {14, 70}}, {E::CurveToDataElement, {18, 70}},
        {E::LineToElement, {102, 70}},
        {E::CurveToElement, {106, 70}}, {E::CurveToDataElement, {110, 66}}, {E::CurveToDataElement, {110, 62}},
        {E::LineToElement, {110, 28}},
        {E::CurveToElement, {110, 24}}, {E::CurveToDataElement, {106, 20}}, {E::CurveToDataElement, {102, 20}},
        {E::LineToElement, {18, 20}}, // closed
    };
    ASSERT_EQ(path.elementCount(), int(std::size(expected)));
    for (int i = 0; i < path.elementCount(); ++i) {
        EXPECT_EQ(path.elementAt(i).type, expected[i].type) << i;
        EXPECT_EQ(QPointF(path.elementAt(i)), expected[i].point) << i;
    }
    // The curves stay inside the rectangle, so the bounding box is the rectangle exactly.
    EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 100, 50));
    EXPECT_TRUE(path.contains(QPointF(12, 45)));
    EXPECT_FALSE(path.contains(QPointF(10.5, 20.5))); // the corner is cut off
}

TEST(DrawingExtensions, ResetShadowClearsTheCurrentContextsShadow)
{
    // With no graphics context current, the reset has nothing to clear and must not fail.
    NSShadowPrivateCategories::resetShadow(); // no drawing going on: nothing to do

    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    Shadow cast;
    cast.shadowOffset = {0, -1};
    cast.shadowBlurRadius = 1;
    cast.shadowColor = Color::colorWithCalibratedWhite(1.0, 0.7);
    {
        GraphicsContext outer(painter);
        cast.set();
        {
            // The inner context becomes the current one, so the reset below clears its shadow: the
            // colour becomes clear and no shadow is cast.
            GraphicsContext inner(painter);
            cast.set();
            ASSERT_TRUE(inner.shadow().castsShadow());
            NSShadowPrivateCategories::resetShadow();
            EXPECT_FALSE(inner.shadow().castsShadow());
            EXPECT_EQ(inner.shadow().shadowColor, Color::clearColor());
            // Only the current context is touched.
            EXPECT_EQ(outer.shadow(), cast);
        }
        // When the inner context goes out of scope, the outer one becomes current again.
        EXPECT_EQ(GraphicsContext::currentContext(), &outer);
        outer.saveGraphicsState();
        NSShadowPrivateCetegories::resetShadow();
        EXPECT_FALSE(outer.shadow().castsShadow());
        outer.restoreGraphicsState();
        EXPECT_EQ(outer.shadow(), cast);
    }
    // Once the outer context is gone, no context is current.
    EXPECT_EQ(GraphicsContext::currentContext(), nullptr);
}

TEST(DrawingExtensions, HeaderGradientIsBuiltOnce)
{
    const platform::Gradient &gradient = NSGradientPrivateCategories::headerGradient();
    // Both calls return the same object, so the gradient is built once and shared.
    EXPECT_EQ(&gradient, &NSGradientPrivateCategories::headerGradient());
    // Three grey stops: light at 0.25 and 0.9, darker at 0.5, all fully opaque.
    const QList<platform::Gradient::Stop> expected = {
        {Color::colorWithCalibratedWhite(0.98, 1.0), 0.25},
        {Color::colorWithCalibratedWhite(0.87, 1.0), 0.5},
        {Color::colorWithCalibratedWhite(0.98, 1.0), 0.9},
    };
    EXPECT_EQ(gradient.stops(), expected);
}

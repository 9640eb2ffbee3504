/*
 * Tests the tree-cell label caps and the image cell drawing. The cap factories map types 1 to 3 to
 * leaf, collapsed and expanded shapes. The tests cover their blended fill and stroke colours,
 * where drawInRect places the path, copying, the 14 x 14 label images, and how
 * NSImageQNTreeCellUIDrawing places an image and picks its screen or print representation. Caps
 * draw through the current GraphicsContext rather than a painter they are handed. recordOnPaper
 * therefore makes a context over a RecordingPaintDevice and returns the recorded operations, while
 * the pixel tests paint into QImages and read colours back.
 */
#include "outlineview/QNTreeCellUIDrawing.h"
#include "outlineview/WLTreeCellUI.h"
#include "platform/graphics/GraphicsContext.h"

#include "tests/support/RecordingPaintDevice.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>
#include <vector>

using lovotest::RecordingPaintDevice;
using platform::Color;
using platform::GraphicsContext;
using platform::Image;

namespace {

// Weight used throughout the colour expectations: each component is expected to be label * (1 -
// kFraction) + target * kFraction. For calibrated red the fill's green becomes 0 * 0.5275 + 1 *
// 0.4725 = 0.4725.
constexpr double kFraction = 0.4724999964237213; // 0.4725 as a float

// Returns at the first pixel with any alpha, so it detects anything drawn on a transparent image;
// an empty image has no pixels and gives false.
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

// Keeps every element in order, move-to and closing line-to included, so a closed triangle yields
// four points with its first corner repeated at the end.
std::vector<QPointF> pointsOf(const QPainterPath &path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.push_back(path.elementAt(i));
    return points;
}

// Records what drawing with the current graphics context leaves on paper.
template<class Draw>
QList<RecordingPaintDevice::Operation> recordOnPaper(Draw draw)
{
    // The painter and context live in their own scope so that painting has ended and the context
    // is no longer current before the operations are read.
    RecordingPaintDevice paper;
    {
        QPainter painter(&paper);
        // While this object lives, the caps' draw calls find it as the current context; after the
        // scope closes, currentContext() is null again.
        GraphicsContext context(painter);
        draw();
    }
    return paper.operations();
}

} // namespace

// Checks both factories per type: class, bounding box and, for triangles, the exact corner order;
// then that every other type gives nothing.
TEST(WLTreeCellUI, FactoryMakesOneShapePerTypeAndNothingForOthers)
{
    const struct {
        std::int64_t type;
        const std::type_info &shape;
        QRectF bounds;
        std::vector<QPointF> corners; // polygons only
    } cases[] = {
        {1, typeid(WLTreeCellUILabelCapLeaf), QRectF(1, 0.5, 5, 5), {}},
        {2, typeid(WLTreeCellUILabelCapCollapsed), QRectF(1, 0, 6, 7), {{1, 0}, {1, 7}, {7, 3.5}, {1, 0}}},
        {3, typeid(WLTreeCellUILabelCapExpanded), QRectF(0, 1, 7, 6), {{0, 1}, {3.5, 7}, {7, 1}, {0, 1}}},
    };
    const Color red = Color::colorWithCalibratedRed(1, 0, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const auto coloured = WLTreeCellUI::labelCapWithColorType(red, c.type);
        const auto mono = WLTreeCellUI::monoLabelCapWithType(c.type);
        // The coloured and the mono cap of one type must share class and geometry and differ only
        // in colour.
        for (const auto &cap : {coloured, mono}) {
            ASSERT_TRUE(cap);
            EXPECT_EQ(typeid(*cap), c.shape);
            EXPECT_EQ(cap->path().boundingRect(), c.bounds);
            if (!c.corners.empty()) {
                EXPECT_EQ(pointsOf(cap->path()), c.corners);
            }
        }
        // A second call with the same arguments must not return the object from the first call.
        EXPECT_NE(WLTreeCellUI::labelCapWithColorType(red, c.type), coloured); // a new one every time
        EXPECT_EQ(mono->fillColor(), Color::whiteColor());
        EXPECT_EQ(mono->strokeColor(), Color::blackColor());
    }
    // Zero, the first value past 3, a negative value and the largest int64 all fall outside 1 to
    // 3, so both factories return null.
    for (std::int64_t type : {std::int64_t(0), std::int64_t(4), std::int64_t(-1), std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_FALSE(WLTreeCellUI::labelCapWithColorType(red, type)) << type;
        EXPECT_FALSE(WLTreeCellUI::monoLabelCapWithType(type)) << type;
    }
    // The plain cap builds no path.
    EXPECT_TRUE(WLTreeCellUILabelCap().path().isEmpty());
    // Neither the default nor the colour constructor of the plain cap builds a shape; only the
    // subclasses do.
    EXPECT_EQ(WLTreeCellUILabelCap(red).path().elementCount(), 0);
}

// Each case gives the RGBA a label resolves to before blending. Catalog colours use their value,
// else their fallback, else black. Pattern and unknown spaces give black. Components are clamped
// to 0...1 with NaN taken as 0, infinities become 0 rather than being clamped, and device CMYK (0,
// 1, 1, 0) becomes red.
TEST(WLTreeCellUILabelCap, ColoursAreTheLabelBlendedAtSinglePrecisionWhateverTheFileHeld)
{
    EXPECT_EQ(WLTreeCellUILabelCap::blendFraction(), kFraction);
    struct Rgba {
        double r, g, b, a;
    };
    const Color red = Color::colorWithCalibratedRed(1, 0, 0);
    const struct {
        const char *name;
        Color label;
        Rgba drawnAs; // the label colour as it is drawn
    } cases[] = {
        {"calibrated red", red, {1, 0, 0, 1}},
        {"translucent white space", Color::colorWithDeviceWhite(0.2, 0.5), {0.2, 0.2, 0.2, 0.5}},
        {"catalog colour by its value", Color::selectedControlColor(), {0.70, 0.84, 1.0, 1}},
        {"unknown catalog colour by its fallback", Color::colorWithCatalogName("Custom", "Mine", red), {1, 0, 0, 1}},
        {"unknown catalog colour without fallback", Color::colorWithCatalogName("Custom", "Mine"), {0, 0, 0, 1}},
        {"pattern", Color::colorWithComponents(Color::Space::Pattern, {}), {0, 0, 0, 1}},
        {"unknown colour space", Color::colorWithComponents(Color::Space(42), {0.2, 0.4, 0.6}), {0, 0, 0, 1}},
        {"components outside 0...1 and NaN", Color::colorWithCalibratedRed(4, -3, std::nan("")), {1, 0, 0, 1}},
        {"infinite components", Color::colorWithDeviceRed(INFINITY, -INFINITY, 0.5), {0, 0, 0.5, 1}},
        {"cmyk", Color::colorWithDeviceCyan(0, 1, 1, 0), {1, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const WLTreeCellUILabelCapLeaf cap(c.label);
        // The fill blends toward white and the stroke toward mid grey 0.5, while both blend their
        // alpha toward 1. For the translucent white case the alpha is 0.5 * 0.5275 + 0.4725 =
        // 0.73625.
        const auto expect = [](const Color &actual, Rgba from, double toWhite, double toAlpha) {
            // An ASSERT inside the lambda returns only from the lambda, so a wrong space or
            // component count is reported and the remaining checks for that colour are skipped.
            ASSERT_EQ(actual.colorSpace(), Color::Space::CalibratedRGB);
            ASSERT_EQ(actual.components().size(), 3);
            const double keep = 1 - kFraction;
            EXPECT_DOUBLE_EQ(actual.components()[0], from.r * keep + toWhite * kFraction);
            EXPECT_DOUBLE_EQ(actual.components()[1], from.g * keep + toWhite * kFraction);
            EXPECT_DOUBLE_EQ(actual.components()[2], from.b * keep + toWhite * kFraction);
            EXPECT_DOUBLE_EQ(actual.alphaComponent(), from.a * keep + toAlpha * kFraction);
        };
        expect(cap.fillColor(), c.drawnAs, 1.0, 1.0);
        expect(cap.strokeColor(), c.drawnAs, 0.5, 1.0);

        // And it shows: the 14 x 14 image of every such colour has ink.
        for (std::int64_t type : {1, 2, 3})
            EXPECT_TRUE(hasInk(WLTreeCellUI::labelImageWithColorType(c.label, type).bitmapForDevicePixelRatio(2))) << type;
    }
    // A cap built without a label keeps plain white fill and black stroke, with no blend applied.
    const WLTreeCellUILabelCapCollapsed plain;
    EXPECT_EQ(plain.fillColor(), Color::whiteColor());
    EXPECT_EQ(plain.strokeColor(), Color::blackColor());
}

// Every case fits offset = (floor(x) + 0.5, floor(y + (height - bounds height) / 2) + 0.5). For
// the leaf at y 2.2 in a row 17 high, with bounds 5 high, that is floor(2.2 + 6) + 0.5 = 8.5. A
// row 3 high gives floor((3 - 7) / 2) + 0.5 = -1.5 for the collapsed triangle, so it sticks out of
// the row.
TEST(WLTreeCellUILabelCap, DrawingFillsThenStrokesThePathAtTheFlooredHalfPoint)
{
    const Color red = Color::colorWithCalibratedRed(1, 0, 0);
    const struct {
        const char *name;
        std::int64_t type;
        QRectF rect;
        QPointF offset;
    } cases[] = {
        {"leaf in a row 17 high", 1, QRectF(0, 0, 10, 17), {0.5, 6.5}},
        {"fractional x starts at its floor plus 0.5", 1, QRectF(3.7, 2.2, 10, 17), {3.5, 8.5}},
        {"negative fractional position", 1, QRectF(-3.2, -0.5, 10, 5), {-3.5, -0.5}},
        {"collapsed", 2, QRectF(20, 40, 10, 17), {20.5, 45.5}},
        // Centred by the bounds' height only: the triangle whose bounds start at 1 sits 1 lower.
        {"expanded", 3, QRectF(0, 10, 10, 16), {0.5, 15.5}},
        {"row lower than the cap", 2, QRectF(0, 0, 10, 3), {0.5, -1.5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto cap = WLTreeCellUI::labelCapWithColorType(red, c.type);
        const QPainterPath stored = cap->path();
        EXPECT_EQ(cap->offsetForRect(c.rect), c.offset);
        const auto ops = recordOnPaper([&] { cap->drawInRect(c.rect); });
        // Exactly two operations: first the fill with a brush and no pen, then a 1-point stroke
        // with no brush, both on the same translated path.
        ASSERT_EQ(ops.size(), 2);
        const auto &fill = ops[0];
        const auto &stroke = ops[1];
        EXPECT_FALSE(fill.isBitmap());
        EXPECT_EQ(fill.path, stored.translated(c.offset));
        EXPECT_EQ(fill.brush.color(), cap->fillColor().toQColor());
        EXPECT_EQ(fill.pen.style(), Qt::NoPen);
        EXPECT_EQ(stroke.path, stored.translated(c.offset));
        EXPECT_EQ(stroke.pen.color(), cap->strokeColor().toQColor());
        EXPECT_EQ(stroke.pen.widthF(), 1.0);
        EXPECT_EQ(stroke.brush.style(), Qt::NoBrush);
        // Drawing translates a copy; the cap's own path keeps its origin, so repeated draws do not
        // drift.
        EXPECT_EQ(cap->path(), stored); // never moved itself
    }
}

// With a null cell, drawing on a tree cell or for printing yields the same two path operations as
// drawInRect.
TEST(WLTreeCellUILabelCap, DrawsTheSameVectorOnScreenAndInPrintAndNothingWithoutAContext)
{
    const auto cap = WLTreeCellUI::labelCapWithColorType(Color::colorWithCalibratedRed(0, 0.5, 1), 3);
    const QRectF rect(7, 0, 10, 17);
    const auto drawn = recordOnPaper([&] { cap->drawInRect(rect); });
    const auto onScreen = recordOnPaper([&] { cap->drawOnTreeCellInRect(nullptr, rect); });
    const auto printed = recordOnPaper([&] { cap->drawAtPrintingOnTreeCellInRect(nullptr, rect); });
    ASSERT_EQ(drawn.size(), 2);
    for (const auto &ops : {onScreen, printed}) {
        ASSERT_EQ(ops.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(ops[i].kind, RecordingPaintDevice::Operation::Kind::Path);
            EXPECT_EQ(ops[i].path, drawn[i].path);
        }
    }
    // recordOnPaper's context has gone, so this call has no context to draw into and must simply
    // return.
    ASSERT_EQ(GraphicsContext::currentContext(), nullptr);
    cap->drawInRect(rect); // nowhere to draw: nothing happens

    // The base draws nothing at all.
    const WLTreeCellUI base;
    EXPECT_TRUE(recordOnPaper([&] {
                    base.drawInRect(rect);
                    base.drawOnTreeCellInRect(nullptr, rect);
                    base.drawAtPrintingOnTreeCellInRect(nullptr, rect);
                }).isEmpty());
}

// Every type, valid or not, gets a non-null 14 x 14 image. Only types 1 to 3 leave any ink at
// either pixel ratio; the others stay fully transparent.
TEST(WLTreeCellUI, LabelImagesAreFourteenSquareAndBlankForOtherTypes)
{
    const Color red = Color::colorWithCalibratedRed(1, 0, 0);
    for (std::int64_t type : {-1, 0, 1, 2, 3, 4}) {
        SCOPED_TRACE(type);
        const Image image = WLTreeCellUI::labelImageWithColorType(red, type);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSizeF(14, 14));
        const bool isCap = type >= 1 && type <= 3;
        for (double ratio : {1.0, 2.0})
            EXPECT_EQ(hasInk(image.bitmapForDevicePixelRatio(ratio)), isCap) << ratio;
        if (!isCap)
            continue;
        // The inside shows the fill tint: the middle of the shape's bounds,
        // where drawInRect over (0, 0, 14, 14) puts it.
        const auto cap = WLTreeCellUI::labelCapWithColorType(red, type);
        // For the leaf, the bounds centre (3.5, 3) plus the offset (0.5, 4.5) for a 14-square rect
        // gives (4, 7.5), that is pixel (8, 15) at ratio 2.
        const QPointF middle = cap->path().boundingRect().center() + cap->offsetForRect(QRectF(0, 0, 14, 14));
        const QImage pixels = image.bitmapForDevicePixelRatio(2);
        const QColor inside = pixels.pixelColor(int(middle.x() * 2), int(middle.y() * 2));
        const QColor fill = cap->fillColor().toQColor();
        // A tolerance of 2 per channel allows for rounding the blended colour to 8 bits and for
        // antialiasing.
        EXPECT_NEAR(inside.red(), fill.red(), 2);
        EXPECT_NEAR(inside.green(), fill.green(), 2);
        EXPECT_NEAR(inside.blue(), fill.blue(), 2);
        // On paper the image stays a vector.
        RecordingPaintDevice paper;
        {
            QPainter painter(&paper);
            // Drawing the image onto the recording device produces shapes and no bitmap, so the
            // label image keeps a vector form for print.
            image.drawInRect(painter, QRectF(0, 0, 14, 14));
        }
        EXPECT_FALSE(paper.drewAnyBitmap());
        EXPECT_TRUE(paper.drewAnyShape());
    }
}

// After setPath the copy must carry the changed path, both colours and the same dynamic class.
TEST(WLTreeCellUI, CopiesAreOfTheSameClassWithThePathAndColours)
{
    const Color label = Color::colorWithCalibratedRed(0.3, 0.6, 0.9);
    for (std::int64_t type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        const auto cap = WLTreeCellUI::labelCapWithColorType(label, type);
        QPainterPath changed;
        changed.addRect(0, 0, 2, 9);
        cap->setPath(changed); // the copy takes the receiver's path, not its class's default
        const auto copied = cap->copy();
        ASSERT_TRUE(copied);
        EXPECT_EQ(typeid(*copied), typeid(*cap));
        const auto *copy = dynamic_cast<const WLTreeCellUILabelCap *>(copied.get());
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->path(), changed);
        EXPECT_EQ(copy->fillColor(), cap->fillColor());
        EXPECT_EQ(copy->strokeColor(), cap->strokeColor());
        // Clearing the copy's path must leave the original's path untouched, so the two do not
        // share a path.
        const_cast<WLTreeCellUILabelCap *>(copy)->setPath(QPainterPath());
        EXPECT_EQ(cap->path(), changed);
    }
    const WLTreeCellUI base;
    const auto baseCopy = base.copy();
    ASSERT_TRUE(baseCopy);
    // Copying the base yields exactly the base class, not a cap.
    EXPECT_EQ(typeid(*baseCopy), typeid(WLTreeCellUI));
}

// The expected rect keeps the image's natural size at x = rect.x and y = rect.y + ceil((rect
// height - image height) / 2). In the third case (1 - 4) / 2 = -1.5 rounds up to -1, giving 19, so
// the image overhangs a rect smaller than itself.
TEST(NSImageQNTreeCellUIDrawing, ImagesSitLeftAlignedAndCentredAtTheirNaturalSize)
{
    QImage pixels(6, 4, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::red);
    const auto drawing = NSImageQNTreeCellUIDrawing::withImage(Image::imageWithBitmap(pixels));
    ASSERT_TRUE(drawing);
    // An empty image gives no drawing object at all.
    EXPECT_FALSE(NSImageQNTreeCellUIDrawing::withImage(Image()));
    const struct {
        QRectF rect;
        QRectF drawnAt;
    } cases[] = {
        {QRectF(5, 10, 14, 17), QRectF(5, 17, 6, 4)},  // 10 + ceil(6.5)
        {QRectF(0, 0, 14, 4), QRectF(0, 0, 6, 4)},
        {QRectF(0, 20, 3, 1), QRectF(0, 19, 6, 4)},    // taller and wider than the rect: never scaled
        {QRectF(2, 0, 14, 12.5), QRectF(2, 5, 6, 4)},  // ceil(4.25)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rect.y());
        EXPECT_EQ(NSImageQNTreeCellUIDrawing::imageRectInRect(QSizeF(6, 4), c.rect), c.drawnAt);
        for (bool printing : {false, true}) {
            const auto ops = recordOnPaper([&] {
                if (printing)
                    drawing->drawAtPrintingOnTreeCellInRect(nullptr, c.rect);
                else
                    drawing->drawOnTreeCellInRect(nullptr, c.rect);
            });
            ASSERT_EQ(ops.size(), 1);
            // An image with only a bitmap draws that bitmap both on screen and when printing.
            EXPECT_TRUE(ops[0].isBitmap()); // only a bitmap: printed as on screen
            EXPECT_EQ(ops[0].rect, c.drawnAt);
        }
    }
}

// With both a bitmap and a drawing representation, printing must use only the drawing, so no
// recorded operation may be a bitmap.
TEST(NSImageQNTreeCellUIDrawing, PrintingUsesTheVectorAndTheScreenTheKeptBitmap)
{
    QImage pixels(14, 12, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::green);
    Image both = Image::imageWithBitmap(pixels);
    both.addRepresentation(Image::Representation::withDrawing([](QPainter &painter) {
        painter.fillRect(QRectF(0, 0, 14, 12), Qt::blue);
    }));
    const auto drawing = NSImageQNTreeCellUIDrawing::withImage(both);
    const QRectF rect(30, 0, 14, 17);
    const auto printed = recordOnPaper([&] { drawing->drawAtPrintingOnTreeCellInRect(nullptr, rect); });
    ASSERT_FALSE(printed.isEmpty());
    for (const auto &op : printed)
        EXPECT_FALSE(op.isBitmap());

    // On screen, at either pixel ratio, the pixels of the image at that ratio, unresampled.
    const auto row = NSImageQNTreeCellUIDrawing::withImage(Image::imageWithDrawing({14, 12}, [](QPainter &painter) {
        painter.fillRect(QRectF(0, 0, 7, 12), Qt::red);
        painter.fillRect(QRectF(7, 0, 7, 12), Qt::blue);
    }));
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage screen(int(60 * ratio), int(17 * ratio), QImage::Format_ARGB32_Premultiplied);
        screen.setDevicePixelRatio(ratio);
        screen.fill(Qt::white);
        {
            QPainter painter(&screen);
            GraphicsContext context(painter);
            row->drawOnTreeCellInRect(nullptr, rect);
        }
        // The image is 12 high in a row 17 high: ceil((17 - 12) / 2) = 3 points down from the
        // row's top at 0.
        const int top = int(3 * ratio); // 0 + ceil(2.5)
        const int left = int(30 * ratio);
        EXPECT_EQ(screen.pixelColor(left, top), QColor(Qt::red));
        EXPECT_EQ(screen.pixelColor(left + int(7 * ratio) - 1, top), QColor(Qt::red));
        EXPECT_EQ(screen.pixelColor(left + int(7 * ratio), top), QColor(Qt::blue));
        EXPECT_EQ(screen.pixelColor(left - 1, top), QColor(Qt::white));
        EXPECT_EQ(screen.pixelColor(left, top - 1), QColor(Qt::white));
        EXPECT_EQ(screen.pixelColor(left + int(14 * ratio), top), QColor(Qt::white));
    }
}

// The part of a rectangle, in points, whose pixels are not white.
static QRectF inkBoundsIn(const QImage &image, const QRectF &box)
{
    // Turns the box from points to device pixels and clips it to the image. It grows a pixel rect
    // around every non-white pixel and converts the result back to points. If nothing is found, it
    // returns an empty rect.
    const double ratio = image.devicePixelRatio();
    QRect found;
    const QRect pixels = QRect(QPoint(int(box.left() * ratio), int(box.top() * ratio)),
                               QPoint(int(box.right() * ratio) - 1, int(box.bottom() * ratio) - 1))
                             .intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                found |= QRect(x, y, 1, 1);
    if (found.isEmpty())
        return {};
    return QRectF(found.x() / ratio, found.y() / ratio, found.width() / ratio, found.height() / ratio);
}

// Lays out one row per colour: columns 0 to 2 hold the label images at an inset of 5, and columns
// 3 to 5 hold the caps in a 10 x 17 rect at an inset of 7. Each drawing is then checked only
// within its own 24-point cell.
TEST(WLTreeCellUI, ASheetOfLabelsAndCapsInEveryColour)
{
    // The label images of a few colours (and of colours a file may hold that
    // are not plain RGB), each beside a cap drawn in a row cap rect, on one
    // sheet per pixel ratio: every one shows, inside its own rectangle (give
    // or take the pixel that smoothing touches). With LOVO_IMAGE_SHEET_DIR
    // set, the sheets are also written there to look at.
    const QString folder = qEnvironmentVariable("LOVO_IMAGE_SHEET_DIR");
    const Color labels[] = {
        Color::colorWithCalibratedRed(1, 0, 0),       Color::colorWithCalibratedRed(1, 0.5, 0),
        Color::colorWithCalibratedRed(1, 0.85, 0),    Color::colorWithCalibratedRed(0.2, 0.7, 0.2),
        Color::colorWithCalibratedRed(0.1, 0.4, 1),   Color::colorWithCalibratedRed(0.6, 0.2, 0.8),
        Color::colorWithCalibratedWhite(0.5),         Color::colorWithComponents(Color::Space::Pattern, {}),
        Color::colorWithCalibratedRed(4, -3, std::nan("")),
    };
    const int cell = 24;
    for (double ratio : {1.0, 2.0}) {
        QImage sheet(int(6 * cell * ratio), int(std::size(labels) * cell * ratio), QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(ratio);
        sheet.fill(Qt::white);
        struct Drawn {
            int row;
            std::int64_t type;
            const char *what;
            QRectF box, rect;
        };
        std::vector<Drawn> drawn;
        {
            QPainter painter(&sheet);
            GraphicsContext context(painter);
            for (int row = 0; row < int(std::size(labels)); ++row) {
                for (std::int64_t type : {1, 2, 3}) {
                    // Types run from 1, so type - 1 places the image in column 0 to 2 and type + 2
                    // places the cap in column 3 to 5 of the same row.
                    const QRectF image(QPointF((type - 1) * cell + 5, row * cell + 5), QSizeF(14, 14));
                    WLTreeCellUI::labelImageWithColorType(labels[row], type).drawInRect(painter, image);
                    const QRectF cap((type + 2) * cell + 7, row * cell, 10, 17);
                    WLTreeCellUI::labelCapWithColorType(labels[row], type)->drawInRect(cap);
                    drawn.push_back({row, type, "label image", QRectF((type - 1) * cell, row * cell, cell, cell), image});
                    drawn.push_back({row, type, "cap", QRectF((type + 2) * cell, row * cell, cell, cell), cap});
                }
            }
        }
        for (const Drawn &d : drawn) {
            SCOPED_TRACE(testing::Message() << d.what << ", colour " << d.row << ", type " << d.type << " @" << ratio << "x");
            const QRectF ink = inkBoundsIn(sheet, d.box);
            ASSERT_FALSE(ink.isEmpty()) << "nothing shows";
            // Ink may spill one device pixel past the target rect on each side (1 point at 1x,
            // half a point at 2x) for antialiased edges, but no further.
            const QRectF allowed = d.rect.adjusted(-1 / ratio, -1 / ratio, 1 / ratio, 1 / ratio);
            EXPECT_TRUE(allowed.contains(ink)) << "ink at " << ink.x() << "," << ink.y() << " " << ink.width() << "x"
                                               << ink.height();
        }
        if (!folder.isEmpty())
            ASSERT_TRUE(sheet.save(QDir(folder).filePath(QStringLiteral("label-caps@%1x.png").arg(ratio))));
    }
}

/*
 * Checks that drawing through a ThriftyPaintDevice wrapped around another painter gives the same
 * output as drawing on that painter directly. Each scene in a shared table is drawn both ways, and
 * the results are compared pixel by pixel, both on a raster image and after being recorded into a
 * QPicture and played back. paint() is the one switch between the two paths, and the image and
 * picture helpers build on it. Further tests check that the target painter's transform, pen and
 * clip outlive the device's painter, and search the bytes of PDF output for image objects and for
 * the rectangles a stroke becomes.
 */
#include "platform/print/ThriftyPaintDevice.h"
#include "platform/text/AttributedString.h"
#include "platform/text/StringDrawing.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPicture>

#include <functional>
#include <string>

using platform::ThriftyPaintDevice;

namespace {

// Every image is this size, so difference() can walk both images with one width and height.
constexpr QSize Size(160, 120);

using Scene = std::function<void(QPainter &)>;

QFont textFont()
{
    // A pixel size rather than a point size keeps the glyphs the same on every device, whatever
    // its resolution.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    return font;
}

// The painter a scene draws with: straight onto the target's painter, or
// through a thrifty device over it.
void paint(QPainter &target, bool thrifty, const Scene &scene)
{
    target.setRenderHint(QPainter::Antialiasing);
    if (!thrifty) {
        // Saving and restoring keeps the scene's pen, clip and transform from outliving it, just
        // as they stay on the separate painter in the thrifty path.
        target.save();
        scene(target);
        target.restore();
        return;
    }
    ThriftyPaintDevice device(target);
    QPainter painter;
    // ASSERT_TRUE in a void helper returns only from paint(), but it still fails the test.
    ASSERT_TRUE(painter.begin(&device));
    painter.setRenderHint(QPainter::Antialiasing);
    scene(painter);
    // Ended explicitly so all drawing is handed to the device while it and the target still exist.
    painter.end();
}

QImage white()
{
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// A raster image painted on directly.
QImage onImage(bool thrifty, const Scene &scene)
{
    QImage image = white();
    QPainter target(&image);
    paint(target, thrifty, scene);
    target.end();
    return image;
}

// A recording (a device whose painter sends its state along apart from the
// drawing, as a PDF writer's does), played back onto an image.
QImage throughPicture(bool thrifty, const Scene &scene)
{
    QPicture picture;
    {
        // Scoped so this painter ends and the recording is complete before it is played.
        QPainter target(&picture);
        paint(target, thrifty, scene);
    }
    QImage image = white();
    QPainter player(&image);
    player.setRenderHint(QPainter::Antialiasing);
    picture.play(&player);
    player.end();
    return image;
}

// How many pixels differ, and the first one that does.
std::string difference(const QImage &a, const QImage &b)
{
    int count = 0;
    QPoint first(-1, -1);
    // Both images come from white() and are Size, so one loop bound serves both; the
    // post-increment sets first only on the first mismatch.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = QPoint(x, y);
    // An empty string means the images match, so the tests compare against "" and print the count
    // and position when they don't.
    return count == 0 ? std::string()
                      : QStringLiteral("%1 pixels differ, first at %2,%3").arg(count).arg(first.x()).arg(first.y()).toStdString();
}

struct Case {
    const char *name;
    Scene scene;
};

// Built once on first call; each case's name labels its failures through SCOPED_TRACE.
const QList<Case> &cases()
{
    static const QList<Case> all = {
        {"fills and strokes cut by nested clips, then the clips restored",
         [](QPainter &p) {
             p.save();
             p.setClipRect(QRectF(10.5, 10.5, 100, 60), Qt::IntersectClip);
             p.fillRect(QRectF(0, 0, 160, 120), QColor(200, 220, 255));
             p.save();
             p.setClipRect(QRectF(20, 20, 30, 30), Qt::IntersectClip);
             p.setPen(QPen(Qt::red, 3));
             p.drawLine(QPointF(0, 35), QPointF(160, 35));
             p.restore();
             p.setPen(QPen(Qt::darkGreen, 2));
             p.drawEllipse(QRectF(60, 40, 80, 50));
             p.restore();
             p.setPen(QPen(Qt::black, 1));
             p.drawLine(QPointF(0, 100.5), QPointF(160, 100.5));
         }},
        {"text after a fill without a pen keeps its own colour",
         [](QPainter &p) {
             p.fillRect(QRectF(0, 0, 160, 40), QColor(240, 240, 200));
             p.setFont(textFont());
             p.setPen(Qt::red);
             p.drawText(QPointF(8, 24), QStringLiteral("red words"));
             p.fillRect(QRectF(0, 60, 160, 40), QColor(200, 240, 240));
             p.setPen(Qt::blue);
             p.drawText(QPointF(8, 84), QStringLiteral("blue words"));
         }},
        {"text cut by a clip it crosses, and text inside one",
         [](QPainter &p) {
             p.setFont(textFont());
             p.setPen(Qt::black);
             p.save();
             p.setClipRect(QRectF(10, 10, 50, 30), Qt::IntersectClip);
             p.drawText(QPointF(12, 30), QStringLiteral("longer than its clip"));
             p.restore();
             p.save();
             p.setClipRect(QRectF(0, 50, 160, 40), Qt::IntersectClip);
             p.drawText(QPointF(12, 75), QStringLiteral("inside"));
             p.restore();
         }},
        {"underlined and struck text in a translucent pen is marked once",
         [](QPainter &p) {
             QFont font = textFont();
             font.setUnderline(true);
             font.setStrikeOut(true);
             p.setFont(font);
             p.setPen(QColor(0, 0, 0, 110));
             p.drawText(QPointF(8, 40), QStringLiteral("marked text"));
         }},
        {"scaled and moved drawing with dashed, wide, square-capped and cosmetic pens",
         [](QPainter &p) {
             p.translate(12, 8);
             p.scale(0.75, 0.75);
             p.setClipRect(QRectF(0, 0, 150, 120), Qt::IntersectClip);
             QPen dashed(QColor(40, 90, 200), 2, Qt::DashLine);
             p.setPen(dashed);
             p.drawLine(QPointF(0, 10), QPointF(180, 10));
             p.setPen(QPen(Qt::darkRed, 9, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
             p.drawPolyline(QPolygonF({QPointF(10, 40), QPointF(80, 30), QPointF(148, 60)}));
             p.setPen(QPen(Qt::black, 0));
             p.setBrush(QColor(255, 200, 0));
             p.drawPolygon(QPolygonF({QPointF(20, 80), QPointF(90, 70), QPointF(60, 130)}));
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(QColor(0, 120, 0, 160), 4));
             p.drawRect(QRectF(100, 80, 60, 40));
         }},
        {"shapes under their own scaling between texts, evenly and not",
         [](QPainter &p) {
             p.setFont(textFont());
             p.setPen(Qt::black);
             p.drawText(QPointF(4, 16), QStringLiteral("before"));
             // Two passes: an even scale and an uneven one, each wrapped in save and restore so
             // text drawn between them is unscaled.
             for (const QSizeF scale : {QSizeF(1.5, 1.5), QSizeF(2, 0.75)}) {
                 p.save();
                 // Only the 2 × 0.75 pass has a width above 1.6, so it goes to x 90 and the 1.5
                 // pass to x 10.
                 p.translate(scale.width() > 1.6 ? 90 : 10, 30);
                 p.scale(scale.width(), scale.height());
                 QPainterPath circle;
                 circle.addEllipse(QRectF(0, 0, 20, 20));
                 p.fillPath(circle, QColor(40, 110, 200));
                 p.setPen(QPen(QColor(200, 60, 0, 180), 1.5, Qt::DotLine, Qt::RoundCap));
                 p.drawLine(QPointF(0, 25), QPointF(30, 25));
                 p.setPen(QPen(Qt::darkGreen, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                 QPainterPath arrow(QPointF(5, 30));
                 arrow.lineTo(QPointF(15, 36));
                 arrow.lineTo(QPointF(5, 42));
                 p.drawPath(arrow);
                 p.restore();
                 // Drawn on each pass at the same place, after the scaled shapes have been
                 // restored away.
                 p.drawText(QPointF(4, 110), QStringLiteral("after"));
             }
         }},
        {"a clip under rotation",
         [](QPainter &p) {
             p.translate(80, 60);
             p.rotate(30);
             p.setClipRect(QRectF(-40, -20, 80, 40), Qt::IntersectClip);
             p.fillRect(QRectF(-80, -60, 160, 120), QColor(90, 160, 90));
             p.setPen(QPen(Qt::black, 2));
             p.drawLine(QPointF(-70, 0), QPointF(70, 0));
         }},
        {"an image scaled across a clip, at half opacity",
         [](QPainter &p) {
             QImage image(8, 8, QImage::Format_ARGB32);
             // An 8 × 8 checkerboard: a pixel is red when x + y is odd and blue otherwise, so
             // scaling and clipping have sharp edges to show.
             for (int y = 0; y < 8; ++y)
                 for (int x = 0; x < 8; ++x)
                     image.setPixel(x, y, (x + y) % 2 ? qRgb(200, 0, 0) : qRgb(0, 0, 200));
             p.setClipRect(QRectF(20, 20, 60, 60), Qt::IntersectClip);
             // Opacity applies to the drawn image, so both paths must carry it along to the
             // target.
             p.setOpacity(0.5);
             p.drawImage(QRectF(10, 10, 80, 80), image);
         }},
    };
    return all;
}

} // namespace

// Drawing through the device comes out as it does straight on the target,
// onto a painter that takes state along with each drawing (an image) and onto
// one that is sent the state apart (a recording, as a PDF writer is).
TEST(ThriftyPaintDevice, DrawsWhatTheTargetWouldHaveDrawn)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const QImage direct = onImage(false, c.scene);
        // Guards against a scene that draws nothing, which would make the equal comparisons below
        // pass trivially.
        EXPECT_NE(direct, white()) << "the scene draws something";
        EXPECT_EQ(difference(direct, onImage(true, c.scene)), "") << "on an image";
        // The picture is played back onto an image, so the state sent apart from the drawing must
        // reach it in the right order.
        EXPECT_EQ(difference(throughPicture(false, c.scene), throughPicture(true, c.scene)), "")
            << "through a recording";
    }
}

// The target's own state is as it was once the device's painter ends.
TEST(ThriftyPaintDevice, LeavesTheTargetAsItFoundIt)
{
    QImage image = white();
    QPainter target(&image);
    target.translate(5, 7);
    target.setPen(QPen(Qt::green, 3));
    {
        // The block ends the painter and destroys the device before the target's state is checked.
        ThriftyPaintDevice device(target);
        QPainter painter(&device);
        painter.setClipRect(QRectF(0, 0, 10, 10));
        painter.setPen(Qt::red);
        painter.scale(2, 2);
        painter.drawLine(QPointF(0, 0), QPointF(40, 40));
    }
    // None of the clip, red pen or 2× scale set on the device's painter may remain on the target.
    EXPECT_EQ(target.transform(), QTransform::fromTranslate(5, 7));
    EXPECT_EQ(target.pen(), QPen(Qt::green, 3));
    EXPECT_FALSE(target.hasClipping());
}

// Text drawn through the device onto a PDF writer takes the PDF's own road:
// colour glyphs go in as pictures, as they do drawn on the writer straight.
TEST(ThriftyPaintDevice, ColourGlyphsReachAPdfThroughIt)
{
    // Draws the text onto a PDF at 72 dpi and counts the image objects in its bytes; the writer's
    // scope closes so the file is written out before it is counted.
    const auto pdf = [](bool thrifty) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setResolution(72);
            QPainter target(&writer);
            paint(target, thrifty, [](QPainter &p) {
                platform::StringDrawing::drawAtPoint(
                    platform::AttributedString(QStringLiteral("Flag \U0001F1EB\U0001F1F7 and face \U0001F600")),
                    QPointF(10, 10), p);
            });
        }
        return buffer.data().count("/Subtype /Image");
    };
    const qsizetype straight = pdf(false);
    // With no image objects drawn straight, there is nothing to compare, so the test is skipped
    // rather than passing on zero equals zero.
    if (straight == 0)
        GTEST_SKIP() << "no colour emoji font here";
    EXPECT_EQ(pdf(true), straight);
}

// A translucent stroke of a straight line along an axis reaches a PDF as the
// rectangles its dashes cover; any other stroke as it is.
TEST(ThriftyPaintDevice, TranslucentStraightStrokesReachAPdfAsTheRectanglesTheyCover)
{
    const QColor translucent(120, 120, 120, 230);
    // Each case gives the rectangles expected in the PDF; the opaque, round-capped and slanted
    // cases expect none.
    const struct {
        const char *name;
        QPen pen;
        QLineF line;
        QList<QRectF> rects;
    } cases[] = {
        {"solid, across", QPen(translucent, 1, Qt::SolidLine, Qt::FlatCap), QLineF(10, 20.5, 17, 20.5),
         {QRectF(10, 20, 7, 1)}},
        {"solid, down, two wide", QPen(translucent, 2, Qt::SolidLine, Qt::FlatCap), QLineF(30, 5, 30, 40),
         {QRectF(29, 5, 2, 35)}},
        {"dots, the last one cut at the end", [&] {
             // A dash pattern of 1 on, 2 off at width 1 repeats every 3 units: from x 10 to 19.5
             // the dots start at 10, 13, 16 and 19, and the last is cut to 0.5; y 30.5 less half
             // the width gives 30.
             QPen pen(translucent, 1, Qt::SolidLine, Qt::FlatCap);
             pen.setDashPattern({1, 2});
             return pen;
         }(), QLineF(10, 30.5, 19.5, 30.5), {QRectF(10, 30, 1, 1), QRectF(13, 30, 1, 1), QRectF(16, 30, 1, 1),
                                             QRectF(19, 30, 0.5, 1)}},
        {"dashes drawn right to left", [&] {
             // Drawn from 20 to 12, the 2-unit dashes run 20 to 18, 17 to 15 and 14 to 12, and are
             // listed in that order.
             QPen pen(translucent, 1, Qt::SolidLine, Qt::FlatCap);
             pen.setDashPattern({2, 1});
             return pen;
         }(), QLineF(20, 40.5, 12, 40.5), {QRectF(18, 40, 2, 1), QRectF(15, 40, 2, 1), QRectF(12, 40, 2, 1)}},
        {"dashes in pen widths, down", [&] {
             // Dash lengths scale by the pen width: {1, 1} at width 2 becomes 2 on, 2 off, so from
             // y 10 to 19 the dashes cover 10–12, 14–16 and 18–19, and x 50 less half the width
             // gives 49.
             QPen pen(translucent, 2, Qt::SolidLine, Qt::FlatCap);
             pen.setDashPattern({1, 1});
             return pen;
         }(), QLineF(50, 10, 50, 19), {QRectF(49, 10, 2, 2), QRectF(49, 14, 2, 2), QRectF(49, 18, 2, 1)}},
        {"opaque", QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap), QLineF(10, 20.5, 17, 20.5), {}},
        {"round caps", QPen(translucent, 1, Qt::SolidLine, Qt::RoundCap), QLineF(10, 20.5, 17, 20.5), {}},
        {"slanted", QPen(translucent, 1, Qt::SolidLine, Qt::FlatCap), QLineF(10, 20, 17, 27), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            // At 72 dpi one device unit is one PDF point, so the expected rectangles read directly
            // in page coordinates.
            writer.setResolution(72);
            QPainter target(&writer);
            paint(target, true, [&](QPainter &p) {
                p.setPen(c.pen);
                p.drawLine(c.line);
            });
        }
        // The rectangles filled on the page, in the order written.
        QList<QRectF> rects;
        const QByteArray pdf = buffer.data();
        // Each stream's data follows ">>\nstream\n"; the loop visits every stream in the file.
        for (qsizetype at = pdf.indexOf(">>\nstream\n"); at >= 0; at = pdf.indexOf(">>\nstream\n", at + 1)) {
            // Stepping past ">>\n" leaves at on "stream\n", and the 7 added below skips that
            // keyword and its newline.
            at += 3;
            const qsizetype end = pdf.indexOf("endstream", at);
            QByteArray deflated = pdf.mid(at + 7, end - at - 7);
            // qUncompress expects a four-byte size header ahead of the deflated data, so one is
            // put in front of the raw stream bytes.
            deflated.prepend(QByteArray::fromHex("00100000"));
            for (const QByteArray &line : qUncompress(deflated).split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                // A rectangle operator has four numbers and then "re"; rectangles with the listed
                // width or height are left out of the comparison.
                if (parts.size() == 5 && parts.at(4) == "re" && !(parts.at(2) == "595" || parts.at(3) == "842"))
                    rects.append(QRectF(parts.at(0).toDouble(), parts.at(1).toDouble(), parts.at(2).toDouble(),
                                        parts.at(3).toDouble()));
            }
        }
        // Order matters, so the dashes must come out in the order they were drawn along the line.
        EXPECT_EQ(rects, c.rects);
    }
}

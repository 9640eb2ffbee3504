/*
 * Checks the drawing helpers by painting into small ARGB images and reading pixels back. Gradient
 * must sort its stops, span a rectangle along an angle in painter coordinates, and paint only
 * inside a radial gradient's end circle. GraphicsContext keeps a process-wide current context, so
 * the last one made becomes current, and deleting any context unlinks it from that chain. Shadows
 * and painter state follow saveGraphicsState and restoreGraphicsState pairs.
 */
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"

#include <QPainter>

#include <gtest/gtest.h>

using platform::Color;
using platform::Gradient;
using platform::GraphicsContext;
using platform::Shadow;

TEST(Gradient, StopsAreOrderedByLocation)
{
    // The stops are passed out of order and must come back sorted by location; qtStops follows the
    // same order, so its first colour is the black at 0.1.
    const Gradient gradient({{Color::whiteColor(), 0.9}, {Color::blackColor(), 0.1}, {Color::clearColor(), 0.5}});
    ASSERT_EQ(gradient.numberOfColorStops(), 3);
    EXPECT_EQ(gradient.stops()[0].location, 0.1);
    EXPECT_EQ(gradient.stops()[1].location, 0.5);
    EXPECT_EQ(gradient.stops()[2].location, 0.9);
    EXPECT_EQ(gradient.qtStops()[0].second, QColor(Qt::black));
}

TEST(Gradient, LinearGradientSpansTheRectAlongItsAngle)
{
    const Gradient gradient({{Color::blackColor(), 0.0}, {Color::whiteColor(), 1.0}});
    // Angles in the painter's coordinates: 90 runs along +y, down the image.
    const struct {
        double angle;
        // The pixels expected to be the darkest and the lightest for this angle; the centre pixel
        // is checked separately.
        QPoint dark, light;
    } cases[] = {
        {0, {0, 50}, {99, 50}},   {180, {99, 50}, {0, 50}}, {90, {50, 0}, {50, 99}},
        {270, {50, 99}, {50, 0}}, {-90, {50, 99}, {50, 0}}, {45, {0, 0}, {99, 99}},
        {450, {50, 0}, {50, 99}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.angle);
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        gradient.drawInRect(painter, QRectF(0, 0, 100, 100), c.angle);
        painter.end();
        // The tolerances of 4 and 251 let the sampled edge pixels sit slightly inside the ends of
        // the ramp rather than exactly on 0 and 255.
        EXPECT_LE(qGray(image.pixel(c.dark)), 4);
        EXPECT_GE(qGray(image.pixel(c.light)), 251);
        EXPECT_NEAR(qGray(image.pixel(50, 50)), 128, 4);
        EXPECT_EQ(qAlpha(image.pixel(50, 50)), 255);
    }
}

TEST(Gradient, RadialGradientDrawsNothingBeyondTheEndCircle)
{
    const Gradient gradient({{Color::blackColor(), 0.0}, {Color::whiteColor(), 1.0}});
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The gradient grows from a point to a circle of radius 10, both centred at (20, 20), so (25,
    // 20) lies halfway out and reads as mid grey.
    gradient.drawFromCenterRadiusToCenterRadius(painter, {20, 20}, 0, {20, 20}, 10);
    painter.end();
    EXPECT_LE(qGray(image.pixel(20, 20)), 20);
    EXPECT_NEAR(qGray(image.pixel(25, 20)), 140, 12);
    // (2, 2) is about 25 pixels from the centre and (20, 35) is 15 pixels away, both beyond radius
    // 10, so they must stay fully transparent.
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(image.pixel(20, 35)), 0);
}

TEST(GraphicsContext, CurrentContextNestsAndRestoresShadows)
{
    EXPECT_EQ(GraphicsContext::currentContext(), nullptr);
    Shadow shadow;
    shadow.shadowOffset = {2, -1};
    shadow.shadowColor = Color::blackColor();
    // Shadow::set acts on the current context, and none exists yet.
    shadow.set(); // no context: ignored
    EXPECT_FALSE(Shadow().castsShadow());
    EXPECT_TRUE(shadow.castsShadow());
    // The y offset is negated for a flipped painter: (2, -1) becomes (2, 1).
    EXPECT_EQ(shadow.offsetForFlippedPainter(), QPointF(2, 1));

    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // Allocated with new so the two contexts can be deleted in an order different from the one
    // they were made in.
    auto *outer = new GraphicsContext(painter);
    EXPECT_EQ(GraphicsContext::currentContext(), outer);
    shadow.set();
    EXPECT_EQ(outer->shadow(), shadow);

    // Save and restore take the painter's state along with the shadow.
    outer->saveGraphicsState();
    painter.setOpacity(0.5);
    outer->setShadow(Shadow());
    outer->restoreGraphicsState();
    EXPECT_EQ(outer->shadow(), shadow);
    EXPECT_EQ(painter.opacity(), 1.0);
    outer->restoreGraphicsState(); // unbalanced: nothing

    auto *inner = new GraphicsContext(painter);
    EXPECT_EQ(GraphicsContext::currentContext(), inner);
    // A new context starts with the default shadow rather than inheriting the outer one's.
    EXPECT_EQ(inner->shadow(), Shadow());
    // Out of order: the chain stays sound.
    delete outer;
    EXPECT_EQ(GraphicsContext::currentContext(), inner);
    delete inner;
    EXPECT_EQ(GraphicsContext::currentContext(), nullptr);

    // Saves left open are undone with the context.
    {
        GraphicsContext context(painter);
        context.saveGraphicsState();
        painter.setOpacity(0.25);
    }
    EXPECT_EQ(painter.opacity(), 1.0);
}

// The look: bar and faces in both looks and activity states, glyphs and
// their greys, the close box, shadows, and the shapes' path points.
#include "TabBarSupport.h"

#include "platform/graphics/ShadowedDrawing.h"
#include "windows/VYRTabShapes.h"

#include <QDir>
#include <QImage>
#include <QPainter>

using namespace tabbartest;

namespace {

// Set LOVO_TABBAR_PNG_DIR to keep the pictures for a look.
void keep(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("LOVO_TABBAR_PNG_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        image.scaled(image.size() * 4).save(dir + QLatin1Char('/') + name + QStringLiteral("-x4.png"));
        const int w = std::min(image.width(), 160);
        image.copy(0, 0, w, image.height()).scaled(w * 6, image.height() * 6).save(dir + QLatin1Char('/') + name + QStringLiteral("-left.png"));
        image.copy(image.width() - w, 0, w, image.height()).scaled(w * 6, image.height() * 6).save(dir + QLatin1Char('/') + name + QStringLiteral("-right.png"));
    }
}

// A grey level 0...255 of a pixel given in the bar's y-up points.
int grey(const QImage &image, const QWidget *view, double x, double y)
{
    const QPoint p(int(std::floor(x)), int(std::floor(view->height() - y)));
    return qGray(image.pixel(p));
}

QImage grabBar(QWidget *bar)
{
    return bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TabBarDrawing : public TabBarFixture {
protected:
    void setActive(bool active)
    {
        if (active)
            QApplication::setActiveWindow(window.get());
        else
            QApplication::setActiveWindow(nullptr);
        ASSERT_EQ(window->isActiveWindow(), active);
    }
};

namespace {

// The grey of a gradient at location t, 0...255.
int gradientGrey(const platform::Gradient &gradient, double t)
{
    const auto &stops = gradient.stops();
    double white = stops.first().color.components().first();
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const auto &a = stops[i - 1], &b = stops[i];
        if (t >= a.location && t <= b.location) {
            const double f = b.location > a.location ? (t - a.location) / (b.location - a.location) : 0;
            white = a.color.components().first() * (1 - f) + b.color.components().first() * f;
            break;
        }
        if (t > b.location)
            white = b.color.components().first();
    }
    return int(white * 255 + 0.5);
}

} // namespace

TEST_F(TabBarDrawing, BarAndFacesInBothLooksActiveAndInactive)
{
    for (bool classic : {false, true}) {
        for (bool active : {true, false}) {
            SCOPED_TRACE(QStringLiteral("classic %1 active %2").arg(classic).arg(active).toStdString());
            VYRTabBarView::setUsesClassicLook(classic);
            VYRTabBarView *bar = makeBar();
            addTabs(bar, 2); // 240 each: empty bar from 482 to 548
            bar->selectTab(bar->tabAtIndex(0));
            setActive(active);
            const QImage image = grabBar(bar);
            keep(image, QStringLiteral("bar-%1-%2").arg(classic ? "classic" : "later", active ? "active" : "inactive"));
            const platform::Gradient &background =
                active ? VYRTabBarView::backgroundGradient() : VYRTabBarView::backgroundGradientDeactive();
            const platform::Gradient &face = active ? VYRTabBarView::selectedBackgroundGradient()
                                                    : VYRTabBarView::selectedBackgroundGradientDeactive();
            // The gradient runs from the top (location 0) over the 22 pt above
            // the strip; the classic look's inner shadow darkens the top rows.
            for (double y : {21.5, 12.0, 3.5}) {
                if (classic && y > 20)
                    EXPECT_LT(grey(image, bar, 520, y), gradientGrey(background, (23 - y) / 22) - 4);
                else
                    EXPECT_NEAR(grey(image, bar, 520, y), gradientGrey(background, (23 - y) / 22), 3) << y;
            }
            // The 1-pt strip under the tabs takes the faces' bottom colour (the
            // classic look's inner shadow darkens it a little).
            EXPECT_NEAR(grey(image, bar, 300, 0.5), gradientGrey(face, 1), classic ? 12 : 2);
            // The selected tab shows its face; a non-selected one only the bar
            // through its outline.
            EXPECT_NEAR(grey(image, bar, 60, 12), gradientGrey(face, 0.5), 3);
            EXPECT_NEAR(grey(image, bar, 400, 12), grey(image, bar, 520, 12), 2);
        }
    }
}

TEST_F(TabBarDrawing, ActivationRepaintsBarAndTabs)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 2);
    bar->selectTab(bar->tabAtIndex(0));
    setActive(false);
    const QImage inactive = grabBar(bar);
    setActive(true);
    const QImage active = grabBar(bar);
    EXPECT_NE(grey(inactive, bar, 540, 12), grey(active, bar, 540, 12));
    EXPECT_NE(grey(inactive, bar, 100, 21.5), grey(active, bar, 100, 21.5));
}

TEST_F(TabBarDrawing, NonSelectedTabsCastTheirShadowAroundTheOutline)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 3);
    bar->selectTab(bar->tabAtIndex(0));
    setActive(true);
    const QImage image = grabBar(bar);
    keep(image, QStringLiteral("tabs-shadows"));
    // Beside T2's left edge (the edge under its neighbour is not drawn, its
    // right one is): just right of T2's right edge it is darker than farther out.
    const QRectF t2 = bar->tabAtIndex(2)->frame();
    const double edge = t2.x() + t2.width() - 4; // the face's right edge
    EXPECT_LT(grey(image, bar, edge + 0.5, 12), grey(image, bar, edge + 6, 12) - 8);
}

TEST_F(TabBarDrawing, OverflowButtonSitsOnAFaceContinuingThePinnedTab)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 8);
    bar->selectTab(bar->tabAtIndex(6));
    setActive(true);
    const QImage image = grabBar(bar);
    keep(image, QStringLiteral("overflow"));
    EXPECT_FALSE(bar->overflowButton()->isHidden());
    // Inside the overflow button away from its glyph: the face's gradient, not the bar's.
    const int face = grey(image, bar, 524, 20);
    const int barBehind = grey(image, bar, 590, 20);
    EXPECT_GT(face, barBehind);
}

TEST_F(TabBarDrawing, GlyphBoxesAndPathsOfTheButtons)
{
    const QRectF F(0, 0, 26, 22);
    EXPECT_EQ(VYRTabBarOverflowButtonCell::glyphBox(F), QRectF(6, 7, 14, 8));
    EXPECT_EQ(VYRTabBarPlusButtonCell::glyphBox(F), QRectF(9, 7, 8, 9));
    EXPECT_EQ(VYRTabBarOpenInATabButtonCell::glyphBox(F), QRectF(9, 7, 8, 9));
    EXPECT_EQ(VYRTabCloseBoxCell::glyphBox(QRectF(0, 0, 17, 17)), QRectF(3, 3, 11, 11));
    // The plus is 8 x 8 with arms 2 wide; the arrow sits on a bar 8 x 1.
    EXPECT_EQ(VYRTabBarPlusButtonCell::glyphPath(F).boundingRect(), QRectF(9, 7, 8, 8));
    const QPainterPath plus = VYRTabBarPlusButtonCell::glyphPath(F);
    EXPECT_TRUE(plus.contains(QPointF(13, 11)));
    EXPECT_FALSE(plus.contains(QPointF(10, 8)));
    const QPainterPath arrow = VYRTabBarOpenInATabButtonCell::glyphPath(F);
    EXPECT_EQ(arrow.boundingRect(), QRectF(9, 7, 8, 8));
    EXPECT_TRUE(arrow.contains(QPointF(13, 7.5)));  // the bar
    EXPECT_TRUE(arrow.contains(QPointF(13, 10)));   // the triangle
    EXPECT_FALSE(arrow.contains(QPointF(9.5, 13))); // beside the stem
    const QPainterPath chevrons = VYRTabBarOverflowButtonCell::glyphPath(F);
    EXPECT_EQ(chevrons.boundingRect(), QRectF(7, 7, 13.5, 8));
    // A dot for a dirty tab, a cross otherwise.
    const QRectF box(0, 0, 17, 17);
    const QPainterPath cross = VYRTabCloseBoxCell::glyphPath(box, false);
    const QPainterPath dot = VYRTabCloseBoxCell::glyphPath(box, true);
    EXPECT_NEAR(cross.boundingRect().width(), 6.6, 1e-9);
    EXPECT_NEAR(dot.boundingRect().width(), 5.5, 1e-9);
    EXPECT_EQ(cross.boundingRect().center(), QPointF(8.5, 8.5));
    // Near a corner of the cross's square (5.2, 5.2) the arm is filled, the dot's square is not.
    EXPECT_TRUE(cross.contains(QPointF(6.4, 6.4)));
    EXPECT_FALSE(dot.contains(QPointF(6.4, 6.4)));
    EXPECT_TRUE(dot.contains(QPointF(8.5, 8.5)));
}

TEST_F(TabBarDrawing, ButtonGreysFollowHoverAfterATenthAndPressAtOnce)
{
    VYRTabBarView *bar = makeBar();
    setActive(true);
    VYRButton *plus = bar->plusButton();
    const QPointF centre = bar->plusButtonFrame().center();
    auto glyphGrey = [&]() {
        const QImage image = grabBar(bar);
        return grey(image, bar, bar->plusButtonFrame().x() + 13.5, 12.5); // the plus's crossing
    };
    const int rest = glyphGrey();
    hover(bar, centre);
    runLoop.advance(0.05);
    EXPECT_FALSE(plus->cell()->isMouseOver());
    runLoop.advance(0.06);
    EXPECT_TRUE(plus->cell()->isMouseOver());
    const int over = glyphGrey();
    press(bar, centre);
    EXPECT_TRUE(plus->cell()->isMouseDown());
    const int down = glyphGrey();
    EXPECT_LT(over, rest);
    EXPECT_LT(down, over);
    // Released outside: neither pressed nor hovered, and nothing sent.
    const qsizetype tabs = bar->numberOfTabs();
    drag(bar, QPointF(300, 12));
    release(bar, QPointF(300, 12));
    EXPECT_FALSE(plus->cell()->isMouseDown());
    EXPECT_FALSE(plus->cell()->isMouseOver());
    EXPECT_EQ(bar->numberOfTabs(), tabs);
    // A pass shorter than a tenth changes nothing.
    hover(bar, centre);
    runLoop.advance(0.05);
    hover(bar, QPointF(300, 12));
    runLoop.advance(0.2);
    EXPECT_FALSE(plus->cell()->isMouseOver());
}

TEST_F(TabBarDrawing, OverflowGlyphReturnsToTheGreyWhereThePointerIsAfterTheMenu)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 8);
    VYRButton *overflow = bar->overflowButton();
    const QPointF centre = bar->overflowButtonFrame().center();
    bool pressedDuringMenu = false;
    // While the menu is up the button shows pressed; the user leaves it meanwhile.
    struct Watch : platform::ui::ModalPresenter {
        VYRButton *button;
        bool *pressed;
        QPointF away;
        int runAlert(const platform::ui::Alert &) override { return 0; }
        void beginAlertSheet(const platform::ui::Alert &, QWidget *, platform::ui::SheetCompletion) override {}
        int runModal(QDialog *) override { return 0; }
        void beginSheet(QDialog *, QWidget *, platform::ui::SheetCompletion) override {}
        QAction *popUpMenu(QMenu *, const QPoint &) override
        {
            *pressed = button->cell()->isMouseDown();
            setPointer(away);
            return nullptr;
        }
    } watch;
    watch.button = overflow;
    watch.pressed = &pressedDuringMenu;
    watch.away = bar->mapToGlobal(QPoint(300, 5));
    platform::ui::ModalPresenter::setCurrent(&watch);
    hover(bar, centre);
    runLoop.advance(0.1);
    EXPECT_TRUE(overflow->cell()->isMouseOver());
    press(bar, centre);
    platform::ui::ModalPresenter::setCurrent(&modals);
    EXPECT_TRUE(pressedDuringMenu);
    EXPECT_FALSE(overflow->cell()->isMouseDown());
    runLoop.advance(0.1);
    EXPECT_FALSE(overflow->cell()->isMouseOver());
}

TEST_F(TabBarDrawing, CloseBoxIsInvisibleUntilTheFaceIsHoveredForATenth)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 2);
    bar->reload(); // no delegate: no close boxes
    VYRTabViewBase *tab = bar->tabAtIndex(0);
    tab->setShowClosebox(true);
    bar->selectTab(tab);
    setActive(true);
    const QRectF box = tab->closeBoxFrame().translated(tab->frame().topLeft());
    auto boxGrey = [&]() { return grey(grabBar(bar), bar, box.center().x(), box.center().y()); };
    const int hidden = boxGrey();
    hover(bar, QPointF(tab->frame().center().x() + 40, 12)); // on the face, away from the box
    runLoop.advance(0.05);
    EXPECT_EQ(boxGrey(), hidden);
    runLoop.advance(0.06);
    auto *styled = qobject_cast<VYRTabView *>(tab);
    ASSERT_TRUE(styled);
    EXPECT_TRUE(styled->isMouseOver());
    EXPECT_TRUE(tab->closeButton()->isMouseOver());
    const int basic = boxGrey();
    EXPECT_LT(basic, hidden - 20);
    keep(grabBar(bar), QStringLiteral("closebox-hover"));
    hover(bar, box.center());
    runLoop.advance(0.1);
    const int over = boxGrey();
    EXPECT_LT(over, basic);
    press(bar, box.center());
    const int down = boxGrey();
    EXPECT_LT(down, over);
    keep(grabBar(bar), QStringLiteral("closebox-pressed"));
    release(bar, QPointF(300, 0.5)); // away: nothing closes
    EXPECT_EQ(bar->numberOfTabs(), 2);
    // Dirty shows a dot: the cross's arm ends are empty then.
    hover(bar, QPointF(tab->frame().center().x() + 40, 12));
    runLoop.advance(0.2);
    tab->setDirty(true);
    const QImage dirty = grabBar(bar);
    keep(dirty, QStringLiteral("closebox-dirty"));
    tab->setDirty(false);
    const QImage clean = grabBar(bar);
    int dirtyArms = 0, cleanArms = 0;
    for (QPointF corner : {QPointF(-2.3, 2.3), QPointF(2.3, 2.3), QPointF(-2.3, -2.3), QPointF(2.3, -2.3)}) {
        const QPointF at = box.center() + corner;
        dirtyArms += grey(dirty, bar, at.x(), at.y());
        cleanArms += grey(clean, bar, at.x(), at.y());
    }
    EXPECT_GT(dirtyArms, cleanArms + 60);
    // Disabled: nothing drawn even when hovered.
    tab->setShowClosebox(false);
    EXPECT_NEAR(boxGrey(), hidden, 2);
}

TEST_F(TabBarDrawing, GlyphShadowsFallBelowTheirShapes)
{
    VYRTabBarView *bar = makeBar();
    keep(grabBar(bar), QStringLiteral("buttons"));
    // The plus's cell drawn on black, y up as in the bar: its white shadow
    // shows in the row below the glyph (y 7...8), none in the row above (16...17).
    QImage image(26, 22, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        platform::GraphicsContext context(painter);
        painter.translate(0, 22);
        painter.scale(1, -1);
        bar->plusButton()->cell()->drawInteriorWithFrameInView(painter, QRectF(0, 0, 26, 22), bar->plusButton());
        // Shadows are off again afterwards.
        EXPECT_FALSE(context.shadow().castsShadow());
    }
    auto at = [&](double x, double y) { return qGray(image.pixel(int(x), int(22 - y))); };
    EXPECT_GT(at(13, 7.5), 40);      // below the vertical arm
    EXPECT_LT(at(13, 16.5), 8);      // above it
    EXPECT_GT(at(13, 12), at(13, 7.5)); // the glyph itself
}

TEST_F(TabBarDrawing, HighlightOfASpringLoadingTarget)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 3);
    bar->selectTab(bar->tabAtIndex(0));
    setActive(true);
    const QPointF inside = bar->tabAtIndex(2)->frame().center();
    const int plain = grey(grabBar(bar), bar, inside.x(), inside.y() + 6);
    bar->tabAtIndex(2)->setIsHighlighted(true);
    const QImage image = grabBar(bar);
    keep(image, QStringLiteral("highlight"));
    EXPECT_LT(grey(image, bar, inside.x(), inside.y() + 6), plain - 10);
}

namespace {

struct Element {
    int type; // QPainterPath::ElementType
    double x, y;
};

// The end points of the path's lines and curves (curve controls left out).
QList<QPointF> corners(const QPainterPath &path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement) {
            i += 2;
            const QPainterPath::Element end = path.elementAt(i);
            points.append(QPointF(end.x, end.y));
        } else {
            points.append(QPointF(e.x, e.y));
        }
    }
    return points;
}

} // namespace

TEST_F(TabBarDrawing, TabOutlinePointsInBothFlips)
{
    const QRectF B(0, 0, 50, 22), C(4, 0, 42, 20);
    struct Case {
        int left, right;
        bool flipped;
        QList<QPointF> points;
    };
    const Case cases[] = {
        // Where the content frame starts at the bottom the steps of no length fall away.
        {1, 1, false, {{0, 0}, {2, 0}, {4, 2}, {4, 18}, {6, 20}, {44, 20}, {46, 18}, {46, 2}, {48, 0}, {50, 0}, {0, 0}}},
        {-1, -1, false, {{0, 0}, {0, 20}, {50, 20}, {50, 0}, {0, 0}}},
        {1, -1, true, {{0, 22}, {0, 20}, {2, 20}, {4, 18}, {4, 2}, {6, 0}, {50, 0}, {50, 22}, {0, 22}}},
        {-1, 1, true, {{0, 22}, {0, 20}, {0, 0}, {44, 0}, {46, 2}, {46, 18}, {48, 20}, {50, 20}, {50, 22}, {0, 22}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.left).arg(c.right).arg(c.flipped).toStdString());
        QPainterPath path;
        VYRTabBarPrievetaCategory::appendTabShapeWithBoundsContentFrameLeftEdgeModeRightEdgeModeIsFlipped(
            path, B, C, c.left, c.right, c.flipped);
        EXPECT_EQ(corners(path), c.points);
    }
}

TEST_F(TabBarDrawing, HighlightShapePointsInBothFlips)
{
    const QRectF C(10, 0, 40, 20);
    struct Case {
        int left, right;
        bool flipped;
        QList<QPointF> points;
    };
    const Case cases[] = {
        {-1, -1, false, {{14, 0}, {10, 4}, {10, 16}, {6, 20}, {54, 20}, {50, 16}, {50, 4}, {46, 0}, {14, 0}}},
        {1, 1, false, {{6, 0}, {10, 4}, {10, 16}, {14, 20}, {46, 20}, {50, 16}, {50, 4}, {54, 0}, {6, 0}}},
        {0, 0, false, {{10, 0}, {10, 20}, {50, 20}, {50, 0}, {10, 0}}},
        {1, -1, true, {{6, 20}, {10, 16}, {10, 4}, {14, 0}, {54, 0}, {50, 4}, {50, 16}, {46, 20}, {6, 20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.left).arg(c.right).arg(c.flipped).toStdString());
        QPainterPath path;
        VYRTabBarPrievetaCategory::appendTabShapeForHighlightWithContentFrameLeftEdgeModeRightEdgeModeIsFlipped(
            path, C, c.left, c.right, c.flipped);
        EXPECT_EQ(corners(path), c.points);
    }
}

TEST_F(TabBarDrawing, ShadowOfAFillLandsBelowWhateverThePainterTransform)
{
    // The same shadow, offset (0, -1) y up, drawn with a y-up and a y-down painter.
    for (bool yUp : {true, false}) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            platform::GraphicsContext context(painter);
            if (yUp) {
                painter.translate(0, 40);
                painter.scale(1, -1);
            }
            platform::Shadow shadow;
            shadow.shadowColor = platform::Color::colorWithCalibratedWhite(0, 1);
            shadow.shadowOffset = QPointF(0, -4);
            shadow.set();
            QPainterPath square;
            square.addRect(10, 10, 20, 20);
            platform::fillPathCastingShadow(painter, square, Qt::white);
        }
        // On screen the square covers rows 10...29 either way; its shadow shows below it.
        EXPECT_LT(qGray(image.pixel(20, 32)), 50) << yUp;
        EXPECT_EQ(qGray(image.pixel(20, 8)), 255) << yUp;
    }
}

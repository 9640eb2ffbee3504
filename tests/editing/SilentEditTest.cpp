#include "ControllerTestSupport.h"

#include "tests/outlineview/TableViewSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace edittest;
using platform::Range;

namespace {

// The first title wraps over two lines in its 160-point column.
const QString Outline = QStringLiteral("One,Two,Three");
const QString LongTitle = QStringLiteral("One title that is long enough to wrap over two lines");

struct Fixture : OutlineFixture<> {
    Fixture() : OutlineFixture<>(Outline)
    {
        settings.set(QStringLiteral("interitemMovementInEditingByArrowKey"), true);
        doc["One"]->setDataForKey(LongTitle, "title");
        view->reloadData();
    }
    void edit(const char *name, std::int64_t caret)
    {
        const auto [column, index] = cellOf(name);
        controller->editItemAtColumnIndex(column, index);
        ASSERT_NE(view->currentEditor(), nullptr) << name;
        editor->setSelectedRange(Range(caret, 0));
        // A caret colour no title uses, to find the fake caret by.
        editor->setInsertionPointColor(platform::Color::fromQColor(QColor(255, 0, 0)));
        runLoop.clock().advance(1); // past the damping of the edit's own scroll
    }
    // An arrow key of the silent edit, as the field editor or the view passes it on.
    void arrow(bool up)
    {
        const Event key = keyEvent(true, up ? Qt::Key_Up : Qt::Key_Down, {}, {}, top.get());
        platform::ui::CurrentEventScope scope(key);
        if (controller->isInSilentEdit())
            controller->keyDown(key);
        else
            controller->textViewDoCommandBySelector(view, editor, up ? "moveUp:" : "moveDown:");
        runLoop.clock().advance(1);
    }
    void release(bool up)
    {
        const Event key = keyEvent(false, up ? Qt::Key_Up : Qt::Key_Down, {}, {}, top.get());
        platform::ui::CurrentEventScope scope(key);
        controller->keyUp(key);
    }
    QRectF titleOf(const char *name)
    {
        const auto [column, index] = cellOf(name);
        return controller->titleRectToMoveWithColumnRow(column, index);
    }
    QImage render()
    {
        QImage image(view->width(), view->height(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view->renderRect(painter, QRectF(0, 0, view->width(), view->height()));
        return image;
    }
};

bool isCaretRed(const QImage &image, QPointF at)
{
    const QColor c = image.pixelColor(at.toPoint());
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

// Pixels of the caret's column of the rectangle that are drawn red.
int redPixelsIn(const QImage &image, const QRectF &rect)
{
    int n = 0;
    for (int y = int(rect.top()); y < int(rect.bottom()); ++y)
        for (int x = int(rect.left()); x < int(std::ceil(rect.right())); ++x)
            n += isCaretRed(image, QPointF(x, y)) ? 1 : 0;
    return n;
}

} // namespace

// Up on the first line of a title goes to the last line of the title above:
// the editor closes, a fake caret is drawn there in the insertion point's
// colour and that item is selected; Down walks back line by line into the
// next titles; the release opens the editor with the caret where the fake
// one stood.
TEST(SilentEdit, TheFakeCaretWalksThroughTheTitlesAndTheReleaseEditsThere)
{
    Fixture f;
    f.edit("Two", 0);
    f.arrow(true);
    ASSERT_TRUE(f.controller->isInSilentEdit());
    EXPECT_FALSE(f.isEditing());
    EXPECT_EQ(f.selectedName(), LongTitle);
    const QRectF one = f.titleOf("One");
    ASSERT_GT(one.height(), 1.5 * f.controller->silentEditLineHeight()); // wrapped
    QRectF caret = f.controller->silentEditCursorRect();
    EXPECT_EQ(caret.width(), 1);
    EXPECT_NEAR(caret.bottom(), one.bottom(), 2); // its last line
    EXPECT_GE(caret.left(), one.left());

    QImage image = f.render();
    EXPECT_GE(redPixelsIn(image, caret), int(caret.height()) - 2);
    EXPECT_FALSE(isCaretRed(image, caret.center() + QPointF(-4, 0)));
    EXPECT_FALSE(isCaretRed(image, caret.center() + QPointF(4, 0)));
    // Nothing red in the row below.
    const QRectF two = f.titleOf("Two");
    EXPECT_EQ(redPixelsIn(image, two), 0);

    // Down: back into Two, then Three; the caret keeps its x.
    const double x = caret.left();
    f.arrow(false);
    EXPECT_EQ(f.selectedName(), "Two");
    f.arrow(false);
    EXPECT_EQ(f.selectedName(), "Three");
    caret = f.controller->silentEditCursorRect();
    EXPECT_EQ(caret.left(), x);
    image = f.render();
    EXPECT_GE(redPixelsIn(image, caret), int(caret.height()) - 2);
    EXPECT_EQ(redPixelsIn(image, one), 0);
    // The last item: no cell below, the caret stays.
    f.arrow(false);
    EXPECT_EQ(f.selectedName(), "Three");
    EXPECT_EQ(f.controller->silentEditCursorRect(), caret);

    f.release(false);
    EXPECT_FALSE(f.controller->isInSilentEdit());
    ASSERT_TRUE(f.isEditing());
    EXPECT_EQ(f.editor->string(), "Three");
    EXPECT_EQ(f.editor->selectedRange(), Range(0, 0));
    EXPECT_EQ(f.controller->silentEditCursorPoint(), QPointF(-1, -1));
    image = f.render();
    EXPECT_EQ(redPixelsIn(image, caret), 0);
}

// Up into a wrapped title and release: the editor opens with the caret on
// that title's last line.
TEST(SilentEdit, TheReleaseOpensTheEditorOnTheLastLineAbove)
{
    Fixture f;
    f.edit("Two", 0);
    f.arrow(true);
    f.release(true);
    ASSERT_TRUE(f.isEditing());
    EXPECT_EQ(f.editor->string(), LongTitle);
    const Range firstLine = f.editor->lineFragmentRangeForCharacterAtIndex(0);
    EXPECT_GE(f.editor->selectedRange().location, firstLine.location + firstLine.length);
    EXPECT_EQ(f.editor->selectedRange().length, 0);
}

// The fake caret stands inside its title: an x left of it is moved to its
// left edge, one beyond it to its right edge minus 1; its bottom is the
// point given.
TEST(SilentEdit, TheFakeCaretStaysInsideItsTitle)
{
    Fixture f;
    const auto [column, index] = f.cellOf("Two");
    const QRectF title = f.titleOf("Two");
    const struct {
        double x;
        double expected;
    } cases[] = {
        {title.left() - 30, title.left()},
        {title.left() + 12, title.left() + 12},
        {title.right(), title.right()},
        {title.right() + 0.5, title.right() - 1},
        {title.right() + 500, title.right() - 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        const QRectF caret = f.controller->silentEditCursorRectWithColumnIndexCursorPointLineHeight(
            column, index, QPointF(c.x, title.bottom()), 15);
        EXPECT_EQ(caret, QRectF(c.expected, title.bottom() - 15, 1, 15));
    }
    EXPECT_TRUE(f.controller->silentEditCursorRectWithColumnIndexCursorPointLineHeight(column, 99, {10, 10}, 15).isNull());
}

// Where the view scrolls to bring a caret into sight: nothing for a caret in
// sight; half a scroll view more above or below; a column narrower than the
// scroll view centred; in a wider one, half a visible width on, or up to just
// past the column's edge.
TEST(CaretScrolling, TheScrollRule)
{
    QStringList names;
    for (int i = 0; i < 60; ++i)
        names << QStringLiteral("i%1").arg(i);
    OutlineFixture<> f(QStringLiteral("A+{B+{C}},") + names.join(u','));
    tabletest::FakeScrollHost host;
    host.content = QSizeF(300, 200);
    f.view->setScrollHost(&host);
    struct Case {
        const char *what;
        double secondColumnWidth;
        QRectF visible;
        QRectF caret;
        QRectF expected;
    };
    // With K the second column: x 160, 160 or 500 wide; scroll view 300 x 200.
    const Case cases[] = {
        {"in sight", 160, {0, 0, 300, 200}, {100, 50, 20, 14}, {}},
        {"below", 160, {0, 0, 300, 200}, {10, 250, 20, 14}, {10, 250, 20, 114}},
        {"above", 160, {0, 300, 300, 200}, {10, 250, 20, 14}, {10, 150, 20, 114}},
        {"right of a narrow column: centred", 160, {0, 0, 300, 200}, {330, 50, 20, 14}, {90, 50, 300, 14}},
        {"left of a narrow column: centred", 160, {300, 0, 300, 200}, {280, 50, 20, 14}, {90, 50, 300, 14}},
        {"right in a wide column: half a width on", 500, {160, 0, 300, 200}, {470, 50, 20, 14}, {620, 50, 20, 14}},
        {"right near the wide column's end", 500, {300, 0, 300, 200}, {600, 50, 20, 14}, {600, 50, 75, 14}},
        {"left in a wide column: half a width back", 500, {400, 0, 300, 200}, {380, 50, 20, 14}, {230, 50, 20, 14}},
        {"left near the wide column's start", 500, {200, 0, 300, 200}, {180, 50, 20, 14}, {145, 50, 20, 14}},
        {"right and below", 500, {160, 0, 300, 200}, {470, 250, 20, 14}, {620, 250, 20, 114}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        f.view->tableColumnAtIndex(0)->setWidth(160);
        f.view->tableColumnAtIndex(1)->setWidth(c.secondColumnWidth);
        f.view->tile();
        f.select("B");
        ASSERT_EQ(f.view->selectedColumn(), 1);
        const QRectF k = f.view->rectOfColumn(1);
        ASSERT_EQ(k.x(), 160);
        ASSERT_EQ(k.width(), c.secondColumnWidth);
        ASSERT_GT(f.view->frame().height(), 600);
        EXPECT_EQ(f.controller->rectToVisibleWithInsertionPointRectViewVisibleRect(c.caret, c.visible), c.expected);
    }
    f.view->setScrollHost(nullptr);
}

// An arrow key repeating: a caret already inside the rectangle scrolled to
// less than 0.12 s ago is not scrolled again; later the rectangle is
// forgotten; other events always may scroll.
TEST(CaretScrolling, ArrowRepeatsDoNotScrollTwiceIntoTheSameRectangle)
{
    OutlineFixture<> f(QStringLiteral("A,B"));
    tabletest::FakeScrollHost host;
    host.content = QSizeF(300, 200);
    f.view->setScrollHost(&host);
    const QRectF scrolled(0, 400, 300, 300);
    const QRectF caret(10, 450, 20, 14); // out of sight, inside the last scroll
    const Event down = keyEvent(true, Qt::Key_Down, {}, {}, f.top.get());
    const Event letter = keyEvent(true, Qt::Key_A, "a", {}, f.top.get());
    const struct {
        const char *what;
        const Event *event;
        double since;
        bool expected;
        bool forgotten;
    } cases[] = {
        {"repeat inside the last scroll", &down, 0.05, false, false},
        {"repeat after the window", &down, 0.2, true, true},
        {"another key", &letter, 0.05, true, false},
        {"no event", nullptr, 0.05, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        f.controller->setLastScrollTimeInterval(f.runLoop.clock().now() - c.since);
        f.controller->setLastScrollRectToVisible(scrolled);
        std::optional<platform::ui::CurrentEventScope> scope;
        if (c.event)
            scope.emplace(*c.event);
        EXPECT_EQ(f.controller->shouldScrollRectToVisible(caret), c.expected);
        EXPECT_EQ(f.controller->lastScrollRectToVisible().isNull(), c.forgotten);
    }
    // A caret in sight is never scrolled to by a key.
    platform::ui::CurrentEventScope scope(down);
    f.controller->setLastScrollTimeInterval(f.runLoop.clock().now() - 1);
    EXPECT_FALSE(f.controller->shouldScrollRectToVisible(QRectF(10, 10, 20, 14)));
    f.view->setScrollHost(nullptr);
}

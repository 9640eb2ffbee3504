/*
 * Renders a QNTableView into images and checks its pixels and delegate calls. It covers the grey
 * path line drawn beside a run of sibling rows, where a run begins and ends, how number labels
 * split it, the order in which cells are shown, the bounded cache of prepared cell copies and the
 * background of an empty view. SilentCell measures from a CellScript and paints nothing, so only
 * the view's own drawing reaches the image, while RecordingDelegate logs each displayed cell and
 * each drawRect pass. DrawFixture wires them to an outline with one column per given width and
 * 17-point cells. render paints a dirty rectangle over a red image, so untouched pixels stay red.
 */
#include "TableViewSupport.h"

#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNTreeCell.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace tabletest;

namespace {

// A row cell that measures from the script and draws nothing, so that the
// pixels between and under cells show the view's own drawing.
class SilentCell : public QNTreeCell {
public:
    // Copies made through copy() keep the same script pointer, so every clone counts into one
    // shared script.
    explicit SilentCell(CellScript *script) : m_script(script) {}
    std::unique_ptr<platform::Cell> copy() const override
    {
        // Each copy bumps the script's counter, which the cache test reads to see how many cells
        // were prepared.
        ++m_script->copies;
        return std::unique_ptr<platform::Cell>(new SilentCell(*this));
    }
    QSizeF cellSizeForBounds(const QRectF &bounds) override
    {
        // The height comes from the script by title, or else from its default; the width is
        // whatever the bounds give.
        return QSizeF(bounds.width(), m_script->heights.value(stringValue(), m_script->defaultHeight));
    }
    // Draws nothing and reports the title through onMeasure, which DrawFixture routes into
    // drawnTitles.
    void drawWithFrame(const QRectF &frame, platform::CellControlView *) override { m_script->onMeasure(stringValue()); }

private:
    SilentCell(const SilentCell &) = default;
    CellScript *m_script;
};

struct Drawn {
    std::int64_t column, index;
    QString title;
    // True when the cell had no control view at the moment the delegate was told it would be
    // displayed.
    bool controlViewCleared;
};

class RecordingDelegate : public QNTableViewDelegate {
public:
    bool numberLabels = false;
    bool drawsOnTop = false;
    std::vector<Drawn> drawn;
    std::vector<QRectF> passes;
    // Claims the optional drawRect message only when drawsOnTop is set, so passes stays empty
    // otherwise.
    bool respondsTo(Optional message) const override { return message == Optional::DrawRect && drawsOnTop; }
    void willDisplayCellForTableColumnIndex(QNTableView *, platform::Cell *cell, QNTableColumnBase *column,
                                            std::int64_t index) override
    {
        drawn.push_back({column->identifier().toLongLong(), index, cell->stringValue(), cell->controlView() == nullptr});
    }
    void drawRect(QNTableView *, const QRectF &dirty) override { passes.push_back(dirty); }
    bool showNumberLabelWithTreeView(QNTableView *) override { return numberLabels; }
};

// A table view over an outline whose columns hold silent row cells.
struct DrawFixture {
    Outline &outline;
    CellScript script;
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter = std::make_shared<QNTreeViewAdapterAlgorithm>();
    QNTableView view;
    RecordingDelegate delegate;
    QStringList drawnTitles;

    DrawFixture(Outline &outline, std::vector<double> widths) : outline(outline)
    {
        // Every title that a silent cell draws lands here, in drawing order.
        script.onMeasure = [this](const QString &title) { drawnTitles << title; };
        adapter->setDataSource(outline.dataSource.get());
        adapter->setRootItem(outline.root);
        view.setAdapterAlgo(adapter);
        view.setDelegate(&delegate);
        view.setCellHeight(17);
        QNCellMeasuringAdapter prototype(std::make_unique<SilentCell>(&script));
        for (double w : widths) {
            // Columns are numbered 0, 1, and so on by their identifier, which the recording
            // delegate reads back. Each column gets the same prototype cell.
            auto column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(view.numberOfColumns())));
            column->setDataCell(&prototype);
            column->setWidth(w);
            view.addTableColumn(column);
        }
        view.reloadData();
        // Discards the copies made while reloading, so tests count only those made by drawing.
        script.copies = 0;
    }
    // The view drawn into an image as large as the view, red where nothing was drawn.
    QImage render(const QRectF &dirty)
    {
        const QSizeF size = view.frame().size();
        // Sized from the frame, rounded up, and filled red, so any pixel outside the dirty
        // rectangle stays red.
        QImage image(int(std::ceil(size.width())), int(std::ceil(size.height())), QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        view.renderRect(painter, dirty);
        return image;
    }
    double top(const char *name) const
    {
        std::int64_t c = 0, i = 0;
        // Maps the item to its column and index, then reads its stored top.
        adapter->columnIndexByItem(&c, &i, outline[name]);
        return view.storedPositionAtColumnIndex(c, i);
    }
};

// The path colours over white.
int grey(double white, double alpha)
{
    // Composites a grey of level white at opacity alpha over white. For LineGrey that is 25.5 +
    // 142.29, which rounds to 168.
    return int(std::lround(255 * (1 - alpha) + 255 * white * alpha));
}
const int LineGrey = grey(0.62, 0.9);
const int UnderLabelGrey = grey(0.868, 0.9);

::testing::AssertionResult isGrey(const QImage &image, int x, int y, int expected)
{
    const QColor c = image.pixelColor(x, y);
    // All three channels must be equal and lie within 2 of the expected level.
    if (c.red() == c.green() && c.green() == c.blue() && std::abs(c.red() - expected) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << c.name().toStdString()
                                         << ", expected grey " << expected;
}

QString siblings(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("c%1").arg(i);
    // Builds P with count children, c0 to c(count − 1), followed by Q as P's sibling.
    return QStringLiteral("P+{%1},Q").arg(names.join(u','));
}

} // namespace

TEST(TableViewDrawing, APathLineRunsThroughADirtyRectangleInTheMiddleOfALongRun)
{
    Outline outline(siblings(100));
    DrawFixture f(outline, {100, 120});
    const double x = std::ceil(100 + 1.771) + 0.5; // 102.5: pixel column 102
    ASSERT_EQ(x, 102.5);
    // A 100-point band in the middle of the 100-child run. The line must be drawn here even though
    // neither end of the run lies inside it.
    const QRectF dirty(100, 1000, 120, 100);
    const QImage image = f.render(dirty);
    for (int y = 1000; y < 1100; ++y) {
        ASSERT_TRUE(isGrey(image, 102, y, LineGrey)) << y;
        ASSERT_EQ(image.pixelColor(101, y), QColor(Qt::white)) << y;
        ASSERT_EQ(image.pixelColor(103, y), QColor(Qt::white)) << y;
    }
    // Only the dirty rectangle is painted.
    EXPECT_EQ(image.pixelColor(102, 999), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(99, 1050), QColor(Qt::red));
}

TEST(TableViewDrawing, ARunStartsAtTheFirstChildsMiddleAndEndsAtTheLastChildsTop)
{
    Outline outline(siblings(5));
    DrawFixture f(outline, {100, 120});
    const QImage image = f.render(QRectF(0, 0, 220, 200));
    // c0 at 5: from ceil(5 + 8.5) + 0.5 = 14.5; c4 at 93.
    EXPECT_EQ(image.pixelColor(102, 13), QColor(Qt::white));
    EXPECT_TRUE(isGrey(image, 102, 15, LineGrey));
    EXPECT_TRUE(isGrey(image, 102, 24, LineGrey)); // the gap between c0 and c1
    EXPECT_TRUE(isGrey(image, 102, 92, LineGrey));
    // c4 is the fifth row, at 5 + 4 × 22 = 93, and the run stops at its top.
    EXPECT_EQ(f.top("c4"), 93);
    EXPECT_EQ(image.pixelColor(102, 94), QColor(Qt::white));
    // Column 0 has none.
    EXPECT_EQ(image.pixelColor(2, 50), QColor(Qt::white));
}

TEST(TableViewDrawing, NoLineForASingleChildNorInAColumnTooNarrow)
{
    {
        Outline outline("P+{C},Q+{D,E}");
        DrawFixture f(outline, {100, 120});
        const QImage image = f.render(QRectF(0, 0, 220, 120));
        // P's single child C gets no line, so column 1 stays white down to Q's top.
        for (int y = 0; y < int(f.top("Q")); ++y)
            ASSERT_EQ(image.pixelColor(102, y), QColor(Qt::white)) << y;
        // Q's two children, D and E, do get a line, which reaches just above E's top.
        EXPECT_TRUE(isGrey(image, image.width() > 0 ? 102 : 0, int(f.top("E")) - 2, LineGrey));
    }
    {
        Outline outline(siblings(5));
        // A second column only 2 points wide: no line is drawn in it.
        DrawFixture f(outline, {100, 2});
        const QImage image = f.render(QRectF(0, 0, 102, 120));
        for (int y = 0; y < 120; ++y)
            for (int x = 100; x < 102; ++x)
                ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
    }
}

TEST(TableViewDrawing, WithNumberLabelsARunSplitsAtTheFirstOutlineStyleChild)
{
    // Column 1: A 5, B 27 (outline style), B1 49, B2 71, C 93.
    Outline outline("P+{A,B*{B1,B2},C}");
    DrawFixture f(outline, {100, 200});
    f.delegate.numberLabels = true;
    const QImage image = f.render(QRectF(0, 0, 300, 130));
    const int x = int(std::ceil(100 + 48 + 1.771)); // after the label of level 1
    ASSERT_EQ(x, 150);
    EXPECT_EQ(image.pixelColor(x, 13), QColor(Qt::white));
    EXPECT_TRUE(isGrey(image, x, 24, LineGrey));       // A to the end of B's first row
    EXPECT_TRUE(isGrey(image, x, 43, LineGrey));
    EXPECT_TRUE(isGrey(image, x, 46, UnderLabelGrey)); // under B's indented children
    EXPECT_TRUE(isGrey(image, x, 68, UnderLabelGrey));
    EXPECT_TRUE(isGrey(image, x, 92, UnderLabelGrey));
    EXPECT_EQ(image.pixelColor(x, 95), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(102, 24), QColor(Qt::white)); // not where it is without labels

    // Without labels the same outline has one plain run to C.
    f.delegate.numberLabels = false;
    const QImage plain = f.render(QRectF(0, 0, 300, 130));
    EXPECT_TRUE(isGrey(plain, 102, 46, LineGrey));
    EXPECT_TRUE(isGrey(plain, 102, 92, LineGrey));
}

TEST(TableViewDrawing, EveryDrawnCellIsConfiguredThenDrawnAndTheDelegateDrawsOncePerPass)
{
    Outline outline("A+{X,Y},B");
    DrawFixture f(outline, {100, 100});
    f.render(QRectF(0, 0, 200, 60));
    ASSERT_EQ(f.delegate.drawn.size(), 4u);
    // Cells are shown column by column, top to bottom, and each has its control view cleared
    // first.
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(f.delegate.drawn[k].column, expected[k].first);
        EXPECT_EQ(f.delegate.drawn[k].index, expected[k].second);
        EXPECT_TRUE(f.delegate.drawn[k].controlViewCleared);
    }
    // Column 0 holds A and B; column 1 holds A's children X and Y.
    EXPECT_EQ(f.drawnTitles, (QStringList{"A", "B", "X", "Y"}));
    EXPECT_TRUE(f.delegate.passes.empty()); // it does not answer the optional message
    f.delegate.drawsOnTop = true;
    f.render(QRectF(0, 0, 200, 20));
    // With the message claimed, drawRect runs once for the pass and receives the dirty rectangle
    // itself.
    EXPECT_EQ(f.delegate.passes, std::vector<QRectF>{QRectF(0, 0, 200, 20)});
}

TEST(TableViewDrawing, PreparedCellsAreCopiedOnceAndTheCacheStaysBounded)
{
    Outline outline;
    for (int i = 0; i < 20000; ++i)
        outline.add(outline.root, QStringLiteral("i%1").arg(i));
    DrawFixture f(outline, {100});
    f.render(QRectF(0, 0, 100, 800));
    // Tops lie at 5 + 22k; those below 800 are k = 0 to 36, which is 37 cells.
    const int copies = f.script.copies;
    EXPECT_EQ(copies, 37); // the cells that meet 0..800, 22 pt apart
    f.render(QRectF(0, 0, 100, 800));
    // Drawing the same screen again reuses every prepared cell.
    EXPECT_EQ(f.script.copies, copies);
    // Scrolling through everything keeps only the last few screens.
    const double height = f.view.frame().height();
    std::size_t largest = 0;
    for (double y = 0; y < height; y += 800) {
        QImage image(100, 800, QImage::Format_RGB32);
        QPainter painter(&image);
        // Shifts the painter so that each 800-point band lands in the small image.
        painter.translate(0, -y);
        f.view.renderRect(painter, QRectF(0, y, 100, 800));
        largest = std::max(largest, f.view.preparedCellCache().size());
    }
    EXPECT_LE(largest, 1024u);
    // The first screen went out long ago: it is copied again.
    f.script.copies = 0;
    f.render(QRectF(0, 0, 100, 800));
    EXPECT_EQ(f.script.copies, 37);
    // A reload empties the cache.
    f.view.reloadData();
    EXPECT_EQ(f.view.preparedCellCache().size(), 0u);
}

TEST(TableViewDrawing, AnEmptyOutlinePaintsItsBackgroundOnly)
{
    Outline outline;
    DrawFixture f(outline, {100, 100});
    // The frame is set by hand so that the render covers 200 by 100.
    f.view.setFrameSize(QSizeF(200, 100));
    f.view.setBackgroundColor(QColor(250, 240, 200));
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    f.view.renderRect(painter, QRectF(0, 0, 200, 100));
    // Samples every 7th pixel in both directions: each must be the background colour, and no cell
    // may have been displayed.
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 200; x += 7)
            ASSERT_EQ(image.pixelColor(x, y), QColor(250, 240, 200)) << x << "," << y;
    EXPECT_TRUE(f.delegate.drawn.empty());
}

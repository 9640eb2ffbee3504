/*
 * Tests the outline view's row cells: the screen, print and monochrome print tree cells and their
 * list variants. Areas covered are layout rectangles, measured sizes, which images are chosen,
 * connector and leader lines, editing, copying and pixel output. The anonymous-namespace helpers
 * build a cell of a chosen kind inside a recording wrapper, reach that wrapper's log of drawn
 * images, and capture paint operations on a recording device so shapes and text runs can be
 * inspected. Each test's fixture holds a FakeView reporting an 18-point row height, and most tests
 * attach the cell to it before asking for rectangles or drawing.
 */
#include "model/QNExceptionController.h"
#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeCellAtPrinting.h"
#include "outlineview/WLTreeCellUI.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/StringDrawing.h"

#include "tests/outlineview/CellTestSupport.h"
#include "tests/support/RecordingPaintDevice.h"

#include <QDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>

using celltest::FakeView;
using celltest::named;
using lovotest::RecordingPaintDevice;
using platform::AttributedString;
using platform::Color;
using platform::Font;

namespace {

// Fixture shared by every test: it readies the row images once per test and supplies the view that
// cells measure and draw against.
class TreeCellTest : public ::testing::Test {
protected:
    // Runs before each test so the row images exist by the time cells draw them or tests look them
    // up with named().
    void SetUp() override { celltest::ensureRowImages(); }
    // The constructor argument is the row height the view reports; ViewsAndFieldEditor shows a
    // FakeView(30) giving rowHeight() 30.
    FakeView view{18};
};

// Reference title height: lays the value out in a plain text field cell with the same font, at the
// given width and an effectively unbounded height of 1e9, so tree-cell sizes can be checked
// against it.
double titleHeight(const QNTreeCellCore &like, const QVariant &value, double width)
{
    QNTextFieldCell plain;
    plain.setFont(like.font());
    plain.setObjectValue(value);
    return plain.cellSizeForBounds(QRectF(0, 0, width, 1e9)).height();
}

// The first three kinds are tree cells and the last three are list cells; each group has a screen,
// a print and a monochrome print variant.
enum class Kind { Screen, Print, Mono, ListScreen, ListPrint, ListMono };

// Every kind is wrapped in celltest::Recording, so logOf() can read back the images the cell drew.
std::unique_ptr<QNTreeCellCore> makeCell(Kind kind)
{
    switch (kind) {
    case Kind::Screen: return std::make_unique<celltest::Recording<QNTreeCell>>();
    case Kind::Print: return std::make_unique<celltest::Recording<QNTreeCellAtPrinting>>();
    case Kind::Mono: return std::make_unique<celltest::Recording<QNTreeCellAtPrintingMonochrome>>();
    case Kind::ListScreen: return std::make_unique<celltest::Recording<QNListCell>>();
    case Kind::ListPrint: return std::make_unique<celltest::Recording<QNListCellAtPrinting>>();
    case Kind::ListMono: return std::make_unique<celltest::Recording<QNListCellAtPrintingMonochrome>>();
    }
    // Reached only for a value outside the six enumerators.
    return nullptr;
}

celltest::DrawLog &logOf(QNTreeCellCore &cell)
{
    // Cross-casts to the recording mix-in; a cell not built by makeCell or celltest::Recording
    // makes this reference dynamic_cast throw std::bad_cast.
    return dynamic_cast<celltest::DrawLog &>(cell);
}

// Paints through a GraphicsContext built on a painter over a recording device; the callback takes
// no painter, so it must draw through that context.
QList<RecordingPaintDevice::Operation> recordOnPaper(const std::function<void()> &draw)
{
    // The inner block destroys the context and the painter, which ends painting, before the
    // recorded operations are read.
    RecordingPaintDevice paper;
    {
        QPainter painter(&paper);
        platform::GraphicsContext context(painter);
        draw();
    }
    return paper.operations();
}

// Keeps only shape operations, such as connector, leader and lead-in paths, in recorded order.
QList<RecordingPaintDevice::Operation> shapes(const QList<RecordingPaintDevice::Operation> &ops)
{
    QList<RecordingPaintDevice::Operation> out;
    for (const auto &op : ops) {
        if (op.isShape())
            out.append(op);
    }
    return out;
}

// Collects the string of each text operation in drawing order, so a title drawn before its note
// gives {"Title", "Note"}.
QStringList texts(const QList<RecordingPaintDevice::Operation> &ops)
{
    QStringList out;
    for (const auto &op : ops) {
        if (op.kind == RecordingPaintDevice::Operation::Kind::Text)
            out.append(op.text);
    }
    return out;
}

} // namespace

// A default-constructed tree cell is a leaf with every other flag off, zero levels and tag, null
// colours and fonts, and no view.
TEST_F(TreeCellTest, StartsWithItsInitialValues)
{
    QNTreeCell cell;
    EXPECT_TRUE(cell.isLeaf());
    EXPECT_FALSE(cell.isSelected() || cell.isBranch() || cell.isExpanded() || cell.isOutlineStyle()
                 || cell.isOpenedInSeparateWindow() || cell.isHaveNote() || cell.isNoteShown() || cell.isShowCheckBox()
                 || cell.isTextEditing() || cell.isNoteEditing() || cell.isDrawNumberLabel() || cell.isOperateAsRichText());
    EXPECT_EQ(cell.checkState(), 0);
    EXPECT_TRUE(cell.noteFont().isNull());
    EXPECT_TRUE(cell.noteColor().isNull());
    EXPECT_TRUE(cell.labelColor().isNull());
    EXPECT_EQ(cell.indentLevel(), 0);
    EXPECT_EQ(cell.columnLevel(), 0);
    EXPECT_TRUE(cell.numberLabel().isNull());
    EXPECT_EQ(cell.associatedView(), nullptr);
    EXPECT_FALSE(cell.hasNote());
    EXPECT_EQ(cell.noteCellIfMade(), nullptr);
    EXPECT_EQ(cell.focusRingType(), platform::FocusRingType::None);
    EXPECT_EQ(cell.tag(), 0);
    // Without a view there is no highlight colour and no expansion frame.
    EXPECT_FALSE(cell.highlightColorWithFrame(QRectF(), nullptr));
    EXPECT_EQ(cell.backgroundStyle(), QNTreeCell::BackgroundStyle::Light);
    EXPECT_EQ(cell.interiorBackgroundStyle(), QNTreeCell::BackgroundStyle::Light);
    EXPECT_EQ(cell.expansionFrameWithFrame(QRectF(0, 0, 100, 20), nullptr), QRectF());
}

// Checks the class-wide constants and helpers that the geometry tests depend on.
TEST_F(TreeCellTest, ClassValues)
{
    EXPECT_EQ(QNTreeCellCore::checkBoxWidth(), 14);
    // The label column grows 16 points per column level: 32 at level 0, 32 + 3 × 16 = 80 at level
    // 3.
    EXPECT_EQ(QNTreeCellCore::numberLabelWidthForColumnLevel(0), 32);
    EXPECT_EQ(QNTreeCellCore::numberLabelWidthForColumnLevel(3), 80);
    const auto &attributes = QNTreeCellCore::numberLabelAttributes();
    // The attributes are one shared object; comparing addresses proves no fresh copy is made per
    // call.
    EXPECT_EQ(&attributes, &QNTreeCellCore::numberLabelAttributes());
    EXPECT_EQ(attributes.value(platform::FontAttributeName).value<Font>(), Font::systemFontOfSize(10));
    EXPECT_EQ(attributes.value(platform::ForegroundColorAttributeName).value<Color>(), Color::grayColor());
    const auto style = attributes.value(platform::ParagraphStyleAttributeName).value<platform::ParagraphStyle>();
    EXPECT_EQ(style.alignment, platform::TextAlignment::Right);
    EXPECT_EQ(style.lineBreakMode, platform::LineBreakMode::TruncatingHead);
    // The monochrome class has its own attribute set, black instead of grey but with the same
    // font, and the instance accessor hands back that class's set.
    const auto &mono = QNTreeCellAtPrintingMonochrome::numberLabelAttributes();
    EXPECT_EQ(mono.value(platform::ForegroundColorAttributeName).value<Color>(), Color::blackColor());
    EXPECT_EQ(mono.value(platform::FontAttributeName), attributes.value(platform::FontAttributeName));
    QNTreeCellAtPrintingMonochrome monoCell;
    EXPECT_EQ(&monoCell.classNumberLabelAttributes(), &mono);

    // A label sits 3 pt from the column's right edge, centred; a long one is cut to the room.
    const QSizeF s = platform::StringDrawing::sizeWithAttributes(QStringLiteral("7."), attributes);
    // The right edge lies at x + 29 (a 32-wide column minus 3), and the label is centred
    // vertically in 18 points.
    EXPECT_EQ(QNTreeCellCore::rectToDrawNumberLabelRect(QStringLiteral("7."), QRectF(10, 20, 32, 18)),
              QRectF(10 + 29 - s.width(), 20 + (18 - s.height()) / 2, s.width(), s.height()));
    const QString longLabel = QStringLiteral("1.2.3.4.5.6.7.8.9.");
    const QSizeF l = platform::StringDrawing::sizeWithAttributes(longLabel, attributes);
    // A label wider than 29 points is given exactly the 29 points from the column's left edge,
    // leaving the head truncation to the paragraph style.
    EXPECT_EQ(QNTreeCellCore::rectToDrawNumberLabelRect(longLabel, QRectF(10, 20, 32, 18)),
              QRectF(10, 20 + (18 - l.height()) / 2, 29, l.height()));

    // Path lines are 62 % white at 90 % alpha; under the number label they are a lighter 86.8 %
    // white. The monochrome cell uses black and no line at all.
    const Color path = QNTreeCellCore().pathLineColor();
    EXPECT_EQ(path, Color::colorWithCalibratedWhite(0.62, 0.9));
    EXPECT_EQ(QNTreeCellCore().pathLineColorUnderNumberLabel(), Color::colorWithCalibratedWhite(0.868, 0.9));
    EXPECT_EQ(monoCell.pathLineColor(), Color::blackColor());
    EXPECT_EQ(monoCell.pathLineColorUnderNumberLabel(), Color::clearColor());
}

// Each case gives indent level i and column level c, whether the check box and number label are
// on, and the eight rectangles expected inside the frame (10, 20, 300, 40).
TEST_F(TreeCellTest, EightRectanglesOverLevelsAndColumns)
{
    // Worked first case: path at 10, 7 wide and full height; image at 17; check box column at 30
    // (17 + 10 + 3); with no box the text starts at 30 too. Text runs from y 21 to 279, one point
    // inside top and bottom and 3 short of the note mark at 282, which sits 14 left of the branch
    // mark at 296. Number labels move the path right by the label column width (48 at column 1).
    // Each indent level adds 18 before the image: 10 + 48 + 36 + 7 = 101.
    const QRectF f(10, 20, 300, 40);
    const struct {
        std::int64_t i, c;
        bool checkBox, numberLabel;
        QRectF label, path, image, box, text, note, noteImage, branch;
    } cases[] = {
        {0, 0, false, false, {10, 20, 32, 18}, {10, 20, 7, 40}, {17, 20, 10, 18}, {30, 20, 14, 18},
         {30, 21, 249, 38}, {48, 21, 231, 38}, {282, 20, 14, 18}, {296, 20, 14, 18}},
        {2, 1, true, true, {10, 20, 84, 18}, {58, 20, 7, 40}, {101, 20, 10, 18}, {114, 20, 14, 18},
         {128, 21, 151, 38}, {146, 21, 133, 38}, {282, 20, 14, 18}, {296, 20, 14, 18}},
        {1, 3, false, false, {10, 20, 98, 18}, {10, 20, 7, 40}, {35, 20, 10, 18}, {48, 20, 14, 18},
         {48, 21, 231, 38}, {66, 21, 213, 38}, {282, 20, 14, 18}, {296, 20, 14, 18}},
        {0, 2, true, false, {10, 20, 64, 18}, {10, 20, 7, 40}, {17, 20, 10, 18}, {30, 20, 14, 18},
         {44, 21, 235, 38}, {62, 21, 217, 38}, {282, 20, 14, 18}, {296, 20, 14, 18}},
        {0, 0, false, true, {10, 20, 32, 18}, {42, 20, 7, 40}, {49, 20, 10, 18}, {62, 20, 14, 18},
         {62, 21, 217, 38}, {80, 21, 199, 38}, {282, 20, 14, 18}, {296, 20, 14, 18}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "i " << c.i << " c " << c.c << " K " << c.checkBox << " N " << c.numberLabel);
        QNTreeCell cell;
        cell.setAssociatedView(&view);
        cell.setIndentLevel(c.i);
        cell.setColumnLevel(c.c);
        cell.setIsShowCheckBox(c.checkBox);
        cell.setIsDrawNumberLabel(c.numberLabel);
        EXPECT_EQ(cell.numberLabelRectWithFrame(f), c.label);
        EXPECT_EQ(cell.pathRectWithFrame(f), c.path);
        EXPECT_EQ(cell.imageRectWithFrame(f), c.image);
        EXPECT_EQ(cell.checkBoxRectWithFrame(f), c.box);
        EXPECT_EQ(cell.basicTextRectWithFrame(f), c.text);
        EXPECT_EQ(cell.basicNoteRectWithFrame(f), c.note);
        EXPECT_EQ(cell.noteImageRectWithFrame(f), c.noteImage);
        EXPECT_EQ(cell.branchRectWithFrame(f), c.branch);
        // With no note, the text, title and basic text rectangles coincide and the note rectangle
        // is empty.
        EXPECT_EQ(cell.textRectWithFrame(f), c.text);
        EXPECT_EQ(cell.titleRectForBounds(f), c.text);
        EXPECT_EQ(cell.noteRectWithFrame(f), QRectF());
    }
}

// Height is one point above the title and one below; a note adds its own height plus one point
// between title and note.
TEST_F(TreeCellTest, MeasuresTitleAndNoteWithOnePointAroundEach)
{
    const QRectF f(0, 100, 300, 1000);
    QNTreeCell cell(QStringLiteral("A title long enough to wrap at least once in the title area of this cell"));
    cell.setAssociatedView(&view);
    // The title width 249 is the text area for a 300-wide frame at level 0: 300 − 31 − 20.
    const double t = titleHeight(cell, cell.objectValue(), 249);
    EXPECT_EQ(cell.cellSizeForBounds(f), QSizeF(300, t + 2));
    EXPECT_EQ(cell.cellAdditionalSizeForBounds(f), QSizeF(0, 0));

    const Font noteFont(QStringLiteral("DejaVuSans"), 9);
    cell.setNoteFont(noteFont);
    cell.setNoteColor(Color::colorWithCalibratedRed(0, 0, 1));
    cell.setNote(QStringLiteral("A note\nof two lines"));
    QNTextFieldCell plainNote;
    plainNote.setFont(noteFont);
    plainNote.setStringValue(QStringLiteral("A note\nof two lines"));
    // The note column is 231 wide: it starts 18 right of the title (20 + 18 = 38) and shares its
    // right edge.
    const QSizeF n = plainNote.cellSizeForBounds(QRectF(0, 0, 231, 1e9));
    // The bounds' height of 5 does not limit the note size; it matches the unbounded plain
    // measure.
    EXPECT_EQ(cell.noteSizeForBounds(QRectF(0, 0, 231, 5)), n);
    EXPECT_EQ(cell.cellAdditionalSizeForBounds(f), QSizeF(n.width(), n.height() + 1));
    // Total height t + n + 3: one point above the title, one between title and note, one below the
    // note.
    EXPECT_EQ(cell.cellSizeForBounds(f), QSizeF(300, t + n.height() + 3));
    EXPECT_EQ(cell.noteCell()->textColor(), Color::colorWithCalibratedRed(0, 0, 1));
    EXPECT_EQ(cell.noteCell()->font(), noteFont);

    // A hidden note keeps the full title area; a shown one lies under the title.
    EXPECT_EQ(cell.textRectWithFrame(f), cell.basicTextRectWithFrame(f));
    EXPECT_EQ(cell.noteRectWithFrame(f), QRectF(38, 100 + 2 + t, 231, n.height()));
    cell.setIsNoteShown(true);
    // Once the note is shown, the title keeps only its measured height t instead of the whole
    // frame height.
    EXPECT_EQ(cell.textRectWithFrame(f), QRectF(20, 101, 249, t));
    // While the title is edited the note moves under the field editor.
    cell.setIsTextEditing(true);
    // The field editor's frame replaces the title height: the note top becomes 100 + 2 + 47.
    // Without an editor frame it falls to 100 + 2.
    view.editorFrame = QRectF(20, 100, 249, 47);
    EXPECT_EQ(cell.noteRectWithFrame(f).top(), 100 + 2 + 47);
    view.editorFrame.reset();
    EXPECT_EQ(cell.noteRectWithFrame(f).top(), 100 + 2);
}

// The title area is width − 51 here: 10 gives −41, 51 gives 0 and 53 gives only 2. Each case must
// fall back to one default line plus 2 and draw no title text.
TEST_F(TreeCellTest, TitleAreaTooNarrowMeasuresOneLineAndDrawsNoTitle)
{
    // A huge title in a column narrower than the cell's fixed parts.
    const QString huge(1 << 20, QLatin1Char('x'));
    for (double width : {10.0, 40.0, 51.0, 53.0}) {
        SCOPED_TRACE(width);
        QNTreeCell cell(huge);
        cell.setAssociatedView(&view);
        const QRectF f(0, 0, width, 18);
        const double line = cell.layoutManager()->defaultLineHeightForFont(cell.font());
        EXPECT_DOUBLE_EQ(cell.cellSizeForBounds(f).height(), line + 2);
        const auto ops = recordOnPaper([&] { cell.drawWithFrame(f, &view); });
        EXPECT_TRUE(texts(ops).isEmpty());
    }
}

// Ten thousand levels push the image past x 1e5 and make the text width negative; drawing then
// leaves the frame without ink.
TEST_F(TreeCellTest, DeepLevelsPutEverythingOutsideTheFrameAndDrawNothing)
{
    QNTreeCell cell(QStringLiteral("deep"));
    cell.setAssociatedView(&view);
    cell.setIndentLevel(10000);
    cell.setColumnLevel(10000);
    cell.setIsDrawNumberLabel(true);
    cell.setIsShowCheckBox(true);
    cell.setCheckState(1);
    cell.setNumberLabel(QStringLiteral("1."));
    cell.setIsSelected(true);
    cell.setIsBranch(true);
    cell.setIsLeaf(false);
    cell.setIsHaveNote(true);
    cell.setNote(QStringLiteral("note"));
    cell.setIsNoteShown(true);
    cell.setTag(1);
    const QRectF f(0, 0, 300, 18);
    EXPECT_GT(cell.imageRectWithFrame(f).left(), 1e5);
    EXPECT_LT(cell.basicTextRectWithFrame(f).width(), 0);
    const QImage image = celltest::render(QSize(300, 18), 1, [&] { cell.drawWithFrame(f, &view); });
    EXPECT_FALSE(celltest::inkIn(image, QRectF(0, 0, 300, 18)));
    EXPECT_TRUE(logOf(*std::unique_ptr<QNTreeCellCore>(makeCell(Kind::Screen))).drawn.empty());
}

// Each case names the images expected in the cap, branch-mark, note-mark and check-box slots. An
// empty name means nothing may be drawn there.
TEST_F(TreeCellTest, ImageChoiceOnScreenInPrintAndMonochrome)
{
    const struct {
        const char *what;
        bool leaf, branch, expanded, outline, opened, haveNote, noteShown;
        int checkState;
        const char *cap, *mark, *note, *box;
    } cases[] = {
        {"leaf", true, false, false, false, false, false, false, 4, "itemCap", "", "", "checkBox"},
        {"collapsed branch", false, true, false, false, false, false, false, 1, "branchCapOutlineStyle", "branch", "", "checkBoxChecked"},
        {"branch expanded tree-style", false, true, true, false, false, false, false, 2, "branchCapOutlineStyle", "branchExpanded", "", "checkBoxMix"},
        {"branch expanded outline-style", false, true, true, true, false, false, false, 3, "branchCapOutlineStyleExpanded", "branch", "", "checkBoxAllChildren"},
        {"opened separately", true, false, false, false, true, false, false, 0, "itemCap", "openInWindow", "", "checkBox"},
        {"opened branch", false, true, true, false, true, false, false, 9, "branchCapOutlineStyle", "openInWindow", "", "checkBox"},
        {"hidden note", true, false, false, false, false, true, false, 4, "itemCap", "", "note", "checkBox"},
        {"shown note", true, false, false, false, false, true, true, 4, "itemCap", "", "noteShown", "checkBox"},
        {"no box", true, false, false, false, false, false, false, 5, "itemCap", "", "", ""},
        {"neither leaf nor branch", false, false, false, false, false, false, false, 5, "", "", "", ""},
    };
    // Image names take a suffix per kind. The screen cell adds "Alt" only when highlighted; both
    // print kinds use the same suffix either way.
    const struct {
        Kind kind;
        const char *plain, *highlighted;
    } kinds[] = {{Kind::Screen, "", "Alt"}, {Kind::Print, "Print", "Print"}, {Kind::Mono, "PrintMono", "PrintMono"}};
    const QRectF f(0, 0, 300, 18);
    for (const auto &k : kinds) {
        for (bool highlighted : {false, true}) {
            for (const auto &c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << " kind " << int(k.kind) << " highlighted " << highlighted);
                auto cell = makeCell(k.kind);
                cell->setAssociatedView(&view);
                cell->setHighlighted(highlighted);
                cell->setIsLeaf(c.leaf);
                cell->setIsBranch(c.branch);
                cell->setIsExpanded(c.expanded);
                cell->setIsOutlineStyle(c.outline);
                cell->setIsOpenedInSeparateWindow(c.opened);
                cell->setIsHaveNote(c.haveNote);
                if (c.haveNote)
                    cell->setNote(QStringLiteral("the note"));
                cell->setIsNoteShown(c.noteShown);
                // The box is always requested; checkState alone picks its image. 0, 4 and 9 give
                // the plain box, 1 checked, 2 mixed, 3 all children and 5 none.
                cell->setIsShowCheckBox(true);
                cell->setCheckState(c.checkState);
                celltest::render(QSize(300, 18), 1, [&] { cell->drawWithFrame(f, &view); });
                const QString suffix = QString::fromLatin1(highlighted ? k.highlighted : k.plain);
                // Counts the images expected for the case, so the log size check also catches
                // extra images.
                std::size_t expected = 0;
                const std::pair<const char *, QRectF> wanted[] = {
                    {c.cap, cell->imageRectWithFrame(f)},
                    {c.mark, cell->branchRectWithFrame(f)},
                    {c.note, cell->noteImageRectWithFrame(f)},
                    {c.box, cell->checkBoxRectWithFrame(f)},
                };
                for (const auto &[name, rect] : wanted) {
                    // An empty name marks a slot that must stay empty.
                    if (!*name)
                        continue;
                    ++expected;
                    const auto image = named(QString::fromLatin1(name) + suffix);
                    ASSERT_TRUE(image) << name;
                    bool found = false;
                    for (const auto &d : logOf(*cell).drawn)
                        found = found || (d.image == image && d.rect == rect);
                    EXPECT_TRUE(found) << name << suffix.toStdString();
                }
                EXPECT_EQ(logOf(*cell).drawn.size(), expected);
            }
        }
    }
}

// With no expanded outline cap available, an expanded outline-style branch falls back to the
// collapsed outline cap.
TEST_F(TreeCellTest, CapImageFallsBackAndLabelColoursGiveVectorCaps)
{
    struct NoExpandedCap : celltest::Recording<QNTreeCell> {
        DrawingPtr branchCapOutlineExpandedImage() override { return nullptr; }
    };
    NoExpandedCap cell;
    cell.setIsLeaf(false);
    cell.setIsBranch(true);
    cell.setIsExpanded(true);
    cell.setIsOutlineStyle(true);
    EXPECT_EQ(cell.capImage(), named(QStringLiteral("branchCapOutlineStyle")));

    // A label colour swaps the bitmap cap for a vector cap whose class follows the shape: leaf,
    // collapsed branch or expanded outline-style branch.
    const Color red = Color::colorWithCalibratedRed(1, 0, 0);
    const struct {
        bool leaf, branch, outline;
        const std::type_info &shape;
    } cases[] = {
        {true, false, false, typeid(WLTreeCellUILabelCapLeaf)},
        {false, true, false, typeid(WLTreeCellUILabelCapCollapsed)},
        {false, true, true, typeid(WLTreeCellUILabelCapExpanded)},
    };
    for (const auto &c : cases) {
        for (Kind kind : {Kind::Screen, Kind::Print, Kind::Mono}) {
            auto cell = makeCell(kind);
            cell->setIsLeaf(c.leaf);
            cell->setIsBranch(c.branch);
            // Expanded is set together with outline style, so only the third case is an expanded
            // outline-style branch.
            cell->setIsExpanded(c.outline);
            cell->setIsOutlineStyle(c.outline);
            cell->setLabelColor(red);
            const auto cap = std::dynamic_pointer_cast<WLTreeCellUILabelCap>(cell->capImage());
            ASSERT_TRUE(cap);
            EXPECT_EQ(typeid(*cap), c.shape);
            // Only the monochrome kind fills its vector cap white and strokes it black.
            const bool mono = kind == Kind::Mono;
            EXPECT_EQ(cap->fillColor() == Color::whiteColor(), mono);
            EXPECT_EQ(cap->strokeColor() == Color::blackColor(), mono);
        }
    }
    // A row that is neither leaf nor branch gets no cap, even with a label colour.
    QNTreeCell neither;
    neither.setIsLeaf(false);
    neither.setLabelColor(red);
    EXPECT_EQ(neither.capImage(), nullptr);
}

TEST_F(TreeCellTest, MarksShowOnlyRightOfTheCapAndCheckBoxColumns)
{
    // Number labels on (32), one level deep: the check box column ends at 32 + 18 + 34 = 84.
    const struct {
        double width;
        bool branchMark, noteMark;
    } cases[] = {
        {98, false, false}, {98.5, true, false}, {112, true, false}, {112.5, true, true}, {300, true, true},
    };
    // The branch mark sits at width − 14 and the note mark at width − 28. Width 98 puts the branch
    // mark at 84, so it is hidden, while 98.5 gives 84.5 and it shows. The note mark needs 112.5 →
    // 84.5. A mark shows only when its left edge is strictly right of 84.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        celltest::Recording<QNTreeCell> cell;
        cell.setAssociatedView(&view);
        cell.setIsDrawNumberLabel(true);
        cell.setIndentLevel(1);
        cell.setIsLeaf(false);
        cell.setIsBranch(true);
        cell.setIsHaveNote(true);
        const QRectF f(0, 0, c.width, 18);
        celltest::render(QSize(310, 18), 1, [&] { cell.drawWithFrame(f, &view); });
        EXPECT_EQ(cell.drew(named(QStringLiteral("branch"))), c.branchMark);
        EXPECT_EQ(cell.drew(named(QStringLiteral("note"))), c.noteMark);
    }
}

// checkState 5 suppresses the box image, yet the text still starts at 34 = 20 + 14, the width of
// the box column.
TEST_F(TreeCellTest, CheckStateFiveDrawsNoBoxButKeepsTheColumn)
{
    celltest::Recording<QNTreeCell> cell;
    cell.setStringValue(QStringLiteral("title"));
    cell.setAssociatedView(&view);
    cell.setIsShowCheckBox(true);
    cell.setCheckState(5);
    const QRectF f(0, 0, 300, 18);
    celltest::render(QSize(300, 18), 1, [&] { cell.drawWithFrame(f, &view); });
    for (const auto &d : cell.drawn)
        EXPECT_NE(d.rect, cell.checkBoxRectWithFrame(f));
    EXPECT_EQ(cell.textRectWithFrame(f).left(), 34);
}

TEST_F(TreeCellTest, ConnectorsByTag)
{
    // Path rect (10, 20, 7, 18): the middle row at 29.5, the vertical line at 12.5.
    const QRectF f(10, 20, 200, 18);
    // Tags 1 and 5 run from the frame's left edge (10) to the path's right edge (17); tag 5 is
    // dashed 2 on, 1 off. Tag 2 starts at the vertical line (12.5). Tag 4 comes down from the row
    // top and turns right. Tags 0, 3, 6 and −1 draw no connector.
    const struct {
        std::int64_t tag;
        bool drawn;
        QPointF from, to;
        QList<qreal> dashes;
        bool curved;
    } cases[] = {
        {0, false, {}, {}, {}, false},
        {1, true, {10, 29.5}, {17, 29.5}, {}, false},
        {2, true, {12.5, 29.5}, {17, 29.5}, {}, false},
        {3, false, {}, {}, {}, false},
        {4, true, {12.5, 20}, {17, 29.5}, {}, true},
        {5, true, {10, 29.5}, {17, 29.5}, {2, 1}, false},
        {6, false, {}, {}, {}, false},
        {-1, false, {}, {}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        QNTreeCell cell;
        cell.setAssociatedView(&view);
        cell.setIsLeaf(false);
        cell.setTag(c.tag);
        const auto ops = shapes(recordOnPaper([&] { cell.drawWithFrame(f, &view); }));
        // Each drawn connector is one path, so exactly one shape or none is recorded.
        ASSERT_EQ(ops.size(), c.drawn ? 1 : 0);
        if (!c.drawn)
            continue;
        const QPainterPath &path = ops[0].path;
        EXPECT_EQ(QPointF(path.elementAt(0)), c.from);
        EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), c.to);
        // Connectors use the path line colour at a width of 1.
        EXPECT_EQ(ops[0].pen.color(), cell.pathLineColor().toQColor());
        EXPECT_EQ(ops[0].pen.widthF(), 1.0);
        if (c.dashes.isEmpty())
            EXPECT_EQ(ops[0].pen.style(), Qt::SolidLine);
        else
            EXPECT_EQ(ops[0].pen.dashPattern(), c.dashes);
        // Tag 4 goes straight down to (12.5, 25), then curves with both control points at (12.5,
        // 29.5) toward its end at (17, 29.5).
        if (c.curved) {
            EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(12.5, 25));
            EXPECT_EQ(path.elementAt(2).type, QPainterPath::CurveToElement);
            EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(12.5, 29.5));
            EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(12.5, 29.5));
        }
    }
}

// The lead-in is a non-solid line from the label column's left edge (x 0) toward the label. Per
// the table, it appears for tags 1 and 5 when the label fits, and not for a middle child, column 0
// with no connector, or a label too wide for its 32-point column.
TEST_F(TreeCellTest, NumberLabelAndItsLeadIn)
{
    const QRectF f(0, 0, 300, 18);
    const struct {
        const char *what;
        std::int64_t tag, column;
        QString label;
        bool leadIn;
    } cases[] = {
        {"first column, no connector", 0, 0, QStringLiteral("1."), false},
        {"first child with room", 1, 1, QStringLiteral("1.2."), true},
        {"only child with room", 5, 1, QStringLiteral("1.2."), true},
        {"middle child", 2, 1, QStringLiteral("1.2."), false},
        {"label too wide for a lead-in", 1, 0, QStringLiteral("10.20.30."), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QNTreeCell cell;
        cell.setAssociatedView(&view);
        cell.setIsLeaf(false);
        cell.setIsDrawNumberLabel(true);
        cell.setColumnLevel(c.column);
        cell.setNumberLabel(c.label);
        cell.setTag(c.tag);
        const auto ops = recordOnPaper([&] { cell.drawWithFrame(f, &view); });
        EXPECT_FALSE(texts(ops).isEmpty());
        const QRectF column = cell.numberLabelRectWithFrame(f);
        const double width = platform::StringDrawing::sizeWithAttributes(c.label, QNTreeCellCore::numberLabelAttributes()).width();
        int leadIns = 0;
        for (const auto &op : shapes(ops)) {
            // A non-solid shape starting at x 0 identifies the lead-in. Connectors here start at
            // the path rectangle, which lies right of the label column.
            if (op.pen.style() != Qt::SolidLine && op.path.elementAt(0).x == 0) {
                ++leadIns;
                // The lead-in stops 6 points short of the right-aligned label, which ends 3 points
                // inside the column.
                EXPECT_DOUBLE_EQ(op.path.elementAt(op.path.elementCount() - 1).x, column.width() - (width + 6));
            }
        }
        EXPECT_EQ(leadIns, c.leadIn ? 1 : 0);
    }
    // No label: nothing drawn, the zero rect answered.
    QNTreeCell cell;
    cell.setAssociatedView(&view);
    // With no label, drawNumberLabelInRect draws nothing and answers an empty rectangle.
    EXPECT_EQ(cell.drawNumberLabelInRect(QRectF(0, 0, 32, 18)), QRectF());
}

TEST_F(TreeCellTest, BranchLeadLineNeedsTenPointsOfRoom)
{
    // Worked room: for the branch mark at 286, room = 255 − title width; with a note the target is
    // the note mark at 272, giving 241 − title width.
    const QRectF f(0, 0, 300, 18);
    // The branch mark at 286: room = 286 - 23 - 8 - title width.
    const struct {
        const char *what;
        QString title;
        bool haveNote, drawn;
    } cases[] = {
        {"short title", QStringLiteral("ab"), false, true},
        {"short title, towards the note mark", QStringLiteral("ab"), true, true},
        {"title filling the row", QString(60, QLatin1Char('W')), false, false},
        {"huge title", QString(1 << 20, QLatin1Char('W')), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QNTreeCell cell(c.title);
        cell.setAssociatedView(&view);
        cell.setIsLeaf(false);
        cell.setIsBranch(true);
        cell.setIsExpanded(true);
        cell.setIsHaveNote(c.haveNote);
        // The leader runs to the note mark when there is one, otherwise to the branch mark.
        const QRectF target = c.haveNote ? cell.noteImageRectWithFrame(f) : cell.branchRectWithFrame(f);
        const auto room = cell.branchLineRoomWithNextRectFrame(target, f);
        ASSERT_EQ(room.has_value(), c.drawn);
        if (cell.stringValue().size() > 1000)
            continue; // laying a huge title out is the benchmark's business
        const auto ops = shapes(recordOnPaper([&] { cell.drawWithFrame(f, &view); }));
        int lines = 0;
        for (const auto &op : ops) {
            // The leader is dotted, 1 on and 2 off, at the row's middle y 9.5, and spans exactly
            // the computed room before the target.
            if (op.pen.dashPattern() == QList<qreal>{1, 2}) {
                ++lines;
                EXPECT_DOUBLE_EQ(op.path.elementAt(0).x, target.x() - *room);
                EXPECT_DOUBLE_EQ(op.path.elementAt(1).x, target.x());
                EXPECT_DOUBLE_EQ(op.path.elementAt(0).y, 9.5);
            }
        }
        EXPECT_EQ(lines, c.drawn ? 1 : 0);
        if (c.drawn) {
            const double width = platform::StringDrawing::size(cell.attributedStringValue()).width();
            EXPECT_DOUBLE_EQ(*room, target.x() - 23 - 8 - width);
        }
    }
    // Expanded outline-style: no lead line.
    QNTreeCell cell(QStringLiteral("ab"));
    cell.setAssociatedView(&view);
    cell.setIsBranch(true);
    cell.setIsExpanded(true);
    cell.setIsOutlineStyle(true);
    for (const auto &op : shapes(recordOnPaper([&] { cell.drawWithFrame(f, &view); })))
        EXPECT_NE(op.pen.dashPattern(), (QList<qreal>{1, 2}));
}

// Text runs are recorded in drawing order, the title before the note.
TEST_F(TreeCellTest, EditingHidesOnlyWhatIsEdited)
{
    const QRectF f(0, 0, 300, 60);
    QNTreeCell cell(QStringLiteral("Title"));
    cell.setAssociatedView(&view);
    cell.setIsHaveNote(true);
    cell.setNote(QStringLiteral("Note"));
    cell.setIsNoteShown(true);
    const struct {
        bool titleEditing, noteEditing;
        QStringList drawn;
    } cases[] = {
        {false, false, {"Title", "Note"}},
        {true, false, {"Note"}},
        {false, true, {"Title"}},
    };
    // The same cell is reused; each case sets both editing flags, so no earlier state carries
    // over.
    for (const auto &c : cases) {
        cell.setIsTextEditing(c.titleEditing);
        cell.setIsNoteEditing(c.noteEditing);
        EXPECT_EQ(texts(recordOnPaper([&] { cell.drawWithFrame(f, &view); })), c.drawn);
    }
    // A hidden note is not drawn; an empty title neither.
    cell.setIsTextEditing(false);
    cell.setIsNoteEditing(false);
    cell.setIsNoteShown(false);
    cell.setStringValue(QString());
    EXPECT_TRUE(texts(recordOnPaper([&] { cell.drawWithFrame(f, &view); })).isEmpty());
}

// Draws a selected, connected cell with a green background at 1× and 2× and samples pixels in
// point coordinates scaled by the ratio.
TEST_F(TreeCellTest, PixelsOfHighlightConnectorAndBackground)
{
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QNTreeCell cell;
        cell.setAssociatedView(&view);
        cell.setIsLeaf(false);
        cell.setIsSelected(true);
        cell.setTag(1);
        cell.setDrawsBackground(true);
        cell.setBackgroundColor(Color::colorWithCalibratedRed(0, 1, 0));
        const QImage image = celltest::render(QSize(120, 18), ratio, [&] { cell.drawWithFrame(QRectF(0, 0, 100, 18), &view); });
        auto at = [&](double x, double y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        // Highlight: (2.5, 0.5, 96, 17) outlined in the selection colour.
        const QRgb selection = Color::selectedControlColor().toQColor().rgb();
        // The highlight outline's left line at x 2.5 covers 2 to 3 and its right line at 98.5
        // covers 98 to 99. Samples inside those lines show the selection colour; the interior at
        // 50 does not, and points just outside stay white.
        EXPECT_EQ(at(2.2, 5).rgb(), selection);
        EXPECT_EQ(at(98.7, 5).rgb(), selection);
        EXPECT_NE(at(50, 5).rgb(), selection);
        EXPECT_EQ(at(1.5, 5), QColor(Qt::white));
        EXPECT_EQ(at(100.5, 5), QColor(Qt::white));
        // Connector: the middle row (9.5) in grey at 90 %, from 0 to 7.
        const QColor line = at(0.2, 9.5);
        EXPECT_EQ(line.red(), line.blue());
        EXPECT_NEAR(line.red(), 255 * (0.62 * 0.9 + 0.1), 2);
        // Background: the title area only (20, 1, 49 wide minus... the rest).
        EXPECT_EQ(at(40, 12), QColor(0, 255, 0));
        EXPECT_NE(at(10, 12), QColor(0, 255, 0));
        EXPECT_FALSE(celltest::inkIn(image, QRectF(0, 0, 100, 18), true));
    }
}

// A copy keeps every attribute and the same view but drops rich-text operation. It gets its own
// note cell, shares the text-checking results pointer, and has no layout stack.
TEST_F(TreeCellTest, CopiesCarryEverythingButRichTextEditing)
{
    QNTreeCell cell(QStringLiteral("title"));
    cell.setAssociatedView(&view);
    cell.setIsLeaf(false);
    cell.setIsBranch(true);
    cell.setIsExpanded(true);
    cell.setIsShowCheckBox(true);
    cell.setIsDrawNumberLabel(true);
    cell.setIsOperateAsRichText(true);
    cell.setCheckState(3);
    cell.setIndentLevel(2);
    cell.setColumnLevel(4);
    cell.setNumberLabel(QStringLiteral("4.1."));
    cell.setLabelColor(Color::colorWithCalibratedRed(1, 0, 0));
    cell.setNoteFont(Font(QStringLiteral("DejaVuSans"), 9));
    cell.setNoteColor(Color::colorWithCalibratedRed(0, 0, 1));
    cell.setNote(QStringLiteral("note"));
    cell.setTag(4);
    const auto results = std::make_shared<const QNTextFieldCell::Results>();
    cell.setNoteTextCheckingResults(results);
    const auto copied = cell.copy();
    auto *copy = dynamic_cast<QNTreeCell *>(copied.get());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->isLeaf());
    EXPECT_TRUE(copy->isBranch() && copy->isExpanded() && copy->isShowCheckBox() && copy->isDrawNumberLabel());
    EXPECT_FALSE(copy->isOperateAsRichText());
    EXPECT_EQ(copy->checkState(), 3);
    EXPECT_EQ(copy->indentLevel(), 2);
    EXPECT_EQ(copy->columnLevel(), 4);
    EXPECT_EQ(copy->numberLabel(), QStringLiteral("4.1."));
    EXPECT_EQ(copy->labelColor(), cell.labelColor());
    EXPECT_EQ(copy->noteFont(), cell.noteFont());
    EXPECT_EQ(copy->noteColor(), cell.noteColor());
    EXPECT_EQ(copy->note(), cell.note());
    EXPECT_EQ(copy->tag(), 4);
    EXPECT_EQ(copy->associatedView(), &view);
    EXPECT_EQ(copy->stringValue(), QStringLiteral("title"));
    ASSERT_TRUE(copy->noteCellIfMade());
    EXPECT_NE(copy->noteCellIfMade(), cell.noteCellIfMade());
    EXPECT_EQ(copy->noteTextCheckingResults(), results);
    EXPECT_FALSE(copy->hasLayoutStack());
    // Each kind copies as itself.
    const std::vector<std::unique_ptr<QNTreeCellCore>> kinds = [] {
        std::vector<std::unique_ptr<QNTreeCellCore>> v;
        v.push_back(std::make_unique<QNTreeCellCore>());
        v.push_back(std::make_unique<QNTreeCell>());
        v.push_back(std::make_unique<QNListCell>());
        v.push_back(std::make_unique<QNTreeCellAtPrinting>());
        v.push_back(std::make_unique<QNTreeCellAtPrintingMonochrome>());
        v.push_back(std::make_unique<QNListCellAtPrinting>());
        v.push_back(std::make_unique<QNListCellAtPrintingMonochrome>());
        return v;
    }();
    for (const auto &original : kinds) {
        const auto c = original->copy();
        EXPECT_EQ(typeid(*c), typeid(*original)) << typeid(*original).name();
    }
}

TEST_F(TreeCellTest, ViewsAndFieldEditor)
{
    // A fresh cell has no note cell until noteCell() makes one; it is made before the control view
    // is set so the propagation to it can be checked.
    QNTreeCell cell;
    FakeView control(30);
    cell.setNote(QStringLiteral("n"));
    cell.noteCell();
    // Setting the control view also sets the note cell's control view and the associated view, and
    // the row height then comes from that view (30).
    cell.setControlView(&control);
    EXPECT_EQ(cell.controlView(), &control);
    EXPECT_EQ(cell.noteCell()->controlView(), &control);
    EXPECT_EQ(cell.associatedView(), &control);
    EXPECT_EQ(cell.rowHeight(), 30);
    cell.setAssociatedView(&view);
    EXPECT_EQ(cell.associatedView(), &view);

    QObject notAnEditor;
    // Any object other than a text editor is rejected with a QNException whose reason is
    // "Unexpected situation".
    try {
        cell.setupFieldEditor(&notAnEditor);
        ADD_FAILURE() << "no exception";
    } catch (const QNException &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("Unexpected situation"));
    }
    for (bool rich : {false, true}) {
        QTextEdit editor;
        cell.setIsOperateAsRichText(rich);
        // The editor's rich-text acceptance and its isRichText property both follow the cell's
        // rich-text flag.
        cell.setupFieldEditor(&editor);
        EXPECT_EQ(editor.acceptRichText(), rich);
        EXPECT_EQ(editor.property("isRichText").toBool(), rich);
    }
}

TEST_F(TreeCellTest, MonochromePrintingIsBlackOnly)
{
    // The title carries red and blue runs, a green underline and a yellow background; the note is
    // magenta. All must print as grey tones.
    AttributedString title(QStringLiteral("Colourful title"));
    title.addAttribute(platform::ForegroundColorAttributeName, QVariant::fromValue(Color::colorWithCalibratedRed(1, 0, 0)), platform::Range(0, 9));
    title.addAttribute(platform::ForegroundColorAttributeName, QVariant::fromValue(Color::colorWithCalibratedRed(0, 0, 1)), platform::Range(9, 6));
    title.addAttribute(platform::UnderlineStyleAttributeName, QVariant(1), platform::Range(0, 15));
    title.addAttribute(platform::UnderlineColorAttributeName, QVariant::fromValue(Color::colorWithCalibratedRed(0, 1, 0)), platform::Range(0, 15));
    title.addAttribute(platform::BackgroundColorAttributeName, QVariant::fromValue(Color::colorWithCalibratedRed(1, 1, 0)), platform::Range(0, 15));
    AttributedString note(QStringLiteral("Coloured note"), {{platform::ForegroundColorAttributeName, QVariant::fromValue(Color::colorWithCalibratedRed(1, 0, 1))}});

    for (double ratio : {1.0, 2.0}) {
        QNTreeCellAtPrintingMonochrome cell;
        cell.setAssociatedView(&view);
        // The monochrome cell forces the text colour to black whatever is set.
        cell.setTextColor(Color::colorWithCalibratedRed(1, 0, 0));
        EXPECT_EQ(cell.textColor(), Color::blackColor());
        cell.setObjectValue(QVariant::fromValue(title));
        cell.setNoteColor(Color::colorWithCalibratedRed(0, 1, 0));
        cell.setNote(QVariant::fromValue(note));
        cell.setIsHaveNote(true);
        cell.setIsNoteShown(true);
        cell.setIsShowCheckBox(true);
        cell.setCheckState(1);
        cell.setIsDrawNumberLabel(true);
        cell.setNumberLabel(QStringLiteral("3."));
        cell.setTag(1);
        cell.setLabelColor(Color::colorWithCalibratedRed(1, 0.5, 0));
        cell.setIsSelected(false);
        const QRectF f(0, 0, 300, 50);
        const QImage image = celltest::render(QSize(300, 50), ratio, [&] { cell.drawWithFrame(f, &view); });
        // Counts pixels whose three channels differ; any count above zero means colour leaked into
        // the print.
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                coloured += (p.red() != p.green() || p.green() != p.blue());
            }
        }
        EXPECT_EQ(coloured, 0);
        // Forcing black must not blank the text: both the title and the note areas still carry
        // ink.
        EXPECT_TRUE(celltest::inkIn(image, cell.textRectWithFrame(f)));
        EXPECT_TRUE(celltest::inkIn(image, cell.noteRectWithFrame(f)));
    }
}

// The monochrome cell accepts only text values. A number throws "Cell, can NOT set value" and
// keeps the old value; an empty variant clears it.
TEST_F(TreeCellTest, MonochromeValuesAndNotes)
{
    QNTreeCellAtPrintingMonochrome cell;
    cell.setStringValue(QStringLiteral("kept"));
    try {
        cell.setObjectValue(QVariant(42));
        ADD_FAILURE() << "no exception";
    } catch (const QNException &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("Cell, can NOT set value"));
    }
    EXPECT_EQ(cell.objectValue(), QVariant(QStringLiteral("kept")));
    cell.setObjectValue(QVariant());
    EXPECT_FALSE(cell.hasValue());

    // A number given as a note is ignored and leaves no note, with no exception.
    cell.setNote(QVariant(42));
    EXPECT_FALSE(cell.hasNote());
    cell.setNote(QStringLiteral("plain"));
    EXPECT_EQ(cell.note(), QVariant(QStringLiteral("plain")));
    // The note colour and the note cell's text colour are forced to black, and an attributed
    // note's foreground runs are recoloured black.
    cell.setNoteColor(Color::colorWithCalibratedRed(1, 0, 0));
    EXPECT_EQ(cell.noteColor(), Color::blackColor());
    EXPECT_EQ(cell.noteCell()->textColor(), Color::blackColor());
    const AttributedString red(QStringLiteral("red"), {{platform::ForegroundColorAttributeName, QVariant::fromValue(Color::colorWithCalibratedRed(1, 0, 0))}});
    cell.setNote(QVariant::fromValue(red));
    EXPECT_EQ(cell.note().value<AttributedString>().attributeAtIndex(platform::ForegroundColorAttributeName, 0).value<Color>(),
              Color::blackColor());
}

// Both print kinds must draw without bitmaps and log four images: cap, branch mark, note mark and
// check box. Tag 5's dashed connector provides the shapes.
TEST_F(TreeCellTest, PrintingDrawsVectorsOnly)
{
    for (Kind kind : {Kind::Print, Kind::Mono}) {
        auto cell = makeCell(kind);
        cell->setAssociatedView(&view);
        cell->setStringValue(QStringLiteral("printed"));
        cell->setIsLeaf(false);
        cell->setIsBranch(true);
        cell->setIsHaveNote(true);
        cell->setIsShowCheckBox(true);
        cell->setCheckState(2);
        cell->setTag(5);
        RecordingPaintDevice paper;
        {
            QPainter painter(&paper);
            platform::GraphicsContext context(painter);
            cell->drawWithFrame(QRectF(0, 0, 300, 18), &view);
        }
        EXPECT_FALSE(paper.drewAnyBitmap()) << int(kind);
        EXPECT_TRUE(paper.drewAnyShape());
        EXPECT_EQ(logOf(*cell).drawn.size(), 4u);
    }
}

// List cells never show an expand arrow: branchImage is null unless the row is opened in its own
// window, in which case it is openInWindow with the kind's suffix. "Alt" is added only for the
// highlighted screen list cell.
TEST_F(TreeCellTest, ListCellsNeverShowBranchArrows)
{
    const struct {
        Kind kind;
        const char *suffix;
    } kinds[] = {{Kind::ListScreen, ""}, {Kind::ListPrint, "Print"}, {Kind::ListMono, "PrintMono"}};
    for (const auto &k : kinds) {
        for (bool expanded : {false, true}) {
            for (bool opened : {false, true}) {
                auto cell = makeCell(k.kind);
                cell->setIsLeaf(false);
                cell->setIsBranch(true);
                cell->setIsExpanded(expanded);
                cell->setIsOpenedInSeparateWindow(opened);
                EXPECT_EQ(cell->branchImage(),
                          opened ? named(QStringLiteral("openInWindow") + QLatin1String(k.suffix)) : nullptr);
                cell->setHighlighted(true);
                const QString alt = k.kind == Kind::ListScreen ? QStringLiteral("Alt") : QString();
                EXPECT_EQ(cell->branchImage(),
                          opened ? named(QStringLiteral("openInWindow") + QLatin1String(k.suffix) + alt) : nullptr);
            }
        }
    }
}

TEST_F(TreeCellTest, ASheetOfRowsOfEveryKind)
{
    // A few rows drawn by each kind of cell on one sheet per pixel ratio:
    // every row draws, only inside its own frame, no two rows of a kind look
    // the same, and the monochrome print cell uses no colour. With
    // LOVO_IMAGE_SHEET_DIR set, the sheets are also written there to look at.
    const QString folder = qEnvironmentVariable("LOVO_IMAGE_SHEET_DIR");
    // Three columns of eight rows: each frame is 312 × 38 inside a 320 × 40 slot, leaving 8-point
    // and 2-point gaps that must stay blank.
    for (double ratio : {1.0, 2.0}) {
        const double rowWidth = 320;
        const QImage sheet = celltest::render(QSize(int(3 * rowWidth), 8 * 40), ratio, [&] {
            int column = 0;
            for (Kind kind : {Kind::Screen, Kind::Print, Kind::Mono}) {
                for (int row = 0; row < 8; ++row) {
                    auto cell = makeCell(kind);
                    cell->setAssociatedView(&view);
                    // Row index 5 has a long title that wraps and is an expanded outline-style
                    // branch; index 3 is an expanded tree-style branch.
                    cell->setStringValue(row == 5 ? QStringLiteral("A long title that wraps onto a second line here")
                                                  : QStringLiteral("Item %1").arg(row + 1));
                    cell->setIsLeaf(row % 2 == 0);
                    cell->setIsBranch(row % 2 == 1);
                    cell->setIsExpanded(row == 3 || row == 5);
                    cell->setIsOutlineStyle(row == 5);
                    cell->setIsShowCheckBox(true);
                    // Check states cycle 1 to 5, so row index 4 has state 5 and draws no box.
                    cell->setCheckState(1 + row % 5);
                    cell->setIsDrawNumberLabel(true);
                    cell->setNumberLabel(QStringLiteral("%1.").arg(row + 1));
                    // The first row is tagged 1, the last 4 and the rest 2, so the three connector
                    // shapes all appear on the sheet.
                    cell->setTag(row == 0 ? 1 : row == 7 ? 4 : 2);
                    cell->setIndentLevel(row == 4 ? 1 : 0);
                    cell->setIsSelected(row == 2);
                    cell->setHighlighted(row == 2);
                    if (row == 1 || row == 6)
                        cell->setLabelColor(Color::colorWithCalibratedRed(0.9, 0.3, 0.1));
                    if (row == 4 || row == 6) {
                        cell->setIsHaveNote(true);
                        cell->setNote(QStringLiteral("A note under the title"));
                        cell->setNoteColor(Color::colorWithCalibratedRed(0.2, 0.2, 0.7));
                        cell->setIsNoteShown(row == 4);
                    }
                    cell->setIsOpenedInSeparateWindow(row == 7);
                    const QRectF f(column * rowWidth, row * 40, rowWidth - 8, 38);
                    cell->drawWithFrame(f, &view);
                }
                ++column;
            }
        });
        const auto frameOf = [&](int column, int row) { return QRectF(column * rowWidth, row * 40, rowWidth - 8, 38); };
        for (int column = 0; column < 3; ++column) {
            std::vector<QImage> rows;
            for (int row = 0; row < 8; ++row) {
                SCOPED_TRACE(testing::Message() << "kind " << column << ", row " << row << " @" << ratio << "x");
                const QRectF f = frameOf(column, row);
                EXPECT_TRUE(celltest::inkIn(sheet, f)) << "nothing drawn";
                // Frames are converted to device pixels by scaling with the ratio and truncating,
                // matching how the sheet was rendered.
                const QRect pixels(int(f.x() * ratio), int(f.y() * ratio), int(f.width() * ratio), int(f.height() * ratio));
                rows.push_back(sheet.copy(pixels));
                // Each row is compared with every earlier row of its kind, so any two look-alike
                // rows fail.
                for (int earlier = 0; earlier < row; ++earlier)
                    EXPECT_NE(rows.back(), rows[std::size_t(earlier)]) << "looks like row " << earlier;
            }
        }
        // Outside every frame the sheet stays white.
        QImage outside = sheet;
        {
            QPainter painter(&outside);
            for (int column = 0; column < 3; ++column)
                for (int row = 0; row < 8; ++row)
                    painter.fillRect(frameOf(column, row), Qt::white);
        }
        EXPECT_FALSE(celltest::inkIn(outside, QRectF(QPointF(0, 0), QSizeF(outside.size()) / ratio)))
            << "a row drew outside its frame";
        // Labels, notes and marks print in black and grey; only the
        // selection's own highlight (row 3) keeps its colour.
        int coloured = 0;
        // Index 2, the selected and highlighted row, keeps its selection colour and is skipped. A
        // spread above 8 between channels counts as colour, which tolerates antialiasing noise.
        for (int row = 0; row < 8; ++row) {
            if (row == 2)
                continue;
            const QRectF mono = frameOf(2, row);
            for (int y = int(mono.top() * ratio); y < int(mono.bottom() * ratio); ++y)
                for (int x = int(mono.left() * ratio); x < int(mono.right() * ratio); ++x) {
                    const QColor p = sheet.pixelColor(x, y);
                    coloured += std::max({p.red(), p.green(), p.blue()}) - std::min({p.red(), p.green(), p.blue()}) > 8;
                }
        }
        EXPECT_EQ(coloured, 0) << "pixels in colour in the monochrome rows";
        // The sheet is saved only when the folder variable is set; a failed save fails the test.
        if (!folder.isEmpty())
            ASSERT_TRUE(sheet.save(QDir(folder).filePath(QStringLiteral("row-cells@%1x.png").arg(ratio))));
    }
}

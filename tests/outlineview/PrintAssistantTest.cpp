/*
 * Tests the print assistant, which gathers print settings from a document, its main window and a
 * page-layout accessory, then writes them into a print info as margins in points, pagination,
 * scaling and centring. Fake subclasses of the document, window-controller, outline-controller and
 * accessory interfaces return fixed public fields, and the tests change these between calls to
 * readFromDocument or readFromPrintAccessoryController. Each read resets its own group of values
 * before filling them, so stale results from an earlier read show up as failures. Later tests
 * build real table views through tabletest fixtures to check the content frame, the printed frame
 * of tree and list views, and fit-width and fit-page scaling.
 */
#include "TableViewSupport.h"

#include "outlineview/QNPrintAssistant.h"
#include "outlineview/QNPrintingServices.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::Color;
using platform::Font;
using platform::PrintInfo;

namespace {

// Returns a 14-point text font and a 10-point note font, so the read-back tests can tell the two
// apart by pointSize.
struct FakeOutlineController : QNPrintOutlineViewController {
    Font textFont() const override { return Font::fontWithName(QStringLiteral("Title"), 14); }
    Color textColor() const override { return Color::blackColor(); }
    Font noteFont() const override { return Font::fontWithName(QStringLiteral("Note"), 10); }
    Color noteColor() const override { return Color::grayColor(); }
};

// A selected value of 1 makes readFromDocument report the tree view. The titles hold one non-empty
// string, which is what turns printViewHeader on.
struct FakeWindowController : QNPrintWindowController {
    std::int64_t selected = 1;
    QNNodeRef root = QNNode::create();
    FakeOutlineController controller;
    QVariantList widths{120.0, 90.0};
    QVariantList titles{QStringLiteral("Task"), QString()};
    std::int64_t selectedView() const override { return selected; }
    QNNodeRef rootItem() const override { return root; }
    QNPrintOutlineViewController *mainViewController() const override
    {
        // The override is const but must hand out a non-const pointer, so the const is cast away
        // from the owned member.
        return const_cast<FakeOutlineController *>(&controller);
    }
    QVariantList treeViewColumnWidthesToStore() const override { return widths; }
    QVariantList treeViewColumnTitlesToStore() const override { return titles; }
    QString titleForPrint() const override { return QStringLiteral("Plans"); }
};

// windowController starts null, so each test must point it at a window controller before a full
// read. dataSource returns a fixed pointer value that the tests only compare by identity.
struct FakeDocument : QNPrintDocument {
    FakeWindowController *windowController = nullptr;
    QNPrintWindowController *windowControllerForMainWindow() const override { return windowController; }
    QNDataSource *dataSource() const override { return reinterpret_cast<QNDataSource *>(0x10); }
    bool showCheckBox() const override { return true; }
    bool showNumberLabel() const override { return true; }
    bool drawTextWithLabelColor() const override { return true; }
    // Seven colours, matching the size check on labelColors after a read.
    QList<Color> copyLabelColors() const override { return QList<Color>(7, Color::whiteColor()); }
    std::optional<QString> title() const override { return std::nullopt; }
};

// Margins are text in centimetres, and 1.27 cm becomes 36 points (1.27 / 2.54 × 72). treeOption 2
// is the fit-width option in the scaling tests, and the single switches flag drives all five
// header and footer switches together.
struct FakeAccessory : QNPageLayoutAccessory {
    std::optional<QString> margins[4] = {QStringLiteral("1.27"), QStringLiteral("1.27"), QStringLiteral("1.27"),
                                         QStringLiteral("1.27")};
    std::int32_t treeOption = 2;
    std::int32_t color = 0;
    bool switches = true;
    std::optional<QString> topMargin() const override { return margins[0]; }
    std::optional<QString> bottomMargin() const override { return margins[1]; }
    std::optional<QString> leftMargin() const override { return margins[2]; }
    std::optional<QString> rightMargin() const override { return margins[3]; }
    std::int32_t treeViewOption() const override { return treeOption; }
    std::int32_t colorOption() const override { return color; }
    bool printHeaderFooter() const override { return switches; }
    bool printHeaderFooterFileName() const override { return switches; }
    bool printHeaderFooterTitle() const override { return switches; }
    bool printHeaderFooterDateAndTime() const override { return switches; }
    bool printHeaderFooterPageNumber() const override { return switches; }
};

// Letter paper in points: 612 × 792 is 8.5 × 11 inches at 72 points per inch.
PrintInfo letter()
{
    PrintInfo info;
    info.setPaperSize(QSizeF(612, 792));
    return info;
}

} // namespace

// A fresh assistant reports false, zero, empty optionals and a null content view, and its setters
// keep copies or weak links.
TEST(PrintAssistant, StartsEmptyAndSettersKeepTheirValues)
{
    QNPrintAssistant assistant;
    EXPECT_FALSE(assistant.printHeaderFooter());
    EXPECT_EQ(assistant.treeViewPrintOption(), 0);
    EXPECT_EQ(assistant.topMargin(), 0);
    EXPECT_FALSE(assistant.textFont());
    EXPECT_FALSE(assistant.treeViewColumnTitles());
    EXPECT_EQ(assistant.contentView(), nullptr);

    QVariantList titles{QStringLiteral("A")};
    assistant.setTreeViewColumnTitles(titles);
    // The local list is changed after the setter, so a still-unchanged "A" proves the assistant
    // stored its own copy.
    titles[0] = QStringLiteral("changed");
    EXPECT_EQ(assistant.treeViewColumnTitles()->first().toString(), QStringLiteral("A"));

    auto item = QNNode::create();
    assistant.setRootItem(item);
    EXPECT_EQ(assistant.rootItem(), item);
    // This drops the test's strong reference; a null rootItem afterwards shows the assistant holds
    // the node only weakly.
    item.reset();
    EXPECT_EQ(assistant.rootItem(), nullptr) << "the assistant does not keep the item alive";
}

// One readFromDocument call copies values from the document, its main window controller and that
// controller's outline controller.
TEST(PrintAssistant, ReadsTheDocumentAndItsMainWindow)
{
    FakeWindowController windowController;
    FakeDocument document;
    document.windowController = &windowController;
    QNPrintAssistant assistant;
    assistant.readFromDocument(document);
    EXPECT_TRUE(assistant.treeViewSelected());
    EXPECT_EQ(assistant.dataSource(), document.dataSource());
    EXPECT_EQ(assistant.rootItem(), windowController.root);
    EXPECT_TRUE(assistant.showCheckBox());
    EXPECT_TRUE(assistant.showNumberLabel());
    EXPECT_EQ(assistant.textFont()->pointSize(), 14);
    EXPECT_EQ(assistant.noteFont()->pointSize(), 10);
    EXPECT_EQ(*assistant.noteColor(), Color::grayColor());
    EXPECT_EQ(*assistant.treeViewColumnWidthes(), windowController.widths);
    EXPECT_EQ(*assistant.treeViewColumnTitles(), windowController.titles);
    EXPECT_TRUE(assistant.drawTextWithLabelColor());
    EXPECT_EQ(assistant.labelColors()->size(), 7);
    // The tree view is selected and one column title is non-empty, so the title row is printed.
    EXPECT_TRUE(assistant.printViewHeader());

    // The list view, or a tree view without titles, prints no column-title row.
    const struct {
        std::int64_t selected;
        QVariantList titles;
        bool tree;
        bool header;
    } cases[] = {
        {0, {QStringLiteral("Task")}, false, false},
        {std::numeric_limits<std::int64_t>::max(), {QStringLiteral("Task")}, false, false},
        {1, {QString(), QString()}, true, false},
        {1, {}, true, false},
        {1, {QVariant(42), QVariant()}, true, false}, // titles from a file that are no strings
    };
    // The same assistant is reused, so every read must overwrite the values of the previous case.
    // Among the tested values only 1 selects the tree view. Titles that are empty, missing or not
    // strings give no header row even in the tree view.
    for (const auto &c : cases) {
        windowController.selected = c.selected;
        windowController.titles = c.titles;
        assistant.readFromDocument(document);
        EXPECT_EQ(assistant.treeViewSelected(), c.tree);
        EXPECT_EQ(assistant.printViewHeader(), c.header);
    }
}

// Without a window controller the read logs a message and clears the document values. Values from
// the page-layout read, such as monochrome, are kept.
TEST(PrintAssistant, DocumentWithoutWindowControllerLeavesTheResetValues)
{
    FakeWindowController windowController;
    FakeDocument document;
    document.windowController = &windowController;
    QNPrintAssistant assistant;
    assistant.readFromDocument(document);
    assistant.setIsMonochrome(true);

    document.windowController = nullptr;
    // Captures log output so the exact message can be compared.
    platform::LogCapture log;
    assistant.readFromDocument(document);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("No windowController in printAssistant.")});
    EXPECT_FALSE(assistant.treeViewSelected());
    EXPECT_FALSE(assistant.printViewHeader());
    EXPECT_EQ(assistant.dataSource(), nullptr);
    EXPECT_EQ(assistant.rootItem(), nullptr);
    EXPECT_FALSE(assistant.showCheckBox());
    EXPECT_FALSE(assistant.textFont());
    EXPECT_FALSE(assistant.noteColor());
    EXPECT_FALSE(assistant.treeViewColumnWidthes());
    EXPECT_FALSE(assistant.labelColors());
    // Not part of the reset: the label colour switch and the page layout part.
    EXPECT_TRUE(assistant.drawTextWithLabelColor());
    EXPECT_TRUE(assistant.isMonochrome());
}

// Each accessory read replaces all accessory values, including the ones that came back missing.
TEST(PrintAssistant, ReadsTheAccessoryAfterAReset)
{
    FakeAccessory accessory;
    QNPrintAssistant assistant;
    assistant.readFromPrintAccessoryController(accessory);
    EXPECT_DOUBLE_EQ(assistant.topMargin(), 1.27);
    EXPECT_DOUBLE_EQ(assistant.rightMargin(), 1.27);
    EXPECT_EQ(assistant.treeViewPrintOption(), 2);
    EXPECT_FALSE(assistant.isMonochrome());
    EXPECT_TRUE(assistant.printHeaderFooter());
    EXPECT_TRUE(assistant.printHeaderFooterPageNumber());

    accessory.switches = false;
    accessory.color = 1;
    accessory.treeOption = 0;
    // A missing top margin reads as 0 rather than keeping the earlier 1.27, which shows the reset
    // before parsing.
    accessory.margins[0] = std::nullopt;
    assistant.readFromPrintAccessoryController(accessory);
    EXPECT_EQ(assistant.topMargin(), 0);
    // A colour option of 1 means monochrome and 0 does not.
    EXPECT_TRUE(assistant.isMonochrome());
    EXPECT_EQ(assistant.treeViewPrintOption(), 0);
    EXPECT_FALSE(assistant.printHeaderFooter());
    EXPECT_FALSE(assistant.printHeaderFooterFileName());
    EXPECT_FALSE(assistant.printHeaderFooterTitle());
    EXPECT_FALSE(assistant.printHeaderFooterDateAndTime());
    EXPECT_FALSE(assistant.printHeaderFooterPageNumber());
}

// Margin text is parsed leniently: leading spaces and trailing unit letters are allowed ("
// 2.54cm" gives 2.54), and so are a leading plus sign and an exponent. Text that is not a number,
// NaN, infinity or an overflowing value reads as 0. A negative value is kept in centimetres but
// clamped to 0 points. For example, "+.5" becomes 0.5 / 2.54 × 72 ≈ 14.17 points.
TEST(PrintAssistant, MarginsReadAsNumbersAndNeverBecomeNegativePoints)
{
    const struct {
        QString text;
        double centimetres;
        double points;
    } cases[] = {
        {QStringLiteral("1.27"), 1.27, 36},
        {QStringLiteral("  2.54cm"), 2.54, 72},
        {QStringLiteral("+.5"), 0.5, 72 / 2.54 * 0.5},
        {QStringLiteral("1e1"), 10, 720 / 2.54},
        {QStringLiteral("abc"), 0, 0},
        {QStringLiteral("nan"), 0, 0},
        {QStringLiteral("inf"), 0, 0},
        {QStringLiteral("1e999"), 0, 0},
        {QString(), 0, 0},
        {QStringLiteral("-1"), -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        FakeAccessory accessory;
        for (auto &margin : accessory.margins)
            margin = c.text;
        // Option 0 keeps the scaling untouched, so only the margin conversion is measured.
        accessory.treeOption = 0;
        QNPrintAssistant assistant;
        assistant.readFromPrintAccessoryController(accessory);
        EXPECT_NEAR(assistant.leftMargin(), c.centimetres, 1e-12);
        const PrintInfo info = assistant.printInfoReflectedOptions(letter());
        EXPECT_NEAR(info.topMargin(), c.points, 1e-9);
        EXPECT_NEAR(info.bottomMargin(), c.points, 1e-9);
        EXPECT_NEAR(info.leftMargin(), c.points, 1e-9);
        EXPECT_NEAR(info.rightMargin(), c.points, 1e-9);
    }

    // Values set directly, as another renderer does, get the same care.
    QNPrintAssistant assistant;
    // Values set directly skip parsing, yet NaN and −3 still end up as 0 points in the print info.
    assistant.setTopMargin(std::numeric_limits<double>::quiet_NaN());
    assistant.setLeftMargin(-3);
    const PrintInfo info = assistant.printInfoReflectedOptions(letter());
    EXPECT_EQ(info.topMargin(), 0);
    EXPECT_EQ(info.leftMargin(), 0);
}

TEST(PrintAssistant, ContentFrameIsThePageBetweenTheMargins)
{
    const struct {
        double scaling;
        double left, right, top, bottom;
        QRectF expected;
    } cases[] = {
        {1, 36, 36, 36, 36, QRectF(0, 0, 540, 720)},
        {0.5, 36, 36, 36, 36, QRectF(0, 0, 1080, 720)}, // only the width is divided
        {0.7, 36, 36, 36.5, 36, QRectF(0, 0, std::floor(540 / 0.7), 719.5)},
        {1, 400, 300, 36, 36, QRectF()},
        {1, 36, 36, 400, 400, QRectF()},
        {0, 36, 36, 36, 36, QRectF(0, 0, 540, 720)},  // an unusable factor counts as 1
        {-2, 36, 36, 36, 36, QRectF(0, 0, 540, 720)},
    };
    for (const auto &c : cases) {
        PrintInfo info = letter();
        info.setScalingFactor(c.scaling);
        info.setLeftMargin(c.left);
        info.setRightMargin(c.right);
        info.setTopMargin(c.top);
        info.setBottomMargin(c.bottom);
        // The static and instance forms must agree on every case.
        EXPECT_EQ(QNPrintAssistant::contentFrameWithPrintInfoForClass(info), c.expected) << c.scaling;
        EXPECT_EQ(QNPrintAssistant().contentFrameWithPrintInfo(info), c.expected);
    }
}

// A tree view prints at its column total (3 × 100 = 300) and its bounds height. A list view prints
// its single column's width down to the bottom of its last row, E. An empty outline prints 0 high,
// and a null view gives an empty rect.
TEST(PrintAssistant, PrintFrameOfTreeAndListViews)
{
    tabletest::Outline outline("A+{B,C},D,E");
    tabletest::Fixture tree(outline, tabletest::Layout::Tree, 3, 100);
    tree.view->reloadData();
    const QRectF treeFrame = QNPrintAssistant::printFrameOfContentViewForClass(tree.view.get(), true);
    EXPECT_EQ(treeFrame.topLeft(), QPointF(0, 0));
    EXPECT_EQ(treeFrame.width(), 300);
    EXPECT_EQ(treeFrame.height(), tree.view->bounds().height());

    tabletest::Fixture list(outline, tabletest::Layout::List, 1, 250);
    list.view->reloadData();
    const QRectF listFrame = QNPrintAssistant::printFrameOfContentViewForClass(list.view.get(), false);
    EXPECT_EQ(listFrame.width(), 250);
    // The list frame ends at the last row's top plus 17.
    EXPECT_EQ(listFrame.height(), list.top("E") + 17);

    tabletest::Outline empty;
    tabletest::Fixture none(empty, tabletest::Layout::List, 1, 250);
    none.view->reloadData();
    EXPECT_EQ(QNPrintAssistant::printFrameOfContentViewForClass(none.view.get(), false).height(), 0);
    EXPECT_EQ(QNPrintAssistant::printFrameOfContentViewForClass(nullptr, true), QRectF());
}

// Fit width (option 2) divides 540 by the content width and caps the result at 1, so 4 × 270 =
// 1080 gives 0.5 whatever the height. Fit page (option 1) takes the smaller of the width and
// height ratios: 540 wide and 2880 high gives min(1, 720 / 2880) = 0.25. With the title row on, a
// view 2862 high still gives 0.25, so the title row adds 18 points to the printed height here.
TEST(PrintAssistant, ScalingFitsTheOutlineAndNeverEnlarges)
{
    // Letter with 36 pt margins: a page of 540 x 720.
    const struct {
        int columns;
        double columnWidth;
        std::int32_t option;
        bool header;
        double viewHeight;
        double expected;
    } cases[] = {
        {3, 100, 2, false, 500, 1},             // narrower than the page
        {4, 270, 2, false, 500, 0.5},           // twice the page's width
        {4, 270, 2, false, 2880, 0.5},          // fit width ignores the height
        {2, 270, 1, false, 2880, 0.25},         // fit page: the height ratio is smaller
        {2, 270, 1, true, 2862, 0.25},          // the title row counts in the height
        {4, 270, 1, false, 720, 0.5},
    };
    for (const auto &c : cases) {
        tabletest::Outline outline("A,B");
        tabletest::Fixture f(outline, tabletest::Layout::Tree, c.columns, c.columnWidth);
        f.view->reloadData();
        // Only the height is changed; the width stays the sum of the columns.
        f.view->setFrameSize(QSizeF(f.view->frame().width(), c.viewHeight));
        QNPrintAssistant assistant;
        assistant.setTreeViewSelected(true);
        assistant.setPrintViewHeader(c.header);
        assistant.setContentView(f.view.get());
        PrintInfo info = letter();
        // Sets all four margins to 36 through member-function pointers, leaving a 540 × 720 page.
        for (auto set : {&PrintInfo::setTopMargin, &PrintInfo::setBottomMargin, &PrintInfo::setLeftMargin,
                         &PrintInfo::setRightMargin})
            (info.*set)(36);
        EXPECT_DOUBLE_EQ(assistant.treeViewScalingWithOption(c.option, info), c.expected)
            << c.columns << " x " << c.columnWidth << " option " << c.option;
    }
}

// Scaling falls back to 1 whenever no ratio can be formed: no content view, no room between the
// margins, an outline with no size, or a content view that has been destroyed.
TEST(PrintAssistant, ScalingIsOneWithoutRoomOrContent)
{
    QNPrintAssistant assistant;
    assistant.setTreeViewSelected(true);
    PrintInfo info = letter();
    info.setLeftMargin(36);
    info.setRightMargin(36);
    // No content view: the page itself, so 1.
    EXPECT_EQ(assistant.treeViewScalingWithOption(1, info), 1);

    // Margins wider than the paper would give a negative factor.
    info.setLeftMargin(400);
    info.setRightMargin(400);
    tabletest::Outline outline("A");
    tabletest::Fixture f(outline, tabletest::Layout::Tree, 2, 300);
    f.view->reloadData();
    assistant.setContentView(f.view.get());
    EXPECT_EQ(assistant.treeViewScalingWithOption(2, info), 1);
    EXPECT_EQ(assistant.treeViewScalingWithOption(1, info), 1);

    // An outline without width or height.
    tabletest::Outline empty;
    tabletest::Fixture none(empty, tabletest::Layout::List, 1, 250);
    none.view->reloadData();
    assistant.setTreeViewSelected(false);
    assistant.setContentView(none.view.get());
    EXPECT_EQ(assistant.treeViewScalingWithOption(1, letter()), 1);

    // The content view goes away: back to the page size.
    assistant.setTreeViewSelected(true);
    assistant.setContentView(f.view.get());
    // Destroying the view clears the assistant's content view, so the assistant does not own it.
    f.view.reset();
    EXPECT_EQ(assistant.contentView(), nullptr);
    EXPECT_EQ(assistant.treeViewScalingWithOption(1, letter()), 1);
}

// Every case expects margins of 36 points and both paginations set to automatic, even though the
// original used fit pagination. Scaling is 0.5 for tree fit-width and 0.25 for tree fit-page.
// Every other row keeps the original 0.8. Centring is on only in the tree fit-page row; the other
// rows expect it off even though the original had both directions centred.
TEST(PrintAssistant, ReflectingOptionsIntoAPrintInfo)
{
    tabletest::Outline outline("A,B");
    // Four 270-point columns make a 1080-point-wide content view, twice the 540-point page.
    tabletest::Fixture f(outline, tabletest::Layout::Tree, 4, 270); // 1080 wide
    f.view->reloadData();
    f.view->setFrameSize(QSizeF(f.view->frame().width(), 2880));

    const struct {
        bool tree;
        std::int32_t option;
        double scaling;
        bool centred;
    } cases[] = {
        {true, 0, 0.8, false},   // as laid out: the factor stays
        {false, 1, 0.8, false},  // the list view never touches scaling or centring
        {false, 2, 0.8, false},
        {true, 2, 0.5, false},
        {true, 1, 0.25, true},
        {true, 7, 0.8, false},   // unknown option: margins only
    };
    for (const auto &c : cases) {
        QNPrintAssistant assistant;
        assistant.setTreeViewSelected(c.tree);
        assistant.setTreeViewPrintOption(c.option);
        for (auto set : {&QNPrintAssistant::setTopMargin, &QNPrintAssistant::setBottomMargin,
                         &QNPrintAssistant::setLeftMargin, &QNPrintAssistant::setRightMargin})
            (assistant.*set)(1.27);
        assistant.setContentView(f.view.get());

        PrintInfo original = letter();
        original.setScalingFactor(0.8);
        original.setHorizontallyCentered(true);
        original.setVerticallyCentered(true);
        original.setHorizontalPagination(PrintInfo::PaginationMode::Fit);
        const PrintInfo before = original;
        const PrintInfo reflected = assistant.printInfoReflectedOptions(original);
        // The copying form must leave its argument unchanged.
        EXPECT_EQ(original, before) << "the argument is not changed";
        SCOPED_TRACE(c.option);
        EXPECT_NEAR(reflected.leftMargin(), 36, 1e-9);
        EXPECT_NEAR(reflected.bottomMargin(), 36, 1e-9);
        EXPECT_EQ(reflected.horizontalPagination(), PrintInfo::PaginationMode::Automatic);
        EXPECT_EQ(reflected.verticalPagination(), PrintInfo::PaginationMode::Automatic);
        EXPECT_DOUBLE_EQ(reflected.scalingFactor(), c.scaling);
        EXPECT_EQ(reflected.isHorizontallyCentered(), c.centred);
        EXPECT_EQ(reflected.isVerticallyCentered(), c.centred);

        PrintInfo inPlace = original;
        // The in-place form must produce a print info equal to the one returned by the copying
        // form.
        assistant.reflectOptionsInPrintInfo(inPlace);
        EXPECT_EQ(inPlace, reflected);
    }

    // Before any content view is set, fitting gives 1.
    QNPrintAssistant first;
    first.setTreeViewSelected(true);
    first.setTreeViewPrintOption(1);
    EXPECT_EQ(first.printInfoReflectedOptions(letter()).scalingFactor(), 1);
}

// A title row is needed when any title is a string that is not empty. A single space counts, while
// non-string values never do.
TEST(PrintAssistant, ColumnTitlesNeedTheTitleRowWhenOneIsNotEmpty)
{
    const struct {
        QVariantList titles;
        bool expected;
    } cases[] = {
        {{}, false},
        {{QString(), QStringLiteral("")}, false},
        {{QString(), QStringLiteral("Due")}, true},
        {{QStringLiteral(" ")}, true},
        {{QVariant(3.5), QVariant()}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QNPrintAssistant::needsTreeviewHeaderSpaceToPrintWithColumnTitles(c.titles), c.expected);
}

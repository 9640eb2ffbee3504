/*
 * Tests that a print view manager, built over a small outline and a print assistant, hands
 * printing the right table. The checks cover column widths and titles, data cell classes, a new
 * layout for another page size, fit scaling, header and footer switches, document names, the
 * progress panel and an empty content frame. Each test builds an Outline, gets an assistant from
 * assistantFor or readFromDocument, and sets its options before constructing
 * QNPrintableViewManager. The manager's viewToPrint is the table view and its printableView is the
 * paginating view. Print operations run on viewInPrinting with a print info reflected from the
 * assistant's settings.
 */
#include "PrintTestSupport.h"

#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "outlineview/QNTreeCellAtPrinting.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "outlineview/VYRProgressIndicatorPanelController.h"
#include "model/WLUIString.h"
#include "platform/ui/ProgressIndicator.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>

using namespace printtest;
using platform::PrintInfo;

namespace {

// Collects every column's width in column order, so a whole layout can be compared with one vector
// equality.
std::vector<double> columnWidths(const QNPrintableTableView &table)
{
    std::vector<double> widths;
    for (std::int64_t c = 0; c < table.numberOfColumns(); ++c)
        widths.push_back(table.tableColumnAtIndex(c)->width());
    return widths;
}

// Reads the string of the column's header cell; callers pass only indexes below numberOfColumns.
QString headerTitle(const QNPrintableTableView &table, std::int64_t column)
{
    return table.tableColumnAtIndex(column)->headerCell()->stringValue();
}

// Five levels, each expanded: five columns in the tree view.
const QString chain = QStringLiteral("A+{B+{C+{D+{E}}}}");

} // namespace

// Stored widths and titles as they come from files: past the stored ones,
// and for values that are no finite number or no string, 240 and "".
TEST(PrintManager, TreeColumnsTakeStoredWidthsAndTitles)
{
    // NaN and infinity are widths that are not finite numbers; the third case expects 240 for
    // them, as for widths past the stored ones.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Widths and titles are QVariantLists, so a case can hold values of any type, as a damaged
    // file would.
    struct Case {
        const char *name;
        QVariantList widths;
        QVariantList titles;
        bool checkBox, numberLabel;
        // One width per printed column. In the check box case, column c is 100 + 14 + (32 + 16c);
        // for example, column 2 is 100 + 14 + 64 = 178.
        std::vector<double> expected;
        // Empty strings are the titles of columns that had no stored title or a non-string value.
        QStringList expectedTitles;
    } cases[] = {
        {"three stored, five printed", {100.0, 120.0, 80.0}, {QStringLiteral("One"), QStringLiteral("Two")},
         false, false, {100, 120, 80, 240, 240}, {"One", "Two", "", "", ""}},
        {"check boxes and number labels add their parts", {100.0, 100.0, 100.0, 100.0, 100.0}, {}, true, true,
         {100 + 14 + 32, 100 + 14 + 48, 100 + 14 + 64, 100 + 14 + 80, 100 + 14 + 96}, {"", "", "", "", ""}},
        {"values from a damaged file", {nan, inf, QStringLiteral("abc"), QStringLiteral("120"), 90},
         {5, QVariant(), QStringLiteral("Three"), QVariantList{}, true}, false, false,
         {240, 240, 240, 120, 90}, {"", "", "Three", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The chain outline yields five tree columns, so the first case prints two columns past
        // its three stored widths.
        Outline outline(chain);
        auto assistant = assistantFor(outline, true);
        assistant->setTreeViewColumnWidthes(c.widths);
        assistant->setTreeViewColumnTitles(c.titles);
        assistant->setShowCheckBox(c.checkBox);
        assistant->setShowNumberLabel(c.numberLabel);
        // The manager is built only after every switch is set, and the checks read its table
        // straight after construction.
        QNPrintableViewManager manager(paper(), assistant);
        const QNPrintableTableView &table = *manager.viewToPrint();
        EXPECT_EQ(columnWidths(table), c.expected);
        for (std::int64_t i = 0; i < table.numberOfColumns(); ++i) {
            // Each column's identifier is its index, so identifiers run 0 to 4 here.
            EXPECT_EQ(table.tableColumnAtIndex(i)->identifier().toLongLong(), i);
            // value(i) returns an empty QString for an index past the list's end.
            EXPECT_EQ(headerTitle(table, i), c.expectedTitles.value(i));
        }
    }
}

// The list's one column is as wide as the page, whatever the stored widths.
TEST(PrintManager, ListHasOneColumnAsWideAsThePage)
{
    Outline outline(chain);
    auto assistant = assistantFor(outline, false);
    assistant->setTreeViewColumnWidthes(QVariantList{50.0, 60.0});
    assistant->setTreeViewColumnTitles(QVariantList{QStringLiteral("X")});
    assistant->setShowCheckBox(true);
    QNPrintableViewManager manager(paper(612, 792, 36), assistant);
    const QNPrintableTableView &table = *manager.viewToPrint();
    // The expected width uses 1.27 cm margins on both sides, not the 36 given to paper, and is
    // floored to whole points.
    const double pageWidth = std::floor(612 - 2 * 1.27 * QNPrintAssistant::PointsPerCentimetre);
    EXPECT_EQ(columnWidths(table), std::vector<double>{pageWidth});
    EXPECT_EQ(headerTitle(table, 0), QString());
    // When the manager is built directly, viewInPrinting is the paginating view, the content view
    // is the table, and the manager is the view's delegate.
    EXPECT_EQ(manager.viewInPrinting(), manager.printableView());
    EXPECT_EQ(manager.contentView(), manager.viewToPrint());
    EXPECT_EQ(manager.printableView()->view(), manager.viewToPrint());
    EXPECT_EQ(manager.printableView()->delegate(), &manager);
    // A progress panel exists only when the manager is made from a document, as in the panel test.
    EXPECT_EQ(manager.progressPanelController(), nullptr);
}

// The data cell class depends on tree versus list and on monochrome. Each column's data cell is a
// measuring adapter that wraps an instance of that same class.
TEST(PrintManager, DataCellClassFollowsViewAndColour)
{
    struct Case {
        bool tree, mono;
        const std::type_info &type;
    } cases[] = {
        {true, false, typeid(QNTreeCellAtPrinting)},
        {true, true, typeid(QNTreeCellAtPrintingMonochrome)},
        {false, false, typeid(QNListCellAtPrinting)},
        {false, true, typeid(QNListCellAtPrintingMonochrome)},
    };
    for (const Case &c : cases) {
        Outline outline(QStringLiteral("A"));
        auto assistant = assistantFor(outline, c.tree);
        assistant->setIsMonochrome(c.mono);
        QNPrintableViewManager manager(paper(), assistant);
        // typeid on the dereferenced cell gives its dynamic class, not the declared base.
        const auto cell = manager.dataCellWithPrintAssistant(*assistant);
        EXPECT_EQ(typeid(*cell), c.type) << c.tree << c.mono;
        auto *measuring =
            dynamic_cast<QNCellMeasuringAdapter *>(manager.viewToPrint()->tableColumnAtIndex(0)->dataCell());
        // ASSERT ends this case before a null adapter would be dereferenced.
        ASSERT_NE(measuring, nullptr);
        EXPECT_EQ(typeid(*measuring->cell()), c.type);
    }
}

// The operation's print info may differ from the one the job was built with:
// a list is laid out again for a narrower page (new width, new heights), a
// tree keeps its columns.
TEST(PrintManager, ListRelaysOutForNarrowerPaperTreeKeepsWidths)
{
    // The title has to wrap onto more lines on a narrower page, so a list row laid out again gets
    // taller.
    const QString longTitle = QStringLiteral(
        "a title long enough to wrap onto more lines when the page it is printed on becomes narrower than before");
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "tree" : "list");
        Outline outline;
        outline.add(outline.root(), longTitle);
        auto assistant = assistantFor(outline, tree);
        QNPrintableViewManager manager(paper(612, 792), assistant);
        QNPrintableTableView &table = *manager.viewToPrint();
        const std::vector<double> before = columnWidths(table);
        // Records the stored height of row 0 in column 0 before the narrower operation runs.
        const double heightBefore = table.storedHeightAtColumnIndex(0, 0);

        // The narrower print info has the assistant's settings on paper 300 points wide.
        const PrintInfo narrow = reflected(*assistant, paper(300, 792));
        platform::PrintOperation operation(*manager.viewInPrinting(), narrow);
        // Running the operation is what triggers a list's new layout; a non-empty image list means
        // at least one page printed.
        EXPECT_FALSE(operation.runWithImages().isEmpty());
        if (tree) {
            EXPECT_EQ(columnWidths(table), before);
            EXPECT_EQ(table.storedHeightAtColumnIndex(0, 0), heightBefore);
        } else {
            // The list's single column takes the content frame width of the narrower info.
            EXPECT_EQ(columnWidths(table), std::vector<double>{assistant->contentFrameWithPrintInfo(narrow).width()});
            EXPECT_GT(table.storedHeightAtColumnIndex(0, 0), heightBefore);
        }
    }
}

// Fit options: the scaling factor shrinks the laid-out tree to the page,
// counting the title row in height; the list never scales.
TEST(PrintManager, FitOptionsScaleTheTreeToThePage)
{
    // Per the case names, option 2 fits width and option 1 fits the whole page.
    struct Case {
        const char *name;
        int option;
        bool titleRow;
        bool tree;
    } cases[] = {
        {"fit width", 2, false, true},
        {"fit page", 1, false, true},
        {"fit page with title row", 1, true, true},
        {"list ignores fit", 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Four stored widths of 300 make 1200 points, wider than the 612-point page, and the 26
        // top-level rows add height, so the tree must shrink.
        Outline outline(QStringLiteral("A+{B+{C+{D}}},E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,Z"));
        auto assistant = assistantFor(outline, c.tree);
        assistant->setTreeViewPrintOption(c.option);
        assistant->setTreeViewColumnWidthes(QVariantList{300.0, 300.0, 300.0, 300.0});
        if (c.titleRow) {
            assistant->setTreeViewColumnTitles(QVariantList{QStringLiteral("Level")});
            assistant->setPrintViewHeader(true);
        }
        QNPrintableViewManager manager(paper(), assistant);
        // The content view goes to the assistant before reflected, so the print info it builds can
        // measure the laid-out table.
        assistant->setContentView(manager.contentView());
        const PrintInfo info = reflected(*assistant, paper());
        const QSizeF content = assistant->printFrameOfContentView(manager.contentView(), c.tree).size();
        const double pageWidth = std::floor(612 - info.leftMargin() - info.rightMargin());
        const double pageHeight = std::floor(792 - info.topMargin() - info.bottomMargin());
        double expected = 1;
        if (c.tree) {
            // The width factor is pageWidth / contentWidth. Fit page takes the smaller of that and
            // pageHeight / (contentHeight + 18), with the 18 counted only when a title row prints.
            expected = pageWidth / content.width();
            if (c.option == 1)
                expected = std::min(expected, pageHeight / (content.height() + (c.titleRow ? 18 : 0)));
        }
        EXPECT_DOUBLE_EQ(info.scalingFactor(), expected);
        // Only a tree under fit page is centred horizontally.
        EXPECT_EQ(info.isHorizontallyCentered(), c.tree && c.option == 1);
        platform::PrintOperation operation(*manager.viewInPrinting(), info);
        if (c.tree)
            EXPECT_EQ(operation.pageCount(), 1) << "a fitted tree prints on one page";
        EXPECT_EQ(manager.printableView()->isPrintTableHeader(), c.titleRow);
    }
}

// The assistant's five switches reach the printed table view.
TEST(PrintManager, SwitchesReachTheTableView)
{
    // Steps of 5 give the patterns 0, 5, 10, 15, 20, 25 and 30, which turn each of the five
    // switches both on and off at least once.
    for (int bits = 0; bits < 32; bits += 5) {
        Outline outline(QStringLiteral("A"));
        auto assistant = assistantFor(outline, true);
        assistant->setPrintHeaderFooter(bits & 1);
        assistant->setPrintHeaderFooterFileName(bits & 2);
        assistant->setPrintHeaderFooterTitle(bits & 4);
        assistant->setPrintHeaderFooterDateAndTime(bits & 8);
        assistant->setPrintHeaderFooterPageNumber(bits & 16);
        QNPrintableViewManager manager(paper(), assistant);
        const QNPrintableView &view = *manager.printableView();
        EXPECT_EQ(view.printHeaderFooter(), bool(bits & 1)) << bits;
        EXPECT_EQ(view.printHeaderFooterFileName(), bool(bits & 2)) << bits;
        EXPECT_EQ(view.printHeaderFooterTitle(), bool(bits & 4)) << bits;
        EXPECT_EQ(view.printHeaderFooterDateAndTime(), bool(bits & 8)) << bits;
        EXPECT_EQ(view.printHeaderFooterPageNumber(), bool(bits & 16)) << bits;
    }
}

// Names by the document-title rule.
TEST(PrintManager, DocumentTitleDecidesTitleAndFileName)
{
    struct Case {
        const char *name;
        std::optional<QString> propertiesTitle;
        std::optional<QString> url;
        QString windowTitle;
        QString printTitle;
        QString printFileName;
    } cases[] = {
        {"titled and saved", QStringLiteral("Plans"), QStringLiteral("/home/u/plans.plovo"), QStringLiteral("Plans"),
         QStringLiteral("Plans"), QStringLiteral("plans.plovo")},
        {"titled, saved as a file URL", QStringLiteral("Plans"), QStringLiteral("file:///home/u/a%20b.plovo"),
         QStringLiteral("Plans"), QStringLiteral("Plans"), QStringLiteral("a b.plovo")},
        {"titled, never saved", QStringLiteral("Plans"), std::nullopt, QStringLiteral("Plans"), QStringLiteral("Plans"),
         QString()},
        {"no title: the window's title is the file name", std::nullopt, QStringLiteral("/x/y.plovo"),
         QStringLiteral("y.plovo"), QString(), QStringLiteral("y.plovo")},
        {"an empty title", QStringLiteral(""), QStringLiteral("/x/y.plovo"), QStringLiteral(""), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outline outline(QStringLiteral("A"));
        FakeWindowController windowController;
        windowController.root = outline.root();
        windowController.printTitle = c.windowTitle;
        FakeDocument document;
        document.windowController = &windowController;
        document.source = &outline.dataSource;
        document.propertiesTitle = c.propertiesTitle;
        document.url = c.url;
        auto assistant = std::make_shared<QNPrintAssistant>();
        assistant->readFromDocument(document);
        auto manager = QNPrintableViewManager::initWithDocumentPrintAssistant(document, assistant);
        ASSERT_NE(manager, nullptr);
        // The job title and the paginating view's title both come from the window controller's
        // print title.
        EXPECT_EQ(manager->viewToPrint()->printJobTitle(), c.windowTitle);
        EXPECT_EQ(manager->viewToPrint()->printTitle(), c.printTitle);
        EXPECT_EQ(manager->viewToPrint()->printFileName(), c.printFileName);
        EXPECT_EQ(manager->printableView()->title(), c.windowTitle);
    }
}

// The panel: shown on the document window while the job is built, with the
// build's messages, then closed. Without a window controller nothing is built.
TEST(PrintManager, ProgressPanelAndMissingWindowController)
{
    Outline outline(QStringLiteral("A,B"));
    FakeDocument orphan;
    orphan.source = &outline.dataSource;
    auto assistant = std::make_shared<QNPrintAssistant>();
    // A document without a window controller yields no manager at all.
    EXPECT_EQ(QNPrintableViewManager::initWithDocumentPrintAssistant(orphan, assistant), nullptr);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Plans"));
    FakeWindowController windowController;
    windowController.root = outline.root();
    windowController.documentWindow = &window;
    // The copy keeps the orphan's data source; only the window controller is added.
    FakeDocument document = orphan;
    document.windowController = &windowController;
    assistant->readFromDocument(document);
    auto manager = QNPrintableViewManager::initWithDocumentPrintAssistant(document, assistant);
    ASSERT_NE(manager, nullptr);
    VYRProgressIndicatorPanelController *panel = manager->progressPanelController();
    ASSERT_NE(panel, nullptr);
    // The panel is closed once the job is built but stays reachable from the manager.
    EXPECT_FALSE(panel->isShown()) << "closed once built";
    ASSERT_NE(panel->window(), nullptr);
    EXPECT_EQ(panel->window()->windowTitle(), QStringLiteral("Plans"));
    // The panel keeps the build's message and its indeterminate, animating indicator after
    // closing.
    EXPECT_EQ(panel->messageField()->text(), WLUIString::progressMessageAtBuildingInformationForPrint());
    EXPECT_TRUE(panel->progressIndicator()->isIndeterminate());
    EXPECT_TRUE(panel->progressIndicator()->isAnimating());
    EXPECT_FALSE(panel->progressIndicator()->usesThreadedAnimation());
    // Both top-level rows, A and B, are in column 0.
    EXPECT_EQ(manager->viewToPrint()->numberOfIndexesInColumn(0), 2);
}

// Margins that leave no page lay nothing out and print nothing.
TEST(PrintManager, ZeroContentFrameLaysNothingOut)
{
    Outline outline(QStringLiteral("A,B,C"));
    auto assistant = assistantFor(outline, false, 20); // 20 cm margins on letter paper
    QNPrintableViewManager manager(paper(), assistant);
    // No content width means no columns are laid out.
    EXPECT_EQ(manager.viewToPrint()->numberOfColumns(), 0);
    platform::PrintOperation operation(*manager.viewInPrinting(), reflected(*assistant, paper()));
    // With nothing laid out, the operation counts zero pages and produces no images.
    EXPECT_EQ(operation.pageCount(), 0);
    EXPECT_TRUE(operation.runWithImages().isEmpty());
}

/*
 * Tests the tree and list adapter algorithms that lay an outline out as a matrix of columns, using
 * a fake data source over real QNNode items. Outline parses a compact text into nodes and marks
 * the data source, and algorithmOver wires an algorithm to both in the order setDataSource, then
 * setRootItem; each test then calls buildMatrix before any lookup. matrixText and titles turn
 * results into short strings, so every expectation reads as text. The parameterised BuildMatrix
 * suite compares both layouts on many outlines. The Layout fixture builds "A+{B*{D,E},C}" once per
 * test and checks cell lookups, walks, item queries, titles and notes against it.
 */
#include "model/QNExceptionController.h"
#include "model/QNNode.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>

namespace {

// The algorithm's own sentinel; tests pass it as an impossible column or row, and expect it back
// from columnIndexByItem for items with no cell.
const std::int64_t NotFound = QNTreeViewAdapterAlgorithm::NotFound;

// A data source over real nodes, answering like the document's: items opened
// separately read as collapsed in both styles. It records any view passed to a query.
class FakeDataSource : public QNTreeViewDataSource {
public:
    // The root answers for a null item in every child query, through node().
    explicit FakeDataSource(QNNodeRef root) : root(std::move(root)) {}

    QNNodeRef root;
    // Filled by '!' in the outline text or directly by a test; these items read as collapsed in
    // both expansion questions and answer true to isItemOpenSeparately.
    std::set<const QNNode *> openSeparately;
    // Items that claim to be expanded but hand out no children.
    std::set<const QNNode *> broken;
    // Returned by treeViewIsRichText; when set, unset titles are expected to come back as empty
    // attributed strings.
    bool rich = false;
    // Counts every query that carried a non-null view; the layout tests expect zero, since
    // building and lookups must not pass the view.
    int queriesWithView = 0;
    // State questions about no item at all (a real source may read none as the root).
    int stateQueriesWithoutItem = 0;
    // One recorded setObjectValueByItem call, kept so tests can check which view, value and item
    // reached the source.
    struct Store {
        QNTreeView *view;
        QVariant value;
        QNNodeRef item;
    };
    std::vector<Store> stores;

    // Returns a reference to either the argument or the member root, so a null item reads as the
    // root.
    const QNNodeRef &node(const QNNodeRef &item) const { return item ? item : root; }
    void saw(QNTreeView *view)
    {
        if (view)
            ++queriesWithView;
    }

    // A broken item reports one child here while childOfItem hands back null, which is how the
    // failure tests make the build meet a missing child.
    std::int64_t numberOfChildrenOfItem(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        if (broken.count(item.get()))
            return 1;
        return static_cast<std::int64_t>(node(item)->countChildren());
    }
    QNNodeRef childOfItem(QNTreeView *v, std::int64_t index, const QNNodeRef &item) override
    {
        saw(v);
        if (broken.count(item.get()))
            return {};
        return node(item)->childAtIndex(static_cast<std::uint64_t>(index));
    }
    // Unlike the two methods above, this ignores the broken set and always returns the node's real
    // children.
    QNNodeList childrenOfItem(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        return node(item)->children();
    }
    QNNodeRef parentOfItem(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        return item ? item->parent() : QNNodeRef();
    }
    // Gives -1 for a null item or one with no parent, such as the root or a loose node.
    std::int64_t indexOfItem(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        const QNNodeRef parent = item ? item->parent() : QNNodeRef();
        return parent ? parent->indexOfChild(item) : -1;
    }
    // Asks the parent for the child one position after the item's own index.
    QNNodeRef nextSiblingByItem(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        const QNNodeRef parent = item ? item->parent() : QNNodeRef();
        return parent ? parent->childAtIndex(static_cast<std::uint64_t>(parent->indexOfChild(item) + 1)) : QNNodeRef();
    }
    // A broken item always reads as expanded, so the build descends into it even when the outline
    // text left it collapsed.
    bool isItemExpanded(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        stateQueriesWithoutItem += !item;
        if (!item || openSeparately.count(item.get()))
            return false;
        return broken.count(item.get()) || item->isExpanded();
    }
    // True only when the item is both outline-style and expanded and not opened separately; '*' in
    // the outline sets both flags.
    bool isItemExpandedWithOutlineStyle(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        stateQueriesWithoutItem += !item;
        if (!item || openSeparately.count(item.get()) || !item->isOutlineStyle())
            return false;
        return item->isExpanded();
    }
    bool isItemOpenSeparately(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        stateQueriesWithoutItem += !item;
        return item && openSeparately.count(item.get());
    }
    QVariant objectValueByItem(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        return item ? item->dataForKey(QStringLiteral("title")) : QVariant();
    }
    QVariant noteByItem(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        return item ? item->data().value(QStringLiteral("note")) : QVariant();
    }
    // A missing "showNote" key counts as true, so items show their notes unless a test stores
    // false; a null item gives false.
    bool showNoteByItem(QNTreeView *v, const QNNodeRef &item) override
    {
        saw(v);
        stateQueriesWithoutItem += !item;
        return item && item->data().value(QStringLiteral("showNote"), true).toBool();
    }
    bool treeViewIsRichText(QNTreeView *v) override
    {
        saw(v);
        return rich;
    }
    // Only records the call; it does not go through saw(), so the view passed here is not counted
    // as a query.
    void setObjectValueByItem(QNTreeView *v, const QVariant &value, const QNNodeRef &item) override
    {
        stores.push_back({v, value, item});
    }
};

// An outline written as "A+{B*{D,E},C}": after a name, '+' expands the item normally,
// '*' with outline style, '!' opens it separately; braces hold its children.
struct Outline {
    // Parsed top-level items are added as children of this fresh node, which is also the root
    // handed to the algorithms.
    QNNodeRef root = QNNode::create();
    // Name-to-node lookup for tests; QHash::insert replaces an earlier entry, so a repeated name
    // points at its last node.
    QHash<QString, QNNodeRef> items;
    std::unique_ptr<FakeDataSource> dataSource;

    // The data source is created before parsing because parseList records '!' marks in it.
    explicit Outline(const QString &text)
    {
        dataSource = std::make_unique<FakeDataSource>(root);
        qsizetype pos = 0;
        parseList(text, pos, root);
        // Checks the whole text was consumed; a stray '}' at the top level stops parseList early
        // and fails here.
        EXPECT_EQ(pos, text.size()) << qPrintable(text);
    }

    // An unknown name fails the current test and yields a null node instead of throwing.
    QNNodeRef operator[](const char *name) const
    {
        const QNNodeRef item = items.value(QString::fromLatin1(name));
        EXPECT_TRUE(item) << name;
        return item;
    }

    // Recursive descent: a name of letters and digits, any run of markers, an optional braced
    // child list, then an optional comma. For "A+{B}", A is created and expanded, '{' recurses
    // with A as parent, B is added, and the inner loop stops at '}'.
    void parseList(const QString &text, qsizetype &pos, const QNNodeRef &parent)
    {
        while (pos < text.size() && text[pos] != u'}') {
            QString name;
            while (pos < text.size() && text[pos].isLetterOrNumber())
                name += text[pos++];
            const QNNodeRef item = QNNode::create();
            // setDataForKey takes the value first and the key second.
            item->setDataForKey(name, QStringLiteral("title"));
            items.insert(name, item);
            parent->addChild(item);
            for (; pos < text.size(); ++pos) {
                if (text[pos] == u'+') {
                    item->setIsExpanded(true);
                } else if (text[pos] == u'*') {
                    // '*' also sets the normal expanded flag, so isItemExpanded is true for
                    // outline-style items as well.
                    item->setIsExpanded(true);
                    item->setIsOutlineStyle(true);
                } else if (text[pos] == u'!') {
                    dataSource->openSeparately.insert(item.get());
                } else {
                    break;
                }
            }
            if (pos < text.size() && text[pos] == u'{') {
                ++pos;
                parseList(text, pos, item);
                // The child list must be closed; the position is advanced past the expected '}'
                // either way.
                EXPECT_TRUE(pos < text.size() && text[pos] == u'}') << qPrintable(text);
                ++pos;
            }
            if (pos < text.size() && text[pos] == u',')
                ++pos;
        }
    }
};

// "-" stands for no item, so nulls stay visible inside joined names.
QString title(const QNNodeRef &item)
{
    return item ? item->dataForKey(QStringLiteral("title")).toString() : QStringLiteral("-");
}

QString titles(const QNNodeList &items)
{
    QStringList names;
    for (const QNNodeRef &item : items)
        names << title(item);
    return names.join(u',');
}

// The matrix as "A|B,D,E,C": columns separated by '|'.
QString matrixText(const QNTreeViewAdapterAlgorithm &algorithm)
{
    QStringList columns;
    for (std::uint64_t c = 0; c < algorithm.numberOfColumns(); ++c)
        columns << titles(*algorithm.columnAtIndex(static_cast<std::int64_t>(c)));
    return columns.join(u'|');
}

// Leaves the matrix unbuilt, so callers control when buildMatrix runs.
template <typename Algorithm>
std::unique_ptr<Algorithm> algorithmOver(Outline &outline)
{
    auto algorithm = std::make_unique<Algorithm>();
    algorithm->setDataSource(outline.dataSource.get());
    algorithm->setRootItem(outline.root);
    return algorithm;
}

// Returns the reason of a platform::Exception after checking it carries QNExceptionController's
// name; "<nothing raised>" makes a missing throw show up as a readable mismatch.
QString raisedReason(const std::function<void()> &body)
{
    try {
        body();
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), QNExceptionController::name());
        return e.reason();
    }
    return QStringLiteral("<nothing raised>");
}

// Each answer is what buildMatrix returns. In every case below the tree answer equals the size of
// the first column and the list answer equals the item count of its single column.
struct BuildCase {
    const char *name;
    const char *outline;
    const char *treeMatrix;
    std::uint64_t treeAnswer;
    const char *listMatrix;
    std::uint64_t listAnswer;
};

// For "A+{B*{D,E},C}", A expands normally, so its children B and C go to column 1; B is
// outline-style, so D and E stay in B's column right after it, giving "A|B,D,E,C". The list keeps
// all five in display order in one column. '!' hides an item's children in both layouts, even when
// it is also marked expanded.
const BuildCase buildCases[] = {
    {"empty root", "", "", 0, "", 0},
    {"collapsed items", "A{B},C", "A,C", 2, "A,C", 2},
    {"normal and outline-style expansion", "A+{B*{D,E},C}", "A|B,D,E,C", 1, "A,B,D,E,C", 5},
    {"top-level item opened separately", "A+!{B*{D,E},C}", "A", 1, "A", 1},
    {"nested item opened separately", "A+{B*!{D,E},C}", "A|B,C", 1, "A,B,C", 3},
    {"two top-level items with expanded children", "A+{B},C+{D}", "A,C|B,D", 2, "A,B,C,D", 4},
    {"chain of normal expansions", "A+{B+{C+{D}}}", "A|B|C|D", 1, "A,B,C,D", 4},
    {"outline style at the top level", "A*{B+{C},D},E", "A,B,D,E|C", 4, "A,B,C,D,E", 5},
    {"climbing out of outline style into the next column", "A+{B*{C+{X},D},E},F", "A,F|B,C,D,E|X", 2,
     "A,B,C,X,D,E,F", 7},
    {"outline style inside outline style", "A*{B*{C*{D}},E}", "A,B,C,D,E", 5, "A,B,C,D,E", 5},
    {"last children closing several columns at once", "A+{B+{C+{D}}},E+{F}", "A,E|B,F|C|D", 2, "A,B,C,D,E,F", 6},
};

class BuildMatrix : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildMatrix, TreeAndListLayouts)
{
    const BuildCase &c = GetParam();
    Outline outline(QString::fromLatin1(c.outline));

    auto tree = algorithmOver<QNTreeViewAdapterAlgorithm>(outline);
    EXPECT_EQ(tree->buildMatrix(), c.treeAnswer);
    EXPECT_EQ(matrixText(*tree), QString::fromLatin1(c.treeMatrix));
    // The expected column count is one more than the number of '|' separators, or zero for an
    // empty matrix.
    EXPECT_EQ(tree->numberOfColumns(), QString::fromLatin1(c.treeMatrix).isEmpty()
                                           ? 0u
                                           : static_cast<std::uint64_t>(QString::fromLatin1(c.treeMatrix).count(u'|') + 1));

    auto list = algorithmOver<QNListViewAdapterAlgorithm>(outline);
    EXPECT_EQ(list->buildMatrix(), c.listAnswer);
    EXPECT_EQ(matrixText(*list), QString::fromLatin1(c.listMatrix));
    // The list layout has at most one column, and none for an empty outline.
    EXPECT_LE(list->numberOfColumns(), 1u);

    // Building again from scratch gives the same matrix.
    EXPECT_EQ(tree->buildMatrix(), c.treeAnswer);
    EXPECT_EQ(matrixText(*tree), QString::fromLatin1(c.treeMatrix));
    EXPECT_EQ(list->buildMatrix(), c.listAnswer);
    EXPECT_EQ(matrixText(*list), QString::fromLatin1(c.listMatrix));

    // The layout asks on its own: no view is ever passed.
    EXPECT_EQ(outline.dataSource->queriesWithView, 0);
    EXPECT_EQ(outline.dataSource->stateQueriesWithoutItem, 0);
}

INSTANTIATE_TEST_SUITE_P(Outlines, BuildMatrix, ::testing::ValuesIn(buildCases),
                         [](const ::testing::TestParamInfo<BuildCase> &info) {
                             // Test parameter names must be alphanumeric or underscores, so spaces
                             // and hyphens in the case names are replaced.
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// With B as root and B opened separately, only D and E are laid out, in one column; buildMatrix
// returns 2, and neither B nor its ancestor A gets a cell.
TEST(BuildMatrixFrom, ATabRootShowsOnlyItsSubtree)
{
    // A tab's root is opened separately: its own children are laid out, not it.
    Outline outline("A+{B*{D,E},C},F");
    outline.dataSource->openSeparately.insert(outline["B"].get());
    QNTreeViewAdapterAlgorithm tree;
    tree.setDataSource(outline.dataSource.get());
    tree.setRootItem(outline["B"]);
    EXPECT_EQ(tree.buildMatrix(), 2u);
    EXPECT_EQ(matrixText(tree), "D,E");
    EXPECT_EQ(tree.columnForItem(outline["A"]), -1);
    EXPECT_EQ(tree.columnForItem(outline["B"]), -1);
}

// Collapsing A after a build and building again must drop C's cell and C's remembered row
// together.
TEST(BuildMatrixFrom, ARebuildForgetsTheOldMatrix)
{
    Outline outline("A+{B*{D,E},C}");
    auto tree = algorithmOver<QNTreeViewAdapterAlgorithm>(outline);
    tree->buildMatrix();
    EXPECT_EQ(tree->indexForItemWithColumn(outline["C"], 1), 3);
    outline["A"]->setIsExpanded(false);
    EXPECT_EQ(tree->buildMatrix(), 1u);
    EXPECT_EQ(matrixText(*tree), "A");
    EXPECT_EQ(tree->columnForItem(outline["C"]), -1);
    EXPECT_EQ(tree->indexForItemWithColumn(outline["C"], 1), -1);
    EXPECT_EQ(tree->itemAtColumnIndex(1, 0), nullptr);
}

// With no data source buildMatrix just returns 0; with a source but no root it raises "no root
// item".
TEST(BuildMatrixFailures, RaiseTheirMessages)
{
    {
        QNTreeViewAdapterAlgorithm tree;
        EXPECT_EQ(tree.buildMatrix(), 0u) << "no data source";
        EXPECT_EQ(tree.numberOfColumns(), 0u);
    }
    {
        Outline outline("A,B");
        QNTreeViewAdapterAlgorithm tree;
        tree.setDataSource(outline.dataSource.get());
        EXPECT_EQ(raisedReason([&] { tree.buildMatrix(); }), "no root item");
    }
    // A broken item looks expanded with one child that is null, at each depth in turn; both
    // algorithms must raise "unassumed class", and the following build must not keep cells from
    // the failed one.
    for (const char *brokenItem : {"A", "B", "C"}) {
        Outline outline("A+{B*{C}}");
        outline.dataSource->broken.insert(outline[brokenItem].get());
        auto tree = algorithmOver<QNTreeViewAdapterAlgorithm>(outline);
        EXPECT_EQ(raisedReason([&] { tree->buildMatrix(); }), "unassumed class") << brokenItem;
        auto list = algorithmOver<QNListViewAdapterAlgorithm>(outline);
        EXPECT_EQ(raisedReason([&] { list->buildMatrix(); }), "unassumed class") << brokenItem;
        // The next build starts from an empty matrix.
        outline.dataSource->broken.clear();
        EXPECT_EQ(tree->buildMatrix(), 1u);
        EXPECT_EQ(matrixText(*tree), "A|B,C");
    }
}

class Layout : public ::testing::Test {
protected:
    // Every Layout test starts from the matrix "A|B,D,E,C", built in SetUp.
    Outline outline{"A+{B*{D,E},C}"};
    std::unique_ptr<QNTreeViewAdapterAlgorithm> tree = algorithmOver<QNTreeViewAdapterAlgorithm>(outline);
    void SetUp() override { tree->buildMatrix(); }
};

TEST_F(Layout, CellsAndTheirItems)
{
    struct Row {
        std::int64_t column, index;
        const char *item; // null: no item
    };
    // Valid cells name their items; rows past the end, negative numbers and NotFound must give
    // null, report an invalid cell and read as leaves.
    const Row rows[] = {
        {0, 0, "A"}, {1, 0, "B"}, {1, 1, "D"}, {1, 3, "C"}, {0, 1, nullptr},  {1, 4, nullptr},
        {2, 0, nullptr}, {-1, 0, nullptr}, {0, -1, nullptr}, {NotFound, 0, nullptr}, {0, NotFound, nullptr},
    };
    for (const Row &r : rows) {
        const QNNodeRef item = tree->itemAtColumnIndex(r.column, r.index);
        if (r.item)
            EXPECT_EQ(item, outline[r.item]) << r.column << "," << r.index;
        else
            EXPECT_EQ(item, nullptr) << r.column << "," << r.index;
        EXPECT_EQ(tree->isValidCellAtColumnIndex(r.column, r.index), r.item != nullptr) << r.column << "," << r.index;
        // Missing cells read as leaves, as do the childless D and C; A and B have children and do
        // not.
        EXPECT_EQ(tree->isLeafAtColumnIndex(r.column, r.index), !r.item || QString(r.item) == "D" ||
                                                                     QString(r.item) == "C")
            << r.column << "," << r.index;
    }
    EXPECT_EQ(tree->columnAtIndex(2), nullptr);
    EXPECT_EQ(tree->columnAtIndex(-1), nullptr);
    ASSERT_NE(tree->columnAtIndex(1), nullptr);
    EXPECT_EQ(titles(*tree->columnAtIndex(1)), "B,D,E,C");
}

TEST_F(Layout, EveryItemFindsItsCellInAnyOrder)
{
    struct Cell {
        const char *item;
        std::int64_t column, index;
    };
    const Cell cells[] = {{"A", 0, 0}, {"B", 1, 0}, {"D", 1, 1}, {"E", 1, 2}, {"C", 1, 3}};
    // Forward, backward and jumping orders exercise the hints and the fallback.
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}, {3, 3, 0, 0, 4}};
    for (const auto &order : orders) {
        auto fresh = algorithmOver<QNTreeViewAdapterAlgorithm>(outline);
        fresh->buildMatrix();
        for (int i : order) {
            const Cell &c = cells[i];
            // Preset to -5 so an output the call never writes shows up as a mismatch.
            std::int64_t column = -5, index = -5;
            fresh->columnIndexByItem(&column, &index, outline[c.item]);
            EXPECT_EQ(column, c.column) << c.item;
            EXPECT_EQ(index, c.index) << c.item;
            EXPECT_EQ(fresh->columnForItem(outline[c.item]), c.column) << c.item;
            EXPECT_EQ(fresh->indexForItemWithColumn(outline[c.item], c.column), c.index) << c.item;
        }
    }
}

TEST_F(Layout, ItemsWithoutACell)
{
    Outline other("X");
    // A null item, the root (which has no cell of its own), a node from another outline and a node
    // in no outline at all.
    const QNNodeRef outsiders[] = {QNNodeRef(), outline.root, other["X"], QNNode::create()};
    for (const QNNodeRef &item : outsiders) {
        EXPECT_EQ(tree->columnForItem(item), -1);
        for (std::int64_t column : {0, 1})
            EXPECT_EQ(tree->indexForItemWithColumn(item, column), -1);
        std::int64_t column = 0, index = 0;
        tree->columnIndexByItem(&column, &index, item);
        // Both outputs are overwritten with NotFound, not left at their preset zeros.
        EXPECT_EQ(column, NotFound);
        EXPECT_EQ(index, NotFound);
    }
    for (std::int64_t column : {std::int64_t(-1), std::int64_t(2), NotFound})
        EXPECT_EQ(tree->indexForItemWithColumn(outline["A"], column), -1) << column;
}

// After a hit, the row is answered for that item even when a different column is asked; a miss is
// answered again as -1.
TEST_F(Layout, RowsAreRememberedPerItemUntilTheNextBuild)
{
    EXPECT_EQ(tree->indexForItemWithColumn(outline["E"], 1), 2);
    // The remembered row is answered whatever column is asked.
    EXPECT_EQ(tree->indexForItemWithColumn(outline["E"], 0), 2);
    // An item that is not shown keeps answering -1.
    const QNNodeRef stranger = QNNode::create();
    EXPECT_EQ(tree->indexForItemWithColumn(stranger, 1), -1);
    EXPECT_EQ(tree->indexForItemWithColumn(stranger, 1), -1);
}

// A miss in the wrong column must not be remembered: C then finds row 3 in column 1, and A, missed
// in column 1, still finds row 0 in column 0.
TEST_F(Layout, AskingWithTheWrongColumnFirstDoesNotHideTheRealRow)
{
    EXPECT_EQ(tree->indexForItemWithColumn(outline["C"], 0), -1);
    EXPECT_EQ(tree->indexForItemWithColumn(outline["C"], 1), 3);
    EXPECT_EQ(tree->indexForItemWithColumn(outline["C"], 1), 3);
    EXPECT_EQ(tree->indexForItemWithColumn(outline["A"], 1), -1);
    EXPECT_EQ(tree->indexForItemWithColumn(outline["A"], 0), 0);
}

// A expands normally over fifty N items, each expanding one M item, plus Z: three columns, with
// M49 at column 2 row 49 and Z at column 1 row 50. After A collapses the matrix is one column, and
// lookups that were answered before must now miss rather than reuse those far rows.
TEST(LayoutHints, StaleHintsFromALargerMatrixAreBounded)
{
    // Hints left far beyond the new matrix must not lead lookups astray or out of range.
    QString wide = "A+{";
    for (int i = 0; i < 50; ++i)
        wide += QStringLiteral("N%1+{M%1},").arg(i);
    wide += "Z}";
    Outline outline(wide);
    auto tree = algorithmOver<QNTreeViewAdapterAlgorithm>(outline);
    tree->buildMatrix();
    EXPECT_EQ(matrixText(*tree).count(u'|'), 2);
    std::int64_t column = 0, index = 0;
    tree->columnIndexByItem(&column, &index, outline["M49"]);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(index, 49);
    tree->columnIndexByItem(&column, &index, outline["Z"]);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(index, 50);

    outline["A"]->setIsExpanded(false);
    EXPECT_EQ(tree->buildMatrix(), 1u);
    for (const char *name : {"A", "Z", "M49", "N0"}) {
        const std::int64_t expected = QString(name) == "A" ? 0 : -1;
        EXPECT_EQ(tree->columnForItem(outline[name]), expected) << name;
        EXPECT_EQ(tree->indexForItemWithColumn(outline[name], 0), expected) << name;
    }
}

TEST(LayoutHints, SequentialWalksAnswerEveryCell)
{
    // Column by column and in display order, over a layout with many columns.
    Outline outline("A+{B*{C+{X,Y},D},E+{F,G}},H*{I,J+{K}},L");
    auto tree = algorithmOver<QNTreeViewAdapterAlgorithm>(outline);
    tree->buildMatrix();
    ASSERT_EQ(matrixText(*tree), "A,H,I,J,L|B,C,D,E,K|X,Y,F,G");
    std::vector<std::tuple<QNNodeRef, std::int64_t, std::int64_t>> cells;
    for (std::int64_t c = 0; c < static_cast<std::int64_t>(tree->numberOfColumns()); ++c)
        for (std::int64_t r = 0; r < static_cast<std::int64_t>(tree->columnAtIndex(c)->size()); ++r)
            cells.emplace_back(tree->itemAtColumnIndex(c, r), c, r);
    for (const auto &[item, c, r] : cells) {
        std::int64_t column = -5, index = -5;
        tree->columnIndexByItem(&column, &index, item);
        EXPECT_EQ(column, c) << qPrintable(title(item));
        EXPECT_EQ(index, r) << qPrintable(title(item));
    }
    // Visible descendants come in display order: each item is followed by its expanded subtree
    // before its next sibling.
    const QNNodeList order = tree->visibleDescendentsOfItem(outline.root);
    EXPECT_EQ(titles(order), "A,B,C,X,Y,D,E,F,G,H,I,J,K,L");
    for (const QNNodeRef &item : order) {
        std::int64_t column = -5, index = -5;
        tree->columnIndexByItem(&column, &index, item);
        ASSERT_NE(column, NotFound);
        EXPECT_EQ(tree->itemAtColumnIndex(column, index), item) << qPrintable(title(item));
    }
}

// Expects the nearest item above the given row in that column, with the row written back as that
// item's own row. Row 0 has nothing above; rows past the end give the last item, C at 3. Invalid
// columns, negative rows and values past the 32-bit range give nothing and leave the row
// untouched.
TEST_F(Layout, NearestItemAbove)
{
    struct Row {
        std::int64_t column, index;
        const char *item; // null: none, index unchanged
        std::int64_t indexAfter;
    };
    const Row rows[] = {
        {1, 0, nullptr, 0},
        {1, 1, "B", 0},
        {1, 3, "E", 2},
        {1, 4, "C", 3},
        {1, 9, "C", 3},
        {0, 1, "A", 0},
        {2, 1, nullptr, 1},
        {1, -3, nullptr, -3},
        {1, NotFound, nullptr, NotFound},
        {NotFound, 2, nullptr, 2},
        {std::int64_t(2147483648LL), 2, nullptr, 2},
        {1, std::int64_t(2147483648LL), nullptr, std::int64_t(2147483648LL)},
    };
    for (const Row &r : rows) {
        std::int64_t index = r.index;
        const QNNodeRef item = tree->upperItemInColumnIndex(r.column, &index);
        EXPECT_EQ(title(item), r.item ? QString(r.item) : QStringLiteral("-")) << r.column << "," << r.index;
        EXPECT_EQ(index, r.indexAfter) << r.column << "," << r.index;
    }
}

// The next column of an item holds what its normal expansion places one column right,
// outline-style descendants included; B's children stay in B's own column, so B's next column is
// empty while D and E are still visible below it.
TEST_F(Layout, WalksOfTheNextColumnAndOfVisibleDescendants)
{
    struct Row {
        const char *item; // null: the root item
        const char *nextColumn;
        const char *visible;
    };
    const Row rows[] = {
        {nullptr, "A", "A,B,D,E,C"},
        {"A", "B,D,E,C", "B,D,E,C"},
        {"B", "", "D,E"},
        {"C", "", ""},
        {"D", "", ""},
    };
    for (const Row &r : rows) {
        const QNNodeRef item = r.item ? outline[r.item] : outline.root;
        EXPECT_EQ(titles(tree->descendentsInNextColumnOfItem(item)), r.nextColumn) << (r.item ? r.item : "root");
        EXPECT_EQ(titles(tree->visibleDescendentsOfItem(item)), r.visible) << (r.item ? r.item : "root");
    }
}

// Q is collapsed, so R is hidden; E is opened separately, so S is hidden; F is outline-style at
// the top level, so G joins column 0. In the list, the root's next column is the whole list and
// A's is empty.
TEST(Walks, FollowNestedOutlineStyleAndSkipCollapsedAndSeparateItems)
{
    Outline outline("A+{B*{C+{X},D*{Q{R}}},E!{S}},F*{G}");
    auto tree = algorithmOver<QNTreeViewAdapterAlgorithm>(outline);
    tree->buildMatrix();
    ASSERT_EQ(matrixText(*tree), "A,F,G|B,C,D,Q,E|X");
    EXPECT_EQ(titles(tree->descendentsInNextColumnOfItem(outline.root)), "A,F,G");
    EXPECT_EQ(titles(tree->descendentsInNextColumnOfItem(outline["A"])), "B,C,D,Q,E");
    EXPECT_EQ(titles(tree->descendentsInNextColumnOfItem(outline["C"])), "X");
    EXPECT_EQ(titles(tree->descendentsInNextColumnOfItem(outline["E"])), "");
    EXPECT_EQ(titles(tree->descendentsInNextColumnOfItem(outline["Q"])), "");
    EXPECT_EQ(titles(tree->visibleDescendentsOfItem(outline.root)), "A,B,C,X,D,Q,E,F,G");
    EXPECT_EQ(titles(tree->visibleDescendentsOfItem(outline["E"])), "");

    auto list = algorithmOver<QNListViewAdapterAlgorithm>(outline);
    list->buildMatrix();
    ASSERT_EQ(matrixText(*list), "A,B,C,X,D,Q,E,F,G");
    // In the list every expansion stays in the one column.
    EXPECT_EQ(titles(list->descendentsInNextColumnOfItem(outline.root)), "A,B,C,X,D,Q,E,F,G");
    EXPECT_EQ(titles(list->descendentsInNextColumnOfItem(outline["A"])), "");
    EXPECT_EQ(titles(list->visibleDescendentsOfItem(outline["A"])), "B,C,X,D,Q,E");
}

// Giving C an outline-style child after the build lets the walks reach an item with no cell, which
// must raise "no column for item".
TEST_F(Layout, WalksRaiseForItemsTheMatrixDoesNotShow)
{
    // The outline changed after the build: the new children have no cell yet.
    outline["C"]->addChild(QNNode::create());
    outline["C"]->setIsExpanded(true);
    outline["C"]->setIsOutlineStyle(true);
    EXPECT_EQ(raisedReason([&] { tree->descendentsInNextColumnOfItem(outline["A"]); }), "no column for item");
    EXPECT_EQ(raisedReason([&] { tree->visibleDescendentsOfItem(outline.root); }), "no column for item");
}

// The list algorithm answers true for A's outline-style question although A is only normally
// expanded, and false for the collapsed D. Negative coordinates raise, while out-of-range ones
// just answer false. The zero count at the end shows that null items are answered without asking
// the source.
TEST_F(Layout, ItemQueries)
{
    const QNNodeRef a = outline["A"], b = outline["B"], d = outline["D"];
    EXPECT_TRUE(tree->isItemLeaf(nullptr));
    EXPECT_TRUE(tree->isItemLeaf(d));
    EXPECT_FALSE(tree->isItemLeaf(a));
    EXPECT_TRUE(tree->isExpandedItem(a));
    EXPECT_FALSE(tree->isItemExpandedWithOutlineStyle(a));
    EXPECT_TRUE(tree->isItemExpandedWithOutlineStyle(b));
    EXPECT_FALSE(tree->isExpandedWithOutlineStyleItemAtColumnIndex(0, 0));
    EXPECT_TRUE(tree->isExpandedWithOutlineStyleItemAtColumnIndex(1, 0));
    EXPECT_FALSE(tree->isExpandedWithOutlineStyleItemAtColumnIndex(5, 5));
    // The structured bindings are copied by init-capture into the lambda that raisedReason calls.
    for (auto [c, i] : {std::pair<std::int64_t, std::int64_t>{-1, 0}, {0, -1}})
        EXPECT_EQ(raisedReason([&, c = c, i = i] { tree->isExpandedWithOutlineStyleItemAtColumnIndex(c, i); }),
                  "column and row should be more than equal zero");
    EXPECT_EQ(tree->parentOfItem(d), b);
    EXPECT_EQ(tree->childAtIndexOfItem(1, b), outline["E"]);
    EXPECT_EQ(tree->indexOfItemInBranch(outline["C"]), 1);
    EXPECT_EQ(tree->countChildrenOfItem(b), 2);
    EXPECT_EQ(tree->nextSiblingByItem(d), outline["E"]);

    QNListViewAdapterAlgorithm list;
    list.setDataSource(outline.dataSource.get());
    list.setRootItem(outline.root);
    EXPECT_TRUE(list.isItemExpandedWithOutlineStyle(a));
    EXPECT_FALSE(list.isItemExpandedWithOutlineStyle(d));

    outline.dataSource->openSeparately.insert(b.get());
    EXPECT_TRUE(tree->isItemOpenSeparately(b));
    EXPECT_TRUE(tree->isItemOpenSeparatelyAtColumnIndex(1, 0));
    EXPECT_FALSE(tree->isItemOpenSeparatelyAtColumnIndex(1, 1));
    EXPECT_FALSE(tree->isItemOpenSeparatelyAtColumnIndex(-1, 0));
    EXPECT_FALSE(tree->isItemOpenSeparatelyAtColumnIndex(4, 4));
    EXPECT_FALSE(tree->isExpandedItem(nullptr));
    EXPECT_TRUE(tree->descendentsInNextColumnOfItem(nullptr).empty());
    EXPECT_EQ(outline.dataSource->stateQueriesWithoutItem, 0);
}

// A null item has no title; an item whose title was cleared gets an empty QString in a plain
// document.
TEST_F(Layout, TitlesAndCellValues)
{
    outline["D"]->setDataForKey(QVariant(), QStringLiteral("title"));
    EXPECT_FALSE(tree->textByItem(nullptr).isValid());
    EXPECT_EQ(tree->textByItem(outline["E"]), QVariant(QStringLiteral("E")));
    const QVariant unset = tree->textByItem(outline["D"]);
    EXPECT_EQ(unset.metaType().id(), QMetaType::QString);
    EXPECT_EQ(unset.toString(), "");

    int viewObject = 0;
    // Only the pointer's identity is used: the fake compares and stores it and never reads through
    // it.
    auto *view = reinterpret_cast<QNTreeView *>(&viewObject);
    // The column arrives as a QVariant and may be a numeric string; "x" does not name a column and
    // gives an invalid value, as does the out-of-range row 7.
    EXPECT_EQ(tree->objectValueForTableColumnIndex(view, QVariant(QStringLiteral("1")), 3), QVariant(QStringLiteral("C")));
    EXPECT_EQ(tree->objectValueForTableColumnIndex(view, QVariant(0), 0), QVariant(QStringLiteral("A")));
    const QVariant unsetCell = tree->objectValueForTableColumnIndex(view, QVariant(1), 1);
    EXPECT_EQ(unsetCell.metaType().id(), QMetaType::QString);
    EXPECT_EQ(unsetCell.toString(), "");
    EXPECT_FALSE(tree->objectValueForTableColumnIndex(view, QVariant(1), 7).isValid());
    EXPECT_FALSE(tree->objectValueForTableColumnIndex(view, QVariant(QStringLiteral("x")), 0).isValid());

    // Only the store at column 1 row 2, which is E, reaches the source; the out-of-range row and
    // the null item are dropped.
    tree->setObjectValueForTableColumnIndex(view, QVariant(QStringLiteral("new")), QVariant(1), 2);
    tree->setObjectValueForTableColumnIndex(view, QVariant(QStringLiteral("lost")), QVariant(1), 9);
    tree->setTextByItemWithTreeView(QVariant(QStringLiteral("lost")), nullptr, view);
    ASSERT_EQ(outline.dataSource->stores.size(), 1u);
    EXPECT_EQ(outline.dataSource->stores[0].view, view);
    EXPECT_EQ(outline.dataSource->stores[0].value, QVariant(QStringLiteral("new")));
    EXPECT_EQ(outline.dataSource->stores[0].item, outline["E"]);
    EXPECT_EQ(outline.dataSource->queriesWithView, 0);
}

// In a rich document an unset title comes back as an empty attributed string, and a stored
// attributed title comes back unchanged.
TEST_F(Layout, UnsetTitlesOfRichDocumentsAreAttributed)
{
    outline.dataSource->rich = true;
    const platform::AttributedString stored(QStringLiteral("rich E"), {{QStringLiteral("NSUnderline"), 1}});
    outline["E"]->setDataForKey(QVariant::fromValue(stored), QStringLiteral("title"));
    outline["D"]->setDataForKey(QVariant(), QStringLiteral("title"));

    const QVariant unset = tree->textByItem(outline["D"]);
    ASSERT_EQ(unset.metaType(), QMetaType::fromType<platform::AttributedString>());
    EXPECT_TRUE(unset.value<platform::AttributedString>().isEmpty());
    const QVariant title = tree->objectValueForTableColumnIndex(nullptr, QVariant(1), 2);
    ASSERT_EQ(title.metaType(), QMetaType::fromType<platform::AttributedString>());
    EXPECT_EQ(title.value<platform::AttributedString>(), stored);
}

// A plain note is returned as is and an attributed note as its text; a missing note or null item
// gives a null string, and an integer note raises "corrupted note object". B has a note but hides
// it; D has none, yet showNote stays true by default; out-of-range cells answer false to both.
TEST_F(Layout, Notes)
{
    outline["A"]->setDataForKey(QStringLiteral("a note"), QStringLiteral("note"));
    outline["B"]->setDataForKey(QStringLiteral("hidden"), QStringLiteral("note"));
    outline["B"]->setDataForKey(false, QStringLiteral("showNote"));
    outline["C"]->setDataForKey(42, QStringLiteral("note")); // a corrupted document
    outline["E"]->setDataForKey(
        QVariant::fromValue(platform::AttributedString(QStringLiteral("bold words"), {{QStringLiteral("NSUnderline"), 1}})),
        QStringLiteral("note"));

    EXPECT_EQ(tree->noteAsStringByItem(outline["A"]), "a note");
    EXPECT_EQ(tree->noteAsStringByItem(outline["E"]), "bold words");
    EXPECT_TRUE(tree->noteAsStringByItem(outline["D"]).isNull());
    EXPECT_TRUE(tree->noteAsStringByItem(nullptr).isNull());
    EXPECT_EQ(raisedReason([&] { tree->noteAsStringByItem(outline["C"]); }), "corrupted note object");

    struct Row {
        std::int64_t column, index;
        bool hasNote, showNote;
    };
    const Row rows[] = {{0, 0, true, true}, {1, 0, true, false}, {1, 1, false, true}, {1, 2, true, true}, {0, 5, false, false},
                        {-1, 0, false, false}};
    for (const Row &r : rows) {
        EXPECT_EQ(tree->itemHaveNoteAtColumnIndex(r.column, r.index), r.hasNote) << r.column << "," << r.index;
        EXPECT_EQ(tree->showNoteByItemAtColumnIndex(r.column, r.index), r.showNote) << r.column << "," << r.index;
    }
    EXPECT_EQ(outline.dataSource->stateQueriesWithoutItem, 0);
}

} // namespace

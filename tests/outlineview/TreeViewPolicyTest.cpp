#include "TreeViewSupport.h"

#include "model/NSFontPrivateCategories.h"
#include "model/QNExceptionController.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/AttributedString.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace treetest;

namespace {

// Everything a display fill sets, to compare two cells.
std::string describe(const QNTreeCellCore &cell)
{
    auto color = [](const platform::Color &c) { return c.isNull() ? std::string("none") : c.toQColor().name().toStdString(); };
    std::string s;
    s += "sel=" + std::to_string(cell.isSelected()) + " text=" + std::to_string(cell.isTextEditing());
    s += " noteEd=" + std::to_string(cell.isNoteEditing()) + " label=" + color(cell.labelColor());
    s += " note=" + QNNode::textOfValue(cell.note()).toStdString() + " hasNote=" + std::to_string(cell.isHaveNote());
    s += " shown=" + std::to_string(cell.isHaveNote() && cell.isNoteShown());
    s += " num=" + std::to_string(cell.isDrawNumberLabel()) + ":" + cell.numberLabel().toStdString();
    s += " leaf=" + std::to_string(cell.isLeaf()) + " branch=" + std::to_string(cell.isBranch());
    s += " exp=" + std::to_string(cell.isExpanded()) + " ol=" + std::to_string(cell.isOutlineStyle());
    s += " sep=" + std::to_string(cell.isOpenedInSeparateWindow()) + " box=" + std::to_string(cell.isShowCheckBox());
    s += " check=" + std::to_string(cell.checkState()) + " indent=" + std::to_string(cell.indentLevel());
    s += " col=" + std::to_string(cell.columnLevel()) + " bg=" + std::to_string(cell.drawsBackground());
    s += " tag=" + std::to_string(cell.tag()) + " color=" + color(cell.textColor());
    if (cell.isHaveNote())
        s += " noteFont=" + cell.noteFont().fontName().toStdString() + " noteColor=" + color(cell.noteColor());
    return s;
}

// Settings in a file of their own for the test's life.
struct SettingsScope {
    QTemporaryDir dir;
    std::shared_ptr<platform::DefaultsController> controller;
    std::shared_ptr<platform::DefaultsController> previous;
    SettingsScope()
    {
        controller = std::make_shared<platform::DefaultsController>(
            std::make_shared<platform::UserDefaults>(dir.filePath(QStringLiteral("settings"))));
        previous = platform::DefaultsController::setSharedUserDefaultsController(controller);
    }
    ~SettingsScope() { platform::DefaultsController::setSharedUserDefaultsController(previous); }
    void set(const char *key, const QVariant &value) { controller->setValueForKey(value, QLatin1String(key)); }
};

const QString kOutline = QStringLiteral("T+{A,B,C,P+{Only},X+{Xa*{Xb*{Xc},Xd},Xe*{Xf}}},U");

} // namespace

// Connector tags, indented tags, indent levels and the tag a display fill
// gives, for every kind of place in the outline.
TEST(TreeViewPolicy, TagsAndIndentLevelsFollowSiblingsAndOutlineStyleBlocks)
{
    Doc doc(kOutline);
    ViewFixture f(doc);
    f.view->reloadData();
    QNTreeViewControllerCore &policy = f.controller.policy;

    struct Case {
        const char *name;
        std::int64_t tag, indentedTag, indent, cellTag;
    };
    const Case cases[] = {
        {"T", 1, -1, 0, 0},   // column 0: no connector whatever its siblings
        {"A", 1, -1, 0, 1},   // first of several
        {"B", 2, -1, 0, 2},   // middle
        {"P", 2, -1, 0, 2},
        {"X", 4, -1, 0, 4},   // last
        {"Only", 5, -1, 0, 5}, // only child
        {"Xa", 1, -1, 0, 1},
        {"Xb", 1, 3, 1, 3},   // in a block whose top has a later sibling
        {"Xd", 4, 3, 1, 3},
        {"Xc", 5, 3, 2, 3},   // two outline-style ancestors
        {"Xe", 4, -1, 0, 4},
        {"Xf", 5, 0, 1, 0},   // the block's top is the last child
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QNNodeRef item = doc[c.name];
        EXPECT_EQ(policy.tagForItem(item), c.tag);
        EXPECT_EQ(policy.tagForIndentedItem(item), c.indentedTag);
        EXPECT_EQ(policy.indentLevelForItem(item), c.indent);
        const auto [column, index] = f.cellOf(c.name);
        QNTreeCell cell;
        policy.fillCellForDisplay(&cell, column, index);
        EXPECT_EQ(cell.tag(), c.cellTag);
        EXPECT_EQ(cell.indentLevel(), c.indent);
        EXPECT_EQ(cell.columnLevel(), column);
    }
    EXPECT_EQ(policy.tagForItem(doc.root()), -1);
    EXPECT_EQ(policy.tagForItem(nullptr), -1);
    EXPECT_EQ(policy.tagForIndentedItem(nullptr), -1);
    EXPECT_EQ(policy.indentLevelForItem(nullptr), 0);
}

// An item taken out of its parent is still painted until the matrix is
// rebuilt: it gets no connector instead of a failure.
TEST(TreeViewPolicy, AnItemNoLongerAmongItsParentsChildrenHasNoConnector)
{
    Doc doc(kOutline);
    ViewFixture f(doc);
    f.view->reloadData();
    const auto [column, index] = f.cellOf("B");
    doc["T"]->removeChild(doc["B"]);
    EXPECT_EQ(f.controller.policy.tagForItem(doc["B"]), -1);
    QNTreeCell cell;
    EXPECT_NO_THROW(f.controller.policy.fillCellForDisplay(&cell, column, index));
    EXPECT_EQ(cell.tag(), -1);
}

// In the list view every expansion counts as outline style, so the indent
// level is the depth; a chain of 10^4 levels neither overflows nor
// answers wrongly, for every item in display order and again after a rebuild.
TEST(TreeViewPolicy, IndentLevelsOfADeepChainAreItsDepths)
{
    Doc doc;
    QNNodeRef parent = doc.root();
    std::vector<QNNodeRef> chain;
    for (int i = 0; i < 10000; ++i) {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(QString::number(i), QStringLiteral("title"));
        item->setIsExpanded(true);
        parent->addChild(item);
        chain.push_back(item);
        parent = item;
    }
    ViewFixture f(doc, Kind::List);
    f.adapter->buildMatrix();
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int64_t i = 0; i < 10000; ++i)
            ASSERT_EQ(f.controller.policy.indentLevelForItem(chain[i]), i) << i;
        // Deepest first, from a fresh build.
        f.adapter->buildMatrix();
        EXPECT_EQ(f.controller.policy.indentLevelForItem(chain.back()), 9999);
        EXPECT_EQ(f.controller.policy.tagForIndentedItem(chain.back()), 0);
    }
}

// Number labels are made when a cell that shows them is filled: while they are
// hidden a cell asks for none and carries none.
TEST(TreeViewPolicy, ACellGetsItsNumberLabelOnlyWhileLabelsAreShown)
{
    Doc doc(QStringLiteral("T+{A,B+{C}}"));
    auto format = QNNumberLabelFormat::initWithNumberType(QNNumberLabelFormat::ArabicNumeralType);
    format->setSeparator(QStringLiteral("."));
    doc.ds.setNumberLabelFormat(format);
    ViewFixture f(doc);
    QNTreeViewControllerCore &policy = f.controller.policy;
    for (const bool shown : {false, true, false}) {
        policy.setIsShowNumberLabel(shown);
        f.view->reloadData();
        const auto [column, index] = f.cellOf("C");
        QNTreeCell cell;
        policy.fillCellForDisplay(&cell, column, index);
        EXPECT_EQ(cell.isDrawNumberLabel(), shown);
        EXPECT_EQ(cell.numberLabel(), shown ? QStringLiteral("1.2.1") : QString()) << shown;
    }
}

// A cell drawn for a labelled, checked item with a shown note and then
// reused for a plain item ends up exactly as a fresh cell filled for it.
TEST(TreeViewPolicy, AReusedCellKeepsNothingOfTheItemBefore)
{
    Doc doc(QStringLiteral("T+{Rich,Plain}"));
    doc["Rich"]->setDataForKey(3, QStringLiteral("label"));
    doc["Rich"]->setDataForKey(QStringLiteral("a note"), QStringLiteral("note"));
    doc["Rich"]->setDataForKey(true, QStringLiteral("showNote"));
    doc.ds.setIsShowNumberLabel(true);
    ViewFixture f(doc);
    f.controller.doc.colors = {platform::Color::fromQColor(Qt::red), platform::Color::fromQColor(Qt::green),
                               platform::Color::fromQColor(Qt::blue)};
    f.controller.doc.drawText = true;
    f.controller.policy.setIsShowCheckBox(true);
    f.view->reloadData();
    QNTreeViewControllerCore &policy = f.controller.policy;
    const auto rich = f.cellOf("Rich");
    const auto plain = f.cellOf("Plain");

    QNTreeCell reused;
    policy.fillCellForDisplay(&reused, rich.first, rich.second);
    ASSERT_TRUE(reused.isHaveNote());
    ASSERT_FALSE(reused.labelColor().isNull());
    reused.setIsSelected(true);
    reused.setIsTextEditing(true);
    reused.setIsNoteEditing(true);
    reused.setDrawsBackground(true);
    policy.fillCellForDisplay(&reused, plain.first, plain.second);
    QNTreeCell fresh;
    policy.fillCellForDisplay(&fresh, plain.first, plain.second);
    EXPECT_EQ(describe(reused), describe(fresh));
    EXPECT_TRUE(reused.labelColor().isNull());
    EXPECT_FALSE(reused.hasNote());
    EXPECT_TRUE(reused.textColor() == policy.textColor());
}

// Measuring fills the note only when it is shown (its characters in a plain
// document, the attributed note in a rich one) and the check state only when
// check boxes are shown.
TEST(TreeViewPolicy, MeasuringTakesShownNotesAndCheckStatesOnly)
{
    struct Case {
        bool rich, shown, boxes;
    };
    for (const Case c : {Case{false, true, false}, Case{true, true, true}, Case{false, false, true},
                         Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << "rich " << c.rich << " shown " << c.shown << " boxes " << c.boxes);
        Doc doc(QStringLiteral("A"), c.rich);
        const QVariant note = c.rich ? QVariant::fromValue(platform::AttributedString(QStringLiteral("the note")))
                                     : QVariant(QStringLiteral("the note"));
        doc["A"]->setDataForKey(note, QStringLiteral("note"));
        doc["A"]->setDataForKey(c.shown, QStringLiteral("showNote"));
        ViewFixture f(doc);
        f.controller.policy.setIsShowCheckBox(c.boxes);
        f.adapter->buildMatrix();
        QNTreeCell cell;
        f.controller.policy.prepareCellForMeasuring(&cell, 0, 0);
        if (c.shown) {
            EXPECT_TRUE(cell.isNoteShown());
            EXPECT_EQ(cell.note().metaType().id() == QMetaType::QString, !c.rich);
            EXPECT_EQ(QNNode::textOfValue(cell.note()), QStringLiteral("the note"));
        } else {
            EXPECT_FALSE(cell.hasNote());
        }
        EXPECT_EQ(cell.isShowCheckBox(), c.boxes);
        EXPECT_EQ(cell.checkState(), c.boxes ? doc.ds.checkStateByItem(nullptr, doc["A"]) : 0);
        EXPECT_TRUE(cell.font() == f.controller.policy.textFont());
    }
}

// Label colours and title colours, with the document of the delegate or,
// without one (printing), from the policy's own copies.
TEST(TreeViewPolicy, LabelColoursComeFromTheDocumentOrThePolicysOwnCopies)
{
    const platform::Color red = platform::Color::fromQColor(Qt::red);
    const platform::Color green = platform::Color::fromQColor(Qt::green);
    const platform::Color blue = platform::Color::fromQColor(Qt::blue);
    const QList<platform::Color> seven{red, red, green, red, red, red, red};
    const QList<platform::Color> other{blue, blue, blue, blue, blue, blue, blue};
    struct Case {
        const char *what;
        bool delegate;
        QList<platform::Color> docColors;
        bool docDraws;
        QList<platform::Color> ownColors;
        bool ownDraws;
        QVariant label;
        platform::Color labelColor; // null: none
        bool titleTakesIt;
    };
    const Case cases[] = {
        {"printing, no colours", false, {}, false, {}, true, 3, {}, false},
        {"printing, colours drawn", false, {}, false, seven, true, 3, green, true},
        {"printing, colours not drawn", false, {}, false, seven, false, 3, green, false},
        {"printing, too few colours", false, {}, false, {red, red}, true, 3, {}, false},
        {"document, drawn", true, seven, true, other, false, 3, green, true},
        {"document, not drawn", true, seven, false, other, true, 3, green, false},
        {"label as text", true, seven, true, {}, false, QStringLiteral("3"), {}, false},
        {"label as real", true, seven, true, {}, false, 2.5, {}, false},
        {"label too large", true, seven, true, {}, false, qlonglong(1000000000), {}, false},
        {"label 0", true, seven, true, {}, false, 0, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc(QStringLiteral("A"));
        doc["A"]->setDataForKey(c.label, QStringLiteral("label"));
        ViewFixture f(doc);
        QNTreeViewControllerCore &policy = f.controller.policy;
        f.controller.doc.colors = c.docColors;
        f.controller.doc.drawText = c.docDraws;
        policy.setLabelColors(c.ownColors);
        policy.setIsDrawTextWithLabelColor(c.ownDraws);
        if (!c.delegate)
            policy.setDelegate(nullptr);
        f.adapter->buildMatrix();
        QNTreeCell cell;
        policy.fillCellForDisplay(&cell, 0, 0);
        EXPECT_EQ(cell.labelColor().isNull(), c.labelColor.isNull());
        if (!c.labelColor.isNull())
            EXPECT_TRUE(cell.labelColor() == c.labelColor);
        const platform::Color title = c.titleTakesIt ? c.labelColor : policy.textColor();
        EXPECT_TRUE(cell.textColor() == title);
        EXPECT_TRUE(policy.textColorAtColumnIndex(0, 0) == title);
        EXPECT_TRUE(policy.textColorAtColumnIndex(0, 5) == policy.textColor());
    }
}

// With nothing stored the fonts and colours fall back; a setup reloads a
// value only when the stored data decodes to something different.
TEST(TreeViewPolicy, FontsAndColoursFallBackAndReloadOnlyRealChanges)
{
    SettingsScope settings;
    {
        QNTreeViewControllerCore policy;
        EXPECT_TRUE(policy.textFont() == platform::Font::userFontOfSize(NSFontPrivateCategories::userFontSize()));
        EXPECT_EQ(policy.textFont().pointSize(), 13);
        EXPECT_EQ(policy.noteFont().pointSize(), 11);
        EXPECT_TRUE(policy.textColor() == platform::Color::textColor());
        EXPECT_TRUE(policy.noteColor() == platform::Color::grayColor());
        EXPECT_FALSE(policy.setupTextFont());
        EXPECT_FALSE(policy.setupNoteColor());
    }

    const platform::Font times(QStringLiteral("Times-Roman"), 20);
    const platform::Color red = platform::Color::colorWithCalibratedRed(1, 0, 0);
    settings.set("textFont", platform::UserDefaults::archivedDataWithFont(times));
    settings.set("noteFont", QByteArray("not an archive"));
    settings.set("textColor", platform::UserDefaults::archivedDataWithFont(times)); // a font, not a colour
    settings.set("noteColor", platform::UserDefaults::archivedDataWithColor(red));
    QNTreeViewControllerCore policy;
    EXPECT_TRUE(policy.textFont() == times);
    EXPECT_EQ(policy.noteFont().pointSize(), 11);
    EXPECT_TRUE(policy.textColor() == platform::Color::textColor());
    EXPECT_TRUE(policy.noteColor() == red);
    // Nothing changed since.
    EXPECT_FALSE(policy.setupTextFont());
    EXPECT_FALSE(policy.setupNoteFont());
    EXPECT_FALSE(policy.setupTextColor());
    EXPECT_FALSE(policy.setupNoteColor());
    const platform::Color blue = platform::Color::colorWithCalibratedRed(0, 0, 1);
    settings.set("noteColor", platform::UserDefaults::archivedDataWithColor(blue));
    EXPECT_TRUE(policy.setupNoteColor());
    EXPECT_TRUE(policy.noteColor() == blue);
    // A value set by the owner wins until a setup reloads a change.
    policy.setTextFont(platform::Font(QStringLiteral("Courier"), 9));
    EXPECT_EQ(policy.textFont().pointSize(), 9);
    EXPECT_TRUE(policy.setupTextFont());
    EXPECT_TRUE(policy.textFont() == times);
}

// The row height is that of one line of the title font, plus 2; the data
// cell prototype takes the fonts and colours.
TEST(TreeViewPolicy, RowHeightAndDataCellFollowTheFonts)
{
    SettingsScope settings;
    QNTreeViewControllerCore policy;
    const double normal = policy.calcRowHeight();
    policy.setTextFont(platform::Font(QStringLiteral("Helvetica"), 30));
    const double large = policy.calcRowHeight();
    EXPECT_GT(large, normal + 10);
    EXPECT_EQ(large, std::floor(large));

    QNTreeCell cell;
    cell.setWraps(false);
    policy.setupDataCell(&cell);
    EXPECT_TRUE(cell.wraps());
    EXPECT_TRUE(cell.allowsEditingTextAttributes());
    EXPECT_TRUE(cell.font() == policy.textFont());
    EXPECT_TRUE(cell.textColor() == policy.textColor());
    EXPECT_TRUE(cell.noteFont() == policy.noteFont());
    EXPECT_TRUE(cell.noteColor() == policy.noteColor());
}

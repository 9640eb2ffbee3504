/*
 * Checks the perceived-character count and the outline statistics built on it. A hand-written
 * literalCount states the unit rule plainly, and every count case must agree with it as well as
 * with the one-call and the two-step fast counts. The analyzer tests build a QNTree under a root
 * whose own text is not counted, then call setTree, then analyze, and read numberOfCharacters. A
 * random outline also walks firstItem and nextItemByItem, so the per-item counts must add up to
 * the same total. A delegate can stand in text for chosen titles or notes, and analyze is run
 * again after each change so the total follows it.
 */
#include "model/QNStatisticsAnalyzer.h"
#include "model/QNTree.h"
#include "platform/text/AttributedString.h"
#include "tests/model/OutlineShape.h"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace Count = QNCharacterCount;

// The rule written out as it reads: the length, then a correction per unit,
// newlines taken out first. The fast count must agree with it everywhere.
quint64 literalCount(const QString &text)
{
    // Newlines are removed before the per-unit loop, so they add nothing to the length and get no
    // correction; "a\nb" becomes "ab" and counts 2.
    QString s = text;
    for (const char16_t nl : {u'\n', u'\v', u'\f', u'\r', u'\u0085', u'\u2028', u'\u2029'})
        s.remove(QChar(nl));
    // The count is signed because marks and low surrogates subtract from it; four marks alone give
    // size 4 minus 4, which is 0.
    qint64 count = s.size();
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0xDC00 && u <= 0xDFFF)
            --count;
        else if ((u >= 0x300 && u <= 0x36F) || (u >= 0x1DC0 && u <= 0x1DFF) || (u >= 0x20D0 && u <= 0x20FF)
                 || (u >= 0xFE20 && u <= 0xFE2F))
            --count;
        else if (u == 0xFB00 || u == 0xFB01 || u == 0xFB02 || u == 0xFB05 || u == 0xFB06)
            ++count;
        else if (u == 0xFB03 || u == 0xFB04)
            count += 2;
    }
    // Each unit subtracts at most the one it added to the length, so the count never drops below
    // zero before the cast.
    return quint64(count);
}

// Each case checks the single-call count, the treat-then-count path and the literal rule, so all
// three must agree on every row.
TEST(CharacterCountTest, CountsPerceivedCharactersByTheUnitRule)
{
    const struct {
        QString text;
        quint64 count;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("e\u0301"), 1},                 // combining acute
        {QStringLiteral("\U0001F600"), 1},              // a pair counts once
        {QString(QChar(0xD83D)), 1},                    // a lone high surrogate is a unit
        {QString(QChar(0xDE00)), 0},                    // a lone low one counts nothing
        {QStringLiteral("\uFB03"), 3},
        {QStringLiteral("\uFB01"), 2},
        {QStringLiteral("\uFB05"), 2},
        {QStringLiteral("a\nb\r\nc\u2028d\u2029e\u0085f\u000B\u000C"), 6},
        {QStringLiteral("\n\n"), 0},
        {QStringLiteral("\u0300\u1DC0\u20D0\uFE20"), 0}, // marks alone
        {QStringLiteral("\u036F\u0370"), 1},             // the edges of a range
        {QStringLiteral("\u4E2D\u6587"), 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Count::streatAndCountPerceivedCharacters(c.text), c.count) << qPrintable(c.text);
        EXPECT_EQ(Count::countPerceivedCharacters(Count::stringByTreatingToCountPerceivedCharacters(c.text)), c.count);
        EXPECT_EQ(literalCount(c.text), c.count);
    }
}

// Builds a detached node with a title; an invalid note QVariant leaves no "note" key set at all.
QNNodeRef item(const QString &title, const QVariant &note = {})
{
    auto node = std::make_shared<QNNode>();
    node->setDataForKey(title, QStringLiteral("title"));
    if (note.isValid())
        node->setDataForKey(note, QStringLiteral("note"));
    return node;
}

TEST(StatisticsAnalyzerTest, SumsTitlesAndNotesOfEveryItemBelowTheRoot)
{
    QNTree empty(std::make_shared<QNNode>());
    QNStatisticsAnalyzer analyzer;
    // analyze returns false both before any tree is set and for a root with no items under it, and
    // the count stays 0.
    EXPECT_FALSE(analyzer.analyze()) << "no tree";
    analyzer.setTree(&empty);
    EXPECT_FALSE(analyzer.analyze()) << "an empty outline";
    EXPECT_EQ(analyzer.numberOfCharacters(), 0u);

    auto root = std::make_shared<QNNode>();
    // The root gets a title only to show that the root's own text is left out of the total.
    root->setDataForKey(QStringLiteral("not counted"), QStringLiteral("title"));
    QNTree tree(root);
    // Title "ab" counts 2 and note "c\n" counts 1 once its newline is removed, so this item gives
    // 3.
    tree.insertChildToItemAtIndex(item(QStringLiteral("ab"), QStringLiteral("c\n")), root, -1);
    auto rich = item(QString());
    // An attributed-string title is counted by its text, "xyz", which gives 3.
    rich->setDataForKey(QVariant::fromValue(platform::AttributedString(QStringLiteral("xyz"))), QStringLiteral("title"));
    tree.insertChildToItemAtIndex(rich, root, -1);
    // Nested under the rich item, "q" counts 1 and the integer note counts 0, so the total is 3 +
    // 3 + 1 = 7.
    tree.insertChildToItemAtIndex(item(QStringLiteral("q"), 42), rich, -1); // a note that is no text counts 0
    analyzer.setTree(&tree);
    ASSERT_TRUE(analyzer.analyze());
    EXPECT_EQ(analyzer.numberOfCharacters(), 3u + 3u + 1u);
}

TEST(StatisticsAnalyzerTest, ADeepChainIsCountedWithoutRecursion)
{
    auto root = std::make_shared<QNNode>();
    QNTree tree(root);
    QNNodeRef parent = root;
    // The chain is 100000 levels deep with one character per level, so the expected total equals
    // the depth; the test name expects the walk to reach this depth without recursion.
    for (int i = 0; i < 100000; ++i) {
        auto child = item(QStringLiteral("a"));
        parent->addChild(child);
        parent = child;
    }
    QNStatisticsAnalyzer analyzer;
    analyzer.setTree(&tree);
    ASSERT_TRUE(analyzer.analyze());
    EXPECT_EQ(analyzer.numberOfCharacters(), 100000u);
}

TEST(StatisticsAnalyzerTest, TheWalkEqualsTheLiteralSumOnARandomOutline)
{
    // A fixed seed makes the random outline the same on every run.
    std::mt19937 random(43);
    // The alphabet holds one unit for each branch of the rule: a newline, a combining mark, both
    // surrogate halves, two ligatures, a CJK unit, a paragraph separator and a plain letter.
    const char16_t alphabet[] = {u'a', u'\n', u'\u0301', 0xD83D, 0xDE00, u'\uFB03', u'\uFB05', u'\u4E2D', u'\u2029', u' '};
    auto text = [&] {
        QString s;
        // Each text has 0 to 11 units, so empty titles and empty notes also occur.
        for (int n = int(random() % 12); n > 0; --n)
            s.append(QChar(alphabet[random() % std::size(alphabet)]));
        return s;
    };
    auto root = std::make_shared<QNNode>();
    QNTree tree(root);
    QNNodeList items{root};
    quint64 expected = 0;
    for (int i = 0; i < 2000; ++i) {
        const QString title = text(), note = text();
        auto node = item(title, note);
        // The parent is drawn from the root and every node inserted so far, so the outline gets
        // both top-level items and deep branches.
        tree.insertChildToItemAtIndex(node, items[random() % items.size()], -1);
        items.push_back(node);
        expected += literalCount(title) + literalCount(note);
    }
    QNStatisticsAnalyzer analyzer;
    analyzer.setTree(&tree);
    ASSERT_TRUE(analyzer.analyze());
    EXPECT_EQ(analyzer.numberOfCharacters(), expected);
    quint64 walked = 0;
    // The walk runs until nextItemByItem gives a null node, and the per-item counts must add up to
    // the same expected total.
    for (QNNodeRef at = analyzer.firstItem(); at; at = analyzer.nextItemByItem(at))
        walked += analyzer.numberOfCharactersByItem(at);
    EXPECT_EQ(walked, expected);
}

// Text being typed counts instead of what is stored.
struct Typing : QNStatisticsAnalyzerDelegate {
    // These point to the one item whose title or whose note is replaced by the typed text; null
    // means no replacement.
    const QNNode *title = nullptr;
    const QNNode *note = nullptr;
    QString typed;
    // A nullopt answer makes the analyzer count the stored text, as the first case shows with
    // nothing chosen.
    std::optional<QString> stringForTitleByItem(const QNStatisticsAnalyzer &, const QNNode &item) const override
    {
        return &item == title ? std::optional(typed) : std::nullopt;
    }
    std::optional<QString> stringForNoteByItem(const QNStatisticsAnalyzer &, const QNNode &item) const override
    {
        return &item == note ? std::optional(typed) : std::nullopt;
    }
};

TEST(StatisticsAnalyzerTest, TextBeingTypedCountsAsTyped)
{
    auto root = std::make_shared<QNNode>();
    QNTree tree(root);
    auto a = item(QStringLiteral("stored"), QStringLiteral("n"));
    auto b = item(QStringLiteral("bb"));
    tree.insertChildToItemAtIndex(a, root, -1);
    tree.insertChildToItemAtIndex(b, root, -1);
    Typing typing;
    // "xy\n" counts 2, since its newline is removed.
    typing.typed = QStringLiteral("xy\n");
    QNStatisticsAnalyzer analyzer;
    analyzer.setTree(&tree);
    analyzer.setDelegate(&typing);
    // Stored text gives "stored" 6 + "n" 1 + "bb" 2 = 9. Typing into a's title replaces the 6 with
    // 2, giving 5. Typing into a's note replaces the 1 with 2, giving 10. b has no stored note, so
    // typing into it adds 2, giving 11.
    const struct {
        const QNNode *title, *note;
        quint64 count;
    } cases[] = {{nullptr, nullptr, 6 + 1 + 2}, {a.get(), nullptr, 2 + 1 + 2}, {nullptr, a.get(), 6 + 2 + 2},
                 {nullptr, b.get(), 6 + 1 + 2 + 2}};
    // The delegate fields change between rounds, so analyze runs again each time before the total
    // is read.
    for (const auto &c : cases) {
        typing.title = c.title;
        typing.note = c.note;
        ASSERT_TRUE(analyzer.analyze());
        EXPECT_EQ(analyzer.numberOfCharacters(), c.count);
    }
}

} // namespace

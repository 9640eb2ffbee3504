#include "bench/support/BenchOutline.h"
#include "model/QNNativeArchive.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/TextCodings.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <vector>

namespace {

using platform::AttributedString;

constexpr int kItems = 100000;

// Title of item i: rich text on every third item, non-Latin text and strings that look
// like the archive's own markers among the plain ones.
QVariant titleOf(int i)
{
    const QString text = QStringLiteral("Item %1 %2").arg(i).arg(i % 11 == 0 ? QStringLiteral("\u00e9t\u00e9 \u2192 \u65e5\u672c") : QString());
    if (i % 3 == 0) {
        const qsizetype head = std::min<qsizetype>(4, text.size());
        return QVariant::fromValue(AttributedString::fromRuns(
            text, {{head, {{platform::FontAttributeName, QVariant::fromValue(platform::Font(QStringLiteral("Helvetica-Bold"), 12 + i % 5))}}},
                   {text.size() - head,
                    {{platform::ForegroundColorAttributeName,
                      QVariant::fromValue(platform::Color::colorWithCalibratedRed((i % 7) / 7.0, 0.5, 0.25))},
                     {platform::UnderlineStyleAttributeName, qlonglong(i % 2)}}}}));
    }
    if (i % 1000 == 1)
        return QStringLiteral("$null");
    return text;
}

// Up to eight children per item, filled breadth first (about six levels for 10^5 items).
QNTreeControllerRef richOutline(std::vector<QNNodeRef> &tabs)
{
    auto controller = std::make_shared<QNTreeController>();
    const QNNodeRef root = controller->tree()->rootNode();
    std::vector<QNNode *> parents{root.get()};
    std::size_t parentIndex = 0;
    for (int i = 0; i < kItems; ++i) {
        QNNode *parent = parents[parentIndex];
        QNNodeRef item = QNNode::create();
        item->setDataForKey(titleOf(i), QStringLiteral("title"));
        if (i % 10 == 0)
            item->setDataForKey(QStringLiteral("Note of item %1\nsecond line").arg(i), QStringLiteral("note"));
        if (i % 4)
            item->setDataForKey(i % 4, QStringLiteral("label"));
        if (i % 5 == 0) {
            item->setDataForKey(true, QStringLiteral("showCheckState"));
            item->setDataForKey(i % 10 == 0, QStringLiteral("checkStatus"));
        }
        item->setIsExpanded(i % 6 == 0);
        item->setIsOutlineStyle(i % 13 == 0);
        parent->addChildQuietly(item);
        parents.push_back(item.get());
        if (i % 20011 == 5)
            tabs.push_back(item);
        if (parent->countChildren() == 8 || parent == root.get())
            ++parentIndex;
    }
    QVariantList tabList{platform::codingVariant(root)};
    for (const QNNodeRef &tab : tabs)
        tabList.append(platform::codingVariant(tab));
    controller->tree()->setObjectValueForKey(tabList, QStringLiteral("rootItems"));
    return controller;
}

// Items in depth-first order.
std::vector<QNNodeRef> itemsOf(const QNNodeRef &root)
{
    std::vector<QNNodeRef> out, stack{root};
    while (!stack.empty()) {
        QNNodeRef n = stack.back();
        stack.pop_back();
        out.push_back(n);
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

std::string sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace

// What the writer makes stays byte for byte what it was: checksums of the layout large
// outlines are written in (each object where it was made, four-byte references), so
// that a change of layout is one made on purpose.
TEST(LargeOutlineArchive, WrittenBytesStayAsTheyWere)
{
    std::vector<QNNodeRef> tabs;
    const QNTreeControllerRef rich = richOutline(tabs);
    struct Case {
        const char *name;
        QNTreeControllerRef controller;
        const char *sha256;
    } cases[] = {
        {"plain", bench::breadthFirstOutline(kItems), "6ab880815e6fd3f7b0301801e586369dde970917dabb800bb9408f97f8c9ce6c"},
        {"rich", rich, "b27f2d0a2b193d71f36b03a7b1605814a5594d5412899c1346bc878074b5bb4a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sha256(QNNativeArchive::archivedDataWithTreeController(c.controller)), c.sha256) << c.name;
    rich->tree()->setObjectValueForKey(QVariant(), QStringLiteral("rootItems"));
}

TEST(LargeOutlineArchive, RichOutlineComesBackItemByItemAndWritesTheSameBytes)
{
    std::vector<QNNodeRef> tabs;
    const QNTreeControllerRef controller = richOutline(tabs);
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
    ASSERT_FALSE(archive.isEmpty());

    const QNTreeControllerRef read = QNNativeArchive::treeControllerWithData(archive, QNNativeArchive::ReadAs::Recorded);
    ASSERT_NE(read, nullptr);
    const std::vector<QNNodeRef> before = itemsOf(controller->tree()->rootNode());
    const std::vector<QNNodeRef> after = itemsOf(read->tree()->rootNode());
    ASSERT_EQ(before.size(), std::size_t(kItems) + 1);
    ASSERT_EQ(after.size(), before.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < before.size() && mismatches < 5; ++i) {
        const QNNode &a = *before[i], &b = *after[i];
        QVariantMap dataA = a.data(), dataB = b.data();
        dataA.remove(QStringLiteral("rootItems")); // the tabs name items: compared below
        dataB.remove(QStringLiteral("rootItems"));
        const bool same = dataA == dataB && a.countChildren() == b.countChildren() &&
                          a.storedIsExpanded() == b.storedIsExpanded() && a.isOutlineStyle() == b.isOutlineStyle() &&
                          (i == 0 ? !b.parent() : b.parent() && b.parent()->indexOfChild(after[i]) >= 0);
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "item " << i << " differs after reading";
        }
    }
    EXPECT_EQ(mismatches, 0);
    const QNNodeRef readTitle = after[1]; // item 0: rich text
    EXPECT_EQ(readTitle->data().value(QStringLiteral("title")).metaType(), QMetaType::fromType<AttributedString>());

    // The opened tabs are the very items of the outline read.
    const QVariantList readTabs = read->tree()->objectValueForKey(QStringLiteral("rootItems")).toList();
    ASSERT_EQ(readTabs.size(), qsizetype(tabs.size()) + 1);
    EXPECT_EQ(platform::codingCast<QNNode>(readTabs[0]), after[0]);
    for (std::size_t t = 0; t < tabs.size(); ++t) {
        const auto at = std::find(before.begin(), before.end(), tabs[t]) - before.begin();
        EXPECT_EQ(platform::codingCast<QNNode>(readTabs[qsizetype(t) + 1]), after[std::size_t(at)]) << t;
    }

    // Nothing was lost or added on the way: the outline read writes the same bytes.
    EXPECT_TRUE(QNNativeArchive::archivedDataWithTreeController(read) == archive);

    controller->tree()->setObjectValueForKey(QVariant(), QStringLiteral("rootItems"));
    read->tree()->setObjectValueForKey(QVariant(), QStringLiteral("rootItems"));
}

// Damage anywhere in a large archive, whose items are made in blocks, is refused or read
// as something, never a crash; whatever was made goes again (the sanitizers watch), and
// an item kept past its outline keeps its values.
TEST(LargeOutlineArchive, DamagedLargeArchivesAreRefusedAndKeptItemsOutliveTheirOutline)
{
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(bench::breadthFirstOutline(30000));
    ASSERT_GE(platform::KeyedUnarchiver(archive).objectCount(), 1u << 16); // large enough for blocks
    QNNodeRef kept;
    {
        const QNTreeControllerRef read = QNNativeArchive::treeControllerWithData(archive, QNNativeArchive::ReadAs::Recorded);
        ASSERT_NE(read, nullptr);
        kept = read->tree()->rootNode()->childAtIndex(0)->childAtIndex(3);
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->dataForKey(QStringLiteral("title")).toString(), QStringLiteral("Item 4"));
    kept.reset();

    // Bytes of the object table (markers, counts, references) and of the offset table.
    const double places[] = {0.30, 0.45, 0.52, 0.61, 0.77, 0.93};
    const unsigned char values[] = {0x00, 0xFF, 0x5F, 0xA1, 0xD3};
    int refused = 0, read = 0;
    for (double place : places) {
        for (unsigned char value : values) {
            QByteArray damaged = archive;
            const qsizetype at = qsizetype(double(archive.size()) * place);
            damaged[at] = char(value);
            try {
                const QNTreeControllerRef controller =
                    QNNativeArchive::treeControllerWithData(damaged, QNNativeArchive::ReadAs::Recorded);
                read += controller ? 1 : 0;
            } catch (const platform::Exception &) { // what the document reader reports as damage
                ++refused;
            }
        }
    }
    EXPECT_EQ(refused + read, int(std::size(places) * std::size(values)));
}

namespace {

// A title of fonts fonts, each for one letter, then each again for one letter in the reverse
// order: every set met once more, as a title's runs meet theirs.
AttributedString titleOfManyFonts(int fonts)
{
    QList<QPair<qsizetype, AttributedString::Attributes>> runs;
    for (int i = 0; i < 2 * fonts; ++i) {
        const int face = i < fonts ? i : 2 * fonts - 1 - i;
        runs.append({1, {{platform::FontAttributeName,
                          QVariant::fromValue(platform::Font(QStringLiteral("Face %1").arg(face), 12))}}});
    }
    return AttributedString::fromRuns(QString(2 * fonts, QLatin1Char('x')), runs);
}

} // namespace

// Writing a title of many fonts (as Save, Save As, Quit and autosave write the outline) finds
// each run's attribute set without comparing it with every set met before: the sets compared
// grow with the runs, at two sizes, and the title reads back as it was.
TEST(LargeOutlineArchive, ATitleOfManyFontsIsWrittenAtACostInProportionToItsRuns)
{
    quint64 compared[2] = {};
    for (int size = 0; size < 2; ++size) {
        const int fonts = 2000 << size;
        auto controller = std::make_shared<QNTreeController>();
        QNNodeRef item = QNNode::create();
        const AttributedString title = titleOfManyFonts(fonts);
        item->setDataForKey(QVariant::fromValue(title), QStringLiteral("title"));
        controller->tree()->rootNode()->addChildQuietly(item);

        const quint64 before = platform::attributeSetsCompared();
        const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
        compared[size] = platform::attributeSetsCompared() - before;
        EXPECT_LE(compared[size], quint64(title.runs().size()))
            << "sets compared writing " << title.runs().size() << " runs of " << fonts << " fonts";

        const QNTreeControllerRef read = QNNativeArchive::treeControllerWithData(archive, QNNativeArchive::ReadAs::Recorded);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->tree()->rootNode()->childAtIndex(0)->dataForKey(QStringLiteral("title")).value<AttributedString>(),
                  title);
    }
    EXPECT_LE(compared[1], 2 * compared[0] + compared[0] / 4) << "twice the runs, " << compared[0] << " then "
                                                              << compared[1] << " sets compared";
}

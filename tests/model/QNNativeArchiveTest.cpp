/*
 * Checks that QNNativeArchive writes outlines as keyed archives that an outside reader can follow,
 * and reads them back with the same shape, values and stored flags. Fixture scripts run under
 * python3 either print an archive as text (dump) or make one named change to it (edited), so one
 * archive gives many malformed or differently laid out inputs. The tests cover escaping of "$null"
 * in strings, version-dependent unescaping, mapping of controller class names, refusal of
 * malformed structure and of values that name items, writing in pieces to a sink, and freeing
 * everything a read produced.
 */
#include "OutlineShape.h"

#include "model/QNExceptionController.h"
#include "model/QNNativeArchive.h"
#include "model/QNTreeRuntimeAttributesController.h"
#include "model/QNTreeUndoController.h"
#include "platform/text/Font.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

using outline::build;
using outline::item;
using outline::name;
using outline::shape;

namespace {

// Runs one of the fixture scripts with python3, the archive on stdin.
QByteArray runScript(const char *script, const QByteArray &input, const QStringList &args = {})
{
    // Starts python3 on a script under the fixtures' native/ folder and returns its standard
    // output; an empty result means python3 never started.
    QProcess process;
    process.start(QStringLiteral("python3"), QStringList{lovotest::fixturePath(QStringLiteral("native/") + script)} + args);
    // On a failed start the test is marked failed but goes on, and callers get an empty array.
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "python3 did not start";
        return {};
    }
    process.write(input);
    // Closing the write channel gives the script end of input; without it a script reading all of
    // stdin would wait until the timeout.
    process.closeWriteChannel();
    // A non-zero exit code, not this wait's result, is what marks the test failed, and stderr goes
    // into that failure message.
    process.waitForFinished(60000);
    if (process.exitCode() != 0)
        ADD_FAILURE() << script << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Trims the trailing newline so results compare directly with expected strings.
std::string dump(const QByteArray &archive) { return runScript("dump_archive.py", archive).trimmed().toStdString(); }

// Passes the change name, then the item title when one is given; an empty title passes the change
// alone, as "tree-not-tree" does below.
QByteArray edited(const QByteArray &archive, const QString &change, const QString &title = {})
{
    QStringList args{change};
    if (!title.isEmpty())
        args << title;
    return runScript("edit_archive.py", archive, args);
}

// Builds a plain controller from outline notation, in which "A(B) C" gives A with child B, then C
// beside A, all under the tree's root.
QNTreeControllerRef sampleController(const std::string &text = "A(B) C")
{
    auto controller = std::make_shared<QNTreeController>();
    build(controller->tree()->rootNode(), text);
    return controller;
}

// Passes only if f throws a platform::Exception named "QNException" with exactly this reason; any
// other exception type escapes to the test.
void expectReason(const std::function<void()> &f, const char *reason)
{
    try {
        f();
        ADD_FAILURE() << "did not raise " << reason;
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), "QNException");
        EXPECT_EQ(e.reason(), reason);
    }
}

} // namespace

TEST(QNNativeArchive, AnIndependentReaderSeesTheKeysAndClasses)
{
    // Exactly the derived-values layer: recorded under the undo controller's name.
    auto controller = std::make_shared<QNTreeRuntimeAttributesController>();
    // A RuntimeAttributesController is written, yet the expected text names QNTreeUndoController,
    // so the writer records this class under that name.
    build(controller->tree()->rootNode(), "A(B)");
    const QNNodeRef a = controller->tree()->firstItem();
    a->setIsExpanded(true);
    a->setIsOutlineStyle(true);
    a->setDataForKey(3, "label");
    a->setDataForKey(true, "checkStatus");
    // Runtime attributes stay out of the archive: the expected data below holds only checkStatus,
    // label and title.
    a->setRuntimeAttributeValueForKey(true, "WLRuntimeAttributeCheckedDescendant"); // never archived
    // A value set on the tree shows up in the root node's data dictionary in the dump.
    controller->tree()->setObjectValueForKey(20, "documentFileVersion");

    // One template serves every node; children are filled in from the inside out, so B's text is
    // nested in A's and A's in the root's.
    const std::string node =
        "QNNode{children=NSMutableArray[%s], data=NSMutableDictionary{%s}, encoding_version=2, expanded=%s, "
        "outlineStyle=%s, parent=%s}";
    auto fill = [&](const char *children, const char *data, const char *expanded, const char *outline, const char *parent) {
        // The fully nested root text is a few hundred characters and must fit in 1024 bytes, since
        // snprintf cuts off anything longer.
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, node.c_str(), children, data, expanded, outline, parent);
        return std::string(buffer);
    };
    // Child nodes are expected to print their parent as "^up" and the root to print "$null"; B has
    // no children and reads as not expanded.
    const std::string b = fill("", "\"title\": \"B\"", "false", "false", "^up");
    const std::string aText =
        fill(b.c_str(), "\"checkStatus\": true, \"label\": 3, \"title\": \"A\"", "true", "true", "^up");
    const std::string root = fill(aText.c_str(), "\"documentFileVersion\": 20", "false", "false", "$null");
    EXPECT_EQ(dump(QNNativeArchive::archivedDataWithTreeController(controller)),
              "QNTreeUndoController{tree=QNTree{root=" + root + "}}");

    // A plain controller is recorded under its own name.
    const std::string plain = dump(QNNativeArchive::archivedDataWithTreeController(sampleController("X")));
    // rfind with a start position of 0 only matches at the front, so this checks a prefix: a plain
    // controller keeps its own class name.
    EXPECT_EQ(plain.rfind("QNTreeController{tree=QNTree{root=QNNode{", 0), 0u) << plain;
}

TEST(QNNativeArchive, DollarNullIsEscapedInStringsAtAnyDepthAndRestored)
{
    // Each case pairs a stored string with how the dump prints it: every "$null" gains an escape,
    // even one that already follows a backslash, while "$NULL", the empty string and other text
    // pass as they are.
    struct Case {
        QString stored;
        const char *archived; // as the independent reader prints it
    } cases[] = {
        {"$null", R"("\\$null")"},
        {"a$nullb$null", R"("a\\$nullb\\$null")"},
        {"\\$null", R"("\\\\$null")"},
        {"$NULL", R"("$NULL")"},
        {"", R"("")"},
        {"plain", R"("plain")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // An empty outline with one added item, so firstItem is that item.
        auto controller = sampleController("");
        const QNNodeRef n = controller->tree()->addItem();
        n->setDataForKey(c.stored, "note");
        const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
        EXPECT_NE(dump(archive).find(std::string("\"note\": ") + c.archived), std::string::npos) << dump(archive);
        // Escaping acts on the written bytes only; the node that was written still holds its
        // original string.
        EXPECT_EQ(n->data().value("note"), c.stored); // the node's own value is untouched

        const auto read = QNNativeArchive::treeControllerWithData(archive, QNNativeArchive::ReadAs::Recorded);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->tree()->firstItem()->data().value("note"), c.stored);
    }

    // Strings in arrays inside the root's dictionaries are escaped and restored alike.
    auto controller = sampleController("A");
    // The key "$null" itself is left as it is in the expected dump; only string values are
    // escaped, inside arrays and nested dictionaries too, and the integer 7 is not touched.
    const QVariantMap nested{{"$null", QVariantList{QStringLiteral("$null"), 7, QVariantMap{{"k", QStringLiteral("x$null")}}}}};
    controller->tree()->setObjectValueForKey(nested, "settings");
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
    const std::string text = dump(archive);
    EXPECT_NE(text.find(R"("$null": NSMutableArray["\\$null", 7, NSMutableDictionary{"k": "x\\$null"}])"), std::string::npos)
        << text;
    const auto read = QNNativeArchive::treeControllerWithData(archive, QNNativeArchive::ReadAs::Recorded);
    // After reading, the whole nested map compares equal to the original, so each escape has been
    // removed again.
    EXPECT_EQ(read->tree()->objectValueForKey("settings"), QVariant(nested));
}

TEST(QNNativeArchive, UnescapingDependsOnTheEncodingVersion)
{
    // The writer escapes this note; the edits below change only the recorded encoding version.
    auto controller = sampleController("A");
    controller->tree()->firstItem()->setDataForKey(QStringLiteral("$null"), "note");
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
    struct Case {
        const char *change;
        const char *note;
    } cases[] = {
        {"drop-version", "\\$null"}, // an older writer: strings are kept as they are
        {"version-3", "$null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        const auto read = QNNativeArchive::treeControllerWithData(edited(archive, c.change),
                                                                  QNNativeArchive::ReadAs::Recorded);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->tree()->firstItem()->data().value("note"), QString::fromLatin1(c.note));
    }
}

TEST(QNNativeArchive, RoundTripKeepsStructureValuesAndStoredFlags)
{
    auto controller = sampleController("A(B(C) D) E");
    QNTree *tree = controller->tree();
    const QNNodeRef a = outline::find(tree->rootNode(), "A"), e = outline::find(tree->rootNode(), "E");
    a->setIsExpanded(true);
    // E has no children, so isExpanded is false after reading while storedIsExpanded keeps the
    // true that was set.
    e->setIsExpanded(true); // childless: reads NO, but the stored flag travels
    e->setIsOutlineStyle(true);
    e->setDataForKey(2.5, "real");
    // A two-byte array starting with a zero byte checks that binary data round-trips whole.
    e->setDataForKey(QByteArray("\x00\x01", 2), "bytes");
    a->setRuntimeAttributeValueForKey(QStringLiteral("1."), "WLRuntimeAttributeNumberLabel");

    const auto read = QNNativeArchive::treeControllerWithData(QNNativeArchive::archivedDataWithTreeController(controller),
                                                              QNNativeArchive::ReadAs::Recorded);
    ASSERT_NE(read, nullptr);
    QNTree *copy = read->tree();
    EXPECT_EQ(shape(copy->rootNode()), "A(B(C) D) E");
    // The read tree must pass validation with no recovery asked for.
    EXPECT_TRUE(read->validateTreeWithRecovery(false));
    EXPECT_EQ(copy->rootNode()->parent(), nullptr);
    const QNNodeRef a2 = outline::find(copy->rootNode(), "A"), e2 = outline::find(copy->rootNode(), "E");
    EXPECT_TRUE(a2->isExpanded());
    EXPECT_FALSE(e2->isExpanded());
    EXPECT_TRUE(e2->storedIsExpanded());
    EXPECT_TRUE(e2->isOutlineStyle());
    EXPECT_FALSE(a2->isOutlineStyle());
    EXPECT_EQ(e2->data(), e->data());
    // A double must come back as a double, not turned into an integer or a string.
    EXPECT_EQ(e2->data().value("real").metaType().id(), QMetaType::Double);
    for (QNNodeRef n = copy->firstItem(); n; n = copy->nextItemByItem(n)) {
        EXPECT_TRUE(n->runtimeAttributes().isEmpty()) << name(n).toStdString();
        // Runtime attributes are dropped, and each read item starts with a child index cache of 0.
        EXPECT_EQ(n->cacheIndexOfChild(), 0);
    }
    // Read items get new hash numbers and do not take over the writer's.
    EXPECT_NE(a2->hashNumber(), a->hashNumber());
}

TEST(QNNativeArchive, ValuesOfReadItemsFollowLaterEditsAndWriteBack)
{
    // Items read hold their values in a list of their own that starts in place: every
    // count of values read must grow, shrink and write back as edits go.
    const QVariantMap kinds[] = {
        {},
        {{"title", "t"}},
        {{"title", "t"}, {"note", "n"}},
        {{"title", "t"}, {"note", "n"}, {"label", 3}, {"checked", true}},
    };
    // The four kinds hold 0, 1, 2 and 4 values, so reading and later editing are tried on each
    // count, the empty one included.
    auto controller = std::make_shared<QNTreeController>();
    for (const QVariantMap &values : kinds) {
        QNNodeRef item = QNNode::create();
        item->setData(values);
        // addChildQuietly puts each item directly under the root, in the order of kinds.
        controller->tree()->rootNode()->addChildQuietly(item);
    }
    const auto read = QNNativeArchive::treeControllerWithData(QNNativeArchive::archivedDataWithTreeController(controller),
                                                              QNNativeArchive::ReadAs::Recorded);
    ASSERT_NE(read, nullptr);
    const QNNodeList &items = read->tree()->rootNode()->children();
    ASSERT_EQ(items.size(), std::size(kinds));
    std::vector<QVariantMap> expected;
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        QVariantMap values = kinds[i];
        EXPECT_EQ(items[i]->data(), values);
        // One more, a change, a key taken out, and all but one gone.
        items[i]->setDataForKey(QStringLiteral("added"), QStringLiteral("extra"));
        values.insert("extra", "added");
        EXPECT_EQ(items[i]->data(), values);
        items[i]->setDataForKey(QStringLiteral("changed"), QStringLiteral("title"));
        values.insert("title", "changed");
        // Removing "note" from an item that never had one (kinds 0 and 1) must change nothing.
        items[i]->removeDataForKey(QStringLiteral("note"));
        values.remove("note");
        EXPECT_EQ(items[i]->data(), values);
        ASSERT_NE(items[i]->findData(QStringLiteral("title")), nullptr);
        EXPECT_EQ(*items[i]->findData(QStringLiteral("title")), QVariant("changed"));
        expected.push_back(values);
    }
    // Item 0 started empty and now holds only extra and title; removing both leaves it with no
    // values.
    items[0]->removeDataForKey(QStringLiteral("title"));
    items[0]->removeDataForKey(QStringLiteral("extra"));
    expected[0].clear();
    EXPECT_TRUE(items[0]->data().isEmpty());

    // Writing the edited copy and reading it again shows that the edits, including an item emptied
    // entirely, are what gets written.
    const auto again = QNNativeArchive::treeControllerWithData(QNNativeArchive::archivedDataWithTreeController(read),
                                                               QNNativeArchive::ReadAs::Recorded);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->tree()->rootNode()->children().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(again->tree()->rootNode()->children()[i]->data(), expected[i]) << i;
}

TEST(QNNativeArchive, ControllerClassNamesAreMappedWhenReadForTheDataSource)
{
    // One archive, with its controller class name rewritten by the script to each of three names.
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(sampleController());
    for (const char *recorded : {"QNTreeController", "QNTreeRuntimeAttributesController", "QNTreeUndoController"}) {
        SCOPED_TRACE(recorded);
        const QByteArray renamed = edited(archive, QStringLiteral("rename-controller=") + recorded);
        // Reading as UndoController gives a QNTreeUndoController whatever name was recorded, and
        // the outline is unchanged.
        const auto read = QNNativeArchive::treeControllerWithData(renamed, QNNativeArchive::ReadAs::UndoController);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->className(), "QNTreeUndoController");
        EXPECT_NE(std::dynamic_pointer_cast<QNTreeUndoController>(read), nullptr);
        EXPECT_EQ(shape(read->tree()->rootNode()), "A(B) C");
    }
    // Without the mapping each name is read as recorded.
    for (const char *recorded : {"QNTreeController", "QNTreeRuntimeAttributesController", "QNTreeUndoController"}) {
        const auto plain = QNNativeArchive::treeControllerWithData(
            edited(archive, QStringLiteral("rename-controller=") + recorded), QNNativeArchive::ReadAs::Recorded);
        ASSERT_NE(plain, nullptr);
        // Reading as Recorded builds the class named in the file.
        EXPECT_EQ(plain->className(), recorded);
    }

    // A root object that is no controller gives none.
    const QByteArray items = QNNativeArchive::archivedDataWithItems({item("X")});
    // An archive of an item list has a list as its root, so the call returns null rather than
    // throwing.
    EXPECT_EQ(QNNativeArchive::treeControllerWithData(items, QNNativeArchive::ReadAs::Recorded), nullptr);
}

TEST(QNNativeArchive, MalformedOutlinesFailCleanly)
{
    // Every case damages one part of this archive; the title says which item the script changes,
    // and an empty title leaves that choice to the script.
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(sampleController("A(B(C) D) E"));
    struct Case {
        const char *change;
        const char *title;
    } cases[] = {
        {"child-not-node", "B"},  {"child-nil", "A"},         {"shared-child", "B"},
        {"listed-twice", "A"},    {"cycle", "C"},             {"self-child", "B"},
        {"data-not-dictionary", "D"}, {"expanded-wrong-type", "E"}, {"root-has-parent", "C"},
        {"root-has-stray-parent", "E"},
        {"root-names-itself+root-has-stray-parent", "E"}, // fails after the root holds itself
        {"parent-not-node", "B"}, {"tree-in-data", "A"},      {"tree-not-tree", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        const QByteArray bad = edited(archive, c.change, c.title);
        // Checks that the script produced output, so the expected exception comes from the damage
        // itself and not from empty input.
        ASSERT_FALSE(bad.isEmpty());
        EXPECT_THROW(QNNativeArchive::treeControllerWithData(bad, QNNativeArchive::ReadAs::Recorded),
                     platform::KeyedArchiveException);
    }
    // Bytes that are no archive at all fail with the same exception type.
    EXPECT_THROW(QNNativeArchive::treeControllerWithData(QByteArray("not an archive"), QNNativeArchive::ReadAs::Recorded),
                 platform::KeyedArchiveException);
}

TEST(QNNativeArchive, ItemsOtherWritersLayOutDifferentlyReadAsTheyDid)
{
    // Items are read straight from the bytes when laid out as this program writes them;
    // these are not, and must read as before.
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(sampleController("A(B(C) D) E"));
    // Each case changes how one item is laid out; edited names the item to change and read names
    // the item to look for afterwards.
    const struct {
        const char *change;
        const char *edited; // the item changed
        const char *shape;  // of the outline read
        const char *read;   // the item changed, as read
        QVariantMap data;
        bool expanded, outlineStyle;
    } cases[] = {
        {"extra-key", "C", "A(B(C) D) E", "C", {{"title", "C"}}, false, false},
        {"integer-flags", "B", "A(B(C) D) E", "B", {{"title", "B"}}, true, true},
        {"number-value", "D", "A(B(C) D) E", "D", {{"title", "D"}, {"count", qlonglong(7)}}, false, false},
        {"repeated-key", "D", "A(B(C) Later) E", "Later", {{"title", "Later"}}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        const auto read = QNNativeArchive::treeControllerWithData(edited(archive, c.change, c.edited),
                                                                  QNNativeArchive::ReadAs::Recorded);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(shape(read->tree()->rootNode()), c.shape);
        EXPECT_TRUE(read->validateTreeWithRecovery(false));
        const QNNodeRef item = outline::find(read->tree()->rootNode(), c.read);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->data(), c.data);
        EXPECT_EQ(item->storedIsExpanded(), c.expanded);
        EXPECT_EQ(item->isOutlineStyle(), c.outlineStyle);
    }
}

TEST(QNNativeArchive, CoderThatIsNotKeyedRaises)
{
    // The controller is archived first so the reading cases have real archive bytes for an
    // unarchiver.
    auto controller = sampleController("A");
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
    struct Case {
        const char *what;
        std::function<void(platform::Coder &)> call;
        const char *reason;
        bool encoding;
    } cases[] = {
        {"node writing", [&](platform::Coder &c) { controller->tree()->firstItem()->encodeWithCoder(c); },
         "coder not allow keyed coding", true},
        {"tree writing", [&](platform::Coder &c) { controller->tree()->encodeWithCoder(c); },
         "It is not expected that control reach here.", true},
        {"controller writing", [&](platform::Coder &c) { controller->encodeWithCoder(c); }, "coder not allow keyed coding",
         true},
        {"node reading", [](platform::Coder &c) { QNNode::create()->initWithCoder(c); }, "coder not allow keyed coding",
         false},
        {"tree reading", [](platform::Coder &c) { QNTree().initWithCoder(c); }, "coder does not allow keyed coding", false},
        {"controller reading", [](platform::Coder &c) { QNTreeController().initWithCoder(c); },
         "coder not allow keyed coding", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Writing cases use an archiver and reading cases an unarchiver, each with keyed coding
        // turned off before the call.
        if (c.encoding) {
            platform::KeyedArchiver archiver;
            archiver.setAllowsKeyedCoding(false);
            expectReason([&] { c.call(archiver); }, c.reason);
        } else {
            platform::KeyedUnarchiver unarchiver(archive);
            unarchiver.setAllowsKeyedCoding(false);
            expectReason([&] { c.call(unarchiver); }, c.reason);
        }
    }
}

TEST(QNNativeArchive, ItemListsComeBackWithParentlessTops)
{
    QNTree tree;
    build(tree.rootNode(), "A(B(C)) D(E)");
    const QNNodeRef a = outline::find(tree.rootNode(), "A"), d = outline::find(tree.rootNode(), "D");
    // Archiving A and D together and reading them back gives fresh copies whose tops have no
    // parent, while each child points to its copied parent.
    const QNNodeList items = QNNativeArchive::itemsWithData(QNNativeArchive::archivedDataWithItems({a, d}));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(name(items[0]), "A");
    EXPECT_EQ(name(items[1]), "D");
    for (const QNNodeRef &top : items) {
        EXPECT_EQ(top->parent(), nullptr);
        EXPECT_EQ(top->children().front()->parent(), top);
    }
    EXPECT_EQ(shape(items[0]), "B(C)");
    // The read copies are separate objects: A in the source tree still has the root as its parent.
    EXPECT_EQ(a->parent(), tree.rootNode()); // the originals are untouched

    // The same through the tree's copy of one subtree.
    const QNNodeRef b = QNTree::duplicatePartOfTreeByRootItem(outline::find(tree.rootNode(), "B"));
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(b->children().front()->parent(), b);
}

TEST(QNNativeArchive, MalformedItemListsFailCleanly)
{
    QNTree tree;
    build(tree.rootNode(), "A(B(C)) D");
    const QNNodeRef a = outline::find(tree.rootNode(), "A"), b = outline::find(tree.rootNode(), "B");
    // An item and its own descendant in one list: B turns up twice.
    EXPECT_THROW(QNNativeArchive::itemsWithData(QNNativeArchive::archivedDataWithItems({a, b})),
                 platform::KeyedArchiveException);
    // A list holding a string next to an item is refused.
    EXPECT_THROW(QNNativeArchive::itemsWithData(platform::KeyedArchiver::archivedDataWithRootObject(
                     QVariantList{platform::codingVariant(a), QStringLiteral("x")})),
                 platform::KeyedArchiveException);
    // A root object that is no list is refused as well.
    EXPECT_THROW(QNNativeArchive::itemsWithData(platform::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("x"))),
                 platform::KeyedArchiveException);
    // A child whose parent reference names another item.
    const QByteArray archive = QNNativeArchive::archivedDataWithItems({outline::find(tree.rootNode(), "D"), a});
    // The archive above was taken before this change and so stays readable; this mutation only
    // affects what is written next.
    QNNodeRef stray = outline::find(tree.rootNode(), "C");
    // C stays in B's child list but now names D as its parent, so the archive of A records a child
    // whose parent reference disagrees with its place.
    stray->setParent(outline::find(tree.rootNode(), "D"));
    EXPECT_THROW(QNNativeArchive::itemsWithData(QNNativeArchive::archivedDataWithItems({a})),
                 platform::KeyedArchiveException);
    // The archive written before the change still reads as two items.
    EXPECT_EQ(QNNativeArchive::itemsWithData(archive).size(), 2u);
}

TEST(QNNativeArchive, AttributedItemTextIsNeitherEscapedNorLeftWithInterfaceFonts)
{
    using platform::AttributedString;
    auto controller = sampleController("");
    const QNNodeRef n = controller->tree()->addItem();
    // The font name starts with a dot; the check below requires the read copy's font name not to
    // start with one.
    const AttributedString title(QStringLiteral("$null"),
                                 {{platform::FontAttributeName,
                                   QVariant::fromValue(platform::Font(QStringLiteral(".HelveticaNeueDeskUI-Bold"), 15))}});
    n->setDataForKey(QVariant::fromValue(title), "title");
    n->setDataForKey(QStringLiteral("$null"), "note");
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
    const std::string text = dump(archive);
    // The string inside attributed text is written without the "$null" escape, while the plain
    // note beside it gets one.
    EXPECT_NE(text.find(R"(NSString="$null")"), std::string::npos) << text; // attributed text as it is
    EXPECT_NE(text.find(R"("note": "\\$null")"), std::string::npos) << text;

    const auto read = QNNativeArchive::treeControllerWithData(archive, QNNativeArchive::ReadAs::Recorded);
    ASSERT_NE(read, nullptr);
    const QNNodeRef r = read->tree()->firstItem();
    const AttributedString back = r->data().value("title").value<AttributedString>();
    EXPECT_EQ(back.string(), "$null");
    const platform::Font font = back.attributesAtIndex(0).value(platform::FontAttributeName).value<platform::Font>();
    // Reading replaces a font name starting with a dot but keeps the point size of 15.
    EXPECT_FALSE(font.fontName().startsWith('.')) << font.fontName().toStdString();
    EXPECT_EQ(font.pointSize(), 15);
    EXPECT_EQ(r->data().value("note"), QStringLiteral("$null"));
    // The writer's own item keeps its interface font: fixing happens on the copy read.
    EXPECT_EQ(n->data().value("title").value<AttributedString>(), title);
}

TEST(QNNativeArchive, ItemsNamedInValuesStayTheItemsOfTheTree)
{
    // The root keeps the items shown in tabs, itself among them, while a document is
    // written and read; they must come back as the very items of the outline.
    auto controller = sampleController("A(B) C");
    QNTree *tree = controller->tree();
    const QNNodeRef root = tree->rootNode(), b = outline::find(root, "B");
    // The tab list names the root itself and B; written as values, they must come back as the same
    // objects as the read tree's items, not as copies.
    tree->setObjectValueForKey(QVariantList{platform::codingVariant(root), platform::codingVariant(b)}, "rootItems");
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
    // Taken out again straight after writing, since a root holding itself in its values keeps
    // itself alive.
    tree->setObjectValueForKey(QVariant(), "rootItems"); // the writer takes it out again

    const auto read = QNNativeArchive::treeControllerWithData(archive, QNNativeArchive::ReadAs::Recorded);
    ASSERT_NE(read, nullptr);
    const QNNodeRef readRoot = read->tree()->rootNode();
    const QVariantList tabs = read->tree()->objectValueForKey("rootItems").toList();
    ASSERT_EQ(tabs.size(), 2);
    // codingCast gives back the node stored in the value, so pointer equality shows that the read
    // items are the tree's own.
    EXPECT_EQ(platform::codingCast<QNNode>(tabs[0]), readRoot);
    EXPECT_EQ(platform::codingCast<QNNode>(tabs[1]), outline::find(readRoot, "B"));
    EXPECT_TRUE(read->validateTreeWithRecovery(false));
    // Clearing the tab list drops the root's reference to itself so the read tree can be freed.
    read->tree()->setObjectValueForKey(QVariant(), "rootItems"); // as the reader does: no cycle is left
}

TEST(QNNativeArchive, ValuesThatCouldKeepAnOutlineAliveAreRefused)
{
    // An outline hidden deeper in a value than any fixed scan would look.
    {
        auto controller = sampleController("A");
        // A tree wrapped in 300 nested lists; reading must find it at that depth and refuse it.
        QVariant deep = platform::codingVariant(std::make_shared<QNTree>());
        for (int i = 0; i < 300; ++i)
            deep = QVariantList{deep};
        outline::find(controller->tree()->rootNode(), "A")->setDataForKey(deep, "deep");
        const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
        EXPECT_THROW(QNNativeArchive::rootObjectWithData(archive, QNNativeArchive::ReadAs::Recorded),
                     platform::KeyedArchiveException);
    }
    // An item naming the outline's root or one of its own ancestors: only lists of tab
    // items may name items.
    const struct {
        // An empty holder or named title stands for the root, as the two lookups below choose.
        const char *what;
        const char *holder;
        const char *key;
        const char *named;
    } rows[] = {
        {"a child names the root", "B", "link", ""},
        {"a child names its parent", "B", "link", "A"},
        {"the root names itself outside its tab list", "", "link", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        auto controller = sampleController("A(B) C");
        const QNNodeRef root = controller->tree()->rootNode();
        const QNNodeRef holder = *row.holder ? outline::find(root, row.holder) : root;
        const QNNodeRef named = *row.named ? outline::find(root, row.named) : root;
        // Only a list named rootItems may name items; here the list goes under the key "link", so
        // each case must be refused.
        holder->setDataForKey(QVariantList{platform::codingVariant(named)}, row.key);
        const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
        // Cleared after writing so the source tree does not keep a value naming its own items.
        holder->setDataForKey(QVariant(), row.key);
        EXPECT_THROW(QNNativeArchive::rootObjectWithData(archive, QNNativeArchive::ReadAs::Recorded),
                     platform::KeyedArchiveException);
    }
}

TEST(QNNativeArchive, RefusedRootsAndPastedItemsFreeTheirItems)
{
    // Registers the archive's classes before a bare KeyedArchiver is used below.
    QNNativeArchive::registerClasses();
    // A file whose root object is an item (no document) naming itself in a tab list:
    // the reader's caller refuses it, and then nothing may be left alive.
    const QNNodeRef lone = item("L");
    // The lone item names itself in its own tab list, so in the file it refers to itself.
    lone->setDataForKey(QVariantList{platform::codingVariant(lone)}, "rootItems");
    platform::KeyedArchiver archiver;
    archiver.encodeObjectForKey(platform::codingVariant(lone), "root");
    const QByteArray archive = archiver.encodedData();
    lone->setDataForKey(QVariant(), "rootItems");

    // Reading such a root object succeeds, yet once the returned value is dropped the item must be
    // freed, so the reader kept no self-reference alive.
    QVariant root = QNNativeArchive::rootObjectWithData(archive, QNNativeArchive::ReadAs::Recorded);
    std::weak_ptr<QNNode> weak = platform::codingCast<QNNode>(root);
    ASSERT_FALSE(weak.expired());
    root = QVariant();
    EXPECT_TRUE(weak.expired());

    // Pasted items are no document root either.
    const QNNodeRef top = item("T");
    top->setDataForKey(QVariantList{platform::codingVariant(top)}, "rootItems");
    const QByteArray items = QNNativeArchive::archivedDataWithItems({top});
    top->setDataForKey(QVariant(), "rootItems");
    // Pasted items are read through itemsWithData; once the list is cleared the item must be gone,
    // so its self-naming tab list was not kept.
    QNNodeList pasted = QNNativeArchive::itemsWithData(items);
    ASSERT_EQ(pasted.size(), 1u);
    weak = pasted.front();
    pasted.clear();
    EXPECT_TRUE(weak.expired());

    // A document's root keeps its tab list (the document takes it out after reading).
    auto controller = sampleController("A");
    // For a real document the tab list survives reading, and the caller has to clear it, as the
    // last line does.
    const QNNodeRef docRoot = controller->tree()->rootNode();
    docRoot->setDataForKey(QVariantList{platform::codingVariant(docRoot)}, "rootItems");
    const QByteArray document = QNNativeArchive::archivedDataWithTreeController(controller);
    docRoot->setDataForKey(QVariant(), "rootItems");
    const auto read = platform::codingCast<QNTreeController>(
        QNNativeArchive::rootObjectWithData(document, QNNativeArchive::ReadAs::Recorded));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->tree()->objectValueForKey("rootItems").toList().size(), 1);
    read->tree()->setObjectValueForKey(QVariant(), "rootItems");
}

TEST(QNNativeArchive, TabListInAChildIsDroppedAndTheRestKept)
{
    QNNativeArchive::registerClasses();
    // Saving while an item's tab is shown copies the document's keys, tab list
    // included, into that item: such a file opens, and the copy goes.
    auto controller = sampleController("A(B) C");
    const QNNodeRef root = controller->tree()->rootNode();
    const QNNodeRef a = outline::find(root, "A");
    // A copy of the document's tab list, naming the root and A itself, put in a child along with
    // an ordinary key.
    a->setDataForKey(QVariantList{platform::codingVariant(root), platform::codingVariant(a)}, "rootItems");
    a->setDataForKey(QStringLiteral("kept"), "labelNames");
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
    a->setDataForKey(QVariant(), "rootItems");

    auto read = platform::codingCast<QNTreeController>(
        QNNativeArchive::rootObjectWithData(archive, QNNativeArchive::ReadAs::Recorded));
    ASSERT_NE(read, nullptr);
    QNNodeRef readA = outline::find(read->tree()->rootNode(), "A");
    ASSERT_NE(readA, nullptr);
    // The tab list in the child is dropped on reading while labelNames, stored beside it, is kept.
    EXPECT_FALSE(readA->dataForKey("rootItems").isValid());
    EXPECT_EQ(readA->dataForKey("labelNames").toString(), QStringLiteral("kept"));
    ASSERT_NE(outline::find(read->tree()->rootNode(), "B"), nullptr);
    std::weak_ptr<QNNode> weak = readA;
    readA.reset();
    read.reset();
    // Dropping the last references to the read A and its controller frees A, so nothing remains
    // holding A in a cycle.
    EXPECT_TRUE(weak.expired());
}

namespace {

// An outline large enough to be written as it is made: odd titles and values, nesting,
// flags, shared value objects. Every item differs from its neighbours.
QNTreeControllerRef largeOddController(int count)
{
    // Items are hung under earlier items in turn, giving wide and deep nesting at the same time.
    auto controller = std::make_shared<QNTreeController>();
    const QString shared = QStringLiteral("the same note");
    std::vector<QNNodeRef> parents{controller->tree()->rootNode()};
    for (int i = 0; i < count; ++i) {
        QNNodeRef node = QNNode::create();
        // i % 6 picks the title: 0 gives an empty string, 1 gives "$null", 2 gives two raw UTF-16
        // code units followed by the index and an accented letter, and every other value "Item i".
        switch (i % 6) {
        case 0:
            node->setDataForKey(QString(), "title");
            break;
        case 1:
            node->setDataForKey(QStringLiteral("$null"), "title"); // escaped on the way out
            break;
        case 2:
            node->setDataForKey(QString(QChar(0xD83D)) + QChar(0xDE00) + QStringLiteral(" %1 é").arg(i), "title");
            break;
        default:
            node->setDataForKey(QStringLiteral("Item %1").arg(i), "title");
        }
        // Every seventh item shares one note string, so the same value shows up many times.
        if (i % 7 == 0)
            node->setDataForKey(shared, "note");
        if (i % 11 == 0)
            node->setDataForKey(QVariantList{qlonglong(-i), 0.5, QByteArray("\x00", 1), QVariantMap{{"k", i}}}, "list");
        node->setIsExpanded(i % 3 == 0);
        node->setIsOutlineStyle(i % 5 == 0);
        // Parent for item i is parents[i % size]: i=0 goes under the root, which adds item 0 as a
        // parent; i=1 gives 1 % 2 = 1 and goes under item 0; i=2 goes under the root; i=4 goes
        // under the root and adds item 4, so i=5 gives 5 % 3 = 2 and goes under item 4.
        parents[std::size_t(i) % parents.size()]->addChildQuietly(node);
        if (i % 4 == 0)
            parents.push_back(node);
    }
    return controller;
}

void expectSameItems(const QNNodeRef &a, const QNNodeRef &b)
{
    // An explicit stack of item pairs instead of recursion, so deep outlines cannot exhaust the
    // call stack.
    std::vector<std::pair<const QNNode *, const QNNode *>> pending{{a.get(), b.get()}};
    std::size_t compared = 0;
    while (!pending.empty()) {
        // The pair is copied out before pop_back, which would otherwise leave x and y dangling.
        const auto [x, y] = pending.back();
        pending.pop_back();
        ++compared;
        // The counter gives each failure message the position of the pair in the walk.
        ASSERT_EQ(x->countChildren(), y->countChildren()) << "item " << compared;
        ASSERT_EQ(x->data(), y->data()) << "item " << compared;
        ASSERT_EQ(x->storedIsExpanded(), y->storedIsExpanded()) << "item " << compared;
        ASSERT_EQ(x->isOutlineStyle(), y->isOutlineStyle()) << "item " << compared;
        // Each copied child must point back to its copied parent before its pair is queued.
        for (std::size_t i = 0; i < x->countChildren(); ++i) {
            ASSERT_EQ(y->children()[i]->parent().get(), y);
            pending.emplace_back(x->children()[i].get(), y->children()[i].get());
        }
    }
}

} // namespace

TEST(QNNativeArchive, LargeOutlinesWrittenAsMadeReadBackItemForItem)
{
    // 20000 items make an archive big enough that the sink is called more than once.
    const QNTreeControllerRef controller = largeOddController(20000);
    const QByteArray whole = QNNativeArchive::archivedDataWithTreeController(controller);
    QByteArray pieces;
    int count = 0;
    // The sink is called with each piece in turn; joined together they must equal the archive
    // written in one go.
    ASSERT_TRUE(QNNativeArchive::writeTreeController(controller, [&](const char *bytes, qint64 n) {
        ++count;
        pieces.append(bytes, n);
        return true;
    }));
    EXPECT_GT(count, 1);
    EXPECT_EQ(pieces, whole);
    const auto read = QNNativeArchive::treeControllerWithData(whole, QNNativeArchive::ReadAs::Recorded);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->validateTreeWithRecovery(false));
    expectSameItems(controller->tree()->rootNode(), read->tree()->rootNode());
    // An independent reader finds every item.
    QProcess python;
    // Counts the objects in the plist's object table whose class entry names QNNode, following
    // each "$class" reference into the same table.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import plistlib, sys; o = plistlib.loads(sys.stdin.buffer.read())['$objects']; "
                                                       "print(sum(1 for x in o if isinstance(x, dict) and '$class' in x "
                                                       "and o[x['$class'].data]['$classname'] == 'QNNode'))")});
    ASSERT_TRUE(python.waitForStarted(10000));
    python.write(whole);
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(120000));
    // 20001 is the root plus the 20000 added items.
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "20001") << python.readAllStandardError().toStdString();

    // A sink that gives up is told apart from a written archive.
    int offered = 0;
    // The sink returns true on its first call and false on the second, since ++offered < 2 holds
    // only for offered becoming 1, and writing must then report failure.
    EXPECT_FALSE(QNNativeArchive::writeTreeController(controller, [&](const char *, qint64) { return ++offered < 2; }));
}

TEST(QNNativeArchive, AnItemListedTwiceByItsParentIsWrittenOnce)
{
    // Each item of a chain lists its child twice: walking the lists would meet the last
    // item 2^40 times. Writing passes each item once, and reading refuses the second listing.
    auto controller = sampleController("A");
    // The chain starts at A, the only top item of the sample.
    QNNodeRef item = controller->tree()->firstItem();
    for (int i = 0; i < 40; ++i) {
        QNNodeRef child = QNNode::create();
        child->setDataForKey(QStringLiteral("level %1").arg(i), "title");
        item->addChildQuietly(child);
        // Adding the same child twice lists it twice in its parent, so each level doubles the
        // paths to the items below it.
        item->addChildQuietly(child);
        item = child;
    }
    const QByteArray archive = QNNativeArchive::archivedDataWithTreeController(controller);
    // The archive is parsed as a binary property list and its "$objects" table is scanned
    // directly, without the unarchiver.
    const QVariantList objects = platform::BinaryPropertyList::read(archive).toMap().value("$objects").toList();
    int items = 0;
    for (const QVariant &o : objects) {
        const QVariantMap object = o.toMap();
        if (object.contains("$class") &&
            objects.value(qsizetype(object.value("$class").value<platform::PlistUid>().value)).toMap().value("$classname") ==
                "QNNode")
            ++items;
    }
    // 42 objects: the root, A and the 40 chain items, each written once however often it is
    // listed.
    EXPECT_EQ(items, 42); // the root, A and the chain
    // Reading meets the second listing of a child and refuses the archive.
    EXPECT_THROW(QNNativeArchive::treeControllerWithData(archive, QNNativeArchive::ReadAs::Recorded),
                 platform::KeyedArchiveException);
}

#include "tests/support/LeakChecks.h"

// A document with one reference changed (a child's value then names what holds it) is
// refused or read by every reader, and whatever it read is freed with it.
TEST(QNNativeArchive, ACraftedDocumentLeavesNothingBehind)
{
#ifndef LOVO_LEAK_CHECKS
    // Without the sanitizer build there is no leak check to run, so the test is skipped.
    GTEST_SKIP() << "leaks are checked in the sanitizer build";
#else
    QFile file(lovotest::fixturePath("native/week.plovo"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray crafted = file.readAll();
    // The assertion ties the test to this fixture's bytes: if the file changes, the byte at 254 no
    // longer matches and the test stops before editing it.
    ASSERT_EQ(crafted.at(254), '\x01');
    crafted[254] = '\x00';
    // Swallows platform exceptions so that refused reads and accepted reads both reach the leak
    // check below.
    const auto quietly = [](const std::function<void()> &read) {
        try {
            read();
        } catch (const platform::Exception &) {
        }
    };
    // Each reader is tried under both ReadAs modes, since the two modes build different controller
    // classes.
    for (const auto readAs : {QNNativeArchive::ReadAs::Recorded, QNNativeArchive::ReadAs::UndoController}) {
        quietly([&] { QNNativeArchive::rootObjectWithData(crafted, readAs); });
        quietly([&] {
            // A read controller has the values naming items released from its root first, then is
            // dropped at the end of this scope.
            if (const QNTreeControllerRef read = QNNativeArchive::treeControllerWithData(crafted, readAs))
                QNNode::releaseValuesNamingItems(read->tree()->rootNode());
        });
    }
    quietly([&] { QNNativeArchive::itemsWithData(crafted); });
    // The recoverable check reports leaks found so far without ending the process, and returns
    // non-zero if there are any.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer's report is above";
#endif
}

// Native data through the data source: load outcomes (the previous model kept on every
// failure), the controller names of older files, derived values rebuilt, and saving
// one item's subtree as an outline of its own.

#include "DataSourceSupport.h"

#include "model/QNNativeArchive.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/core/Log.h"

#include <QLine>

#include <gtest/gtest.h>

using dstest::Doc;

namespace {

// A document of "A(B C) D" in which B is checked, written by the given controller.
template <class Controller>
QByteArray documentWrittenBy()
{
    auto controller = std::make_shared<Controller>();
    outline::build(controller->tree()->rootNode(), "A(B C) D");
    outline::find(controller->tree()->rootNode(), "B")->setDataForKey(true, QStringLiteral("checkStatus"));
    return QNNativeArchive::archivedDataWithTreeController(controller);
}

TEST(DataSourceNative, OlderControllerNamesLoadAsUndoable)
{
    const QByteArray files[] = {
        documentWrittenBy<QNTreeController>(),
        documentWrittenBy<QNTreeRuntimeAttributesController>(),
        documentWrittenBy<QNTreeUndoController>(),
    };
    for (const QByteArray &data : files) {
        Doc d("old");
        ASSERT_TRUE(d.ds.loadDataRepresentationOfType(data, QString()));
        EXPECT_EQ(d.ds.lastLoadFailure(), QNDataManager::LoadFailure::None);
        EXPECT_EQ(d.shape(), "A(B C) D");
        ASSERT_NE(d.ds.treeUndoController(), nullptr);
        EXPECT_EQ(d.ds.treeUndoController()->dataSource(), &d.ds);
        // Derived check states are rebuilt: A has a checked child.
        EXPECT_EQ(d.ds.checkStateByItem(nullptr, d["B"]), QNTreeRuntimeAttributesController::CheckStateChecked);
        EXPECT_EQ(d.ds.checkStateByItem(nullptr, d["A"]), QNTreeRuntimeAttributesController::CheckStateMixed);
        // Edits after loading register undo.
        d.edit([&] { d.ds.deleteItems(d.items({"D"})); });
        d.undo.undo();
        EXPECT_EQ(d.shape(), "A(B C) D");
    }
}

TEST(DataSourceNative, FailedLoadsKeepThePreviousModel)
{
    // A tree whose item C is listed twice: a repeated item.
    auto repeated = std::make_shared<QNTreeController>();
    outline::build(repeated->tree()->rootNode(), "A(B) C");
    const QNNodeRef c = outline::find(repeated->tree()->rootNode(), "C");
    outline::find(repeated->tree()->rootNode(), "A")->addChildQuietly(c);
    c->setParent(repeated->tree()->rootNode());

    // A tree whose child lists loop: A below B below A.
    auto looping = std::make_shared<QNTreeController>();
    outline::build(looping->tree()->rootNode(), "A(B)");
    const QNNodeRef a = outline::find(looping->tree()->rootNode(), "A");
    const QNNodeRef b = outline::find(looping->tree()->rootNode(), "B");
    b->addChildQuietly(a);

    using Failure = QNDataManager::LoadFailure;
    struct Case {
        const char *what;
        QByteArray data;
        const char *logged;
        Failure failure;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "Document contains no data", Failure::NoData},
        {"garbage", QByteArray("not an archive at all"), "Document has something corrupted", Failure::NotAnArchive},
        {"truncated", documentWrittenBy<QNTreeController>().left(60), "Document has something corrupted", Failure::Corrupted},
        {"a string", platform::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("x")),
         "Document contains unacceptable data", Failure::Unacceptable},
        {"a repeated item", QNNativeArchive::archivedDataWithTreeController(repeated), "Document has something corrupted",
         Failure::Corrupted},
        {"a loop", QNNativeArchive::archivedDataWithTreeController(looping), "Document has something corrupted",
         Failure::Corrupted},
    };
    // The loop would outlive the test through its own references.
    b->removeChild(a.get());

    for (const Case &c : cases) {
        Doc d("keep(me)");
        const QNTreeControllerRef before = d.ds.treeController();
        platform::LogCapture log;
        bool loaded = true;
        EXPECT_NO_THROW(loaded = d.ds.loadDataRepresentationOfType(c.data, QStringLiteral("plovo"))) << c.what;
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_EQ(d.ds.treeController(), before) << c.what;
        EXPECT_EQ(d.shape(), "keep(me)") << c.what;
        EXPECT_EQ(d.ds.lastLoadFailure(), c.failure) << c.what;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.what << log.messages().join('|').toStdString();
    }
}

TEST(DataSourceNative, SubtreeBecomesTheRootOfTheWrittenOutline)
{
    Doc d("A(B(C) D) E");
    d["B"]->setDataForKey(2, QStringLiteral("label"));
    const QByteArray whole = d.ds.dataRepresentationByItemAsRoot(d.ds.rootItem());
    const QByteArray part = d.ds.dataRepresentationByItemAsRoot(d["A"]);

    Doc wholeCopy("x");
    ASSERT_TRUE(wholeCopy.ds.loadDataRepresentationOfType(whole, QString()));
    EXPECT_EQ(wholeCopy.shape(), "A(B(C) D) E");

    Doc partCopy("x");
    ASSERT_TRUE(partCopy.ds.loadDataRepresentationOfType(part, QString()));
    EXPECT_EQ(partCopy.shape(), "B(C) D");
    EXPECT_EQ(outline::name(partCopy.ds.rootItem()), "A");
    EXPECT_EQ(partCopy["B"]->data().value(QStringLiteral("label")), QVariant(2));
    // The document itself is untouched.
    EXPECT_EQ(d.shape(), "A(B(C) D) E");
    EXPECT_EQ(d["A"]->parent(), d.ds.rootItem());

    // A value with no archive form makes no data, and nothing escapes.
    d["C"]->setDataForKey(QVariant::fromValue(QLine(1, 2, 3, 4)), QStringLiteral("odd"));
    platform::LogCapture log;
    EXPECT_TRUE(d.ds.dataRepresentationByItemAsRoot(d["A"]).isEmpty());
    EXPECT_FALSE(log.messages().isEmpty());
}

} // namespace

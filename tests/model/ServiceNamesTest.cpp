// The model as the editing, window, document, preview and keywords layers call it:
// the full message names they look for, and the answers at the edges they rely on.

#include "DataSourceSupport.h"

#include "model/NSAttributedStringPrivateCategories.h"
#include "model/NSFontPrivateCategories.h"
#include "model/NSStringPrivateCategories.h"
#include "model/QNExceptionController.h"
#include "model/QNNumberLabelFormat.h"
#include "model/QNTree.h"
#include "model/QNTreeDataConverter.h"
#include "platform/core/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using dstest::Doc;

namespace {

// Looks the key up in the item's data map and lets QNNode decide whether the stored value is
// attributed text, so titles and notes can be checked the same way.
bool isAttributed(const QNNodeRef &item, const char *key)
{
    return QNNode::isAttributedStringValue(item->data().value(QString::fromLatin1(key)));
}

} // namespace

// Converting the given items reaches their whole subtrees and nothing beside them; the
// whole-outline form reaches everything and turns attributed text back into plain.
TEST(ServiceNames, ConvertItemsToRichTextWithUndo)
{
    // In the shape string, parentheses hold an item's children and spaces separate siblings, so C
    // sits under B under A, and E sits under D.
    Doc d("A(B(C)) D(E) F");
    // One note goes on C, inside a subtree that gets converted, and one on F, outside any, so the
    // checks below can tell a reached note from an untouched one.
    d.ds.setNoteByItemWithUndo(QStringLiteral("n"), d["C"], false);
    d.ds.setNoteByItemWithUndo(QStringLiteral("m"), d["F"], false);

    // Callers switch the document's kind first: the note setter refuses the other kind.
    d.ds.setIsDocumentRichText(true);
    // Only B and E are named, yet C must change too because it lies under B; A and D, their
    // parents, and F, a sibling, must stay plain.
    d.ds.convertItemsToRichTextWithUndo(d.items({"B", "E"}), true, false);
    struct Row {
        const char *title;
        bool rich;
    };
    // Expected title kind for every item after the partial conversion; the title is printed on
    // failure.
    for (const Row &r : {Row{"A", false}, Row{"B", true}, Row{"C", true}, Row{"D", false}, Row{"E", true},
                         Row{"F", false}})
        EXPECT_EQ(isAttributed(d[r.title], "title"), r.rich) << r.title;
    EXPECT_TRUE(isAttributed(d["C"], "note"));
    EXPECT_FALSE(isAttributed(d["F"], "note"));
    // The last argument passed above is false, and this check expects that nothing landed on the
    // undo stack.
    EXPECT_EQ(d.undo.canUndo(), false) << "asked without undo";

    d.ds.setIsDocumentRichText(false);
    // This overload takes no items and covers the whole outline; with false it turns attributed
    // titles and notes back into plain strings.
    d.ds.convertItemsToRichTextWithUndo(false, false);
    for (const char *t : {"A", "B", "C", "D", "E", "F"})
        EXPECT_FALSE(isAttributed(d[t], "title")) << t;
    // C's note comes back as the same plain QString it started as, so the round trip keeps the
    // text.
    EXPECT_EQ(d.ds.noteByItem(d["C"]), QVariant(QStringLiteral("n")));
    // Conversion changes only the stored values, never the tree, so the shape string is unchanged.
    EXPECT_EQ(d.shape(), "A(B(C)) D(E) F");
}

TEST(ServiceNames, ItemsWithOPMLFromURLError)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.opml"));
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two top-level outlines, where the first holds one nested outline.
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head/><body>"
                "<outline text=\"one\"><outline text=\"two\"/></outline><outline text=\"three\"/>"
                "</body></opml>\n");
    }
    platform::Error error;
    const auto items = QNTreeDataConverter::itemsWithOPMLFromURLError(QUrl::fromLocalFile(good), &error);
    ASSERT_TRUE(items.has_value());
    // Only top-level outlines become returned items: two of them, with "two" attached as a child
    // of "one".
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ(QNTree::stringForKeyByItem(QStringLiteral("title"), items->at(0)), "one");
    EXPECT_EQ(items->at(0)->countChildren(), 1u);

    platform::Error missing;
    // A file that does not exist gives no value, and the error object is filled in instead.
    EXPECT_FALSE(QNTreeDataConverter::itemsWithOPMLFromURLError(QUrl::fromLocalFile(dir.filePath("none.opml")),
                                                                &missing)
                     .has_value());
    EXPECT_FALSE(missing.domain.isEmpty()) << "the failure comes with an error";
}

TEST(ServiceNames, TextExtensionsUnderFullNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // Opening for writing creates the empty file, so the path exists when it is formatted below.
    QFile(dir.filePath(QStringLiteral("a.txt"))).open(QIODevice::WriteOnly);
    QString viaFull = QStringLiteral("x: ");
    QString viaShort = viaFull;
    const QStringList paths{dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("sub"))};
    NSStringPrivateCategories::appendStringAsFileNameFilePathListDelimiter(viaFull, paths, QStringLiteral(", "));
    NSStringPrivateCategories::appendStringAsFileNameFilePathList(viaShort, paths, QStringLiteral(", "));
    // Both names must give identical text for the same paths and delimiter.
    EXPECT_EQ(viaFull, viaShort);
    // Each entry is the file name followed by its file URL in parentheses, appended after the
    // existing "x: " and joined by the delimiter.
    EXPECT_TRUE(viaFull.startsWith(QStringLiteral("x: a.txt (file:///"))) << viaFull.toStdString();
    EXPECT_TRUE(viaFull.contains(QStringLiteral(", sub (file:///"))) << viaFull.toStdString();

    using platform::AttributedString;
    AttributedString s(QStringLiteral("ab ab ab"), {});
    // Attribute "c" covers indices 3 and 4, which is the second "ab".
    s.addAttribute(QStringLiteral("c"), 1, platform::Range(3, 2));
    const AttributedString out = NSAttributedStringPrivateCategories::
        attributedStringByReplacingOccurrencesOfStringWithStringOptionsRange(s, QStringLiteral("ab"),
                                                                             QStringLiteral("xyz"), 0,
                                                                             platform::Range(2, 6));
    // The range (2, 6) spans indices 2 through 7, which is " ab ab". The occurrences at 3 and 6
    // are replaced, and the one at 0 is left alone.
    EXPECT_EQ(out.string(), "ab xyz xyz") << "only occurrences inside the range";
    platform::Range r;
    EXPECT_EQ(out.attributeAtIndex(QStringLiteral("c"), 3, &r), QVariant(1));
    // The replacement text takes the attribute of the text it replaced, so the run grows from
    // length 2 to length 3, the length of "xyz".
    EXPECT_EQ(r, platform::Range(3, 3));
}

// Edge answers the callers test for: none, NO, 0, "" and the exceptions they catch.
TEST(ServiceNames, EdgeAnswers)
{
    Doc d("A(B) C");
    const QNNodeRef root = d.ds.rootItem();

    // The root has no siblings, so adding beside it gives nullptr.
    EXPECT_EQ(d.ds.addItemWithSelected(root), nullptr) << "no sibling of the root";
    // With no item given, the new item is appended as the root's last child.
    const QNNodeRef last = d.ds.addItemWithSelected(nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(root->children().back(), last);
    EXPECT_EQ(d.ds.mostNearRooItemFromItem(nullptr), root);
    // From nullptr the search covers the whole outline and finds the item just added; from A it
    // finds B, its only child.
    EXPECT_EQ(d.ds.lastItemByItem(nullptr), last);
    EXPECT_EQ(d.ds.lastItemByItem(d["A"]), d["B"]);
    EXPECT_EQ(d.ds.itemsInItemItems(nullptr, d.items({"A"})), std::nullopt);
    EXPECT_EQ(d.ds.itemsInItemItems(d["A"], std::nullopt), std::nullopt);
    EXPECT_EQ(d.ds.stringWithItemNote(d["A"], true), "");
    EXPECT_FALSE(d["A"]->isContainedBy(QNNodeRef()));
    // C is A's sibling, not its child, so the index is negative.
    EXPECT_LT(d["A"]->indexOfChild(d["C"]), 0);

    d.ds.setLabelByItems(3, d.items({"A"}));
    d.ds.setLabelByItems(8, d.items({"A"}));
    d.ds.setLabelByItems(-1, d.items({"A"}));
    // 8 and -1 fall outside 0 to 7 and leave the earlier 3 in place.
    EXPECT_EQ(d.ds.labelByItem(d["A"]), 3) << "labels beyond 0..7 are ignored";
    d.ds.setLabelByItems(0, d.items({"A"}));
    EXPECT_EQ(d.ds.labelByItem(d["A"]), 0);
    EXPECT_FALSE(d["A"]->data().contains(QStringLiteral("label"))) << "0 removes the key";

    QNDataManager empty;
    EXPECT_EQ(empty.firstItem(), nullptr);
    // In an empty manager only the root exists, and the root is never returned as the last item.
    EXPECT_EQ(empty.lastItemByItem(nullptr), nullptr) << "the root itself is no answer";
    EXPECT_FALSE(empty.isDocumentRichText());

    d["C"]->setDataForKey(42, QStringLiteral("count"));
    // A non-string value gives an empty string, not "42", the same answer as a missing key.
    EXPECT_EQ(QNTree::stringForKeyByItem(QStringLiteral("count"), d["C"]), "");
    EXPECT_EQ(QNTree::stringForKeyByItem(QStringLiteral("missing"), d["C"]), "");
    EXPECT_TRUE(QNTreeDataConverter::itemsWithString(QStringLiteral("\n   \n")).empty());
    // A null root gives a null QString, not just an empty one.
    EXPECT_TRUE(QNTreeDataConverter::stringOPMLWithTreeOfRoot(nullptr).isNull());

    EXPECT_EQ(QNNumberLabelFormat::numberLabelFormatWithArray({}), nullptr);
    // Each of these codes must be refused. The exception's name and reason are fixed strings that
    // callers can compare against.
    for (quint64 code : {0ull, 7ull, 1023ull, 1025ull}) {
        try {
            QNNumberLabelFormat::initWithNumberType(code);
            ADD_FAILURE() << "code " << code << " accepted";
        } catch (const QNException &e) {
            EXPECT_EQ(e.name(), "QNException");
            EXPECT_EQ(e.reason(), "format number type is unacceptable.");
        }
    }
    // Both calls throw on nullptr instead of returning a value.
    EXPECT_THROW(d.ds.isItemChildOfRoot(nullptr), QNException);
    EXPECT_THROW(d.ds.addChildWithSelectedItem(nullptr), QNException);

    // The default user font sizes in points.
    EXPECT_EQ(NSFontPrivateCategories::userFontSize(), 13.0);
    EXPECT_EQ(NSFontPrivateCategories::smallUserFontSize(), 11.0);
}

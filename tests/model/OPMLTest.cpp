/*
 * Tests reading and writing outlines as OPML through QNTreeDataConverter. Writing turns a tree
 * built from ItemShape descriptions into text equal to what QNTreeScannerForOPML makes of a
 * prepared copy, in which descendants of checked items are checked; the original tree stays as it
 * was. Reading takes a file URL, parses it with QXmlStreamReader via
 * QNTreeXMLParserDelegateForOPML, and returns the top items or fills a platform::Error.
 * QNXMLAttributeFilter is tested on its own: it cuts start tags with more than AttributeThreshold
 * attributes down to listed ones and passes all else through. The OPMLFiles fixture writes each
 * test's bytes to a fresh temporary file.
 */
#include "TextOutlineSupport.h"

#include "../support/TestSupport.h"
#include "model/QNExceptionController.h"
#include "model/QNTree.h"
#include "model/QNTreeDataConverter.h"
#include "model/QNTreeScannerForOPML.h"
#include "model/QNTreeXMLParserDelegate.h"
#include "model/QNXMLAttributeFilter.h"
#include "platform/core/WorkProgress.h"

#include <QBuffer>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace lovotest;

namespace {

// Exactly what the writer emits before the body when no head title is given: the XML declaration,
// the opml element at version 1.0 and an empty title.
const char *Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\">\n<head>\n<title></title>\n</head>\n";

// Builds a tree from the shapes under a root and returns the converter's OPML text for it.
QString opml(const QList<ItemShape> &tops)
{
    return QNTreeDataConverter::stringOPMLWithTreeOfRoot(buildRoot(tops));
}

// Runs only the scanner's escaping. The function appends to its first argument, so starting from
// an empty string isolates what one value becomes.
QString escaped(const QString &value)
{
    QString out;
    QNTreeScannerForOPML::stringExchangeEntitiesAndAppend(out, value);
    return out;
}

class OPMLFiles : public ::testing::Test {
protected:
    // Each call writes a new file named from the incremented counter (f1.opml, f2.opml and so on),
    // so a test can keep an earlier path while writing more. An open failure is recorded, but the
    // path is still returned.
    QString write(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("f%1.opml").arg(++count));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Reads bytes the way a file on disk is read: written first, then passed by file URL, with the
    // error out-parameter forwarded.
    std::optional<QNNodeList> read(const QByteArray &bytes, platform::Error *error = nullptr)
    {
        return QNTreeDataConverter::itemsWithOPMLFromURL(QUrl::fromLocalFile(write(bytes)), error);
    }
    // Wraps a body in an opml element of the given version with an empty head, after the XML
    // declaration and a newline.
    static QByteArray document(const QByteArray &body, const QByteArray &version = "2.0")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"" + version + "\"><head/><body>" + body +
               "</body></opml>\n";
    }
    // QTemporaryDir removes the directory and the files written into it when the fixture is
    // destroyed.
    QTemporaryDir dir;
    int count = 0;
};

} // namespace

TEST(OPMLWriter, Documents)
{
    struct Case {
        const char *name;
        QList<ItemShape> tops;
        const char *body;
    };
    // Leaves are written as self-closing elements. An item with children opens one element and
    // closes it after its last descendant, and each level is indented one tab more than its
    // parent. A checked item's status is also written on every descendant.
    const Case cases[] = {
        {"no items", {}, "<body>\n</body>\n</opml>\n"},
        {"checked parent checks its children",
         {checked(item("A", {item("B"), item("C")})), item("D")},
         "<body>\n"
         "\t<outline text=\"A\" _status=\"checked\">\n"
         "\t\t<outline text=\"B\" _status=\"checked\"/>\n"
         "\t\t<outline text=\"C\" _status=\"checked\"/>\n"
         "\t</outline>\n"
         "\t<outline text=\"D\"/>\n"
         "</body>\n</opml>\n"},
        {"leaving three levels at once",
         {item("A", {item("B", {item("C", {item("D")})})}), item("E")},
         "<body>\n"
         "\t<outline text=\"A\">\n"
         "\t\t<outline text=\"B\">\n"
         "\t\t\t<outline text=\"C\">\n"
         "\t\t\t\t<outline text=\"D\"/>\n"
         "\t\t\t</outline>\n"
         "\t\t</outline>\n"
         "\t</outline>\n"
         "\t<outline text=\"E\"/>\n"
         "</body>\n</opml>\n"},
        {"the last item closes everything",
         {item("A", {item("B")})},
         "<body>\n\t<outline text=\"A\">\n\t\t<outline text=\"B\"/>\n\t</outline>\n</body>\n</opml>\n"},
        {"empty title and note are left out, notes written",
         {item(""), withNote(item("T"), "n"), withNote(item(""), "")},
         "<body>\n\t<outline/>\n\t<outline text=\"T\" _note=\"n\"/>\n\t<outline/>\n</body>\n</opml>\n"},
    };
    // Every document must begin with Head byte for byte and close body and opml on their own
    // lines.
    for (const Case &c : cases)
        EXPECT_EQ(opml(c.tops), QString::fromUtf8(Head) + QString::fromUtf8(c.body)) << c.name;
}

TEST(OPMLWriter, Escaping)
{
    struct Case {
        QString value;
        QString written;
    };
    const Case cases[] = {
        {QStringLiteral("a&\"<>'b"), QStringLiteral("a&amp;&quot;&lt;&gt;&apos;b")},
        {QStringLiteral("a\tb\nc"), QStringLiteral("a&#9;b&#10;c")},
        // Every kind of line break stays a line break; a CR LF pair is one.
        {QStringLiteral("1\r2\r\n3\u20284\u20295\u00856"), QStringLiteral("1&#10;2&#10;3&#10;4&#10;5&#10;6")},
        {QStringLiteral("\r\n\r\n"), QStringLiteral("&#10;&#10;")},
        // Controls, format characters and what XML cannot carry are dropped; spaces stay.
        {QStringLiteral("a\u0001b\u007fc\u200bd\ufeffe f\u00a0g"), QStringLiteral("abcde f\u00a0g")},
        {QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xFFFE) + QStringLiteral("z"), QStringLiteral("xyz")},
        {QStringLiteral("\U0001F600 \u00e9\u6f22"), QStringLiteral("\U0001F600 \u00e9\u6f22")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        // Code points newer than our Unicode tables and noncharacters XML allows stay.
        {QStringLiteral("I 🩵 it 🫨"), QStringLiteral("I 🩵 it 🫨")},
        {QStringLiteral("a﷐b🿾c"), QStringLiteral("a﷐b🿾c")},
        // Joiners, variation selectors and emoji tags shape the text: they stay.
        {QStringLiteral("می‌شود"), QStringLiteral("می‌شود")},
        {QStringLiteral("👩‍👧 ❤️"), QStringLiteral("👩‍👧 ❤️")},
        {QStringLiteral("🏴󠁧󠁢󠁿"), QStringLiteral("🏴󠁧󠁢󠁿")},
        // Other format characters still go.
        {QStringLiteral("a‎b⁦c󠀁d"), QStringLiteral("abcd")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escaped(c.value), c.written) << c.value.toStdString();
}

TEST(OPMLWriter, LeavesTheOutlineAlone)
{
    const QNNodeRef root = buildRoot({checked(item("A", {item("B")}))});
    // The written text marks B as checked through its parent, yet B in the original tree gains no
    // checkStatus key.
    EXPECT_TRUE(QNTreeDataConverter::stringOPMLWithTreeOfRoot(root).contains(u"text=\"B\" _status=\"checked\""));
    EXPECT_FALSE(root->childAtIndex(0)->childAtIndex(0)->data().contains(QStringLiteral("checkStatus")));
    // A null root gives a null string rather than an empty one, and it gives no prepared root.
    EXPECT_TRUE(QNTreeDataConverter::stringOPMLWithTreeOfRoot(nullptr).isNull());
    EXPECT_EQ(QNTreeDataConverter::preparedRootForStringOPMLWithTreeOfRoot(nullptr), nullptr);
}

TEST(OPMLWriter, PreparedRootChecksDescendantsOfCheckedItems)
{
    const QNNodeRef root =
        buildRoot({item("A", {checked(item("B", {item("C", {item("D")})})), item("E")}), item("F")});
    const QNNodeRef prepared = QNTreeDataConverter::preparedRootForStringOPMLWithTreeOfRoot(root);
    // The prepared root is a separate tree. In these shapes, * marks a checked item and braces
    // enclose children. The check reaches every descendant of B down to D, but not B's sibling E
    // and not the original tree.
    ASSERT_NE(prepared, root);
    EXPECT_EQ(shape(prepared->children()), "A{B*{C*{D*}},E},F");
    EXPECT_EQ(shape(root->children()), "A{B*{C{D}},E},F");

    const QNNodeRef top = build(item("T", {item("U", {item("V")})}));
    // turnAllChildrenCheckStateOn checks the descendants of T but not T itself.
    top->turnAllChildrenCheckStateOn();
    EXPECT_EQ(shapeOf(top), "T{U*{V*}}");
}

// The converter writes without copying; its text must be that of the prepared copy.
TEST(OPMLWriter, WritesWhatThePreparedCopyHolds)
{
    // Checks sit at the top, in the middle, nested under another check, and on several separate
    // items. Each is followed by unchecked siblings whose state must not change.
    const QList<QList<ItemShape>> outlines = {
        {checked(item("A", {item("B", {item("C")})})), item("D", {item("E")})},
        {item("A", {checked(item("B", {item("C")})), item("D", {item("E")})}), item("F")},
        {item("A", {item("B", {checked(item("C", {item("D", {checked(item("E"))})}))}), item("F")}), item("G")},
        {checked(item("A")), item("B", {item("C")}), checked(item("D", {item("E", {item("F")})})), item("G")},
    };
    for (const QList<ItemShape> &tops : outlines) {
        const QNNodeRef root = buildRoot(tops);
        QNTreeScannerForOPML scanner;
        scanner.processWithTarget(QNTreeDataConverter::preparedRootForStringOPMLWithTreeOfRoot(root));
        // The converter works on the original root, while the scanner works directly on the
        // prepared copy; the two strings must match for every shape.
        EXPECT_EQ(QNTreeDataConverter::stringOPMLWithTreeOfRoot(root), scanner.string()) << shape(root->children()).toStdString();
    }
}

TEST(OPMLWriter, TitleOfTheHead)
{
    QNTreeScannerForOPML scanner;
    EXPECT_EQ(scanner.title(), "");
    // The title is escaped the same way as attribute text before it goes into the head.
    scanner.setTitle(QStringLiteral("a<b"));
    scanner.processWithTarget(buildRoot({item("x")}));
    EXPECT_TRUE(scanner.string().contains(u"<title>a&lt;b</title>\n"));
    EXPECT_EQ(scanner.lineNumber(), 1);
}

TEST_F(OPMLFiles, RoundTrip)
{
    // The shapes cover entities in text and notes, a tab, three kinds of line break, an untitled
    // parent, a check four levels deep and characters outside the Basic Multilingual Plane.
    const QList<ItemShape> tops = {
        checked(withNote(item("A & <B>", {item("a1\tx"), withNote(item("a2"), "line1\nline2\r\nline3\u2028" "4")}),
                         "note \"q\"")),
        item("", {item("child of untitled")}),
        item("D", {item("E", {item("F", {checked(item("G"))})})}),
        item("\U0001F600 \u00e9"),
    };
    const QString text = opml(tops);
    const auto items = read(text.toUtf8());
    ASSERT_TRUE(items.has_value());
    // Read back, the CR LF and U+2028 in the note arrive as plain newlines. A's children carry
    // checks because the writer put them there, and the untitled item shows as -.
    EXPECT_EQ(shape(*items), QStringLiteral("A & <B>[note \"q\"]*{a1\tx*,a2[line1\nline2\nline3\n4]*},"
                                            "-{child of untitled},D{E{F{G*}}},\U0001F600 \u00e9"));
    // Only titles, notes and checks travel.
    EXPECT_FALSE((*items)[1]->data().contains(QStringLiteral("title")));
}

// The head's title is read as written (entities decoded); only the head's own title
// element counts, and a file without one answers a null string.
TEST_F(OPMLFiles, HeadTitle)
{
    struct Case {
        const char *head;
        const char *body;
        QString title;
    };
    const Case cases[] = {
        {"<head><title>Plans &amp; &lt;trips&gt;</title></head>", "", QStringLiteral("Plans & <trips>")},
        {"<head><ownerName>Ann</ownerName><title>T</title><title>second</title></head>", "", QStringLiteral("T")},
        {"<head><title><![CDATA[a<b]]></title></head>", "", QStringLiteral("a<b")},
        {"<head><title></title></head>", "", QStringLiteral("")},
        {"<head/>", "<outline text=\"x\"><title>not the head's</title></outline>", QString()},
        {"", "", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        const QByteArray text = QByteArray("<opml version=\"1.1\">") + c.head + "<body>" + c.body +
                                "<outline text=\"A\"/></body></opml>";
        // Starting from a non-null value shows that the out-parameter is overwritten in every
        // case, including being set to null when the head has no title.
        QString title = QStringLiteral("stale");
        const auto items = QNTreeDataConverter::itemsWithOPMLFromURL(QUrl::fromLocalFile(write(text)), nullptr, &title);
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(shape(*items).right(1), "A") << "the outlines are read as before";
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(title.isNull(), c.title.isNull());
    }
    // Written back escaped, and read back the same.
    const QString written = QNTreeDataConverter::stringOPMLWithTreeOfRoot(buildRoot({item("A")}), "a & \"b\"\n<c>");
    EXPECT_TRUE(written.contains(u"<head>\n<title>a &amp; &quot;b&quot;&#10;&lt;c&gt;</title>\n</head>\n")) << written.toStdString();
    QString title;
    ASSERT_TRUE(QNTreeDataConverter::itemsWithOPMLFromURL(QUrl::fromLocalFile(write(written.toUtf8())), nullptr, &title));
    EXPECT_EQ(title, "a & \"b\"\n<c>");
    EXPECT_TRUE(opml({item("A")}).startsWith(QLatin1String(Head))) << "no title given: an empty one";
}

TEST_F(OPMLFiles, Versions)
{
    struct Case {
        QByteArray opmlTag;
        bool read;
    };
    // Only the exact strings 1.0, 1.1 and 2.0, in a lower-case version attribute, are read. A
    // missing, empty, padded, shortened or newer version fails with an XML parser domain error
    // that carries a description.
    const Case cases[] = {
        {"<opml version=\"1.0\">", true},  {"<opml version=\"1.1\">", true},  {"<opml version=\"2.0\">", true},
        {"<opml version=\"2.1\">", false}, {"<opml version=\"\">", false},    {"<opml>", false},
        {"<opml version=\"2\">", false},   {"<opml version=\" 2.0\">", false}, {"<opml VERSION=\"2.0\">", false},
    };
    for (const Case &c : cases) {
        platform::Error error;
        const auto items = read(c.opmlTag + "<body><outline text=\"x\"/></body></opml>", &error);
        EXPECT_EQ(items.has_value(), c.read) << c.opmlTag.constData();
        if (c.read) {
            EXPECT_EQ(shape(*items), "x");
        } else {
            EXPECT_EQ(error.domain, platform::XMLParserErrorDomain) << c.opmlTag.constData();
            EXPECT_FALSE(error.localizedDescription().isEmpty());
        }
    }
}

TEST_F(OPMLFiles, Nesting)
{
    struct Case {
        const char *name;
        QByteArray body;
        const char *shape;
    };
    // Elements other than outline are passed over: outlines inside them attach to the nearest
    // enclosing outline, or to the top. Text content is dropped, and a missing text attribute
    // gives an untitled item. Only a _status of checked, in lower case, checks an item.
    const Case cases[] = {
        {"plain nesting", "<outline text=\"A\"><outline text=\"B\"/></outline><outline text=\"C\"/>", "A{B},C"},
        {"foreign wrapper inside an outline",
         "<outline text=\"A\"><group><outline text=\"B\"><x/><outline text=\"C\"/></outline></group></outline>"
         "<outline text=\"D\"/>",
         "A{B{C}},D"},
        {"foreign wrapper at the top", "<wrap><outline text=\"A\"><outline text=\"B\"/></outline></wrap>", "A{B}"},
        {"missing text, unknown attributes", "<outline type=\"rss\" xmlUrl=\"u\"/><outline text=\"T\" x=\"1\"/>",
         "-,T"},
        {"status other than checked", "<outline text=\"A\" _status=\"Checked\"/><outline text=\"B\" _status=\"\"/>",
         "A,B"},
        {"no outlines", "", ""},
        {"text content is ignored", "hello<outline text=\"A\">text</outline>", "A"},
        {"character references", "<outline text=\"a&#10;b&#9;c&amp;quot;\"/>", "a\nb\tc&quot;"},
    };
    for (const Case &c : cases) {
        platform::Error error;
        const auto items = read(document(c.body), &error);
        ASSERT_TRUE(items.has_value()) << c.name << ": " << error.localizedDescription().toStdString();
        EXPECT_EQ(shape(*items), QString::fromUtf8(c.shape)) << c.name;
    }
}

TEST_F(OPMLFiles, OutlinesOutsideTheBodyAreReadToo)
{
    // Outlines are collected wherever they occur, in document order, including inside head.
    const auto items = read("<opml version=\"2.0\"><head><outline text=\"H\"/></head><body>"
                            "<outline text=\"A\"/></body></opml>");
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(shape(*items), "H,A");
}

TEST_F(OPMLFiles, BrokenInputGivesTheParserErrorAndNoItems)
{
    // Each malformed input, including an empty file, yields no items and an XML parser domain
    // error rather than a partial list.
    const QByteArray cases[] = {
        "",
        "<opml version=\"2.0\"><body><outline text=\"A\">",                             // truncated
        "<opml version=\"2.0\"><body><outline text=\"A\"></body></opml>",                // mismatched end
        "<opml version=\"2.0\"><body><outline text=\"a & b\"/></body></opml>",           // bare ampersand
        "<opml version=\"2.0\"><body><outline text=\"say \"hi\"\"/></body></opml>",      // bare quote
        "<opml version=\"2.0\"><body><outline text=\"&undefined;\"/></body></opml>",     // unknown entity
        "<opml version=\"2.0\"><body><outline text=\"A\"/></body></opml><opml/>",        // two roots
        "not xml at all",
    };
    for (const QByteArray &bytes : cases) {
        platform::Error error;
        EXPECT_FALSE(read(bytes, &error).has_value()) << bytes.constData();
        EXPECT_EQ(error.domain, platform::XMLParserErrorDomain) << bytes.constData();
    }
}

TEST_F(OPMLFiles, EntitiesStayBoundedAndLocal)
{
    // Nested entities that would expand to gigabytes.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE opml [\n<!ENTITY l0 \"lollollollollollollollollollol\">\n";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                  QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    laughs += "]>\n<opml version=\"2.0\"><body><outline text=\"&l9;\"/></body></opml>";
    platform::Error error;
    EXPECT_FALSE(read(laughs, &error).has_value());
    EXPECT_EQ(error.domain, platform::XMLParserErrorDomain);

    // An external entity is never loaded.
    const QString secret = write("SECRET-CONTENT");
    const QByteArray external = "<?xml version=\"1.0\"?>\n<!DOCTYPE opml [\n<!ENTITY x SYSTEM \"" +
                                QUrl::fromLocalFile(secret).toEncoded() +
                                "\">\n]>\n<opml version=\"2.0\"><body><outline text=\"&x;\"/></body></opml>";
    const auto items = read(external, &error);
    // Both outcomes are accepted, as long as the marker text written to the other file never shows
    // up in a title.
    if (items.has_value()) {
        EXPECT_FALSE(shape(*items).contains(u"SECRET"));
    } else {
        EXPECT_EQ(error.domain, platform::XMLParserErrorDomain);
    }
}

TEST_F(OPMLFiles, FilesThatCannotBeRead)
{
    struct Case {
        const char *name;
        QUrl url;
        qint64 code;
    };
    // A missing file, a directory and a non-file URL scheme each map to their own code in
    // platform::CocoaErrorDomain.
    const Case cases[] = {
        {"missing", QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.opml"))), platform::FileReadNoSuchFileError},
        {"folder", QUrl::fromLocalFile(dir.path()), platform::FileReadUnknownError},
        {"remote", QUrl(QStringLiteral("http://example.invalid/a.opml")), platform::FileReadUnsupportedSchemeError},
    };
    for (const Case &c : cases) {
        platform::Error error;
        EXPECT_FALSE(QNTreeDataConverter::itemsWithOPMLFromURL(c.url, &error).has_value()) << c.name;
        EXPECT_EQ(error.domain, platform::CocoaErrorDomain) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
    }
    // No error out-parameter: still none, and no exception.
    EXPECT_FALSE(QNTreeDataConverter::itemsWithOPMLFromURL(cases[0].url, nullptr).has_value());
}

TEST(OPMLReader, NeedsAParser)
{
    try {
        // The constructor raises at once on a null parser, so FAIL is reached only if no exception
        // comes.
        QNTreeXMLParserDelegateForOPML delegate(nullptr);
        FAIL() << "made a delegate without parser";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.reason(), "parser should be not nil.");
    }
}

TEST(OPMLReader, ElementStackAndTargetFollowTheDocument)
{
    QXmlStreamReader parser(QByteArray("<opml version=\"1.0\"><body><outline text=\"A\"><outline text=\"B\"/>"
                                       "</outline></body></opml>"));
    QNTreeXMLParserDelegateForOPML delegate(&parser);
    // Before parsing, no element is current and there is no parent element; both are null strings.
    EXPECT_EQ(delegate.currentElement(), QString());
    EXPECT_EQ(delegate.parentElement(), QString());
    // Only the exact, case-sensitive name outline is accepted as an item element.
    EXPECT_TRUE(delegate.shouldAcceptElement(QStringLiteral("outline")));
    EXPECT_FALSE(delegate.shouldAcceptElement(QStringLiteral("Outline")));
    EXPECT_FALSE(delegate.shouldAcceptElement(QStringLiteral("title")));
    // itemsFromXMLError drives the parser to the end. Afterwards every start tag has been matched
    // by its end tag, so the element stack is empty.
    const auto items = delegate.itemsFromXMLError(nullptr);
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(shape(*items), "A{B}");
    EXPECT_TRUE(delegate.elementStack().isEmpty());
    // The items stay in the parse tree.
    EXPECT_EQ((*items)[0]->parent(), delegate.tree()->rootNode());
}

// Real files written by other programs.
TEST(OPMLFixtures, ReadWithTheirTitlesAndNesting)
{
    // The test is skipped when the shared fixture files are not available.
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    struct Case {
        const char *file;
        int outlines;
        int depth;
        int tops;
        QString first;
        QString last;
    };
    // Each file has these fields: the number of outlines at any depth, the deepest level (top
    // items count as level 1), the number of top items, and the titles of the first and last
    // outlines in document order.
    const Case cases[] = {
        {"encoding-double-escaped.opml", 16, 3, 2, QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"),
         QStringLiteral("</opml>")},
        {"includes.opml", 3, 1, 3, QStringLiteral("Colors"), QStringLiteral("Veggies")},
        {"opml11-outline.opml", 5, 2, 4,
         QStringLiteral("1. This is an outine element with an <a href=\"http://www.google.com/?q=anchor%20tag\">anchor "
                        "tag</a>."),
         QStringLiteral("4. I'm after the the child")},
        {"opml2-example-category.opml", 1, 1, 1, QStringLiteral("The Mets are the best team in baseball."),
         QStringLiteral("The Mets are the best team in baseball.")},
        {"opml2-example-directory.opml", 8, 1, 8, QStringLiteral("Scripting News sites"),
         QStringLiteral("DaveNet archive")},
        {"opml2-example-placesLived.opml", 19, 3, 1, QStringLiteral("Places I've lived"), QStringLiteral("The Bronx")},
        {"opml2-example-states.opml", 63, 4, 1, QStringLiteral("United States"), QStringLiteral("Texas")},
        {"opml2-example-subscriptionList.opml", 13, 1, 13, QStringLiteral("CNET News.com"), QStringLiteral("Wired News")},
        {"plenary-export-Iran.opml", 8, 2, 1, QStringLiteral("Iran"), QStringLiteral("عصر ايران")},
        {"plenary-export-Japan.opml", 9, 2, 1, QStringLiteral("Japan"), QStringLiteral("朝日新聞デジタル")},
        {"shareyouropml-top100.opml", 100, 1, 100, QStringLiteral("TechCrunch"), QStringLiteral("CNN.com")},
        {"weboutliner-states.opml", 59, 3, 1, QStringLiteral("United States"), QStringLiteral("Texas")},
    };
    for (const Case &c : cases) {
        platform::Error error;
        const auto items = QNTreeDataConverter::itemsWithOPMLFromURL(
            QUrl::fromLocalFile(lovotest::sharedFixturePath(QStringLiteral("opml/") + c.file)), &error);
        ASSERT_TRUE(items.has_value()) << c.file << ": " << error.localizedDescription().toStdString();
        EXPECT_EQ(int(items->size()), c.tops) << c.file;
        int outlines = 0;
        int depth = 0;
        QString first;
        QString last;
        // The walk uses an explicit stack instead of recursion. Tops and children are pushed in
        // reverse, so the next pop is always the earliest unvisited outline, which gives document
        // order.
        std::vector<std::pair<QNNodeRef, int>> stack;
        for (auto it = items->rbegin(); it != items->rend(); ++it)
            stack.emplace_back(*it, 1);
        while (!stack.empty()) {
            auto [node, d] = stack.back();
            stack.pop_back();
            ++outlines;
            depth = std::max(depth, d);
            const QString title = node->dataForKey(QStringLiteral("title")).toString();
            // The first pop is the first top item, so its title is the first in document order;
            // last keeps being overwritten until the final pop.
            if (outlines == 1)
                first = title;
            last = title;
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
                stack.emplace_back(*it, d + 1);
        }
        EXPECT_EQ(outlines, c.outlines) << c.file;
        EXPECT_EQ(depth, c.depth) << c.file;
        EXPECT_EQ(first, c.first) << c.file;
        EXPECT_EQ(last, c.last) << c.file;
    }
}

TEST(OPMLFixtures, StatesKeepTheirNesting)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    const auto items = QNTreeDataConverter::itemsWithOPMLFromURL(
        QUrl::fromLocalFile(lovotest::sharedFixturePath(QStringLiteral("opml/opml2-example-states.opml"))), nullptr);
    ASSERT_TRUE(items.has_value());
    const QNNodeRef farWest = (*items)[0]->childAtIndex(0);
    EXPECT_EQ(shapeOf(farWest), "Far West{Alaska,California,Hawaii,Nevada{Reno,Las Vegas,Ely,Gerlach},Oregon,Washington}");
}

TEST(OPMLFixtures, DoubleEscapedTextIsDecodedOnce)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    const auto items = QNTreeDataConverter::itemsWithOPMLFromURL(
        QUrl::fromLocalFile(lovotest::sharedFixturePath(QStringLiteral("opml/encoding-double-escaped.opml"))), nullptr);
    ASSERT_TRUE(items.has_value());
    bool found = false;
    // Format 2 output is searched line by line, with indentation trimmed, for the element that the
    // once-decoded text produces.
    for (const QString &line : QNTreeDataConverter::stringWithTreeOfItemsByType(*items, 2).split(u'\n'))
        found |= line.trimmed() ==
                 "<outline text=\"Hey <a href=&quot;http://scripting.com/2016/10/01/donaldTrumpAsCaptainQueeg.html"
                 "&quot;&gt;this&lt;/a&gt; is a link.\"></outline>";
    EXPECT_TRUE(found);
}

TEST(OPMLFixtures, BrokenFilesGiveTheParserError)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    for (const char *file : {"plenary-export-Russia.opml", "plenary-export-Programming.opml"}) {
        platform::Error error;
        EXPECT_FALSE(QNTreeDataConverter::itemsWithOPMLFromURL(
                         QUrl::fromLocalFile(lovotest::sharedFixturePath(QStringLiteral("opml/") + file)), &error)
                         .has_value())
            << file;
        EXPECT_EQ(error.domain, platform::XMLParserErrorDomain) << file;
        // The reported line number lies past the first line, so the error points into the file's
        // body and not at its start.
        EXPECT_GT(error.userInfo.value(QStringLiteral("lineNumber")).toLongLong(), 1) << file;
    }
}

// Outside input may nest far deeper than any call stack: reading, walking and
// freeing such an outline must not recurse. (Written back, its indentation alone
// would be quadratic in the depth, so only a flat walk is asked for here.)
TEST_F(OPMLFiles, DeepNesting)
{
    // 100000 nested elements, each titled with the single digit i % 10.
    const int depth = 100000;
    QByteArray body;
    body.reserve(depth * 40);
    for (int i = 0; i < depth; ++i)
        body += "<outline text=\"" + QByteArray::number(i % 10) + "\">";
    for (int i = 0; i < depth; ++i)
        body += "</outline>";
    platform::Error error;
    auto items = read(document(body), &error);
    ASSERT_TRUE(items.has_value()) << error.localizedDescription().toStdString();
    ASSERT_EQ(items->size(), 1u);
    // The single top item is hung under a fresh root so that metadataStringWithTreeOfItem, given
    // that root, walks the whole chain.
    QNNodeRef root = QNNode::create();
    root->addChild((*items)[0]);
    items.reset();
    const QString text = QNMetadata::metadataStringWithTreeOfItem(root).toString();
    // The 100000 one-digit titles take two characters each, and the deepest three, items 99997 to
    // 99999, end the text as 7 8 9.
    EXPECT_EQ(text.size(), 2 * depth);
    EXPECT_TRUE(text.endsWith(u"7 8 9"));
}

// Reading a large outline is long work a later launch handing over its file may wait on:
// the read tells as it advances that it goes on.
TEST_F(OPMLFiles, ReadingALargeOutlineTellsThatItGoesOn)
{
    // 50000 flat outlines make a read long enough for the work reports to be counted.
    const int count = 50000;
    QByteArray body;
    body.reserve(count * 24);
    for (int i = 0; i < count; ++i)
        body += "<outline text=\"" + QByteArray::number(i) + "\"/>";
    const QString path = write(document(body));
    int told = 0;
    // Every step heard: the bound between words is a second otherwise.
    platform::setWorkListener([&told] { ++told; }, 0);
    platform::Error error;
    const auto items = QNTreeDataConverter::itemsWithOPMLFromURL(QUrl::fromLocalFile(path), &error);
    // The listener is removed before any assertion, because a failing ASSERT returns early and
    // would leave it installed for later tests.
    platform::setWorkListener({});
    ASSERT_TRUE(items.has_value()) << error.localizedDescription().toStdString();
    EXPECT_EQ(items->size(), qsizetype(count));
    EXPECT_GE(told, 10) << "reading the outline did not tell that it goes on";
}

namespace {

// count attributes a0..a<count-1>, each after the separator.
QByteArray manyAttributes(int count, const QByteArray &separator = " ")
{
    // Values are i % 7, so every attribute stays short, and attribute a999 is written as a999="5"
    // because 999 % 7 = 5, which the refused cases below rely on.
    QByteArray attributes;
    for (int i = 0; i < count; ++i)
        attributes += separator + "a" + QByteArray::number(i) + "=\"" + QByteArray::number(i % 7) + "\"";
    return attributes;
}

// An outline element with count such attributes after those given.
QByteArray wideOutline(int count, const QByteArray &given, const QByteArray &separator = " ")
{
    // Attributes given by the caller come first, right after the element name, and the generated
    // ones follow.
    return "<outline" + given + manyAttributes(count, separator) + "/>";
}

} // namespace

// An element with 200,000 attributes (2.3 MB) reads as any other; its repeated attributes
// and broken syntax are refused, and lines after it keep their numbers in errors.
TEST_F(OPMLFiles, ElementsWithVeryManyAttributes)
{
    platform::Error error;
    // Three outlines: 200000 extra attributes after text, 100 after _status, and 400 before _note
    // and text. So the kept attributes are found before many others and after many others.
    const auto wide = read(document(wideOutline(200000, " text=\"Wide\"") +
                                    wideOutline(100, " _status=\"checked\"") +
                                    "<outline" + manyAttributes(400) + " _note=\"N\" text=\"Last\"/>"),
                           &error);
    ASSERT_TRUE(wide.has_value()) << error.userInfo.value(platform::LocalizedDescriptionKey).toString().toStdString();
    ASSERT_EQ(wide->size(), 3u);
    EXPECT_EQ(QNTree::stringForKeyByItem("title", wide->at(0)), "Wide");
    EXPECT_TRUE(wide->at(1)->dataForKey("checkStatus").toBool());
    EXPECT_EQ(QNTree::stringForKeyByItem("title", wide->at(2)), "Last");
    EXPECT_EQ(QNTree::stringForKeyByItem("note", wide->at(2)), "N");

    struct Refused {
        const char *name;
        QByteArray body;
        qint64 line; // of the error, 0 when not checked
    };
    // Each case breaks the XML inside or right after a wide tag: a duplicate a500 among many
    // attributes, a duplicate a0 or text after them, or an unquoted value or missing space on the
    // last attribute, a999="5".
    const Refused refused[] = {
        {"repeated among many", wideOutline(1000, " a500=\"x\" text=\"T\""), 0},
        {"repeated at the end", wideOutline(1000, " text=\"T\"").replace("/>", " a0=\"again\"/>"), 0},
        {"a read one repeated", wideOutline(1000, " text=\"T\"").replace("/>", " text=\"U\"/>"), 0},
        {"no quotes", wideOutline(1000, " text=\"T\"").replace("a999=\"5\"", "a999=5"), 0},
        {"no space between", wideOutline(1000, " text=\"T\"").replace("\" a999", "\"a999"), 0},
        {"an error after a wide element on many lines", wideOutline(1000, " text=\"T\"", "\n ") + "\n<outline text=\"&bad;\"/>", 1003},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(read(document(c.body), &error).has_value());
        EXPECT_EQ(error.domain, platform::XMLParserErrorDomain);
        if (c.line)
            EXPECT_EQ(error.userInfo.value("lineNumber").toLongLong(), c.line);
    }
}

// Read in small pieces of any size, as a parser reads it, the filter gives byte for
// byte what it gives read whole, through many tags and several reads of the source.
TEST(XMLAttributeFilter, SmallReadsGiveWhatOneReadGives)
{
    // Only text is kept from wide tags. Ordinary outlines have too few attributes to be rewritten,
    // so their _note stays in the expected output.
    const QList<QByteArray> kept{"text"};
    QByteArray document = "<?xml version=\"1.0\"?>\n<opml><body>";
    QByteArray expected = document;
    for (int i = 0; i < 6000; ++i) {
        const QByteArray item = "<outline text=\"item " + QByteArray::number(i) + "\" _note=\"n\">";
        document += item;
        expected += item;
        // Every 500th item (i = 0, 500 and so on up to 5500, twelve in all) is followed by one tag
        // just over the threshold, whose expected form keeps only text.
        if (i % 500 == 0) {
            document += wideOutline(QNXMLAttributeFilter::AttributeThreshold + 1, " text=\"W\"");
            expected += "<outline text=\"W\"/>";
        }
        document += "<!-- c --></outline>\n";
        expected += "<!-- c --></outline>\n";
    }
    document += "</body></opml>\n";
    expected += "</body></opml>\n";
    const QByteArray whole = QNXMLAttributeFilter::filtered(document, kept);
    ASSERT_EQ(whole, expected);
    // The document is more than three times 65536 bytes, so the source is read several times.
    ASSERT_GT(document.size(), 3 * 65536);
    // Step sizes range from one byte to more than one 65536-byte read of the source.
    for (const qint64 step : {1, 7, 100, 4096, 70000}) {
        QBuffer source;
        source.setData(document);
        source.open(QIODevice::ReadOnly);
        QNXMLAttributeFilter filter(&source, kept);
        // Unbuffered, each read call reaches the filter with exactly the requested size, so small
        // steps really do split its output.
        filter.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QByteArray pieces;
        for (QByteArray piece = filter.read(step); !piece.isEmpty(); piece = filter.read(step))
            pieces += piece;
        ASSERT_EQ(pieces, whole) << "reads of " << step;
    }
}

// What the parser must see whole passes the filter unchanged, whichever byte of it a
// read ends at; only a start tag with very many attributes is rewritten.
TEST(XMLAttributeFilter, PassesEverythingElseUnchangedAcrossReads)
{
    const QList<QByteArray> kept{"text"};
    const QByteArray many = wideOutline(QNXMLAttributeFilter::AttributeThreshold + 1, " text=\"T\"");
    // None of these is a start tag over the threshold. The comment, CDATA, processing instruction
    // and DOCTYPE hide a wide tag inside them, and the outline has a, b and threshold - 2 copies
    // of x, exactly the threshold.
    const QByteArray cases[] = {
        "<!-- " + many + " -- > --->",
        "<![CDATA[" + many + "]] ]>]]>",
        "<?pi " + many + " ? >?>",
        "<!DOCTYPE opml [ <!ENTITY e '" + many + "'> <!-- ' \" ]> --> <!ATTLIST x y CDATA '>'> ]>",
        "<outline a='>' b=\"'\" " + QByteArray("x=\"1\" ").repeated(QNXMLAttributeFilter::AttributeThreshold - 2) + "/>",
        "</outline>",
        "<outline text=\"a\"b=\"c\"/>", // broken, for the parser to refuse
    };
    for (const QByteArray &construct : cases) {
        for (int offset = 1; offset <= 12; ++offset) {
            // The construct straddles the end of the filter's first read of the source.
            const QByteArray document = QByteArray(65536 - offset, ' ') + construct + "<outline text=\"after\"/>";
            ASSERT_EQ(QNXMLAttributeFilter::filtered(document, kept), document) << construct.left(60).constData()
                                                                                 << " at " << offset;
        }
    }
    // A document in UTF-16 passes untouched, however wide its elements.
    const QString text = QString::fromLatin1(many);
    // QString's UTF-16 units are copied as raw bytes in host order, with no byte order mark.
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    EXPECT_EQ(QNXMLAttributeFilter::filtered(utf16, kept), utf16);

    // The wide tag itself keeps only what is read, after a comment and before text that
    // looks like markup.
    const QByteArray wide = "<!-- <a b=\"c\"> -->" + many + "x &lt; y";
    EXPECT_EQ(QNXMLAttributeFilter::filtered(wide, kept), "<!-- <a b=\"c\"> --><outline text=\"T\"/>x &lt; y");
}

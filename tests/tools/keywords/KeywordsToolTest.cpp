/*
 * Tests the keyword helpers of the lovotag tool and the built tool itself, run as a child process
 * on documents that the model writes into a temporary folder. The LovotagTool fixture builds
 * documents with QNDataManager and runs the tool with QProcess. It then checks either what the
 * tool printed or the properties stored in the file, read back through a fresh manager. Table
 * tests pair arguments with the expected output, exit status, error text and a file whose bytes
 * must stay the same. A last test runs the reader in a measured child to check that a huge file is
 * refused within a memory bound.
 */
#include "model/QNDataManager.h"
#include "tools/keywords/QNKWKeywords.h"
#include "platform/core/RegularFile.h"
#include "platform/text/AttributedString.h"
#include "tests/support/MeasuredChild.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each input row maps to the output row at the same index, so the list keeps its length and order.
// Replacement is per code point: "crlf\r\nend" gives two spaces. The tag character beyond the BMP
// takes two UTF-16 units yet yields a single space. Commas, backslashes, existing spaces and the
// no-break space pass unchanged.
TEST(QNKWNormalizedKeywords, ReplacesEachLineBreakTabAndControlCharacterByOneSpace)
{
    const struct {
        QString in;
        QString out;
    } rows[] = {
        {"two words", "two words"},
        {"two\nlines", "two lines"},
        {"crlf\r\nend", "crlf  end"},
        {"tab\there", "tab here"},
        {QString("bell") + QChar(0x07), "bell "},
        {QString("nel") + QChar(0x85) + "x", "nel x"},
        {QString("ls") + QChar(0x2028) + QChar(0x2029), "ls  "},
        {QString("zero") + QChar(0x200B) + "width", "zero width"}, // format character
        {QString("bom") + QChar(0xFEFF), "bom "},
        {QString::fromUcs4(U"tag\U000E0041"), "tag "}, // one code point beyond the BMP: one space
        {"", ""},
        {"a,b", "a,b"},
        {"back\\,slash", "back\\,slash"},
        {QString("nbsp") + QChar(0xA0), QString("nbsp") + QChar(0xA0)}, // a space, not a control
        {"  kept  ", "  kept  "},
    };
    // The rows are gathered into two lists and compared in one call, so a failure prints the whole
    // list instead of one row.
    QStringList in, expected;
    for (const auto &row : rows) {
        in << row.in;
        expected << row.out;
    }
    EXPECT_EQ(QNKWNormalizedKeywords(in), expected);
}

// Empty input answers an empty optional rather than the current folder.
TEST(QNKWFilePathForPath, ExpandsTildeAndMakesRelativePathsAbsolute)
{
    EXPECT_EQ(QNKWFilePathForPath("~/doc.plovo"), QDir::homePath() + "/doc.plovo");
    EXPECT_EQ(QNKWFilePathForPath("rel/doc.plovo"), QDir::currentPath() + "/rel/doc.plovo");
    EXPECT_EQ(QNKWFilePathForPath("/abs/doc.plovo"), QString("/abs/doc.plovo"));
    EXPECT_FALSE(QNKWFilePathForPath("").has_value());
}

// One run of the tool: standard output and error decoded as UTF-8, and the exit code.
struct ToolRun {
    QString out;
    QString err;
    int status = 0;
};

class LovotagTool : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, removed with the fixture, so documents written by
    // one test never reach another.
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // A plain document whose root item holds the given document properties (none when invalid).
    QString writeDocument(const QString &name, const QVariant &properties, const QVariant &version = {})
    {
        // Properties and version are stored as root-level values of an otherwise empty document.
        // An invalid QVariant leaves its key out entirely, which is how the documents without
        // properties are made.
        QNDataManager manager;
        if (properties.isValid())
            manager.setObjectValueForKey(properties, "documentProperties");
        if (version.isValid())
            manager.setObjectValueForKey(version, "documentFileVersion");
        const QByteArray data = manager.dataRepresentation();
        EXPECT_FALSE(data.isEmpty());
        // QFile closes, and so flushes, the file when it goes out of scope at return, before the
        // caller can run the tool on it.
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path(name);
    }

    static QByteArray bytes(const QString &file)
    {
        QFile f(file);
        // An absent or unreadable file answers an empty array, so before/after comparisons still
        // work on a file that does not exist.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static ToolRun run(const QStringList &arguments)
    {
        QProcess process;
        // LOVOTAG_PATH is the built tool's path, given at build time. On a timeout after 60
        // seconds the wait only records a failure, and whatever output was read is still returned.
        process.start(LOVOTAG_PATH, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        ToolRun r;
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        r.status = process.exitCode();
        return r;
    }

    // Every document built here also carries a title and authors, so the round-trip tests can
    // check that writing keywords leaves the other properties in place.
    static QVariantMap properties(const QStringList &keywords)
    {
        QVariantList list;
        for (const QString &k : keywords)
            list << k;
        return {{"keywords", list}, {"title", "A title"}, {"authors", QVariantList{"Ann"}}};
    }

    // Reads the stored properties through the model rather than through the tool, so the keyword
    // list is checked apart from what -r prints.
    static QVariant storedProperties(const QString &file)
    {
        QNDataManager manager;
        EXPECT_TRUE(manager.loadDataRepresentationOfType(bytes(file), QString()));
        return manager.objectValueForKey("documentProperties");
    }
};

TEST_F(LovotagTool, CommandLineTable)
{
    // The five documents cover keywords with a comma, properties without keywords, no properties
    // at all, an empty keyword list, and an explicit documentFileVersion.
    const QString withKeywords = writeDocument("k.plovo", properties({"a", "b,c", "d"}));
    const QString noKeywords = writeDocument("n.plovo", QVariantMap{{"title", "T"}});
    const QString noProperties = writeDocument("p.plovo", QVariant());
    const QString emptyKeywords = writeDocument("e.plovo", properties({}));
    const QString newer = writeDocument("v.plovo", properties({"x"}), QVariant(21u));
    QFile garbageFile(path("garbage.plovo"));
    ASSERT_TRUE(garbageFile.open(QIODevice::WriteOnly));
    garbageFile.write("this is not an archive");
    garbageFile.close();
    const QString garbage = path("garbage.plovo");
    // Printed when fewer than two arguments are given; the table expects it with status 0, the
    // same as a successful run.
    const QString usage = "\n\n lovotag - Command line utility to read and write keywords field in properties of Lovo "
                          "documents.\n\n lovotag -r fullpath\n    It reads keywords from file where fullpath and lists "
                          "keywords.\n\n lovotag -w fullpath [keyword1 keyword2 ...]\n    It writes keywords into file "
                          "where fullpath.\n\n\n";

    // An empty errContains means the error output must be empty. An empty untouched means no
    // file's bytes are compared.
    const struct {
        const char *what;
        QStringList arguments;
        QString out;
        QString errContains;
        int status;
        QString untouched; // a file whose bytes must not change
    } rows[] = {
        {"no arguments", {}, usage, "", 0, ""},
        {"one argument", {"-r"}, usage, "", 0, ""},
        {"other option", {"-x", withKeywords}, "\n", "", 0, withKeywords},
        {"list", {"-r", withKeywords, "ignored"}, "a,b\\,c,d\n", "", 0, withKeywords},
        {"list without keywords", {"-r", noKeywords}, "\n", "", 0, ""},
        {"list without properties", {"-r", noProperties}, "\n", "", 0, ""},
        {"list empty keywords", {"-r", emptyKeywords}, "\n", "", 0, ""},
        {"list missing file", {"-r", path("missing.plovo")}, "\n", "fail: open document", 255, ""},
        {"list garbage", {"-r", garbage}, "\n", "fail: open document", 255, garbage},
        {"write garbage", {"-w", garbage, "k"}, "\n", "fail: open document", 255, garbage},
        {"write without properties", {"-w", noProperties, "k"}, "\n", "fail: write document", 255, noProperties},
        {"write newer version", {"-w", newer, "k"}, "\n", "fail: open document", 255, newer},
        {"write missing file", {"-w", path("missing.plovo")}, "\n", "fail: open document", 255, ""},
    };
    // The "list" row traces the escaping: keywords a, "b,c" and d print as "a,b\,c,d", so a comma
    // inside a keyword gets a backslash, and the argument after the path is ignored. Every failing
    // row prints a lone newline and exits with 255.
    for (const auto &row : rows) {
        // The bytes are captured before the run, so a refused -w or a -r is shown to leave the
        // document exactly as it was.
        const QByteArray before = row.untouched.isEmpty() ? QByteArray() : bytes(row.untouched);
        const ToolRun r = run(row.arguments);
        EXPECT_EQ(r.out, row.out) << row.what;
        EXPECT_EQ(r.status, row.status) << row.what;
        if (row.errContains.isEmpty()) {
            EXPECT_TRUE(r.err.isEmpty()) << row.what << ": " << r.err.toStdString();
        } else {
            EXPECT_TRUE(r.err.contains(row.errContains)) << row.what << ": " << r.err.toStdString();
        }
        if (!row.untouched.isEmpty()) {
            EXPECT_EQ(bytes(row.untouched), before) << row.what;
        }
    }
    // Neither -r nor -w on a missing path may create the file.
    EXPECT_FALSE(QFile::exists(path("missing.plovo")));

    // An empty file is opened and refused by the model, which says why first.
    QFile emptyFile(path("empty.plovo"));
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    // The model's own message must come before the tool's "fail: open document", which the index
    // comparison checks for both options.
    for (const char *option : {"-r", "-w"}) {
        const ToolRun r = run({option, path("empty.plovo")});
        EXPECT_EQ(r.status, 255) << option;
        const qsizetype why = r.err.indexOf("Document contains no data");
        EXPECT_GE(why, 0) << option << ": " << r.err.toStdString();
        EXPECT_GT(r.err.indexOf("fail: open document"), why) << option << ": " << r.err.toStdString();
    }
}

TEST_F(LovotagTool, WriteThenListRoundTripsAndKeepsOtherProperties)
{
    // One document is rewritten by each row in turn, so each write must fully replace the previous
    // row's keywords. In the first row "two\nlines" is stored as "two lines", and the empty
    // keyword survives as an empty field after the last comma. The last row writes no keywords,
    // which stores an empty list and lists a bare newline.
    const QString doc = writeDocument("doc.plovo", properties({"old"}));
    const struct {
        QStringList keywords;
        QString listed;
        QStringList stored;
    } rows[] = {
        {{"two words", "two\nlines", ""}, "two words,two lines,\n", {"two words", "two lines", ""}},
        {{"a,b"}, "a\\,b\n", {"a,b"}},
        {{QString::fromUtf8("Grüße"), QString::fromUtf8("日本語")}, QString::fromUtf8("Grüße,日本語\n"),
         {QString::fromUtf8("Grüße"), QString::fromUtf8("日本語")}},
        {{}, "\n", {}},
    };
    for (const auto &row : rows) {
        // Appending the list adds each keyword as its own argument, the empty string included.
        const ToolRun w = run(QStringList{"-w", doc} + row.keywords);
        EXPECT_EQ(w.status, 0) << w.err.toStdString();
        EXPECT_EQ(w.out, "\n");
        const ToolRun r = run({"-r", doc});
        EXPECT_EQ(r.out, row.listed);
        const QVariantMap stored = storedProperties(doc).toMap();
        QStringList storedKeywords;
        for (const QVariant &k : stored.value("keywords").toList())
            storedKeywords << k.toString();
        EXPECT_EQ(storedKeywords, row.stored);
        EXPECT_EQ(stored.value("title").toString(), "A title");
        EXPECT_EQ(stored.value("authors").toList(), QVariantList{"Ann"});
    }
    // Nothing but the document remains in the folder: the temporary file was renamed over it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"doc.plovo"});
}

TEST_F(LovotagTool, RichTitlesAndNotesSurviveARewrite)
{
    // A rich-text document whose only item has an attributed title (several runs, a non-ASCII
    // character) and an attributed note. The test checks that rewriting the file for new keywords
    // reloads both values equal to what was stored.
    QNDataManager manager;
    manager.setIsDocumentRichText(true);
    const QNNodeRef item = manager.tree()->addItem();
    const platform::AttributedString title = platform::AttributedString::fromRuns(
        QString::fromUtf8("Bold and plain ✓"), {{4, {{"NSUnderline", 1}}}, {12, {}}});
    const platform::AttributedString note(QString("a note"), {{"NSStrikethrough", 1}});
    item->setDataForKey(QVariant::fromValue(title), "title");
    item->setDataForKey(QVariant::fromValue(note), "note");
    manager.setObjectValueForKey(properties({"old"}), "documentProperties");
    QFile file(path("rich.rlovo"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(manager.dataRepresentation());
    file.close();

    // Stops here on failure, since the reload below would otherwise only compare the untouched
    // original.
    ASSERT_EQ(run({"-w", path("rich.rlovo"), "new"}).status, 0);

    QNDataManager reloaded;
    ASSERT_TRUE(reloaded.loadDataRepresentationOfType(bytes(path("rich.rlovo")), QString()));
    // The item added above is the tree's only item, so it must come back as the first one.
    const QNNodeRef first = reloaded.firstItem();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->dataForKey("title").value<platform::AttributedString>(), title);
    EXPECT_EQ(first->dataForKey("note").value<platform::AttributedString>(), note);
    EXPECT_EQ(run({"-r", path("rich.rlovo")}).out, "new\n");
}

TEST_F(LovotagTool, TildePathIsTakenFromTheHomeFolder)
{
    // Only the child's HOME changes, pointing at a folder inside the temporary directory. So
    // "~/doc.plovo" resolves to the document written there, and the real home folder is never
    // touched.
    const QString home = dir.filePath("home");
    QDir().mkpath(home);
    writeDocument("home/doc.plovo", properties({"x", "y"}));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    process.setProcessEnvironment(env);
    process.start(LOVOTAG_PATH, {"-r", "~/doc.plovo"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), "x,y\n");
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace

// A file far larger than any document is refused without being read whole: by the reader's
// checks of the file's end when memory is plenty, by its memory bound when memory is short.
TEST_F(LovotagTool, AHugeFileIsRefusedWithoutBeingReadWhole)
{
    // Row one makes a 6 GiB file while 1 TiB (2^40 bytes) is reported free. Row two makes a 400
    // MiB file with 1 GiB free, which is already larger than the 256 MiB the child may grow by.
    constexpr qint64 MiB = qint64(1) << 20;
    constexpr qint64 GrowthLimit = 256 * MiB;
    const struct {
        const char *what;
        qint64 size;
        qint64 freeMemory;
    } rows[] = {
        {"6 GiB, memory to spare", 6144 * MiB, qint64(1) << 40},
        {"400 MiB, 1 GiB free", 400 * MiB, 1024 * MiB},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A small document, then zeros that take no room on disk.
        const QString file = writeDocument("huge.plovo", properties({"a"}));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // resize extends the file with zeros without the test writing them, so even the 6 GiB
            // row is set up quickly.
            ASSERT_TRUE(f.resize(row.size));
        }
        platform::FileReadSeam seam;
        seam.freeMemory = row.freeMemory;
        // The seam is installed only around the measured run and cleared right after, so only the
        // lambda's read sees the reported free memory.
        platform::setFileReadSeam(&seam);
        const lovotest::MeasuredRun run = lovotest::runMeasuredInChild(GrowthLimit, [&] {
            QByteArray out;
            return QString::number(QNKWListKeywordsAtPath(file, out)) + QLatin1Char(' ') + QString::fromUtf8(out);
        });
        platform::setFileReadSeam(nullptr);
        EXPECT_TRUE(run.finished) << run.describe();
        // The listing answers -1 and leaves out empty, so the joined answer is "-1 " with its
        // trailing space.
        EXPECT_EQ(run.answer, QStringLiteral("-1 ")) << "a failure, nothing listed";
        EXPECT_LT(run.grownBytes, GrowthLimit) << run.describe();
        // The file is removed before the next row writes the same name.
        QFile::remove(file);
    }
}

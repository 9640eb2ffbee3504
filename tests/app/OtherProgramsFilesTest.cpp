// Files other programs wrote, opened through the document's reading as File ▸ Open
// does, compared title by title with what their writers meant.

#include "app/WLCharacterEncodingMenuAssistant.h"
#include "app/WLDocument.h"

#include "model/QNNode.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/RTFReader.h"
#include "platform/text/TextEncodings.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <iostream>

#include <gtest/gtest.h>

namespace {

using platform::Error;
using platform::StringEncoding;

// Encoding values under readable names for the cases and for the collection table below.
constexpr StringEncoding WindowsLatin1 = platform::WindowsCP1252StringEncoding;
constexpr StringEncoding WindowsCyrillic = 0x80000502;
constexpr StringEncoding ISOCyrillic = 0x80000205;
constexpr StringEncoding KOI8R = 0x80000A02;

// Proposals are compared by this localized name, so a failure prints a name instead of a number,
// and two values with the same name pass as equal.
QString nameOf(StringEncoding encoding)
{
    return platform::TextEncodings::localizedNameOfStringEncoding(encoding);
}

// The open command's import: automatic detection, and the preview answering with
// the proposal or with the user's own choice.
struct ProposalAccepted : WLTextImportContext {
    // When set, the preview answers with this encoding instead of the proposal, as a user picking
    // another encoding would.
    std::optional<StringEncoding> choice; // nothing: the proposal
    // Every encoding offered to the preview, in call order; tests clear it before an open and
    // expect one entry per open.
    std::vector<StringEncoding> proposals;
    QList<StringEncoding> recent; // newest first, as the encoding pop-ups keep it
    // These overrides make the reading behave as the open command does with automatic detection.
    bool isInOpenDocument() const override { return true; }
    QList<StringEncoding> recentlyUsedEncodings() const override { return recent; }
    bool isAuto() const override { return true; }
    // Records the proposal and returns the encoding the file is then read in: the set choice,
    // otherwise the proposal itself.
    std::optional<StringEncoding> previewFileURL(const QUrl &, StringEncoding encoding) override
    {
        proposals.push_back(encoding);
        return choice ? *choice : encoding;
    }
};

// Every title in outline order, two spaces of indentation per level.
void collectTitles(const QNNodeRef &parent, int depth, QStringList *titles)
{
    // Recursion adds one level per call, so a child of a top-level item gets two spaces, e.g. "
    // Crème brûlée", and a grandchild four.
    for (const QNNodeRef &child : parent->children()) {
        *titles << QString(depth * 2, QLatin1Char(' '))
                       + QNNode::textOfValue(child->data().value(QStringLiteral("title")));
        collectTitles(child, depth + 1, titles);
    }
}

// Installs its import context as the document's text-import context for the test's length and
// removes it in TearDown, so no other test reads with this test's answers.
class OtherProgramsFilesTest : public ::testing::Test {
protected:
    void SetUp() override { WLDocument::setTextImportContext(&import); }
    void TearDown() override { WLDocument::setTextImportContext(nullptr); }

    QString path(const QString &name) const { return dir.filePath(name); }
    // QIODevice::WriteOnly truncates, so a case reusing a file name replaces the previous case's
    // bytes.
    void put(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The titles of the document the file opens as, or the reason it did not.
    QStringList open(const QString &file, const QString &type)
    {
        // A fresh local document each call, so every open reads the file again under the import
        // context's current answers.
        WLDocument document;
        Error error;
        // A refusal becomes a single "<refused: code reason>" entry, so it compares and prints
        // like a list of titles.
        if (!document.initWithContentsOfURL(QUrl::fromLocalFile(file), type, &error))
            return {QStringLiteral("<refused: %1 %2>")
                        .arg(error.code)
                        .arg(error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString())};
        QStringList titles;
        collectTitles(document.dataSource()->rootItem(), 0, &titles);
        return titles;
    }

    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
    // Passed by address in SetUp; as a member it outlives every open in the test.
    ProposalAccepted import;
};

std::string show(const QStringList &titles)
{
    // Joining with '|' makes a whole list compare as one string and print whole on a mismatch,
    // e.g. {"Top", "Deep inside"} becomes "Top|Deep inside".
    return titles.join(QLatin1Char('|')).toStdString();
}

} // namespace

TEST_F(OtherProgramsFilesTest, RichTextKeepsItsWordsApartAndItsSymbols)
{
    const struct {
        const char *file;
        QStringList titles;
    } cases[] = {
        {"handmade-word-table.rtf",
         {"Price bands", "25000 26999 2000 625", "27000 2100 650", "After the table"}},
        {"handmade-word-lists.rtf",
         {"Contents", "Introduction 1", "Getting started 12", "Steps", "1. Open the file", "2. Save it again",
          "\u2022 A bullet point"}},
        {"handmade-symbol-font.rtf",
         {"The angles \u03B1, \u03B2 and \u03C7", "\u2022 Pi is \u03C0", "Area \u2248 \u03C0r\u00B2"}},
    };
    // Table cells come out as one title with their words separated by spaces, list numbers and
    // bullets stay in their titles, and symbol-font characters must arrive as the Unicode
    // characters in the expectations.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(show(open(lovotest::fixturePath(QStringLiteral("rtf/") + QString::fromLatin1(c.file)),
                            WLDocument::RTFType)),
                  show(c.titles));
    }
}

TEST_F(OtherProgramsFilesTest, DeeplyNestedRichTextOpens)
{
    // 3,000 levels, as converted mail has them, each changing the language as such files do.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}Top\\par ";
    // Each level opens a group with a language change; counting the outer group, "Deep inside"
    // sits at depth 3001, and the 3000 closing braces on the next line return to depth 1 before
    // Bottom.
    for (int level = 0; level < 3000; ++level)
        rtf += "{\\lang1033 ";
    rtf += "Deep inside" + QByteArray(3000, '}') + "\\par Bottom}";
    put(QStringLiteral("deep.rtf"), rtf);
    EXPECT_EQ(show(open(path(QStringLiteral("deep.rtf")), WLDocument::RTFType)), "Top|Deep inside|Bottom");

    // Beyond what any writer produces, the same refusal as ever.
    put(QStringLiteral("deeper.rtf"), "{\\rtf1 " + QByteArray(platform::RTFReader::MaximumNesting, '{') + "x}");
    const QStringList refused = open(path(QStringLiteral("deeper.rtf")), WLDocument::RTFType);
    // open() returns exactly one entry for a refusal, so the size check and the prefix together
    // tell it from a one-title document.
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("<refused"))) << show(refused);
}

TEST_F(OtherProgramsFilesTest, TextOpensInTheEncodingItIsWrittenIn)
{
    const QString anthropology = QStringLiteral("Антропология");
    QString longRussian;
    // Twelve copies of the line give the detector enough Cyrillic text; the shorter cases rest on
    // a declaration or on Latin reading.
    for (int i = 0; i < 12; ++i)
        longRussian += QStringLiteral("Новости антропологии и этнологии: статьи, книги и рецензии за неделю.\n");
    const struct {
        const char *what;
        QString text;
        StringEncoding writtenIn;
        QStringList titles;
    } cases[] = {
        {"a short Latin 1 word", QStringLiteral("été\n"), platform::ISOLatin1StringEncoding, {"été"}},
        {"a German address", QStringLiteral("Straße 12\n"), platform::ISOLatin1StringEncoding, {"Straße 12"}},
        {"Windows Latin 1 with a dash", QStringLiteral("Naïve résumé – ok\n"), WindowsLatin1, {"Naïve résumé – ok"}},
        {"one accent", QStringLiteral("Cafés\n\tCrème brûlée\n"), platform::ISOLatin1StringEncoding,
         {"Cafés", "  Crème brûlée"}},
        {"an XML declaration",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<title>%1</title>\n").arg(anthropology),
         WindowsCyrillic, {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "<title>Антропология</title>"}},
        {"an XML declaration in single quotes",
         QStringLiteral("<?xml version='1.0' encoding='ISO-8859-5'?>\n<t>%1</t>\n").arg(anthropology), ISOCyrillic,
         {"<?xml version='1.0' encoding='ISO-8859-5'?>", "<t>Антропология</t>"}},
        {"an HTML meta charset",
         QStringLiteral("<html><head><meta charset=\"windows-1251\"></head>\n<body>%1</body></html>\n").arg(anthropology),
         WindowsCyrillic, {"<html><head><meta charset=\"windows-1251\"></head>", "<body>Антропология</body></html>"}},
        {"an HTML meta content type over two lines",
         QStringLiteral("<html><head><meta http-equiv=\"Content-Type\"\ncontent=\"text/html; charset=koi8-r\">"
                        "</head>\n<p>%1</p>\n")
             .arg(anthropology),
         KOI8R,
         {"<html><head><meta http-equiv=\"Content-Type\"", "content=\"text/html; charset=koi8-r\"></head>",
          "<p>Антропология</p>"}},
        {"Cyrillic long enough for detection", longRussian, WindowsCyrillic,
         QString(longRussian).trimmed().split(QLatin1Char('\n'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // encode yields nothing when the text cannot be written in that encoding, which would make
        // the case meaningless.
        const auto bytes = platform::TextEncodings::encode(c.text, c.writtenIn);
        ASSERT_TRUE(bytes);
        put(QStringLiteral("file.txt"), *bytes);
        import.proposals.clear();
        import.choice.reset();
        // Proposals and choice were just reset, so this open records only its own proposal and
        // reads in it.
        EXPECT_EQ(show(open(path(QStringLiteral("file.txt")), WLDocument::PlainTextType)), show(c.titles));
        // Latin 1 text is proposed as Windows Latin 1, which reads it the same.
        const StringEncoding proposed =
            c.writtenIn == platform::ISOLatin1StringEncoding ? WindowsLatin1 : c.writtenIn;
        // The preview must be asked exactly once for each open.
        EXPECT_EQ(import.proposals.size(), 1u);
        if (!import.proposals.empty()) {
            EXPECT_EQ(nameOf(import.proposals[0]).toStdString(), nameOf(proposed).toStdString());
        }
    }
}

// Proposals are not cleared between the two opens here, so the second open's proposal is the
// second entry.
TEST_F(OtherProgramsFilesTest, AShortCyrillicTextReadsRightOnceCyrillicIsChosen)
{
    // Too short for the detector: proposed as Windows Latin 1, which reads it as Latin letters.
    put(QStringLiteral("short.txt"), platform::TextEncodings::encode(QStringLiteral("Мир\n\tЁлка"), WindowsCyrillic).value());
    // No choice set: the file is read in the proposal, so the titles come out as Latin letters.
    EXPECT_EQ(show(open(path(QStringLiteral("short.txt")), WLDocument::PlainTextType)), "Ìèð|  ¨ëêà");
    import.choice = WindowsCyrillic;
    // With the choice set, the preview's answer overrides the proposal and the same bytes read as
    // the Cyrillic the file was written from.
    EXPECT_EQ(show(open(path(QStringLiteral("short.txt")), WLDocument::PlainTextType)), "Мир|  Ёлка");
    ASSERT_EQ(import.proposals.size(), 2u);
    // The proposal is unchanged by the earlier choice: detection still offers Windows Latin 1.
    EXPECT_EQ(import.proposals[1], WindowsLatin1);
}

TEST_F(OtherProgramsFilesTest, AnEncodingChosenBeforeIsProposedForTextDetectionIsUnsureOf)
{
    // Five short lines: too little for the detector to be sure of Cyrillic.
    const QString list = QStringLiteral("Молоко, хлеб, сыр\nПочта и банк\nАптека: йод\nОтпуск в Сочи (июль)\nЮля, Щукин, Эдуард\n");
    const QByteArray cyrillic = platform::TextEncodings::encode(list, WindowsCyrillic).value();
    // Pins the input at 83 bytes, the size the cases depend on being too short for sure detection.
    ASSERT_EQ(cyrillic.size(), 83);
    const QByteArray western = "Caf\xE9s\n\tCr\xE8me br\xFBl\xE9e\nNa\xEFve r\xE9sum\xE9\n";
    QList<StringEncoding> firstLaunch;
    // The default list holds QVariants; converted to encoding numbers they stand for what a first
    // launch's pop-ups list.
    for (const QVariant &encoding : WLCharacterEncodingMenuAssistant::defaultRecentlyUsedList())
        firstLaunch << encoding.toULongLong();
    // Unsure Cyrillic is proposed as Windows Cyrillic wherever it appears in the recent list, even
    // third, but as Windows Latin 1 with only the first-launch list or nothing; a declaration or
    // valid UTF-8 outranks the list.
    const struct {
        const char *what;
        QByteArray bytes;
        QList<StringEncoding> recent;
        StringEncoding proposed;
    } cases[] = {
        {"Cyrillic chosen before", cyrillic, QList<StringEncoding>{WindowsCyrillic} + firstLaunch, WindowsCyrillic},
        {"Cyrillic chosen before, further down the list", cyrillic,
         QList<StringEncoding>{WindowsLatin1, platform::UTF8StringEncoding, WindowsCyrillic} + firstLaunch,
         WindowsCyrillic},
        {"only what a first launch lists", cyrillic, firstLaunch, WindowsLatin1},
        {"a Western text on a first launch", western, firstLaunch, WindowsLatin1},
        {"nothing listed", western, {}, WindowsLatin1},
        // Detection that is sure, and a declaration, still win.
        {"an XML declaration", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n" + platform::TextEncodings::encode(list, KOI8R).value(),
         QList<StringEncoding>{WindowsCyrillic}, KOI8R},
        {"valid UTF-8", list.toUtf8(), QList<StringEncoding>{WindowsCyrillic}, platform::UTF8StringEncoding},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        import.proposals.clear();
        import.recent = c.recent;
        put(QStringLiteral("list.txt"), c.bytes);
        const QStringList titles = open(path(QStringLiteral("list.txt")), WLDocument::PlainTextType);
        // Prints the titles read when the count is wrong, to show what the reading did.
        ASSERT_EQ(import.proposals.size(), 1u) << show(titles);
        EXPECT_EQ(nameOf(import.proposals[0]).toStdString(), nameOf(c.proposed).toStdString());
        // Titles are checked only when Windows Cyrillic is expected; the other cases read in Latin
        // and do not give back the list.
        if (c.proposed == WindowsCyrillic) {
            EXPECT_EQ(show(titles), show(list.trimmed().split(QLatin1Char('\n'))));
        }
    }
}

TEST_F(OtherProgramsFilesTest, ADeclarationIsTakenOnlyWhenTheBytesDecodeUnderIt)
{
    // In each case the declaration is set aside, and the proposal comes from the byte order mark
    // or from what the bytes decode under.
    const struct {
        const char *what;
        QByteArray bytes;
        StringEncoding proposed;
    } cases[] = {
        // The mark says more than the declaration.
        {"a byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<t>\xC3\xA9</t>\n",
         platform::UTF8StringEncoding},
        // A declaration read as ASCII cannot be in UTF-16.
        {"a UTF-16 declaration in 8-bit text", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<t>ok</t>\n",
         platform::UTF8StringEncoding},
        {"an encoding Lovo does not have", "<?xml version=\"1.0\" encoding=\"x-no-such\"?>\n<t>ok</t>\n",
         platform::UTF8StringEncoding},
        // ASCII declared, Latin text given: the declaration does not hold.
        {"bytes outside the declared encoding", "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n<t>caf\xE9</t>\n",
         WindowsLatin1},
        // Latin 1 declared with the printable characters only Windows Latin 1 has.
        {"Latin 1 declared with Windows characters", "<meta charset=\"iso-8859-1\">\n\x93quoted\x94\n", WindowsLatin1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        import.proposals.clear();
        put(QStringLiteral("d.txt"), c.bytes);
        const QStringList titles = open(path(QStringLiteral("d.txt")), WLDocument::PlainTextType);
        ASSERT_EQ(import.proposals.size(), 1u) << show(titles);
        EXPECT_EQ(nameOf(import.proposals[0]).toStdString(), nameOf(c.proposed).toStdString());
    }
}

// The text files of the shared collection, each in a folder named by the codec it is
// written in, opened as on a first launch: most must read as their writers meant.
TEST_F(OtherProgramsFilesTest, MostTextFilesOfTheSharedCollectionReadAsWritten)
{
    // The collection lives outside the repository; without it the test is skipped, not failed.
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    const QDir root(lovotest::sharedFixturePath(QStringLiteral("realworld/text")));
    if (!root.exists())
        GTEST_SKIP() << root.path().toStdString() << " is absent";
    constexpr StringEncoding core = 0x80000000;
    // Folder name to the encoding its files were written in; the next loop fails on any folder
    // missing here, so a new folder cannot go unchecked.
    const QHash<QString, StringEncoding> writtenIn{
        {"ascii", platform::ASCIIStringEncoding},      {"big5", core + 0x0A03},
        {"cp1250", core + 0x0501},                     {"cp1251", WindowsCyrillic},
        {"cp1252", WindowsLatin1},                     {"cp1255", core + 0x0505},
        {"cp932", core + 0x0421},                      {"euc_jp", core + 0x0920},
        {"euc_kr", core + 0x0940},                     {"gb2312", core + 0x0632},
        {"iso8859_2", core + 0x0202},                  {"iso8859_5", ISOCyrillic},
        {"iso8859_7", core + 0x0207},                  {"iso8859_9", core + 0x0209},
        {"koi8_r", KOI8R},                             {"latin_1", platform::ISOLatin1StringEncoding},
        {"shift_jis", core + 0x0A01},                  {"utf_16", platform::UnicodeStringEncoding},
        {"utf_16_be", core + 0x10000100},              {"utf_16_le", core + 0x14000100},
        {"utf_32", core + 0x0C000100},                 {"utf_8", platform::UTF8StringEncoding},
        {"utf_8_sig", platform::UTF8StringEncoding},
    };
    // Reads as on a first launch: the recent list holds only the default entries.
    for (const QVariant &encoding : WLCharacterEncodingMenuAssistant::defaultRecentlyUsedList())
        import.recent << encoding.toULongLong();
    int files = 0;
    QStringList misread;
    for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ASSERT_TRUE(writtenIn.contains(folder)) << folder.toStdString();
        const QDir dir(root.filePath(folder));
        for (const QString &name : dir.entryList(QDir::Files)) {
            ++files;
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // The meant text is the bytes decoded in the folder's encoding; a file that will not
            // decode under it fails, having nothing to compare with.
            const auto meant = platform::TextEncodings::decode(bytes, writtenIn.value(folder));
            ASSERT_TRUE(meant) << (folder + QLatin1Char('/') + name).toStdString();
            import.proposals.clear();
            WLDocument document;
            Error error;
            const bool read =
                document.initWithContentsOfURL(QUrl::fromLocalFile(dir.filePath(name)), WLDocument::PlainTextType, &error);
            // Success is judged by decoding the bytes in the proposed encoding, not by the
            // document's titles; with no proposal the result is nullopt, which differs from any
            // decoded text.
            const auto proposed = import.proposals.empty()
                                      ? std::nullopt
                                      : platform::TextEncodings::decode(bytes, import.proposals.front());
            // A refused file or a proposal that decodes differently is listed as "folder/name as
            // encoding-name", or "as nothing" when no proposal was made.
            if (!read || proposed != meant)
                misread << folder + QLatin1Char('/') + name + QStringLiteral(" as ")
                               + (import.proposals.empty() ? QStringLiteral("nothing") : nameOf(import.proposals.front()));
        }
    }
    // 76 pins the collection's size so an added or missing file is noticed; at most 5 misreads
    // pass.
    EXPECT_EQ(files, 76);
    EXPECT_LE(misread.size(), 5) << misread.join(QLatin1Char('\n')).toStdString();
    // Prints the tally on success too, so a run shows how many files read as written and which did
    // not.
    std::cout << "text read as written: " << files - misread.size() << " of " << files << "\n  misread: "
              << misread.join(QStringLiteral("\n  ")).toStdString() << std::endl;
}

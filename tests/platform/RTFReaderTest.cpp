/*
 * Tests RTFReader end to end. Inline RTF, shared fixture files and temporary files are read
 * through readDocument, read or readFile. The tests then check the decoded text, the character
 * runs and paragraphs with their formats, the info-group document attributes, the attributed
 * string built from them, and limits on nesting, tab stops, memory and font lookups. The helpers
 * in the first anonymous namespace map a substring of the text to the run or paragraph covering
 * it, and check that runs and paragraphs tile the text. File tests install a process-wide
 * FileReadSeam to fake free memory and must remove it after each readFile; cost tests compare
 * global counters taken before and after the work.
 */
#include "platform/core/RegularFile.h"
#include "platform/graphics/Color.h"
#include "platform/text/AttributedStringQt.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/text/Font.h"
#include "platform/text/FontConfig.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/RTFReader.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;

namespace {

// Comparisons go through std::string, which Qt produces as UTF-8, so a failing EXPECT_EQ prints
// both texts readably instead of as QString objects.
std::string utf8(const QString &s)
{
    return s.toStdString();
}

// Reads data as a document that must parse. A refusal is recorded as a non-fatal failure carrying
// the reader's message, and a default RTFDocument is returned so the calling test keeps running
// against empty text instead of dereferencing an empty optional.
RTFDocument parse(const QByteArray &data)
{
    QString error;
    const auto document = RTFReader::readDocument(data, &error);
    EXPECT_TRUE(document.has_value()) << utf8(error);
    return document.value_or(RTFDocument());
}

// The character format at the first occurrence of needle.
RTFCharacterFormat formatAt(const RTFDocument &document, const QString &needle)
{
    // Finds the needle's first index, then walks the runs, summing their lengths until it reaches
    // the run whose span holds that index. With runs of lengths 3 and 4, index 5 passes the first
    // (0 to 2) and lands in the second (3 to 6). A missing needle gives index -1, which the first
    // run's span already satisfies, so that run's format comes back after the failure is logged.
    // An index past every run yields a default format.
    const qsizetype index = document.text.indexOf(needle);
    EXPECT_GE(index, 0) << "no \"" << utf8(needle) << "\" in the text";
    qsizetype position = 0;
    for (const RTFRun &run : document.runs) {
        if (index < position + run.length)
            return run.format;
        position += run.length;
    }
    return {};
}

// Returns the format of the paragraph whose half-open span [location, location + length) holds the
// needle's first index. A missing needle (-1) falls in no paragraph, so it logs a second failure
// and returns a default format.
RTFParagraphFormat paragraphAt(const RTFDocument &document, const QString &needle)
{
    const qsizetype index = document.text.indexOf(needle);
    EXPECT_GE(index, 0) << "no \"" << utf8(needle) << "\" in the text";
    for (const RTFParagraph &paragraph : document.paragraphs) {
        if (index >= paragraph.location && index < paragraph.location + paragraph.length)
            return paragraph.format;
    }
    ADD_FAILURE() << "no paragraph holds \"" << utf8(needle) << "\"";
    return {};
}

// Runs and paragraphs cover the text exactly, without empty or unmerged runs.
void expectConsistent(const RTFDocument &document)
{
    // Checks run by run: a zero-length run, or two adjacent runs with equal formats, fails, and
    // the running sum must reach text.size(). Paragraphs are then checked from position 0, each
    // beginning at the previous one's end, so gaps and overlaps both fail. A document with no text
    // passes with no runs and no paragraphs.
    qsizetype position = 0;
    for (qsizetype i = 0; i < document.runs.size(); ++i) {
        EXPECT_GT(document.runs[i].length, 0);
        if (i > 0) {
            EXPECT_NE(document.runs[i - 1].format, document.runs[i].format);
        }
        position += document.runs[i].length;
    }
    EXPECT_EQ(position, document.text.size());
    position = 0;
    for (const RTFParagraph &paragraph : document.paragraphs) {
        EXPECT_EQ(paragraph.location, position);
        EXPECT_GT(paragraph.length, 0);
        position += paragraph.length;
    }
    EXPECT_EQ(position, document.text.size());
}

QString u(const char16_t *s)
{
    return QString::fromUtf16(s);
}

} // namespace

// Hand-written RTF and the text it reads as.
TEST(RTFReader, TextOfSmallDocuments)
{
    // One inline case. rtf is a QByteArray so a case can hold embedded zero bytes, as the bin row
    // does with its explicit length of 15; text is what the document must read as.
    struct Case {
        const char *name;
        QByteArray rtf;
        const char16_t *text;
    };
    const Case cases[] = {
        {"plain", R"({\rtf1 Hello world})", u"Hello world"},
        {"delimiter space is eaten", R"({\rtf1\b  bold})", u" bold"},
        {"escaped specials", R"({\rtf1 a\{b\}c\\d})", u"a{b}c\\d"},
        {"paragraphs and breaks", "{\\rtf1 one\\par two\\line three\\tab four\\\nfive}",
         u"one\ntwo\u2028three\tfour\nfive"},
        {"line ends in the source are not text", "{\\rtf1 a\r\nb\nc}", u"abc"},
        {"named characters", R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\~\_})",
         u"\u2014\u2013\u2022\u2018\u2019\u201C\u201D\u00A0\u2011"},
        {"hex bytes in the default code page", R"({\rtf1\ansi caf\'e9 \'80})", u"caf\u00E9 \u20AC"},
        {"ansicpg 1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"ansicpg 1250", R"({\rtf1\ansi\ansicpg1250 Miko\'b3aj})", u"Miko\u0142aj"},
        {"mac", R"({\rtf1\mac \'8e\'a5})", u"\u00E9\u2022"},
        {"pc", R"({\rtf1\pc \'82\'b3})", u"\u00E9\u2502"},
        {"pca", R"({\rtf1\pca \'82\'d5})", u"\u00E9\u0131"},
        {"unknown code page falls back to 1252", R"({\rtf1\ansi\ansicpg99999 \'e9})", u"\u00E9"},
        {"double-byte pair", R"({\rtf1\ansi\ansicpg932 \'82\'a0\'82\'a2})", u"\u3042\u3044"},
        {"double-byte with a literal trail byte", R"({\rtf1\ansi\ansicpg932 \'83A})", u"\u30A2"},
        {"font charset decides", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f1\'c0\f0\'c0})",
         u"\u0410\u00C0"},
        {"font cpg decides", R"({\rtf1\ansi{\fonttbl{\f0\cpg1253 Greek;}}\f0\'e1})", u"\u03B1"},
        {"u with one fallback byte", R"({\rtf1 \u8804?x})", u"\u2264x"},
        {"u with hex fallback", R"({\rtf1 \u233\'e9x})", u"\u00E9x"},
        {"uc2 skips two", R"({\rtf1\uc2 \u8804??x})", u"\u2264x"},
        {"uc2 skips a hex pair", R"({\rtf1\uc2\u25105\'ce\'d2x})", u"\u6211x"},
        {"uc0 skips nothing", R"({\rtf1\uc0\u8804 x})", u"\u2264x"},
        {"uc is scoped to its group", R"({\rtf1{\uc0\u8804 }\u8804?x})", u"\u2264\u2264x"},
        {"a brace ends the skipping", R"({\rtf1\uc3\u8804{x}y})", u"\u2264xy"},
        {"a control word counts as one", R"({\rtf1\u8804\tab x})", u"\u2264x"},
        {"negative u", R"({\rtf1 \u-3913?})", u"\uF0B7"},
        {"surrogate pair", R"({\rtf1 \u-10179?\u-9047?})", u"\U0001F4A9"},
        {"lone surrogate is replaced", R"({\rtf1 \u-10179?x})", u"\uFFFDx"},
        {"code point beyond the basic plane", R"({\rtf1 \u128169?})", u"\U0001F4A9"},
        {"u out of range", R"({\rtf1 \u9999999?})", u"\uFFFD"},
        {"unknown control words are ignored", R"({\rtf1 a\foo b\bar12 c\zz-3 d})", u"abcd"},
        {"unknown starred destination is skipped", R"({\rtf1 a{\*\foo hidden {nested}}b})", u"ab"},
        {"unknown destination without a star is read", R"({\rtf1 a{\foo shown}b})", u"ashownb"},
        {"known destinations are skipped",
         R"({\rtf1{\stylesheet{\s0 Normal;}}{\*\generator Gen;}{\pict\pngblip 89504e47}{\header H}a{\footnote F}b})",
         u"ab"},
        {"font and colour tables are not text",
         R"({\rtf1{\fonttbl{\f0\fswiss Helvetica;}}{\colortbl;\red255\green0\blue0;}x})", u"x"},
        {"hidden text", R"({\rtf1 a{\v hidden}b\v c\v0 d})", u"abd"},
        {"bin data is skipped", QByteArray("{\\rtf1 a\\bin4 \x00}{\\b", 15) + "}", u"a"},
        {"field result is text, instruction is not",
         R"({\rtf1 see {\field{\*\fldinst{HYPERLINK "http://x.org"}}{\fldrslt here}} now})", u"see here now"},
        {"table cells and rows", R"({\rtf1\trowd\cellx1000\cellx2000 a\cell b\cell\row c})", u"a\tb\nc"},
        // A cell boundary separates; it never indents a row.
        {"a row whose first cell is empty", R"({\rtf1\trowd\cellx1\cellx2\cellx3 a\cell b\cell c\cell\row
\trowd\cellx1\cellx2\cellx3\cell y\cell z\cell\row})", u"a\tb\tc\ny\tz\n"},
        {"empty cells between two give one tab", R"({\rtf1\trowd\cellx1\cellx2\cellx3 a\cell\cell c\cell\row})",
         u"a\tc\n"},
        {"a paragraph inside a cell", R"({\rtf1\intbl a\par b\cell c\cell\row})", u"a\nb\tc\n"},
        {"a tab inside a cell stays", R"({\rtf1\intbl\cell\tab x\cell\row})", u"\tx\n"},
        // Symbol-font text is the symbols the writer meant.
        {"Symbol font by charset", R"({\rtf1\ansi{\fonttbl{\f0 Times;}{\f1\fcharset2 Symbol;}}\f1 abc\'b7 \'a3p\f0 abc})",
         u"\u03B1\u03B2\u03C7\u2022 \u2264\u03C0abc"},
        {"Symbol font by name", R"({\rtf1\ansi{\fonttbl{\f0 Times;}{\f1 Symbol;}}\f1 W\'ae\f0 W})", u"\u03A9\u2192W"},
        {"Symbol font through Unicode escapes", R"({\rtf1{\fonttbl{\f3\fnil\fcharset2 Symbol;}}\f3\u-4031\'41\u61623\'b7})",
         u"\u0391\u2022"},
        {"a Symbol font named with another charset is text", R"({\rtf1{\fonttbl{\f1\fnil\fcharset0 Symbol;}}\f1 abc})",
         u"abc"},
        {"a symbol charset of another face is left as it is", R"({\rtf1{\fonttbl{\f1\fcharset2 Wingdings;}}\f1 J})",
         u"J"},
        {"text after the document is ignored", R"({\rtf1 in}out)", u"in"},
        {"missing closing brace", R"({\rtf1 {\b bold)", u"bold"},
        {"extra closing braces", R"({\rtf1 a}}}b)", u"a"},
        {"leading whitespace before the header", " \r\n{\\rtf1 x}", u"x"},
        {"long control word is unknown", "{\\rtf1 a\\" + QByteArray(100, 'x') + " b}", u"ab"},
        {"huge parameter", R"({\rtf1 a\fs99999999999999999999 b})", u"ab"},
        {"truncated control word", R"({\rtf1 a\)", u"a"},
        {"truncated hex", R"({\rtf1 a\'e)", u"a"},
    };
    // SCOPED_TRACE attaches the case name to every failure inside the loop, so a failure names its
    // row. Every row, the truncated ones included, is also held to the run and paragraph
    // invariants.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RTFDocument document = parse(c.rtf);
        EXPECT_EQ(utf8(document.text), utf8(u(c.text)));
        expectConsistent(document);
    }
}

TEST(RTFReader, RefusesWhatIsNotRTF)
{
    // Empty input, plain text, a misspelled header word, no opening brace, a space between the
    // brace and \rtf1, and markup before the header must all be refused. Together with the
    // accepted leading-whitespace row above, this shows that only whitespace may come before the
    // header and nothing may come inside it.
    const QByteArray cases[] = {"", "Hello", "{\\rtx1 a}", "\\rtf1 a}", "{ \\rtf1 a}", "<html>{\\rtf1}"};
    for (const QByteArray &data : cases) {
        QString error;
        EXPECT_FALSE(RTFReader::readDocument(data, &error).has_value()) << data.constData();
        EXPECT_FALSE(error.isEmpty());
        // The map starts with a stale entry, so the test shows that read clears the caller's
        // attributes even when it refuses the data.
        QVariantMap attributes{{QStringLiteral("stale"), 1}};
        EXPECT_FALSE(RTFReader::read(data, &attributes).has_value());
        EXPECT_TRUE(attributes.isEmpty());
    }
}

TEST(RTFReader, LimitsNesting)
{
    const int limit = RTFReader::MaximumNesting;
    // nested(d) wraps the text in the document group plus d - 1 inner groups. For example,
    // nested(3) is {\rtf1 {{deep}}} and reaches depth 3, so nested(limit) is the deepest accepted
    // and nested(limit + 1) the shallowest refused.
    auto nested = [](int depth) {
        return "{\\rtf1 " + QByteArray(depth - 1, '{') + "deep" + QByteArray(depth - 1, '}') + "}";
    };
    EXPECT_EQ(parse(nested(limit)).text, QStringLiteral("deep"));
    QString error;
    EXPECT_FALSE(RTFReader::readDocument(nested(limit + 1), &error).has_value());
    // The refusal message is matched word for word, with the limit filled in by arg.
    EXPECT_EQ(utf8(error), utf8(QStringLiteral("The RTF data nests groups more than %1 deep.").arg(limit)));
    // Unclosed groups count as well.
    EXPECT_FALSE(RTFReader::readDocument("{\\rtf1 " + QByteArray(limit + 1, '{'), &error).has_value());
}

TEST(RTFReader, DeepDocumentsOfRealWritersRead)
{
    // Thousands of levels, each changing the formatting, as converted mail writes them;
    // every level's text keeps its own formatting, and closing restores the outer one.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}";
    // With the document group, the innermost text sits 3001 groups deep; the last check keeps
    // MaximumNesting far above that.
    const int depth = 3000;
    // Odd levels open with \b and even ones with \b0, and "odd " is written at level 2999, which
    // is odd and so bold. Level 3000 is even, so "core" is not bold. Its closing brace returns to
    // level 2999, making "back" bold, and the remaining 2999 braces return to the document group,
    // where " after" has no bold.
    for (int level = 1; level <= depth; ++level)
        rtf += "{" + QByteArray(level % 2 ? "\\b " : "\\b0 ") + (level == depth - 1 ? "odd " : "");
    rtf += "core}back" + QByteArray(depth - 1, '}') + " after}";
    const RTFDocument document = parse(rtf);
    EXPECT_EQ(utf8(document.text), "odd coreback after");
    EXPECT_TRUE(formatAt(document, QStringLiteral("odd")).bold);
    EXPECT_FALSE(formatAt(document, QStringLiteral("core")).bold) << "level 3000 is even: \\b0";
    EXPECT_TRUE(formatAt(document, QStringLiteral("back")).bold);
    EXPECT_FALSE(formatAt(document, QStringLiteral("after")).bold);
    expectConsistent(document);
    EXPECT_GE(RTFReader::MaximumNesting, 100000);
}

TEST(RTFReader, AbsurdNumbersStayBounded)
{
    QByteArray tabs;
    // 5000 \tx stops, at 0, 20, ... 99980 twips, all go to the first paragraph. That is more than
    // the reader keeps, so the first paragraph must hold exactly MaximumTabStops.
    for (int i = 0; i < 5000; ++i)
        tabs += "\\tx" + QByteArray::number(i * 20);
    // 2000 paragraphs of "x", plus the trailing paragraph holding "end", give the 2001 asserted
    // below.
    const QByteArray paragraphs = QByteArray("x\\par ").repeated(2000);
    // The trailing controls carry out-of-range numbers: font sizes that are negative, zero and
    // huge; font indices that are negative or absent from any table; colour indices with no colour
    // table; indents near a hundred million twips; and the largest int as a raise. The checks
    // expect the default size, no colours, a raise of at most 1638 points, and indents held to
    // 1584 points either way.
    const RTFDocument document = parse("{\\rtf1\\pard" + tabs + " " + paragraphs
                                       + R"(\fs-4\fs0\fs2000000000 \f-7\f2147483647 \cf99999\cb-3\li99999999\ri-99999999 \up2147483647 end})");
    expectConsistent(document);
    ASSERT_EQ(document.paragraphs.size(), 2001);
    EXPECT_EQ(document.paragraphs.first().format.tabStops.size(), RTFReader::MaximumTabStops);
    const RTFCharacterFormat end = formatAt(document, QStringLiteral("end"));
    EXPECT_EQ(end.fontSize, RTFCharacterFormat::DefaultFontSize);
    EXPECT_FALSE(end.foreground.has_value());
    EXPECT_FALSE(end.background.has_value());
    EXPECT_LE(end.baselineOffset, 1638.0);
    const RTFParagraphFormat paragraph = paragraphAt(document, QStringLiteral("end"));
    EXPECT_EQ(paragraph.leftIndent, 1584.0);
    EXPECT_EQ(paragraph.rightIndent, -1584.0);
}

// Paragraphs that each add a tab stop to a long list would make the tab
// stops grow with the square of the file.
TEST(RTFReader, TabStopsOfAllParagraphsAreBounded)
{
    // The document-level \pard sets 200 stops, at 0 to 3980 twips, which every paragraph inherits.
    QByteArray rtf = "{\\rtf1\\pard";
    for (int i = 0; i < 200; ++i)
        rtf += "\\tx" + QByteArray::number(i * 20);
    // Each paragraph sits in its own group with one extra stop at 5000 + i twips. So the first
    // paragraph has 201 stops and no two paragraphs are equal, and the closing brace drops the
    // extra stop again. Without a cap, the 2000 paragraphs would hold 2000 × 201 = 402000 stops.
    for (int i = 0; i < 2000; ++i)
        rtf += "{\\tx" + QByteArray::number(5000 + i) + " x\\par}";
    rtf += "}";
    const RTFDocument document = parse(rtf);
    // The final brace adds no text after the last \par, so there is no 2001st paragraph.
    ASSERT_EQ(document.paragraphs.size(), 2000);
    EXPECT_EQ(document.paragraphs.first().format.tabStops.size(), 201);
    qsizetype total = 0;
    for (const RTFParagraph &paragraph : document.paragraphs)
        total += paragraph.format.tabStops.size();
    EXPECT_LE(total, RTFReader::MaximumDocumentTabStops);
    // Besides the document-wide total, the last paragraph is expected to have lost its stops
    // entirely rather than keep a share.
    EXPECT_TRUE(document.paragraphs.last().format.tabStops.isEmpty());
    // Equal neighbours do not count.
    const RTFDocument repeated = parse("{\\rtf1\\pard" + QByteArray("\\tx100").repeated(200) + " "
                                       + QByteArray("x\\par ").repeated(2000) + "}");
    EXPECT_EQ(repeated.paragraphs.last().format.tabStops.size(), 200);
}

// Every prefix of a real file reads without harm, and the text read from a
// prefix is a prefix of the whole text, give or take the bytes still undecoded.
TEST(RTFReader, TruncatedFilesReadAsFarAsTheyGo)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    const QByteArray data = lovotest::readSharedFixture(QStringLiteral("rtf/cocoa-ashton-RTFText.rtf"));
    const QString whole = parse(data).text;
    // Cuts start at 5 bytes and grow by 7 (5, 12, 19, ...), so prefixes end inside control words,
    // hex escapes and open groups alike. Each prefix must be accepted and keep the invariants.
    // Only its text length is compared with the whole text, not its content.
    for (qsizetype cut = 5; cut < data.size(); cut += 7) {
        // The error argument is left out here; every prefix must parse regardless.
        const auto document = RTFReader::readDocument(data.left(cut));
        ASSERT_TRUE(document.has_value()) << cut;
        expectConsistent(*document);
        EXPECT_LE(document->text.size(), whole.size());
    }
}

TEST(RTFReader, CharacterFormatting)
{
    const RTFDocument document = parse(
        R"({\rtf1\ansi{\fonttbl\f0\fswiss Helvetica;\f1\froman Times;}{\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
        R"(\f0\fs24 plain {\b bold} {\i italic} {\b\i both\b0 notbold} {\ul single} {\uldb double} {\ulth thick})"
        R"( {\uld dotted} {\uldash dashed} {\ulw words} {\ul under\ulnone none} {\ul\ul0 zero} {\strike struck})"
        R"( {\striked1 twice} {\f1\fs36 times} {\cf1 red} {\cb2 onblue} {\highlight1 marked} {\cf1\ulc2\ul coloured})"
        R"( {\strike\strikec1 redstrike} {\expndtw15 loose} {\expnd-2 tight} {\super sup} {\sub sub} {\super x\nosupersub nosup} {\up6 raised} {\dn4 lowered} {\b\i\f1\cf1 \plain reset}})");
    expectConsistent(document);
    // A needle and the predicate its run's format must satisfy. Most predicates test only the
    // property their row is about; plain and reset compare the whole format.
    struct Check {
        const char *needle;
        std::function<bool(const RTFCharacterFormat &)> holds;
    };
    const RTFColor red{255, 0, 0}, blue{0, 0, 255};
    // The expected whole format of unstyled text in \f0: everything default but the name. Since
    // \fs24 was set, the equality holds only if the default size is the same 12 points.
    RTFCharacterFormat helvetica;
    helvetica.fontName = QStringLiteral("Helvetica");
    const Check checks[] = {
        {"plain", [&](auto &f) { return f == helvetica; }},
        {"bold", [](auto &f) { return f.bold && !f.italic; }},
        {"italic", [](auto &f) { return f.italic && !f.bold; }},
        {"both", [](auto &f) { return f.bold && f.italic; }},
        {"notbold", [](auto &f) { return !f.bold && f.italic; }},
        {"single", [](auto &f) { return f.underline == RTFLine::Single; }},
        {"double", [](auto &f) { return f.underline == RTFLine::Double; }},
        {"thick", [](auto &f) { return f.underline == RTFLine::Thick; }},
        {"dotted", [](auto &f) { return f.underline == (RTFLine::Single | RTFLine::PatternDot); }},
        {"dashed", [](auto &f) { return f.underline == (RTFLine::Single | RTFLine::PatternDash); }},
        {"words", [](auto &f) { return f.underline == (RTFLine::Single | RTFLine::ByWord); }},
        {"under", [](auto &f) { return f.underline == RTFLine::Single; }},
        {"none", [](auto &f) { return f.underline == RTFLine::None; }},
        {"zero", [](auto &f) { return f.underline == RTFLine::None; }},
        {"struck", [](auto &f) { return f.strikethrough == RTFLine::Single; }},
        {"twice", [](auto &f) { return f.strikethrough == RTFLine::Double; }},
        {"times", [](auto &f) { return f.fontName == QStringLiteral("Times") && f.fontSize == 18; }},
        {"red", [&](auto &f) { return f.foreground == red && !f.background; }},
        {"onblue", [&](auto &f) { return f.background == blue && !f.foreground; }},
        {"marked", [&](auto &f) { return f.background == red; }},
        {"coloured", [&](auto &f) { return f.foreground == red && f.underlineColor == blue; }},
        {"redstrike", [&](auto &f) { return f.strikethrough == RTFLine::Single && f.strikethroughColor == red; }},
        {"loose", [](auto &f) { return f.kern == 0.75; }},
        {"tight", [](auto &f) { return f.kern == -0.5; }},
        {"sup", [](auto &f) { return f.superscript == 1; }},
        {"sub", [](auto &f) { return f.superscript == -1; }},
        {"nosup", [](auto &f) { return f.superscript == 0; }},
        {"raised", [](auto &f) { return f.baselineOffset == 3; }},
        {"lowered", [](auto &f) { return f.baselineOffset == -2; }},
        {"reset", [&](auto &f) { return f == helvetica; }},
    };
    // Each needle is looked up at its first occurrence, so every needle must not appear earlier in
    // the text. For example, "sup" precedes "nosup", and "red" precedes "coloured" and
    // "redstrike".
    for (const Check &check : checks)
        EXPECT_TRUE(check.holds(formatAt(document, QString::fromLatin1(check.needle)))) << check.needle;
}

TEST(RTFReader, ParagraphFormatting)
{
    // Paragraph measures are twips, divided by 20: \li720 gives 36 points, \ri360 18, \fi-360 -18,
    // \sb120 6 and \sa240 12.
    const RTFDocument document = parse(
        R"({\rtf1 first\par\pard\qc centred\par\pard\qr\li720\ri360\fi-360\sb120\sa240 right\par)"
        R"(\pard\qj\tx720\tqc\tx1440\tqr\tx2160\tqdec\tx2880 tabs\par)"
        R"(\pard\ql\qnatural natural\par)"
        R"(\pard start \qc decided at the end\par after})");
    expectConsistent(document);
    // Text before any \pard carries the default paragraph format.
    EXPECT_TRUE(paragraphAt(document, QStringLiteral("first")).isDefault());
    EXPECT_EQ(paragraphAt(document, QStringLiteral("centred")).alignment, RTFAlignment::Center);
    // The right-aligned paragraph's expected format, built field by field. Comparing whole formats
    // also shows that no tab stops or other fields leak in from other paragraphs.
    RTFParagraphFormat right;
    right.alignment = RTFAlignment::Right;
    right.leftIndent = 36;
    right.rightIndent = 18;
    right.firstLineIndent = -18;
    right.spaceBefore = 6;
    right.spaceAfter = 12;
    EXPECT_EQ(paragraphAt(document, QStringLiteral("right")), right);
    const RTFParagraphFormat tabs = paragraphAt(document, QStringLiteral("tabs"));
    EXPECT_EQ(tabs.alignment, RTFAlignment::Justified);
    // Each \tq control sets the kind of the \tx that follows it, so 720, 1440, 2160 and 2880 twips
    // become a left, centre, right and decimal stop at 36, 72, 108 and 144 points; the leading
    // \tx720 has no \tq and stays left.
    const QList<RTFTabStop> expectedTabs{
        {36, RTFTabStop::Left}, {72, RTFTabStop::Center}, {108, RTFTabStop::Right}, {144, RTFTabStop::Decimal}};
    EXPECT_EQ(tabs.tabStops, expectedTabs);
    // \ql followed by \qnatural in one paragraph: the later control decides.
    EXPECT_EQ(paragraphAt(document, QStringLiteral("natural")).alignment, RTFAlignment::Natural);
    // A paragraph takes the formatting in force at its end.
    EXPECT_EQ(paragraphAt(document, QStringLiteral("start")).alignment, RTFAlignment::Center);
    // The last paragraph, without \par, keeps the formatting it was written in.
    EXPECT_EQ(paragraphAt(document, QStringLiteral("after")).alignment, RTFAlignment::Center);
}

TEST(RTFReader, GroupsRestoreFormatting)
{
    // The group around \pard\qc closes after its \par, so the paragraph "abcdef\n" ends centred,
    // and all of it reads as centred, including "a" to "e" written before the group. The brace
    // then restores the default for "g". Characters nest the same way: "c" gains italic inside the
    // bold group, and "d" keeps bold but loses italic.
    const RTFDocument document = parse(R"({\rtf1 a{\b b{\i c}d}e{\pard\qc f\par}g})");
    EXPECT_EQ(document.text, QStringLiteral("abcdef\ng"));
    EXPECT_FALSE(formatAt(document, QStringLiteral("a")).bold);
    EXPECT_TRUE(formatAt(document, QStringLiteral("b")).bold);
    EXPECT_TRUE(formatAt(document, QStringLiteral("c")).italic);
    EXPECT_FALSE(formatAt(document, QStringLiteral("d")).italic);
    EXPECT_TRUE(formatAt(document, QStringLiteral("d")).bold);
    EXPECT_FALSE(formatAt(document, QStringLiteral("e")).bold);
    EXPECT_EQ(paragraphAt(document, QStringLiteral("f")).alignment, RTFAlignment::Center);
    EXPECT_TRUE(paragraphAt(document, QStringLiteral("g")).isDefault());
}

TEST(RTFReader, FieldLinks)
{
    const RTFDocument document = parse(
        R"({\rtf1 a {\field{\*\fldinst{HYPERLINK "http://example.org/?q=1"}}{\fldrslt{\b linked}}} b )"
        R"({\field{\*\fldinst HYPERLINK \\l "anchor"}{\fldrslt local}} {\field{\*\fldinst PAGE}{\fldrslt 7}} c})");
    EXPECT_EQ(document.text, QStringLiteral("a linked b local 7 c"));
    EXPECT_EQ(formatAt(document, QStringLiteral("linked")).link, QStringLiteral("http://example.org/?q=1"));
    EXPECT_TRUE(formatAt(document, QStringLiteral("linked")).bold);
    EXPECT_EQ(formatAt(document, QStringLiteral("local")).link, QStringLiteral("#anchor"));
    // A PAGE field contributes its result text but no link.
    EXPECT_TRUE(formatAt(document, QStringLiteral("7")).link.isEmpty());
    // A link ends with its field, so the text between two linked fields carries none.
    EXPECT_TRUE(formatAt(document, QStringLiteral(" b ")).link.isEmpty());
}

TEST(RTFReader, InfoGroup)
{
    const RTFDocument document = parse(
        R"({\rtf1\ansi\ansicpg1250{\fonttbl{\f0 Arial;}}{\info{\title The \'b3 title}{\author Ann \u8364?}{\company Firm}{\*\copyright 2026 Ann})"
        R"({\subject Things}{\keywords one, two ;three,,}{\doccomm A\par comment}{\operator Bob}{\comment ignored})"
        R"({\creatim\yr2026\mo1\dy2}{\*\unknownfield x}{\title}}body})");
    EXPECT_EQ(document.text, QStringLiteral("body"));
    const QVariantMap expected{
        {TitleDocumentAttribute, u(u"The \u0142 title")},
        {AuthorDocumentAttribute, u(u"Ann \u20AC")},
        {CompanyDocumentAttribute, QStringLiteral("Firm")},
        {CopyrightDocumentAttribute, QStringLiteral("2026 Ann")},
        {SubjectDocumentAttribute, QStringLiteral("Things")},
        {KeywordsDocumentAttribute, QVariantList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {CommentDocumentAttribute, QStringLiteral("A\ncomment")},
    };
    EXPECT_EQ(document.documentAttributes, expected);
    // A document without an info group yields an empty map, not one with empty values.
    EXPECT_TRUE(parse(R"({\rtf1 no info})").documentAttributes.isEmpty());
    // A title group with no text leaves no title entry, so value() returns an invalid QVariant.
    EXPECT_TRUE(parse(R"({\rtf1{\info{\title}{\author }}x})").documentAttributes.value(TitleDocumentAttribute).isNull());
    // A field in both a code-page and a Unicode form is read in the Unicode one.
    const RTFDocument pair = parse(
        R"({\rtf1{\info{\upr{\title ??}{\*\ud{\title \u27721?\u23383?}}}{\author A}}{\upr{ansi}{\*\ud{\u937?}}} end})");
    EXPECT_EQ(pair.documentAttributes,
              (QVariantMap{{TitleDocumentAttribute, u(u"\u6C49\u5B57")}, {AuthorDocumentAttribute, QStringLiteral("A")}}));
    EXPECT_EQ(pair.text, u(u"\u03A9 end"));
    EXPECT_EQ(parse(R"({\rtf1 a{\*\ud b}c})").text, QStringLiteral("ac"));
    // Info fields outside the info group are not document attributes.
    EXPECT_TRUE(parse(R"({\rtf1{\title T}x})").documentAttributes.isEmpty());
}

// The fixtures, written by real programs: what their text holds, what it must
// not hold, and their document attributes.
TEST(RTFReader, Fixtures)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    struct Case {
        const char *file;
        std::vector<const char16_t *> contains;
        std::vector<const char16_t *> absent;
        QVariantMap attributes;
    };
    const Case cases[] = {
        {"textedit-10.3.3-test-document.rtf",
         {u"Saved on 10.3.3. \nSome bold text. Some italic text.\n",
          u"\u00F6\u00FC\u00E4\u00E7\u00E6\u00E9\u00EA\u0192\u00A9\u2020\u00A2\u221E\u00A7\u00B6\u2022",
          u"\u0410\u0411\u0412\u0413\u0414\u0415\u0430", u"\u2160\u2161\u2162", u"\u21D0\u21D1\u21D2\u21D3",
          u"Left\tTabs\tEvery\tInch.\n"},
         {u"cocoa", u"Helvetica"},
         {}},
        {"cocoa-ashton-RTFText.rtf",
         {u"\u3053\u306E\u30D5\u30A1\u30A4\u30EB\u3092\u958B\u3044\u305F", u"\u304B\u309A", u"Link to Apple"},
         {u"HYPERLINK", u"csgenericrgb"},
         {}},
        {"cocoa-striprtf-issue_28.rtf",
         {u"\u5370\u5237\u60C5\u51B5\u53CD\u6620\uFF1A\n201-003-00155 (Multiple)"},
         {},
         {{AuthorDocumentAttribute, QStringLiteral("Yi Lu")}}},
        {"cocoa-striprtf-issue_55_1.rtf", {u"\u00FC  \u0E40 \u00FC"}, {}, {}},
        {"cocoa-striprtf-mac_textedit_hyperlink.rtf", {u"First one is: striprtf.dev (plain)"}, {u"HYPERLINK"}, {}},
        {"cocoa-rtfjs-superscript-subscript.rtf", {u"Normalsupersub and normal once again."}, {}, {}},
        {"word2003-rtfjs-sample.rtf",
         {u"Hi! I\u2019m a test file.", u"And a bit of  text.", u"Cell 1\tCell 2\n"},
         {u"hidden", u"Times New Roman", u"Normal"},
         {{TitleDocumentAttribute, QStringLiteral("This is a test RTF")}, {AuthorDocumentAttribute, QStringLiteral("Nate")}}},
        {"word-striprtf-cp936-issue_11.rtf",
         {u"\u6D4B\u8BD5"},
         {u"?"},
         {{AuthorDocumentAttribute, u(u"\u5434\u708E\u81FB|ciker wu")}, {CompanyDocumentAttribute, QStringLiteral("99bill")}}},
        {"wordpad-rtfjs-pile-of-poo.rtf", {u"I\u00F1t\u00EBrn\u00E2ti\u00F4n\u00E0liz\u00E6ti\u00F8n\u2603\U0001F4A9"}, {u"?"}, {}},
        {"wordpad-rtfjs-colors.rtf",
         {u"\nNormal Line 1\nNormal Line 2\nColored Line\nHighlighted Line\nColored & Highlighted Line\n"},
         {u"Riched20"},
         {{TitleDocumentAttribute, QStringLiteral("This is a test RTF")}, {AuthorDocumentAttribute, QStringLiteral("Mirco")}}},
        {"wordpad-rtfjs-infer-double-width.rtf", {u"\u8981\u3084\u30D5\u304E\u3070"}, {u"\uFFFD"}, {}},
        {"richedit-striprtf-cp1251-bytes.rtf", {u"\u0423\u0425\u0412\u0410\u041B\u0410", u"27 \u0433\u0440\u0443\u0434\u043D\u044F 2018 \u0440\u043E\u043A\u0443"}, {}, {}},
        {"libreoffice-striprtf-unicode.rtf", {u"\u67D4\u9053"}, {u"?"}, {}},
        {"cocoa-striprtf-pages_table_sample.rtf", {u"Header A\tHeader B\tHeader C\nA1\tB1\tC1\n"}, {}, {}},
        {"txtextcontrol-striprtf-TX_RTF32.rtf", {u"<=\t\t\u2264\t8804", u"VIII\t\t\u2167"}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray data = lovotest::readSharedFixture(QStringLiteral("rtf/") + QString::fromLatin1(c.file));
        const RTFDocument document = parse(data);
        expectConsistent(document);
        for (const char16_t *needle : c.contains)
            EXPECT_TRUE(document.text.contains(u(needle))) << utf8(u(needle)) << "\n in \n" << utf8(document.text.left(2000));
        for (const char16_t *needle : c.absent)
            EXPECT_FALSE(document.text.contains(u(needle))) << utf8(u(needle));
        // The map is compared whole, so an empty expectation means the reader must produce no
        // attribute at all for that file.
        EXPECT_EQ(document.documentAttributes, c.attributes);
        // Everything reads as an attributed string with the same text.
        QVariantMap attributes;
        // read builds an attributed string from the same bytes and fills attributes itself.
        // Matching text and attributes tie its result to readDocument's.
        const auto string = RTFReader::read(data, &attributes);
        ASSERT_TRUE(string.has_value());
        EXPECT_EQ(string->string(), document.text);
        EXPECT_EQ(attributes, c.attributes);
    }
}

TEST(RTFReader, FixtureFormatting)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    const RTFDocument textEdit = parse(lovotest::readSharedFixture(QStringLiteral("rtf/textedit-10.3.3-test-document.rtf")));
    EXPECT_TRUE(formatAt(textEdit, QStringLiteral("Some bold text.")).bold);
    EXPECT_TRUE(formatAt(textEdit, QStringLiteral("Some italic text.")).italic);
    EXPECT_FALSE(formatAt(textEdit, QStringLiteral("Some italic text.")).bold);
    EXPECT_EQ(formatAt(textEdit, QStringLiteral("Superscript")).superscript, 1);
    EXPECT_EQ(formatAt(textEdit, QStringLiteral("Subscript")).superscript, -1);
    EXPECT_EQ(formatAt(textEdit, QStringLiteral("Double Underlined.")).underline, RTFLine::Double);
    EXPECT_EQ(formatAt(textEdit, QStringLiteral("Red underline.")).underlineColor, (RTFColor{255, 0, 0}));
    EXPECT_EQ(formatAt(textEdit, QStringLiteral("Double Strikethrough.")).strikethrough, RTFLine::Double);
    // The needle is one Cyrillic capital letter, which picks a run in a font named differently
    // from the body's.
    EXPECT_EQ(formatAt(textEdit, QStringLiteral("\u0410")).fontName, QStringLiteral("LucidaGrande"));
    const RTFParagraphFormat rightTabs = paragraphAt(textEdit, QStringLiteral("Right\tTabs"));
    // Six stops are expected, the first a right stop at 71 points.
    ASSERT_EQ(rightTabs.tabStops.size(), 6);
    EXPECT_EQ(rightTabs.tabStops[0], (RTFTabStop{71, RTFTabStop::Right}));
    EXPECT_EQ(rightTabs.alignment, RTFAlignment::Natural);

    // One row per paragraph with line-height settings: a multiple, and a minimum and maximum
    // height in points, where 0 means unset. The "10pt line" row fixes both bounds at 10.
    struct LineHeights {
        const char *needle;
        double multiple, minimum, maximum;
    };
    for (const LineHeights &expected : {LineHeights{"regular paragraph", 0, 0, 0}, LineHeights{"double line", 2, 0, 0},
                                        LineHeights{"10pt line", 0, 10, 10}, LineHeights{"at least 10pt", 0, 10, 20}}) {
        const RTFParagraphFormat format = paragraphAt(textEdit, QString::fromLatin1(expected.needle));
        EXPECT_EQ(format.lineHeightMultiple, expected.multiple) << expected.needle;
        EXPECT_EQ(format.minimumLineHeight, expected.minimum) << expected.needle;
        EXPECT_EQ(format.maximumLineHeight, expected.maximum) << expected.needle;
    }

    const RTFDocument cocoa = parse(lovotest::readSharedFixture(QStringLiteral("rtf/cocoa-ashton-RTFText.rtf")));
    EXPECT_EQ(formatAt(cocoa, QStringLiteral("Some bold")).fontSize, 16);
    EXPECT_EQ(formatAt(cocoa, QStringLiteral("Purple text.")).foreground, (RTFColor{251, 0, 255}));
    EXPECT_EQ(paragraphAt(cocoa, QStringLiteral("Centered.")).alignment, RTFAlignment::Center);
    EXPECT_EQ(paragraphAt(cocoa, QStringLiteral("Right Justified.")).alignment, RTFAlignment::Right);
    EXPECT_EQ(formatAt(cocoa, QStringLiteral("Link to Apple")).link, QStringLiteral("http://google.com/?a=%22b'"));
    EXPECT_EQ(formatAt(cocoa, QStringLiteral("Light")).fontName,
              QStringLiteral("AmericanTypewriter-Light"));

    // Per-font charsets: the same byte is Thai in the Thai font only.
    const RTFDocument thai = parse(lovotest::readSharedFixture(QStringLiteral("rtf/cocoa-striprtf-issue_55_1.rtf")));
    EXPECT_EQ(formatAt(thai, QStringLiteral("\u0E40")).fontName, QStringLiteral("Thonburi"));
    EXPECT_EQ(formatAt(thai, QStringLiteral("\u00FC")).fontSize, 96);

    const RTFDocument colours = parse(lovotest::readSharedFixture(QStringLiteral("rtf/wordpad-rtfjs-colors.rtf")));
    EXPECT_EQ(formatAt(colours, QStringLiteral("Colored Line")).foreground, (RTFColor{0, 255, 0}));
    // Text without a colour control has no foreground at all rather than an explicit colour.
    EXPECT_FALSE(formatAt(colours, QStringLiteral("Normal Line 1")).foreground.has_value());
    EXPECT_EQ(formatAt(colours, QStringLiteral("Highlighted Line")).background, (RTFColor{255, 0, 0}));
    EXPECT_EQ(formatAt(colours, QStringLiteral("Colored & Highlighted")).foreground, (RTFColor{255, 255, 255}));
    EXPECT_EQ(formatAt(colours, QStringLiteral("Colored & Highlighted")).background, (RTFColor{0, 0, 255}));
    // A fractional size survives: 8.5 points is 17 half-points.
    EXPECT_EQ(formatAt(colours, QStringLiteral("Normal Line 1")).fontSize, 8.5);

    const RTFDocument links = parse(lovotest::readSharedFixture(QStringLiteral("rtf/cocoa-striprtf-mac_textedit_hyperlink.rtf")));
    EXPECT_EQ(formatAt(links, QStringLiteral("github")).link, QStringLiteral("http://github.com/joshy/striprtf"));
}

TEST(RTFReader, AttributedStringAttributes)
{
    // The same reading, checked in attributed-string form. \b on a base face becomes the face with
    // the -Bold suffix, and \f1, whose name already ends in -Bold, stays that face under \b
    // instead of gaining a second suffix. Colour components divide by 255, so 0, 128 and 255
    // become 0, 128/255 and 1.
    const QByteArray rtf =
        R"({\rtf1\ansi{\fonttbl\f0\fswiss Helvetica;\f1\fnil Helvetica-Bold;}{\colortbl;\red255\green0\blue0;\red0\green128\blue255;})"
        R"(\f0\fs24 plain {\b bold} {\f1\b named} {\i\b both} {\cf1\cb2 colour} {\ul\ulc1 under} {\strike gone} {\super up})"
        R"( {\up4 raised} {\field{\*\fldinst HYPERLINK "http://a.b/"}{\fldrslt link}}\par\pard\qc\li40\ri60\fi-20\sb20\sa40\tqr\tx2000 centred})";
    QVariantMap documentAttributes;
    const auto string = RTFReader::read(rtf, &documentAttributes);
    ASSERT_TRUE(string.has_value());
    EXPECT_TRUE(documentAttributes.isEmpty());
    // Looks up the attributes at a needle's first index. A missing needle is logged and index 0
    // used instead, so attributesAtIndex never sees -1.
    auto at = [&](const char *needle) {
        const qsizetype index = string->string().indexOf(QString::fromLatin1(needle));
        EXPECT_GE(index, 0) << needle;
        return string->attributesAtIndex(std::max<qsizetype>(index, 0));
    };
    auto font = [&](const char *needle) { return at(needle).value(FontAttributeName).value<Font>(); };

    // Plain text carries the font alone: default values add no colour, underline or
    // paragraph-style attribute.
    EXPECT_EQ(at("plain"), (AttributedString::Attributes{{FontAttributeName, QVariant::fromValue(Font("Helvetica", 12))}}));
    EXPECT_EQ(font("bold"), Font("Helvetica-Bold", 12));
    EXPECT_EQ(font("named"), Font("Helvetica-Bold", 12));
    EXPECT_EQ(font("both"), Font("Helvetica-BoldItalic", 12));
    EXPECT_TRUE(font("both").isBold());
    EXPECT_TRUE(font("both").isItalic());
    EXPECT_EQ(at("colour").value(ForegroundColorAttributeName).value<Color>(),
              Color::colorWithCalibratedRed(1, 0, 0));
    EXPECT_EQ(at("colour").value(BackgroundColorAttributeName).value<Color>(),
              Color::colorWithCalibratedRed(0, 128 / 255.0, 1));
    EXPECT_EQ(at("under").value(UnderlineStyleAttributeName).toInt(), int(UnderlineStyleSingle));
    EXPECT_EQ(at("under").value(UnderlineColorAttributeName).value<Color>(), Color::colorWithCalibratedRed(1, 0, 0));
    // Strikethrough is expressed with the underline style values.
    EXPECT_EQ(at("gone").value(StrikethroughStyleAttributeName).toInt(), int(UnderlineStyleSingle));
    EXPECT_EQ(at("up").value(SuperscriptAttributeName).toInt(), 1);
    EXPECT_EQ(at("raised").value(BaselineOffsetAttributeName).toDouble(), 2.0);
    // The link attribute holds a QUrl built from the field's address, not a string.
    EXPECT_EQ(at("link").value(LinkAttributeName), QVariant::fromValue(QUrl(QStringLiteral("http://a.b/"))));
    EXPECT_FALSE(at("plain").contains(ParagraphStyleAttributeName));

    // \li40, \fi-20, \ri60, \sb20 and \sa40 are twips. They give a head indent of 2 points; a
    // first line at 40 - 20 = 20 twips, which is 1 point; a tail indent of -3; and spacing of 1
    // before and 2 after. \tqr\tx2000 becomes one right stop at 2000 / 20 = 100 points.
    const ParagraphStyle style = at("centred").value(ParagraphStyleAttributeName).value<ParagraphStyle>();
    EXPECT_EQ(style.alignment, TextAlignment::Center);
    EXPECT_EQ(style.headIndent, 2.0);
    EXPECT_EQ(style.firstLineHeadIndent, 1.0);
    EXPECT_EQ(style.tailIndent, -3.0);
    EXPECT_EQ(style.paragraphSpacingBefore, 1.0);
    EXPECT_EQ(style.paragraphSpacing, 2.0);
    ASSERT_EQ(style.tabStops.size(), 1);
    EXPECT_EQ(style.tabStops[0].alignment, TextAlignment::Right);
    EXPECT_EQ(style.tabStops[0].location, 100.0);

    // Faces found once serve later documents and other sizes alike.
    for (double size : {9.0, 12.0, 30.0}) {
        // Bold, and bold with italic, name the suffixed faces, and no traits names the base face,
        // at sizes both below and above the 12 points used while reading.
        SCOPED_TRACE(size);
        EXPECT_EQ(RTFReader::fontWithTraits("Helvetica", true, false, size), Font("Helvetica-Bold", size));
        EXPECT_EQ(RTFReader::fontWithTraits("Helvetica", true, true, size), Font("Helvetica-BoldItalic", size));
        EXPECT_EQ(RTFReader::fontWithTraits("Helvetica", false, false, size), Font("Helvetica", size));
    }
    // Reading the same bytes again, without an attributes map, must give an equal string.
    const auto again = RTFReader::read(rtf);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *string);

    // Text without any font information carries no font.
    const auto bare = RTFReader::read(R"({\rtf1 bare})");
    // Without a font table or \f, no font attribute is set, so the result equals a bare string.
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, AttributedString(QStringLiteral("bare")));
}

// A file is read only when its first bytes are RTF's, and only when memory allows.
TEST(RTFReader, AFileIsReadWhenItsOpeningIsRTFAndItFitsInMemory)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Each case holds the bytes for the file, the free memory the seam reports, and a substring
    // the error must contain; a null refusal means the file must read as "x".
    const struct {
        const char *name;
        QByteArray bytes;
        qint64 freeMemory; // -1: what the system has
        const char *refusal; // none: read
    } cases[] = {
        {"RTF", R"({\rtf1 x})", -1, nullptr},
        {"white space and zeros first", QByteArray(" \r\n\t") + '\0' + R"({\rtf1 x})", -1, nullptr},
        {"more white space first than an opening holds", QByteArray(5000, ' ') + R"({\rtf1 x})", -1,
         "does not begin with {\\rtf"},
        {"four megabytes of something else", QByteArray(4 << 20, 'a'), -1, "does not begin with {\\rtf"},
        {"more than free memory allows", "{\\rtf1 " + QByteArray(1 << 20, 'x') + "}", 2 << 20,
         "needs more memory than is free"},
    };
    // Traced: 5000 spaces are more leading whitespace than the opening allows. The 4 << 20 =
    // 4194304 bytes of 'a' fail the opening check. About 1 << 20 = 1048576 bytes of valid RTF
    // against 2 << 20 free are refused for memory.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(folder.filePath(QStringLiteral("file.rtf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        qint64 mostRead = 0;
        // The seam replaces the free-memory figure and reports each read step; afterStep keeps the
        // largest count reported.
        platform::FileReadSeam seam;
        seam.freeMemory = c.freeMemory;
        seam.afterStep = [&](qint64 read) { mostRead = std::max(mostRead, read); };
        // The seam is process-wide, so it is removed right after readFile, before any assertion
        // that could leave the test early with it still installed.
        platform::setFileReadSeam(&seam);
        QString error;
        const auto string = RTFReader::readFile(file.fileName(), nullptr, &error);
        platform::setFileReadSeam(nullptr);
        if (!c.refusal) {
            ASSERT_TRUE(string.has_value()) << error.toStdString();
            EXPECT_EQ(string->string(), QStringLiteral("x"));
            continue;
        }
        EXPECT_FALSE(string.has_value());
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.refusal))) << error.toStdString();
        // Each refusal is decided from the opening and the size alone, so no step reports more
        // than zero bytes read.
        EXPECT_EQ(mostRead, 0) << "nothing read past the opening";
    }
}

// Each formatting run costs far more than its bytes, in the reading and in the layout of its
// paragraph: a file of many runs is refused when they would not fit, one of as many bytes
// that makes few runs is read.
TEST(RTFReader, AFileOfManyFormattingRunsIsReadOnlyWhenTheyFit)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // "{\b x}y " is 8 bytes, so the first case is 1.6 million bytes making 400000 alternating runs
    // in one paragraph. "{x}y xy " is also 8 bytes, but after the leading \b every character is
    // bold, so the groups change no format. The escaped case keeps one format throughout. The
    // paragraph case makes 50000 paragraphs of a bold and a plain run each.
    constexpr int Repeats = 200000;
    const struct {
        const char *name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"bold and plain alternating in one paragraph", "{\\rtf1 " + QByteArray("{\\b x}y ").repeated(Repeats) + "}", false},
        {"as many bytes, groups that change no format", "{\\rtf1 \\b " + QByteArray("{x}y xy ").repeated(Repeats) + "}", true},
        {"escaped characters in the text", "{\\rtf1 " + QByteArray("caf\\'e9 \\u8364?s ").repeated(Repeats) + "}", true},
        {"many short paragraphs", "{\\rtf1 " + QByteArray("{\\b x}\\par ").repeated(Repeats / 4) + "}", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(folder.filePath(QStringLiteral("runs.rtf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        // Room for the bytes and their paragraphs many times over, not for a run per word.
        platform::FileReadSeam seam;
        // 64 << 20 is 67108864 bytes.
        seam.freeMemory = 64 << 20;
        platform::setFileReadSeam(&seam);
        QString error;
        const auto string = RTFReader::readFile(file.fileName(), nullptr, &error);
        platform::setFileReadSeam(nullptr);
        if (c.read) {
            EXPECT_TRUE(string.has_value()) << error.toStdString();
            continue;
        }
        // If the file is read anyway, the message reports how many runs it made.
        EXPECT_FALSE(string.has_value()) << "read " << (string ? string->runs().size() : 0) << " runs";
        EXPECT_TRUE(error.contains(QStringLiteral("needs more memory than is free"))) << error.toStdString();
    }
}

TEST(RTFReader, ReadsFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("signed.rtf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({\rtf1\ansi{\info{\author Mirco}}{\fonttbl\f0 Arial;}\f0 Signed\par})");
    file.close();
    QVariantMap attributes;
    // readFile fills the map with the info group's author, and the text ends with the newline of
    // the final \par.
    const auto string = RTFReader::readFile(file.fileName(), &attributes);
    ASSERT_TRUE(string.has_value());
    EXPECT_EQ(string->string(), QStringLiteral("Signed\n"));
    EXPECT_EQ(attributes.value(AuthorDocumentAttribute).toString(), QStringLiteral("Mirco"));
    QString error;
    // A missing file: readFile's optional converts to false, the error is set, and the map, still
    // holding the author from the first read, is emptied.
    EXPECT_FALSE(RTFReader::readFile(folder.filePath(QStringLiteral("missing.rtf")), &attributes, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(attributes.isEmpty());
}

namespace {

// Opened as a title is: read, its formats estimated, laid out in a narrow column, painted twice.
void openLayOutAndPaint(const QByteArray &rtf)
{
    const auto document = RTFReader::readDocument(rtf);
    ASSERT_TRUE(document.has_value());
    // The format estimate is taken on each document that is laid out, so its cost falls inside the
    // counters measured around this helper.
    EXPECT_GT(RTFReader::memoryForFormats(*document), 0.0);
    // The storage takes ownership of the layout manager, which owns one container 300 points wide
    // and as tall as allowed. layout stays a plain pointer into it, valid while storage lives, and
    // the attributed string is set only after the manager is attached.
    TextStorage storage;
    auto manager = std::make_unique<LayoutManager>();
    LayoutManager *layout = manager.get();
    layout->addTextContainer(std::make_unique<TextContainer>(QSizeF(300, TextContainer::LargestSize)));
    storage.addLayoutManager(std::move(manager));
    storage.setAttributedString(RTFReader::attributedString(*document));
    // A positive used height shows the text was laid out in the container.
    const QRectF used = layout->usedRectForTextContainer(layout->textContainers().first());
    EXPECT_GT(used.height(), 0);
    QImage image(300, 200, QImage::Format_ARGB32);
    // Each pass opens its own QPainter, which ends when it leaves scope, and draws the full
    // character range from the origin; both passes fall inside the counters of the tests below.
    for (int paint = 0; paint < 2; ++paint) {
        QPainter painter(&image);
        layout->drawGlyphsForGlyphRangeAtPoint(Range(0, storage.length()), QPointF(0, 0), painter);
    }
}

} // namespace

// One font of a long name used by many runs: the name costs its length for each face made of
// it, not at each run, in the reading, the estimate, the layout and each paint. Counted in
// characters hashed, at two sizes where the name and the runs both double.
TEST(RTFReader, ALongFontNameCostsItsLengthPerFaceNotPerRun)
{
    const struct {
        int nameLength;
        int repeats;
    } sizes[] = {{16384, 1000}, {32768, 2000}};
    quint64 work[2] = {};
    for (int i = 0; i < 2; ++i) {
        // The font name is "Long" plus the n's, 16388 or 32772 characters. Each "{\b x}y " adds a
        // bold and a plain run, so there are 2000 or 4000 runs in all.
        const QByteArray name = "Long" + QByteArray(sizes[i].nameLength, 'n');
        const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 " + name + ";}}\\f0 "
            + QByteArray("{\\b x}y ").repeated(sizes[i].repeats) + "}";
        // The counter is global, so each pass's work is the difference taken around it.
        const quint64 before = fontNameCharactersHashed();
        openLayOutAndPaint(rtf);
        work[i] = fontNameCharactersHashed() - before;
    }
    // A plain face and a bold one, each hashed once: never the name once per run.
    EXPECT_LE(work[0], quint64(8 * sizes[0].nameLength)) << "characters hashed for " << 2 * sizes[0].repeats << " runs";
    // Doubling both name and runs doubles linear work and quadruples work proportional to their
    // product. The factor 2.5 admits the first and not the second, and the max with 1 keeps a
    // first pass of zero from making the bound zero.
    EXPECT_LE(double(work[1]), 2.5 * double(std::max<quint64>(work[0], 1)))
        << "twice the name and twice the runs: " << work[0] << " then " << work[1] << " characters hashed";
}

// Paragraphs of equal format share one paragraph style and the attributes of each character
// format within it, however far apart, and the estimate counts each such pair once: styles
// that repeat cost as many pairs as there are styles, styles that never repeat one per
// paragraph, and tab stops of each style besides.
TEST(RTFReader, ParagraphsOfOneFormatShareTheirStyleAndTheEstimateCountsEachPair)
{
    // Paragraph i takes style i % styles. Its left indent is i % styles + 1 twips, which alone
    // tells styles apart, and its space after is i % styles % 7 twips. With tabs, each style adds
    // a stop at 100 + i % styles twips and one at 2000. For example, with 5 styles paragraph 7
    // gets \li3\sa2. Each paragraph holds a plain x and a bold y.
    auto paragraphs = [](int count, int styles, bool tabs) {
        QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 ";
        for (int i = 0; i < count; ++i) {
            const QByteArray n = QByteArray::number(i % styles + 1);
            rtf += "\\pard\\li" + n + "\\sa" + QByteArray::number(i % styles % 7);
            if (tabs)
                rtf += "\\tx" + QByteArray::number(100 + i % styles) + "\\tx2000";
            rtf += " x{\\b y}\\par ";
        }
        return rtf + "}";
    };
    const struct {
        const char *name;
        int paragraphs;
        int styles;
        bool tabs;
    } cases[] = {
        {"styles in turn", 400, 5, false},
        {"styles that never repeat", 400, 400, false},
        {"tab stops per paragraph, in turn", 400, 5, true},
        {"tab stops per paragraph, never repeating", 400, 400, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = RTFReader::readDocument(paragraphs(c.paragraphs, c.styles, c.tabs));
        ASSERT_TRUE(document.has_value());
        const AttributedString string = RTFReader::attributedString(*document);
        QList<AttributedString::Attributes> sets;
        QList<ParagraphStyle> styles;
        // Every run must carry a paragraph style. Attribute sets are counted by shared storage
        // through isSharedWith, not by equality, so an equal set built again for a later paragraph
        // would count twice; styles are counted by equality.
        for (const AttributedString::Run &run : string.runs()) {
            const QVariant style = run.attributes.value(ParagraphStyleAttributeName);
            ASSERT_TRUE(style.isValid());
            if (std::none_of(sets.cbegin(), sets.cend(), [&](const auto &set) { return set.isSharedWith(run.attributes); }))
                sets.append(run.attributes);
            if (!styles.contains(style.value<ParagraphStyle>()))
                styles.append(style.value<ParagraphStyle>());
        }
        // One distinct ParagraphStyle per style index, however many paragraphs use it.
        EXPECT_EQ(styles.size(), c.styles);
        // x and y of each style: two sets a style, made once.
        EXPECT_EQ(sets.size(), 2 * c.styles);
        // The estimate must charge at least one MemoryPerFormat for each of the 2 × styles shared
        // sets; with 400 styles the floor is 800. It must stay below that plus, per style, one
        // paragraph style and eight tab stops, plus four fonts with 64-character names.
        const double perPair = RTFReader::MemoryPerFormat;
        const double estimate = RTFReader::memoryForFormats(*document);
        EXPECT_GE(estimate, 2 * c.styles * perPair);
        EXPECT_LT(estimate, 2 * c.styles * perPair + c.styles * (RTFReader::MemoryPerParagraphStyle + 8 * RTFReader::MemoryPerTabStop)
                      + 4 * (RTFReader::MemoryPerFont + 64 * RTFReader::MemoryPerFontNameCharacter));
    }
}

// A font family not installed costs no fontconfig question of its own on any path that asks
// about it: whether it is installed or fixed pitch, its traits as the reader finds them, its
// bold face, the face that draws it in each style. Each row asks about families no test asked of.
TEST(RTFReader, FontsNotInstalledAskFontconfigNoQuestionEach)
{
    // The counter is static and rises on every ask, so every family name, warmups included, is new
    // across all rows, and no row can be answered from a name an earlier row cached.
    static int asked = 0;
    // Each row asks one path about a family, with that path's own expectation for a family not
    // installed: traits of 0, a bold face from fontWithTraits, or a non-empty drawing family to
    // fall back on.
    const struct {
        const char *name;
        std::function<void(const QString &family)> ask;
    } paths[] = {
        {"installed", [](const QString &f) { EXPECT_FALSE(fontconfig::familyInstalled(f)); }},
        {"fixed pitch", [](const QString &f) { EXPECT_FALSE(fontconfig::familyIsFixedPitch(f)); }},
        {"a font's traits", [](const QString &f) { EXPECT_EQ(Font(f, 12).traits(), 0u); }},
        {"a font installed", [](const QString &f) { EXPECT_FALSE(Font(f, 12).isInstalled()); }},
        {"the reader's bold face", [](const QString &f) { EXPECT_TRUE(RTFReader::fontWithTraits(f, true, false, 12).isBold()); }},
        {"drawn plain", [](const QString &f) { EXPECT_FALSE(fontconfig::drawingFamily(f, false, false).isEmpty()); }},
        {"drawn italic", [](const QString &f) { EXPECT_FALSE(fontconfig::drawingFamily(f, true, false).isEmpty()); }},
        {"drawn fixed pitch", [](const QString &f) { EXPECT_FALSE(fontconfig::drawingFamily(f, false, true).isEmpty()); }},
        {"a run's format for the layout",
         [](const QString &f) {
             EXPECT_FALSE(qt::charFormatForAttributes({{FontAttributeName, QVariant::fromValue(Font(f, 12))}}, 72)
                              .font()
                              .family()
                              .isEmpty());
         }},
        {"a document read and given to the layout",
         [](const QString &f) {
             // The family goes into the font table as Latin-1 bytes, and the first run of the read
             // string is converted as the layout converts it.
             const auto string = RTFReader::read("{\\rtf1\\ansi{\\fonttbl{\\f0 " + f.toLatin1() + ";}}\\f0 x}");
             ASSERT_TRUE(string.has_value());
             qt::charFormatForAttributes(string->runs().first().attributes, 72);
         }},
    };
    for (const auto &path : paths) {
        SCOPED_TRACE(path.name);
        // The first asks may list what is installed, once.
        path.ask(QStringLiteral("Absent Warmup %1").arg(++asked));
        // Only questions after the warmup count. Fifty new absent families may cost at most two
        // questions together, so the count does not grow with each family.
        const quint64 before = fontconfig::questionsAsked();
        constexpr int Families = 50;
        for (int i = 0; i < Families; ++i)
            path.ask(QStringLiteral("Absent Face %1").arg(++asked));
        EXPECT_LE(fontconfig::questionsAsked() - before, 2u) << "questions for " << Families << " families not installed";
    }
}

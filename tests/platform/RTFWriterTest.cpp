/*
 * Checks RTFWriter by writing attributed strings and document attributes to RTF, reading them back
 * with RTFReader and comparing the results with what went in. Small helpers build attribute values
 * and multi-run strings, check that the bytes are well-formed, and print runs readably when a
 * comparison fails. Separate tests cover writing a sub-range and rejecting bad ranges, the literal
 * shape of the font, colour and Unicode output, and how paragraph styles are taken from a
 * paragraph's first character. A final test sends every shared RTF fixture through a read, write
 * and read cycle.
 */
#include "platform/graphics/Color.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/core/Exception.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/RTFReader.h"
#include "platform/text/RTFWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace platform;

namespace {

using Attributes = AttributedString::Attributes;

// Lets test data hold characters outside Latin-1, including surrogate pairs such as U+1F4A9,
// written directly as UTF-16 literals.
QString u(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// Wraps a Font in a QVariant so it can be stored under FontAttributeName in an Attributes map.
QVariant font(const char *name, double size)
{
    return QVariant::fromValue(Font(QString::fromLatin1(name), size));
}

QVariant rgb(int red, int green, int blue)
{
    // Channels are given on a 0–255 scale and divided by 255, so rgb(0, 128, 255) gives components
    // 0, about 0.502 and 1.
    return QVariant::fromValue(Color::colorWithCalibratedRed(red / 255.0, green / 255.0, blue / 255.0));
}

// Starts from a default-constructed style and applies only the given change. The "platform
// default" case passes an empty lambda, so it checks that an unchanged style still survives as an
// explicit attribute.
QVariant paragraph(const std::function<void(ParagraphStyle &)> &change)
{
    ParagraphStyle style;
    change(style);
    return QVariant::fromValue(style);
}

TextTab tab(TextAlignment alignment, double location)
{
    TextTab result;
    result.alignment = alignment;
    result.location = location;
    return result;
}

// Pieces of text with their attributes, put together.
AttributedString build(const QList<QPair<QString, Attributes>> &pieces)
{
    AttributedString string;
    for (const auto &piece : pieces)
        string.appendAttributedString(AttributedString(piece.first, piece.second));
    return string;
}

std::string describe(const AttributedString &string)
{
    // Prints the text, then one line per run with its location and length and each key=value pair.
    // Font values show as name/point size; other values go through QVariant::toString.
    std::string out = string.string().toStdString() + "\n";
    for (const auto &run : string.runs()) {
        out += "  [" + std::to_string(run.range.location) + "," + std::to_string(run.range.length) + "]";
        for (auto it = run.attributes.begin(); it != run.attributes.end(); ++it) {
            out += " " + it.key().toStdString() + "=";
            if (it.value().canConvert<Font>())
                out += it.value().value<Font>().fontName().toStdString() + "/"
                    + std::to_string(it.value().value<Font>().pointSize());
            else
                out += it.value().toString().toStdString();
        }
        out += "\n";
    }
    return out;
}

// The data is 7-bit, its braces balance, and it is one group.
void expectWellFormed(const QByteArray &rtf)
{
    // Also requires the ANSI header with code page 1252; on failure the first 40 bytes are
    // printed.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252")) << rtf.left(40).constData();
    int depth = 0;
    bool closedEarly = false;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        // ASSERT_LT returns from this function on failure, so the first byte at or above 0x80 ends
        // the scan and skips the brace checks below.
        ASSERT_LT(uchar(c), 0x80) << "at " << i;
        if (c == '\\') {
            ++i;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
            // Anything other than whitespace after the brace that brings depth back to zero means
            // the outer group ended too soon. For example, "{\rtf1 a}b" sets closedEarly.
            if (depth == 0 && rtf.mid(i + 1).trimmed().size() > 0)
                closedEarly = true;
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(closedEarly);
}

AttributedString roundTrip(const AttributedString &string, QVariantMap *attributes = nullptr,
                           const QVariantMap &documentAttributes = {})
{
    // Always writes the full range of the string. A read failure reports the reader's error
    // message together with the RTF bytes.
    const QByteArray rtf = RTFWriter::RTFFromRange(string, string.fullRange(), documentAttributes);
    expectWellFormed(rtf);
    QString error;
    const auto back = RTFReader::read(rtf, attributes, &error);
    EXPECT_TRUE(back.has_value()) << error.toStdString() << "\n" << rtf.constData();
    // On a read failure an empty string is returned, so the caller's equality check still runs and
    // shows what was written.
    return back.value_or(AttributedString());
}

} // namespace

TEST(RTFWriter, RoundTrips)
{
    // Most cases share a 12-point Helvetica font. with() copies it and adds extra attributes;
    // insert replaces a key that is already present.
    const Attributes helvetica{{FontAttributeName, font("Helvetica", 12)}};
    auto with = [&](std::initializer_list<std::pair<const QString, QVariant>> extra) {
        Attributes attributes = helvetica;
        for (const auto &pair : extra)
            attributes.insert(pair.first, pair.second);
        return attributes;
    };
    struct Case {
        const char *name;
        AttributedString string;
    };
    // Each case must come back equal to what was written, which also compares run boundaries and
    // attribute values.
    const Case cases[] = {
        {"empty", AttributedString()},
        {"plain text without attributes", AttributedString(QStringLiteral("Hello, world."))},
        {"characters that need escapes",
         AttributedString(u(u"a{b}c\\d\ttab\u2028line\nnew paragraph\n\n  spaced\u00A0\\par \\'41 {\\b x}"), helvetica)},
        {"Latin-1 and code page 1252", AttributedString(u(u"caf\u00E9 \u20AC \u2014 \u201Cq\u201D \u00FF\u0152"), helvetica)},
        {"beyond code page 1252",
         AttributedString(u(u"\u03A9\u03BB \u6F22\u5B57 \u0416 \U0001F4A9 \uFFFD \u2029 \u000B\r end"), helvetica)},
        {"text after control words",
         build({{QStringLiteral("plain"), helvetica}, {QStringLiteral(" 12 spaced"), with({{UnderlineStyleAttributeName, 1}})},
                {QStringLiteral("9"), helvetica}})},
        {"fonts and sizes",
         build({{QStringLiteral("a"), helvetica},
                {QStringLiteral("b"), {{FontAttributeName, font("Times-Roman", 18)}}},
                {QStringLiteral("c"), {{FontAttributeName, font("Helvetica-Bold", 12)}}},
                {QStringLiteral("d"), {{FontAttributeName, font("Helvetica-BoldOblique", 10.5)}}},
                {QStringLiteral("e"), {{FontAttributeName, font("Menlo-Italic", 9)}}},
                {QStringLiteral("f"), {{FontAttributeName, font("Courier New", 64)}}},
                {QStringLiteral("g"), helvetica}})},
        {"colours",
         build({{QStringLiteral("red"), with({{ForegroundColorAttributeName, rgb(255, 0, 0)}})},
                {QStringLiteral("back"), with({{BackgroundColorAttributeName, rgb(0, 128, 255)}})},
                {QStringLiteral("both"),
                 with({{ForegroundColorAttributeName, rgb(1, 2, 3)}, {BackgroundColorAttributeName, rgb(255, 0, 0)}})},
                {QStringLiteral("none"), helvetica}})},
        {"lines",
         build({{QStringLiteral("single"), with({{UnderlineStyleAttributeName, 1}})},
                {QStringLiteral("double"), with({{UnderlineStyleAttributeName, 9}})},
                {QStringLiteral("thick"), with({{UnderlineStyleAttributeName, 2}})},
                {QStringLiteral("dotted"), with({{UnderlineStyleAttributeName, 0x101}})},
                {QStringLiteral("thick dashed"), with({{UnderlineStyleAttributeName, 0x202}})},
                {QStringLiteral("dash dot dot"), with({{UnderlineStyleAttributeName, 0x401}})},
                {QStringLiteral("words"), with({{UnderlineStyleAttributeName, 0x8001}})},
                {QStringLiteral("coloured"),
                 with({{UnderlineStyleAttributeName, 1}, {UnderlineColorAttributeName, rgb(0, 0, 255)}})},
                {QStringLiteral("struck"), with({{StrikethroughStyleAttributeName, 1}})},
                {QStringLiteral("struck twice"), with({{StrikethroughStyleAttributeName, 9}})},
                {QStringLiteral("once more"), with({{StrikethroughStyleAttributeName, 1}})},
                {QStringLiteral("red strike"),
                 with({{StrikethroughStyleAttributeName, 1}, {StrikethroughColorAttributeName, rgb(255, 0, 0)}})},
                {QStringLiteral("loose"), with({{KernAttributeName, 0.75}})},
                {QStringLiteral("tight"), with({{KernAttributeName, -1.5}})},
                {QStringLiteral("clean"), helvetica}})},
        {"scripts",
         build({{QStringLiteral("x"), helvetica},
                {QStringLiteral("2"), with({{SuperscriptAttributeName, 1}})},
                {QStringLiteral("i"), with({{SuperscriptAttributeName, -1}})},
                {QStringLiteral("up"), with({{BaselineOffsetAttributeName, 3.5}})},
                {QStringLiteral("down"), with({{BaselineOffsetAttributeName, -2.0}})},
                {QStringLiteral("level"), helvetica}})},
        {"links",
         build({{QStringLiteral("see "), helvetica},
                {QStringLiteral("the "), with({{LinkAttributeName, QUrl(QStringLiteral("http://example.org/a?b=c&d=\\e\"f g"))}})},
                {QStringLiteral("site"),
                 {{FontAttributeName, font("Helvetica-Bold", 12)}, {LinkAttributeName, QUrl(QStringLiteral("http://example.org/a?b=c&d=\\e\"f g"))}}},
                {QStringLiteral("other"), with({{LinkAttributeName, QUrl(QStringLiteral("mailto:x@y.z"))}})},
                {QStringLiteral(" and text\n"), helvetica},
                {QStringLiteral("over the end\nof a paragraph"), with({{LinkAttributeName, QUrl(QStringLiteral(u"http://x.y/\u00E9"))}})},
                {QStringLiteral("\n"), helvetica},
                {QStringLiteral("centred\nlast"),
                 with({{ParagraphStyleAttributeName, paragraph([](auto &s) { s.alignment = TextAlignment::Center; })}})}})},
        {"paragraph styles",
         build({{QStringLiteral("default\n"), helvetica},
                {QStringLiteral("centred\n"),
                 with({{ParagraphStyleAttributeName, paragraph([](auto &s) { s.alignment = TextAlignment::Center; })}})},
                {QStringLiteral("right, indented\n"), with({{ParagraphStyleAttributeName, paragraph([](auto &s) {
                                                                s.alignment = TextAlignment::Right;
                                                                s.headIndent = 36;
                                                                s.firstLineHeadIndent = 18;
                                                                s.tailIndent = -72;
                                                                s.paragraphSpacing = 6;
                                                                s.paragraphSpacingBefore = 3;
                                                            })}})},
                {QStringLiteral("tabs\tand\tmore\n"), with({{ParagraphStyleAttributeName, paragraph([](auto &s) {
                                                               s.alignment = TextAlignment::Justified;
                                                               s.tabStops = {tab(TextAlignment::Left, 10),
                                                                             tab(TextAlignment::Center, 100.5),
                                                                             tab(TextAlignment::Right, 200)};
                                                           })}})},
                {QStringLiteral("double\n"), with({{ParagraphStyleAttributeName, paragraph([](auto &s) {
                                                      s.lineHeightMultiple = 2;
                                                      s.lineSpacing = 4;
                                                  })}})},
                {QStringLiteral("exactly\n"), with({{ParagraphStyleAttributeName, paragraph([](auto &s) {
                                                       // Equal minimum and maximum heights make the
                                                       // "exactly" case. The next two cases use a range
                                                       // between them and a maximum alone.
                                                       s.minimumLineHeight = s.maximumLineHeight = 15;
                                                   })}})},
                {QStringLiteral("between\n"), with({{ParagraphStyleAttributeName, paragraph([](auto &s) {
                                                       s.minimumLineHeight = 10;
                                                       s.maximumLineHeight = 30;
                                                   })}})},
                {QStringLiteral("at most\n"), with({{ParagraphStyleAttributeName, paragraph([](auto &s) {
                                                       s.maximumLineHeight = 30;
                                                   })}})},
                {QStringLiteral("platform default\n"), with({{ParagraphStyleAttributeName, paragraph([](auto &) {})}})},
                {QStringLiteral("left, no newline"),
                 with({{ParagraphStyleAttributeName, paragraph([](auto &s) { s.alignment = TextAlignment::Left; })}})}})},
    };
    // SCOPED_TRACE adds the case name to every failure inside the loop, and a mismatch prints both
    // strings run by run.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedString back = roundTrip(c.string);
        EXPECT_EQ(back, c.string) << "wrote\n" << describe(c.string) << "read\n" << describe(back);
    }
}

TEST(RTFWriter, DocumentAttributesRoundTrip)
{
    // The values include braces, a backslash, non-Latin characters, a newline and a keyword list.
    // All of them must come back equal, and the keywords must still be a list.
    const QVariantMap attributes{
        {TitleDocumentAttribute, u(u"A {title} \\ with \u00E9 and \u6F22")},
        {AuthorDocumentAttribute, QStringLiteral("Ann Author")},
        {CompanyDocumentAttribute, QStringLiteral("Firm Ltd.")},
        {CopyrightDocumentAttribute, u(u"\u00A9 2026")},
        {SubjectDocumentAttribute, QStringLiteral("Subjects")},
        {KeywordsDocumentAttribute, QVariantList{QStringLiteral("one"), QStringLiteral("two words")}},
        {CommentDocumentAttribute, QStringLiteral("first line\nsecond line")},
    };
    const AttributedString text(QStringLiteral("body"));
    QVariantMap read;
    EXPECT_EQ(roundTrip(text, &read, attributes), text);
    EXPECT_EQ(read, attributes);

    // Empty values and attributes without an RTF form are left out.
    const QVariantMap sparse{{TitleDocumentAttribute, QString()},
                             {KeywordsDocumentAttribute, QVariantList()},
                             {DocumentTypeDocumentAttribute, QStringLiteral("rtf")},
                             {AuthorDocumentAttribute, QStringLiteral("A")}};
    // Only Author is both non-empty and has an RTF form, so neither the \title nor the \keywords
    // control word should be written.
    const QByteArray rtf = RTFWriter::RTFFromRange(text, text.fullRange(), sparse);
    EXPECT_FALSE(rtf.contains("\\title"));
    EXPECT_FALSE(rtf.contains("\\keywords"));
    EXPECT_EQ(roundTrip(text, &read, sparse), text);
    // The same map is reused from the first round trip, so this holds only if reading replaces its
    // earlier contents.
    EXPECT_EQ(read, (QVariantMap{{AuthorDocumentAttribute, QStringLiteral("A")}}));
    // With no document attributes at all, no \info group is written.
    EXPECT_FALSE(RTFWriter::RTFFromRange(text, text.fullRange()).contains("\\info"));
}

TEST(RTFWriter, WritesTheRangeOnly)
{
    const AttributedString string = build({{QStringLiteral("before "), {{FontAttributeName, font("Times-Roman", 10)}}},
                                           {QStringLiteral("bold\nand"), {{FontAttributeName, font("Helvetica-Bold", 14)}}},
                                           {QStringLiteral(" after"), {}}});
    // The string is 21 characters long. Location 3 with length 10 takes "ore " from the Times run
    // and "bold\na" from the bold run, so the output must match that two-run substring.
    const Range range(3, 10);
    const QByteArray rtf = RTFWriter::RTFFromRange(string, range);
    expectWellFormed(rtf);
    const auto back = RTFReader::read(rtf);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, string.attributedSubstringFromRange(range));

    // The cases are: past the end, 0+100 > 21; a negative location; a location beyond the end even
    // with zero length; and a negative length. Each must throw an Exception named RangeException,
    // and returning normally is recorded as a failure.
    for (const Range bad : {Range(0, 100), Range(-1, 2), Range(30, 0), Range(5, -1)}) {
        try {
            RTFWriter::RTFFromRange(string, bad);
            ADD_FAILURE() << "no exception for " << bad.location << "," << bad.length;
        } catch (const Exception &e) {
            EXPECT_EQ(e.name(), RangeException);
        }
    }
}

TEST(RTFWriter, WritesWhatOtherReadersExpect)
{
    const AttributedString string =
        build({{QStringLiteral("Bold"), {{FontAttributeName, font("Helvetica-Bold", 13)}}},
               {u(u" \u00E9\u6F22"), {{FontAttributeName, font("Helvetica", 13)}, {ForegroundColorAttributeName, rgb(255, 0, 0)}}}});
    const QByteArray rtf = RTFWriter::RTFFromRange(string, string.fullRange());
    // Traits as control words beside the face's own name, sizes in half points,
    // Unicode with a one-byte fallback, colours in a table after the automatic entry.
    EXPECT_TRUE(rtf.contains("{\\fonttbl{\\f0\\fnil\\fcharset0 Helvetica-Bold;}{\\f1\\fnil\\fcharset0 Helvetica;}}"))
        << rtf.constData();
    EXPECT_TRUE(rtf.contains("{\\colortbl;\\red255\\green0\\blue0;}")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\b")) << rtf.constData();
    // Point size 13 is written as 26 half points.
    EXPECT_TRUE(rtf.contains("\\fs26")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\'e9\\u28450?")) << rtf.constData();
}

TEST(RTFWriter, ParagraphsTakeTheStyleOfTheirFirstCharacter)
{
    const QVariant centred = paragraph([](auto &s) { s.alignment = TextAlignment::Center; });
    const AttributedString string = build({{QStringLiteral("a"), {{ParagraphStyleAttributeName, centred}}},
                                           {QStringLiteral("b\nc"), {}},
                                           {QStringLiteral("d"), {{ParagraphStyleAttributeName, centred}}}});
    // The first paragraph is "ab\n". It starts with the centred "a", so "b" and the newline become
    // centred as well. The second paragraph, "cd", starts with the unstyled "c", so "d" loses its
    // centring.
    const AttributedString expected = build({{QStringLiteral("ab\n"), {{ParagraphStyleAttributeName, centred}}},
                                             {QStringLiteral("cd"), {}}});
    EXPECT_EQ(roundTrip(string), expected) << describe(roundTrip(string));
}

// Every fixture read, written and read again gives the same attributed string.
TEST(RTFWriter, FixturesRoundTrip)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    const QDir folder(lovotest::sharedFixturePath(QStringLiteral("rtf")));
    const QStringList files = folder.entryList({QStringLiteral("*.rtf")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        QVariantMap attributes;
        // The fixture's own document attributes are passed to the writer, so both the attributed
        // string and the attributes must survive the second read.
        const auto string = RTFReader::read(lovotest::readSharedFixture(QStringLiteral("rtf/") + file), &attributes);
        ASSERT_TRUE(string.has_value());
        QVariantMap attributesBack;
        const AttributedString back = roundTrip(*string, &attributesBack, attributes);
        // The plain text is compared first so that a text difference shows clearly. The run dump
        // in the next check is cut to 3000 characters to keep failure messages short.
        EXPECT_EQ(back.string(), string->string());
        EXPECT_EQ(back, *string) << describe(back).substr(0, 3000);
        EXPECT_EQ(attributesBack, attributes);
    }
}

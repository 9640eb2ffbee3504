/*
 * Turns attributed text into RTF in two stages. document() walks the string's attribute runs into
 * an RTFDocument of text, character runs with their formats, and paragraphs cut after each
 * newline. Writer then serialises that document: collectTables gathers fonts and colours,
 * writeHeader writes them and the info group, and run walks the paragraphs, writing \pard settings
 * only when they change. writeParagraph splits each paragraph by character segments, and
 * writeCharacterFormat writes only what differs from m_current, the state the reader holds. Output
 * keeps track of whether the last control word needs a delimiting space before literal text.
 */
#include "platform/text/RTFWriter.h"

#include "platform/graphics/Color.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/core/Exception.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"

#include <QHash>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>

namespace platform {

namespace {

// Characters that code page 1252 holds beyond ASCII, with their bytes.
const QHash<char16_t, uchar> &codePage1252()
{
    static const QHash<char16_t, uchar> table = [] {
        QHash<char16_t, uchar> t;
        QStringDecoder decoder("windows-1252", QStringConverter::Flag::Stateless);
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const QString decoded = decoder.decode(QByteArray(1, char(byte)));
            if (decoded.size() == 1 && decoded[0] != QChar::ReplacementCharacter)
                t.insert(decoded[0].unicode(), uchar(byte));
        }
        return t;
    }();
    return table;
}

int twips(double points)
{
    // Points times 20: 12.5 pt gives 250 twips. The clamp keeps the result within ±31680.
    return int(std::lround(std::clamp(points, -1584.0, 1584.0) * 20));
}

// Collects the RTF bytes. m_delimit is true right after a control word, when a following letter,
// digit or space would be read as part of the word; literal() then inserts the one space a reader
// swallows, so word("b") followed by "x" gives "\b x".
class Output {
public:
    QByteArray bytes;

    void word(const char *name)
    {
        bytes += '\\';
        bytes += name;
        m_delimit = true;
    }
    void word(const char *name, qint64 value)
    {
        bytes += '\\';
        bytes += name;
        // The parameter goes straight after the name, as in "\fs24" or "\b0".
        bytes += QByteArray::number(value);
        m_delimit = true;
    }
    void raw(const char *text)
    {
        bytes += text;
        m_delimit = false;
    }
    void newline()
    {
        bytes += '\n';
        m_delimit = false;
    }

    // Text, escaped; tabs and line separators as control words. Newlines are
    // the caller's business (paragraph ends) and written as \par here.
    void text(QStringView string)
    {
        const auto &latin = codePage1252();
        for (const QChar c : string) {
            const char16_t u = c.unicode();
            // Braces and backslashes are escaped with a backslash; such an escape delimits itself,
            // so no space is needed before it.
            if (u == '\\' || u == '{' || u == '}') {
                bytes += '\\';
                bytes += char(u);
                m_delimit = false;
            } else if (u >= 0x20 && u < 0x7F) {
                literal(char(u));
            } else if (u == '\t') {
                word("tab");
            } else if (u == '\n') {
                word("par");
                newline();
            } else if (u == 0x2028) {
                word("line");
            } else if (const auto it = latin.constFind(u); it != latin.constEnd()) {
                // A code page 1252 character is written as \' and two lowercase hex digits: byte
                // 0xA9 becomes "\'a9".
                static const char hex[] = "0123456789abcdef";
                bytes += "\\'";
                bytes += hex[*it >> 4];
                bytes += hex[*it & 0xF];
                m_delimit = false;
            } else {
                // Signed 16-bit, one escape per UTF-16 unit, '?' for readers without Unicode.
                word("u", u > 0x7FFF ? int(u) - 0x10000 : int(u));
                bytes += '?';
                m_delimit = false;
            }
        }
    }

private:
    void literal(char c)
    {
        if (m_delimit)
            bytes += ' ';
        bytes += c;
        m_delimit = false;
    }

    bool m_delimit = false;
};

void writeUnderline(Output &out, int value)
{
    const int style = value & 0xFF;
    const int pattern = value & 0x0F00;
    if (style == RTFLine::None && value == RTFLine::None) {
        out.word("ulnone");
        return;
    }
    if (value & RTFLine::ByWord) {
        out.word("ulw");
        return;
    }
    if (style == RTFLine::Double) {
        out.word("uldb");
        return;
    }
    const bool thick = style == RTFLine::Thick;
    switch (pattern) {
    case RTFLine::PatternDot: out.word(thick ? "ulthd" : "uld"); break;
    case RTFLine::PatternDash: out.word(thick ? "ulthdash" : "uldash"); break;
    case RTFLine::PatternDashDot: out.word(thick ? "ulthdashd" : "uldashd"); break;
    case RTFLine::PatternDashDotDot: out.word(thick ? "ulthdashdd" : "uldashdd"); break;
    default: out.word(thick ? "ulth" : "ul"); break;
    }
}

// A character run as (start, end, format), clipped to the text.
struct Segment {
    // A half-open range of text offsets, [start, end).
    qsizetype start, end;
    // Points into the document's runs or at segmentsToWrite's static default, so it stays valid as
    // long as the document does.
    const RTFCharacterFormat *format;
};

// Serialises one RTFDocument in a single call to run, building the tables and the output in the
// same object.
class Writer {
public:
    explicit Writer(const RTFDocument &document) : m_document(document) {}
    QByteArray run();

private:
    QList<RTFParagraph> paragraphsToWrite() const;
    QList<Segment> segmentsToWrite() const;
    void writeParagraph(const RTFParagraph &paragraph, const QList<Segment> &segments, qsizetype *segmentIndex);
    qsizetype writePiece(const Segment &segment, qsizetype at, qsizetype contentEnd, qsizetype end);
    void collectTables();
    void writeHeader();
    void writeInfo();
    void writeParagraphFormat(const RTFParagraphFormat &format);
    void writeCharacterFormat(RTFCharacterFormat format);
    int colorIndex(const std::optional<RTFColor> &color) const
    {
        // Colour table entries are numbered from 1 because entry 0 is the empty default entry
        // writeHeader puts first; no colour gives 0. The second collected colour gives 2.
        return color ? int(m_colors.indexOf(*color)) + 1 : 0;
    }

    const RTFDocument &m_document;
    Output m_out;
    QStringList m_fonts;
    QList<RTFColor> m_colors;
    // writeCharacterFormat compares against this to write only changed properties, and
    // writeParagraph restores it after a field group.
    RTFCharacterFormat m_current; // what the reader's state holds now
};

// Fonts and colours are listed in order of first use with duplicates dropped; the indexes
// writeCharacterFormat and colorIndex compute rely on this order.
void Writer::collectTables()
{
    auto addColor = [this](const std::optional<RTFColor> &color) {
        if (color && !m_colors.contains(*color))
            m_colors.append(*color);
    };
    for (const RTFRun &run : m_document.runs) {
        QString name = run.format.fontName;
        // ';' ends a font table entry, so it is removed here and again in writeCharacterFormat so
        // that names still match.
        name.remove(QLatin1Char(';'));
        if (!name.isEmpty() && !m_fonts.contains(name))
            m_fonts.append(name);
        addColor(run.format.foreground);
        addColor(run.format.background);
        addColor(run.format.underlineColor);
        addColor(run.format.strikethroughColor);
    }
}

void Writer::writeHeader()
{
    m_out.raw("{");
    m_out.word("rtf", 1);
    m_out.word("ansi");
    m_out.word("ansicpg", 1252);
    // \deff0 makes the first collected font the default; run sets m_current's font to match.
    if (!m_fonts.isEmpty())
        m_out.word("deff", 0);
    m_out.word("uc", 1);
    m_out.newline();
    if (!m_fonts.isEmpty()) {
        m_out.raw("{");
        m_out.word("fonttbl");
        for (qsizetype i = 0; i < m_fonts.size(); ++i) {
            m_out.raw("{");
            m_out.word("f", i);
            m_out.word("fnil");
            m_out.word("fcharset", 0);
            m_out.text(m_fonts[i]);
            m_out.raw(";}");
        }
        m_out.raw("}");
        m_out.newline();
    }
    if (!m_colors.isEmpty()) {
        m_out.raw("{");
        m_out.word("colortbl");
        // The empty entry 0 that colorIndex returns for no colour.
        m_out.raw(";");
        for (const RTFColor &color : m_colors) {
            m_out.word("red", color.red);
            m_out.word("green", color.green);
            m_out.word("blue", color.blue);
            m_out.raw(";");
        }
        m_out.raw("}");
        m_out.newline();
    }
    writeInfo();
}

// Writes the non-empty attributes in the fixed order of fields; the \info group is opened lazily
// so that a document without any of them gets no empty group.
void Writer::writeInfo()
{
    struct Field {
        const QString &attribute;
        const char *word;
        bool ignorable; // not an info field every reader knows
    };
    const Field fields[] = {
        {TitleDocumentAttribute, "title", false},       {SubjectDocumentAttribute, "subject", false},
        {AuthorDocumentAttribute, "author", false},     {CompanyDocumentAttribute, "company", false},
        {CopyrightDocumentAttribute, "copyright", true}, {KeywordsDocumentAttribute, "keywords", false},
        {CommentDocumentAttribute, "doccomm", false},
    };
    bool opened = false;
    for (const Field &field : fields) {
        const QVariant value = m_document.documentAttributes.value(field.attribute);
        QString text;
        // A list such as ["a", "b"] is written as "a, b"; any other value that converts to a
        // string is used as it is.
        if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList)
            text = value.toStringList().join(QStringLiteral(", "));
        else if (value.canConvert<QString>())
            text = value.toString();
        if (text.isEmpty())
            continue;
        if (!opened) {
            m_out.raw("{");
            m_out.word("info");
            opened = true;
        }
        // \* marks the group as one that a reader which doesn't know the word may skip.
        m_out.raw(field.ignorable ? "{\\*" : "{");
        m_out.word(field.word);
        m_out.text(text);
        m_out.raw("}");
    }
    if (opened) {
        m_out.raw("}");
        m_out.newline();
    }
}

void Writer::writeParagraphFormat(const RTFParagraphFormat &format)
{
    // \pard resets every paragraph property to its default, so only values that differ from the
    // defaults are written after it.
    m_out.word("pard");
    switch (format.alignment) {
    case RTFAlignment::Natural: break;
    case RTFAlignment::Left: m_out.word("ql"); break;
    case RTFAlignment::Right: m_out.word("qr"); break;
    case RTFAlignment::Center: m_out.word("qc"); break;
    case RTFAlignment::Justified: m_out.word("qj"); break;
    }
    for (const RTFTabStop &stop : format.tabStops) {
        // The kind word, if any, must come before the \tx that places its stop; a left stop is the
        // default and needs none.
        switch (stop.kind) {
        case RTFTabStop::Left: break;
        case RTFTabStop::Center: m_out.word("tqc"); break;
        case RTFTabStop::Right: m_out.word("tqr"); break;
        case RTFTabStop::Decimal: m_out.word("tqdec"); break;
        }
        m_out.word("tx", twips(stop.location));
    }
    if (format.leftIndent != 0)
        m_out.word("li", twips(format.leftIndent));
    if (format.firstLineIndent != 0)
        m_out.word("fi", twips(format.firstLineIndent));
    if (format.rightIndent != 0)
        m_out.word("ri", twips(format.rightIndent));
    if (format.spaceBefore != 0)
        m_out.word("sb", twips(format.spaceBefore));
    if (format.spaceAfter != 0)
        m_out.word("sa", twips(format.spaceAfter));
    // Line height takes one of three forms: a multiple as \sl in 240ths with \slmult1 (1.5 gives
    // \sl360\slmult1), equal minimum and maximum as an exact negative \sl (14 pt gives \sl-280),
    // otherwise an at-least \sl with \slmult0 plus \slmaximum.
    if (format.lineHeightMultiple > 0) {
        m_out.word("sl", std::lround(std::min(format.lineHeightMultiple, 100.0) * 240));
        m_out.word("slmult", 1);
    } else if (format.minimumLineHeight > 0 && format.minimumLineHeight == format.maximumLineHeight) {
        m_out.word("sl", -twips(format.minimumLineHeight));
    } else {
        if (format.minimumLineHeight > 0) {
            m_out.word("sl", twips(format.minimumLineHeight));
            m_out.word("slmult", 0);
        }
        if (format.maximumLineHeight > 0)
            m_out.word("slmaximum", twips(format.maximumLineHeight));
    }
    if (format.lineSpacing > 0)
        m_out.word("slleading", twips(format.lineSpacing));
}

// Takes a copy so the format can be normalised before it is compared with m_current.
void Writer::writeCharacterFormat(RTFCharacterFormat format)
{
    // Links are written by writeParagraph as field groups, so they take no part in the comparison.
    format.link.clear(); // links are fields
    // An empty font name means the default font, set here so that it equals m_current's starting
    // font and writes no \f.
    if (format.fontName.isEmpty() && !m_fonts.isEmpty())
        format.fontName = m_fonts.first();
    format.fontName.remove(QLatin1Char(';'));
    RTFCharacterFormat &now = m_current;
    if (format.fontName != now.fontName && !format.fontName.isEmpty())
        m_out.word("f", m_fonts.indexOf(format.fontName));
    // Half points, clamped to 1..6552: 11 pt gives \fs22.
    if (format.fontSize != now.fontSize)
        m_out.word("fs", std::lround(std::clamp(format.fontSize, 0.5, 3276.0) * 2));
    if (format.bold != now.bold)
        format.bold ? m_out.word("b") : m_out.word("b", 0);
    if (format.italic != now.italic)
        format.italic ? m_out.word("i") : m_out.word("i", 0);
    if (format.underline != now.underline)
        writeUnderline(m_out, format.underline);
    if (format.underlineColor != now.underlineColor)
        m_out.word("ulc", colorIndex(format.underlineColor));
    // \strike and \striked are separate states in the reader, so going from double to none or to
    // single also clears \striked.
    if (format.strikethrough != now.strikethrough) {
        if (format.strikethrough == RTFLine::None) {
            m_out.word("strike", 0);
            if (now.strikethrough == RTFLine::Double)
                m_out.word("striked", 0);
        } else if (format.strikethrough == RTFLine::Double) {
            m_out.word("striked", 1);
        } else {
            if (now.strikethrough == RTFLine::Double)
                m_out.word("striked", 0);
            m_out.word("strike");
        }
    }
    if (format.strikethroughColor != now.strikethroughColor)
        m_out.word("strikec", colorIndex(format.strikethroughColor));
    // Written twice; 1.5 pt gives \expnd6 then \expndtw30.
    if (format.kern != now.kern) {
        // Quarter points for older readers, then twips.
        m_out.word("expnd", std::lround(std::clamp(format.kern, -1638.0, 1638.0) * 4));
        m_out.word("expndtw", twips(format.kern));
    }
    if (format.foreground != now.foreground)
        m_out.word("cf", colorIndex(format.foreground));
    if (format.background != now.background) {
        // The same index is written under both words.
        m_out.word("cb", colorIndex(format.background));
        m_out.word("chcbpat", colorIndex(format.background));
    }
    if (format.superscript != now.superscript)
        m_out.word(format.superscript > 0 ? "super" : format.superscript < 0 ? "sub" : "nosupersub");
    if (format.baselineOffset != now.baselineOffset) {
        const double offset = std::clamp(format.baselineOffset, -1638.0, 1638.0);
        if (offset >= 0)
            m_out.word("up", std::lround(offset * 2));
        else
            m_out.word("dn", std::lround(-offset * 2));
    }
    // Records the reader's new state for the next comparison.
    now = format;
}

QByteArray Writer::run()
{
    // Tables must be collected before the header is written, and the header before any body text
    // that refers to them.
    collectTables();
    writeHeader();
    // Matches the reader's state just after the header: default properties and, through \deff0,
    // the first font.
    m_current = RTFCharacterFormat();
    if (!m_fonts.isEmpty())
        m_current.fontName = m_fonts.first();

    const QList<Segment> segments = segmentsToWrite();
    RTFParagraphFormat paragraphFormat;
    // Shared across paragraphs: both lists move forward through the text, so segmentAt never has
    // to look back.
    qsizetype segmentIndex = 0;
    bool first = true;
    for (const RTFParagraph &paragraph : paragraphsToWrite()) {
        // A \pard is written for the first paragraph and whenever the format changes, since
        // paragraph settings otherwise carry over across \par.
        if (first || paragraph.format != paragraphFormat) {
            writeParagraphFormat(paragraph.format);
            paragraphFormat = paragraph.format;
            first = false;
        }
        writeParagraph(paragraph, segments, &segmentIndex);
    }
    m_out.raw("}");
    m_out.newline();
    return m_out.bytes;
}

// Paragraphs as given, with any text they leave out as default paragraphs.
QList<RTFParagraph> Writer::paragraphsToWrite() const
{
    const QString &text = m_document.text;
    QList<RTFParagraph> paragraphs;
    qsizetype covered = 0;
    for (const RTFParagraph &paragraph : m_document.paragraphs) {
        // Paragraphs are taken only while they tile the text from 0 with positive lengths inside
        // it. For text of 10 with {0,4} then {5,5}, the second starts at 5, not 4, so the result
        // is {0,4} plus a default {4,6}.
        if (paragraph.location != covered || paragraph.length <= 0 || paragraph.location + paragraph.length > text.size())
            break;
        paragraphs.append(paragraph);
        covered += paragraph.length;
    }
    if (covered < text.size())
        paragraphs.append(RTFParagraph{covered, text.size() - covered, RTFParagraphFormat()});
    return paragraphs;
}

QList<Segment> Writer::segmentsToWrite() const
{
    const QString &text = m_document.text;
    QList<Segment> segments;
    qsizetype position = 0;
    for (const RTFRun &run : m_document.runs) {
        // Runs are laid end to end from 0 with negative lengths counted as 0 and clipped to the
        // text; empty segments are dropped. For text of 8 and runs of 5 and 6, the segments are
        // [0,5) and [5,8).
        const qsizetype end = std::min(position + std::max<qsizetype>(run.length, 0), text.size());
        if (end > position)
            segments.append(Segment{position, end, &run.format});
        position = end;
    }
    // Static so Segment's pointer outlives this call; together with the line below it makes the
    // segments cover the whole text without gaps, which segmentAt relies on.
    static const RTFCharacterFormat plain;
    if (position < text.size())
        segments.append(Segment{position, text.size(), &plain});
    return segments;
}

// The segment's text from at under its format, or the paragraph's newline as \par; returns where it stopped.
qsizetype Writer::writePiece(const Segment &segment, qsizetype at, qsizetype contentEnd, qsizetype end)
{
    // The format is written first, so a \par carries the formatting of the segment holding the
    // newline.
    writeCharacterFormat(*segment.format);
    // Only the paragraph's newline is left; returning end finishes the paragraph.
    if (at >= contentEnd) {
        m_out.word("par");
        m_out.newline();
        return end;
    }
    // Stopping at contentEnd keeps the newline out of Output::text, which would write its own
    // \par.
    const qsizetype stop = std::min(segment.end, contentEnd);
    m_out.text(QStringView(m_document.text).mid(at, stop - at));
    return stop;
}

void Writer::writeParagraph(const RTFParagraph &paragraph, const QList<Segment> &segments, qsizetype *segmentIndex)
{
    const QString &text = m_document.text;
    const qsizetype end = paragraph.location + paragraph.length;
    // The paragraph's newline goes out as \par.
    const qsizetype contentEnd = text[end - 1] == QLatin1Char('\n') ? end - 1 : end;
    const auto segmentAt = [&](qsizetype at) -> const Segment & {
        // Ends because the segments cover the whole text and at < end <= text size.
        while (segments[*segmentIndex].end <= at)
            ++*segmentIndex;
        return segments[*segmentIndex];
    };
    qsizetype at = paragraph.location;
    while (at < end) {
        const Segment &segment = segmentAt(at);
        const QString &link = segment.format->link;
        if (link.isEmpty()) {
            at = writePiece(segment, at, contentEnd, end);
            continue;
        }
        // A field holds the neighbouring segments of the same link.
        const RTFCharacterFormat saved = m_current;
        QString target = link;
        // A quote would end the HYPERLINK argument early, so it is percent-encoded; the
        // instruction text itself is escaped by Output::text.
        target.replace(QLatin1Char('"'), QStringLiteral("%22"));
        m_out.raw("{");
        m_out.word("field");
        m_out.raw("{\\*");
        m_out.word("fldinst");
        m_out.raw("{");
        m_out.text(QStringLiteral("HYPERLINK \"") + target + QLatin1Char('"'));
        m_out.raw("}}{");
        m_out.word("fldrslt");
        // It ends with the paragraph: the next paragraph's settings go outside it.
        while (at < end) {
            const Segment &inner = segmentAt(at);
            // Neighbouring segments with the same link share one field; a different link, or none,
            // ends it.
            if (inner.format->link != link)
                break;
            at = writePiece(inner, at, contentEnd, end);
        }
        m_out.raw("}}");
        m_current = saved;
    }
}

RTFColor rtfColor(const QVariant &value)
{
    // Components are clamped to 0..1 and scaled, so 0.5 gives lround(127.5) = 128; alpha is
    // dropped.
    const Color color = value.value<Color>();
    double red = 0, green = 0, blue = 0, alpha = 1;
    color.getRGBA(&red, &green, &blue, &alpha);
    auto byte = [](double component) { return int(std::lround(std::clamp(component, 0.0, 1.0) * 255)); };
    return RTFColor{byte(red), byte(green), byte(blue)};
}

std::optional<RTFColor> optionalColor(const AttributedString::Attributes &attributes, const QString &name)
{
    const QVariant value = attributes.value(name);
    // An absent, non-colour or null colour gives nullopt, which colorIndex writes as 0.
    if (!value.canConvert<Color>() || value.value<Color>().isNull())
        return std::nullopt;
    return rtfColor(value);
}

RTFParagraphFormat paragraphFormatOf(const ParagraphStyle &style)
{
    RTFParagraphFormat format;
    switch (style.alignment) {
    case TextAlignment::Left: format.alignment = RTFAlignment::Left; break;
    case TextAlignment::Right: format.alignment = RTFAlignment::Right; break;
    case TextAlignment::Center: format.alignment = RTFAlignment::Center; break;
    case TextAlignment::Justified: format.alignment = RTFAlignment::Justified; break;
    case TextAlignment::Natural: format.alignment = RTFAlignment::Natural; break;
    }
    format.leftIndent = style.headIndent;
    format.firstLineIndent = style.firstLineHeadIndent - style.headIndent;
    // A positive tail indent measures from the leading margin and has no RTF form.
    format.rightIndent = style.tailIndent < 0 ? -style.tailIndent : 0.0;
    format.spaceBefore = style.paragraphSpacingBefore;
    format.spaceAfter = style.paragraphSpacing;
    // Negative values become 0, which writeParagraphFormat treats as unset.
    format.lineHeightMultiple = std::max(0.0, style.lineHeightMultiple);
    format.minimumLineHeight = std::max(0.0, style.minimumLineHeight);
    format.maximumLineHeight = std::max(0.0, style.maximumLineHeight);
    format.lineSpacing = std::max(0.0, style.lineSpacing);
    for (const TextTab &tab : style.tabStops) {
        RTFTabStop stop;
        stop.location = tab.location;
        switch (tab.alignment) {
        case TextAlignment::Center: stop.kind = RTFTabStop::Center; break;
        case TextAlignment::Right: stop.kind = RTFTabStop::Right; break;
        // Left, natural and justified tabs all become left stops; decimal stops are never produced
        // here.
        default: stop.kind = RTFTabStop::Left; break;
        }
        format.tabStops.append(stop);
    }
    return format;
}

} // namespace

QByteArray RTFWriter::writeDocument(const RTFDocument &document)
{
    Writer writer(document);
    return writer.run();
}

RTFDocument RTFWriter::document(const AttributedString &string, Range range, const QVariantMap &documentAttributes)
{
    // Written as length > string.length() - location so that location + length cannot overflow.
    if (range.location < 0 || range.length < 0 || range.location > string.length()
        || range.length > string.length() - range.location)
        throw Exception(RangeException, QStringLiteral("RTFFromRange: range {%1, %2} out of bounds; string length %3")
                                            .arg(range.location)
                                            .arg(range.length)
                                            .arg(string.length()));
    RTFDocument document;
    document.documentAttributes = documentAttributes;
    // Bold and italic come from the first font seen with a given name; later runs with that name
    // reuse those traits.
    QHash<QString, unsigned> traits; // by font name
    string.enumerateAttributes(range, [&](const AttributedString::Attributes &attributes, Range run, bool *) {
        RTFCharacterFormat format;
        const QVariant fontValue = attributes.value(FontAttributeName);
        if (fontValue.canConvert<Font>()) {
            const Font font = fontValue.value<Font>();
            if (!font.isNull()) {
                format.fontName = font.fontName();
                // A non-positive point size leaves the format's default size.
                if (font.pointSize() > 0)
                    format.fontSize = font.pointSize();
                auto it = traits.find(font.fontName());
                if (it == traits.end())
                    it = traits.insert(font.fontName(), font.traits());
                format.bold = *it & Font::BoldTrait;
                format.italic = *it & Font::ItalicTrait;
            }
        }
        format.foreground = optionalColor(attributes, ForegroundColorAttributeName);
        format.background = optionalColor(attributes, BackgroundColorAttributeName);
        format.underline = attributes.value(UnderlineStyleAttributeName).toInt();
        // Underline and strikethrough colours are taken only when the line is set, so unused
        // colours never reach the colour table.
        if (format.underline != RTFLine::None)
            format.underlineColor = optionalColor(attributes, UnderlineColorAttributeName);
        format.strikethrough = attributes.value(StrikethroughStyleAttributeName).toInt();
        if (format.strikethrough != RTFLine::None)
            format.strikethroughColor = optionalColor(attributes, StrikethroughColorAttributeName);
        format.kern = attributes.value(KernAttributeName).toDouble();
        format.superscript = std::clamp(attributes.value(SuperscriptAttributeName).toInt(), -1, 1);
        format.baselineOffset = attributes.value(BaselineOffsetAttributeName).toDouble();
        const QVariant link = attributes.value(LinkAttributeName);
        // A URL is written in its encoded form; any other value becomes its string, and a missing
        // one gives an empty link.
        format.link = link.metaType().id() == QMetaType::QUrl ? QString::fromLatin1(link.toUrl().toEncoded())
                                                              : link.toString();
        document.append(string.string().mid(run.location, run.length), format);
    });

    // Paragraphs end after each newline and take the style of their first character.
    const QString &text = document.text;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype newline = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = newline < 0 ? text.size() : newline + 1;
        RTFParagraphFormat format;
        // Document offsets are relative to the range, so the style is looked up at range.location
        // + start. "a\nb" gives paragraphs {0,2} and {2,1}, and text ending in a newline gets no
        // empty final paragraph.
        const QVariant style = string.attributeAtIndex(ParagraphStyleAttributeName, range.location + start);
        if (style.canConvert<ParagraphStyle>())
            format = paragraphFormatOf(style.value<ParagraphStyle>());
        document.paragraphs.append(RTFParagraph{start, end - start, format});
        start = end;
    }
    return document;
}

QByteArray RTFWriter::RTFFromRange(const AttributedString &string, Range range, const QVariantMap &documentAttributes)
{
    return writeDocument(document(string, range, documentAttributes));
}

} // namespace platform

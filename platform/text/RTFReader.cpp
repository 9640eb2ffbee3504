#include "platform/text/RTFReader.h"

#include "platform/core/RegularFile.h"
#include "platform/core/WorkProgress.h"
#include "platform/graphics/Color.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/text/FontConfig.h"
#include "platform/text/TextEncodings.h"

#include <QMutex>
#include "platform/text/ParagraphStyle.h"

#include <QFile>
#include <QUrl>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

namespace {

QByteArray codePageName(int codePage)
{
    switch (codePage) {
    case 437: case 737: case 775: case 850: case 852: case 855: case 857: case 860: case 861:
    case 862: case 863: case 864: case 865: case 866: case 869:
        return "ibm-" + QByteArray::number(codePage);
    case 874: case 932: case 936: case 949: case 950:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
        return "windows-" + QByteArray::number(codePage);
    case 10000: return "macintosh";
    case 10006: return "x-mac-greek";
    case 10007: return "x-mac-cyrillic";
    case 10029: return "x-mac-centraleurroman";
    case 10081: return "x-mac-turkish";
    case 20127: return "US-ASCII";
    case 28591: case 28592: case 28593: case 28594: case 28595: case 28596: case 28597: case 28598: case 28599:
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    case 28605: return "ISO-8859-15";
    case 65001: return "UTF-8";
    default: return {};
    }
}

// One stateless decoder per code page, made on first use.
class Decoders {
public:
    QString decode(const QByteArray &bytes, int codePage)
    {
        auto it = m_decoders.find(codePage);
        if (it == m_decoders.end()) {
            auto decoder = std::make_unique<QStringDecoder>();
            const QByteArray name = codePageName(codePage);
            if (!name.isEmpty())
                *decoder = QStringDecoder(name.constData(), QStringConverter::Flag::Stateless);
            if (!decoder->isValid())
                *decoder = QStringDecoder("windows-1252", QStringConverter::Flag::Stateless);
            it = m_decoders.emplace(codePage, std::move(decoder)).first;
        }
        if (!it->second->isValid())
            return QString::fromLatin1(bytes);
        return it->second->decode(bytes);
    }

private:
    std::map<int, std::unique_ptr<QStringDecoder>> m_decoders;
};

enum class Destination {
    Text,              // document text
    Skip,              // dropped with everything inside
    FontTable,
    ColorTable,
    Info,              // only its fields are read
    InfoField,
    FieldInstruction,
};

struct FontEntry {
    QString name;
    int codePage = 0; // 0: the document's
    int charset = -1; // -1: none given
    bool symbol = false; // its bytes are the Symbol font's characters
};

// The Symbol font's characters by byte from 0x20 on, 0 where it has none: the
// Greek letters and the signs its glyph names (alpha, universal, arrowright ...) stand for.
const char16_t SymbolCharacters[0x100 - 0x20] = {
    /* 20 */ 0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,
    /* 28 */ 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    /* 30 */ 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    /* 38 */ 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    /* 40 */ 0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
    /* 48 */ 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    /* 50 */ 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    /* 58 */ 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    /* 60 */ 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    /* 68 */ 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    /* 70 */ 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    /* 78 */ 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0000,
    /* 80 */ 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    /* 88 */ 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    /* 90 */ 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    /* 98 */ 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    /* A0 */ 0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,
    /* A8 */ 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    /* B0 */ 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    /* B8 */ 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    /* C0 */ 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    /* C8 */ 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    /* D0 */ 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    /* D8 */ 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    /* E0 */ 0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    /* E8 */ 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    /* F0 */ 0x0000, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    /* F8 */ 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0000,
};

// A font of the symbol character set is the Symbol font unless it is another
// face of pictures, whose characters are not Symbol's; a font named Symbol is
// Symbol unless the table gives it a text character set (as rich text written
// here does).
bool isSymbolFont(const FontEntry &font)
{
    const bool namedSymbol = font.name.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0;
    if (font.charset == 2) {
        static const QRegularExpression otherPictures(QStringLiteral("^(wingdings|webdings|zapf ?dingbats|marlett)"),
                                                      QRegularExpression::CaseInsensitiveOption);
        return namedSymbol || !otherPictures.match(font.name).hasMatch();
    }
    return namedSymbol && font.charset < 0;
}

struct State {
    Destination destination = Destination::Text;
    RTFCharacterFormat chars; // fontName is filled in from font when text is emitted
    RTFParagraphFormat paragraph;
    int font = -1; // -1: the default font
    std::optional<Destination> uprOuter; // inside \upr: where its \ud reads to
    int unicodeSkip = 1;
    bool hidden = false;
    RTFTabStop::Kind nextTabKind = RTFTabStop::Left;
    int lineHeight = 0; // the last \sl, for \slmult
    QString infoKey;
    QString fieldLink; // link of the field whose group this is

    bool operator==(const State &) const = default;
};

// The states of the open groups. A level whose state is that of the level
// below it only counts, and equal states share one copy, so that deep nesting
// costs little however it is written.
class StateStack {
public:
    qsizetype depth() const { return m_depth; }
    bool isEmpty() const { return m_depth == 0; }
    void push(const State &state)
    {
        ++m_depth;
        if (!m_levels.empty() && *m_levels.back().state == state) {
            ++m_levels.back().count;
            return;
        }
        std::shared_ptr<const State> shared;
        for (const auto &recent : m_recent)
            if (recent && *recent == state)
                shared = recent;
        if (!shared) {
            shared = std::make_shared<const State>(state);
            m_recent[m_nextRecent] = shared;
            m_nextRecent = (m_nextRecent + 1) % m_recent.size();
        }
        m_levels.push_back({std::move(shared), 1});
    }
    // The state of the innermost open group, which is closed.
    State pop()
    {
        --m_depth;
        Level &top = m_levels.back();
        State state = *top.state;
        if (--top.count == 0)
            m_levels.pop_back();
        return state;
    }

private:
    struct Level {
        std::shared_ptr<const State> state;
        qsizetype count;
    };
    std::vector<Level> m_levels;
    std::array<std::shared_ptr<const State>, 8> m_recent;
    size_t m_nextRecent = 0;
    qsizetype m_depth = 0;
};

enum class Word {
    Unknown,
    // header
    Rtf, Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont, Unicode, UnicodeSkip, Bin,
    // destinations
    FontTable, ColorTable, Info, InfoField, Field, FieldInstruction, FieldResult, SkippedDestination,
    // font and colour tables
    UnicodePair, UnicodeDestination,
    FontCharset, FontCodePage, Red, Green, Blue,
    // characters
    Plain, Bold, Italic, Underline, UnderlineNone, UnderlineColor, Strike, StrikeDouble, StrikeColor, Font, FontSize,
    Expand, ExpandTwips,
    ForegroundColor, BackgroundColor, Super, Sub, NoSuperSub, Up, Down, Hidden,
    // paragraphs
    Pard, Par, Line, Tab, Cell, Row, AlignNatural, AlignLeft, AlignRight, AlignCenter, AlignJustified,
    LeftIndent, RightIndent, FirstIndent, SpaceBefore, SpaceAfter, LineHeight, LineMultiple, LineMaximum,
    LineMinimum, LineLeading, TabStop, TabCenter, TabRight, TabDecimal,
    // single characters
    Character,
};

struct WordInfo {
    Word word = Word::Unknown;
    int value = 0; // underline style, character, ...
    const char *key = nullptr;
};

const QHash<QByteArray, WordInfo> &wordTable()
{
    static const QHash<QByteArray, WordInfo> table = [] {
        QHash<QByteArray, WordInfo> t;
        auto add = [&t](const char *name, Word word, int value = 0, const char *key = nullptr) {
            t.insert(QByteArray(name), WordInfo{word, value, key});
        };
        add("rtf", Word::Rtf);
        add("ansi", Word::Ansi, 1252);
        add("mac", Word::Mac, 10000);
        add("pc", Word::Pc, 437);
        add("pca", Word::Pca, 850);
        add("ansicpg", Word::AnsiCodePage);
        add("deff", Word::DefaultFont);
        add("u", Word::Unicode);
        add("uc", Word::UnicodeSkip);
        add("bin", Word::Bin);

        add("fonttbl", Word::FontTable);
        add("colortbl", Word::ColorTable);
        add("info", Word::Info);
        add("title", Word::InfoField, 0, "title");
        add("subject", Word::InfoField, 0, "subject");
        add("author", Word::InfoField, 0, "author");
        add("company", Word::InfoField, 0, "company");
        add("copyright", Word::InfoField, 0, "copyright");
        add("keywords", Word::InfoField, 0, "keywords");
        add("doccomm", Word::InfoField, 0, "doccomm");
        add("field", Word::Field);
        add("fldinst", Word::FieldInstruction);
        add("fldrslt", Word::FieldResult);
        for (const char *name : {"stylesheet", "pict", "object", "objdata", "header", "headerl", "headerr",
                                 "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
                                 "listtable", "listoverridetable", "revtbl", "rsidtbl", "xmlnstbl",
                                 "themedata", "colorschememapping", "datastore", "latentstyles", "generator",
                                 "pn", "bkmkstart", "bkmkend", "shp", "shpinst", "nonshppict", "shppict",
                                 "atnid", "atnauthor", "annotation", "atrfstart", "atrfend", "ftnsep",
                                 "ftnsepc", "aftnsep", "aftnsepc", "xe", "tc", "txe", "template", "userprops",
                                 "docvar", "pgdsctbl", "fchars", "lchars", "filetbl", "listpicture",
                                 "protusertbl", "formfield", "datafield", "falt", "panose", "fname",
                                 "leveltext", "levelnumbers", "operator", "manager", "category", "comment",
                                 "hlinkbase", "creatim", "revtim", "printim", "buptim", "expandedcolortbl",
                                 "mmathPr", "wgrffmtfilter", "pgptbl"})
            add(name, Word::SkippedDestination);

        add("upr", Word::UnicodePair);
        add("ud", Word::UnicodeDestination);
        add("fcharset", Word::FontCharset);
        add("cpg", Word::FontCodePage);
        add("red", Word::Red);
        add("green", Word::Green);
        add("blue", Word::Blue);

        add("plain", Word::Plain);
        add("b", Word::Bold);
        add("i", Word::Italic);
        add("ul", Word::Underline, RTFLine::Single);
        add("uld", Word::Underline, RTFLine::Single | RTFLine::PatternDot);
        add("uldash", Word::Underline, RTFLine::Single | RTFLine::PatternDash);
        add("uldashd", Word::Underline, RTFLine::Single | RTFLine::PatternDashDot);
        add("uldashdd", Word::Underline, RTFLine::Single | RTFLine::PatternDashDotDot);
        add("ulldash", Word::Underline, RTFLine::Single | RTFLine::PatternDash);
        add("uldb", Word::Underline, RTFLine::Double);
        add("ulth", Word::Underline, RTFLine::Thick);
        add("ulthd", Word::Underline, RTFLine::Thick | RTFLine::PatternDot);
        add("ulthdash", Word::Underline, RTFLine::Thick | RTFLine::PatternDash);
        add("ulthldash", Word::Underline, RTFLine::Thick | RTFLine::PatternDash);
        add("ulthdashd", Word::Underline, RTFLine::Thick | RTFLine::PatternDashDot);
        add("ulthdashdd", Word::Underline, RTFLine::Thick | RTFLine::PatternDashDotDot);
        add("ulw", Word::Underline, RTFLine::Single | RTFLine::ByWord);
        add("ulwave", Word::Underline, RTFLine::Single);
        add("ulhwave", Word::Underline, RTFLine::Thick);
        add("ululdbwave", Word::Underline, RTFLine::Double);
        add("ulnone", Word::UnderlineNone);
        add("ulc", Word::UnderlineColor);
        add("strike", Word::Strike);
        add("striked", Word::StrikeDouble);
        add("strikec", Word::StrikeColor);
        add("expnd", Word::Expand);
        add("expndtw", Word::ExpandTwips);
        add("f", Word::Font);
        add("fs", Word::FontSize);
        add("cf", Word::ForegroundColor);
        add("cb", Word::BackgroundColor);
        add("highlight", Word::BackgroundColor);
        add("chcbpat", Word::BackgroundColor);
        add("super", Word::Super);
        add("sub", Word::Sub);
        add("nosupersub", Word::NoSuperSub);
        add("up", Word::Up);
        add("dn", Word::Down);
        add("v", Word::Hidden);

        add("pard", Word::Pard);
        add("par", Word::Par);
        add("sect", Word::Par);
        add("page", Word::Par);
        add("line", Word::Line);
        add("tab", Word::Tab);
        add("cell", Word::Cell);
        add("nestcell", Word::Cell);
        add("row", Word::Row);
        add("nestrow", Word::Row);
        add("ql", Word::AlignLeft);
        add("qnatural", Word::AlignNatural);
        add("qr", Word::AlignRight);
        add("qc", Word::AlignCenter);
        add("qj", Word::AlignJustified);
        add("qd", Word::AlignJustified);
        add("li", Word::LeftIndent);
        add("lin", Word::LeftIndent);
        add("ri", Word::RightIndent);
        add("rin", Word::RightIndent);
        add("fi", Word::FirstIndent);
        add("sb", Word::SpaceBefore);
        add("sa", Word::SpaceAfter);
        add("sl", Word::LineHeight);
        add("slmult", Word::LineMultiple);
        add("slmaximum", Word::LineMaximum);
        add("slminimum", Word::LineMinimum);
        add("slleading", Word::LineLeading);
        add("tx", Word::TabStop);
        add("tqc", Word::TabCenter);
        add("tqr", Word::TabRight);
        add("tqdec", Word::TabDecimal);

        add("emdash", Word::Character, 0x2014);
        add("endash", Word::Character, 0x2013);
        add("bullet", Word::Character, 0x2022);
        add("lquote", Word::Character, 0x2018);
        add("rquote", Word::Character, 0x2019);
        add("ldblquote", Word::Character, 0x201C);
        add("rdblquote", Word::Character, 0x201D);
        add("emspace", Word::Character, 0x2003);
        add("enspace", Word::Character, 0x2002);
        add("qmspace", Word::Character, 0x2005);
        add("zwj", Word::Character, 0x200D);
        add("zwnj", Word::Character, 0x200C);
        add("zwbo", Word::Character, 0x200B);
        add("ltrmark", Word::Character, 0x200E);
        add("rtlmark", Word::Character, 0x200F);
        return t;
    }();
    return table;
}

// Twips to points, with absurd values held to 22 inches either way.
double points(int twips)
{
    return std::clamp(twips, -31680, 31680) / 20.0;
}

const QHash<QString, QString> &infoAttributeNames()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("title"), TitleDocumentAttribute},
        {QStringLiteral("subject"), SubjectDocumentAttribute},
        {QStringLiteral("author"), AuthorDocumentAttribute},
        {QStringLiteral("company"), CompanyDocumentAttribute},
        {QStringLiteral("copyright"), CopyrightDocumentAttribute},
        {QStringLiteral("keywords"), KeywordsDocumentAttribute},
        {QStringLiteral("doccomm"), CommentDocumentAttribute},
    };
    return names;
}

QString linkFromFieldInstruction(const QString &instruction)
{
    static const QRegularExpression hyperlink(
        QStringLiteral(R"re(^\s*HYPERLINK\s+(?:(\\l)\s+)?(?:"([^"]*)"|(\S+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = hyperlink.match(instruction);
    if (!match.hasMatch())
        return {};
    QString target = match.captured(2).isNull() ? match.captured(3) : match.captured(2);
    target = target.trimmed();
    if (target.isEmpty())
        return {};
    return match.captured(1).isEmpty() ? target : QLatin1Char('#') + target;
}

// Where the data's "{\rtf" begins, after the white space and zeros that may come first; -1
// when it does not begin so.
qsizetype headerStart(QByteArrayView data)
{
    qsizetype start = 0;
    while (start < data.size() && (QChar::isSpace(uchar(data[start])) || uchar(data[start]) == 0))
        ++start;
    return data.sliced(start).startsWith("{\\rtf") ? start : -1;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    return isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// What RTF's bytes say, one piece at a time. The parser and the scan that bounds what a
// file costs read through the same tokenizer, so that a spelling one of them reads another
// way cannot slip past the other.
struct Token {
    enum Kind {
        End,
        GroupOpen,
        GroupClose,
        Word,   // \name with its parameter
        HexByte, // \' and the hex digits that follow it, none to two
        Symbol, // \ and another character
        Text,   // any other byte (line ends in the data are no text and are passed over)
    };
    Kind kind = End;
    QByteArrayView name; // Word
    bool hasParameter = false;
    int parameter = 0;
    int digits = 0; // HexByte: how many hex digits there were
    char byte = 0;  // HexByte: their value; Symbol: the character; Text: the byte
};

class Tokenizer {
public:
    Tokenizer(QByteArrayView data, qsizetype from) : m_data(data), m_pos(from) {}

    Token next()
    {
        const qsizetype size = m_data.size();
        Token token;
        while (m_pos < size && (m_data[m_pos] == '\r' || m_data[m_pos] == '\n'))
            ++m_pos;
        if (m_pos >= size)
            return token;
        const char c = m_data[m_pos++];
        if (c == '{') {
            token.kind = Token::GroupOpen;
        } else if (c == '}') {
            token.kind = Token::GroupClose;
        } else if (c != '\\') {
            token.kind = Token::Text;
            token.byte = c;
        } else if (m_pos >= size) {
            // A lone backslash ends the data.
        } else if (isAsciiLetter(m_data[m_pos])) {
            readWord(token);
        } else if (m_data[m_pos] == '\'') {
            ++m_pos;
            token.kind = Token::HexByte;
            int byte = 0;
            while (token.digits < 2 && m_pos < size && isHexDigit(m_data[m_pos])) {
                byte = byte * 16 + hexValue(m_data[m_pos++]);
                ++token.digits;
            }
            token.byte = char(byte);
        } else {
            token.kind = Token::Symbol;
            token.byte = m_data[m_pos++];
        }
        return token;
    }

private:
    void readWord(Token &token)
    {
        const qsizetype size = m_data.size();
        token.kind = Token::Word;
        const qsizetype nameStart = m_pos;
        while (m_pos < size && isAsciiLetter(m_data[m_pos]))
            ++m_pos;
        token.name = m_data.sliced(nameStart, m_pos - nameStart);
        bool negative = false;
        if (m_pos + 1 < size && m_data[m_pos] == '-' && isAsciiDigit(m_data[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        qint64 value = 0;
        while (m_pos < size && isAsciiDigit(m_data[m_pos])) {
            token.hasParameter = true;
            if (value <= INT32_MAX)
                value = value * 10 + (m_data[m_pos] - '0');
            ++m_pos;
        }
        if (negative)
            value = -value;
        token.parameter = int(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
        if (m_pos < size && m_data[m_pos] == ' ')
            ++m_pos;
        // Binary data follows \bin: passed over whatever the destination.
        if (token.name == "bin" && token.hasParameter && token.parameter > 0)
            m_pos += std::min<qsizetype>(token.parameter, size - m_pos);
    }

    QByteArrayView m_data;
    qsizetype m_pos;
};

// A control word's name as the word table knows it; longer names than any real control
// word are unknown words. Shares the data's bytes, which must outlive it.
QByteArray wordName(QByteArrayView name)
{
    return name.size() <= 32 ? QByteArray::fromRawData(name.data(), name.size()) : QByteArray("?");
}

// What the data's text breaks into, at most, found without parsing it: paragraphs and lines
// (a control word that ends one in a destination that is skipped counts too), and formatting
// runs beyond the first of each paragraph. Text after a control word that may change the
// format, or after the end of a group that held one, may begin a run; escaped characters,
// special characters and groups that change nothing do not. Whatever the parser may take
// for text counts as text, so that more runs are counted rather than fewer.
struct TextBreaks {
    qsizetype paragraphs = 0;
    qsizetype runs = 0;
};

TextBreaks textBreaks(QByteArrayView data)
{
    TextBreaks breaks;
    bool formatMayChange = false;
    bool paragraphHasText = false;
    // Whether each open group held a control word; a deeper nesting than this is refused
    // by the parser anyway, and counts as if each group held one.
    std::vector<bool> groupChanged;
    auto text = [&] {
        if (formatMayChange && paragraphHasText)
            ++breaks.runs;
        formatMayChange = false;
        paragraphHasText = true;
    };
    auto paragraphEnds = [&] {
        ++breaks.paragraphs;
        paragraphHasText = false;
        formatMayChange = false;
    };
    auto formatChanges = [&] {
        formatMayChange = true;
        if (!groupChanged.empty())
            groupChanged.back() = true;
    };
    Tokenizer tokens(data, 0);
    for (Token token = tokens.next(); token.kind != Token::End; token = tokens.next()) {
        switch (token.kind) {
        case Token::End:
            break;
        case Token::GroupOpen:
            if (groupChanged.size() < std::size_t(RTFReader::MaximumNesting))
                groupChanged.push_back(false);
            break;
        case Token::GroupClose:
            if (groupChanged.empty() || groupChanged.back())
                formatMayChange = true;
            if (!groupChanged.empty())
                groupChanged.pop_back();
            break;
        case Token::Text:
            text();
            break;
        case Token::HexByte:
            if (token.digits > 0)
                text();
            break;
        case Token::Symbol:
            switch (token.byte) {
            case '\r': case '\n':
                paragraphEnds();
                break;
            case '\\': case '{': case '}': case '~': case '_': case '\t':
                text();
                break;
            default:
                break;
            }
            break;
        case Token::Word:
            switch (wordTable().value(wordName(token.name)).word) {
            case Word::Par: case Word::Row:
                paragraphEnds();
                break;
            case Word::Line:
                // A line ends here for the memory it costs, not for the runs counted.
                ++breaks.paragraphs;
                text();
                break;
            case Word::Unicode: case Word::Character: case Word::Tab:
                text();
                break;
            default:
                formatChanges();
                break;
            }
            break;
        }
    }
    return breaks;
}

QString notRTFReason()
{
    return QStringLiteral("The data is not RTF: it does not begin with {\\rtf.");
}

class Parser {
public:
    explicit Parser(const QByteArray &data) : m_data(data) {}

    std::optional<RTFDocument> run(QString *error);

private:
    bool openGroup(QString *error);
    void closeGroup();
    void controlWord(const QByteArray &name, bool hasParameter, int parameter);
    // A control word as read, its name looked up.
    struct ControlWord {
        WordInfo info;
        bool hasParameter = false;
        int parameter = 0;
        bool starred = false; // after \*
        bool on() const { return !hasParameter || parameter != 0; }
    };
    // Each takes the words of its group and says whether the word was one of them.
    bool documentWord(const ControlWord &word);
    bool destinationWord(const ControlWord &word);
    bool fontTableWord(const ControlWord &word);
    bool colorTableWord(const ControlWord &word);
    bool characterFormatWord(const ControlWord &word);
    bool paragraphFormatWord(const ControlWord &word);
    bool textWord(const ControlWord &word);
    void unicodeCharacter(int parameter);
    void controlSymbol(char symbol);
    void textByte(char byte);
    void flush();
    void deliver(const QString &string);
    void emitText(const QString &string);
    void endParagraph(const RTFParagraphFormat &format);
    void finishFont();
    void finishColor();
    int codePage() const;
    bool inSymbolFont() const;
    QString decodeSymbols(const QByteArray &bytes);
    std::optional<RTFColor> color(int index) const;

    const QByteArray &m_data;
    StateStack m_stack;
    State m_state;
    RTFDocument m_document;
    Decoders m_decoders;

    QByteArray m_pending;     // bytes not yet decoded, for the current destination
    int m_fallbackToSkip = 0; // characters after \u still to skip
    bool m_starred = false;   // the last control was \*
    int m_documentCodePage = 1252;
    int m_defaultFont = 0; // without \deff, the first font
    QHash<int, FontEntry> m_fonts;
    int m_fontIndex = -1; // entry of the font table being read
    FontEntry m_font;
    QList<std::optional<RTFColor>> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorGiven = false;
    QString m_infoText;
    QString m_fieldInstruction;
    RTFParagraphFormat m_lastParagraphFormat;
    qsizetype m_tabStopBudget = RTFReader::MaximumDocumentTabStops;
    // A \cell ended a cell: its tab is written before the row's next text, so
    // that empty cells at the start of a row, or after one another, add none.
    bool m_cellEnded = false;
};

std::optional<RTFDocument> Parser::run(QString *error)
{
    const qsizetype start = headerStart(m_data);
    if (start < 0) {
        if (error)
            *error = notRTFReason();
        return std::nullopt;
    }
    Tokenizer tokens(m_data, start);
    bool rootOpened = false;
    unsigned groups = 0;
    bool documentEnded = false;
    while (!documentEnded) {
        const Token token = tokens.next();
        switch (token.kind) {
        case Token::End:
            documentEnded = true;
            break;
        case Token::GroupOpen:
            if ((++groups & 0xFFF) == 0)
                platform::workGoesOn();
            flush();
            m_fallbackToSkip = 0;
            m_starred = false;
            if (!openGroup(error))
                return std::nullopt;
            rootOpened = true;
            break;
        case Token::GroupClose:
            flush();
            m_fallbackToSkip = 0;
            m_starred = false;
            if (m_stack.isEmpty()) {
                documentEnded = true;
                break;
            }
            closeGroup();
            // Once the document's group is closed, what follows is not part of it.
            documentEnded = rootOpened && m_stack.isEmpty();
            break;
        case Token::Word:
            if (token.name == "bin") {
                // The tokenizer passed over its binary data.
                flush();
                if (m_fallbackToSkip > 0)
                    --m_fallbackToSkip;
                break;
            }
            if (m_fallbackToSkip > 0) {
                --m_fallbackToSkip;
                break;
            }
            controlWord(wordName(token.name), token.hasParameter, token.parameter);
            break;
        case Token::HexByte:
            m_starred = false;
            if (m_fallbackToSkip > 0) {
                --m_fallbackToSkip;
                break;
            }
            if (token.digits > 0)
                textByte(token.byte);
            break;
        case Token::Symbol:
            if (m_fallbackToSkip > 0 && token.byte != '\r' && token.byte != '\n') {
                --m_fallbackToSkip;
                break;
            }
            controlSymbol(token.byte);
            break;
        case Token::Text:
            m_starred = false;
            if (m_fallbackToSkip > 0) {
                --m_fallbackToSkip;
                break;
            }
            textByte(token.byte);
            break;
        }
    }
    // A truncated file: end the open groups so that what they hold is kept.
    flush();
    while (!m_stack.isEmpty())
        closeGroup();
    endParagraph(m_lastParagraphFormat);

    // Lone surrogates from odd \u escapes would make the text ill-formed.
    QString &text = m_document.text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return std::move(m_document);
}

bool Parser::openGroup(QString *error)
{
    if (m_stack.depth() >= RTFReader::MaximumNesting) {
        if (error)
            *error = QStringLiteral("The RTF data nests groups more than %1 deep.").arg(RTFReader::MaximumNesting);
        return false;
    }
    m_stack.push(m_state);
    return true;
}

void Parser::closeGroup()
{
    const State closing = std::exchange(m_state, m_stack.pop());
    const Destination inner = closing.destination;
    const Destination outer = m_state.destination;
    if (inner == Destination::FontTable) {
        // A font's own group, or the table itself, ends the entry.
        finishFont();
    } else if (inner == Destination::ColorTable && outer != Destination::ColorTable) {
        if (m_colorGiven)
            finishColor();
    } else if (inner == Destination::InfoField && outer != Destination::InfoField) {
        const QString key = infoAttributeNames().value(closing.infoKey);
        if (!key.isEmpty() && !m_infoText.isEmpty()) {
            if (key == KeywordsDocumentAttribute) {
                QVariantList keywords;
                static const QRegularExpression separators(QStringLiteral("[,;]"));
                for (const QString &keyword : m_infoText.split(separators)) {
                    if (!keyword.trimmed().isEmpty())
                        keywords.append(keyword.trimmed());
                }
                if (!keywords.isEmpty())
                    m_document.documentAttributes.insert(key, keywords);
            } else {
                m_document.documentAttributes.insert(key, m_infoText);
            }
        }
        m_infoText.clear();
    } else if (inner == Destination::FieldInstruction && outer != Destination::FieldInstruction) {
        m_state.fieldLink = linkFromFieldInstruction(m_fieldInstruction);
        m_fieldInstruction.clear();
    }
}

std::optional<RTFColor> Parser::color(int index) const
{
    if (index <= 0 || index >= m_colors.size())
        return std::nullopt;
    return m_colors[index];
}

int Parser::codePage() const
{
    if (m_state.destination == Destination::FontTable)
        return m_font.codePage ? m_font.codePage : m_documentCodePage;
    const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
    const auto it = m_fonts.constFind(font);
    if (it != m_fonts.constEnd() && it->codePage)
        return it->codePage;
    return m_documentCodePage;
}

bool Parser::inSymbolFont() const
{
    if (m_state.destination == Destination::FontTable)
        return false;
    const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
    const auto it = m_fonts.constFind(font);
    return it != m_fonts.constEnd() && it->symbol;
}

QString Parser::decodeSymbols(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        if (const auto symbol = RTFReader::symbolCharacter(uchar(byte)))
            text += QChar(*symbol);
        else
            text += m_decoders.decode(QByteArray(1, byte), m_documentCodePage);
    }
    return text;
}

void Parser::flush()
{
    if (m_pending.isEmpty())
        return;
    const QString string = inSymbolFont() ? decodeSymbols(m_pending) : m_decoders.decode(m_pending, codePage());
    m_pending.clear();
    deliver(string);
}

void Parser::deliver(const QString &string)
{
    switch (m_state.destination) {
    case Destination::Text:
        if (!m_state.hidden)
            emitText(string);
        break;
    case Destination::FontTable:
        m_font.name += string;
        break;
    case Destination::InfoField:
        m_infoText += string;
        break;
    case Destination::FieldInstruction:
        m_fieldInstruction += string;
        break;
    default:
        break;
    }
}

void Parser::emitText(const QString &string)
{
    if (string.isEmpty())
        return;
    RTFCharacterFormat format = m_state.chars;
    const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
    if (const auto entry = m_fonts.constFind(font); entry != m_fonts.constEnd()) {
        format.fontName = entry->name;
        format.fontEntry = font;
    }
    if (m_cellEnded) {
        // The tab of the cell before, where the row already has text.
        m_cellEnded = false;
        const QString &text = m_document.text;
        const auto lineEnd = [](QChar c) { return c == u'\n' || c == QChar(0x2028); };
        if (!lineEnd(string.front()) && !text.isEmpty() && !lineEnd(text.back()))
            m_document.append(QStringLiteral("\t"), format);
    }
    m_document.append(string, format);
    m_lastParagraphFormat = m_state.paragraph;
}

void Parser::endParagraph(const RTFParagraphFormat &format)
{
    // A paragraph formatted like the one before shares its tab stops; the
    // others draw on a budget, so that tab stops cannot outgrow the file.
    if (!m_document.paragraphs.isEmpty() && m_document.paragraphs.last().format == format) {
        m_document.endParagraph(m_document.paragraphs.last().format);
        return;
    }
    m_tabStopBudget -= format.tabStops.size();
    if (m_tabStopBudget >= 0) {
        m_document.endParagraph(format);
    } else {
        RTFParagraphFormat withoutTabs = format;
        withoutTabs.tabStops.clear();
        m_document.endParagraph(withoutTabs);
    }
}

void Parser::textByte(char byte)
{
    switch (m_state.destination) {
    case Destination::Text:
    case Destination::InfoField:
    case Destination::FieldInstruction:
        if (uchar(byte) >= 0x20 || byte == '\t')
            m_pending.append(byte);
        break;
    case Destination::FontTable:
        if (byte == ';') {
            flush();
            finishFont();
        } else if (uchar(byte) >= 0x20) {
            m_pending.append(byte);
        }
        break;
    case Destination::ColorTable:
        if (byte == ';')
            finishColor();
        break;
    default:
        break;
    }
}

void Parser::finishFont()
{
    flush();
    if (m_fontIndex >= 0) {
        m_font.name = m_font.name.trimmed();
        m_font.symbol = isSymbolFont(m_font);
        m_fonts.insert(m_fontIndex, m_font);
    }
    m_fontIndex = -1;
    m_font = FontEntry();
}

void Parser::finishColor()
{
    if (m_colorGiven)
        m_colors.append(RTFColor{m_red, m_green, m_blue});
    else
        m_colors.append(std::nullopt);
    m_red = m_green = m_blue = 0;
    m_colorGiven = false;
}

void Parser::controlSymbol(char symbol)
{
    const bool starred = m_starred;
    m_starred = false;
    switch (symbol) {
    case '*':
        flush();
        m_starred = true;
        break;
    case '\\': case '{': case '}':
        textByte(symbol);
        break;
    case '\r': case '\n':
        if (starred)
            m_starred = true; // a line break between \* and its word
        else
            controlWord("par", false, 0);
        break;
    case '~':
        flush();
        deliver(QString(QChar(0x00A0)));
        break;
    case '_':
        flush();
        deliver(QString(QChar(0x2011)));
        break;
    case '\t':
        controlWord("tab", false, 0);
        break;
    default:
        // \- (optional hyphen), \: (index subentry), \| and others show nothing.
        break;
    }
}

void Parser::controlWord(const QByteArray &name, bool hasParameter, int parameter)
{
    flush();
    const bool starred = m_starred;
    m_starred = false;
    const ControlWord word{wordTable().value(name), hasParameter, parameter, starred};
    State &s = m_state;

    if (word.info.word == Word::UnicodeDestination) {
        // The Unicode half of \upr reads where \upr stood; its other half is skipped.
        if (s.uprOuter) {
            s.destination = *s.uprOuter;
            s.uprOuter.reset();
        } else {
            s.destination = Destination::Skip;
        }
        return;
    }
    if (starred) {
        // An ignorable destination: skipped unless we read it.
        switch (word.info.word) {
        case Word::FieldInstruction:
        case Word::InfoField:
            break;
        default:
            s.destination = Destination::Skip;
            return;
        }
    }
    if (s.destination == Destination::Skip)
        return;

    // Each word belongs to one group; words no group takes (\rtf, \bin, unknown ones) change nothing.
    documentWord(word) || destinationWord(word) || fontTableWord(word) || colorTableWord(word)
        || characterFormatWord(word) || paragraphFormatWord(word) || textWord(word);
}

// The document's code page and default font.
bool Parser::documentWord(const ControlWord &word)
{
    const WordInfo &info = word.info;
    switch (info.word) {
    case Word::Ansi: case Word::Mac: case Word::Pc: case Word::Pca:
        m_documentCodePage = info.value;
        m_document.declaredCodePage = info.value;
        return true;
    case Word::AnsiCodePage:
        if (word.hasParameter && !codePageName(word.parameter).isEmpty())
            m_documentCodePage = m_document.declaredCodePage = int(word.parameter);
        return true;
    case Word::DefaultFont:
        if (word.hasParameter)
            m_defaultFont = word.parameter;
        return true;
    default:
        return false;
    }
}

// Words that begin a destination, or read one.
bool Parser::destinationWord(const ControlWord &word)
{
    State &s = m_state;
    switch (word.info.word) {
    case Word::FontTable:
        s.destination = Destination::FontTable;
        return true;
    case Word::ColorTable:
        s.destination = Destination::ColorTable;
        m_colors.clear();
        m_colorGiven = false;
        return true;
    case Word::Info:
        s.destination = Destination::Info;
        return true;
    case Word::InfoField:
        if (s.destination == Destination::Info) {
            s.destination = Destination::InfoField;
            s.infoKey = QString::fromLatin1(word.info.key);
            m_infoText.clear();
        } else if (word.starred) {
            s.destination = Destination::Skip;
        }
        return true;
    case Word::Field:
        s.fieldLink.clear();
        return true;
    case Word::FieldInstruction:
        s.destination = Destination::FieldInstruction;
        m_fieldInstruction.clear();
        return true;
    case Word::FieldResult:
        if (!s.fieldLink.isEmpty())
            s.chars.link = s.fieldLink;
        return true;
    case Word::SkippedDestination:
        s.destination = Destination::Skip;
        return true;
    case Word::UnicodePair:
        s.uprOuter = s.destination;
        s.destination = Destination::Skip;
        return true;
    default:
        return false;
    }
}

// An entry of the font table (its number, \f, is read with the character format's).
bool Parser::fontTableWord(const ControlWord &word)
{
    const bool inTable = m_state.destination == Destination::FontTable && word.hasParameter;
    switch (word.info.word) {
    case Word::FontCharset:
        if (inTable) {
            const int page = RTFReader::codePageForCharset(word.parameter);
            if (!m_font.codePage)
                m_font.codePage = page;
            m_font.charset = word.parameter;
        }
        return true;
    case Word::FontCodePage:
        if (inTable && !codePageName(word.parameter).isEmpty())
            m_font.codePage = word.parameter;
        return true;
    default:
        return false;
    }
}

// A component of the colour table's current entry.
bool Parser::colorTableWord(const ControlWord &word)
{
    const Word w = word.info.word;
    switch (w) {
    case Word::Red: case Word::Green: case Word::Blue:
        if (m_state.destination == Destination::ColorTable) {
            const int value = std::clamp(word.parameter, 0, 255);
            (w == Word::Red ? m_red : w == Word::Green ? m_green : m_blue) = value;
            m_colorGiven = true;
        }
        return true;
    default:
        return false;
    }
}

bool Parser::characterFormatWord(const ControlWord &word)
{
    State &s = m_state;
    const WordInfo &info = word.info;
    const bool hasParameter = word.hasParameter;
    const int parameter = word.parameter;
    const bool on = word.on();
    switch (info.word) {
    case Word::Plain:
        s.chars = RTFCharacterFormat();
        s.font = -1;
        s.hidden = false;
        return true;
    case Word::Bold:
        s.chars.bold = on;
        return true;
    case Word::Italic:
        s.chars.italic = on;
        return true;
    case Word::Underline:
        s.chars.underline = on ? info.value : RTFLine::None;
        return true;
    case Word::UnderlineNone:
        s.chars.underline = RTFLine::None;
        return true;
    case Word::UnderlineColor:
        s.chars.underlineColor = color(parameter);
        return true;
    case Word::Strike:
        s.chars.strikethrough = on ? RTFLine::Single : RTFLine::None;
        return true;
    case Word::StrikeDouble:
        s.chars.strikethrough = on ? RTFLine::Double : RTFLine::None;
        return true;
    case Word::StrikeColor:
        s.chars.strikethroughColor = color(parameter);
        return true;
    case Word::Expand:
        s.chars.kern = std::clamp(parameter, -6552, 6552) / 4.0;
        return true;
    case Word::ExpandTwips:
        s.chars.kern = points(parameter);
        return true;
    case Word::Font:
        // In the font table \f numbers the entry that follows; elsewhere it chooses the font.
        if (!hasParameter)
            return true;
        if (s.destination == Destination::FontTable) {
            if (m_fontIndex >= 0)
                finishFont();
            m_fontIndex = parameter;
        } else {
            s.font = parameter;
        }
        return true;
    case Word::FontSize:
        if (hasParameter && parameter > 0 && parameter <= 3276 * 2)
            s.chars.fontSize = parameter / 2.0;
        return true;
    case Word::ForegroundColor:
        s.chars.foreground = color(parameter);
        return true;
    case Word::BackgroundColor:
        s.chars.background = color(parameter);
        return true;
    case Word::Super:
        s.chars.superscript = on ? 1 : 0;
        return true;
    case Word::Sub:
        s.chars.superscript = on ? -1 : 0;
        return true;
    case Word::NoSuperSub:
        s.chars.superscript = 0;
        return true;
    case Word::Up: case Word::Down: {
        const double offset = std::clamp(hasParameter ? parameter : 6, -3276, 3276) / 2.0;
        s.chars.baselineOffset = info.word == Word::Up ? offset : -offset;
        return true;
    }
    case Word::Hidden:
        s.hidden = on;
        return true;
    default:
        return false;
    }
}

bool Parser::paragraphFormatWord(const ControlWord &word)
{
    State &s = m_state;
    const bool hasParameter = word.hasParameter;
    const int parameter = word.parameter;
    switch (word.info.word) {
    case Word::Pard:
        s.paragraph = RTFParagraphFormat();
        s.nextTabKind = RTFTabStop::Left;
        s.lineHeight = 0;
        return true;
    case Word::AlignNatural:
        s.paragraph.alignment = RTFAlignment::Natural;
        return true;
    case Word::AlignLeft:
        s.paragraph.alignment = RTFAlignment::Left;
        return true;
    case Word::AlignRight:
        s.paragraph.alignment = RTFAlignment::Right;
        return true;
    case Word::AlignCenter:
        s.paragraph.alignment = RTFAlignment::Center;
        return true;
    case Word::AlignJustified:
        s.paragraph.alignment = RTFAlignment::Justified;
        return true;
    case Word::LeftIndent:
        s.paragraph.leftIndent = points(parameter);
        return true;
    case Word::RightIndent:
        s.paragraph.rightIndent = points(parameter);
        return true;
    case Word::FirstIndent:
        s.paragraph.firstLineIndent = points(parameter);
        return true;
    case Word::SpaceBefore:
        s.paragraph.spaceBefore = points(parameter);
        return true;
    case Word::SpaceAfter:
        s.paragraph.spaceAfter = points(parameter);
        return true;
    case Word::LineHeight: {
        // Positive: at least; negative: exactly; zero: natural. \slmult may
        // turn it into a multiple of the natural height.
        RTFParagraphFormat &p = s.paragraph;
        p.lineHeightMultiple = 0;
        p.minimumLineHeight = p.maximumLineHeight = 0;
        s.lineHeight = hasParameter ? parameter : 0;
        const double height = points(s.lineHeight);
        if (height > 0)
            p.minimumLineHeight = height;
        else if (height < 0)
            p.minimumLineHeight = p.maximumLineHeight = -height;
        return true;
    }
    case Word::LineMultiple:
        if (word.on() && s.lineHeight > 0) {
            s.paragraph.lineHeightMultiple = std::min(s.lineHeight, 24000) / 240.0;
            s.paragraph.minimumLineHeight = 0;
        }
        return true;
    case Word::LineMaximum:
        s.paragraph.maximumLineHeight = std::max(0.0, points(parameter));
        return true;
    case Word::LineMinimum:
        s.paragraph.minimumLineHeight = std::max(0.0, points(parameter));
        return true;
    case Word::LineLeading:
        s.paragraph.lineSpacing = std::max(0.0, points(parameter));
        return true;
    case Word::TabStop:
        if (hasParameter && s.paragraph.tabStops.size() < RTFReader::MaximumTabStops)
            s.paragraph.tabStops.append(RTFTabStop{points(parameter), s.nextTabKind});
        s.nextTabKind = RTFTabStop::Left;
        return true;
    case Word::TabCenter:
        s.nextTabKind = RTFTabStop::Center;
        return true;
    case Word::TabRight:
        s.nextTabKind = RTFTabStop::Right;
        return true;
    case Word::TabDecimal:
        s.nextTabKind = RTFTabStop::Decimal;
        return true;
    default:
        return false;
    }
}

// Words that stand for text: characters, and the ends of lines, paragraphs, cells and rows.
bool Parser::textWord(const ControlWord &word)
{
    State &s = m_state;
    switch (word.info.word) {
    case Word::Unicode:
        if (word.hasParameter)
            unicodeCharacter(word.parameter);
        return true;
    case Word::UnicodeSkip:
        if (word.hasParameter)
            s.unicodeSkip = std::clamp(word.parameter, 0, 16);
        return true;
    case Word::Character:
        deliver(QString(QChar(char16_t(word.info.value))));
        return true;
    case Word::Par:
        if (s.destination == Destination::Text && !s.hidden) {
            emitText(QStringLiteral("\n"));
            endParagraph(m_state.paragraph);
        } else {
            deliver(QStringLiteral("\n"));
        }
        return true;
    case Word::Line:
        deliver(QString(QChar(0x2028)));
        return true;
    case Word::Tab:
        deliver(QStringLiteral("\t"));
        return true;
    case Word::Cell:
        if (s.destination == Destination::Text && !s.hidden)
            m_cellEnded = true;
        return true;
    case Word::Row:
        if (s.destination == Destination::Text && !s.hidden) {
            m_cellEnded = false;
            emitText(QStringLiteral("\n"));
            endParagraph(m_state.paragraph);
        }
        return true;
    default:
        return false;
    }
}

// \u: a character by its code, negative ones counted from 65536; then the fallback is skipped.
void Parser::unicodeCharacter(int parameter)
{
    qint64 code = parameter;
    if (code < 0)
        code += 65536;
    QString character;
    if (code >= 0 && code <= 0xFFFF)
        character = QString(QChar(char16_t(code)));
    else if (code > 0xFFFF && code <= 0x10FFFF) {
        const char32_t wide = char32_t(code);
        character = QString::fromUcs4(&wide, 1);
    }
    else
        character = QString(QChar::ReplacementCharacter);
    if (code == 0)
        character.clear();
    // The Symbol font's characters, given at the private-use code points they are drawn from.
    if (code >= 0xF020 && code <= 0xF0FF && m_state.destination == Destination::Text && inSymbolFont()) {
        if (const auto symbol = RTFReader::symbolCharacter(uchar(code - 0xF000)))
            character = QString(QChar(*symbol));
    }
    deliver(character);
    m_fallbackToSkip = m_state.unicodeSkip;
}

int colorKey(const std::optional<RTFColor> &color)
{
    return color ? (color->red << 16) | (color->green << 8) | color->blue : -1;
}

// A font as the reader keys it: by its entry in the font table, so that a name of any
// length costs as little as a number; by name only where a document names fonts without a
// table. Equal entries hold one shared name, compared at no cost.
size_t fontKey(const RTFCharacterFormat &f, size_t seed)
{
    return f.fontEntry >= 0 ? qHashMulti(seed, f.fontEntry) : hashFontName(f.fontName, seed);
}

// A character format within the paragraph style it is met in, as the key of the attributes
// made for it. The format is the document's, which outlives the key.
struct MadeFormat {
    const RTFCharacterFormat *format;
    int style = 0;
    bool operator==(const MadeFormat &other) const
    {
        return style == other.style && format->fontEntry == other.format->fontEntry && *format == *other.format;
    }
};

size_t qHash(const MadeFormat &made, size_t seed = 0)
{
    const RTFCharacterFormat &f = *made.format;
    seed = fontKey(f, qHashMulti(seed, made.style, f.fontSize, f.bold, f.italic, f.underline, f.strikethrough));
    seed = qHashMulti(seed, colorKey(f.foreground), colorKey(f.background), colorKey(f.underlineColor),
                      colorKey(f.strikethroughColor));
    return qHashMulti(seed, f.kern, f.superscript, f.baselineOffset, f.link);
}

// A font with the traits asked of it, at any size: the face found for it is shared by its sizes.
struct StyledFont {
    const RTFCharacterFormat *format;
    bool operator==(const StyledFont &other) const
    {
        return format->fontEntry == other.format->fontEntry && format->fontName == other.format->fontName
            && format->bold == other.format->bold && format->italic == other.format->italic;
    }
};

size_t qHash(const StyledFont &font, size_t seed = 0)
{
    return fontKey(*font.format, qHashMulti(seed, font.format->bold, font.format->italic));
}

// The same at one size.
struct SizedFont {
    const RTFCharacterFormat *format;
    bool operator==(const SizedFont &other) const
    {
        return StyledFont{format} == StyledFont{other.format} && format->fontSize == other.format->fontSize;
    }
};

size_t qHash(const SizedFont &font, size_t seed = 0)
{
    return qHash(StyledFont{font.format}, qHashMulti(seed, font.format->fontSize));
}

} // namespace

size_t qHash(const RTFParagraphFormat &f, size_t seed) noexcept
{
    seed = qHashMulti(seed, int(f.alignment), f.leftIndent, f.firstLineIndent, f.rightIndent, f.spaceBefore,
                      f.spaceAfter, f.lineHeightMultiple, f.minimumLineHeight, f.maximumLineHeight, f.lineSpacing);
    for (const RTFTabStop &stop : f.tabStops)
        seed = qHashMulti(seed, stop.location, int(stop.kind));
    return seed;
}

namespace {

// The document's runs cut at paragraph ends, each piece told with the paragraph style it is
// in: paragraphs of equal format share one style, numbered as first met (0: none), however
// far apart they are. Tells that work goes on as it advances; false for runs that do not
// cover the text.
template <class Piece>
bool forEachPiece(const RTFDocument &document, Piece &&piece)
{
    QHash<RTFParagraphFormat, int> styles;
    int style = 0;
    const RTFParagraphFormat *styleFormat = nullptr; // of the paragraph before, while in one
    auto styleOf = [&](const RTFParagraphFormat &format) {
        if (format.isDefault())
            return 0;
        // Neighbours of one format are the common case: no lookup for them.
        if (styleFormat && *styleFormat == format)
            return style;
        auto it = styles.constFind(format);
        if (it == styles.constEnd())
            it = styles.insert(format, int(styles.size()) + 1);
        return *it;
    };
    qsizetype position = 0;
    qsizetype paragraphIndex = 0;
    qsizetype paragraphEnd = -1;
    const RTFParagraphFormat plain;
    const RTFParagraphFormat *paragraphFormat = &plain;
    unsigned pieces = 0;
    for (const RTFRun &run : document.runs) {
        const qsizetype runEnd = position + run.length;
        while (position < runEnd) {
            // Paragraph boundaries split runs.
            while (position >= paragraphEnd) {
                const bool past = paragraphIndex >= document.paragraphs.size();
                if (!past) {
                    const RTFParagraph &paragraph = document.paragraphs[paragraphIndex++];
                    paragraphEnd = paragraph.location + paragraph.length;
                    paragraphFormat = &paragraph.format;
                } else {
                    paragraphEnd = document.text.size();
                    paragraphFormat = &plain;
                }
                style = styleOf(*paragraphFormat);
                styleFormat = style ? paragraphFormat : nullptr;
                if (past)
                    break;
            }
            if ((++pieces & 0xFFF) == 0)
                platform::workGoesOn();
            const qsizetype end = std::max(position + 1, std::min(runEnd, paragraphEnd));
            piece(end - position, run.format, style, *paragraphFormat);
            position = end;
        }
    }
    return position == document.text.size();
}

Color colorOf(const RTFColor &color)
{
    return Color::colorWithCalibratedRed(color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

ParagraphStyle paragraphStyleOf(const RTFParagraphFormat &format)
{
    ParagraphStyle style;
    switch (format.alignment) {
    case RTFAlignment::Natural: style.alignment = TextAlignment::Natural; break;
    case RTFAlignment::Left: style.alignment = TextAlignment::Left; break;
    case RTFAlignment::Right: style.alignment = TextAlignment::Right; break;
    case RTFAlignment::Center: style.alignment = TextAlignment::Center; break;
    case RTFAlignment::Justified: style.alignment = TextAlignment::Justified; break;
    }
    style.headIndent = format.leftIndent;
    style.firstLineHeadIndent = format.leftIndent + format.firstLineIndent;
    // A tail indent of zero or less counts from the trailing margin.
    style.tailIndent = format.rightIndent > 0 ? -format.rightIndent : 0.0;
    style.paragraphSpacingBefore = format.spaceBefore;
    style.paragraphSpacing = format.spaceAfter;
    style.lineHeightMultiple = format.lineHeightMultiple;
    style.minimumLineHeight = format.minimumLineHeight;
    style.maximumLineHeight = format.maximumLineHeight;
    style.lineSpacing = format.lineSpacing;
    if (!format.tabStops.isEmpty()) {
        style.tabStops.clear();
        for (const RTFTabStop &stop : format.tabStops) {
            TextTab tab;
            tab.location = stop.location;
            switch (stop.kind) {
            case RTFTabStop::Left: tab.alignment = TextAlignment::Left; break;
            case RTFTabStop::Center: tab.alignment = TextAlignment::Center; break;
            case RTFTabStop::Right:
            case RTFTabStop::Decimal: tab.alignment = TextAlignment::Right; break;
            }
            style.tabStops.append(tab);
        }
    }
    return style;
}

Font resolveFontWithTraits(const QString &fontName, bool bold, bool italic, double pointSize)
{
    Font font(fontName, pointSize);
    const unsigned traits = font.traits();
    const bool needsBold = bold && !(traits & Font::BoldTrait);
    const bool needsItalic = italic && !(traits & Font::ItalicTrait);
    if (!needsBold && !needsItalic)
        return font;
    const bool wantBold = bold || (traits & Font::BoldTrait);
    const bool wantItalic = italic || (traits & Font::ItalicTrait);
    const QString family = font.familyName();
    const QString installed = fontconfig::postScriptNameFor(family, wantBold, wantItalic);
    if (!installed.isEmpty()) {
        const Font candidate(installed, pointSize);
        const unsigned candidateTraits = candidate.traits();
        if ((!wantBold || (candidateTraits & Font::BoldTrait)) && (!wantItalic || (candidateTraits & Font::ItalicTrait)))
            return candidate;
    }
    // No such face here: name it the way PostScript names are made, so that
    // the traits survive and fontconfig can still find the family.
    QString base = family;
    base.remove(QLatin1Char(' '));
    if (base.isEmpty())
        base = fontName;
    const QString suffix = wantBold && wantItalic ? QStringLiteral("-BoldItalic")
                           : wantBold             ? QStringLiteral("-Bold")
                                                  : QStringLiteral("-Italic");
    return Font(base + suffix, pointSize);
}

} // namespace

Font RTFReader::fontWithTraits(const QString &fontName, bool bold, bool italic, double pointSize)
{
    // Asking fontconfig for the best face costs far more than reading a short
    // document, and every document asks again for the same few fonts: the answer
    // (a face name, whatever the size) is kept for the process, as face lookups are.
    static QMutex mutex;
    static QHash<QString, QString> resolved;
    const QString key = fontName + QLatin1Char('\0') + QLatin1Char(bold ? '1' : '0') + QLatin1Char(italic ? '1' : '0');
    {
        QMutexLocker lock(&mutex);
        if (auto it = resolved.constFind(key); it != resolved.constEnd())
            return Font(*it, pointSize);
    }
    const Font font = resolveFontWithTraits(fontName, bold, italic, pointSize);
    QMutexLocker lock(&mutex);
    resolved.insert(key, font.fontName());
    return font;
}

AttributedString RTFReader::attributedString(const RTFDocument &document)
{
    const QString defaultFontName = QStringLiteral("Helvetica");
    // The face of a font and traits is found once, and its sizes share it (and the hash of
    // its name).
    QHash<StyledFont, Font> styledFonts;
    QHash<SizedFont, QVariant> fonts;
    auto attributesOf = [&](const RTFCharacterFormat &format) {
        AttributedString::Attributes attributes;
        const bool styled = format.bold || format.italic || format.fontSize != RTFCharacterFormat::DefaultFontSize;
        if (!format.fontName.isEmpty() || styled) {
            auto it = fonts.constFind(SizedFont{&format});
            if (it == fonts.constEnd()) {
                auto face = styledFonts.constFind(StyledFont{&format});
                if (face == styledFonts.constEnd()) {
                    const QString name = format.fontName.isEmpty() ? defaultFontName : format.fontName;
                    face = styledFonts.insert(StyledFont{&format},
                                              fontWithTraits(name, format.bold, format.italic, format.fontSize));
                }
                it = fonts.insert(SizedFont{&format}, QVariant::fromValue(face->withSize(format.fontSize)));
            }
            attributes.insert(FontAttributeName, *it);
        }
        if (format.foreground)
            attributes.insert(ForegroundColorAttributeName, QVariant::fromValue(colorOf(*format.foreground)));
        if (format.background)
            attributes.insert(BackgroundColorAttributeName, QVariant::fromValue(colorOf(*format.background)));
        if (format.underline != RTFLine::None) {
            attributes.insert(UnderlineStyleAttributeName, format.underline);
            if (format.underlineColor)
                attributes.insert(UnderlineColorAttributeName, QVariant::fromValue(colorOf(*format.underlineColor)));
        }
        if (format.strikethrough != RTFLine::None) {
            attributes.insert(StrikethroughStyleAttributeName, format.strikethrough);
            if (format.strikethroughColor)
                attributes.insert(StrikethroughColorAttributeName,
                                  QVariant::fromValue(colorOf(*format.strikethroughColor)));
        }
        if (format.kern != 0)
            attributes.insert(KernAttributeName, format.kern);
        if (format.superscript != 0)
            attributes.insert(SuperscriptAttributeName, format.superscript);
        if (format.baselineOffset != 0)
            attributes.insert(BaselineOffsetAttributeName, format.baselineOffset);
        if (!format.link.isEmpty())
            attributes.insert(LinkAttributeName, QVariant::fromValue(QUrl(format.link)));
        return attributes;
    };

    // Each format's attributes are made once within a paragraph style and shared by all its
    // runs, and a style once for all paragraphs of its format, however many formats and
    // styles there are, so that a run costs a reference instead of a dictionary of its own.
    QHash<MadeFormat, AttributedString::Attributes> made;
    QList<QVariant> paragraphStyles{QVariant()}; // by style number
    QList<QPair<qsizetype, AttributedString::Attributes>> pieces;
    const bool covered = forEachPiece(document, [&](qsizetype length, const RTFCharacterFormat &format, int style,
                                                    const RTFParagraphFormat &paragraphFormat) {
        if (style == paragraphStyles.size())
            paragraphStyles.append(QVariant::fromValue(paragraphStyleOf(paragraphFormat)));
        auto it = made.constFind(MadeFormat{&format, style});
        if (it == made.constEnd()) {
            AttributedString::Attributes attributes = attributesOf(format);
            if (style)
                attributes.insert(ParagraphStyleAttributeName, paragraphStyles[style]);
            it = made.insert(MadeFormat{&format, style}, std::move(attributes));
        }
        pieces.append({length, *it});
    });
    if (!covered)
        return AttributedString(document.text); // inconsistent runs; keep the text
    return AttributedString::fromRuns(document.text, pieces);
}

std::optional<AttributedString> RTFReader::read(const QByteArray &data, QVariantMap *documentAttributes, QString *error)
{
    if (documentAttributes)
        documentAttributes->clear();
    std::optional<RTFDocument> document = readDocument(data, error);
    if (!document)
        return std::nullopt;
    if (documentAttributes)
        *documentAttributes = document->documentAttributes;
    return attributedString(*document);
}

double RTFReader::memoryToRead(QByteArrayView data)
{
    const TextBreaks breaks = textBreaks(data);
    return double(data.size()) * MemoryPerByte + double(breaks.paragraphs) * MemoryPerParagraph
        + double(breaks.runs) * MemoryPerRun;
}

double RTFReader::memoryForFormats(const RTFDocument &document)
{
    // What attributedString makes, counted the way it shares them.
    QSet<MadeFormat> formats;
    QSet<SizedFont> fonts;
    QSet<StyledFont> faces;
    double names = 0;
    int styles = 0;
    double tabStops = 0;
    forEachPiece(document, [&](qsizetype, const RTFCharacterFormat &format, int style,
                               const RTFParagraphFormat &paragraphFormat) {
        if (style > styles) {
            styles = style;
            tabStops += double(paragraphFormat.tabStops.size());
        }
        if (formats.contains(MadeFormat{&format, style}))
            return;
        formats.insert(MadeFormat{&format, style});
        fonts.insert(SizedFont{&format});
        if (!faces.contains(StyledFont{&format})) {
            faces.insert(StyledFont{&format});
            names += double(format.fontName.size());
        }
    });
    return double(formats.size()) * MemoryPerFormat + double(fonts.size()) * MemoryPerFont
        + names * MemoryPerFontNameCharacter + double(styles) * MemoryPerParagraphStyle
        + tabStops * MemoryPerTabStop;
}

double RTFReader::memoryToOpen(const QByteArray &data)
{
    const std::optional<RTFDocument> document = readDocument(data);
    return memoryToRead(data) + (document ? memoryForFormats(*document) : 0.0);
}

std::optional<AttributedString> RTFReader::readFile(const QString &path, QVariantMap *documentAttributes, QString *error)
{
    if (documentAttributes)
        documentAttributes->clear();
    // Whether it is RTF at all shows in its first bytes, before the rest is read.
    FileReadLimits limits{{}, MemoryPerByte};
    limits.opening = [](QByteArrayView opening) { return headerStart(opening) >= 0; };
    limits.openingBytes = OpeningBytes;
    QByteArray data;
    Error failure;
    auto refused = [&] {
        if (error) {
            *error = failure.userInfo.value(LocalizedFailureReasonErrorKey).toString();
            if (failure.code == FileReadCorruptFileError)
                *error = notRTFReason();
            else if (failure.code == FileReadNoSuchFileError)
                *error = QStringLiteral("There is no such file.");
            else if (error->isEmpty())
                *error = QStringLiteral("The file could not be read.");
        }
        return std::nullopt;
    };
    // Each paragraph and each formatting run costs far more than its bytes: a file of many
    // short ones is refused before it is parsed when they would not fit.
    if (!readRegularFile(path, &data, &failure, limits))
        return refused();
    const double toRead = memoryToRead(data);
    if (!fitsInFreeMemory(path, data.size(), toRead, &failure))
        return refused();
    std::optional<RTFDocument> document = readDocument(data, error);
    if (!document)
        return std::nullopt;
    // Each distinct format costs far more than a run that shares one: how many there are
    // shows once the file is parsed, before their attributes and layouts are made.
    if (!fitsInFreeMemory(path, data.size(), toRead + memoryForFormats(*document), &failure))
        return refused();
    if (documentAttributes)
        *documentAttributes = document->documentAttributes;
    return attributedString(*document);
}

std::optional<RTFDocument> RTFReader::readDocument(const QByteArray &data, QString *error)
{
    Parser parser(data);
    return parser.run(error);
}

int RTFReader::codePageForCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

std::optional<StringEncoding> RTFReader::declaredCharacterEncoding(const QByteArray &data)
{
    const std::optional<RTFDocument> document = readDocument(data);
    return document ? characterEncodingOfCodePage(document->declaredCodePage) : std::nullopt;
}

std::optional<StringEncoding> RTFReader::characterEncodingOfCodePage(int codePage)
{
    const QByteArray name = codePageName(codePage);
    if (name.isEmpty())
        return std::nullopt;
    return TextEncodings::encodingForCharsetName(QString::fromLatin1(name));
}

QString RTFReader::decode(const QByteArray &bytes, int codePage)
{
    Decoders decoders;
    return decoders.decode(bytes, codePage);
}

std::optional<char16_t> RTFReader::symbolCharacter(uchar byte)
{
    if (byte < 0x20 || !SymbolCharacters[byte - 0x20])
        return std::nullopt;
    return SymbolCharacters[byte - 0x20];
}

} // namespace platform

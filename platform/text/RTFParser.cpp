/*
 * Parses RTF bytes into an RTFDocument: text with character formats, paragraphs with paragraph
 * formats, and document attributes from the info group. run() finds the header, walks the
 * tokenizer's tokens and sends each one to a handler. Opening a group pushes the current State on
 * a StateStack and closing it pops it back, finishing any font, colour, info field or field
 * instruction the closed group held. Control words are looked up in wordTable() and offered to a
 * chain of handlers, one per group of words. Text bytes collect in m_pending and are decoded by
 * flush(), which must run before any state change so that bytes decode with the font and
 * destination they were written in; deliver() then sends the decoded string to the current
 * destination.
 */
#include "platform/text/RTFReader.h"

#include "platform/core/WorkProgress.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/text/RTFReaderInternal.h"
#include "platform/text/RTFTokenizer.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

namespace rtf {

// Built once, on the first call, by the static local's initializer. Maps each control word name to
// its kind plus a value (a code page, RTFLine flags or a UTF-16 code) and, for info fields, a key.
// QHash::value gives a default WordInfo for a name that is not here, and controlWord's handlers
// take no action on it.
const QHash<QByteArray, WordInfo> &wordTable()
{
    static const QHash<QByteArray, WordInfo> table = [] {
        QHash<QByteArray, WordInfo> t;
        // value defaults to 0 and key to null; inserting a name that is already present replaces
        // its entry.
        auto add = [&t](const char *name, Word word, int value = 0, const char *key = nullptr) {
            t.insert(QByteArray(name), WordInfo{word, value, key});
        };
        add("rtf", Word::Rtf);
        // For these four words the value is the code page that documentWord makes current and
        // declared.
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
        // The key is the name that infoAttributeNames() turns into a document attribute when the
        // field's group closes.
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
        // destinationWord sets Skip for each of these, so everything up to the end of their group
        // is dropped; closing the group restores the outer destination.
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
        // The value is a set of RTFLine flags that characterFormatWord stores when the word is on;
        // the wave forms map onto plain single, thick or double lines.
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
        // \highlight and \chcbpat are read exactly like \cb.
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
        // \sect and \page end a paragraph just as \par does.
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
        // \qd is read as justified.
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

        // The value of a Character word is the single UTF-16 code unit that textWord delivers.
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

// Returned through run()'s error when headerStart finds no header.
QString notRTFReason()
{
    return QStringLiteral("The data is not RTF: it does not begin with {\\rtf.");
}

namespace {

// Where decoded text goes; textByte and deliver switch on it. Info itself takes no text, and the
// colour table only reacts to ';' and its component words.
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
    // Computed by isSymbolFont when the entry is finished; decides whether flush() maps bytes
    // through symbolCharacter.
    bool symbol = false; // its bytes are the Symbol font's characters
};

// A font of the symbol character set is the Symbol font unless it is another
// face of pictures, whose characters are not Symbol's; a font named Symbol is
// Symbol unless the table gives it a text character set (as rich text written
// here does).
bool isSymbolFont(const FontEntry &font)
{
    // Examples traced through the tests: charset 2 named "Arial" is Symbol; charset 2 named
    // "Wingdings" is not; "Symbol" with no \fcharset is; "Symbol" with \fcharset0 is not.
    const bool namedSymbol = font.name.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0;
    if (font.charset == 2) {
        static const QRegularExpression otherPictures(QStringLiteral("^(wingdings|webdings|zapf ?dingbats|marlett)"),
                                                      QRegularExpression::CaseInsensitiveOption);
        return namedSymbol || !otherPictures.match(font.name).hasMatch();
    }
    return namedSymbol && font.charset < 0;
}

// Everything a group may change, saved on its open and restored on its close. The defaulted
// operator== lets StateStack share equal copies.
struct State {
    Destination destination = Destination::Text;
    RTFCharacterFormat chars; // fontName is filled in from font when text is emitted
    RTFParagraphFormat paragraph;
    int font = -1; // -1: the default font
    std::optional<Destination> uprOuter; // inside \upr: where its \ud reads to
    int unicodeSkip = 1;
    bool hidden = false;
    // The kind given by \tqc, \tqr or \tqdec, used by the next \tx and then reset to Left.
    RTFTabStop::Kind nextTabKind = RTFTabStop::Left;
    int lineHeight = 0; // the last \sl, for \slmult
    QString infoKey;
    // Set when a field instruction group closes; \fldrslt copies it into chars.link.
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
    // Three cases: equal to the top level, which only raises its count; equal to one of the recent
    // states, which is shared; otherwise a new copy, remembered in the ring. Example: 100 nested
    // groups with no change between them leave one Level with count 100.
    void push(const State &state)
    {
        ++m_depth;
        if (!m_levels.empty() && *m_levels.back().state == state) {
            ++m_levels.back().count;
            return;
        }
        std::shared_ptr<const State> shared;
        // The ring may hold the same state more than once; any match is equally good, and the loop
        // keeps the last.
        for (const auto &recent : m_recent)
            if (recent && *recent == state)
                shared = recent;
        if (!shared) {
            shared = std::make_shared<const State>(state);
            m_recent[m_nextRecent] = shared;
            // Round robin: the ninth new state replaces the oldest of the eight.
            m_nextRecent = (m_nextRecent + 1) % m_recent.size();
        }
        m_levels.push_back({std::move(shared), 1});
    }
    // The state of the innermost open group, which is closed.
    State pop()
    {
        // Callers must not pop an empty stack; run() checks isEmpty() before each closeGroup().
        --m_depth;
        Level &top = m_levels.back();
        // Copied before the count drops, because dropping to zero removes the Level and may free
        // the state it points to.
        State state = *top.state;
        if (--top.count == 0)
            m_levels.pop_back();
        return state;
    }

private:
    // One run of consecutive equal states; count is how many open groups it stands for.
    struct Level {
        std::shared_ptr<const State> state;
        qsizetype count;
    };
    std::vector<Level> m_levels;
    // Holds up to eight states even after their levels are popped, so reopening groups with a
    // state seen just before reuses it instead of allocating.
    std::array<std::shared_ptr<const State>, 8> m_recent;
    size_t m_nextRecent = 0;
    // The sum of all Level counts, kept apart so depth() needs no loop.
    qsizetype m_depth = 0;
};


// Twips to points, with absurd values held to 22 inches either way.
double points(int twips)
{
    // 20 twips make a point, so the clamp is ±1584 points (22 inches at 72 points each). Example:
    // 360 twips give 18.0.
    return std::clamp(twips, -31680, 31680) / 20.0;
}

const QHash<QString, QString> &infoAttributeNames()
{
    // Keys come from the word table's InfoField entries; closeGroup drops a field whose key gives
    // an empty name here.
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
    // Case-insensitive. Group 1 is the optional \l switch, group 2 a quoted target, group 3 an
    // unquoted one.
    static const QRegularExpression hyperlink(
        QStringLiteral(R"re(^\s*HYPERLINK\s+(?:(\\l)\s+)?(?:"([^"]*)"|(\S+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = hyperlink.match(instruction);
    if (!match.hasMatch())
        return {};
    // Group 2 is null when the target was not quoted, so the unquoted capture is used instead.
    QString target = match.captured(2).isNull() ? match.captured(3) : match.captured(2);
    target = target.trimmed();
    // Empty quotes, or a target of only spaces, give no link.
    if (target.isEmpty())
        return {};
    // Examples: "HYPERLINK target" gives "target", "HYPERLINK \l \"intro\"" gives "#intro".
    return match.captured(1).isEmpty() ? target : QLatin1Char('#') + target;
}

class Parser {
public:
    // m_data is a reference, so the data must outlive the parser; readDocument keeps both on its
    // own stack frame.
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
        // Examples: \b is on, \b0 off, \b2 on.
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

    // Bytes are collected so that a multibyte code page sees whole sequences; every group change
    // and control word flushes them first.
    QByteArray m_pending;     // bytes not yet decoded, for the current destination
    // Reset at each group open and close, so a fallback never reaches past a brace.
    int m_fallbackToSkip = 0; // characters after \u still to skip
    bool m_starred = false;   // the last control was \*
    int m_documentCodePage = 1252;
    int m_defaultFont = 0; // without \deff, the first font
    QHash<int, FontEntry> m_fonts;
    int m_fontIndex = -1; // entry of the font table being read
    FontEntry m_font;
    // color() rejects index 0, so entry 0 is never used as a colour. An entry is empty when its
    // ';' came without any \red, \green or \blue.
    QList<std::optional<RTFColor>> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorGiven = false;
    QString m_infoText;
    QString m_fieldInstruction;
    // The paragraph format at the last emitted text; run() ends the final paragraph with it.
    RTFParagraphFormat m_lastParagraphFormat;
    // Shared by the whole document and never refilled; endParagraph spends it.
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
    // Every 4096th group open, workGoesOn() is called; the unsigned counter may wrap without harm.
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
            // Flushed first so that pending bytes decode with the outer group's state before it is
            // saved.
            flush();
            m_fallbackToSkip = 0;
            // \* only affects the control word right after it, never one inside a new group.
            m_starred = false;
            if (!openGroup(error))
                return std::nullopt;
            rootOpened = true;
            break;
        case Token::GroupClose:
            flush();
            m_fallbackToSkip = 0;
            m_starred = false;
            // A '}' with no open group ends the document.
            if (m_stack.isEmpty()) {
                documentEnded = true;
                break;
            }
            closeGroup();
            // Once the document's group is closed, what follows is not part of it.
            documentEnded = rootOpened && m_stack.isEmpty();
            break;
        case Token::Word:
            // Checked before the fallback test, so \bin uses one fallback unit but never reaches
            // controlWord.
            if (token.name == "bin") {
                // The tokenizer passed over its binary data.
                flush();
                if (m_fallbackToSkip > 0)
                    --m_fallbackToSkip;
                break;
            }
            // A whole control word counts as one fallback character.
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
            // A hex escape with no digits gives no byte.
            if (token.digits > 0)
                textByte(token.byte);
            break;
        case Token::Symbol:
            // Line breaks are never taken as fallback; they still reach controlSymbol, which makes
            // them a \par.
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
    // The last paragraph always ends here, with the format of the last emitted text.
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
    // Depth is checked before pushing; going over the limit fails the whole parse, not just the
    // group.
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
    // closing receives the state of the group being closed; m_state becomes the outer group's.
    const State closing = std::exchange(m_state, m_stack.pop());
    const Destination inner = closing.destination;
    const Destination outer = m_state.destination;
    // Any close inside the table ends the current entry; after a ';' has already finished it,
    // m_fontIndex is -1 and the second finishFont() stores nothing.
    if (inner == Destination::FontTable) {
        // A font's own group, or the table itself, ends the entry.
        finishFont();
    } else if (inner == Destination::ColorTable && outer != Destination::ColorTable) {
        // Only on leaving the colour table: components given without a final ';' still form an
        // entry.
        if (m_colorGiven)
            finishColor();
    } else if (inner == Destination::InfoField && outer != Destination::InfoField) {
        const QString key = infoAttributeNames().value(closing.infoKey);
        if (!key.isEmpty() && !m_infoText.isEmpty()) {
            // Keywords split on ',' and ';'. Example: "a, b;;c" gives ["a", "b", "c"]; nothing is
            // stored when every piece is blank.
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
        // Cleared whether or not a value was stored, so the next field starts empty.
        m_infoText.clear();
    } else if (inner == Destination::FieldInstruction && outer != Destination::FieldInstruction) {
        // m_state is now the enclosing field group's state, so the link is seen by its later
        // \fldrslt group, which inherits it.
        m_state.fieldLink = linkFromFieldInstruction(m_fieldInstruction);
        m_fieldInstruction.clear();
    }
}

std::optional<RTFColor> Parser::color(int index) const
{
    // Also covers negative indexes and colours named before any colour table.
    if (index <= 0 || index >= m_colors.size())
        return std::nullopt;
    return m_colors[index];
}

int Parser::codePage() const
{
    // Inside the font table the entry being read picks the code page for its own name.
    if (m_state.destination == Destination::FontTable)
        return m_font.codePage ? m_font.codePage : m_documentCodePage;
    // -1 means the \deff font; a font missing from the table, or with code page 0, falls back to
    // the document's code page.
    const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
    const auto it = m_fonts.constFind(font);
    if (it != m_fonts.constEnd() && it->codePage)
        return it->codePage;
    return m_documentCodePage;
}

bool Parser::inSymbolFont() const
{
    // Font names are never decoded as symbols.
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
        // Bytes symbolCharacter does not map are decoded one at a time with the document's code
        // page, not the font's.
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
    // The choice between symbol and code page decoding uses the state in force now, which is why
    // every caller flushes before changing state.
    const QString string = inSymbolFont() ? decodeSymbols(m_pending) : m_decoders.decode(m_pending, codePage());
    m_pending.clear();
    deliver(string);
}

void Parser::deliver(const QString &string)
{
    switch (m_state.destination) {
    case Destination::Text:
        // Hidden text is dropped; Skip, Info and ColorTable fall to the default and discard the
        // string.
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
    // fontName and fontEntry come from the table only when the chosen number has an entry;
    // otherwise whatever chars holds is kept.
    if (const auto entry = m_fonts.constFind(font); entry != m_fonts.constEnd()) {
        format.fontName = entry->name;
        format.fontEntry = font;
    }
    // Example: "A\cell B" writes "A", then a tab before "B". "\cell\cell X" at a row's start
    // writes no tab, since the text ends in a newline; the flag is cleared either way.
    if (m_cellEnded) {
        // The tab of the cell before, where the row already has text.
        m_cellEnded = false;
        const QString &text = m_document.text;
        const auto lineEnd = [](QChar c) { return c == u'\n' || c == QChar(0x2028); };
        if (!lineEnd(string.front()) && !text.isEmpty() && !lineEnd(text.back()))
            m_document.append(QStringLiteral("\t"), format);
    }
    m_document.append(string, format);
    // Records the format of the paragraph this text belongs to, for the final endParagraph in
    // run().
    m_lastParagraphFormat = m_state.paragraph;
}

void Parser::endParagraph(const RTFParagraphFormat &format)
{
    // A paragraph formatted like the one before shares its tab stops; the
    // others draw on a budget, so that tab stops cannot outgrow the file.
    if (!m_document.paragraphs.isEmpty() && m_document.paragraphs.last().format == format) {
        // Repeats the stored format of the paragraph before, so no tab stops are charged.
        m_document.endParagraph(m_document.paragraphs.last().format);
        return;
    }
    // Once spent, the budget stays negative, and each later new format loses its tab stops.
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
        // Control bytes below 0x20 are dropped, tab excepted, since raw line breaks in RTF are not
        // text.
        if (uchar(byte) >= 0x20 || byte == '\t')
            m_pending.append(byte);
        break;
    case Destination::FontTable:
        // ';' ends the entry; the name's bytes are decoded first so they join m_font.name.
        if (byte == ';') {
            flush();
            finishFont();
        } else if (uchar(byte) >= 0x20) {
            m_pending.append(byte);
        }
        break;
    case Destination::ColorTable:
        // Text in the colour table is ignored except ';'. Example: "\red255\green0\blue0;" adds
        // {255, 0, 0}, a bare ";" adds an empty entry.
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
    // Stored only when a \f numbered the entry; a repeated number replaces the earlier entry.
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
    // Read and cleared at once, so \* reaches only the next control.
    const bool starred = m_starred;
    m_starred = false;
    switch (symbol) {
    case '*':
        flush();
        m_starred = true;
        break;
    // Escaped braces and backslashes are plain bytes: text where text is read, name characters in
    // the font table.
    case '\\': case '{': case '}':
        textByte(symbol);
        break;
    case '\r': case '\n':
        // A break between \* and its word is skipped without losing the star and without ending a
        // paragraph.
        if (starred)
            m_starred = true; // a line break between \* and its word
        else
            controlWord("par", false, 0);
        break;
    case '~':
        flush();
        // Non-breaking space, delivered as decoded text so it bypasses the code page.
        deliver(QString(QChar(0x00A0)));
        break;
    case '_':
        flush();
        // Non-breaking hyphen, also delivered directly.
        deliver(QString(QChar(0x2011)));
        break;
    case '\t':
        // A backslash before a tab is read as \tab.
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
    // Starred field instructions and info fields go on to be read; every other starred word, known
    // or not, skips its group.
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
    // In a skipped group every word is ignored, including code page and formatting words.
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
    // Sets both the code page used for decoding and the one recorded in the document.
    case Word::Ansi: case Word::Mac: case Word::Pc: case Word::Pca:
        m_documentCodePage = info.value;
        m_document.declaredCodePage = info.value;
        return true;
    case Word::AnsiCodePage:
        // A \ansicpg that codePageName() has no name for leaves the code page as it was.
        if (word.hasParameter && !codePageName(word.parameter).isEmpty())
            m_documentCodePage = m_document.declaredCodePage = int(word.parameter);
        return true;
    case Word::DefaultFont:
        // \deff without a number leaves font 0.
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
        // A second colour table replaces the first instead of adding to it.
        m_colors.clear();
        m_colorGiven = false;
        return true;
    case Word::Info:
        s.destination = Destination::Info;
        return true;
    case Word::InfoField:
        // Read only inside \info; outside it a starred field is skipped, and an unstarred one
        // changes nothing, so its text stays where it was.
        if (s.destination == Destination::Info) {
            s.destination = Destination::InfoField;
            s.infoKey = QString::fromLatin1(word.info.key);
            m_infoText.clear();
        } else if (word.starred) {
            s.destination = Destination::Skip;
        }
        return true;
    case Word::Field:
        // Clears any link inherited from an enclosing field, so a field without a HYPERLINK
        // instruction gives no link.
        s.fieldLink.clear();
        return true;
    case Word::FieldInstruction:
        s.destination = Destination::FieldInstruction;
        m_fieldInstruction.clear();
        return true;
    case Word::FieldResult:
        // The link lives in this group's character format, so it ends with the result's group.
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
    // Words outside the font table, or without a number, are taken but do nothing.
    const bool inTable = m_state.destination == Destination::FontTable && word.hasParameter;
    switch (word.info.word) {
    case Word::FontCharset:
        if (inTable) {
            const int page = RTFReader::codePageForCharset(word.parameter);
            // \fcharset sets the code page only if \cpg has not; a 0 from codePageForCharset
            // leaves the document's code page in use. Example: "\fcharset128\cpg936" and
            // "\cpg936\fcharset128" both give 936.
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
            // Example: \red300 gives 255. Outside the colour table the word is taken but ignored.
            const int value = std::clamp(word.parameter, 0, 255);
            (w == Word::Red ? m_red : w == Word::Green ? m_green : m_blue) = value;
            m_colorGiven = true;
        }
        return true;
    default:
        return false;
    }
}

// Character formatting words; changes land in the group's State and apply to text emitted
// afterwards.
bool Parser::characterFormatWord(const ControlWord &word)
{
    State &s = m_state;
    const WordInfo &info = word.info;
    const bool hasParameter = word.hasParameter;
    const int parameter = word.parameter;
    const bool on = word.on();
    switch (info.word) {
    case Word::Plain:
        // \plain resets the character format, font and hidden flag but leaves the paragraph format
        // alone.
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
        // The parameter is divided by 4, clamped to ±1638. Example: \expnd8 gives 2.0.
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
            // A new \f in the table finishes an entry not ended by ';' before starting the next.
            if (m_fontIndex >= 0)
                finishFont();
            m_fontIndex = parameter;
        } else {
            s.font = parameter;
        }
        return true;
    case Word::FontSize:
        // Half points: \fs24 gives 12.0. Zero, negative and values over 6552 leave the size
        // unchanged.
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
        // \sub0 clears superscript as well, since both share one field.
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

// Paragraph formatting words; the format is taken by endParagraph when \par or \row ends the
// paragraph.
bool Parser::paragraphFormatWord(const ControlWord &word)
{
    State &s = m_state;
    const bool hasParameter = word.hasParameter;
    const int parameter = word.parameter;
    switch (word.info.word) {
    case Word::Pard:
        // \pard resets the paragraph format, the pending tab kind and the \sl height, not
        // character formatting.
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
        // Example: \sl360 gives a minimum of 18.0; \sl-360 gives minimum and maximum 18.0; \sl0
        // gives neither.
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
        // \slmult must follow \sl. Example: \sl360\slmult1 gives a multiple of 1.5 and clears the
        // minimum; the 24000 cap keeps it at most 100. \slmult0 keeps the at-least height.
        if (word.on() && s.lineHeight > 0) {
            s.paragraph.lineHeightMultiple = std::min(s.lineHeight, 24000) / 240.0;
            s.paragraph.minimumLineHeight = 0;
        }
        return true;
    case Word::LineMaximum:
        // Negative values become 0.
        s.paragraph.maximumLineHeight = std::max(0.0, points(parameter));
        return true;
    case Word::LineMinimum:
        s.paragraph.minimumLineHeight = std::max(0.0, points(parameter));
        return true;
    case Word::LineLeading:
        s.paragraph.lineSpacing = std::max(0.0, points(parameter));
        return true;
    case Word::TabStop:
        // Past MaximumTabStops a \tx is dropped, yet its kind is still used up. Example:
        // \tqc\tx720 adds a centred stop at 36.0.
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
        // Delivered directly, not through the code page.
        deliver(QString(QChar(char16_t(word.info.value))));
        return true;
    case Word::Par:
        // Only visible body text ends a paragraph; elsewhere the newline goes to the destination,
        // and in hidden text deliver drops it, so the paragraph goes on.
        if (s.destination == Destination::Text && !s.hidden) {
            emitText(QStringLiteral("\n"));
            endParagraph(m_state.paragraph);
        } else {
            deliver(QStringLiteral("\n"));
        }
        return true;
    case Word::Line:
        // U+2028 breaks the line without ending the paragraph.
        deliver(QString(QChar(0x2028)));
        return true;
    case Word::Tab:
        deliver(QStringLiteral("\t"));
        return true;
    case Word::Cell:
        // Only a flag; emitText writes the tab if more text follows in the row.
        if (s.destination == Destination::Text && !s.hidden)
            m_cellEnded = true;
        return true;
    case Word::Row:
        if (s.destination == Destination::Text && !s.hidden) {
            // Cleared first so that a row's last cell adds no tab before the newline.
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
    // Codes above 0x10FFFF, and negatives below -65536, fall through to U+FFFD.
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
        // Example: 0xF020 in a Symbol font gives symbolCharacter(0x20).
        if (const auto symbol = RTFReader::symbolCharacter(uchar(code - 0xF000)))
            character = QString(QChar(*symbol));
    }
    deliver(character);
    m_fallbackToSkip = m_state.unicodeSkip;
}

} // namespace

} // namespace rtf

// error is written only when the parse fails, which happens for a missing header or too deep
// nesting; a null error pointer is allowed.
std::optional<RTFDocument> RTFReader::readDocument(const QByteArray &data, QString *error)
{
    rtf::Parser parser(data);
    return parser.run(error);
}

} // namespace platform

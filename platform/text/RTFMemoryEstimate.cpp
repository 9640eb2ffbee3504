#include "platform/text/RTFReader.h"

#include "platform/text/RTFReaderInternal.h"
#include "platform/text/RTFTokenizer.h"

#include <QSet>

#include <vector>

namespace platform {

namespace rtf {
namespace {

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

} // namespace
} // namespace rtf

double RTFReader::memoryToRead(QByteArrayView data)
{
    const rtf::TextBreaks breaks = rtf::textBreaks(data);
    return double(data.size()) * MemoryPerByte + double(breaks.paragraphs) * MemoryPerParagraph
        + double(breaks.runs) * MemoryPerRun;
}

double RTFReader::memoryForFormats(const RTFDocument &document)
{
    using rtf::MadeFormat, rtf::SizedFont, rtf::StyledFont;
    // What attributedString makes, counted the way it shares them.
    QSet<MadeFormat> formats;
    QSet<SizedFont> fonts;
    QSet<StyledFont> faces;
    double names = 0;
    int styles = 0;
    double tabStops = 0;
    rtf::forEachPiece(document, [&](qsizetype, const RTFCharacterFormat &format, int style,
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

} // namespace platform

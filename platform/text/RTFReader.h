#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/RTFDocument.h"
#include "platform/text/StringEncoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace platform {

// Reads RTF into rich text and the document attributes of its info group.
// Bad input reads as far as it makes sense: unknown control words and
// destinations are passed over, a truncated file gives the text read so far,
// unbalanced braces are tolerated. Only data that is not RTF at all, or that
// nests groups deeper than MaximumNesting, is refused.
class RTFReader {
public:
    // Far beyond what writers produce (converted mail nests thousands deep);
    // a level whose formatting is that of the level around it costs nothing.
    static constexpr int MaximumNesting = 100000;
    // Tab stops beyond this many in one paragraph are dropped.
    static constexpr int MaximumTabStops = 256;
    // Tab stops of all paragraphs together; paragraphs beyond it lose theirs.
    static constexpr int MaximumDocumentTabStops = 100000;

    // RTF data as an attributed string; the document attributes of its info
    // group (DocumentAttributes.h) go to *documentAttributes, empty when it
    // has none. nullopt, with the reason in *error, for data that is not RTF.
    static std::optional<AttributedString> read(const QByteArray &data, QVariantMap *documentAttributes = nullptr,
                                                QString *error = nullptr);
    // Memory reading a file needs for each of its bytes (the bytes, the text and its copies
    // on the way to an outline), and for each paragraph or line besides (its runs and its
    // formats, and the item it becomes); a file that would need more than is free is refused.
    static constexpr double MemoryPerByte = 8;
    static constexpr double MemoryPerParagraph = 768;
    // And for each formatting run within a paragraph: its attributes, and its share of the
    // layout of the title it ends in (a paragraph of many runs is one long title).
    static constexpr double MemoryPerRun = 512;
    // And for each distinct format its runs share within a paragraph style (its attributes,
    // the format and font the layout makes of it), each distinct font besides and each
    // character of its name (the copies the faces found for it keep), and each distinct
    // paragraph style and its tab stops, known once the data is parsed.
    static constexpr double MemoryPerFormat = 4096;
    static constexpr double MemoryPerFont = 16384;
    static constexpr double MemoryPerFontNameCharacter = 16;
    static constexpr double MemoryPerParagraphStyle = 2048;
    static constexpr double MemoryPerTabStop = 64;
    // What reading the data and showing what it makes needs, by the measures above: before
    // it is parsed, and for the formats of what it was parsed into.
    static double memoryToRead(QByteArrayView data);
    static double memoryForFormats(const RTFDocument &document);
    // Both together: what a file of this data is refused for when it does not fit.
    static double memoryToOpen(const QByteArray &data);
    // White space and zeros may come before the "{\rtf" of a file, up to this many bytes.
    static constexpr qint64 OpeningBytes = 4096;
    // The same from a file, its first bytes checked before the rest is read; nullopt also
    // when the file cannot be read or is too large for the memory that is free.
    static std::optional<AttributedString> readFile(const QString &path, QVariantMap *documentAttributes = nullptr,
                                                    QString *error = nullptr);

    static std::optional<RTFDocument> readDocument(const QByteArray &data, QString *error = nullptr);
    // Rich text as attributes: "NSFont" (the font named in the table, made
    // bold or italic as the text asks), "NSColor", "NSBackgroundColor",
    // "NSUnderline", "NSUnderlineColor", "NSStrikethrough",
    // "NSStrikethroughColor", "NSKern", "NSSuperScript", "NSBaselineOffset",
    // "NSLink", and "NSParagraphStyle" for paragraphs with any paragraph
    // formatting.
    static AttributedString attributedString(const RTFDocument &document);
    // The font of a table name with the traits that \b and \i ask for.
    static Font fontWithTraits(const QString &fontName, bool bold, bool italic, double pointSize);

    // The code page of a font charset number; 0 for "the document's".
    static int codePageForCharset(int charset);
    // The character set the header declares (\ansicpg, \mac ...) as the
    // platform's encoding; none when it declares none we know, or for non-RTF.
    static std::optional<StringEncoding> declaredCharacterEncoding(const QByteArray &data);
    // The platform's encoding of a numbered code page; none for one we do not know.
    static std::optional<StringEncoding> characterEncodingOfCodePage(int codePage);
    // Text in a numbered code page (1252, 932, 10000, ...); unknown code
    // pages decode as 1252.
    static QString decode(const QByteArray &bytes, int codePage);
    // The character a byte of the Symbol font stands for; none for a byte the font leaves empty.
    static std::optional<char16_t> symbolCharacter(uchar byte);
};

} // namespace platform

// The reader's ways in, and the code pages and characters its text is decoded by. What they
// read through: RTFTokenizer.cpp, RTFParser.cpp (the control words and what they do),
// RTFAttributedStringBuilder.cpp and RTFMemoryEstimate.cpp.

#include "platform/text/RTFReader.h"

#include "platform/core/RegularFile.h"
#include "platform/text/RTFReaderInternal.h"
#include "platform/text/RTFTokenizer.h"
#include "platform/text/TextEncodings.h"

#include <QStringDecoder>

namespace platform {

namespace rtf {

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

QString Decoders::decode(const QByteArray &bytes, int codePage)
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

} // namespace rtf

namespace {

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

} // namespace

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

std::optional<AttributedString> RTFReader::readFile(const QString &path, QVariantMap *documentAttributes, QString *error)
{
    if (documentAttributes)
        documentAttributes->clear();
    // Whether it is RTF at all shows in its first bytes, before the rest is read.
    FileReadLimits limits{{}, MemoryPerByte};
    limits.opening = [](QByteArrayView opening) { return rtf::headerStart(opening) >= 0; };
    limits.openingBytes = OpeningBytes;
    QByteArray data;
    Error failure;
    auto refused = [&] {
        if (error) {
            *error = failure.userInfo.value(LocalizedFailureReasonErrorKey).toString();
            if (failure.code == FileReadCorruptFileError)
                *error = rtf::notRTFReason();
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
    const QByteArray name = rtf::codePageName(codePage);
    if (name.isEmpty())
        return std::nullopt;
    return TextEncodings::encodingForCharsetName(QString::fromLatin1(name));
}

QString RTFReader::decode(const QByteArray &bytes, int codePage)
{
    rtf::Decoders decoders;
    return decoders.decode(bytes, codePage);
}

std::optional<char16_t> RTFReader::symbolCharacter(uchar byte)
{
    if (byte < 0x20 || !SymbolCharacters[byte - 0x20])
        return std::nullopt;
    return SymbolCharacters[byte - 0x20];
}

} // namespace platform

/*
 * Converts between bytes and text in the platform's string encodings through ICU converters, with
 * Qt doing UTF-8 conversion and Latin 1 decoding. A static table maps each encoding number to an
 * ICU converter name and a display name. entryFor resolves a number to its usable row once and
 * caches the result, and every public call starts from that lookup. Conversions use converters set
 * to stop at the first invalid or unmappable character, so a failure comes back as an empty
 * optional. detect tries byte order marks, declarations in the file, strict UTF-8, ICU's charset
 * detector and then Windows Latin 1, returning the first that decodes the input, and TextDecoder
 * keeps one strict converter open to decode a stream piece by piece.
 */
#include "platform/text/TextEncodings.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// One row per encoding number; several rows may name the same converter. Availability, listing and
// name lookup all read the table in its order.
struct EncodingEntry {
    StringEncoding encoding;
    const char *converter; // ICU converter name
    const char *name;
    // Converted through a near relative ICU lacks the exact table for: never
    // the answer of detection or of a charset name.
    bool approximate = false;
    bool listed = true; // false: an older number that still decodes
};

// A core number offset by 0x80000000u, the range the table uses to key core encodings.
constexpr StringEncoding core(CoreStringEncoding c)
{
    return StringEncoding(0x80000000u) + c;
}

// Order matters here. availableStringEncodings lists in this order, and encodingForCharsetName
// returns the first listed, non-approximate row matching a name, so "Shift_JIS" yields the Shift
// JIS number rather than the Mac one that shares its converter. The unlisted small numbers at the
// end still decode, but they never appear in lists or answer name lookups.
const EncodingEntry kEntries[] = {
    {UTF8StringEncoding, "UTF-8", "Unicode (UTF-8)"},
    {UnicodeStringEncoding, "UTF-16", "Unicode (UTF-16)"},
    {core(0x10000100), "UTF-16BE", "Unicode (UTF-16BE)"},
    {core(0x14000100), "UTF-16LE", "Unicode (UTF-16LE)"},
    {core(0x0C000100), "UTF-32", "Unicode (UTF-32)"},
    {core(0x18000100), "UTF-32BE", "Unicode (UTF-32BE)"},
    {core(0x1C000100), "UTF-32LE", "Unicode (UTF-32LE)"},
    {ASCIIStringEncoding, "US-ASCII", "Western (ASCII)"},
    {ISOLatin1StringEncoding, "ISO-8859-1", "Western (ISO Latin 1)"},
    {WindowsCP1252StringEncoding, "windows-1252", "Western (Windows Latin 1)"},
    {MacOSRomanStringEncoding, "macos-0_2-10.2", "Western (Mac OS Roman)"},
    {core(0x020F), "ISO-8859-15", "Western (ISO Latin 9)"},
    {core(0x0203), "ISO-8859-3", "Western (ISO Latin 3)"},
    {core(0x0202), "ISO-8859-2", "Central European (ISO Latin 2)"},
    {core(0x0204), "ISO-8859-4", "Central European (ISO Latin 4)"},
    {core(0x0501), "windows-1250", "Central European (Windows Latin 2)"},
    {core(0x0205), "ISO-8859-5", "Cyrillic (ISO 8859-5)"},
    {core(0x0502), "windows-1251", "Cyrillic (Windows)"},
    {core(CoreEncoding::KOI8R), "KOI8-R", "Cyrillic (KOI8-R)"},
    {core(CoreEncoding::KOI8U), "KOI8-U", "Ukrainian (KOI8-U)"},
    {core(0x0206), "ISO-8859-6", "Arabic (ISO 8859-6)"},
    {core(0x0506), "windows-1256", "Arabic (Windows)"},
    {core(0x0207), "ISO-8859-7", "Greek (ISO 8859-7)"},
    {core(0x0503), "windows-1253", "Greek (Windows)"},
    {core(0x0208), "ISO-8859-8", "Hebrew (ISO 8859-8)"},
    {core(0x0505), "windows-1255", "Hebrew (Windows)"},
    {core(0x0209), "ISO-8859-9", "Turkish (ISO Latin 5)"},
    {core(0x0504), "windows-1254", "Turkish (Windows Latin 5)"},
    {core(0x020A), "ISO-8859-10", "Nordic (ISO Latin 6)"},
    {core(0x020D), "ISO-8859-13", "Baltic (ISO Latin 7)"},
    {core(0x0507), "windows-1257", "Baltic (Windows)"},
    {core(0x020E), "ISO-8859-14", "Celtic (ISO Latin 8)"},
    {core(0x0210), "ISO-8859-16", "Romanian (ISO Latin 10)"},
    {core(0x0508), "windows-1258", "Vietnamese (Windows)"},
    {core(0x041D), "windows-874", "Thai (Windows, DOS)"},
    {core(CoreEncoding::MacJapanese), "Shift_JIS", "Japanese (Mac OS)", true},
    {core(CoreEncoding::ShiftJIS), "Shift_JIS", "Japanese (Shift JIS)"},
    {core(CoreEncoding::DOSJapanese), "windows-31j", "Japanese (Windows, DOS)"},
    {core(CoreEncoding::EUCJP), "EUC-JP", "Japanese (EUC)"},
    {core(CoreEncoding::ISO2022JP), "ISO-2022-JP", "Japanese (ISO 2022-JP)"},
    {core(CoreEncoding::MacChineseTrad), "Big5", "Traditional Chinese (Mac OS)", true},
    {core(CoreEncoding::Big5), "Big5", "Traditional Chinese (Big 5)"},
    {core(CoreEncoding::Big5HKSCS), "Big5-HKSCS", "Traditional Chinese (Big 5 HKSCS)"},
    {core(CoreEncoding::EUCTW), "EUC-TW", "Traditional Chinese (EUC)"},
    {core(CoreEncoding::MacChineseSimp), "GB2312", "Simplified Chinese (Mac OS)", true},
    {core(CoreEncoding::EUCCN), "GB2312", "Simplified Chinese (GB 2312)"},
    {core(CoreEncoding::GBK), "GBK", "Simplified Chinese (GBK)"},
    {core(CoreEncoding::GB18030), "GB18030", "Simplified Chinese (GB 18030)"},
    {core(CoreEncoding::MacKorean), "EUC-KR", "Korean (Mac OS)", true},
    {core(CoreEncoding::EUCKR), "EUC-KR", "Korean (EUC)"},
    {core(0x0422), "windows-949", "Korean (Windows, DOS)"},
    // The platform's own small numbers for encodings listed above under core numbers.
    {3, "EUC-JP", "Japanese (EUC)", false, false},
    {8, "Shift_JIS", "Japanese (Shift JIS)", false, false},
    {9, "ISO-8859-2", "Central European (ISO Latin 2)", false, false},
    {11, "UTF-8", "Unicode (UTF-8)", true, false},
    {13, "windows-1251", "Cyrillic (Windows)", false, false},
    {14, "windows-1253", "Greek (Windows)", false, false},
    {15, "windows-1254", "Turkish (Windows Latin 5)", false, false},
    {16, "windows-1250", "Central European (Windows Latin 2)", false, false},
    {21, "ISO-2022-JP", "Japanese (ISO 2022-JP)", false, false},
};

// Lets a unique_ptr close an ICU converter on every return path.
struct ConverterDeleter {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

// True when this ICU build can open the named converter; the converter is closed again at once.
bool converterExists(const char *name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    return U_SUCCESS(status) && c;
}

// The entry of a number whose converter this ICU has (the last listed, where
// several share it). Opening a converter loads its tables: only those of the
// numbers asked about are opened, once each, and not the whole list at launch.
const EncodingEntry *entryFor(StringEncoding encoding)
{
    // Never destroyed: a dictionary may still load on its own thread as the statics go.
    static auto *mutex = new std::mutex;
    // Null results are stored too, so a number this ICU cannot convert is probed only once.
    static auto *found = new QHash<StringEncoding, const EncodingEntry *>;
    // The scan runs under the lock, so two threads asking about the same new number do not both
    // open its converters.
    const std::lock_guard<std::mutex> lock(*mutex);
    if (const auto it = found->constFind(encoding); it != found->constEnd())
        return *it;
    const EncodingEntry *last = nullptr;
    for (const EncodingEntry &entry : kEntries)
        if (entry.encoding == encoding && converterExists(entry.converter))
            last = &entry;
    found->insert(encoding, last);
    return last;
}

// Strict: conversion stops at the first byte or character the encoding lacks.
Converter strictConverter(const char *name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    // Stop callbacks turn an illegal byte sequence or an unmappable character into a failing
    // status instead of a substitute. Turning fallback off refuses the converter's one-way
    // fallback mappings.
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFallback(c.get(), false);
    // A failure while setting any of these options discards the converter.
    return U_SUCCESS(status) ? std::move(c) : nullptr;
}

// Decided by the ICU converter name, so UTF-8 counts as well as the UTF-16 and UTF-32 forms; an
// unavailable number is never a Unicode form.
bool isUnicodeForm(StringEncoding encoding)
{
    const EncodingEntry *entry = entryFor(encoding);
    return entry && QByteArray(entry->converter).startsWith("UTF-");
}

// Latin 1 maps 0x80 to 0x9F to control characters, while Windows Latin 1 puts printable characters
// at most of them.
bool hasWindowsLatin1Characters(const QByteArray &bytes)
{
    for (const char ch : bytes) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x80 && u <= 0x9F)
            return true;
    }
    return false;
}

// Bytes Windows Latin 1 has no character for (the converter passes them as controls).
bool hasBytesWindowsLatin1LeavesEmpty(const QByteArray &bytes)
{
    for (const char ch : bytes) {
        const auto u = static_cast<unsigned char>(ch);
        if (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D)
            return true;
    }
    return false;
}

// The detector's answers that write a Latin alphabet in one byte per letter.
bool isLatinAlphabet(const char *detectorName)
{
    for (const char *name : {"ISO-8859-1", "ISO-8859-2", "ISO-8859-9", "windows-1250", "windows-1252", "windows-1254"})
        if (qstrcmp(name, detectorName) == 0)
            return true;
    return false;
}

// The charset a file names in its first bytes: the encoding of an XML
// declaration, or the charset of an HTML meta element (either form).
QString declaredCharsetName(const QByteArray &bytes)
{
    // Each byte is read as Latin 1 so it becomes one character whatever the real encoding, which
    // is enough to read ASCII declarations. Only the first DeclarationWindow bytes are searched.
    const QString head = QString::fromLatin1(bytes.left(TextEncodings::DeclarationWindow));
    // The XML declaration must open the text, after optional white space, and needs a quoted
    // value. The meta charset may stand anywhere in the window, with or without quotes.
    static const QRegularExpression xml(
        QStringLiteral(R"re(^\s*<\?xml\s[^>]*?\bencoding\s*=\s*["']\s*([A-Za-z0-9._:-]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression meta(
        QStringLiteral(R"re(<meta\s[^>]*?\bcharset\s*=\s*["']?\s*([A-Za-z0-9._:-]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    // XML is tried first, so it wins over a meta element. Example: a file opening with <?xml
    // version="1.0" encoding='ISO-8859-2'?> gives "ISO-8859-2".
    for (const QRegularExpression *declaration : {&xml, &meta}) {
        const QRegularExpressionMatch match = declaration->match(head);
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

} // namespace

const QList<StringEncoding> &TextEncodings::availableStringEncodings()
{
    // Built once, on the first call. It keeps the listed rows that are the entry their number
    // resolves to, in table order; rows whose converter is missing and the unlisted small numbers
    // are left out.
    static const QList<StringEncoding> list = [] {
        QList<StringEncoding> l;
        for (const EncodingEntry &entry : kEntries)
            if (entry.listed && entryFor(entry.encoding) == &entry)
                l << entry.encoding;
        return l;
    }();
    return list;
}

bool TextEncodings::isAvailable(StringEncoding encoding)
{
    return entryFor(encoding) != nullptr;
}

QString TextEncodings::localizedNameOfStringEncoding(StringEncoding encoding)
{
    const EncodingEntry *entry = entryFor(encoding);
    return entry ? QString::fromLatin1(entry->name) : QString();
}

std::optional<QString> TextEncodings::decode(const QByteArray &bytes, StringEncoding encoding)
{
    const EncodingEntry *entry = entryFor(encoding);
    if (!entry)
        return std::nullopt;
    QString text;
    if (encoding == UTF8StringEncoding) {
        // Qt's decoder is the fast path for the common case and is as strict.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
    } else if (encoding == ISOLatin1StringEncoding) {
        // Every byte has a Latin 1 character, so this path never fails.
        text = QString::fromLatin1(bytes);
    } else {
        // A converter that cannot be opened fails the decode just as bad input does.
        Converter c = strictConverter(entry->converter);
        if (!c)
            return std::nullopt;
        // No encoding makes more UTF-16 units than it has bytes, plus a flush.
        text.resize(bytes.size() + 8);
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucnv_toUChars(c.get(), reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                                       bytes.constData(), int32_t(bytes.size()), &status);
        // On overflow ICU still reports the full length needed. The warning means the buffer
        // filled exactly, with no room left for a terminator. The converter is reset before the
        // second pass so that no state from the first pass carries over.
        if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
            // One unit more than needed, so the retry has room for its terminator.
            text.resize(length + 1);
            status = U_ZERO_ERROR;
            ucnv_resetToUnicode(c.get());
            length = ucnv_toUChars(c.get(), reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                                   bytes.constData(), int32_t(bytes.size()), &status);
        }
        if (U_FAILURE(status))
            return std::nullopt;
        // Drops the unused tail of the buffer.
        text.truncate(length);
    }
    // Applies to all three paths; UTF-8 counts as a Unicode form because of its converter name.
    if (isUnicodeForm(encoding) && text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Wraps the plain decode. error is written only on failure and may be null.
std::optional<QString> TextEncodings::decode(const QByteArray &bytes, StringEncoding encoding, Error *error)
{
    auto text = decode(bytes, encoding);
    if (!text && error)
        *error = Error{CocoaErrorDomain, FileReadInapplicableStringEncodingError, {}};
    return text;
}

std::optional<QByteArray> TextEncodings::encode(const QString &text, StringEncoding encoding)
{
    const EncodingEntry *entry = entryFor(encoding);
    if (!entry)
        return std::nullopt;
    // UTF-8 goes through Qt's encoder; any error it reports fails the whole conversion.
    if (encoding == UTF8StringEncoding) {
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError())
            return std::nullopt;
        return bytes;
    }
    Converter c = strictConverter(entry->converter);
    if (!c)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const auto *source = reinterpret_cast<const UChar *>(text.constData());
    // Room for the longest byte form of every UTF-16 unit plus slack. An overflow would still show
    // as a failing status and return nothing.
    QByteArray bytes(qsizetype(text.size()) * ucnv_getMaxCharSize(c.get()) + 16, Qt::Uninitialized);
    const int32_t length =
        ucnv_fromUChars(c.get(), bytes.data(), int32_t(bytes.size()), source, int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Keeps only the bytes actually written.
    bytes.truncate(length);
    return bytes;
}

bool TextEncodings::canBeConvertedToEncoding(const QString &text, StringEncoding encoding)
{
    // ASCII and Latin 1 are decided by code unit range alone, without opening a converter.
    if (encoding == ASCIIStringEncoding) {
        for (QChar ch : text)
            if (ch.unicode() >= 0x80)
                return false;
        return true;
    }
    if (encoding == ISOLatin1StringEncoding) {
        for (QChar ch : text)
            if (ch.unicode() >= 0x100)
                return false;
        return true;
    }
    if (isUnicodeForm(encoding)) {
        // Every character has a Unicode form; only a lone surrogate has none.
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar ch = text[i];
            // A high surrogate followed by a low one is a valid pair, so both are stepped over.
            // Example: U+D83D U+DE00 passes, while U+D83D alone, or U+DE00 coming first, fails.
            if (ch.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
                ++i;
            else if (ch.isSurrogate())
                return false;
        }
        return true;
    }
    // Any other encoding is tested by a full strict encode whose bytes are thrown away.
    return encode(text, encoding).has_value();
}

std::optional<StringEncoding> TextEncodings::encodingForCharsetName(const QString &name)
{
    // Charset names are ASCII, so Latin 1 bytes are enough to pass to ICU.
    const QByteArray wanted = name.toLatin1();
    for (const EncodingEntry &entry : kEntries) {
        // Rows that are approximate, unlisted, or shadowed by a later row of the same number never
        // answer a name.
        if (entry.approximate || !entry.listed || entryFor(entry.encoding) != &entry)
            continue;
        // ucnv_compareNames ignores case and separators such as '-' and '_', so "utf8" matches
        // "UTF-8".
        if (ucnv_compareNames(entry.converter, wanted.constData()) == 0)
            return entry.encoding;
    }
    // Aliases ("latin1", "cp1252", "SJIS", ...) through the converter ICU opens for them.
    auto internalName = [](const char *name) -> QByteArray {
        UErrorCode status = U_ZERO_ERROR;
        Converter c(ucnv_open(name, &status));
        if (U_FAILURE(status) || !c)
            return {};
        status = U_ZERO_ERROR;
        const char *internal = ucnv_getName(c.get(), &status);
        return U_SUCCESS(status) && internal ? QByteArray(internal) : QByteArray();
    };
    // Both names are reduced to the converter ICU actually opens for them, so any alias ICU knows
    // resolves to the same row. A name ICU cannot open yields nothing.
    const QByteArray canonical = internalName(wanted.constData());
    if (canonical.isEmpty())
        return std::nullopt;
    // This pass opens one converter for each eligible row on every call.
    for (const EncodingEntry &entry : kEntries) {
        if (entry.approximate || !entry.listed || entryFor(entry.encoding) != &entry)
            continue;
        if (internalName(entry.converter) == canonical)
            return entry.encoding;
    }
    return std::nullopt;
}

std::optional<StringEncoding> TextEncodings::detect(const QByteArray &bytes)
{
    return detect(bytes, nullptr);
}

std::optional<StringEncoding> TextEncodings::detect(const QByteArray &bytes, std::optional<QString> *decoded,
                                                    const QList<StringEncoding> &preferred)
{
    // Decoding with what was found is the caller's next step: keep the text.
    auto found = [&](StringEncoding encoding, std::optional<QString> text = std::nullopt) {
        // Text already in hand is moved out. Otherwise, as after a byte order mark, the bytes are
        // decoded here; a failed decode leaves nullopt in decoded while the encoding is still
        // returned.
        if (decoded)
            *decoded = text ? std::move(text) : decode(bytes, encoding);
        return std::optional<StringEncoding>(encoding);
    };
    auto startsWith = [&](const char *mark, qsizetype n) {
        return bytes.size() >= n && memcmp(bytes.constData(), mark, size_t(n)) == 0;
    };
    // Order matters: the UTF-32LE mark begins with the UTF-16LE mark, so it must be tested first.
    if (startsWith("\xEF\xBB\xBF", 3))
        return found(UTF8StringEncoding);
    if (startsWith("\xFF\xFE\x00\x00", 4))
        return found(core(0x1C000100));
    if (startsWith("\x00\x00\xFE\xFF", 4))
        return found(core(0x18000100));
    // Both UTF-16 marks map to the UTF-16 converter, which takes its byte order from the mark.
    if (startsWith("\xFF\xFE", 2) || startsWith("\xFE\xFF", 2))
        return found(UnicodeStringEncoding);

    // What the file says it is in, when that holds; else a hint for the detector.
    QByteArray hint;
    const QString declaredName = declaredCharsetName(bytes);
    // A declared name that is not one of ours still goes to the detector as a hint.
    if (!declaredName.isEmpty()) {
        std::optional<StringEncoding> declared = encodingForCharsetName(declaredName);
        // A declaration read as ASCII is not in UTF-16 or UTF-32, whatever it says.
        if (declared && *declared != UTF8StringEncoding && isUnicodeForm(*declared))
            declared.reset();
        else
            hint = declaredName.toLatin1();
        // Example: a page that declares ISO-8859-1 but holds byte 0x93 is read as Windows Latin 1.
        if (declared == ISOLatin1StringEncoding && hasWindowsLatin1Characters(bytes))
            declared = WindowsCP1252StringEncoding;
        // If the declared encoding fails to decode, detection goes on below.
        if (declared) {
            if (auto text = decode(bytes, *declared))
                return found(*declared, std::move(text));
        }
    }

    // Pure ASCII text passes this strict check, so it is reported as UTF-8.
    if (auto text = decode(bytes, UTF8StringEncoding))
        return found(UTF8StringEncoding, std::move(text));

    // Not UTF-8: the detector's answer when it is sure, else what the caller prefers, else
    // Windows Latin 1 when that reads the text.
    auto unsure = [&](std::optional<StringEncoding> guess) -> std::optional<StringEncoding> {
        // Preferred encodings are tried in the caller's order, and the first that decodes wins.
        for (StringEncoding encoding : preferred) {
            if (isUnicodeForm(encoding))
                continue;
            // Latin 1 holds bytes 0x80 to 0x9F only as controls: Windows text, where Windows Latin 1 has them all.
            if (encoding == ISOLatin1StringEncoding && hasWindowsLatin1Characters(bytes)
                && !hasBytesWindowsLatin1LeavesEmpty(bytes))
                encoding = WindowsCP1252StringEncoding;
            if (auto text = decode(bytes, encoding))
                return found(encoding, std::move(text));
        }
        // Tried only when none of the five bytes Windows Latin 1 has no character for appears.
        if (!hasBytesWindowsLatin1LeavesEmpty(bytes)) {
            if (auto text = decode(bytes, WindowsCP1252StringEncoding))
                return found(WindowsCP1252StringEncoding, std::move(text));
        }
        // Last comes the detector's low-evidence guess, which found decodes once more.
        if (guess)
            return found(*guess);
        return std::nullopt;
    };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector *)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status))
        return unsure(std::nullopt);
    const qsizetype window = std::min(bytes.size(), DetectionWindow);
    // ICU keeps a pointer to the bytes instead of a copy, and bytes outlives the detector here.
    ucsdet_setText(detector.get(), bytes.constData(), int32_t(window), &status);
    if (!hint.isEmpty())
        ucsdet_setDeclaredEncoding(detector.get(), hint.constData(), int32_t(hint.size()), &status);
    int32_t count = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(detector.get(), &count, &status);
    // ICU calls do nothing when handed a failing status, so this check also covers setText and
    // setDeclaredEncoding.
    if (U_FAILURE(status))
        return unsure(std::nullopt);
    // A handful of letters outside ASCII is too little to tell one Latin alphabet from another.
    qsizetype evidence = 0;
    // Counts the bytes of 0x80 and above within the detection window.
    for (qsizetype i = 0; i < window; ++i)
        evidence += uchar(bytes[i]) >= 0x80;
    // The best confident match that is ours and decodes the whole text.
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode s = U_ZERO_ERROR;
        // ICU returns matches best first, so the first one below DetectionConfidenceFloor ends the
        // search.
        if (ucsdet_getConfidence(matches[i], &s) < DetectionConfidenceFloor)
            break;
        const char *name = ucsdet_getName(matches[i], &s);
        if (U_FAILURE(s) || !name)
            continue;
        // An answer that is not one of ours is skipped.
        std::optional<StringEncoding> encoding = encodingForCharsetName(QString::fromLatin1(name));
        // Latin 1 text with bytes 0x80 to 0x9F is Windows text: those are its printable characters.
        if (encoding == ISOLatin1StringEncoding && hasWindowsLatin1Characters(bytes))
            encoding = WindowsCP1252StringEncoding;
        if (!encoding)
            continue;
        // Example: if 5 high bytes are identified as ISO-8859-2 and decode, unsure receives that
        // guess, so preferred encodings and Windows Latin 1 still come first. A guess that does
        // not decode moves on to the next match.
        if (evidence < DetectionEvidenceFloor && isLatinAlphabet(name)) {
            if (decode(bytes, *encoding))
                return unsure(encoding);
            continue;
        }
        if (auto text = decode(bytes, *encoding))
            return found(*encoding, std::move(text));
    }
    // No confident match decoded the text.
    return unsure(std::nullopt);
}

} // namespace platform

// ---- Decoding in pieces -------------------------------------------------------

#include "platform/text/TextDecoder.h"

namespace platform {

// Keeps the ICU converter type out of the header; the converter holds partial characters between
// calls.
struct TextDecoder::State {
    Converter converter;
};

TextDecoder::TextDecoder(StringEncoding encoding)
{
    // An unknown or unopenable encoding leaves m_state null, which isValid reports.
    const EncodingEntry *entry = entryFor(encoding);
    if (!entry)
        return;
    Converter c = strictConverter(entry->converter);
    if (!c)
        return;
    m_state = std::make_unique<State>(State{std::move(c)});
    m_unicodeForm = isUnicodeForm(encoding);
}

TextDecoder::~TextDecoder() = default;

QString TextDecoder::decode(const char *bytes, qsizetype size, bool last)
{
    // Decoding without a converter counts as an error.
    if (!m_state) {
        m_error = true;
        return {};
    }
    // After any error, every later piece returns empty.
    if (m_error)
        return {};
    QString text;
    // At most one unit per byte, plus what the converter held back from the previous piece: room to spare.
    text.resize(2 * size + 16);
    auto *target = reinterpret_cast<UChar *>(text.data());
    const UChar *const targetStart = target;
    const UChar *targetLimit = targetStart + text.size();
    const char *source = bytes;
    UErrorCode status = U_ZERO_ERROR;
    // With last false, ICU holds back an incomplete trailing character for the next call. With
    // last true, it reports that character as an error instead.
    ucnv_toUnicode(m_state->converter.get(), &target, targetLimit, &source, bytes + size, nullptr, last, &status);
    if (U_FAILURE(status)) {
        m_error = true;
        return {};
    }
    text.truncate(target - targetStart);
    // The mark check waits for the first piece that yields text, since a piece ending inside a
    // character may yield none.
    if (m_atStart && !text.isEmpty()) {
        m_atStart = false;
        if (m_unicodeForm && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    }
    return text;
}

} // namespace platform

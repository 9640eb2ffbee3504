/*
 * Maps character set names, as the C library reports them, to core encoding numbers, maps those to
 * the platform's string encoding numbers, and picks the encoding plain C strings default to. A
 * name is normalised (trimmed, upper-cased, "-" and "_" removed) and then looked up in a fixed
 * table; ISO 8859 parts are computed rather than listed. localeCharsetName answers the name set
 * through setLocaleCharsetNameOverride when there is one, and the locale's codeset otherwise.
 * defaultCStringEncoding passes that name through the same lookup.
 */
#include "platform/text/StringEncoding.h"

#include <langinfo.h>

namespace platform {

namespace {

// The override lives in a function-local static, so it is built on first use; std::nullopt means
// the locale's codeset is read instead.
std::optional<QString> &charsetOverride()
{
    static std::optional<QString> name;
    return name;
}

struct NamedCharset {
    const char *name; // upper case, without "-" and "_"
    CoreStringEncoding encoding;
};

// Keys are compared with the normalised name, so every entry must already be upper case without
// "-" or "_"; dots stay, as in "ANSIX3.41968". Several spellings may share one core number, and
// entries given as bare numbers are returned as they stand.
const NamedCharset kCharsets[] = {
    {"UTF8", CoreEncoding::UTF8},
    {"UTF16", CoreEncoding::UTF16},
    {"ANSIX3.41968", CoreEncoding::ASCII},
    {"ASCII", CoreEncoding::ASCII},
    {"USASCII", CoreEncoding::ASCII},
    {"646", CoreEncoding::ASCII},
    {"LATIN1", CoreEncoding::ISOLatin1},
    {"CP1252", CoreEncoding::WindowsLatin1},
    {"WINDOWS1252", CoreEncoding::WindowsLatin1},
    {"CP1250", 0x0501},
    {"WINDOWS1250", 0x0501},
    {"CP1251", 0x0502},
    {"WINDOWS1251", 0x0502},
    {"CP1253", 0x0503},
    {"WINDOWS1253", 0x0503},
    {"CP1254", 0x0504},
    {"WINDOWS1254", 0x0504},
    {"CP1255", 0x0505},
    {"WINDOWS1255", 0x0505},
    {"CP1256", 0x0506},
    {"WINDOWS1256", 0x0506},
    {"CP1257", 0x0507},
    {"WINDOWS1257", 0x0507},
    {"CP1258", 0x0508},
    {"WINDOWS1258", 0x0508},
    {"MACINTOSH", CoreEncoding::MacRoman},
    {"MACROMAN", CoreEncoding::MacRoman},
    {"EUCJP", CoreEncoding::EUCJP},
    {"SHIFTJIS", CoreEncoding::ShiftJIS},
    {"SJIS", CoreEncoding::ShiftJIS},
    {"CP932", CoreEncoding::DOSJapanese},
    {"ISO2022JP", CoreEncoding::ISO2022JP},
    {"EUCKR", CoreEncoding::EUCKR},
    {"EUCCN", CoreEncoding::EUCCN},
    {"GB2312", CoreEncoding::EUCCN},
    {"EUCTW", CoreEncoding::EUCTW},
    {"GBK", CoreEncoding::GBK},
    {"GB18030", CoreEncoding::GB18030},
    {"BIG5", CoreEncoding::Big5},
    {"BIG5HKSCS", CoreEncoding::Big5HKSCS},
    {"KOI8R", CoreEncoding::KOI8R},
    {"KOI8U", CoreEncoding::KOI8U},
};

} // namespace

// The six core encodings named here have platform numbers of their own; UTF8 gives 4, for example,
// and Invalid gives InvalidStringEncoding.
StringEncoding stringEncodingFromCoreEncoding(CoreStringEncoding encoding)
{
    switch (encoding) {
    case CoreEncoding::UTF16:
        return UnicodeStringEncoding;
    case CoreEncoding::UTF8:
        return UTF8StringEncoding;
    case CoreEncoding::MacRoman:
        return MacOSRomanStringEncoding;
    case CoreEncoding::WindowsLatin1:
        return WindowsCP1252StringEncoding;
    case CoreEncoding::ISOLatin1:
        return ISOLatin1StringEncoding;
    case CoreEncoding::ASCII:
        return ASCIIStringEncoding;
    case CoreEncoding::Invalid:
        return InvalidStringEncoding;
    default:
        // Any other core number is offset into the upper range: EUCJP (0x0920) becomes 0x80000920.
        return StringEncoding(0x80000000u) + encoding;
    }
}

std::optional<CoreStringEncoding> coreEncodingForCharsetName(const QString &name)
{
    // Normalising first turns "utf-8", " UTF_8 " and "UTF8" into the same key "UTF8". A name made
    // only of spaces, dashes or underscores ends up empty and gives nothing.
    QString key = name.trimmed().toUpper();
    key.remove(QLatin1Char('-'));
    key.remove(QLatin1Char('_'));
    if (key.isEmpty())
        return std::nullopt;
    for (const NamedCharset &charset : kCharsets) {
        if (key == QLatin1String(charset.name))
            return charset.encoding;
    }
    // ISO 8859-n: the core numbers follow the part number (there is no part 12).
    if (key.startsWith(QLatin1String("ISO8859"))) {
        bool ok = false;
        // The part is whatever follows the seven characters "ISO8859". "ISO-8859-15" gives "15",
        // so the result is 0x0200 + 15 = 0x020F. "ISO-8859-1" gives 0x0201, the same as ISOLatin1.
        // A tail that is not a number fails toInt and gives nothing.
        const int part = key.mid(7).toInt(&ok);
        if (ok && part >= 1 && part <= 16 && part != 12)
            return CoreStringEncoding(0x0200 + part);
    }
    return std::nullopt;
}

StringEncoding defaultCStringEncodingForCharset(const QString &charsetName)
{
    const std::optional<CoreStringEncoding> core = coreEncodingForCharsetName(charsetName);
    // An unknown name and ASCII both fall back to UTF-8: "ANSI_X3.4-1968" normalises to the ASCII
    // entry and so yields UTF8StringEncoding.
    if (!core || *core == CoreEncoding::ASCII)
        return UTF8StringEncoding;
    return stringEncodingFromCoreEncoding(*core);
}

StringEncoding defaultCStringEncoding()
{
    return defaultCStringEncodingForCharset(localeCharsetName());
}

QString localeCharsetName()
{
    // An override wins over the locale even when it is an empty string.
    if (charsetOverride())
        return *charsetOverride();
    const char *codeset = nl_langinfo(CODESET);
    // A null codeset gives an empty name, which defaultCStringEncodingForCharset turns into UTF-8.
    return codeset ? QString::fromLatin1(codeset) : QString();
}

void setLocaleCharsetNameOverride(const std::optional<QString> &name)
{
    charsetOverride() = name;
}

} // namespace platform

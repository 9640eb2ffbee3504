#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// The platform's string encoding numbers, as settings and menus store them.
using StringEncoding = std::uint64_t;

constexpr StringEncoding ASCIIStringEncoding = 1;
constexpr StringEncoding UTF8StringEncoding = 4;
constexpr StringEncoding ISOLatin1StringEncoding = 5;
constexpr StringEncoding UnicodeStringEncoding = 10; // UTF-16
constexpr StringEncoding WindowsCP1252StringEncoding = 12;
constexpr StringEncoding MacOSRomanStringEncoding = 30;
// What a conversion answers for an encoding it cannot express.
constexpr StringEncoding InvalidStringEncoding = 0xFFFFFFFFu;

// The core encoding numbers the lower layer names encodings by.
using CoreStringEncoding = std::uint32_t;

namespace CoreEncoding {
constexpr CoreStringEncoding MacRoman = 0x0000;
constexpr CoreStringEncoding MacJapanese = 0x0001;
constexpr CoreStringEncoding MacChineseTrad = 0x0002;
constexpr CoreStringEncoding MacKorean = 0x0003;
constexpr CoreStringEncoding MacChineseSimp = 0x0019;
constexpr CoreStringEncoding UTF16 = 0x0100;
constexpr CoreStringEncoding ISOLatin1 = 0x0201;
constexpr CoreStringEncoding DOSJapanese = 0x0421;
constexpr CoreStringEncoding WindowsLatin1 = 0x0500;
constexpr CoreStringEncoding ASCII = 0x0600;
constexpr CoreStringEncoding GBK = 0x0631;
constexpr CoreStringEncoding GB18030 = 0x0632;
constexpr CoreStringEncoding ISO2022JP = 0x0820;
constexpr CoreStringEncoding EUCJP = 0x0920;
constexpr CoreStringEncoding EUCCN = 0x0930;
constexpr CoreStringEncoding EUCTW = 0x0931;
constexpr CoreStringEncoding EUCKR = 0x0940;
constexpr CoreStringEncoding ShiftJIS = 0x0A01;
constexpr CoreStringEncoding KOI8R = 0x0A02;
constexpr CoreStringEncoding Big5 = 0x0A03;
constexpr CoreStringEncoding Big5HKSCS = 0x0A06;
constexpr CoreStringEncoding KOI8U = 0x0A08;
constexpr CoreStringEncoding UTF8 = 0x08000100;
constexpr CoreStringEncoding Invalid = 0xFFFFFFFFu;
} // namespace CoreEncoding

// The platform's number for a core encoding: the six the platform numbers
// itself map to their own numbers, any other c to 0x80000000 + c; the
// invalid core encoding gives InvalidStringEncoding.
StringEncoding stringEncodingFromCoreEncoding(CoreStringEncoding encoding);

// The core encoding of a character set name as the C library reports it
// ("UTF-8", "ISO-8859-15", "ANSI_X3.4-1968", "EUC-JP", ...); case, "-" and
// "_" do not matter. Nothing for a name this table does not know.
std::optional<CoreStringEncoding> coreEncodingForCharsetName(const QString &name);

// The encoding plain C strings are taken in: the locale's character set.
// The C locale's ASCII and any character set not known here count as
// UTF-8, so that text is never written in ASCII by default.
StringEncoding defaultCStringEncoding();
StringEncoding defaultCStringEncodingForCharset(const QString &charsetName);

// The character set name of the running locale; tests put another in its
// place (nothing: back to the locale's).
QString localeCharsetName();
void setLocaleCharsetNameOverride(const std::optional<QString> &name);

} // namespace platform

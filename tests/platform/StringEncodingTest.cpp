/*
 * Tests the mapping from core encodings and C-library charset names to platform string-encoding
 * numbers, and the choice of the default C-string encoding from the locale's charset. The charset
 * name override replaces the name read from the locale until it is reset with nullopt, so the last
 * test clears it before it checks the real locale.
 */
#include "platform/text/StringEncoding.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(StringEncoding, CoreEncodingsConvertToThePlatformNumbers)
{
    const struct {
        CoreStringEncoding core;
        StringEncoding expected;
    } cases[] = {
        {CoreEncoding::UTF16, 10},
        {CoreEncoding::UTF8, 4},
        {CoreEncoding::MacRoman, 30},
        {CoreEncoding::WindowsLatin1, 12},
        {CoreEncoding::ISOLatin1, 5},
        {CoreEncoding::ASCII, 1},
        {CoreEncoding::ShiftJIS, 0x80000A01},
        {CoreEncoding::MacJapanese, 0x80000001},
        {CoreEncoding::GB18030, 0x80000632},
        {CoreEncoding::Invalid, InvalidStringEncoding},
    };
    // On a failure the core value is printed in hex, so the failing row of the table can be found.
    for (const auto &c : cases)
        EXPECT_EQ(stringEncodingFromCoreEncoding(c.core), c.expected) << std::hex << c.core;
}

TEST(StringEncoding, CharsetNamesAsTheCLibraryGivesThem)
{
    const struct {
        const char *name;
        std::optional<CoreStringEncoding> core;
    } cases[] = {
        {"UTF-8", CoreEncoding::UTF8},
        {"utf8", CoreEncoding::UTF8},
        {"ANSI_X3.4-1968", CoreEncoding::ASCII},
        {"ISO-8859-1", CoreEncoding::ISOLatin1},
        {"ISO-8859-15", 0x020F},
        {"ISO-8859-12", std::nullopt}, // no such part
        {"ISO-8859-", std::nullopt},
        {"CP1251", 0x0502},
        {"EUC-JP", CoreEncoding::EUCJP},
        {"GB18030", CoreEncoding::GB18030},
        {"", std::nullopt},
        {"KLINGON", std::nullopt},
    };
    // Names arrive as Latin-1 bytes, in the form the C library reports them. Both spellings of
    // UTF-8 are accepted, while an empty name, an unknown name and an ISO-8859 name with a missing
    // or unused part give no encoding.
    for (const auto &c : cases)
        EXPECT_EQ(coreEncodingForCharsetName(QString::fromLatin1(c.name)), c.core) << c.name;
}

TEST(StringEncoding, DefaultCStringEncodingIsNeverASCII)
{
    EXPECT_EQ(defaultCStringEncodingForCharset("UTF-8"), UTF8StringEncoding);
    EXPECT_EQ(defaultCStringEncodingForCharset("ISO-8859-1"), ISOLatin1StringEncoding);
    EXPECT_EQ(defaultCStringEncodingForCharset("EUC-KR"), 0x80000940u);
    // The ASCII charset name maps to UTF-8 and not to ASCII, which is the rule the test's name
    // states; an unrecognised name falls back to UTF-8 too.
    EXPECT_EQ(defaultCStringEncodingForCharset("ANSI_X3.4-1968"), UTF8StringEncoding);
    EXPECT_EQ(defaultCStringEncodingForCharset("unknown"), UTF8StringEncoding);

    setLocaleCharsetNameOverride(QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(localeCharsetName(), "ISO-8859-1");
    EXPECT_EQ(defaultCStringEncoding(), ISOLatin1StringEncoding);
    // Resetting the override is needed, or ISO-8859-1 would stay in force for later tests in the
    // same process.
    setLocaleCharsetNameOverride(std::nullopt);
    EXPECT_FALSE(localeCharsetName().isEmpty());
    EXPECT_NE(defaultCStringEncoding(), ASCIIStringEncoding);
}

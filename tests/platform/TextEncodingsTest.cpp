/*
 * Exercises the TextEncodings facade through gtest: converting between QString and bytes in both
 * directions, detecting an encoding, and the list of encodings with their names and charset
 * aliases. Each test builds a table of cases and loops over it, and SCOPED_TRACE makes a failure
 * name its case. The detection tests compare the text that detect hands back through its optional
 * out-parameter with what decode gives for the returned encoding, so detection and decoding must
 * agree. Local constants and the shared kana and cyrillic strings are reused across tests, both as
 * text an encoding holds and as text it cannot.
 */
#include "platform/text/TextEncodings.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Encoding identifiers these tests pass straight to TextEncodings; ListAndNames checks that
// ShiftJIS and GB18030 are in the available list and that the charset name "Shift_JIS" maps to
// ShiftJIS.
constexpr StringEncoding ShiftJIS = 0x80000A01;
constexpr StringEncoding EUCJP = 0x80000920;
constexpr StringEncoding GB18030 = 0x80000632;
constexpr StringEncoding KOI8R = 0x80000A02;
constexpr StringEncoding UTF16LE = 0x94000100;

// Shared texts: kana must round-trip through ShiftJIS and EUCJP yet be refused by Mac Roman and
// Windows Latin 1, and cyrillic is the KOI8R sample.
const QString kana = QString::fromUtf8("ひらがなカタカナ");
const QString cyrillic = QString::fromUtf8("Привет, мир! Это проверка кодировки текста.");

} // namespace

// Each case pairs an encoding with text chosen to fit it, so a failed check points at the
// converter rather than at unencodable input.
TEST(TextEncodings, RoundTripsEveryListedEncodingOnTextItCanHold)
{
    const struct {
        StringEncoding encoding;
        QString text;
    } cases[] = {
        {UTF8StringEncoding, QString::fromUtf8("naïve — 🎉 ひらがな")},
        {UnicodeStringEncoding, QString::fromUtf8("naïve — 🎉")},
        {UTF16LE, QString::fromUtf8("x🎉y")},
        {ASCIIStringEncoding, "plain"},
        {ISOLatin1StringEncoding, QString::fromUtf8("café ÿ")},
        {WindowsCP1252StringEncoding, QString::fromUtf8("€ “quoted” café")},
        {MacOSRomanStringEncoding, QString::fromUtf8("café ∑ π")},
        {ShiftJIS, kana},
        {EUCJP, kana},
        {GB18030, QString::fromUtf8("中文 🎉")},
        {KOI8R, cyrillic},
    };
    for (const auto &c : cases) {
        // Labels any failure in this iteration with the encoding's localized name, which also
        // exercises the name lookup for every case.
        SCOPED_TRACE(TextEncodings::localizedNameOfStringEncoding(c.encoding).toStdString());
        ASSERT_TRUE(TextEncodings::isAvailable(c.encoding));
        // The capability check and the actual encode must agree, so canBeConvertedToEncoding is
        // asserted before encode is tried.
        ASSERT_TRUE(TextEncodings::canBeConvertedToEncoding(c.text, c.encoding));
        const auto bytes = TextEncodings::encode(c.text, c.encoding);
        ASSERT_TRUE(bytes);
        // decode is compared directly with the original QString, so any lost or replaced character
        // fails the round trip.
        EXPECT_EQ(TextEncodings::decode(*bytes, c.encoding), c.text);
    }
}

TEST(TextEncodings, StrictInBothDirections)
{
    // Text the encoding cannot hold fails rather than turning into '?'.
    const struct {
        QString text;
        StringEncoding encoding;
    } unencodable[] = {
        {kana, MacOSRomanStringEncoding},
        {kana, WindowsCP1252StringEncoding},
        {QString::fromUtf8("é"), ASCIIStringEncoding},
        {QString::fromUtf8("€"), ISOLatin1StringEncoding},
        {QString(QChar(0xD800)), UTF8StringEncoding}, // a lone surrogate is no text
        {cyrillic, ShiftJIS + 1000}, // no such encoding
    };
    for (const auto &c : unencodable) {
        // Both the query and encode must refuse, which keeps canBeConvertedToEncoding in step with
        // encode for unknown encodings and lone surrogates too.
        EXPECT_FALSE(TextEncodings::canBeConvertedToEncoding(c.text, c.encoding)) << c.encoding;
        EXPECT_FALSE(TextEncodings::encode(c.text, c.encoding)) << c.encoding;
    }
    // Bytes that are not valid in the encoding fail with 261.
    const struct {
        QByteArray bytes;
        StringEncoding encoding;
    } undecodable[] = {
        {"caf\xE9", UTF8StringEncoding},
        {"\xC0\xAF", UTF8StringEncoding}, // overlong
        {"a\x80", ASCIIStringEncoding},
        {"\x82\xA0\xFF", ShiftJIS},
        {QByteArray("\x00", 1), UnicodeStringEncoding}, // half a unit
    };
    for (const auto &c : undecodable) {
        Error error;
        // decode fills the optional Error out-parameter when it returns nothing; a fresh Error is
        // made per case so a code left by an earlier case cannot pass this one.
        EXPECT_FALSE(TextEncodings::decode(c.bytes, c.encoding, &error)) << c.encoding;
        EXPECT_EQ(error.code, FileReadInapplicableStringEncodingError);
    }
}

TEST(TextEncodings, ByteOrderMarksAreDroppedWhenDecoding)
{
    // The mark is part of the input bytes but not of the result, for UTF-8 and for both UTF-16
    // byte orders under the single Unicode encoding.
    EXPECT_EQ(TextEncodings::decode("\xEF\xBB\xBFhi", UTF8StringEncoding), "hi");
    EXPECT_EQ(TextEncodings::decode(QByteArray("\xFF\xFEh\0i\0", 6), UnicodeStringEncoding), "hi");
    EXPECT_EQ(TextEncodings::decode(QByteArray("\xFE\xFF\0h\0i", 6), UnicodeStringEncoding), "hi");
    // An encoded UTF-16 text carries its mark and reads back.
    const auto bytes = TextEncodings::encode("hi", UnicodeStringEncoding);
    ASSERT_TRUE(bytes);
    // Six bytes means a two-byte mark followed by two two-byte units for "h" and "i", showing that
    // encode writes the mark.
    EXPECT_EQ(bytes->size(), 6);
    // Because of that mark, detect names the Unicode encoding without any other evidence.
    EXPECT_EQ(TextEncodings::detect(*bytes), UnicodeStringEncoding);
}

TEST(TextEncodings, EveryByteOrderMarkGivesItsEncoding)
{
    constexpr StringEncoding UTF32BE = 0x98000100;
    constexpr StringEncoding UTF32LE = 0x9C000100;
    // An emoji is two UTF-16 units: a misread width splits or shifts it.
    const QString text = QString::fromUtf8("h\u00E9 🎉");
    // Qt's encoder with WriteBom produces each Unicode form prefixed by its own byte order mark,
    // giving detect unambiguous input.
    const auto withMark = [&](QStringConverter::Encoding form) {
        QStringEncoder encoder(form, QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(text));
    };
    const struct {
        const char *what;
        QByteArray bytes;
        StringEncoding expected;
    } cases[] = {
        {"UTF-8", withMark(QStringConverter::Utf8), UTF8StringEncoding},
        {"UTF-16LE", withMark(QStringConverter::Utf16LE), UnicodeStringEncoding},
        {"UTF-16BE", withMark(QStringConverter::Utf16BE), UnicodeStringEncoding},
        // FF FE 00 00 also starts a UTF-16LE text whose first character is NUL.
        {"UTF-32LE", withMark(QStringConverter::Utf32LE), UTF32LE},
        {"UTF-32BE", withMark(QStringConverter::Utf32BE), UTF32BE},
    };
    // The decoded text must equal the original, so reading a UTF-32LE mark as UTF-16LE fails here
    // instead of passing on the mark alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QString> decoded;
        EXPECT_EQ(TextEncodings::detect(c.bytes, &decoded), c.expected);
        EXPECT_EQ(decoded, text);
        EXPECT_EQ(TextEncodings::decode(c.bytes, c.expected), text);
    }
}

TEST(TextEncodings, DetectionTakesMarksThenUtf8ThenTheDetector)
{
    // The texts are repeated to give the detector enough bytes to be confident; value() aborts the
    // test if encoding itself fails.
    const QByteArray longCyrillic = TextEncodings::encode(cyrillic.repeated(40), KOI8R).value();
    const QByteArray longSjis = TextEncodings::encode(kana.repeated(60), ShiftJIS).value();
    const struct {
        const char *what;
        QByteArray bytes;
        std::optional<StringEncoding> expected;
    } cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF\xE9t\xE9", UTF8StringEncoding}, // the mark wins over validity
        {"UTF-16 mark", QByteArray("\xFF\xFEh\0", 4), UnicodeStringEncoding},
        {"plain ASCII is UTF-8", "hello", UTF8StringEncoding},
        {"valid UTF-8", kana.toUtf8(), UTF8StringEncoding},
        {"Shift JIS text", longSjis, ShiftJIS},
        {"KOI8-R text", longCyrillic, KOI8R},
        {"noise", QByteArray("\xFF\xFE\xFD", 3).repeated(1) + QByteArray("\x00\x01\x02\x03\x9D", 5), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = TextEncodings::detect(c.bytes);
        // For noise no particular answer is required, only that any answer decodes the whole
        // input.
        if (!c.expected) {
            // Whatever a guess says, it must decode the whole text.
            if (found) {
                EXPECT_TRUE(TextEncodings::decode(c.bytes, *found));
            }
            continue;
        }
        EXPECT_EQ(found, c.expected);
        // The text decoded on the way is what decoding with the answer gives.
        std::optional<QString> decoded;
        EXPECT_EQ(TextEncodings::detect(c.bytes, &decoded), c.expected);
        // The text detect decodes on the way must match a separate decode with the answer, so
        // callers can use it instead of decoding twice.
        EXPECT_EQ(decoded, TextEncodings::decode(c.bytes, *c.expected));
    }
}

TEST(TextEncodings, DetectionReadsWhatTheFileDeclares)
{
    constexpr StringEncoding WindowsCyrillic = 0x80000502;
    // The Cyrillic word is stored in a single-byte encoding, so only the declared charset in the
    // markup tells detect which one.
    const QByteArray word = TextEncodings::encode(QString::fromUtf8("Антропология"), WindowsCyrillic).value();
    const struct {
        const char *what;
        QByteArray bytes;
        StringEncoding expected;
    } cases[] = {
        {"XML declaration", "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\n<t>" + word + "</t>", WindowsCyrillic},
        {"XML declaration after blank lines", "\r\n <?xml version='1.0' encoding = 'koi8-r' ?><t>"
             + TextEncodings::encode(QString::fromUtf8("Антропология"), KOI8R).value() + "</t>", KOI8R},
        {"HTML meta charset", "<!DOCTYPE html><html><head><meta charset=windows-1251>" + word, WindowsCyrillic},
        {"HTML meta content type", "<html><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-sjis\">"
             + TextEncodings::encode(kana, ShiftJIS).value(), ShiftJIS},
        {"a declaration names what ASCII text is in", "<?xml version=\"1.0\" encoding=\"ISO-8859-5\"?><t/>", 0x80000205},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QString> decoded;
        EXPECT_EQ(TextEncodings::detect(c.bytes, &decoded), c.expected);
        // The declared encoding also decodes the whole file, declaration included, to the same
        // text that decode gives.
        EXPECT_EQ(decoded, TextEncodings::decode(c.bytes, c.expected));
    }
}

TEST(TextEncodings, DetectionAnswersWindowsLatin1WhenUnsure)
{
    // Short Western texts give the detector too little to go on.
    const char *texts[] = {"\xE9t\xE9", "Stra\xDF" "e 12", "Na\xEFve r\xE9sum\xE9 \x96 ok", "Caf\xE9s", "na\xEFve caf\xE9",
                           "Sm\xF6rg\xE5sbord"};
    // Each text has high bytes that are not valid UTF-8 and is too short for the detector, so the
    // fallback to Windows Latin 1 decides.
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TextEncodings::detect(text), WindowsCP1252StringEncoding);
    }
    // Text Windows Latin 1 cannot hold is left to the caller when the detector is unsure too.
    EXPECT_EQ(TextEncodings::detect("Caf\xE9\x81\n"), std::nullopt);
}

TEST(TextEncodings, WhenUnsureAPreferredEncodingThatReadsTheTextComesFirst)
{
    constexpr StringEncoding WindowsCyrillic = 0x80000502;
    // Five short lines the detector cannot place.
    const QString list = QString::fromUtf8("Молоко, хлеб, сыр\nПочта и банк\nАптека: йод\nОтпуск в Сочи (июль)\n"
                                           "Юля, Щукин, Эдуард\n");
    // Encoding the list fails the test through value() if Windows Cyrillic cannot hold it.
    const QByteArray shortList = TextEncodings::encode(list, WindowsCyrillic).value();
    const QByteArray western = "Caf\xE9s au lait\n";
    // With an even length the bytes would decode as UTF-16, so the unmarked-Unicode case passes
    // only because such forms are skipped, not because decoding fails.
    ASSERT_EQ(western.size() % 2, 0) << "even, so UTF-16 would read it";
    const struct {
        const char *what;
        QByteArray bytes;
        QList<StringEncoding> preferred;
        StringEncoding expected;
    } cases[] = {
        {"nothing preferred", shortList, {}, WindowsCP1252StringEncoding},
        {"preferred", shortList, {WindowsCyrillic}, WindowsCyrillic},
        {"the first that reads it", shortList, {ShiftJIS, WindowsCyrillic, KOI8R}, WindowsCyrillic},
        {"none reads it", "Caf\xE9\x81\xFF", {ShiftJIS, EUCJP}, 0},
        {"Latin 1 with the printable characters only Windows Latin 1 has", "\x93quoted\x94 caf\xE9\n",
         {ISOLatin1StringEncoding}, WindowsCP1252StringEncoding},
        {"a Unicode form without its mark is never taken so", western, {UnicodeStringEncoding, UTF16LE},
         WindowsCP1252StringEncoding},
        // Surer answers still win.
        {"strict UTF-8", list.toUtf8(), {WindowsCyrillic}, UTF8StringEncoding},
        {"a confident detector", TextEncodings::encode(cyrillic.repeated(40), KOI8R).value(),
         {WindowsCyrillic}, KOI8R},
        {"a byte order mark", "\xEF\xBB\xBF" + list.toUtf8(), {WindowsCyrillic}, UTF8StringEncoding},
    };
    // The third argument is the caller's preferred encodings, tried in order after marks, strict
    // UTF-8 and a confident detector have had their turn.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QString> decoded;
        const auto found = TextEncodings::detect(c.bytes, &decoded, c.preferred);
        // An expected value of 0 stands for "no answer" in this table, since the field is not
        // optional.
        if (c.expected == 0) {
            EXPECT_EQ(found, std::nullopt);
            continue;
        }
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(decoded, TextEncodings::decode(c.bytes, c.expected));
    }
}

TEST(TextEncodings, DetectorLooksOnlyAtTheWindowButTheWholeTextMustDecode)
{
    // Shift JIS within the window, then a byte no Shift JIS text has.
    QByteArray bytes = TextEncodings::encode(kana.repeated(6000), ShiftJIS).value();
    // The text must be longer than DetectionWindow so the bytes appended next lie beyond what the
    // detector inspects.
    ASSERT_GT(bytes.size(), TextEncodings::DetectionWindow);
    bytes.append("\x82\xFF");
    const auto found = TextEncodings::detect(bytes);
    if (found) {
        EXPECT_TRUE(TextEncodings::decode(bytes, *found));
    }
    // Even if the detector saw only Shift JIS within the window, detect must not return it,
    // because decoding the whole text with it fails.
    EXPECT_NE(found, ShiftJIS);
}

TEST(TextEncodings, ListAndNames)
{
    // The list starts with UTF-8, and each entry must report itself available and have a name.
    const auto &list = TextEncodings::availableStringEncodings();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first(), UTF8StringEncoding);
    QStringList names;
    for (StringEncoding e : list) {
        EXPECT_TRUE(TextEncodings::isAvailable(e));
        names << TextEncodings::localizedNameOfStringEncoding(e);
    }
    // removeDuplicates returns how many it dropped, so zero means no two listed encodings share a
    // display name.
    EXPECT_EQ(names.removeDuplicates(), 0) << "every listed encoding has its own name";
    for (StringEncoding e : {UnicodeStringEncoding, MacOSRomanStringEncoding, WindowsCP1252StringEncoding, ShiftJIS,
                             GB18030, StringEncoding(0x80000001), StringEncoding(0x80000019)})
        EXPECT_TRUE(list.contains(e)) << std::hex << e;
    // An identifier that matches no encoding gets an empty name rather than a made-up one.
    EXPECT_TRUE(TextEncodings::localizedNameOfStringEncoding(0x12345).isEmpty());
    // Charset lookup accepts aliases such as "latin1" and returns no value for names it does not
    // know.
    EXPECT_EQ(TextEncodings::encodingForCharsetName("latin1"), ISOLatin1StringEncoding);
    EXPECT_EQ(TextEncodings::encodingForCharsetName("Shift_JIS"), ShiftJIS);
    EXPECT_EQ(TextEncodings::encodingForCharsetName("no-such-charset"), std::nullopt);
}

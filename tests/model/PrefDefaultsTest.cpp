/*
 * Checks the table of initial preference values and the readers that fall back to it.
 * expectedTable lists every key in the order initialValueList must give, with its type and value,
 * and the first test walks both lists side by side, unarchiving fonts and colours before comparing
 * them. Other tests check the label colours, the Legal and Harvard number-label presets, and the
 * export encoding picked from the locale character set through CharsetOverride. The reader tests
 * work on a TemporaryStandardUserDefaults and register initialValues with the shared controller
 * before reading. They check that stored values win, and that damaged ones read as the initial
 * value while staying stored.
 */
#include "model/QNTree.h"
#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/AttributedString.h"
#include "platform/text/StringEncoding.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::Color;
using platform::Font;
using platform::UserDefaults;
using Type = WLPrefDefaults::ValueType;

// Sets the locale's character set for one test.
class CharsetOverride {
public:
    // The override is set on construction and cleared with nullopt in the destructor, so it lasts
    // only for the object's scope; the object must stay alive across every call whose result
    // depends on the charset.
    explicit CharsetOverride(const QString &name) { platform::setLocaleCharsetNameOverride(name); }
    ~CharsetOverride() { platform::setLocaleCharsetNameOverride(std::nullopt); }
};

// Wraps the number as qulonglong so its QVariant type id matches unsigned values from the table;
// expectSameValue compares type ids, so a plain int literal would fail even when the number is
// equal.
QVariant u(quint64 n)
{
    return QVariant::fromValue<qulonglong>(n);
}

// Only the field that matches `type` is filled: value for booleans, unsigned numbers and strings,
// font or color for archives. NumberLabelFormat rows leave all three empty because the first test
// checks only that their value is a list.
struct ExpectedRow {
    QString key;
    Type type;
    QVariant value;             // booleans, unsigned numbers and strings
    std::optional<Font> font;   // archived fonts, unarchived
    std::optional<Color> color; // archived colours, unarchived
};

// The order is part of the check, since rows are compared with initialValueList by index. A new
// key must be added here at the same position it takes in the real table.
std::vector<ExpectedRow> expectedTable()
{
    using namespace WLPrefKey;
    const Color gray = Color::grayColor();
    // The ExportTextEncoding row expects UTF-8 only because the first test installs a UTF-8
    // charset override; under another locale charset that row would differ.
    std::vector<ExpectedRow> rows{
        {NewDocumentViewDisplayed, Type::UnsignedInteger, u(1), {}, {}},
        {NewDocumentTextFormat, Type::UnsignedInteger, u(0), {}, {}},
        {IsContinuousSpellCheckingEnabled, Type::Boolean, true, {}, {}},
        {IsGrammarCheckingEnabled, Type::Boolean, false, {}, {}},
        {IsAutomaticSpellingCorrectionEnabled, Type::Boolean, true, {}, {}},
        {IsSmartInsertDeleteEnabled, Type::Boolean, true, {}, {}},
        {IsAutomaticQuoteSubstitutionEnabled, Type::Boolean, false, {}, {}},
        {IsAutomaticDashSubstitutionEnabled, Type::Boolean, false, {}, {}},
        {IsAutomaticLinkDetectionEnabled, Type::Boolean, true, {}, {}},
        {IsAutomaticDataDetectionEnabled, Type::Boolean, false, {}, {}},
        {IsAutomaticTextReplacementEnabled, Type::Boolean, true, {}, {}},
        {CarriageReturnByReturnKey, Type::Boolean, false, {}, {}},
        {AddChildOutlineStyleInHierarchyByReturnKey, Type::Boolean, false, {}, {}},
        {IndentByTabKey, Type::Boolean, true, {}, {}},
        {RemoveItemInEditingByDeleteKey, Type::Boolean, true, {}, {}},
        {InteritemMovementInEditingByArrowKey, Type::Boolean, true, {}, {}},
        {TextFont, Type::ArchivedFont, {}, Font::userFontOfSize(13.0), {}},
        {TextColor, Type::ArchivedColor, {}, {}, Color::textColor()},
        {NoteFont, Type::ArchivedFont, {}, Font::userFontOfSize(11.0), {}},
        {NoteColor, Type::ArchivedColor, {}, {}, gray},
        {BackgroundColor, Type::ArchivedColor, {}, {}, Color::whiteColor()},
        {LabelName1, Type::String, WLUIString::defaultLabelName1(), {}, {}},
        {LabelName2, Type::String, WLUIString::defaultLabelName2(), {}, {}},
        {LabelName3, Type::String, WLUIString::defaultLabelName3(), {}, {}},
        {LabelName4, Type::String, WLUIString::defaultLabelName4(), {}, {}},
        {LabelName5, Type::String, WLUIString::defaultLabelName5(), {}, {}},
        {LabelName6, Type::String, WLUIString::defaultLabelName6(), {}, {}},
        {LabelName7, Type::String, WLUIString::defaultLabelName7(), {}, {}},
        {LabelColor1, Type::ArchivedColor, {}, {}, Color::colorWithCalibratedRed(1.0, 0.0, 0.0)},
        {LabelColor2, Type::ArchivedColor, {}, {}, Color::colorWithCalibratedRed(1.0, 0.501961, 0.0)},
        {LabelColor3, Type::ArchivedColor, {}, {}, Color::colorWithCalibratedRed(0.501961, 0.25098, 0.0)},
        {LabelColor4, Type::ArchivedColor, {}, {}, Color::colorWithCalibratedRed(0.0, 0.501961, 0.0)},
        {LabelColor5, Type::ArchivedColor, {}, {}, Color::colorWithCalibratedRed(0.0, 0.501961, 1.0)},
        {LabelColor6, Type::ArchivedColor, {}, {}, Color::colorWithCalibratedRed(0.501961, 0.0, 1.0)},
        {LabelColor7, Type::ArchivedColor, {}, {}, Color::colorWithCalibratedRed(0.639, 0.639, 0.639)},
        {DrawTextWithLabelColor, Type::Boolean, true, {}, {}},
        {ExportTextEncoding, Type::UnsignedInteger, u(platform::UTF8StringEncoding), {}, {}},
        {LegalNumberLabelFormat, Type::NumberLabelFormat, {}, {}, {}},
        {HarvardNumberLabelFormat, Type::NumberLabelFormat, {}, {}, {}},
        {SelectedNumberLabelFormatType, Type::UnsignedInteger, u(1), {}, {}},
        {UseEncodingAutoDetectionAtOpenTextFile, Type::Boolean, true, {}, {}},
    };
    return rows;
}

// Builds the map one number-label level is stored as. Prefix and separator are optional so that a
// missing key stays missing instead of being stored as an empty string, and map equality tells the
// two apart. For example, Legal passes QString("") and gets a "prefix" key holding "", while the
// first Harvard levels pass none and get no "prefix" key at all.
QVariantMap formatDictionary(quint64 type, std::optional<QString> prefix, QString suffix,
                             std::optional<QString> separator, bool showAncestors)
{
    // numberType goes through u() so its stored type matches the unsigned form the presets use.
    QVariantMap d{{"numberType", u(type)}, {"suffix", suffix}, {"showAncestorNumber", showAncestors}};
    if (prefix)
        d.insert("prefix", *prefix);
    if (separator)
        d.insert("separator", *separator);
    return d;
}

// Values compared with their kind: a boolean is not the number 1.
void expectSameValue(const QVariant &actual, const QVariant &expected, const QString &key)
{
    // The trace names the key, so a failure inside the shared helper still shows which preference
    // it came from.
    SCOPED_TRACE(key.toStdString());
    // The type names are streamed on failure, so a kind mismatch shows both kinds rather than two
    // raw ids.
    EXPECT_EQ(actual.typeId(), expected.typeId()) << actual.typeName() << " " << expected.typeName();
    EXPECT_EQ(actual, expected);
}

} // namespace

TEST(PrefDefaults, TheTableHoldsEveryKeyInOrderWithItsTypeAndValue)
{
    // Pins the charset so the ExportTextEncoding row has one expected value whatever the machine's
    // locale is.
    CharsetOverride charset(QStringLiteral("UTF-8"));
    const auto table = WLPrefDefaults::initialValueList();
    const auto expected = expectedTable();
    // ASSERT stops the test on a length mismatch, so table[i] below never indexes past the end.
    ASSERT_EQ(table.size(), expected.size());
    ASSERT_EQ(WLPrefDefaults::initialValues().size(), qsizetype(expected.size())); // no key twice
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &[key, value] = table[i];
        const ExpectedRow &row = expected[i];
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_EQ(key, row.key);
        EXPECT_EQ(WLPrefDefaults::valueTypeForKey(key), row.type);
        // Every initial value, archived or not, must be a kind the settings store accepts.
        EXPECT_TRUE(UserDefaults::isStorable(value));
        switch (row.type) {
        case Type::Boolean:
        case Type::UnsignedInteger:
        case Type::String:
            expectSameValue(value, row.value, key);
            break;
        case Type::ArchivedFont:
            // A failed ASSERT ends the whole test, so the unarchiving call never runs on a value
            // that is not bytes.
            ASSERT_EQ(value.typeId(), QMetaType::QByteArray);
            EXPECT_EQ(UserDefaults::fontWithArchivedData(value.toByteArray()), row.font);
            break;
        case Type::ArchivedColor:
            ASSERT_EQ(value.typeId(), QMetaType::QByteArray);
            EXPECT_EQ(UserDefaults::colorWithArchivedData(value.toByteArray()), row.color);
            break;
        case Type::NumberLabelFormat:
            // Only the list type is checked here; the list contents are checked by the two preset
            // tests below.
            EXPECT_EQ(value.typeId(), QMetaType::QVariantList);
            break;
        }
    }
    // Label 1 is named by the text of "red".
    EXPECT_EQ(WLUIString::defaultLabelName1(), QStringLiteral("Red"));
}

TEST(PrefDefaults, LabelColoursAreTheDecimalConstantsInCalibratedRGB)
{
    // The components are written out again here, apart from expectedTable, so this test fails on
    // its own if a constant changes.
    const double expected[7][3] = {{1.0, 0.0, 0.0},      {1.0, 0.501961, 0.0}, {0.501961, 0.25098, 0.0},
                                   {0.0, 0.501961, 0.0}, {0.0, 0.501961, 1.0}, {0.501961, 0.0, 1.0},
                                   {0.639, 0.639, 0.639}};
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        // n runs from 1 to 7 and indexes the expected array at n - 1.
        const Color color = WLPrefDefaults::initialLabelColor(n);
        EXPECT_EQ(color.colorSpace(), Color::Space::CalibratedRGB);
        EXPECT_EQ(color.components(), QList<double>({expected[n - 1][0], expected[n - 1][1], expected[n - 1][2]}));
        EXPECT_EQ(color.alphaComponent(), 1.0);
        // The archive keeps them exactly.
        const QVariant stored = WLPrefDefaults::initialValueForKey(WLPrefKey::labelColor(n));
        EXPECT_EQ(UserDefaults::colorWithArchivedData(stored.toByteArray()), color);
        // The per-label name reader must agree with the table entry for the same label.
        EXPECT_EQ(WLPrefDefaults::initialLabelName(n), WLPrefDefaults::initialValueForKey(WLPrefKey::labelName(n)));
    }
    // Numbers outside 1..7 give a null colour; 0 and 8 sit just outside both ends of the range.
    EXPECT_TRUE(WLPrefDefaults::initialLabelColor(0).isNull());
    EXPECT_TRUE(WLPrefDefaults::initialLabelColor(8).isNull());
}

TEST(PrefDefaults, LegalPresetIsOneDictionary)
{
    const QVariantList legal = WLPrefDefaults::initialValueForKey(WLPrefKey::LegalNumberLabelFormat).toList();
    ASSERT_EQ(legal.size(), 1);
    // Legal is one level: an empty prefix and suffix, a "." separator, and ancestor numbers shown.
    EXPECT_EQ(legal[0].toMap(), formatDictionary(1, QString(""), "", QString("."), true));

    // Numbered 1, 1.1, 1.1.1.
    const auto format = WLPrefDefaults::initialNumberLabelFormatLegal();
    // The arguments are the parent label, item index and level. Each call feeds the previous label
    // back as the parent, so the labels grow "" to "1", then "1.1", then "1.1.1".
    const QString one = format->numberLabelWithParentNumberLabelItemIndexItemLevel(QString(), 0, 0);
    const QString oneOne = format->numberLabelWithParentNumberLabelItemIndexItemLevel(one, 0, 1);
    EXPECT_EQ(one, "1");
    EXPECT_EQ(oneOne, "1.1");
    EXPECT_EQ(format->numberLabelWithParentNumberLabelItemIndexItemLevel(oneOne, 0, 2), "1.1.1");
}

TEST(PrefDefaults, HarvardPresetHasEighteenLevels)
{
    const QVariantList harvard = WLPrefDefaults::initialValueForKey(WLPrefKey::HarvardNumberLabelFormat).toList();
    const std::optional<QString> none;
    const QString open = "(";
    const std::vector<QVariantMap> expectedLevels{
        formatDictionary(2, none, ".", none, false), formatDictionary(4, none, ".", none, false),
        formatDictionary(1, none, ".", none, false), formatDictionary(5, none, ")", none, false),
        formatDictionary(1, open, ")", none, false), formatDictionary(5, open, ")", none, false),
        formatDictionary(3, none, ")", none, false), formatDictionary(1, open, ")", none, false),
        formatDictionary(5, open, ")", none, false),
    };
    // Exactly 18 levels are required: the nine listed ones and then nine more of the same form.
    ASSERT_EQ(harvard.size(), 18);
    for (int level = 0; level < 18; ++level) {
        SCOPED_TRACE(level + 1);
        // Indices 9 to 17 all expect the same map, with type 6, an empty prefix and suffix, and no
        // separator key.
        const QVariantMap expected = level < 9 ? expectedLevels[level] : formatDictionary(6, QString(""), "", none, false);
        EXPECT_EQ(harvard[level].toMap(), expected);
    }

    const auto format = WLPrefDefaults::initialNumberLabelFormatHarvard();
    EXPECT_EQ(format->numberType(), QNNumberLabelFormat::HarvardType);
    // The parent "X" appears in none of the expected labels because Harvard levels set
    // showAncestorNumber to false. The list has 11 entries, so the last two reach the repeated
    // type-6 levels, which give an empty label for index 0.
    const QStringList firstLabels{"I.", "A.", "1.", "a)", "(1)", "(a)", "i)", "(1)", "(a)", "", ""};
    for (int level = 0; level < firstLabels.size(); ++level)
        EXPECT_EQ(format->numberLabelWithParentNumberLabelItemIndexItemLevel("X", 0, level), firstLabels[level]) << level;
}

// Changing a returned preset must not leak into the next call, so each call has to build new
// objects rather than hand back a shared one.
TEST(PrefDefaults, PresetsAreNewOnEveryCall)
{
    auto legal = WLPrefDefaults::initialNumberLabelFormatLegal();
    legal->setSeparator("-");
    EXPECT_EQ(WLPrefDefaults::initialNumberLabelFormatLegal()->separator(), ".");

    auto harvard = WLPrefDefaults::initialNumberLabelFormatHarvard();
    harvard->numberLabelFormatForLevel(0)->setSuffix("!");
    EXPECT_EQ(WLPrefDefaults::initialNumberLabelFormatHarvard()->numberLabelFormatForLevel(0)->suffix(), ".");
}

TEST(PrefDefaults, ExportEncodingFollowsTheLocaleCharacterSet)
{
    const struct {
        const char *charset;
        quint64 encoding;
    } cases[] = {
        {"UTF-8", platform::UTF8StringEncoding},
        {"ISO-8859-1", platform::ISOLatin1StringEncoding},
        {"EUC-JP", 0x80000920},
        {"SHIFT_JIS", 0x80000A01},
        {"ANSI_X3.4-1968", platform::UTF8StringEncoding}, // the C locale never exports ASCII
        {"no-such-charset", platform::UTF8StringEncoding},
    };
    // The override is made inside the loop body, so each case is cleared when its iteration ends,
    // before the next charset is set.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.charset);
        CharsetOverride charset(QString::fromLatin1(c.charset));
        expectSameValue(WLPrefDefaults::initialValueForKey(WLPrefKey::ExportTextEncoding), u(c.encoding),
                        WLPrefKey::ExportTextEncoding);
    }
}

TEST(PrefDefaults, ReadersAnswerTheStoredValueWhenItReads)
{
    // Writes go to a temporary store so the test leaves the real settings alone.
    platform::TemporaryStandardUserDefaults settings;
    // The readers' fallbacks come from the registered initial values, so registration must come
    // before the first read.
    platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
    UserDefaults &defaults = UserDefaults::standardUserDefaults();

    // Initial values first.
    EXPECT_TRUE(WLPrefDefaults::boolValue(WLPrefKey::IndentByTabKey));
    EXPECT_EQ(WLPrefDefaults::unsignedValue(WLPrefKey::NewDocumentViewDisplayed), 1u);
    EXPECT_EQ(WLPrefDefaults::stringValue(WLPrefKey::LabelName3), WLUIString::defaultLabelName3());
    EXPECT_EQ(WLPrefDefaults::fontValue(WLPrefKey::NoteFont), Font::userFontOfSize(11.0));
    EXPECT_EQ(WLPrefDefaults::colorValue(WLPrefKey::NoteColor), Color::grayColor());
    EXPECT_EQ(WLPrefDefaults::numberLabelFormatValue(WLPrefKey::HarvardNumberLabelFormat)->countOfNumberLabelFormat(), 18u);

    defaults.setBoolForKey(false, WLPrefKey::IndentByTabKey);
    // The value is stored as qulonglong through u(), the same kind the unsigned reader is given by
    // the table.
    defaults.setObjectForKey(u(0), WLPrefKey::NewDocumentViewDisplayed);
    defaults.setObjectForKey(QStringLiteral("Work"), WLPrefKey::LabelName3);
    defaults.setFontForKey(Font(QStringLiteral("Courier"), 9), WLPrefKey::NoteFont);
    defaults.setColorForKey(Color::blackColor(), WLPrefKey::NoteColor);
    auto roman = QNNumberLabelFormat::initWithNumberType(QNNumberLabelFormat::BigRomanNumeralType);
    // The Legal key is given the array form of a one-level big-roman format; the reader rebuilds a
    // format from that array.
    defaults.setObjectForKey(roman->arrayRepresentation(), WLPrefKey::LegalNumberLabelFormat);

    EXPECT_FALSE(WLPrefDefaults::boolValue(WLPrefKey::IndentByTabKey));
    EXPECT_EQ(WLPrefDefaults::unsignedValue(WLPrefKey::NewDocumentViewDisplayed), 0u);
    EXPECT_EQ(WLPrefDefaults::stringValue(WLPrefKey::LabelName3), "Work");
    EXPECT_EQ(WLPrefDefaults::fontValue(WLPrefKey::NoteFont), Font(QStringLiteral("Courier"), 9));
    EXPECT_EQ(WLPrefDefaults::colorValue(WLPrefKey::NoteColor), Color::blackColor());
    EXPECT_EQ(WLPrefDefaults::numberLabelFormatValue(WLPrefKey::LegalNumberLabelFormat)->numberType(),
              QNNumberLabelFormat::BigRomanNumeralType);
}

TEST(PrefDefaults, DamagedSettingsReadAsTheInitialValueAndStayStored)
{
    platform::TemporaryStandardUserDefaults settings;
    platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
    UserDefaults &defaults = UserDefaults::standardUserDefaults();

    const QByteArray font = UserDefaults::archivedDataWithFont(Font(QStringLiteral("Courier"), 9));
    const QByteArray color = UserDefaults::archivedDataWithColor(Color::blackColor());
    const struct {
        QString key;
        QVariant stored;
    } cases[] = {
        {WLPrefKey::IndentByTabKey, QStringLiteral("no")},
        {WLPrefKey::DrawTextWithLabelColor, QVariantList{false}},
        {WLPrefKey::IsAutomaticLinkDetectionEnabled, 0},
        {WLPrefKey::LabelName3, 5},
        {WLPrefKey::NewDocumentViewDisplayed, -1},
        {WLPrefKey::SelectedNumberLabelFormatType, QStringLiteral("2")},
        {WLPrefKey::ExportTextEncoding, 2.5},
        {WLPrefKey::TextFont, font.left(font.size() / 2)},
        {WLPrefKey::NoteFont, color},
        {WLPrefKey::NoteColor, color.left(color.size() - 9)},
        {WLPrefKey::LabelColor2, QByteArray("not an archive")},
        {WLPrefKey::BackgroundColor, QStringLiteral("white")},
        {WLPrefKey::LegalNumberLabelFormat, QStringLiteral("1.1")},
        {WLPrefKey::LegalNumberLabelFormat, WLPrefDefaults::initialValueForKey(WLPrefKey::HarvardNumberLabelFormat)},
        {WLPrefKey::HarvardNumberLabelFormat, QVariantList{"I.", "A."}},
        {WLPrefKey::HarvardNumberLabelFormat, QVariantList{}},
        {WLPrefKey::HarvardNumberLabelFormat, QVariantList{QVariantMap{{"numberType", 77}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " " + c.stored.toString().toStdString());
        // setObjectForKey stores the raw value with no checks, which is how the damaged settings
        // get in.
        defaults.setObjectForKey(c.stored, c.key);
        const QVariant initial = WLPrefDefaults::initialValueForKey(c.key);
        switch (WLPrefDefaults::valueTypeForKey(c.key)) {
        case Type::Boolean:
            EXPECT_EQ(WLPrefDefaults::boolValue(c.key), initial.toBool());
            break;
        case Type::UnsignedInteger:
            EXPECT_EQ(WLPrefDefaults::unsignedValue(c.key), initial.toULongLong());
            break;
        case Type::String:
            EXPECT_EQ(WLPrefDefaults::stringValue(c.key), initial.toString());
            break;
        case Type::ArchivedFont:
            EXPECT_EQ(WLPrefDefaults::fontValue(c.key), UserDefaults::fontWithArchivedData(initial.toByteArray()));
            break;
        case Type::ArchivedColor:
            EXPECT_EQ(WLPrefDefaults::colorValue(c.key), UserDefaults::colorWithArchivedData(initial.toByteArray()));
            break;
        case Type::NumberLabelFormat:
            // Formats are compared through storedArrayForm, so the rebuilt format must turn back
            // into exactly the initial array.
            EXPECT_EQ(WLPrefDefaults::storedArrayForm(*WLPrefDefaults::numberLabelFormatValue(c.key)), initial.toList());
            break;
        }
        // Reading leaves the user's value alone until another is saved.
        EXPECT_EQ(defaults.objectForKey(c.key), c.stored);
    }
}

TEST(PrefDefaults, TreeTextOnAFreshAccountIsThirteenPointTitlesAndGreyElevenPointNotes)
{
    platform::TemporaryStandardUserDefaults settings;
    platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
    // Each lambda pulls one attribute out of an attribute map and converts it to the expected
    // kind.
    const auto font = [](const QVariantMap &a) { return a.value(platform::FontAttributeName).value<Font>(); };
    const auto color = [](const QVariantMap &a) { return a.value(platform::ForegroundColorAttributeName).value<Color>(); };

    EXPECT_EQ(font(QNTree::titleStringAttributes()), Font::userFontOfSize(13.0));
    EXPECT_EQ(color(QNTree::titleStringAttributes()), Color::textColor());
    EXPECT_EQ(font(QNTree::noteStringAttributes()), Font::userFontOfSize(11.0));
    EXPECT_EQ(color(QNTree::noteStringAttributes()), Color::grayColor());

    // A damaged stored font falls back.
    UserDefaults::standardUserDefaults().setObjectForKey(QByteArray("damaged"), WLPrefKey::TextFont);
    // The attributes are fetched again after the write, so the damaged archive is what gets read;
    // only the point size is checked, and it must fall back to 13.
    EXPECT_EQ(font(QNTree::titleStringAttributes()).pointSize(), 13.0);
}

/*
 * Holds the application's settings table and the typed readers that fall back to its initial
 * values. Each Row pairs a key with its ValueType and a function that builds the initial value on
 * demand, so values such as label names and the export encoding are computed afresh on every call.
 * The list, key, lookup and type functions all walk the same table, which is built once on first
 * use. Readers fetch "values.KEY" through settingValue, then a *FromValue function keeps the
 * stored value only when it has the expected kind and decodes; otherwise it returns the key's
 * initial value. Number label formats are stored as arrays of dictionaries: storedArrayForm writes
 * them, and formatFromStored reads them back and checks that a legal key holds a non-Harvard
 * format and a Harvard key holds a Harvard one.
 */
#include "model/WLPrefDefaults.h"

#include "model/NSFontPrivateCategories.h"
#include "model/WLUIString.h"
#include "platform/core/Exception.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/StringEncoding.h"

#include <functional>

namespace WLPrefKey {

QString labelName(int number)
{
    // Appends the decimal number, so 3 gives "labelName3". There is no range check, so 0 or 8
    // produce keys that match no table row.
    return QStringLiteral("labelName%1").arg(number);
}

QString labelColor(int number)
{
    // colorFromValue compares a key against this for 1 to 7 to find a label colour's fallback.
    return QStringLiteral("labelColor%1").arg(number);
}

QString valuesKeyPath(const QString &key)
{
    // For example, "textFont" becomes "values.textFont", the path settingValue hands to the shared
    // controller.
    return QStringLiteral("values.") + key;
}

} // namespace WLPrefKey

namespace WLPrefDefaults {

namespace {

using platform::Color;
using platform::Font;

// Kept as a Bool variant because boolFromValue and checkedValue accept only QMetaType::Bool.
QVariant boolean(bool value)
{
    return QVariant(value);
}

// Stored as qulonglong so that isNonNegativeInteger accepts the value through its unsigned branch,
// without a sign test.
QVariant unsignedNumber(quint64 value)
{
    return QVariant::fromValue<qulonglong>(value);
}

// fontFromValue and checkedValue read this back through UserDefaults::fontWithArchivedData.
QVariant archived(const Font &font)
{
    return platform::UserDefaults::archivedDataWithFont(font);
}

// colorFromValue and checkedValue read this back through UserDefaults::colorWithArchivedData.
QVariant archived(const Color &color)
{
    return platform::UserDefaults::archivedDataWithColor(color);
}

// initialValue is a function rather than a stored value, so each caller gets a value built at the
// time of the call.
struct Row {
    QLatin1String key;
    ValueType type;
    std::function<QVariant()> initialValue;
};

QVariant labelNameValue(int number)
{
    return initialLabelName(number);
}

// The table, in the order its values are registered.
const std::vector<Row> &table()
{
    // The lambda runs once, at the first call; the vector's order is the order that
    // initialValueList and initialValueKeys return.
    static const std::vector<Row> rows = [] {
        using namespace WLPrefKey;
        std::vector<Row> r{
            {NewDocumentViewDisplayed, ValueType::UnsignedInteger, [] { return unsignedNumber(1); }},
            {NewDocumentTextFormat, ValueType::UnsignedInteger, [] { return unsignedNumber(0); }},
            {IsContinuousSpellCheckingEnabled, ValueType::Boolean, [] { return boolean(true); }},
            {IsGrammarCheckingEnabled, ValueType::Boolean, [] { return boolean(false); }},
            {IsAutomaticSpellingCorrectionEnabled, ValueType::Boolean, [] { return boolean(true); }},
            {IsSmartInsertDeleteEnabled, ValueType::Boolean, [] { return boolean(true); }},
            {IsAutomaticQuoteSubstitutionEnabled, ValueType::Boolean, [] { return boolean(false); }},
            {IsAutomaticDashSubstitutionEnabled, ValueType::Boolean, [] { return boolean(false); }},
            {IsAutomaticLinkDetectionEnabled, ValueType::Boolean, [] { return boolean(true); }},
            {IsAutomaticDataDetectionEnabled, ValueType::Boolean, [] { return boolean(false); }},
            {IsAutomaticTextReplacementEnabled, ValueType::Boolean, [] { return boolean(true); }},
            {CarriageReturnByReturnKey, ValueType::Boolean, [] { return boolean(false); }},
            {AddChildOutlineStyleInHierarchyByReturnKey, ValueType::Boolean, [] { return boolean(false); }},
            {IndentByTabKey, ValueType::Boolean, [] { return boolean(true); }},
            {RemoveItemInEditingByDeleteKey, ValueType::Boolean, [] { return boolean(true); }},
            {InteritemMovementInEditingByArrowKey, ValueType::Boolean, [] { return boolean(true); }},
            {TextFont, ValueType::ArchivedFont, [] { return archived(initialTextFont()); }},
            {TextColor, ValueType::ArchivedColor, [] { return archived(initialTextColor()); }},
            {NoteFont, ValueType::ArchivedFont, [] { return archived(initialNoteFont()); }},
            {NoteColor, ValueType::ArchivedColor, [] { return archived(initialNoteColor()); }},
            {BackgroundColor, ValueType::ArchivedColor, [] { return archived(initialBackgroundColor()); }},
            {LabelName1, ValueType::String, [] { return labelNameValue(1); }},
            {LabelName2, ValueType::String, [] { return labelNameValue(2); }},
            {LabelName3, ValueType::String, [] { return labelNameValue(3); }},
            {LabelName4, ValueType::String, [] { return labelNameValue(4); }},
            {LabelName5, ValueType::String, [] { return labelNameValue(5); }},
            {LabelName6, ValueType::String, [] { return labelNameValue(6); }},
            {LabelName7, ValueType::String, [] { return labelNameValue(7); }},
            {LabelColor1, ValueType::ArchivedColor, [] { return archived(initialLabelColor(1)); }},
            {LabelColor2, ValueType::ArchivedColor, [] { return archived(initialLabelColor(2)); }},
            {LabelColor3, ValueType::ArchivedColor, [] { return archived(initialLabelColor(3)); }},
            {LabelColor4, ValueType::ArchivedColor, [] { return archived(initialLabelColor(4)); }},
            {LabelColor5, ValueType::ArchivedColor, [] { return archived(initialLabelColor(5)); }},
            {LabelColor6, ValueType::ArchivedColor, [] { return archived(initialLabelColor(6)); }},
            {LabelColor7, ValueType::ArchivedColor, [] { return archived(initialLabelColor(7)); }},
            {DrawTextWithLabelColor, ValueType::Boolean, [] { return boolean(true); }},
            {ExportTextEncoding, ValueType::UnsignedInteger,
             [] { return unsignedNumber(platform::defaultCStringEncoding()); }},
            {LegalNumberLabelFormat, ValueType::NumberLabelFormat,
             [] { return QVariant(storedArrayForm(*initialNumberLabelFormatLegal())); }},
            {HarvardNumberLabelFormat, ValueType::NumberLabelFormat,
             [] { return QVariant(storedArrayForm(*initialNumberLabelFormatHarvard())); }},
            {SelectedNumberLabelFormatType, ValueType::UnsignedInteger, [] { return unsignedNumber(1); }},
            {UseEncodingAutoDetectionAtOpenTextFile, ValueType::Boolean, [] { return boolean(true); }},
        };
        return r;
    }();
    return rows;
}

// Linear search that returns the first row whose Latin-1 key equals the string. The pointer refers
// into the static table and stays valid; an unknown key gives null.
const Row *rowForKey(const QString &key)
{
    for (const Row &row : table()) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

// kLabelColors is indexed by label number minus one.
struct LabelColorComponents {
    double red;
    double green;
    double blue;
};

// Decimal constants as written, not fractions of 255.
constexpr LabelColorComponents kLabelColors[7] = {
    {1.0, 0.0, 0.0},           // red
    {1.0, 0.501961, 0.0},      // orange
    {0.501961, 0.25098, 0.0},  // brown
    {0.0, 0.501961, 0.0},      // green
    {0.0, 0.501961, 1.0},      // blue
    {0.501961, 0.0, 1.0},      // purple
    {0.639, 0.639, 0.639},     // gray
};

// Builds one Harvard level. A null prefix leaves the prefix unset, so storedArrayForm later drops
// its key. The suffix is always set, and ancestor numbers are off for every level.
std::shared_ptr<QNNumberLabelFormat> level(quint64 type, const QString &prefix, const QString &suffix)
{
    auto format = QNNumberLabelFormat::initWithNumberType(type);
    if (!prefix.isNull())
        format->setPrefix(prefix);
    format->setSuffix(suffix);
    format->setIsShowAncestorNumber(false);
    return format;
}

// Harvard levels and the editor's bound on them.
constexpr quint64 kHarvardLevelCount = 18;

// An exception from the controller becomes an invalid QVariant. Every reader treats that as a
// missing value and falls back to the initial value.
QVariant settingValue(const QString &key)
{
    try {
        return platform::DefaultsController::sharedUserDefaultsController().valueForKeyPath(
            WLPrefKey::valuesKeyPath(key));
    } catch (const platform::Exception &) {
        return {};
    }
}

// Only integral metatypes count. A Double, a Bool or a QString such as "5" is rejected even when
// it holds a number.
bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Unsigned types pass without a value check, and signed ones pass when toLongLong is at least 0.
// For example, an Int of -1 fails and a LongLong of 0 passes.
bool isNonNegativeInteger(const QVariant &value)
{
    if (!isInteger(value))
        return false;
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt
        || value.typeId() == QMetaType::ULong || value.typeId() == QMetaType::UShort)
        return true;
    return value.toLongLong() >= 0;
}

// Rejects anything but a list whose items are all maps, and anything numberLabelFormatWithArray
// cannot build, before the kind check below.
std::shared_ptr<QNNumberLabelFormat> formatFromStored(const QVariant &value, const QString &key)
{
    if (value.typeId() != QMetaType::QVariantList)
        return nullptr;
    const QVariantList array = value.toList();
    for (const QVariant &item : array) {
        if (item.typeId() != QMetaType::QVariantMap)
            return nullptr;
    }
    std::shared_ptr<QNNumberLabelFormat> format = QNNumberLabelFormat::numberLabelFormatWithArray(array);
    if (!format)
        return nullptr;
    // A legal format is one format, a Harvard format its levels.
    const bool harvard = format->numberType() == QNNumberLabelFormat::HarvardType;
    // A Harvard array stored under the legal key returns null, so the reader falls back to the
    // initial legal format. Keys other than these two skip both checks.
    if (key == WLPrefKey::LegalNumberLabelFormat && harvard)
        return nullptr;
    if (key == WLPrefKey::HarvardNumberLabelFormat && !harvard)
        return nullptr;
    return format;
}

} // namespace

// Calls every row's function, so each call produces fresh fonts, colours and formats.
std::vector<std::pair<QString, QVariant>> initialValueList()
{
    std::vector<std::pair<QString, QVariant>> values;
    values.reserve(table().size());
    for (const Row &row : table())
        values.emplace_back(QString(row.key), row.initialValue());
    return values;
}

// Table keys are distinct, so no insert overwrites another; the map orders entries by key, not by
// table order.
QVariantMap initialValues()
{
    QVariantMap map;
    for (auto &[key, value] : initialValueList())
        map.insert(key, value);
    return map;
}

QStringList initialValueKeys()
{
    QStringList keys;
    for (const Row &row : table())
        keys << QString(row.key);
    return keys;
}

bool hasInitialValue(const QString &key)
{
    return rowForKey(key) != nullptr;
}

// For an unknown key, the invalid result reads as false or 0 in the *FromValue fallbacks.
QVariant initialValueForKey(const QString &key)
{
    const Row *row = rowForKey(key);
    return row ? row->initialValue() : QVariant();
}

// Unlike initialValueForKey, an unknown key throws here instead of returning an invalid value.
ValueType valueTypeForKey(const QString &key)
{
    const Row *row = rowForKey(key);
    if (!row)
        throw platform::Exception(platform::InvalidArgumentException,
                                  QStringLiteral("\"%1\" is not a setting with an initial value").arg(key));
    return row->type;
}

platform::Font initialTextFont()
{
    return Font::userFontOfSize(NSFontPrivateCategories::userFontSize());
}

platform::Font initialNoteFont()
{
    return Font::userFontOfSize(NSFontPrivateCategories::smallUserFontSize());
}

platform::Color initialTextColor()
{
    return Color::textColor();
}

platform::Color initialNoteColor()
{
    return Color::grayColor();
}

platform::Color initialBackgroundColor()
{
    return Color::whiteColor();
}

// Numbers outside 1 to 7 give a default Color. For example, 2 reads kLabelColors[1], giving (1.0,
// 0.501961, 0.0) with alpha 1.0.
platform::Color initialLabelColor(int number)
{
    if (number < 1 || number > 7)
        return Color();
    const LabelColorComponents &c = kLabelColors[number - 1];
    return Color::colorWithCalibratedRed(c.red, c.green, c.blue, 1.0);
}

// Any number outside 1 to 7 gives a null QString.
QString initialLabelName(int number)
{
    switch (number) {
    case 1:
        return WLUIString::defaultLabelName1();
    case 2:
        return WLUIString::defaultLabelName2();
    case 3:
        return WLUIString::defaultLabelName3();
    case 4:
        return WLUIString::defaultLabelName4();
    case 5:
        return WLUIString::defaultLabelName5();
    case 6:
        return WLUIString::defaultLabelName6();
    case 7:
        return WLUIString::defaultLabelName7();
    default:
        return QString();
    }
}

// The empty prefix and suffix are set rather than null, so storedArrayForm keeps their keys. The
// separator "." and ancestor numbers make this a multi-level legal numbering.
std::shared_ptr<QNNumberLabelFormat> initialNumberLabelFormatLegal()
{
    auto format = QNNumberLabelFormat::initWithNumberType(QNNumberLabelFormat::ArabicNumeralType);
    format->setPrefix(QStringLiteral(""));
    format->setSuffix(QStringLiteral(""));
    format->setSeparator(QStringLiteral("."));
    format->setIsShowAncestorNumber(true);
    return format;
}

std::shared_ptr<QNNumberLabelFormat> initialNumberLabelFormatHarvard()
{
    using F = QNNumberLabelFormat;
    // A null string passed as a prefix means level() never sets one.
    const QString unset;
    const QString open = QStringLiteral("(");
    const QString dot = QStringLiteral(".");
    const QString close = QStringLiteral(")");
    auto harvard = F::initWithNumberType(F::HarvardType);
    harvard->addNumberLabelFormat(level(F::BigRomanNumeralType, unset, dot));     // I.
    harvard->addNumberLabelFormat(level(F::BigAlphabetType, unset, dot));         // A.
    harvard->addNumberLabelFormat(level(F::ArabicNumeralType, unset, dot));       // 1.
    harvard->addNumberLabelFormat(level(F::SmallAlphabetType, unset, close));     // a)
    harvard->addNumberLabelFormat(level(F::ArabicNumeralType, open, close));      // (1)
    harvard->addNumberLabelFormat(level(F::SmallAlphabetType, open, close));      // (a)
    harvard->addNumberLabelFormat(level(F::SmallRomanNumeralType, unset, close)); // i)
    harvard->addNumberLabelFormat(level(F::ArabicNumeralType, open, close));      // (1)
    harvard->addNumberLabelFormat(level(F::SmallAlphabetType, open, close));      // (a)
    // Nine levels are added above, so this loop adds nine NoneType levels to reach 18. Their empty
    // strings are set, so their keys survive in the stored form.
    while (harvard->countOfNumberLabelFormat() < kHarvardLevelCount)
        harvard->addNumberLabelFormat(level(F::NoneType, QStringLiteral(""), QStringLiteral("")));
    return harvard;
}

// Removes the dictionary keys of strings that are null. A Harvard format is flattened into one
// dictionary per level, and any other format becomes a one-element list. formatFromStored reads
// this shape back.
QVariantList storedArrayForm(const QNNumberLabelFormat &format)
{
    auto strip = [](const QNNumberLabelFormat &one) {
        QVariantMap dictionary = one.dictionaryRepresentation();
        if (one.prefix().isNull())
            dictionary.remove(QString::fromLatin1(QNNumberLabelFormat::PrefixKey));
        if (one.suffix().isNull())
            dictionary.remove(QString::fromLatin1(QNNumberLabelFormat::SuffixKey));
        if (one.separator().isNull())
            dictionary.remove(QString::fromLatin1(QNNumberLabelFormat::SeparatorKey));
        return QVariant(dictionary);
    };
    QVariantList array;
    if (format.numberType() == QNNumberLabelFormat::HarvardType) {
        for (quint64 i = 0; i < format.countOfNumberLabelFormat(); ++i)
            array.append(strip(*format.numberLabelFormatForLevel(i)));
    } else {
        array.append(strip(format));
    }
    return array;
}

// Only a Bool value is kept. For example, an Int 1 falls back to the initial value, and an unknown
// key gives false.
bool boolFromValue(const QVariant &value, const QString &key)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return initialValueForKey(key).toBool();
}

// An Int of -3 or a string falls back to the initial value; an unknown key gives 0.
quint64 unsignedFromValue(const QVariant &value, const QString &key)
{
    if (isNonNegativeInteger(value))
        return value.toULongLong();
    return initialValueForKey(key).toULongLong();
}

// An unknown key or a non-string value gives the initial string, which is null for a key outside
// the table.
QString stringFromValue(const QVariant &value, const QString &key)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return initialValueForKey(key).toString();
}

// Only TextFont and NoteFont have fallbacks; an unreadable value under any other key gives a
// default Font.
platform::Font fontFromValue(const QVariant &value, const QString &key)
{
    if (value.typeId() == QMetaType::QByteArray) {
        if (std::optional<Font> font = platform::UserDefaults::fontWithArchivedData(value.toByteArray()))
            return *font;
    }
    if (key == WLPrefKey::NoteFont)
        return initialNoteFont();
    if (key == WLPrefKey::TextFont)
        return initialTextFont();
    return Font();
}

// Label colour keys are matched by building each of "labelColor1" to "labelColor7" in turn; other
// keys with unreadable data get a default Color.
platform::Color colorFromValue(const QVariant &value, const QString &key)
{
    if (value.typeId() == QMetaType::QByteArray) {
        if (std::optional<Color> color = platform::UserDefaults::colorWithArchivedData(value.toByteArray()))
            return *color;
    }
    if (key == WLPrefKey::TextColor)
        return initialTextColor();
    if (key == WLPrefKey::NoteColor)
        return initialNoteColor();
    if (key == WLPrefKey::BackgroundColor)
        return initialBackgroundColor();
    for (int number = 1; number <= 7; ++number) {
        if (key == WLPrefKey::labelColor(number))
            return initialLabelColor(number);
    }
    return Color();
}

// Returns null only when the value does not read and the key is neither number format key.
std::shared_ptr<QNNumberLabelFormat> numberLabelFormatFromValue(const QVariant &value, const QString &key)
{
    if (std::shared_ptr<QNNumberLabelFormat> format = formatFromStored(value, key))
        return format;
    if (key == WLPrefKey::LegalNumberLabelFormat)
        return initialNumberLabelFormatLegal();
    if (key == WLPrefKey::HarvardNumberLabelFormat)
        return initialNumberLabelFormatHarvard();
    return nullptr;
}

// Each typed reader fetches the stored value and converts it, so a controller exception also ends
// in the key's fallback.
bool boolValue(const QString &key)
{
    return boolFromValue(settingValue(key), key);
}

quint64 unsignedValue(const QString &key)
{
    return unsignedFromValue(settingValue(key), key);
}

QString stringValue(const QString &key)
{
    return stringFromValue(settingValue(key), key);
}

platform::Font fontValue(const QString &key)
{
    return fontFromValue(settingValue(key), key);
}

platform::Color colorValue(const QString &key)
{
    return colorFromValue(settingValue(key), key);
}

std::shared_ptr<QNNumberLabelFormat> numberLabelFormatValue(const QString &key)
{
    return numberLabelFormatFromValue(settingValue(key), key);
}

// A key outside the table returns whatever was stored, possibly invalid. For table keys, the value
// is checked against its ValueType, and archives are test-decoded but returned as stored data.
QVariant checkedValue(const QString &key)
{
    const QVariant value = settingValue(key);
    const Row *row = rowForKey(key);
    if (!row)
        return value;
    bool reads = false;
    switch (row->type) {
    case ValueType::Boolean:
        reads = value.typeId() == QMetaType::Bool;
        break;
    case ValueType::UnsignedInteger:
        reads = isNonNegativeInteger(value);
        break;
    case ValueType::String:
        reads = value.typeId() == QMetaType::QString;
        break;
    case ValueType::ArchivedFont:
        reads = value.typeId() == QMetaType::QByteArray
                && platform::UserDefaults::fontWithArchivedData(value.toByteArray()).has_value();
        break;
    case ValueType::ArchivedColor:
        reads = value.typeId() == QMetaType::QByteArray
                && platform::UserDefaults::colorWithArchivedData(value.toByteArray()).has_value();
        break;
    case ValueType::NumberLabelFormat:
        reads = formatFromStored(value, key) != nullptr;
        break;
    }
    // For example, a string stored under an ArchivedColor key returns the archived initial colour,
    // and the stored value is left untouched.
    return reads ? value : initialValueForKey(key);
}

} // namespace WLPrefDefaults

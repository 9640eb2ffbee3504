#pragma once

#include "model/QNNumberLabelFormat.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <utility>
#include <vector>

// The application's settings: the key of each, and the one table of their
// initial values. Readers go through the shared defaults controller's
// "values.KEY" paths, or through the typed readers below.
namespace WLPrefKey {

// New documents.
inline constexpr QLatin1String NewDocumentViewDisplayed{"kKeyForNewDocumentViewDisplayed"};
inline constexpr QLatin1String NewDocumentTextFormat{"newDocumentTextFormat"};
// Text checking, the initial setting of each document.
inline constexpr QLatin1String IsContinuousSpellCheckingEnabled{"isContinuousSpellCheckingEnabled"};
inline constexpr QLatin1String IsGrammarCheckingEnabled{"isGrammarCheckingEnabled"};
inline constexpr QLatin1String IsAutomaticSpellingCorrectionEnabled{"isAutomaticSpellingCorrectionEnabled"};
inline constexpr QLatin1String IsSmartInsertDeleteEnabled{"isSmartInsertDeleteEnabled"};
inline constexpr QLatin1String IsAutomaticQuoteSubstitutionEnabled{"isAutomaticQuoteSubstitutionEnabled"};
inline constexpr QLatin1String IsAutomaticDashSubstitutionEnabled{"isAutomaticDashSubstitutionEnabled"};
inline constexpr QLatin1String IsAutomaticLinkDetectionEnabled{"isAutomaticLinkDetectionEnabled"};
inline constexpr QLatin1String IsAutomaticDataDetectionEnabled{"isAutomaticDataDetectionEnabled"};
inline constexpr QLatin1String IsAutomaticTextReplacementEnabled{"isAutomaticTextReplacementEnabled"};
// Keyboard while editing.
inline constexpr QLatin1String CarriageReturnByReturnKey{"carriageReturnByReturnKey"};
inline constexpr QLatin1String AddChildOutlineStyleInHierarchyByReturnKey{"addChildOutlineStyleInHierarchyByReturnKey"};
inline constexpr QLatin1String IndentByTabKey{"indentByTabKey"};
inline constexpr QLatin1String RemoveItemInEditingByDeleteKey{"removeItemInEditingByDeleteKey"};
inline constexpr QLatin1String InteritemMovementInEditingByArrowKey{"interitemMovementInEditingByArrowKey"};
// Display.
inline constexpr QLatin1String TextFont{"textFont"};
inline constexpr QLatin1String TextColor{"textColor"};
inline constexpr QLatin1String NoteFont{"noteFont"};
inline constexpr QLatin1String NoteColor{"noteColor"};
inline constexpr QLatin1String BackgroundColor{"backgroundColor"};
// Labels given to a new document.
inline constexpr QLatin1String LabelName1{"labelName1"};
inline constexpr QLatin1String LabelName2{"labelName2"};
inline constexpr QLatin1String LabelName3{"labelName3"};
inline constexpr QLatin1String LabelName4{"labelName4"};
inline constexpr QLatin1String LabelName5{"labelName5"};
inline constexpr QLatin1String LabelName6{"labelName6"};
inline constexpr QLatin1String LabelName7{"labelName7"};
inline constexpr QLatin1String LabelColor1{"labelColor1"};
inline constexpr QLatin1String LabelColor2{"labelColor2"};
inline constexpr QLatin1String LabelColor3{"labelColor3"};
inline constexpr QLatin1String LabelColor4{"labelColor4"};
inline constexpr QLatin1String LabelColor5{"labelColor5"};
inline constexpr QLatin1String LabelColor6{"labelColor6"};
inline constexpr QLatin1String LabelColor7{"labelColor7"};
inline constexpr QLatin1String DrawTextWithLabelColor{"drawTextWithLabelColor"};
// Text files.
inline constexpr QLatin1String ExportTextEncoding{"exportTextEncoding"};
// Numbering given to a new document.
inline constexpr QLatin1String LegalNumberLabelFormat{"legalNumberLabelFormat"};
inline constexpr QLatin1String HarvardNumberLabelFormat{"harvardNumberLabelFormat"};
inline constexpr QLatin1String SelectedNumberLabelFormatType{"selectedNumberLabelFormatType"};
inline constexpr QLatin1String UseEncodingAutoDetectionAtOpenTextFile{"useEncodingAutoDetectionAtOpenTextFile"};

// Kept in the plain user defaults, without an initial value in the table.
inline constexpr QLatin1String PrintHeaderAndFooter{"NSPrintHeaderAndFooter"};
inline constexpr QLatin1String RecentlyUsedCharacterEncodings{"recentlyUsedCharacterEncodings"};
inline constexpr QLatin1String RecentlyUsedCharacterEncodingsListSorted{"recentlyUsedCharacterEncodingsListSorted"};
inline constexpr QLatin1String DocumentWindowFrame{"documentWindowFrame"};
inline constexpr QLatin1String LastRizedColumnWidth{"lastRizedColumnWidth"};

// "labelName1" … "labelName7", "labelColor1" … "labelColor7"; number 1 to 7.
QString labelName(int number);
QString labelColor(int number);

// "values." followed by the key: the controller's key path of a setting.
QString valuesKeyPath(const QString &key);

} // namespace WLPrefKey

namespace WLPrefDefaults {

// What a setting holds.
enum class ValueType {
    Boolean,          // a boolean number
    UnsignedInteger,  // an unsigned integer number
    String,
    ArchivedFont,     // data: a keyed archive of a font
    ArchivedColor,    // data: a keyed archive of a colour
    NumberLabelFormat // an array of format dictionaries
};

// The initial value of every setting of the defaults controller, in table
// order; built anew on each call (label names and the export encoding
// follow the running locale).
std::vector<std::pair<QString, QVariant>> initialValueList();
QVariantMap initialValues();
QStringList initialValueKeys();
bool hasInitialValue(const QString &key);
// An invalid value for a key outside the table.
QVariant initialValueForKey(const QString &key);
ValueType valueTypeForKey(const QString &key);

// The unarchived initial values.
platform::Font initialTextFont();
platform::Font initialNoteFont();
platform::Color initialTextColor();
platform::Color initialNoteColor();
platform::Color initialBackgroundColor();
// Label 1 to 7; null for any other number.
platform::Color initialLabelColor(int number);
QString initialLabelName(int number);

// New formats on every call, which the caller may change.
std::shared_ptr<QNNumberLabelFormat> initialNumberLabelFormatLegal();
std::shared_ptr<QNNumberLabelFormat> initialNumberLabelFormatHarvard();
// The stored form of a format: its array form, without the strings that
// were never set.
QVariantList storedArrayForm(const QNNumberLabelFormat &format);

// Typed readers of "values.KEY" from the shared defaults controller. A value
// that is missing, of another kind, or does not read (damaged archives,
// arrays that hold no format) reads as the key's initial value; the stored
// value is left as it is.
bool boolValue(const QString &key);
quint64 unsignedValue(const QString &key);
QString stringValue(const QString &key);
platform::Font fontValue(const QString &key);
platform::Color colorValue(const QString &key);
std::shared_ptr<QNNumberLabelFormat> numberLabelFormatValue(const QString &key);
// Untyped: the value as stored when it reads as its kind, else the initial
// value (fonts and colours stay archived data); a key that is no setting
// reads as it is.
QVariant checkedValue(const QString &key);

// The same over a value already read, for observers that are handed the new
// value.
bool boolFromValue(const QVariant &value, const QString &key);
quint64 unsignedFromValue(const QVariant &value, const QString &key);
QString stringFromValue(const QVariant &value, const QString &key);
platform::Font fontFromValue(const QVariant &value, const QString &key);
platform::Color colorFromValue(const QVariant &value, const QString &key);
std::shared_ptr<QNNumberLabelFormat> numberLabelFormatFromValue(const QVariant &value, const QString &key);

} // namespace WLPrefDefaults

/*
 * Turns an item's position in an outline into a number label. A format is made from a numeric type
 * by initWithNumberType, or read from a settings dictionary (one format) or array (several
 * formats, one per depth, wrapped in a Harvard format). Each concrete format turns a 1-based
 * integer into text, using digits, Roman tables or letters. makeNumberLabelFromParentNumberLabel
 * either builds prefix + number + suffix afresh, or slots separator + number into the parent's
 * label when ancestor numbers are shown. The Harvard format picks the format for the item's depth
 * and hands the work to it.
 */
#include "model/QNNumberLabelFormat.h"

#include "model/QNExceptionController.h"
#include "platform/core/Log.h"

namespace {

// Shared by the base Roman and letter formats, whose tables are otherwise empty, so those produce
// empty labels.
const QStringList &emptyTable()
{
    static const QStringList table;
    return table;
}

// Builds the small Roman and letter tables from the capital ones, once each, through the
// function-local statics that call it.
QStringList lowerCased(const QStringList &table)
{
    QStringList lower;
    lower.reserve(table.size());
    for (const QString &s : table)
        lower.append(s.toLower());
    return lower;
}

// Indexed by the decimal digit at that place; index 0 is the empty string, so a zero digit adds
// nothing.
const QStringList &bigOnes()
{
    static const QStringList t{"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    return t;
}
const QStringList &bigTens()
{
    static const QStringList t{"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
    return t;
}
const QStringList &bigHundreds()
{
    static const QStringList t{"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
    return t;
}
const QStringList &bigThousands()
{
    static const QStringList t{"", "M", "MM", "MMM"};
    return t;
}

const QStringList &bigLetters()
{
    static const QStringList t = [] {
        QStringList letters;
        for (char c = 'A'; c <= 'Z'; ++c)
            letters.append(QString(QChar(c)));
        return letters;
    }();
    return t;
}

// A value read from a settings or document dictionary: only real strings count.
bool stringValue(const QVariantMap &dictionary, const char *key, QString *out)
{
    // A value of any other kind under the key, such as a number under the prefix key, is ignored
    // and the format keeps its default.
    const auto it = dictionary.constFind(QString::fromLatin1(key));
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::QString)
        return false;
    *out = it->toString();
    return true;
}

// Accepts the contiguous range from ArabicNumeralType to NoneType, plus HarvardType, which lies
// outside that range.
bool isKnownNumberType(quint64 type)
{
    return (type >= QNNumberLabelFormat::ArabicNumeralType && type <= QNNumberLabelFormat::NoneType)
        || type == QNNumberLabelFormat::HarvardType;
}

} // namespace

QNNumberLabelFormat::~QNNumberLabelFormat() = default;

// Any type not listed here raises through the exception controller instead of returning a format.
std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormat::initWithNumberType(quint64 numberType)
{
    switch (numberType) {
    case ArabicNumeralType:
        return std::make_shared<QNNumberLabelFormatArabicNumeral>();
    case BigRomanNumeralType:
        return std::make_shared<QNNumberLabelFormatBigRomanNumeral>();
    case SmallRomanNumeralType:
        return std::make_shared<QNNumberLabelFormatSmallRomanNumeral>();
    case BigAlphabetType:
        return std::make_shared<QNNumberLabelFormatBigAlphabet>();
    case SmallAlphabetType:
        return std::make_shared<QNNumberLabelFormatSmallAlphabet>();
    case NoneType:
        return std::make_shared<QNNumberLabelFormatNone>();
    case HarvardType:
        return std::make_shared<QNNumberLabelFormatHarvard>();
    default:
        QNExceptionController::raiseWithString(QStringLiteral("format number type is unacceptable."));
    }
}

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormat::numberLabelFormatWithDictionary(const QVariantMap &dictionary)
{
    // A dictionary without a number type gives no format at all, whatever else it holds.
    const auto it = dictionary.constFind(QString::fromLatin1(NumberTypeKey));
    if (it == dictionary.constEnd())
        return nullptr;
    bool ok = false;
    quint64 type = 0;
    // Kinds not listed, such as strings, leave ok false and are refused below. Signed kinds are
    // refused when negative.
    switch (it->typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        ok = it->toLongLong() >= 0;
        type = ok ? quint64(it->toLongLong()) : 0;
        break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        type = it->toULongLong(&ok);
        break;
    // A double counts only when it is a whole, non-negative number below 1e18; for example 2.0
    // gives type 2, while 2.5 or -1.0 is refused.
    case QMetaType::Double: {
        const double d = it->toDouble();
        ok = d >= 0 && d < 1e18 && d == double(quint64(d));
        type = ok ? quint64(d) : 0;
        break;
    }
    default:
        break;
    }
    // Unknown types are logged and give null rather than raising, so a damaged setting does not
    // stop the document from opening.
    if (!ok || !isKnownNumberType(type)) {
        platform::log(QStringLiteral("Number label format with an unusable number type: %1").arg(it->toString()));
        return nullptr;
    }

    auto format = initWithNumberType(type);
    QString s;
    if (stringValue(dictionary, PrefixKey, &s))
        format->setPrefix(s);
    if (stringValue(dictionary, SuffixKey, &s))
        format->setSuffix(s);
    if (stringValue(dictionary, SeparatorKey, &s))
        format->setSeparator(s);
    // Any valid value is read as a bool, so a number or string here still sets the flag.
    const auto show = dictionary.constFind(QString::fromLatin1(ShowAncestorNumberKey));
    if (show != dictionary.constEnd() && show->isValid())
        format->setIsShowAncestorNumber(show->toBool());
    return format;
}

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormat::numberLabelFormatWithArray(const QVariantList &array)
{
    if (array.isEmpty())
        return nullptr;
    // A single element gives a plain format, not a one-level Harvard. A one-level Harvard written
    // out by arrayRepresentation therefore reads back as its only level.
    if (array.size() == 1)
        return numberLabelFormatWithDictionary(array.first().toMap());

    // With two or more elements, element k becomes the format for item level k.
    auto harvard = std::make_shared<QNNumberLabelFormatHarvard>();
    for (const QVariant &element : array) {
        auto level = numberLabelFormatWithDictionary(element.toMap());
        // A level that gives no usable format still holds its depth, so the
        // levels below keep their own formats; it numbers nothing.
        if (!level || level->numberType() == HarvardType) {
            level = std::make_shared<QNNumberLabelFormatNone>();
            level->setIsShowAncestorNumber(false);
        }
        harvard->addNumberLabelFormat(std::move(level));
    }
    return harvard;
}

quint64 QNNumberLabelFormat::numberType() const
{
    // The base format has no type of its own; dictionaryRepresentation calls this, so it raises
    // for a base format too.
    QNExceptionController::raiseWithString(QStringLiteral("NO number type."));
}

QVariantMap QNNumberLabelFormat::dictionaryRepresentation() const
{
    QVariantMap d;
    d.insert(QString::fromLatin1(PrefixKey), prefix());
    d.insert(QString::fromLatin1(SuffixKey), suffix());
    d.insert(QString::fromLatin1(NumberTypeKey), QVariant::fromValue<qulonglong>(numberType()));
    d.insert(QString::fromLatin1(SeparatorKey), separator());
    d.insert(QString::fromLatin1(ShowAncestorNumberKey), isShowAncestorNumber());
    return d;
}

// Harvard overrides this to join its levels' arrays, giving one dictionary per level, which
// numberLabelFormatWithArray reads back.
QVariantList QNNumberLabelFormat::arrayRepresentation() const { return {dictionaryRepresentation()}; }

QString QNNumberLabelFormat::numberLabelForInteger(quint64) const { return QString(); }

QString QNNumberLabelFormat::numberLabelWithParentNumberLabelItemIndexItemLevel(const QString &parentNumberLabel,
                                                                                quint64 itemIndex, quint64 itemLevel) const
{
    QString label = parentNumberLabel;
    makeNumberLabelFromParentNumberLabel(label, itemIndex, itemLevel);
    return label;
}

qsizetype QNNumberLabelFormat::makeNumberLabelFromParentNumberLabel(QString &label, quint64 itemIndex, quint64) const
{
    // itemIndex is 0-based, so the first child (index 0) gets number 1.
    const QString number = numberLabelForInteger(itemIndex + 1);
    // Answers -1 when the label is built afresh, or otherwise the position where separator and
    // number were inserted.
    if (!isShowAncestorNumber() || label.isEmpty()) {
        label = m_prefix + number + m_suffix;
        if (label.isNull())
            label = QStringLiteral(""); // an empty label is still a label
        return -1;
    }

    // The parent's label is taken to end with this format's suffix: the
    // separator and the number go in front of it. A parent label shorter than
    // the suffix has no such ending, so they go at its end.
    qsizetype position = label.size() - m_suffix.size();
    if (position < 0)
        position = label.size();
    // Example with separator ".", suffix ")" and parent "1)" at index 1: number "2", position 2 -
    // 1 = 1, label "1.2)".
    label.insert(position, m_separator + number);
    return position;
}

bool QNNumberLabelFormat::usesParentNumberLabelAtLevel(quint64) const { return isShowAncestorNumber(); }

// True only when the label is built afresh (the first branch of
// makeNumberLabelFromParentNumberLabel) and there is a prefix to add; needsSuffix below follows
// the same rule.
bool QNNumberLabelFormat::needsPrefixWithParentNumberLabel(const QString &parentNumberLabel) const
{
    return !m_prefix.isEmpty() && (!isShowAncestorNumber() || parentNumberLabel.isEmpty());
}

bool QNNumberLabelFormat::needsSuffixWithParentNumberLabel(const QString &parentNumberLabel) const
{
    return !m_suffix.isEmpty() && (!isShowAncestorNumber() || parentNumberLabel.isEmpty());
}

QString QNNumberLabelFormat::preview() const
{
    // Samples the first item and, when ancestors are shown, its second child and that child's
    // third child at levels 1 and 2; Arabic with separator "." gives "1", then "1.2", then
    // "1.2.3".
    QString label = numberLabelWithParentNumberLabelItemIndexItemLevel(QString(), 0, 0);
    if (isShowAncestorNumber()) {
        label = numberLabelWithParentNumberLabelItemIndexItemLevel(label, 1, 1);
        label = numberLabelWithParentNumberLabelItemIndexItemLevel(label, 2, 2);
    }
    return label;
}

// Only the Harvard format holds per-level formats; the base ignores additions and has none to
// give.
void QNNumberLabelFormat::addNumberLabelFormat(std::shared_ptr<QNNumberLabelFormat>) {}

quint64 QNNumberLabelFormat::countOfNumberLabelFormat() const { return 0; }

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormat::numberLabelFormatForLevel(quint64) const { return nullptr; }

// Arabic numerals

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormatArabicNumeral::copy() const
{
    return std::make_shared<QNNumberLabelFormatArabicNumeral>(*this);
}

QString QNNumberLabelFormatArabicNumeral::numberLabelForInteger(quint64 n) const { return QString::number(n); }

// Roman numerals

const QStringList &QNNumberLabelFormatRomanNumeral::ones() const { return emptyTable(); }
const QStringList &QNNumberLabelFormatRomanNumeral::tens() const { return emptyTable(); }
const QStringList &QNNumberLabelFormatRomanNumeral::hundreds() const { return emptyTable(); }
const QStringList &QNNumberLabelFormatRomanNumeral::thousands() const { return emptyTable(); }

QString QNNumberLabelFormatRomanNumeral::numberLabelForInteger(quint64 n) const
{
    if (n >= 4000)
        platform::log(QStringLiteral("Numbering in Roman numerical does NOT support number greater than 3999."));
    // Numbers of 4000 and above wrap round, so 4001 is labelled as 1 after the log entry.
    const quint64 m = n % 4000;
    const QStringList &th = thousands(), &hu = hundreds(), &te = tens(), &on = ones();
    // An index past a table's end, or any index into an empty table, adds nothing.
    const auto digit = [](const QStringList &table, quint64 i) { return i < quint64(table.size()) ? table[i] : QString(); };
    // Example: 1994 gives thousands[1] "M", hundreds[9] "CM", tens[9] "XC" and ones[4] "IV", which
    // makes "MCMXCIV". Zero gives an empty string.
    return digit(th, m / 1000) + digit(hu, (m % 1000) / 100) + digit(te, (m % 100) / 10) + digit(on, m % 10);
}

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormatBigRomanNumeral::copy() const
{
    return std::make_shared<QNNumberLabelFormatBigRomanNumeral>(*this);
}
const QStringList &QNNumberLabelFormatBigRomanNumeral::ones() const { return bigOnes(); }
const QStringList &QNNumberLabelFormatBigRomanNumeral::tens() const { return bigTens(); }
const QStringList &QNNumberLabelFormatBigRomanNumeral::hundreds() const { return bigHundreds(); }
const QStringList &QNNumberLabelFormatBigRomanNumeral::thousands() const { return bigThousands(); }

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormatSmallRomanNumeral::copy() const
{
    return std::make_shared<QNNumberLabelFormatSmallRomanNumeral>(*this);
}
const QStringList &QNNumberLabelFormatSmallRomanNumeral::ones() const
{
    static const QStringList t = lowerCased(bigOnes());
    return t;
}
const QStringList &QNNumberLabelFormatSmallRomanNumeral::tens() const
{
    static const QStringList t = lowerCased(bigTens());
    return t;
}
const QStringList &QNNumberLabelFormatSmallRomanNumeral::hundreds() const
{
    static const QStringList t = lowerCased(bigHundreds());
    return t;
}
const QStringList &QNNumberLabelFormatSmallRomanNumeral::thousands() const
{
    static const QStringList t = lowerCased(bigThousands());
    return t;
}

// Letters

const QStringList &QNNumberLabelFormatAlphabet::alphabets() const { return emptyTable(); }

QString QNNumberLabelFormatAlphabet::numberLabelForInteger(quint64 n) const
{
    const QStringList &letters = alphabets();
    // Only a full 26-letter table works; 0 has no letter and gives a null string.
    if (letters.size() != 26 || n == 0)
        return QString();
    // n - 1 in base 26 with the digits A to Z and no leading A.
    quint64 m = n - 1;
    QString label;
    // Emits the lowest digit first and stops once what remains fits in one letter. Example: 27
    // gives m = 26, which prepends letters[0] "A", then m = 1 prepends "B", giving "BA".
    for (;;) {
        label.prepend(letters[m % 26]);
        if (m <= 25)
            break;
        m /= 26;
    }
    return label;
}

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormatBigAlphabet::copy() const
{
    return std::make_shared<QNNumberLabelFormatBigAlphabet>(*this);
}
const QStringList &QNNumberLabelFormatBigAlphabet::alphabets() const { return bigLetters(); }

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormatSmallAlphabet::copy() const
{
    return std::make_shared<QNNumberLabelFormatSmallAlphabet>(*this);
}
const QStringList &QNNumberLabelFormatSmallAlphabet::alphabets() const
{
    static const QStringList t = lowerCased(bigLetters());
    return t;
}

// No number

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormatNone::copy() const
{
    return std::make_shared<QNNumberLabelFormatNone>(*this);
}

// A non-null empty string, so the label built from it is empty but present.
QString QNNumberLabelFormatNone::numberLabelForInteger(quint64) const { return QStringLiteral(""); }

// Harvard

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormatHarvard::copy() const
{
    return std::make_shared<QNNumberLabelFormatHarvard>(*this);
}

// Levels are written in order, so their position in the array is their item level when read back.
QVariantList QNNumberLabelFormatHarvard::arrayRepresentation() const
{
    QVariantList array;
    for (const auto &level : m_formats)
        array.append(level->arrayRepresentation());
    return array;
}

qsizetype QNNumberLabelFormatHarvard::makeNumberLabelFromParentNumberLabel(QString &label, quint64 itemIndex,
                                                                           quint64 itemLevel) const
{
    // A depth with no format of its own gets an empty label and is treated as built afresh (-1).
    const auto level = numberLabelFormatForLevel(itemLevel);
    if (!level) {
        label = QStringLiteral("");
        return -1;
    }
    return level->makeNumberLabelFromParentNumberLabel(label, itemIndex, itemLevel);
}

bool QNNumberLabelFormatHarvard::usesParentNumberLabelAtLevel(quint64 itemLevel) const
{
    // A depth with no format never uses the parent's label.
    const auto level = numberLabelFormatForLevel(itemLevel);
    return level && level->usesParentNumberLabelAtLevel(itemLevel);
}

void QNNumberLabelFormatHarvard::addNumberLabelFormat(std::shared_ptr<QNNumberLabelFormat> format)
{
    // Null is dropped, so levels stay contiguous; numberLabelFormatWithArray puts a None format in
    // an unusable level's place so that the later levels keep their depths.
    if (format)
        m_formats.push_back(std::move(format));
}

std::shared_ptr<QNNumberLabelFormat> QNNumberLabelFormatHarvard::numberLabelFormatForLevel(quint64 level) const
{
    // The level is the item's 0-based depth; depths beyond the list give null.
    return level < m_formats.size() ? m_formats[level] : nullptr;
}

// The document's settings as values in the root item of a native file.
#include "app/WLDocument.h"

#include "app/WLPageLayoutAccessoryViewController.h"

#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/Log.h"
#include "platform/text/DocumentAttributes.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Upper bound on the levels a Harvard format read from a file may have. A larger one is refused at
// the Harvard check below, and the settings' format is kept.
constexpr int MaximumHarvardLevels = 18;

// Bool counts as a number here, so a stored true passes where a number is expected. Strings never
// count, so "1" fails this test even though finiteNumber accepts it.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Takes numeric types and strings that parse as numbers, and refuses NaN and infinities. For
// example "12.5" gives 12.5, while "abc", "inf" or a list give nullopt. The conversion runs before
// the type test, but its result is only returned once every test has passed.
std::optional<double> finiteNumber(const QVariant &value)
{
    bool ok = false;
    const double d = value.typeId() == QMetaType::QString ? value.toString().toDouble(&ok) : value.toDouble(&ok);
    if ((!isNumber(value) && value.typeId() != QMetaType::QString) || !ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// "{612, 792}": both finite and positive.
bool isSoundPaperSize(const QVariant &value)
{
    static const QRegularExpression form(QStringLiteral("^\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}$"));
    const auto match = form.match(value.toString());
    if (value.typeId() != QMetaType::QString || !match.hasMatch())
        return false;
    bool okW = false, okH = false;
    const double w = match.captured(1).toDouble(&okW), h = match.captured(2).toDouble(&okH);
    return okW && okH && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w <= 100000 && h <= 100000;
}

// Whether a stored print value may be taken: a file may hold anything, and a
// value the page layout cannot take would fail every later save.
bool isSoundPrintValue(const QString &key, const QVariant &value)
{
    // Must be a numeric type, not a string, with value 0 or 1. A stored true converts to 1 and
    // passes.
    if (key == QLatin1String("printOrientation")) {
        const auto d = finiteNumber(value);
        return isNumber(value) && d && (*d == 0 || *d == 1);
    }
    // The range is (0, 100]: 1.5 passes, while 0 and 150 fail.
    if (key == QLatin1String("printScalingFactor")) {
        const auto d = finiteNumber(value);
        return isNumber(value) && d && *d > 0 && *d <= 100;
    }
    if (key == QLatin1String("printPaperSize"))
        return isSoundPaperSize(value);
    // Matches any key ending in "Margin", which covers the four margin keys of printKeys.
    if (key.endsWith(QLatin1String("Margin"))) {
        // As typed ("2.5 cm" too), but never negative or beyond any paper.
        const auto d = WLPageLayoutAccessoryViewController::scanMargin(value);
        return d && *d >= 0 && *d <= 10000;
    }
    // Both options must be whole numbers: 0 to 1 for the colour option and 0 to 2 for the tree
    // view option. A value of 1.5 fails the floor test.
    if (key == QLatin1String("printColorOption") || key == QLatin1String("printTreeViewOption")) {
        const auto d = finiteNumber(value);
        const double limit = key == QLatin1String("printColorOption") ? 1 : 2;
        return isNumber(value) && d && *d >= 0 && *d <= limit && *d == std::floor(*d);
    }
    // Any other key, including ones outside printKeys, only needs a numeric type.
    return isNumber(value); // the header and footer flags
}

const QStringList &printKeys()
{
    // The keys that setDocumentInfoByItem writes and restoreDocumentInfo reads back.
    // printHeaderFooterOnlyTitlePageNumber appears in documentInfoKeys but not here, so
    // clearDocumentInfoByItem clears it while these loops neither write nor restore it.
    static const QStringList keys{
        "printOrientation",  "printScalingFactor", "printPaperSize",    "printLeftMargin",
        "printRightMargin",  "printTopMargin",     "printBottomMargin", "printColorOption",
        "printTreeViewOption", "printHeaderFooter", "printHeaderFooterFileName", "printHeaderFooterTitle",
        "printHeaderFooterDateAndTime", "printHeaderFooterPageNumber"};
    return keys;
}

// Invalid, null, an empty string or an empty list count as empty. A zero number or false does not
// count as empty.
bool isEmptyValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty();
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList().isEmpty();
    return false;
}

// What rich text can carry for a property: strings, and the keywords as a list of strings.
bool isExportableProperty(const QString &key, const QVariant &value)
{
    // Keywords may be a QStringList, or a QVariantList whose every element is a string. One
    // non-string element refuses the whole list.
    if (key == QLatin1String("keywords")) {
        if (value.typeId() == QMetaType::QStringList)
            return true;
        if (value.typeId() != QMetaType::QVariantList)
            return false;
        for (const QVariant &v : value.toList())
            if (v.typeId() != QMetaType::QString)
                return false;
        return true;
    }
    return value.typeId() == QMetaType::QString;
}

} // namespace

// The keys clearDocumentInfoByItem blanks out. documentFileVersion and showNumberLabel, which
// setDocumentInfoByItem writes, are not among them, so clearing leaves them on the item.
const QStringList &WLDocument::documentInfoKeys()
{
    static const QStringList keys{"labelNames",
                                  "labelColors",
                                  "rootItems",
                                  "showCheckBox",
                                  "documentTitle",
                                  "documentProperties",
                                  "numberLabelFormatLegal",
                                  "numberLabelFormatHarvard",
                                  "selectedNumberLabelFormat",
                                  "documentNumberLabelFormatNumberType",
                                  "documentNumberLabelFormatPrefix",
                                  "documentNumberLabelFormatSuffix",
                                  "documentNumberLabelFormatSeparator",
                                  "documentNumberLabelFormatShowAncestorNumber",
                                  "printOrientation",
                                  "printScalingFactor",
                                  "printPaperSize",
                                  "printLeftMargin",
                                  "printRightMargin",
                                  "printTopMargin",
                                  "printBottomMargin",
                                  "printColorOption",
                                  "printTreeViewOption",
                                  "printHeaderFooter",
                                  "printHeaderFooterOnlyTitlePageNumber",
                                  "printHeaderFooterFileName",
                                  "printHeaderFooterTitle",
                                  "printHeaderFooterDateAndTime",
                                  "printHeaderFooterPageNumber"};
    return keys;
}

const QVariantMap &WLDocument::attributeNameToDocumentPropertyMap()
{
    static const QVariantMap map{{"organizations", platform::CompanyDocumentAttribute},
                                 {"authors", platform::AuthorDocumentAttribute},
                                 {"keywords", platform::KeywordsDocumentAttribute},
                                 {"copyright", platform::CopyrightDocumentAttribute},
                                 {"title", platform::TitleDocumentAttribute},
                                 {"subject", platform::SubjectDocumentAttribute},
                                 {"comment", platform::CommentDocumentAttribute}};
    return map;
}

QStringList WLDocument::documentPropertyKeys()
{
    return attributeNameToDocumentPropertyMap().keys();
}

// Each attribute is looked up by the attribute constant turned into a string. Only non-empty
// values are copied, under the property name.
QVariantMap WLDocument::documentPropertiesWithRichTextDocumentAttributes(const QVariantMap &attributes)
{
    QVariantMap properties;
    const QVariantMap &map = attributeNameToDocumentPropertyMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant value = attributes.value(it.value().toString());
        if (!isEmptyValue(value))
            properties.insert(it.key(), value);
    }
    return properties;
}

// Works in the opposite direction to the previous method, also dropping values rich text cannot
// carry. For example, {"title": 5} is dropped, and keywords given as a list of strings are kept.
QVariantMap WLDocument::richTextDocumentAttributesWithDocumentProperties(const QVariantMap &properties)
{
    QVariantMap attributes;
    const QVariantMap &map = attributeNameToDocumentPropertyMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant value = properties.value(it.key());
        if (!isEmptyValue(value) && isExportableProperty(it.key(), value))
            attributes.insert(it.value().toString(), value);
    }
    return attributes;
}

// A title stored as anything other than a string reads as an empty string.
QString WLDocument::title() const
{
    const QVariant value = m_properties.value(QStringLiteral("title"));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Lets callers outside this file test a value with the same rules setPrintSetting applies.
bool WLDocument::isSoundPrintSetting(const QString &key, const QVariant &value)
{
    return isSoundPrintValue(key, value);
}

// An invalid QVariant removes the key. An unsound value is only logged, and whatever was stored
// before stays.
void WLDocument::setPrintSetting(const QString &key, const QVariant &value)
{
    if (!value.isValid())
        m_printSettings.remove(key);
    else if (isSoundPrintValue(key, value))
        m_printSettings.insert(key, value);
    else
        platform::log(QStringLiteral("ignored print setting %1").arg(key));
}

// With no item given, everything is written to the root item.
void WLDocument::setDocumentInfoByItem(const QNNodeRef &givenItem)
{
    QNDataSource *ds = m_dataSource.get();
    // When an item is given, only the shown root items inside it are written. If itemsInItemItems
    // finds none, an empty list is written.
    const QNNodeRef item = givenItem ? givenItem : ds->rootItem();
    auto put = [&](const QVariant &value, const QString &key) { ds->setObjectValueForKeyByItem(value, key, item); };

    put(QVariant::fromValue(quint64(DocumentFileVersion)), QStringLiteral("documentFileVersion"));
    put(m_labelNames, QStringLiteral("labelNames"));
    QVariantList colors;
    for (const auto &color : m_labelColors)
        colors << QVariant::fromValue(color);
    put(colors, QStringLiteral("labelColors"));
    QNNodeList shown = ds->rootItems();
    if (givenItem) {
        const auto inside = QNDataManager::itemsInItemItems(item, shown);
        shown = inside ? *inside : QNNodeList();
    }
    QVariantList rootItems;
    for (const QNNodeRef &node : shown)
        rootItems << QVariant::fromValue(platform::CodingPtr(node));
    put(rootItems, QStringLiteral("rootItems"));
    put(ds->isShowCheckBox(), QStringLiteral("showCheckBox"));
    put(ds->isShowNumberLabel(), QStringLiteral("showNumberLabel"));
    // A missing format writes nothing, so any value the item held before stays.
    if (m_legalFormat)
        put(m_legalFormat->arrayRepresentation(), QStringLiteral("numberLabelFormatLegal"));
    if (m_harvardFormat)
        put(m_harvardFormat->arrayRepresentation(), QStringLiteral("numberLabelFormatHarvard"));
    put(QVariant::fromValue(quint64(m_selectedType)), QStringLiteral("selectedNumberLabelFormat"));
    put(m_properties, QStringLiteral("documentProperties"));
    pageLayoutAccessoryController(); // a document never given print options writes the initial ones
    // Only settings the document holds are written, and an absent key leaves the item's old value
    // untouched.
    for (const QString &key : printKeys())
        if (m_printSettings.contains(key))
            put(m_printSettings.value(key), key);
}

// Each key gets an invalid QVariant, on the root item when none is given.
void WLDocument::clearDocumentInfoByItem(const QNNodeRef &givenItem)
{
    QNDataSource *ds = m_dataSource.get();
    const QNNodeRef item = givenItem ? givenItem : ds->rootItem();
    for (const QString &key : documentInfoKeys())
        ds->setObjectValueForKeyByItem(QVariant(), key, item);
}

// May run once per document and raises on a second call. The flag is only set at the very end, so
// a call that stops partway leaves it unset.
void WLDocument::restoreDocumentInfo()
{
    if (m_isDoneRestoreDocumentInfo)
        QNExceptionController::raiseWithString(QStringLiteral("restoreDocumentInfo"));
    QNDataSource *ds = m_dataSource.get();
    auto value = [&](const char *key) { return ds->objectValueForKey(QString::fromLatin1(key)); };

    // Labels: what the file holds by position, the settings for the rest.
    loadLabelsFromPref();
    // Expects exactly seven names. String entries replace the preference names by position, and
    // the rest keep the preference values. For example, five string names replace the first five,
    // keep the last two and log the damage. This indexes up to six, so m_labelNames must already
    // hold seven entries.
    if (const QVariant names = value("labelNames"); names.isValid()) {
        const QVariantList list = names.toList();
        bool damaged = list.size() != 7 || names.typeId() == QMetaType::QString;
        for (int i = 0; i < 7 && i < list.size(); ++i) {
            if (list[i].typeId() == QMetaType::QString)
                m_labelNames[i] = list[i].toString();
            else
                damaged = true;
        }
        if (damaged)
            platform::log(QStringLiteral("label name validation error at opening file"));
    }
    if (const QVariant colors = value("labelColors"); colors.isValid()) {
        const QVariantList list = colors.toList();
        bool damaged = list.size() != 7;
        for (int i = 0; i < 7 && i < list.size(); ++i) {
            // A colour is taken only when it is stored as a platform::Color itself and is not
            // null.
            if (list[i].canConvert<platform::Color>() && list[i].metaType() == QMetaType::fromType<platform::Color>()
                && !list[i].value<platform::Color>().isNull())
                m_labelColors[i] = list[i].value<platform::Color>();
            else
                damaged = true;
        }
        if (damaged)
            platform::log(QStringLiteral("label color validation error at opening file"));
    }

    // A missing key reads as false, which turns the check box and number label off.
    ds->setIsShowCheckBox(value("showCheckBox").toBool());
    ds->setIsShowNumberLabel(value("showNumberLabel").toBool());

    // Numbering: the settings', then what the file holds that makes sense.
    loadNumberLabelFormatFromPref();
    // When the number type key is present, the legacy numberLabelFormatLegal,
    // numberLabelFormatHarvard and selectedNumberLabelFormat keys are not read at all. A Harvard
    // type is refused, and an exception from initWithNumberType leaves the format null, which ends
    // in the log branch.
    if (const QVariant numberType = value("documentNumberLabelFormatNumberType"); numberType.isValid()) {
        std::shared_ptr<QNNumberLabelFormat> format;
        try {
            if (numberType.toULongLong() != QNNumberLabelFormat::HarvardType)
                format = QNNumberLabelFormat::initWithNumberType(numberType.toULongLong());
        } catch (const platform::Exception &) {
        }
        // Missing prefix, suffix or separator values become empty strings, and a missing ancestor
        // flag becomes false.
        if (format) {
            format->setPrefix(value("documentNumberLabelFormatPrefix").toString());
            format->setSuffix(value("documentNumberLabelFormatSuffix").toString());
            format->setIsShowAncestorNumber(value("documentNumberLabelFormatShowAncestorNumber").toBool());
            format->setSeparator(value("documentNumberLabelFormatSeparator").toString());
            m_legalFormat = format;
            // The legal format becomes selected only when number labels are shown; otherwise the
            // preference's selection stays.
            if (ds->isShowNumberLabel())
                m_selectedType = 1;
        } else {
            platform::log(QStringLiteral("unacceptable number type %1 in file; using the settings' format")
                              .arg(numberType.toString()));
        }
    } else {
        // The legal entry must not be Harvard, and the Harvard entry must be Harvard with at most
        // MaximumHarvardLevels levels. Anything else keeps the preference format.
        if (const QVariant legal = value("numberLabelFormatLegal"); legal.isValid()) {
            auto format = QNNumberLabelFormat::numberLabelFormatWithArray(legal.toList());
            if (format && format->numberType() != QNNumberLabelFormat::HarvardType)
                m_legalFormat = format;
            else
                platform::log(QStringLiteral("unusable legal number format in file; using the settings' format"));
        }
        if (const QVariant harvard = value("numberLabelFormatHarvard"); harvard.isValid()) {
            auto format = QNNumberLabelFormat::numberLabelFormatWithArray(harvard.toList());
            if (format && format->numberType() == QNNumberLabelFormat::HarvardType
                && format->countOfNumberLabelFormat() <= MaximumHarvardLevels)
                m_harvardFormat = format;
            else
                platform::log(QStringLiteral("unusable Harvard number format in file; using the settings' format"));
        }
        if (const QVariant selected = value("selectedNumberLabelFormat"); selected.isValid()) {
            const quint64 type = selected.toULongLong();
            // Must be numeric and equal to 1 or 2, so a stored string "1" is refused.
            if (isNumber(selected) && (type == 1 || type == 2))
                m_selectedType = type;
            else
                platform::log(QStringLiteral("unusable selected number format in file; using the settings'"));
        }
    }
    // Runs on every path, whether or not anything from the file was used.
    numberingFormatDidChange(selectedNumberLabelFormat());

    // Starts empty, so a key missing from the file, or refused and logged by setPrintSetting,
    // stays absent instead of keeping an earlier value.
    m_printSettings.clear();
    for (const QString &key : printKeys())
        if (const QVariant v = ds->objectValueForKey(key); v.isValid())
            setPrintSetting(key, v);

    // A documentProperties value that is not a map is logged and ignored, and documentTitle is
    // then not consulted. documentTitle is used only when documentProperties is absent and the
    // title is a string.
    if (const QVariant properties = value("documentProperties"); properties.isValid()) {
        if (properties.typeId() == QMetaType::QVariantMap)
            m_properties = properties.toMap();
        else
            platform::log(QStringLiteral("document properties in file are no dictionary; ignored"));
    } else if (const QVariant title = value("documentTitle"); title.typeId() == QMetaType::QString) {
        m_properties = {{QStringLiteral("title"), title}};
    }
    m_isDoneRestoreDocumentInfo = true;
}

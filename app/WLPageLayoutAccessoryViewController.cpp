#include "app/WLPageLayoutAccessoryViewController.h"

#include "app/WLDocument.h"
#include "model/QNExceptionController.h"

#include <QRegularExpression>

#include <cmath>

const QString WLPageLayoutAccessoryViewController::TopMarginKey = QStringLiteral("pageLayoutTopMargin");
const QString WLPageLayoutAccessoryViewController::BottomMarginKey = QStringLiteral("pageLayoutBottomMargin");
const QString WLPageLayoutAccessoryViewController::LeftMarginKey = QStringLiteral("pageLayoutLeftMargin");
const QString WLPageLayoutAccessoryViewController::RightMarginKey = QStringLiteral("pageLayoutRightMargin");
const QString WLPageLayoutAccessoryViewController::TreeViewOptionKey = QStringLiteral("pageLayoutTreeViewOption");
const QString WLPageLayoutAccessoryViewController::ColorOptionKey = QStringLiteral("pageLayoutColorOption");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterKey = QStringLiteral("pageLayoutPrintHeaderFooter");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterFileNameKey =
    QStringLiteral("pageLayoutPrintHeaderFooterFileName");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterTitleKey =
    QStringLiteral("pageLayoutPrintHeaderFooterTitle");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterDateAndTimeKey =
    QStringLiteral("pageLayoutPrintHeaderFooterDateAndTime");
const QString WLPageLayoutAccessoryViewController::PrintHeaderFooterPageNumberKey =
    QStringLiteral("pageLayoutPrintHeaderFooterPageNumber");

const QStringList &WLPageLayoutAccessoryViewController::keys()
{
    static const QStringList list{TopMarginKey,
                                  BottomMarginKey,
                                  LeftMarginKey,
                                  RightMarginKey,
                                  TreeViewOptionKey,
                                  ColorOptionKey,
                                  PrintHeaderFooterKey,
                                  PrintHeaderFooterFileNameKey,
                                  PrintHeaderFooterTitleKey,
                                  PrintHeaderFooterDateAndTimeKey,
                                  PrintHeaderFooterPageNumberKey};
    return list;
}

QString WLPageLayoutAccessoryViewController::documentKeyForKey(const QString &key)
{
    // The switches are "pageLayoutPrintHeaderFooter..." here and "printHeaderFooter..." in the
    // document; the margins and options are "pageLayoutX" here and "printX" there.
    for (const QLatin1String prefix : {QLatin1String("pageLayoutPrint"), QLatin1String("pageLayout")})
        if (key.startsWith(prefix))
            return QStringLiteral("print") + key.mid(prefix.size());
    return key;
}

std::optional<double> WLPageLayoutAccessoryViewController::scanMargin(const QVariant &margin)
{
    // A finite number at the start of a string; what follows it ("cm") does not matter.
    static const QRegularExpression leading(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    if (margin.typeId() != QMetaType::QString)
        return std::nullopt;
    const auto match = leading.match(margin.toString());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(0).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

WLPageLayoutAccessoryViewController::WLPageLayoutAccessoryViewController(WLDocument &document) : m_document(document)
{
    const QVariantMap initial{{TopMarginKey, QStringLiteral("1.27")},
                              {BottomMarginKey, QStringLiteral("1.27")},
                              {LeftMarginKey, QStringLiteral("1.27")},
                              {RightMarginKey, QStringLiteral("1.27")},
                              {ColorOptionKey, QVariant::fromValue<qulonglong>(0)},
                              {TreeViewOptionKey, QVariant::fromValue<qulonglong>(2)},
                              {PrintHeaderFooterKey, true},
                              {PrintHeaderFooterFileNameKey, true},
                              {PrintHeaderFooterTitleKey, true},
                              {PrintHeaderFooterDateAndTimeKey, true},
                              {PrintHeaderFooterPageNumberKey, true}};
    // What the document already holds (read from its file) stays.
    for (auto it = initial.begin(); it != initial.end(); ++it)
        if (!appliedValueForKey(it.key()).isValid())
            setValueForKey(it.value(), it.key());
    m_edited = values();
}

QVariant WLPageLayoutAccessoryViewController::appliedValueForKey(const QString &key) const
{
    return m_document.printSettings().value(documentKeyForKey(key));
}

QVariantMap WLPageLayoutAccessoryViewController::values() const
{
    QVariantMap map;
    for (const QString &key : keys())
        if (const QVariant v = appliedValueForKey(key); v.isValid())
            map.insert(key, v);
    return map;
}

void WLPageLayoutAccessoryViewController::setValueForKey(const QVariant &value, const QString &key)
{
    // The document refuses what printing or a later save could not take.
    m_document.setPrintSetting(documentKeyForKey(key), value);
    const QVariant applied = appliedValueForKey(key);
    if (applied.isValid())
        m_edited.insert(key, applied);
}

std::optional<QString> WLPageLayoutAccessoryViewController::marginForKey(const QString &key) const
{
    const QVariant value = appliedValueForKey(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        QNExceptionController::raiseWithString(QStringLiteral("Margin value is not acceptable."));
    return value.toString();
}

void WLPageLayoutAccessoryViewController::setMarginForKey(const QVariant &margin, const QString &key)
{
    if (scanMargin(margin))
        setValueForKey(margin.toString(), key);
}

std::int32_t WLPageLayoutAccessoryViewController::treeViewOption() const
{
    const QVariant value = appliedValueForKey(TreeViewOptionKey);
    if (!value.isValid())
        QNExceptionController::raiseWithString(QStringLiteral("no tree view option value"));
    if (value.toULongLong() > 2)
        QNExceptionController::raiseWithString(QStringLiteral("tree view option value is invalid"));
    return std::int32_t(value.toULongLong());
}

std::int32_t WLPageLayoutAccessoryViewController::colorOption() const
{
    const QVariant value = appliedValueForKey(ColorOptionKey);
    if (!value.isValid())
        QNExceptionController::raiseWithString(QStringLiteral("no color option value"));
    if (value.toULongLong() > 1)
        QNExceptionController::raiseWithString(QStringLiteral("color option value is invalid"));
    return std::int32_t(value.toULongLong());
}

void WLPageLayoutAccessoryViewController::setTreeViewOption(std::int32_t value)
{
    setValueForKey(QVariant::fromValue<qulonglong>(std::uint32_t(value)), TreeViewOptionKey);
}

void WLPageLayoutAccessoryViewController::setColorOption(std::int32_t value)
{
    setValueForKey(QVariant::fromValue<qulonglong>(std::uint32_t(value)), ColorOptionKey);
}

bool WLPageLayoutAccessoryViewController::boolOption(const QString &key, const char *missing) const
{
    const QVariant value = appliedValueForKey(key);
    if (!value.isValid())
        QNExceptionController::raiseWithString(QString::fromLatin1(missing));
    return value.toBool();
}

bool WLPageLayoutAccessoryViewController::printHeaderFooter() const
{
    return boolOption(PrintHeaderFooterKey, "no print header footer");
}

bool WLPageLayoutAccessoryViewController::printHeaderFooterFileName() const
{
    return boolOption(PrintHeaderFooterFileNameKey, "no print header footer file name");
}

bool WLPageLayoutAccessoryViewController::printHeaderFooterTitle() const
{
    return boolOption(PrintHeaderFooterTitleKey, "no print header footer title");
}

bool WLPageLayoutAccessoryViewController::printHeaderFooterDateAndTime() const
{
    return boolOption(PrintHeaderFooterDateAndTimeKey, "no print header footer date and time");
}

bool WLPageLayoutAccessoryViewController::printHeaderFooterPageNumber() const
{
    return boolOption(PrintHeaderFooterPageNumberKey, "no print header footer page number");
}

void WLPageLayoutAccessoryViewController::willAddOnPageLayout()
{
    m_accepted = false;
    m_edited = values();
}

void WLPageLayoutAccessoryViewController::didEndSheet()
{
    platform::RunLoop::current().perform(platform::MessageTarget(this, m_lifetime), QStringLiteral("appendIfNeeded"),
                                         {}, 0, [this] { appendIfNeeded(); });
}

void WLPageLayoutAccessoryViewController::appendIfNeeded()
{
    if (m_accepted)
        append();
    else
        revert();
    m_accepted = false;
}

void WLPageLayoutAccessoryViewController::append()
{
    const QVariantMap edited = m_edited;
    for (auto it = edited.begin(); it != edited.end(); ++it) {
        if (it.key().endsWith(QLatin1String("Margin")))
            setMarginForKey(it.value(), it.key());
        else
            setValueForKey(it.value(), it.key());
    }
    m_edited = values();
}

void WLPageLayoutAccessoryViewController::revert()
{
    m_edited = values();
}

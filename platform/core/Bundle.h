#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform {

// The application's information ("CFBundleExecutable", "CFBundleShortVersionString",
// "CFBundleVersion") and its localized string tables ("Localizable" by default), read
// from the resources under :/strings/<language>.lproj/<table>.strings.
class Bundle {
public:
    // The text of the key; the value when the table lacks it and the value is not
    // empty; else the key itself.
    static QString localizedString(const QString &key, const QString &value = {}, const QString &table = {});

    // Parses the text of a .strings file ("key" = "text"; with C escapes and comments).
    static QHash<QString, QString> parseStrings(const QString &text);

    // Tests replace a table (an empty one included); clearOverrides brings the resources back.
    static void overrideTable(const QString &table, const QHash<QString, QString> &strings);
    static void clearOverrides();

    // The application's information: its executable name ("Lovo"), its version
    // and its build number. A key it lacks gives an empty value.
    static QVariantMap infoDictionary();
    static QVariant objectForInfoDictionaryKey(const QString &key);
    // Tests replace the information; an empty map brings the built one back.
    static void overrideInfoDictionary(const QVariantMap &info);
};

} // namespace platform

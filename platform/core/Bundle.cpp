/*
 * Serves localized strings and the application's information from one process-wide set of tables
 * behind a single mutex. localizedString looks first in a test's override for the table, else in a
 * cache that loadTable fills on first use: it tries each UI language, then English, as a resource
 * file and parses the first one that opens with parseStrings. Overrides and the information map
 * are replaced under the same mutex as the lookups.
 */
#include "platform/core/Bundle.h"

#include <QFile>
#include <QLocale>
#include <QMutex>

namespace platform {

namespace {

// The one mutex guards all three tables and infoOverride. loaded keeps each parsed table by name,
// an empty one too when no resource opened, so a missing table is not searched for again.
struct Tables {
    QMutex mutex;
    QVariantMap infoOverride;
    QHash<QString, QHash<QString, QString>> loaded;
    QHash<QString, QHash<QString, QString>> overrides;
};

Tables &tables()
{
    // A function-local static, built on the first call; C++ makes that initialization thread-safe.
    static Tables t;
    return t;
}

// For uiLanguages {"de-CH"} the candidates are de_CH, de, en, en; the first resource that opens
// wins, even when it parses to nothing.
QHash<QString, QString> loadTable(const QString &table)
{
    QStringList languages = QLocale().uiLanguages();
    languages.append(QStringLiteral("en"));
    for (QString lang : languages) {
        lang.replace(QLatin1Char('-'), QLatin1Char('_'));
        for (const QString &candidate : {lang, lang.section(QLatin1Char('_'), 0, 0)}) {
            QFile file(QStringLiteral(":/strings/%1.lproj/%2.strings").arg(candidate, table));
            if (file.open(QIODevice::ReadOnly))
                return Bundle::parseStrings(QString::fromUtf8(file.readAll()));
        }
    }
    return {};
}

} // namespace

// One index i is shared by the two lambdas and the main loop. An entry is a quoted key, optionally
// "=" and a quoted value, then an optional ";". On the first malformed entry parsing stops, and
// the entries read so far are kept; a repeated key replaces the earlier one (QHash::insert).
QHash<QString, QString> Bundle::parseStrings(const QString &text)
{
    QHash<QString, QString> result;
    const qsizetype n = text.size();
    qsizetype i = 0;

    auto skipSpaceAndComments = [&]() {
        while (i < n) {
            if (text[i].isSpace()) {
                ++i;
            } else if (text[i] == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('/')) {
                while (i < n && text[i] != QLatin1Char('\n'))
                    ++i;
            } else if (text[i] == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
                // An unterminated block comment swallows the rest of the text.
                const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
                i = end < 0 ? n : end + 2;
            } else {
                break;
            }
        }
    };
    auto readQuoted = [&](QString &out) -> bool {
        if (i >= n || text[i] != QLatin1Char('"'))
            return false;
        ++i;
        out.clear();
        while (i < n && text[i] != QLatin1Char('"')) {
            QChar c = text[i++];
            // A backslash as the last character is kept as is; the string is then unterminated and
            // readQuoted fails.
            if (c == QLatin1Char('\\') && i < n) {
                const QChar e = text[i++];
                switch (e.unicode()) {
                case 'n': c = QLatin1Char('\n'); break;
                case 't': c = QLatin1Char('\t'); break;
                case 'r': c = QLatin1Char('\r'); break;
                case 'U':
                case 'u': {
                    bool ok = false;
                    const uint code = text.mid(i, 4).toUInt(&ok, 16);
                    if (ok) {
                        c = QChar(static_cast<char16_t>(code));
                        i += 4;
                    } else {
                        c = e;
                    }
                    break;
                }
                default: c = e; break;
                }
            }
            out.append(c);
        }
        // Reaching the end without a closing quote fails the entry and ends the parse.
        if (i >= n)
            return false;
        ++i;
        return true;
    };

    while (true) {
        skipSpaceAndComments();
        if (i >= n)
            break;
        QString key, value;
        if (!readQuoted(key))
            break;
        skipSpaceAndComments();
        if (i < n && text[i] == QLatin1Char('=')) {
            ++i;
            skipSpaceAndComments();
            if (!readQuoted(value))
                break;
            skipSpaceAndComments();
        } else {
            // A bare "key" maps to itself.
            value = key;
        }
        if (i < n && text[i] == QLatin1Char(';'))
            ++i;
        result.insert(key, value);
    }
    return result;
}

QString Bundle::localizedString(const QString &key, const QString &value, const QString &table)
{
    // An empty name means "Localizable", as in overrideTable, so both address the same table.
    const QString name = table.isEmpty() ? QStringLiteral("Localizable") : table;
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    const QHash<QString, QString> *strings = nullptr;
    // An override, an empty one included, hides the resource table entirely: a key it lacks falls
    // back to value or key.
    if (auto it = t.overrides.constFind(name); it != t.overrides.constEnd()) {
        strings = &it.value();
    } else {
        // The first lookup of a table reads and parses its resource while holding the mutex; other
        // callers wait for it.
        auto loaded = t.loaded.find(name);
        if (loaded == t.loaded.end())
            loaded = t.loaded.insert(name, loadTable(name));
        strings = &loaded.value();
    }
    if (auto found = strings->constFind(key); found != strings->constEnd())
        return found.value();
    return value.isEmpty() ? key : value;
}

void Bundle::overrideTable(const QString &table, const QHash<QString, QString> &strings)
{
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    t.overrides.insert(table.isEmpty() ? QStringLiteral("Localizable") : table, strings);
}

void Bundle::clearOverrides()
{
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    t.overrides.clear();
}

QVariantMap Bundle::infoDictionary()
{
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    // An empty override means none; the built map takes its version and build number from the
    // LOVO_VERSION and LOVO_BUILD_NUMBER macros.
    if (!t.infoOverride.isEmpty())
        return t.infoOverride;
    return {{QStringLiteral("CFBundleExecutable"), QStringLiteral("Lovo")},
            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(LOVO_VERSION)},
            {QStringLiteral("CFBundleVersion"), QStringLiteral(LOVO_BUILD_NUMBER)}};
}

QVariant Bundle::objectForInfoDictionaryKey(const QString &key)
{
    // A key the map lacks gives an invalid QVariant.
    return infoDictionary().value(key);
}

void Bundle::overrideInfoDictionary(const QVariantMap &info)
{
    Tables &t = tables();
    QMutexLocker lock(&t.mutex);
    t.infoOverride = info;
}

} // namespace platform

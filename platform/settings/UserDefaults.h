#pragma once

#include "platform/graphics/Color.h"
#include "platform/text/Font.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSettings;
class QTemporaryDir;

namespace platform {

class DefaultsController;

// A number of any width; a bool or a string is not one.
bool isNumericValue(const QVariant &value);

// The application's settings: values stored in a settings file (through
// QSettings, in a typed format of our own so that booleans, integers, reals,
// strings, data, dates, arrays and dictionaries read back as they were
// written), over initial values registered at launch, which are kept in
// memory and never written.
class UserDefaults {
public:
    // The application's own settings, in QSettings' place for the
    // organisation and application names.
    static UserDefaults &standardUserDefaults();
    static std::shared_ptr<UserDefaults> standardUserDefaultsPointer();
    // Puts other settings in its place (nullptr: back to the application's
    // own); answers the one it replaces (nullptr if none was made yet).
    static std::shared_ptr<UserDefaults> setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults);

    // Settings kept in the given file.
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const;

    // The stored value, else the registered one, else an empty QVariant.
    QVariant objectForKey(const QString &key) const;
    // An empty value removes the key. Values must be booleans, numbers,
    // strings, data, dates, or arrays and dictionaries of those; anything else
    // raises InvalidArgumentException and stores nothing.
    void setObjectForKey(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    bool hasStoredValueForKey(const QString &key) const;

    // A string, or a number in text form; a null string otherwise.
    QString stringForKey(const QString &key) const;
    std::optional<QVariantList> arrayForKey(const QString &key) const;
    // An array whose items are all strings (or numbers); nothing otherwise.
    std::optional<QStringList> stringArrayForKey(const QString &key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString &key) const;
    // Data; a null QByteArray when absent or not data.
    QByteArray dataForKey(const QString &key) const;
    // Numbers, booleans and numeric strings convert; anything else is 0 / NO.
    // A string is YES when it is "YES", "true" or a non-zero number.
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;

    // Fonts and colours are stored as keyed archives of themselves. A value
    // that is absent or holds no readable font (colour) reads as nothing; a
    // null font (colour) removes the key.
    std::optional<Font> fontForKey(const QString &key) const;
    void setFontForKey(const Font &font, const QString &key);
    std::optional<Color> colorForKey(const QString &key) const;
    void setColorForKey(const Color &color, const QString &key);
    // The stored forms, for values that travel as data (initial values, the
    // defaults controller's "values.").
    static QByteArray archivedDataWithFont(const Font &font);
    static std::optional<Font> fontWithArchivedData(const QByteArray &data);
    static QByteArray archivedDataWithColor(const Color &color);
    static std::optional<Color> colorWithArchivedData(const QByteArray &data);

    void setBoolForKey(bool value, const QString &key);
    void setIntegerForKey(qint64 value, const QString &key);
    void setDoubleForKey(double value, const QString &key);

    // Initial values: read where nothing is stored, never written to the file.
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap registeredDefaults() const { return m_registered; }

    // Registered values overlaid with the stored ones.
    QVariantMap dictionaryRepresentation() const;
    QStringList storedKeys() const;

    // Writes pending changes to the file and reads changes made by others.
    // False when the file cannot be written or read. A file whose damaged bytes could not
    // be set aside is left as it is: the values of this run stay in memory, unwritten.
    bool synchronize();

    // Told of every key whose value (as objectForKey reads it) may have
    // changed through this object.
    using Observer = std::function<void(const QString &key)>;
    using Token = std::uint64_t;
    Token addObserver(Observer observer);
    void removeObserver(Token token);

    // The typed form of stored values, exposed for tests and tools.
    static bool isStorable(const QVariant &value);
    static QByteArray encodeValues(const QVariantMap &values);
    static std::optional<QVariantMap> decodeValues(const QByteArray &bytes);

private:
    UserDefaults(); // the application's own file
    void changed(const QStringList &keys);
    // Moves the stored values into memory once the file is held (never written again).
    void holdInMemoryIfNeeded();

    QString m_filePath;
    std::unique_ptr<QSettings> m_settings; // none while the values are held in memory
    QVariantMap m_held;
    QVariantMap m_registered;
    std::vector<std::pair<Token, Observer>> m_observers;
    Token m_nextToken = 1;
};

// For tests: while alive, the standard settings and the shared defaults
// controller work on a fresh file in a temporary folder.
class TemporaryStandardUserDefaults {
public:
    TemporaryStandardUserDefaults();
    ~TemporaryStandardUserDefaults();
    TemporaryStandardUserDefaults(const TemporaryStandardUserDefaults &) = delete;
    TemporaryStandardUserDefaults &operator=(const TemporaryStandardUserDefaults &) = delete;

    QString filePath() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<UserDefaults> m_previous;
    std::shared_ptr<DefaultsController> m_previousController;
};

} // namespace platform

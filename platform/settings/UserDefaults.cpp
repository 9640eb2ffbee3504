/*
 * Stores settings in a file through QSettings, using a tagged binary format registered as a
 * QSettings format. The file is checked before every read, and the settings fall back to memory
 * when a damaged file cannot be set aside. encodeValue and Decoder define the bytes;
 * readSettingsFile and writeSettingsFile connect them to QSettings. UserDefaults reads from its
 * QSettings, or from the m_held map once the file is held, with registered defaults beneath, and
 * typed getters convert what they find. holdInMemoryIfNeeded runs before writes and after syncs,
 * so a file that becomes held is never written again. Every stored, removed or synchronized key is
 * passed to the observers through changed().
 */
#include "platform/core/AtomicFile.h"
#include "platform/settings/UserDefaults.h"

#include "platform/settings/DefaultsController.h"
#include "platform/core/Exception.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/core/StateFile.h"
#include "platform/text/TextCodings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QFile>
#include <QIODevice>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// The settings file: "LOVODEFS", a version byte, then a dictionary of
// tagged values (little-endian lengths and numbers, UTF-8 strings).
const QByteArray fileMagic = QByteArrayLiteral("LOVODEFS");
// Both decodeValues and decodeSoundValues refuse any other version byte, so a file of another
// version reads as lost.
constexpr char fileVersion = 1;
// Limits nesting in both the encoder and the recursive decoder. The values of the top-level map
// are at depth 1.
constexpr int maxDepth = 200;

// Least significant byte first, keeping only the low `bytes` bytes. For example, 0x0102 with 4
// bytes gives 02 01 00 00.
void putInt(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// A 4-byte length, then the raw bytes.
void putBlob(QByteArray &out, const QByteArray &bytes)
{
    putInt(out, quint64(bytes.size()), 4);
    out.append(bytes);
}

bool encodeValue(QByteArray &out, const QVariant &value, int depth);

// QVariantMap iterates in key order, so equal maps give equal bytes. Each entry is a key blob
// followed by a tagged value one level deeper.
bool encodeMap(QByteArray &out, const QVariantMap &map, int depth)
{
    out.append('m');
    putInt(out, quint64(map.size()), 4);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        putBlob(out, it.key().toUtf8());
        if (!encodeValue(out, it.value(), depth + 1))
            return false;
    }
    return true;
}

bool encodeValue(QByteArray &out, const QVariant &value, int depth)
{
    if (depth > maxDepth)
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        out.append('b');
        out.append(char(value.toBool() ? 1 : 0));
        return true;
    case QMetaType::Int:
        out.append('i');
        // Stored as 32-bit two's complement: -1 gives ff ff ff ff, which the decoder turns back
        // into -1 through qint32.
        putInt(out, quint64(quint32(value.toInt())), 4);
        return true;
    case QMetaType::UInt:
        out.append('I');
        putInt(out, value.toUInt(), 4);
        return true;
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        // Every one of these kinds widens to an 8-byte 'l' and reads back as qlonglong. Here the
        // kind read back differs from the kind written.
        out.append('l');
        putInt(out, quint64(value.toLongLong()), 8);
        return true;
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        out.append('L');
        putInt(out, value.toULongLong(), 8);
        return true;
    case QMetaType::Float:
    // A float is widened to a double, whose bits are copied as they lie in memory. It reads back
    // as a double.
    case QMetaType::Double: {
        const double d = value.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        out.append('d');
        putInt(out, bits, 8);
        return true;
    }
    case QMetaType::QString:
        out.append('s');
        putBlob(out, value.toString().toUtf8());
        return true;
    case QMetaType::QByteArray:
        out.append('x');
        putBlob(out, value.toByteArray());
        return true;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // An invalid date cannot be stored, which also makes isStorable answer false for it.
        if (!date.isValid())
            return false;
        out.append('t');
        // Milliseconds since the epoch. The value reads back in UTC, so its time zone is not kept.
        putInt(out, quint64(date.toMSecsSinceEpoch()), 8);
        return true;
    }
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        // A string list is written as an 'a' whose items are 's', so it reads back as a
        // QVariantList of strings.
        out.append('a');
        putInt(out, quint64(list.size()), 4);
        for (const QString &s : list) {
            out.append('s');
            putBlob(out, s.toUtf8());
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out.append('a');
        putInt(out, quint64(list.size()), 4);
        for (const QVariant &item : list)
            if (!encodeValue(out, item, depth + 1))
                return false;
        return true;
    }
    case QMetaType::QVariantMap:
        return encodeMap(out, value.toMap(), depth);
    // Converted to a map, so it reads back as a QVariantMap.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return encodeMap(out, map, depth);
    }
    default:
        // Any other kind, an invalid QVariant among them, cannot be stored.
        return false;
    }
}

// Reads what encodeValue wrote; every length and count is checked against
// what is left, so damaged files fail cleanly.
class Decoder {
public:
    // Keeps a reference: the byte array must outlive the decoder.
    explicit Decoder(const QByteArray &bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos == m_bytes.size(); }
    qsizetype left() const { return m_bytes.size() - m_pos; }

    // Fails without moving on when too few bytes are left. The pointer stays valid only while
    // m_bytes lives.
    bool take(qsizetype count, const char **at)
    {
        if (count < 0 || count > left())
            return false;
        *at = m_bytes.constData() + m_pos;
        m_pos += count;
        return true;
    }

    // The reverse of putInt: ff ff ff ff read with 4 bytes gives 0xffffffff.
    bool integer(int bytes, quint64 *value)
    {
        const char *at;
        if (!take(bytes, &at))
            return false;
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= quint64(quint8(at[i])) << (8 * i);
        *value = v;
        return true;
    }

    bool blob(QByteArray *out)
    {
        quint64 size;
        const char *at;
        // The length is read first and then checked against what is left, so a length past the end
        // fails without reading beyond it.
        if (!integer(4, &size) || !take(qsizetype(size), &at))
            return false;
        *out = QByteArray(at, qsizetype(size));
        return true;
    }

    bool value(QVariant *out, int depth)
    {
        const char *tag;
        // The top-level map is read at depth 0, so its values start at 1.
        if (depth > maxDepth || !take(1, &tag))
            return false;
        quint64 v;
        switch (*tag) {
        case 'b':
            // Only 0 and 1 are accepted here. skipValue accepts any byte, so soundMap can still
            // step over a 2.
            if (!integer(1, &v) || v > 1)
                return false;
            *out = QVariant(v == 1);
            return true;
        case 'i':
            if (!integer(4, &v))
                return false;
            *out = QVariant(qint32(quint32(v)));
            return true;
        case 'I':
            if (!integer(4, &v))
                return false;
            *out = QVariant(quint32(v));
            return true;
        case 'l':
            if (!integer(8, &v))
                return false;
            *out = QVariant(qlonglong(v));
            return true;
        case 'L':
            if (!integer(8, &v))
                return false;
            *out = QVariant(qulonglong(v));
            return true;
        case 'd': {
            if (!integer(8, &v))
                return false;
            double d;
            std::memcpy(&d, &v, sizeof d);
            *out = QVariant(d);
            return true;
        }
        case 's': {
            QByteArray utf8;
            if (!blob(&utf8))
                return false;
            *out = QVariant(QString::fromUtf8(utf8));
            return true;
        }
        case 'x': {
            QByteArray data;
            if (!blob(&data))
                return false;
            *out = QVariant(data);
            return true;
        }
        case 't':
            if (!integer(8, &v))
                return false;
            *out = QVariant(QDateTime::fromMSecsSinceEpoch(qint64(v), Qt::UTC));
            return true;
        case 'a': {
            // Each item takes a tag byte at least, so a count above what is left cannot be
            // genuine. For example, a count of 1000000 with 100 bytes left is refused before
            // reserve allocates for it.
            if (!integer(4, &v) || v > quint64(left())) // every item takes a byte at least
                return false;
            QVariantList list;
            list.reserve(qsizetype(v));
            for (quint64 i = 0; i < v; ++i) {
                QVariant item;
                if (!value(&item, depth + 1))
                    return false;
                list.append(item);
            }
            *out = QVariant(list);
            return true;
        }
        case 'm': {
            QVariantMap map;
            // Called at this value's depth, since map itself gives its values depth + 1.
            if (!this->map(&map, depth))
                return false;
            *out = QVariant(map);
            return true;
        }
        default:
            return false;
        }
    }

    bool map(QVariantMap *out, int depth)
    {
        quint64 count;
        // Each entry needs at least 5 bytes, so with 23 bytes left the count can be 4 at most.
        if (!integer(4, &count) || count > quint64(left()) / 5) // a key takes 4 bytes, a value 1 at least
            return false;
        for (quint64 i = 0; i < count; ++i) {
            QByteArray key;
            QVariant item;
            if (!blob(&key) || !value(&item, depth + 1))
                return false;
            out->insert(QString::fromUtf8(key), item);
        }
        return true;
    }

    qsizetype position() const { return m_pos; }
    void setPosition(qsizetype pos) { m_pos = pos; }

    // Steps over one value however deep it is nested, without recursion: a value the
    // decoder refuses (too deep, a bad boolean) is passed over, and the next key read.
    bool skipValue()
    {
        // pending starts with the one value to step over. For 'a' with 2 items, the top goes from
        // 1 to 0 and 2 is pushed. The next two steps read one item each, then both frames are
        // popped. maxDepth is not applied here, so a value refused only for its depth can still be
        // passed over.
        std::vector<quint64> pending{1}; // per open container: values still to pass (maps: entries)
        std::vector<bool> isMap{false};
        while (!pending.empty()) {
            if (pending.back() == 0) {
                pending.pop_back();
                isMap.pop_back();
                continue;
            }
            --pending.back();
            // In a map frame, each entry begins with its key blob.
            if (isMap.back()) {
                QByteArray key;
                if (!blob(&key))
                    return false;
            }
            const char *tag;
            if (!take(1, &tag))
                return false;
            quint64 v;
            switch (*tag) {
            case 'b':
                if (!integer(1, &v))
                    return false;
                break;
            case 'i':
            case 'I':
                if (!integer(4, &v))
                    return false;
                break;
            case 'l':
            case 'L':
            case 'd':
            case 't':
                if (!integer(8, &v))
                    return false;
                break;
            case 's':
            case 'x': {
                const char *at;
                if (!integer(4, &v) || !take(qsizetype(v), &at))
                    return false;
                break;
            }
            case 'a':
                if (!integer(4, &v) || v > quint64(left()))
                    return false;
                pending.push_back(v);
                isMap.push_back(false);
                break;
            case 'm':
                if (!integer(4, &v) || v > quint64(left()) / 5)
                    return false;
                pending.push_back(v);
                isMap.push_back(true);
                break;
            default:
                return false;
            }
        }
        return true;
    }

    // The top-level map, keeping every entry that decodes: an entry whose value is refused
    // is skipped when its extent can still be found, else reading stops there.
    void soundMap(QVariantMap *out, QStringList *skipped, bool *rest)
    {
        quint64 count;
        if (!integer(4, &count) || count > quint64(left()) / 5) {
            *rest = true;
            return;
        }
        for (quint64 i = 0; i < count; ++i) {
            QByteArray key;
            if (!blob(&key)) {
                *rest = true;
                return;
            }
            // Remembered so that a refused value can be walked again from its tag.
            const qsizetype start = m_pos;
            QVariant item;
            if (value(&item, 1)) {
                out->insert(QString::fromUtf8(key), item);
                continue;
            }
            skipped->append(QString::fromUtf8(key));
            m_pos = start;
            if (!skipValue()) {
                *rest = true;
                return;
            }
        }
        // Bytes left after the declared count mean the file holds more than could be read.
        if (!atEnd())
            *rest = true;
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

// 16 MiB. It bounds both the pre-open check and the read itself.
constexpr qint64 MaximumSettingsBytes = qint64(16) << 20;

QVariantMap decodeSoundValues(const QByteArray &bytes, QStringList *skipped, bool *rest);

// For example, with 7 keys: the first five, each cut to 80 characters and quoted, then " and 2
// more".
QString listOfKeys(const QStringList &keys)
{
    QStringList quoted;
    for (const QString &key : keys.mid(0, 5))
        quoted << QStringLiteral("\u201c%1\u201d").arg(key.left(80));
    QString text = quoted.join(QStringLiteral(", "));
    if (keys.size() > 5)
        text += QStringLiteral(" and %1 more").arg(keys.size() - 5);
    return text;
}

// Settings files whose bytes could not be set aside are held: never opened again, never
// rewritten, and the settings of this run stay in memory.
const QString &unwrittenSettings()
{
    static const QString what = QStringLiteral("this run\u2019s settings");
    return what;
}

// Registered as the QSettings read function. Every branch returns true, so QSettings takes
// whatever map it is given, which is empty for an oversized or empty file.
bool readSettingsFile(QIODevice &device, QSettings::SettingsMap &map)
{
    // Bounded even should the file have grown since it was checked.
    const QByteArray bytes = device.read(MaximumSettingsBytes + 1);
    const auto *file = qobject_cast<const QFile *>(&device);
    // Empty when the device is not a QFile. Then nothing is set aside, and no file is held.
    const QString path = file ? file->fileName() : QString();
    const QString name = QFileInfo(path).fileName();
    if (bytes.isEmpty()) {
        map.clear();
        return true;
    }
    if (bytes.size() > MaximumSettingsBytes) {
        const QString kept = path.isEmpty() ? QString() : statefile::setAside(path);
        const QString problem =
            QStringLiteral("is larger than %1").arg(QLocale::c().formattedDataSize(MaximumSettingsBytes, 0, QLocale::DataSizeIecFormat));
        statefile::sayOrHold(path, statefile::setAsideNote(path, problem, kept), kept,
                             path.isEmpty() ? QString() : unwrittenSettings());
        map.clear();
        return true;
    }
    QStringList skipped;
    bool rest = false;
    const QVariantMap values = decodeSoundValues(bytes, &skipped, &rest);
    if (skipped.isEmpty() && !rest) {
        map = values;
        return true;
    }
    // The next write would replace the damaged file: it is renamed aside, and what was
    // sound is written at once, so that it is there at the next launch too.
    const QString kept = path.isEmpty() ? QString() : statefile::setAside(path);
    // The sound part is written back only once the damaged bytes have been renamed aside, and only
    // when something sound is left. If renaming failed, the damaged file is left untouched.
    if (!kept.isEmpty() && !values.isEmpty())
        writeFileAtomically(path, UserDefaults::encodeValues(values), nullptr);
    QStringList what;
    if (!skipped.isEmpty())
        what << (skipped.size() == 1 ? QStringLiteral("the setting %1 could not be read") : QStringLiteral("the settings %1 could not be read"))
                    .arg(listOfKeys(skipped));
    if (rest)
        what << (values.isEmpty() && skipped.isEmpty() ? QStringLiteral("nothing in it could be read")
                                                       : QStringLiteral("the rest of it could not be read"));
    QString note = QStringLiteral("%1 is damaged: %2").arg(name.isEmpty() ? QStringLiteral("The settings file") : name, what.join(QStringLiteral("; ")));
    note += kept.isEmpty() ? QStringLiteral(".") : QStringLiteral("; it was renamed %1.").arg(QFileInfo(kept).fileName());
    // Bytes that could not be set aside are never replaced by the sound values alone.
    statefile::sayOrHold(path, note, kept, path.isEmpty() ? QString() : unwrittenSettings());
    map = values;
    return true;
}

// Registered as the QSettings write function. Returning false makes QSettings' write fail.
bool writeSettingsFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Never over a file whose damaged bytes are still there.
    if (const auto *file = qobject_cast<const QFileDevice *>(&device); file && statefile::isHeld(file->fileName()))
        return false;
    const QByteArray bytes = UserDefaults::encodeValues(map);
    // Empty bytes mean some value could not be encoded. In that case nothing is written, rather
    // than part of the settings.
    if (bytes.isEmpty())
        return false;
    return device.write(bytes) == bytes.size();
}

QSettings::Format settingsFormat()
{
    // Registered once, on first use, and shared by every CheckedSettings.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("defaults"), readSettingsFile, writeSettingsFile);
    return format;
}

std::shared_ptr<UserDefaults> &standardSlot()
{
    static std::shared_ptr<UserDefaults> slot;
    return slot;
}


// The number at the start of a string, as a real; nothing when there is none.
std::optional<double> leadingNumber(const QString &text)
{
    // Only a sign, digits and dots are taken, so exponents are not. " -3.5kg" gives -3.5, "1e3"
    // gives 1, and "abc", "+" and "1.2.3" give nothing.
    const QString s = text.trimmed();
    qsizetype end = 0;
    if (end < s.size() && (s[end] == QLatin1Char('+') || s[end] == QLatin1Char('-')))
        ++end;
    const qsizetype digitsStart = end;
    while (end < s.size() && (s[end].isDigit() || s[end] == QLatin1Char('.')))
        ++end;
    if (end == digitsStart)
        return std::nullopt;
    bool ok = false;
    const double d = s.left(end).toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

QByteArray UserDefaults::encodeValues(const QVariantMap &values)
{
    QByteArray out = fileMagic;
    out.append(fileVersion);
    // An empty result means some value cannot be stored. Callers treat it as failure.
    if (!encodeMap(out, values, 0))
        return {};
    return out;
}

std::optional<QVariantMap> UserDefaults::decodeValues(const QByteArray &bytes)
{
    // All or nothing: the header must be exact, with 'm' straight after the version byte, and no
    // bytes may follow the map.
    if (!bytes.startsWith(fileMagic) || bytes.size() < fileMagic.size() + 2 || bytes[fileMagic.size()] != fileVersion
        || bytes[fileMagic.size() + 1] != 'm')
        return std::nullopt;
    // Starts past the magic, the version byte and the 'm' tag, so the decoder begins at the entry
    // count.
    const QByteArray body = bytes.mid(fileMagic.size() + 2);
    Decoder decoder(body);
    QVariantMap map;
    if (!decoder.map(&map, 0) || !decoder.atEnd())
        return std::nullopt;
    return map;
}

namespace {

// Every entry that decodes; the keys of those that do not go to skipped, and rest is set
// when the file could not be read to its end (nothing after that point is kept).
QVariantMap decodeSoundValues(const QByteArray &bytes, QStringList *skipped, bool *rest)
{
    QStringList ignored;
    bool lost = false;
    QVariantMap map;
    // A bad header counts as everything lost: nothing is kept and no key is named.
    if (!bytes.startsWith(fileMagic) || bytes.size() < fileMagic.size() + 2 || bytes[fileMagic.size()] != fileVersion
        || bytes[fileMagic.size() + 1] != 'm') {
        lost = true;
    } else {
        const QByteArray body = bytes.mid(fileMagic.size() + 2);
        Decoder decoder(body);
        decoder.soundMap(&map, &ignored, &lost);
    }
    // Either out-parameter may be null.
    if (skipped)
        *skipped = ignored;
    if (rest)
        *rest = lost;
    return map;
}

} // namespace

bool UserDefaults::isStorable(const QVariant &value)
{
    QByteArray scratch;
    // Encodes into a scratch buffer that is then thrown away, using the same rule the file uses.
    return encodeValue(scratch, value, 0);
}

UserDefaults &UserDefaults::standardUserDefaults()
{
    return *standardUserDefaultsPointer();
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaultsPointer()
{
    std::shared_ptr<UserDefaults> &slot = standardSlot();
    // Built lazily at the standard path. After setStandardUserDefaults(nullptr), a new one is
    // built on the next call.
    if (!slot)
        slot.reset(new UserDefaults());
    return slot;
}

std::shared_ptr<UserDefaults> UserDefaults::setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults)
{
    // Moving out leaves the slot null before the new value goes in. The old defaults go back to
    // the caller.
    std::shared_ptr<UserDefaults> previous = std::move(standardSlot());
    standardSlot() = std::move(defaults);
    return previous;
}

namespace {

// QSettings opens and reads its file itself, and would wait for ever on a pipe or read a
// device without end: the file is checked, without blocking, before each of its reads,
// and a file that cannot be set aside is not opened at all.
class CheckedSettings : public QSettings {
public:
    // Made only once checkSettingsFile has allowed the path.
    CheckedSettings(const QString &path, Format format) : QSettings(path, format) {}

    void checkedSync()
    {
        // When the check refuses, nothing is read or written.
        if (checkSettingsFile(fileName()))
            sync();
    }

    // Whether QSettings may open the file: what is no such file is set aside first, and
    // what cannot be set aside is held.
    static bool checkSettingsFile(const QString &path)
    {
        return !statefile::isHeld(path)
               && !statefile::setAsideOrHold(path, statefile::check(path, MaximumSettingsBytes), unwrittenSettings());
    }

protected:
    bool event(QEvent *event) override
    {
        // QSettings runs its deferred sync on an UpdateRequest. Answering true here swallows the
        // event, so QSettings::event does not run.
        if (event->type() == QEvent::UpdateRequest && !checkSettingsFile(fileName()))
            return true; // nothing is read or written
        return QSettings::event(event);
    }
};

QString standardSettingsPath()
{
    // Where QSettings keeps the user's settings of the organisation and application.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName()
           + QStringLiteral(".defaults");
}

} // namespace

UserDefaults::UserDefaults() : UserDefaults(standardSettingsPath())
{
    if (m_settings)
        m_settings->setFallbacksEnabled(false);
}

UserDefaults::UserDefaults(const QString &filePath) : m_filePath(filePath)
{
    // A file that cannot be opened safely is never handed to QSettings: memory only.
    if (CheckedSettings::checkSettingsFile(filePath))
        m_settings = std::make_unique<CheckedSettings>(filePath, settingsFormat());
    // The file may come out held here, for instance when its first read found it damaged and could
    // not set it aside. What was read then moves to memory.
    holdInMemoryIfNeeded();
}

UserDefaults::~UserDefaults()
{
    // The last sync also goes through the check.
    if (m_settings)
        static_cast<CheckedSettings *>(m_settings.get())->checkedSync();
}

void UserDefaults::holdInMemoryIfNeeded()
{
    // Does nothing until the file is held. After that, m_settings is null, and reads and writes go
    // to m_held for the rest of the object's life.
    if (!m_settings || !statefile::isHeld(m_filePath))
        return;
    // Called where QSettings has nothing pending: letting it go writes nothing.
    QVariantMap values;
    for (const QString &key : m_settings->allKeys())
        values.insert(key, m_settings->value(key));
    m_settings.reset();
    m_held = std::move(values);
}

QString UserDefaults::filePath() const
{
    return m_filePath;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    if (!m_settings) {
        const auto it = m_held.constFind(key);
        // The stored value comes first, then the registered one. An absent key answers an invalid
        // QVariant.
        return it != m_held.constEnd() ? *it : m_registered.value(key);
    }
    // An empty key never reaches QSettings and falls through to the registered defaults.
    if (!key.isEmpty() && m_settings->contains(key))
        return m_settings->value(key);
    return m_registered.value(key);
}

bool UserDefaults::hasStoredValueForKey(const QString &key) const
{
    if (!m_settings)
        return m_held.contains(key);
    return !key.isEmpty() && m_settings->contains(key);
}

void UserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    if (key.isEmpty())
        throw Exception(InvalidArgumentException, QStringLiteral("A setting needs a key"));
    // Stored as it will read back from the file, so that reading it now and
    // after a restart gives the same kinds.
    QVariantMap one{{QStringLiteral("v"), value}};
    const QByteArray encoded = encodeValues(one);
    std::optional<QVariantMap> decoded = encoded.isEmpty() ? std::nullopt : decodeValues(encoded);
    if (!decoded)
        throw Exception(InvalidArgumentException,
                        QStringLiteral("The value for the setting \"%1\" is of a kind that settings cannot hold (%2)")
                            .arg(key, QString::fromLatin1(value.typeName())));
    // Runs before the write, so that a file held since the last call gets no write through
    // QSettings.
    holdInMemoryIfNeeded();
    if (m_settings)
        m_settings->setValue(key, decoded->value(QStringLiteral("v")));
    else
        m_held.insert(key, decoded->value(QStringLiteral("v")));
    // Observers are told even when the new value equals the old. DefaultsController filters these
    // out by comparing values.
    changed({key});
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    holdInMemoryIfNeeded();
    // Nothing is stored: no change and no notification. Registered defaults are never removed
    // here.
    if (!hasStoredValueForKey(key))
        return;
    if (m_settings)
        m_settings->remove(key);
    else
        m_held.remove(key);
    changed({key});
}

QString UserDefaults::stringForKey(const QString &key) const
{
    // A bool gives "1" or "0", and a number gives QVariant's text for it. Lists, maps, data and
    // absent keys give an empty string.
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumericValue(value))
        return value.toString();
    return QString();
}

std::optional<QVariantList> UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // A QStringList can come from registered defaults. A stored list reads back as a QVariantList.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArrayForKey(const QString &key) const
{
    std::optional<QVariantList> array = arrayForKey(key);
    if (!array)
        return std::nullopt;
    QStringList strings;
    for (const QVariant &item : *array) {
        // A single item that is not a string fails the whole list.
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        strings << item.toString();
    }
    return strings;
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    return std::nullopt;
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QByteArray)
        return QByteArray();
    // Separates absent data (a null array) from stored empty data (an array that is empty but not
    // null).
    QByteArray data = value.toByteArray();
    if (data.isNull())
        data = QByteArray("", 0); // present but empty: not null
    return data;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isNumericValue(value))
        return value.toDouble();
    // " 2.5 px" gives 2.5, and "px" gives 0.
    if (value.typeId() == QMetaType::QString)
        return leadingNumber(value.toString()).value_or(0.0);
    return 0.0;
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // Out of range and not-a-number read as 0 rather than undefined.
        if (!(d > -9.2e18 && d < 9.2e18))
            return 0;
        return qint64(d);
    }
    if (isNumericValue(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        // Whole numbers are tried first, so "9007199254740993" keeps every digit instead of being
        // rounded through a double. "3.7" fails here and gives 3 below.
        const qint64 whole = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return whole;
        const double d = leadingNumber(value.toString()).value_or(0.0);
        return (d > -9.2e18 && d < 9.2e18) ? qint64(d) : 0;
    }
    return 0;
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumericValue(value))
        return value.toDouble() != 0.0;
    if (value.typeId() == QMetaType::QString) {
        // "yes" and "TRUE" read as true, in any case. Otherwise the leading number decides: "2" is
        // true, while "0.0", "no" and "" are false.
        const QString s = value.toString().trimmed();
        if (s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return leadingNumber(s).value_or(0.0) != 0.0;
    }
    return false;
}

namespace {

// What an archived font or colour may contain; the result is checked for its kind as well.
template <typename T>
std::optional<T> unarchive(const QByteArray &data)
{
    // Empty data gives nothing, without calling the unarchiver. An Exception from the unarchiver
    // also gives nothing.
    if (data.isEmpty())
        return std::nullopt;
    registerTextCodings();
    try {
        const QVariant value = KeyedUnarchiver::unarchivedObjectOfClassesFromData(textArchiveClasses(), data);
        // The kind must match exactly, and a null result is refused as well.
        if (value.metaType() == QMetaType::fromType<T>()) {
            T result = value.value<T>();
            if (!result.isNull())
                return result;
        }
    } catch (const Exception &) {
    }
    return std::nullopt;
}

template <typename T>
QByteArray archive(const T &value)
{
    // A null value archives to empty data.
    if (value.isNull())
        return QByteArray();
    registerTextCodings();
    return KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(value));
}

} // namespace

QByteArray UserDefaults::archivedDataWithFont(const Font &font)
{
    return archive(font);
}

std::optional<Font> UserDefaults::fontWithArchivedData(const QByteArray &data)
{
    return unarchive<Font>(data);
}

QByteArray UserDefaults::archivedDataWithColor(const Color &color)
{
    return archive(color);
}

std::optional<Color> UserDefaults::colorWithArchivedData(const QByteArray &data)
{
    return unarchive<Color>(data);
}

std::optional<Font> UserDefaults::fontForKey(const QString &key) const
{
    const QByteArray data = dataForKey(key);
    std::optional<Font> font = fontWithArchivedData(data);
    // Logged only when the data is there but unreadable. A key without data stays silent.
    if (!font && !data.isEmpty())
        log(QStringLiteral("The setting \"%1\" holds no readable font").arg(key));
    return font;
}

void UserDefaults::setFontForKey(const Font &font, const QString &key)
{
    // A null font removes the key, uncovering any registered default.
    setObjectForKey(font.isNull() ? QVariant() : QVariant(archivedDataWithFont(font)), key);
}

std::optional<Color> UserDefaults::colorForKey(const QString &key) const
{
    const QByteArray data = dataForKey(key);
    std::optional<Color> color = colorWithArchivedData(data);
    if (!color && !data.isEmpty())
        log(QStringLiteral("The setting \"%1\" holds no readable colour").arg(key));
    return color;
}

void UserDefaults::setColorForKey(const Color &color, const QString &key)
{
    // A null colour removes the key, as for fonts.
    setObjectForKey(color.isNull() ? QVariant() : QVariant(archivedDataWithColor(color)), key);
}

void UserDefaults::setBoolForKey(bool value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

void UserDefaults::setIntegerForKey(qint64 value, const QString &key)
{
    // Stored under the 'l' tag and read back as qlonglong.
    setObjectForKey(QVariant(qlonglong(value)), key);
}

void UserDefaults::setDoubleForKey(double value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    // Merged into earlier registrations, with later ones winning for the same key. They are never
    // written to the file.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
    // Each key is announced, even where a stored value hides the new default.
    changed(defaults.keys());
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    // Stored values are laid over registered ones.
    QVariantMap all = m_registered;
    if (!m_settings) {
        all.insert(m_held);
        return all;
    }
    for (const QString &key : m_settings->allKeys())
        all.insert(key, m_settings->value(key));
    return all;
}

QStringList UserDefaults::storedKeys() const
{
    return m_settings ? m_settings->allKeys() : m_held.keys();
}

bool UserDefaults::synchronize()
{
    holdInMemoryIfNeeded();
    if (!m_settings)
        return false; // kept in memory: nothing is written this run
    // A snapshot of the stored values before sync, which may read in what another writer put into
    // the file.
    const QStringList before = m_settings->allKeys();
    QVariantMap old;
    for (const QString &key : before)
        old.insert(key, m_settings->value(key));
    static_cast<CheckedSettings *>(m_settings.get())->checkedSync();
    // A file found damaged now, which could not be set aside, is left as it is from here on.
    holdInMemoryIfNeeded();
    // now also includes registered values. A key that another writer removed still shows as moved,
    // through the before/after loop below.
    const QVariantMap now = dictionaryRepresentation();
    // What another writer changed in the file shows now.
    QStringList moved;
    const QStringList after = storedKeys();
    for (const QString &key : after)
        if (!old.contains(key) || old.value(key) != now.value(key))
            moved << key;
    for (const QString &key : before)
        if (!after.contains(key))
            moved << key;
    if (!moved.isEmpty())
        changed(moved);
    // False when the settings are kept in memory or QSettings reports an error.
    return m_settings && m_settings->status() == QSettings::NoError;
}

UserDefaults::Token UserDefaults::addObserver(Observer observer)
{
    const Token token = m_nextToken++;
    // Observers are called in the order they were added.
    m_observers.emplace_back(token, std::move(observer));
    return token;
}

void UserDefaults::removeObserver(Token token)
{
    // An unknown token is ignored.
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        if (it->first == token) {
            m_observers.erase(it);
            return;
        }
    }
}

void UserDefaults::changed(const QStringList &keys)
{
    // A copy, so observers may add or remove observers while being called. Ones added now are not
    // called in this round.
    const auto observers = m_observers;
    for (const auto &[token, observer] : observers) {
        // Each observer hears every key in turn. Once it is removed, its remaining keys are
        // skipped.
        for (const QString &key : keys) {
            const bool stillThere = std::any_of(m_observers.begin(), m_observers.end(),
                                                [token = token](const auto &e) { return e.first == token; });
            if (!stillThere)
                break;
            observer(key);
        }
    }
}

TemporaryStandardUserDefaults::TemporaryStandardUserDefaults() : m_dir(std::make_unique<QTemporaryDir>())
{
    // The previous standard defaults are kept for the destructor. The new ones live in a file
    // inside the temporary directory.
    m_previous = UserDefaults::setStandardUserDefaults(std::make_shared<UserDefaults>(filePath()));
    // Emptying the slot makes the next shared controller be built over the temporary defaults.
    m_previousController = DefaultsController::setSharedUserDefaultsController(nullptr);
}

TemporaryStandardUserDefaults::~TemporaryStandardUserDefaults()
{
    // Restored in the reverse of the order the constructor replaced them.
    DefaultsController::setSharedUserDefaultsController(std::move(m_previousController));
    UserDefaults::setStandardUserDefaults(std::move(m_previous));
}

QString TemporaryStandardUserDefaults::filePath() const
{
    return QDir(m_dir->path()).filePath(QStringLiteral("settings.defaults"));
}

// Char, SChar and UChar do not count as numbers here, although the encoder stores them as 'l'.
bool isNumericValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

} // namespace platform

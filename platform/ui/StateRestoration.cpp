/*
 * Reads and writes the restorable-state record. encode turns a RestorableRecord into a keyed
 * archive: a dictionary holding an application map and a list of window maps. decode and
 * recordFromRoot turn bytes back into a record and check the type of every value. read fetches the
 * file through statefile and tries a whole decode first; when that fails it falls back to Salvage,
 * which decodes the archive piece by piece, then sets the damaged file aside and reports through
 * say. write creates the folder and writes the encoded bytes atomically.
 */
#include "platform/ui/StateRestoration.h"

#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/archive/BinaryPropertyList.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/core/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

namespace {

// Override of the record's location. Empty means recordPath uses its default, so setRecordPath
// with an empty string goes back to that default.
QString s_recordPath;

const QString ApplicationKey = QStringLiteral("application");
const QString WindowsKey = QStringLiteral("windows");

// True only when all four coordinates are finite, so recordFromRoot can drop a stored frame
// holding NaN or infinity.
bool isFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

using Object = BinaryPlistReader::Object;
using Type = BinaryPlistReader::Type;

// A record that does not decode whole is read again part by part: each dictionary and
// array down to the entries of the record is decoded entry by entry, and what does not
// decode is left out alone. A decoder that failed is made anew (its state is spent);
// each costs a pass over the record, so their number is bounded.
class Salvage {
public:
    // Only a reference to the caller's bytes is kept, so a Salvage must not outlive data. The
    // rebuild budget is 256 MiB divided by the record size, but at least 16. A 1 MiB record allows
    // 256 fresh decoders and a 16 MiB record allows 16, which keeps the total bytes parsed again
    // near 256 MiB.
    explicit Salvage(const QByteArray &data)
        : m_data(data), m_reader(data), m_rebuildsLeft(int(std::max<qint64>(16, (qint64(256) << 20) / std::max<qint64>(1, data.size()))))
    {
        // The archive's top object must be a dictionary holding an array under $objects and a
        // dictionary under $top. Anything else throws through corrupt, and salvage turns that into
        // nothing.
        const Object top = m_reader.object(m_reader.topObject());
        if (top.type != Type::Dict)
            BinaryPlistReader::corrupt(QStringLiteral("no keyed archive"));
        std::optional<Object> topDict;
        for (std::uint64_t i = 0; i < top.count; ++i) {
            const Object key = m_reader.object(m_reader.reference(top, i));
            const Object value = m_reader.object(m_reader.reference(top, top.count + i));
            if (m_reader.stringEquals(key, QLatin1StringView("$objects")) && value.type == Type::Array)
                m_objects = value;
            else if (m_reader.stringEquals(key, QLatin1StringView("$top")) && value.type == Type::Dict)
                topDict = value;
        }
        if (m_objects.type != Type::Array || !topDict)
            BinaryPlistReader::corrupt(QStringLiteral("no keyed archive"));
        // A missing or non-reference root leaves m_root empty, and salvage then gives up on the
        // record.
        m_root = uidOf(*topDict, "root");
    }

    std::optional<std::uint64_t> root() const { return m_root; }
    int skipped() const { return m_skipped; }

    // Nothing when the object itself cannot be read; a container that can is answered with
    // whatever of it decodes.
    std::optional<QVariant> decode(std::uint64_t uid, int depth)
    {
        // A decoder is built lazily, and again after each failure, until the budget runs out. A
        // decoder that cannot even be constructed ends all rebuilding, so every later call goes
        // straight to the part-by-part path.
        if (!m_coder && m_rebuildsLeft > 0) {
            --m_rebuildsLeft;
            try {
                m_coder = std::make_unique<KeyedUnarchiver>(m_data);
                m_coder->setAllowedClasses(KeyedUnarchiver::propertyListClasses());
            } catch (const std::bad_alloc &) {
                // Running out of memory is never swallowed here; it reaches salvage, which answers
                // nothing for the whole record.
                throw;
            } catch (...) {
                m_rebuildsLeft = 0;
            }
        }
        if (m_coder) {
            try {
                // Decodes the whole object under this reference with the real unarchiver, limited
                // to property-list classes. When it throws, the decoder is dropped because its
                // state is spent.
                return m_coder->decodeObjectForReference(uid);
            } catch (const std::bad_alloc &) {
                throw;
            } catch (...) {
                m_coder.reset();
            }
        }
        // Part-by-part decoding stops at depth 8, counting the root as depth 0. Containers nested
        // below that are counted as skipped when the whole decoder fails on them.
        if (depth < MaximumSalvageDepth) {
            try {
                // first holds the value references and second the key references, hence the
                // swapped arguments in the call to map.
                if (const auto parts = containerParts(uid))
                    return parts->second.empty() ? list(parts->first, depth) : map(parts->second, parts->first, depth);
            } catch (const std::bad_alloc &) {
                throw;
            } catch (...) {
            }
        }
        // Each object that neither decodes whole nor splits into parts is counted once here, and
        // its container goes on without it.
        ++m_skipped;
        return std::nullopt;
    }

private:
    static constexpr int MaximumSalvageDepth = 8;

    Object objectFor(std::uint64_t uid) const
    {
        // Every reference is checked against the size of $objects before the reader is asked for
        // it.
        if (uid >= m_objects.count)
            BinaryPlistReader::corrupt(QStringLiteral("a reference out of range"));
        return m_reader.object(m_reader.reference(m_objects, uid));
    }
    // Scans the keys half of a dictionary object. The values half starts at dict.count, so key i
    // pairs with value count + i.
    std::optional<Object> valueOf(const Object &dict, const char *key) const
    {
        for (std::uint64_t i = 0; i < dict.count; ++i)
            if (m_reader.stringEquals(m_reader.object(m_reader.reference(dict, i)), QLatin1StringView(key)))
                return m_reader.object(m_reader.reference(dict, dict.count + i));
        return std::nullopt;
    }
    std::optional<std::uint64_t> uidOf(const Object &dict, const char *key) const
    {
        const auto value = valueOf(dict, key);
        // Only a UID with a non-negative value counts as a reference. Any other value answers
        // nothing rather than throwing.
        if (!value || value->type != Type::Uid || value->intValue < 0)
            return std::nullopt;
        return std::uint64_t(value->intValue);
    }
    std::vector<std::uint64_t> uidsIn(const Object &array) const
    {
        std::vector<std::uint64_t> uids;
        for (std::uint64_t i = 0; i < array.count; ++i) {
            const Object element = m_reader.object(m_reader.reference(array, i));
            // Unlike uidOf, a bad element throws here. One non-reference element makes the whole
            // container unusable for salvage, and decode counts the container as skipped.
            if (element.type != Type::Uid || element.intValue < 0)
                BinaryPlistReader::corrupt(QStringLiteral("an element is no reference"));
            uids.push_back(std::uint64_t(element.intValue));
        }
        return uids;
    }
    // The values (and, for a dictionary, the keys) of an array or dictionary object.
    std::optional<std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>> containerParts(std::uint64_t uid) const
    {
        // Only keyed-archive objects with one of the four array and dictionary class names are
        // split. Any other object answers nothing, including a string or number the whole decoder
        // failed on.
        const Object object = objectFor(uid);
        if (object.type != Type::Dict)
            return std::nullopt;
        const auto classUid = uidOf(object, "$class");
        if (!classUid)
            return std::nullopt;
        const Object classObject = objectFor(*classUid);
        const auto className = classObject.type == Type::Dict ? valueOf(classObject, "$classname") : std::nullopt;
        if (!className || !m_reader.isString(*className))
            return std::nullopt;
        const QString name = m_reader.string(*className);
        const auto objects = valueOf(object, "NS.objects");
        if (!objects || objects->type != Type::Array)
            return std::nullopt;
        if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray"))
            return std::make_pair(uidsIn(*objects), std::vector<std::uint64_t>());
        if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
            const auto keys = valueOf(object, "NS.keys");
            // Keys and values must pair up one to one. A dictionary with no keys is also refused,
            // because decode treats an empty key list as the mark of an array.
            if (!keys || keys->type != Type::Array || keys->count != objects->count || keys->count == 0)
                return std::nullopt;
            return std::make_pair(uidsIn(*objects), uidsIn(*keys));
        }
        return std::nullopt;
    }
    QVariant list(const std::vector<std::uint64_t> &values, int depth)
    {
        QVariantList result;
        for (std::uint64_t uid : values)
            if (std::optional<QVariant> value = decode(uid, depth + 1))
                result << *value;
        return result;
    }
    QVariant map(const std::vector<std::uint64_t> &keys, const std::vector<std::uint64_t> &values, int depth)
    {
        QVariantMap result;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Object key = objectFor(keys[i]);
            // A key that is not a string cannot go into a QVariantMap, so its entry is counted as
            // skipped without decoding its value.
            if (!m_reader.isString(key)) {
                ++m_skipped;
                continue;
            }
            if (std::optional<QVariant> value = decode(values[i], depth + 1))
                result.insert(m_reader.string(key), *value);
        }
        return result;
    }

    // Borrowed, not owned: the constructor's caller must keep the bytes alive.
    const QByteArray &m_data;
    BinaryPlistReader m_reader;
    Object m_objects;
    std::optional<std::uint64_t> m_root;
    std::unique_ptr<KeyedUnarchiver> m_coder;
    int m_rebuildsLeft;
    int m_skipped = 0;
};

// The entries of a damaged record that still decode, and how many did not.
std::optional<QVariant> salvage(const QByteArray &data, int *skipped)
{
    // The skip count is written only when the root was reached. A missing root, a root that is not
    // a dictionary, or any exception (including out of memory) gives nothing and leaves *skipped
    // as it was.
    try {
        Salvage salvage(data);
        if (!salvage.root())
            return std::nullopt;
        const std::optional<QVariant> root = salvage.decode(*salvage.root(), 0);
        *skipped = salvage.skipped();
        if (!root || root->typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        return root;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// Each note goes both to the log and to the launch's notes.
void say(const QString &note)
{
    log(note);
    launchnotes::add(note);
}

} // namespace

QString StateRestoration::recordPath()
{
    if (!s_recordPath.isEmpty())
        return s_recordPath;
    // Without an override, the record is RestorableState.plist in the application's writable data
    // folder.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/RestorableState.plist");
}

void StateRestoration::setRecordPath(const QString &path)
{
    s_recordPath = path;
}

QByteArray StateRestoration::encode(const RestorableRecord &record)
{
    QVariantList windows;
    for (const RestorableWindowState &window : record.windows) {
        // The frame is stored as a string from stringFromRect and read back with rectFromString.
        // These key names must match the ones recordFromRoot looks up.
        windows << QVariantMap{
            {QStringLiteral("identifier"), window.identifier},
            {QStringLiteral("class"), window.restorationClass},
            {QStringLiteral("delegate"), window.delegateState},
            {QStringLiteral("frame"), stringFromRect(window.normalFrame)},
            {QStringLiteral("maximized"), window.maximized},
            {QStringLiteral("minimized"), window.minimized},
            {QStringLiteral("fullScreen"), window.fullScreen},
            {QStringLiteral("key"), window.key},
        };
    }
    return KeyedArchiver::archivedDataWithRootObject(
        QVariantMap{{ApplicationKey, record.application}, {WindowsKey, windows}});
}

std::optional<RestorableRecord> StateRestoration::decode(const QByteArray &data, QString *why)
{
    auto fail = [why](const QString &reason) -> std::optional<RestorableRecord> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // The size cap is checked before any parsing, so an oversized record is never decoded.
    if (data.size() > MaximumRecordBytes)
        return fail(QStringLiteral("the record is larger than %1 bytes").arg(MaximumRecordBytes));
    QVariant root;
    try {
        // Only property-list classes are allowed. When the exception carries text, that text goes
        // into the reason.
        root = KeyedUnarchiver::unarchivedObjectOfClassesFromData(KeyedUnarchiver::propertyListClasses(), data);
    } catch (const std::bad_alloc &) {
        return fail(QStringLiteral("there is not enough memory to read the record"));
    } catch (const std::exception &e) {
        return fail(QStringLiteral("the record is damaged (%1)").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        return fail(QStringLiteral("the record is damaged"));
    }
    return recordFromRoot(root, why);
}

std::optional<RestorableRecord> StateRestoration::recordFromRoot(const QVariant &root, QString *why, int *skippedWindows)
{
    auto fail = [why](const QString &reason) -> std::optional<RestorableRecord> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (root.typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("the record holds no dictionary"));
    const QVariantMap map = root.toMap();
    RestorableRecord record;
    const QVariant application = map.value(ApplicationKey);
    // An application value of any other type is dropped and leaves the map empty; the record still
    // succeeds.
    if (application.typeId() == QMetaType::QVariantMap)
        record.application = application.toMap();
    const QVariant windows = map.value(WindowsKey);
    // No window list means a record without windows. In that case *skippedWindows is left
    // untouched, which is why read sets its counter to zero first.
    if (windows.typeId() != QMetaType::QVariantList)
        return record;
    int skipped = 0;
    for (const QVariant &entry : windows.toList()) {
        // After 1000 windows, every further entry is counted as skipped, as is any entry that is
        // not a dictionary.
        if (record.windows.size() >= MaximumWindows || entry.typeId() != QMetaType::QVariantMap) {
            ++skipped;
            continue;
        }
        const QVariantMap w = entry.toMap();
        RestorableWindowState state;
        // A value of the wrong type reads as an empty string. For the flags only a real boolean
        // true counts, so an integer 1 reads as false.
        auto text = [&](const char *key) {
            const QVariant v = w.value(QString::fromLatin1(key));
            return v.typeId() == QMetaType::QString ? v.toString() : QString();
        };
        auto flag = [&](const char *key) {
            const QVariant v = w.value(QString::fromLatin1(key));
            return v.typeId() == QMetaType::Bool && v.toBool();
        };
        state.identifier = text("identifier");
        state.restorationClass = text("class");
        const QVariant delegate = w.value(QStringLiteral("delegate"));
        if (delegate.typeId() == QMetaType::QVariantMap)
            state.delegateState = delegate.toMap();
        // A frame that is not finite or has no area leaves normalFrame at its default null
        // rectangle.
        const QRectF frame = rectFromString(text("frame"));
        if (isFinite(frame) && !frame.isEmpty())
            state.normalFrame = frame;
        state.maximized = flag("maximized");
        state.minimized = flag("minimized");
        state.fullScreen = flag("fullScreen");
        state.key = flag("key");
        record.windows << state;
    }
    if (skippedWindows)
        *skippedWindows = skipped;
    return record;
}

bool StateRestoration::write(const RestorableRecord &record, Error *error)
{
    const QString path = recordPath();
    // Any failure to create the folder is reported as EACCES for the record's path, whatever the
    // cause.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = fileWriteError(EACCES, path);
        return false;
    }
    // The encoded bytes replace the old record only as a whole, through writeFileAtomically.
    return writeFileAtomically(path, encode(record), error);
}

std::optional<RestorableRecord> StateRestoration::read(QString *why)
{
    const QString path = recordPath();
    const QString name = QFileInfo(path).fileName();
    // Reading is capped at MaximumRecordBytes. A missing file leaves why untouched and answers
    // nothing.
    const statefile::Read file = statefile::readOrSetAside(path, MaximumRecordBytes);
    if (file.outcome == statefile::Read::Missing)
        return std::nullopt;
    // Any other refusal answers nothing, with why naming the path and the problem statefile
    // reported.
    if (file.outcome != statefile::Read::Ok) {
        if (why)
            *why = QStringLiteral("%1 %2").arg(path, file.problem);
        return std::nullopt;
    }
    // When decode fails it has already filled why. That reason remains only if salvage also finds
    // nothing.
    std::optional<RestorableRecord> record = decode(file.data, why);
    if (record)
        return record;
    // Damaged bytes: every entry that still decodes is kept.
    int skipped = 0;
    // A salvaged root that is not a dictionary leaves record empty. Otherwise the salvage skips
    // and the window-shape skips are added together for the note.
    const std::optional<QVariant> root = salvage(file.data, &skipped);
    int skippedWindows = 0;
    if (root)
        record = recordFromRoot(*root, nullptr, &skippedWindows);
    // The damaged file is set aside whether or not anything was salvaged. When setAside answers an
    // empty name, the note simply ends with a period.
    const QString kept = statefile::setAside(path);
    const QString keptText = kept.isEmpty() ? QStringLiteral(".") : QStringLiteral("; it was renamed %1.").arg(QFileInfo(kept).fileName());
    if (!record) {
        say(QStringLiteral("%1 is damaged: nothing in it could be read, so nothing was reopened%2").arg(name, keptText));
        return std::nullopt;
    }
    skipped += skippedWindows;
    // The whole record failed to decode, so the note reports at least one entry even when nothing
    // was counted. With 3 skips it reads "3 entries could not be read and were left out"; with 1
    // it reads "1 entry could not be read and was left out".
    say(QStringLiteral("%1 is damaged: %2 %3 could not be read and %4 left out%5")
            .arg(name)
            .arg(std::max(skipped, 1))
            .arg(skipped > 1 ? QStringLiteral("entries") : QStringLiteral("entry"))
            .arg(skipped > 1 ? QStringLiteral("were") : QStringLiteral("was"))
            .arg(keptText));
    // A salvaged record counts as a success, so why is cleared of decode's reason.
    if (why)
        why->clear();
    return record;
}

} // namespace platform::ui

#include "platform/ui/StateRestoration.h"

#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace platform::ui {

namespace {

QString s_recordPath;

const QString ApplicationKey = QStringLiteral("application");
const QString WindowsKey = QStringLiteral("windows");

bool isFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

QString StateRestoration::recordPath()
{
    if (!s_recordPath.isEmpty())
        return s_recordPath;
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
    if (data.size() > MaximumRecordBytes)
        return fail(QStringLiteral("the record is larger than %1 bytes").arg(MaximumRecordBytes));
    QVariant root;
    try {
        root = KeyedUnarchiver::unarchivedObjectOfClassesFromData(KeyedUnarchiver::propertyListClasses(), data);
    } catch (const std::bad_alloc &) {
        return fail(QStringLiteral("there is not enough memory to read the record"));
    } catch (const std::exception &e) {
        return fail(QStringLiteral("the record is damaged (%1)").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        return fail(QStringLiteral("the record is damaged"));
    }
    if (root.typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("the record holds no dictionary"));
    const QVariantMap map = root.toMap();
    RestorableRecord record;
    const QVariant application = map.value(ApplicationKey);
    if (application.typeId() == QMetaType::QVariantMap)
        record.application = application.toMap();
    const QVariant windows = map.value(WindowsKey);
    if (windows.typeId() != QMetaType::QVariantList)
        return record;
    int skipped = 0;
    for (const QVariant &entry : windows.toList()) {
        if (record.windows.size() >= MaximumWindows || entry.typeId() != QMetaType::QVariantMap) {
            ++skipped;
            continue;
        }
        const QVariantMap w = entry.toMap();
        RestorableWindowState state;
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
        const QRectF frame = rectFromString(text("frame"));
        if (isFinite(frame) && !frame.isEmpty())
            state.normalFrame = frame;
        state.maximized = flag("maximized");
        state.minimized = flag("minimized");
        state.fullScreen = flag("fullScreen");
        state.key = flag("key");
        record.windows << state;
    }
    Q_UNUSED(skipped);
    return record;
}

bool StateRestoration::write(const RestorableRecord &record, Error *error)
{
    const QString path = recordPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = fileWriteError(EACCES, path);
        return false;
    }
    return writeFileAtomically(path, encode(record), error);
}

std::optional<RestorableRecord> StateRestoration::read(QString *why)
{
    const QString path = recordPath();
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile()) {
        if (why)
            *why = QStringLiteral("%1 is no regular file").arg(path);
        return std::nullopt;
    }
    if (info.size() > MaximumRecordBytes) {
        if (why)
            *why = QStringLiteral("the record is larger than %1 bytes").arg(MaximumRecordBytes);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("%1 cannot be read (%2)").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray data = file.read(MaximumRecordBytes + 1);
    return decode(data, why);
}

} // namespace platform::ui

// The reopening marks: the documents this run is reopening, one path a line in a file written
// through to the disk, each until its window has first painted. A launch after a crash reads
// them and leaves those documents closed.

#include "app/WLDocumentController.h"
#include "app/WLDocumentControllerRestorationParts.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/core/StateFile.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <optional>

using namespace wlrestoration;

namespace {

QString s_reopeningMarkPath;

// The documents marked as being reopened by this run, in the order they were marked.
struct ReopeningMark {
    QString path;
    std::weak_ptr<platform::Document> document;
};
QList<ReopeningMark> &reopeningMarks()
{
    static QList<ReopeningMark> marks;
    return marks;
}

void writeReopeningMarks()
{
    const QString path = WLDocumentController::reopeningMarkPath();
    if (reopeningMarks().isEmpty()) {
        QFile::remove(path);
        return;
    }
    QStringList lines;
    for (const ReopeningMark &mark : std::as_const(reopeningMarks()))
        lines << mark.path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written through to the disk: it has to outlive a crash that follows at once.
    platform::writeFileAtomically(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), nullptr);
}

} // namespace

namespace wlrestoration {

void markReopening(const QString &path)
{
    reopeningMarks().append({path, {}});
    writeReopeningMarks();
}

void unmarkReopening(const QString &path)
{
    const qsizetype before = reopeningMarks().size();
    reopeningMarks().removeIf([&](const ReopeningMark &mark) { return mark.path == path; });
    if (reopeningMarks().size() != before)
        writeReopeningMarks();
}

// Ties the mark of the path to the document reopened from it.
void noteReopened(const QString &path, const std::shared_ptr<platform::Document> &document)
{
    for (ReopeningMark &mark : reopeningMarks())
        if (mark.path == path)
            mark.document = document;
}

void unmarkReopeningOf(const platform::Document *document)
{
    QStringList done;
    for (const ReopeningMark &mark : std::as_const(reopeningMarks()))
        if (document && mark.document.lock().get() == document)
            done << mark.path;
    for (const QString &path : std::as_const(done))
        unmarkReopening(path);
}

} // namespace wlrestoration

namespace {

// Watches a window until it has painted for the first time, then runs done at the next
// turn (the paint runs while the expose event is handled).
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWindow *window, std::function<void()> done) : QObject(window), m_done(std::move(done))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (!m_fired && event->type() == QEvent::Expose && window && window->isExposed()) {
            m_fired = true;
            QTimer::singleShot(0, this, [this] {
                m_done();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_done;
    bool m_fired = false;
};

// One path of a mark's line: valid UTF-8, absolute, no control characters.
std::optional<QString> decodedMarkLine(const QByteArray &line)
{
    if (line.isEmpty() || line.size() > 4096)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    if (decoder.hasError() || !text.startsWith(QLatin1Char('/')))
        return std::nullopt;
    for (const QChar ch : text)
        if (!ch.isPrint() || ch == QChar::ReplacementCharacter)
            return std::nullopt;
    return text;
}

} // namespace

QString WLDocumentController::reopeningMarkPath()
{
    if (!s_reopeningMarkPath.isEmpty())
        return s_reopeningMarkPath;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Reopening");
}

void WLDocumentController::setReopeningMarkPath(const QString &path)
{
    s_reopeningMarkPath = path;
}

void WLDocumentController::clearReopeningMark()
{
    reopeningMarks().clear();
    QFile::remove(reopeningMarkPath());
}

QStringList WLDocumentController::readReopeningMark()
{
    // Lovo's own file, read as any outside file is: never blocking, a regular file, bounded.
    constexpr qint64 MaximumMarkBytes = qint64(1) << 20;
    // What is no such file (a pipe, a device, a folder, a huge file) is set aside and named.
    const platform::statefile::Read mark = platform::statefile::readOrSetAside(reopeningMarkPath(), MaximumMarkBytes);
    if (mark.outcome != platform::statefile::Read::Ok)
        return {};
    const QByteArray &data = mark.data;
    QStringList paths;
    int skipped = 0;
    for (const QByteArray &line : data.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const std::optional<QString> path = decodedMarkLine(line);
        if (!path) {
            ++skipped;
            continue;
        }
        if (!paths.contains(*path) && paths.size() < MaximumRestoredDocuments)
            paths << *path;
    }
    if (skipped)
        platform::log(QStringLiteral("%1 line(s) of the list of documents being reopened named no document.").arg(skipped));
    return paths;
}

void WLDocumentController::finishReopening()
{
    if (const qsizetype waiting = m_documentsInfoWaiting.size() + m_autosavesWaiting; waiting > 0) {
        const QString note =
            (waiting == 1 ? QStringLiteral("1 more document of the last session waits to be reopened")
                          : QStringLiteral("%1 more documents of the last session wait to be reopened").arg(waiting))
            + QStringLiteral(": a launch reopens at most %1, those open at the last quit first. Quit with fewer "
                             "documents open, and the next launch reopens those waiting.")
                  .arg(MaximumReopenedAtLaunch);
        platform::log(note);
        platform::launchnotes::add(note);
    }
    // Nothing reopened: the mark an earlier run left has been read, and goes.
    if (reopeningMarks().isEmpty())
        QFile::remove(reopeningMarkPath());
    const QList<ReopeningMark> marks = reopeningMarks();
    for (const ReopeningMark &mark : marks) {
        const std::shared_ptr<platform::Document> document = mark.document.lock();
        QWindow *shown = nullptr;
        if (document) {
            for (platform::DocumentWindowController *window : document->windowControllers()) {
                auto *controller = dynamic_cast<WLWindowController *>(window);
                if (controller && controller->isWindowLoaded() && controller->window()->isVisible()
                    && !controller->window()->isMinimized() && controller->window()->windowHandle()) {
                    shown = controller->window()->windowHandle();
                    break;
                }
            }
        }
        // Not reopened, or a window that will not paint until the user shows it: done now.
        if (!shown) {
            unmarkReopening(mark.path);
            continue;
        }
        const QString path = mark.path;
        if (shown->isExposed())
            QTimer::singleShot(0, shown, [path] { unmarkReopening(path); }); // painted already
        else
            new FirstPaintWatch(shown, [path] { unmarkReopening(path); });
    }
}

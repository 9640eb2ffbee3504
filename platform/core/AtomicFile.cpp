#include "platform/core/AtomicFile.h"

#include "platform/core/HexName.h"
#include "platform/core/Instance.h"
#include "platform/core/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {
thread_local const AttributesOfWrite *t_attributesOfWrite = nullptr;
thread_local const WrittenFileOfWrite *t_writtenFileOfWrite = nullptr;
} // namespace

AttributesOfWrite::AttributesOfWrite(const QString &path, QList<QPair<QByteArray, QByteArray>> attributes)
    : m_outer(t_attributesOfWrite), m_path(QFileInfo(path).absoluteFilePath()), m_attributes(std::move(attributes))
{
    t_attributesOfWrite = this;
}

AttributesOfWrite::~AttributesOfWrite()
{
    t_attributesOfWrite = m_outer;
}

void setAttributesOfWrite(const QString &path, int fd)
{
    // Most writes are given none: their path is not even made absolute.
    if (!t_attributesOfWrite)
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const AttributesOfWrite *scope = t_attributesOfWrite; scope; scope = scope->m_outer) {
        if (scope->m_path != absolute)
            continue;
        for (const auto &[name, value] : scope->m_attributes)
            ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0);
    }
}

WrittenFileOfWrite::WrittenFileOfWrite(const QString &path)
    : m_outer(t_writtenFileOfWrite), m_path(QFileInfo(path).absoluteFilePath())
{
    t_writtenFileOfWrite = this;
}

WrittenFileOfWrite::~WrittenFileOfWrite()
{
    t_writtenFileOfWrite = m_outer;
    if (m_fd >= 0)
        ::close(m_fd);
}

int WrittenFileOfWrite::take()
{
    return std::exchange(m_fd, -1);
}

// Whether a scope waits for the file written at path.
bool isWrittenFileAsked(const QString &path)
{
    if (!t_writtenFileOfWrite)
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const WrittenFileOfWrite *scope = t_writtenFileOfWrite; scope; scope = scope->m_outer)
        if (scope->m_path == absolute)
            return true;
    return false;
}

// Gives the innermost scope of path the descriptor of the file now written there (or closes it).
void noteWrittenFile(const QString &path, int fd)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const WrittenFileOfWrite *scope = t_writtenFileOfWrite; scope; scope = scope->m_outer) {
        if (scope->m_path != absolute)
            continue;
        if (scope->m_fd >= 0)
            ::close(scope->m_fd);
        scope->m_fd = fd;
        return;
    }
    ::close(fd);
}

Error fileWriteError(int errnum, const QString &path)
{
    qint64 code = FileWriteUnknownError;
    switch (errnum) {
    case EACCES:
    case EPERM:
    case EROFS:
        code = FileWriteNoPermissionError;
        break;
    case ENOSPC:
    case EDQUOT:
        code = FileWriteOutOfSpaceError;
        break;
    case ENOENT:
    case ENOTDIR:
        code = FileNoSuchFileError;
        break;
    default:
        break;
    }
    Error error{CocoaErrorDomain, code, {}};
    error.userInfo.insert(FilePathErrorKey, path);
    error.userInfo.insert(LocalizedFailureReasonErrorKey, QString::fromLocal8Bit(std::strerror(errnum)));
    return error;
}

namespace {

// The file a write replaces: a link's final target, so the link survives.
QString resolvedTarget(const QString &path)
{
    QFileInfo info(path);
    int hops = 0;
    QString current = info.absoluteFilePath();
    while (QFileInfo(current).isSymLink() && hops++ < 40) {
        const QString target = QFileInfo(current).symLinkTarget();
        if (target.isEmpty())
            break;
        current = target;
    }
    return current;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

const QByteArray TemporaryMark = ".lovo-";
constexpr qsizetype IdLength = instance::IdDigits;
constexpr int SuffixLength = 6;

// ".<name>.lovo-<instance>-" before the random suffix; a long name is shortened so
// that the whole stays within the file system's limit.
QByteArray temporaryPrefix(const QString &folder, const QString &fileName)
{
    QByteArray name = QFile::encodeName(fileName.left(100));
    return QFile::encodeName(folder) + "/." + name + TemporaryMark + instance::currentId().toLatin1() + '-';
}

// The owner's id when name is a temporary of ours, else empty.
QByteArray ownerOfTemporary(const char *name)
{
    const qsizetype length = qsizetype(std::strlen(name));
    const qsizetype tail = TemporaryMark.size() + IdLength + 1 + SuffixLength;
    if (name[0] != '.' || length < tail + 1)
        return {};
    const char *mark = name + length - tail;
    if (std::memcmp(mark, TemporaryMark.constData(), size_t(TemporaryMark.size())) != 0 ||
        mark[TemporaryMark.size() + IdLength] != '-')
        return {};
    const QByteArray id(mark + TemporaryMark.size(), IdLength);
    return isHexName(QString::fromLatin1(id), IdLength) ? id : QByteArray();
}

QByteArray randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(SuffixLength, Qt::Uninitialized);
    for (char &c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

// The file the new contents go to. Unnamed (O_TMPFILE) where the file system has it,
// so a killed write leaves nothing; named after this instance otherwise.
// Closed and removed however the write ends, a producer's exception included, unless kept.
struct Temporary {
    int fd = -1;
    bool unnamed = false;
    bool kept = false;
    QByteArray name; // the name it has (a named one) or gets just before the rename

    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary()
    {
        if (fd >= 0)
            ::close(fd);
        if (!kept)
            discard();
    }

    // Answers 0 or the errno of the failure.
    int create(const QString &folder, const QString &fileName, bool allowUnnamed)
    {
        const QByteArray prefix = temporaryPrefix(folder, fileName);
        if (allowUnnamed && ::access("/proc/self/fd", X_OK) == 0) {
            fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                unnamed = true;
                name = prefix;
                return 0;
            }
        }
        name = prefix + "XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        return fd < 0 ? errno : 0;
    }

    // Gives an unnamed temporary its name, once its contents are complete.
    int link()
    {
        if (!unnamed)
            return 0;
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
        const QByteArray prefix = name;
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = prefix + randomSuffix();
            if (::linkat(AT_FDCWD, procPath, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                unnamed = false;
                return 0;
            }
            if (errno != EEXIST)
                break;
        }
        const int failure = errno;
        name.clear();
        return failure;
    }

    void discard()
    {
        if (!unnamed && !name.isEmpty())
            ::unlink(name.constData());
        name.clear();
    }
};

// Takes the bytes of a streamed write and puts them into the file on a thread of its own
// once they add up to more than a piece, so that making the rest goes on meanwhile. The
// pieces go through a few buffers that are used again, and the maker waits when all of
// them are full. A failed write is reported by the next put, so the maker can stop.
class BackgroundWriter {
public:
    BackgroundWriter(int fd, const AtomicWriteFaults *faults) : m_fd(fd), m_faults(faults) {}
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;
    ~BackgroundWriter() { abandon(); }

    bool put(const char *bytes, qint64 length)
    {
        if (!m_thread.joinable() && m_filling.empty() && length >= qint64(PieceBytes)) {
            // Bytes made beforehand, all at once: nothing to overlap with.
            if (!m_failure)
                writeOut(bytes, length);
            return !m_failure;
        }
        while (length > 0) {
            if (m_failure.load(std::memory_order_relaxed))
                return false;
            if (m_filling.capacity() == 0)
                m_filling = takeBuffer();
            const qint64 room = qint64(PieceBytes) - qint64(m_filling.size());
            const qint64 n = std::min(room, length);
            m_filling.insert(m_filling.end(), bytes, bytes + n);
            bytes += n;
            length -= n;
            if (m_filling.size() >= PieceBytes)
                hand(std::move(m_filling));
        }
        return !m_failure.load(std::memory_order_relaxed);
    }

    // Puts out what is left and waits for it; answers 0 or the errno of the failure.
    int finish()
    {
        if (!m_thread.joinable()) {
            // A small file: written here, no thread needed (or none to be had).
            if (!m_failure && !m_filling.empty())
                writeOut(m_filling.data(), qint64(m_filling.size()));
            m_filling.clear();
            return m_failure;
        }
        if (!m_filling.empty())
            hand(std::move(m_filling));
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_thread.join();
        return m_failure;
    }

    // Stops writing (the file is discarded); waits for the thread.
    void abandon()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
            m_queue.clear();
        }
        m_wake.notify_all();
        m_thread.join();
    }

    int failure() const { return m_failure; }

private:
    static constexpr std::size_t PieceBytes = 4 << 20;
    static constexpr std::size_t Buffers = 6;

    std::vector<char> takeBuffer()
    {
        std::vector<char> buffer;
        if (!m_thread.joinable()) {
            // The first: a small file grows it only as far as it needs.
            buffer.reserve(64 * 1024);
            return buffer;
        }
        std::unique_lock lock(m_mutex);
        if (m_made < Buffers) {
            ++m_made;
        } else {
            m_wake.wait(lock, [&] { return !m_free.empty() || m_failure.load(); });
            if (!m_free.empty()) {
                buffer = std::move(m_free.back());
                m_free.pop_back();
                return buffer;
            }
        }
        lock.unlock();
        buffer.reserve(PieceBytes);
        return buffer;
    }

    void hand(std::vector<char> &&buffer)
    {
        if (!m_thread.joinable() && !m_alone) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                m_alone = true; // no thread to be had: the bytes go out here
            }
        }
        if (m_alone) {
            if (!m_failure)
                writeOut(buffer.data(), qint64(buffer.size()));
            buffer.clear(); // filled again
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(buffer));
        }
        m_wake.notify_all();
        buffer = std::vector<char>();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty() || m_closing; });
            if (m_queue.empty())
                return;
            std::vector<char> buffer = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            if (!m_failure.load())
                writeOut(buffer.data(), qint64(buffer.size()));
            buffer.clear();
            lock.lock();
            m_free.push_back(std::move(buffer));
            m_wake.notify_all();
        }
    }

    void writeOut(const char *bytes, qint64 length)
    {
        int failure = 0;
        while (length > 0 && !failure) {
            qint64 chunk = length;
            if (m_faults && m_faults->failAfterBytes >= 0) {
                if (m_written >= m_faults->failAfterBytes) {
                    failure = m_faults->writeErrno;
                    break;
                }
                chunk = std::min(chunk, m_faults->failAfterBytes - m_written);
            }
            const ssize_t n = ::write(m_fd, bytes, size_t(chunk));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                failure = errno;
                break;
            }
            bytes += n;
            length -= n;
            m_written += n;
        }
        if (failure) {
            m_failure = failure;
            m_wake.notify_all(); // a maker waiting for a buffer gives up
            return;
        }
        // The disk starts on a large file while the rest is still being made, so that the
        // sync at the end has little left to wait for. Only a start: the sync decides.
        constexpr qint64 Batch = 8 << 20;
        if (m_written - m_handedToDisk >= Batch) {
            ::sync_file_range(m_fd, m_handedToDisk, m_written - m_handedToDisk, SYNC_FILE_RANGE_WRITE);
            m_handedToDisk = m_written;
        }
    }

    const int m_fd;
    const AtomicWriteFaults *const m_faults;
    std::vector<char> m_filling; // the maker's buffer
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::vector<char>> m_queue; // full buffers to write, in order
    std::vector<std::vector<char>> m_free; // written buffers to fill again
    std::size_t m_made = 0;
    bool m_closing = false;
    bool m_alone = false; // writing on the maker's thread
    std::atomic<int> m_failure{0};
    qint64 m_written = 0;      // by the thread that writes
    qint64 m_handedToDisk = 0; // bytes whose writing back was started
};

} // namespace

void removeAbandonedTemporaries(const QString &folder)
{
    const QByteArray folderPath = QFile::encodeName(folder);
    const int dirFd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    const QByteArray self = instance::currentId().toLatin1();
    const time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
    QHash<QByteArray, instance::State> states;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray owner = ownerOfTemporary(entry->d_name);
        if (owner.isEmpty() || owner == self)
            continue;
        struct stat st {};
        if (entryTypeAt(dirFd, entry->d_name, &st) != EntryType::Regular || st.st_uid != ::geteuid())
            continue;
        auto state = states.find(owner);
        if (state == states.end())
            state = states.insert(owner, instance::stateOf(QString::fromLatin1(owner)));
        const bool abandoned =
            *state == instance::State::Gone || (*state == instance::State::Unknown && st.st_mtime < dayAgo);
        if (abandoned)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

namespace {

using Producer = std::function<bool(const std::function<bool(const char *, qint64)> &sink, Error *error)>;

bool writeAtomically(const QString &path, const Producer &produce, Error *error, const AtomicWriteFaults *faults,
                     bool followLinks)
{
    const QString target = followLinks ? resolvedTarget(path) : QFileInfo(path).absoluteFilePath();
    const QFileInfo targetInfo(target);
    const QByteArray targetPath = QFile::encodeName(target);

    struct stat old {};
    bool existed = false;
    if (followLinks) {
        existed = ::stat(targetPath.constData(), &old) == 0;
    } else {
        // Written by name: the rename replaces a link itself, which leaves its target alone.
        const EntryType type = entryType(target, &old);
        existed = type != EntryType::Absent && type != EntryType::Unseen && type != EntryType::Link;
    }
    if (existed && !S_ISREG(old.st_mode)) {
        if (error)
            *error = fileWriteError(S_ISDIR(old.st_mode) ? EISDIR : EINVAL, path);
        return false;
    }

    Temporary temp;
    if (const int failure = temp.create(targetInfo.absolutePath(), targetInfo.fileName(),
                                        !(faults && faults->namedTemporary))) {
        if (error)
            *error = fileWriteError(failure, path);
        return false;
    }
    const int fd = temp.fd;

    int failure = 0;
    Error producerError;
    bool producerFailed = false;
    {
        // Joined before temp closes the file, however produce ends (a throw
        // abandons it in its destructor).
        BackgroundWriter writer(fd, faults);
        auto sink = [&](const char *bytes, qint64 length) { return writer.put(bytes, length); };
        if (produce(sink, &producerError)) {
            failure = writer.finish();
        } else {
            // Nothing more goes to a file that is discarded; a failed write is the cause.
            writer.abandon();
            failure = writer.failure();
            producerFailed = failure == 0;
        }
    }
    if (!failure && !producerFailed) {
        setAttributesOfWrite(path, fd);
        const mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~currentUmask());
        if (::fchmod(fd, mode) != 0)
            failure = errno;
    }
    if (!failure && !producerFailed) {
        if (faults && faults->failSync)
            failure = EIO;
        else if (::fsync(fd) != 0)
            failure = errno;
    }
    if (!failure && !producerFailed)
        failure = temp.link();
    // The very file written, for a scope that asks for it once it is in place: opened by the
    // name it has now, which the rename moves, so that the descriptor goes on naming it.
    int written = -1;
    if (!failure && !producerFailed && isWrittenFileAsked(path)) {
        written = ::open(temp.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat ours {}, named {};
        if (written >= 0
            && (::fstat(fd, &ours) != 0 || ::fstat(written, &named) != 0 || ours.st_dev != named.st_dev
                || ours.st_ino != named.st_ino)) {
            ::close(written);
            written = -1;
        }
        if (written < 0)
            written = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    temp.fd = -1;
    if (::close(fd) != 0 && !failure && !producerFailed)
        failure = errno;
    if (!failure && !producerFailed && faults && faults->beforeRename)
        faults->beforeRename();
    if (!failure && !producerFailed) {
        if (faults && faults->renameErrno)
            failure = faults->renameErrno;
        else if (::rename(temp.name.constData(), targetPath.constData()) != 0)
            failure = errno;
    }
    if (failure || producerFailed) {
        if (written >= 0)
            ::close(written);
        temp.discard();
        if (error) {
            if (producerFailed)
                *error = producerError.code ? producerError : Error{CocoaErrorDomain, FileWriteUnknownError, {}};
            else
                *error = fileWriteError(failure, path);
        }
        return false;
    }
    temp.kept = true;
    if (written >= 0)
        noteWrittenFile(path, written);
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(targetInfo.absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    removeAbandonedTemporaries(targetInfo.absolutePath());
    return true;
}

Producer producerOf(const QByteArray &data)
{
    return [&data](const std::function<bool(const char *, qint64)> &sink, Error *) {
        return sink(data.constData(), data.size());
    };
}

} // namespace

bool writeFileAtomically(const QString &path, const Producer &produce, Error *error, const AtomicWriteFaults *faults)
{
    return writeAtomically(path, produce, error, faults, true);
}

bool writeFileAtomically(const QString &path, const QByteArray &data, Error *error, const AtomicWriteFaults *faults)
{
    return writeAtomically(path, producerOf(data), error, faults, true);
}

bool writeOwnFileAtomically(const QString &path, const QByteArray &data, Error *error, const AtomicWriteFaults *faults)
{
    return writeAtomically(path, producerOf(data), error, faults, false);
}

} // namespace platform

#include "platform/core/RegularFile.h"

#include "platform/core/PodVector.h"
#include "platform/core/WorkProgress.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const FileReadSeam *s_readSeam = nullptr;

// Steps of a read: large enough that the calls cost nothing, small enough to stop early.
constexpr qint64 DefaultReadStep = qint64(8) << 20;
// The most a reader may look at before the rest is read.
constexpr qint64 MaxOpening = qint64(64) << 10;

// Memory the system can give without swapping or killing, in bytes.
qint64 freeMemory()
{
    if (s_readSeam && s_readSeam->freeMemory >= 0)
        return s_readSeam->freeMemory;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:"))
                return line.mid(13).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : std::numeric_limits<qint64>::max();
}

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

Error readError(qint64 code, const QString &path, const QString &reason = {})
{
    Error error = cocoaError(code, path);
    if (!reason.isEmpty())
        error.userInfo.insert(LocalizedFailureReasonErrorKey, reason);
    return error;
}

// Reads up to `bytes` into `into`; answers what was read (short only at the end of the
// file), or -1 on an error.
qint64 readFully(int fd, char *into, qint64 bytes)
{
    qint64 done = 0;
    while (done < bytes) {
        const ssize_t n = ::read(fd, into + done, std::size_t(bytes - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Makes the buffer of a large file ready in one call, in huge pages where the system has
// them. Each fresh page otherwise costs a fault when the read first writes it, and on a
// virtual machine a fault costs more than copying the page: a file of a few hundred
// megabytes takes tens of thousands of them. Only advice: refused, nothing changes.
void prepareBuffer(char *buffer, qint64 size)
{
    if (size < (qint64(1) << 20))
        return;
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t from = (start + Huge - 1) & ~(Huge - 1), to = (start + std::uintptr_t(size)) & ~(Huge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#endif
    preparePagesForWriting(buffer, std::size_t(size));
}

} // namespace

void setFileReadSeam(const FileReadSeam *seam)
{
    s_readSeam = seam;
}

bool fitsInFreeMemory(const QString &path, qint64 size, double need, Error *error)
{
    const qint64 available = freeMemory();
    if (need <= double(available))
        return true;
    if (error)
        *error = readError(FileReadTooLargeError, path,
                           QStringLiteral("The file is %1; opening it needs more memory than is free (%2).")
                               .arg(sizeText(size), sizeText(available)));
    return false;
}

namespace {

// A file opened for reading whole, its opening bytes checked and its size known to fit.
struct OpenedFile {
    int fd = -1;
    struct stat st {};
    qint64 size = 0;
    QByteArray opening; // the bytes read to check it, the first of the file
    ~OpenedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString changedReason()
{
    return QStringLiteral("The file changed while it was read.");
}

bool openForReading(const QString &path, const FileReadLimits &limits, OpenedFile *file, Error *error)
{
    auto fail = [&](Error e) {
        if (error)
            *error = std::move(e);
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    file->fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file->fd < 0) {
        const int e = errno;
        return fail(cocoaError(e == ENOENT ? FileReadNoSuchFileError
                               : (e == EACCES || e == EPERM) ? FileReadNoPermissionError
                                                               : FileReadUnknownError,
                               path));
    }
    if (::fstat(file->fd, &file->st) != 0 || !S_ISREG(file->st.st_mode))
        return fail(cocoaError(FileReadUnknownError, path));
    const qint64 size = file->size = qint64(file->st.st_size);
    if (limits.maxBytes > 0 && size > limits.maxBytes)
        return fail(readError(FileReadTooLargeError, path,
                              QStringLiteral("The file is %1; at most %2 are read.")
                                  .arg(sizeText(size), sizeText(limits.maxBytes))));

    // The opening bytes first: a file of another kind is refused before its size matters.
    const qint64 headerSize = limits.header.size();
    const qint64 openingSize = limits.opening ? std::max<qint64>(limits.openingBytes, 0) : 0;
    if (headerSize > 0 || openingSize > 0) {
        const qint64 wanted = std::max(headerSize, std::min(openingSize, size));
        if (wanted > MaxOpening)
            return fail(cocoaError(FileReadUnknownError, path));
        file->opening = QByteArray(qsizetype(wanted), Qt::Uninitialized);
        const qint64 n = readFully(file->fd, file->opening.data(), wanted);
        if (n < 0)
            return fail(cocoaError(FileReadUnknownError, path));
        file->opening.truncate(qsizetype(n));
        if (n < headerSize || !file->opening.startsWith(limits.header)
            || (limits.opening && !limits.opening(QByteArrayView(file->opening))))
            return fail(cocoaError(FileReadCorruptFileError, path));
        if (size < n)
            return fail(readError(FileReadUnknownError, path, changedReason()));
    }

    // Then the memory the file needs, before any of it is allocated.
    const bool addressable = size <= qint64(std::numeric_limits<qsizetype>::max() / 2);
    const double need = addressable ? double(size) * std::max(1.0, limits.memoryPerByte)
                                    : std::numeric_limits<double>::infinity();
    return fitsInFreeMemory(path, size, need, error);
}

// Copies the rest of an opened file into a buffer of its size.
bool copyOpenedFile(const QString &path, OpenedFile &file, QByteArray *data, Error *error,
                    const std::function<void(qint64, qint64)> &progress)
{
    auto fail = [&](Error e) {
        if (error)
            *error = std::move(e);
        return false;
    };
    const qint64 size = file.size, checked = file.opening.size();
    QByteArray bytes;
    try {
        bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return fail(readError(FileReadTooLargeError, path,
                              QStringLiteral("The file is %1; there is not enough memory to open it.").arg(sizeText(size))));
    }
    prepareBuffer(bytes.data(), size);
    if (checked > 0)
        std::memcpy(bytes.data(), file.opening.constData(), std::size_t(checked));
    const qint64 step = s_readSeam && s_readSeam->stepBytes > 0 ? s_readSeam->stepBytes : DefaultReadStep;
    qint64 filled = checked;
    while (filled < size) {
        const qint64 n = readFully(file.fd, bytes.data() + filled, std::min(step, size - filled));
        if (n < 0)
            return fail(cocoaError(FileReadUnknownError, path));
        if (n == 0)
            return fail(readError(FileReadUnknownError, path, changedReason())); // shrunk meanwhile
        filled += n;
        if (s_readSeam && s_readSeam->afterStep)
            s_readSeam->afterStep(filled);
        if (progress)
            progress(filled, size);
        workGoesOn();
    }
    // A file that grew meanwhile holds something else than what was read.
    char more;
    const qint64 extra = readFully(file.fd, &more, 1);
    if (extra != 0)
        return fail(extra < 0 ? cocoaError(FileReadUnknownError, path) : readError(FileReadUnknownError, path, changedReason()));
    *data = std::move(bytes);
    return true;
}

// Files from this size on are read through a mapping: a copy would touch as much fresh
// memory again, and on a virtual machine fresh pages cost more than reading the file.
constexpr qint64 MapFrom = qint64(1) << 20;

// The mappings being read. A file cut short under its mapping raises SIGBUS when a lost
// page is touched; the handler puts a page of zeros in its place and marks the read
// spoiled, and the reader (which checks every bound and shape) goes on to a clear failure.
struct MappedRange {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> spoiled{false};
};
constexpr int MappedRangeCount = 64;
MappedRange s_mappedRanges[MappedRangeCount];
struct sigaction s_previousBusAction {};
std::uintptr_t s_pageSize = 4096;

void onBusError(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    if (info && info->si_code == BUS_ADRERR) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (MappedRange &range : s_mappedRanges) {
            const std::uintptr_t start = range.start.load(std::memory_order_acquire);
            if (start == 0 || address < start || address >= range.end.load(std::memory_order_acquire))
                continue;
            void *page = reinterpret_cast<void *>(address & ~(s_pageSize - 1));
            if (::mmap(page, s_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                range.spoiled.store(true, std::memory_order_release);
                errno = savedErrno;
                return;
            }
            break;
        }
    }
    errno = savedErrno;
    // Not a page of a file being read: what would have happened without this handler.
    const struct sigaction &previous = s_previousBusAction;
    const bool handled = previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
    if (!handled || (previous.sa_flags & SA_RESETHAND)) {
        // A handler that asked to be reset when called raises the signal again for the
        // default action: it must not come back here.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGBUS, &fallback, nullptr);
    }
    if (!handled) {
        ::raise(SIGBUS); // blocked until the handler returns; then the default action
        return;
    }
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signal, info, context);
    else
        previous.sa_handler(signal);
}

// Puts the handler in place, in front of whatever handler the process has now (one
// installed after it, such as a crash reporter, is kept behind it in turn).
bool installBusHandler()
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    static const bool sized = [] {
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        if (pageSize > 0)
            s_pageSize = std::uintptr_t(pageSize);
        return true;
    }();
    (void)sized;
    struct sigaction current {};
    if (::sigaction(SIGBUS, nullptr, &current) != 0)
        return false;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onBusError)
        return true;
    s_previousBusAction = current;
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
}

MappedRange *claimRange(const void *start, qint64 size)
{
    for (MappedRange &range : s_mappedRanges) {
        bool expected = false;
        if (!range.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            continue;
        range.spoiled.store(false, std::memory_order_relaxed);
        range.end.store(reinterpret_cast<std::uintptr_t>(start) + std::uintptr_t(size), std::memory_order_release);
        range.start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
        return &range;
    }
    return nullptr;
}

// A mapping being read: unmapped, and forgotten by the handler first, however the read ends.
struct Mapping {
    void *start = MAP_FAILED;
    qint64 size = 0;
    MappedRange *range = nullptr;
    ~Mapping()
    {
        if (range) {
            range->start.store(0, std::memory_order_release);
            range->end.store(0, std::memory_order_release);
            range->taken.store(false, std::memory_order_release);
        }
        if (start != MAP_FAILED)
            ::munmap(start, std::size_t(size));
    }
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

EntryType entryTypeAt(int dirFd, const char *name, struct stat *status)
{
    struct stat seen {};
    struct stat &info = status ? *status : seen;
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EntryType::Absent : EntryType::Unseen;
    if (S_ISREG(info.st_mode))
        return EntryType::Regular;
    if (S_ISDIR(info.st_mode))
        return EntryType::Folder;
    if (S_ISLNK(info.st_mode))
        return EntryType::Link;
    return EntryType::Other;
}

EntryType entryType(const QString &path, struct stat *status)
{
    return entryTypeAt(AT_FDCWD, QFile::encodeName(path).constData(), status);
}

int openRegularEntry(int dirFd, const char *name, int flags, EntryOwner owner, struct stat *opened, bool *refused)
{
    if (refused)
        *refused = false;
    const int fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat seen {};
    struct stat &info = opened ? *opened : seen;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (owner == EntryOwner::Self && info.st_uid != ::geteuid())) {
        ::close(fd);
        if (refused)
            *refused = true;
        return -1;
    }
    return fd;
}

bool readRegularFile(const QString &path, QByteArray *data, Error *error, const FileReadLimits &limits)
{
    OpenedFile file;
    return openForReading(path, limits, &file, error) && copyOpenedFile(path, file, data, error, limits.progress);
}

bool readRegularFileThrough(const QString &path, Error *error, const FileReadLimits &limits,
                            const std::function<void(const QByteArray &)> &use)
{
    OpenedFile file;
    if (!openForReading(path, limits, &file, error))
        return false;
    Mapping mapping;
    if (file.size >= MapFrom && installBusHandler()) {
        // Not made resident here: its reader first checks what it can of the file's shape,
        // then asks for the whole (makeResident).
        mapping.start = ::mmap(nullptr, std::size_t(file.size), PROT_READ, MAP_PRIVATE, file.fd, 0);
        mapping.size = file.size;
        if (mapping.start != MAP_FAILED)
            mapping.range = claimRange(mapping.start, file.size);
    }
    if (!mapping.range) {
        QByteArray data;
        if (!copyOpenedFile(path, file, &data, error, limits.progress))
            return false;
        use(data);
        return true;
    }
    if (s_readSeam && s_readSeam->whileMapped)
        s_readSeam->whileMapped();
    use(QByteArray::fromRawData(static_cast<const char *>(mapping.start), qsizetype(file.size)));
    struct stat after {};
    if (mapping.range->spoiled.load(std::memory_order_acquire) || ::fstat(file.fd, &after) != 0
        || !sameFile(file.st, after)) {
        if (error)
            *error = readError(FileReadUnknownError, path, changedReason());
        return false;
    }
    return true;
}

void makeResident(const QByteArray &bytes)
{
    const auto from = reinterpret_cast<std::uintptr_t>(bytes.constData());
    const std::uintptr_t to = from + std::uintptr_t(bytes.size());
    for (const MappedRange &range : s_mappedRanges) {
        const std::uintptr_t start = range.start.load(std::memory_order_acquire);
        if (start == 0 || from < start || to > range.end.load(std::memory_order_acquire))
            continue;
        void *first = reinterpret_cast<void *>(from & ~(s_pageSize - 1));
        const std::size_t length = to - reinterpret_cast<std::uintptr_t>(first);
        // One call for every page instead of a fault per few of them. Only advice: a kernel
        // without it reads ahead instead, and a file cut short meanwhile is the read's to find.
#ifdef MADV_POPULATE_READ
        if (::madvise(first, length, MADV_POPULATE_READ) == 0)
            return;
#endif
        ::madvise(first, length, MADV_WILLNEED);
        return;
    }
}

} // namespace platform

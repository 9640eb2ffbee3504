#include "platform/core/RegularFile.h"

#include "platform/core/PodVector.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const FileReadSeam *s_readSeam = nullptr;

// Steps of a read: large enough that the calls cost nothing, small enough to stop early.
constexpr qint64 DefaultReadStep = qint64(8) << 20;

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

bool readRegularFile(const QString &path, QByteArray *data, Error *error, const FileReadLimits &limits)
{
    auto fail = [&](Error e) {
        if (error)
            *error = std::move(e);
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return fail(cocoaError(e == ENOENT ? FileReadNoSuchFileError
                               : (e == EACCES || e == EPERM) ? FileReadNoPermissionError
                                                               : FileReadUnknownError,
                               path));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(cocoaError(FileReadUnknownError, path));
    const qint64 size = qint64(st.st_size);
    if (limits.maxBytes > 0 && size > limits.maxBytes)
        return fail(readError(FileReadTooLargeError, path,
                              QStringLiteral("The file is %1; at most %2 are read.")
                                  .arg(sizeText(size), sizeText(limits.maxBytes))));
    const QString changed = QStringLiteral("The file changed while it was read.");

    // The header first: a file of another kind is refused before its size matters.
    const qint64 headerSize = limits.header.size();
    char header[64];
    if (headerSize > 0) {
        if (headerSize > qint64(sizeof header))
            return fail(cocoaError(FileReadUnknownError, path));
        const qint64 n = readFully(fd, header, headerSize);
        if (n < 0)
            return fail(cocoaError(FileReadUnknownError, path));
        if (n < headerSize || std::memcmp(header, limits.header.constData(), std::size_t(headerSize)) != 0)
            return fail(cocoaError(FileReadCorruptFileError, path));
        if (size < headerSize)
            return fail(readError(FileReadUnknownError, path, changed));
    }

    // Then the memory the file needs, before any of it is allocated.
    const double need = double(size) * std::max(1.0, limits.memoryPerByte);
    const qint64 available = freeMemory();
    if (need > double(available) || size > qint64(std::numeric_limits<qsizetype>::max() / 2))
        return fail(readError(FileReadTooLargeError, path,
                              QStringLiteral("The file is %1; opening it needs more memory than is free (%2).")
                                  .arg(sizeText(size), sizeText(available))));

    QByteArray bytes;
    try {
        bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return fail(readError(FileReadTooLargeError, path,
                              QStringLiteral("The file is %1; there is not enough memory to open it.").arg(sizeText(size))));
    }
    prepareBuffer(bytes.data(), size);
    if (headerSize > 0)
        std::memcpy(bytes.data(), header, std::size_t(headerSize));
    const qint64 step = s_readSeam && s_readSeam->stepBytes > 0 ? s_readSeam->stepBytes : DefaultReadStep;
    qint64 filled = headerSize;
    while (filled < size) {
        const qint64 n = readFully(fd, bytes.data() + filled, std::min(step, size - filled));
        if (n < 0)
            return fail(cocoaError(FileReadUnknownError, path));
        if (n == 0)
            return fail(readError(FileReadUnknownError, path, changed)); // shrunk meanwhile
        filled += n;
        if (s_readSeam && s_readSeam->afterStep)
            s_readSeam->afterStep(filled);
    }
    // A file that grew meanwhile holds something else than what was read.
    char more;
    const qint64 extra = readFully(fd, &more, 1);
    if (extra != 0)
        return fail(extra < 0 ? cocoaError(FileReadUnknownError, path) : readError(FileReadUnknownError, path, changed));
    *data = std::move(bytes);
    return true;
}

} // namespace platform

#include "platform/core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(AtomicFile, ReplacesTheFileKeepingItsPermissionsAndLeavesNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("outline.plovo");
    put(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray("new contents"), &error));
    EXPECT_EQ(contents(path), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(dir.path()), QStringList({"outline.plovo"}));
}

TEST(AtomicFile, NewFileAndEmptyData)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.txt");
    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray(), &error));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(AtomicFile, ASymbolicLinkStaysALinkAndItsTargetIsReplaced)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("real");
    const QString target = dir.filePath("real/file.txt");
    const QString link = dir.filePath("link.txt");
    put(target, "old");
    ASSERT_TRUE(QFile::link(target, link));
    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(link, QByteArray("new"), &error));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entries(dir.filePath("real")), QStringList({"file.txt"}));
}

// Every injected failure keeps the old bytes, leaves no temporary and names the cause.
TEST(AtomicFile, FailuresKeepTheOldFileAndLeaveNoTemporary)
{
    struct Case {
        const char *name;
        platform::AtomicWriteFaults faults;
        qint64 code;
    };
    const QByteArray big(1 << 20, 'x');
    const Case cases[] = {
        {"disk full after 10 bytes", {10, ENOSPC, false, 0}, platform::FileWriteOutOfSpaceError},
        {"disk full at once", {0, ENOSPC, false, 0}, platform::FileWriteOutOfSpaceError},
        {"i/o error mid-way", {4096, EIO, false, 0}, platform::FileWriteUnknownError},
        {"flush fails", {-1, 0, true, 0}, platform::FileWriteUnknownError},
        {"rename refused", {-1, 0, false, EACCES}, platform::FileWriteNoPermissionError},
        {"read-only volume at rename", {-1, 0, false, EROFS}, platform::FileWriteNoPermissionError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("outline.rlovo");
        put(path, "the old bytes\n");
        platform::Error error;
        EXPECT_FALSE(platform::writeFileAtomically(path, big, &error, &c.faults));
        EXPECT_EQ(error.domain, platform::CocoaErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(contents(path), "the old bytes\n");
        EXPECT_EQ(entries(dir.path()), QStringList({"outline.rlovo"}));
    }
}

TEST(AtomicFile, AProducerThatGivesUpKeepsTheOldFileAndItsError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    put(path, "old");
    platform::Error error;
    const bool ok = platform::writeFileAtomically(
        path,
        [](const std::function<bool(const char *, qint64)> &sink, platform::Error *e) {
            sink("partial", 7);
            *e = {platform::CocoaErrorDomain, platform::FileWriteInapplicableStringEncodingError, {}};
            return false;
        },
        &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code, platform::FileWriteInapplicableStringEncodingError);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entries(dir.path()), QStringList({"a.txt"}));
}

TEST(AtomicFile, RealFailuresReportTheirCause)
{
    QTemporaryDir dir;
    platform::Error error;
    EXPECT_FALSE(platform::writeFileAtomically(dir.filePath("missing/a.txt"), QByteArray("x"), &error));
    EXPECT_EQ(error.code, platform::FileNoSuchFileError);

    EXPECT_FALSE(platform::writeFileAtomically(dir.path(), QByteArray("x"), &error));
    EXPECT_NE(error.code, 0);

    if (::geteuid() != 0) {
        QDir(dir.path()).mkdir("ro");
        const QString path = dir.filePath("ro/kept.txt");
        put(path, "kept");
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("ro")).constData(), 0555), 0);
        EXPECT_FALSE(platform::writeFileAtomically(path, QByteArray("new"), &error));
        EXPECT_EQ(error.code, platform::FileWriteNoPermissionError);
        EXPECT_EQ(contents(path), "kept");
        ::chmod(QFile::encodeName(dir.filePath("ro")).constData(), 0755);
    }
}

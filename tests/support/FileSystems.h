#pragma once

// What tests of following a file make: a drive of its own, and another file given the inode
// a deleted one freed.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lovotest {

// A file system of its own, made on an image in folder and mounted at folder/name for as long
// as this lives (a USB stick); nothing where this process may not mount.
class LoopDrive {
public:
    explicit LoopDrive(const QString &folder, const QString &name = QStringLiteral("drive"), const char *type = "ext4",
                       qint64 size = 16 << 20)
        : m_mount(folder + "/" + name)
    {
        const QString image = m_mount + ".img";
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return;
        file.close();
        QDir().mkpath(m_mount);
        QProcess make;
        make.start(QStringLiteral("mkfs.%1").arg(type), {"-q", "-F", image});
        if (!make.waitForFinished(-1) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
            m_why = std::string("no ") + type + " file system can be made here";
            return;
        }
        QProcess mounting;
        mounting.start("mount", {"-o", "loop", image, m_mount});
        if (!mounting.waitForFinished(-1) || mounting.exitStatus() != QProcess::NormalExit || mounting.exitCode() != 0) {
            m_why = "mounting is not allowed here: " + mounting.readAllStandardError().toStdString();
            return;
        }
        m_mounted = true;
    }
    ~LoopDrive() { unmount(); }
    LoopDrive(const LoopDrive &) = delete;
    LoopDrive &operator=(const LoopDrive &) = delete;

    void unmount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
        m_mounted = false;
    }
    bool mounted() const { return m_mounted; }
    const std::string &why() const { return m_why; }
    QString path() const { return m_mount; }

private:
    QString m_mount;
    bool m_mounted = false;
    std::string m_why = "no image can be made here";
};

// Makes files X<n>.plovo (holding "theirs") in folder until the file system gives one the
// inode freed, removing the others again: that file's path, or empty when none was given it.
inline QString fileAtFreedInode(const QString &folder, ino_t freed)
{
    QString made;
    std::vector<QString> others;
    for (int i = 0; i < 64 && made.isEmpty(); ++i) {
        const QString path = folder + QStringLiteral("/X%1.plovo").arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("theirs") != 6)
            break;
        file.close();
        struct stat status = {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_ino == freed)
            made = path;
        else
            others.push_back(path);
    }
    for (const QString &other : others)
        QFile::remove(other);
    return made;
}

// The file at path deleted, and another user's (mode 0666) made in folder at the inode it freed,
// with its size and time: that file, or empty when the file system gave the inode to none.
inline QString othersFileAtFreedInode(const QString &path, const QString &folder, uid_t other)
{
    struct stat was = {};
    if (::stat(QFile::encodeName(path).constData(), &was) != 0 || !QFile::remove(path))
        return {};
    const QString made = fileAtFreedInode(folder, was.st_ino);
    if (made.isEmpty())
        return made;
    const QByteArray name = QFile::encodeName(made);
    const struct timespec times[2] = {was.st_mtim, was.st_mtim};
    if (::truncate(name.constData(), was.st_size) != 0 || ::chown(name.constData(), other, other) != 0
        || ::chmod(name.constData(), 0666) != 0 || ::utimensat(AT_FDCWD, name.constData(), times, 0) != 0)
        return {};
    return made;
}

// A folder in parent that the user and another user may both write, as a shared folder is
// (parent opened to be passed through).
inline QString sharedFolder(const QString &parent)
{
    const QString shared = parent + QStringLiteral("/shared");
    if (!QDir().mkpath(shared) || ::chmod(QFile::encodeName(parent).constData(), 0755) != 0
        || ::chmod(QFile::encodeName(shared).constData(), 0777) != 0)
        return {};
    return shared;
}

// Whose a document's file is and whom it is open to.
struct FileOwner {
    const char *what;
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

// Gives the file at path that owner and mode, and makes the other user's own name for it (a
// hard link) at theirs, as they may while it is open to them.
inline bool shareWith(const QString &path, const FileOwner &owner, const QString &theirs)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), owner.uid, owner.gid) == 0 && ::chmod(name.constData(), owner.mode) == 0
           && ::link(name.constData(), QFile::encodeName(theirs).constData()) == 0;
}

} // namespace lovotest

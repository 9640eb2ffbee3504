#pragma once
// One round of the kill test, shared by the unit test and the benchmark: starts
// lovo_save_loop saving a document in a loop, kills it with SIGKILL at a random moment,
// and checks that the file is the old or the new document, whole, and that the next
// save leaves nothing but the document in the folder.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

namespace saveloop {

struct KillRoundOutcome {
    QString fault;            // empty when the round held
    bool leftTemporary = false; // the kill left a temporary beside the document
    bool killedMidWrite = false;
};

inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

inline QString runHelper(const QString &helper, const QStringList &arguments, int *status)
{
    QProcess process;
    process.start(helper, arguments);
    if (!process.waitForFinished(300000)) {
        *status = -1;
        return QStringLiteral("did not finish");
    }
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Lines the saver printed so far: "writing g" and "saved g ms".
struct SaverLog {
    qint64 lastSaved = -1;
    qint64 lastWriting = -1;
    qint64 lastWriteMs = 0;
    void read(QProcess &process)
    {
        while (process.canReadLine()) {
            const QStringList words = QString::fromUtf8(process.readLine()).split(QLatin1Char(' '));
            if (words.value(0) == QLatin1String("writing"))
                lastWriting = words.value(1).trimmed().toLongLong();
            else if (words.value(0) == QLatin1String("saved")) {
                lastSaved = words.value(1).toLongLong();
                lastWriteMs = words.value(2).trimmed().toLongLong();
            }
        }
    }
};

// Lengths of the saver's work, measured as the rounds go, from which kill moments are drawn.
struct SaverTimes {
    qint64 writeMs = 20;     // one write of the document
    qint64 cycleMs = 1000;   // start of the saver to the end of its first save
    qint64 generation = -1;  // of the last whole save
    int paceMs = 0;          // the killed saver's pause after each megabyte (0: as fast as it goes)
    qint64 documentBytes = 0;
};

// Runs the saver once to its end; answers its exit status, updates times and sets found
// to what it found in the file ("found g" or "found torn: why").
inline int saveOnce(const QString &helper, const QString &path, const QStringList &common, SaverTimes &times,
                    QString *found = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    const QStringList out =
        runHelper(helper, QStringList{QStringLiteral("save"), path, QStringLiteral("--once")} + common, &status)
            .split(QLatin1Char('\n'));
    if (found)
        *found = out.size() == 3 ? out.first() : QString();
    if (status == 0) {
        times.cycleMs = clock.elapsed();
        times.writeMs = std::max<qint64>(1, out.last().section(QLatin1Char(' '), 2, 2).toLongLong());
        times.generation = out.last().section(QLatin1Char(' '), 1, 1).toLongLong();
        times.documentBytes = QFileInfo(path).size();
    }
    return status;
}

// path is the document in a folder of its own, saved once before the first round;
// instances the instance folder the savers share. duringWrite kills within the saver's
// first write; otherwise anywhere from its start to the end of that write.
inline KillRoundOutcome runKillRound(const QString &helper, const QString &path, const QString &instances,
                                     int items, bool named, bool duringWrite, QRandomGenerator &random,
                                     SaverTimes &times)
{
    KillRoundOutcome outcome;
    const QString folder = QFileInfo(path).absolutePath();
    QStringList common{QStringLiteral("--items"), QString::number(items), QStringLiteral("--instances"), instances};
    if (named)
        common << QStringLiteral("--named");

    QProcess saver;
    saver.start(helper, QStringList{QStringLiteral("save"), path, QStringLiteral("--generation"),
                                    QString::number(times.generation + 1), QStringLiteral("--pace"),
                                    QString::number(times.paceMs)} + common);
    if (!saver.waitForStarted()) {
        outcome.fault = QStringLiteral("the saver did not start");
        return outcome;
    }
    SaverLog log;
    if (duringWrite) {
        while (log.lastWriting < 0 && saver.state() == QProcess::Running) {
            saver.waitForReadyRead(1000);
            log.read(saver);
        }
        // Within the first three quarters of a write, before its rename as a rule.
        const qint64 writeMs = times.writeMs + times.paceMs * (times.documentBytes >> 20);
        QThread::msleep(quint64(random.bounded(std::max<qint64>(1, writeMs * 3 / 4))));
    } else {
        QThread::msleep(quint64(random.bounded(times.cycleMs)));
    }
    log.read(saver);
    outcome.killedMidWrite = log.lastWriting > log.lastSaved;
    ::kill(pid_t(saver.processId()), SIGKILL);
    saver.waitForFinished();
    log.read(saver);
    if (saver.exitStatus() != QProcess::CrashExit) {
        outcome.fault = QStringLiteral("the saver ended before the kill: ") + QString::fromUtf8(saver.readAllStandardError());
        return outcome;
    }

    outcome.leftTemporary = folderEntries(folder).size() > 1;

    // The next save, by another instance, reads the file first and clears what the killed one left.
    const qint64 before = times.generation;
    QString found;
    if (saveOnce(helper, path, common, times, &found) != 0) {
        outcome.fault = QStringLiteral("the next save failed");
        return outcome;
    }
    if (!found.startsWith(QLatin1String("found ")) || found.startsWith(QLatin1String("found torn"))) {
        outcome.fault = QStringLiteral("after the kill the file is no whole document: ") + found;
        return outcome;
    }
    // Old: the last save that ended; new: the one under way (its rename may have happened).
    const qint64 generation = found.mid(6).toLongLong();
    const qint64 old = std::max(before, log.lastSaved);
    const qint64 young = std::max(old, log.lastWriting);
    if (generation < old || generation > young) {
        outcome.fault = QStringLiteral("after the kill the file holds generation %1, not one of %2 to %3")
                            .arg(generation).arg(old).arg(young);
        return outcome;
    }
    const QStringList left = folderEntries(folder);
    if (left != QStringList{QFileInfo(path).fileName()})
        outcome.fault = QStringLiteral("after the next save the folder holds: ") + left.join(QLatin1String(", "));
    return outcome;
}

} // namespace saveloop

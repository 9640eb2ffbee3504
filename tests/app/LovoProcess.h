#pragma once
// The built Lovo run as a whole process, headless, with its home, settings and
// data folders inside a test folder and leak checks on.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct LovoRun {
    bool finished = false;
    int exitCode = -1;
    QJsonObject snapshot;
    QString output;
};

// Lovo's environment: home, settings and runtime folders under root, leak checks on. The
// runtime folder is the test's own and closed to others, whatever the umask, so a Lovo that
// takes later launches never meets another test's.
inline QProcessEnvironment lovoEnvironment(const QString &root)
{
    QDir().mkpath(root + "/runtime");
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("XDG_DATA_HOME", root + "/home/.local/share");
    env.insert("XDG_CACHE_HOME", root + "/home/.cache");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert("ASAN_OPTIONS", "detect_leaks=1");
    env.insert("LSAN_OPTIONS", QStringLiteral("suppressions=") + LOVO_LSAN_SUPPRESSIONS);
    return env;
}

// Runs Lovo in snapshot mode (the snapshot goes to root/snap) until it quits; a
// launch that hangs is ended by the generous watchdog. A wrapper (a program and its
// first arguments) runs Lovo in its place when given.
inline LovoRun runLovo(const QString &root, const QString &workingDirectory, const QStringList &arguments,
                       const QStringList &wrapper = {})
{
    const QString snapshot = root + "/snap/windows.json";
    QFile::remove(snapshot);
    QProcess lovo;
    QProcessEnvironment env = lovoEnvironment(root);
    env.insert("LOVO_SNAPSHOT_DIR", root + "/snap");
    lovo.setProcessEnvironment(env);
    lovo.setWorkingDirectory(workingDirectory);
    lovo.setProcessChannelMode(QProcess::MergedChannels);
    if (wrapper.isEmpty())
        lovo.start(QStringLiteral(LOVO_PATH), arguments);
    else
        lovo.start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(LOVO_PATH)} + arguments);
    LovoRun result;
    if (!lovo.waitForStarted(30000))
        return result;
    result.finished = lovo.waitForFinished(120000);
    if (!result.finished) {
        lovo.kill();
        lovo.waitForFinished(30000);
    }
    result.exitCode = lovo.exitCode();
    result.output = QString::fromLocal8Bit(lovo.readAll());
    QFile json(snapshot);
    if (json.open(QIODevice::ReadOnly))
        result.snapshot = QJsonDocument::fromJson(json.readAll()).object();
    return result;
}

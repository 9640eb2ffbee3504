// Launching on an OPML file of range(0) items to a painted window and
// quitting, timed as a whole process from start to exit: Lovo, and beside it
// a plain Qt tree view fed the same file (bench/support/LaunchPeer.cpp).
// Titles of 20 to 40 characters, a note on every fifth item, ten items under
// each item of the first level, everything collapsed as an OPML file opens.
//
// Each program starts from the small peak-rss program, so its peak memory is
// its own; the CPU counter is the child's user and system time, steadier than
// the wall clock on a busy machine.
#include "support/BenchWords.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

using bench::sentence;

QString opmlOf(std::int64_t count)
{
    const QString path = folder().filePath(QStringLiteral("outline-%1.opml").arg(count));
    if (QFile::exists(path))
        return path;
    QRandomGenerator random(7);
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<opml version=\"2.0\"><head><title>launch</title></head><body>\n";
    for (std::int64_t i = 0; i < count; ++i) {
        const bool first = i % 10 == 0;
        if (first && i > 0)
            text += "</outline>\n";
        text += "<outline text=\"" + escaped(sentence(random, 20, 40)) + '"';
        if (i % 5 == 0)
            text += " _note=\"" + escaped(sentence(random, 40, 120)) + '"';
        text += first ? ">\n" : "/>\n";
    }
    if (count > 0)
        text += "</outline>\n";
    text += "</body></opml>\n";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// Settings, learned words and the restoration record of a first launch:
// nothing reopens beside the file, and every run starts alike.
void freshHome(const QString &home)
{
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/config"));
    QDir().mkpath(home + QStringLiteral("/data"));
    QDir().mkpath(home + QStringLiteral("/cache"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void launch(benchmark::State &state, const char *program, bool lovo)
{
    const QByteArray file = QFile::encodeName(opmlOf(state.range(0)));
    const QString home = folder().filePath(QStringLiteral("home"));
    const QString peakFile = folder().filePath(QStringLiteral("peak"));
    const QByteArray peak = QFile::encodeName(peakFile);

    std::vector<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        static const char *const replaced[] = {"QT_QPA_PLATFORM=", "HOME=",           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                               "XDG_CACHE_HOME=",  "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=", "LOVO_"};
        if (std::none_of(std::begin(replaced), std::end(replaced), [&](const char *name) { return entry.startsWith(name); }))
            env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("HOME=" + QFile::encodeName(home));
    env.push_back("XDG_CONFIG_HOME=" + QFile::encodeName(home) + "/config");
    env.push_back("XDG_DATA_HOME=" + QFile::encodeName(home) + "/data");
    env.push_back("XDG_CACHE_HOME=" + QFile::encodeName(home) + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + QFile::encodeName(home) + "/runtime");
    if (lovo)
        env.push_back("LOVO_QUIT_AFTER_FIRST_PAINT=1");
    std::vector<char *> envp;
    for (QByteArray &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    long peakKiB = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshHome(home);
        state.ResumeTiming();
        const char *argv[] = {LOVO_PEAK_RSS_PATH, peak.constData(), program, file.constData(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), envp.data()) != 0) {
            state.SkipWithError("cannot start the program");
            return;
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            return;
        }
        // The peak-rss program's times include those of the program it waited for.
        cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
               + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        QFile reported(peakFile);
        if (!reported.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no peak memory reported");
            return;
        }
        peakKiB = std::max(peakKiB, reported.readAll().trimmed().toLong());
    }
    state.counters["peak RSS MB"] = double(peakKiB) / 1024.0;
    state.counters["cpu_s"] = cpu / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_LaunchToFirstPaint(benchmark::State &state)
{
    launch(state, LOVO_APP_PATH, true);
}
BENCHMARK(BM_LaunchToFirstPaint)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LaunchToFirstPaintPeer(benchmark::State &state)
{
    launch(state, LOVO_LAUNCH_PEER_PATH, false);
}
BENCHMARK(BM_LaunchToFirstPaintPeer)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

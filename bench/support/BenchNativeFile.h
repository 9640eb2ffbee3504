// Native documents written once per run for the benchmarks that open them.
#pragma once

#include "model/QNNativeArchive.h"
#include "model/QNTreeController.h"
#include "BenchOutline.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <map>

namespace bench {

// A native file of `count` items, every one expanded (eight children per item,
// filled breadth first: depth up to 7 at 10^6 items), titles of 20 to 40
// characters and a note on every fifth item. Written on first use.
inline QString expandedNativeFileOf(std::int64_t count)
{
    static QTemporaryDir dir;
    static std::map<std::int64_t, QString> files;
    auto it = files.find(count);
    if (it != files.end())
        return it->second;
    auto controller = breadthFirstOutline(count, [](QNNode &item, std::int64_t i) {
        item.setDataForKey(words(unsigned(i), 20 + int(i % 21)).left(40), QStringLiteral("title"));
        if (i % 5 == 0)
            item.setDataForKey(words(unsigned(i) + 7u, 60), QStringLiteral("note"));
        item.setIsExpanded(true);
    });
    const QString path = dir.filePath(QStringLiteral("outline-%1.plovo").arg(count));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QNNativeArchive::archivedDataWithTreeController(controller));
    file.close();
    controller.reset();
    // What building the fixture freed goes back to the system, so that resident
    // figures are the opened document's.
    malloc_trim(0);
    return files.emplace(count, path).first->second;
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
inline long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace bench

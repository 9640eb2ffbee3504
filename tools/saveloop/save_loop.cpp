// Saves an outline of many items to one file over and over, as a document's Save does, so
// that a test can kill it at any moment; and checks such a file.
//
//   lovo_save_loop save PATH [--once] [--named] [--items N] [--instances DIR] [--generation G] [--pace MS]
//       writes generation g, g+1, ... (g is G, or one past the file's own, which is then
//       printed as "found g" or "found torn: why"), each a whole document whose every title
//       carries its generation; prints "writing g" before and "saved g MS" after each write.
//       --pace pauses MS milliseconds after each megabyte, as a slow disk would. The archive
//       goes to the file as it is made, as a document's Save writes it.
//   lovo_save_loop check PATH [--items N]
//       prints the file's generation and answers 0 when the file is one whole document.
#include "model/QNDataManager.h"
#include "model/QNNativeArchive.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace {

QString titleOf(qint64 generation, int index)
{
    return QStringLiteral("g%1 item %2").arg(generation).arg(index);
}

// The file's generation when it is a whole document of count items, else -1.
qint64 generationOfFile(const QString &path, int count, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read: ") + file.errorString();
        return -1;
    }
    QNDataManager manager;
    try {
        if (!manager.loadDataRepresentationOfType(file.readAll(), QString())) {
            *why = QStringLiteral("not a document");
            return -1;
        }
    } catch (const std::exception &e) {
        *why = QStringLiteral("refused: ") + QString::fromUtf8(e.what());
        return -1;
    }
    const QNNodeList items = manager.tree()->rootNode()->children();
    if (int(items.size()) != count) {
        *why = QStringLiteral("%1 items instead of %2").arg(items.size()).arg(count);
        return -1;
    }
    const QString first = QNTree::stringForKeyByItem(QStringLiteral("title"), items.front());
    const qint64 generation = first.mid(1, first.indexOf(QLatin1Char(' ')) - 1).toLongLong();
    for (int i = 0; i < count; ++i) {
        if (QNTree::stringForKeyByItem(QStringLiteral("title"), items[size_t(i)]) != titleOf(generation, i)) {
            *why = QStringLiteral("item %1 is of another generation").arg(i);
            return -1;
        }
    }
    return generation;
}

int save(const QString &path, int count, bool once, bool named, qint64 generation, int pace)
{
    if (generation < 0) {
        // Reading the file first also checks it: "found g" or "found torn: why".
        generation = 0;
        if (QFile::exists(path)) {
            QString why;
            const qint64 found = generationOfFile(path, count, &why);
            if (found < 0)
                std::printf("found torn: %s\n", qPrintable(why));
            else
                std::printf("found %lld\n", static_cast<long long>(found));
            generation = found < 0 ? 1000000 : found + 1;
        }
    }
    QNDataManager manager;
    std::vector<QNNodeRef> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        items.push_back(manager.tree()->addItem());
    platform::AtomicWriteFaults faults;
    faults.namedTemporary = named;
    for (;; ++generation) {
        for (int i = 0; i < count; ++i)
            items[size_t(i)]->setDataForKey(titleOf(generation, i), QStringLiteral("title"));
        std::printf("writing %lld\n", static_cast<long long>(generation));
        std::fflush(stdout);
        QElapsedTimer timer;
        timer.start();
        platform::Error error;
        // Archived straight into the file as a document's Save does, so that a kill lands
        // inside the writer's own pieces.
        qint64 written = 0;
        const bool ok = platform::writeFileAtomically(
            path,
            [&](const std::function<bool(const char *, qint64)> &sink, platform::Error *) {
                return QNNativeArchive::writeTreeController(manager.treeController(), [&](const char *bytes, qint64 size) {
                    if (!sink(bytes, size))
                        return false;
                    const qint64 before = written >> 20;
                    written += size;
                    if (pace > 0 && (written >> 20) != before)
                        QThread::msleep(quint64(pace));
                    return true;
                });
            },
            &error, &faults);
        if (!ok) {
            std::fprintf(stderr, "save failed: %lld\n", static_cast<long long>(error.code));
            return 1;
        }
        std::printf("saved %lld %lld\n", static_cast<long long>(generation), static_cast<long long>(timer.elapsed()));
        std::fflush(stdout);
        if (once)
            return 0;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    auto option = [&](const QString &name) { return args.removeAll(name) > 0; };
    auto value = [&](const QString &name) {
        const qsizetype at = args.indexOf(name);
        if (at < 0 || at + 1 >= args.size())
            return QString();
        const QString result = args.at(at + 1);
        args.remove(at, 2);
        return result;
    };
    const QString itemsText = value(QStringLiteral("--items"));
    const int count = itemsText.isEmpty() ? 100000 : itemsText.toInt();
    const QString instances = value(QStringLiteral("--instances"));
    if (!instances.isEmpty())
        platform::instance::setFolder(instances);
    const QString generationText = value(QStringLiteral("--generation"));
    const qint64 generation = generationText.isEmpty() ? -1 : generationText.toLongLong();
    const int pace = value(QStringLiteral("--pace")).toInt();
    const bool once = option(QStringLiteral("--once"));
    const bool named = option(QStringLiteral("--named"));
    if (args.size() != 2 || count <= 0) {
        std::fprintf(stderr, "usage: lovo_save_loop save|check PATH [--once] [--named] [--items N] [--instances DIR] "
                             "[--generation G] [--pace MS]\n");
        return 2;
    }
    if (args[0] == QLatin1String("save"))
        return save(args[1], count, once, named, generation, pace);
    QString why;
    const qint64 found = generationOfFile(args[1], count, &why);
    if (found < 0) {
        std::printf("torn: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(found));
    return 0;
}

/*
 * Converts argv to UTF-8 strings, runs QNKWMain with them, writes the bytes it appended to out to
 * standard output, and exits with its status.
 */
#include "tools/keywords/QNKWKeywords.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    QByteArray out;
    const int status = QNKWMain(arguments, out);
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    std::fflush(stdout);
    return status;
}

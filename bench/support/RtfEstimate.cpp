// rtf-estimate FILE...: prints, for each RTF file, the memory the reader estimates opening it
// needs, in bytes: before the data is parsed, for the formats parsed, and both together (what
// an open is refused for when it is more than is free). The measure scripts set it beside the
// peak memory an open really reaches.
#include "platform/text/RTFReader.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: rtf-estimate FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        QFile file(QFile::decodeName(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
            status = 1;
            continue;
        }
        const QByteArray data = file.readAll();
        const double toRead = platform::RTFReader::memoryToRead(data);
        const std::optional<platform::RTFDocument> document = platform::RTFReader::readDocument(data);
        if (!document) {
            std::fprintf(stderr, "%s: not RTF\n", argv[i]);
            status = 1;
            continue;
        }
        const double formats = platform::RTFReader::memoryForFormats(*document);
        std::printf("%s\tread %.0f\tformats %.0f\ttotal %.0f\n", argv[i], toRead, formats, toRead + formats);
    }
    return status;
}

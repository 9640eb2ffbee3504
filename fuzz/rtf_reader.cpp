// Feeds arbitrary bytes to the RTF reader; what it reads must write and read
// back to the same text.
#include "platform/text/RTFReader.h"
#include "platform/text/RTFWriter.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QVariantMap attributes;
    const auto string = RTFReader::read(bytes, &attributes);
    if (!string)
        return 0;
    const QByteArray written = RTFWriter::RTFFromRange(*string, string->fullRange(), attributes);
    const auto again = RTFReader::readDocument(written);
    if (!again || again->text != string->string()) {
        std::fprintf(stderr, "written RTF does not read back to the same text\n");
        std::abort();
    }
    return 0;
}

// Feeds arbitrary bytes to the property list reader and the keyed unarchiver; whatever
// decodes is written again and read back.

#include "platform/archive/BinaryPropertyList.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Wraps the fuzzer's buffer without copying, so bytes must not be kept past the call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Each reader runs in its own try, so an exception from one still lets the next read the same
    // bytes.
    try {
        platform::BinaryPropertyList::read(bytes);
    } catch (const platform::KeyedArchiveException &) {
    }
    try {
        const QVariant root = platform::KeyedUnarchiver::unarchiveObjectWithData(bytes);
        // Whatever decoded is archived again and read back, so the writer also runs on the
        // reader's output.
        const QByteArray again = platform::KeyedArchiver::archivedDataWithRootObject(root);
        platform::KeyedUnarchiver::unarchiveObjectWithData(again);
    } catch (const platform::KeyedArchiveException &) {
    }
    try {
        platform::KeyedUnarchiver::unarchivedObjectOfClassesFromData(
            platform::KeyedUnarchiver::propertyListClasses(), bytes);
    } catch (const platform::KeyedArchiveException &) {
    }
    return 0;
}

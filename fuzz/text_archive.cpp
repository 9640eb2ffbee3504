// Attributed text, fonts, colours and paragraph styles read from untrusted
// keyed archives, written back and read again.

#include "platform/text/AttributedString.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/Log.h"
#include "platform/text/TextCodings.h"

#include <cstdint>

// Each input goes through one read, an optional check of the attributed string, then a write and a
// second read, and every path ends by returning 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::registerTextCodings();
    // Kept alive for the whole input, so log output from every step of this run goes to the
    // capture.
    platform::LogCapture quiet;
    // A deep copy rather than fromRawData, so the archive's bytes belong to this QByteArray.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QVariant value;
    try {
        value = platform::KeyedUnarchiver::unarchivedObjectOfClassesFromData(platform::textArchiveClasses(), bytes);
    } catch (const platform::Exception &) {
        // Malformed archives end the run with nothing further to check; only platform::Exception
        // is caught here.
        return 0;
    }
    if (value.canConvert<platform::AttributedString>()) {
        auto s = value.value<platform::AttributedString>();
        // The substring starts at the middle and runs to the end: length 5 gives location 2 and
        // length 3; an empty string gives Range(0, 0).
        s.fixAttributesInRange(s.fullRange());
        (void)s.attributedSubstringFromRange(platform::Range(s.length() / 2, s.length() - s.length() / 2));
    }
    try {
        // This runs for any value the first read gave, including one that is no attributed string.
        const QByteArray again = platform::KeyedArchiver::archivedDataWithRootObject(value);
        const QVariant reread =
            platform::KeyedUnarchiver::unarchivedObjectOfClassesFromData(platform::textArchiveClasses(), again);
        // Only the plain text is compared; attributes that change across the round trip do not
        // stop the run.
        if (value.canConvert<platform::AttributedString>() && reread.canConvert<platform::AttributedString>()
            && reread.value<platform::AttributedString>().string() != value.value<platform::AttributedString>().string())
            __builtin_trap(); // text lost between our own writing and reading
    } catch (const platform::Exception &) {
    }
    return 0;
}

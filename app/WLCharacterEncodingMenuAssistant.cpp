#include "app/WLCharacterEncodingMenuAssistant.h"

#include "platform/text/StringEncoding.h"

QVariantList WLCharacterEncodingMenuAssistant::defaultRecentlyUsedList()
{
    using namespace platform;
    static constexpr CoreStringEncoding kDefaults[] = {
        CoreEncoding::UTF16,         CoreEncoding::UTF8,           CoreEncoding::MacRoman,
        CoreEncoding::WindowsLatin1, CoreEncoding::MacJapanese,    CoreEncoding::ShiftJIS,
        CoreEncoding::MacChineseTrad, CoreEncoding::MacKorean,     CoreEncoding::MacChineseSimp,
        CoreEncoding::GB18030,
    };
    QVariantList list;
    bool hasDefault = false;
    const StringEncoding cStringEncoding = defaultCStringEncoding();
    for (CoreStringEncoding core : kDefaults) {
        const StringEncoding encoding = stringEncodingFromCoreEncoding(core);
        if (encoding == InvalidStringEncoding)
            continue;
        hasDefault = hasDefault || encoding == cStringEncoding;
        list.append(QVariant::fromValue<qulonglong>(encoding));
    }
    if (!hasDefault)
        list.append(QVariant::fromValue<qulonglong>(cStringEncoding));
    return list;
}

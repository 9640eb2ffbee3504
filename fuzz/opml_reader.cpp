// Feeds arbitrary bytes to the OPML reader: it must answer items or an error, never crash.
#include "model/QNTreeXMLParserDelegate.h"
#include "model/QNXMLAttributeFilter.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Through the attribute filter, as the reader of files goes.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QXmlStreamReader parser(QNXMLAttributeFilter::filtered(bytes, QNTreeXMLParserDelegateForOPML::readAttributeNames()));
    QNTreeXMLParserDelegateForOPML delegate(&parser);
    platform::Error error;
    const auto items = delegate.itemsFromXMLError(&error);
    if (items) {
        for (const QNNodeRef &item : *items)
            (void)item->countChildren();
    }
    return 0;
}

#pragma once

#include "platform/RTFDocument.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// Reads RTF into rich text and the document attributes of its info group.
// Bad input reads as far as it makes sense: unknown control words and
// destinations are passed over, a truncated file gives the text read so far,
// unbalanced braces are tolerated. Only data that is not RTF at all, or that
// nests groups deeper than MaximumNesting, is refused.
class RTFReader {
public:
    static constexpr int MaximumNesting = 512;
    // Tab stops beyond this many in one paragraph are dropped.
    static constexpr int MaximumTabStops = 256;

    static std::optional<RTFDocument> readDocument(const QByteArray &data, QString *error = nullptr);

    // The code page of a font charset number; 0 for "the document's".
    static int codePageForCharset(int charset);
    // Text in a Windows/Mac code page; unknown code pages decode as 1252.
    static QString decode(const QByteArray &bytes, int codePage);
};

} // namespace platform

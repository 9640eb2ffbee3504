#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/RTFDocument.h"

#include <QByteArray>
#include <QVariantMap>

namespace platform {

// Writes rich text as RTF that the RTF reader reads back equal and that
// other word processors open: fonts, colours, sizes, bold, italic,
// underline, strikethrough, super- and subscript, links, paragraph
// alignment, indents, spacing and tab stops, and the info group. Text beyond
// code page 1252 is written as \u escapes.
class RTFWriter {
public:
    // RTF of the attributed text in range, with the document attributes
    // (DocumentAttributes.h) as its info group. Raises "NSRangeException"
    // when range is not inside the string.
    static QByteArray RTFFromRange(const AttributedString &string, Range range,
                                   const QVariantMap &documentAttributes = {});

    static QByteArray writeDocument(const RTFDocument &document);
    // The rich text of a range of an attributed string. Each paragraph takes
    // the paragraph style of its first character.
    static RTFDocument document(const AttributedString &string, Range range,
                                const QVariantMap &documentAttributes = {});
};

} // namespace platform

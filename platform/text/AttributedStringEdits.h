#pragma once

#include "platform/text/AttributedString.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace platform {

// One edit of a batch: the characters in range are replaced by text (unless
// keepsText), and attributeName, when set, is added with attributeValue to
// what stands there after.
struct AttributedStringEdit {
    Range range;
    QString text;
    bool keepsText = false;
    QString attributeName = {};
    QVariant attributeValue = {};
};

// Applies a batch of edits in one pass over the text and its runs, where
// applying them one by one would move the rest of the text at each. Ranges
// are positions in `string`, in order and disjoint (else
// "NSInvalidArgumentException"; out of the string, "NSRangeException"). The
// result is that of applying each edit, from the last to the first, with
// replaceCharactersInRange and addAttribute.
AttributedString attributedStringByApplyingEdits(const AttributedString &string,
                                                 const QList<AttributedStringEdit> &edits);

} // namespace platform

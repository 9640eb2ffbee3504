#pragma once

#include "platform/text/TextCheckingResult.h"

#include <QList>
#include <QLocale>
#include <QStringView>

namespace platform {

// The substitutions of text checking, for the given TextCheckingType bits:
// links (URLs written with a scheme), smart quotes (the locale's marks,
// chosen by context; an apostrophe between letters becomes U+2019), smart
// dashes ("--" to an em dash, a lone hyphen between spaces to an en dash)
// and text replacements ("(c)", "(r)", "(tm)" and the common fractions as
// whole tokens). Ranges are offset by `offset`; results are in text order,
// never overlap, and nothing is substituted inside a link. Typing
// substitutions and the document-wide replacement use this one engine.
QList<TextCheckingResult> findSubstitutions(QStringView text, qsizetype offset, unsigned long long types,
                                            const QLocale &locale = QLocale());

} // namespace platform

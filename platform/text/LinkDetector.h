#pragma once

#include "platform/core/Range.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace platform {

struct DetectedLink {
    Range range;
    QUrl url;
    bool operator==(const DetectedLink &) const = default;
};

// Finds links in plain text: URLs written with a scheme ("https://...",
// "mailto:..."), host names starting with "www." (answered as http URLs) and
// e-mail addresses (answered as mailto URLs). Trailing punctuation and
// unbalanced closing brackets are left out of a link.
QList<DetectedLink> detectLinks(const QString &text);

} // namespace platform

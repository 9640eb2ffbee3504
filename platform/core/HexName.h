#pragma once

#include <QStringView>

namespace platform {

// Whether name is `digits` hexadecimal digits in lower case, as the ids and folder names
// Lovo makes are: names come from folders anyone may write, and only these are Lovo's.
inline bool isHexName(QStringView name, qsizetype digits)
{
    if (name.size() != digits)
        return false;
    for (const QChar c : name)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

} // namespace platform

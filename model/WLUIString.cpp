/*
 * Defines each WLUIString accessor listed in the string table, returning the bundle's localized
 * string for its key.
 */
#include "model/WLUIString.h"

#include "platform/core/Bundle.h"

#define LOVO_UI_STRING(method, key)                                                                                    \
    QString WLUIString::method() { return platform::Bundle::localizedString(QStringLiteral(key), QString()); }
#include "model/WLUIStringTable.inc"
#undef LOVO_UI_STRING

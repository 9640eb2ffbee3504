#pragma once

#include <QVariant>
#include <QVariantMap>

// A title or note value of the other kind made into the given kind: a plain
// string gets the attributes, an attributed string loses them. Empty values
// and values of the kind stay as they are.
QVariant QNConvertedTextValue(const QVariant &value, bool rich, const QVariantMap &attributes);

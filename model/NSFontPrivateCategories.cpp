/*
 * Fixed point sizes for item titles and notes, and a test that rejects null family names and those
 * beginning with a dot.
 */
#include "model/NSFontPrivateCategories.h"

namespace NSFontPrivateCategories {

double userFontSize()
{
    return 13.0;
}

double smallUserFontSize()
{
    return 11.0;
}

bool isFamilyNameSuitableForUserDocuments(const QString &familyName)
{
    return !familyName.isNull() && !familyName.startsWith(QLatin1Char('.'));
}

} // namespace NSFontPrivateCategories

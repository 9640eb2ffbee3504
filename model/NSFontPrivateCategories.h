#pragma once

#include <QString>

// Font rules for item text.
namespace NSFontPrivateCategories {

// Default point size of item titles.
double userFontSize();
// Default point size of notes.
double smallUserFontSize();
// NO for a null name and for the hidden interface families, whose names
// begin with ".".
bool isFamilyNameSuitableForUserDocuments(const QString &familyName);

} // namespace NSFontPrivateCategories

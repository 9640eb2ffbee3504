#pragma once

#include <QVariantList>

// Fills and tracks the text encoding popups.
class WLCharacterEncodingMenuAssistant {
public:
    // The recently used encodings a fresh account starts with: ten common
    // encodings as the platform's numbers (unsigned integer numbers), then
    // the default C-string encoding when it is not among them.
    static QVariantList defaultRecentlyUsedList();
};

#pragma once

#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"

// The field editor's own text storage: the characters and attributes of the
// text being edited, each edit reported to its layout managers. In a rich
// text editor, fixing fonts also replaces hidden interface fonts so that
// none ends up in an item's text.
class WLFieldEditorTextStorage : public platform::TextStorage {
public:
    WLFieldEditorTextStorage() = default;

    // The wrapped string.
    const platform::AttributedString &textStorage() const { return attributedString(); }

    // Set by the editor that shows the storage.
    bool isRichText() const { return m_richText; }
    void setIsRichText(bool richText) { m_richText = richText; }

    // Fonts are chosen when drawing, so the platform's own fixing leaves them;
    // a rich text then loses interface fonts over the range.
    void fixFontAttributeInRange(platform::Range range);

private:
    bool m_richText = false;
};

/*
 * Fixes the fonts of one range of a rich-text field editor's storage. It runs the document font
 * fixing over a copy of only that range and writes back the fixed attribute runs, in one editing
 * batch, only when the copy changed.
 */
#include "editing/WLFieldEditorTextStorage.h"

#include "model/NSAttributedStringPrivateCategories.h"

void WLFieldEditorTextStorage::fixFontAttributeInRange(platform::Range range)
{
    if (!m_richText || range.location < 0 || range.length <= 0 || range.end() > length())
        return;
    // Only the range is copied: a long title stays cheap to type in.
    const platform::AttributedString original = attributedString().attributedSubstringFromRange(range);
    platform::AttributedString fixed = original;
    NSAttributedStringPrivateCategories::fixFontAttributes_suitableForDocumentInRange(fixed, fixed.fullRange());
    if (fixed == original)
        return;
    beginEditing();
    fixed.enumerateAttributes(fixed.fullRange(), [&](const platform::AttributedString::Attributes &attributes,
                                                     platform::Range run, bool *) {
        // Runs of the copy count from zero, so each is moved by the range's start: for example,
        // run (2,3) of range (10,8) is set at (12,3).
        setAttributes(attributes, platform::Range(range.location + run.location, run.length));
    });
    endEditing();
}

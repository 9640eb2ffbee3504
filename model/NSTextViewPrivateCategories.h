#pragma once

#include <QVariant>

// Prepares a text editor (the field editor, a QTextEdit subclass) for
// editing item text. A template, so the model needs no widget library: the
// editor must offer setAcceptRichText, setProperty and setMaximumSize.
// Font panel, ruler and find panel use are dynamic properties that the
// editing layer reads.
namespace NSTextViewPrivateCategories {

inline constexpr int MaximumEditorSize = 16777215; // the largest size a widget may take

template <class TextEdit>
void setMeUpAsFieldEditorWithRichText(TextEdit *view, bool richText)
{
    view->setProperty("usesFontPanel", QVariant(richText));
    view->setAcceptRichText(richText);
    view->setProperty("isRichText", QVariant(richText));
    view->setProperty("usesRuler", QVariant(richText));
    view->setProperty("usesFindPanel", QVariant(false));
    view->setMaximumSize(MaximumEditorSize, MaximumEditorSize);
}

} // namespace NSTextViewPrivateCategories

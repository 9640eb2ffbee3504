#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/ParagraphStyle.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>

class QTextCursor;
class QTextDocument;
class QTextDocumentFragment;

// Conversion between attributed strings and Qt's rich text, for drawing and
// editing. On screen 1 point is 1 device-independent pixel; pass dpi 72 for
// paper. The formats remember the attribute values they were made from, so
// text that goes through an editor unchanged comes back with the same fonts,
// colours, paragraph styles and unmodelled attributes.
namespace platform::qt {

QTextCharFormat charFormatForAttributes(const AttributedString::Attributes &attributes, double dpi = 0);
// Qt's format collections find a format by a hash of its properties that is the same for
// every value of some of them (a font's families, a map of attributes), and compare a new
// format with each earlier one of the same hash: formats that differ only there would make
// a paragraph of many fonts cost the square of their number. A format made from attributes
// carries a hash of them (equal for equal attributes) that keeps such formats apart.
size_t attributesHash(const AttributedString::Attributes &attributes);
void setFormatKey(QTextCharFormat &format, size_t key);
QTextBlockFormat blockFormatForParagraphStyle(const ParagraphStyle &style, double dpi = 0);
// The Qt alignment of a paragraph alignment (Natural follows the writing direction).
Qt::Alignment qtAlignment(TextAlignment alignment);
// The Qt underline of an "NSUnderline"/"NSStrikethrough" value (style and pattern bits).
QTextCharFormat::UnderlineStyle underlineStyleFor(int value);

// Attributes for a character format: the remembered values where the format
// still shows them, else values read off the format.
AttributedString::Attributes attributesForCharFormat(const QTextCharFormat &format, double dpi = 0);
ParagraphStyle paragraphStyleForBlockFormat(const QTextBlockFormat &format, double dpi = 0);

// Inserts the text at the cursor; each paragraph takes the block format of
// its first character's paragraph style.
void insertAttributedString(QTextCursor &cursor, const AttributedString &string, double dpi = 0);
// Replaces the document's contents.
void setDocumentAttributedString(QTextDocument &document, const AttributedString &string, double dpi = 0);
// Makes a document that equals `was` equal `wanted` in one change of the
// characters between the ends they share (AttributedString::sharedEnds):
// the change the document reports, and the layout it redoes, cover what
// differs, not the whole text. The paragraphs it touches take their
// block formats from wanted's paragraph styles.
void changeDocumentTo(QTextDocument &document, const AttributedString &was, const AttributedString &wanted,
                      double dpi = 0);
// The whole document as an attributed string; blocks are joined with "\n".
AttributedString attributedStringFromDocument(const QTextDocument &document, double dpi = 0);
// Keeps text, the attributed string of the document, in step with a change
// of the document's characters [from, from + removed) into [from, from +
// added), reading only the changed characters: text then equals
// attributedStringFromDocument. NO, with text left as it was, for a change
// that needs the whole document read again (one across paragraphs, or one
// that changes the paragraph style its paragraph takes).
// The attributes of the document's first character as
// attributedStringFromDocument gives them; none for an empty document.
AttributedString::Attributes firstCharacterAttributes(const QTextDocument &document, double dpi = 0);
bool followDocumentChange(AttributedString &text, const QTextDocument &document, int from, int removed, int added,
                          double dpi = 0);
AttributedString attributedStringFromFragment(const QTextDocumentFragment &fragment, double dpi = 0);
QTextDocumentFragment fragmentFromAttributedString(const AttributedString &string, double dpi = 0);

} // namespace platform::qt

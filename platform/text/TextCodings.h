#pragma once

#include "platform/text/AttributedString.h"

#include <QStringList>

// Keyed-archive codings of attributed strings, fonts, colours, paragraph
// styles and tab stops, in the form the platform writes them:
//   AttributedString  "NSAttributedString" {NSString, NSAttributes, NSAttributeInfo}
//   Font              "NSFont" {NSName, NSSize, NSfFlags}
//   Color             "NSColor" {NSColorSpace, NSRGB | NSWhite | NSCMYK | NSCatalogName, NSColorName, NSColor}
//   ParagraphStyle    "NSMutableParagraphStyle" {NSAlignment, NSTabStops, NSHeadIndent, ...} (keys at default left out)
//   TextTab           "NSTextTab" {NSLocation, NSTextAlignment, NSTabOptions}
// Keys that are not modelled travel in the values' archiveExtras and are
// written back unchanged; a font, colour or paragraph style whose data does
// not parse is kept as an opaque object (so it is written back as it came)
// and logged. Damaged run information of an attributed string keeps the
// whole string: runs are clipped to it and uncovered text takes the last
// run's attributes.
namespace platform {

// Registers the codings with the keyed archiver and unarchiver. Runs by
// itself when the attributed text code is linked in; calling it again is
// harmless.
void registerTextCodings();

// Class names to allow when unarchiving attributed text from outside: the
// classes above, the Foundation classes they hold, and the attribute value
// classes that are kept opaque (shadows, attachments, text blocks, ...).
QStringList textArchiveClasses();

// For tests: how many times the archive writer has compared two attribute sets, and a
// search that finds each run's set (its index among sets, sets met first appended in that
// order) in place of the writer's own while set (null: the writer's own).
quint64 attributeSetsCompared();
using AttributeSetSearch = QList<qsizetype> (*)(const QList<AttributedString::Run> &runs, QList<QVariantMap> *sets);
void setAttributeSetSearch(AttributeSetSearch search);

} // namespace platform

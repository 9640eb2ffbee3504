#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/ParagraphStyle.h"

#include <QList>
#include <QString>

// What composing a printed page's header and footer reads of the view that
// prints: the five switches, the names and whether the tab stops are custom.
// The printed table view and the paginating view both answer it.
class QNPrintHeaderFooterSource {
public:
    virtual ~QNPrintHeaderFooterSource() = default;
    virtual bool printHeaderFooter() const = 0;
    virtual bool printHeaderFooterFileName() const = 0;
    virtual bool printHeaderFooterTitle() const = 0;
    virtual bool printHeaderFooterDateAndTime() const = 0;
    virtual bool printHeaderFooterPageNumber() const = 0;
    // Never null.
    virtual QString printTitle() const = 0;
    virtual QString printFileName() const = 0;
    virtual bool needsCustomHeaderFooterTabStops() const = 0;
};

// Composes a page header and footer on top of the defaults: the chosen name
// replaces the default's job title part, the date and time or the page number
// part is cut when switched off, and the file name moves to the footer when
// the title takes the header. Lines are truncated in the middle.
namespace QNPrintHeaderFooter {

// Names longer than this are shortened in the middle before composing, so a
// title of a megabyte costs no more to print than a short one.
inline constexpr qsizetype MaximumNameLength = 1000;

platform::AttributedString pageHeader(const QNPrintHeaderFooterSource &source,
                                      const platform::AttributedString &defaultHeader);
platform::AttributedString pageFooter(const QNPrintHeaderFooterSource &source,
                                      const platform::AttributedString &defaultFooter);
// Left at 0, centre at half and right at the whole width of the running
// operation's imageable bounds (0 without an operation).
QList<platform::TextTab> tabStops();
// Tabs and line breaks become spaces (a name is one line); over-long names
// keep their head and tail around an ellipsis.
QString printableName(const QString &name);

} // namespace QNPrintHeaderFooter

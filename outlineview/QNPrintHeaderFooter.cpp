/*
 * Builds a printed page's header and footer lines from the platform's default ones and the
 * switches and names a QNPrintHeaderFooterSource reports. The header swaps the default's part
 * before its first tab for the chosen name. The footer takes the file name in front when the title
 * has the header. Either line drops everything after its last tab when its date or page-number
 * switch is off. withAttributes then gives each line the default's first attributes, middle
 * truncation and, when the source asks, tab stops at left, centre and right.
 */
#include "outlineview/QNPrintHeaderFooter.h"

#include "platform/print/PrintOperation.h"

using platform::AttributedString;
using platform::ParagraphStyle;

namespace QNPrintHeaderFooter {

namespace {

// Everything after the last tab goes; the tab stays. Nothing without a tab or
// when the tab ends the text.
void cutAfterLastTab(QString &text)
{
    const qsizetype tab = text.lastIndexOf(QLatin1Char('\t'));
    // For example A, tab, B, tab, C becomes A, tab, B, tab.
    if (tab >= 0 && tab != text.size() - 1)
        text.truncate(tab + 1);
}

AttributedString withAttributes(const QString &text, const QNPrintHeaderFooterSource &source,
                                const AttributedString &composedOn)
{
    AttributedString::Attributes attributes;
    // The whole line takes the attributes of the default's first character; an empty default gives
    // none.
    if (composedOn.length() > 0)
        attributes = composedOn.attributesAtIndex(0);
    ParagraphStyle style;
    const QVariant found = attributes.value(platform::ParagraphStyleAttributeName);
    if (found.canConvert<ParagraphStyle>())
        style = found.value<ParagraphStyle>();
    style.lineBreakMode = platform::LineBreakMode::TruncatingMiddle;
    if (source.needsCustomHeaderFooterTabStops())
        style.tabStops = tabStops();
    attributes.insert(platform::ParagraphStyleAttributeName, QVariant::fromValue(style));
    return AttributedString(text, attributes);
}

} // namespace

QString printableName(const QString &name)
{
    QString result = name;
    if (result.size() > MaximumNameLength) {
        const qsizetype keep = MaximumNameLength / 2;
        // A 1500-character name keeps its first and last 500 characters around one ellipsis, 1001
        // characters in all.
        result = result.left(keep) + QChar(0x2026) + result.right(keep);
    }
    for (QChar &c : result) {
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0B) ||
            c == QChar(0x0C) || c == QChar(0x85))
            c = u' ';
    }
    return result;
}

AttributedString pageHeader(const QNPrintHeaderFooterSource &source, const AttributedString &defaultHeader)
{
    QString text = defaultHeader.string();
    if (!source.printHeaderFooter()) {
        text.clear();
    } else {
        std::optional<QString> name;
        const QString title = source.printTitle();
        // The title wins when its switch is on and it is non-empty; otherwise the file name is
        // used if its switch is on; otherwise no name is added.
        if (source.printHeaderFooterTitle() && !title.isEmpty())
            name = title;
        else if (source.printHeaderFooterFileName())
            name = source.printFileName();

        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        // The leading part up to the first tab goes while the tab stays: default Job, tab, Date
        // with name Notes gives Notes, tab, Date, and Notes, tab once the date is cut. A default
        // without a tab is kept whole, with the name put straight in front.
        if (tab >= 0 && tab != text.size() - 1)
            text.remove(0, tab);
        if (name)
            text.prepend(printableName(*name));
        if (!source.printHeaderFooterDateAndTime())
            cutAfterLastTab(text);
    }
    return withAttributes(text, source, defaultHeader);
}

AttributedString pageFooter(const QNPrintHeaderFooterSource &source, const AttributedString &defaultFooter)
{
    QString text = defaultFooter.string();
    if (!source.printHeaderFooter()) {
        text.clear();
    } else {
        // The title takes the header, so the file name moves down here.
        if (source.printHeaderFooterFileName() && source.printHeaderFooterTitle() && !source.printTitle().isEmpty())
            text.prepend(printableName(source.printFileName()));
        if (!source.printHeaderFooterPageNumber())
            cutAfterLastTab(text);
    }
    return withAttributes(text, source, defaultFooter);
}

QList<platform::TextTab> tabStops()
{
    double width = 0;
    // Without a running print operation the width is 0 and all three stops sit at 0; a width of
    // 500 gives stops at 0, 250 and 500.
    if (const platform::PrintOperation *operation = platform::PrintOperation::currentOperation())
        width = operation->printInfo().imageablePageBounds().width();
    using platform::TextAlignment;
    return {platform::TextTab(TextAlignment::Left, 0), platform::TextTab(TextAlignment::Center, width * 0.5),
            platform::TextTab(TextAlignment::Right, width)};
}

} // namespace QNPrintHeaderFooter

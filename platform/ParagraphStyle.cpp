#include "platform/ParagraphStyle.h"

namespace platform {

ParagraphStyle::ParagraphStyle() : tabStops(defaultTabStops()) {}

QList<TextTab> ParagraphStyle::defaultTabStops()
{
    QList<TextTab> tabs;
    tabs.reserve(12);
    for (int i = 1; i <= 12; ++i)
        tabs.append(TextTab{TextAlignment::Left, 28.0 * i, {}, {}});
    return tabs;
}

const ParagraphStyle &ParagraphStyle::defaultParagraphStyle()
{
    static const ParagraphStyle style;
    return style;
}

} // namespace platform

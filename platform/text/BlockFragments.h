#pragma once

// A paragraph's fragments with where each starts. QTextFragment::position()
// climbs the document's tree at every call; a paragraph of many formatting
// runs walked that way pays it per run at every key.

#include <QTextBlock>
#include <QTextFragment>

namespace platform::qt {

// Calls visit(fragment, position) for the block's fragments in order, with
// each one's document position, until visit returns false.
template <typename Visit>
void forEachFragment(const QTextBlock &block, Visit &&visit)
{
    int position = block.position();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const int length = fragment.length();
        if (!visit(fragment, position))
            return;
        position += length;
    }
}

} // namespace platform::qt

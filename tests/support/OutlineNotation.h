#pragma once

// Outlines written as "A+{B*{D,E},C}" for tests: after a name, '+' expands
// the item normally, '*' with outline style; braces hold its children.

#include "model/QNNode.h"

#include <QString>

namespace testsupport {

// add(parent, name) makes, attaches and answers each item. Names are letters
// and digits (and spaces when asked); other characters are skipped.
template <class Add>
void parseOutlineNotation(const QString &text, const QNNodeRef &root, Add add, bool spacesInNames = false)
{
    qsizetype pos = 0;
    auto parse = [&](auto &self, const QNNodeRef &parent) -> void {
        while (pos < text.size() && text[pos] != u'}') {
            QString name;
            while (pos < text.size() && (text[pos].isLetterOrNumber() || (spacesInNames && text[pos] == u' ')))
                name += text[pos++];
            if (name.isEmpty() && pos < text.size() && !QStringLiteral("+*{,").contains(text[pos])) {
                ++pos;
                continue;
            }
            const QNNodeRef item = add(parent, name);
            for (; pos < text.size(); ++pos) {
                if (text[pos] == u'+') {
                    item->setIsExpanded(true);
                } else if (text[pos] == u'*') {
                    item->setIsExpanded(true);
                    item->setIsOutlineStyle(true);
                } else {
                    break;
                }
            }
            if (pos < text.size() && text[pos] == u'{') {
                ++pos;
                self(self, item);
                ++pos;
            }
            if (pos < text.size() && text[pos] == u',')
                ++pos;
        }
    };
    parse(parse, root);
}

} // namespace testsupport

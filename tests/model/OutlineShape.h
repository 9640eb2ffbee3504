#pragma once

// Outlines written as text for tests: "A(B C(D)) E" is two top-level items A and E, A
// with children B and C, C with child D. Titles are the names; shape() writes the same
// form back, so a whole tree compares as one string.

#include "model/QNTree.h"

#include <QString>
#include <functional>
#include <string>

namespace outline {

inline QString name(const QNNodeRef &node)
{
    return node ? node->data().value(QStringLiteral("title")).toString() : QStringLiteral("<none>");
}

inline QNNodeRef item(const QString &title)
{
    QNNodeRef node = QNNode::create();
    node->setDataForKey(title, QStringLiteral("title"));
    return node;
}

// Appends the items of `text` under `parent`.
inline void build(const QNNodeRef &parent, const std::string &text)
{
    std::vector<QNNodeRef> stack{parent};
    QNNodeRef last;
    std::string word;
    auto flush = [&] {
        if (word.empty())
            return;
        last = item(QString::fromStdString(word));
        stack.back()->addChild(last);
        word.clear();
    };
    for (char c : text) {
        if (c == '(') {
            flush();
            stack.push_back(last);
        } else if (c == ')') {
            flush();
            stack.pop_back();
        } else if (c == ' ') {
            flush();
        } else {
            word += c;
        }
    }
    flush();
}

inline std::string shape(const QNNodeRef &parent)
{
    std::string out;
    for (const QNNodeRef &child : parent->children()) {
        if (!out.empty())
            out += ' ';
        out += name(child).toStdString();
        if (child->countChildren() > 0)
            out += '(' + shape(child) + ')';
    }
    return out;
}

// A random outline of items I0, I1, ... in the form build() reads; below(n)
// answers a random number under n.
inline std::string randomShape(int count, const std::function<int(int)> &below)
{
    std::string text;
    int depth = 0;
    for (int i = 0; i < count; ++i) {
        const int move = below(3) - 1;
        if (move > 0 && !text.empty() && text.back() != '(') {
            text += '(';
            ++depth;
        } else if (move < 0 && depth > 0 && text.back() != '(') {
            text += ')';
            --depth;
        }
        text += " I" + std::to_string(i);
    }
    return text + std::string(std::size_t(depth), ')');
}

// The first item with the title, in pre-order below `parent`.
inline QNNodeRef find(const QNNodeRef &parent, const QString &title)
{
    for (const QNNodeRef &child : parent->children()) {
        if (name(child) == title)
            return child;
        if (QNNodeRef found = find(child, title))
            return found;
    }
    return nullptr;
}

} // namespace outline

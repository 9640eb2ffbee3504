/*
 * Lets tests write a small outline as one nested value, make QNNode trees from it, and turn item
 * lists back into compact text for comparison. ItemShape holds a title, an optional note, a check
 * flag and children; item, withNote and checked build it up. build() creates nodes recursively
 * with title, note and checkStatus data keys, and shape() with shapeOf() writes the reverse form.
 */
#pragma once

#include "model/QNNode.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace lovotest {

// A small outline in one expression: item("A", {item("B"), item("C")}).
struct ItemShape {
    QString title;
    QList<ItemShape> children;
    QString note = {};
    // Tells an empty note from no note, since an empty note is still stored.
    bool hasNote = false;
    bool checked = false;
};

inline ItemShape item(const QString &title, QList<ItemShape> children = {})
{
    return ItemShape{title, std::move(children)};
}

inline ItemShape withNote(ItemShape shape, const QString &note)
{
    shape.note = note;
    shape.hasNote = true;
    return shape;
}

inline ItemShape checked(ItemShape shape)
{
    shape.checked = true;
    return shape;
}

inline QNNodeRef build(const ItemShape &shape)
{
    QNNodeRef node = QNNode::create();
    // A null title, as in buildRoot, stores no title key; item("") stores an empty one.
    if (!shape.title.isNull())
        node->setDataForKey(shape.title, QStringLiteral("title"));
    if (shape.hasNote)
        node->setDataForKey(shape.note, QStringLiteral("note"));
    if (shape.checked)
        node->setDataForKey(true, QStringLiteral("checkStatus"));
    for (const ItemShape &child : shape.children)
        node->addChild(build(child));
    return node;
}

// A root (without a title) over the given top-level items.
inline QNNodeRef buildRoot(const QList<ItemShape> &tops)
{
    ItemShape root;
    root.children = tops;
    return build(root);
}

// Items as text: title, [note], * when checked, children in braces; siblings by commas.
inline QString shape(const QNNodeList &items);

inline QString shapeOf(const QNNodeRef &node)
{
    const QVariant title = node->data().value(QStringLiteral("title"));
    // An item without a title key prints as -.
    QString s = title.isNull() ? QStringLiteral("-") : title.toString();
    if (node->data().contains(QStringLiteral("note")))
        s += u'[' + node->data().value(QStringLiteral("note")).toString() + u']';
    // Only a checkStatus that converts to true adds the star.
    if (node->data().value(QStringLiteral("checkStatus")).toBool())
        s += u'*';
    if (node->countChildren() > 0)
        s += u'{' + shape(node->children()) + u'}';
    return s;
}

inline QString shape(const QNNodeList &items)
{
    QStringList parts;
    for (const QNNodeRef &node : items)
        parts << shapeOf(node);
    return parts.join(u',');
}

} // namespace lovotest

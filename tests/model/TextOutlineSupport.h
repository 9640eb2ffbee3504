#pragma once

#include "model/QNNode.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace lovotest {

// A small outline in one expression: item("A", {item("B"), item("C")}).
struct ItemSpec {
    QString title;
    QList<ItemSpec> children;
    QString note = {};
    bool hasNote = false;
    bool checked = false;
};

inline ItemSpec item(const QString &title, QList<ItemSpec> children = {})
{
    return ItemSpec{title, std::move(children)};
}

inline ItemSpec withNote(ItemSpec spec, const QString &note)
{
    spec.note = note;
    spec.hasNote = true;
    return spec;
}

inline ItemSpec checked(ItemSpec spec)
{
    spec.checked = true;
    return spec;
}

inline QNNodeRef build(const ItemSpec &spec)
{
    QNNodeRef node = QNNode::create();
    if (!spec.title.isNull())
        node->setDataForKey(spec.title, QStringLiteral("title"));
    if (spec.hasNote)
        node->setDataForKey(spec.note, QStringLiteral("note"));
    if (spec.checked)
        node->setDataForKey(true, QStringLiteral("checkStatus"));
    for (const ItemSpec &child : spec.children)
        node->addChild(build(child));
    return node;
}

// A root (without a title) over the given top-level items.
inline QNNodeRef buildRoot(const QList<ItemSpec> &tops)
{
    ItemSpec root;
    root.children = tops;
    return build(root);
}

// Items as text: title, [note], * when checked, children in braces; siblings by commas.
inline QString shape(const QNNodeList &items);

inline QString shapeOf(const QNNodeRef &node)
{
    const QVariant title = node->data().value(QStringLiteral("title"));
    QString s = title.isNull() ? QStringLiteral("-") : title.toString();
    if (node->data().contains(QStringLiteral("note")))
        s += u'[' + node->data().value(QStringLiteral("note")).toString() + u']';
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

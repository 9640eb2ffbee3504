/*
 * Builds and queries a binary tree of layout rectangles kept in one flat vector. addLeaf appends a
 * cell or filler rectangle, addPair appends an inner node covering two existing nodes, and setRoot
 * picks the top node, so children must exist before the pair that holds them. VYRRegionRect is a
 * tree pointer plus a node number, and each accessor resolves it through at(). A null tree, a
 * negative number or one past the end therefore answers an empty rectangle, -1 or a null handle
 * instead of failing.
 */
#include "outlineview/VYRRegionRect.h"

#include "model/QNExceptionController.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"

#include <limits>

QRectF VYRUnionRect(const QRectF &a, const QRectF &b)
{
    // Zero, negative or NaN sizes count as empty, so the QRectF() of a -1 child never stretches
    // the union. For example, (0, 0, 10, 10) and (5, 20, 10, 10) give (0, 0, 15, 30).
    const bool aEmpty = !(a.width() > 0 && a.height() > 0);
    const bool bEmpty = !(b.width() > 0 && b.height() > 0);
    if (aEmpty)
        return b;
    if (bEmpty)
        return a;
    const double left = std::min(a.left(), b.left());
    const double top = std::min(a.top(), b.top());
    const double right = std::max(a.left() + a.width(), b.left() + b.width());
    const double bottom = std::max(a.top() + a.height(), b.top() + b.height());
    return QRectF(left, top, right - left, bottom - top);
}

QRectF VYRRegionRect::rect() const
{
    return m_tree ? m_tree->rectOf(m_node) : QRectF();
}

QNNodeRef VYRRegionRect::item() const
{
    const std::int64_t c = column();
    // column() is -1 whenever the tree is null or the node is inner or a filler, so m_tree is
    // dereferenced only once the node is known to exist.
    if (c < 0 || !m_tree->m_adapter)
        return {};
    return m_tree->m_adapter->itemAtColumnIndex(c, index());
}

std::int64_t VYRRegionRect::column() const
{
    const VYRRegionTree::Node *node = m_tree ? m_tree->at(m_node) : nullptr;
    return node ? node->column : -1;
}

std::int64_t VYRRegionRect::index() const
{
    const VYRRegionTree::Node *node = m_tree ? m_tree->at(m_node) : nullptr;
    return node ? node->index : -1;
}

VYRRegionRect VYRRegionRect::child1() const
{
    const VYRRegionTree::Node *node = m_tree ? m_tree->at(m_node) : nullptr;
    return node ? VYRRegionRect(m_tree, node->child1) : VYRRegionRect();
}

VYRRegionRect VYRRegionRect::child2() const
{
    const VYRRegionTree::Node *node = m_tree ? m_tree->at(m_node) : nullptr;
    return node ? VYRRegionRect(m_tree, node->child2) : VYRRegionRect();
}

VYRRegionRect VYRRegionRect::childForPoint(const QPointF &point) const
{
    const VYRRegionTree::Node *node = m_tree ? m_tree->at(m_node) : nullptr;
    if (!node)
        return {};
    // child1 is tested first, so where the children overlap it wins. A -1 child gives null from
    // at() and is skipped.
    for (const std::int32_t child : {node->child1, node->child2}) {
        const VYRRegionTree::Node *c = m_tree->at(child);
        if (c && c->x <= point.x() && point.x() < double(c->x) + double(c->width) && c->y <= point.y() &&
            point.y() < c->y + c->height)
            return VYRRegionRect(m_tree, child);
    }
    return {};
}

QRectF VYRRegionTree::rectOf(std::int32_t node) const
{
    const Node *n = at(node);
    return n ? QRectF(n->x, n->y, n->width, n->height) : QRectF();
}

std::int32_t VYRRegionTree::addLeaf(std::int64_t column, std::int64_t index, const QRectF &rect)
{
    // Node numbers are int32, so the vector stops short of INT32_MAX entries and raises instead of
    // wrapping.
    if (m_nodes.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        QNExceptionController::raiseWithString(QStringLiteral("too many regions"));
    // A cell needs both coordinates non-negative. Anything else, such as (3, -1), is stored as a
    // filler with both set to -1.
    const bool cell = column >= 0 && index >= 0;
    // x and width are narrowed to float here, so rectOf returns them at single precision.
    m_nodes.push_back(Node{rect.y(), rect.height(), static_cast<float>(rect.x()), static_cast<float>(rect.width()), -1, -1,
                           cell ? static_cast<std::int32_t>(column) : -1, cell ? static_cast<std::int32_t>(index) : -1});
    return static_cast<std::int32_t>(m_nodes.size() - 1);
}

std::int32_t VYRRegionTree::addPair(std::int32_t first, std::int32_t second)
{
    const QRectF rect = VYRUnionRect(rectOf(first), rectOf(second));
    // addLeaf may reallocate the vector, so the new node is reached through back() rather than
    // through a pointer held across the call.
    const std::int32_t node = addLeaf(-1, -1, rect);
    m_nodes.back().child1 = first;
    m_nodes.back().child2 = second;
    return node;
}

void VYRRegionTree::clear()
{
    // Old handles keep their numbers, which now fall outside the vector, so they read as empty
    // until new nodes take those numbers.
    m_nodes.clear();
    m_root = -1;
}

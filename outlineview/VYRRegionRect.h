#pragma once

#include "model/QNNode.h"

#include <QRectF>

#include <cstdint>
#include <vector>

class QNTreeViewAdapterAlgorithm;
class VYRRegionTree;

// The union of two rectangles as the layout reads it: an empty one (no width
// or no height) adds nothing.
QRectF VYRUnionRect(const QRectF &a, const QRectF &b);

// One node of a region tree: a leaf is one cell's rectangle, or a filler under
// a cell whose children reach lower; an inner node covers its two children.
// A light handle into the tree's storage, valid until the tree is rebuilt.
class VYRRegionRect {
public:
    VYRRegionRect() = default;
    VYRRegionRect(const VYRRegionTree *tree, std::int32_t node) : m_tree(tree), m_node(node) {}

    bool isNull() const { return !m_tree || m_node < 0; }
    explicit operator bool() const { return !isNull(); }

    QRectF rect() const;
    // The item of a cell's leaf; none for a filler and for inner nodes.
    QNNodeRef item() const;
    // The cell of a leaf, -1 for a filler and for inner nodes.
    std::int64_t column() const;
    std::int64_t index() const;
    VYRRegionRect child1() const;
    VYRRegionRect child2() const;
    bool hasChildren() const { return child1() || child2(); }
    // The child whose rectangle holds the point, child1 first; null when
    // neither does. Left and top edges are inside, right and bottom ones not.
    VYRRegionRect childForPoint(const QPointF &point) const;

    bool operator==(const VYRRegionRect &other) const { return m_tree == other.m_tree && m_node == other.m_node; }

private:
    const VYRRegionTree *m_tree = nullptr;
    std::int32_t m_node = -1;
};

// The storage of a region tree: nodes in one flat arena, children by number,
// cells by their address in the adapter's matrix (so no node keeps an item alive
// or points at one the outline freed).
class VYRRegionTree {
public:
    explicit VYRRegionTree(const QNTreeViewAdapterAlgorithm *adapter = nullptr) : m_adapter(adapter) {}

    void setAdapter(const QNTreeViewAdapterAlgorithm *adapter) { m_adapter = adapter; }
    const QNTreeViewAdapterAlgorithm *adapter() const { return m_adapter; }

    // A leaf: a cell's rectangle (column and index >= 0), or a filler (both -1).
    std::int32_t addLeaf(std::int64_t column, std::int64_t index, const QRectF &rect);
    // An inner node over two nodes (either may be -1), covering both.
    std::int32_t addPair(std::int32_t first, std::int32_t second);

    void clear();
    void reserve(std::size_t nodes) { m_nodes.reserve(nodes); }
    std::size_t nodeCount() const { return m_nodes.size(); }
    std::size_t bytes() const { return m_nodes.capacity() * sizeof(Node); }

    VYRRegionRect root() const { return VYRRegionRect(this, m_root); }
    void setRoot(std::int32_t node) { m_root = node; }
    VYRRegionRect node(std::int32_t node) const { return VYRRegionRect(this, node); }
    QRectF rectOf(std::int32_t node) const;

private:
    friend class VYRRegionRect;
    // Column edges are whole points: single precision keeps them exact.
    struct Node {
        double y, height;
        float x, width;
        std::int32_t child1, child2;
        std::int32_t column, index;
    };
    const Node *at(std::int32_t node) const
    {
        return node >= 0 && static_cast<std::size_t>(node) < m_nodes.size() ? &m_nodes[static_cast<std::size_t>(node)]
                                                                            : nullptr;
    }

    const QNTreeViewAdapterAlgorithm *m_adapter;
    std::vector<Node> m_nodes;
    std::int32_t m_root = -1;
};

#pragma once

#include <QSizeF>

namespace platform {

class LayoutManager;

// The area text is laid into: a width that lines wrap at and a height that
// lines stop at (y grows downwards from the container's top). Each line keeps
// lineFragmentPadding clear at both ends. A container narrower than twice its
// padding holds no glyphs: it is laid out as one empty line of the default
// height of the text's first font, so a zero-width column never lays a long
// text out glyph by glyph.
class TextContainer {
public:
    // The largest single-precision value: "unbounded" as stored documents and
    // callers spell it.
    static constexpr double LargestSize = 3.4028234663852886e38;
    static constexpr double DefaultLineFragmentPadding = 5.0;

    explicit TextContainer(QSizeF containerSize = QSizeF(LargestSize, LargestSize));
    TextContainer(const TextContainer &) = delete;
    TextContainer &operator=(const TextContainer &) = delete;

    QSizeF containerSize() const { return m_size; }
    // Invalidates the layout when the size changes.
    void setContainerSize(QSizeF size);
    double lineFragmentPadding() const { return m_padding; }
    void setLineFragmentPadding(double padding);

    // The layout manager that owns this container; null until it is added to one.
    LayoutManager *layoutManager() const { return m_layoutManager; }

private:
    friend class LayoutManager;
    QSizeF m_size;
    double m_padding = DefaultLineFragmentPadding;
    LayoutManager *m_layoutManager = nullptr;
};

} // namespace platform

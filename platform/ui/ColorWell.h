#pragma once

#include "platform/graphics/Color.h"

#include <QAbstractButton>

#include <functional>

namespace platform::ui {

// A swatch that edits one colour: clicking it makes it the colour panel's
// active well and brings the panel up with its colour; the panel's picks come
// back here until another well is activated or this one is hidden or goes.
class ColorWell : public QAbstractButton {
public:
    explicit ColorWell(QWidget *parent = nullptr);
    ~ColorWell() override;

    Color color() const { return m_color; }
    // Shows the colour; never calls back.
    void setColor(const Color &color);
    // Called with a colour the user picked for this well.
    void setColorDidChange(std::function<void(const Color &)> didChange) { m_didChange = std::move(didChange); }

    bool isActive() const;
    void activate();
    void deactivate();

    QSize sizeHint() const override { return {44, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void take(const Color &color);

    Color m_color;
    std::function<void(const Color &)> m_didChange;
};

} // namespace platform::ui

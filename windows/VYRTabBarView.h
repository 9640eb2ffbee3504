#pragma once

#include "platform/graphics/Gradient.h"
#include "windows/VYRTabBarViewBase.h"

// The tab bar of document windows: paddings, gradients and its background.
class VYRTabBarView : public VYRTabBarViewBase {
    Q_OBJECT
public:
    // Sets the tab classes' hooks on first use.
    explicit VYRTabBarView(QWidget *parent = nullptr);
    static void initializeClass();

    // Made once on first request, in the look chosen when first asked.
    static const platform::Gradient &backgroundGradient();
    static const platform::Gradient &backgroundGradientDeactive();
    static const platform::Gradient &selectedBackgroundGradient();
    static const platform::Gradient &selectedBackgroundGradientDeactive();

    // The earlier look (with an inner shadow under the bar) or the later
    // one, the default. Process-wide.
    static bool usesClassicLook();
    static void setUsesClassicLook(bool classic);

    // Repaints when the window becomes or stops being key or main.
    void windowMainKeyStateChanged() { setNeedsDisplay(); }

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};

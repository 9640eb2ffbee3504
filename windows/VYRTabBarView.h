#pragma once

#include "platform/core/NotificationCenter.h"
#include "platform/graphics/Gradient.h"
#include "windows/VYRTabBarViewBase.h"

#include <QImage>

namespace platform {
class GraphicsContext;
}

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
    // Observes the key and main notices of the window the bar is in (and
    // stops observing the one it was in).
    void viewDidMoveToWindow();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    bool event(QEvent *event) override;

private:
    // Ground, gradient, strip and line under the tabs.
    void drawBackground(QPainter &painter, bool active);
    // The face behind the overflow button.
    void drawOverflowFace(QPainter &painter, bool active, platform::GraphicsContext *context);
    QImage m_background;
    bool m_backgroundActive = false;
    bool m_backgroundClassic = false;
    QPointer<QObject> m_observedWindow;
    std::vector<platform::ObserverHandle> m_windowObservers;
};

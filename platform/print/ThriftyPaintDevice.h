#pragma once

#include <QPaintDevice>

#include <memory>

class QPainter;

namespace platform {

class ThriftyPaintEngine;

// A paint device that hands every drawing on to a painter of another device
// (a PDF writer, a printer), setting on it only the state that drawing needs.
// A PDF writer puts every change of clip, transform, pen or brush into the
// page, and every restore of a painter replays all the clips saved before it:
// a page of rows, each saving, clipping and restoring a few times, came out
// mostly made of state. Through this device a clip is left off where what is
// drawn lies inside it anyway, and saves, restores and clips that nothing is
// drawn under leave no trace. The drawing that comes out is the same.
class ThriftyPaintDevice : public QPaintDevice {
public:
    // target is active for as long as this device is painted on.
    explicit ThriftyPaintDevice(QPainter &target);
    ~ThriftyPaintDevice() override;
    ThriftyPaintDevice(const ThriftyPaintDevice &) = delete;
    ThriftyPaintDevice &operator=(const ThriftyPaintDevice &) = delete;

    QPaintEngine *paintEngine() const override;
    int devType() const override;

    // The kind of engine that ends up drawing what painter draws: through a
    // thrifty device, its target's (a PDF writer's, say). Types are those of
    // QPaintEngine; -1 for an inactive painter.
    static int engineTypeBehind(const QPainter &painter);

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QPainter &m_target;
    std::unique_ptr<ThriftyPaintEngine> m_engine;
};

} // namespace platform

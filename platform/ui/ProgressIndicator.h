#pragma once

#include <QProgressBar>

namespace platform::ui {

// A progress indicator with a double value between minValue and maxValue (0
// and 100 unless set). Values outside are clamped, NaN counts as the minimum.
// Indeterminate shows a busy bar.
class ProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget *parent = nullptr);

    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    // An empty or inverted range is ignored.
    void setMinMaxValue(double minValue, double maxValue);

    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);

    // The busy bar of an indeterminate indicator animates only while the event
    // loop runs; these record the request for callers that ask.
    void startAnimation() { m_animating = true; }
    void stopAnimation() { m_animating = false; }
    bool isAnimating() const { return m_animating; }
    void setUsesThreadedAnimation(bool uses) { m_threaded = uses; }
    bool usesThreadedAnimation() const { return m_threaded; }

private:
    void apply();
    double m_value = 0;
    double m_min = 0;
    double m_max = 100;
    bool m_indeterminate = false;
    bool m_animating = false;
    bool m_threaded = false;
};

} // namespace platform::ui

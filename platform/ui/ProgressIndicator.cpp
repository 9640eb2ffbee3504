/*
 * Holds the value and its range as doubles and maps them onto QProgressBar's integer range
 * 0..Steps. apply runs after every change; in indeterminate mode it sets the range to 0..0, which
 * QProgressBar shows as a busy bar.
 */
#include "platform/ui/ProgressIndicator.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
// QProgressBar counts in integers: steps of a ten-thousandth of the range.
constexpr int Steps = 10000;
} // namespace

ProgressIndicator::ProgressIndicator(QWidget *parent) : QProgressBar(parent)
{
    setTextVisible(false);
    apply();
}

void ProgressIndicator::setDoubleValue(double value)
{
    m_value = std::isnan(value) ? m_min : std::clamp(value, m_min, m_max);
    apply();
}

void ProgressIndicator::setMinMaxValue(double minValue, double maxValue)
{
    // The negated comparison also turns away NaN bounds.
    if (!(minValue < maxValue) || !std::isfinite(minValue) || !std::isfinite(maxValue))
        return;
    m_min = minValue;
    m_max = maxValue;
    // The stored value is clamped again into the new range.
    setDoubleValue(m_value);
}

void ProgressIndicator::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    apply();
}

void ProgressIndicator::apply()
{
    if (m_indeterminate) {
        setRange(0, 0);
        return;
    }
    setRange(0, Steps);
    // Example: range 0..200 and value 50 give 0.25 × 10000 = 2500.
    setValue(int(std::lround((m_value - m_min) / (m_max - m_min) * Steps)));
}

} // namespace platform::ui

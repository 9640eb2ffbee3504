/*
 * Two arrow buttons stacked with no margins or spacing. Each click calls stepBy with +1 or -1
 * times the increment. stepBy saturates instead of overflowing, clamps through setValue, and calls
 * back only when the value moved.
 */
#include "platform/ui/Stepper.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace platform::ui {

Stepper::Stepper(QWidget *parent) : QWidget(parent)
{
    auto *arrows = new QVBoxLayout(this);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    for (auto [button, arrow, steps] : {std::tuple{&m_up, Qt::UpArrow, 1}, std::tuple{&m_down, Qt::DownArrow, -1}}) {
        *button = new QToolButton(this);
        (*button)->setArrowType(arrow);
        (*button)->setFixedSize(18, 11);
        (*button)->setFocusPolicy(Qt::NoFocus);
        arrows->addWidget(*button);
        // The step is captured by value, so each button keeps its own direction.
        connect(*button, &QToolButton::clicked, this, [this, steps = steps] { stepBy(steps); });
    }
}

void Stepper::setValue(qint64 value)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
}

void Stepper::setRange(qint64 minimum, qint64 maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum collapses the range: setRange(10, 5) gives 10..10 and moves the
    // value to 10.
    m_maximum = std::max(minimum, maximum);
    setValue(m_value);
}

void Stepper::stepBy(qint64 steps)
{
    // Saturating: a huge increment stops at the ends instead of wrapping.
    qint64 delta = 0;
    // With increment 5, steps -3, value 10 and range 0..100: delta is -15 and next is -5, which
    // clamps to 0, and the callback gets 0. An increment of 2^62 stepped by 4 overflows to the
    // qint64 maximum, which clamps to 100.
    if (__builtin_mul_overflow(steps, m_increment, &delta))
        delta = (steps < 0) != (m_increment < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    qint64 next = 0;
    if (__builtin_add_overflow(m_value, delta, &next))
        next = delta < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    const qint64 old = m_value;
    setValue(next);
    if (m_value != old && m_didChange)
        m_didChange(m_value);
}

} // namespace platform::ui

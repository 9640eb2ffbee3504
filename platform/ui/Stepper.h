#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

namespace platform::ui {

// Two small arrows that step a number between a minimum and a maximum.
class Stepper : public QWidget {
public:
    explicit Stepper(QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    // Clamped to the range; never calls back.
    void setValue(qint64 value);
    qint64 minimum() const { return m_minimum; }
    qint64 maximum() const { return m_maximum; }
    void setRange(qint64 minimum, qint64 maximum);
    qint64 increment() const { return m_increment; }
    void setIncrement(qint64 increment) { m_increment = increment; }

    // Called after an arrow changed the value.
    void setValueDidChange(std::function<void(qint64)> didChange) { m_didChange = std::move(didChange); }
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    void stepBy(qint64 steps);

private:
    qint64 m_value = 0;
    qint64 m_minimum = 0;
    qint64 m_maximum = 100;
    qint64 m_increment = 1;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    std::function<void(qint64)> m_didChange;
};

} // namespace platform::ui

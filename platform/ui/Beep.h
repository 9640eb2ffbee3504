#pragma once

#include "platform/core/Installed.h"

namespace platform::ui {

// The system beep. Code beeps through beep(); tests install a RecordingBeep
// and count.
class Beep {
public:
    virtual ~Beep() = default;
    virtual void play() = 0;

    // The installed beep; the system's unless a test installed another.
    static Beep &current();
    // nullptr puts the system beep back. The caller keeps ownership.
    static void setCurrent(Beep *beep);
};

void beep();
// How many times beep() was called in this run (diagnostics: the window descriptions).
int beepCount();

class SystemBeep final : public Beep {
public:
    void play() override;
};

class RecordingBeep final : public Beep {
public:
    void play() override { ++m_count; }
    int count() const { return m_count; }
    void reset() { m_count = 0; }

private:
    int m_count = 0;
};

// Installs a beep for its lifetime and puts the previous one back.
using ScopedBeep = platform::ScopedInstall<Beep>;

} // namespace platform::ui

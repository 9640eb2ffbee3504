/*
 * Plays the installed beep and counts each beep() call, falling back to the system beep when none
 * is installed.
 */
#include "platform/ui/Beep.h"

#include <QApplication>

namespace platform::ui {

Beep &Beep::current()
{
    // Created on first use and returned whenever no other beep is installed.
    static SystemBeep system;
    return Installed<Beep>::orElse(system);
}

void Beep::setCurrent(Beep *beep)
{
    Installed<Beep>::set(beep);
}

namespace {
// Counts calls to beep(), whichever Beep plays them.
int s_beeps = 0;
}

void beep()
{
    ++s_beeps;
    Beep::current().play();
}

int beepCount()
{
    return s_beeps;
}

void SystemBeep::play()
{
    QApplication::beep();
}

} // namespace platform::ui

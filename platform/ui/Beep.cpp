#include "platform/ui/Beep.h"

#include <QApplication>

namespace platform::ui {

Beep &Beep::current()
{
    static SystemBeep system;
    return Installed<Beep>::orElse(system);
}

void Beep::setCurrent(Beep *beep)
{
    Installed<Beep>::set(beep);
}

void beep()
{
    Beep::current().play();
}

void SystemBeep::play()
{
    QApplication::beep();
}

} // namespace platform::ui

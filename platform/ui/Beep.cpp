#include "platform/ui/Beep.h"

#include <QApplication>

namespace platform::ui {

namespace {
Beep *g_installed = nullptr;
}

Beep &Beep::current()
{
    static SystemBeep system;
    return g_installed ? *g_installed : system;
}

void Beep::setCurrent(Beep *beep)
{
    g_installed = beep;
}

void beep()
{
    Beep::current().play();
}

void SystemBeep::play()
{
    QApplication::beep();
}

ScopedBeep::ScopedBeep(Beep &beep) : m_previous(g_installed)
{
    g_installed = &beep;
}

ScopedBeep::~ScopedBeep()
{
    g_installed = m_previous;
}

} // namespace platform::ui

#pragma once

#include "app/WLAppController.h"
#include "app/WLOutlineViewControllers.h"
#include "app/WLPrefController.h"
#include "platform/settings/UserDefaults.h"

#include <QFile>

namespace bench {

// What the program's start sets up before a document opens.
struct ProgramSetting {
    platform::TemporaryStandardUserDefaults defaults;
    ProgramSetting()
    {
        WLPrefController::setupUserDefaults();
        WLAppController::registerResources();
        WLInstallOutlineViewControllers();
    }
};

// Makes the resident high-water mark the present resident size, so that VmHWM measures from here.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace bench

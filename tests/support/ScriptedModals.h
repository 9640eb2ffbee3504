#pragma once

#include "platform/ui/ModalPresenter.h"

#include <gtest/gtest.h>

namespace lovotest {

// A scripted presenter that fails the running test, instead of throwing, when
// something unscripted comes up (safe inside Qt event handlers) or when a
// scripted answer is left unused.
class ScriptedModals : public platform::ui::ScriptedModalPresenter {
public:
    ScriptedModals()
    {
        setFailureHandler([](const QString &message) { ADD_FAILURE() << message.toStdString(); });
    }
};

} // namespace lovotest

#pragma once

#include "platform/ui/ModalPresenter.h"

#include <gtest/gtest.h>

#include <vector>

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
    // The alerts shown so far, in order.
    std::vector<Shown> alerts() const
    {
        std::vector<Shown> found;
        for (const Shown &shown : this->shown())
            if (shown.kind == Kind::Alert)
                found.push_back(shown);
        return found;
    }
};

} // namespace lovotest

#pragma once

#include "platform/core/EventConstants.h"

#include <QString>

namespace platform::ui {

class Event;

// The key binding table: which command a key down stands for. An empty
// command with typed text means "insert the text"; an empty command without
// text means the key is bound to nothing.
struct KeyBinding {
    QString command;
    QString text;
};

KeyBinding keyBindingForEvent(const Event &event);

} // namespace platform::ui

#pragma once

#include "platform/core/EventConstants.h"
#include "platform/core/Installed.h"

#include <QPointF>

namespace platform::ui {

// The pointer and keyboard state outside the event stream: where the pointer
// is (global coordinates, y down), which buttons are held and which modifiers.
// Tests install a ManualPointer.
class Pointer {
public:
    virtual ~Pointer() = default;
    virtual QPointF location() const = 0;
    // Bit 0 the left button, bit 1 the right, bit 2 and up the others.
    virtual unsigned pressedMouseButtons() const = 0;
    // The modifier keys held now, in the platform's flags.
    virtual ModifierFlags modifierFlags() const = 0;

    // The installed pointer; the system's unless a test installed another.
    static Pointer &current();
    // nullptr puts the system pointer back. The caller keeps ownership.
    static void setCurrent(Pointer *pointer);
};

class SystemPointer final : public Pointer {
public:
    QPointF location() const override;
    unsigned pressedMouseButtons() const override;
    ModifierFlags modifierFlags() const override;
};

class ManualPointer final : public Pointer {
public:
    QPointF location() const override { return m_location; }
    unsigned pressedMouseButtons() const override { return m_buttons; }
    ModifierFlags modifierFlags() const override { return m_flags; }
    void setLocation(QPointF location) { m_location = location; }
    void setPressedMouseButtons(unsigned buttons) { m_buttons = buttons; }
    void setModifierFlags(ModifierFlags flags) { m_flags = flags; }

private:
    QPointF m_location;
    unsigned m_buttons = 0;
    ModifierFlags m_flags = 0;
};

// Installs a pointer for its lifetime and puts the previous one back.
using ScopedPointer = platform::ScopedInstall<Pointer>;

} // namespace platform::ui

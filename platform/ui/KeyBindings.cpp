/*
 * Turns a key-down event into a command name from a fixed table of keys with exact modifier sets;
 * when no entry matches, it becomes text to insert if the characters are printable and typed
 * without Command or Control, and otherwise into nothing.
 */
#include "platform/ui/KeyBindings.h"

#include "platform/ui/Event.h"

#include <array>

namespace platform::ui {

namespace {

struct Binding {
    char16_t key;
    ModifierFlags modifiers; // exactly these of Shift, Control, Option and Command
    const char *command;
};

constexpr ModifierFlags Shift = Modifier::Shift;
constexpr ModifierFlags Option = Modifier::Option;
constexpr ModifierFlags Command = Modifier::Command;
// Modifier bits outside these four are masked off before matching, so they neither block nor pick
// a binding.
constexpr ModifierFlags Significant = Modifier::Shift | Modifier::Control | Modifier::Option | Modifier::Command;

// Searched in order and the first exact match wins; Shift forms are listed separately because
// matching is exact, so Shift+Return hits only its own entry.
constexpr std::array bindings{
    Binding{Key::Return, 0, "insertNewline:"},
    Binding{Key::Return, Shift, "insertNewline:"},
    Binding{Key::Enter, 0, "insertNewline:"},
    Binding{Key::Enter, Shift, "insertNewline:"},
    Binding{Key::Return, Option, "insertNewlineIgnoringFieldEditor:"},
    Binding{Key::Enter, Option, "insertNewlineIgnoringFieldEditor:"},
    Binding{Key::Tab, 0, "insertTab:"},
    Binding{Key::Tab, Option, "insertTabIgnoringFieldEditor:"},
    Binding{Key::Backtab, 0, "insertBacktab:"},
    Binding{Key::Backtab, Shift, "insertBacktab:"},
    Binding{Key::UpArrow, 0, "moveUp:"},
    Binding{Key::DownArrow, 0, "moveDown:"},
    Binding{Key::LeftArrow, 0, "moveLeft:"},
    Binding{Key::RightArrow, 0, "moveRight:"},
    Binding{Key::UpArrow, Shift, "moveUpAndModifySelection:"},
    Binding{Key::DownArrow, Shift, "moveDownAndModifySelection:"},
    Binding{Key::LeftArrow, Shift, "moveLeftAndModifySelection:"},
    Binding{Key::RightArrow, Shift, "moveRightAndModifySelection:"},
    Binding{Key::Delete, 0, "deleteBackward:"},
    Binding{Key::Delete, Shift, "deleteBackward:"},
    Binding{Key::ForwardDelete, 0, "deleteForward:"},
    Binding{Key::Escape, 0, "cancelOperation:"},
    Binding{u'.', Command, "cancelOperation:"},
    Binding{Key::PageUp, 0, "pageUp:"},
    Binding{Key::PageDown, 0, "pageDown:"},
    Binding{Key::PageUp, Shift, "pageUpAndModifySelection:"},
    Binding{Key::PageDown, Shift, "pageDownAndModifySelection:"},
    Binding{Key::Home, 0, "scrollToBeginningOfDocument:"},
    Binding{Key::End, 0, "scrollToEndOfDocument:"},
};

} // namespace

KeyBinding keyBindingForEvent(const Event &event)
{
    const QString keys = event.charactersIgnoringModifiers();
    const ModifierFlags modifiers = event.modifierFlags() & Significant;
    // Only a one-character key is looked up in the table; longer input goes straight to the text
    // check.
    if (keys.size() == 1) {
        const char16_t key = keys.at(0).unicode();
        for (const Binding &binding : bindings) {
            if (binding.key == key && binding.modifiers == modifiers)
                return {QString::fromLatin1(binding.command), {}};
        }
    }
    // Typed text: printable characters without Command or Control.
    const QString text = event.characters();
    // Example: Command+Shift+. has modifiers Shift|Command, which no entry has, so it reaches here
    // and is rejected for Command.
    if (text.isEmpty() || (modifiers & (Modifier::Command | Modifier::Control)))
        return {};
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // One control character, DEL or function-key code anywhere rejects the whole text.
        if (u < 0x20 || u == 0x7F || Key::isFunctionKey(u))
            return {};
    }
    // An empty command with text tells the caller to insert that text.
    return {{}, text};
}

} // namespace platform::ui

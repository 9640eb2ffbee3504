#pragma once

#include <QtGlobal>

// The platform's numbers for keys, modifier flags and event types. Keyboard
// and mouse handling is written against these, so tables that speak of
// 0xF700 or 0x5C0000 port as they stand; the Qt adapter in platform/ui
// produces them.
namespace platform {

// Key characters, as found in an event's characters.
namespace Key {
inline constexpr char16_t Enter = 3;
inline constexpr char16_t Tab = 9;
inline constexpr char16_t LineFeed = 10;
inline constexpr char16_t Return = 13;
inline constexpr char16_t Backtab = 25;
inline constexpr char16_t Escape = 27;
inline constexpr char16_t Space = 0x20;
inline constexpr char16_t Delete = 0x7F; // the key left of the letters' line end: deletes backwards

inline constexpr char16_t UpArrow = 0xF700;
inline constexpr char16_t DownArrow = 0xF701;
inline constexpr char16_t LeftArrow = 0xF702;
inline constexpr char16_t RightArrow = 0xF703;
inline constexpr char16_t F1 = 0xF704; // F1 to F35 follow one another
inline constexpr char16_t F35 = 0xF726;
inline constexpr char16_t Insert = 0xF727;
inline constexpr char16_t ForwardDelete = 0xF728;
inline constexpr char16_t Home = 0xF729;
inline constexpr char16_t Begin = 0xF72A;
inline constexpr char16_t End = 0xF72B;
inline constexpr char16_t PageUp = 0xF72C;
inline constexpr char16_t PageDown = 0xF72D;
inline constexpr char16_t PrintScreen = 0xF72E;
inline constexpr char16_t ScrollLock = 0xF72F;
inline constexpr char16_t Pause = 0xF730;
inline constexpr char16_t Menu = 0xF735;
inline constexpr char16_t Clear = 0xF739;
inline constexpr char16_t Help = 0xF746;

// Every function key lies in this block.
inline constexpr char16_t FunctionKeyFirst = 0xF700;
inline constexpr char16_t FunctionKeyLast = 0xF8FF;

constexpr char16_t functionKey(int n) { return char16_t(F1 + n - 1); }
constexpr bool isFunctionKey(char16_t c) { return c >= FunctionKeyFirst && c <= FunctionKeyLast; }
} // namespace Key

using ModifierFlags = quint64;

// Modifier flag bits of an event.
namespace Modifier {
inline constexpr ModifierFlags CapsLock = 0x10000;
inline constexpr ModifierFlags Shift = 0x20000;
inline constexpr ModifierFlags Control = 0x40000;
inline constexpr ModifierFlags Option = 0x80000;
inline constexpr ModifierFlags Command = 0x100000;
inline constexpr ModifierFlags NumericPad = 0x200000;
inline constexpr ModifierFlags Help = 0x400000;
inline constexpr ModifierFlags Function = 0x800000;
// The bits above; the low 16 bits are device-dependent and ignored.
inline constexpr ModifierFlags DeviceIndependentMask = 0xFFFF0000;
} // namespace Modifier

enum class EventType : int {
    None = 0,
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
};

} // namespace platform

#pragma once

#include <QPointF>
#include <QtGlobal>

class QMimeData;

namespace platform {

// Modifier bits of events as the outline code tests them.
inline constexpr quint64 ShiftKeyMask = 0x20000;
inline constexpr quint64 ControlKeyMask = 0x40000;
inline constexpr quint64 AlternateKeyMask = 0x80000; // Option (Alt)
inline constexpr quint64 CommandKeyMask = 0x100000;  // Ctrl here

// What a drop target learns of a drag under way. The view that receives the drop
// makes one from its drop event and hands it to whoever decides about the drop.
class DraggingInfo {
public:
    virtual ~DraggingInfo() = default;

    // The drag's data; never null while a drag is under way.
    virtual const QMimeData *draggingPasteboard() const = 0;
    // NO for a drag that started in another program.
    virtual bool hasDraggingSource() const = 0;
    // Modifier bits of the event being delivered.
    virtual quint64 modifierFlags() const { return 0; }
    // The pointer, in the coordinates of the view the drag is over.
    virtual QPointF draggingLocation() const { return {}; }
    // The operations the drag's source allows, as a mask of operation codes.
    virtual int draggingSourceOperationMask() const { return 0; }
};

} // namespace platform

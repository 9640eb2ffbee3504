#pragma once

#include "model/QNTreeController.h"
#include "platform/archive/BinaryPropertyList.h"

#include <QByteArray>
#include <QStringList>

// The native archive of outlines: whole documents (a tree controller under "root"), item
// lists for the pasteboard and for drags, and in-memory copies of a subtree. Reading
// raises platform::KeyedArchiveException (named "NSInvalidArgumentException") for data
// that is no archive or a damaged or refused one.
class QNNativeArchive {
public:
    // What reading a document needs for each byte of its file: the bytes, and the outline
    // they hold (about as large again). A file that would need more than is free is refused.
    static constexpr double ReadMemoryPerByte = 3;

    // Registers QNNode, QNTree and the three controller classes with the keyed archive. The
    // functions below do it themselves; a reader that drives the unarchiver directly
    // calls it first.
    static void registerClasses();

    // A document: a controller whose class is exactly "QNTreeRuntimeAttributesController"
    // is recorded as "QNTreeUndoController".
    static QByteArray archivedDataWithTreeController(const QNTreeControllerRef &controller);
    // The same archive handed to sink piece by piece as it is made (a large outline is never
    // whole in memory); false when the sink gave up. Raises as archivedData... does.
    static bool writeTreeController(const QNTreeControllerRef &controller, const platform::BinaryPlistWriter::Sink &sink);

    enum class ReadAs {
        Recorded,       // each class as recorded
        UndoController, // "QNTreeController" and "QNTreeRuntimeAttributesController" read as "QNTreeUndoController"
    };
    // The controller of a document, or none when the archive's root object is no tree
    // controller. allowedClasses, when given, limits the classes the archive may hold.
    static QNTreeControllerRef treeControllerWithData(const QByteArray &data, ReadAs readAs,
                                                      const QStringList &allowedClasses = {});

    // The archive's root object as decoded: none when the archive yields nothing.
    static QVariant rootObjectWithData(const QByteArray &data, ReadAs readAs, const QStringList &allowedClasses = {});

    // A list of items (pasteboard, drag). Each item's parent is written only when it is
    // itself in the archive, so the listed tops come back without one.
    static QByteArray archivedDataWithItems(const QNNodeList &items);
    // Refuses a list that holds anything but items, an item reachable twice, or a subtree
    // whose parent references disagree with its child lists.
    static QNNodeList itemsWithData(const QByteArray &data, const QStringList &allowedClasses = {});

    // A deep copy of the item's subtree through an archive round trip.
    static QNNodeRef copyOfItem(const QNNodeRef &item);
};

#pragma once

// Keyed coding: the coder interface that objects and values archive themselves through.
//
// Values travel as QVariant:
//   empty QVariant            nil (UID 0)
//   bool / int / qlonglong / uint / qulonglong / double / float
//                             a number; booleans, integers and reals stay apart
//   QString / QStringList     string / array of strings (mutable strings decode to QString)
//   QByteArray                data (mutable data decodes to QByteArray)
//   QDateTime                 date
//   QVariantList, QVariantMap array, dictionary with string keys (written as the mutable classes)
//   std::nullptr_t            the null object
//   QUrl, QUuid               URL, UUID
//   QRectF, QSizeF, QPointF, platform::Range   a geometry or range value
//   platform::ArchivedSet, MutableString, MutableData (platform/archive/ArchiveValues.h)
//   platform::CodingPtr       an object that archives itself (model classes), or an
//                             ArchivedObject: a class nobody registered, kept as it was read
//   other metatypes           through CodingRegistry::registerValueEncoder / registerValueDecoder
//
// A class that archives itself:
//
//   class QNNode : public platform::Coding, public std::enable_shared_from_this<QNNode> {
//   public:
//       QString className() const override { return QStringLiteral("QNNode"); }
//       void encodeWithCoder(platform::Coder &coder) override {
//           if (!coder.allowsKeyedCoding()) QNExceptionController::raiseWithString(...);
//           coder.encodeConditionalObjectForKey(platform::codingVariant(parentPtr), "parent");
//           coder.encodeObjectForKey(childList /* QVariantList of codingVariant(child) */, "children");
//           coder.encodeBoolForKey(m_expanded, "expanded");
//           coder.encodeIntegerForKey(2, "encoding_version");
//       }
//       void initWithCoder(platform::Coder &coder) override {
//           // The parent may still be in the middle of decoding: keep back references weak.
//           m_parent = platform::codingCast<QNNode>(coder.decodeObjectForKey("parent"));
//           m_expanded = coder.decodeBoolForKey("expanded");
//           if (coder.containsValueForKey("encoding_version")) ...
//       }
//   };
//   // Once, before archiving or unarchiving (registering again replaces):
//   platform::CodingRegistry::registerClass<QNNode>("QNNode", "NSObject");
//   platform::CodingRegistry::registerClass<QNTreeUndoController>(
//       "QNTreeUndoController", "QNTreeRuntimeAttributesController");
//
// Archiving and unarchiving:
//
//   platform::KeyedArchiver archiver;
//   archiver.setClassNameForClass("QNTreeUndoController", "QNTreeRuntimeAttributesController");
//   archiver.encodeObjectForKey(platform::codingVariant(controller), "root");
//   QByteArray data = archiver.encodedData();
//   // or: KeyedArchiver::archivedDataWithRootObject(value)
//
//   platform::KeyedUnarchiver unarchiver(data);      // throws KeyedArchiveException
//   unarchiver.setClassForClassName("QNTreeUndoController", "QNTreeController");
//   QVariant root = unarchiver.decodeObjectForKey("root");
//   // or: KeyedUnarchiver::unarchiveObjectWithData(data)
//
// Objects are decoded once per archive and shared by every reference; cycles between objects
// work because an object exists (and is handed out) before its initWithCoder runs. A value
// (array, dictionary, ...) that refers to an object still being decoded holds it strongly,
// as the platform's collections do; an ArchivedObject is referred to weakly instead
// (ArchivedReference), so that unknown data cannot build cycles that are never freed.
//
// Data from outside (files, pasteboards) is untrusted: pass an allow-list,
// KeyedUnarchiver::unarchivedObjectOfClassesFromData({"NSMutableArray", "QNNode", ...}, data).
// Every failure to read is a KeyedArchiveException (named NSInvalidArgumentException);
// its kind() tells data that is no archive at all from a damaged or refused one.

#include "platform/core/Exception.h"

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform {

class Coder;

// An object that archives itself. Held by std::shared_ptr; decoding first makes the
// object with the factory given to CodingRegistry::registerClass, then calls
// initWithCoder, so objects further down can already refer back to it.
class Coding {
public:
    virtual ~Coding() = default;
    // The class name recorded in archives (before any per-archiver mapping).
    virtual QString className() const = 0;
    virtual void encodeWithCoder(Coder &coder) = 0;
    virtual void initWithCoder(Coder &coder) = 0;
    // The class chain to record, most-derived first, ending "NSObject"; empty means
    // the chain registered for className().
    virtual QStringList classesForKeyedArchiver() const { return {}; }
};

using CodingPtr = std::shared_ptr<Coding>;

// Wraps and unwraps self-archiving objects in QVariant (held as CodingPtr).
template <class T>
inline QVariant codingVariant(const std::shared_ptr<T> &object)
{
    if (!object)
        return {};
    return QVariant::fromValue(CodingPtr(std::static_pointer_cast<Coding>(object)));
}
CodingPtr codingPtr(const QVariant &value); // nullptr unless the value holds an object
template <class T>
inline std::shared_ptr<T> codingCast(const QVariant &value)
{
    return std::dynamic_pointer_cast<T>(codingPtr(value));
}

// Failures of reading (and the rare ones of writing) keyed archives.
class KeyedArchiveException : public Exception {
public:
    enum class Kind {
        NotAnArchive,    // not a binary property list, or one that is no keyed archive
        Corrupt,         // damaged structure, wrong types, limits exceeded
        ClassNotAllowed, // a class outside the allow-list of the decode
        NotKeyed,        // keyed coding asked of a coder that does not allow it
        Unsupported,     // a value the archiver cannot write
    };
    KeyedArchiveException(Kind kind, const QString &reason);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The coder interface: the archiver implements the encode half, the unarchiver the decode
// half; the other half raises. Keys are strings; a key beginning with "$" is escaped in the
// archive and needs no care from callers.
class Coder {
public:
    virtual ~Coder();

    // Both coders are keyed; tests turn this off to reach the callers' "not keyed" failures.
    // While it is off, the keyed methods raise KeyedArchiveException (kind NotKeyed).
    bool allowsKeyedCoding() const { return m_allowsKeyedCoding; }
    void setAllowsKeyedCoding(bool allows) { m_allowsKeyedCoding = allows; }

    virtual bool isEncoding() const = 0;

    // Encoding (KeyedArchiver).
    virtual void encodeObjectForKey(const QVariant &object, const QString &key);
    // Written only when the object is also encoded unconditionally somewhere in the archive;
    // otherwise the key reads back as nil. Only objects (CodingPtr) have an identity: values
    // given here are always written.
    virtual void encodeConditionalObjectForKey(const QVariant &object, const QString &key);
    virtual void encodeBoolForKey(bool value, const QString &key);
    virtual void encodeIntForKey(int value, const QString &key);
    virtual void encodeInt32ForKey(qint32 value, const QString &key);
    virtual void encodeInt64ForKey(qint64 value, const QString &key);
    virtual void encodeIntegerForKey(qint64 value, const QString &key);
    virtual void encodeFloatForKey(float value, const QString &key);
    virtual void encodeDoubleForKey(double value, const QString &key);
    virtual void encodeBytesLengthForKey(const char *bytes, qsizetype length, const QString &key);
    void encodeBytesForKey(const QByteArray &bytes, const QString &key)
    {
        encodeBytesLengthForKey(bytes.constData(), bytes.size(), key);
    }
    // The string forms "{x, y}", "{w, h}", "{{x, y}, {w, h}}".
    virtual void encodeRectForKey(const QRectF &rect, const QString &key);
    virtual void encodeSizeForKey(const QSizeF &size, const QString &key);
    virtual void encodePointForKey(const QPointF &point, const QString &key);
    // An inline array of object references (what arrays and dictionaries store under
    // "NS.objects" and "NS.keys").
    virtual void encodeArrayOfObjectsForKey(const QVariantList &objects, const QString &key);
    // Keyless encoding, stored under "$0", "$1", ... of the current object.
    virtual void encodeObject(const QVariant &object);

    // Decoding (KeyedUnarchiver). A missing key gives nil, false, 0 or empty.
    virtual bool containsValueForKey(const QString &key) const;
    virtual QVariant decodeObjectForKey(const QString &key);
    // Like decodeObjectForKey, but every object decoded for this key (the value and all it
    // holds) must be of one of the classes named (recorded class names after mapping,
    // e.g. "NSMutableArray", "QNNode"); otherwise raises (kind ClassNotAllowed). Plain strings,
    // numbers and data stored bare need not be named.
    virtual QVariant decodeObjectOfClassesForKey(const QStringList &classes, const QString &key);
    virtual bool decodeBoolForKey(const QString &key);
    virtual int decodeIntForKey(const QString &key);
    virtual qint32 decodeInt32ForKey(const QString &key);
    virtual qint64 decodeInt64ForKey(const QString &key);
    virtual qint64 decodeIntegerForKey(const QString &key);
    virtual float decodeFloatForKey(const QString &key);
    virtual double decodeDoubleForKey(const QString &key);
    virtual QByteArray decodeBytesForKey(const QString &key);
    virtual QRectF decodeRectForKey(const QString &key);
    virtual QSizeF decodeSizeForKey(const QString &key);
    virtual QPointF decodePointForKey(const QString &key);
    virtual QVariantList decodeArrayOfObjectsForKey(const QString &key);
    virtual QVariant decodeObject();
    // While decoding an object: the class name recorded for it (after mapping).
    virtual QString decodingClassName() const;

protected:
    void requireKeyed() const;
    [[noreturn]] void raiseWrongDirection(const char *method) const;

private:
    bool m_allowsKeyedCoding = true;
};

// Registration of what archives by class name. Registrations are process-wide and may
// be made again (the last one holds).
class CodingRegistry {
public:
    using Factory = std::function<CodingPtr()>;
    // Answers the class chain written for the value (most-derived first, ending
    // "NSObject"), after encoding the value's keys into the coder.
    using ValueEncoder = std::function<QStringList(const QVariant &value, Coder &coder)>;
    // Reads the value of the object being decoded from the coder's keys.
    using ValueDecoder = std::function<QVariant(Coder &coder)>;

    // A class that archives itself; superclassName is "NSObject" or another registered class.
    static void registerClass(const QString &className, const QString &superclassName, Factory factory);
    template <class T>
    static void registerClass(const QString &className, const QString &superclassName)
    {
        registerClass(className, superclassName, [] { return CodingPtr(std::make_shared<T>()); });
    }
    static bool isClassRegistered(const QString &className);
    // Most-derived first, ending "NSObject"; just {className, "NSObject"} when unknown.
    static QStringList classChain(const QString &className);

    // A value type held in QVariant (fonts, colours, attributed strings, ...).
    static void registerValueEncoder(QMetaType type, ValueEncoder encoder);
    // Decoding of a recorded class name into a value (several names may share one decoder).
    static void registerValueDecoder(const QString &className, ValueDecoder decoder);
};

} // namespace platform

// Two pointers that move as bytes: QVariant keeps it inline instead of allocating.
Q_DECLARE_TYPEINFO(platform::CodingPtr, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(platform::CodingPtr)

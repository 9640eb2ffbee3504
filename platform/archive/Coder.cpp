/*
 * Holds the default behaviour of the coder interface and the process-wide coding registry. Each
 * encode and decode method of the base Coder raises an exception naming the method and the current
 * direction, so a concrete coder overrides only the half it implements. The registry is one
 * function-local static struct guarded by one mutex, and every registration and lookup holds that
 * lock for its whole access. Lookups of decoders and class chains first call ensureBuiltinCodings,
 * so the Foundation decoders and superclass chains exist before they are read.
 */
#include "platform/archive/Coder.h"

#include "platform/archive/CodingRegistryPrivate.h"

#include <QHash>

#include <mutex>

namespace platform {

CodingPtr codingPtr(const QVariant &value)
{
    // Only an exact CodingPtr metatype counts: a QVariant of any other type gives nullptr, with no
    // attempt at conversion.
    if (value.metaType() != QMetaType::fromType<CodingPtr>())
        return nullptr;
    return value.value<CodingPtr>();
}

// The base exception is always named InvalidArgumentException, so catchers tell failures apart
// only through kind().
KeyedArchiveException::KeyedArchiveException(Kind kind, const QString &reason)
    : Exception(InvalidArgumentException, reason), m_kind(kind)
{
}

// ---------------------------------------------------------------- Coder defaults

Coder::~Coder() = default;

// Protected check for the keyed methods of subclasses: it raises the NotKeyed kind once
// setAllowsKeyedCoding(false) has been called.
void Coder::requireKeyed() const
{
    if (!m_allowsKeyedCoding)
        throw KeyedArchiveException(KeyedArchiveException::Kind::NotKeyed,
                                    QStringLiteral("this coder does not allow keyed coding"));
}

void Coder::raiseWrongDirection(const char *method) const
{
    // The direction comes from the subclass's isEncoding(), giving messages such as
    // "decodeBoolForKey is not available while encoding".
    throw Exception(InvalidArgumentException,
                    QStringLiteral("%1 is not available while %2")
                        .arg(QLatin1StringView(method), isEncoding() ? QStringLiteral("encoding") : QStringLiteral("decoding")));
}

// Each encode default raises, so calling it on a decoding coder fails at once instead of being
// ignored.
void Coder::encodeObjectForKey(const QVariant &, const QString &) { raiseWrongDirection("encodeObjectForKey"); }
void Coder::encodeConditionalObjectForKey(const QVariant &, const QString &) { raiseWrongDirection("encodeConditionalObjectForKey"); }
void Coder::encodeBoolForKey(bool, const QString &) { raiseWrongDirection("encodeBoolForKey"); }
void Coder::encodeIntForKey(int, const QString &) { raiseWrongDirection("encodeIntForKey"); }
void Coder::encodeInt32ForKey(qint32, const QString &) { raiseWrongDirection("encodeInt32ForKey"); }
void Coder::encodeInt64ForKey(qint64, const QString &) { raiseWrongDirection("encodeInt64ForKey"); }
void Coder::encodeIntegerForKey(qint64, const QString &) { raiseWrongDirection("encodeIntegerForKey"); }
void Coder::encodeFloatForKey(float, const QString &) { raiseWrongDirection("encodeFloatForKey"); }
void Coder::encodeDoubleForKey(double, const QString &) { raiseWrongDirection("encodeDoubleForKey"); }
void Coder::encodeBytesLengthForKey(const char *, qsizetype, const QString &) { raiseWrongDirection("encodeBytesLengthForKey"); }
void Coder::encodeRectForKey(const QRectF &, const QString &) { raiseWrongDirection("encodeRectForKey"); }
void Coder::encodeSizeForKey(const QSizeF &, const QString &) { raiseWrongDirection("encodeSizeForKey"); }
void Coder::encodePointForKey(const QPointF &, const QString &) { raiseWrongDirection("encodePointForKey"); }
void Coder::encodeArrayOfObjectsForKey(const QVariantList &, const QString &) { raiseWrongDirection("encodeArrayOfObjectsForKey"); }
void Coder::encodeObject(const QVariant &) { raiseWrongDirection("encodeObject"); }

// These defaults need no return statement because raiseWrongDirection is declared [[noreturn]].
bool Coder::containsValueForKey(const QString &) const { raiseWrongDirection("containsValueForKey"); }
QVariant Coder::decodeObjectForKey(const QString &) { raiseWrongDirection("decodeObjectForKey"); }
QVariant Coder::decodeObjectOfClassesForKey(const QStringList &, const QString &) { raiseWrongDirection("decodeObjectOfClassesForKey"); }
bool Coder::decodeBoolForKey(const QString &) { raiseWrongDirection("decodeBoolForKey"); }
int Coder::decodeIntForKey(const QString &) { raiseWrongDirection("decodeIntForKey"); }
qint32 Coder::decodeInt32ForKey(const QString &) { raiseWrongDirection("decodeInt32ForKey"); }
qint64 Coder::decodeInt64ForKey(const QString &) { raiseWrongDirection("decodeInt64ForKey"); }
qint64 Coder::decodeIntegerForKey(const QString &) { raiseWrongDirection("decodeIntegerForKey"); }
float Coder::decodeFloatForKey(const QString &) { raiseWrongDirection("decodeFloatForKey"); }
double Coder::decodeDoubleForKey(const QString &) { raiseWrongDirection("decodeDoubleForKey"); }
QByteArray Coder::decodeBytesForKey(const QString &) { raiseWrongDirection("decodeBytesForKey"); }
QRectF Coder::decodeRectForKey(const QString &) { raiseWrongDirection("decodeRectForKey"); }
QSizeF Coder::decodeSizeForKey(const QString &) { raiseWrongDirection("decodeSizeForKey"); }
QPointF Coder::decodePointForKey(const QString &) { raiseWrongDirection("decodePointForKey"); }
QVariantList Coder::decodeArrayOfObjectsForKey(const QString &) { raiseWrongDirection("decodeArrayOfObjectsForKey"); }
QVariant Coder::decodeObject() { raiseWrongDirection("decodeObject"); }
QString Coder::decodingClassName() const { raiseWrongDirection("decodingClassName"); }

// ---------------------------------------------------------------- registry

namespace {

// classes maps a class name to its superclass and factory. encoders is keyed by QMetaType id.
// decoders is keyed by the recorded class name. superclasses only gives chains for classes that
// have no factory.
struct Registry {
    std::mutex mutex;
    QHash<QString, RegisteredClass> classes;
    QHash<int, CodingRegistry::ValueEncoder> encoders;
    QHash<QString, CodingRegistry::ValueDecoder> decoders;
    QHash<QString, QString> superclasses; // chains of classes that are only values
};

Registry &registry()
{
    // A function-local static is built on first use, with thread-safe initialisation, whatever
    // order the translation units start in.
    static Registry r;
    return r;
}

} // namespace

void CodingRegistry::registerClass(const QString &className, const QString &superclassName, Factory factory)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // insert replaces an earlier registration under the same name, so the last one holds.
    r.classes.insert(className, RegisteredClass{superclassName, std::move(factory)});
}

bool CodingRegistry::isClassRegistered(const QString &className)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.classes.contains(className);
}

QStringList CodingRegistry::classChain(const QString &className)
{
    // Called before the lock is taken: ensureBuiltinCodings registers through functions that lock
    // this same non-recursive mutex, so calling it while holding the lock would deadlock.
    ensureBuiltinCodings();
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    QStringList chain{className};
    QString current = className;
    // The 64-name cap bounds the walk. A class literally named "NSObject" gives just {"NSObject"}.
    while (current != QLatin1String("NSObject") && chain.size() < 64) {
        QString super;
        // Registered classes are looked up before the value superclass chains, so a registered
        // class shadows a value class of the same name.
        if (auto it = r.classes.constFind(current); it != r.classes.constEnd())
            super = it->superclassName;
        else if (auto s = r.superclasses.constFind(current); s != r.superclasses.constEnd())
            super = *s;
        // An unknown class, an empty superclass or a repeat ends the chain at "NSObject". For
        // example, with A registered under an unregistered B, the chain is {"A","B","NSObject"}.
        // With A and B naming each other, it is also {"A","B","NSObject"}.
        if (super.isEmpty() || chain.contains(super))
            super = QStringLiteral("NSObject");
        chain.append(super);
        current = super;
    }
    return chain;
}

void CodingRegistry::registerValueEncoder(QMetaType type, ValueEncoder encoder)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Keyed by metatype id; a second encoder for the same type replaces the first.
    r.encoders.insert(type.id(), std::move(encoder));
}

// Unlike registerBuiltinValueDecoder, this always overwrites, so a caller's decoder wins over the
// built-in one for that name.
void CodingRegistry::registerValueDecoder(const QString &className, ValueDecoder decoder)
{
    ensureBuiltinCodings(); // so that a later first use cannot put the built-in one back
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.decoders.insert(className, std::move(decoder));
}

// Returns a copy of the entry, so the caller can run the factory after the lock is released.
std::optional<RegisteredClass> registeredClass(const QString &className)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.classes.constFind(className); it != r.classes.constEnd())
        return *it;
    return std::nullopt;
}

CodingRegistry::ValueEncoder registeredValueEncoder(QMetaType type)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // QHash::value gives an empty std::function when no encoder is registered; callers must test
    // it before calling.
    return r.encoders.value(type.id());
}

CodingRegistry::ValueDecoder registeredValueDecoder(const QString &className)
{
    ensureBuiltinCodings();
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // An empty std::function means no decoder is known for the name.
    return r.decoders.value(className);
}

void registerBuiltinValueDecoder(const QString &className, CodingRegistry::ValueDecoder decoder)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Leaves any decoder already present, so built-ins never replace one that a caller registered.
    if (!r.decoders.contains(className))
        r.decoders.insert(className, std::move(decoder));
}

void registerValueSuperclass(const QString &className, const QString &superclassName)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Replaces any earlier superclass given for the same name.
    r.superclasses.insert(className, superclassName);
}

} // namespace platform

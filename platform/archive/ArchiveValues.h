#pragma once

// Value types of keyed archives that have no Qt counterpart, and the opaque object that
// keeps a class nobody registered. See platform/archive/Coder.h for the whole mapping.

#include "platform/archive/Coder.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>

namespace platform {

// Written as the mutable classes ({NS.string} / {NS.data}); both decode to QString / QByteArray.
struct MutableString {
    QString string;
    bool operator==(const MutableString &) const = default;
};
struct MutableData {
    QByteArray data;
    bool operator==(const MutableData &) const = default;
};

// A set ("NSSet" or "NSMutableSet"); members in archive order.
struct ArchivedSet {
    QVariantList objects;
    bool isMutable = false;
    bool operator==(const ArchivedSet &) const = default;
};

// An object reference inside an opaque object's values. A reference to an object that was
// still being decoded (a back reference such as a parent) is held weakly and written back
// as a conditional object.
struct ArchivedReference {
    QVariant object;             // the referenced value, when held strongly
    std::weak_ptr<Coding> weak;  // the referenced object, when held weakly
    QVariant resolved() const;
    bool operator==(const ArchivedReference &other) const;
};

// An object of a class that nothing registered: its class description and its keys as
// recorded (keys unescaped as stored, in file order). Values are plist values in which
// object references are ArchivedReference. It writes itself back unchanged.
class ArchivedObject : public Coding {
public:
    ArchivedObject() = default;
    ArchivedObject(QString className, QStringList classes, QStringList classHints = {})
        : m_className(std::move(className)), m_classes(std::move(classes)), m_classHints(std::move(classHints)) {}

    QString className() const override { return m_className; }
    // $classes as recorded (may be empty) and $classhints (usually empty).
    const QStringList &classes() const { return m_classes; }
    const QStringList &classHints() const { return m_classHints; }
    QStringList classesForKeyedArchiver() const override { return m_classes; }

    // Raw archive keys (a key that started with "$" keeps its extra "$").
    const QList<QPair<QString, QVariant>> &values() const { return m_values; }
    QVariant rawValue(const QString &rawKey) const;
    // The value under an (unescaped) key with references resolved, like decodeObjectForKey.
    QVariant value(const QString &key) const;
    void appendRawValue(const QString &rawKey, const QVariant &value) { m_values.append({rawKey, value}); }

    void encodeWithCoder(Coder &coder) override;
    void initWithCoder(Coder &coder) override;

private:
    QString m_className;
    QStringList m_classes;
    QStringList m_classHints;
    QList<QPair<QString, QVariant>> m_values;
};

using ArchivedObjectPtr = std::shared_ptr<ArchivedObject>;

} // namespace platform

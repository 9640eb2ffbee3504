#pragma once

// Lookups of the coding registry shared by the archiver and the unarchiver.

#include "platform/archive/Coder.h"

#include <optional>

namespace platform {

struct RegisteredClass {
    QString superclassName;
    CodingRegistry::Factory factory;
};

std::optional<RegisteredClass> registeredClass(const QString &className);
CodingRegistry::ValueEncoder registeredValueEncoder(QMetaType type);
CodingRegistry::ValueDecoder registeredValueDecoder(const QString &className);
// Class chains of the Foundation value classes ("NSMutableArray" -> "NSArray").
void registerValueSuperclass(const QString &className, const QString &superclassName);
void registerBuiltinValueDecoder(const QString &className, CodingRegistry::ValueDecoder decoder);
// Registers the decoders of the Foundation values once (FoundationCodings.cpp).
void ensureBuiltinCodings();

} // namespace platform

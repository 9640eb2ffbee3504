#pragma once

#include "platform/document/Document.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "model/WLPrefDefaults.h"

// A document that only has to exist (spelling tags, observers).
class StubDocument : public platform::Document {
public:
    const platform::DocumentTypeTable &typeTable() const override
    {
        static platform::DocumentTypeTable table;
        return table;
    }
};

// Fresh settings with the program's initial values for one test.
class ScopedSettings {
public:
    ScopedSettings()
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
    }
    platform::DefaultsController &controller() { return platform::DefaultsController::sharedUserDefaultsController(); }
    void set(const QString &key, const QVariant &value) { controller().setValueForKey(value, key); }

private:
    platform::TemporaryStandardUserDefaults m_defaults;
};

#include <QStringList>
#include <ostream>

// Readable failures for Qt strings.
inline void PrintTo(const QString &string, std::ostream *out)
{
    *out << '"' << string.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

#pragma once

#include "platform/core/TypeIdentifiers.h"
#include "platform/document/Document.h"

#include <QSet>

namespace lovotest {

// A document whose contents are one string, autosaved in place, of a type of its own
// declared with its file extension the first time a document of it is made.
class NoteDocument : public platform::Document {
public:
    NoteDocument(const QString &type, const QString &extension)
    {
        static QSet<QString> declared;
        if (!declared.contains(type)) {
            platform::TypeIdentifiers::declareType({type, {extension}, {}});
            declared.insert(type);
        }
        m_table.add({type, true, true, true, "Note"});
    }
    const platform::DocumentTypeTable &typeTable() const override { return m_table; }
    bool autosavesInPlace() const override { return true; }
    bool readFromData(const QByteArray &data, const QString &, platform::Error *) override
    {
        text = data;
        return true;
    }
    QByteArray dataOfType(const QString &, platform::Error *) override { return text; }

    QByteArray text;

private:
    platform::DocumentTypeTable m_table;
};

} // namespace lovotest

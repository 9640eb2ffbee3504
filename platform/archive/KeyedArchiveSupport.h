#pragma once

// Pieces the keyed archiver and unarchiver share.

#include <QHash>
#include <QString>

#include <mutex>

namespace platform::keyedarchive {

// A process-wide class-name mapping (from one name to another); an empty value removes it.
class NameTable {
public:
    void set(const QString &from, const QString &to)
    {
        std::lock_guard lock(m_mutex);
        if (to.isEmpty())
            m_names.remove(from);
        else
            m_names.insert(from, to);
    }
    QString value(const QString &from) const
    {
        std::lock_guard lock(m_mutex);
        return m_names.value(from);
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_names;
};

// Keys beginning with "$" belong to the archive's own structure: the caller's are escaped.
inline QString escapedKey(const QString &key)
{
    if (key.startsWith(QLatin1Char('$')))
        return QLatin1Char('$') + key;
    return key;
}

} // namespace platform::keyedarchive

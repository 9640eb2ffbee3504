#pragma once

// Variables of the environment set (a null value: unset) for the length of a scope, and
// put back as they were at its end.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <utility>
#include <vector>

namespace lovotest {

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<const char *, QString>> &values)
    {
        for (const auto &[variable, value] : values) {
            m_saved.push_back({variable, qgetenv(variable), qEnvironmentVariableIsSet(variable)});
            value.isNull() ? qunsetenv(variable) : qputenv(variable, QFile::encodeName(value));
        }
    }
    ~ScopedEnvironment()
    {
        for (const Saved &e : m_saved)
            e.had ? qputenv(e.name, e.was) : qunsetenv(e.name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    struct Saved {
        const char *name;
        QByteArray was;
        bool had;
    };
    std::vector<Saved> m_saved;
};

} // namespace lovotest

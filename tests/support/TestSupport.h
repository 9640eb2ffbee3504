#pragma once

#include "platform/core/Exception.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

namespace lovotest {

// Path of a file under tests/fixtures/.
QString fixturePath(const QString &relative);
// Contents of a fixture; fails the current test when it cannot be read.
QByteArray readFixture(const QString &relative);

// The reason call raised with, or "<no raise>".
inline std::string reasonOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const platform::Exception &exception) {
        return exception.reason().toStdString();
    }
    return "<no raise>";
}

} // namespace lovotest

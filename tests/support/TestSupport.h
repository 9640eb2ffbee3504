#pragma once

#include <QByteArray>
#include <QString>

namespace lovotest {

// Path of a file under tests/fixtures/.
QString fixturePath(const QString &relative);
// Contents of a fixture; fails the current test when it cannot be read.
QByteArray readFixture(const QString &relative);

} // namespace lovotest

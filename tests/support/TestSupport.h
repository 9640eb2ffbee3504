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

// Files written by other programs are not part of the project: they sit in a
// folder beside it, shared by the team and CI. A test of them skips itself
// when that folder is absent, so a clone elsewhere still passes.
QString sharedFixturesFolder();
bool sharedFixturesPresent();
QString sharedFixturePath(const QString &relative);
QByteArray readSharedFixture(const QString &relative);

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

// Ends the current test as skipped when the shared fixtures are absent.
#define LOVO_SKIP_WITHOUT_SHARED_FIXTURES()                                                                    \
    do {                                                                                                       \
        if (!lovotest::sharedFixturesPresent())                                                                \
            GTEST_SKIP() << "files written by other programs are not here: "                                   \
                         << lovotest::sharedFixturesFolder().toStdString() << " is absent";                    \
    } while (false)

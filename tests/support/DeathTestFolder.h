#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lovotest {

// A death test's child runs the fixture again, with a temporary folder of its
// own: it takes its parent's, passed down in the environment.
inline QString sharedTestFolder(const QTemporaryDir &dir)
{
    const QByteArray inherited = qgetenv("LOVO_TEST_SHARED_FOLDER");
    if (!inherited.isEmpty() && !GTEST_FLAG_GET(internal_run_death_test).empty())
        return QString::fromLocal8Bit(inherited);
    qputenv("LOVO_TEST_SHARED_FOLDER", dir.path().toLocal8Bit());
    return dir.path();
}

} // namespace lovotest

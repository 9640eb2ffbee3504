/*
 * Resolves and reads test fixture files from two folders fixed at build time: the project's own
 * fixtures folder and a shared folder beside the project, which may be absent. A read that cannot
 * open its file records a failure with ADD_FAILURE and answers an empty array, so the test runs on
 * and reports its own mismatches.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace lovotest {

QString fixturePath(const QString &relative)
{
    return QStringLiteral(LOVO_TEST_FIXTURES "/") + relative;
}

QByteArray readFixture(const QString &relative)
{
    QFile file(fixturePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read fixture " << relative.toStdString();
        return {};
    }
    return file.readAll();
}

QString sharedFixturesFolder()
{
    return QDir::cleanPath(QStringLiteral(LOVO_SHARED_FIXTURES));
}

bool sharedFixturesPresent()
{
    return QFileInfo(sharedFixturesFolder()).isDir();
}

QString sharedFixturePath(const QString &relative)
{
    return sharedFixturesFolder() + QLatin1Char('/') + relative;
}

QByteArray readSharedFixture(const QString &relative)
{
    QFile file(sharedFixturePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read shared fixture " << relative.toStdString();
        return {};
    }
    return file.readAll();
}

} // namespace lovotest

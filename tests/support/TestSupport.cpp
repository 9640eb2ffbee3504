#include "tests/support/TestSupport.h"

#include <QFile>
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

} // namespace lovotest

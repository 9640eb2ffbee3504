/*
 * Checks that the test binary runs with a QApplication instance, which widgets need.
 */
#include <QApplication>
#include <gtest/gtest.h>

TEST(UiLibrary, RunsUnderAWidgetApplication)
{
    EXPECT_NE(qobject_cast<QApplication *>(QCoreApplication::instance()), nullptr);
}

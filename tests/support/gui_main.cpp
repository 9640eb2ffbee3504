// Test main: a headless QGuiApplication, so fonts, colours and images work.
#include <QGuiApplication>
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The suite's own fonts, whatever the machine has (ctest sets the same).
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", LOVO_TEST_FONTCONFIG_FILE);
    // Settings and data written by tests go to a test location, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("LovoTests"));
    // One data folder per run: what a test leaves there (autosaves, the record of a quit,
    // kept versions) never reaches another run, which would reopen it at launch.
    QCoreApplication::setApplicationName(QStringLiteral("LovoTests-%1").arg(QCoreApplication::applicationPid()));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    return status;
}

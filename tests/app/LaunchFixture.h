/*
 * Sets the launch state up in a temporary folder: SetUp points the restoration record, autosaves,
 * kept versions and reopening mark into its "data" folder and makes "files" for documents, and
 * TearDown sets those four paths back to empty and clears the alert presenter. Tests write
 * outlines with writeNative, find documents with documentNamed, and after each step call flush so
 * that due run-loop work and deferred deletions have happened before they check.
 */
#pragma once
// A launch's setting for tests that quit and launch again: the state record,
// autosaves, kept versions and the reopening mark in a temporary folder, the
// documents in its "files", and the quits and event turns the tests drive.
#include "app/VYRApplication.h"
#include "app/WLAppController.h"
#include "app/WLDocumentPanels.h"
#include "app/WLDocumentController.h"

#include "platform/core/DelayedMessages.h"
#include "platform/core/Exception.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/StateRestoration.h"
#include "tests/app/DocumentSupport.h"
#include "tests/model/OutlineShape.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class LaunchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WLAppController::registerResources();
        WLAppController::initialize();
        // Document alerts go to the panels member, which lives as long as the fixture.
        platform::Document::setAlertPresenter(&panels);
        platform::ui::StateRestoration::setRecordPath(dir.filePath("data/RestorableState.plist"));
        platform::Document::setAutosaveDirectory(dir.filePath("data/Autosave Information"));
        platform::versions::setFolder(dir.filePath("data/Versions"));
        WLDocumentController::setReopeningMarkPath(dir.filePath("data/Reopening"));
        QDir().mkpath(dir.filePath("files"));
    }
    void TearDown() override
    {
        platform::Document::setAlertPresenter(nullptr);
        platform::ui::StateRestoration::setRecordPath(QString());
        platform::Document::setAutosaveDirectory(QString());
        platform::versions::setFolder(QString());
        WLDocumentController::setReopeningMarkPath(QString());
        platform::uncaughtExceptionHandler() = nullptr;
    }
    QString path(const QString &name) const { return dir.filePath("files/" + name); }
    void writeNative(const QString &name, const std::string &shape) { lovotest::writeOutlineFile(path(name), shape); }
    // Quits the delegate's run as Ctrl+Q does; answers whether the quit went ahead.
    bool quit(WLAppController &delegate)
    {
        int quits = 0;
        // The callback counts how many times the quit actually ends the run.
        const bool done = VYRApplication::runTermination(delegate.documentController(), [&] { ++quits; });
        flush();
        // The quit counts as gone ahead only if runTermination says so and ended the run exactly
        // once; two ends give false.
        return done && quits == 1;
    }
    void flush()
    {
        // Runs due work at most 20 rounds, stopping early at a round that runs nothing, so work
        // that keeps scheduling more cannot loop forever.
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    WLDocument *documentNamed(WLAppController &delegate, const QString &name)
    {
        for (const auto &document : delegate.documentController()->documents())
            if (document->displayName() == name)
                return dynamic_cast<WLDocument *>(document.get());
        return nullptr;
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults defaults;
    QTemporaryDir dir;
    WLDocumentPanels panels;
};

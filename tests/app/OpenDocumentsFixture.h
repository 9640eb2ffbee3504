#pragma once
// Documents opened as the application opens them, with their real windows and
// version browser, in a temporary folder that also holds their kept saves.
#include "tests/app/DocumentSupport.h"
#include "tests/support/ScriptedModals.h"

#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/DelayedMessages.h"
#include "platform/document/SavedVersions.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/VersionBrowser.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWidgetController.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace lovotest {

class OpenDocumentsFixture : public ::testing::Test {
public: // tables of cases reach the fixture through a reference
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
        platform::Document::setAlertPresenter(&errors);
        platform::versions::setFolder(dir.filePath("Versions"));
        platform::ui::VersionBrowser::setDocumentFactory(
            [](const platform::Document &) { return std::make_shared<WLDocument>(); });
    }
    void TearDown() override
    {
        platform::ui::VersionBrowser::exitAll();
        for (auto &doc : docs)
            doc->close();
        docs.clear();
        flush();
        platform::ui::VersionBrowser::setDocumentFactory(nullptr);
        platform::Document::setAlertPresenter(nullptr);
        platform::versions::setFolder(QString());
        WLWidgetController::setControllerFactory(nullptr);
    }
    void flush()
    {
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A name in the temporary folder; an absolute path stands as it is.
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    void writeNative(const QString &name, const std::string &shape, bool checkBoxes = false)
    {
        writeOutlineFile(path(name), shape, checkBoxes);
    }
    // Opens the file with its windows, as File ▸ Open does; the fixture closes it.
    WLDocument &open(const QString &name)
    {
        docs.push_back(std::make_unique<WLDocument>());
        WLDocument &doc = *docs.back();
        platform::Error error;
        EXPECT_TRUE(doc.initWithContentsOfURL(QUrl::fromLocalFile(path(name)), WLDocument::PlainNativeType, &error))
            << error.code;
        doc.makeWindowControllers();
        return doc;
    }
    static std::string shapeOf(WLDocument &doc) { return outline::shape(doc.dataSource()->rootItem()); }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir dir;
    RecordedDocumentAlerts errors;
    ScriptedModals modals;
    std::vector<std::unique_ptr<WLDocument>> docs;
};

} // namespace lovotest

// Documents opened and closed in one process leave nothing behind: the outline
// of a document that was shown, refused or only read by a tool goes with it.
// LeakSanitizer looks right after they are gone (sanitizer build only).
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLAppController.h"
#include "app/WLPrefController.h"
#include "model/QNDataManager.h"
#include "model/QNTree.h"
#include "platform/settings/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/LeakChecks.h"

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool put(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// week.plovo as a tool rewrites it, with one value of the root changed: the
// root's list of items shown in tabs (which names the root itself) stays.
QByteArray weekWith(const QString &key, const QVariant &value)
{
    QNDataManager manager;
    if (!manager.loadDataRepresentationOfType(contents(lovotest::fixturePath("native/week.plovo")), QString()))
        return {};
    manager.setObjectValueForKey(value, key);
    return manager.dataRepresentation();
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(DocumentLeaks, DocumentsOpenedRefusedAndReadByToolsLeaveNothing)
{
#ifndef LOVO_LEAK_CHECKS
    GTEST_SKIP() << "leaks are checked in the sanitizer build";
#else
    platform::TemporaryStandardUserDefaults defaults;
    WLPrefController::setupUserDefaults();
    WLAppController::registerResources();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString week = dir.filePath("week.plovo");
    const QString rich = dir.filePath("week.rlovo");
    const QString newer = dir.filePath("newer.plovo");
    const QString damaged = dir.filePath("damaged.plovo");
    ASSERT_TRUE(QFile::copy(lovotest::fixturePath("native/week.plovo"), week));
    ASSERT_TRUE(QFile::copy(lovotest::fixturePath("native/week.rlovo"), rich));
    // Refused after reading: a later version of the file, and an item list
    // the check of the outline finds damaged (a title that is a number).
    ASSERT_TRUE(put(newer, weekWith(QStringLiteral("documentFileVersion"), 99u)));
    {
        QNDataManager manager;
        ASSERT_TRUE(manager.loadDataRepresentationOfType(contents(week), QString()));
        manager.rootItem()->childAtIndex(0)->setDataForKey(12, QStringLiteral("title"));
        ASSERT_TRUE(put(damaged, manager.dataRepresentation()));
    }
    // One reference changed: a key of an item's values names the outline that holds the item.
    const QString crafted = dir.filePath("crafted.plovo");
    {
        QByteArray bytes = contents(week);
        ASSERT_EQ(bytes.at(254), '\x01');
        bytes[254] = '\x00';
        ASSERT_TRUE(put(crafted, bytes));
    }

    {
        WLDocumentController controller;
        for (const QString &path : {week, rich, week}) {
            SCOPED_TRACE(path.toStdString());
            platform::Error error;
            auto *document = controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error);
            ASSERT_NE(document, nullptr) << error.code;
            settle();
            document->close();
            settle();
        }
        for (const QString &path : {newer, damaged, crafted}) {
            SCOPED_TRACE(path.toStdString());
            platform::Error error;
            EXPECT_EQ(controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error), nullptr);
            EXPECT_NE(error.code, 0);
            settle();
        }
    }
    // Read and dropped as the command line tools do.
    for (const QString &path : {week, rich}) {
        QNDataManager manager;
        EXPECT_TRUE(manager.loadDataRepresentationOfType(contents(path), QString()));
    }
    settle();

    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer's report is above";
#endif
}

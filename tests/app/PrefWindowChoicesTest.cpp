// What the preferences window's choices are called against what they do.
#include "app/WLDocument.h"
#include "app/WLPrefController.h"
#include "model/WLPrefDefaults.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>

#include <gtest/gtest.h>

// Documents read the text format's 0 as rich text: each pop-up item must
// make the kind of document it names.
TEST(PrefWindowChoicesTest, EachNewDocumentPopUpItemMakesTheDocumentItNames)
{
    platform::TemporaryStandardUserDefaults settings;
    platform::ManualRunLoop runLoop;
    WLPrefController::setupUserDefaults();
    WLPrefController::registerWindowResource();
    WLWindow::registerResources();
    auto prefs = WLPrefController::create();
    ASSERT_TRUE(prefs);
    auto flush = [&] {
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    struct Case {
        QLatin1String popUp;
        const char *itemWord; // the word in an item's title that names what it makes
        std::function<bool(WLDocument &)> makes;
    };
    const Case cases[] = {
        {WLPrefKey::NewDocumentTextFormat, "Rich", [](WLDocument &doc) { return doc.isDocumentRichText(); }},
        {WLPrefKey::NewDocumentViewDisplayed, "Columns",
         [](WLDocument &doc) { return doc.windowController()->selectedView() == 1; }},
    };
    for (const Case &c : cases) {
        prefs->showWindow();
        auto *popUp = prefs->window()->findChild<QComboBox *>(QString(c.popUp));
        ASSERT_TRUE(popUp) << c.popUp.data();
        const int items = popUp->count();
        prefs->cancel();
        for (int i = 0; i < items; ++i) {
            prefs->showWindow();
            const QString title = popUp->itemText(i);
            SCOPED_TRACE(title.toStdString());
            Q_EMIT popUp->activated(i); // as a user's pick
            prefs->ok();
            WLDocument doc;
            doc.setFileType(WLDocument::PlainNativeType);
            doc.makeWindowControllers();
            ASSERT_TRUE(doc.windowController());
            EXPECT_EQ(c.makes(doc), title.contains(QLatin1String(c.itemWord)));
            doc.close();
            flush();
        }
    }
    prefs.reset();
    platform::DefaultsController::sharedUserDefaultsController().revert();
}

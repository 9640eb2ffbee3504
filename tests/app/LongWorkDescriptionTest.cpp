// A description of the windows asked while End measures a long outline under its
// progress sheet (as at SIGUSR1 with LOVO_DESCRIBE_DIR): it is answered from inside the
// work, and must start no work of its own there.
#include "tests/app/DocumentSupport.h"

#include "app/WLAppController.h"
#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"
#include "model/WLPrefDefaults.h"
#include "outlineview/QNTableView.h"
#include "outlineview/QNTableViewSwitches.h"
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Display.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWidgetController.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int Items = 3000;

// A clock that moves a millisecond at each reading: the chunk loop sees time pass
// however fast the machine measures, so that its panel shows from the second chunk on.
class TickingClock final : public platform::Clock {
public:
    double now() const override { return m_now += 0.001; }
    double monotonic() const override { return now(); }

private:
    mutable double m_now = 100;
};

// Answers a few describe requests from the main loop, each asked once the last was
// answered, and notes what each found.
class Describer : public QObject {
public:
    struct Answer {
        bool busy = false;
        bool outlineDescribed = false;
        bool sheetSaid = false;
        bool queuedBefore = false;
        bool queuedAfter = false;
        // The sheet on the window before and after it was described is the one the work
        // showed first.
        bool workSheetBefore = false;
        bool workSheetAfter = false;
    };

    Describer(QString folder, QWidget *window, QNTableView *view)
        : m_folder(std::move(folder)), m_window(window), m_view(view)
    {
    }
    void ask(int times)
    {
        m_left = times;
        askOnce();
    }
    void stop() { m_left = 0; }
    std::vector<Answer> answers;
    // The sheet up at the first answer inside the work.
    QPointer<QWidget> workSheet;

    // The document window's entry of a description written now.
    QJsonObject describeNow(bool *busy)
    {
        QString error;
        EXPECT_TRUE(WLAppController::writeSnapshot(m_folder, {}, &error, false)) << error.toStdString();
        QFile file(m_folder + QStringLiteral("/windows.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        *busy = root.value(QStringLiteral("busy")).toBool();
        for (const QJsonValue &entry : root.value(QStringLiteral("windows")).toArray())
            if (entry.toObject().value(QStringLiteral("windowId")).toInteger() == qint64(m_window->winId()))
                return entry.toObject();
        ADD_FAILURE() << "the document window is not described";
        return {};
    }

private:
    void askOnce()
    {
        if (m_left-- > 0)
            QTimer::singleShot(0, this, [this] { answer(); });
    }
    void answer()
    {
        Answer answer;
        answer.queuedBefore = m_view->hasQueuedItems();
        QWidget *before = platform::ui::attachedSheet(m_window);
        if (!m_sawSheet && before && platform::ui::isDisplayingWithinWork()) {
            m_sawSheet = true;
            workSheet = before;
        }
        answer.workSheetBefore = before && before == workSheet;
        const QJsonObject entry = describeNow(&answer.busy);
        answer.outlineDescribed = entry.contains(QStringLiteral("cells")) || entry.contains(QStringLiteral("outline"));
        answer.sheetSaid = entry.value(QStringLiteral("sheet")).toBool();
        answer.queuedAfter = m_view->hasQueuedItems();
        QWidget *after = platform::ui::attachedSheet(m_window);
        answer.workSheetAfter = after && after == workSheet;
        answers.push_back(answer);
        askOnce();
    }

    QString m_folder;
    QWidget *m_window;
    QNTableView *m_view;
    int m_left = 0;
    bool m_sawSheet = false;
};

class LongWorkDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
        // As with LOVO_PROGRESS_DELAY=0 and LOVO_MEASURING_CHUNK=50: the rows below the first
        // screens wait for End, which measures them 50 at a time under its panel.
        QNTableViewSwitches::setProgressPanelDelay(0);
        QNTableViewSwitches::setMeasuringChunkLimit(50);
        QNTableViewSwitches::setMeasuresBetweenEvents(false);
    }
    void TearDown() override
    {
        close();
        QNTableViewSwitches::setProgressPanelDelay(-1);
        QNTableViewSwitches::setMeasuringChunkLimit(0);
        QNTableViewSwitches::setMeasuresBetweenEvents(true);
        WLWidgetController::setControllerFactory(nullptr);
    }
    // A long outline in its shown window, its list view at the top.
    WLWindowController *openLongOutline()
    {
        close();
        doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        std::string shape;
        for (int i = 0; i < Items; ++i)
            shape += " I" + std::to_string(i);
        outline::build(doc->dataSource()->rootItem(), shape);
        WLWindowController *window = lovotest::shownWindowOf(*doc);
        if (!window)
            return nullptr;
        window->setSelectedView(0);
        window->reloadData();
        turn();
        return window;
    }
    void close()
    {
        if (!doc)
            return;
        doc->close();
        turn();
        doc.reset();
    }
    void turn()
    {
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    QTemporaryDir folder;
    std::unique_ptr<WLDocument> doc;
};

} // namespace

// Descriptions asked again and again from End on: one answered inside End's measuring
// shows the window without its outline, measures no row and leaves the work's sheet up;
// the sheet goes when the work ends, and described after, the outline shows its last row.
// Asked before the outline paints at its far end, the description itself measures it,
// and the outline paints meanwhile, inside the panel's flush.
TEST_F(LongWorkDescriptionTest, ADescriptionInsideLongWorkLeavesTheOutlineOutAndStartsNoWork)
{
    struct Case {
        const char *name;
        bool paintedFirst;
    };
    const Case cases[] = {{"asked while End measures", true}, {"asked before the outline paints", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WLWindowController *window = openLongOutline();
        ASSERT_TRUE(window);
        auto *outline = qobject_cast<QNTableView *>(window->mainView());
        ASSERT_TRUE(outline);
        ASSERT_TRUE(outline->hasQueuedItems()) << "no rows were left for End";
        QWidget *shown = window->window();
        Describer describer(folder.path(), shown, outline);
        {
            TickingClock clock;
            platform::Clock::setCurrent(&clock);
            QTest::keyClick(outline, Qt::Key_End);
            describer.ask(5);
            // End's measuring runs when the outline paints at its far end.
            if (c.paintedFirst)
                outline->repaint();
            for (int i = 0; i < 200 && outline->hasQueuedItems(); ++i)
                QCoreApplication::processEvents();
            describer.stop();
            platform::Clock::setCurrent(&runLoop.clock());
        }
        ASSERT_FALSE(outline->hasQueuedItems()) << "End did not measure the outline";

        int inside = 0;
        for (const Describer::Answer &answer : describer.answers) {
            if (!answer.busy)
                continue;
            SCOPED_TRACE(inside);
            ++inside;
            EXPECT_FALSE(answer.outlineDescribed) << "the outline was described inside the work";
            EXPECT_TRUE(answer.sheetSaid);
            ASSERT_TRUE(answer.queuedBefore);
            EXPECT_TRUE(answer.queuedAfter) << "the description measured the rest of the outline";
            EXPECT_TRUE(answer.workSheetBefore) << "a sheet other than the work's";
            EXPECT_TRUE(answer.workSheetAfter) << "the sheet went inside the work";
        }
        if (c.paintedFirst)
            EXPECT_GE(inside, 2) << "the description was not asked inside the work";
        EXPECT_EQ(platform::ui::attachedSheet(shown), nullptr) << "the sheet outlived the work";
        turn();
        EXPECT_TRUE(describer.workSheet.isNull()) << "the ended sheet's window still exists";

        bool busy = true;
        const QJsonObject after = describer.describeNow(&busy);
        EXPECT_FALSE(busy);
        EXPECT_FALSE(after.value(QStringLiteral("sheet")).toBool());
        const QJsonArray cells = after.value(QStringLiteral("cells")).toArray();
        ASSERT_FALSE(cells.isEmpty());
        EXPECT_EQ(cells.last().toObject().value(QStringLiteral("index")).toInteger(), Items - 1);
    }
}

// Paging, Home and End keys and wheel bursts reaching a long outline through
// the window's event routing, as posted by the system: all at once, then
// delivered in one go.
#include "ScrollViewSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tabletest;

namespace {

class ScrollKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 100000; ++i)
            outline.add(outline.root, QStringLiteral("i%1").arg(i));
        s = std::make_unique<ScrollFixture>(outline, std::vector<double>{300}, QSize(400, 300), Layout::List);
        s->view->setCellHeight(17);
        s->script.defaultHeight = 17;
        s->view->reloadData();
        platform::ui::Window *window = platform::ui::Window::forWidget(s->view);
        ASSERT_TRUE(window);
        window->makeFirstResponder(s->view);
        s->view->selectCellIndexesByExtendingSelection(platform::IndexSet(3), false);
    }
    void postKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QCoreApplication::postEvent(s->view, new QKeyEvent(QEvent::KeyPress, key, modifiers));
        QCoreApplication::postEvent(s->view, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
    }
    void postWheel(int notches)
    {
        for (int i = 0; i < std::abs(notches); ++i)
            QCoreApplication::postEvent(s->view, new QWheelEvent(QPointF(50, 50), s->view->mapToGlobal(QPointF(50, 50)),
                                                                 QPoint(), QPoint(0, notches < 0 ? -120 : 120),
                                                                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    }
    // Delivers what was posted, then lets deferred work run until done()
    // holds; the limit is only there so that a broken build ends. A marker
    // posted last tells when everything posted before it was delivered.
    void deliver(const std::function<bool()> &done)
    {
        bool delivered = false;
        Marker marker([&] { delivered = true; });
        QCoreApplication::postEvent(&marker, new QEvent(QEvent::User));
        QElapsedTimer timer;
        timer.start();
        while (!(delivered && done()) && timer.elapsed() < 120000) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // A few more turns: what the expectations then see is where it stays.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    struct Marker : QObject {
        explicit Marker(std::function<void()> reached) : m_reached(std::move(reached)) {}
        bool event(QEvent *event) override
        {
            if (event->type() != QEvent::User)
                return QObject::event(event);
            m_reached();
            return true;
        }
        std::function<void()> m_reached;
    };
    double top() const { return s->scrollView->documentVisibleRect().y(); }
    // Every row takes the same height, spacing included.
    double pitch() const { return s->view->frame().height() / double(s->view->numberOfIndexesInColumn(0)); }
    std::int64_t firstVisibleRow() const { return std::int64_t(std::floor(top() / pitch())); }
    double rowsPerPage() const { return s->scrollView->contentSize().height() / pitch(); }

    Outline outline;
    std::unique_ptr<ScrollFixture> s;
};

} // namespace

// Page Down and Page Up scroll a page each, every press counted however fast
// they come; the selection stays where it was.
TEST_F(ScrollKeysTest, EveryPageKeyOfABurstScrollsAPage)
{
    const auto near = [&](double pages) {
        return [this, pages] { return std::abs(double(firstVisibleRow()) - pages * rowsPerPage()) <= 1.0; };
    };
    for (int i = 0; i < 20; ++i)
        postKey(Qt::Key_PageDown);
    deliver(near(20));
    EXPECT_NEAR(double(firstVisibleRow()), 20 * rowsPerPage(), 1.0);
    for (int i = 0; i < 5; ++i)
        postKey(Qt::Key_PageUp);
    deliver(near(15));
    EXPECT_NEAR(double(firstVisibleRow()), 15 * rowsPerPage(), 1.0);
    EXPECT_EQ(s->view->selectedIndex(), 3);
}

// Home and End, alone or with Ctrl, go to the first and the last rows without
// touching the selection.
TEST_F(ScrollKeysTest, HomeAndEndReachTheFirstAndLastRows)
{
    const std::int64_t last = s->view->numberOfIndexesInColumn(0) - 1;
    const auto lastRowShown = [&] {
        const double bottom = top() + s->scrollView->contentSize().height();
        return std::int64_t(std::ceil(bottom / pitch())) - 1;
    };
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
        SCOPED_TRACE(int(modifiers));
        postKey(Qt::Key_End, modifiers);
        deliver([&] { return lastRowShown() == last; });
        EXPECT_EQ(lastRowShown(), last);
        postKey(Qt::Key_Home, modifiers);
        deliver([&] { return top() == 0; });
        EXPECT_EQ(top(), 0);
        EXPECT_EQ(firstVisibleRow(), 0);
        EXPECT_EQ(s->view->selectedIndex(), 3);
    }
}

// A burst of wheel clicks scrolls as far as the clicks one by one.
TEST_F(ScrollKeysTest, EveryWheelClickOfABurstScrolls)
{
    const double perClick = QApplication::wheelScrollLines() * s->scrollView->lineScroll();
    postWheel(-60);
    deliver([&] { return std::abs(top() - 60 * perClick) <= 0.5; });
    EXPECT_NEAR(top(), 60 * perClick, 0.5);
    postWheel(20);
    deliver([&] { return std::abs(top() - 40 * perClick) <= 0.5; });
    EXPECT_NEAR(top(), 40 * perClick, 0.5);
}

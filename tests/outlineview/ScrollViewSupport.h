/*
 * Scaffolding shared by the scroll view tests. ScrollFixture builds an Outline-fed tree or list
 * adapter into a table view, adds one scripted column per given width, places the view in a shown
 * scroll view and attaches the window routing. BracketRecordingView counts the header's resize
 * bracket calls instead of acting on them. ScratchDefaults points the standard user defaults at a
 * temporary file for its lifetime, and Mouse sends left-button events to a header widget with
 * rising timestamps.
 */
#pragma once

// A table view in its scroll view with a header, and mouse events for the
// header sent through the window's event routing.

#include "TableViewSupport.h"

#include "outlineview/QNScrollView.h"
#include "outlineview/QNTableColumn.h"
#include "outlineview/QNTableHeaderView.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>

namespace tabletest {

// Counts the resize brackets that the header sends.
class BracketRecordingView : public QNTableView {
public:
    // Each override only counts; the base class behaviour is not run.
    int setups = 0;
    int reflects = 0;
    void setupParametersVisibleAfterResize() override { ++setups; }
    void reflectParametersVisibleAfterResize_andClear() override { ++reflects; }
};

struct ScrollFixture {
    Outline &outline;
    CellScript script;
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter;
    std::unique_ptr<QNScrollView> scrollView = std::make_unique<QNScrollView>();
    // Held raw and never deleted by the fixture; the constructor makes it the scroll view's
    // document view.
    BracketRecordingView *view = new BracketRecordingView;
    std::vector<std::shared_ptr<QNTableColumn>> columns;

    ScrollFixture(Outline &outline, const std::vector<double> &widths, QSize size = QSize(400, 300),
                  Layout layout = Layout::Tree)
        : outline(outline)
    {
        if (layout == Layout::Tree)
            adapter = std::make_shared<QNTreeViewAdapterAlgorithm>();
        else
            adapter = std::make_shared<QNListViewAdapterAlgorithm>();
        adapter->setDataSource(outline.dataSource.get());
        adapter->setRootItem(outline.root);
        view->setAdapterAlgo(adapter);
        ScriptedCell prototype(&script);
        for (double w : widths) {
            // Each column gets its position as identifier, so columns[i] is the view's column i.
            auto column = std::make_shared<QNTableColumn>(QVariant(qlonglong(columns.size())));
            column->setDataCell(&prototype);
            column->setWidth(w);
            view->addTableColumn(column);
            columns.push_back(column);
        }
        scrollView->resize(size);
        scrollView->show();
        scrollView->setDocumentView(view);
        view->setupHeaderViewCornerView();
        view->reloadData();
        platform::ui::Window::attach(scrollView.get());
    }
    // The header is a QNTableHeaderView in these tests, so a static cast is used.
    QNTableHeaderView *header() const { return static_cast<QNTableHeaderView *>(view->headerView()); }
    int scrollerWidth() const { return scrollView->verticalScroller()->width(); }
};

// Settings written by the header go to a file of the test's own.
struct ScratchDefaults {
    QTemporaryDir dir;
    // The defaults that were standard before; the destructor puts them back, and the temporary
    // directory with its file goes away with the object.
    std::shared_ptr<platform::UserDefaults> previous;
    ScratchDefaults()
    {
        previous = platform::UserDefaults::setStandardUserDefaults(
            std::make_shared<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults"))));
    }
    ~ScratchDefaults() { platform::UserDefaults::setStandardUserDefaults(previous); }
};

// Left-button events through Qt and the window's routing, at a header x.
struct Mouse {
    QWidget *widget;
    // Every event adds 10 first, so the first timestamp is 1010 and a click's press and release
    // are 10 apart.
    quint64 time = 1000;
    void send(QEvent::Type type, double x, Qt::MouseButtons buttons)
    {
        const QPointF local(x, 8);
        // y is fixed at 8, inside the 16-high header. A move reports no triggering button, a press
        // or release reports the left one, and buttons is the held state after the event, so none
        // after a release.
        QMouseEvent event(type, local, widget->mapToGlobal(local),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(time += 10);
        QCoreApplication::sendEvent(widget, &event);
    }
    void down(double x) { send(QEvent::MouseButtonPress, x, Qt::LeftButton); }
    void drag(double x) { send(QEvent::MouseMove, x, Qt::LeftButton); }
    void up(double x) { send(QEvent::MouseButtonRelease, x, Qt::NoButton); }
    void click(double x)
    {
        down(x);
        up(x);
    }
};

} // namespace tabletest

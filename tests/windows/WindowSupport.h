#pragma once

#include "model/QNDataSource.h"
#include "platform/core/DelayedMessages.h"
#include "platform/document/Document.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/WindowResources.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace windowtest {

inline QNNodeRef makeItem(const QString &title)
{
    QNNodeRef node = QNNode::create();
    node->setDataForKey(title, QStringLiteral("title"));
    return node;
}

// A document as the windows layer sees it, with answers a test chooses.
struct FakeDocument : platform::Document, WLTabDocument {
    enum class Answer { Yes, No, Later };

    std::shared_ptr<QNDataSource> ds = std::make_shared<QNDataSource>();
    QList<QPointer<WLWidgetController>> widgets;
    Answer answer = Answer::Yes;
    std::function<void(bool)> pending;
    bool removes = true;      // removeWidgetController takes the tab out
    bool versionBrowser = false;
    int asked = 0;
    int closed = 0;
    QNNodeList toSelect;

    ~FakeDocument() override
    {
        for (const auto &widget : widgets)
            if (widget)
                widget->setDocument(nullptr);
    }
    const platform::DocumentTypeTable &typeTable() const override
    {
        static platform::DocumentTypeTable table;
        return table;
    }
    platform::Document *platformDocument() override { return this; }
    QNDataSource *dataSource() const override { return ds.get(); }
    QString labelNameAtIndex(qint64 index) const override { return QStringLiteral("Label %1").arg(index + 1); }
    platform::Color labelColorAtIndex(qint64 index) const override
    {
        return platform::Color::colorWithCalibratedRed(index / 7.0, 0.2, 0.4);
    }
    bool showCheckBox() const override { return false; }
    bool showNumberLabel() const override { return false; }
    QString title() const override { return {}; }
    void removeWidgetController(WLWidgetController *widget) override
    {
        if (!removes || !widget)
            return;
        widgets.removeAll(widget);
        ds->removeRootItem(widget->storedRootItem());
        if (WLWindowController *controller = widget->windowController())
            controller->closeWidgetWithController(widget);
    }
    QNNodeList documentRootItems() const override
    {
        QNNodeList roots;
        for (const auto &widget : widgets)
            if (widget && widget->storedRootItem())
                roots.push_back(widget->storedRootItem());
        return roots;
    }
    QNNodeList itemsToBeSelected() const override { return toSelect; }
    void canCloseDocumentWithCallback(std::function<void(bool)> didDecide) override
    {
        ++asked;
        if (answer == Answer::Later)
            pending = std::move(didDecide);
        else
            didDecide(answer == Answer::Yes);
    }
    void closeDocument() override
    {
        ++closed;
        const auto tabs = widgets;
        for (const auto &widget : tabs)
            removeWidgetController(widget);
        platform::Document::close();
    }
    bool isInVersionBrowser() const override { return versionBrowser; }
};

// A window with a root tab and further tabs, a manual run loop and private settings.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { WLWindow::registerResources(); }
    void TearDown() override
    {
        for (const auto &controller : controllers)
            delete controller.data();
        flush();
    }

    WLWindowController *openWindow(FakeDocument &doc)
    {
        auto *controller = new WLWindowController;
        controllers.append(controller);
        controller->setDocument(&doc);
        controller->window()->resize(480, 320);
        WLWidgetController *root = controller->selectedWidgetController();
        bind(doc, root, doc.ds->rootItem());
        root->setIsShouldCloseDocument(true);
        return controller;
    }
    WLWidgetController *addTab(WLWindowController *controller, FakeDocument &doc, const QNNodeRef &item)
    {
        WLWidgetController *widget = controller->addWidgetWithDocument(&doc);
        bind(doc, widget, item);
        return widget;
    }
    void bind(FakeDocument &doc, WLWidgetController *widget, const QNNodeRef &item)
    {
        widget->setDataSource(doc.ds.get());
        widget->setRootItem(item);
        widget->setDocument(&doc);
        doc.widgets.append(widget);
        doc.ds->addRootItem(item);
    }
    // Runs the delayed messages, then what Qt deletes later.
    void flush()
    {
        for (int i = 0; i < 10 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList tabTitles(WLWindowController *controller)
    {
        QStringList titles;
        for (WLWidgetController *widget : controller->widgetControllers())
            titles << widget->widgetTitleForDocumentDisplayName();
        return titles;
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    QList<QPointer<WLWindowController>> controllers;
};

} // namespace windowtest

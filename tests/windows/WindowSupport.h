/*
 * Test support for window tests. FakeDocument stands in for a document, with close answers and
 * counters a test sets and reads. StandInOutlineController stands in for each tab's outline view,
 * backed by a real tree or list layout, and records its reloads and edits. StandInControllers
 * installs it as the controller factory for as long as it lives, so it must exist before any tab
 * is made. WindowTest opens window controllers on a FakeDocument, binds each tab to a root item of
 * the shared data source, and runs delayed messages and deferred deletes only when flush is
 * called.
 */
#pragma once

#include "model/QNDataSource.h"
#include "outlineview/QNListViewAdapterAlgorithm.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Window.h"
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
    // Each call makes a new node; its title is stored under the "title" key, which titleOf reads
    // back.
    QNNodeRef node = QNNode::create();
    node->setDataForKey(title, QStringLiteral("title"));
    return node;
}

// A document as the windows layer sees it, with answers a test chooses.
struct FakeDocument : platform::Document, WLTabDocument {
    // Yes and No are given to the close callback at once; Later keeps the callback in pending, and
    // the test calls it when it chooses.
    enum class Answer { Yes, No, Later };

    std::shared_ptr<QNDataSource> ds = std::make_shared<QNDataSource>();
    QList<QPointer<WLWidgetController>> widgets;
    Answer answer = Answer::Yes;
    std::function<void(bool)> pending;
    // When false, removeWidgetController does nothing, so tabs stay in the window and in
    // documentRootItems.
    bool removes = true;      // removeWidgetController takes the tab out
    bool versionBrowser = false;
    // Counts calls to canCloseDocumentWithCallback, whatever the answer; closed counts calls to
    // closeDocument.
    int asked = 0;
    int closed = 0;
    QNNodeList toSelect;

    ~FakeDocument() override
    {
        // Controllers already deleted show as null through QPointer and are skipped; each live one
        // has its document cleared, so none still points at this object after it is gone.
        for (const auto &widget : widgets)
            if (widget)
                widget->setDocument(nullptr);
    }
    const platform::DocumentTypeTable &typeTable() const override
    {
        // A single empty table, shared by every FakeDocument.
        static platform::DocumentTypeTable table;
        return table;
    }
    platform::Document *platformDocument() override { return this; }
    QNDataSource *dataSource() const override { return ds.get(); }
    // Numbers from one: index 0 gives "Label 1".
    QString labelNameAtIndex(qint64 index) const override { return QStringLiteral("Label %1").arg(index + 1); }
    platform::Color labelColorAtIndex(qint64 index) const override
    {
        // Red grows with the index, for example index 3 gives about 0.43, while green and blue
        // stay fixed.
        return platform::Color::colorWithCalibratedRed(index / 7.0, 0.2, 0.4);
    }
    bool showCheckBox() const override { return false; }
    bool showNumberLabel() const override { return false; }
    QString title() const override { return {}; }
    void removeWidgetController(WLWidgetController *widget) override
    {
        // A null widget is ignored as well.
        if (!removes || !widget)
            return;
        // The tab leaves the list first, then its root item leaves the data source, and last its
        // window controller closes it.
        widgets.removeAll(widget);
        ds->removeRootItem(widget->storedRootItem());
        if (WLWindowController *controller = widget->windowController())
            controller->closeWidgetWithController(widget);
    }
    QNNodeList documentRootItems() const override
    {
        QNNodeList roots;
        // Skips deleted controllers and tabs with no root item, so the list can be shorter than
        // widgets.
        for (const auto &widget : widgets)
            if (widget && widget->storedRootItem())
                roots.push_back(widget->storedRootItem());
        return roots;
    }
    QNNodeList itemsToBeSelected() const override { return toSelect; }
    void canCloseDocumentWithCallback(std::function<void(bool)> didDecide) override
    {
        ++asked;
        // Each call is counted in asked before the answer is given.
        if (answer == Answer::Later)
            pending = std::move(didDecide);
        else
            didDecide(answer == Answer::Yes);
    }
    void closeDocument() override
    {
        ++closed;
        // A copy, since removeWidgetController takes entries out of widgets during the loop.
        const auto tabs = widgets;
        for (const auto &widget : tabs)
            removeWidgetController(widget);
        // Runs after every tab has been removed, and only then.
        platform::Document::close();
    }
    bool isInVersionBrowser() const override { return versionBrowser; }
};

// The controller of one outline view as the editing commands see it: a
// selection, the real layout of the tree or list view, and in-place editing
// through the window's field editor (ending it commits the title or note with
// undo). Records the reloads it is asked for.
class StandInOutlineController final : public WLOutlineViewControlling,
                                       public platform::ui::Responder,
                                       public platform::ui::TextDelegate {
public:
    // The list flag chooses the list layout, otherwise the tree layout; both are reached through
    // the tree adapter type.
    StandInOutlineController(QWidget *view, bool list)
        : m_view(view), m_list(list),
          m_adapter(list ? std::make_unique<QNListViewAdapterAlgorithm>() : std::make_unique<QNTreeViewAdapterAlgorithm>())
    {
    }

    // Every reload asked for, in order: "items:A,B", "children:A", "hidden:A", "data".
    QStringList reloads;
    // Every edit started: the item's title, with "note:" for a note.
    QStringList edits;
    // Set to make the next end of editing raise (once).
    bool raiseOnEndEditing = false;
    // Returned as is by isInDeletingEmptyItems; the test sets it.
    bool deletingEmptyItems = false;

    static QString titleOf(const QNNodeRef &item)
    {
        // A null item reads as "<nil>", so a record shows where an empty reference was passed.
        return item ? item->dataForKey(QStringLiteral("title")).toString() : QStringLiteral("<nil>");
    }
    static QString titlesOf(const QNNodeList &items)
    {
        QStringList titles;
        for (const QNNodeRef &item : items)
            titles << titleOf(item);
        // Titles joined by commas with no spaces, for example "A,B".
        return titles.join(u',');
    }
    QNNodeRef editedItem() const { return m_edited; }
    bool isEditingNote() const { return m_edited && m_note; }
    QNTreeViewAdapterAlgorithm &adapter() { return *m_adapter; }

    void setDataSource(QNDataSource *dataSource) override
    {
        m_dataSource = dataSource;
        m_adapter->setDataSource(dataSource);
        // Both setters rebuild, but a layout is only built once a data source and a root item are
        // both set.
        rebuild();
    }
    QNDataSource *dataSourceObject() const { return m_dataSource; }
    void setRootItem(const QNNodeRef &item) override
    {
        m_root = item;
        m_adapter->setRootItem(item);
        rebuild();
    }
    QNNodeRef rootItem() const override { return m_root; }
    QString titleStringValueByRootItem() const override { return titleOf(m_root); }
    void reloadData() override
    {
        reloads << QStringLiteral("data");
        rebuild();
    }
    bool hasCurrentEditor() const override { return m_edited != nullptr; }
    void selectItems(const QNNodeList &items) override
    {
        // Only items the current layout shows are selected; an item under a collapsed parent is
        // dropped.
        rebuild();
        m_selection.clear();
        for (const QNNodeRef &item : items)
            if (isShown(item))
                m_selection.push_back(item);
    }

    const platform::ui::Responder *responder() const override { return this; }
    QWidget *view() const override { return m_view; }
    QNNodeList selectedItems() const override { return m_selection; }
    void selectItemByExtendingSelection(const QNNodeRef &item, bool extend) override
    {
        // Without extend the old selection is cleared first; an item that is not shown still
        // clears it but is not added.
        if (!extend)
            m_selection.clear();
        rebuild();
        if (isShown(item))
            m_selection.push_back(item);
    }
    void deselectAll() override { m_selection.clear(); }
    void reloadItems(const QNNodeList &items) override { reloaded(QStringLiteral("items:"), items); }
    void reloadItemsReloadChildren(const QNNodeList &items) override { reloaded(QStringLiteral("children:"), items); }
    void reloadWithHiddenItems(const QNNodeList &items) override
    {
        // After recording, the selection keeps only the items still shown in the rebuilt layout.
        reloaded(QStringLiteral("hidden:"), items);
        QNNodeList kept;
        for (const QNNodeRef &item : m_selection)
            if (isShown(item))
                kept.push_back(item);
        m_selection = kept;
    }

    // Null while no item is being edited, even if a field editor was fetched before.
    platform::ui::FieldEditor *currentEditor() const override { return m_edited ? m_editor.data() : nullptr; }
    bool isNoteInEditingByItem(const QNNodeRef &item) const override { return m_edited && m_note && item == m_edited; }
    void editItemWithInfo(const QVariantMap &info) override
    {
        // Reads the "item", "isNote" and "selection" keys; without an item nothing starts.
        const QNNodeRef item = info.value(QStringLiteral("item")).value<QNNodeRef>();
        if (!item)
            return;
        beginEditing(item, info.value(QStringLiteral("isNote")).toBool());
        // Applied after beginEditing, so a given range replaces the empty range at the start that
        // it sets.
        if (m_editor && info.contains(QStringLiteral("selection")))
            m_editor->setSelectedRange(info.value(QStringLiteral("selection")).value<platform::Range>());
    }
    void editNoteByItem(const QNNodeRef &item) override { beginEditing(item, true); }
    bool isInDeletingEmptyItems() const override { return deletingEmptyItems; }
    bool isItemShown(const QNNodeRef &item) override
    {
        rebuild();
        return isShown(item);
    }
    bool canItemExpand(const QNNodeRef &item) override
    {
        // True only for an item with children that is not visibly expanded; canItemCollapse is the
        // opposite case.
        return item && item->countChildren() > 0 && !m_dataSource->isItemVisiblyExpanded(item);
    }
    bool canItemCollapse(const QNNodeRef &item) override
    {
        return item && item->countChildren() > 0 && m_dataSource->isItemVisiblyExpanded(item);
    }
    bool canItemExpandByOutlineStyle(const QNNodeRef &item) override
    {
        // False only when the item is visibly expanded and expanded with outline style at once.
        return item && item->countChildren() > 0
               && !(m_dataSource->isItemVisiblyExpanded(item) && item->isExpandWithOutlineStyle());
    }
    QNNodeRef prevItemOnViewByItem(const QNNodeRef &item) override
    {
        // Position of the item in the rebuilt layout; an item not shown gives NoCell and a null
        // result without asking for the item above.
        qint64 column = NoCell;
        qint64 index = NoCell;
        columnIndexByItem(&column, &index, item);
        return column == NoCell ? QNNodeRef() : upperItemInColumnIndex(column, &index);
    }
    void columnIndexByItem(qint64 *column, qint64 *index, const QNNodeRef &item) override
    {
        rebuild();
        std::int64_t c = NoCell;
        std::int64_t i = NoCell;
        m_adapter->columnIndexByItem(&c, &i, item);
        *column = c == QNTreeViewAdapterAlgorithm::NotFound ? NoCell : c;
        *index = i == QNTreeViewAdapterAlgorithm::NotFound ? NoCell : i;
    }
    QNNodeRef upperItemInColumnIndex(qint64 column, qint64 *index) override
    {
        rebuild();
        std::int64_t row = *index;
        // The adapter can move the row, and the moved row is passed back through index.
        QNNodeRef item = m_adapter->upperItemInColumnIndex(column, &row);
        *index = row;
        return item;
    }

    // The field editor's end: the text goes into the item with undo.
    void textDidEndEditing(const platform::Notification &) override
    {
        // The edited item is cleared first, so even when this raises or returns early,
        // hasCurrentEditor is false afterwards.
        const QNNodeRef item = std::exchange(m_edited, nullptr);
        // The flag is reset as it is read, so only one end of editing raises.
        if (std::exchange(raiseOnEndEditing, false))
            throw std::runtime_error("end of editing failed");
        if (!item || !m_editor || !m_dataSource)
            return;
        const QString text = m_editor->string();
        if (m_note) {
            // An empty note clears it; any other note is written only when it differs from the
            // stored one.
            if (text.isEmpty())
                m_dataSource->setNoteByItemWithUndo(QVariant(), item, false);
            else if (text != m_dataSource->noteByItem(item).toString())
                m_dataSource->setNoteByItemWithUndo(text, item, true);
        } else if (text != titleOf(item)) {
            // The title is written only when it changed, so an edit that changes nothing records
            // no undo step.
            m_dataSource->setTitleByItemWithUndo(text, item, true);
        }
    }

private:
    void rebuild()
    {
        // Without both a data source and a root item there is no layout to build.
        if (m_dataSource && m_root)
            m_adapter->buildMatrix();
    }
    bool isShown(const QNNodeRef &item)
    {
        std::int64_t c = QNTreeViewAdapterAlgorithm::NotFound;
        std::int64_t i = QNTreeViewAdapterAlgorithm::NotFound;
        if (item && m_dataSource && m_root)
            m_adapter->columnIndexByItem(&c, &i, item);
        // Shown means the adapter found both a column and a row for the item.
        return c != QNTreeViewAdapterAlgorithm::NotFound && i != QNTreeViewAdapterAlgorithm::NotFound;
    }
    void reloaded(const QString &kind, const QNNodeList &items)
    {
        // For example reloadItems of items titled A and B records "items:A,B".
        reloads << kind + titlesOf(items);
        rebuild();
    }
    void beginEditing(const QNNodeRef &item, bool note)
    {
        // Editing needs the platform window of the view; without one nothing starts and nothing is
        // recorded.
        platform::ui::Window *window = m_view ? platform::ui::Window::forWidget(m_view) : nullptr;
        if (!window)
            return;
        // Ends any edit in progress first, which can run textDidEndEditing for the item edited
        // before; that is why m_edited is set only after this call.
        window->endEditingFor(nullptr);
        m_editor = window->fieldEditorForObject(true, this);
        if (!m_editor)
            return;
        m_editor->setString(note ? m_dataSource->noteByItem(item).toString() : titleOf(item));
        m_edited = item;
        m_note = note;
        m_editor->setDelegate(this);
        // The caret starts at the beginning with nothing selected; editItemWithInfo may replace
        // this range.
        m_editor->setSelectedRange(platform::Range(0, 0));
        window->makeFirstResponder(m_editor);
        // Recorded last, only for an edit that really started.
        edits << (note ? QStringLiteral("note:") : QString()) + titleOf(item);
    }

    QPointer<QWidget> m_view;
    bool m_list;
    std::unique_ptr<QNTreeViewAdapterAlgorithm> m_adapter;
    QNDataSource *m_dataSource = nullptr;
    QNNodeRef m_root;
    QNNodeList m_selection;
    QNNodeRef m_edited;
    bool m_note = false;
    QPointer<platform::ui::FieldEditor> m_editor;
};

// Makes tabs use the stand-in controllers while it lives.
struct StandInControllers {
    StandInControllers()
    {
        // Each tab made while this object lives gets a StandInOutlineController for its view and
        // list flag.
        WLWidgetController::setControllerFactory([](QWidget *view, bool list) -> std::unique_ptr<WLOutlineViewControlling> {
            return std::make_unique<StandInOutlineController>(view, list);
        });
    }
    ~StandInControllers() { WLWidgetController::setControllerFactory(nullptr); }
    static StandInOutlineController *of(WLOutlineViewControlling *controller)
    {
        return dynamic_cast<StandInOutlineController *>(controller);
    }
};

// A window with a root tab and further tabs, a manual run loop and private settings.
class WindowTest : public ::testing::Test {
protected:
    // Window resources are registered before each test opens a window.
    void SetUp() override { WLWindow::registerResources(); }
    void TearDown() override
    {
        // Controllers already deleted are null through QPointer, and deleting null does nothing;
        // the flush that follows runs what their deletion posted.
        for (const auto &controller : controllers)
            delete controller.data();
        flush();
    }

    WLWindowController *openWindow(FakeDocument &doc)
    {
        auto *controller = new WLWindowController;
        controllers.append(controller);
        controller->setDocument(&doc);
        // A fixed size, so the layout that tests read is the same on each run.
        controller->window()->resize(480, 320);
        WLWidgetController *root = controller->selectedWidgetController();
        // The window's first tab shows the data source's root item and is the tab that closes the
        // document.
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
        // Data source, root item and document are set in turn; then the tab is listed in the
        // document and its item becomes a root item of the data source.
        widget->setDataSource(doc.ds.get());
        widget->setRootItem(item);
        widget->setDocument(&doc);
        doc.widgets.append(widget);
        doc.ds->addRootItem(item);
    }
    // Runs the delayed messages, then what Qt deletes later.
    void flush()
    {
        // Rounds continue while delayed messages ran, since a message can post another; ten rounds
        // at most, so a message that posts itself again does not hang the test.
        for (int i = 0; i < 10 && runLoop.runDue() > 0; ++i) {
        }
        // Deferred deletions run last, after the messages that may have asked for them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList tabTitles(WLWindowController *controller)
    {
        QStringList titles;
        for (WLWidgetController *widget : controller->widgetControllers())
            titles << widget->widgetTitleForDocumentDisplayName();
        return titles;
    }

    // Delayed messages run only when flush calls runDue, never on their own.
    platform::ManualRunLoop runLoop;
    // Settings kept for this test only.
    platform::TemporaryStandardUserDefaults settings;
    QList<QPointer<WLWindowController>> controllers;
};

} // namespace windowtest

/*
 * Doc builds a QNDataSource from outline notation and keeps each item by title, with its undo
 * manager reached through UndoDelegate. StubController forwards the cell-display, measuring and
 * indent messages to the QNTreeViewControllerCore it owns. It builds table columns when asked and
 * logs the other delegate calls as strings in calls. ViewFixture joins a Doc, a StubController, a
 * tree or list adapter and a QNTreeView, and gives the policy its adapter and data source last.
 * Windowed then puts that view in a shown 600 x 400 widget and sends mouse clicks to it.
 */
#pragma once

// An outline document, a recording controller and a tree or list view over
// them, for driving the outline views in tests.

#include "model/QNDataSource.h"
#include "model/QNDataSourceDelegate.h"
#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "outlineview/QNTreeViewDelegate.h"
#include "platform/undo/UndoManager.h"
#include "tests/outlineview/CellTestSupport.h"
#include "tests/outlineview/TableViewSupport.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"
#include "tests/support/OutlineNotation.h"

#include <QHash>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace treetest {

// Hands the data source whatever manager is set here; it is null until Doc points it at its own
// undo manager.
struct UndoDelegate : QNDataSourceDelegate {
    platform::UndoManager *manager = nullptr;
    platform::UndoManager *undoManagerForDataSource(QNDataSource *) override { return manager; }
};

// A document's model over an outline written as "A+{B*{D,E},C}": after a
// name, '+' expands the item normally, '*' with outline style; braces hold
// its children.
struct Doc {
    platform::ManualEventTurn turn;
    // The undo manager runs on the manual event turn above, so it depends on that member being
    // built first, which the declaration order ensures.
    platform::UndoManager undo{&turn};
    UndoDelegate delegate;
    QNDataSource ds;
    QHash<QString, QNNodeRef> items;

    explicit Doc(const QString &text = {}, bool rich = false)
    {
        undo.setGroupsByEvent(false);
        // The delegate gets its manager before it is given to the data source, so undo is
        // available from the first edit the parser makes.
        delegate.manager = &undo;
        ds.setDelegate(&delegate);
        ds.setIsDocumentRichText(rich);
        // The parser calls add once for each name, with the item for its parent, so every item is
        // titled, attached and indexed before the next one.
        testsupport::parseOutlineNotation(text, ds.rootItem(), [this](const QNNodeRef &parent, const QString &name) { return add(parent, name); });
        // Runs after the whole outline exists, so the runtime check states cover every parsed
        // item.
        ds.treeUndoController()->buildRuntimeCheckState();
    }
    // A name never added gives a null reference, because QHash::value returns a default value.
    QNNodeRef operator[](const char *name) const { return items.value(QString::fromLatin1(name)); }
    QNNodeRef root() const { return ds.rootItem(); }

    QNNodeRef add(const QNNodeRef &parent, const QString &title)
    {
        QNNodeRef item = QNNode::create();
        item->setDataForKey(title, QStringLiteral("title"));
        parent->addChild(item);
        // With two items of the same title the later one replaces the earlier in items, so
        // operator[] finds only the last.
        items.insert(title, item);
        return item;
    }
};

class StubDocument : public QNTreeViewDocument {
public:
    QList<platform::Color> colors;
    bool drawText = false;
    platform::Color labelColorAtIndex(std::int64_t index) const override
    {
        // A negative or too-large index gives a null colour. With two colours, label 3 finds none,
        // which a cell shows as no label colour.
        return index >= 0 && index < colors.size() ? colors[index] : platform::Color();
    }
    bool drawTextWithLabelColor() const override { return drawText; }
};

// The controller as the views see it: owns the display policy, hands the
// cell messages to it, makes n + 1 table columns and records the rest.
class StubController : public QNTreeViewDelegate {
public:
    QNTreeViewControllerCore policy;
    StubDocument doc;
    QNTreeView *view = nullptr;
    bool isList = false;
    double columnWidth = 200;
    std::vector<std::string> calls;
    // Columns of the matrix and of the view when setNumberOfColumns came.
    std::vector<std::pair<std::int64_t, std::int64_t>> columnCounts;
    bool allowEditing = true;
    QNNodeRef noteEditedItem;
    QMenu *menu = nullptr;

    // The policy reaches this stub, and through document() the StubDocument, as its delegate; a
    // test can clear it to run the policy without a document.
    StubController() { policy.setDelegate(this); }

    void record(const std::string &call) { calls.push_back(call); }
    static std::string name(const QNNodeRef &item)
    {
        return item ? QNNode::textOfValue(item->dataForKey(QStringLiteral("title"))).toStdString() : "<none>";
    }

    QNTreeViewControllerCore *core() override { return &policy; }
    QNTreeViewDocument *document() override { return &doc; }
    bool showCheckBox() override { return policy.isShowCheckBox(); }
    bool showNumberLabel() override { return policy.isShowNumberLabel(); }
    std::int64_t indentLevelForItem(const QNNodeRef &item) override { return policy.indentLevelForItem(item); }
    QNTreeViewDataSource *dataSource() override { return policy.dataSource(); }
    bool isRootItem(const QNNodeRef &item) override { return policy.isRootItem(item); }
    bool isNoteInEditingByItemAtColumnIndex(std::int64_t column, std::int64_t index) override
    {
        QNTreeViewAdapterAlgorithm *algo = policy.adapterAlgo();
        // True only when a note item was set, the policy has an adapter, and the item at that
        // place is that same item.
        return noteEditedItem && algo && algo->itemAtColumnIndex(column, index) == noteEditedItem;
    }

    int geometryFills = 0;
    void willCalculateGeometoryWithCellForColumnIndex(QNTableView *tableView, QNMeasuringCell *cell,
                                                      std::int64_t column, std::int64_t index) override
    {
        // Counts each measuring fill before handing the cell to the policy, so tests can tell how
        // many cells were measured.
        ++geometryFills;
        policy.willCalculateGeometoryWithCellForColumnIndex(tableView, cell, column, index);
    }
    void willDisplayCellForTableColumnIndex(QNTableView *tableView, platform::Cell *cell,
                                            QNTableColumnBase *tableColumn, std::int64_t index) override
    {
        policy.willDisplayCellForTableColumnIndex(tableView, cell, tableColumn, index);
    }
    bool showNumberLabelWithTreeView(QNTableView *) override { return policy.isShowNumberLabel(); }

    void setNumberOfColumns(std::int64_t n) override
    {
        // Records the requested count with the view's count before anything changes, or -1 when no
        // view is set.
        columnCounts.emplace_back(n, view ? view->numberOfColumns() : -1);
        if (!view)
            return;
        // A list keeps one column whatever n is; a tree gets n + 1, so n = 3 gives four columns.
        const std::int64_t wanted = isList ? 1 : n + 1;
        // Surplus columns are removed from the end, so the columns that stay keep their places.
        while (view->numberOfColumns() > wanted)
            view->removeTableColumn(view->tableColumnAtIndex(view->numberOfColumns() - 1));
        const QNCellMeasuringAdapter prototype(isList ? std::unique_ptr<platform::Cell>(new QNListCell)
                                                      : std::unique_ptr<platform::Cell>(new QNTreeCell));
        auto *rowCell = static_cast<QNTreeCellCore *>(prototype.cell());
        // The prototype takes the policy's fonts and colours and is made editable before any new
        // column is given it.
        policy.setupDataCell(rowCell);
        rowCell->setEditable(true);
        while (view->numberOfColumns() < wanted) {
            // Each new column's identifier is its position when added, e.g. 0, 1, 2, and
            // shouldEditTableColumnIndex logs that number back.
            auto column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(view->numberOfColumns())));
            column->setDataCell(&prototype);
            column->setWidth(columnWidth);
            view->addTableColumn(column);
        }
    }

    void selectionWillChangeInTreeView(QNTreeView *) override { record("willChange"); }
    void selectionDidChangeInTreeView(QNTreeView *) override { record("didChange"); }
    bool shouldEditTableColumnIndex(QNTreeView *, QNTableColumnBase *column, std::int64_t index) override
    {
        record("shouldEdit " + std::to_string(column->identifier().toLongLong()) + "," + std::to_string(index));
        // The call is logged first and only then answered, so a refusal still appears in calls.
        return allowEditing;
    }
    QMenu *treeViewMenuForEvent(QNTreeView *, const platform::ui::Event &) override
    {
        record("menuForEvent");
        // Returns null unless a test set a menu.
        return menu;
    }
    void treeViewDidBecomeFirstResponder(QNTreeView *) override { record("becameFirstResponder"); }
    void setupTreeViewWithColumnWidth(bool withWidth) override
    {
        record(withWidth ? "setupColumns YES" : "setupColumns NO");
    }
    void openItemInSeparateWindowAtColumnIndex(std::int64_t column, std::int64_t index) override
    {
        record("openSeparately " + std::to_string(column) + "," + std::to_string(index));
    }
    void editNoteByDouleClickAtColumnIndex(std::int64_t column, std::int64_t index) override
    {
        record("editNote " + std::to_string(column) + "," + std::to_string(index));
    }
    void togleShowNote(const QNNodeRef &item) override { record("togleShowNote " + name(item)); }
    void togleBranchByOutlineStyle(const QNNodeRef &item) override { record("togleBranchByOutlineStyle " + name(item)); }
    void togleBranch(const QNNodeRef &item) override { record("togleBranch " + name(item)); }
    void toggleCheckBoxByItem(const QNNodeRef &item) override { record("toggleCheckBox " + name(item)); }
};

enum class Kind { Tree, List };

// A tree or list view over a document, wired as the controller would.
struct ViewFixture {
    Doc &doc;
    StubController controller;
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter;
    std::unique_ptr<QNTreeView> view;

    // The row images are ensured first, then the view, its delegate and controller, and its row
    // height from the policy's font, all before the adapter is made.
    explicit ViewFixture(Doc &doc, Kind kind = Kind::Tree, double columnWidth = 200) : doc(doc)
    {
        celltest::ensureRowImages();
        controller.isList = kind == Kind::List;
        controller.columnWidth = columnWidth;
        view = std::make_unique<QNTreeView>();
        controller.view = view.get();
        view->setDelegate(&controller);
        view->setController(&controller);
        view->setCellHeight(controller.policy.calcRowHeight());
        // A list adapter is chosen here, and with isList set, setNumberOfColumns gives the list
        // view one column.
        if (kind == Kind::Tree) {
            auto screen = std::make_shared<QNTreeViewAdapter>();
            screen->setDataSourceWithTreeView(&doc.ds, view.get());
            adapter = screen;
        } else {
            auto screen = std::make_shared<QNListViewAdapter>();
            screen->setDataSourceWithTreeView(&doc.ds, view.get());
            adapter = screen;
        }
        adapter->setRootItem(doc.root());
        adapter->setDelegate(&controller);
        view->setAdapterAlgo(adapter);
        // The view and the policy share one adapter, so positions from cellOf match what
        // fillCellForDisplay reads.
        controller.policy.setAdapterAlgo(adapter);
        controller.policy.setDataSource(&doc.ds);
    }
    QNTreeViewAdapterAlgorithm &algo() { return *adapter; }
    // Column and index of a named item.
    std::pair<std::int64_t, std::int64_t> cellOf(const char *name)
    {
        // Both values stay -1 if the adapter does not write them.
        std::int64_t column = -1, index = -1;
        adapter->columnIndexByItem(&column, &index, doc[name]);
        return {column, index};
    }
};

// A tree or list view in a shown window, first responder, over a scroll
// host that shows 600 x 400 points.
struct Windowed {
    QWidget top;
    tabletest::FakeScrollHost host;
    platform::ui::Window *window = nullptr;
    ViewFixture &f;

    explicit Windowed(ViewFixture &fixture) : f(fixture)
    {
        // The widget and the view are given the same 600 x 400 size as the scroll host's content,
        // so points fall inside the view.
        top.resize(600, 400);
        f.view->setParent(&top);
        f.view->setGeometry(0, 0, 600, 400);
        host.content = QSizeF(600, 400);
        f.view->setScrollHost(&host);
        window = platform::ui::Window::attach(&top);
        top.show();
        // Reloading before making it first responder means the view has its rows when the window
        // gives it focus.
        f.view->reloadData();
        window->makeFirstResponder(f.view.get());
    }
    ~Windowed()
    {
        // Unparenting the view keeps Qt from deleting it along with top, because the view is owned
        // by the fixture's unique_ptr.
        f.view->setScrollHost(nullptr);
        f.view->setParent(nullptr);
    }

    void click(const QPointF &point, platform::ModifierFlags flags = 0, int clicks = 1)
    {
        // Points are given in content coordinates and shifted by the host's origin into window
        // coordinates.
        const QPointF inWindow = point - host.origin;
        // A press and a release with the same flags and click count make one click; clicks = 2
        // sends a double click.
        window->sendEvent(platform::ui::Event::mouseEvent(platform::EventType::LeftMouseDown, inWindow, flags, clicks), f.view.get());
        window->sendEvent(platform::ui::Event::mouseEvent(platform::EventType::LeftMouseUp, inWindow, flags, clicks), f.view.get());
    }
};

} // namespace treetest

/*
 * Binds one tree or list view to its adapter, a core that holds fonts, colours and row height, and
 * the document. The table always ends with a filler column after the level columns; level columns
 * taken away wait on a stack so they can come back with their widths, and width changes from the
 * check box or number label are applied to both. The preferences, spelling and key-window
 * notifications reach the controller through observers registered in the constructor. Around a
 * save, the text being edited is written into its item without undo and the previous values are
 * put back once the outermost save has finished.
 */
#include "editing/QNTreeViewController.h"
#include "platform/ui/FontManager.h"

#include "editing/WLFieldEditorTextView.h"
#include "editing/WLSpellCheckManager.h"
#include "model/QNDataSource.h"
#include "model/QNExceptionController.h"
#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNTableColumn.h"
#include "outlineview/QNTableScrollHost.h"
#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "platform/document/Document.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <limits>

namespace {

// Each path, when its value changes, reaches settingDidChange with the "values." prefix still on
// it.
const QStringList &observedKeyPaths()
{
    static const QStringList paths{
        QStringLiteral("values.textFont"),
        QStringLiteral("values.textColor"),
        QStringLiteral("values.noteFont"),
        QStringLiteral("values.noteColor"),
        QStringLiteral("values.backgroundColor"),
        QStringLiteral("values.carriageReturnByReturnKey"),
        QStringLiteral("values.addChildOutlineStyleInHierarchyByReturnKey"),
        QStringLiteral("values.indentByTabKey"),
        QStringLiteral("values.removeItemInEditingByDeleteKey"),
        QStringLiteral("values.interitemMovementInEditingByArrowKey"),
    };
    return paths;
}

// The largest float, held as a double: the maxWidth of every column and the cap on a stored
// default width.
constexpr double MaximumColumnWidth = std::numeric_limits<float>::max();

// The number label's width at a given level; callers take differences of it when moving between
// levels.
double labelExtra(std::int64_t level)
{
    return QNTreeCell::numberLabelWidthForColumnLevel(level);
}

} // namespace

QNTreeViewController::QNTreeViewController()
{
    auto &defaults = platform::DefaultsController::sharedUserDefaultsController();
    // Each observer handle is kept in m_settingObservers, which the destructor clears.
    for (const QString &path : observedKeyPaths())
        m_settingObservers.push_back(
            defaults.observe(path, [this](const QString &keyPath, const QVariant &) { settingDidChange(keyPath); }));
    m_spellingObserver = platform::ObserverHandle(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            WLSpellCheckManager::documentSpellingDidChangeNotification(), nullptr,
            [this](const platform::Notification &n) {
                // Only spelling changes of this controller's own document are handled.
                if (m_document && n.object == m_document)
                    spellingDidChange();
            }));
    // The key release that ends deleting mode or the silent edit goes to
    // another window once this one is no longer key.
    m_resignKeyObserver = platform::ObserverHandle(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            platform::ui::WindowDidResignKeyNotification, nullptr, [this](const platform::Notification &n) {
                // The null check keeps a notification without an object from matching while
                // viewWindow() is null too.
                if (n.object && n.object == viewWindow())
                    viewDidLoseFocus();
            }));
    // Reads the key flags once at start; later changes come through settingDidChange.
    updateKeyboardBehavour();
    registerKeyActions();
    registerFontActions();
}

QNTreeViewController::~QNTreeViewController()
{
    m_lifetime.end();
    platform::ui::FontManager::sharedFontManager().clearSelectionSource(this);
    stopObservingEditor();
    m_settingObservers.clear();
    m_willSaveObserver.reset();
    m_spellingObserver.reset();
    m_resignKeyObserver.reset();
    m_editedItemOfNote.reset();
    // The adapter is shared with the core and the tree view and may outlive this controller, so
    // the delegate links back to it are cut first.
    if (m_core)
        m_core->setDelegate(nullptr);
    if (m_adapter)
        m_adapter->setDelegate(nullptr);
    detachFromView();
}

void QNTreeViewController::ensureInitialised()
{
    // Runs at most once; setupDataCell calls back in here and returns at this line because m_core
    // is already set by then.
    if (m_core)
        return;
    m_core = makeCore();
    m_core->setDelegate(this);
    // makeDataCell is virtual, so a subclass's cell is the one every column shares through this
    // prototype.
    m_cellProto = std::make_unique<QNCellMeasuringAdapter>(makeDataCell());
    setupDataCell();
}

std::shared_ptr<QNTreeViewAdapterAlgorithm> QNTreeViewController::makeAdapter()
{
    return std::make_shared<QNTreeViewAdapter>();
}

std::unique_ptr<QNTreeViewControllerCore> QNTreeViewController::makeCore()
{
    return std::make_unique<QNTreeViewControllerCore>();
}

std::unique_ptr<QNTreeCell> QNTreeViewController::makeDataCell()
{
    return std::make_unique<QNTreeCell>();
}

QNTreeCell *QNTreeViewController::dataCell() const
{
    // The cast holds because the prototype's cell comes from makeDataCell.
    return m_cellProto ? static_cast<QNTreeCell *>(m_cellProto->cell()) : nullptr;
}

std::unique_ptr<platform::Cell> QNTreeViewController::copyOfDataCell() const
{
    return dataCell() ? dataCell()->copy() : nullptr;
}

void QNTreeViewController::setupDataCell()
{
    ensureInitialised();
    m_core->setupDataCell(dataCell());
    dataCell()->setEditable(true);
}

void QNTreeViewController::adapterSetDataSource(QNTreeViewDataSource *dataSource)
{
    // Tree and list adapters take the tree view along with the data source; any other adapter gets
    // only the data source.
    if (auto *tree = dynamic_cast<QNTreeViewAdapter *>(m_adapter.get()))
        tree->setDataSourceWithTreeView(dataSource, m_treeView);
    else if (auto *list = dynamic_cast<QNListViewAdapter *>(m_adapter.get()))
        list->setDataSourceWithTreeView(dataSource, m_treeView);
    else if (m_adapter)
        m_adapter->setDataSource(dataSource);
}

void QNTreeViewController::adapterSetNoteByItem(const QVariant &note, const QNNodeRef &item)
{
    // Adapters of other kinds ignore the note.
    if (auto *tree = dynamic_cast<QNTreeViewAdapter *>(m_adapter.get()))
        tree->setNoteByItem(note, item);
    else if (auto *list = dynamic_cast<QNListViewAdapter *>(m_adapter.get()))
        list->setNoteByItem(note, item);
}

// ----------------------------------------------------------------------------
// Set-up

void QNTreeViewController::detachFromView()
{
    if (!m_treeView)
        return;
    // Only undoes the links this controller made; a view already taken over by another controller
    // keeps its links.
    if (m_treeView->controller() == this)
        m_treeView->setController(nullptr);
    if (m_treeView->delegate() == this)
        m_treeView->setDelegate(nullptr);
    // When the view points to this controller next, it gets this controller's next responder back,
    // so the chain skips over it.
    if (platform::ui::Responder *view = viewResponder(); view && view->nextResponder() == this)
        view->setNextResponder(nextResponder());
    setNextResponder(nullptr);
}

void QNTreeViewController::setNeedsDisplayInViewRect(const QRectF &rect)
{
    // A null rect causes no repaint; without a scroll host the whole view is updated.
    if (!m_treeView || rect.isNull())
        return;
    if (QNTableScrollHost *host = m_treeView->scrollHost())
        host->setNeedsDisplayInRect(rect);
    else
        m_treeView->update();
}

QSizeF QNTreeViewController::scrollViewSize() const
{
    if (!m_treeView)
        return QSizeF();
    if (QNTableScrollHost *host = m_treeView->scrollHost())
        return host->contentSize();
    return m_treeView->visibleRect().size();
}

platform::ui::Responder *QNTreeViewController::viewResponder() const
{
    // Cross-casts the view's widget to a responder; null when the view is not one.
    return dynamic_cast<platform::ui::Responder *>(static_cast<QWidget *>(m_treeView.data()));
}

void QNTreeViewController::setTreeView(QNTreeView *view)
{
    ensureInitialised();
    // The old view is released before the new one is set.
    detachFromView();
    m_treeView = view;
    if (!view)
        return;
    {
        // A single column with identifier 0 and an empty title; replaceTableColumns builds a fresh
        // column from its width and title through newTableColumn.
        auto column = std::make_shared<QNTableColumn>(QVariant::fromValue<qint64>(0));
        column->headerCell()->setStringValue(QString());
        replaceTableColumns({column});
    }
    setupBackgroundColor();
    // On screen only the first screens are measured at a reload; the rest
    // follows in short turns of the main loop.
    view->setDefersMeasuring(true);
    view->setController(this);
    if (platform::ui::Responder *responder = viewResponder()) {
        // Splices this controller into the chain: view, then this controller, then the view's
        // former next responder.
        setNextResponder(responder->nextResponder());
        responder->setNextResponder(this);
    }
    view->setCellHeight(m_core->calcRowHeight());
    // Rebinds the current data source to the new view; since the new view does not yet use this
    // adapter, setDataSource does not return early.
    setDataSource(dataSourceObject());
}

void QNTreeViewController::setWindowControllerDocument(platform::ui::Responder *windowController,
                                                       platform::Document *document)
{
    m_windowController = windowController;
    // The old save observers go first, so a second call never leaves two pairs; a null document is
    // reported only after that, with the window controller already replaced.
    m_willSaveObserver.reset();
    m_didSaveObserver.reset();
    if (!document)
        QNExceptionController::raiseWithString(QStringLiteral("No document"));
    m_document = document;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Both observers listen to this document only.
    m_willSaveObserver = platform::ObserverHandle(
        center, center.addObserver(documentWillSaveNotification(), document,
                                   [this](const platform::Notification &) { documentWillSave(); }));
    m_didSaveObserver = platform::ObserverHandle(
        center, center.addObserver(documentDidSaveNotification(), document,
                                   [this](const platform::Notification &) { documentDidSave(); }));
}

void QNTreeViewController::setDataSource(QNDataSource *dataSource)
{
    ensureInitialised();
    if (m_adapter) {
        // Returns early when nothing would change: the same data source and, with a view, the view
        // already using this adapter.
        if (m_adapter->dataSource() == dataSource && (!m_treeView || m_treeView->adapterAlgo() == m_adapter.get()))
            return;
    } else {
        // The first call makes the adapter through the virtual makeAdapter and hands it to the
        // core.
        m_adapter = makeAdapter();
        if (!m_adapter)
            QNExceptionController::raiseWithString(QStringLiteral("can NOT allocate memory"));
        m_adapter->setDelegate(this);
        m_core->setAdapterAlgo(m_adapter);
    }
    if (m_treeView && m_treeView->adapterAlgo() != m_adapter.get())
        m_treeView->setAdapterAlgo(m_adapter);
    // The adapter is given the data source before the core is.
    adapterSetDataSource(dataSource);
    m_core->setDataSource(dataSource);
}

QNDataSource *QNTreeViewController::dataSourceObject() const
{
    return m_adapter ? dynamic_cast<QNDataSource *>(m_adapter->dataSource()) : nullptr;
}

QNTreeViewDataSource *QNTreeViewController::dataSource()
{
    return m_adapter ? m_adapter->dataSource() : nullptr;
}

QNTreeViewDocument *QNTreeViewController::document()
{
    return dynamic_cast<QNTreeViewDocument *>(m_document);
}

void QNTreeViewController::setRootItem(const QNNodeRef &item)
{
    // Creates the adapter, with a null data source, when there is none yet.
    if (!m_adapter)
        setDataSource(nullptr);
    m_adapter->setRootItem(item);
}

QNNodeRef QNTreeViewController::rootItem() const
{
    return m_adapter ? m_adapter->rootItem() : nullptr;
}

bool QNTreeViewController::isRootItem(const QNNodeRef &item)
{
    // A null item is never the root, even when rootItem() is null.
    return item && item == rootItem();
}

QString QNTreeViewController::titleStringValueByRootItem() const
{
    if (!m_adapter)
        return QString();
    const QVariant text = m_adapter->textByItem(rootItem());
    // An attributed value gives its plain string; a QString goes straight through toString().
    if (text.canConvert<platform::AttributedString>() && text.metaType() != QMetaType::fromType<QString>())
        return text.value<platform::AttributedString>().string();
    return text.toString();
}

QNTextFieldCell *QNTreeViewController::noteEditingCell()
{
    // Made once; its background, font and colour are refreshed from the view and the core on every
    // call.
    if (!m_noteEditingCell) {
        m_noteEditingCell = std::make_unique<QNTextFieldCell>(QString());
        m_noteEditingCell->setWraps(true);
        m_noteEditingCell->setEditable(true);
        m_noteEditingCell->setDrawsBackground(true);
        m_noteEditingCell->setAllowsEditingTextAttributes(true);
    }
    if (m_treeView)
        m_noteEditingCell->setBackgroundColor(platform::Color::fromQColor(m_treeView->backgroundColor()));
    m_noteEditingCell->setFont(noteFont());
    m_noteEditingCell->setTextColor(noteColor());
    return m_noteEditingCell.get();
}

// ----------------------------------------------------------------------------
// Columns

double QNTreeViewController::defaultColumnWidth() const
{
    const double stored = platform::UserDefaults::standardUserDefaults().doubleForKey(QStringLiteral("lastRizedColumnWidth"));
    // A stored width is used only when finite and at least MinimumColumnWidth, capped at
    // MaximumColumnWidth; NaN or a smaller value gives DefaultColumnWidth.
    return std::isfinite(stored) && stored >= MinimumColumnWidth ? std::min(stored, MaximumColumnWidth)
                                                                  : DefaultColumnWidth;
}

void QNTreeViewController::prepareHeaderCell(QNTableColumnBase *column)
{
    auto *header = column->headerCell();
    // Left aligned on one line; the header truncates what does not fit.
    header->setAlignment(platform::TextAlignment::Left);
    header->setWraps(false);
}

std::shared_ptr<QNTableColumnBase> QNTreeViewController::newTableColumn(std::int64_t level, double width,
                                                                        const QString &title)
{
    // The identifier is the column's level, and every column shares the one cell prototype.
    auto column = std::make_shared<QNTableColumn>(QVariant::fromValue<qint64>(level));
    column->setMinWidth(MinimumColumnWidth);
    column->setMaxWidth(MaximumColumnWidth);
    column->setDataCell(m_cellProto.get());
    column->headerCell()->setStringValue(title);
    prepareHeaderCell(column.get());
    // The width is set after the minimum and maximum.
    column->setWidth(width);
    return column;
}

void QNTreeViewController::setupTreeViewWithColumnWidth(bool withWidth)
{
    if (!m_treeView)
        return;
    ensureInitialised();
    const auto columns = m_treeView->tableColumns();
    // Identifiers are renumbered by position, 0 upward, and cell, header and width limits are
    // applied again.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto &column = columns[i];
        column->setDataCell(m_cellProto.get());
        prepareHeaderCell(column.get());
        column->setIdentifier(QVariant::fromValue<qint64>(qint64(i)));
        column->setMinWidth(MinimumColumnWidth);
        column->setMaxWidth(MaximumColumnWidth);
    }
    m_treeView->setIntercellSpacing(QSizeF(0, 0));
    // Widths are reset to DefaultColumnWidth only on request; resetupVisualAttributes keeps them.
    if (withWidth)
        for (auto &column : columns)
            column->setWidth(DefaultColumnWidth);
}

void QNTreeViewController::replaceTableColumns(const std::vector<std::shared_ptr<QNTableColumnBase>> &columns)
{
    if (!m_treeView)
        return;
    ensureInitialised();
    auto old = m_treeView->tableColumns();
    // Removes from the end backwards; the new columns copy only width and title, taking their
    // position as identifier.
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        m_treeView->removeTableColumn(it->get());
    for (std::size_t i = 0; i < columns.size(); ++i)
        m_treeView->addTableColumn(
            newTableColumn(std::int64_t(i), columns[i]->width(), columns[i]->headerCell()->stringValue()));
    // Columns waiting on the stack belonged to the old layout and are dropped.
    m_stackTableColumns.clear();
}

void QNTreeViewController::setNumberOfColumns(std::int64_t n)
{
    if (n < 0)
        QNExceptionController::raiseWithString(QStringLiteral("number of columns should be more than equal zero."));
    // n counts level columns, so the view holds n + 1 including the filler. The flag stops a
    // nested call made while columns move.
    if (!m_treeView || m_treeView->numberOfColumns() == n + 1 || m_isSetNumberOfColumnsNested)
        return;
    m_isSetNumberOfColumnsNested = true;
    QNTreeView *view = m_treeView;
    // The filler moves to the front, so the level columns can be added or removed at the end. For
    // example, with three columns and n = 4, levels 2 and 3 are added, giving five columns.
    if (view->numberOfColumns() > 0)
        view->moveColumnToColumn(view->numberOfColumns() - 1, 0);
    const std::int64_t c = view->numberOfColumns();
    if (n >= c) {
        for (std::int64_t level = std::max<std::int64_t>(c - 1, 0); level <= n - 1; ++level) {
            // A column taken away earlier comes back first, keeping its width.
            if (!m_stackTableColumns.empty()) {
                auto column = m_stackTableColumns.back();
                m_stackTableColumns.pop_back();
                view->addTableColumn(column);
                continue;
            }
            // Level 0 starts at the default width.
            double width = defaultColumnWidth();
            if (level > 0 && view->numberOfColumns() > 0) {
                // The previous column's width already holds its own label
                // extra: take that off before adding this level's.
                width = view->tableColumnAtIndex(view->numberOfColumns() - 1)->width();
                if (m_core->isShowNumberLabel())
                    width += labelExtra(level) - labelExtra(level - 1);
            }
            view->addTableColumn(newTableColumn(level, width, QString()));
        }
    }
    // Never below one column. Removed columns are pushed so the lowest level removed ends on top:
    // trimming five columns to n = 2 pushes level 3, then level 2.
    while (view->numberOfColumns() > n + 1 && view->numberOfColumns() > 1) {
        auto columns = view->tableColumns();
        auto last = columns.back();
        view->removeTableColumn(last.get());
        m_stackTableColumns.push_back(last);
    }
    // The filler moves back to the end and is given the last index as its identifier.
    view->moveColumnToColumn(0, view->numberOfColumns() - 1);
    view->tableColumnAtIndex(view->numberOfColumns() - 1)
        ->setIdentifier(QVariant::fromValue<qint64>(view->numberOfColumns() - 1));
    view->sizeLastColumnToFit();
    m_isSetNumberOfColumnsNested = false;
}

void QNTreeViewController::changeWidthOfColumn(QNTableColumnBase *column, double delta)
{
    column->setWidth(column->width() + delta);
}

bool QNTreeViewController::showCheckBox()
{
    return m_core && m_core->isShowCheckBox();
}

bool QNTreeViewController::showNumberLabel()
{
    return m_core && m_core->isShowNumberLabel();
}

void QNTreeViewController::setShowCheckBox(bool show)
{
    ensureInitialised();
    if (show == m_core->isShowCheckBox())
        return;
    m_core->setIsShowCheckBox(show);
    // Every level column and every stacked column grows or shrinks by the check box width, so
    // restored columns match; the filler is then sized to fit.
    const double d = show ? QNTreeCell::checkBoxWidth() : -QNTreeCell::checkBoxWidth();
    if (m_treeView) {
        const auto columns = m_treeView->tableColumns();
        // The last column is the filler and is left to sizeLastColumnToFit.
        for (std::size_t i = 0; i + 1 < columns.size(); ++i)
            changeWidthOfColumn(columns[i].get(), d);
    }
    for (auto it = m_stackTableColumns.rbegin(); it != m_stackTableColumns.rend(); ++it)
        changeWidthOfColumn(it->get(), d);
    if (m_treeView)
        m_treeView->sizeLastColumnToFit();
}

void QNTreeViewController::setShowNumberLabel(bool show)
{
    ensureInitialised();
    if (show == m_core->isShowNumberLabel())
        return;
    m_core->setIsShowNumberLabel(show);
    const double s = show ? 1 : -1;
    std::int64_t k = 0;
    if (m_treeView) {
        const auto columns = m_treeView->tableColumns();
        for (std::size_t i = 0; i + 1 < columns.size(); ++i)
            changeWidthOfColumn(columns[i].get(), s * labelExtra(std::int64_t(i)));
        // Stacked columns continue counting from the number of level columns on screen. With two
        // level columns and a stack of level 3 then level 2, level 2 gets labelExtra(2) and level
        // 3 gets labelExtra(3).
        k = std::max<std::int64_t>(std::int64_t(columns.size()) - 1, 0);
    }
    // The stack's last element is the lowest level taken away.
    for (auto it = m_stackTableColumns.rbegin(); it != m_stackTableColumns.rend(); ++it, ++k)
        changeWidthOfColumn(it->get(), s * labelExtra(k));
    if (m_treeView)
        m_treeView->sizeLastColumnToFit();
}

QList<double> QNTreeViewController::tableColumnWidthesToStore() const
{
    QList<double> widths;
    if (!m_treeView)
        return widths;
    const auto columns = m_treeView->tableColumns();
    widths.reserve(qsizetype(columns.size()));
    // Every column, the filler included, is stored without the check box and label widths, so
    // stored widths do not depend on either switch. m_core exists here because setTreeView
    // initialised it.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        double width = columns[i]->width();
        if (m_core->isShowCheckBox())
            width -= QNTreeCell::checkBoxWidth();
        if (m_core->isShowNumberLabel())
            width -= labelExtra(std::int64_t(i));
        widths.append(width);
    }
    return widths;
}

void QNTreeViewController::setupColumnWidthes(const QVariantList &widths)
{
    if (!m_treeView)
        return;
    const std::int64_t m = widths.size();
    // setNumberOfColumns(m) leaves m + 1 columns on screen.
    if (m_treeView->numberOfColumns() < m)
        setNumberOfColumns(m);
    // The last stored entry is skipped and the filler is sized to fit instead.
    for (std::int64_t i = 0; i + 1 < m && i < m_treeView->numberOfColumns(); ++i) {
        const QVariant &value = widths[i];
        bool ok = false;
        const double width = value.toDouble(&ok);
        // Entries that are not finite numbers are skipped, and so are strings even when they would
        // convert.
        if (!ok || !std::isfinite(width) || value.typeId() == QMetaType::QString)
            continue;
        auto *column = m_treeView->tableColumnAtIndex(i);
        // Clamped between MinimumColumnWidth and the column's maxWidth, or MinimumColumnWidth when
        // the maximum is lower.
        column->setWidth(std::clamp(width, MinimumColumnWidth, std::max(column->maxWidth(), MinimumColumnWidth)));
    }
    m_treeView->sizeLastColumnToFit();
}

QStringList QNTreeViewController::tableColumnTitlesToStore() const
{
    QStringList titles;
    if (!m_treeView)
        return titles;
    const auto columns = m_treeView->tableColumns();
    // Only level columns; the filler's title is not stored.
    for (std::size_t i = 0; i + 1 < columns.size(); ++i)
        titles.append(columns[i]->headerCell()->stringValue());
    return titles;
}

void QNTreeViewController::setupColumnTitles(const QVariantList &titles)
{
    if (!m_treeView)
        return;
    const std::int64_t m = titles.size();
    if (m_treeView->numberOfColumns() < m)
        setNumberOfColumns(m);
    // Every entry up to m is applied, each to a level column since the view now has m + 1 columns;
    // entries that are not strings are skipped.
    for (std::int64_t i = 0; i < m && i < m_treeView->numberOfColumns(); ++i) {
        if (titles[i].typeId() != QMetaType::QString)
            continue;
        m_treeView->tableColumnAtIndex(i)->headerCell()->setStringValue(titles[i].toString());
    }
}

void QNTreeViewController::setColumnHeaderTitle(std::uint64_t column, const QString &title)
{
    // A column index out of range changes nothing and posts no notification.
    if (!m_treeView || column >= std::uint64_t(m_treeView->numberOfColumns()))
        return;
    auto *header = m_treeView->tableColumnAtIndex(std::int64_t(column))->headerCell();
    const QString old = header->stringValue();
    header->setStringValue(title);
    // The notification carries both the new title and the one it replaced.
    columnHeaderTitleDidChange(column, title, old);
}

bool QNTreeViewController::shouldEditColumnHeader(std::uint64_t column)
{
    // The filler, the last column, is never offered for header editing.
    return m_treeView && std::int64_t(column) < m_treeView->numberOfColumns() - 1;
}

void QNTreeViewController::columnHeaderTitleDidChange(std::uint64_t column, const QString &newTitle,
                                                      const QString &oldTitle)
{
    platform::NotificationCenter::defaultCenter().post(
        columnHeaderTitleDidChangeNotification(), notificationSender(),
        {{QStringLiteral("newTitle"), newTitle},
         {QStringLiteral("oldTitle"), oldTitle},
         {QStringLiteral("column"), QVariant::fromValue<quint64>(column)}});
}

// ----------------------------------------------------------------------------
// Reloading

void QNTreeViewController::reloadItems(const QNNodeList &items)
{
    if (m_treeView)
        m_treeView->reloadItems(items);
}

QNNodeList QNTreeViewController::visibleDescendantsIncludeItemsOfItems(const QNNodeList &items)
{
    QNNodeList result;
    if (!m_adapter)
        return result;
    // Each item's visible descendants come first, then the item itself.
    for (const auto &item : items) {
        const QNNodeList descendants = m_adapter->visibleDescendentsOfItem(item);
        result.insert(result.end(), descendants.begin(), descendants.end());
        result.push_back(item);
    }
    return result;
}

QNNodeList QNTreeViewController::visibleDescendantsOfItems(const QNNodeList &items)
{
    QNNodeList result = visibleDescendantsIncludeItemsOfItems(items);
    std::unordered_set<const QNNode *> given;
    for (const auto &item : items)
        given.insert(item.get());
    // The given items are removed by pointer identity, leaving only their descendants.
    std::erase_if(result, [&](const QNNodeRef &item) { return given.count(item.get()) != 0; });
    return result;
}

void QNTreeViewController::reloadItemsReloadChildren(const QNNodeList &items)
{
    if (!m_adapter || !m_treeView)
        return;
    // The adapter is rebuilt before the descendants are gathered, so the reloaded rows come from
    // its new state.
    m_adapter->buildMatrix();
    m_treeView->reloadItems(visibleDescendantsIncludeItemsOfItems(items));
}

void QNTreeViewController::reloadWithHiddenItems(const QNNodeList &items)
{
    if (!m_treeView)
        return;
    // The items' stored lengths are removed and rebuilding them is switched off for this one
    // reload, then switched on again.
    m_treeView->removeLengthByItems(items);
    m_treeView->setIsNeedsRebuildLengthOfItems(false);
    m_treeView->reloadData();
    m_treeView->setIsNeedsRebuildLengthOfItems(true);
}

// ----------------------------------------------------------------------------
// Saving

void QNTreeViewController::documentWillSave()
{
    // Saves nest (an autosave may come while the save panel of another is
    // open): the outermost one stores the text and takes it back.
    if (m_saveDepth++ > 0)
        return;
    // The window has one field editor. When it edits another view (or
    // nothing), this controller has nothing to store, and ending that edit
    // would close the editor under the caret and move the focus away.
    WLFieldEditorTextView *editor = currentEditorOfTreeView();
    // Every early return below leaves m_saveDepth raised; documentDidSave lowers it.
    QNDataSource *ds = dataSourceObject();
    if (!editor || !m_adapter || !m_treeView || !ds)
        return;
    // A live note item means a note is being edited; otherwise the edited cell of the view gives
    // the item.
    QNNodeRef item = m_editedItemOfNote.lock();
    const bool note = item != nullptr;
    if (!note) {
        const std::int64_t column = m_treeView->editedColumn();
        const std::int64_t index = m_treeView->editedIndex();
        if (column < 0 || index < 0)
            return;
        item = m_adapter->itemAtColumnIndex(column, index);
    }
    // An item without a parent is never written.
    if (!item || !item->parent())
        return;
    // A rich-text adapter gets the attributed text; otherwise plain text.
    const QVariant text = m_adapter->isRichText() ? QVariant::fromValue(editor->attributedString())
                                                  : QVariant(editor->string());
    TextStoredForSave stored{item, {}};
    const QStringList keys = note ? QStringList{QStringLiteral("note"), QStringLiteral("showNote")}
                                  : QStringList{QStringLiteral("title")};
    // An absent key is recorded as an invalid QVariant.
    for (const QString &key : keys)
        stored.previous.emplace_back(key, item->dataForKey(key));
    // Not an undoable change: the edit's own end records one step.
    if (note)
        ds->setNoteByItemWithUndo(text, item, false);
    else
        ds->setTitleByItemWithUndo(text, item, false);
    // Kept until the outermost save ends.
    m_textStoredForSave = std::move(stored);
}

void QNTreeViewController::documentDidSave()
{
    // A didSave with no matching willSave is ignored; only the one that brings the depth back to
    // zero restores.
    if (m_saveDepth == 0 || --m_saveDepth > 0)
        return;
    restoreTextStoredForSave();
    // What is typed from now on is a change the file does not hold yet.
    if (WLFieldEditorTextView *editor = currentEditorOfTreeView())
        editor->breakTypingRun();
}

void QNTreeViewController::restoreTextStoredForSave()
{
    if (!m_textStoredForSave)
        return;
    // Moved out and cleared before restoring, so the same values are never put back twice.
    const TextStoredForSave stored = std::move(*m_textStoredForSave);
    m_textStoredForSave.reset();
    const QNNodeRef item = stored.item.lock();
    // An item freed since the save leaves nothing to restore.
    if (!item)
        return;
    for (const auto &[key, value] : stored.previous) {
        // A key that was absent before the save is removed again.
        if (value.isValid())
            item->setDataForKey(value, key);
        else
            item->removeDataForKey(key);
    }
}

// ----------------------------------------------------------------------------
// Fonts, colours and settings

platform::Font QNTreeViewController::textFont() const
{
    return m_core ? m_core->textFont() : platform::Font();
}

platform::Color QNTreeViewController::textColor() const
{
    return m_core ? m_core->textColor() : platform::Color();
}

platform::Font QNTreeViewController::noteFont() const
{
    return m_core ? m_core->noteFont() : platform::Font();
}

platform::Color QNTreeViewController::noteColor() const
{
    return m_core ? m_core->noteColor() : platform::Color();
}

void QNTreeViewController::setTextFont(const platform::Font &font)
{
    ensureInitialised();
    const platform::Font old = m_core->textFont();
    m_core->setTextFont(font);
    // The core's value is compared before and after, so setting the same font causes no redisplay.
    if (!(m_core->textFont() == old))
        resetupVisualAttributes();
}

void QNTreeViewController::setTextColor(const platform::Color &color)
{
    ensureInitialised();
    const platform::Color old = m_core->textColor();
    m_core->setTextColor(color);
    if (!(m_core->textColor() == old))
        resetupVisualAttributes();
}

void QNTreeViewController::setNoteFont(const platform::Font &font)
{
    ensureInitialised();
    const platform::Font old = m_core->noteFont();
    m_core->setNoteFont(font);
    if (!(m_core->noteFont() == old))
        resetupVisualAttributes();
}

void QNTreeViewController::setNoteColor(const platform::Color &color)
{
    ensureInitialised();
    const platform::Color old = m_core->noteColor();
    m_core->setNoteColor(color);
    if (!(m_core->noteColor() == old))
        resetupVisualAttributes();
}

void QNTreeViewController::setTextFontTextColorNoteFontNoteColor(const platform::Font &tf, const platform::Color &tc,
                                                                 const platform::Font &nf, const platform::Color &nc)
{
    ensureInitialised();
    const platform::Font oldTf = m_core->textFont(), oldNf = m_core->noteFont();
    const platform::Color oldTc = m_core->textColor(), oldNc = m_core->noteColor();
    m_core->setTextFont(tf);
    m_core->setTextColor(tc);
    m_core->setNoteFont(nf);
    m_core->setNoteColor(nc);
    // All four are set, then a single redisplay follows; only a changed font also reloads the
    // table.
    const bool fontChanged = !(m_core->textFont() == oldTf) || !(m_core->noteFont() == oldNf);
    const bool changed = fontChanged || !(m_core->textColor() == oldTc) || !(m_core->noteColor() == oldNc);
    if (!changed)
        return;
    resetupVisualAttributes();
    if (fontChanged && m_treeView)
        m_treeView->reloadData();
}

void QNTreeViewController::resetupVisualAttributes()
{
    // The cell is set up again, the columns get it back with their widths kept, and the row height
    // is recalculated from the core.
    setupDataCell();
    setupTreeViewWithColumnWidth(false);
    if (!m_treeView)
        return;
    m_treeView->setCellHeight(m_core->calcRowHeight());
    m_treeView->setNeedsDisplayInVisibleRect();
}

bool QNTreeViewController::setupBackgroundColor()
{
    if (!m_treeView)
        return false;
    const QVariant value =
        platform::DefaultsController::sharedUserDefaultsController().valueForKeyPath(QStringLiteral("values.backgroundColor"));
    // False when there is no view or the stored data does not decode into a colour; the caller
    // redraws only on true.
    const std::optional<platform::Color> color = platform::UserDefaults::colorWithArchivedData(value.toByteArray());
    if (!color)
        return false;
    m_treeView->setBackgroundColor(color->toQColor());
    return true;
}

platform::Color QNTreeViewController::textColorAtColumnIndex(std::int64_t column, std::int64_t index)
{
    ensureInitialised();
    return m_core->textColorAtColumnIndex(column, index);
}

void QNTreeViewController::settingDidChange(const QString &keyPath)
{
    // For example, "values.textFont" gives "textFont".
    const QString key = keyPath.mid(7); // after "values."
    ensureInitialised();
    if (key == QLatin1String("backgroundColor")) {
        if (setupBackgroundColor()) {
            // A running edit is ended only when the colour actually changed.
            endEditing();
            if (m_treeView)
                m_treeView->setNeedsDisplayInVisibleRect();
        }
    } else if (key == QLatin1String("textColor") || key == QLatin1String("noteColor")) {
        // The core's setup calls report whether the value changed.
        const bool changed = key == QLatin1String("textColor") ? m_core->setupTextColor() : m_core->setupNoteColor();
        if (changed) {
            endEditing();
            resetupVisualAttributes();
        }
    } else if (key == QLatin1String("textFont") || key == QLatin1String("noteFont")) {
        const bool changed = key == QLatin1String("textFont") ? m_core->setupTextFont() : m_core->setupNoteFont();
        if (changed) {
            endEditing();
            resetupVisualAttributes();
            // Fonts also schedule a delayed reload, with this controller as its delegate.
            if (m_treeView)
                m_treeView->delayedReloadDataWithDelegate(this);
        }
    } else {
        // Any other observed path is one of the five key settings.
        updateKeyboardBehavour();
    }
}

void QNTreeViewController::spellingDidChange()
{
    if (!m_treeView)
        return;
    // Cached cells are dropped before the redraw.
    m_treeView->clear_cache_cells();
    m_treeView->setNeedsDisplayInVisibleRect();
}

void QNTreeViewController::updateKeyboardBehavour()
{
    auto &defaults = platform::DefaultsController::sharedUserDefaultsController();
    // A missing value reads as false.
    auto flag = [&](const char *key) { return defaults.valueForKey(QLatin1String(key)).toBool(); };
    m_isCarriageReturnByReturnKey = flag("carriageReturnByReturnKey");
    m_isAddChildOutlineStyleInHierarchyByReturnKey = flag("addChildOutlineStyleInHierarchyByReturnKey");
    m_isIndentByTabKey = flag("indentByTabKey");
    m_isRemoveItemInEditingByDeleteKey = flag("removeItemInEditingByDeleteKey");
    m_isInterItemMovementInEditingByArrowKey = flag("interitemMovementInEditingByArrowKey");
}

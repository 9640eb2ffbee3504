/*
 * Runs the shared Find panel: it builds or loads the panel's widgets, wires their buttons, fields
 * and shortcuts to named actions, and searches or replaces text in the titles and notes of the
 * main window's outline. A find takes its start from the field editor's selection when that editor
 * is editing this view's title or note, and otherwise from the selected cell. It then commits open
 * edits, walks the texts with QNTextWalk through searchPositions, and shows a match by opening an
 * editor on it. Replace types into the current editor. Replace all rewrites every matching title
 * and note through the data source with undo, then reloads and reselects. One instance is shared
 * under a mutex, and a post routine deletes it before the application goes.
 */
#include "app/QNFindPanelController.h"

#include "app/WLDocument.h"
#include "editing/QNTreeViewController.h"
#include "editing/WLFieldEditorTextView.h"
#include "model/NSAttributedStringPrivateCategories.h"
#include "model/QNDataSource.h"
#include "model/QNExceptionController.h"
#include "model/QNTextWalk.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/core/IndexSet.h"
#include "platform/core/Log.h"
#include "platform/text/StringSearch.h"
#include "platform/ui/Beep.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowResources.h"
#include "platform/undo/UndoManager.h"
#include "windows/WLWidgetController.h"
#include "windows/WLWindowController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>

using platform::NotFound;
using platform::Range;
using platform::ui::Sender;

namespace {

// The single controller that sharedFindPanelController creates on demand; it is read and swapped
// only under g_sharedLock.
QNFindPanelController *g_shared = nullptr;
std::mutex g_sharedLock;

// Data keys that forEachText looks up on each node; a node lacking a key is skipped for that text.
const QString kTitleKey = QStringLiteral("title");
const QString kNoteKey = QStringLiteral("note");

// Builds the panel when no stored resource exists. The object names are what outlet() and the
// button wiring look up, so renaming one here silently disconnects it. Both checkboxes start
// checked, so a fresh panel ignores case and wraps around.
std::unique_ptr<QWidget> buildFindPanel()
{
    // A parentless tool window; the unique_ptr hands it to the loader, and the controller later
    // owns and deletes it.
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool);
    panel->setObjectName(QStringLiteral("QNFindPanel"));
    panel->setWindowTitle(QCoreApplication::translate("QNFindPanel", "Find"));
    auto *layout = new QVBoxLayout(panel.get());
    auto *fields = new QFormLayout;
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("searchTextField"));
    auto *replacement = new QLineEdit;
    replacement->setObjectName(QStringLiteral("replaceTextField"));
    fields->addRow(QCoreApplication::translate("QNFindPanel", "Find:"), search);
    fields->addRow(QCoreApplication::translate("QNFindPanel", "Replace with:"), replacement);
    layout->addLayout(fields);
    auto *boxes = new QHBoxLayout;
    auto *ignoreCase = new QCheckBox(QCoreApplication::translate("QNFindPanel", "&Ignore case"));
    ignoreCase->setObjectName(QStringLiteral("ignoreCaseCheckbox"));
    ignoreCase->setChecked(true);
    auto *wrap = new QCheckBox(QCoreApplication::translate("QNFindPanel", "&Wrap around"));
    wrap->setObjectName(QStringLiteral("wrapCheckbox"));
    wrap->setChecked(true);
    boxes->addWidget(ignoreCase);
    boxes->addWidget(wrap);
    boxes->addStretch();
    layout->addLayout(boxes);
    // Hidden until a search fails; showMessageText toggles it.
    auto *message = new QLabel(QCoreApplication::translate("QNFindPanel", "Not found"));
    message->setObjectName(QStringLiteral("messageTextField"));
    message->setHidden(true);
    layout->addWidget(message);
    auto *buttons = new QHBoxLayout;
    // "&&" shows a literal ampersand, and a single "&" marks the mnemonic letter.
    const std::pair<const char *, const char *> named[] = {
        {"replaceAllButton", "Replace &All"}, {"replaceButton", "&Replace"},
        {"replaceAndFindButton", "Replace && &Find"}, {"previousButton", "&Previous"}, {"nextButton", "&Next"}};
    for (const auto &[name, title] : named) {
        auto *button = new QPushButton(QCoreApplication::translate("QNFindPanel", title));
        button->setObjectName(QString::fromLatin1(name));
        // No auto-default, so Return answers only the button made default in the constructor,
        // nextButton.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    return panel;
}

// Returns null when no child has that name and type, so every outlet member is checked before use.
template <class T>
T *outlet(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

// The text of a title or note as stored, without a copy.
const QString &storedText(const QNNodeRef &item, bool note)
{
    return QNTextWalk::storedText(item.get(), note);
}

// The editor shows a stored "\r\n" as one line break; everything else unit
// for unit. Maps a range of the stored text onto the editor's text.
Range editorRangeOfStoredRange(const QString &stored, const QString &shown, Range range)
{
    // Equal lengths mean no "\r\n" was folded, so the range carries over unchanged.
    if (stored.size() == shown.size())
        return range;
    // Counts the "\r\n" pairs starting before index and subtracts one per pair. Example: stored
    // "a\r\nb" and shown "a\nb", range (3,1) of "b": one pair lies before 3 and before 4, so the
    // result is (2,1).
    auto position = [&](std::int64_t index) {
        std::int64_t pairs = 0;
        for (std::int64_t at = stored.indexOf(QStringLiteral("\r\n")); at >= 0 && at < index;
             at = stored.indexOf(QStringLiteral("\r\n"), at + 2))
            ++pairs;
        return index - pairs;
    };
    const std::int64_t start = position(range.location);
    return Range(start, position(range.location + range.length) - start);
}

// Null for a null view, or when the view's controller is not a QNTreeViewController.
QNTreeViewController *controllerOfView(QNTreeView *view)
{
    return view ? dynamic_cast<QNTreeViewController *>(view->controller()) : nullptr;
}

} // namespace

// ---- Creation ----------------------------------------------------------------

void QNFindPanelController::registerResources()
{
    using platform::ui::WindowResources;
    // Registers only when nothing is registered under the name yet, so an existing resource keeps
    // its place.
    if (!WindowResources::hasResource(resourceName()))
        WindowResources::registerBuilder(resourceName(), buildFindPanel);
}

QNFindPanelController *QNFindPanelController::sharedFindPanelController()
{
    // Creation happens under the lock, so two callers at once still get a single controller.
    std::lock_guard<std::mutex> lock(g_sharedLock);
    if (!g_shared) {
        g_shared = new QNFindPanelController();
        static bool cleanupRegistered = false;
        // The post routine is registered once, and only if an application object exists at
        // creation; a controller created before then gets none.
        if (!cleanupRegistered && QCoreApplication::instance()) {
            // The panel is a widget: it must go before the application does.
            qAddPostRoutine([] { resetSharedFindPanelController(); });
            cleanupRegistered = true;
        }
    }
    return g_shared;
}

namespace {

// Forwards the menu's three find actions to the shared controller, creating it on first use, so
// the panel is built only when one of these actions first arrives.
class FindMenuTarget final : public platform::ui::Responder {
public:
    FindMenuTarget()
    {
        for (const char *action : {"showFindPanel:", "findNext:", "findPrevious:"}) {
            const QString name = QString::fromLatin1(action);
            addAction(name, [name](const Sender &sender) {
                QNFindPanelController::sharedFindPanelController()->performAction(name, sender);
            });
        }
    }
};

} // namespace

platform::ui::Responder *QNFindPanelController::menuTarget()
{
    // Created once and never deleted; every call returns the same responder.
    static FindMenuTarget *target = new FindMenuTarget;
    return target;
}

void QNFindPanelController::resetSharedFindPanelController()
{
    // Swaps the pointer out under the lock and deletes it outside the lock, so the destructor runs
    // without holding the mutex. A later sharedFindPanelController call builds a fresh controller.
    QNFindPanelController *shared = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_sharedLock);
        std::swap(shared, g_shared);
    }
    delete shared;
}

// With an application object as parent, the controller is its child; without one, it has no
// parent.
QNFindPanelController::QNFindPanelController() : QObject(QCoreApplication::instance())
{
    // loadOrRaise either yields the widget or raises through
    // QNExceptionController::raiseWithString. The unique_ptr is released because m_window takes
    // ownership and the destructor deletes it.
    std::unique_ptr<QWidget> loaded =
        platform::ui::WindowResources::loadOrRaise(resourceName(), &QNExceptionController::raiseWithString);
    QWidget *window = loaded.release();
    m_window = window;
    // The Panel wraps the window for the ordering calls used later: makeKeyAndOrderFront, orderOut
    // and isVisible.
    m_panel = new platform::ui::Panel(window);
    m_searchTextField = outlet<QLineEdit>(window, "searchTextField");
    m_replaceTextField = outlet<QLineEdit>(window, "replaceTextField");
    m_messageTextField = outlet<QLabel>(window, "messageTextField");
    m_ignoreCaseCheckbox = outlet<QCheckBox>(window, "ignoreCaseCheckbox");
    m_wrapCheckbox = outlet<QCheckBox>(window, "wrapCheckbox");
    m_nextButton = outlet<QPushButton>(window, "nextButton");

    // These names are the selectors the menu responder and the buttons send. replace and
    // replaceAll go through lambdas because each also has a no-argument overload.
    addAction(QStringLiteral("showFindPanel:"), &QNFindPanelController::showFindPanel);
    addAction(QStringLiteral("findNext:"), &QNFindPanelController::findNext);
    addAction(QStringLiteral("findPrevious:"), &QNFindPanelController::findPrevious);
    addAction(QStringLiteral("replace:"), [this](const Sender &sender) { replace(sender); });
    addAction(QStringLiteral("replaceAll:"), [this](const Sender &sender) { replaceAll(sender); });
    addAction(QStringLiteral("replaceAndFind:"), &QNFindPanelController::replaceAndFind);

    // The panel's connections.
    const std::pair<const char *, const char *> buttons[] = {{"nextButton", "findNext:"},
                                                             {"previousButton", "findPrevious:"},
                                                             {"replaceButton", "replace:"},
                                                             {"replaceAllButton", "replaceAll:"},
                                                             {"replaceAndFindButton", "replaceAndFind:"}};
    // A missing button is skipped. A click sends the action with this controller as target and the
    // button as sender.
    for (const auto &[name, action] : buttons) {
        if (QPushButton *button = outlet<QPushButton>(window, name)) {
            const QString selector = QString::fromLatin1(action);
            connect(button, &QPushButton::clicked, this, [this, button, selector] {
                platform::ui::sendAction(selector, this, Sender(button));
            });
        }
    }
    // Return in either field presses the default button.
    for (QLineEdit *field : {m_searchTextField.data(), m_replaceTextField.data()}) {
        if (!field)
            continue;
        // Lifts QLineEdit's default limit of 32767 characters, so long search or replacement
        // strings are not cut.
        field->setMaxLength(std::numeric_limits<int>::max());
        // Return clicks the Next button, so it runs findNext by the same route as a mouse click.
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (m_nextButton)
                m_nextButton->click();
        });
    }
    if (m_nextButton)
        m_nextButton->setDefault(true);
    // The menu's keys while the panel is the key window.
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), window);
    // The shortcuts belong to the panel window, so they act only while it is active; they call the
    // methods directly instead of going through sendAction.
    connect(next, &QShortcut::activated, this, [this] { findNext(Sender(this)); });
    auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), window);
    connect(previous, &QShortcut::activated, this, [this] { findPrevious(Sender(this)); });
    auto *focus = new QShortcut(QKeySequence::Find, window);
    connect(focus, &QShortcut::activated, this, [this] { showFindPanel(Sender(this)); });
    // The panel has no menu bar of its own: quitting still works from it,
    // and Escape puts it away.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    // Sent with a null target, since the panel has no menu of its own to carry the quit item.
    connect(quit, &QShortcut::activated, this,
            [] { platform::ui::sendAction(QStringLiteral("terminate:"), nullptr, Sender()); });
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    connect(close, &QShortcut::activated, this, [this] {
        if (m_panel)
            m_panel->orderOut();
    });
}

QNFindPanelController::~QNFindPanelController()
{
    // The window has no parent, so nothing else deletes it; if m_window is already null, deleting
    // it does nothing.
    delete m_window.data();
}

// ---- Actions -----------------------------------------------------------------

void QNFindPanelController::showFindPanel(const Sender &)
{
    if (!m_panel)
        return;
    // After ordering the panel front and activating it, the whole search text is selected so
    // typing replaces it.
    m_panel->makeKeyAndOrderFront();
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
    }
    if (m_searchTextField) {
        m_searchTextField->setFocus();
        m_searchTextField->selectAll();
    }
}

void QNFindPanelController::findNext(const Sender &)
{
    // The message label shows only after a miss; a hit hides it again.
    showMessageText(findWithDirection(DirectionNext));
}

void QNFindPanelController::findPrevious(const Sender &)
{
    showMessageText(findWithDirection(DirectionPrevious));
}

void QNFindPanelController::replace(const Sender &)
{
    replace();
}

void QNFindPanelController::replaceAll(const Sender &)
{
    replaceAll();
}

void QNFindPanelController::replaceAndFind(const Sender &)
{
    // Replaces first, so the next search starts from the editor's selection as the replacement
    // left it.
    replace();
    showMessageText(findWithDirection(DirectionNext));
}

void QNFindPanelController::showMessageText(bool found)
{
    if (m_messageTextField)
        m_messageTextField->setHidden(found);
}

// ---- Target ------------------------------------------------------------------

WLWindowController *QNFindPanelController::targetWindowController() const
{
    // Every target lookup starts from the application's main window; a null or mismatched type at
    // any step yields null.
    platform::ui::Window *main = platform::ui::Window::mainWindow();
    return main ? dynamic_cast<WLWindowController *>(main->windowController()) : nullptr;
}

QNTreeView *QNFindPanelController::mainTreeView() const
{
    WLWindowController *controller = targetWindowController();
    return controller ? qobject_cast<QNTreeView *>(controller->mainView()) : nullptr;
}

QNTreeViewController *QNFindPanelController::targetViewController() const
{
    return controllerOfView(mainTreeView());
}

platform::ui::Window *QNFindPanelController::targetWindow() const
{
    QNTreeView *view = mainTreeView();
    return view ? platform::ui::Window::forWidget(view) : nullptr;
}

WLDocument *QNFindPanelController::targetDocument() const
{
    platform::ui::Window *window = targetWindow();
    // Goes from the tree view's own window to its controller's document; null unless these are a
    // WLWindowController and a WLDocument.
    auto *controller = window ? dynamic_cast<WLWindowController *>(window->windowController()) : nullptr;
    return controller ? dynamic_cast<WLDocument *>(controller->document()) : nullptr;
}

platform::ui::ActionChange QNFindPanelController::changeMadeByAction(const QString &action) const
{
    // Replace types into the title being edited, whose window's editor judges it.
    if (action != QLatin1String("replaceAll:"))
        return {};
    platform::ui::Window *window = targetWindow();
    return {action, window ? window->document() : nullptr};
}

unsigned QNFindPanelController::searchOptions() const
{
    // Only the ignore-case box adds an option; a missing checkbox counts as unchecked.
    return isIgnoreCase() ? platform::CaseInsensitiveSearch : 0;
}

bool QNFindPanelController::isSearchWrap() const
{
    return m_wrapCheckbox && m_wrapCheckbox->isChecked();
}

bool QNFindPanelController::isIgnoreCase() const
{
    return m_ignoreCaseCheckbox && m_ignoreCaseCheckbox->isChecked();
}

QString QNFindPanelController::searchString() const
{
    return m_searchTextField ? m_searchTextField->text() : QString();
}

QString QNFindPanelController::replaceString() const
{
    return m_replaceTextField ? m_replaceTextField->text() : QString();
}

// ---- Finding -----------------------------------------------------------------

void QNFindPanelController::searchedItemInNoteIndexWithDerection(QNNodeRef *item, bool *inNote, std::int64_t *index,
                                                                 int direction)
{
    *item = nullptr;
    *inNote = false;
    *index = direction == DirectionNext ? 0 : -1;
    // The defaults set above (no item, title, index 0 forwards or -1 backwards) stand when the
    // view, controller, window controller, data source or adapter is missing. An index of -1 makes
    // a backwards search cover the whole first text.
    QNTreeView *view = mainTreeView();
    QNTreeViewController *controller = controllerOfView(view);
    WLWindowController *windowController = targetWindowController();
    QNDataSource *dataSource = controller ? controller->dataSourceObject() : nullptr;
    QNTreeViewAdapterAlgorithm *adapter = view ? view->adapterAlgo() : nullptr;
    if (!dataSource || !adapter || !windowController)
        return;

    // With no selected cell, the start is the item nextItemByItem gives after the window's root
    // item, or the first item when wrapping is on.
    if (view->selectedIndex() < 0 || view->selectedColumn() < 0) {
        *item = dataSource->nextItemByItem(windowController->rootItem());
        // A tab of a childless last item: wrapping goes round to the first.
        if (!*item && isSearchWrap())
            *item = dataSource->firstItem();
    } else {
        const std::int64_t column = view->selectedColumn();
        const std::int64_t row = view->selectedIndex();
        *item = adapter->itemAtColumnIndex(column, row);
        // A backwards search from a selected cell starts in its note when the cell has one and it
        // is shown; otherwise the start is the title.
        if (direction == DirectionPrevious && adapter->itemHaveNoteAtColumnIndex(column, row)
            && adapter->showNoteByItemAtColumnIndex(column, row))
            *inNote = true;
    }

    // An open edit sets the start only when it edits this view's title or
    // note; any other text in the field editor (a column title) counts as none.
    platform::ui::Window *window = platform::ui::Window::forWidget(view);
    auto *editor = window ? dynamic_cast<platform::ui::FieldEditor *>(window->firstResponder()) : nullptr;
    // When the first responder is not a field editor that is editing, the start stays at the cell.
    if (!editor || !editor->isEditing())
        return;
    QNNodeRef edited;
    bool editedNote = false;
    const QNNodeRef noteItem = controller->editedItemOfNote();
    // The note branch requires the tree controller's current editor to be this same field editor.
    // The title branch requires the view's current editor and a valid edited cell.
    if (noteItem && controller->isNoteInEditingByItem(noteItem)
        && controller->currentEditorOfTreeView() == static_cast<QObject *>(editor)) {
        edited = noteItem;
        editedNote = true;
    } else if (view->currentEditor() == editor && view->editedIndex() >= 0 && view->editedColumn() >= 0) {
        edited = adapter->itemAtColumnIndex(view->editedColumn(), view->editedIndex());
    }
    if (!edited)
        return;
    const Range selection = editor->selectedRange();
    // Forwards starts after the selection and backwards at its start, so a selected match is
    // skipped either way. Example: selection (4,3) gives 7 forwards and 4 backwards.
    if (direction == DirectionNext)
        *index = selection.location + selection.length;
    else if (direction == DirectionPrevious)
        *index = selection.location;
    else
        QNExceptionController::raiseWithString(QStringLiteral("illegal directioin, %1").arg(direction));
    *item = edited;
    *inNote = editedNote;
}

bool QNFindPanelController::findWithDirection(int direction)
{
    const QString string = searchString();
    // An empty search string beeps and counts as a miss, which shows the message.
    if (string.isEmpty()) {
        platform::ui::beep();
        return false;
    }
    QNNodeRef item;
    bool inNote = false;
    std::int64_t index = 0;
    searchedItemInNoteIndexWithDerection(&item, &inNote, &index, direction);
    // The start comes from the live editor, so it is read before this commit ends the edit.
    endEditingDocument(targetDocument());
    // The commit may have shortened the text, or removed an emptied note.
    if (index > 0)
        index = std::min<std::int64_t>(index, storedText(item, inNote).size());

    const Range found = direction == DirectionPrevious
                            ? searchPrevStringFromItemInNoteIndex(string, &item, &inNote, index)
                            : searchNextStringFromItemInNoteIndex(string, &item, &inNote, index);
    // A zero-length range also counts as a miss.
    if (found.location != NotFound && found.length > 0) {
        selectStringAtItemInNoteWithRange(item, inNote, found);
        return true;
    }
    platform::ui::beep();
    return false;
}

namespace {

// One walk over the positions of the outline from a start position, forwards
// or backwards, with the rule that ends it after one round.
template <class Search>
Range searchPositions(const QNDataSource *dataSource, QNNodeRef *item, bool *inNote, bool wrap, bool forwards,
                      Search search)
{
    // The start is copied because item and inNote are overwritten only on a hit; with no start or
    // no data source, the result is NotFound.
    const QNNodeRef start = *item;
    const bool startNote = *inNote;
    if (!start || !dataSource)
        return Range(NotFound, 0);
    // The walk spans the whole outline from its root, with its current position at the start text.
    QNTextWalk walk(dataSource->rootItem().get(), start.get(), startNote);
    bool first = true;
    bool wrapped = false;
    for (;;) {
        const QNNode *current = walk.item();
        const bool currentNote = walk.inNote();
        bool last = false;
        // After wrapping, reaching the start text again makes this its last search, so the start
        // text is searched twice: first from the index, then in full. A match before the index is
        // found that way. When the start was a note that is now empty, its title is the last text.
        if (wrapped && current == start.get()) {
            if (currentNote == startNote)
                last = true;
            else if (startNote && !currentNote)
                last = storedText(start, true).isEmpty();
        }
        // first is true only for the start text, where the lambdas limit the search to one side of
        // the index.
        const Range found = search(walk.text(), first);
        if (found.location != NotFound) {
            *item = const_cast<QNNode *>(current)->shared_from_this();
            *inNote = currentNote;
            return found;
        }
        // A true return from next or previous is treated as having wrapped past the outline's end.
        // Without wrap that ends the walk; with wrap, a second such return ends it.
        const bool doneWrap = forwards ? walk.next() : walk.previous();
        if (!wrap && doneWrap)
            break;
        if (last)
            break;
        // A start that left the outline is never met again: one round is all.
        if (doneWrap && wrapped)
            break;
        if (doneWrap)
            wrapped = true;
        first = false;
        // No current item ends the walk, which also covers an empty outline.
        if (!walk.item())
            break;
    }
    return Range(NotFound, 0);
}

} // namespace

Range QNFindPanelController::searchNextStringFromItemInNoteIndex(const QString &string, QNNodeRef *item,
                                                                 bool *inNote, std::int64_t index)
{
    QNTreeViewController *controller = targetViewController();
    const QNDataSource *dataSource = controller ? controller->dataSourceObject() : nullptr;
    const unsigned options = searchOptions();
    return searchPositions(
        dataSource, item, inNote, isSearchWrap(), true,
        [&](const QString &text, bool first) {
            // In the start text, the search runs from the clamped index to the end; later texts
            // are searched in full. Example: index 5 in a text of 12 units gives Range(5,7).
            const std::int64_t from = first ? std::clamp<std::int64_t>(index, 0, text.size()) : 0;
            return platform::rangeOfString(text, string, options, Range(from, text.size() - from));
        });
}

Range QNFindPanelController::searchPrevStringFromItemInNoteIndex(const QString &string, QNNodeRef *item,
                                                                 bool *inNote, std::int64_t index)
{
    QNTreeViewController *controller = targetViewController();
    const QNDataSource *dataSource = controller ? controller->dataSourceObject() : nullptr;
    // BackwardsSearch looks for the match nearest the end of the given range.
    const unsigned options = searchOptions() | platform::BackwardsSearch;
    return searchPositions(
        dataSource, item, inNote, isSearchWrap(), false,
        [&](const QString &text, bool first) {
            // In the start text, only units before the index are searched, so index 5 gives
            // Range(0,5). An index of -1, or any later text, means the whole text.
            const std::int64_t to = first && index >= 0 ? std::min<std::int64_t>(index, text.size()) : text.size();
            return platform::rangeOfString(text, string, options, Range(0, to));
        });
}

// ---- Showing a match ---------------------------------------------------------

void QNFindPanelController::selectStringAtItemInNoteWithRange(const QNNodeRef &item, bool inNote, Range range)
{
    WLDocument *document = targetDocument();
    if (!document || !item)
        return;
    // The widget controller that mostNearWidgetControllerFromItem gives for the item's parent
    // decides which window and widget show the match.
    WLWidgetController *widget = document->mostNearWidgetControllerFromItem(item->parent());
    WLWindowController *windowController = widget ? widget->windowController() : nullptr;
    if (!windowController)
        return;
    windowController->showWidgetWithController(widget);
    windowController->showItem(item);
    platform::ui::Window *window = windowController->platformWindow();
    if (window) {
        // The window becomes main so the next find targets it, and a visible panel stays in front
        // of it.
        window->makeMainWindow();
        if (m_panel && m_panel->isVisible())
            window->orderBelow(m_panel);
    }
    auto *view = qobject_cast<QNTreeView *>(windowController->mainView());
    QNTreeViewController *controller = controllerOfView(view);
    QNTreeViewAdapterAlgorithm *adapter = view ? view->adapterAlgo() : nullptr;
    if (!controller || !adapter)
        return;
    std::int64_t column = QNTreeViewAdapterAlgorithm::NotFound;
    std::int64_t index = QNTreeViewAdapterAlgorithm::NotFound;
    // An item that has no cell in this view cannot be edited, so no match is selected.
    adapter->columnIndexByItem(&column, &index, item);
    if (column == QNTreeViewAdapterAlgorithm::NotFound || index == QNTreeViewAdapterAlgorithm::NotFound)
        return;
    // A note match first shows the note, then opens its editor; a title match opens the cell's
    // editor.
    if (inNote) {
        windowController->showNoteByItem(item);
        controller->editNoteByItemAtColumnIndex(column, index);
    } else {
        controller->editItemAtColumnIndex(column, index);
    }
    if (window) {
        // The stored range is mapped into the editor's own text before it is selected.
        if (auto *editor = dynamic_cast<platform::ui::FieldEditor *>(window->firstResponder()))
            editor->setSelectedRange(editorRangeOfStoredRange(storedText(item, inNote), editor->string(), range));
    }
}

// ---- Replacing ---------------------------------------------------------------

void QNFindPanelController::replace()
{
    QNTreeViewController *controller = targetViewController();
    WLFieldEditorTextView *editor = controller ? controller->currentEditorOfTreeView() : nullptr;
    // Without an editor or a non-empty selection, nothing happens and there is no beep.
    if (!editor || editor->selectedRange().length <= 0)
        return;
    const QString replacement = replaceString();
    const QString before = editor->string();
    const Range selection = editor->selectedRange();
    editor->insertText(replacement);
    // The expected result is the plain splice of the replacement into the old text. If the editor
    // ended with anything else, a log entry and a beep report it, and the editor's text is left as
    // it stands.
    const QString expected = before.left(selection.location) + replacement
                             + before.mid(selection.location + selection.length);
    if (editor->string() != expected) {
        platform::log(QStringLiteral("can NOT replace"));
        platform::ui::beep();
    }
}

namespace {

using TextVisit = std::function<void(const QNNodeRef &, bool note, const QVariant &)>;

// Every title and note of the outline, in its order.
void forEachText(QNDataSource *dataSource, const TextVisit &visit)
{
    // Visits each item in data source order, its title before its note, and passes each value as
    // stored.
    for (QNNodeRef item = dataSource->firstItem(); item; item = dataSource->nextItemByItem(item)) {
        if (const QVariant *title = item->findData(kTitleKey))
            visit(item, false, *title);
        if (const QVariant *note = item->findData(kNoteKey))
            visit(item, true, *note);
    }
}

// Longer replacements multiply the text: counts what it would grow by before anything changes.
bool replacingAllGrowsTooMuch(QNDataSource *dataSource, const QString &string, const QString &replacement,
                              Qt::CaseSensitivity sensitivity)
{
    // A replacement that is no longer than the search string cannot make the text grow.
    if (replacement.size() <= string.size())
        return false;
    const std::int64_t perMatch = replacement.size() - string.size();
    std::int64_t growth = 0;
    forEachText(dataSource, [&](const QNNodeRef &, bool, const QVariant &value) {
        // Stops counting once the limit is passed, since the answer is already known.
        if (growth > QNFindPanelController::MaximumReplaceAllGrowth)
            return;
        // Rich values are counted on their plain string; any other non-string value counts as
        // empty and adds nothing.
        const QString &text = QNNode::isAttributedStringValue(value)
                                  ? static_cast<const platform::AttributedString *>(value.constData())->string()
                                  : value.metaType().id() == QMetaType::QString
                                        ? *static_cast<const QString *>(value.constData())
                                        : QString();
        // Example: "ab" replaced by "abcd" adds 2 units per match, so 3 matches add 6.
        growth += perMatch * text.count(string, sensitivity);
    });
    return growth > QNFindPanelController::MaximumReplaceAllGrowth;
}

// A text with every match replaced, stored in the document's kind (files carry plain
// notes in rich documents, which the setters refuse); invalid where nothing matched.
struct ReplacingAll {
    QString string;
    QString replacement;
    unsigned options;
    Qt::CaseSensitivity sensitivity;
    // Whether results are stored as attributed strings, matching the document's kind.
    bool rich;
    // Attributes given to a plain title or note that turns rich in a rich document.
    QVariantMap titleAttributes;
    QVariantMap noteAttributes;

    // Returns an invalid QVariant when the text has no match, which the caller skips. Rich input
    // keeps its attributes, and plain input in a rich document gets the title or note attributes.
    QVariant replaced(const QVariant &value, bool note) const
    {
        if (QNNode::isAttributedStringValue(value)) {
            const auto &text = *static_cast<const platform::AttributedString *>(value.constData());
            // Checks for a match with the search options before building anything.
            if (platform::rangeOfString(text.string(), string, options).location == NotFound)
                return {};
            platform::AttributedString result = NSAttributedStringPrivateCategories::attributedStringByReplacingOccurrencesOfString(
                text, string, replacement, options, Range(0, text.string().size()));
            return rich ? QVariant::fromValue(result) : QVariant(result.string());
        }
        if (value.metaType().id() != QMetaType::QString)
            return {};
        const QString &text = *static_cast<const QString *>(value.constData());
        if (platform::rangeOfString(text, string, options).location == NotFound)
            return {};
        QString result = text;
        // QString::replace works left to right over matches that do not overlap.
        result.replace(string, replacement, sensitivity);
        if (rich)
            return QVariant::fromValue(platform::AttributedString(result, note ? noteAttributes : titleAttributes));
        return result;
    }
};

} // namespace

void QNFindPanelController::replaceAll()
{
    const QString string = searchString();
    if (string.isEmpty()) {
        platform::ui::beep();
        return;
    }
    const QString replacement = replaceString();
    QNTreeView *view = mainTreeView();
    QNTreeViewController *controller = controllerOfView(view);
    QNDataSource *dataSource = controller ? controller->dataSourceObject() : nullptr;
    WLDocument *document = targetDocument();
    if (!view || !dataSource || !document)
        return;
    // The selection is saved here and restored after the reload by showReplacedDocument.
    const std::int64_t selectedIndex = view->selectedIndex();
    const std::int64_t selectedColumn = view->selectedColumn();
    endEditingDocument(document);

    const Qt::CaseSensitivity sensitivity = isIgnoreCase() ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // The check runs before any change, so a pass that would grow too much changes nothing; it
    // beeps and shows the message.
    if (replacingAllGrowsTooMuch(dataSource, string, replacement, sensitivity)) {
        platform::ui::beep();
        showMessageText(false);
        return;
    }
    const bool rich = dataSource->isDocumentRichText();
    const ReplacingAll replacing{string, replacement, searchOptions(), sensitivity, rich,
                                 rich ? dataSource->textRichTextAttributes() : QVariantMap(),
                                 rich ? dataSource->noteRichTextAttributes() : QVariantMap()};
    // Stored with undo item by item, but told to the undo coordination once:
    // its hooks per change would make a large pass, and its undo, quadratic.
    bool anyTitle = false;
    bool anyNote = false;
    forEachText(dataSource, [&](const QNNodeRef &item, bool note, const QVariant &value) {
        const QVariant changed = replacing.replaced(value, note);
        if (!changed.isValid())
            return;
        // The setter is called before the ||, so it always runs; the flag stays true once any
        // setter returns true.
        if (note)
            anyNote = dataSource->setNoteByItemWithUndo(changed, item, true) || anyNote;
        else
            anyTitle = dataSource->setTitleByItemWithUndo(changed, item, true) || anyTitle;
    });
    // One notification covers the whole pass, and a title change takes precedence over a note
    // change. When nothing changed, no notification is sent.
    if (QNDataSourceDelegate *delegate = dataSource->delegate()) {
        if (anyTitle)
            delegate->didRegisterEditItemByView(view);
        else if (anyNote)
            delegate->didRegisterEditNoteByView(view);
    }
    showReplacedDocument(document, view, selectedIndex, selectedColumn);
}

void QNFindPanelController::showReplacedDocument(WLDocument *document, QNTreeView *view, std::int64_t selectedIndex,
                                                 std::int64_t selectedColumn)
{
    // Reloads every widget of the document, then redisplays it and brings the view's window to the
    // front with the view as first responder.
    reloadDocument(document);
    document->displayWindows();
    if (platform::ui::Window *window = platform::ui::Window::forWidget(view)) {
        window->makeKeyAndOrderFront();
        window->makeMainWindow();
        window->makeFirstResponder(view);
    }
    // Restores the saved cell and column, passing false so neither selection is extended.
    if (selectedIndex >= 0 && selectedColumn >= 0) {
        view->selectCellIndexesByExtendingSelection(platform::IndexSet(selectedIndex), false);
        view->selectColumnIndexesByExtendingSelection(platform::IndexSet(selectedColumn), false);
    }
}

void QNFindPanelController::endEditingDocument(WLDocument *document)
{
    if (!document)
        return;
    // A window controller can host several widgets, so the done list ends editing once per window,
    // and only where the selected widget belongs to this document.
    QList<WLWindowController *> done;
    for (WLWidgetController *widget : document->copyWidgetControllers()) {
        WLWindowController *controller = widget ? widget->windowController() : nullptr;
        if (!controller || done.contains(controller))
            continue;
        done.append(controller);
        WLWidgetController *selected = controller->selectedWidgetController();
        if (selected && selected->document() == document)
            controller->endEditingForMainView();
    }
}

void QNFindPanelController::reloadDocument(WLDocument *document)
{
    if (!document)
        return;
    // Widgets without views have nothing to reload and are skipped.
    for (WLWidgetController *widget : document->copyWidgetControllers())
        if (widget && widget->hasViews())
            widget->reloadData();
}

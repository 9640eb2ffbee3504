// Availability of the window's commands, by tag and by predicate.

#include "windows/WLWindowController.h"

#include "model/QNDataSource.h"
#include "model/QNExceptionController.h"
#include "model/QNTreeRuntimeAttributesController.h"
#include "model/WLUIString.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/TabView.h"
#include "platform/undo/UndoManager.h"

#include <QAction>
#include <QMimeData>

#include <algorithm>
#include <functional>

namespace {

// Text-checking items: their state comes from the document's switch of the
// same name.
struct CheckingItem {
    // Selector name matched against the menu item's action.
    const char *action;
    // Key of the document's text-checking switch that sets the item's check mark.
    const char *key;
    bool available; // the substitution toggles show their state only
};

// Only continuous spell checking can be enabled; every other row shows a check mark yet validates
// false.
constexpr CheckingItem CheckingItems[] = {
    {"toggleContinuousSpellChecking:", "isContinuousSpellCheckingEnabled", true},
    {"toggleGrammarChecking:", "isGrammarCheckingEnabled", false}, // no grammar engine: shown, not changed
    {"toggleAutomaticSpellingCorrection:", "isAutomaticSpellingCorrectionEnabled", false}, // no engine either
    {"toggleSmartInsertDelete:", "isSmartInsertDeleteEnabled", false},
    {"toggleAutomaticQuoteSubstitution:", "isAutomaticQuoteSubstitutionEnabled", false},
    {"toggleAutomaticDashSubstitution:", "isAutomaticDashSubstitutionEnabled", false},
    {"toggleAutomaticLinkDetection:", "isAutomaticLinkDetectionEnabled", false},
    {"toggleAutomaticDataDetection:", "isAutomaticDataDetectionEnabled", false},
    {"toggleAutomaticTextReplacement:", "isAutomaticTextReplacementEnabled", false},
};

} // namespace

// What the predicates of one validation pass ask of the selection, gathered in
// one walk of it: with a large selection, a walk per predicate is what the
// user waits for when a menu opens. A part whose walk raised is left unjudged,
// and its predicates ask item by item as outside a pass, so they raise as then.
struct WLSelectionSummary {
    // Set when every item is a child of this parent, in order and without a gap.
    QNNodeRef runParent;
    // Index of the first selected item among runParent's children; read only when runParent is
    // set.
    std::uint64_t runFirst = 0;
    std::optional<std::pair<bool, bool>> moves; // up, down: worked out when asked

    // False once the expand and collapse part of the walk raised; its three flags are then not
    // used.
    bool expandJudged = true;
    // Each is YES when some selected item with children, not opened separately, answers YES to the
    // matching controller check.
    bool expandable = false, collapsable = false, expandableByOutline = false;
    // Some item's subtree holds a collapsed (an expanded) parent.
    bool mayExpandDescendants = false, mayCollapseDescendants = false;

    // Label of the first selected entry; labelsMixed turns YES once any later label differs from
    // it.
    int firstLabel = 0;
    // anyLabelOneToSeven answers tag 601 in canSetLabelWithTag.
    bool labelsMixed = false, anyLabelOneToSeven = false;

    // Like expandJudged, but for the note part of the walk.
    bool notesJudged = true;
    std::optional<bool> firstNoteShown; // of the first item with a note
    // Counted over items whose note is valid; an item without note data adds to neither flag.
    bool anyNoteShown = false, anyNoteHidden = false;

    // YES when the runtime attributes controller shows a check state for any selected item.
    bool anyShowsCheckBox = false;
};

// ---- by tag

bool WLWindowController::validateAction(int tag)
{
    // Predicates may raise; the catch below turns that into a disabled item.
    try {
        switch (tag) {
        case 101: return canSelectedDuplicate();
        case 102: return canSelectedDelete();
        case 103: return canSplit();
        case 104: return canMerge();
        case 401: return canShowListView();
        case 402: return canShowTreeView();
        case 405:
        case 406:
        case 609:
        // These four tags all follow the viewing mode and are enabled only while the document is
        // not in it.
        case 610: return !docIsInViewingMode();
        case 501: return isSelectedEditable();
        case 502: return canAddItem();
        case 503: return canAddAndInsertItem();
        case 504:
        case 505: return canAddChild();
        case 506: return canAddSiblingOfParent();
        case 507:
        case 521: return isSelectedIndentable();
        case 508:
        case 520: return isSelectedOutdentable();
        case 509: return isSelectedExpandable();
        case 510: return isSelectedCollapsable();
        case 511: return isSelectedExpandableByOutlineStyle();
        case 512: return canAddItemAndOpenInATab();
        case 513: return canSelectedOpenSeparately();
        case 514: return canExpandParent();
        case 515: return canCollapseParent();
        case 516: return canExpandParentByOutlineStyle();
        case 517: return canShowAllDescendants();
        case 518: return canMoveUp();
        case 519: return canMoveDown();
        case 522: return canCollapseAllDescendants();
        case 523: return canShowAllItems();
        case 524: return canCollapseAllItems();
        case 611: return canToggleNote();
        case 614: return canToggleCheckState();
        case 615: return canToggleAllNotes();
        case 616: return canToggleShowCheckState();
        case 701:
        // Enabled only when more than one widget is open.
        case 702: return numberOfWidgets() > 1;
        case 1001: return canSelectedCopy();
        case 1002: return canSelectedCut();
        case 1003: return canPaste();
        default:
            // Tags 601 to 608 go to canSetLabelWithTag; every other unlisted tag is enabled.
            if (tag >= 601 && tag <= 608)
                return canSetLabelWithTag(tag);
            return true;
        }
    } catch (const platform::Exception &exception) {
        // A menu that cannot be judged is shown disabled, never an error.
        platform::log(QStringLiteral("Validation of tag %1 failed: %2").arg(tag).arg(exception.reason()));
        return false;
    }
}

bool WLWindowController::validateToolbarItem(QAction *item)
{
    // Toolbar items go by tag alone, so the action-based cases of validateMenuItem do not apply to
    // them.
    return validateAction(platform::ui::itemTag(item));
}

bool WLWindowController::validateMenuItem(QAction *item)
{
    if (!item)
        return false;
    // An item answered by validateWindowMenuItem skips every check below.
    if (const std::optional<bool> answer = validateWindowMenuItem(item))
        return *answer;
    const QString action = platform::ui::itemAction(item);
    const int tag = platform::ui::itemTag(item);
    WLTabDocument *doc = tabDocument();
    if (action == QLatin1String("undo:") || action == QLatin1String("redo:")) {
        const bool isUndo = action == QLatin1String("undo:");
        platform::UndoManager *undo = docUndoManager();
        const QString verb = isUndo ? QStringLiteral("Undo") : QStringLiteral("Redo");
        const QString name = !undo ? QString() : isUndo ? undo->undoActionName() : undo->redoActionName();
        // For example, after a cut named by nameAction the title reads Undo followed by that name.
        // With no name, or no undo manager, the title is just Undo.
        item->setText(name.isEmpty() ? verb : verb + QLatin1Char(' ') + name);
        // Enabled only with an undo manager that can undo, or redo.
        return undo && (isUndo ? undo->canUndo() : undo->canRedo());
    }
    if (action == QLatin1String("toggleRich:")) {
        QNDataSource *ds = docDataSource();
        // The title offers the opposite of the document's current kind.
        item->setText(ds && ds->isDocumentRichText() ? WLUIString::makePlainText() : WLUIString::makeRichText());
        return validateAction(tag);
    }
    if (action == QLatin1String("showGuessPanel:")) {
        item->setText(doc && doc->isSpellingPanelVisible() ? WLUIString::hideSpellingPanel()
                                                           : WLUIString::showSpellingPanel());
        return validateAction(tag);
    }
    if (action == QLatin1String("checkSpelling:")) {
        QNDataSource *ds = docDataSource();
        // Spelling needs at least one item, since checkSpelling opens one for editing when none is
        // being edited.
        return ds && ds->firstItem() && validateAction(tag);
    }
    if (action == QLatin1String("orderFrontSubstitutionsPanel:")) {
        item->setText(doc && doc->isSubstitutionsPanelVisible() ? WLUIString::hideSubstitutionsPanel()
                                                                : WLUIString::showSubstitutionsPanel());
        return validateAction(tag);
    }
    if (action == QLatin1String("toggleShowNumbering:") || action == QLatin1String("toggleShowCheckBox:")) {
        // A switch shows which way it stands.
        const bool numbering = action == QLatin1String("toggleShowNumbering:");
        item->setCheckable(true);
        // The check mark comes from the tab document; the item is unchecked when there is none.
        item->setChecked(doc && (numbering ? doc->showNumberLabel() : doc->showCheckBox()));
        return validateAction(tag);
    }
    if (action == QLatin1String("performCloseSelectedWidget:")) {
        // Available where the tab bar shows the selected tab's close box.
        platform::ui::TabViewItem *selected = m_tabView ? m_tabView->selectedTabViewItem() : nullptr;
        return selected && showCloseboxForTabViewItem(m_tabBarView, selected);
    }
    // Untagged, yet it changes the document's numbering like 406.
    if (action == QLatin1String("usePrefNumbering:"))
        return validateAction(406);
    for (const CheckingItem &checking : CheckingItems) {
        if (action != QLatin1String(checking.action))
            continue;
        item->setCheckable(true);
        // The check mark comes from the document's switch. The item is enabled only for available
        // rows whose tag also validates.
        item->setChecked(doc && doc->textCheckingSwitchForKey(QLatin1String(checking.key)));
        return checking.available && validateAction(tag);
    }
    // Anything else falls back to the tag.
    return validateAction(tag);
}

// ---- the selection

std::shared_ptr<const QNNodeList> WLWindowController::selectionForValidation() const
{
    // Outside a validation pass, each call copies the controller's selection afresh. Inside a
    // pass, the list is built once per pass and controller and then shared, so every predicate of
    // the pass judges the same items.
    WLOutlineViewControlling *controller = mainViewController();
    if (!controller)
        return std::make_shared<const QNNodeList>();
    const quint64 pass = platform::ui::ValidationPass::current();
    if (pass == 0)
        return std::make_shared<const QNNodeList>(controller->selectedItems());
    renewSelectionCache(controller, pass);
    SelectionCache &cache = m_selectionCache;
    if (!cache.items) {
        // A selection already taken in place is copied from that view rather than asked of the
        // controller again.
        if (cache.viewKnown) {
            cache.items = std::make_shared<const QNNodeList>(cache.view.begin(), cache.view.end());
        } else {
            cache.items = std::make_shared<const QNNodeList>(controller->selectedItems());
            cache.viewKnown = true;
        }
        // view is pointed at the owned list, so later selectionInPlace calls in this pass read the
        // same items the shared list holds.
        cache.view = *cache.items;
    }
    return cache.items;
}

// Outside a pass, or with no controller, holder keeps alive the list the returned span points
// into. Inside a pass, the span points into the cache or the controller's own storage, and is
// valid only while the pass and the controller stay the same.
std::span<const QNNodeRef> WLWindowController::selectionInPlace(std::shared_ptr<const QNNodeList> &holder) const
{
    WLOutlineViewControlling *controller = mainViewController();
    const quint64 pass = platform::ui::ValidationPass::current();
    if (!controller || pass == 0) {
        holder = selectionForValidation();
        return *holder;
    }
    renewSelectionCache(controller, pass);
    SelectionCache &cache = m_selectionCache;
    if (!cache.viewKnown) {
        std::span<const QNNodeRef> run;
        // When the controller cannot hand out its storage, the list is built instead, which also
        // sets view.
        if (controller->selectedItemsInPlace(&run)) {
            cache.view = run;
            cache.viewKnown = true;
        } else {
            selectionForValidation();
        }
    }
    return cache.view;
}

void WLWindowController::renewSelectionCache(const WLOutlineViewControlling *controller, quint64 pass) const
{
    // Entering a new pass or using another controller discards everything cached, the summary
    // included.
    if (m_selectionCache.pass == pass && m_selectionCache.controller == controller)
        return;
    m_selectionCache = SelectionCache();
    m_selectionCache.pass = pass;
    m_selectionCache.controller = controller;
}

WLSelectionSummary *WLWindowController::selectionSummary() const
{
    // Null outside a pass, or without a controller and data source; callers then walk the
    // selection themselves.
    if (platform::ui::ValidationPass::current() == 0)
        return nullptr;
    WLOutlineViewControlling *controller = mainViewController();
    QNDataSource *ds = docDataSource();
    if (!controller || !ds)
        return nullptr;
    std::shared_ptr<const QNNodeList> holder;
    const std::span<const QNNodeRef> items = selectionInPlace(holder); // renews the cache for this pass
    // One summary per pass; later predicates of the pass reuse it.
    if (m_selectionCache.summary)
        return m_selectionCache.summary.get();
    // Read before the walk: a change while it runs leaves the summary unkept.
    const std::uint64_t changeCount = QNNode::changeCount();
    KeptSummary &kept = m_keptSummary;
    // A summary from an earlier pass is reused when the tree's change count is unchanged and the
    // same controller, data source and items, compared by address and in order, are involved. For
    // example, reopening a menu without edits skips the walk.
    if (kept.summary && kept.changeCount == changeCount && kept.controller == controller && kept.dataSource == ds
        && std::equal(items.begin(), items.end(), kept.selection.begin(), kept.selection.end(),
                      [](const QNNodeRef &item, const QNNode *was) { return item.get() == was; })) {
        m_selectionCache.summary = kept.summary;
        return m_selectionCache.summary.get();
    }
    auto summary = std::make_shared<WLSelectionSummary>();
    WLSelectionSummary &s = *summary;

    // Run detection: with children [a, b, c, d] and selection [b, c], first is 1, 2 <= 4 - 1, and
    // the items match the children from index 1, so runParent is the parent and runFirst is 1. The
    // selection [b, d] fails the comparison and leaves no run.
    if (!items.empty() && items.front()) {
        if (QNNodeRef parent = items.front()->parent()) {
            const std::int64_t first = parent->indexOfChild(items.front());
            const QNNodeList &children = parent->children();
            // The size test keeps std::equal from reading past the end of children; a negative
            // first fails the first test.
            if (first >= 0 && items.size() <= children.size() - std::uint64_t(first)
                && std::equal(items.begin(), items.end(), children.begin() + first)) {
                s.runParent = std::move(parent);
                s.runFirst = std::uint64_t(first);
            }
        }
    }

    static const QString noteKey = QStringLiteral("note");
    bool firstItem = true;
    for (const QNNodeRef &item : items) {
        // Labels are read for every entry, null ones too, before the null check below.
        const int label = ds->labelByItem(item);
        if (firstItem)
            s.firstLabel = label;
        s.labelsMixed = s.labelsMixed || label != s.firstLabel;
        s.anyLabelOneToSeven = s.anyLabelOneToSeven || (label >= 1 && label <= 7);
        firstItem = false;
        if (!item)
            continue;

        // A leaf can neither expand nor collapse: the main view counts the
        // children the data source gives, which are the item's own.
        if (s.expandJudged && item->countChildren() > 0 && !(s.expandable && s.collapsable && s.expandableByOutline)) {
            // Asking stops once all three flags are YES, since none can turn back to NO. Items
            // opened separately never count.
            try {
                if (!ds->isItemOpenSeparately(item)) {
                    s.expandable = s.expandable || controller->canItemExpand(item);
                    s.collapsable = s.collapsable || controller->canItemCollapse(item);
                    s.expandableByOutline = s.expandableByOutline || controller->canItemExpandByOutlineStyle(item);
                }
            } catch (...) {
                // One failure marks the whole part unjudged; isSelectedExpandable and its siblings
                // then ask item by item.
                s.expandJudged = false;
            }
        }
        // Descendant flags are gathered from every non-null item, with no catch around them.
        const QNNode::SubtreeHolds holds = item->subtreeHolds();
        s.mayExpandDescendants = s.mayExpandDescendants || holds.collapsedParent;
        s.mayCollapseDescendants = s.mayCollapseDescendants || holds.expandedParent;

        // Only items that carry note data are asked for their note; firstNoteShown records the
        // state of the first item whose note is valid.
        if (s.notesJudged && item->findData(noteKey)) {
            try {
                if (ds->noteByItem(item).isValid()) {
                    const bool shown = ds->showNoteByItem(item);
                    if (!s.firstNoteShown)
                        s.firstNoteShown = shown;
                    (shown ? s.anyNoteShown : s.anyNoteHidden) = true;
                }
            } catch (...) {
                s.notesJudged = false;
            }
        }
        s.anyShowsCheckBox = s.anyShowsCheckBox || QNTreeRuntimeAttributesController::showCheckStateByItem(item);
    }
    // The kept summary is cleared before the selection it is matched against is rewritten, then
    // filled with this walk's inputs.
    kept.summary.reset();
    kept.selection.resize(items.size());
    // Addresses only, since the comparison above tests identity, not content.
    std::transform(items.begin(), items.end(), kept.selection.begin(), [](const QNNodeRef &item) { return item.get(); });
    kept.changeCount = changeCount;
    kept.controller = controller;
    kept.dataSource = ds;
    kept.summary = summary;
    m_selectionCache.summary = std::move(summary);
    return m_selectionCache.summary.get();
}

// Inside a pass, the answer is the first entry of the pass's selection, so it agrees with the
// other predicates; outside a pass, it is the controller's selectedItem.
QNNodeRef WLWindowController::selectedItemForValidation() const
{
    WLOutlineViewControlling *controller = mainViewController();
    if (!controller)
        return {};
    if (platform::ui::ValidationPass::current() != 0) {
        std::shared_ptr<const QNNodeList> holder;
        const std::span<const QNNodeRef> items = selectionInPlace(holder);
        return items.empty() ? QNNodeRef() : items.front();
    }
    return controller->selectedItem();
}

QNNodeList WLWindowController::selectedItems() const
{
    // Returned by value, so the caller gets its own copy of the shared list.
    return *selectionForValidation();
}

QNNodeRef WLWindowController::selectedItem() const
{
    return selectedItemForValidation();
}

bool WLWindowController::isInEditing() const
{
    return currentEditorOfMainView() != nullptr;
}

bool WLWindowController::docIsInViewingMode() const
{
    WLTabDocument *doc = tabDocument();
    return doc && doc->isInViewingMode();
}

qsizetype WLWindowController::countSelected() const
{
    // Inside a pass, the cached span's size; outside, the controller's count, or 0 without a
    // controller.
    if (platform::ui::ValidationPass::current() != 0) {
        std::shared_ptr<const QNNodeList> holder;
        return qsizetype(selectionInPlace(holder).size());
    }
    WLOutlineViewControlling *main = mainViewController();
    return main ? main->numberOfSelectedItems() : 0;
}

// ---- pasteboard and deleting

bool WLWindowController::canSelectedCopy() const
{
    // While a cell is edited the field editor copies; the window has nothing to copy.
    if (isInEditing())
        return false;
    return countSelected() > 0;
}

bool WLWindowController::canSelectedCut() const
{
    return canSelectedCopy();
}

bool WLWindowController::canPaste() const
{
    // Disabled while a cell is edited, as copying is.
    if (isInEditing())
        return false;
    const QMimeData *data = WLPasteboard::general().mimeData();
    if (!data)
        return false;
    // Enabled when any acceptable type is on offer, by the same test readFromPasteboard uses. For
    // example, an RTF payload that later fails to read still enables the item, and the paste then
    // beeps.
    const QStringList types = acceptablePBoardTypes();
    return std::any_of(types.begin(), types.end(), [data](const QString &type) {
        return type == QNDataSource::StringPboardType ? data->hasText() : data->hasFormat(type);
    });
}

bool WLWindowController::canSelectedDelete() const
{
    if (isInEditing())
        return false;
    return countSelected() > 0;
}

bool WLWindowController::canSelectedDuplicate() const
{
    // Duplicate follows delete: it needs no editing and a non-empty selection.
    return canSelectedDelete();
}

// ---- views

bool WLWindowController::canShowListView()
{
    // Right after the window loaded the first view check answers YES once.
    if (m_isAcceptFirstViewSelectionAfterDidLoad) {
        // Whichever of canShowListView and canShowTreeView runs first clears the flag, so only one
        // of them gets the one-time YES.
        m_isAcceptFirstViewSelectionAfterDidLoad = false;
        return true;
    }
    return selectedView() != 0;
}

bool WLWindowController::canShowTreeView()
{
    if (m_isAcceptFirstViewSelectionAfterDidLoad) {
        m_isAcceptFirstViewSelectionAfterDidLoad = false;
        return true;
    }
    return selectedView() != 1;
}

// ---- split and merge

bool WLWindowController::canSplit() const
{
    // Split works on the cell being edited, and not while that cell is the selected item's note.
    if (!isInEditing())
        return false;
    WLOutlineViewControlling *controller = mainViewController();
    return controller && !controller->isNoteInEditingByItem(selectedItemForValidation());
}

bool WLWindowController::canMerge() const
{
    if (!canSplit())
        return false;
    const QNNodeRef item = selectedItemForValidation();
    // canSplit answered YES, so a controller exists; merging also needs an item shown before the
    // selected one.
    return item && mainViewController()->prevItemOnViewByItem(item) != nullptr;
}

// ---- adding

bool WLWindowController::isSelectedEditable() const
{
    return countSelected() == 1;
}

bool WLWindowController::canAddItem() const
{
    // Allows no selection or a selection of one; two or more selected items disable adding.
    return countSelected() < 2;
}

bool WLWindowController::canAddItemAndOpenInATab() const
{
    return canAddItem();
}

bool WLWindowController::canAddAndInsertItem() const
{
    return countSelected() == 1;
}

bool WLWindowController::canAddChild() const
{
    if (countSelected() != 1)
        return false;
    QNDataSource *ds = docDataSource();
    const QNNodeRef item = selectedItemForValidation();
    // Needs exactly one selected item that is not opened separately.
    return ds && item && !ds->isItemOpenSeparately(item);
}

bool WLWindowController::canAddSiblingOfParent() const
{
    if (countSelected() != 1)
        return false;
    QNDataSource *ds = docDataSource();
    const QNNodeRef item = selectedItemForValidation();
    // Disabled for children of the root item.
    return ds && item && !ds->isItemChildOfRoot(item);
}

// ---- indenting

bool WLWindowController::isIndentable(const QNNodeRef &item,
                                      const std::function<bool(const QNNodeRef &)> &taken) const
{
    QNDataSource *ds = docDataSource();
    const QNNodeRef parent = item ? item->parent() : QNNodeRef();
    if (!ds || !parent)
        return false;
    // An index at or past the children count means the data source and the tree disagree. The
    // raise reaches validateAction's catch and disables the item.
    const qint64 index = ds->indexOfItemInBranch(item);
    if (index >= qint64(parent->countChildren()))
        QNExceptionController::raiseWithString(QStringLiteral("corrupted children array info"));
    // The first child has no sibling before it to move under, and a negative index likewise fails.
    if (index <= 0)
        return false;
    const QNNodeRef before = parent->childAtIndex(quint64(index - 1));
    // The previous sibling takes the item only if it is not opened separately, unless taken
    // reports it among the items being indented. For example, with [a, b] and a opened separately,
    // b is indentable only when a is in the set.
    return !ds->isItemOpenSeparately(before) || taken(before);
}

bool WLWindowController::isItemIndentableWithItems(const QNNodeRef &item,
                                                   const std::unordered_set<const QNNode *> *items) const
{
    // Lookup by address in the set; the list overload below searches linearly by reference.
    return isIndentable(item, [items](const QNNodeRef &before) { return items && items->count(before.get()) > 0; });
}

bool WLWindowController::isItemIndentableWithItems(const QNNodeRef &item, const QNNodeList *items) const
{
    return isIndentable(item, [items](const QNNodeRef &before) {
        return items && std::find(items->begin(), items->end(), before) != items->end();
    });
}

bool WLWindowController::isSelectedIndentable() const
{
    std::shared_ptr<const QNNodeList> holder;
    const std::span<const QNNodeRef> items = selectionInPlace(holder);
    // Any one indentable item enables the command. taken is always NO here, so a separately opened
    // sibling always blocks.
    return std::any_of(items.begin(), items.end(),
                       [this](const QNNodeRef &item) { return isIndentable(item, [](const QNNodeRef &) { return false; }); });
}

bool WLWindowController::isSelectedOutdentable() const
{
    // Enabled when some selected item's parent is neither the root item nor parentless.
    return anyParentOfSelected([](const QNNodeRef &) { return true; });
}

// ---- parents

QNNodeList WLWindowController::parentsWithItems(const QNNodeList &items) const
{
    // One entry per qualifying item, so siblings repeat their parent; the list is empty without a
    // controller.
    QNNodeList parents;
    WLOutlineViewControlling *controller = mainViewController();
    if (!controller)
        return parents;
    for (const QNNodeRef &item : items) {
        QNNodeRef parent = item ? item->parent() : QNNodeRef();
        if (parent && parent->parent() && !controller->isRootItem(parent))
            parents.push_back(std::move(parent));
    }
    return parents;
}

QNNodeList WLWindowController::parentsOfSelected() const
{
    return parentsWithItems(*selectionForValidation());
}

// Whether visit answers YES for some parent that parentsOfSelected would
// list; stops at the first, without building the list.
template <class Visit>
bool WLWindowController::anyParentOfSelected(Visit visit) const
{
    // Stops at the first parent for which visit answers YES.
    WLOutlineViewControlling *controller = mainViewController();
    if (!controller)
        return false;
    // A run has one parent, so only that parent is judged.
    if (const WLSelectionSummary *summary = selectionSummary(); summary && summary->runParent) {
        const QNNodeRef &parent = summary->runParent;
        return parent->parent() && !controller->isRootItem(parent) && visit(parent);
    }
    std::shared_ptr<const QNNodeList> holder;
    const std::span<const QNNodeRef> items = selectionInPlace(holder);
    // Siblings come in runs: a parent already judged is not judged again.
    const QNNode *judged = nullptr;
    for (const QNNodeRef &item : items) {
        const QNNodeRef parent = item ? item->parent() : QNNodeRef();
        if (!parent || parent.get() == judged)
            continue;
        judged = parent.get();
        if (parent->parent() && !controller->isRootItem(parent) && visit(parent))
            return true;
    }
    return false;
}

// ---- expanding and collapsing

namespace {

template <class Test>
bool anyNotSeparately(QNDataSource *ds, const QNNodeList &items, Test test)
{
    // test runs before the separately check; without a data source, no item counts as opened
    // separately.
    return std::any_of(items.begin(), items.end(), [&](const QNNodeRef &item) {
        return item && test(item) && !(ds && ds->isItemOpenSeparately(item));
    });
}

} // namespace

bool WLWindowController::canExpandItems(const QNNodeList &items) const
{
    WLOutlineViewControlling *controller = mainViewController();
    return controller && anyNotSeparately(docDataSource(), items,
                                          [controller](const QNNodeRef &item) { return controller->canItemExpand(item); });
}

bool WLWindowController::canCollapseItems(const QNNodeList &items) const
{
    WLOutlineViewControlling *controller = mainViewController();
    return controller && anyNotSeparately(docDataSource(), items, [controller](const QNNodeRef &item) {
               return controller->canItemCollapse(item);
           });
}

bool WLWindowController::canExpandItemsByOutlineStyle(const QNNodeList &items) const
{
    WLOutlineViewControlling *controller = mainViewController();
    return controller && anyNotSeparately(docDataSource(), items, [controller](const QNNodeRef &item) {
               return controller->canItemExpandByOutlineStyle(item);
           });
}

bool WLWindowController::isSelectedExpandable() const
{
    // The summary answers when its expand part was judged; otherwise the selection is walked. The
    // same holds for the two predicates below.
    if (const WLSelectionSummary *summary = selectionSummary(); summary && summary->expandJudged)
        return summary->expandable;
    return canExpandItems(*selectionForValidation());
}

bool WLWindowController::isSelectedCollapsable() const
{
    if (const WLSelectionSummary *summary = selectionSummary(); summary && summary->expandJudged)
        return summary->collapsable;
    return canCollapseItems(*selectionForValidation());
}

bool WLWindowController::isSelectedExpandableByOutlineStyle() const
{
    if (const WLSelectionSummary *summary = selectionSummary(); summary && summary->expandJudged)
        return summary->expandableByOutline;
    return canExpandItemsByOutlineStyle(*selectionForValidation());
}

bool WLWindowController::canExpandParent() const
{
    WLOutlineViewControlling *controller = mainViewController();
    QNDataSource *ds = docDataSource();
    // controller is used unchecked here, but anyParentOfSelected returns NO without one before
    // visit runs.
    return anyParentOfSelected([&](const QNNodeRef &parent) {
        return controller->canItemExpand(parent) && !(ds && ds->isItemOpenSeparately(parent));
    });
}

bool WLWindowController::canCollapseParent() const
{
    WLOutlineViewControlling *controller = mainViewController();
    QNDataSource *ds = docDataSource();
    return anyParentOfSelected([&](const QNNodeRef &parent) {
        return controller->canItemCollapse(parent) && !(ds && ds->isItemOpenSeparately(parent));
    });
}

bool WLWindowController::canExpandParentByOutlineStyle() const
{
    WLOutlineViewControlling *controller = mainViewController();
    QNDataSource *ds = docDataSource();
    return anyParentOfSelected([&](const QNNodeRef &parent) {
        return controller->canItemExpandByOutlineStyle(parent) && !(ds && ds->isItemOpenSeparately(parent));
    });
}

bool WLWindowController::canSelectedOpenSeparately() const
{
    return countSelected() > 0;
}

// ---- the data source's checks

namespace {

// items gives the selection as a list, only when one is needed.
std::pair<bool, bool> canMoveUpAndDown(QNDataSource *ds, const std::function<std::shared_ptr<const QNNodeList>()> &items,
                                       std::size_t count, WLSelectionSummary *summary)
{
    // Without a data source, nothing moves.
    if (!ds)
        return {false, false};
    if (!summary)
        return ds->canMoveUpAndDownItems(*items());
    // Worked out once per summary and kept in moves for the other of canMoveUp and canMoveDown.
    // For example, among four children a run of 2 from index 1 can move up (1 > 0) and down (3 <
    // 4), while the same run from index 2 cannot move down (4 < 4 fails).
    if (!summary->moves) {
        // A run of one parent's children moves up unless it starts at the
        // first child, down unless it ends at the last.
        if (summary->runParent)
            summary->moves = {summary->runFirst > 0, summary->runFirst + count < summary->runParent->countChildren()};
        else
            summary->moves = ds->canMoveUpAndDownItems(*items());
    }
    return *summary->moves;
}

} // namespace

bool WLWindowController::canMoveUp() const
{
    // The lambda builds the list only if the data source has to be asked.
    return canMoveUpAndDown(docDataSource(), [this] { return selectionForValidation(); }, std::size_t(countSelected()),
                            selectionSummary())
        .first;
}

bool WLWindowController::canMoveDown() const
{
    return canMoveUpAndDown(docDataSource(), [this] { return selectionForValidation(); }, std::size_t(countSelected()),
                            selectionSummary())
        .second;
}

bool WLWindowController::canShowAllDescendants() const
{
    QNDataSource *ds = docDataSource();
    // A summary that finds no collapsed parent under any selected item disables the command
    // without asking the data source; otherwise the data source decides.
    if (const WLSelectionSummary *summary = selectionSummary(); summary && !summary->mayExpandDescendants)
        return false;
    return ds && ds->canExpandDescendantsByItems(*selectionForValidation());
}

bool WLWindowController::canCollapseAllDescendants() const
{
    QNDataSource *ds = docDataSource();
    if (const WLSelectionSummary *summary = selectionSummary(); summary && !summary->mayCollapseDescendants)
        return false;
    // The same shortcut, applied to expanded parents.
    return ds && ds->canCollapseDescendantsByItems(*selectionForValidation());
}

bool WLWindowController::canShowAllItems() const
{
    QNDataSource *ds = docDataSource();
    const QNNodeRef root = rootItem();
    // Judged over the whole tree from the root item, not the selection.
    return ds && root && ds->canShowAllItemsWithRootItem(root);
}

bool WLWindowController::canCollapseAllItems() const
{
    QNDataSource *ds = docDataSource();
    const QNNodeRef root = rootItem();
    return ds && root && ds->canCollapseAllItemsWithRootItem(root);
}

// ---- labels

bool WLWindowController::canSetLabelWithTag(int tag) const
{
    if (countSelected() == 0)
        return false;
    // validateAction passes tags 601 to 608. A lower tag raises, which its catch turns into a
    // disabled item.
    if (tag < 601)
        QNExceptionController::raiseWithString(QStringLiteral("Unexcepted situation"));
    QNDataSource *ds = docDataSource();
    if (!ds)
        return false;
    if (const WLSelectionSummary *summary = selectionSummary()) {
        // Tag 601 is enabled when some item has a label from 1 to 7.
        if (tag == 601)
            return summary->anyLabelOneToSeven;
        // Tag t wants label t - 601 and is enabled unless every item already has it. For example,
        // tag 603 wants 2 and is disabled when all selected labels are 2.
        return summary->labelsMixed || summary->firstLabel != tag - 601;
    }
    const auto selection = selectionForValidation();
    const QNNodeList &items = *selection;
    if (tag == 601)
        return std::any_of(items.begin(), items.end(), [ds](const QNNodeRef &item) {
            const int label = ds->labelByItem(item);
            return label >= 1 && label <= 7;
        });
    const int wanted = tag - 601;
    return std::any_of(items.begin(), items.end(),
                       [ds, wanted](const QNNodeRef &item) { return ds->labelByItem(item) != wanted; });
}

// ---- notes

namespace {

bool hasNote(QNDataSource *ds, const QNNodeRef &item)
{
    // ds must not be null; callers check it.
    return item && ds->noteByItem(item).isValid();
}

} // namespace

bool WLWindowController::canEditNote() const
{
    return countSelected() == 1;
}

bool WLWindowController::canShowNote() const
{
    QNDataSource *ds = docDataSource();
    if (!ds)
        return false;
    // Enabled when some note is hidden.
    if (const WLSelectionSummary *summary = selectionSummary(); summary && summary->notesJudged)
        return summary->anyNoteHidden;
    const auto selection = selectionForValidation();
    const QNNodeList &items = *selection;
    return std::any_of(items.begin(), items.end(),
                       [ds](const QNNodeRef &item) { return hasNote(ds, item) && !ds->showNoteByItem(item); });
}

bool WLWindowController::canCollapseNote() const
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    if (!ds || !controller)
        return false;
    std::shared_ptr<const QNNodeList> holder;
    const std::span<const QNNodeRef> items = selectionInPlace(holder);
    // Collapsing an empty note while it is typed would lose the editor's place.
    if (items.size() == 1 && isInEditing() && controller->isNoteInEditingByItem(items.front())
        && controller->currentEditorString().isEmpty())
        return false;
    // Enabled when some note is shown.
    if (const WLSelectionSummary *summary = selectionSummary(); summary && summary->notesJudged)
        return summary->anyNoteShown;
    return std::any_of(items.begin(), items.end(),
                       [ds](const QNNodeRef &item) { return hasNote(ds, item) && ds->showNoteByItem(item); });
}

bool WLWindowController::canToggleNote() const
{
    const qsizetype count = countSelected();
    if (count == 0)
        return false;
    // A single item toggles by editing its note.
    if (count == 1)
        return canEditNote();
    QNDataSource *ds = docDataSource();
    if (!ds)
        return false;
    if (const WLSelectionSummary *summary = selectionSummary(); summary && summary->notesJudged) {
        // The first note-bearing item decides the direction: shown means collapse and hidden means
        // show. With no note at all, the command is disabled.
        if (!summary->firstNoteShown)
            return false;
        return *summary->firstNoteShown ? canCollapseNote() : canShowNote();
    }
    const auto selection = selectionForValidation();
    const QNNodeList &items = *selection;
    const auto first = std::find_if(items.begin(), items.end(), [ds](const QNNodeRef &item) { return hasNote(ds, item); });
    if (first == items.end())
        return false;
    return ds->showNoteByItem(*first) ? canCollapseNote() : canShowNote();
}

bool WLWindowController::canToggleAllNotes() const
{
    QNDataSource *ds = docDataSource();
    const QNNodeRef root = rootItem();
    return ds && root && ds->canToggleAllNotesWithRootItem(root);
}

// ---- check marks

bool WLWindowController::canToggleCheckState() const
{
    WLTabDocument *doc = tabDocument();
    QNDataSource *ds = docDataSource();
    // Nothing toggles while the document hides check boxes.
    if (!doc || !ds || !doc->showCheckBox())
        return false;
    // The summary answers from the runtime attributes controller, and the walk from the data
    // source.
    if (const WLSelectionSummary *summary = selectionSummary())
        return summary->anyShowsCheckBox;
    return ds->canToggleCheckStateByItems(*selectionForValidation());
}

bool WLWindowController::canToggleShowCheckState() const
{
    QNDataSource *ds = docDataSource();
    // Needs the data source's check-box display on and a non-empty selection.
    return ds && ds->isShowCheckBox() && countSelected() > 0;
}

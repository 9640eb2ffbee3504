// The commands that switch views and change the whole document: tree and
// list view, the display switches, rich and plain text, text checking, and
// those that only pass on to the document or the tab bar.

#include "windows/WLWindowController.h"

#include "model/QNDataSource.h"
#include "model/WLUIString.h"
#include "platform/document/Document.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"

#include <QUrl>

using platform::Range;
using platform::ui::Sender;

namespace {

// Names the undo action (and marks it) only for a command the user gave,
// not for its replay by undo or redo.
void nameUnlessReplaying(platform::UndoManager *undo, const QString &name, bool discardable)
{
    // Returns without naming when there is no manager or while undo or redo is replaying. That way
    // the name set when the user gave the command stays, and a replay never marks its own step
    // discardable.
    if (!undo || undo->isUndoing() || undo->isRedoing())
        return;
    if (discardable)
        undo->setActionIsDiscardable(true);
    undo->setActionName(name);
}

} // namespace

// ---- Tree view and list view

void WLWindowController::showListView(const Sender &)
{
    // Both menu commands always ask for an undoable switch. Calling showListViewWithUndo or
    // showTreeViewWithUndo with false switches without registering anything.
    showListViewWithUndo(true);
}

void WLWindowController::showTreeView(const Sender &)
{
    showTreeViewWithUndo(true);
}

namespace {

// Shows the list view (toList) or the tree view in the selected tab, keeping
// the selection and the edit; with undo, the switch back is its inverse.
void switchMainView(WLWindowController &wc, bool toList, bool undo)
{
    // The can-check may itself clear the one-shot after-load flag, in which case it succeeds once
    // whatever view is current. When it refuses, nothing has been touched yet, so the views stay
    // as they were.
    if (toList ? !wc.canShowListView() : !wc.canShowTreeView())
        return;
    WLWidgetController *widget = wc.selectedWidgetController();
    if (!widget || !widget->hasViews())
        return;
    bool editing = false;
    bool note = false;
    Range range;
    // The field editor's state is captured before endEditingInAction commits the edit. It is put
    // back at the end so the user keeps editing the same item and note range in the new view.
    wc.storeEditingStatusNoteSelectedRange(&editing, &note, &range);
    wc.endEditingInAction();
    // The hook is registered here and again after the inverse, so the undo group has it on both
    // sides of the view switch.
    if (undo)
        wc.registerUndoHookForMakeTreeViewFirstResponder();

    // The selection is read while the old view still has its data source, to be reapplied to the
    // new view afterwards.
    const QNNodeList kept = wc.selectedItems();
    QNDataSource *ds = wc.docDataSource();
    (toList ? widget->treeViewController() : widget->listViewController())->setDataSource(nullptr);
    if (toList)
        widget->showListView();
    else
        widget->showTreeView();
    // Focus moves only when the new view is a platform Responder; otherwise the window keeps its
    // current first responder.
    if (platform::ui::Window *window = wc.platformWindow())
        if (auto *responder = dynamic_cast<platform::ui::Responder *>(toList ? widget->listView() : widget->treeView()))
            window->makeFirstResponder(responder);
    WLOutlineViewControlling *shown = toList ? widget->listViewController() : widget->treeViewController();
    shown->setDataSource(ds);
    // A tab with no document reloads right away; only a document still being built or reopened
    // skips the reload and the column fit.
    WLTabDocument *doc = widget->document();
    // Windows being built or documents reopening reload once they are done.
    if (!doc || (!doc->isInMakeWindowControllers() && !doc->isInOpenDocumentsAtLaunchingIfNeeded())) {
        shown->reloadData();
        shown->sizeLastColumnToFit();
    }
    // An empty old selection deselects everything, so the new view keeps no selection of its own.
    if (!kept.empty())
        shown->selectItems(kept);
    else
        shown->deselectAll();

    if (undo) {
        platform::UndoManager *manager = wc.docUndoManager();
        if (manager) {
            // The inverse holds a QPointer, so an undo after this controller is gone does nothing.
            QPointer<WLWindowController> self(&wc);
            manager->registerUndoWithTarget(&wc, [self, toList] {
                if (!self)
                    return;
                // The inverse calls the public command, which registers its own inverse in turn.
                // Undoing a switch to the list shows the tree, and that registration becomes the
                // redo that shows the list again.
                if (toList)
                    self->showTreeView(Sender(self.data()));
                else
                    self->showListView(Sender(self.data()));
            });
        }
        wc.registerUndoHookForMakeTreeViewFirstResponder();
        wc.restoreEditingStatusNoteSelectedRange(editing, note, range);
        // Only the view switch passes discardable as true; the display switches, rich text and
        // text checking pass false.
        nameUnlessReplaying(manager, toList ? WLUIString::listView() : WLUIString::treeView(), true);
    } else {
        // Without undo the edit is restored with no hooks, inverse or name, so the switch leaves
        // nothing on the undo stack.
        wc.restoreEditingStatusNoteSelectedRange(editing, note, range);
    }
}

} // namespace

void WLWindowController::showListViewWithUndo(bool undo)
{
    switchMainView(*this, true, undo);
}

void WLWindowController::showTreeViewWithUndo(bool undo)
{
    switchMainView(*this, false, undo);
}

// ---- Display switches: the inverse is the same command

namespace {

// A display switch over every view of the document; its inverse is the same
// command, registered again.
void toggleDisplaySwitch(WLWindowController &wc, void (WLTabDocument::*toggle)(),
                         void (WLWindowController::*command)(const Sender &), const QString &name)
{
    // Without a tab document the command does nothing and registers nothing.
    WLTabDocument *doc = wc.tabDocument();
    if (!doc)
        return;
    bool editing = false;
    bool note = false;
    Range range;
    wc.storeEditingStatusNoteSelectedRange(&editing, &note, &range);
    // Editing ends in every view of the document, not only this window's, since the toggle applies
    // to the whole document.
    wc.endEditingInActionWithInAllDocumentViews(true);
    wc.registerUndoHookForMakeTreeViewFirstResponder();
    (doc->*toggle)();
    platform::UndoManager *undo = wc.docUndoManager();
    if (undo) {
        QPointer<WLWindowController> self(&wc);
        // Undo calls the window command rather than the document toggle directly. The replay
        // therefore registers another inverse, and redo works the same way.
        undo->registerUndoWithTarget(&wc, [self, command] {
            if (self)
                (self.data()->*command)(Sender(self.data()));
        });
    }
    wc.registerUndoHookForMakeTreeViewFirstResponder();
    wc.restoreEditingStatusNoteSelectedRange(editing, note, range);
    // Named by the window command, and never discardable.
    nameUnlessReplaying(undo, name, false);
}

} // namespace

void WLWindowController::toggleShowCheckBox(const Sender &)
{
    // The command passes itself as its own inverse; toggleShowNumbering does the same with the
    // numbering toggle.
    toggleDisplaySwitch(*this, &WLTabDocument::toggleShowCheckBox, &WLWindowController::toggleShowCheckBox,
                        WLUIString::toggleShowCheckBox());
}

void WLWindowController::toggleShowNumbering(const Sender &)
{
    toggleDisplaySwitch(*this, &WLTabDocument::toggleShowNumberLabel, &WLWindowController::toggleShowNumbering,
                        WLUIString::toggleShowNumbering());
}

// ---- Rich and plain text

void WLWindowController::toggleRich(const Sender &)
{
    WLTabDocument *doc = tabDocument();
    if (!doc)
        return;
    // Only going from rich to plain asks first; going from plain to rich runs without an alert.
    const bool rich = doc->isDocumentRichText();
    if (rich) {
        platform::ui::Alert alert;
        alert.messageText = WLUIString::titleOfAlertConfirmingMakePlainText();
        alert.informativeText = WLUIString::informativeTextForAlertConfirmingMakePlainText();
        alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
        alert.style = platform::ui::Alert::Style::Warning;
        // Any reply but the first button, OK, cancels with nothing changed and nothing on the undo
        // stack.
        if (platform::ui::ModalPresenter::current().runAlert(alert) != platform::ui::AlertFirstButtonReturn)
            return;
    }
    // doToggleRich takes the wanted state, so it sets the state rather than flipping it.
    doToggleRich(!rich);
}

namespace {

// Every tab of the document shows its main view afresh.
void reloadAndRedisplayDocumentViews(WLTabDocument *doc, WLWindowController *fallback)
{
    // Works from a copy of the document's controllers. When the document has none, or there is no
    // document, it uses this window's controllers.
    QList<WLWidgetController *> widgets = doc ? doc->copyWidgetControllers() : QList<WLWidgetController *>();
    if (widgets.isEmpty() && fallback)
        widgets = fallback->widgetControllers();
    // Each controller is wrapped in a QPointer before the loop, so one deleted during an earlier
    // pass is skipped instead of dereferenced.
    for (const QPointer<WLWidgetController> &widget : QList<QPointer<WLWidgetController>>(widgets.begin(), widgets.end())) {
        if (!widget || !widget->hasViews())
            continue;
        widget->reloadData();
        // Checked again after reloadData, since the reload may take away the controller's views or
        // the controller itself.
        if (widget && widget->hasViews())
            widget->mainViewController()->setNeedsDisplayVisibleRect();
    }
}

} // namespace

void WLWindowController::doToggleRich(bool rich)
{
    WLTabDocument *doc = tabDocument();
    if (!doc)
        return;
    bool editing = false;
    bool note = false;
    Range range;
    storeEditingStatusNoteSelectedRange(&editing, &note, &range);
    endEditingInActionWithInAllDocumentViews(true);
    registerUndoHookForMakeTreeViewFirstResponder();
    // The file type is chosen to match the new state, and an empty QUrl is passed as the location.
    doc->setIsDocumentRichText(rich, doc->nativeFileTypeForRichText(rich), QUrl());
    // Every tab of the document reloads and redraws, falling back to this window's tabs when the
    // document lists none.
    reloadAndRedisplayDocumentViews(doc, this);
    registerUndoHookForMakeTreeViewFirstResponder();
    restoreEditingStatusNoteSelectedRange(editing, note, range);
    // The undo name follows the new state: true gives the make-rich-text name, false the
    // make-plain-text name.
    nameUnlessReplaying(docUndoManager(), rich ? WLUIString::makeRichText() : WLUIString::makePlainText(), false);
}

// ---- Text checking

void WLWindowController::checkTextInDocument(const Sender &)
{
    checkTextInAllItems(true);
}

void WLWindowController::checkTextInSelection(const Sender &)
{
    checkTextInAllItems(false);
}

// all true checks every item in the document; false checks only the items selected when the
// command began.
void WLWindowController::checkTextInAllItems(bool all)
{
    WLTabDocument *doc = tabDocument();
    if (!doc)
        return;
    bool editing = false;
    bool note = false;
    Range range;
    storeEditingStatusNoteSelectedRange(&editing, &note, &range);
    // The selection is copied before editing ends, so the items checked are those selected when
    // the command was given.
    const QNNodeList items = selectedItems();
    endEditingInActionWithInAllDocumentViews(true);
    registerUndoHookForMakeTreeViewFirstResponder();
    if (all)
        doc->checkTextInAllItems();
    else
        doc->checkTextInItems(items);
    reloadAndRedisplayDocumentViews(doc, this);
    registerUndoHookForMakeTreeViewFirstResponder();
    restoreEditingStatusNoteSelectedRange(editing, note, range);
    nameUnlessReplaying(docUndoManager(), WLUIString::checkTextAndReplace(), false);
}

// ---- Passed on

void WLWindowController::showNumberingSheet(const Sender &)
{
    // These commands are passed straight on; without a tab document they do nothing.
    if (WLTabDocument *doc = tabDocument())
        doc->showNumberingSheet();
}

void WLWindowController::usePrefNumbering(const Sender &)
{
    if (WLTabDocument *doc = tabDocument())
        doc->usePrefNumbering();
}

void WLWindowController::showLabelPanel(const Sender &)
{
    if (WLTabDocument *doc = tabDocument())
        doc->showLabelPanel();
}

void WLWindowController::usePrefLabel(const Sender &)
{
    WLTabDocument *doc = tabDocument();
    if (!doc)
        return;
    // Labels are loaded from preferences first so updateLabelMenus sees the new set; only then
    // does every window of the document redraw.
    doc->loadLabelsFromPref();
    updateLabelMenus();
    doc->displayWindows();
}

void WLWindowController::showDocumentProperty(const Sender &)
{
    if (WLTabDocument *doc = tabDocument())
        doc->showDocumentPropertySheet();
}

void WLWindowController::mySelectNextTabViewItem(const Sender &sender)
{
    // The sender's object goes to the tab bar unchanged; with no tab bar the command does nothing.
    if (VYRTabBarView *bar = tabBarView())
        bar->selectNextTab(sender.object());
}

void WLWindowController::mySelectPrevTabViewItem(const Sender &sender)
{
    if (VYRTabBarView *bar = tabBarView())
        bar->selectPrevTab(sender.object());
}

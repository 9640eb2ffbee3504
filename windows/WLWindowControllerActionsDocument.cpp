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
    showListViewWithUndo(true);
}

void WLWindowController::showTreeView(const Sender &)
{
    showTreeViewWithUndo(true);
}

void WLWindowController::showListViewWithUndo(bool undo)
{
    if (!canShowListView())
        return;
    WLWidgetController *widget = selectedWidgetController();
    if (!widget || !widget->hasViews())
        return;
    bool editing = false;
    bool note = false;
    Range range;
    storeEditingStatusNoteSelectedRange(&editing, &note, &range);
    endEditingInAction();
    if (undo)
        registerUndoHookForMakeTreeViewFirstResponder();

    const QNNodeList kept = selectedItems();
    QNDataSource *ds = docDataSource();
    widget->treeViewController()->setDataSource(nullptr);
    widget->showListView();
    if (platform::ui::Window *window = platformWindow())
        if (auto *responder = dynamic_cast<platform::ui::Responder *>(widget->listView()))
            window->makeFirstResponder(responder);
    WLOutlineViewControlling *list = widget->listViewController();
    list->setDataSource(ds);
    WLTabDocument *doc = widget->document();
    // Windows being built or documents reopening reload once they are done.
    if (!doc || (!doc->isInMakeWindowControllers() && !doc->isInOpenDocumentsAtLaunchingIfNeeded())) {
        list->reloadData();
        list->sizeLastColumnToFit();
    }
    if (!kept.empty())
        list->selectItems(kept);
    else
        list->deselectAll();

    if (undo) {
        platform::UndoManager *manager = docUndoManager();
        if (manager) {
            QPointer<WLWindowController> self(this);
            manager->registerUndoWithTarget(this, [self] {
                if (self)
                    self->showTreeView(Sender(self.data()));
            });
        }
        registerUndoHookForMakeTreeViewFirstResponder();
        restoreEditingStatusNoteSelectedRange(editing, note, range);
        nameUnlessReplaying(manager, WLUIString::listView(), true);
    } else {
        restoreEditingStatusNoteSelectedRange(editing, note, range);
    }
}

void WLWindowController::showTreeViewWithUndo(bool undo)
{
    if (!canShowTreeView())
        return;
    WLWidgetController *widget = selectedWidgetController();
    if (!widget || !widget->hasViews())
        return;
    bool editing = false;
    bool note = false;
    Range range;
    storeEditingStatusNoteSelectedRange(&editing, &note, &range);
    endEditingInAction();
    if (undo)
        registerUndoHookForMakeTreeViewFirstResponder();

    const QNNodeList kept = selectedItems();
    QNDataSource *ds = docDataSource();
    widget->listViewController()->setDataSource(nullptr);
    widget->showTreeView();
    if (platform::ui::Window *window = platformWindow())
        if (auto *responder = dynamic_cast<platform::ui::Responder *>(widget->treeView()))
            window->makeFirstResponder(responder);
    WLOutlineViewControlling *tree = widget->treeViewController();
    tree->setDataSource(ds);
    WLTabDocument *doc = widget->document();
    if (!doc || (!doc->isInMakeWindowControllers() && !doc->isInOpenDocumentsAtLaunchingIfNeeded())) {
        tree->reloadData();
        tree->sizeLastColumnToFit();
    }
    if (!kept.empty())
        tree->selectItems(kept);
    else
        tree->deselectAll();

    if (undo) {
        platform::UndoManager *manager = docUndoManager();
        if (manager) {
            QPointer<WLWindowController> self(this);
            manager->registerUndoWithTarget(this, [self] {
                if (self)
                    self->showListView(Sender(self.data()));
            });
        }
        registerUndoHookForMakeTreeViewFirstResponder();
        restoreEditingStatusNoteSelectedRange(editing, note, range);
        nameUnlessReplaying(manager, WLUIString::treeView(), true);
    } else {
        restoreEditingStatusNoteSelectedRange(editing, note, range);
    }
}

// ---- Display switches: the inverse is the same command

void WLWindowController::toggleShowCheckBox(const Sender &)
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
    doc->toggleShowCheckBox();
    platform::UndoManager *undo = docUndoManager();
    if (undo) {
        QPointer<WLWindowController> self(this);
        undo->registerUndoWithTarget(this, [self] {
            if (self)
                self->toggleShowCheckBox(Sender(self.data()));
        });
    }
    registerUndoHookForMakeTreeViewFirstResponder();
    restoreEditingStatusNoteSelectedRange(editing, note, range);
    nameUnlessReplaying(undo, WLUIString::toggleShowCheckBox(), false);
}

void WLWindowController::toggleShowNumbering(const Sender &)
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
    doc->toggleShowNumberLabel();
    platform::UndoManager *undo = docUndoManager();
    if (undo) {
        QPointer<WLWindowController> self(this);
        undo->registerUndoWithTarget(this, [self] {
            if (self)
                self->toggleShowNumbering(Sender(self.data()));
        });
    }
    registerUndoHookForMakeTreeViewFirstResponder();
    restoreEditingStatusNoteSelectedRange(editing, note, range);
    nameUnlessReplaying(undo, WLUIString::toggleShowNumbering(), false);
}

// ---- Rich and plain text

void WLWindowController::toggleRich(const Sender &)
{
    WLTabDocument *doc = tabDocument();
    if (!doc)
        return;
    const bool rich = doc->isDocumentRichText();
    if (rich) {
        platform::ui::Alert alert;
        alert.messageText = WLUIString::titleOfAlertConfirmingMakePlainText();
        alert.informativeText = WLUIString::informativeTextForAlertConfirmingMakePlainText();
        alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
        alert.style = platform::ui::Alert::Style::Warning;
        if (platform::ui::ModalPresenter::current().runAlert(alert) != platform::ui::AlertFirstButtonReturn)
            return;
    }
    doToggleRich(!rich);
}

namespace {

// Every tab of the document shows its main view afresh.
void reloadAndRedisplayDocumentViews(WLTabDocument *doc, WLWindowController *fallback)
{
    QList<WLWidgetController *> widgets = doc ? doc->copyWidgetControllers() : QList<WLWidgetController *>();
    if (widgets.isEmpty() && fallback)
        widgets = fallback->widgetControllers();
    for (const QPointer<WLWidgetController> &widget : QList<QPointer<WLWidgetController>>(widgets.begin(), widgets.end())) {
        if (!widget || !widget->hasViews())
            continue;
        widget->reloadData();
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
    doc->setIsDocumentRichText(rich, doc->nativeFileTypeForRichText(rich), QUrl());
    reloadAndRedisplayDocumentViews(doc, this);
    registerUndoHookForMakeTreeViewFirstResponder();
    restoreEditingStatusNoteSelectedRange(editing, note, range);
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

void WLWindowController::checkTextInAllItems(bool all)
{
    WLTabDocument *doc = tabDocument();
    if (!doc)
        return;
    bool editing = false;
    bool note = false;
    Range range;
    storeEditingStatusNoteSelectedRange(&editing, &note, &range);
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
    if (VYRTabBarView *bar = tabBarView())
        bar->selectNextTab(sender.object());
}

void WLWindowController::mySelectPrevTabViewItem(const Sender &sender)
{
    if (VYRTabBarView *bar = tabBarView())
        bar->selectPrevTab(sender.object());
}

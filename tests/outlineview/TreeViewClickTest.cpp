/*
 * Sends real mouse clicks through a windowed fixture onto individual parts of an outline cell and
 * checks which controller message each produces and what selection remains. targetOf rebuilds a
 * QNTreeCell the way the view fills one for hit tests, pointIn picks a point just inside the
 * chosen part's rectangle of that cell, and selection renders the selected column and cells as
 * text. Each table row combines an item, a part, modifier flags, a click count and a prior
 * selection. The controller's recorded calls are filtered down to the messages that matter before
 * comparison.
 */
#include "TreeViewSupport.h"

#include "tests/outlineview/TableViewSupport.h"

#include "platform/ui/Event.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Window.h"

#include <QTextCursor>

#include <gtest/gtest.h>

using namespace treetest;
using platform::EventType;
using platform::IndexSet;
using platform::ui::Event;
using platform::ui::Window;
namespace Modifier = platform::Modifier;

namespace {

// The cell of an item as the view fills it for hit tests, with its frame.
struct Target {
    std::unique_ptr<QNTreeCell> cell;
    QRectF frame;
};

// The frame comes from the view; the cell is set up by the policy, tied to the view and given the
// item's text before prepareCellForMeasuring, so its part rectangles follow the same geometry as
// the view's.
Target targetOf(ViewFixture &f, const char *name)
{
    const auto [column, index] = f.cellOf(name);
    Target t;
    t.frame = f.view->frameOfCellAtColumnIndex(column, index);
    t.cell = std::make_unique<QNTreeCell>();
    f.controller.policy.setupDataCell(t.cell.get());
    t.cell->setAssociatedView(f.view.get());
    t.cell->setObjectValue(f.algo().textByItem(f.doc[name]));
    f.controller.policy.prepareCellForMeasuring(t.cell.get(), column, index);
    return t;
}

enum class Part { Cap, Branch, NoteMark, NoteText, Title, CheckBox };

QPointF pointIn(ViewFixture &f, const char *name, Part part)
{
    Target t = targetOf(f, name);
    QRectF r;
    switch (part) {
    case Part::Cap: r = t.cell->imageRectWithFrame(t.frame); break;
    case Part::Branch: r = t.cell->branchRectWithFrame(t.frame); break;
    case Part::NoteMark: r = t.cell->noteImageRectWithFrame(t.frame); break;
    case Part::NoteText: r = t.cell->noteRectWithFrame(t.frame); break;
    // With the width set to 20, the emptiness check below depends on the title's height only.
    case Part::Title: r = t.cell->titleRectForBounds(t.frame); r.setWidth(20); break;
    case Part::CheckBox: r = t.cell->checkBoxRectWithFrame(t.frame); break;
    }
    // An empty rectangle means that part has no area in this cell, so the failure names the item.
    EXPECT_FALSE(r.isEmpty()) << name;
    // Two points in from the top-left corner keeps the click inside the part rather than on its
    // edge.
    return QPointF(r.left() + 2, r.top() + 2);
}

// Formats the selected column followed by each selected cell index, e.g. column 1 with cells 0 and
// 1 gives "1: 0 1", and no selection gives "-1:".
std::string selection(QNTreeView &view)
{
    std::string s = std::to_string(view.selectedColumn()) + ":";
    view.selectedCellIndexes().enumerateIndexes([&](std::int64_t i) {
        s += " " + std::to_string(i);
        return true;
    });
    return s;
}

// Column 0: A, L; column 1: B (a shown note), C (branch), S (opened
// separately, with a child); column 2: D.
const QString kOutline = QStringLiteral("A+{B,C+{D},S{T}},L");

} // namespace

// What each click target does, with and without modifiers, single and
// double, on leaves, branches and an item opened separately: the message
// the controller gets and the selection after.
TEST(TreeViewClicks, EachTargetSendsItsMessageOrFallsThroughToSelection)
{
    struct Case {
        const char *what;
        const char *item;
        Part part;
        platform::ModifierFlags flags;
        int clicks;
        const char *selectedBefore; // selected alone first, or ""
        std::string message;        // "" for none
        std::string selectionAfter;
    };
    // Messages name column,index of the clicked item, e.g. S is the third item of column 1, hence
    // "openSeparately 1,2". Unmodified clicks on active parts send their message and leave nothing
    // selected, while Shift or Command falls through to selection, e.g. Shift on C's cap with B
    // selected gives "1: 0 1".
    const Case cases[] = {
        {"cap of a branch", "C", Part::Cap, 0, 1, "", "togleBranchByOutlineStyle C", "-1:"},
        {"branch mark of a branch", "C", Part::Branch, 0, 1, "", "togleBranch C", "-1:"},
        {"cap of a branch with Shift", "C", Part::Cap, Modifier::Shift, 1, "B", "", "1: 0 1"},
        {"cap of a leaf", "B", Part::Cap, 0, 1, "", "", "1: 0"},
        {"branch mark of a leaf", "B", Part::Branch, 0, 1, "C", "", "1: 0"},
        {"cap opened separately", "S", Part::Cap, 0, 1, "", "openSeparately 1,2", "-1:"},
        {"branch mark opened separately", "S", Part::Branch, 0, 1, "", "openSeparately 1,2", "-1:"},
        {"cap opened separately, Command", "S", Part::Cap, Modifier::Command, 1, "B", "", "1: 0 2"},
        // The first click of the pair selected C.
        {"cap, Command double click", "C", Part::Cap, Modifier::Command, 2, "", "openSeparately 1,1", "1: 1"},
        {"note mark", "B", Part::NoteMark, 0, 1, "", "togleShowNote B", "-1:"},
        {"note mark with Command", "B", Part::NoteMark, Modifier::Command, 1, "C", "", "1: 0 1"},
        {"check box", "B", Part::CheckBox, 0, 1, "", "toggleCheckBox B", "-1:"},
        {"check box with Shift", "C", Part::CheckBox, Modifier::Shift, 1, "B", "", "1: 0 1"},
        {"title of an unselected cell", "C", Part::Title, 0, 1, "B", "", "1: 1"},
        {"title of the only selected cell", "C", Part::Title, 0, 1, "C", "shouldEdit 1,1", "1: 1"},
        {"note text of the only selected cell", "B", Part::NoteText, 0, 1, "B", "editNote 1,0", "1: 0"},
        {"note text of another cell", "B", Part::NoteText, 0, 1, "C", "", "1: 0"},
        {"title, double click", "L", Part::Title, 0, 2, "", "shouldEdit 0,1", "0: 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh document and view, so no selection or open state carries
        // over.
        Doc doc(kOutline);
        doc["B"]->setDataForKey(QStringLiteral("the note of B"), QStringLiteral("note"));
        doc["B"]->setDataForKey(true, QStringLiteral("showNote"));
        for (const char *name : {"A", "B", "C", "S", "L"})
            doc[name]->setDataForKey(true, QStringLiteral("showCheckState"));
        // The runtime check state is built only after every showCheckState flag is set.
        doc.ds.treeUndoController()->buildRuntimeCheckState();
        // Adding S as a root item is what makes it the item opened separately.
        doc.ds.addRootItem(doc["S"]);
        ViewFixture f(doc);
        f.controller.policy.setIsShowCheckBox(true);
        Windowed w(f);
        // Selects the column first, then the cell in it, both without extending.
        if (*c.selectedBefore) {
            const auto [column, index] = f.cellOf(c.selectedBefore);
            f.view->selectColumnIndexesByExtendingSelection(IndexSet(column), false);
            f.view->selectCellIndexesByExtendingSelection(IndexSet(index), false);
        }
        const QPointF point = pointIn(f, c.item, c.part);
        if (c.clicks == 2)
            w.click(point, c.flags, 1);
        // Calls from the first click of a double click are dropped, so only the final click's
        // messages count.
        f.controller.calls.clear();
        w.click(point, c.flags, c.clicks);
        std::vector<std::string> messages;
        // Selection bracketing and focus notices are left out, so each case compares at most its
        // one message.
        for (const std::string &call : f.controller.calls)
            if (call != "willChange" && call != "didChange" && call != "becameFirstResponder")
                messages.push_back(call);
        EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(selection(*f.view), c.selectionAfter);
        // After each click the view holds no mouse-down cell.
        EXPECT_EQ(f.view->mouseDownColumn(), -1);
        EXPECT_EQ(f.view->mouseDownRow(), -1);
    }
}

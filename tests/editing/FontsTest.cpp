// Fonts, colours and underline of selected titles, from the panels, the
// Format commands and the field editor.

#include "ControllerTestSupport.h"

#include "model/QNDataSource.h"
#include "outlineview/QNScrollView.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/ResponderChain.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>

namespace {

using namespace edittest;
using platform::AttributedString;
using platform::Font;
using platform::ui::FontManager;

} // namespace

namespace platform {
// Google Test finds this printer by argument-dependent lookup, so it has to sit in the namespace
// of Font. It makes a failed font comparison print the face name and point size, for example
// "LiberationSans 12", instead of raw bytes.
inline void PrintTo(const Font &font, std::ostream *out)
{
    *out << font.fontName().toStdString() << ' ' << font.pointSize();
}
} // namespace platform

namespace {
using namespace edittest;
using platform::AttributedString;
using platform::Font;
using platform::ui::FontManager;

// The two fonts differ in both family and size, so a run that took the other run's font, or lost
// its size, shows up in the expectations.
const Font Sans(QStringLiteral("LiberationSans"), 12);
const Font Serif(QStringLiteral("LiberationSerif"), 20);

// Builds an attribute dictionary that holds nothing but the font, so each run built from it
// carries no underline, colour or paragraph style.
AttributedString::Attributes fontAttributes(const Font &font)
{
    return {{platform::FontAttributeName, QVariant::fromValue(font)}};
}

AttributedString twoFonts()
{
    // The runs are "Hel" (3 characters) in Sans 12 and "lo" (2) in Serif 20. So index 0 to 2 reads
    // Sans, and index 3 and 4 read Serif, which is why the tests probe index 0, 3 and 4.
    return AttributedString::fromRuns(QStringLiteral("Hello"), {{3, fontAttributes(Sans)}, {2, fontAttributes(Serif)}});
}

// What a title shows: its characters and, per run, font and underline
// (fixing adds paragraph styles, which show nothing here).
QStringList look(const AttributedString &title)
{
    // The first entry is the plain characters. Each run then adds "location+length face size",
    // with " underlined" when the underline style is non-zero, so twoFonts() gives {"Hello", "0+3
    // LiberationSans 12", "3+2 LiberationSerif 20"}. Colours and other attributes don't enter the
    // list, so comparing two looks ignores them.
    QStringList runs{title.string()};
    for (const AttributedString::Run &run : title.runs()) {
        const Font font = run.attributes.value(platform::FontAttributeName).value<Font>();
        runs << QStringLiteral("%1+%2 %3 %4%5")
                    .arg(run.range.location)
                    .arg(run.range.length)
                    .arg(font.fontName())
                    .arg(font.pointSize())
                    .arg(run.attributes.value(platform::UnderlineStyleAttributeName).toInt() ? " underlined" : "");
    }
    return runs;
}

// The editor's typing undo goes to the outline's undo manager while it lives.
struct EditorUndo {
    // The hook answers with the same manager for every field editor. The destructor clears it, so
    // it never outlives the fixture whose undo manager it hands out.
    explicit EditorUndo(platform::UndoManager *undo)
    {
        WLFieldEditorTextView::setUndoManagerHook([undo](const WLFieldEditorTextView &) { return undo; });
    }
    ~EditorUndo() { WLFieldEditorTextView::setUndoManagerHook(nullptr); }
};

// Five rows in a 600 x 400 view, each giving the font code a different kind of title to handle.
// The view is made first responder so the commands sent below reach it.
struct RichFixture : OutlineFixture<> {
    RichFixture() : OutlineFixture(QStringLiteral("A,B,C,D,E"), QSizeF(600, 400), true)
    {
        // A has two fonts; B a plain title (files carry them); C none at all;
        // D a run without a font; E is empty.
        setTitle("A", QVariant::fromValue(twoFonts()));
        // C loses the key altogether, which differs from E, whose title is an empty attributed
        // string.
        doc["C"]->removeDataForKey(QStringLiteral("title"));
        setTitle("D", QVariant::fromValue(AttributedString(QStringLiteral("Dee"))));
        setTitle("E", QVariant::fromValue(AttributedString()));
        // The titles were written straight to the nodes after the fixture was built, so the view
        // reloads to measure and show them.
        view->reloadData();
        window->makeKeyAndOrderFront();
        window->makeFirstResponder(view);
    }
    void setTitle(const char *name, const QVariant &title) { doc[name]->setDataForKey(title, QStringLiteral("title")); }
    // Reads the title back through the data source with no column, which is the value the view
    // shows rather than the node's raw entry.
    QVariant title(const char *name) { return doc.ds.objectValueByItem(nullptr, doc[name]); }
    // A title that holds no AttributedString converts to a default-constructed one here.
    AttributedString rich(const char *name) { return title(name).value<AttributedString>(); }
    Font fontAt(const char *name, qsizetype index)
    {
        // Returns the font of the run that covers index. For A, index 0 gives Sans and index 3
        // gives Serif.
        return rich(name).attributeAtIndex(platform::FontAttributeName, index).value<Font>();
    }
    void selectAll(std::initializer_list<const char *> names)
    {
        // Items are selected in the order the names are given. The underline test depends on that
        // order to choose the leading title.
        QNNodeList items;
        for (const char *name : names)
            items.push_back(doc[name]);
        controller->selectItems(items);
    }
    // One user action: one undo group.
    template <class Fn>
    void act(Fn fn)
    {
        // Wrapping each action in one group means every undoCount below counts user actions, not
        // the changes to single titles.
        doc.undo.beginUndoGrouping();
        fn();
        doc.undo.endUndoGrouping();
    }
    void sendFont(const platform::ui::FontChange &change)
    {
        // Also checks that the font manager had a receiver that took the change.
        act([&] { EXPECT_TRUE(FontManager::sharedFontManager().sendFontChange(change)); });
    }
};

platform::ui::FontChange bold()
{
    // Only the bold trait is set. Size and family stay at their defaults, so each run keeps its
    // own.
    platform::ui::FontChange change;
    change.addTraits = Font::BoldTrait;
    return change;
}

TEST(Fonts, BoldInRichTextKeepsEachRunsFamilyAndSizeAndUndoesInOneStep)
{
    // The selection covers every kind of title at once: two fonts, plain, missing, a run without a
    // font, and empty.
    RichFixture f;
    f.selectAll({"A", "B", "C", "D", "E"});
    // Read before the change, because D's expected font is derived from the view's title font, not
    // from anything stored in D.
    const Font titleFont = f.controller->textFont();
    f.sendFont(bold());

    // Each run keeps its family and size and moves to that family's bold face: Sans 12 becomes
    // LiberationSans-Bold 12, and Serif 20 becomes LiberationSerif-Bold 20.
    EXPECT_EQ(f.fontAt("A", 0), Font(QStringLiteral("LiberationSans-Bold"), 12));
    EXPECT_EQ(f.fontAt("A", 3), Font(QStringLiteral("LiberationSerif-Bold"), 20));
    ASSERT_EQ(f.title("B").metaType(), QMetaType::fromType<AttributedString>()) << "a plain title takes attributes";
    EXPECT_EQ(f.rich("B").string(), QStringLiteral("B"));
    EXPECT_TRUE(f.fontAt("B", 0).isBold());
    EXPECT_FALSE(f.title("C").isValid()) << "a missing title stays missing";
    EXPECT_EQ(f.fontAt("D", 0), FontManager::fontWithTraits(titleFont, true, false))
        << "a run without a font is converted from the view's title font";
    EXPECT_EQ(f.rich("E"), AttributedString());
    // Five titles changed, yet there is a single undo step, because sendFont grouped them into one
    // action.
    EXPECT_EQ(f.doc.undo.undoCount(), 1);

    // The undo restores both A's runs and B's plain string form, so the stored type comes back as
    // well as the text.
    f.doc.undo.undo();
    EXPECT_EQ(look(f.rich("A")), look(twoFonts()));
    EXPECT_EQ(f.title("B"), QVariant(QStringLiteral("B")));
    EXPECT_FALSE(f.title("C").isValid());
}

TEST(Fonts, PlainTextChangesTheViewsFontAndLeavesTheDocument)
{
    // Built without the fixture's third argument, so the titles stay plain text, unlike in
    // RichFixture.
    OutlineFixture<> f(QStringLiteral("A,B"));
    f.window->makeKeyAndOrderFront();
    f.select("A");
    const Font before = f.controller->textFont();
    platform::ui::FontChange change;
    // Only the size changes, so the expected font is the previous one at 30 points.
    change.size = 30;
    EXPECT_TRUE(FontManager::sharedFontManager().sendFontChange(change));
    EXPECT_EQ(f.controller->textFont(), before.withSize(30));
    // The view's font is not document data, so the change leaves nothing to undo and B's stored
    // title is untouched.
    EXPECT_EQ(f.doc.undo.undoCount(), 0);
    EXPECT_EQ(f.doc["B"]->dataForKey(QStringLiteral("title")), QVariant(QStringLiteral("B")));

    // Attributes and underline are for rich text only.
    platform::ui::AttributesChange underline;
    underline.underline = true;
    // Underline is tried both through the attributes panel and through the command, and neither
    // may write to a plain title.
    FontManager::sharedFontManager().sendAttributesChange(underline);
    f.controller->underline({});
    EXPECT_EQ(f.doc["A"]->dataForKey(QStringLiteral("title")), QVariant(QStringLiteral("A")));
}

TEST(Fonts, UnderlineFollowsTheFirstNonEmptyTitleAndItsMenuItemShowsIt)
{
    RichFixture f;
    QAction item;
    // Binds the item to the "underline:" action, so validateMenuItem judges it as the Underline
    // command.
    platform::ui::setItemAction(&item, QStringLiteral("underline:"));
    f.controller->deselectAll();
    EXPECT_FALSE(f.controller->validateMenuItem(&item)) << "nothing selected";

    // E comes first but is empty, so A leads. A has no underline, which leaves the item unchecked
    // and makes the command turn underline on.
    f.selectAll({"E", "A", "B", "C"});
    EXPECT_TRUE(f.controller->validateMenuItem(&item));
    EXPECT_FALSE(item.isChecked());
    f.act([&] { f.controller->underline({}); });
    for (const char *name : {"A", "B"})
        EXPECT_EQ(f.rich(name).attributeAtIndex(platform::UnderlineStyleAttributeName, 0).toInt(), 1) << name;
    EXPECT_EQ(f.rich("E"), AttributedString()) << "an empty title is left alone";
    // The missing title gets no attributes created for it.
    EXPECT_FALSE(f.title("C").isValid());
    EXPECT_TRUE(f.controller->validateMenuItem(&item));
    EXPECT_TRUE(item.isChecked()) << "the selection is underlined";

    // Led by A, now underlined: every title loses it again.
    f.act([&] { f.controller->underline({}); });
    for (const char *name : {"A", "B"})
        EXPECT_FALSE(f.rich(name).attributeAtIndex(platform::UnderlineStyleAttributeName, 0).isValid()) << name;
    // Taking the underline off again leaves A's runs exactly as twoFonts() built them.
    EXPECT_EQ(look(f.rich("A")), look(twoFonts()));

    OutlineFixture<> plain(QStringLiteral("A"));
    plain.select("A");
    // A plain title is rejected even with a row selected, and the check mark stays off.
    EXPECT_FALSE(plain.controller->validateMenuItem(&item)) << "plain text has no underline";
    EXPECT_FALSE(item.isChecked());
}

TEST(Fonts, TheSelectionsFontAndAttributesReachTheManager)
{
    RichFixture f;
    AttributedString underlined(QStringLiteral("U"), fontAttributes(Sans));
    // The underline covers the whole string, so D's font matches B's while its attributes differ.
    underlined.addAttribute(platform::UnderlineStyleAttributeName, 1, underlined.fullRange());
    f.setTitle("B", QVariant::fromValue(AttributedString(QStringLiteral("Bee"), fontAttributes(Sans))));
    f.setTitle("C", QVariant::fromValue(AttributedString(QStringLiteral("Cee"), fontAttributes(Serif))));
    f.setTitle("D", QVariant::fromValue(underlined));
    struct Case {
        std::initializer_list<const char *> selection;
        Font font;
        bool fontMultiple;
        bool attributesMultiple;
    };
    // Each case gives the selection, the font the manager should show, and whether it should
    // report several fonts and several attribute sets.
    const Case cases[] = {
        {{"B"}, Sans, false, false},
        {{"E", "B"}, Sans, false, false},                 // empty titles count for nothing
        {{"A"}, Sans, true, true},                        // two fonts in one title
        {{"B", "C"}, Sans, true, true},                   // two titles starting differently
        {{"B", "D"}, Sans, false, true},                  // same font, one underlined
        {{"E"}, f.controller->textFont(), false, false},  // nothing to show: the title font
    };
    FontManager &manager = FontManager::sharedFontManager();
    for (const Case &c : cases) {
        f.selectAll(c.selection);
        // Sent by hand so the font manager is brought up to date before it is read.
        f.controller->selectionDidChangeInTreeView(f.view);
        // The first selected name is printed to tell the cases apart in a failure.
        EXPECT_EQ(manager.selectedFont(), c.font) << *c.selection.begin();
        EXPECT_EQ(manager.isMultiple(), c.fontMultiple) << *c.selection.begin();
        EXPECT_EQ(manager.isAttributesMultiple(), c.attributesMultiple) << *c.selection.begin();
    }
}

TEST(Fonts, TitlesMadeAlikeStillShowAnotherFontOrUnderlineInAnyOfThem)
{
    // B and C share one dictionary of attributes, as titles made alike do; D
    // starts with that very dictionary and goes on in another font; E is
    // made alike and then underlined.
    RichFixture f;
    // A single attributes object is shared by B, C, D's first run and E. The multiple-flags
    // therefore have to look past identical first runs and compare every run.
    const AttributedString::Attributes alike = fontAttributes(Sans);
    f.setTitle("B", QVariant::fromValue(AttributedString(QStringLiteral("Bee"), alike)));
    f.setTitle("C", QVariant::fromValue(AttributedString(QStringLiteral("Cee"), alike)));
    f.setTitle("D", QVariant::fromValue(
                        AttributedString::fromRuns(QStringLiteral("Dee"), {{1, alike}, {2, fontAttributes(Serif)}})));
    AttributedString underlined(QStringLiteral("Eee"), alike);
    underlined.addAttribute(platform::UnderlineStyleAttributeName, 1, underlined.fullRange());
    f.setTitle("E", QVariant::fromValue(underlined));
    struct Case {
        std::initializer_list<const char *> selection;
        bool fontMultiple;
        bool attributesMultiple;
    };
    // "BCD" and "CD" count as several fonts because D switches to Serif after its first character.
    // E differs only in underline.
    const Case cases[] = {
        {{"B", "C"}, false, false},
        {{"B", "C", "D"}, true, true},
        {{"C", "D"}, true, true},
        {{"B", "C", "E"}, false, true},
        {{"C", "E"}, false, true},
    };
    FontManager &manager = FontManager::sharedFontManager();
    for (const Case &c : cases) {
        f.selectAll(c.selection);
        f.controller->selectionDidChangeInTreeView(f.view);
        // The names are joined, for example "BCD", so each case is named in a failure.
        std::string selection;
        for (const char *name : c.selection)
            selection += name;
        // Every case starts with B or C, whose font is Sans, so the shown font is Sans throughout.
        EXPECT_EQ(manager.selectedFont(), Sans) << selection;
        EXPECT_EQ(manager.isMultiple(), c.fontMultiple) << selection;
        EXPECT_EQ(manager.isAttributesMultiple(), c.attributesMultiple) << selection;
    }
}

TEST(Fonts, ColourPicksRestyleNonEmptyTitlesOnly)
{
    RichFixture f;
    f.selectAll({"A", "E"});
    // The panel is shared across the application. Setting the dialog's colour and processing
    // events delivers the pick the way a user's click would.
    platform::ui::ColorPanel &panel = platform::ui::ColorPanel::sharedColorPanel();
    f.act([&] {
        panel.dialog()->setCurrentColor(Qt::red);
        QApplication::processEvents();
    });
    const AttributedString a = f.rich("A");
    // Index 4 lies in A's Serif run ("lo"), so it checks both that the colour reached the later
    // run and that the run's font stayed.
    EXPECT_EQ(a.attributeAtIndex(platform::ForegroundColorAttributeName, 4).value<platform::Color>().toQColor(),
              QColor(Qt::red));
    EXPECT_EQ(a.attributeAtIndex(platform::FontAttributeName, 4).value<Font>(), Serif) << "fonts are kept";
    EXPECT_EQ(f.rich("E"), AttributedString());

    // For plain text the pick becomes the view's text colour and records nothing to undo.
    OutlineFixture<> plain(QStringLiteral("A"));
    plain.window->makeKeyAndOrderFront();
    plain.select("A");
    panel.dialog()->setCurrentColor(Qt::blue);
    QApplication::processEvents();
    EXPECT_EQ(plain.controller->textColor().toQColor(), QColor(Qt::blue));
    EXPECT_EQ(plain.doc.undo.undoCount(), 0);
}

// Show Colors opens the colour panel at the colour the selection's text
// shows (where the panel was left counts for nothing), and opening it
// changes no title.
TEST(Fonts, TheColourPanelOpensAtTheSelectionsColour)
{
    FontManager &manager = FontManager::sharedFontManager();
    std::unique_ptr<QAction> showColors(
        platform::ui::makeMenuItem(QStringLiteral("Show Colors"), QStringLiteral("orderFrontColorPanel:")));
    platform::ui::setItemTarget(showColors.get(), &manager);
    platform::ui::ColorPanel &panel = platform::ui::ColorPanel::sharedColorPanel();
    // Each open starts from a hidden panel set to white. A white result would mean the panel kept
    // its old colour, and the returned name has the form "#rrggbb".
    auto openedAt = [&] {
        panel.dialog()->hide();
        panel.setColor(platform::Color::fromQColor(Qt::white));
        showColors->trigger();
        QApplication::processEvents();
        return panel.dialog()->currentColor().name();
    };

    RichFixture f;
    AttributedString red(QStringLiteral("Red"), fontAttributes(Sans));
    red.addAttribute(platform::ForegroundColorAttributeName, QVariant::fromValue(platform::Color::fromQColor(Qt::red)),
                     red.fullRange());
    f.setTitle("B", QVariant::fromValue(red));
    f.view->reloadData();
    const QString titleColour = f.controller->textColor().toQColor().name();
    // The title colour must differ from white, or the case for D could not show where the colour
    // came from.
    ASSERT_NE(titleColour, QColor(Qt::white).name());
    // The undo count before any opening, used later to prove that opening the panel recorded
    // nothing.
    const int undoSteps = f.doc.undo.undoCount();

    f.select("B");
    EXPECT_EQ(openedAt(), QColor(Qt::red).name()) << "a coloured title";
    f.select("D");
    EXPECT_EQ(openedAt(), titleColour) << "a title without a colour of its own";

    // In a title being edited: the selected text, or the typing colour.
    f.select("B");
    const auto [column, index] = f.cellOf("B");
    f.controller->editItemAtColumnIndex(column, index);
    ASSERT_TRUE(f.isEditing());
    // The range (0, 3) selects all of "Red", which is red over its whole length.
    f.editor->setSelectedRange(platform::Range(0, 3));
    EXPECT_EQ(openedAt(), QColor(Qt::red).name()) << "the editor's selection";
    // A caret with no selection takes its typing colour from the red text around it.
    f.editor->setSelectedRange(platform::Range(1, 0));
    EXPECT_EQ(openedAt(), QColor(Qt::red).name()) << "the editor's typing colour";
    // Making the view first responder ends the edit. B must come back byte for byte with no new
    // undo step.
    f.window->makeFirstResponder(f.view);
    EXPECT_EQ(f.rich("B"), red);
    EXPECT_EQ(f.doc.undo.undoCount(), undoSteps);

    OutlineFixture<> plain(QStringLiteral("A"));
    plain.window->makeKeyAndOrderFront();
    plain.select("A");
    EXPECT_EQ(openedAt(), plain.controller->textColor().toQColor().name()) << "plain text";
    panel.dialog()->hide();
}

// Where two grabs of the same size differ: inside the given rows' bands
// or elsewhere.
struct GrabDifference {
    // One flag for pixels inside the given row bands and one for pixels anywhere else.
    bool inRows = false;
    bool elsewhere = false;
};
// Both images are expected to have the same size. One differing pixel is enough to set a flag.
GrabDifference compareGrabs(const QImage &a, const QImage &b, const QList<QRect> &rows)
{
    GrabDifference difference;
    for (int y = 0; y < a.height(); ++y) {
        // QRect::bottom() is top + height - 1, so a band QRect(0, 40, 800, 20) covers y from 40 to
        // 59 inclusive.
        const bool inRow = std::any_of(rows.begin(), rows.end(), [y](const QRect &r) { return r.top() <= y && y <= r.bottom(); });
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            (inRow ? difference.inRows : difference.elsewhere) = true;
        }
    }
    return difference;
}

TEST(Fonts, AColourChangeRedrawsTheSelectedRowsAndLeavesEveryOtherPixel)
{
    // Rows above, between and below the coloured ones, a title in two fonts
    // of different heights and a missing title among them.
    RichFixture f;
    // The window must be on screen so that grab() renders what a user would see.
    f.top->show();
    // Deselecting first keeps the selection highlight out of the reference image.
    f.controller->deselectAll();
    auto grab = [&] {
        QApplication::processEvents();
        return f.top->grab().toImage();
    };
    // Maps the cell's frame into the top widget's coordinates and widens it to the full width, so
    // the band covers everything drawn on that row.
    auto rowOf = [&](const char *name) {
        const auto [column, index] = f.cellOf(name);
        const QRect cell = f.view->frameOfCellAtColumnIndex(column, index).toAlignedRect();
        return QRect(QPoint(0, f.view->mapTo(f.top.get(), cell.topLeft()).y()), QSize(f.top->width(), cell.height()));
    };
    const QImage before = grab();
    // The bands are measured before the colour change, so a row that moved afterwards would count
    // as a difference elsewhere.
    const QList<QRect> coloured{rowOf("B"), rowOf("D")};

    f.selectAll({"B", "D"});
    f.act([&] {
        platform::ui::ColorPanel::sharedColorPanel().dialog()->setCurrentColor(QColor(200, 0, 0));
        QApplication::processEvents();
    });
    ASSERT_TRUE(f.rich("B").attributeAtIndex(platform::ForegroundColorAttributeName, 0).isValid());
    // Deselecting again, so the only difference between the grabs is the colour of the text.
    f.controller->deselectAll();
    const QImage after = grab();
    const GrabDifference changed = compareGrabs(before, after, coloured);
    EXPECT_TRUE(changed.inRows) << "the coloured titles show their colour";
    EXPECT_FALSE(changed.elsewhere) << "every other row is as it was";

    f.view->reloadData();
    // Comparing a fresh reload with the incremental redraw shows that the change left no stale
    // drawing.
    EXPECT_EQ(grab(), after) << "a full reload draws nothing else";
}

// A document window's tab over many rich titles: the scroll view, the tree
// view and its controller, measuring on screen in turns of the held run loop.
struct RichScreen {
    ScopedSettings settings;
    platform::ManualRunLoop runLoop;
    treetest::Doc doc{QString(), true};
    OutlineDocument document;
    RecordingWindowController windowController;
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    QNScrollView *scroll = nullptr;
    QNTreeView *view = new QNTreeView;
    std::unique_ptr<QNTreeViewController> controller = std::make_unique<QNTreeViewController>();
    QNNodeList items;

    explicit RichScreen(int count)
    {
        celltest::ensureRowImages();
        // Each title is an attributed "Title i" in Sans 12. The items are kept in order so a test
        // can select a run of them by position.
        for (int i = 0; i < count; ++i) {
            const QNNodeRef item = doc.add(doc.root(), QString());
            item->setDataForKey(QVariant::fromValue(AttributedString(QStringLiteral("Title %1").arg(i),
                                                                     fontAttributes(Sans))),
                                QStringLiteral("title"));
            items.push_back(item);
        }
        top->resize(400, 300);
        scroll = new QNScrollView(top.get());
        scroll->setGeometry(0, 0, 400, 300);
        scroll->setDocumentView(view);
        platform::ui::Window *window = platform::ui::Window::attach(top.get());
        wireController(view, *controller, windowController, document, doc);
        top->show();
        scroll->tile();
        // The view reloads and then runs out every pending turn, so the start state includes every
        // deferred measurement.
        view->reloadData();
        finishTurns();
        // Makes the view first responder, so the font change sent later reaches the controller.
        window->makeKeyAndOrderFront();
        window->makeFirstResponder(view);
    }
    ~RichScreen()
    {
        controller.reset();
        top.reset();
    }
    void finishTurns()
    {
        // Each turn advances the held loop by 0.01. The cap of 10000 turns stops a loop that keeps
        // rescheduling itself from hanging the test.
        for (int turn = 0; turn < 10000 && runLoop.pendingCount() > 0; ++turn)
            runLoop.advance(0.01);
    }
    QImage grab()
    {
        // Pending events are processed first, so the grab includes any repaint that was queued.
        QApplication::processEvents();
        return top->grab().toImage();
    }
};

TEST(Fonts, ABiggerFontOverManyTitlesDrawsWhatAFullReloadDraws)
{
    // So many titles that their new heights are measured as they show and in
    // later turns: what shows at once, and after the turns, is what a full
    // reload of the outline draws. Selected from the top, or from further
    // down, which the change scrolls to.
    for (const int first : {0, 300}) {
        SCOPED_TRACE(first);
        RichScreen screen(700);
        // The selection runs from first to the end: all 700 titles, or the last 400.
        screen.controller->selectItems(QNNodeList(screen.items.begin() + first, screen.items.end()));
        platform::ui::FontChange bigger;
        // Stepping 12-point titles up by 6 gives 18, which is checked on the last title because it
        // is the furthest from the screen.
        bigger.sizeStep = 6;
        screen.doc.undo.beginUndoGrouping();
        EXPECT_TRUE(FontManager::sharedFontManager().sendFontChange(bigger));
        screen.doc.undo.endUndoGrouping();
        ASSERT_EQ(screen.doc.ds.objectValueByItem(nullptr, screen.items.back())
                      .value<AttributedString>()
                      .attributeAtIndex(platform::FontAttributeName, 0)
                      .value<Font>()
                      .pointSize(),
                  18);
        // Deselecting removes the highlight, so later grabs compare text and layout only.
        screen.controller->deselectAll();
        const QImage changed = screen.grab();
        // Recorded after the change, because selecting from title 300 may scroll the view.
        const double top = screen.view->visibleRect().y();
        screen.finishTurns();
        EXPECT_EQ(screen.view->visibleRect().y(), top) << "the turns move nothing shown";
        EXPECT_EQ(screen.grab(), changed);

        // A full reload plus all its turns must produce the same pixels as the incremental path.
        screen.view->reloadData();
        screen.finishTurns();
        EXPECT_EQ(screen.grab(), changed) << "a full reload draws nothing else";
    }
}

TEST(Fonts, ARichEditorsFontChangeIsOneUndoStep)
{
    RichFixture f;
    // Typing undo in the editor goes to the document's manager, so both changes below appear in
    // doc.undo.
    EditorUndo undo(&f.doc.undo);
    f.select("A");
    const auto [column, index] = f.cellOf("A");
    f.controller->editItemAtColumnIndex(column, index);
    ASSERT_TRUE(f.isEditing());
    // The range (0, 5) selects all of "Hello", so both of A's runs are in the selection.
    f.editor->setSelectedRange(platform::Range(0, 5));
    const AttributedString before = f.editor->attributedString();
    f.sendFont(bold());
    EXPECT_TRUE(f.editor->attributedString().attributeAtIndex(platform::FontAttributeName, 4).value<Font>().isBold());
    // While editing, the change stays in the editor's text, and the stored title still matches
    // twoFonts().
    EXPECT_EQ(look(f.rich("A")), look(twoFonts())) << "the editor changes its own text";
    f.act([&] {
        QAction underline;
        platform::ui::setItemAction(&underline, QStringLiteral("underline:"));
        // A null target sends the action along the responder chain, where the editor takes it.
        EXPECT_TRUE(platform::ui::sendAction(QStringLiteral("underline:"), nullptr, &underline));
    });
    EXPECT_EQ(f.editor->attributedString().attributeAtIndex(platform::UnderlineStyleAttributeName, 0).toInt(), 1);

    // Two acts make two groups, so the first undo removes only the underline and the second
    // removes the bold.
    f.doc.undo.undo();
    EXPECT_FALSE(f.editor->attributedString().attributeAtIndex(platform::UnderlineStyleAttributeName, 0).isValid());
    f.doc.undo.undo();
    EXPECT_EQ(look(f.editor->attributedString()), look(before));
}

// Bold and Italic in a title being edited judge the editor's selection (its
// typing attributes without one), not the stored title: pressed again, they
// take the trait off. Once the edit ends they follow the selected rows again.
TEST(Fonts, BoldAndItalicInTheEditorFollowItsSelection)
{
    RichFixture f;
    EditorUndo undo(&f.doc.undo);
    // A single Sans run, so any change to part of "alpha beta" splits it, and index 0 shows
    // whether the rest was left alone.
    f.setTitle("B", QVariant::fromValue(AttributedString(QStringLiteral("alpha beta"), fontAttributes(Sans))));
    f.view->reloadData();
    FontManager &manager = FontManager::sharedFontManager();
    std::unique_ptr<QAction> boldItem(
        platform::ui::makeMenuItem(QStringLiteral("Bold"), QStringLiteral("addFontTrait:"), FontManager::BoldTag));
    std::unique_ptr<QAction> italicItem(
        platform::ui::makeMenuItem(QStringLiteral("Italic"), QStringLiteral("addFontTrait:"), FontManager::ItalicTag));
    platform::ui::setItemTarget(boldItem.get(), &manager);
    platform::ui::setItemTarget(italicItem.get(), &manager);
    struct Case {
        const char *name;
        QAction *item;
        unsigned trait;
    };
    const Case cases[] = {{"bold", boldItem.get(), Font::BoldTrait}, {"italic", italicItem.get(), Font::ItalicTrait}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.select("B");
        const auto [column, index] = f.cellOf("B");
        f.controller->editItemAtColumnIndex(column, index);
        ASSERT_TRUE(f.isEditing());
        f.editor->setSelectedRange(platform::Range(6, 4)); // "beta"
        // True when the editor's font at the given index has the trait being tested.
        auto traitAt = [&](qsizetype at) {
            return bool(f.editor->attributedString().attributeAtIndex(platform::FontAttributeName, at).value<Font>().traits()
                        & c.trait);
        };
        // Three presses in a row must give on, off, on. Each press toggles according to the
        // current state of the selection.
        for (const bool on : {true, false, true}) {
            // The menu shows the selection's state before the press.
            EXPECT_TRUE(platform::ui::validateMenuItem(c.item));
            EXPECT_EQ(c.item->isChecked(), !on);
            // The shortcut judges the item as it triggers it.
            f.act([&] { c.item->trigger(); });
            EXPECT_EQ(traitAt(6), on) << "after a press that should turn it " << (on ? "on" : "off");
            EXPECT_EQ(traitAt(9), on);
            EXPECT_FALSE(traitAt(0)) << "the rest of the title is untouched";
        }
        // The extra press turns the trait off, so the caret case below starts from plain text.
        f.act([&] { c.item->trigger(); });
        ASSERT_FALSE(traitAt(6));

        // No selection: the typing attributes.
        f.editor->setSelectedRange(platform::Range(3, 0));
        f.act([&] { c.item->trigger(); });
        EXPECT_TRUE(f.editor->typingAttributes().value(platform::FontAttributeName).value<Font>().traits() & c.trait);
        EXPECT_TRUE(platform::ui::validateMenuItem(c.item));
        EXPECT_TRUE(c.item->isChecked());
        f.act([&] { c.item->trigger(); });
        EXPECT_FALSE(f.editor->typingAttributes().value(platform::FontAttributeName).value<Font>().traits() & c.trait);
        // This press leaves the typing attributes with the trait on. The checks after the edit
        // then show the item follows B's stored title, not leftover typing state.
        f.act([&] { c.item->trigger(); });

        // The edit ends (nothing was typed in that face): B's stored title again.
        f.window->makeFirstResponder(f.view);
        ASSERT_FALSE(f.isEditing());
        // With the edit over, the manager shows B's stored font again.
        EXPECT_EQ(manager.selectedFont(), Sans);
        EXPECT_TRUE(platform::ui::validateMenuItem(c.item));
        EXPECT_FALSE(c.item->isChecked());
    }
}

TEST(Fonts, APlainEditorsFontChangeRestylesTheView)
{
    OutlineFixture<> f(QStringLiteral("A,B"));
    f.window->makeKeyAndOrderFront();
    f.select("A");
    const auto [column, index] = f.cellOf("A");
    f.controller->editItemAtColumnIndex(column, index);
    ASSERT_TRUE(f.isEditing());
    // With only a caret, the plain editor applies the font to the whole title and to the view's
    // font.
    f.editor->setSelectedRange(platform::Range(0, 0));
    const Font before = f.controller->textFont();
    EXPECT_TRUE(FontManager::sharedFontManager().sendFontChange(bold()));
    EXPECT_EQ(f.controller->textFont(), FontManager::fontWithTraits(before, true, false));
    EXPECT_TRUE(f.editor->currentFont().isBold()) << "the whole plain text";
    // The view's font is not part of the document, so the change has nothing to undo.
    EXPECT_EQ(f.doc.undo.undoCount(), 0);
}

} // namespace

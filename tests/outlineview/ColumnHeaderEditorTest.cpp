/*
 * Tests the header title editor on an outline shown in three columns of 100 points. A double-click
 * in the header opens a field editor over that column's title, and Return or Escape stores the
 * typed text and reports it to a delegate. The fixture joins a window, a field editor that logs
 * its spell-check and link set-up calls, and a delegate that can refuse columns or stop answering
 * shouldEdit. Helpers send a double-click at an x in the header and count the dark pixels over a
 * column's title. Destroying the editor must detach it from the view.
 */
#include "ScrollViewSupport.h"

#include "outlineview/QNColumnHeaderEditor.h"
#include "platform/ui/FieldEditor.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace tabletest;
using platform::ui::FieldEditor;
using platform::ui::Window;

namespace {

// Records the set-up calls the outline's own field editor refines.
class SetUpRecordingEditor : public FieldEditor {
public:
    // Each set-up call is logged in order as its name and value, with booleans shown as 1 or 0.
    QStringList calls;
    void setIsCheckTextInDocument(bool check) override { calls << QStringLiteral("check %1").arg(check); }
    void setIsPostsSpellCheckingNoResultsNotifications(bool posts) override
    {
        calls << QStringLiteral("noResults %1").arg(posts);
    }
    void setIsPostsSpellCheckingDidWrapNotifications(bool posts) override
    {
        calls << QStringLiteral("didWrap %1").arg(posts);
    }
    void setupLinkAttributesForPlainText() override { calls << QStringLiteral("links"); }
    void restoreSpellCheckingAttributes() override { calls << QStringLiteral("spelling"); }
};

class HeaderDelegate : public QNColumnHeaderEditorDelegate {
public:
    bool answersShould = true;
    std::set<std::uint64_t> refused;
    struct Change {
        std::int64_t column;
        QString title, old;
        bool titleIsNull;
    };
    std::vector<Change> changes;
    // The title-change message is always answered, but shouldEdit is answered only while
    // answersShould is set, so clearing it acts like a delegate without that method.
    bool respondsTo(Optional message) const override
    {
        return message == Optional::ColumnHeaderTitleDidChange || answersShould;
    }
    bool shouldEditColumnHeader(std::uint64_t column) override { return !refused.count(column); }
    void columnHeaderTitleDidChange(std::int64_t column, const QString &title, const QString &old) override
    {
        // QString treats null and empty as equal, so nullness is kept separately to tell a title
        // erased by typing from a null title set from code.
        changes.push_back({column, title, old, title.isNull()});
    }
};

class HeaderEditing : public ::testing::Test {
protected:
    // With three columns of 100 points, column c covers x from c*100 to c*100+100, so x 150 falls
    // in column 1.
    HeaderEditing() : outline(QStringLiteral("A+{B+{C}}")), s(outline, {100, 100, 100})
    {
        window = Window::forWidget(s.scrollView.get());
        editor = new SetUpRecordingEditor;
        window->setFieldEditor(editor);
        headerEditor = std::make_unique<QNColumnHeaderEditor>(s.view);
        headerEditor->setDelegate(&delegate);
        for (int c = 0; c < 3; ++c)
            s.columns[std::size_t(c)]->headerCell()->setStringValue(QStringLiteral("Level %1").arg(c));
        // Resetting the shared click counter keeps clicks from earlier tests from adding to the
        // first double-click here.
        platform::ui::ClickCounter::shared().reset();
    }
    void doubleClick(double x)
    {
        // Without this reset, a pair sent right after another pair would count as a third and
        // fourth click instead of a new double-click.
        platform::ui::ClickCounter::shared().reset();
        Mouse mouse{s.header()};
        mouse.click(x);
        mouse.click(x);
    }
    QString titleOf(int c) const { return s.columns[std::size_t(c)]->headerCell()->stringValue(); }
    // Dark pixels the header draws within the column's title.
    int inkInColumn(int c)
    {
        // The editor is hidden while rendering so that its own text is not counted as the header's
        // title, and it is shown again afterwards.
        const bool shown = editor->isVisible();
        editor->hide();
        QImage image(s.header()->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        s.header()->render(&image);
        if (shown)
            editor->show();
        int ink = 0;
        // Only x from c*100+4 to c*100+89 is scanned (104 to 189 for column 1), and a pixel counts
        // when its grey is below 100.
        for (int y = 0; y < image.height(); ++y)
            for (int x = c * 100 + 4; x < c * 100 + 90; ++x)
                ink += qGray(image.pixel(x, y)) < 100;
        return ink;
    }

    Outline outline;
    ScrollFixture s;
    Window *window = nullptr;
    SetUpRecordingEditor *editor = nullptr;
    HeaderDelegate delegate;
    std::unique_ptr<QNColumnHeaderEditor> headerEditor;
};

TEST_F(HeaderEditing, DoubleClickOpensTheEditorOverTheTitle)
{
    EXPECT_EQ(s.view->doubleActionTarget(), headerEditor.get());
    EXPECT_EQ(s.view->doubleAction(), QStringLiteral("editHeaderTitle:"));
    ASSERT_GT(inkInColumn(1), 0);

    doubleClick(150);
    EXPECT_EQ(headerEditor->column(), 1);
    EXPECT_EQ(headerEditor->oldTitle(), QStringLiteral("Level 1"));
    EXPECT_EQ(editor->parentWidget(), s.header());
    EXPECT_TRUE(editor->isVisible());
    const QRectF title = s.columns[1]->headerCell()->titleRectForBounds(s.header()->headerRectOfColumn(1));
    // The editor covers the title rect less 1 point at the top and bottom, rounded out to whole
    // pixels.
    EXPECT_EQ(editor->geometry(), QRectF(title.x(), title.y() + 1, title.width(), title.height() - 2).toAlignedRect());
    EXPECT_EQ(editor->string(), QStringLiteral("Level 1"));
    EXPECT_EQ(editor->calls, (QStringList{QStringLiteral("check 1"), QStringLiteral("spelling"), QStringLiteral("links"),
                                          QStringLiteral("noResults 0"), QStringLiteral("didWrap 0")}));
    // The title is not drawn under the editor.
    EXPECT_EQ(titleOf(1), QString());
    EXPECT_EQ(inkInColumn(1), 0);
    // Keys go to the editor because it is now the window's first responder.
    EXPECT_EQ(window->firstResponder(), editor);

    // Ctrl+A selects "Level 1" so that the typed text replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Topics"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(titleOf(1), QStringLiteral("Topics"));
    EXPECT_GT(inkInColumn(1), 0);
    ASSERT_EQ(delegate.changes.size(), 1u);
    EXPECT_EQ(delegate.changes[0].column, 1);
    EXPECT_EQ(delegate.changes[0].title, QStringLiteral("Topics"));
    EXPECT_EQ(delegate.changes[0].old, QStringLiteral("Level 1"));
    // A column of -1 and a null old title mean that no edit is in progress.
    EXPECT_EQ(headerEditor->column(), -1);
    EXPECT_TRUE(headerEditor->oldTitle().isNull());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(window->firstResponder(), s.view);
}

TEST_F(HeaderEditing, EscapeKeepsTheTypedTitleAndErasingStoresEmpty)
{
    struct Case {
        QString typed;
        bool escape;
    };
    // The cases are typed text with Escape, an erased title with Return, and an erased title with
    // Escape. Escape still stores what was typed instead of going back to the old title.
    const Case cases[] = {{QStringLiteral("Kept"), true}, {QString(), false}, {QString(), true}};
    for (const Case &c : cases) {
        delegate.changes.clear();
        doubleClick(50);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, c.typed);
        // The old title is read before the key because ending the edit clears it.
        const QString before = headerEditor->oldTitle();
        QTest::keyClick(editor, c.escape ? Qt::Key_Escape : Qt::Key_Return);
        EXPECT_EQ(titleOf(0), c.typed.isEmpty() ? QString() : c.typed);
        ASSERT_EQ(delegate.changes.size(), 1u);
        // An erased title reaches the delegate as an empty string that is not null.
        EXPECT_EQ(delegate.changes[0].title, c.typed.isEmpty() ? QStringLiteral("") : c.typed);
        EXPECT_FALSE(delegate.changes[0].titleIsNull);
        EXPECT_EQ(delegate.changes[0].old, before);
        EXPECT_FALSE(editor->isVisible());
    }
}

TEST_F(HeaderEditing, ClicksThatDoNotEdit)
{
    // Right of the last column (narrowed after it was fitted to the width).
    s.columns[2]->setWidth(20);
    // Column 2, narrowed to 20, now ends at x 220, so x 350 hits no column.
    doubleClick(350);
    EXPECT_EQ(headerEditor->column(), -1);
    // A refusing delegate.
    delegate.refused = {2};
    doubleClick(210);
    EXPECT_EQ(headerEditor->column(), -1);
    EXPECT_EQ(titleOf(2), QStringLiteral("Level 2"));
    // A delegate that does not answer allows every column.
    delegate.answersShould = false;
    doubleClick(210);
    EXPECT_EQ(headerEditor->column(), 2);
    headerEditor->endEditing();
    EXPECT_EQ(headerEditor->column(), -1);
    EXPECT_FALSE(editor->isVisible());
    // Not a header event: nothing.
    headerEditor->editHeaderTitle({});
    EXPECT_EQ(headerEditor->column(), -1);
}

TEST_F(HeaderEditing, SetColumnHeaderTitleFromCode)
{
    // A null title set from code is passed on as null, unlike an erased typed title.
    headerEditor->setColumnHeaderTitle(1, QString());
    EXPECT_EQ(titleOf(1), QString());
    ASSERT_EQ(delegate.changes.size(), 1u);
    EXPECT_TRUE(delegate.changes[0].titleIsNull);
    EXPECT_EQ(delegate.changes[0].old, QStringLiteral("Level 1"));

    // Columns that do not exist (a title undone after levels were hidden).
    for (std::int64_t column : {std::int64_t(-1), std::int64_t(3), std::int64_t(10000)})
        headerEditor->setColumnHeaderTitle(column, QStringLiteral("x"));
    // Columns -1, 3 and 10000 are outside the three columns, so they change nothing and the
    // delegate hears nothing more.
    EXPECT_EQ(delegate.changes.size(), 1u);
}

TEST_F(HeaderEditing, ReleasedEditorLetsGo)
{
    doubleClick(150);
    // Destroying the editor during an edit clears the view's double action and target, and it
    // hides and ends the field editor.
    headerEditor.reset();
    EXPECT_EQ(s.view->doubleActionTarget(), nullptr);
    EXPECT_EQ(s.view->doubleAction(), QString());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(editor->isEditing());
    doubleClick(150);
    EXPECT_FALSE(editor->isVisible());

    // Another target set since: left alone.
    QNColumnHeaderEditor first(s.view);
    {
        QNColumnHeaderEditor second(s.view);
        EXPECT_EQ(s.view->doubleActionTarget(), &second);
    }
    // The second editor's destructor clears the target, and the first editor is not put back.
    EXPECT_EQ(s.view->doubleActionTarget(), nullptr);
    {
        QNColumnHeaderEditor third(s.view);
        platform::ui::Responder other;
        s.view->setDoubleActionTarget(&other);
    }
    // The third editor's target had already been replaced, so its destructor leaves the double
    // action set.
    EXPECT_EQ(s.view->doubleAction(), QStringLiteral("editHeaderTitle:"));
}

} // namespace

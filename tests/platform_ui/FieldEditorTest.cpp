/*
 * Tests how text cells edit in a window's single field editor. The fixture builds a top-level
 * widget holding a HostView, attaches a Window to it and asks that window for the field editor.
 * Each test has a TextFieldCell start editing in the host, with a RecordingTextDelegate as the
 * delegate. It then drives the editor with simulated keys or direct calls and compares the
 * delegate's log and the editor's state with what is expected. The log keeps messages in the order
 * they arrive, so the expected lists also fix the order of the notifications.
 */
#include "ResponderTestSupport.h"

#include "platform/ui/Cell.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QTest>

using namespace uitest;

namespace {

// Records every message; answers and command handling are set per test.
class RecordingTextDelegate : public TextDelegate {
public:
    // One entry per message, with the movement or the old selection appended when the message
    // carries one. Tests clear it before the step they check.
    QStringList log;
    // Answer to textShouldBeginEditing; false makes the editor ignore typing
    // (RefusedBeginKeepsTheText).
    bool shouldBegin = true;
    // Answer to textShouldEndEditing; false keeps the session open against a non-forced end.
    bool shouldEnd = true;
    // Commands named here are reported as handled, so the editor does not act on them itself.
    QStringList takenCommands;
    // Runs after didEnd is logged, letting a test act from inside the end notification.
    std::function<void(const Notification &)> onEnd;
    QVariantMap lastUserInfo;

    bool textShouldBeginEditing(FieldEditor *) override
    {
        log << QStringLiteral("shouldBegin");
        return shouldBegin;
    }
    bool textShouldEndEditing(FieldEditor *) override
    {
        log << QStringLiteral("shouldEnd");
        return shouldEnd;
    }
    void textDidBeginEditing(const Notification &) override { log << QStringLiteral("didBegin"); }
    void textDidChange(const Notification &) override { log << QStringLiteral("didChange"); }
    void textDidEndEditing(const Notification &n) override
    {
        // toInt gives 0 when the key is absent, the same value an end without a key reports, so
        // "didEnd 0" covers both.
        log << QStringLiteral("didEnd %1").arg(n.userInfo.value(TextMovementKey).toInt());
        lastUserInfo = n.userInfo;
        if (onEnd)
            onEnd(n);
    }
    void textViewDidChangeSelection(const Notification &n) override
    {
        // Logged as location,length. For example, after End in "ab" the first typed key reports
        // "2,0".
        const Range old = n.userInfo.value(OldSelectedCharacterRangeKey).value<Range>();
        log << QStringLiteral("selection from %1,%2").arg(old.location).arg(old.length);
    }
    bool textViewDoCommandBySelector(FieldEditor *, const QString &command) override
    {
        log << QStringLiteral("command ") + command;
        // True tells the editor the delegate took the command.
        return takenCommands.contains(command);
    }
};

// A view hosting cells: the widget shows it scrolled to origin.
class HostView : public QWidget, public CellControlView, public Responder {
public:
    using QWidget::QWidget;
    // The scroll offset the host reports; tests set it to simulate a scrolled view.
    QPointF origin;
    // While editing, the editor is reparented to this widget.
    QWidget *fieldEditorHost() override { return this; }
    QPointF fieldEditorHostOrigin() const override { return origin; }
    // Lets the window make the host first responder, as EndsOncePerSession does from the delegate.
    bool acceptsFirstResponder() const override { return true; }
};

class FieldEditorTest : public SeamsFixture {
protected:
    void SetUp() override
    {
        SeamsFixture::SetUp();
        top = std::make_unique<QWidget>();
        top->resize(400, 300);
        host = new HostView(top.get());
        // Places the host inside the 400x300 top widget; editor geometry is checked in host
        // coordinates.
        host->setGeometry(10, 20, 300, 200);
        window = Window::attach(top.get());
        top->show();
        // True asks the window to create the editor; OneEditorPerWindow shows that false returns
        // null for a window without one.
        editor = window->fieldEditorForObject(true, host);
    }
    void TearDown() override
    {
        // Destroying top also destroys its child widgets, the host among them, before the fixture
        // base tears down.
        top.reset();
        SeamsFixture::TearDown();
    }
    void edit(const QString &text, QRectF frame = {40, 60, 120, 20})
    {
        // The cell lives only for this call, so tests afterwards work through the editor and the
        // delegate alone.
        TextFieldCell cell(text);
        cell.editWithFrame(frame, host, editor, &delegate, nullptr);
    }

    std::unique_ptr<QWidget> top;
    HostView *host = nullptr;
    Window *window = nullptr;
    FieldEditor *editor = nullptr;
    RecordingTextDelegate delegate;
};

TEST_F(FieldEditorTest, TextTypedIntoAnEmptyRichCellTakesTheCellsFont)
{
    // Without it the typed title kept no font and showed in the default one,
    // smaller than text pasted or read in the document's font.
    const Font font(QStringLiteral("Helvetica"), 13);
    struct Case {
        const char *name;
        AttributedString value;
        double typedSize;
    };
    // An empty value types in the cell's 13 pt font. A value whose text already has a 20 pt font
    // passes that font on to typed text instead.
    const Case cases[] = {
        {"empty", AttributedString(), 13},
        {"with text of its own font", AttributedString(QStringLiteral("x"), {{FontAttributeName, QVariant::fromValue(
                                                                                  Font(QStringLiteral("Helvetica"), 20))}}),
         20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextFieldCell cell;
        cell.setFont(font);
        cell.setObjectValue(QVariant::fromValue(c.value));
        cell.editWithFrame(QRectF(40, 60, 120, 20), host, editor, &delegate, nullptr);
        // Puts the caret after any existing text, so typed characters follow the value's last run.
        editor->setSelectedRange(Range(editor->string().size(), 0));
        QTest::keyClicks(editor, QStringLiteral("Typed"));
        const AttributedString typed = editor->attributedString();
        ASSERT_GE(typed.length(), 5);
        // The last character is one of the typed ones, since at least five were appended.
        const QVariant typedFont = typed.attributesAtIndex(typed.length() - 1).value(FontAttributeName);
        ASSERT_TRUE(typedFont.canConvert<Font>());
        EXPECT_EQ(typedFont.value<Font>().pointSize(), c.typedSize);
        // Ends each case so the next editWithFrame starts a fresh session.
        cell.endEditing(editor);
    }
}

TEST_F(FieldEditorTest, OneEditorPerWindowWithoutFrameOrScrollBars)
{
    ASSERT_NE(editor, nullptr);
    // Without the create flag the existing editor comes back, showing there is one per window.
    EXPECT_EQ(window->fieldEditorForObject(false, nullptr), editor);
    EXPECT_EQ(editor->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(editor->document()->documentMargin(), 0);

    QWidget other;
    Window *otherWindow = Window::attach(&other);
    // A window that never made an editor has none. Asking it to create one gives an editor
    // distinct from the first window's.
    EXPECT_EQ(otherWindow->fieldEditorForObject(false, nullptr), nullptr);
    EXPECT_NE(otherWindow->fieldEditorForObject(true, nullptr), editor);
}

TEST_F(FieldEditorTest, CellPlacesEditorOverItsFrameAndItMovesWithScrolling)
{
    // With the host scrolled to y 500, a cell frame at y 560 lands at 560 − 500 = 60 in the
    // widget.
    host->origin = QPointF(0, 500);
    TextFieldCell cell(QStringLiteral("Title"));
    cell.setTextColor(Color::colorWithCalibratedRed(1, 0, 0, 1));
    cell.setAlignment(TextAlignment::Center);
    cell.editWithFrame(QRectF(40, 560, 120, 20), host, editor, &delegate, nullptr);

    EXPECT_EQ(editor->parentWidget(), host);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->geometry(), QRect(40, 60, 120, 20));
    EXPECT_EQ(editor->string(), QStringLiteral("Title"));
    // Editing starts with the whole five-character title selected.
    EXPECT_EQ(editor->selectedRange(), Range(0, 5));
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(editor->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    EXPECT_EQ(window->firstResponder(), editor);
    EXPECT_EQ(editor->delegate(), &delegate);

    // A new origin of 540 moves the editor to 560 − 540 = 20 without re-editing.
    editor->setHostOrigin(QPointF(0, 540));
    EXPECT_EQ(editor->geometry(), QRect(40, 20, 120, 20));

    // Ending hides the editor, hands it back to the top widget and drops the delegate.
    cell.endEditing(editor);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->parentWidget(), top.get());
    EXPECT_EQ(editor->delegate(), nullptr);
}

// Return, Tab and Backtab end editing with their movement; the delegate sees
// each command first and may keep it.
TEST_F(FieldEditorTest, KeysEndEditingUnlessTheDelegateTakesThem)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString command;
        int movement;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("insertNewline:"), TextMovement::Return},
        {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("insertTab:"), TextMovement::Tab},
        {Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("insertBacktab:"), TextMovement::Backtab},
    };
    for (const Case &c : cases) {
        // Each key runs twice: once with the delegate keeping its command, once without.
        for (bool taken : {true, false}) {
            SCOPED_TRACE(c.command.toStdString() + (taken ? " taken" : " default"));
            delegate.log.clear();
            delegate.takenCommands = taken ? QStringList{c.command} : QStringList{};
            edit(QStringLiteral("x"));
            QTest::keyClick(editor, Qt::Key(c.key), c.modifiers);
            if (taken) {
                EXPECT_EQ(delegate.log, QStringList{QStringLiteral("command ") + c.command});
                EXPECT_TRUE(editor->isEditing());
                // Forced here so the next iteration's edit starts a new session.
                editor->forceEndEditing();
            } else {
                // The delegate sees the command, is asked whether to end, then gets didEnd with
                // the key's movement.
                EXPECT_EQ(delegate.log, (QStringList{QStringLiteral("command ") + c.command,
                                                     QStringLiteral("shouldEnd"),
                                                     QStringLiteral("didEnd %1").arg(c.movement)}));
                EXPECT_FALSE(editor->isEditing());
                EXPECT_FALSE(editor->isVisible());
                // After ending, first responder status goes to the window itself.
                EXPECT_EQ(window->firstResponder(), window);
            }
        }
    }
}

TEST_F(FieldEditorTest, TypingAsksOnceThenReportsChangesAndSelection)
{
    edit(QStringLiteral("ab"));
    // Moves the caret to 2 before the log is cleared, so End's own selection message is not
    // counted.
    QTest::keyClick(editor, Qt::Key_End);
    delegate.log.clear();
    QTest::keyClicks(editor, QStringLiteral("cd"));
    // The first keystroke asks and begins. Each key then reports the caret where it stood before
    // insertion (2,0, then 3,0) ahead of its didChange.
    EXPECT_EQ(delegate.log, (QStringList{QStringLiteral("shouldBegin"), QStringLiteral("didBegin"),
                                         QStringLiteral("selection from 2,0"), QStringLiteral("didChange"),
                                         QStringLiteral("selection from 3,0"), QStringLiteral("didChange")}));
    EXPECT_EQ(editor->string(), QStringLiteral("abcd"));
    EXPECT_TRUE(editor->didChangeText());

    delegate.log.clear();
    QTest::keyClick(editor, Qt::Key_Left);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->string(), QStringLiteral("abd"));
    EXPECT_TRUE(delegate.log.contains(QStringLiteral("command deleteBackward:")));
    // A session asks shouldBegin only once; later edits skip it and still route commands through
    // the delegate.
    EXPECT_FALSE(delegate.log.contains(QStringLiteral("shouldBegin")));
}

TEST_F(FieldEditorTest, RefusedBeginKeepsTheText)
{
    delegate.shouldBegin = false;
    edit(QStringLiteral("keep"));
    QTest::keyClicks(editor, QStringLiteral("zz"));
    // With begin refused, neither typing nor Backspace alters the text.
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->string(), QStringLiteral("keep"));
    EXPECT_FALSE(editor->didChangeText());
    EXPECT_FALSE(delegate.log.contains(QStringLiteral("didChange")));
}

// Losing first responder status ends the session once; a delegate that moves
// first responder status while it ends does not end it again.
TEST_F(FieldEditorTest, EndsOncePerSession)
{
    // A second responder to move first responder status to.
    auto *view = new HostView(top.get());
    // During didEnd the delegate pulls status back to the host. The test expects that call to
    // change neither the new first responder nor the count of ends.
    delegate.onEnd = [&](const Notification &) { window->makeFirstResponder(host); };
    edit(QStringLiteral("t"));
    EXPECT_TRUE(window->makeFirstResponder(view));
    EXPECT_EQ(delegate.log.count(QStringLiteral("didEnd 0")), 1);
    EXPECT_EQ(window->firstResponder(), view);
    EXPECT_FALSE(editor->isVisible());

    // Taken away and refocused after the end: nothing more.
    editor->clearFocus();
    window->makeFirstResponder(host);
    window->endEditingFor(nullptr);
    EXPECT_EQ(delegate.log.count(QStringLiteral("didEnd 0")), 1);
}

TEST_F(FieldEditorTest, DelegateCanRefuseToEndButNotAForcedEnd)
{
    delegate.shouldEnd = false;
    edit(QStringLiteral("t"));
    // Refusal blocks resigning: the editor stays first responder, and Return does not end either.
    EXPECT_FALSE(window->makeFirstResponder(nullptr));
    EXPECT_EQ(window->firstResponder(), editor);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isEditing());
    // endEditingFor ends the session despite the refusal and reports no movement.
    window->endEditingFor(nullptr);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(delegate.log.count(QStringLiteral("didEnd 0")), 1);
    EXPECT_EQ(window->firstResponder(), window);
}

// The raw text keeps what plain-text conversion would change.
TEST_F(FieldEditorTest, StringKeepsSpecialCharacters)
{
    // A no-break space and a line separator are expected back unchanged. Loading them does not
    // count as a user change.
    const QString text = QStringLiteral("a\u00A0b\u2028c");
    edit(text);
    EXPECT_EQ(editor->string(), text);
    EXPECT_FALSE(editor->didChangeText());
    // A plain newline set directly is kept as well.
    editor->setString(QStringLiteral("one\ntwo"));
    EXPECT_EQ(editor->string(), QStringLiteral("one\ntwo"));
}

TEST_F(FieldEditorTest, AttributedValueComesBackUnchanged)
{
    AttributedString value(QStringLiteral("Bold"),
                           {{FontAttributeName, QVariant::fromValue(Font(QStringLiteral("Helvetica-Bold"), 14))}});
    TextFieldCell cell;
    cell.setAttributedStringValue(value);
    cell.editWithFrame(QRectF(0, 0, 100, 20), host, editor, &delegate, nullptr);
    // The font attribute survives the round trip into the editor.
    EXPECT_EQ(editor->attributedString(), value);
    editor->forceEndEditing();
}

} // namespace

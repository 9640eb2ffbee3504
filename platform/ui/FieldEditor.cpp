#include "platform/ui/FieldEditor.h"

#include "platform/text/AttributedStringQt.h"
#include "platform/text/StyleFallback.h"
#include "platform/ui/Event.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"

#include <QKeyEvent>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace platform::ui {

namespace {

// Shows text whose face has no glyphs in its style in a plainer style, as
// text is drawn elsewhere; the document's formats stay as they are.
class StyleFallbackHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &text) override
    {
        const QTextBlock block = currentBlock();
        const QFont base = document()->defaultFont();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QFont font = fragment.charFormat().font().resolve(base);
            for (const auto &range : qt::styleFallbackRanges(text, fragment.position() - block.position(),
                                                              fragment.length(), font))
                setFormat(range.start, range.length, range.format);
        }
    }
};

} // namespace

FieldEditor::FieldEditor(QWidget *parent) : QTextEdit(parent), m_home(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContentsMargins(0, 0, 0, 0);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    new StyleFallbackHighlighter(document());
    setTabChangesFocus(false);
    setAcceptRichText(false);
    hide();
    // A block's layout drops its glyphs once laid out unless told to keep
    // them; then every caret rectangle and hit test after a key itemizes and
    // shapes the whole paragraph again, which a long title cannot afford.
    // Changed blocks are told before they are laid out again.
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        QTextBlock block = document()->findBlock(from);
        const int end = from + added;
        for (; block.isValid() && block.position() <= end; block = block.next())
            if (QTextLayout *layout = block.layout())
                layout->setCacheEnabled(true);
    });
    connect(this, &QTextEdit::textChanged, this, &FieldEditor::textChangedByUser);
    connect(this, &QTextEdit::cursorPositionChanged, this, &FieldEditor::selectionMoved);
    connect(this, &QTextEdit::selectionChanged, this, &FieldEditor::selectionMoved);
    // While it edits, the editor answers the menus' copy, cut and paste itself.
    Responder::addAction(QStringLiteral("copy:"), [this](const Sender &) { copy(); });
    Responder::addAction(QStringLiteral("cut:"), [this](const Sender &) { cut(); });
    Responder::addAction(QStringLiteral("paste:"), [this](const Sender &) { paste(); });
    Responder::addAction(QStringLiteral("selectAll:"), [this](const Sender &) { selectAll(); });
    // Edit > Delete removes the selected characters, as Delete would.
    Responder::addAction(QStringLiteral("delete:"), [this](const Sender &) {
        if (isEditing() && !isReadOnly() && textCursor().hasSelection())
            performTextCommand(QStringLiteral("deleteBackward:"));
    });
}

bool FieldEditor::validateUserInterfaceItem(QObject *item)
{
    const QString action = itemAction(item);
    if (action == QLatin1String("copy:"))
        return textCursor().hasSelection();
    if (action == QLatin1String("cut:"))
        return textCursor().hasSelection() && !isReadOnly();
    if (action == QLatin1String("paste:"))
        return canPaste();
    if (action == QLatin1String("selectAll:"))
        return isEditing() && document()->characterCount() > 1;
    if (action == QLatin1String("delete:"))
        return isEditing() && textCursor().hasSelection() && !isReadOnly();
    return Responder::validateUserInterfaceItem(item);
}

FieldEditor::~FieldEditor() = default;

void FieldEditor::setDelegate(TextDelegate *delegate)
{
    const bool ended = m_delegate && (!delegate || delegate->lifetimeSlot() != m_delegate);
    if (delegate)
        m_delegate = delegate->lifetimeSlot();
    else
        m_delegate.reset();
    m_began = false;
    m_changed = false;
    m_lastSelection = selectedRange();
    if (ended)
        editingSessionDidEnd();
}

// ---- text

QString FieldEditor::string() const
{
    // toPlainText() turns U+00A0 into a space and U+2028 into a line break;
    // the raw text keeps what was typed.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

AttributedString FieldEditor::attributedString() const
{
    return qt::attributedStringFromDocument(*document());
}

void FieldEditor::setString(const QString &string)
{
    m_settingText = true;
    setPlainText(string);
    m_settingText = false;
    m_lastSelection = selectedRange();
}

void FieldEditor::setAttributedString(const AttributedString &string)
{
    m_settingText = true;
    qt::setDocumentAttributedString(*document(), string);
    m_settingText = false;
    m_lastSelection = selectedRange();
}

Range FieldEditor::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    return Range(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
}

void FieldEditor::setSelectedRange(Range range)
{
    const std::int64_t last = qMax(0, document()->characterCount() - 1);
    const std::int64_t start = std::clamp<std::int64_t>(range.location, 0, last);
    const std::int64_t end = start + std::clamp<std::int64_t>(range.length, 0, last - start);
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

// ---- placement

void FieldEditor::placeInHost(QWidget *host, const QRectF &frame, const QPointF &origin)
{
    if (!m_home)
        m_home = parentWidget();
    if (host && parentWidget() != host)
        setParent(host);
    m_host = host;
    m_frame = frame;
    m_origin = origin;
    setFrameInHost(frame);
    show();
    raise();
}

void FieldEditor::setHostOrigin(const QPointF &origin)
{
    m_origin = origin;
    setFrameInHost(m_frame);
}

void FieldEditor::setFrameInHost(const QRectF &frame)
{
    m_frame = frame;
    setGeometry(frame.translated(-m_origin).toAlignedRect());
}

void FieldEditor::removeFromHost()
{
    hide();
    m_host = nullptr;
    if (m_home && parentWidget() != m_home)
        setParent(m_home);
}

// ---- ending

bool FieldEditor::endEditingWithMovement(int movement)
{
    TextDelegate *d = delegate();
    if (!d || m_ending)
        return false;
    if (!d->textShouldEndEditing(this))
        return false;
    finishEditing(movement, false);
    return true;
}

void FieldEditor::forceEndEditing()
{
    if (isEditing() && !m_ending)
        finishEditing(TextMovement::Other, false);
}

bool FieldEditor::resignFirstResponder()
{
    TextDelegate *d = delegate();
    // While ending, the delegate moves first responder status itself.
    if (!d || m_ending)
        return true;
    if (!d->textShouldEndEditing(this))
        return false;
    finishEditing(TextMovement::Other, true);
    return true;
}

void FieldEditor::finishEditing(int movement, bool resigning)
{
    const QPointer<FieldEditor> alive(this);
    TextDelegate *d = delegate();
    m_ending = true;
    if (d)
        d->textDidEndEditing(Notification{TextDidEndEditingNotification, this, {{TextMovementKey, movement}}});
    if (!alive)
        return;
    // One end per session, whatever the delegate did.
    if (isEditing()) {
        setDelegate(nullptr);
        removeFromHost();
    }
    if (!resigning) {
        if (Window *window = Window::forWidget(this); window && window->firstResponder() == this)
            window->makeFirstResponder(nullptr);
    }
    m_ending = false;
}

// ---- keys and commands

void FieldEditor::keyDown(const Event &event)
{
    interpretKeyEvents({event});
}

void FieldEditor::keyPressEvent(QKeyEvent *qtEvent)
{
    const std::optional<Event> event = eventFromQt(qtEvent, this);
    if (!event) {
        QTextEdit::keyPressEvent(qtEvent);
        return;
    }
    CurrentEventScope scope(*event);
    keyDown(*event);
    qtEvent->accept();
}

void FieldEditor::doCommandBySelector(const QString &command)
{
    if (TextDelegate *d = delegate(); d && d->textViewDoCommandBySelector(this, command))
        return;
    if (command == QLatin1String("insertNewline:")) {
        endEditingWithMovement(TextMovement::Return);
    } else if (command == QLatin1String("insertTab:")) {
        endEditingWithMovement(TextMovement::Tab);
    } else if (command == QLatin1String("insertBacktab:")) {
        endEditingWithMovement(TextMovement::Backtab);
    } else if (command == QLatin1String("cancelOperation:")) {
        // Nothing to cancel in the editor itself: whoever it edits for
        // decides what Escape ends (an outline ends the edit), wherever the
        // editor happens to be placed.
        auto *owner = dynamic_cast<Responder *>(delegate());
        if (!owner || !owner->tryToPerform(command, Sender(this)))
            Responder::doCommandBySelector(command);
    } else if (command == QLatin1String("noop:")) {
        // Keys without a binding (copy, paste, select all) keep Qt's own handling.
        const Event *current = Event::current();
        const QEvent *qtEvent = current ? current->qtEvent() : nullptr;
        if (qtEvent && qtEvent->type() == QEvent::KeyPress && isEditing() && beginIfNeeded())
            QTextEdit::keyPressEvent(static_cast<QKeyEvent *>(const_cast<QEvent *>(qtEvent)));
    } else {
        performTextCommand(command);
    }
}

void FieldEditor::performTextCommand(const QString &command)
{
    struct Move {
        const char *command;
        QTextCursor::MoveOperation operation;
        QTextCursor::MoveMode mode;
    };
    static const Move moves[] = {
        {"moveLeft:", QTextCursor::Left, QTextCursor::MoveAnchor},
        {"moveRight:", QTextCursor::Right, QTextCursor::MoveAnchor},
        {"moveUp:", QTextCursor::Up, QTextCursor::MoveAnchor},
        {"moveDown:", QTextCursor::Down, QTextCursor::MoveAnchor},
        {"moveLeftAndModifySelection:", QTextCursor::Left, QTextCursor::KeepAnchor},
        {"moveRightAndModifySelection:", QTextCursor::Right, QTextCursor::KeepAnchor},
        {"moveUpAndModifySelection:", QTextCursor::Up, QTextCursor::KeepAnchor},
        {"moveDownAndModifySelection:", QTextCursor::Down, QTextCursor::KeepAnchor},
        {"scrollToBeginningOfDocument:", QTextCursor::Start, QTextCursor::MoveAnchor},
        {"scrollToEndOfDocument:", QTextCursor::End, QTextCursor::MoveAnchor},
    };
    for (const Move &move : moves) {
        if (command == QLatin1String(move.command)) {
            QTextCursor cursor = textCursor();
            // A collapsing move starts from the selection's side it goes to.
            if (move.mode == QTextCursor::MoveAnchor && cursor.hasSelection()
                && (move.operation == QTextCursor::Left || move.operation == QTextCursor::Right)) {
                cursor.setPosition(move.operation == QTextCursor::Left ? cursor.selectionStart()
                                                                       : cursor.selectionEnd());
            } else {
                cursor.movePosition(move.operation, move.mode);
            }
            setTextCursor(cursor);
            return;
        }
    }
    const bool backward = command == QLatin1String("deleteBackward:");
    if (backward || command == QLatin1String("deleteForward:")) {
        if (!isEditing() || !beginIfNeeded())
            return;
        QTextCursor cursor = textCursor();
        if (cursor.hasSelection())
            cursor.removeSelectedText();
        else if (backward)
            cursor.deletePreviousChar();
        else
            cursor.deleteChar();
        setTextCursor(cursor);
        return;
    }
    if (command == QLatin1String("insertNewlineIgnoringFieldEditor:")) {
        insertText(QStringLiteral("\n"));
        return;
    }
    if (command == QLatin1String("insertTabIgnoringFieldEditor:")) {
        insertText(QStringLiteral("\t"));
        return;
    }
    Responder::doCommandBySelector(command);
}

void FieldEditor::insertText(const QString &text)
{
    if (!isEditing()) {
        Responder::insertText(text);
        return;
    }
    if (!beginIfNeeded())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
}

// ---- notifications

bool FieldEditor::beginIfNeeded()
{
    if (m_began)
        return true;
    TextDelegate *d = delegate();
    if (d && !d->textShouldBeginEditing(this))
        return false;
    m_began = true;
    if (d)
        d->textDidBeginEditing(Notification{TextDidBeginEditingNotification, this, {}});
    return true;
}

void FieldEditor::textChangedByUser()
{
    if (m_settingText || !isEditing())
        return;
    m_changed = true;
    if (!m_began) {
        // A change Qt made on its own (an input method, a drop): no asking.
        m_began = true;
        if (TextDelegate *d = delegate())
            d->textDidBeginEditing(Notification{TextDidBeginEditingNotification, this, {}});
    }
    if (TextDelegate *d = delegate())
        d->textDidChange(Notification{TextDidChangeNotification, this, {}});
}

void FieldEditor::selectionMoved()
{
    if (m_settingText)
        return;
    const Range now = selectedRange();
    if (now == m_lastSelection)
        return;
    const Range old = m_lastSelection;
    m_lastSelection = now;
    if (TextDelegate *d = delegate())
        d->textViewDidChangeSelection(Notification{TextViewDidChangeSelectionNotification, this,
                                                   {{OldSelectedCharacterRangeKey, QVariant::fromValue(old)}}});
}

} // namespace platform::ui

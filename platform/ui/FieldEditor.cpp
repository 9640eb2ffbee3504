#include "platform/ui/FieldEditor.h"

#include "platform/text/AttributedStringQt.h"
#include "platform/text/BlockFragments.h"
#include "platform/text/StyleFallback.h"
#include "platform/ui/Event.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace platform::ui {

namespace {

// Shows text whose face has no glyphs in its style in a plainer style, as
// text is drawn elsewhere, through the formats laid over each block's
// layout; the document's own formats stay as they are. A change redoes them
// only around the characters it changed (a key in a long paragraph reads a
// few characters, not the paragraph), where a syntax highlighter would go
// over the whole paragraph each time.
class StyleFallbackFormats final : public QObject {
public:
    explicit StyleFallbackFormats(QTextDocument *document) : QObject(document), m_document(document)
    {
        m_blocks = document->blockCount();
        connect(document, &QTextDocument::contentsChange, this, &StyleFallbackFormats::documentChanged);
    }

private:
    // How far a change looks for characters that begin a run afresh before
    // redoing its whole paragraph instead.
    static constexpr int Reach = 256;

    void documentChanged(int from, int removed, int added)
    {
        const int blocksBefore = std::exchange(m_blocks, m_document->blockCount());
        QTextBlock block = m_document->findBlock(from);
        const int end = from + added;
        if (block.isValid() && blocksBefore == m_blocks && end <= block.position() + block.length() - 1
            && restyleAround(block, from - block.position(), removed, added))
            return;
        for (; block.isValid() && block.position() <= end; block = block.next())
            restyleWhole(block);
    }

    QFont fontOf(const QTextFragment &fragment) const
    {
        return fragment.charFormat().font().resolve(m_document->defaultFont());
    }

    static bool styled(const QFont &font) { return font.italic() || font.bold(); }

    // The ranges of the characters [from, to) of the block, from its text there.
    QList<QTextLayout::FormatRange> rangesIn(const QTextBlock &block, int from, int to, const QString &text) const
    {
        QList<QTextLayout::FormatRange> ranges;
        const int base = block.position();
        qt::forEachFragment(block, [&](const QTextFragment &fragment, int position) {
            const int start = position - base;
            if (start >= to)
                return false;
            const int a = std::max(from, start);
            const int b = std::min(to, start + fragment.length());
            if (a < b) {
                const QFont font = fontOf(fragment);
                if (styled(font)) {
                    for (QTextLayout::FormatRange range : qt::styleFallbackRanges(text, a - from, b - a, font)) {
                        range.start += from;
                        ranges.append(range);
                    }
                }
            }
            return true;
        });
        return ranges;
    }

    bool anyStyled(const QTextBlock &block, int from, int to) const
    {
        bool any = false;
        const int base = block.position();
        qt::forEachFragment(block, [&](const QTextFragment &fragment, int position) {
            const int at = position - base;
            if (at >= to)
                return false;
            any = at + fragment.length() > from && styled(fontOf(fragment));
            return !any;
        });
        return any;
    }

    // A change of the block's characters [at, at + removed) into [at, at +
    // added): the formats after it move with the text and those near it are
    // made again. NO when the whole block is to be redone.
    bool restyleAround(const QTextBlock &block, int at, int removed, int added)
    {
        QTextLayout *layout = block.layout();
        if (!layout || !layout->preeditAreaText().isEmpty())
            return false;
        const int length = block.length() - 1;
        const int base = block.position();
        auto unit = [&](int i) { return m_document->characterAt(base + i); };
        // What a character is given depends on the characters before it back
        // to one that does not follow its neighbour; and the characters
        // after the change that follow it depend on it.
        auto follows = [&](int i) {
            const QChar c = unit(i);
            if (c.isLowSurrogate() && i > 0 && unit(i - 1).isHighSurrogate())
                return true;
            if (c.isHighSurrogate() && i + 1 < length && unit(i + 1).isLowSurrogate())
                return qt::followsNeighbour(QChar::surrogateToUcs4(c, unit(i + 1)));
            return qt::followsNeighbour(c.unicode());
        };
        int from = std::min(at, length);
        for (int steps = 0; from > 0 && from < length && follows(from); --from)
            if (++steps > Reach)
                return false;
        int to = at + added;
        for (int steps = 0; to < length && follows(to); ++to)
            if (++steps > Reach)
                return false;
        const QList<QTextLayout::FormatRange> old = layout->formats();
        if (old.isEmpty() && !anyStyled(block, from, to))
            return true;
        // The old ranges moved with the text, without the characters redone.
        const int delta = added - removed;
        auto moved = [&](int p) { return p <= at ? p : p >= at + removed ? p + delta : at; };
        QList<QTextLayout::FormatRange> ranges;
        for (const QTextLayout::FormatRange &range : old) {
            const int a = moved(range.start), b = moved(range.start + range.length);
            if (a < std::min(b, from))
                ranges.append({a, std::min(b, from) - a, range.format});
            if (std::max(a, to) < b)
                ranges.append({std::max(a, to), b - std::max(a, to), range.format});
        }
        if (from < to) {
            QTextCursor window(m_document);
            window.setPosition(base + from);
            window.setPosition(base + to, QTextCursor::KeepAnchor);
            const QString text = window.selectedText();
            if (text.size() != to - from)
                return false;
            ranges += rangesIn(block, from, to, text);
        }
        std::sort(ranges.begin(), ranges.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
        if (ranges != old)
            layout->setFormats(ranges);
        return true;
    }

    void restyleWhole(const QTextBlock &block)
    {
        QTextLayout *layout = block.layout();
        if (!layout)
            return;
        const QList<QTextLayout::FormatRange> old = layout->formats();
        const int length = block.length() - 1;
        if (old.isEmpty() && !anyStyled(block, 0, length))
            return;
        // Formats of text an input method is composing stay; the text laid
        // out holds the composed text at its place.
        const int preeditAt = layout->preeditAreaPosition();
        const int preedit = int(layout->preeditAreaText().size());
        QList<QTextLayout::FormatRange> ranges;
        if (preedit > 0)
            for (const QTextLayout::FormatRange &range : old)
                if (range.start >= preeditAt && range.start + range.length <= preeditAt + preedit)
                    ranges.append(range);
        for (QTextLayout::FormatRange range : rangesIn(block, 0, length, block.text())) {
            if (preedit > 0) {
                if (range.start >= preeditAt)
                    range.start += preedit;
                else if (range.start + range.length >= preeditAt)
                    range.length += preedit;
            }
            ranges.append(range);
        }
        if (ranges != old)
            layout->setFormats(ranges);
    }

    QTextDocument *m_document;
    int m_blocks = 1;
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
    new StyleFallbackFormats(document());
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
    // A long paragraph is laid out in pieces (see LongParagraphLayout).
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int from, int, int added) { chooseDocumentLayout(from, added); });
    connect(this, &QTextEdit::cursorPositionChanged, this, &FieldEditor::repaintCaretLines);
    // Any other move of the caret, or a change of the text, ends a run of
    // line moves and the x it keeps.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (!m_movingByLines)
            m_goalPosition = -1;
    });
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_goalPosition = -1; });
    // Qt repaints the caret (blinking, moving) through the block's own
    // layout, which holds no lines for a paragraph laid out in pieces.
    for (QObject *child : children())
        if (qstrcmp(child->metaObject()->className(), "QWidgetTextControl") == 0)
            connect(child, SIGNAL(updateRequest(QRectF)), this, SLOT(repaintCaretLines()));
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
            if (moveThroughPieces(move.operation, move.mode))
                return;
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
        if (LongParagraphLayout *pieces = longParagraphLayout()) {
            int from = cursor.selectionStart(), to = cursor.selectionEnd();
            if (from == to && backward && from > 0) {
                // One character back, both halves of a surrogate pair.
                from -= document()->characterAt(from - 1).isLowSurrogate() && from > 1
                        && document()->characterAt(from - 2).isHighSurrogate()
                    ? 2
                    : 1;
            } else if (from == to && !backward) {
                // The block's own layout would break the whole paragraph into characters.
                to = pieces->nextCursorPosition(from, QTextLayout::SkipCharacters);
            }
            if (from < to)
                replaceInLongParagraph(from, to, QString(), QTextCharFormat());
            return;
        }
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
    if (longParagraphLayout()) {
        // The same insertion, in the same format, through a cursor of its
        // own: the editor's cursor moves past the text by itself.
        QTextCharFormat format = cursor.charFormat();
        format.clearProperty(QTextFormat::ObjectType);
        replaceInLongParagraph(cursor.anchor(), cursor.position(), text, format);
        return;
    }
    cursor.insertText(text);
    setTextCursor(cursor);
}

void FieldEditor::replaceInLongParagraph(int anchor, int position, const QString &text,
                                         const QTextCharFormat &format)
{
    // A cursor placed or changed outside an edit block finds its x in the
    // block's own layout, and the editor's cursor, set again, finds its
    // rectangle there: each itemizes the whole paragraph, which a long one
    // cannot afford per key.
    QTextCursor editing(document());
    editing.beginEditBlock();
    editing.setPosition(anchor);
    editing.setPosition(position, QTextCursor::KeepAnchor);
    if (text.isEmpty())
        editing.removeSelectedText();
    else
        editing.insertText(text, format);
    editing.endEditBlock();
}

// ---- layout

LongParagraphLayout *FieldEditor::longParagraphLayout() const
{
    return qobject_cast<LongParagraphLayout *>(document()->documentLayout());
}

void FieldEditor::chooseDocumentLayout(int from, int added)
{
    if (m_choosingLayout)
        return;
    QTextDocument *doc = document();
    QAbstractTextDocumentLayout *current = doc->documentLayout();
    const bool ours = qobject_cast<LongParagraphLayout *>(current) != nullptr;
    QPaintDevice *device = current->paintDevice() ? current->paintDevice() : viewport();
    // While the pieces lay the document out, its text was read when they
    // began: only what a change added is read again.
    bool simple = true;
    const bool scanAll = !ours || from < 0;
    if (!scanAll)
        for (int i = from; i < from + added && simple; ++i) {
            const QChar c = doc->characterAt(i);
            simple = LongParagraphLayout::isSimpleCharacter(c) || c == QChar::ParagraphSeparator
                || doc->findBlock(i).length() <= LongParagraphLayout::LongParagraph;
        }
    const bool wanted = m_pieces && simple && LongParagraphLayout::hasLongParagraph(*doc)
        && (scanAll ? LongParagraphLayout::suits(*doc, device)
                    : LongParagraphLayout::changeSuits(*doc, device, from, added));
    if (wanted == ours)
        return;
    const QVariant cursorWidth = current->property("cursorWidth");
    QPaintDevice *set = current->paintDevice();
    // A new layout drops the blocks' own layouts, and with them the text
    // being composed and its formats: they are given back after.
    struct Composed {
        int block;
        int at;
        QString text;
        QList<QTextLayout::FormatRange> formats;
    };
    std::vector<Composed> composed;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        if (const QTextLayout *layout = block.layout(); layout && !layout->preeditAreaText().isEmpty())
            composed.push_back({block.blockNumber(), layout->preeditAreaPosition(), layout->preeditAreaText(),
                                layout->formats()});
    // The old layout is deleted; Qt's own is made again on demand. The
    // change of contents it reports is no reason to choose again.
    m_choosingLayout = true;
    doc->setDocumentLayout(wanted ? new LongParagraphLayout(doc) : nullptr);
    m_choosingLayout = false;
    for (const Composed &c : composed) {
        QTextLayout *layout = doc->findBlockByNumber(c.block).layout();
        layout->setPreeditArea(c.at, c.text);
        layout->setFormats(c.formats);
    }
    QAbstractTextDocumentLayout *now = doc->documentLayout();
    now->setPaintDevice(set);
    if (cursorWidth.isValid())
        now->setProperty("cursorWidth", cursorWidth);
    viewport()->update();
}

void FieldEditor::setLaysOutLongParagraphsInPieces(bool pieces)
{
    m_pieces = pieces;
    chooseDocumentLayout();
}

DocumentLine FieldEditor::lineForPosition(int position) const
{
    if (LongParagraphLayout *pieces = longParagraphLayout())
        return pieces->lineForPosition(position);
    DocumentLine found;
    const QTextBlock block = document()->findBlock(position);
    QTextLayout *layout = block.isValid() ? block.layout() : nullptr;
    if (!layout || layout->lineCount() == 0)
        return found;
    // Halving: QTextLayout::lineForTextPosition goes over the lines from the first.
    const int rel = position - block.position();
    int low = 0, high = layout->lineCount() - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (layout->lineAt(middle).textStart() <= rel)
            low = middle;
        else
            high = middle - 1;
    }
    found.line = layout->lineAt(low);
    found.layoutStart = block.position();
    // A block of the main frame sits at its layout's position; the block's
    // bounding rectangle would go over every line of a long paragraph.
    found.origin = document()->frameAt(block.position()) == document()->rootFrame()
        ? layout->position()
        : document()->documentLayout()->blockBoundingRect(block).topLeft();
    found.lastInBlock = low == layout->lineCount() - 1;
    return found;
}

bool FieldEditor::moveThroughPieces(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    LongParagraphLayout *pieces = longParagraphLayout();
    if (!pieces)
        return false;
    QTextCursor cursor = textCursor();
    const int position = cursor.position();
    int target = position;
    switch (operation) {
    case QTextCursor::Left:
        if (mode == QTextCursor::MoveAnchor && cursor.hasSelection())
            return false;
        target = pieces->previousCursorPosition(position, QTextLayout::SkipCharacters);
        break;
    case QTextCursor::Right:
        if (mode == QTextCursor::MoveAnchor && cursor.hasSelection())
            return false;
        target = pieces->nextCursorPosition(position, QTextLayout::SkipCharacters);
        break;
    case QTextCursor::Up:
    case QTextCursor::Down: {
        const DocumentLine line = pieces->lineForPosition(position);
        if (!line.line.isValid())
            return true;
        // A run of line moves keeps the x it began at, as QTextCursor does.
        const double x = position == m_goalPosition ? m_goalX : line.line.cursorToX(position - line.layoutStart);
        const DocumentLine next = pieces->lineAfter(position, operation == QTextCursor::Down ? 1 : -1);
        if (!next.line.isValid())
            return true;
        target = next.layoutStart + next.line.xToCursor(x);
        cursor.setPosition(target, mode);
        m_movingByLines = true;
        setTextCursor(cursor);
        m_movingByLines = false;
        m_goalX = x;
        m_goalPosition = target;
        return true;
    }
    default:
        return false;
    }
    cursor.setPosition(target, mode);
    setTextCursor(cursor);
    return true;
}

void FieldEditor::repaintCaretLines()
{
    LongParagraphLayout *pieces = longParagraphLayout();
    if (!pieces) {
        m_caretLine = QRectF();
        return;
    }
    if (!pieces->isLaidOut()) {
        // Not laid out yet: the whole editor paints anew, laying it out then.
        viewport()->update();
        m_caretLine = QRectF();
        return;
    }
    const DocumentLine line = pieces->lineForPosition(textCursor().position());
    QRectF now;
    if (line.line.isValid())
        now = QRectF(0, line.origin.y() + line.line.y(), viewport()->width(), line.line.height());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (!m_caretLine.isNull())
        viewport()->update(m_caretLine.translated(-scroll).toAlignedRect());
    if (!now.isNull() && now != m_caretLine)
        viewport()->update(now.translated(-scroll).toAlignedRect());
    m_caretLine = now;
}

void FieldEditor::inputMethodEvent(QInputMethodEvent *event)
{
    QTextEdit::inputMethodEvent(event);
    // Setting or clearing the composed text changes no characters, so no
    // change of contents tells the layout choice of it.
    chooseDocumentLayout();
}

QVariant FieldEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    LongParagraphLayout *pieces = longParagraphLayout();
    if (!pieces || (query != Qt::ImCursorRectangle && query != Qt::ImAnchorRectangle))
        return QTextEdit::inputMethodQuery(query);
    // Qt's answer would look in the block's own layout, which holds no lines.
    const QTextCursor cursor = textCursor();
    const int position = query == Qt::ImCursorRectangle ? cursor.position() : cursor.anchor();
    const DocumentLine line = pieces->lineForPosition(position);
    if (!line.line.isValid())
        return QVariant(QRect());
    const QRectF caret(line.origin.x() + line.line.cursorToX(position - line.layoutStart),
                       line.origin.y() + line.line.y(), 1, line.line.height());
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    return QVariant(caret.translated(offset + viewport()->pos()).toRect());
}

void FieldEditor::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // The text is as it was: no need to read it again.
    chooseDocumentLayout(0, 0);
}

// ---- notifications

bool FieldEditor::beginIfNeeded()
{
    // A read-only editor shows text to read and copy: nothing typed or pasted changes it.
    if (isReadOnly())
        return false;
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

/*
 * A Qt text-edit field editor that keeps its own undo for typing, applies typing substitutions,
 * marks misspellings continuously and answers font, colour, spelling, paste and layout commands.
 * Each document contentsChange is handled before textChanged: it stores the change in
 * m_lastChange, updates the followed copy of the text in m_typingState and moves the spelling
 * marks. The textChanged handlers then mark the cached storage stale, schedule a delayed spelling
 * check and decide whether the keys start or continue an undo step. The undo closures are
 * registered on the document's undo manager and checked against m_typingGeneration, which is
 * bumped when an edit ends or its text is replaced, so closures from an older edit do nothing.
 * Spelling marks are kept sorted by start in m_marks and are painted under the text by tiling a
 * captured image of Qt's own spell-check underline.
 */
#include "editing/WLFieldEditorTextView.h"
#include "platform/ui/FontManager.h"

#include "editing/SpellChecker.h"
#include "editing/TextSubstitutions.h"
#include "editing/TypingSubstitutionContext.h"
#include "model/NSAttributedStringPrivateCategories.h"
#include "model/NSStringPrivateCategories.h"
#include "model/NSTextViewPrivateCategories.h"
#include "platform/core/NotificationCenter.h"
#include "platform/document/Document.h"
#include "platform/text/AttributedStringQt.h"
#include "platform/text/BlockFragments.h"
#include "platform/ui/Event.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTransform>
#include <QUrl>

#include <cmath>

#include <utility>

using platform::AttributedString;
using platform::Range;

namespace {

// The most characters a change is widened by on each side to reach a word break, and the most
// characters checked for one change, including the whole-text pass of updateSpellingMarks.
constexpr qsizetype SpellingMarkLimit = 65536;
// Characters and columns of Qt's drawing of a spelling underline that its
// pattern is taken from: many of its periods.
constexpr qsizetype CaptureCharacters = 512;
constexpr int CaptureWidth = 1024;
// The delay given to the deferred updateSpellingMarks perform; each text change cancels the
// pending one and starts the delay again, so a run of typing is checked once.
constexpr double SpellingMarkDelay = 0.2;

// The key under which each switch is stored with the spell-check manager, indexed by the Switch
// value, so the order must match the enum and the action table in toggleActionForSwitch.
const QString SwitchKeys[] = {
    QStringLiteral("isContinuousSpellCheckingEnabled"),     QStringLiteral("isGrammarCheckingEnabled"),
    QStringLiteral("isAutomaticSpellingCorrectionEnabled"), QStringLiteral("isSmartInsertDeleteEnabled"),
    QStringLiteral("isAutomaticQuoteSubstitutionEnabled"),  QStringLiteral("isAutomaticDashSubstitutionEnabled"),
    QStringLiteral("isAutomaticLinkDetectionEnabled"),      QStringLiteral("isAutomaticDataDetectionEnabled"),
    QStringLiteral("isAutomaticTextReplacementEnabled"),
};

// Collects the paths of the local-file URLs, in order. Null data, data without URLs, or data with
// only remote URLs give an empty list, which callers take to mean the data holds no files.
QStringList localFilePaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

} // namespace

// Connection order matters: typingDidChangeText reads m_lastChange and the followed text, which
// the contentsChange handler sets before textChanged is emitted. textDidChangeHere is connected
// before typingDidChangeText, so it runs first.
WLFieldEditorTextView::WLFieldEditorTextView(QWidget *parent) : platform::ui::FieldEditor(parent)
{
    // Typing undo is the document's, not Qt's.
    setUndoRedoEnabled(false);
    // In plain text, this keeps an underline or link format from carrying into the next typed
    // characters whenever the typing format changes.
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this] { dropUnderlineFromTypingFormat(); });
    connect(this, &QTextEdit::textChanged, this, [this] { textDidChangeHere(); });
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        m_lastChange = {position, removed, added};
        followTextChange(position, removed, added);
        noteSpellingChange(position, removed, added);
    });
    // Connected after textDidChangeHere, so Qt calls it second for each textChanged. It decides
    // the typing undo step and any substitution.
    connect(this, &QTextEdit::textChanged, this, [this] { typingDidChangeText(); });
    // A shown font panel follows the selection and a restyle of it.
    for (auto changed : {&QTextEdit::selectionChanged, &QTextEdit::cursorPositionChanged})
        connect(this, changed, this, [this] {
            // The flag is true only between becomeFirstResponder and resignFirstResponder, so an
            // editor not shown in the font panel never asks the panel to refresh.
            if (m_showsInFontManager)
                platform::ui::FontManager::sharedFontManager().invalidateSelection();
        });
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this] {
        if (m_showsInFontManager)
            platform::ui::FontManager::sharedFontManager().invalidateSelection();
    });
    // The panels and Format commands reach the editor first while it edits.
    Responder::addAction(QStringLiteral("changeFont:"), [this](const platform::ui::Sender &sender) {
        // Only a font-manager sender can convert a font; any other sender leaves the text as it
        // is.
        if (auto *manager = dynamic_cast<platform::ui::FontManager *>(sender.responder()))
            changeFont([manager](const platform::Font &font) { return manager->convertFont(font); });
    });
    Responder::addAction(QStringLiteral("changeAttributes:"), [this](const platform::ui::Sender &sender) {
        if (auto *manager = dynamic_cast<platform::ui::FontManager *>(sender.responder()))
            changeAttributes(manager->lastAttributesChange().underline, manager->lastAttributesChange().strikethrough);
    });
    Responder::addAction(QStringLiteral("changeColor:"), [this](const platform::ui::Sender &sender) {
        if (auto *panel = dynamic_cast<platform::ui::ColorPanel *>(sender.responder()))
            changeColor(panel->color());
    });
    Responder::addAction(QStringLiteral("underline:"), [this](const platform::ui::Sender &) { toggleUnderline(); });
    // Spelling and substitutions reach the editor first while it edits.
    Responder::addAction(QStringLiteral("checkSpelling:"), [this](const platform::ui::Sender &) { checkSpelling(); });
    Responder::addAction(QStringLiteral("checkTextInDocument:"),
                         [this](const platform::ui::Sender &) { checkTextInDocument(); });
    Responder::addAction(QStringLiteral("changeSpelling:"), [this](const platform::ui::Sender &sender) {
        // The word comes from the sender's stringValue property. With no sender object, the word
        // is empty and changeSpelling does nothing.
        changeSpelling(sender.object() ? sender.object()->property("stringValue").toString() : QString());
    });
    Responder::addAction(QStringLiteral("ignoreSpelling:"), [this](const platform::ui::Sender &sender) {
        // With no sender object, the word is empty, and ignoreSpelling then uses the selected
        // text.
        ignoreSpelling(sender.object() ? sender.object()->property("stringValue").toString() : QString());
    });
    // One toggle action per switch flips its current state. Its name comes from
    // toggleActionForSwitch, so validateUserInterfaceItem finds the same name when it checks the
    // item.
    for (int which = 0; which < SwitchCount; ++which) {
        Responder::addAction(toggleActionForSwitch(Switch(which)), [this, which](const platform::ui::Sender &) {
            setSwitchEnabled(Switch(which), !m_switches[which]);
        });
    }
}

QString WLFieldEditorTextView::toggleActionForSwitch(Switch which)
{
    // Indexed by Switch, like SwitchKeys, so this order must follow the enum.
    static const char *const actions[SwitchCount] = {
        "toggleContinuousSpellChecking:",   "toggleGrammarChecking:",          "toggleAutomaticSpellingCorrection:",
        "toggleSmartInsertDelete:",         "toggleAutomaticQuoteSubstitution:", "toggleAutomaticDashSubstitution:",
        "toggleAutomaticLinkDetection:",    "toggleAutomaticDataDetection:",   "toggleAutomaticTextReplacement:",
    };
    return QString::fromLatin1(actions[which]);
}

void WLFieldEditorTextView::setSwitchEnabled(Switch which, bool enabled)
{
    setSwitch(which, SwitchKeys[which], enabled);
}

bool WLFieldEditorTextView::validateUserInterfaceItem(QObject *item)
{
    const QString action = platform::ui::itemAction(item);
    // Finds the switch, if any, whose toggle action the item sends. A menu item for it is made
    // checkable and shows the switch's current state.
    for (int which = 0; which < SwitchCount; ++which) {
        if (action != toggleActionForSwitch(Switch(which)))
            continue;
        if (auto *menuItem = qobject_cast<QAction *>(item)) {
            menuItem->setCheckable(true);
            menuItem->setChecked(m_switches[which]);
        }
        // No grammar or correction engine: those switches show their state and stay as they are.
        return which != GrammarChecking && which != AutomaticSpellingCorrection;
    }
    if (action == QLatin1String("checkSpelling:") || action == QLatin1String("checkTextInDocument:")
        || action == QLatin1String("ignoreSpelling:"))
        return true;
    // changeSpelling replaces the selection, so it is enabled only when there is one.
    if (action == QLatin1String("changeSpelling:"))
        return textCursor().hasSelection();
    return platform::ui::FieldEditor::validateUserInterfaceItem(item);
}

WLFieldEditorTextView::~WLFieldEditorTextView()
{
    m_lifetime.end();
}

// The tag falls to 0 when neither the document set on the editor nor its window's document is
// found.
std::int64_t WLFieldEditorTextView::spellCheckerDocumentTag() const
{
    platform::Document *document = m_document;
    if (!document) {
        // Not told yet (a column title edited first): the document of its window.
        platform::ui::Window *window = platform::ui::Window::forWidget(this);
        document = window ? dynamic_cast<platform::Document *>(window->document()) : nullptr;
    }
    return document ? WLSpellCheckManager::spellCheckManager().spellDocumentTagForDocument(document) : 0;
}

// ---- Typing undo

namespace {
WLFieldEditorTextView::UndoManagerHook &undoManagerHook()
{
    // A function-local static shared by every editor: the one hook installed through
    // setUndoManagerHook supplies the undo manager for each editor.
    static WLFieldEditorTextView::UndoManagerHook hook;
    return hook;
}
} // namespace

void WLFieldEditorTextView::setUndoManagerHook(UndoManagerHook hook)
{
    undoManagerHook() = std::move(hook);
}

platform::UndoManager *WLFieldEditorTextView::undoManager() const
{
    // With no hook installed there is no undo manager, and typingDidChangeText then never
    // registers typing for undo.
    return undoManagerHook() ? undoManagerHook()(*this) : nullptr;
}

void WLFieldEditorTextView::doCommandBySelector(const QString &command)
{
    // Undo and Redo keys reach the document's undo manager; Qt's own undo is off.
    const platform::ui::Event *current = platform::ui::Event::current();
    if (command == QLatin1String("noop:") && current && current->type() == platform::EventType::KeyDown) {
        bool undoKey = false, redoKey = false;
        const QEvent *qtEvent = current->qtEvent();
        if (qtEvent && qtEvent->type() == QEvent::KeyPress) {
            const auto *key = static_cast<const QKeyEvent *>(qtEvent);
            undoKey = key->matches(QKeySequence::Undo);
            redoKey = key->matches(QKeySequence::Redo);
        } else if (current->charactersIgnoringModifiers().toLower() == QLatin1String("z")) {
            namespace M = platform::Modifier;
            // Without a Qt key event, only Command among Shift, Control, Option and Command means
            // undo, and Command plus Shift means redo: for example, Command+Option+Z is neither.
            const platform::ModifierFlags flags = current->modifierFlags() & (M::Shift | M::Control | M::Option | M::Command);
            undoKey = flags == M::Command;
            redoKey = flags == (M::Command | M::Shift);
        }
        if (undoKey || redoKey) {
            platform::UndoManager *undo = undoManager();
            if (undo && undoKey && undo->canUndo())
                undo->undo();
            else if (undo && redoKey && undo->canRedo())
                undo->redo();
            // An undo or redo key is used up even when nothing can be undone or redone, so it
            // never reaches the base class as noop:.
            return;
        }
    }
    platform::ui::FieldEditor::doCommandBySelector(command);
}

WLFieldEditorTextView::TypingState WLFieldEditorTextView::currentTypingState() const
{
    // The text and selection as they are now, used as the state an undo step returns to.
    return {attributedString(), selectedRange()};
}

void WLFieldEditorTextView::editingSessionDidEnd()
{
    // Spelling marks belong to the edit, also one still pending from its last keys.
    platform::cancelPrevious(platform::MessageTarget(this), QStringLiteral("updateSpellingMarks"));
    dropSpellingMarks();
    m_typingActionName.clear();
    // Bumping the generation makes every typing undo closure registered during this edit do
    // nothing, and ending the run makes the next key start a new step.
    ++m_typingGeneration;
    m_typingRun.active = false;
    // The typing undo actions are registered with the document as their target, so this removes
    // exactly those.
    if (platform::UndoManager *undo = undoManager())
        undo->removeAllActionsWithTarget(document());
}

namespace {

// Set while a typing substitution changes the text (its own change is no typing).
bool s_substituting = false;

// Smart quotes, dashes and text replacements as the user types: the same
// engine as the document-wide replacement, over the line being typed.
void applyTypingSubstitutions(WLFieldEditorTextView *editor, int typedAt)
{
    using Switch = WLFieldEditorTextView::Switch;
    // A substitution's own insertText emits textChanged again and reaches this function through
    // typingDidChangeText; the flag stops it from substituting a second time.
    if (s_substituting)
        return;
    // Only the quote, dash and replacement bits are requested, so links are never substituted
    // while typing.
    unsigned long long types = 0;
    if (editor->isSwitchEnabled(Switch::AutomaticQuoteSubstitution))
        types |= platform::TextCheckingTypeQuote;
    if (editor->isSwitchEnabled(Switch::AutomaticDashSubstitution))
        types |= platform::TextCheckingTypeDash;
    if (editor->isSwitchEnabled(Switch::AutomaticTextReplacement))
        types |= platform::TextCheckingTypeReplacement;
    if (!types)
        return;
    // The run of non-space characters up to the typed one, with the space
    // before it: no link, dash or replacement crosses a space, and the
    // engine begins afresh after one, so this gives what the whole line up
    // to the caret would for the typed character.
    const QTextBlock block = editor->document()->findBlock(typedAt);
    // Gives up when typedAt is the block's terminator or lies past it, since block.length counts
    // the terminator. For example, a block at 10 with length 6 holds text at 10 to 14, and a
    // typedAt of 15 returns.
    if (!block.isValid() || typedAt >= block.position() + block.length() - 1)
        return;
    // For example, in the paragraph "a b--" at 0 with typedAt 4, the walk back stops at the space
    // at 1, so start is 1 and the text read is " b--".
    const int start = platform::typingSubstitutionContextStart(
        [document = editor->document()](qsizetype at) { return document->characterAt(int(at)); }, block.position(),
        typedAt);
    // Read character by character: placing a cursor finds its line among
    // all the paragraph's lines.
    QString line;
    line.reserve(typedAt - start + 1);
    // The range is inclusive, so the typed character is always the last character of `line`.
    for (int at = start; at <= typedAt; ++at)
        line.append(editor->document()->characterAt(at));
    const QChar typed = line.back();
    const bool quote = typed == u'"' || typed == u'\'';
    // Dashes and replacements are whole tokens: they change once a character
    // that ends the token follows them.
    const bool ends = !typed.isLetterOrNumber() && typed != u'-' && typed != u'/' && !quote;
    QList<platform::TextCheckingResult> apply;
    for (const auto &result : platform::findSubstitutions(line, start, types)) {
        const qsizetype end = result.range().location + result.range().length;
        // A quote result is taken only when it covers the typed quote itself; earlier quotes in
        // the run were decided when they were typed.
        if (quote && result.resultType() == platform::TextCheckingTypeQuote && result.range().location == typedAt)
            apply.append(result);
        else if (ends && result.resultType() != platform::TextCheckingTypeQuote && end == typedAt)
            apply.append(result);
    }
    if (apply.isEmpty())
        return;
    s_substituting = true;
    // Clears the flag on every way out of this function.
    struct Reset {
        ~Reset() { s_substituting = false; }
    } reset;
    QTextCursor cursor = editor->textCursor();
    const int caret = cursor.position();
    int shift = 0;
    // All the replacements form one edit block, so the document reports them as a single change.
    cursor.beginEditBlock();
    // Applied from last to first, so the ranges still to be applied keep their offsets while later
    // text changes length.
    for (auto it = apply.crbegin(); it != apply.crend(); ++it) {
        cursor.setPosition(int(it->range().location));
        cursor.setPosition(int(it->range().location + it->range().length), QTextCursor::KeepAnchor);
        cursor.insertText(it->replacementString());
        // The caret sits after the typed character, past every applied range, so it moves by the
        // total change in length. For example, "(c)" becoming one character before a typed space
        // moves it back by 2.
        shift += int(it->replacementString().size() - it->range().length);
    }
    cursor.endEditBlock();
    cursor.setPosition(caret + shift);
    editor->setTextCursor(cursor);
}

} // namespace

// Keeps m_typingState.text in step with the document by applying each reported change to it, and
// keeps the replaced characters so that the text before the change can be rebuilt. When the
// change's numbers do not fit the followed text or followDocumentChange fails, it rereads the
// whole text and keeps the old copy in m_textBefore.
void WLFieldEditorTextView::followTextChange(int position, int removed, int added)
{
    // A change that was never announced (made while the editor's signals
    // were blocked) is a look the editor was given: this one starts from
    // the text as that left it.
    m_textBefore.reset();
    // A new change has not been announced by textChanged yet, so the next typingDidChangeText
    // treats it as fresh.
    m_changeFollowed = false;
    m_changeAnnounced = false;
    AttributedString &text = m_typingState.text;
    // For example, a change at 5 that removes 2 from a 6-character text fails here, because 7 is
    // greater than 6, and the whole text is reread.
    if (position >= 0 && removed >= 0 && added >= 0 && qsizetype(position) + removed <= text.length()) {
        // Copied before followDocumentChange alters `text`, since afterwards those characters are
        // gone.
        AttributedString replaced = text.attributedSubstringFromRange(Range(position, removed));
        if (platform::qt::followDocumentChange(text, *document(), position, removed, added)) {
            m_replaced = std::move(replaced);
            m_changeFollowed = true;
            return;
        }
    }
    m_replaced = AttributedString();
    m_textBefore = std::move(text);
    text = attributedString();
}

// For a followed change, this puts m_replaced back over the added range. For example, "abXc" after
// X was inserted at 2 (0 removed, 1 added) becomes "abc" again. Otherwise it returns the copy kept
// when the text was reread.
AttributedString WLFieldEditorTextView::textBeforeChange() const
{
    if (!m_changeFollowed)
        return m_textBefore ? *m_textBefore : m_typingState.text;
    AttributedString before = m_typingState.text;
    before.replaceCharactersInRange(Range(m_lastChange.position, m_lastChange.added), m_replaced);
    return before;
}

void WLFieldEditorTextView::typingDidChangeText()
{
    // The text is followed change by change (followTextChange): a key in a
    // long title reads only what it changed, and the text as it stood
    // before is made whole once per typing run, for its undo.
    const bool fresh = !std::exchange(m_changeAnnounced, true);
    // Kept up to date even during a replay, so the next registered state has the right selection.
    m_typingState.selection = selectedRange();
    if (m_replayingTyping)
        return;
    if (isSettingText() || !isEditing()) {
        // A new text: what was typed into the old one can no longer be undone here.
        ++m_typingGeneration;
        m_typingRun.active = false;
        return;
    }
    const auto [position, removed, added] = m_lastChange;
    // Only characters are typing: the look the editor is given (fonts,
    // colours, links of plain text) is not an undo step.
    const QString &now = m_typingState.text.string();
    // A change that keeps its characters and only changes their format is not typing. For example,
    // bolding "abc" replaces 3 characters with the same 3 and is skipped.
    const bool charactersChanged = fresh
        && (m_changeFollowed ? m_replaced.string() != QStringView(now).mid(position, added)
                             : !m_textBefore || m_textBefore->string() != now);
    if (!charactersChanged)
        return;
    // One typed character may be substituted, once its own undo is registered.
    struct Substitute {
        WLFieldEditorTextView *editor;
        int at;
        bool typed;
        ~Substitute()
        {
            if (typed)
                applyTypingSubstitutions(editor, at);
        }
    } substitute{this, position, added == 1 && removed == 0};
    platform::UndoManager *undo = undoManager();
    // Disabled registration, undoing and redoing all end the run, so the next key starts a new
    // undo step.
    if (!undo || !undo->isUndoRegistrationEnabled() || undo->isUndoing() || undo->isRedoing()) {
        m_typingRun.active = false;
        return;
    }
    const TypingKind kind = added > 0 && removed == 0   ? TypingKind::Insert
                            : removed > 0 && added == 0 ? TypingKind::Delete
                                                        : TypingKind::Other;
    // Groups on the stack once the open ones close: anything else recorded,
    // undone or redone since the run's registration changes it.
    const auto groupsNow = [undo] { return undo->undoCount() + (undo->groupingLevel() > 0 ? 1 : 0); };
    bool continues = m_typingRun.active && m_typingRun.generation == m_typingGeneration
                     && m_typingRun.undo == undo && m_typingRun.delegate == delegate()
                     && m_typingRun.groupsAfter == groupsNow() && kind == m_typingRun.kind && kind != TypingKind::Other;
    // An insertion continues the run only at the caret the last one left. For example, typing at 5
    // sets the run's position to 6, and a key at 6 continues it.
    if (continues && kind == TypingKind::Insert)
        continues = position == m_typingRun.position;
    // A backspace ends where the last deletion began, and a forward delete starts there. For
    // example, with the run at 8, deleting 7 to 8 continues the run and moves it to 7.
    if (continues && kind == TypingKind::Delete)
        continues = position + removed == m_typingRun.position || position == m_typingRun.position;
    if (!continues) {
        // Undoing puts the caret where the typing began, or selects what it deleted.
        registerTypingUndo(undo, {textBeforeChange(), platform::Range(position, removed)});
        m_typingRun.active = true;
        m_typingRun.generation = m_typingGeneration;
        m_typingRun.undo = undo;
        m_typingRun.delegate = delegate();
        m_typingRun.kind = kind;
        m_typingRun.groupsAfter = groupsNow();
    }
    // For an insertion, the next expected key is just after the added characters; for a deletion,
    // it is where the deletion began.
    m_typingRun.position = kind == TypingKind::Insert ? position + added : position;
}


void WLFieldEditorTextView::registerTypingUndo(platform::UndoManager *undo, const TypingState &state)
{
    // The closure keeps a QPointer, which becomes null if the editor is destroyed, and the current
    // generation, so a step left over from an ended or replaced edit does nothing.
    const QPointer<WLFieldEditorTextView> self(this);
    const quint64 generation = m_typingGeneration;
    // The text storage is the target: ending the edit drops these actions.
    undo->registerUndoWithTarget(document(), [self, generation, undo, state] {
        // An edit that has ended or been replaced keeps its text; nothing to do.
        if (!self || self->m_typingGeneration != generation || !self->isEditing())
            return;
        self->replayTyping(undo, state);
    });
    if (!m_typingActionName.isEmpty())
        undo->setActionName(m_typingActionName);
}

void WLFieldEditorTextView::replayTyping(platform::UndoManager *undo, const TypingState &state)
{
    // Registers the state as it is now before changing it, so the undo manager can reverse this
    // step too.
    registerTypingUndo(undo, m_typingState);
    m_typingRun.active = false;
    // While the flag is set, typingDidChangeText only records the selection, so the replay's own
    // changes are not taken as new typing.
    m_replayingTyping = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_replayingTyping};
    // Only what differs from the text now is replaced: an undo changes, and
    // lays out again, what the keys it undoes changed, not the whole text.
    const AttributedString now = m_typingState.text.length() == document()->characterCount() - 1
        ? m_typingState.text
        : attributedString();
    if (isRichText()) {
        platform::qt::changeDocumentTo(*document(), now, state.text);
    } else {
        // Plain text: the characters decide; what is kept keeps its look.
        const auto [start, end] = AttributedString(now.string()).sharedEnds(AttributedString(state.text.string()));
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.setPosition(int(start));
        cursor.setPosition(int(now.length() - end), QTextCursor::KeepAnchor);
        cursor.insertText(state.text.string().mid(start, state.text.length() - end - start));
        cursor.endEditBlock();
    }
    setSelectedRange(state.selection);
    m_typingState.selection = selectedRange();
}

WLFieldEditorTextStorage *WLFieldEditorTextView::fieldEditorTextStorage()
{
    // Copies the editor's text into the storage only when the text has changed since the last
    // call; textDidChangeHere sets the flag.
    if (m_storageDirty) {
        m_storage.setIsRichText(isRichText());
        m_storage.setAttributedString(attributedString());
        m_storageDirty = false;
    }
    return &m_storage;
}

void WLFieldEditorTextView::textDidChangeHere()
{
    m_storageDirty = true;
    // With continuous checking off, any old marks are dropped at once instead of being checked.
    if (!isContinuousSpellCheckingEnabled()) {
        dropSpellingMarks();
        return;
    }
    // Coalesced: a run of typing checks once it pauses.
    const platform::MessageTarget target(this);
    platform::cancelPrevious(target, QStringLiteral("updateSpellingMarks"));
    platform::perform(target, QStringLiteral("updateSpellingMarks"), {}, SpellingMarkDelay,
                      [this] { checkSpellingOfChanges(); });
}

std::vector<WLFieldEditorTextView::SpellingMark>::iterator WLFieldEditorTextView::markFrom(int position)
{
    // The marks are sorted by start, so this finds the first mark that starts at or after
    // `position`.
    return std::lower_bound(m_marks.begin(), m_marks.end(), position,
                            [](const SpellingMark &mark, int at) { return mark.start < at; });
}

void WLFieldEditorTextView::noteSpellingChange(int position, int removed, int added)
{
    // The marks move with the text as a cursor would: those after the change
    // by what it added or removed, an end in what it removed to the end of
    // what it added. The ones it touches are checked again. A change that
    // keeps the length (a new format) moves none.
    if (removed != added) {
        // For example, a change at 10 that removes 3 and adds 1 leaves a point at 5 where it is,
        // moves 11 (inside the removed text) to 11, and moves 20 to 18.
        auto shifted = [&](int at) {
            return at < position ? at : at < position + removed ? position + added : at + added - removed;
        };
        // Marks that end before the change cannot move, so the search starts at the first mark
        // whose end reaches `position`.
        auto mark = std::lower_bound(m_marks.begin(), m_marks.end(), position,
                                     [](const SpellingMark &m, int at) { return m.end < at; });
        for (; mark != m_marks.end(); ++mark)
            *mark = {shifted(mark->start), shifted(mark->end)};
    }
    // The ranges changed since the last check, in the text as it is now.
    const int end = position + removed, delta = added - removed;
    // Unlike the marks, a pending range's point inside the removed text goes to the start of the
    // change, or for an end to the end of what was added. For example, the range (8,12) becomes
    // (8,11) after a change at 10 that removes 3 and adds 1.
    auto moved = [&](int at, bool isEnd) {
        return at <= position ? at : at >= end ? at + delta : isEnd ? position + added : position;
    };
    std::pair<int, int> change{position, position + added};
    QList<std::pair<int, int>> kept;
    for (const auto &[from, to] : std::as_const(m_spellingChanges)) {
        const std::pair<int, int> now{moved(from, false), moved(to, true)};
        // The comparisons are inclusive, so a pending range that touches the new change is merged
        // into it rather than kept apart.
        if (now.second < change.first || now.first > change.second) {
            kept.append(now);
        } else {
            change.first = std::min(change.first, now.first);
            change.second = std::max(change.second, now.second);
        }
    }
    // Inserted in start order, which keeps the pending list sorted for the merging of the next
    // change.
    kept.insert(std::lower_bound(kept.begin(), kept.end(), change), change);
    // Many scattered changes become one.
    constexpr qsizetype ManyChanges = 32;
    if (kept.size() > ManyChanges)
        kept = {{kept.first().first, kept.last().second}};
    m_spellingChanges = std::move(kept);
}

QList<Range> WLFieldEditorTextView::misspelledRanges() const
{
    QList<Range> ranges;
    ranges.reserve(qsizetype(m_marks.size()));
    for (const SpellingMark &mark : m_marks)
        ranges.append(Range(mark.start, mark.end - mark.start));
    return ranges;
}

void WLFieldEditorTextView::dropSpellingMarks()
{
    m_spellingChanges.clear();
    // Repaints only when there were marks to remove.
    if (!m_marks.empty()) {
        m_marks.clear();
        viewport()->update();
    }
}

void WLFieldEditorTextView::updateSpellingMarks()
{
    // The whole text checked again (as far as the limit).
    if (!m_marks.empty()) {
        m_marks.clear();
        viewport()->update();
    }
    // The whole text is one pending change. The minus 1 leaves out the document's final paragraph
    // separator.
    m_spellingChanges = {{0, document()->characterCount() - 1}};
    checkSpellingOfChanges();
}

void WLFieldEditorTextView::checkSpellingOfChanges()
{
    if (!isContinuousSpellCheckingEnabled()) {
        dropSpellingMarks();
        return;
    }
    // Takes the pending ranges and clears them, so changes noted while checking wait for the next
    // round.
    const QList<std::pair<int, int>> changes = std::exchange(m_spellingChanges, {});
    if (changes.isEmpty())
        return;
    QTextDocument *text = document();
    const int length = text->characterCount() - 1;
    auto &manager = WLSpellCheckManager::spellCheckManager();
    const std::int64_t tag = spellCheckerDocumentTag();
    const unsigned long long types = manager.textCheckingTypesToSpellCheckiingWithSpellDocumentTag(tag);
    // Words end at spaces: a change is checked out to the spaces around it,
    // so that each word it touches is checked whole, however long its run
    // without a space (as far as the whole text is checked).
    auto wordBreak = [&](int at) {
        const QChar c = text->characterAt(at);
        return c.isSpace() || c == QChar::ParagraphSeparator;
    };
    // The lines of the marks that go or come are painted again.
    QList<std::pair<int, int>> repaint;
    for (const auto &change : changes) {
        // Clamped to the text. For example, a pending range of (120,90) on a text of 100
        // characters becomes the empty span at 100.
        int from = std::clamp(change.first, 0, length), to = std::clamp(change.second, from, length);
        // Widened to the word breaks on either side, at most SpellingMarkLimit characters each
        // way.
        for (int reach = 0; from > 0 && reach < SpellingMarkLimit && !wordBreak(from - 1); ++reach)
            --from;
        for (int reach = 0; to < length && reach < SpellingMarkLimit && !wordBreak(to); ++reach)
            ++to;
        // The marks the change touches, and those of its words, go: those
        // from the first ending at or after `from` to the last starting at or before `to`.
        auto first = markFrom(from);
        // Also takes the marks that start before `from` but reach it, since the widened words may
        // now be spelled differently.
        while (first != m_marks.begin() && std::prev(first)->end >= from) {
            --first;
            ++m_spellingMarksHandled;
        }
        auto last = first;
        // Every removed mark has its line repainted so the old underline disappears.
        for (; last != m_marks.end() && last->start <= to; ++last) {
            ++m_spellingMarksHandled;
            repaint.append({last->start, last->end});
        }
        // The position where the removed marks were, kept as an index because inserting into the
        // vector invalidates iterators.
        const auto at = m_marks.erase(first, last) - m_marks.begin();
        // A change larger than the limit has its start checked, as a new text.
        const int checkedTo = std::min(to, from + int(SpellingMarkLimit));
        if (checkedTo <= from)
            continue;
        QString words;
        words.reserve(checkedTo - from);
        for (int i = from; i < checkedTo; ++i) {
            // As the plain text reads it.
            const QChar c = text->characterAt(i);
            // Each separator is mapped to a single character, so the checker sees the same word
            // breaks as in plain text while its offsets still map one to one onto document
            // positions.
            words.append(c == QChar::ParagraphSeparator || c == QChar::LineSeparator ? QChar(u'\n')
                         : c == QChar::Nbsp                                            ? QChar(u' ')
                                                                                       : c);
        }
        m_spellingChecked += words.size();
        std::vector<SpellingMark> found;
        for (const auto &result : manager.spellChecker().checkString(words, Range(0, words.size()), types, tag)) {
            // The checker's ranges are relative to `words`, so each is moved by `from` into
            // document positions.
            found.push_back({from + int(result.range().location), from + int(result.range().end())});
            repaint.append({found.back().start, found.back().end});
            ++m_spellingMarksHandled;
        }
        // The new marks go where the removed ones were, between the marks before `from` and those
        // after `to`.
        m_marks.insert(m_marks.begin() + at, found.begin(), found.end());
    }
    // Many marks changed at once: the whole view, rather than a rectangle each.
    constexpr qsizetype ManyMarks = 64;
    if (repaint.size() > ManyMarks) {
        viewport()->update();
        return;
    }
    for (const auto &[start, end] : std::as_const(repaint))
        repaintSpellingMark(start, end);
}

void WLFieldEditorTextView::repaintSpellingMark(int start, int end)
{
    // The underline hangs below the characters: their lines, whole.
    const QPointF origin = textContainerOrigin();
    // A length of at least 1 lets an empty mark still find its line.
    for (const QRectF &rect : rectArrayForCharacterRange(Range(start, std::max(end - start, 1))))
        viewport()->update(QRectF(0, rect.top() + origin.y(), viewport()->width(), rect.height()).toAlignedRect());
}

void WLFieldEditorTextView::paintEvent(QPaintEvent *event)
{
    // Beneath the text, as Qt draws an underline: the characters and the
    // selection go over it.
    if (!m_marks.empty()) {
        QPainter painter(viewport());
        drawSpellingMarks(painter, event->rect());
    }
    platform::ui::FieldEditor::paintEvent(event);
}

void WLFieldEditorTextView::drawSpellingMarks(QPainter &painter, const QRect &rect)
{
    // The marks of the lines painted, found by search.
    ensureLayout();
    const QPointF origin = textContainerOrigin();
    const QRectF area = QRectF(rect).translated(-origin);
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    // The painted area in document coordinates gives the first and last positions to draw; a miss
    // at the bottom means everything through the end of the text.
    const int top = layout->hitTest(area.topLeft(), Qt::FuzzyHit);
    const int bottom = layout->hitTest(area.bottomRight(), Qt::FuzzyHit);
    const platform::ui::DocumentLine first = lineForPosition(std::max(top, 0));
    const platform::ui::DocumentLine last = lineForPosition(bottom < 0 ? int(length()) : bottom);
    if (!first.line.isValid() || !last.line.isValid())
        return;
    // The characters of the visible lines, from the start of the first line to the end of the
    // last.
    const int from = first.layoutStart + first.line.textStart();
    const int to = last.layoutStart + last.line.textStart() + last.line.textLength();
    painter.translate(origin);
    auto mark = markFrom(from);
    // Steps back over marks that start before the visible lines but reach into them.
    while (mark != m_marks.begin() && std::prev(mark)->end > from)
        --mark;
    for (; mark != m_marks.end() && mark->start < to; ++mark) {
        ++m_spellingMarksPainted;
        // The end is clamped to the text's length in case a mark reaches past it.
        drawSpellingMark(painter, mark->start, std::min(mark->end, int(length())), area);
    }
}

void WLFieldEditorTextView::drawSpellingMark(QPainter &painter, int start, int end, const QRectF &area)
{
    // A mark that wraps is drawn one line at a time, each piece ending at the mark's end or the
    // line's end.
    for (int at = start; at < end;) {
        const platform::ui::DocumentLine found = lineForPosition(at);
        const QTextLine &line = found.line;
        if (!line.isValid())
            return;
        const int lineStart = found.layoutStart + line.textStart();
        const int lineEnd = lineStart + line.textLength();
        const int stop = std::min(end, lineEnd);
        // Stops when the line gives no progress, so the loop cannot spin.
        if (stop <= at)
            return;
        // Where Qt lays a selection of the characters over the line: in whole pixels, within the line's text.
        QRectF lineRect = line.naturalTextRect().translated(found.origin);
        lineRect.setBottom(std::ceil(lineRect.bottom()));
        const double x1 = found.origin.x() + line.cursorToX(at - found.layoutStart);
        const double x2 = found.origin.x() + line.cursorToX(stop - found.layoutStart);
        const QRect region = (lineRect & QRectF(std::min(x1, x2), found.origin.y() + line.y(), std::abs(x2 - x1),
                                                line.height()))
                                 .toAlignedRect();
        // `at` moves to the next piece before any `continue` below, while `segment` keeps this
        // piece's start.
        const int segment = std::exchange(at, stop);
        if (region.isEmpty() || !area.intersects(QRectF(region)))
            continue;
        // The underline in the font of the line's first character of the
        // mark, filled from below the baseline within the mark, as Qt fills it.
        const SpellingWave &wave = spellingWave(characterFormat(segment));
        if (wave.pattern.isNull())
            continue;
        // Clipped to the mark's rectangle on the line where the underline
        // would hang past it; mostly it lies within, and the clip is left out.
        const double top = found.origin.y() + line.y() + line.ascent() + 1 + wave.top;
        // True when the pattern's rows, rounded outward, fit inside the mark's region, so no clip
        // is needed.
        const bool within
            = std::floor(top) >= region.top() && std::ceil(top) + wave.pattern.height() - 1 <= region.bottom();
        if (!within) {
            painter.save();
            painter.setClipRect(region, Qt::IntersectClip);
        }
        const QTransform base = painter.transform();
        painter.translate(0, top);
        // Tiling then starts at the pattern's first row, while the x origin is kept so the wave's
        // columns line up as Qt's tiling from the painter's origin would.
        painter.setBrushOrigin(painter.brushOrigin().x(), 0);
        painter.fillRect(region.left(), 0, region.width(), wave.pattern.height(), wave.brush);
        painter.setTransform(base);
        if (!within)
            painter.restore();
    }
}

QTextCharFormat WLFieldEditorTextView::characterFormat(int position) const
{
    if (const platform::ui::LongParagraphLayout *pieces = longParagraphLayout())
        return pieces->characterFormat(position);
    QTextCursor character(document());
    // A cursor's charFormat is the format of the character before it, so the cursor is placed one
    // past `position`.
    character.setPosition(position + 1);
    return character.charFormat();
}

const WLFieldEditorTextView::SpellingWave &WLFieldEditorTextView::spellingWave(const QTextCharFormat &character)
{
    // Marks one after another mostly begin in one format.
    const QPaintDevice *device = document()->documentLayout()->paintDevice();
    const int dpi = device ? device->logicalDpiY() : 0;
    // A one-entry cache keyed by the character format, the document's default font and the
    // device's dpi. A change in any of them calls spellingWaveOfFont, which has its own cache.
    if (m_lastWave && character == m_lastWave->format && dpi == m_lastWave->dpi
        && document()->defaultFont() == m_lastWave->font)
        return m_lastWave->wave;
    m_lastWave = LastWave{character, document()->defaultFont(), dpi, spellingWaveOfFont(character)};
    return m_lastWave->wave;
}

const WLFieldEditorTextView::SpellingWave &WLFieldEditorTextView::spellingWaveOfFont(const QTextCharFormat &character)
{
    // Only the spell-check underline is left visible: the characters are transparent, and
    // background, outline, strike-out and overline are cleared.
    QTextCharFormat format = character;
    format.clearBackground();
    format.clearProperty(QTextFormat::TextOutline);
    format.setFontStrikeOut(false);
    format.setFontOverline(false);
    format.setForeground(QColor(Qt::transparent));
    format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    format.setUnderlineColor(Qt::red);
    QPaintDevice *device = document()->documentLayout()->paintDevice();
    const QFont font = format.font().resolve(document()->defaultFont());
    // The resolved font, vertical alignment and dpi are what the key records; formats that agree
    // on these share one cached wave.
    const QString key = font.key() + u'|' + QString::number(int(format.verticalAlignment())) + u'|'
        + QString::number(device ? device->logicalDpiY() : 0);
    if (const auto found = m_spellingWaves.constFind(key); found != m_spellingWaves.constEnd())
        return *found;
    // Few fonts are met in an edit; a title of many is not kept whole.
    constexpr qsizetype ManyWaves = 64;
    // At 64 entries the whole cache is cleared rather than trimmed.
    if (m_spellingWaves.size() >= ManyWaves)
        m_spellingWaves.clear();
    // Qt's own drawing of the underline beneath invisible characters, the
    // baseline a row above the image's top, and of it the rows drawn and
    // the shortest run of columns that repeats: the pattern Qt tiles from
    // the painter's origin.
    const QString text(CaptureCharacters, u'x');
    QTextLayout layout(text, document()->defaultFont(), device);
    layout.setFormats({QTextLayout::FormatRange{0, int(text.size()), format}});
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A line far wider than the text keeps all the capture characters on one line.
    line.setLineWidth(1.0e6);
    layout.endLayout();
    // Rows from the line's top, for a raised mark, to past its bottom.
    const int above = int(std::ceil(line.ascent())) + 1;
    const int width = std::min(int(line.naturalTextWidth()), CaptureWidth);
    QImage image(std::max(width, 1), above + int(std::ceil(line.descent())) + 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter capture(&image);
        // Drawn so that the baseline falls on row above - 1.
        layout.draw(&capture, QPointF(0, above - 1 - line.ascent()));
    }
    int top = 0, bottom = image.height();
    auto rowIsClear = [&](int y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        return std::all_of(row, row + image.width(), [](QRgb p) { return p == 0; });
    };
    // Trims fully transparent rows from the top and bottom, leaving only the rows the underline
    // drew.
    while (top < bottom && rowIsClear(top))
        ++top;
    while (bottom > top && rowIsClear(bottom - 1))
        --bottom;
    SpellingWave &wave = m_spellingWaves[key];
    // Nothing was drawn: the entry is cached with a null pattern, which drawSpellingMark skips.
    if (top == bottom)
        return wave;
    auto sameColumns = [&](int a, int b) {
        for (int y = top; y < bottom; ++y)
            if (image.pixel(a, y) != image.pixel(b, y))
                return false;
        return true;
    };
    int period = image.width();
    // The smallest period, up to half the width, for which every column equals the column that
    // period further on. For example, a wave that repeats every 4 pixels over 1024 columns gives
    // 4. With none found, the whole width is used.
    for (int p = 1; p <= image.width() / 2 && period == image.width(); ++p) {
        bool repeats = true;
        for (int x = 0; repeats && x + p < image.width(); ++x)
            repeats = sameColumns(x, x + p);
        if (repeats)
            period = p;
    }
    wave.pattern = QPixmap::fromImage(image.copy(0, top, period, bottom - top));
    wave.brush = QBrush(wave.pattern);
    // Relative to row `above`, the row below the baseline: a wave starting two rows under the
    // baseline gives 1.
    wave.top = top - above;
    return wave;
}

// ----------------------------------------------------------------------------
// Rich or plain

void WLFieldEditorTextView::setRichText(bool richText)
{
    const bool changed = richText != isRichText();
    setAcceptRichText(richText);
    // Link attributes are rebuilt only when the mode actually changes.
    if (changed)
        setupLinkAttributesForPlainText();
}

void WLFieldEditorTextView::setMeUpAsFieldEditorWithRichText(bool richText)
{
    const bool changed = richText != isRichText();
    NSTextViewPrivateCategories::setMeUpAsFieldEditorWithRichText(this, richText);
    if (changed)
        setupLinkAttributesForPlainText();
}

void WLFieldEditorTextView::setupLinkAttributesForPlainText()
{
    // Links in plain text are attributes of the editor only: they are removed and, with link
    // detection on, found again.
    if (isRichText())
        return;
    AttributedString text = attributedString();
    const AttributedString before = text;
    NSAttributedStringPrivateCategories::removeLinkAttributesForMe(text);
    if (isAutomaticLinkDetectionEnabled())
        NSAttributedStringPrivateCategories::appendLinkForMe(text);
    // The text is reset only when the links changed, and the selection is put back afterwards,
    // because setting the text moves it.
    if (text == before)
        return;
    const Range selection = selectedRange();
    setAttributedString(text);
    setSelectedRange(selection);
}

void WLFieldEditorTextView::setTypingAttributes(const std::optional<AttributedString::Attributes> &attributes)
{
    // A missing set of attributes leaves the typing format as it is.
    if (!attributes)
        return;
    AttributedString::Attributes copy = *attributes;
    if (!isRichText())
        copy.remove(platform::UnderlineStyleAttributeName);
    setCurrentCharFormat(platform::qt::charFormatForAttributes(copy));
}

AttributedString::Attributes WLFieldEditorTextView::typingAttributes() const
{
    return platform::qt::attributesForCharFormat(currentCharFormat());
}

void WLFieldEditorTextView::dropUnderlineFromTypingFormat()
{
    if (isRichText())
        return;
    QTextCharFormat format = currentCharFormat();
    if (!format.fontUnderline() && !format.isAnchor())
        return;
    // Typing after underlined text or a link continues neither.
    format.setFontUnderline(false);
    format.setAnchor(false);
    format.setAnchorHref(QString());
    // The foreground is cleared too, so typing after a link loses the link's colour.
    format.clearProperty(QTextFormat::ForegroundBrush);
    // Keeps setCurrentCharFormat from emitting currentCharFormatChanged back into this handler and
    // the font-panel refresh.
    QSignalBlocker block(this);
    setCurrentCharFormat(format);
}

// ----------------------------------------------------------------------------
// Switches

void WLFieldEditorTextView::setSwitch(Switch which, const QString &key, bool enabled)
{
    // The value is passed to the manager even when unchanged; the link and spelling refreshes run
    // only on a real change.
    const bool changed = m_switches[which] != enabled;
    m_switches[which] = enabled;
    WLSpellCheckManager::spellCheckManager().setBoolAttributeValueForKeyWithSpellDocumentTag(
        enabled, key, spellCheckerDocumentTag());
    if (changed && which == AutomaticLinkDetection)
        setupLinkAttributesForPlainText();
    if (changed && (which == ContinuousSpellChecking || which == GrammarChecking))
        updateSpellingMarks();
}

// The SwitchKeys index in each setter matches its Switch value, as setSwitchEnabled reads it.
void WLFieldEditorTextView::setContinuousSpellCheckingEnabled(bool on) { setSwitch(ContinuousSpellChecking, SwitchKeys[0], on); }
void WLFieldEditorTextView::setGrammarCheckingEnabled(bool on) { setSwitch(GrammarChecking, SwitchKeys[1], on); }
void WLFieldEditorTextView::setAutomaticSpellingCorrectionEnabled(bool on) { setSwitch(AutomaticSpellingCorrection, SwitchKeys[2], on); }
void WLFieldEditorTextView::setSmartInsertDeleteEnabled(bool on) { setSwitch(SmartInsertDelete, SwitchKeys[3], on); }
void WLFieldEditorTextView::setAutomaticQuoteSubstitutionEnabled(bool on) { setSwitch(AutomaticQuoteSubstitution, SwitchKeys[4], on); }
void WLFieldEditorTextView::setAutomaticDashSubstitutionEnabled(bool on) { setSwitch(AutomaticDashSubstitution, SwitchKeys[5], on); }
void WLFieldEditorTextView::setAutomaticLinkDetectionEnabled(bool on) { setSwitch(AutomaticLinkDetection, SwitchKeys[6], on); }
void WLFieldEditorTextView::setAutomaticDataDetectionEnabled(bool on) { setSwitch(AutomaticDataDetection, SwitchKeys[7], on); }
void WLFieldEditorTextView::setAutomaticTextReplacementEnabled(bool on) { setSwitch(AutomaticTextReplacement, SwitchKeys[8], on); }

void WLFieldEditorTextView::restoreSpellCheckingAttributes()
{
    auto &manager = WLSpellCheckManager::spellCheckManager();
    manager.restoreAttributesToFieldEditorWithSpellDocumentTag(this, spellCheckerDocumentTag());
}

// ----------------------------------------------------------------------------
// Fonts and colours

void WLFieldEditorTextView::restyle(const std::function<void()> &change)
{
    // The state before the change is the state an undo of the restyle returns to.
    const TypingState before = currentTypingState();
    change();
    // Only a rich text being edited makes a restyle an undo step; in plain text a restyle only
    // changes the editor's look.
    if (!isRichText() || !isEditing())
        return;
    platform::UndoManager *undo = undoManager();
    // Refreshed here, since the followed text may not reflect a change in format.
    m_typingState = currentTypingState();
    if (!undo || !undo->isUndoRegistrationEnabled() || undo->isUndoing() || undo->isRedoing()
        || before.text == m_typingState.text)
        return;
    registerTypingUndo(undo, before);
    // Ends the typing run, so the next key starts its own step.
    m_typingRun.active = false;
}

void WLFieldEditorTextView::mergeIntoRuns(const std::function<QTextCharFormat(const QTextCharFormat &)> &make)
{
    QTextCursor selection = textCursor();
    // With no selection in rich text, only the typing format changes.
    if (isRichText() && !selection.hasSelection()) {
        QTextCharFormat typing = currentCharFormat();
        typing.merge(make(typing));
        setCurrentCharFormat(typing);
        return;
    }
    if (!isRichText()) {
        // Plain text has one look: the whole document gets the change, worked out from the format
        // of the whole selection with the editor's font filled in.
        selection.select(QTextCursor::Document);
        QTextCharFormat whole = selection.charFormat();
        if (!whole.hasProperty(QTextFormat::FontFamilies))
            whole.setFont(document()->defaultFont());
        const QTextCharFormat change = make(whole);
        selection.mergeCharFormat(change);
        mergeCurrentCharFormat(change);
        return;
    }
    // The runs are collected first and formatted afterwards, so that formatting does not alter the
    // fragments being walked.
    const int start = selection.selectionStart(), end = selection.selectionEnd();
    struct Run {
        int from, to;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        platform::qt::forEachFragment(block, [&](const QTextFragment &fragment, int position) {
            const int from = std::max(position, start);
            const int to = std::min(position + fragment.length(), end);
            if (from < to)
                runs.push_back({from, to, fragment.charFormat()});
            // Returning false stops the walk at the first fragment starting at or past the
            // selection's end.
            return position < end;
        });
    }
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const Run &run : runs) {
        QTextCharFormat format = run.format;
        // A run without a font of its own is drawn in the editor's font.
        if (!format.hasProperty(QTextFormat::FontFamilies) && !format.hasProperty(QTextFormat::FontPointSize))
            format.setFont(document()->defaultFont());
        cursor.setPosition(run.from);
        cursor.setPosition(run.to, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(make(format));
    }
    cursor.endEditBlock();
}

namespace {
// The run's font as stored: the toolkit's font names the face that draws it,
// not a family that is not installed.
platform::Font storedFont(const QTextCharFormat &format)
{
    // Prefers the font attribute stored in the run; when there is none, or it is null, the font is
    // built from the toolkit's font.
    const QVariant font = platform::qt::attributesForCharFormat(format).value(platform::FontAttributeName);
    if (font.canConvert<platform::Font>() && !font.value<platform::Font>().isNull())
        return font.value<platform::Font>();
    return platform::Font::fromQFont(format.font());
}
} // namespace

void WLFieldEditorTextView::changeFont(const std::function<platform::Font(const platform::Font &)> &convert)
{
    restyle([&] {
        mergeIntoRuns([&](const QTextCharFormat &format) {
            // The run's attributes name the new font, so that it is not read back off the
            // toolkit's font, which names the face drawing a family not installed.
            auto attributes = platform::qt::attributesForCharFormat(format);
            attributes.insert(platform::FontAttributeName, QVariant::fromValue(convert(storedFont(format))));
            return platform::qt::charFormatForAttributes(attributes);
        });
    });
    // Posted even when nothing changed, for example in a plain text that is not being edited.
    platform::NotificationCenter::defaultCenter().post(didChangeFontNotification(), this);
}

void WLFieldEditorTextView::changeColor(const platform::Color &color)
{
    restyle([&] {
        mergeIntoRuns([&](const QTextCharFormat &) {
            QTextCharFormat change;
            change.setForeground(color.toQColor());
            return change;
        });
    });
    platform::NotificationCenter::defaultCenter().post(didChangeColorNotification(), this);
}

void WLFieldEditorTextView::changeAttributes(std::optional<bool> underline, std::optional<bool> strikethrough)
{
    // Underline and strike-through apply only to rich text, and only when at least one of them is
    // given.
    if (!isRichText() || (!underline && !strikethrough))
        return;
    restyle([&] {
        mergeIntoRuns([&](const QTextCharFormat &) {
            QTextCharFormat change;
            if (underline)
                change.setFontUnderline(*underline);
            if (strikethrough)
                change.setFontStrikeOut(*strikethrough);
            return change;
        });
    });
}

bool WLFieldEditorTextView::isSelectionUnderlined() const
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection())
        return currentCharFormat().fontUnderline();
    QTextCursor first(document());
    // The first selected character's format decides, read one position past the selection's start.
    first.setPosition(selection.selectionStart() + 1);
    return first.charFormat().fontUnderline();
}

bool WLFieldEditorTextView::becomeFirstResponder()
{
    if (!platform::ui::FieldEditor::becomeFirstResponder())
        return false;
    m_showsInFontManager = true;
    // The font manager calls back for the selection through this editor while it is first
    // responder.
    platform::ui::FontManager::sharedFontManager().setSelectionSource(this, [this] { tellFontManagerSelection(); });
    return true;
}

bool WLFieldEditorTextView::resignFirstResponder()
{
    if (!platform::ui::FieldEditor::resignFirstResponder())
        return false;
    // Only a resign that the base class accepted stops the panel from following this editor.
    m_showsInFontManager = false;
    platform::ui::FontManager::sharedFontManager().clearSelectionSource(this);
    return true;
}

void WLFieldEditorTextView::tellFontManagerSelection()
{
    // A run without a font of its own is drawn in the editor's font.
    const QFont editorFont = document()->defaultFont();
    auto fontOf = [&](const QTextCharFormat &format) {
        // A run with both its own family and size shows its stored font; otherwise the missing
        // parts come from the editor's font.
        if (format.hasProperty(QTextFormat::FontFamilies) && format.hasProperty(QTextFormat::FontPointSize))
            return storedFont(format);
        QTextCharFormat whole = format;
        if (!whole.hasProperty(QTextFormat::FontFamilies))
            whole.setFontFamilies(editorFont.families().isEmpty() ? QStringList{editorFont.family()}
                                                                  : editorFont.families());
        if (!whole.hasProperty(QTextFormat::FontPointSize))
            whole.setFontPointSize(editorFont.pointSizeF());
        return platform::Font::fromQFont(whole.font());
    };
    auto &manager = platform::ui::FontManager::sharedFontManager();
    const QTextCursor selection = textCursor();
    // With no selection, the typing format is shown and never marked as mixed.
    if (!selection.hasSelection()) {
        manager.setSelectedFont(fontOf(currentCharFormat()), false);
        manager.setSelectedAttributes(platform::qt::attributesForCharFormat(currentCharFormat()), false);
        tellFontManagerColor(currentCharFormat());
        return;
    }
    const int start = selection.selectionStart(), end = selection.selectionEnd();
    std::optional<QTextCharFormat> first;
    bool fontMultiple = false, attributesMultiple = false;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        platform::qt::forEachFragment(block, [&](const QTextFragment &fragment, int position) {
            // Fragments past the selection end the walk, and fragments wholly before its start are
            // skipped.
            if (position >= end)
                return false;
            if (position + fragment.length() <= start)
                return true;
            const QTextCharFormat format = fragment.charFormat();
            // The first selected fragment is what is shown; each later one marks the font or the
            // attributes as mixed when it differs.
            if (!first) {
                first = format;
                return true;
            }
            fontMultiple = fontMultiple || fontOf(format) != fontOf(*first);
            attributesMultiple = attributesMultiple || format != *first;
            return true;
        });
    }
    // A selection holding no fragments falls back to the typing format.
    const QTextCharFormat shown = first.value_or(currentCharFormat());
    manager.setSelectedFont(fontOf(shown), fontMultiple);
    manager.setSelectedAttributes(platform::qt::attributesForCharFormat(shown), attributesMultiple);
    tellFontManagerColor(shown);
}

void WLFieldEditorTextView::tellFontManagerColor(const QTextCharFormat &format)
{
    // Text without a colour of its own is drawn in the editor's.
    const QColor color = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                          : palette().color(QPalette::Text);
    platform::ui::FontManager::sharedFontManager().setSelectedColor(platform::Color::fromQColor(color));
}

void WLFieldEditorTextView::toggleUnderline()
{
    // Underlines the selection when its first character is not underlined, and removes the
    // underline when it is.
    changeAttributes(!isSelectionUnderlined(), std::nullopt);
}

void WLFieldEditorTextView::setEditorFont(const platform::Font &font)
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat change;
    change.setFont(font.toQFont());
    cursor.mergeCharFormat(change);
    // The default font also covers runs without a font of their own and text typed into an empty
    // document.
    document()->setDefaultFont(font.toQFont());
    QSignalBlocker block(this);
    // The signal blocker keeps the typing format change from running the currentCharFormatChanged
    // handlers.
    mergeCurrentCharFormat(change);
}

void WLFieldEditorTextView::setEditorTextColor(const platform::Color &color)
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat change;
    change.setForeground(color.toQColor());
    cursor.mergeCharFormat(change);
    QSignalBlocker block(this);
    mergeCurrentCharFormat(change);
}

platform::Font WLFieldEditorTextView::currentFont() const
{
    return storedFont(currentCharFormat());
}

platform::Color WLFieldEditorTextView::currentTextColor() const
{
    return platform::Color::fromQColor(currentCharFormat().foreground().color());
}

void WLFieldEditorTextView::setInsertionPointColor(const platform::Color &color)
{
    m_insertionPointColor = color;
    QPalette palette = this->palette();
    // The colour is set through the palette's Text role, which tellFontManagerColor also reads for
    // text without a colour of its own.
    palette.setColor(QPalette::Text, color.toQColor());
    setPalette(palette);
}

// ----------------------------------------------------------------------------
// Spelling commands

void WLFieldEditorTextView::checkSpelling()
{
    auto &manager = WLSpellCheckManager::spellCheckManager();
    const std::int64_t tag = spellCheckerDocumentTag();
    const unsigned long long types =
        isGrammarCheckingEnabled() ? platform::TextCheckingTypeSpelling | platform::TextCheckingTypeGrammar
                                   : platform::TextCheckingTypeSpelling;
    const QString text = string();
    const Range old = selectedRange();
    // When the manager finds no misspelling after the selection, only the no-results notification
    // goes out and the selection stays.
    if (!manager.isThereMisspellingAfterSelectionWithStringTypesInSpellDocumentWithTag(old, text, types, tag)) {
        platform::NotificationCenter::defaultCenter().post(spellCheckingNoResultsNotification(), this);
        return;
    }
    // Select the next misspelt word after the selection, wrapping to the start.
    const auto results = manager.spellChecker().checkString(text, Range(0, text.size()), types, tag);
    std::optional<Range> next;
    for (const auto &result : results)
        if (result.range().location >= old.end()) {
            next = result.range();
            break;
        }
    if (!next && !results.isEmpty())
        next = results.first().range();
    if (!next)
        next = old;
    setSelectedRange(*next);
    const Range now = selectedRange();
    manager.updateSpellingPanelWithMisspelledWord(text.mid(now.location, now.length));
    // A selection that moved back or stayed the same means the search wrapped.
    if (now.location < old.location || now == old)
        platform::NotificationCenter::defaultCenter().post(spellCheckingDidWrapNotification(), this);
}

void WLFieldEditorTextView::changeSpelling(const QString &word)
{
    // Needs both a selection to replace and a non-empty word.
    if (!textCursor().hasSelection() || word.isEmpty())
        return;
    // As if typed: the edit's undo and its delegate hear of it.
    insertAtSelection(word);
}

void WLFieldEditorTextView::ignoreSpelling(const QString &word)
{
    // An empty word falls back to the selected text, and nothing happens when that is empty too.
    const QString ignored = word.isEmpty() ? textCursor().selectedText() : word;
    if (ignored.isEmpty())
        return;
    auto &manager = WLSpellCheckManager::spellCheckManager();
    manager.spellChecker().ignoreWordInSpellDocumentWithTag(ignored, spellCheckerDocumentTag());
    // The ignored word may be marked anywhere in the text, so the whole text is checked again.
    updateSpellingMarks();
    if (m_document)
        platform::NotificationCenter::defaultCenter().post(WLSpellCheckManager::documentSpellingDidChangeNotification(),
                                                           m_document);
}

void WLFieldEditorTextView::checkTextInDocument()
{
    platform::NotificationCenter::defaultCenter().post(didReceiveCheckTextInDocumentNotification(), this);
    // The flag is read only after the notification has gone out.
    if (!m_isCheckTextInDocument)
        return;
    auto &manager = WLSpellCheckManager::spellCheckManager();
    const std::int64_t tag = spellCheckerDocumentTag();
    const unsigned long long types = manager.textCheckingTypesToTextCheckiingWithSpellDocumentTag(tag);
    if (types == 0)
        return;
    const QString text = string();
    const QString checked = manager
                                .checkTextInRangeTypesOptionsWithSpellDocumentTag(
                                    text, Range(0, text.size()), types & ~platform::TextCheckingTypeLink, {}, tag)
                                .toString();
    if (checked != text) {
        // One step the edit can undo, as typing.
        selectAll();
        // Replacing the whole selection with one insertion makes the change one step the edit can
        // undo.
        insertAtSelection(checked);
    }
    // Links in plain text are marks of the editor only.
    if ((types & platform::TextCheckingTypeLink) && !isRichText())
        setupLinkAttributesForPlainText();
}

// ----------------------------------------------------------------------------
// Pastes and drops

bool WLFieldEditorTextView::canInsertFromMimeData(const QMimeData *source) const
{
    // Accepts local files, plain text or HTML; null data is refused.
    return source && (!localFilePaths(source).isEmpty() || source->hasText() || source->hasHtml());
}

void WLFieldEditorTextView::insertFromMimeData(const QMimeData *source)
{
    readSelectionFromMimeData(source);
}

bool WLFieldEditorTextView::readSelectionFromMimeData(const QMimeData *data)
{
    if (!data)
        return false;
    const QStringList paths = localFilePaths(data);
    // Dropped files are inserted as their names joined by spaces, before any text or HTML the data
    // also carries.
    if (!paths.isEmpty()) {
        QString names;
        NSStringPrivateCategories::appendStringAsFileNameFilePathList(names, paths, QStringLiteral(" "));
        insertAtSelection(names);
        return true;
    }
    // Plain text takes only the text part; data with only HTML is refused.
    if (!isRichText()) {
        if (!data->hasText())
            return false;
        insertAtSelection(data->text());
        return true;
    }
    if (!data->hasHtml() && !data->hasText())
        return false;
    AttributedString pasted;
    // HTML is preferred when present; plain text is inserted with the current typing attributes.
    if (data->hasHtml()) {
        // fromHtml asks the document for images; loadResource answers none.
        pasted = platform::qt::attributedStringFromFragment(QTextDocumentFragment::fromHtml(data->html(), document()));
    } else {
        pasted = AttributedString(data->text(), platform::qt::attributesForCharFormat(currentCharFormat()));
    }
    // Cleaned before insertion so that only attributes fit for an item's text go in.
    NSAttributedStringPrivateCategories::cleanAttributesAsItemText(pasted);
    QTextCursor cursor = textCursor();
    // Removing the selection and inserting form one edit block, so the document reports them as
    // one change.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    platform::qt::insertAttributedString(cursor, pasted);
    cursor.endEditBlock();
    setTextCursor(cursor);
    return true;
}

void WLFieldEditorTextView::insertAtSelection(const QString &text)
{
    // While an edit runs, through the editor (its delegate hears of it).
    if (isEditing()) {
        insertText(text);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
}

QVariant WLFieldEditorTextView::loadResource(int type, const QUrl &)
{
    // An empty answer would let the document read the file itself: answer
    // an empty resource instead.
    if (type == QTextDocument::ImageResource)
        return QVariant::fromValue(QImage());
    return QVariant::fromValue(QByteArray());
}

// ----------------------------------------------------------------------------
// Layout queries

void WLFieldEditorTextView::ensureLayout() const
{
    // The document lays out lazily; the queries need its lines. (Its size
    // finishes the layout without going over the lines of a block.)
    document()->documentLayout()->documentSize();
}

Range WLFieldEditorTextView::lineFragmentRangeForCharacterAtIndex(std::int64_t index) const
{
    ensureLayout();
    const std::int64_t n = length();
    if (n <= 0)
        return Range(0, 0);
    // The index is clamped to the text. For example, index 50 in a 10-character text gives the
    // line of character 9.
    index = std::clamp<std::int64_t>(index, 0, n - 1);
    const QTextBlock block = document()->findBlock(int(index));
    if (!block.isValid())
        return Range(0, 0);
    const platform::ui::DocumentLine line = lineForPosition(int(index));
    // Without a laid-out line, the whole paragraph, minus its terminator, is the fragment.
    if (!line.line.isValid())
        return Range(block.position(), block.length() - 1);
    std::int64_t lengthOnLine = line.line.textLength();
    // The paragraph's terminator belongs to its last line.
    if (line.lastInBlock && block.next().isValid())
        lengthOnLine += 1;
    return Range(line.layoutStart + line.line.textStart(), lengthOnLine);
}

QList<QRectF> WLFieldEditorTextView::rectArrayForCharacterRange(Range range) const
{
    ensureLayout();
    QList<QRectF> rects;
    const std::int64_t n = length();
    if (range.location < 0 || range.location > n)
        return rects;
    const std::int64_t end = std::min(range.end(), n);
    std::int64_t at = range.location;
    do {
        // The lookup position is clamped to the text's length, so a range at the very end still
        // finds the last block.
        const QTextBlock block = document()->findBlock(int(std::min(at, std::max<std::int64_t>(n, 0))));
        if (!block.isValid())
            break;
        const int inBlock = int(at - block.position());
        const platform::ui::DocumentLine found
            = lineForPosition(block.position() + std::min(inBlock, std::max(0, block.length() - 1)));
        const QTextLine &line = found.line;
        if (!line.isValid())
            break;
        const int inLayout = int(at - found.layoutStart);
        const double x1 = line.cursorToX(inLayout);
        const std::int64_t lineEnd = found.layoutStart + line.textStart() + line.textLength();
        const std::int64_t stop = std::min(end, lineEnd);
        // An empty range gives a caret rectangle 1 wide at its location, and every rectangle is at
        // least 1 wide.
        const double x2 = range.length == 0 ? x1 + 1 : line.cursorToX(int(stop - found.layoutStart));
        rects.append(QRectF(found.origin.x() + std::min(x1, x2), found.origin.y() + line.y(),
                            std::max(std::abs(x2 - x1), 1.0), line.height()));
        if (range.length == 0 || stop >= end)
            break;
        // Stepping over a paragraph terminator at the end of a block's last line moves on to the
        // next paragraph's first line.
        at = stop == lineEnd && lineEnd < n ? stop + (found.lastInBlock ? 1 : 0) : stop;
        // Stops when the position fails to advance, so the loop cannot spin.
        if (at <= range.location)
            break;
    } while (at < end);
    return rects;
}

QRectF WLFieldEditorTextView::boundingRectForCharacterRange(Range range) const
{
    QRectF united;
    for (const QRectF &rect : rectArrayForCharacterRange(range))
        united = united.isNull() ? rect : united.united(rect);
    return united;
}

std::int64_t WLFieldEditorTextView::characterIndexForInsertionAtPoint(QPointF point) const
{
    ensureLayout();
    const int at = document()->documentLayout()->hitTest(point - textContainerOrigin(), Qt::FuzzyHit);
    // A miss gives NotFound rather than -1.
    return at < 0 ? platform::NotFound : at;
}

double WLFieldEditorTextView::defaultLineHeightForFont(const platform::Font &font) const
{
    const QFontMetricsF metrics(font.toQFont());
    // Ascent plus descent, without the font's leading.
    return metrics.ascent() + metrics.descent();
}

QPointF WLFieldEditorTextView::textContainerOrigin() const
{
    // The negated scroll offsets, turning document coordinates into viewport coordinates and back.
    return QPointF(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

double WLFieldEditorTextView::heightOfTextAtWidth(double width) const
{
    QTextDocument *text = document();
    // The width is set only when it differs, since setting it lays the document out again.
    if (text->textWidth() != width)
        text->setTextWidth(width);
    return text->size().height();
}

void WLFieldEditorTextView::sizeToFitAt(QPointF origin, double width, double minimumHeight)
{
    // The text's height is rounded up and never less than minimumHeight; the frame is set only
    // when it changes.
    const double height = std::max(minimumHeight, std::ceil(heightOfTextAtWidth(width)));
    const QRectF frame(origin, QSizeF(width, height));
    if (frame != frameInHost())
        setFrameInHost(frame);
}

void WLFieldEditorTextView::resizeEvent(QResizeEvent *event)
{
    platform::ui::FieldEditor::resizeEvent(event);
    // Posts only when enabled and when the size really changed.
    if (m_postsFrameChanges && event->oldSize() != event->size())
        platform::NotificationCenter::defaultCenter().post(frameDidChangeNotification(), this);
}

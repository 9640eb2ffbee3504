#pragma once

#include "editing/WLFieldEditorTextStorage.h"
#include "editing/WLSpellCheckManager.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Range.h"
#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/ui/FieldEditor.h"

#include <QBrush>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QTextCharFormat>
#include <QTextCursor>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;
class QPainter;
class QTextCharFormat;

namespace platform {
class Document;
class UndoManager;
} // namespace platform

// The one text view a document window edits in: item titles and notes of
// its outline views and the tree view's column titles. Adds to the field
// editor: plain pastes in plain text, file drops as names with their file
// URLs, rich pastes cleaned as item text (and never reading local files), no
// ruler, the nine checking switches stored per document, font and colour
// change announcements, spelling marks, and the layout queries that editing
// in place asks.
class WLFieldEditorTextView : public platform::ui::FieldEditor, public WLTextCheckingClient {
    Q_OBJECT
public:
    static QString didChangeFontNotification() { return QStringLiteral("WLFieldEditorTextViewDidChangeFontNotification"); }
    static QString didChangeColorNotification()
    {
        return QStringLiteral("WLFieldEditorTextViewDidChangeColorNotification");
    }
    static QString spellCheckingNoResultsNotification()
    {
        return QStringLiteral("WLFieldEditorTextViewSpellCheckingNoResults");
    }
    static QString spellCheckingDidWrapNotification() { return QStringLiteral("WLFieldEditorTextViewSpellCheckingDidWrap"); }
    // Posted with the editor as object when its size changes, while it posts them.
    static QString frameDidChangeNotification() { return QStringLiteral("NSViewFrameDidChangeNotification"); }

    explicit WLFieldEditorTextView(QWidget *parent = nullptr);
    ~WLFieldEditorTextView() override;

    // The document whose spelling tag and switches the editor uses (the
    // window controller's). None: tag 0, and switches are not stored.
    void setSpellDocument(platform::Document *document) { m_document = document; }
    platform::Document *spellDocument() const { return m_document; }
    std::int64_t spellCheckerDocumentTag() const;

    // The undo manager typing registers on, and that the editor's Undo and
    // Redo keys run: what the hook answers (the application's answer is the
    // undo manager of the document whose window holds the editor). Without
    // an answer, typing is not undoable.
    using UndoManagerHook = std::function<platform::UndoManager *(const WLFieldEditorTextView &editor)>;
    static void setUndoManagerHook(UndoManagerHook hook);
    platform::UndoManager *undoManager() const;
    void doCommandBySelector(const QString &command) override;

    std::int64_t length() const { return std::int64_t(document()->characterCount()) - 1; }
    // The text storage, brought in step with what is shown.
    WLFieldEditorTextStorage *fieldEditorTextStorage();
    void insertNewlineIgnoringFieldEditor() { doCommandBySelector(QStringLiteral("insertNewlineIgnoringFieldEditor:")); }

    // Rich or plain; a change redoes the link attributes of plain text.
    bool isRichText() const { return acceptRichText(); }
    void setRichText(bool richText);
    void setMeUpAsFieldEditorWithRichText(bool richText);
    bool isRulerVisible() const { return false; }
    // The ruler never shows.
    void setRulerVisible(bool) {}
    void pasteRuler() {}

    bool isCheckTextInDocument() const override { return m_isCheckTextInDocument; }
    void setIsCheckTextInDocument(bool check) override { m_isCheckTextInDocument = check; }
    bool isPostsSpellCheckingNoResultsNotifications() const { return m_postsNoResults; }
    void setIsPostsSpellCheckingNoResultsNotifications(bool posts) override { m_postsNoResults = posts; }
    bool isPostsSpellCheckingDidWrapNotifications() const { return m_postsDidWrap; }
    void setIsPostsSpellCheckingDidWrapNotifications(bool posts) override { m_postsDidWrap = posts; }
    void restoreSpellCheckingAttributes() override;

    // The nine switches; each setter also stores the value for the document.
    enum Switch {
        ContinuousSpellChecking,
        GrammarChecking,
        AutomaticSpellingCorrection,
        SmartInsertDelete,
        AutomaticQuoteSubstitution,
        AutomaticDashSubstitution,
        AutomaticLinkDetection,
        AutomaticDataDetection,
        AutomaticTextReplacement,
        SwitchCount
    };
    bool isSwitchEnabled(Switch which) const { return m_switches[which]; }
    bool isContinuousSpellCheckingEnabled() const { return m_switches[ContinuousSpellChecking]; }
    bool isGrammarCheckingEnabled() const { return m_switches[GrammarChecking]; }
    bool isAutomaticLinkDetectionEnabled() const { return m_switches[AutomaticLinkDetection]; }
    void setContinuousSpellCheckingEnabled(bool enabled) override;
    void setGrammarCheckingEnabled(bool enabled) override;
    void setAutomaticSpellingCorrectionEnabled(bool enabled) override;
    void setSmartInsertDeleteEnabled(bool enabled) override;
    void setAutomaticQuoteSubstitutionEnabled(bool enabled) override;
    void setAutomaticDashSubstitutionEnabled(bool enabled) override;
    void setAutomaticLinkDetectionEnabled(bool enabled) override;
    void setAutomaticDataDetectionEnabled(bool enabled) override;
    void setAutomaticTextReplacementEnabled(bool enabled) override;
    void setSwitchEnabled(Switch which, bool enabled);
    // The action that flips a switch ("toggleContinuousSpellChecking:", ...).
    static QString toggleActionForSwitch(Switch which);
    // While first responder the editor answers for its own switches.
    bool validateUserInterfaceItem(QObject *item) override;

    // Plain text only: links removed, then (with link detection on) each
    // detected link added.
    void setupLinkAttributesForPlainText() override;
    // What typing inserts with; in plain text never underlined.
    void setTypingAttributes(const std::optional<platform::AttributedString::Attributes> &attributes);
    platform::AttributedString::Attributes typingAttributes() const;

    // Panel changes applied, then announced: to each run of the selection
    // (or the typing attributes without one) in rich text, to the whole text
    // in plain. In a rich edit each is one step of the document's undo.
    void changeFont(const std::function<platform::Font(const platform::Font &)> &convert);
    void changeColor(const platform::Color &color);
    // Underline and strikethrough set (true) or removed (false); rich text only.
    void changeAttributes(std::optional<bool> underline, std::optional<bool> strikethrough);
    // Underlines the selection, or removes the underline when its first
    // character has one; rich text only.
    void toggleUnderline();
    // Whole-text look for plain editing.
    void setEditorFont(const platform::Font &font);
    void setEditorTextColor(const platform::Color &color);
    platform::Font currentFont() const;
    platform::Color currentTextColor() const;
    // Whether the format at the start of the selection is underlined.
    bool isSelectionUnderlined() const;
    // While first responder the editor is what the font manager shows: the
    // font and attributes at the start of its selection (mixed when the
    // selection holds others), its typing attributes without one.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void tellFontManagerSelection();
    void tellFontManagerColor(const QTextCharFormat &format);
    platform::Color insertionPointColor() const { return m_insertionPointColor; }
    void setInsertionPointColor(const platform::Color &color);

    // Find next misspelling: selects it, or tells that none follows.
    void checkSpelling();
    void checkTextInDocument();
    // The selected misspelling replaced by the word, as typing.
    void changeSpelling(const QString &word);
    // The word (the selection when empty) is ignored in the editor's document.
    void ignoreSpelling(const QString &word);
    // Misspelt words marked in the editor while continuous checking is on.
    QList<platform::Range> misspelledRanges() const;
    // Checks the whole text again (as far as a limit).
    void updateSpellingMarks();
    // Characters handed to the spell checker for the marks so far: what
    // spelling as you type has cost.
    qsizetype spellingCharactersChecked() const { return m_spellingChecked; }
    // Marks visited, dropped or added by spelling turns so far, and marks
    // visited by paints: what keeping and drawing the marks has cost.
    qsizetype spellingMarksHandled() const { return m_spellingMarksHandled; }
    qsizetype spellingMarksPainted() const { return m_spellingMarksPainted; }

    // The next change starts a typing step of its own instead of joining the
    // one under way (a save has just written the text typed so far).
    void breakTypingRun() { m_typingRun.active = false; }

    // A paste or drop of this data at the selection; NO when nothing could be read.
    bool readSelectionFromMimeData(const QMimeData *data);

    // Layout queries, in the editor's coordinates (y down).
    // The characters of the line holding the character (its terminator included).
    platform::Range lineFragmentRangeForCharacterAtIndex(std::int64_t index) const;
    // Around the characters of the range; for an empty range its caret.
    QRectF boundingRectForCharacterRange(platform::Range range) const;
    // The rectangles of the range, one per line; the caret for an empty range.
    QList<QRectF> rectArrayForCharacterRange(platform::Range range) const;
    std::int64_t characterIndexForInsertionAtPoint(QPointF point) const;
    double defaultLineHeightForFont(const platform::Font &font) const;
    QPointF textContainerOrigin() const;
    // Height of the text laid out at the given width.
    double heightOfTextAtWidth(double width) const;
    // Sits at origin (view coordinates) with the width, as tall as its text and at least minimumHeight.
    void sizeToFitAt(QPointF origin, double width, double minimumHeight);

    void setPostsFrameChangedNotifications(bool posts) { m_postsFrameChanges = posts; }
    bool postsFrameChangedNotifications() const { return m_postsFrameChanges; }

    // The name of the undo steps typing registers in this edit, as the Undo
    // menu item shows it; the one who started the edit sets it. Cleared when
    // the edit ends.
    void setTypingActionName(const QString &name) { m_typingActionName = name; }
    QString typingActionName() const { return m_typingActionName; }

protected:
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    // A paste never reads files or the network.
    QVariant loadResource(int type, const QUrl &name) override;
    void resizeEvent(QResizeEvent *event) override;
    // Draws the spelling marks of the lines painted, beneath the text.
    void paintEvent(QPaintEvent *event) override;
    // Typing of an ended session can no longer be undone: it leaves the undo manager.
    void editingSessionDidEnd() override;

private:
    // Typing undo: the text and selection to go back to.
    struct TypingState {
        platform::AttributedString text;
        platform::Range selection;
    };
    enum class TypingKind { Insert, Delete, Other };
    void typingDidChangeText();
    // Keeps m_typingState's text in step with a change of the document.
    void followTextChange(int position, int removed, int added);
    platform::AttributedString textBeforeChange() const;
    void registerTypingUndo(platform::UndoManager *undo, const TypingState &state);
    // Runs a change of the look; in a rich edit it becomes one undo step.
    void restyle(const std::function<void()> &change);
    // Merges a format made from each run's own into every run of the
    // selection; rich text without a selection changes the typing format.
    void mergeIntoRuns(const std::function<QTextCharFormat(const QTextCharFormat &)> &make);
    void replayTyping(platform::UndoManager *undo, const TypingState &state);
    TypingState currentTypingState() const;
    void setSwitch(Switch which, const QString &key, bool enabled);
    void dropUnderlineFromTypingFormat();
    void textDidChangeHere();
    void noteSpellingChange(int position, int removed, int added);
    // Checks the words of the changes noted since the last check; the marks elsewhere stay.
    void checkSpellingOfChanges();
    // No marks, and no changes waiting to be checked.
    void dropSpellingMarks();
    // Asks the lines of a mark to be painted again.
    void repaintSpellingMark(int start, int end);
    void drawSpellingMarks(QPainter &painter, const QRect &rect);
    void drawSpellingMark(QPainter &painter, int start, int end, const QRectF &area);
    // The underline Qt draws for a spelling mark over characters of a
    // format, made once a font: the pattern Qt tiles, and its first row
    // counted from the row below the baseline.
    struct SpellingWave {
        QPixmap pattern;
        QBrush brush;
        int top = 0;
    };
    const SpellingWave &spellingWave(const QTextCharFormat &character);
    const SpellingWave &spellingWaveOfFont(const QTextCharFormat &character);
    // The format of the character at a position.
    QTextCharFormat characterFormat(int position) const;
    void insertAtSelection(const QString &text);
    void ensureLayout() const;

    platform::Document *m_document = nullptr;
    WLFieldEditorTextStorage m_storage;
    bool m_storageDirty = true;
    bool m_isCheckTextInDocument = true;
    bool m_postsNoResults = false;
    bool m_postsDidWrap = false;
    bool m_postsFrameChanges = false;
    bool m_showsInFontManager = false;
    bool m_switches[SwitchCount] = {};
    platform::Color m_insertionPointColor;
    // The spelling marks [start, end), apart and ordered by start, found by
    // search: a key touches the marks of its words only, a paint those of its
    // lines. They are positions, not cursors: a cursor set anywhere in a long
    // paragraph lays out the paragraph's own layout, whole. A change of the
    // text moves the marks after it (noteSpellingChange).
    struct SpellingMark {
        int start;
        int end;
    };
    std::vector<SpellingMark> m_marks;
    // The first mark starting at or after a position.
    std::vector<SpellingMark>::iterator markFrom(int position);
    // The ranges changed since the marks were checked, in text order and apart.
    QList<std::pair<int, int>> m_spellingChanges;
    qsizetype m_spellingChecked = 0;
    qsizetype m_spellingMarksHandled = 0;
    qsizetype m_spellingMarksPainted = 0;
    // The underlines made, by font; and the last drawn, with what it was made for.
    QHash<QString, SpellingWave> m_spellingWaves;
    struct LastWave {
        QTextCharFormat format;
        QFont font;
        int dpi = 0;
        SpellingWave wave;
    };
    std::optional<LastWave> m_lastWave;
    platform::Lifetime m_lifetime;
    QString m_typingActionName;

    TypingState m_typingState;           // the text as it stood after the last change
    quint64 m_typingGeneration = 0;      // a new text set by a program ends every older undo
    bool m_replayingTyping = false;
    struct {
        int position = 0, removed = 0, added = 0;
    } m_lastChange;
    // The last change followed: what it replaced, or the whole text before
    // it when it could not be followed; and whether textChanged told of it.
    platform::AttributedString m_replaced;
    std::optional<platform::AttributedString> m_textBefore;
    bool m_changeFollowed = false;
    bool m_changeAnnounced = true;
    // The run of typing the newest undo registration covers: keystrokes that
    // continue it register nothing more.
    struct {
        bool active = false;
        quint64 generation = 0;
        platform::UndoManager *undo = nullptr;
        const void *delegate = nullptr;
        std::size_t groupsAfter = 0;
        TypingKind kind = TypingKind::Other;
        int position = 0;
    } m_typingRun;
};

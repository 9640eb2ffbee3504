#pragma once

#include "platform/core/NotificationCenter.h"
#include "platform/core/Range.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/LongParagraphLayout.h"
#include "platform/ui/Responder.h"

#include <QPointer>
#include <QRectF>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

namespace platform::ui {

class FieldEditor;

inline const QString TextDidBeginEditingNotification = QStringLiteral("NSTextDidBeginEditingNotification");
inline const QString TextDidChangeNotification = QStringLiteral("NSTextDidChangeNotification");
inline const QString TextDidEndEditingNotification = QStringLiteral("NSTextDidEndEditingNotification");
inline const QString TextViewDidChangeSelectionNotification =
    QStringLiteral("NSTextViewDidChangeSelectionNotification");
// User info keys.
inline const QString TextMovementKey = QStringLiteral("NSTextMovement");
inline const QString OldSelectedCharacterRangeKey = QStringLiteral("NSOldSelectedCharacterRange");
inline const QString FieldEditorKey = QStringLiteral("NSFieldEditor");

// How editing ended ("NSTextMovement").
namespace TextMovement {
inline constexpr int Other = 0;
inline constexpr int Return = 0x10;
inline constexpr int Tab = 0x11;
inline constexpr int Backtab = 0x12;
} // namespace TextMovement

// Whoever a field editor edits for: told when editing begins, changes and
// ends, asked whether it may, and offered each key command first.
// Notifications carry the editor as object.
class TextDelegate {
public:
    TextDelegate() : m_slot(std::make_shared<TextDelegate *>(this)) {}
    virtual ~TextDelegate() { *m_slot = nullptr; }
    TextDelegate(const TextDelegate &) = delete;
    TextDelegate &operator=(const TextDelegate &) = delete;

    virtual bool textShouldBeginEditing(FieldEditor *editor) { return true; }
    virtual bool textShouldEndEditing(FieldEditor *editor) { return true; }
    virtual void textDidBeginEditing(const Notification &notification) {}
    virtual void textDidChange(const Notification &notification) {}
    // User info: TextMovementKey.
    virtual void textDidEndEditing(const Notification &notification) {}
    // User info: OldSelectedCharacterRangeKey (a Range).
    virtual void textViewDidChangeSelection(const Notification &notification) {}
    // YES when the delegate took the command and the editor does nothing more.
    virtual bool textViewDoCommandBySelector(FieldEditor *editor, const QString &command) { return false; }

    const std::shared_ptr<TextDelegate *> &lifetimeSlot() const { return m_slot; }

private:
    std::shared_ptr<TextDelegate *> m_slot;
};

// The window's one text editor for in-place editing (Window::fieldEditorForObject).
// A cell places it over itself (Cell::editWithFrame) and gives it a delegate;
// keys go through the key bindings, each command to the delegate first; by
// default Return, Tab and Backtab end editing. Editing ends exactly once per
// session: by one of those keys, by losing first responder status, or by
// endEditing(); the delegate is then told textDidEndEditing.
class FieldEditor : public QTextEdit, public Responder {
    Q_OBJECT
public:
    explicit FieldEditor(QWidget *parent = nullptr);
    ~FieldEditor() override;

    TextDelegate *delegate() const { return m_delegate ? *m_delegate : nullptr; }
    // Setting a delegate starts an editing session; nullptr ends it silently.
    void setDelegate(TextDelegate *delegate);
    bool isEditing() const { return delegate() != nullptr; }

    // The text as typed: U+00A0 and U+2028 kept, paragraph breaks as "\n".
    QString string() const;
    // The text with its attributes.
    AttributedString attributedString() const;
    // Replaces the text without telling the delegate.
    void setString(const QString &string);
    void setAttributedString(const AttributedString &string);
    Range selectedRange() const;
    void setSelectedRange(Range range);

    // Where the editor sits: a frame in the coordinates of the view it edits
    // for, shown in host (a widget whose top left is at origin of those
    // coordinates). The host calls setHostOrigin when it scrolls.
    void placeInHost(QWidget *host, const QRectF &frame, const QPointF &origin);
    void setHostOrigin(const QPointF &origin);
    void setFrameInHost(const QRectF &frame);
    QRectF frameInHost() const { return m_frame; }
    QWidget *host() const { return m_host.data(); }
    // Hides the editor and gives it back to its window's widget.
    void removeFromHost();

    // Ends the session as the key of that movement would, asking the delegate
    // first. NO when the delegate refused or nothing is edited.
    bool endEditingWithMovement(int movement);
    // Ends the session without asking the delegate (the window's forced end).
    void forceEndEditing();
    // Whether the text changed since the session began.
    bool didChangeText() const { return m_changed; }

    // Responder.
    bool acceptsFirstResponder() const override { return true; }
    bool resignFirstResponder() override;
    void keyDown(const Event &event) override;
    void doCommandBySelector(const QString &command) override;
    void insertText(const QString &text) override;
    // Copy and cut need a selection, paste text on the clipboard.
    bool validateUserInterfaceItem(QObject *item) override;
    // None: the editor shows its own text menu, not the view's under it.
    QMenu *menuForEvent(const Event &) override { return nullptr; }

    // The line holding a position, whichever layout lays the document out.
    DocumentLine lineForPosition(int position) const;
    // Whether a document with a long paragraph is laid out in pieces (else
    // always by Qt's own layout, as a reference to compare with).
    void setLaysOutLongParagraphsInPieces(bool pieces);
    // The layout of documents with a long paragraph, while it lays this one out.
    LongParagraphLayout *longParagraphLayout() const;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // Text being composed is shown by Qt's layout: the pieces do not hold it.
    void inputMethodEvent(QInputMethodEvent *event) override;

    // Set-up the outline's editing layer refines; no-ops here.
    virtual void setIsCheckTextInDocument(bool check) {}
    // Whether checkTextInDocument: works on the editor's own text.
    virtual bool isCheckTextInDocument() const { return true; }
    static QString didReceiveCheckTextInDocumentNotification()
    {
        return QStringLiteral("WLFieldEditorTextViewDidReceive_checkTextInDocument");
    }
    virtual void setIsPostsSpellCheckingNoResultsNotifications(bool posts) {}
    virtual void setIsPostsSpellCheckingDidWrapNotifications(bool posts) {}
    virtual void setupLinkAttributesForPlainText() {}
    // Restores the spell-checking settings of the document of the window.
    virtual void restoreSpellCheckingAttributes() {}

protected:
    // Reached only without a window routing keys to responders.
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // YES while setString or setAttributedString replaces the text.
    bool isSettingText() const { return m_settingText; }
    // A session has ended (its delegate was taken away).
    virtual void editingSessionDidEnd() {}

private slots:
    void repaintCaretLines();

private:
    void finishEditing(int movement, bool resigning);
    // Asks shouldBegin once per session before the first change.
    bool beginIfNeeded();
    void textChangedByUser();
    void selectionMoved();
    // Runs a text command ourselves when no Qt key event is at hand.
    void performTextCommand(const QString &command);
    // Lays a document with a long paragraph out in pieces, others as Qt does.
    // from, added: the change just made (-1: none known).
    void chooseDocumentLayout(int from = -1, int added = 0);
    // A move through the pieces of a long paragraph; NO when not one.
    bool moveThroughPieces(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode);
    // Replaces [anchor, position) (either way round) in a document laid out in pieces.
    void replaceInLongParagraph(int anchor, int position, const QString &text, const QTextCharFormat &format);

    std::shared_ptr<TextDelegate *> m_delegate;
    QPointer<QWidget> m_host;
    QRectF m_frame;
    QPointF m_origin;
    QPointer<QWidget> m_home;
    Range m_lastSelection{0, 0};
    QRectF m_caretLine;
    // The x a run of line moves keeps, and where the last one left the caret.
    double m_goalX = 0;
    int m_goalPosition = -1;
    bool m_movingByLines = false;
    bool m_pieces = true;
    bool m_choosingLayout = false;
    bool m_began = false;
    bool m_changed = false;
    bool m_ending = false;
    bool m_settingText = false;
};

} // namespace platform::ui

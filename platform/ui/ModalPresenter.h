#pragma once

#include "platform/ui/Sheets.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace platform::ui {

// An alert: message, informative text and buttons, first button the default.
struct Alert {
    enum class Style { Warning, Informational, Critical };
    // Where the desktop puts a button and which key answers it: Reject is Escape's.
    enum class ButtonRole { Action, Accept, Destructive, Reject };
    QString messageText;
    QString informativeText;
    // In order; the answer is AlertFirstButtonReturn + index. None: one "OK".
    QStringList buttons;
    Style style = Style::Warning;
    // One per button; without them the first button accepts and the others are actions.
    QList<ButtonRole> roles;
};

// Everything that waits for the user's answer goes through the current
// presenter: the Qt one in the program, a scripted one in tests, so tests never
// block on a dialog.
class ModalPresenter {
public:
    virtual ~ModalPresenter() = default;

    // The installed presenter: the Qt one unless a test installed another.
    static ModalPresenter &current();
    // nullptr puts the Qt presenter back. The caller keeps ownership.
    static void setCurrent(ModalPresenter *presenter);

    // An application-modal alert; answers 1000, 1001, ... by button.
    virtual int runAlert(const Alert &alert) = 0;
    // The alert as a sheet on window (application-modal without one); didEnd
    // gets the answer at a later turn, never inside the caller.
    virtual void beginAlertSheet(const Alert &alert, QWidget *window, SheetCompletion didEnd) = 0;
    // Runs a panel the caller built as an application-modal dialog; answers its
    // result (ModalResponseOK when accepted, ModalResponseCancel when rejected,
    // or the code given to done()).
    virtual int runModal(QDialog *panel) = 0;
    // Shows a dialog the caller built as a sheet on window; didEnd gets its
    // result at a later turn. A window that already has a sheet answers
    // ModalResponseAbort.
    virtual void beginSheet(QDialog *sheet, QWidget *window, SheetCompletion didEnd) = 0;
    // Pops menu up with its top left at globalLocation until the user chooses
    // an item (triggered, then answered) or dismisses it (nullptr).
    virtual QAction *popUpMenu(QMenu *menu, const QPoint &globalLocation) = 0;
};

// The program's presenter: QMessageBox and QDialog; sheets are window-modal.
class QtModalPresenter final : public ModalPresenter {
public:
    static QtModalPresenter &shared();
    int runAlert(const Alert &alert) override;
    void beginAlertSheet(const Alert &alert, QWidget *window, SheetCompletion didEnd) override;
    int runModal(QDialog *panel) override;
    void beginSheet(QDialog *sheet, QWidget *window, SheetCompletion didEnd) override;
    QAction *popUpMenu(QMenu *menu, const QPoint &globalLocation) override;
};

// Shown while nothing was scripted for it (or the script expected another kind).
class UnscriptedModal : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Tests' presenter: installs itself while it lives, answers from a script in
// order, records what was shown and never shows a window. Something shown that
// nothing was scripted for fails: by default it throws UnscriptedModal; a test
// may set a handler (ADD_FAILURE) instead, and then the answer is
// ModalResponseAbort, and answers left unused when the presenter goes are
// reported to the handler too. Sheet answers are delivered as delayed messages
// (run the run loop), dropped when the sheet's dialog or window has died.
class ScriptedModalPresenter : public ModalPresenter {
public:
    enum class Kind { Alert, AlertSheet, Panel, Sheet, Menu };
    // What was shown, in order.
    struct Shown {
        Kind kind;
        QString messageText; // alerts
        QString informativeText;
        QStringList buttons; // alerts; menus: the titles of the items shown
        QString title;      // dialogs: window title
        QString objectName; // dialogs: the name its builder gave it
        QPointer<QWidget> window; // sheets: the window it was attached to
        int answer;
    };
    // Acts on the dialog before it answers (fills in a field, picks a file).
    using Fill = std::function<void(QDialog *)>;
    using FailureHandler = std::function<void(const QString &message)>;

    ScriptedModalPresenter();
    ~ScriptedModalPresenter() override;

    // The next alert (run or as a sheet) answers response.
    void answerAlert(int response);
    // The next alert answers the button with this title (missing: a failure).
    void answerAlertWithButton(const QString &title);
    // The next modal panel answers response, after fill.
    void answerPanel(int response, Fill fill = {});
    // The next sheet answers response, after fill.
    void answerSheet(int response, Fill fill = {});
    // The next menu chooses the item with this title; a null title dismisses it.
    void answerMenu(const QString &itemTitle);

    const std::vector<Shown> &shown() const { return m_shown; }
    std::size_t unusedAnswers() const { return m_script.size(); }
    void setFailureHandler(FailureHandler handler) { m_failure = std::move(handler); }

    int runAlert(const Alert &alert) override;
    void beginAlertSheet(const Alert &alert, QWidget *window, SheetCompletion didEnd) override;
    int runModal(QDialog *panel) override;
    void beginSheet(QDialog *sheet, QWidget *window, SheetCompletion didEnd) override;
    QAction *popUpMenu(QMenu *menu, const QPoint &globalLocation) override;

private:
    struct Answer {
        Kind kind; // Alert stands for both alert kinds
        int response;
        QString buttonTitle;
        Fill fill;
    };
    bool take(Kind kind, const QString &what, Answer *answer);
    int alertAnswer(const Alert &alert, Kind kind);
    void fail(const QString &message);

    std::deque<Answer> m_script;
    std::vector<Shown> m_shown;
    FailureHandler m_failure;
    ModalPresenter *m_previous;
};

} // namespace platform::ui

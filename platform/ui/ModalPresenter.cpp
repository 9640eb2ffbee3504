/*
 * Routes every dialog, alert and pop-up menu that waits for the user through a replaceable
 * presenter: current() returns the one set with setCurrent, else the shared Qt presenter. The Qt
 * presenter builds QMessageBox alerts whose answer is the clicked button's index plus
 * AlertFirstButtonReturn, runs panels with exec(), and opens sheets through openAsSheet, which
 * attaches them to a window or falls back to application-modal and reports once when they finish.
 * The scripted presenter takes answers from a queue in order, records each thing shown in m_shown,
 * and reports a missing or mismatched answer through fail().
 */
#include "platform/ui/ModalPresenter.h"

#include "platform/core/DelayedMessages.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace platform::ui {

namespace {
// The presenter set by setCurrent; null means the shared Qt presenter. ScriptedModalPresenter
// saves the value it finds here and puts it back when it goes.
ModalPresenter *g_installed = nullptr;

QStringList buttonTitles(const Alert &alert)
{
    // The scripted presenter uses this same list, so button-title lookups see the "OK" an empty
    // alert shows, and index 0 answers AlertFirstButtonReturn.
    return alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
}

// Hands an answer over at a later turn, and only while its receiver lives.
void answerLater(QObject *receiver, SheetCompletion didEnd, int answer)
{
    // Without a completion nothing is queued at all.
    if (!didEnd)
        return;
    // A null receiver still gets its answer, delivered through the application target.
    const MessageTarget target = receiver ? MessageTarget(receiver) : MessageTarget::application();
    perform(target, QStringLiteral("didEndSheet"), answer, 0, [didEnd = std::move(didEnd), answer] { didEnd(answer); });
}

// The document window the user works in, which an alert opens over.
QWidget *alertWindow()
{
    // The main window is tried before the key window; the first that exists, is visible and is not
    // minimized wins, and nullptr leaves the box without a parent.
    for (Window *window : {Window::mainWindow(), Window::keyWindow()}) {
        QWidget *widget = window ? window->widget() : nullptr;
        if (widget && widget->isVisible() && !widget->isMinimized())
            return widget;
    }
    return nullptr;
}

// A message box with the alert's buttons, which answers by button index.
QMessageBox *makeBox(const Alert &alert, QWidget *parent, std::vector<QAbstractButton *> *buttons)
{
    // The box is a child of parent; the caller deletes it, either directly or through
    // WA_DeleteOnClose.
    auto *box = new QMessageBox(parent);
    keepFromMaximizing(box);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    switch (alert.style) {
    case Alert::Style::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case Alert::Style::Informational:
        box->setIcon(QMessageBox::Information);
        break;
    case Alert::Style::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    const QStringList titles = buttonTitles(alert);
    for (int i = 0; i < titles.size(); ++i) {
        // Roles past the end of alert.roles fall back by position: three buttons with roles
        // {Destructive} give Destructive, Action, Action.
        const Alert::ButtonRole role = i < alert.roles.size() ? alert.roles[i]
                                       : i == 0              ? Alert::ButtonRole::Accept
                                                             : Alert::ButtonRole::Action;
        QMessageBox::ButtonRole shown = QMessageBox::ActionRole;
        switch (role) {
        case Alert::ButtonRole::Accept:
            shown = QMessageBox::AcceptRole;
            break;
        case Alert::ButtonRole::Destructive:
            shown = QMessageBox::DestructiveRole;
            break;
        case Alert::ButtonRole::Reject:
            shown = QMessageBox::RejectRole;
            break;
        case Alert::ButtonRole::Action:
            break;
        }
        // The button box orders the buttons as the desktop does; the answer stays the index.
        QPushButton *button = box->addButton(titles[i], shown);
        // Kept in title order, not display order, because answerOf turns a position in this vector
        // into the answer.
        buttons->push_back(button);
        if (i == 0)
            box->setDefaultButton(button);
        // Escape answers Cancel, as on the platform.
        if (role == Alert::ButtonRole::Reject || titles[i] == QStringLiteral("Cancel"))
            box->setEscapeButton(button);
    }
    return box;
}

// Returns AlertFirstButtonReturn + i for the button at position i, so the third title answers
// AlertFirstButtonReturn + 2; a null or unknown clicked button answers ModalResponseAbort.
int answerOf(const std::vector<QAbstractButton *> &buttons, QAbstractButton *clicked)
{
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i] == clicked)
            return AlertFirstButtonReturn + int(i);
    }
    return ModalResponseAbort;
}
} // namespace

ModalPresenter &ModalPresenter::current()
{
    return g_installed ? *g_installed : QtModalPresenter::shared();
}

void ModalPresenter::setCurrent(ModalPresenter *presenter)
{
    // Takes no ownership; the caller must clear this before destroying the presenter it set.
    g_installed = presenter;
}

// The Qt presenter.

QtModalPresenter &QtModalPresenter::shared()
{
    // Built on first use and kept for the program's life.
    static QtModalPresenter presenter;
    return presenter;
}

int QtModalPresenter::runAlert(const Alert &alert)
{
    std::vector<QAbstractButton *> buttons;
    // A child of its window, which centres it there; gone with the window if that goes first.
    QPointer<QMessageBox> box = makeBox(alert, alertWindow(), &buttons);
    // exec() runs a nested event loop until the box closes.
    box->exec();
    // If the parent window was destroyed during exec(), the QPointer is null and the answer is
    // ModalResponseAbort; deleting the null pointer below does nothing.
    const int answer = box ? answerOf(buttons, box->clickedButton()) : ModalResponseAbort;
    delete box;
    return answer;
}

namespace {
// Runs dialog as a sheet on window (application-modal without one, or when the
// window has a sheet already) and hands answer(result) to didEnd once. Closing
// the window under the sheet finishes the dialog with ModalResponseAbort.
void openAsSheet(QDialog *dialog, QWidget *window, std::function<int(int)> answer, SheetCompletion didEnd)
{
    // Shared so the handler can hold and cut its own connection.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(dialog, &QDialog::finished, dialog, [dialog, connection, answer, didEnd](int result) {
        // Once: ending the sheet below finishes the dialog again.
        QObject::disconnect(*connection);
        // Alerts map the result to the clicked button's answer; plain sheets pass it through
        // unchanged.
        const int code = answer(result);
        endSheet(dialog, code);
        if (didEnd)
            didEnd(code);
    });
    // The callback lets the sheet machinery finish the dialog with a code; the QPointer skips it
    // once the dialog is gone.
    if (window && attachSheet(dialog, window, [sheet = QPointer<QDialog>(dialog)](int code) {
            if (sheet)
                sheet->done(code);
        })) {
        // attachSheet showed it; open() makes it a dialog session that finishes.
        dialog->open();
        return;
    }
    dialog->hide(); // modality may only change while hidden
    // Reached when there is no window or attachSheet declines, for instance because the window
    // already holds a sheet.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
}
} // namespace

void QtModalPresenter::beginAlertSheet(const Alert &alert, QWidget *window, SheetCompletion didEnd)
{
    // Shared because the answer function outlives this call and reads the buttons when the box
    // finishes.
    auto buttons = std::make_shared<std::vector<QAbstractButton *>>();
    // Over its window even when that has a sheet already and it runs application-modal.
    QMessageBox *box = makeBox(alert, window ? window->window() : alertWindow(), buttons.get());
    // The box deletes itself once done, so neither this function nor openAsSheet deletes it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog's own result is ignored; the answer comes from which recorded button was clicked.
    openAsSheet(box, window, [box, buttons](int) { return answerOf(*buttons, box->clickedButton()); },
                std::move(didEnd));
}

int QtModalPresenter::runModal(QDialog *panel)
{
    // A null panel shows nothing and answers ModalResponseAbort.
    return panel ? panel->exec() : ModalResponseAbort;
}

void QtModalPresenter::beginSheet(QDialog *sheet, QWidget *window, SheetCompletion didEnd)
{
    // A null sheet, no window, or a window that already holds a sheet shows nothing; didEnd still
    // gets ModalResponseAbort at a later turn.
    if (!sheet || !window || attachedSheet(window)) {
        answerLater(sheet, std::move(didEnd), ModalResponseAbort);
        return;
    }
    openAsSheet(sheet, window, [](int result) { return result; }, std::move(didEnd));
}

QAction *QtModalPresenter::popUpMenu(QMenu *menu, const QPoint &globalLocation)
{
    // A null menu shows nothing and counts as dismissed.
    return menu ? menu->exec(globalLocation) : nullptr;
}

// The scripted presenter.

ScriptedModalPresenter::ScriptedModalPresenter() : m_previous(g_installed)
{
    // m_previous reads g_installed, not current(), so when no presenter was installed, destruction
    // puts the Qt one back; nested scripted presenters must end in reverse order of creation.
    ModalPresenter::setCurrent(this);
}

ScriptedModalPresenter::~ScriptedModalPresenter()
{
    ModalPresenter::setCurrent(m_previous);
    // A scripted answer nobody asked for means the dialog never came up.
    if (m_failure && !m_script.empty())
        m_failure(QStringLiteral("%1 scripted answer(s) left unused").arg(m_script.size()));
}

void ScriptedModalPresenter::answerAlert(int response)
{
    // The button title stays null, so alertAnswer returns response as it is.
    m_script.push_back(Answer{Kind::Alert, response, {}, {}});
}

void ScriptedModalPresenter::answerAlertWithButton(const QString &title)
{
    // The non-null title makes alertAnswer replace the response with that button's answer.
    m_script.push_back(Answer{Kind::Alert, ModalResponseAbort, title, {}});
}

void ScriptedModalPresenter::answerPanel(int response, Fill fill)
{
    m_script.push_back(Answer{Kind::Panel, response, {}, std::move(fill)});
}

void ScriptedModalPresenter::answerSheet(int response, Fill fill)
{
    m_script.push_back(Answer{Kind::Sheet, response, {}, std::move(fill)});
}

void ScriptedModalPresenter::answerMenu(const QString &itemTitle)
{
    // A null itemTitle makes popUpMenu dismiss the menu without triggering anything.
    m_script.push_back(Answer{Kind::Menu, ModalResponseAbort, itemTitle, {}});
}

QAction *ScriptedModalPresenter::popUpMenu(QMenu *menu, const QPoint &)
{
    // titles[i] and items[i] describe the same row; only visible, non-separator actions count,
    // which is also how rows are indexed in the recorded answer.
    QStringList titles;
    QList<QAction *> items;
    if (menu) {
        for (QAction *action : menu->actions()) {
            if (action->isVisible() && !action->isSeparator()) {
                // Leading spaces only indent the row.
                titles.append(action->text().trimmed());
                items.append(action);
            }
        }
    }
    m_shown.push_back(Shown{Kind::Menu, {}, {}, titles, menu ? menu->title() : QString(),
                            menu ? menu->objectName() : QString(), {}, ModalResponseAbort});
    Answer answer;
    if (!take(Kind::Menu, QStringLiteral("the menu \"%1\"").arg(m_shown.back().title), &answer))
        return nullptr;
    // A null title, scripted through answerMenu, dismisses the menu.
    if (answer.buttonTitle.isNull())
        return nullptr;
    // The first row whose trimmed text matches exactly; a disabled match fails below.
    const qsizetype index = titles.indexOf(answer.buttonTitle);
    if (index < 0) {
        // Not a row of the menu: a row of one of its submenus, opened (and so validated) first.
        for (QAction *holder : items) {
            // Only enabled rows with submenus are searched, and the first enabled leaf with the
            // title wins; the recorded answer is the holder's row, not the submenu's.
            QMenu *submenu = holder->menu();
            if (!submenu || !holder->isEnabled())
                continue;
            emit submenu->aboutToShow();
            for (QAction *action : submenu->actions()) {
                if (action->isVisible() && !action->isSeparator() && !action->menu()
                    && action->text().trimmed() == answer.buttonTitle && action->isEnabled()) {
                    m_shown.back().answer = int(titles.indexOf(holder->text().trimmed()));
                    action->trigger();
                    return action;
                }
            }
        }
    }
    // A disabled row counts as missing, as the user could not choose it.
    if (index < 0 || !items.at(index)->isEnabled()) {
        fail(QStringLiteral("the menu has no item \"%1\" to choose").arg(answer.buttonTitle));
        return nullptr;
    }
    m_shown.back().answer = int(index);
    QAction *chosen = items.at(index);
    chosen->trigger();
    return chosen;
}

void ScriptedModalPresenter::fail(const QString &message)
{
    // With a handler set, fail returns and the caller answers ModalResponseAbort or nullptr;
    // without one, the exception leaves the presenter call.
    if (m_failure) {
        m_failure(message);
        return;
    }
    throw UnscriptedModal(message.toStdString());
}

bool ScriptedModalPresenter::take(Kind kind, const QString &what, Answer *answer)
{
    // Both alert kinds draw from answers recorded as Alert, so answerAlert serves runAlert and
    // beginAlertSheet alike.
    const Kind wanted = kind == Kind::AlertSheet ? Kind::Alert : kind;
    if (m_script.empty()) {
        fail(QStringLiteral("nothing scripted for %1").arg(what));
        return false;
    }
    // Only the front is checked: an answer out of order fails instead of skipping ahead, and it
    // stays queued.
    if (m_script.front().kind != wanted) {
        fail(QStringLiteral("the script expected another kind of dialog than %1").arg(what));
        return false;
    }
    *answer = std::move(m_script.front());
    m_script.pop_front();
    return true;
}

int ScriptedModalPresenter::alertAnswer(const Alert &alert, Kind kind)
{
    // buttonTitles gives an empty alert its "OK", so a scripted title of "OK" matches.
    Shown shown{kind, alert.messageText, alert.informativeText, buttonTitles(alert), {}, {}, {}, ModalResponseAbort};
    Answer answer;
    // Recorded before the failure handler runs, so a failing test still shows what came up.
    m_shown.push_back(shown);
    if (!take(kind, QStringLiteral("the alert \"%1\"").arg(alert.messageText), &answer))
        return ModalResponseAbort;
    int response = answer.response;
    if (!answer.buttonTitle.isNull()) {
        // Exact match, first duplicate wins: buttons {"Save", "Don't Save", "Cancel"} with title
        // "Cancel" give index 2, so AlertFirstButtonReturn + 2.
        const int index = shown.buttons.indexOf(answer.buttonTitle);
        if (index < 0) {
            fail(QStringLiteral("the alert \"%1\" has no button \"%2\"").arg(alert.messageText, answer.buttonTitle));
            return ModalResponseAbort;
        }
        response = AlertFirstButtonReturn + index;
    }
    // Updates the entry in m_shown; the local copy was pushed before the answer was known.
    m_shown.back().answer = response;
    return response;
}

int ScriptedModalPresenter::runAlert(const Alert &alert)
{
    return alertAnswer(alert, Kind::Alert);
}

void ScriptedModalPresenter::beginAlertSheet(const Alert &alert, QWidget *window, SheetCompletion didEnd)
{
    const int answer = alertAnswer(alert, Kind::AlertSheet);
    // The entry always exists here, since alertAnswer records it before it can fail.
    m_shown.back().window = window;
    answerLater(window, std::move(didEnd), answer);
}

int ScriptedModalPresenter::runModal(QDialog *panel)
{
    // A null panel is still recorded and consumes an answer.
    m_shown.push_back(Shown{Kind::Panel, {}, {}, {}, panel ? panel->windowTitle() : QString(),
                            panel ? panel->objectName() : QString(), {}, ModalResponseAbort});
    Answer answer;
    if (!take(Kind::Panel, QStringLiteral("the panel \"%1\"").arg(m_shown.back().objectName), &answer))
        return ModalResponseAbort;
    // fill runs before setResult so a test can edit the dialog as the user would before it
    // answers.
    if (answer.fill && panel)
        answer.fill(panel);
    // Only stores the result; the panel is never shown or closed.
    if (panel)
        panel->setResult(answer.response);
    m_shown.back().answer = answer.response;
    return answer.response;
}

void ScriptedModalPresenter::beginSheet(QDialog *sheet, QWidget *window, SheetCompletion didEnd)
{
    m_shown.push_back(Shown{Kind::Sheet, {}, {}, {}, sheet ? sheet->windowTitle() : QString(),
                            sheet ? sheet->objectName() : QString(), window, ModalResponseAbort});
    Answer answer;
    // Guards the delayed closure against the sheet being deleted before it runs.
    QPointer<QDialog> dialog = sheet;
    if (!take(Kind::Sheet, QStringLiteral("the sheet \"%1\"").arg(m_shown.back().objectName), &answer)) {
        // A failed take still answers ModalResponseAbort later, like the Qt presenter refusing a
        // sheet.
        answerLater(sheet, std::move(didEnd), ModalResponseAbort);
        return;
    }
    m_shown.back().answer = answer.response;
    // With neither a completion nor a fill there is nothing to deliver, so no message is queued.
    if (!didEnd && !answer.fill)
        return;
    // The message goes to the sheet, else its window, else the application.
    QObject *receiver = sheet ? static_cast<QObject *>(sheet) : static_cast<QObject *>(window);
    const MessageTarget target = receiver ? MessageTarget(receiver) : MessageTarget::application();
    const int response = answer.response;
    perform(target, QStringLiteral("didEndSheet"), response, 0,
            [dialog, fill = std::move(answer.fill), didEnd = std::move(didEnd), response] {
                // At the later turn fill, setResult and didEnd run in that order; a deleted dialog
                // skips the first two, but didEnd still hears the response.
                if (fill && dialog)
                    fill(dialog);
                if (dialog)
                    dialog->setResult(response);
                if (didEnd)
                    didEnd(response);
            });
}

} // namespace platform::ui

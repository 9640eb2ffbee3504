/*
 * Exercises the modal layer from three sides: a scripted presenter, the Qt-backed shared
 * presenter, and the per-window sheet bookkeeping of attachSheet, endSheet and attachedSheet. The
 * scripted presenter becomes ModalPresenter::current() while it lives and answers each alert,
 * panel or sheet from answers queued in order. It records every modal it was asked for, even when
 * it then fails with UnscriptedModal or, if a failure handler is set, answers Abort. The Qt
 * presenter really shows message boxes and window-modal sheets, so those tests click buttons from
 * timers running inside the box's own loop. Scripted and real sheets both answer at a later turn
 * of the run loop, and a window hidden, closed or destroyed under a sheet ends it with
 * ModalResponseAbort.
 */
#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "tests/support/ScriptedModals.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace platform::ui;
using Kind = ScriptedModalPresenter::Kind;

namespace {

// Three buttons, so answers can be checked by position: "Save" is the first button, "Cancel" the
// second and "Don't Save" the third.
Alert saveAlert()
{
    return Alert{QStringLiteral("Save changes?"), QStringLiteral("Your changes will be lost."),
                 {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")},
                 Alert::Style::Warning};
}

// A visible top-level window to put sheets on.
std::unique_ptr<QWidget> shownWindow()
{
    auto window = std::make_unique<QWidget>();
    window->resize(400, 300);
    window->show();
    return window;
}

} // namespace

TEST(ScriptedModals, AlertsAnswerByButtonInOrder)
{
    struct Case {
        const char *name;
        std::function<void(ScriptedModalPresenter &)> script;
        int answer;
    };
    // Return codes count up from the first button, 1000, by button position; answering by title
    // maps the title to its position, so "Cancel" at index 1 gives 1001 and "Don't Save" at index
    // 2 gives 1002.
    const std::vector<Case> cases = {
        {"first button", [](auto &p) { p.answerAlert(AlertFirstButtonReturn); }, 1000},
        {"third button", [](auto &p) { p.answerAlert(AlertThirdButtonReturn); }, 1002},
        {"by title", [](auto &p) { p.answerAlertWithButton(QStringLiteral("Cancel")); }, 1001},
        {"by the last title", [](auto &p) { p.answerAlertWithButton(QStringLiteral("Don't Save")); }, 1002},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh presenter per case keeps queued answers from leaking between cases, and because
        // it is current while in scope, ModalPresenter::current() reaches it.
        ScriptedModalPresenter presenter;
        c.script(presenter);
        EXPECT_EQ(ModalPresenter::current().runAlert(saveAlert()), c.answer);
        ASSERT_EQ(presenter.shown().size(), 1u);
        const auto &shown = presenter.shown().front();
        EXPECT_EQ(shown.kind, Kind::Alert);
        EXPECT_EQ(shown.messageText, QStringLiteral("Save changes?"));
        EXPECT_EQ(shown.informativeText, QStringLiteral("Your changes will be lost."));
        EXPECT_EQ(shown.buttons.size(), 3);
        EXPECT_EQ(shown.answer, c.answer);
        // Zero unused answers shows that the single scripted answer was consumed by this one
        // alert.
        EXPECT_EQ(presenter.unusedAnswers(), 0u);
    }
    // An alert without buttons has one "OK".
    ScriptedModalPresenter presenter;
    // Alert{text} has no buttons of its own, so "OK" has to resolve to the first position for this
    // to return AlertFirstButtonReturn.
    presenter.answerAlertWithButton(QStringLiteral("OK"));
    EXPECT_EQ(presenter.runAlert(Alert{QStringLiteral("Done.")}), AlertFirstButtonReturn);
}

TEST(ScriptedModals, WhatNothingWasScriptedForFailsTheTest)
{
    struct Case {
        const char *name;
        std::function<void(ScriptedModalPresenter &)> script;
        std::function<int(ScriptedModalPresenter &)> show;
    };
    QDialog panel;
    panel.setObjectName(QStringLiteral("exportPanel"));
    // Each case is a mismatch: an empty queue, a queued alert answer met by a panel, a queued
    // panel answer met by an alert, and a button title the alert does not have.
    const std::vector<Case> cases = {
        {"an alert with an empty script", [](auto &) {}, [](auto &p) { return p.runAlert(saveAlert()); }},
        {"a panel where an alert was scripted", [](auto &p) { p.answerAlert(AlertFirstButtonReturn); },
         [&panel](auto &p) { return p.runModal(&panel); }},
        {"an alert where a panel was scripted", [](auto &p) { p.answerPanel(ModalResponseOK); },
         [](auto &p) { return p.runAlert(saveAlert()); }},
        {"a button the alert does not have", [](auto &p) { p.answerAlertWithButton(QStringLiteral("Revert")); },
         [](auto &p) { return p.runAlert(saveAlert()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            ScriptedModalPresenter presenter;
            c.script(presenter);
            // With no failure handler the mismatch throws out of the show call, yet the modal is
            // still recorded as shown.
            EXPECT_THROW(c.show(presenter), UnscriptedModal);
            EXPECT_EQ(presenter.shown().size(), 1u) << "what came up is still recorded";
        }
        {
            // A test may collect the failure instead; the answer is then Abort.
            QStringList failures;
            ScriptedModalPresenter presenter;
            c.script(presenter);
            // With a handler set, the presenter reports the message once and returns
            // ModalResponseAbort instead of throwing.
            presenter.setFailureHandler([&](const QString &message) { failures << message; });
            EXPECT_EQ(c.show(presenter), ModalResponseAbort);
            EXPECT_EQ(failures.size(), 1);
        }
    }
    // The scripted presenter puts the previous one back when it goes.
    EXPECT_EQ(&ModalPresenter::current(), &QtModalPresenter::shared());
}

TEST(ScriptedModals, PanelsAnswerAtOnceAfterTheScriptFillsThem)
{
    ScriptedModalPresenter presenter;
    QDialog panel;
    panel.setObjectName(QStringLiteral("exportPanel"));
    panel.setWindowTitle(QStringLiteral("Export"));
    auto *name = new QLineEdit(&panel);
    name->setObjectName(QStringLiteral("name"));
    // Answers are consumed first in, first out: this OK with its fill-in runs on the first
    // runModal, and the Cancel queued after it answers the second.
    presenter.answerPanel(ModalResponseOK, [](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("name"))->setText(QStringLiteral("outline.txt"));
    });
    presenter.answerPanel(ModalResponseCancel);
    EXPECT_EQ(ModalPresenter::current().runModal(&panel), ModalResponseOK);
    EXPECT_EQ(name->text(), QStringLiteral("outline.txt"));
    // The scripted code is also stored as the dialog's result, so code that reads result() after
    // runModal sees the same value.
    EXPECT_EQ(panel.result(), ModalResponseOK);
    EXPECT_FALSE(panel.isVisible()) << "a scripted panel never shows";
    EXPECT_EQ(ModalPresenter::current().runModal(&panel), ModalResponseCancel);
    ASSERT_EQ(presenter.shown().size(), 2u);
    EXPECT_EQ(presenter.shown()[0].objectName, QStringLiteral("exportPanel"));
    EXPECT_EQ(presenter.shown()[0].title, QStringLiteral("Export"));
}

TEST(ScriptedModals, SheetsAnswerAtALaterTurnAndOnlyWhileTheirDialogLives)
{
    // The manual loop holds the sheet's delayed answer until runDue, which lets the test look both
    // before and after that turn.
    platform::ManualRunLoop loop;
    ScriptedModalPresenter presenter;
    QWidget window;
    std::optional<int> answer;
    QString filled;

    // No parent, so the test can delete the dialog itself later to model a sheet dying before its
    // answer.
    auto *sheet = new QDialog;
    auto *field = new QLineEdit(sheet);
    presenter.answerSheet(ModalResponseOK, [&](QDialog *dialog) {
        dialog->findChild<QLineEdit *>()->setText(QStringLiteral("typed"));
    });
    // The callback reads the field, which proves the scripted fill ran before the answer was
    // delivered.
    presenter.beginSheet(sheet, &window, [&](int code) {
        answer = code;
        filled = field->text();
    });
    EXPECT_FALSE(answer) << "never inside the caller";
    loop.runDue();
    EXPECT_EQ(answer, ModalResponseOK);
    EXPECT_EQ(filled, QStringLiteral("typed")) << "the script fills the sheet before it answers";
    // The record keeps the window the sheet was begun on.
    EXPECT_EQ(presenter.shown().back().window, &window);

    // The sheet's dialog dies before its answer: nothing is called.
    answer.reset();
    presenter.answerSheet(ModalResponseCancel);
    presenter.beginSheet(sheet, &window, [&](int code) { answer = code; });
    // Deleting the dialog before the turn drops its queued answer, so the callback is never
    // called.
    delete sheet;
    loop.runDue();
    EXPECT_FALSE(answer);

    // An alert sheet answers later too.
    presenter.answerAlert(AlertSecondButtonReturn);
    presenter.beginAlertSheet(saveAlert(), &window, [&](int code) { answer = code; });
    EXPECT_FALSE(answer);
    loop.runDue();
    EXPECT_EQ(answer, AlertSecondButtonReturn);
    EXPECT_EQ(presenter.shown().back().kind, Kind::AlertSheet);

    // An unscripted sheet fails at once.
    QDialog other;
    // A missing answer is reported synchronously from beginSheet, not at the later turn; with no
    // handler set that is a throw.
    EXPECT_THROW(presenter.beginSheet(&other, &window, [](int) {}), UnscriptedModal);
}

TEST(QtModals, AnAlertAnswersTheIndexOfTheClickedButton)
{
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        // Clicks once the box runs its own loop.
        QTimer::singleShot(0, [index] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            const QString title = saveAlert().buttons[index];
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == title)
                    button->click();
            }
        });
        EXPECT_EQ(QtModalPresenter::shared().runAlert(saveAlert()), AlertFirstButtonReturn + index);
    }
}

// An alert opens centred over the document window the user works in, and
// offers no maximizing; a window manager that maximizes it anyway sees it
// put back.
TEST(QtModals, AnAlertOpensOverTheMainWindowAndStaysItsSize)
{
    auto window = std::make_unique<QWidget>();
    // Kept away from the screen's middle so that an alert centred on the screen would fail the
    // centring check.
    window->setGeometry(40, 30, 360, 240); // away from the middle of the screen
    // Attaching and ordering front makes this the main window; the assertion guards the
    // precondition that the alert centres over it.
    Window *platformWindow = Window::attach(window.get());
    window->show();
    platformWindow->makeKeyAndOrderFront();
    ASSERT_EQ(Window::mainWindow(), platformWindow);
    QRect shown;
    Qt::WindowFlags flags;
    bool maximized = true;
    QSize before, after;
    // Runs inside the alert's loop: it records geometry, flags and size, tries to maximize, and
    // processes events so that any restoring can happen. It then clicks a button so that runAlert
    // returns.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->frameGeometry();
        flags = box->windowFlags();
        before = box->size();
        box->showMaximized();
        QApplication::processEvents();
        maximized = box->isMaximized();
        after = box->size();
        box->buttons().first()->click();
    });
    QtModalPresenter::shared().runAlert(saveAlert());
    const QPoint middle = window->frameGeometry().center();
    // Allows two pixels of Manhattan distance between the alert's frame centre and the window's
    // frame centre.
    EXPECT_LE((shown.center() - middle).manhattanLength(), 2)
        << "alert at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
        << ", window middle " << middle.x() << "," << middle.y();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(maximized);
    EXPECT_TRUE(after == before) << after.width() << "x" << after.height();
    window->close();
}

TEST(QtModals, SheetsAreWindowModalAndNeverBlock)
{
    auto window = shownWindow();
    // Parented to the window, so it is destroyed with it at the end of the test.
    auto *sheet = new QDialog(window.get());
    std::optional<int> answer;
    // beginSheet returns without waiting, leaving the sheet visible, window-modal and registered
    // on the window in both directions.
    QtModalPresenter::shared().beginSheet(sheet, window.get(), [&](int code) { answer = code; });
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(attachedSheet(window.get()), sheet);
    EXPECT_EQ(sheetParent(sheet), window.get());

    // A second sheet on the same window is refused, at a later turn.
    QDialog second;
    std::optional<int> secondAnswer;
    // The window already has a sheet, so the second one is never shown, and its Abort arrives only
    // after events are processed, not inside the call.
    QtModalPresenter::shared().beginSheet(&second, window.get(), [&](int code) { secondAnswer = code; });
    EXPECT_FALSE(second.isVisible());
    EXPECT_FALSE(secondAnswer);
    QApplication::processEvents();
    EXPECT_EQ(secondAnswer, ModalResponseAbort);

    // Finishing the dialog delivers its code to the callback synchronously, hides it and detaches
    // it.
    sheet->done(7);
    EXPECT_EQ(answer, 7);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(attachedSheet(window.get()), nullptr);

    // An alert sheet answers by button.
    answer.reset();
    QtModalPresenter::shared().beginAlertSheet(saveAlert(), window.get(), [&](int code) { answer = code; });
    // The alert sheet is a QMessageBox registered as the window's sheet; clicking "Don't Save",
    // the third title, answers AlertThirdButtonReturn.
    auto *box = qobject_cast<QMessageBox *>(attachedSheet(window.get()));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Don't Save"))
            button->click();
    }
    EXPECT_EQ(answer, AlertThirdButtonReturn);
    EXPECT_EQ(attachedSheet(window.get()), nullptr);

    // Closing the window under an answering sheet aborts it.
    answer.reset();
    QtModalPresenter::shared().beginAlertSheet(saveAlert(), window.get(), [&](int code) { answer = code; });
    // Closing the window while the alert sheet is attached answers ModalResponseAbort at once.
    window->close();
    EXPECT_EQ(answer, ModalResponseAbort);
}

TEST(Sheets, OneSheetPerWindowEndedByCodeOrByTheWindowGoing)
{
    auto window = shownWindow();
    auto *sheet = new QWidget;
    std::vector<int> ended;
    // On success attachSheet reparents the sheet to the window and shows it.
    ASSERT_TRUE(attachSheet(sheet, window.get(), [&](int code) { ended.push_back(code); }));
    EXPECT_EQ(sheet->parentWidget(), window.get());
    EXPECT_TRUE(sheet->isVisible());

    struct Refusal {
        const char *name;
        QWidget *sheet;
        QWidget *window;
    };
    QWidget another;
    auto otherWindow = shownWindow();
    // Each of these is refused with false, including attaching a window to itself and moving a
    // sheet that is already attached elsewhere.
    const Refusal refusals[] = {
        {"no window", &another, nullptr},
        {"no sheet", nullptr, window.get()},
        {"the window has a sheet", &another, window.get()},
        {"the sheet is attached elsewhere", sheet, otherWindow.get()},
        {"a window on itself", otherWindow.get(), otherWindow.get()},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(attachSheet(r.sheet, r.window));
    }
    // None of the refused attempts left a registration on the other window.
    EXPECT_EQ(attachedSheet(otherWindow.get()), nullptr);

    // Ending calls back once and detaches; the callback orders the sheet out.
    endSheet(sheet, 5);
    // Once the sheet is detached, a second endSheet finds nothing and does not call back again.
    endSheet(sheet, 6);
    EXPECT_EQ(ended, std::vector<int>{5});
    EXPECT_EQ(attachedSheet(window.get()), nullptr);
    // When a callback is given, endSheet leaves hiding the sheet to that callback.
    EXPECT_TRUE(sheet->isVisible()) << "the owner orders it out";
    sheet->hide();

    // Without a callback, ending hides it.
    ASSERT_TRUE(attachSheet(sheet, window.get()));
    endSheet(sheet);
    EXPECT_FALSE(sheet->isVisible());

    // Hiding the window ends its sheet with Abort; minimising does not.
    ended.clear();
    ASSERT_TRUE(attachSheet(sheet, window.get(), [&](int code) { ended.push_back(code); }));
    // Minimising keeps the sheet attached, but hiding the window ends it with Abort synchronously.
    window->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(attachedSheet(window.get()), sheet);
    window->hide();
    EXPECT_EQ(ended, std::vector<int>{ModalResponseAbort});
    EXPECT_EQ(attachedSheet(window.get()), nullptr);

    // A window destroyed with its sheet: the sheet ends as the window goes
    // and then goes with it; nothing is left behind.
    window->show();
    ended.clear();
    ASSERT_TRUE(attachSheet(sheet, window.get(), [&](int code) { ended.push_back(code); }));
    // The QPointer turns null when the sheet is deleted. Resetting the window destroys it together
    // with its child sheet after the sheet has ended with Abort, and a new window starts with no
    // stale entry.
    QPointer<QWidget> child = sheet;
    window.reset();
    EXPECT_EQ(ended, std::vector<int>{ModalResponseAbort});
    EXPECT_TRUE(child.isNull());
    auto fresh = shownWindow();
    EXPECT_EQ(attachedSheet(fresh.get()), nullptr);

    // A sheet destroyed while attached detaches silently.
    ended.clear();
    // Deleting an attached sheet removes its registration without calling its callback.
    auto *short_lived = new QWidget;
    ASSERT_TRUE(attachSheet(short_lived, fresh.get(), [&](int code) { ended.push_back(code); }));
    delete short_lived;
    EXPECT_EQ(attachedSheet(fresh.get()), nullptr);
    EXPECT_TRUE(ended.empty());
}

TEST(Sheets, AWindowModalDialogOpenedByOtherCodeCountsAsTheSheet)
{
    auto window = shownWindow();
    // A window-modal dialog shown by other code counts as the window's sheet, and it blocks
    // attachSheet until it is hidden.
    QDialog dialog(window.get());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.show();
    EXPECT_EQ(attachedSheet(window.get()), &dialog);
    // The refused widget is parented to the window, so the window still owns and deletes it.
    EXPECT_FALSE(attachSheet(new QWidget(window.get()), window.get()));
    dialog.hide();
    EXPECT_EQ(attachedSheet(window.get()), nullptr);
}

TEST(ScriptedModals, AnswersLeftUnusedAreReportedWhenThePresenterGoes)
{
    QStringList failures;
    {
        // Only the alert answer is consumed; when the presenter is destroyed the leftover sheet
        // answer goes to the handler as one message starting with the count.
        ScriptedModalPresenter presenter;
        presenter.setFailureHandler([&](const QString &message) { failures << message; });
        presenter.answerAlert(AlertFirstButtonReturn);
        presenter.answerSheet(ModalResponseOK);
        EXPECT_EQ(presenter.runAlert(saveAlert()), AlertFirstButtonReturn);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.front().startsWith(QStringLiteral("1 scripted")));

    // The test helper fails the running test.
    EXPECT_NONFATAL_FAILURE(
        {
            lovotest::ScriptedModals modals;
            modals.runAlert(saveAlert());
        },
        "nothing scripted for the alert");
}

TEST(Sheets, ThePlatformWindowRecordsTheSheetWhileItIsAttached)
{
    auto top = shownWindow();
    Window *window = Window::attach(top.get());
    auto *sheet = new QDialog;
    ASSERT_TRUE(attachSheet(sheet, top.get()));
    EXPECT_EQ(window->attachedSheet(), sheet);
    // Its end is posted once, with the window, after the sheet has been let go.
    int ended = 0;
    // Seeded with the sheet, so the check fails if the notification were posted while the sheet
    // was still recorded.
    QWidget *attachedWhenPosted = sheet;
    auto &center = platform::NotificationCenter::defaultCenter();
    // The observer is filtered by this Window, so only its own sheet endings count.
    const auto token = center.addObserver(WindowDidEndSheetNotification, window, [&](const platform::Notification &) {
        ++ended;
        attachedWhenPosted = window->attachedSheet();
    });
    endSheet(sheet);
    // A second endSheet on the detached sheet posts nothing, keeping the count at one.
    endSheet(sheet);
    // Removed before the captured locals go out of scope, since the default center outlives this
    // test.
    center.removeObserver(token);
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(attachedWhenPosted, nullptr);
}

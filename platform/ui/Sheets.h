#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace platform::ui {

// Answers of modal sessions, alerts and sheets.
inline constexpr int ModalResponseCancel = 0;
inline constexpr int ModalResponseOK = 1;
inline constexpr int ModalResponseStop = -1000;
inline constexpr int ModalResponseAbort = -1001;
inline constexpr int ModalResponseContinue = -1002;
// An alert answers 1000 for its first button, 1001 for its second, ...
inline constexpr int AlertFirstButtonReturn = 1000;
inline constexpr int AlertSecondButtonReturn = 1001;
inline constexpr int AlertThirdButtonReturn = 1002;

using SheetCompletion = std::function<void(int returnCode)>;

// A sheet is a window-modal dialog attached to a window, at most one per
// window. These calls never block: the sheet stays up until endSheet.

// Attaches sheet to window and shows it: it becomes a window-modal dialog child
// of the window, placed at the top middle of it. Refused (false, nothing
// changes) without a window or sheet, when the window already has a sheet or
// the sheet is attached elsewhere.
//
// didEnd is called by endSheet, and with ModalResponseAbort when the window
// is hidden, closed or destroyed under the sheet (a destroyed window then
// takes the sheet, its child, with it). It is never called once the sheet is
// destroyed. As on the platform, ending detaches the sheet and didEnd orders
// it out; without didEnd the sheet is hidden.
bool attachSheet(QWidget *sheet, QWidget *window, SheetCompletion didEnd = {});

// Ends the sheet (nothing when it is not attached).
void endSheet(QWidget *sheet, int returnCode = ModalResponseStop);

// The sheet attached to window: one attached here, else the visible sheet its
// platform Window records, else a visible window-modal window that is a child
// of it (a dialog opened by other code). attachSheet and endSheet keep the
// platform Window's attachedSheet up to date.
QWidget *attachedSheet(QWidget *window);

// The window the sheet is attached to, or nullptr.
QWidget *sheetParent(QWidget *sheet);

} // namespace platform::ui

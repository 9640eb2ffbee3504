#pragma once

class QWidget;

namespace platform::ui {

// Paints what is pending now, in the middle of long work on the main thread:
// lets the window system show and paint windows (no user input is taken)
// while delayed messages are held, so no deferred work runs inside the caller.
// With a window, also paints that window's dirty areas at once.
void displayIfNeeded(QWidget *window = nullptr);

// Whether displayIfNeeded is painting for long work now: requests from outside
// (a later launch's files) wait until the work has finished.
bool isDisplayingWithinWork();

} // namespace platform::ui

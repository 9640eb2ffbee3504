#pragma once

#include <functional>

// Long work on the main thread (reading, importing, laying out a file) tells from its own
// progress that it goes on: whoever waits on the program (a later launch whose file it
// opens) hears it at most once a second, and only while the work truly advances. Work on
// another thread tells nothing: the main thread may be stuck meanwhile.
namespace platform {

// Called at a step of long work; cheap enough for a loop's every few thousand steps.
void workGoesOn();

// How far apart the listener is called at most often.
constexpr int WorkWordMilliseconds = 1000;

// The one who listens, called on the thread that set it, at most once per interval
// (none: nobody listens).
void setWorkListener(std::function<void()> listener, int intervalMilliseconds = WorkWordMilliseconds);

// Who shows the user that the work goes on (a progress panel), whether or not anybody
// listens: called like the listener, on the thread that set it, at most once per interval
// (none: nothing shows the work).
void setWorkShower(std::function<void()> shower, int intervalMilliseconds = 100);

} // namespace platform

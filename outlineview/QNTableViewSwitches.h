#pragma once

// Process-wide switches of table views, for programs that draw outlines
// without windows.
namespace QNTableViewSwitches {

// Off: measuring a long outline never makes a progress panel (a thumbnail is
// drawn where no one would see it); a panel already made is still updated.
void setShowsProgressPanels(bool shows);
bool showsProgressPanels();

// How long measuring runs before the panel shows: 2.3 s on a visible window,
// 1.0 s otherwise. A test sets one delay for both (0: from the second chunk
// on, whatever the machine's speed); a negative one restores the defaults.
void setProgressPanelDelay(double seconds);
double progressPanelDelay(bool windowVisible);

// For tests that must meet the panel however fast the machine. The most rows
// measured between two looks at the panel (0: as many as the machine
// measures in about a second): a few make a long outline's measuring last
// many chunks. Off: rows not shown are not measured in turns of the main
// loop, but when asked for (End), so that such work is always left.
void setMeasuringChunkLimit(long long rows);
long long measuringChunkLimit();
void setMeasuresBetweenEvents(bool measures);
bool measuresBetweenEvents();

} // namespace QNTableViewSwitches

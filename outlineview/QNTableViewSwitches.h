#pragma once

// Process-wide switches of table views, for programs that draw outlines
// without windows.
namespace QNTableViewSwitches {

// Off: measuring a long outline never makes a progress panel (a thumbnail is
// drawn where no one would see it); a panel already made is still updated.
void setShowsProgressPanels(bool shows);
bool showsProgressPanels();

} // namespace QNTableViewSwitches

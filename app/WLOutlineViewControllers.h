#pragma once

// Puts the outline view controllers and the window field editor of the editing
// layer under the document windows: every tab made afterwards gets a real
// controller for each of its two views, every window a rich field editor.
void WLInstallOutlineViewControllers();
// The spelling search and panel reach document windows through their controllers.
void WLInstallSpellingWalkHost();

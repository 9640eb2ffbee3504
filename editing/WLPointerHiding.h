#pragma once

// The pointer hidden while the user types or runs the caret with the arrow
// keys; it shows again at the next mouse move.
namespace WLPointerHiding {

void setHiddenUntilMouseMoves(bool hidden);
bool isHidden();

} // namespace WLPointerHiding

#pragma once

class QMenu;

// What an outline view's controller asks of its window controller besides
// actions (which go through the responder chain by name): the label menu
// the views show as their context menu. Here, below both, so the window
// controller can answer it without the windows layer knowing the editing one.
class WLLabelMenuSource {
public:
    virtual ~WLLabelMenuSource() = default;
    // A new menu for one showing; the caller owns it.
    virtual QMenu *labelMenuForContextMenu() const = 0;
};

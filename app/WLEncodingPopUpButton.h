#pragma once

class WLCharacterEncodingMenuAssistant;
namespace platform::ui {
class PopUpButton;
}

// Shows the assistant's popup in the widget: every rebuild, selection and
// change of enabled states is rendered at once; the popup's rows are validated
// each time it shows and the submenu when it opens; a choice goes back to the
// assistant's update. The assistant must have its popup already.
void WLBindEncodingPopUpButton(WLCharacterEncodingMenuAssistant &assistant, platform::ui::PopUpButton *button);

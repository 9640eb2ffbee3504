/*
 * Ties a platform pop-up button to the encoding pop-up model held by a character-encoding
 * assistant. When the model's change hook fires, the button is rebuilt from the model's items,
 * with the "other" list nested as a submenu under the Other row. Opening the menu or submenu first
 * asks the assistant to validate. Choosing a row updates the assistant and then calls the model's
 * changed().
 */
#include "app/WLEncodingPopUpButton.h"

#include "app/WLCharacterEncodingMenuAssistant.h"
#include "platform/ui/PopUpButton.h"

#include <QPointer>

namespace {

platform::ui::PopUpItem popUpItem(const WLEncodingMenuItem &item)
{
    platform::ui::PopUpItem row;
    row.title = item.title;
    row.tag = item.tag;
    row.enabled = item.enabled;
    row.indentationLevel = item.indentationLevel;
    // Separators are identified only by tag, and only encoding rows carry their encoding as a
    // qulonglong.
    row.separator = item.tag == WLEncodingMenuItem::SeparatorTag;
    if (item.tag == WLEncodingMenuItem::EncodingTag)
        row.representedObject = QVariant::fromValue<qulonglong>(item.encoding);
    return row;
}

void render(const WLEncodingPopUp &popUp, platform::ui::PopUpButton &button)
{
    QList<platform::ui::PopUpItem> rows;
    rows.reserve(popUp.items.size());
    for (const WLEncodingMenuItem &item : popUp.items) {
        platform::ui::PopUpItem row = popUpItem(item);
        // The submenu is rebuilt from otherMenu on every render.
        if (item.tag == WLEncodingMenuItem::OtherTag) {
            row.hasSubmenu = true;
            row.submenu.reserve(popUp.otherMenu.size());
            for (const WLEncodingMenuItem &other : popUp.otherMenu)
                row.submenu << popUpItem(other);
        }
        rows << row;
    }
    button.setItems(rows, popUp.selectedIndex);
}

} // namespace

void WLBindEncodingPopUpButton(WLCharacterEncodingMenuAssistant &assistant, platform::ui::PopUpButton *button)
{
    const std::shared_ptr<WLEncodingPopUp> &popUp = assistant.popUpButton();
    if (!popUp || !button)
        return;
    // Guarded and weak captures make the hook a no-op once the button or model is gone.
    QPointer<platform::ui::PopUpButton> guarded(button);
    std::weak_ptr<WLEncodingPopUp> weak = popUp;
    popUp->didChange = [guarded, weak] {
        if (const auto shown = weak.lock(); shown && guarded)
            render(*shown, *guarded);
    };
    // The assistant is captured by reference, so it must outlive the button's callbacks.
    button->setMenuWillShow([&assistant] { assistant.validatePopUp(); });
    button->setSubmenuWillOpen([&assistant](int) { assistant.validateOtherMenu(); });
    button->setItemChosen([&assistant, weak](int index, int submenuIndex) {
        const auto shown = weak.lock();
        if (!shown || index < 0 || index >= shown->items.size())
            return;
        // A negative submenuIndex means a top-level row was chosen.
        if (submenuIndex < 0) {
            const WLEncodingMenuItem chosen = shown->items[index];
            // The button selected the row; the assistant decides what stays selected.
            shown->selectedIndex = index;
            assistant.update(chosen);
        } else if (submenuIndex < shown->otherMenu.size()) {
            const WLEncodingMenuItem chosen = shown->otherMenu[submenuIndex];
            assistant.update(chosen);
        }
        shown->changed();
    });
    render(*popUp, *button);
}

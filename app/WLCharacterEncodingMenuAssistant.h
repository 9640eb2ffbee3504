#pragma once

#include "platform/settings/DefaultsController.h"
#include "platform/text/StringEncoding.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

// One entry of an encoding popup or its submenu.
struct WLEncodingMenuItem {
    enum Tag { AutoTag = 1, SeparatorTag = 2, OtherTag = 3, EncodingTag = 4, HeaderTag = 5 };
    int tag = EncodingTag;
    QString title;
    platform::StringEncoding encoding = 0; // the represented object; 0 for none
    int indentationLevel = 0;
    bool enabled = true;
    bool operator==(const WLEncodingMenuItem &) const = default;
};

// The items of an encoding popup as the assistant builds them; the widget
// that shows them mirrors this list and reports choices back to the assistant.
class WLEncodingPopUp {
public:
    QList<WLEncodingMenuItem> items;
    QList<WLEncodingMenuItem> otherMenu; // the submenu of every encoding
    int selectedIndex = -1;
    bool autoenablesItems = false;

    const WLEncodingMenuItem *selectedItem() const
    {
        return selectedIndex >= 0 && selectedIndex < items.size() ? &items[selectedIndex] : nullptr;
    }
    int indexOfItemWithRepresentedObject(platform::StringEncoding encoding) const;

    // Told after every rebuild, selection and change of enabled states, so a widget shows them.
    std::function<void()> didChange;
    void changed() const
    {
        if (didChange)
            didChange();
    }
};

class WLCharacterEncodingMenuAssistantDelegate {
public:
    virtual ~WLCharacterEncodingMenuAssistantDelegate() = default;
    virtual void didChangeSelectedEncoding(platform::StringEncoding) {}
    // While items are enabled by text: the text each encoding must hold; none disables them all.
    virtual std::optional<QString> stringToBeEncoded() { return std::nullopt; }
};

// Fills and tracks a text encoding popup: the automatic item, the encodings
// picked in this session, the recently used ones (kept in the settings) and
// a submenu of every encoding.
class WLCharacterEncodingMenuAssistant {
public:
    static constexpr int MaximumRecentlyUsed = 12;

    WLCharacterEncodingMenuAssistant();
    ~WLCharacterEncodingMenuAssistant();
    WLCharacterEncodingMenuAssistant(const WLCharacterEncodingMenuAssistant &) = delete;
    WLCharacterEncodingMenuAssistant &operator=(const WLCharacterEncodingMenuAssistant &) = delete;

    void setPopUpButtonNeedsAutoItem(std::shared_ptr<WLEncodingPopUp> popUp, bool needsAutoItem);
    const std::shared_ptr<WLEncodingPopUp> &popUpButton() const { return m_popUp; }
    bool isHasAutoItem() const { return m_hasAutoItem; }

    WLCharacterEncodingMenuAssistantDelegate *delegate() const { return m_delegate; }
    void setDelegate(WLCharacterEncodingMenuAssistantDelegate *delegate) { m_delegate = delegate; }

    void startSessionBySelectAuto();
    void startSessionBySelectEncoding(platform::StringEncoding encoding);
    bool selectEncoding(platform::StringEncoding encoding);
    void selectAuto();
    platform::StringEncoding selectedEncoding() const { return m_lastSelectedEncoding; }
    bool isAuto() const;

    QList<platform::StringEncoding> recentlyUsedEncodings();
    QList<platform::StringEncoding> sortedRecentlyUsedEncodings();
    const QList<platform::StringEncoding> &temporallySelectedEncodings() const { return m_temporallySelected; }
    bool isDisplaysSorted() const { return m_displaysSorted; }
    void saveRecentlyUsedEncodings();

    bool isAutoenable() const { return m_autoenable; }
    void setAutoenablesItems(bool autoenable);
    // The action of every item: the widget passes the item chosen.
    void update(const WLEncodingMenuItem &sender);
    bool validateMenuItem(const WLEncodingMenuItem &item);
    // The submenu is checked when it opens, not with every rebuild: each
    // check converts the whole text.
    void validateOtherMenu();
    // The popup's own rows are checked each time it shows.
    void validatePopUp();

    // A stored list as the popup may use it: available encodings only, once
    // each, at most MaximumRecentlyUsed, whatever the settings hold.
    static QList<platform::StringEncoding> encodingList(const QVariant &stored);

    // Every available encoding with its name, in the platform's order.
    static QList<QVariantMap> arrayOfCharacterEncodings();
    static QVariantList defaultRecentlyUsedList();

private:
    void setupPopUp();
    void updatePopUp();
    void setupSession();
    void updateTemporallySelectedEncodings(platform::StringEncoding encoding);
    void readRecentlyUsedEncodings();
    void validateItems();
    int firstIndex() const { return m_hasAutoItem ? 2 : 0; }
    int minNumberOfItems() const { return m_hasAutoItem ? 4 : 2; }

    QList<platform::StringEncoding> m_recentlyUsed;
    bool m_displaysSorted = false;
    bool m_hasAutoItem = false;
    bool m_autoenable = false;
    WLCharacterEncodingMenuAssistantDelegate *m_delegate = nullptr;
    std::shared_ptr<WLEncodingPopUp> m_popUp;
    platform::StringEncoding m_lastSelectedEncoding = 0;
    QList<platform::StringEncoding> m_temporallySelected;
    std::shared_ptr<platform::DefaultsController> m_controller; // outlives the observers below
    platform::DefaultsController::ObserverHandle m_recentObserver;
    platform::DefaultsController::ObserverHandle m_sortedObserver;
};

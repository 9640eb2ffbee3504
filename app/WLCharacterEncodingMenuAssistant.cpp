/*
 * Builds and keeps the item list of a text-encoding popup: an optional automatic row, the
 * encodings picked in the current session, the recently used encodings kept in the settings, and a
 * submenu of every available encoding. Nothing appears until setPopUpButtonNeedsAutoItem hands
 * over a popup. setupPopUp then lays the fixed rows, and updatePopUp rebuilds the rows between
 * them whenever the session list, the recent list or the sort setting changes. The constructor
 * reads the recent list and observes two settings keys, so edits made elsewhere rebuild the popup.
 * The delegate supplies the text that decides which encodings are enabled, and it hears of each
 * selection.
 */
#include "app/WLCharacterEncodingMenuAssistant.h"

#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/text/StringEncoding.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TextEncodings.h"

#include <algorithm>

using platform::StringEncoding;
using platform::TextEncodings;

namespace {

// Observer paths are the preference keys behind a "defaults." prefix; the reads and writes below
// use the bare keys.
const QString kRecentKeyPath = QStringLiteral("defaults.") + WLPrefKey::RecentlyUsedCharacterEncodings;
const QString kSortedKeyPath = QStringLiteral("defaults.") + WLPrefKey::RecentlyUsedCharacterEncodingsListSorted;

// Each encoding is stored as an unsigned 64-bit number, one of the integer types encodingList
// accepts back.
QVariantList variantList(const QList<StringEncoding> &list)
{
    QVariantList result;
    for (StringEncoding e : list)
        result << QVariant::fromValue<qulonglong>(e);
    return result;
}

// Encodings listed under a header get indentation 1; the Other submenu uses 0.
WLEncodingMenuItem encodingItem(StringEncoding encoding, int indentation)
{
    WLEncodingMenuItem item;
    item.tag = WLEncodingMenuItem::EncodingTag;
    item.title = TextEncodings::localizedNameOfStringEncoding(encoding);
    item.encoding = encoding;
    item.indentationLevel = indentation;
    return item;
}

// Headers are built disabled, and validateMenuItem keeps them that way, so they can never become
// the selection by choice.
WLEncodingMenuItem headerItem(const QString &title)
{
    WLEncodingMenuItem item;
    item.tag = WLEncodingMenuItem::HeaderTag;
    item.title = title;
    item.enabled = false;
    return item;
}

WLEncodingMenuItem separatorItem()
{
    WLEncodingMenuItem item;
    item.tag = WLEncodingMenuItem::SeparatorTag;
    return item;
}

// A stable sort on locale-aware comparison of the localized names. Encodings whose names compare
// equal keep their given order. The list is taken by value, so the caller's order is untouched.
QList<StringEncoding> sortedByName(QList<StringEncoding> list)
{
    std::stable_sort(list.begin(), list.end(), [](StringEncoding a, StringEncoding b) {
        return QString::localeAwareCompare(TextEncodings::localizedNameOfStringEncoding(a),
                                           TextEncodings::localizedNameOfStringEncoding(b))
               < 0;
    });
    return list;
}

} // namespace

QList<StringEncoding> WLCharacterEncodingMenuAssistant::encodingList(const QVariant &stored)
{
    QList<StringEncoding> list;
    // Settings are outside input: anything but an array holds nothing, and only
    // as much of an array is walked as the list can keep.
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return list;
    const QVariantList values = stored.toList();
    for (const QVariant &value : values) {
        // Stops at MaximumRecentlyUsed (12) kept entries. Skipped values do not count towards the
        // limit.
        if (list.size() >= MaximumRecentlyUsed)
            break;
        // Only integer variants are read. Strings, doubles and bools are skipped, so a string list
        // passes the check above but yields an empty list.
        const int type = value.typeId();
        if (type != QMetaType::Int && type != QMetaType::UInt && type != QMetaType::LongLong
            && type != QMetaType::ULongLong && type != QMetaType::Long && type != QMetaType::ULong)
            continue;
        // A ULongLong above the signed range turns negative here and is dropped by the next test.
        const qlonglong number = value.toLongLong();
        // Zero stands for "no encoding" throughout this class, so it is never kept.
        if (number <= 0)
            continue;
        const auto encoding = StringEncoding(number);
        // Unavailable encodings and repeats are dropped, and the first occurrence wins. For
        // example, [4, "x", 4, -1, 5] gives [4, 5] when both are available.
        if (TextEncodings::isAvailable(encoding) && !list.contains(encoding))
            list << encoding;
    }
    return list;
}

// Searches only the popup's own rows, not otherMenu, and returns the first match. An encoding that
// appears in both the session and the recent sections is therefore found in the session section,
// which lies above. Headers and separators also carry encoding 0, but the tag test excludes them.
int WLEncodingPopUp::indexOfItemWithRepresentedObject(StringEncoding encoding) const
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].tag == WLEncodingMenuItem::EncodingTag && items[i].encoding == encoding)
            return i;
    return -1;
}

WLCharacterEncodingMenuAssistant::WLCharacterEncodingMenuAssistant()
    : m_controller(platform::DefaultsController::sharedUserDefaultsControllerPointer())
{
    readRecentlyUsedEncodings();
    m_displaysSorted = m_controller->defaults().boolForKey(WLPrefKey::RecentlyUsedCharacterEncodingsListSorted);
    // The popup is rebuilt only when the cleaned list differs. saveRecentlyUsedEncodings updates
    // m_recentlyUsed before writing, so its own write arrives here equal and costs nothing.
    m_recentObserver = m_controller->observe(kRecentKeyPath, [this](const QString &, const QVariant &value) {
        const QList<StringEncoding> list = encodingList(value);
        if (list != m_recentlyUsed) {
            m_recentlyUsed = list;
            updatePopUp();
        }
    });
    // Any change of the sort flag rebuilds, even one that leaves the value as it was.
    m_sortedObserver = m_controller->observe(kSortedKeyPath, [this](const QString &, const QVariant &value) {
        m_displaysSorted = value.toBool();
        updatePopUp();
    });
}

WLCharacterEncodingMenuAssistant::~WLCharacterEncodingMenuAssistant() = default;

void WLCharacterEncodingMenuAssistant::readRecentlyUsedEncodings()
{
    m_recentlyUsed = encodingList(m_controller->defaults().objectForKey(WLPrefKey::RecentlyUsedCharacterEncodings));
}

// Replaces the popup and rebuilds it from nothing. The auto flag fixes firstIndex and
// minNumberOfItems for everything that follows.
void WLCharacterEncodingMenuAssistant::setPopUpButtonNeedsAutoItem(std::shared_ptr<WLEncodingPopUp> popUp,
                                                                  bool needsAutoItem)
{
    m_hasAutoItem = needsAutoItem;
    m_popUp = std::move(popUp);
    setupPopUp();
}

void WLCharacterEncodingMenuAssistant::setupPopUp()
{
    if (!m_popUp)
        return;
    WLEncodingPopUp &popUp = *m_popUp;
    // With the auto row, the fixed rows are [Auto, separator, separator, Other], 4 rows with
    // firstIndex 2. Without it they are [separator, Other], 2 rows with firstIndex 0. The variable
    // rows go in at firstIndex, just above the second-to-last separator.
    popUp.items.clear();
    popUp.autoenablesItems = false;
    popUp.selectedIndex = -1;
    if (m_hasAutoItem) {
        WLEncodingMenuItem autoItem;
        autoItem.tag = WLEncodingMenuItem::AutoTag;
        autoItem.title = WLUIString::autoDetectCharacterEncoding();
        popUp.items << autoItem << separatorItem();
        popUp.selectedIndex = 0;
    }
    popUp.items << separatorItem();
    popUp.otherMenu.clear();
    // The submenu is filled only here, sorted by name, and does not change with sessions.
    for (StringEncoding e : sortedByName(TextEncodings::availableStringEncodings()))
        popUp.otherMenu << encodingItem(e, 0);
    WLEncodingMenuItem other;
    other.tag = WLEncodingMenuItem::OtherTag;
    other.title = WLUIString::selectFromOtherCharacterEncodings();
    popUp.items << other;
    updatePopUp();
}

void WLCharacterEncodingMenuAssistant::updatePopUp()
{
    if (!m_popUp)
        return;
    WLEncodingPopUp &popUp = *m_popUp;
    // The selection is kept by value because indices shift during the rebuild.
    const std::optional<WLEncodingMenuItem> remembered =
        popUp.selectedItem() ? std::optional(*popUp.selectedItem()) : std::nullopt;
    popUp.autoenablesItems = false;
    // Removes every variable row, leaving exactly the fixed rows counted by minNumberOfItems.
    while (popUp.items.size() > minNumberOfItems())
        popUp.items.removeAt(firstIndex());

    const int at = firstIndex();
    const QList<StringEncoding> recent = m_displaysSorted ? sortedRecentlyUsedEncodings() : recentlyUsedEncodings();
    // Every insert goes at the same index, so the list is walked backwards to keep its order. With
    // recent [A, B], B goes in, then A above it, then the header above both: header, A, B.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it)
        if (*it != 0)
            popUp.items.insert(at, encodingItem(*it, 1));
    popUp.items.insert(at, headerItem(WLUIString::recentlyUsedTextEncodings()));
    // The session section goes above the recent one with its own separator. With auto and session
    // pick T, the result is Auto, separator, session header, T, separator, recent header, A, B,
    // separator, Other.
    if (!m_temporallySelected.isEmpty()) {
        popUp.items.insert(at, separatorItem());
        for (auto it = m_temporallySelected.rbegin(); it != m_temporallySelected.rend(); ++it)
            if (*it != 0)
                popUp.items.insert(at, encodingItem(*it, 1));
        popUp.items.insert(at, headerItem(WLUIString::temporallySelectedTextEncodings()));
    }

    popUp.selectedIndex = -1;
    // The auto row is reselected only if it still exists. An encoding is reselected at its first
    // row, and the index is -1 when it is gone or when a header, separator or Other was selected.
    if (remembered && remembered->tag == WLEncodingMenuItem::AutoTag && m_hasAutoItem)
        popUp.selectedIndex = 0;
    else if (remembered && remembered->tag == WLEncodingMenuItem::EncodingTag)
        popUp.selectedIndex = popUp.indexOfItemWithRepresentedObject(remembered->encoding);
    popUp.autoenablesItems = m_autoenable;
    // Only the popup's own rows are validated here; the submenu waits for validateOtherMenu.
    if (m_autoenable)
        validateItems();
    popUp.changed();
}

void WLCharacterEncodingMenuAssistant::setupSession()
{
    // A session starts from the stored recent list, not from the in-memory one, and with nothing
    // chosen.
    m_temporallySelected.clear();
    readRecentlyUsedEncodings();
    m_lastSelectedEncoding = 0;
    updatePopUp();
}

void WLCharacterEncodingMenuAssistant::startSessionBySelectAuto()
{
    setupSession();
    selectAuto();
}

void WLCharacterEncodingMenuAssistant::startSessionBySelectEncoding(StringEncoding encoding)
{
    setupSession();
    // The encoding joins the session list before selectEncoding rebuilds, so it has a row to be
    // selected.
    updateTemporallySelectedEncodings(encoding);
    selectEncoding(encoding);
}

void WLCharacterEncodingMenuAssistant::updateTemporallySelectedEncodings(StringEncoding encoding)
{
    // Moves the encoding to the front with no duplicates. Picking A, B and then A gives [A, B].
    // The list has no size limit.
    if (encoding == 0)
        return;
    m_lastSelectedEncoding = encoding;
    m_temporallySelected.removeAll(encoding);
    m_temporallySelected.prepend(encoding);
}

bool WLCharacterEncodingMenuAssistant::selectEncoding(StringEncoding encoding)
{
    if (encoding == 0)
        return false;
    m_lastSelectedEncoding = encoding;
    // Rebuilds first, so the index found below is in the new list. If the encoding has no row in
    // either section, the index is -1.
    updatePopUp();
    if (m_popUp) {
        m_popUp->selectedIndex = m_popUp->indexOfItemWithRepresentedObject(encoding);
        m_popUp->changed();
    }
    // The delegate is told even when there is no popup. The method returns false only for 0.
    if (m_delegate)
        m_delegate->didChangeSelectedEncoding(encoding);
    return true;
}

void WLCharacterEncodingMenuAssistant::selectAuto()
{
    // Without an auto row or popup nothing changes, including the remembered encoding.
    if (!m_hasAutoItem || !m_popUp)
        return;
    m_popUp->selectedIndex = 0;
    m_lastSelectedEncoding = 0;
    m_popUp->changed();
}

bool WLCharacterEncodingMenuAssistant::isAuto() const
{
    const WLEncodingMenuItem *item = m_popUp ? m_popUp->selectedItem() : nullptr;
    return item && item->tag == WLEncodingMenuItem::AutoTag;
}

QList<StringEncoding> WLCharacterEncodingMenuAssistant::recentlyUsedEncodings()
{
    // Zeros are removed from the stored list itself, not only from the returned copy.
    m_recentlyUsed.removeAll(0);
    return m_recentlyUsed;
}

QList<StringEncoding> WLCharacterEncodingMenuAssistant::sortedRecentlyUsedEncodings()
{
    return sortedByName(recentlyUsedEncodings());
}

void WLCharacterEncodingMenuAssistant::saveRecentlyUsedEncodings()
{
    // Nothing is stored when the popup shows the auto row or no encoding was chosen.
    if (isAuto())
        return;
    if (m_lastSelectedEncoding == 0)
        return; // nothing chosen: nothing to remember
    // The choice moves to the front and the list is cut to 12. With A to L stored, choosing M
    // gives M, A to K, and L is dropped. Choosing C gives C, A, B, D to L.
    m_recentlyUsed.removeAll(m_lastSelectedEncoding);
    m_recentlyUsed.prepend(m_lastSelectedEncoding);
    m_recentlyUsed.removeAll(0);
    while (m_recentlyUsed.size() > MaximumRecentlyUsed)
        m_recentlyUsed.removeLast();
    m_controller->defaults().setObjectForKey(variantList(m_recentlyUsed), WLPrefKey::RecentlyUsedCharacterEncodings);
}

void WLCharacterEncodingMenuAssistant::setAutoenablesItems(bool autoenable)
{
    m_autoenable = autoenable;
    if (!m_popUp)
        return;
    m_popUp->autoenablesItems = autoenable;
    // Turning this on checks only the popup's own rows. The submenu is checked when it opens,
    // through validateOtherMenu.
    if (autoenable) {
        validateItems();
    } else {
        // As built: encodings enabled, headers not.
        for (auto *list : {&m_popUp->items, &m_popUp->otherMenu})
            for (WLEncodingMenuItem &item : *list)
                item.enabled = item.tag != WLEncodingMenuItem::HeaderTag;
    }
    m_popUp->changed();
}

void WLCharacterEncodingMenuAssistant::validateItems()
{
    // Dereferences m_popUp: every caller checks it first.
    for (WLEncodingMenuItem &item : m_popUp->items)
        item.enabled = validateMenuItem(item);
}

void WLCharacterEncodingMenuAssistant::validateOtherMenu()
{
    if (!m_popUp || !m_autoenable)
        return;
    for (WLEncodingMenuItem &item : m_popUp->otherMenu)
        item.enabled = validateMenuItem(item);
    m_popUp->changed();
}

void WLCharacterEncodingMenuAssistant::validatePopUp()
{
    if (!m_popUp || !m_autoenable)
        return;
    validateItems();
    m_popUp->changed();
}

bool WLCharacterEncodingMenuAssistant::validateMenuItem(const WLEncodingMenuItem &item)
{
    // Headers are always disabled. The auto, Other and separator rows are always enabled.
    if (item.tag == WLEncodingMenuItem::HeaderTag)
        return false;
    if (item.tag != WLEncodingMenuItem::EncodingTag)
        return true;
    // With no delegate or no text, every encoding row is disabled. Otherwise a row is enabled only
    // if the whole text converts to its encoding.
    const std::optional<QString> text = m_delegate ? m_delegate->stringToBeEncoded() : std::nullopt;
    return text && TextEncodings::canBeConvertedToEncoding(*text, item.encoding);
}

void WLCharacterEncodingMenuAssistant::update(const WLEncodingMenuItem &sender)
{
    // Rows other than encodings are ignored here.
    if (sender.tag != WLEncodingMenuItem::EncodingTag)
        return;
    updateTemporallySelectedEncodings(sender.encoding);
    selectEncoding(sender.encoding);
}

// Maps keyed by WLCharacterEncodingKey (the number) and WLCharacterEncodingNameKey (the localized
// name).
QList<QVariantMap> WLCharacterEncodingMenuAssistant::arrayOfCharacterEncodings()
{
    QList<QVariantMap> result;
    for (StringEncoding e : TextEncodings::availableStringEncodings())
        result << QVariantMap{{QStringLiteral("WLCharacterEncodingKey"), QVariant::fromValue<qulonglong>(e)},
                              {QStringLiteral("WLCharacterEncodingNameKey"),
                               TextEncodings::localizedNameOfStringEncoding(e)}};
    return result;
}

QVariantList WLCharacterEncodingMenuAssistant::defaultRecentlyUsedList()
{
    using namespace platform;
    static constexpr CoreStringEncoding kDefaults[] = {
        CoreEncoding::UTF16,         CoreEncoding::UTF8,           CoreEncoding::MacRoman,
        CoreEncoding::WindowsLatin1, CoreEncoding::MacJapanese,    CoreEncoding::ShiftJIS,
        CoreEncoding::MacChineseTrad, CoreEncoding::MacKorean,     CoreEncoding::MacChineseSimp,
        CoreEncoding::GB18030,
    };
    QVariantList list;
    bool hasDefault = false;
    const StringEncoding cStringEncoding = defaultCStringEncoding();
    // Core encodings the platform cannot map are skipped. The process's default C-string encoding
    // is appended at the end unless it is already in the list, so the list is never empty.
    for (CoreStringEncoding core : kDefaults) {
        const StringEncoding encoding = stringEncodingFromCoreEncoding(core);
        if (encoding == InvalidStringEncoding)
            continue;
        hasDefault = hasDefault || encoding == cStringEncoding;
        list.append(QVariant::fromValue<qulonglong>(encoding));
    }
    if (!hasDefault)
        list.append(QVariant::fromValue<qulonglong>(cStringEncoding));
    return list;
}

// Spelling commands the window answers while the outline, not the field
// editor, is first responder.

#include "windows/WLWindowController.h"

#include "model/QNDataSource.h"
#include "platform/core/DelayedMessages.h"
#include "platform/ui/FieldEditor.h"

using platform::Range;
using platform::ui::Sender;

namespace {

// Keys of the document's text-checking switches. CheckingItems in the validation code uses the
// same strings to show each switch's state.
const QString ContinuousKey = QStringLiteral("isContinuousSpellCheckingEnabled");
const QString GrammarKey = QStringLiteral("isGrammarCheckingEnabled");
const QString CorrectionKey = QStringLiteral("isAutomaticSpellingCorrectionEnabled");

} // namespace

void WLWindowController::registerSpellingActions()
{
    using C = WLWindowController;
    // Each entry is registered under its selector name with its Sender-taking member.
    const std::pair<const char *, void (C::*)(const Sender &)> actions[] = {
        {"showGuessPanel:", &C::showGuessPanel},
        {"orderFrontSubstitutionsPanel:", &C::orderFrontSubstitutionsPanel},
        {"toggleContinuousSpellChecking:", &C::toggleContinuousSpellChecking},
        {"toggleGrammarChecking:", &C::toggleGrammarChecking},
        {"toggleAutomaticSpellingCorrection:", &C::toggleAutomaticSpellingCorrection},
        {"checkSpelling:", &C::checkSpelling},
    };
    for (const auto &[name, method] : actions)
        addAction(QString::fromLatin1(name), method);
    // These change only while the field editor is first responder (validation never enables them here).
    for (const char *name : {"toggleSmartInsertDelete:", "toggleAutomaticQuoteSubstitution:",
                             "toggleAutomaticDashSubstitution:", "toggleAutomaticLinkDetection:",
                             "toggleAutomaticDataDetection:", "toggleAutomaticTextReplacement:"})
        addAction(QString::fromLatin1(name), [](const Sender &) {});
}

// Answers 0 when there is no tab document.
std::int64_t WLWindowController::spellCheckerDocumentTag() const
{
    WLTabDocument *doc = tabDocument();
    return doc ? doc->spellCheckerDocumentTag() : 0;
}

void WLWindowController::showGuessPanel(const Sender &)
{
    // The panel is toggled, and validateMenuItem retitles the menu item from
    // isSpellingPanelVisible.
    if (WLTabDocument *doc = tabDocument())
        doc->toggleSpellingPanel();
}

void WLWindowController::orderFrontSubstitutionsPanel(const Sender &)
{
    if (WLTabDocument *doc = tabDocument())
        doc->toggleSubstitutionsPanel();
}

// Each getter reads, and each setter or toggle writes, the tab document's switch for its key. With
// no tab document, the getters answer false and the writers do nothing.
bool WLWindowController::isContinuousSpellCheckingEnabled() const { return isSwitchOn(ContinuousKey); }
void WLWindowController::setContinuousSpellCheckingEnabled(bool on) { storeSwitch(on, ContinuousKey); }
void WLWindowController::toggleContinuousSpellChecking(const Sender &) { storeSwitch(!isSwitchOn(ContinuousKey), ContinuousKey); }
bool WLWindowController::isGrammarCheckingEnabled() const { return isSwitchOn(GrammarKey); }
void WLWindowController::setGrammarCheckingEnabled(bool on) { storeSwitch(on, GrammarKey); }
void WLWindowController::toggleGrammarChecking(const Sender &) { storeSwitch(!isSwitchOn(GrammarKey), GrammarKey); }
bool WLWindowController::isAutomaticSpellingCorrectionEnabled() const { return isSwitchOn(CorrectionKey); }
void WLWindowController::setAutomaticSpellingCorrectionEnabled(bool on) { storeSwitch(on, CorrectionKey); }
void WLWindowController::toggleAutomaticSpellingCorrection(const Sender &) { storeSwitch(!isSwitchOn(CorrectionKey), CorrectionKey); }

bool WLWindowController::isSwitchOn(const QString &key) const
{
    WLTabDocument *doc = tabDocument();
    return doc && doc->textCheckingSwitchForKey(key);
}

void WLWindowController::storeSwitch(bool on, const QString &key)
{
    if (WLTabDocument *doc = tabDocument())
        doc->setTextCheckingSwitchForKey(on, key);
}

void WLWindowController::checkSpelling(const Sender &sender)
{
    // Without a field editor, editing is started first so the check has text to run in. It opens
    // on the selected item, else the first child of the view's root, else the data source's first
    // item, in the title rather than the note, with the caret at the start.
    platform::ui::FieldEditor *editor = currentEditorOfMainView();
    if (!editor) {
        WLOutlineViewControlling *controller = mainViewController();
        QNDataSource *ds = docDataSource();
        if (!controller || !ds)
            return;
        QNNodeRef item = selectedItem();
        if (!item) {
            const QNNodeRef root = controller->rootItem();
            item = root && !root->children().empty() ? root->children().front() : ds->firstItem();
        }
        // No item anywhere means an empty outline, with nothing to check.
        if (!item)
            return;
        controller->editItemWithInfo({{QStringLiteral("item"), QVariant::fromValue(item)},
                                      {QStringLiteral("isNote"), false},
                                      {QStringLiteral("selection"), QVariant::fromValue(Range(0, 0))}});
        // Asked again because editItemWithInfo is what opens the editor; if editing did not start,
        // the check is skipped.
        editor = currentEditorOfMainView();
    }
    if (editor)
        editor->performAction(QStringLiteral("checkSpelling:"), sender);
}

void WLWindowController::fieldEditorDidReceiveCheckTextInDocument(const platform::Notification &notification)
{
    auto *editor = static_cast<const platform::ui::FieldEditor *>(notification.object);
    // Only this window's field editor counts, and only while it is not already checking text in
    // the document.
    if (!editor || editor != m_fieldEditor.data() || editor->isCheckTextInDocument())
        return;
    // Sent through platform::perform, keyed by the message name, rather than called directly
    // inside the notification handler.
    platform::perform(platform::MessageTarget(this), QStringLiteral("checkTextInDocument:"), {}, 0,
                      [this] { checkTextInDocument(Sender()); });
}

// Spelling and text checking of a document: its tag, its switches, the
// panels, and the substitutions applied to its items.

#include "app/WLDocument.h"

#include "editing/WLSpellCheckManager.h"
#include "editing/WLSpellingPanel.h"
#include "model/QNDataSource.h"
#include "model/QNTextValue.h"

// The shared manager gives each document its own tag. const_cast is needed because the manager
// takes a non-const document pointer.
std::int64_t WLDocument::spellCheckerDocumentTag() const
{
    return WLSpellCheckManager::spellCheckManager().spellDocumentTagForDocument(const_cast<WLDocument *>(this));
}

// Stored under this document's tag, so the switch affects only this document.
void WLDocument::setTextCheckingSwitchForKey(bool on, const QString &key)
{
    WLSpellCheckManager::spellCheckManager().setBoolAttributeValueForKeyWithSpellDocumentTag(
        on, key, spellCheckerDocumentTag());
}

bool WLDocument::isSpellingPanelVisible() const
{
    // Asked with false, the shared panel may not exist; a missing panel counts as not visible.
    WLSpellingPanel *panel = WLSpellingPanel::sharedPanel(false);
    return panel && panel->isVisible();
}

bool WLDocument::isSubstitutionsPanelVisible() const
{
    WLSubstitutionsPanel *panel = WLSubstitutionsPanel::sharedPanel(false);
    return panel && panel->isVisible();
}

namespace {

template <class Panel>
void togglePanel()
{
    // Unlike the visibility checks, this asks with true. The result then hides a visible panel or
    // shows a hidden one.
    Panel *panel = Panel::sharedPanel(true);
    if (panel->isVisible())
        panel->orderOut();
    else
        panel->orderFront();
}

} // namespace

void WLDocument::toggleSpellingPanel()
{
    togglePanel<WLSpellingPanel>();
}

void WLDocument::toggleSubstitutionsPanel()
{
    togglePanel<WLSubstitutionsPanel>();
}

// Nothing happens without a data source, an item, or some checking type turned on for the tag.
// Title and note are checked separately, each with its own rich text attributes. Each is written
// back only when check returns a valid value, so an empty text, or one that comes back equal to
// the stored value, is left untouched.
void WLDocument::checkTextInItem(const QNNodeRef &item)
{
    QNDataSource *ds = dataSource();
    if (!ds || !item)
        return;
    WLSpellCheckManager &manager = WLSpellCheckManager::spellCheckManager();
    const std::int64_t tag = spellCheckerDocumentTag();
    const unsigned long long types = manager.textCheckingTypesToTextCheckiingWithSpellDocumentTag(tag);
    if (types == 0)
        return;
    const bool rich = ds->isDocumentRichText();
    // A text of the other kind (files carry plain notes in rich documents)
    // is made of the document's kind first: the setters take no other.
    auto check = [&](const QVariant &stored, const QVariantMap &attributes) -> QVariant {
        if (QNNode::textOfValue(stored).isEmpty())
            return {};
        const QVariant text = QNConvertedTextValue(stored, rich, attributes);
        const QVariant checked = manager.checkTextInRangeTypesOptionsWithSpellDocumentTag(
            text, platform::Range(0, QNNode::textOfValue(text).size()), types, {}, tag);
        return checked == stored ? QVariant() : checked;
    };
    const QVariant title = check(ds->objectValueByItem(nullptr, item), ds->textRichTextAttributes());
    if (title.isValid())
        ds->setObjectValueByItem(nullptr, title, item);
    const QVariant note = check(ds->noteByItem(nullptr, item), ds->noteRichTextAttributes());
    if (note.isValid())
        ds->setNoteByItem(nullptr, note, item);
}

void WLDocument::checkTextInAllItems()
{
    QNDataSource *ds = dataSource();
    if (!ds)
        return;
    const QNNodeRef root = ds->rootItem();
    // Goes from the first item through nextItemByItem until the walk returns null or reaches the
    // root again. The qualified QNDataManager call bypasses any override of nextItemByItem in the
    // data source.
    for (QNNodeRef item = ds->firstItem(); item && item != root; item = ds->QNDataManager::nextItemByItem(item))
        checkTextInItem(item);
}

void WLDocument::checkTextInItems(const QNNodeList &items)
{
    // Items are checked in list order; a repeated item is checked again.
    for (const QNNodeRef &item : items)
        checkTextInItem(item);
}

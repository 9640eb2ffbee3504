/*
 * Keeps per-document text-checking switches and spelling tags for field editors, applies checker
 * results to strings, and drives a spelling search that hops from item to item through an outline.
 * One manager, made on first use, maps each document to a spell-checker tag both ways; switch
 * values stored under a tag override the user defaults. When an editor posts that its text holds
 * no further misspelling or that it wrapped, the manager finds the next item or note with a
 * misspelling, has the host reveal and edit it, and runs checkSpelling there. It remembers where
 * the search began so a search stops after one round.
 */
#include "editing/WLSpellCheckManager.h"

#include "editing/SpellChecker.h"
#include "editing/WLFieldEditorTextView.h"
#include "model/QNDataSource.h"
#include "platform/core/NotificationCenter.h"
#include "platform/document/Document.h"
#include "platform/text/AttributedString.h"
#include "platform/text/AttributedStringEdits.h"
#include "platform/ui/Window.h"

#include <QPointer>

#include <algorithm>
#include "platform/settings/DefaultsController.h"
#include "platform/text/TextCheckingResult.h"

using platform::Range;
using platform::SpellChecker;
using platform::TextCheckingResult;

namespace {

// Each key names a switch both among a tag's stored values and in the user defaults, since
// dictKeyToPrefKey maps each key to itself.
const QString ContinuousKey = QStringLiteral("isContinuousSpellCheckingEnabled");
const QString GrammarKey = QStringLiteral("isGrammarCheckingEnabled");
const QString SpellingCorrectionKey = QStringLiteral("isAutomaticSpellingCorrectionEnabled");
const QString SmartInsertDeleteKey = QStringLiteral("isSmartInsertDeleteEnabled");
const QString QuoteKey = QStringLiteral("isAutomaticQuoteSubstitutionEnabled");
const QString DashKey = QStringLiteral("isAutomaticDashSubstitutionEnabled");
const QString LinkKey = QStringLiteral("isAutomaticLinkDetectionEnabled");
const QString DataDetectionKey = QStringLiteral("isAutomaticDataDetectionEnabled");
const QString TextReplacementKey = QStringLiteral("isAutomaticTextReplacementEnabled");

// When either side is a bool, both must be valid and share a truth value, so a bool never equals
// an unset value and writing false over an unset default still stores it; otherwise QVariant
// equality decides.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return a.isValid() == b.isValid() && a.toBool() == b.toBool();
    return a == b;
}

} // namespace

WLSpellCheckManager &WLSpellCheckManager::spellCheckManager()
{
    // Lives to the end of the process, as documents may close during exit.
    static WLSpellCheckManager *shared = [] {
        auto *manager = new WLSpellCheckManager();
        // Observers are attached once, when the manager is first asked for.
        manager->observeNotifications();
        return manager;
    }();
    return *shared;
}

const QStringList &WLSpellCheckManager::settingKeys()
{
    static const QStringList keys{ContinuousKey,  GrammarKey, SpellingCorrectionKey,
                                  SmartInsertDeleteKey, QuoteKey, DashKey,
                                  LinkKey,        DataDetectionKey, TextReplacementKey};
    return keys;
}

const QVariantMap &WLSpellCheckManager::dictKeyToPrefKey()
{
    static const QVariantMap table = [] {
        QVariantMap map;
        for (const QString &key : settingKeys())
            map.insert(key, key);
        return map;
    }();
    return table;
}

// With a null checker, spellChecker() falls back to the shared checker on each call.
WLSpellCheckManager::WLSpellCheckManager(SpellChecker *checker) : m_checker(checker) {}

SpellChecker &WLSpellCheckManager::spellChecker() const
{
    return m_checker ? *m_checker : SpellChecker::sharedSpellChecker();
}

// Each document gets one tag, made on first request and kept in both maps until
// closeSpellDocumentWithTag; a null document yields 0 and creates no entry.
std::int64_t WLSpellCheckManager::spellDocumentTagForDocument(platform::Document *document)
{
    if (!document)
        return 0;
    auto found = m_tagOfDocument.find(document);
    if (found != m_tagOfDocument.end())
        return found->second;
    const std::int64_t tag = spellChecker().uniqueSpellDocumentTag();
    m_tagDocDict[tag] = document;
    m_tagOfDocument[document] = tag;
    return tag;
}

platform::Document *WLSpellCheckManager::documentForSpellDocumentTag(std::int64_t tag) const
{
    auto found = m_tagDocDict.find(tag);
    return found == m_tagDocDict.end() ? nullptr : found->second;
}

void WLSpellCheckManager::closeSpellDocumentWithTag(std::int64_t tag)
{
    // Forgets the tag in both maps and drops its stored switches before closing it in the checker;
    // an unknown tag still drops any stored values and still reaches the checker.
    auto found = m_tagDocDict.find(tag);
    if (found != m_tagDocDict.end()) {
        m_tagOfDocument.erase(found->second);
        m_tagDocDict.erase(found);
    }
    m_attributes.erase(tag);
    spellChecker().closeSpellDocumentWithTag(tag);
}

void WLSpellCheckManager::closeSpellDocumentOfDocument(platform::Document *document)
{
    // A document that never got a tag leaves everything as it is.
    const auto found = m_tagOfDocument.find(document);
    if (found != m_tagOfDocument.end())
        closeSpellDocumentWithTag(found->second);
}

QVariant WLSpellCheckManager::attributeForKeyWithSpellDocumentTag(const QString &key, std::int64_t tag) const
{
    // Values stored for the tag come first, then the user defaults under the mapped key; a key
    // outside the nine yields an invalid QVariant.
    auto stored = m_attributes.find(tag);
    if (stored != m_attributes.end()) {
        auto value = stored->second.constFind(key);
        if (value != stored->second.constEnd())
            return *value;
    }
    const QVariant prefKey = dictKeyToPrefKey().value(key);
    if (!prefKey.isValid())
        return {};
    return platform::DefaultsController::sharedUserDefaultsController().valueForKey(prefKey.toString());
}

bool WLSpellCheckManager::boolAttributeValueForKeyWithSpellDocumentTag(const QString &key, std::int64_t tag) const
{
    const QVariant value = attributeForKeyWithSpellDocumentTag(key, tag);
    // An unset value reads as off.
    return value.isValid() && value.toBool();
}

void WLSpellCheckManager::setAttributeForKeyWithSpellDocumentTag(const QVariant &value, const QString &key,
                                                                std::int64_t tag)
{
    // Invalid values, empty keys and tags without a document are ignored, so switches of an editor
    // with no document are never stored.
    if (!value.isValid() || key.isEmpty())
        return;
    platform::Document *document = documentForSpellDocumentTag(tag);
    if (!document)
        return;
    // A value equal to the current one, whether stored or from the defaults, stores nothing and
    // posts nothing.
    if (sameValue(value, attributeForKeyWithSpellDocumentTag(key, tag)))
        return;
    m_attributes[tag].insert(key, value);
    // Only the continuous-spelling and grammar switches announce a change, with the document as
    // the object.
    if (key == ContinuousKey || key == GrammarKey)
        platform::NotificationCenter::defaultCenter().post(documentSpellingDidChangeNotification(), document);
}

void WLSpellCheckManager::setBoolAttributeValueForKeyWithSpellDocumentTag(bool value, const QString &key,
                                                                         std::int64_t tag)
{
    setAttributeForKeyWithSpellDocumentTag(QVariant(value), key, tag);
}

unsigned long long WLSpellCheckManager::textCheckingTypesToSpellCheckiingWithSpellDocumentTag(std::int64_t tag) const
{
    // Spelling is always asked for; grammar is added when its switch reads on.
    return boolAttributeValueForKeyWithSpellDocumentTag(GrammarKey, tag)
               ? platform::TextCheckingTypeSpelling | platform::TextCheckingTypeGrammar
               : platform::TextCheckingTypeSpelling;
}

unsigned long long WLSpellCheckManager::textCheckingTypesToTextCheckiingWithSpellDocumentTag(std::int64_t tag) const
{
    // Four switches add to the mask; smart insert-delete, spelling correction and data detection
    // contribute nothing here.
    unsigned long long types = 0;
    if (boolAttributeValueForKeyWithSpellDocumentTag(QuoteKey, tag))
        types += platform::TextCheckingTypeQuote;
    if (boolAttributeValueForKeyWithSpellDocumentTag(LinkKey, tag))
        types += platform::TextCheckingTypeLink;
    if (boolAttributeValueForKeyWithSpellDocumentTag(DashKey, tag))
        types += platform::TextCheckingTypeDash;
    if (boolAttributeValueForKeyWithSpellDocumentTag(TextReplacementKey, tag))
        types += platform::TextCheckingTypeReplacement;
    return types;
}

bool WLSpellCheckManager::isThereMisspellingWithStringTypesInSpellDocumentWithTag(const QString &string,
                                                                                 unsigned long long types,
                                                                                 std::int64_t tag)
{
    // The whole string is checked and any spelling or grammar result counts, wherever it lies.
    const auto results = spellChecker().checkString(string, Range{0, string.size()}, types, tag);
    for (const TextCheckingResult &result : results)
        if (result.resultType() & (platform::TextCheckingTypeSpelling | platform::TextCheckingTypeGrammar))
            return true;
    return false;
}

bool WLSpellCheckManager::isThereMisspellingAfterSelectionWithStringTypesInSpellDocumentWithTag(
    Range selection, const QString &string, unsigned long long types, std::int64_t tag)
{
    // A selection without a location, or one reaching the end of the string, has nothing after it.
    if (selection.location < 0 || selection.location == platform::NotFound)
        return false;
    const std::int64_t end = selection.location + std::max<std::int64_t>(selection.length, 0);
    if (end >= string.size())
        return false;
    // Only the text after the selection is checked. A spelling result counts when it starts at or
    // after the end; a grammar result counts when one of its details does, a detail's range being
    // relative to its result, or the result's own start when the detail has no range. Example:
    // selection {3,2} gives end 5; a grammar result at 10 with a detail at offset 2 is found at
    // 12.
    const auto results = spellChecker().checkString(string, Range{end, string.size() - end}, types, tag);
    for (const TextCheckingResult &result : results) {
        if (result.resultType() == platform::TextCheckingTypeSpelling) {
            if (result.range().location >= end)
                return true;
        } else if (result.resultType() == platform::TextCheckingTypeGrammar) {
            for (const QVariantMap &detail : result.grammarDetails()) {
                Range range;
                const std::int64_t at = TextCheckingResult::grammarRangeOfDetail(detail, &range)
                                            ? range.location + result.range().location
                                            : result.range().location;
                if (at >= end)
                    return true;
            }
        }
    }
    return false;
}

void WLSpellCheckManager::restoreAttributesToFieldEditorWithSpellDocumentTag(WLTextCheckingClient *editor,
                                                                            std::int64_t tag)
{
    // An editor whose tag has no document keeps its switches; otherwise each of the nine is set
    // from the stored or default value.
    if (!editor || !documentForSpellDocumentTag(tag))
        return;
    auto on = [&](const QString &key) { return boolAttributeValueForKeyWithSpellDocumentTag(key, tag); };
    editor->setContinuousSpellCheckingEnabled(on(ContinuousKey));
    editor->setGrammarCheckingEnabled(on(GrammarKey));
    editor->setAutomaticQuoteSubstitutionEnabled(on(QuoteKey));
    editor->setAutomaticLinkDetectionEnabled(on(LinkKey));
    editor->setSmartInsertDeleteEnabled(on(SmartInsertDeleteKey));
    editor->setAutomaticDashSubstitutionEnabled(on(DashKey));
    editor->setAutomaticDataDetectionEnabled(on(DataDetectionKey));
    editor->setAutomaticSpellingCorrectionEnabled(on(SpellingCorrectionKey));
    editor->setAutomaticTextReplacementEnabled(on(TextReplacementKey));
}

QVariant WLSpellCheckManager::checkTextInRangeTypesOptionsWithSpellDocumentTag(const QVariant &text, Range range,
                                                                              unsigned long long types,
                                                                              const QVariantMap &, std::int64_t tag)
{
    // The range is checked against the plain characters; an attributed text keeps its attributes
    // through applyTextCheckingResults.
    const bool attributed = text.metaType() == QMetaType::fromType<platform::AttributedString>();
    const QString plain = attributed ? text.value<platform::AttributedString>().string() : text.toString();
    return applyTextCheckingResults(text, spellChecker().checkString(plain, range, types, tag));
}

QVariant WLSpellCheckManager::applyTextCheckingResults(const QVariant &text, const QList<TextCheckingResult> &results)
{
    const bool attributed = text.metaType() == QMetaType::fromType<platform::AttributedString>();
    platform::AttributedString rich = attributed ? text.value<platform::AttributedString>() : platform::AttributedString();
    QString plain = attributed ? rich.string() : text.toString();
    const qsizetype length = plain.size();
    // Last to first, so earlier ranges stay where they were. A result that
    // overlaps one applied after it, or lies outside the text, is skipped.
    QList<TextCheckingResult> ordered = results;
    // A stable sort by start keeps results with the same start in the checker's order, so the walk
    // backward visits the later of them first.
    std::stable_sort(ordered.begin(), ordered.end(), [](const TextCheckingResult &a, const TextCheckingResult &b) {
        return a.range().location < b.range().location;
    });
    // The results to apply are chosen from the last to the first; the text
    // is then built in one pass.
    QList<platform::AttributedStringEdit> edits;
    qsizetype appliedFrom = length;
    for (auto it = ordered.crbegin(); it != ordered.crend(); ++it) {
        const Range r = it->range();
        // Ranges outside the text are dropped; the length test is a subtraction so that location
        // plus length cannot overflow.
        if (r.location < 0 || r.length < 0 || r.location > length || r.length > length - r.location)
            continue;
        const bool link = it->resultType() == platform::TextCheckingTypeLink;
        // A link result needs attributed text and a valid URL and becomes an NSLink attribute over
        // its range with the text unchanged; any other result needs a non-null replacement string.
        if (link ? !(attributed && it->url().isValid()) : it->replacementString().isNull())
            continue;
        // A result reaching past the start of the last one accepted overlaps it and is skipped.
        // Example: accepting {10,3} sets appliedFrom to 10; then {8,4} ends at 12 and is skipped,
        // while {6,4} ends at 10 and is kept.
        if (r.location + r.length > appliedFrom)
            continue;
        if (link)
            edits.append({r, QString(), true, QStringLiteral("NSLink"), it->url()});
        else
            edits.append({r, it->replacementString()});
        appliedFrom = r.location;
    }
    // The edits are now in text order and apart, as the single forward pass needs.
    std::reverse(edits.begin(), edits.end());
    // Plain text is rebuilt by copying the gap before each edit, then its replacement, then the
    // tail. Example: "teh cat" with {0,3} to "the" copies nothing, appends "the", then " cat".
    if (!attributed) {
        QString replaced;
        replaced.reserve(length);
        qsizetype copied = 0;
        for (const auto &edit : edits) {
            replaced.append(QStringView(plain).mid(copied, edit.range.location - copied));
            replaced.append(edit.text);
            copied = edit.range.end();
        }
        replaced.append(QStringView(plain).mid(copied));
        return replaced;
    }
    // Attributed text takes the edits in one call, and its attributes are then fixed over the
    // whole result.
    rich = platform::attributedStringByApplyingEdits(rich, edits);
    rich.fixAttributesInRange(rich.fullRange());
    return QVariant::fromValue(rich);
}

// ---- the search across a document

void WLSpellCheckManager::observeNotifications()
{
    // Observers are added only once, however often this runs.
    if (!m_observers.empty())
        return;
    auto &center = platform::NotificationCenter::defaultCenter();
    // No-results and wrap notifications from any editor share one handler; a window becoming key
    // restores its editor's switches.
    auto reached = [this](const platform::Notification &n) { spellCheckerDidReachTextSegmentEnd(n); };
    m_observers.emplace_back(center, center.addObserver(WLFieldEditorTextView::spellCheckingNoResultsNotification(),
                                                        nullptr, reached));
    m_observers.emplace_back(center, center.addObserver(WLFieldEditorTextView::spellCheckingDidWrapNotification(),
                                                        nullptr, reached));
    m_observers.emplace_back(center, center.addObserver(QStringLiteral("NSWindowDidBecomeKeyNotification"), nullptr,
                                                        [this](const platform::Notification &n) { windowDidBecomeKey(n); }));
}

std::unique_ptr<WLSpellingWalkHost> WLSpellCheckManager::hostForFieldEditor(WLFieldEditorTextView *editor) const
{
    // Without a host hook or an editor there is no host, and the search cannot move on.
    return m_hostHook && editor ? m_hostHook(editor) : nullptr;
}

WLSpellCheckManager::Position
WLSpellCheckManager::nextMisspelledPosition(QNDataSource *dataSource, Position start,
                                            const std::function<bool(const QString &text)> &hasMisspelling,
                                            const Position *stop)
{
    // Walks items and their notes forward from start, wrapping at the end, and returns the first
    // position with non-empty text that hasMisspelling accepts, or an empty Position when none
    // does.
    if (!dataSource)
        return {};
    if (!start.item) {
        // A null start begins from the position lastItemByItem gives for null; no item there means
        // an empty outline.
        start = {dataSource->lastItemByItem(nullptr), false};
        if (!start.item)
            return {}; // an empty outline
    }
    // The walk stops on reaching stop, or start when there is no stop, so each position is looked
    // at once per round.
    const Position end = stop && stop->item ? *stop : start;
    Position at = start;
    int wraps = 0;
    bool metEndItem = false;
    while (true) {
        bool note = at.note;
        bool doneWrap = false;
        // note goes in and out: the data source decides whether the next position is this item's
        // note or a following item, and reports through doneWrap when it passed the end.
        at.item = dataSource->nextItemByItemNoteWrapDoneWrap(at.item, &note, true, &doneWrap);
        at.note = note;
        if (!at.item)
            return {};
        // An end that left the tree is never met again: one round at most.
        if (doneWrap && ++wraps > 1)
            return {};
        if (at == end)
            return {};
        // Past the end item after wrapping: its position is gone (a note removed since).
        if (wraps > 0) {
            if (at.item == end.item)
                metEndItem = true;
            else if (metEndItem)
                return {};
        }
        const QString text = dataSource->stringWithItemNote(at.item, at.note);
        // Empty titles and notes are never handed to the checker.
        if (!text.isEmpty() && hasMisspelling(text))
            return at;
    }
}

QNNodeRef WLSpellCheckManager::nextItemAndInNoteByFieldEditor(bool *inNote, WLFieldEditorTextView *editor)
{
    // inNote is cleared first, so callers read false whenever nothing is found.
    if (inNote)
        *inNote = false;
    std::unique_ptr<WLSpellingWalkHost> host = hostForFieldEditor(editor);
    if (!host || !host->dataSource())
        return {};
    bool noteInEditing = false;
    const QNNodeRef selected = host->selectedItem(&noteInEditing);
    // The search starts at the selected item, in its note only when the note is the text being
    // edited.
    const Position start{selected, selected && noteInEditing};
    const std::int64_t tag = editor->spellCheckerDocumentTag();
    // A search begun from this editor stops where it began; with none, or one from another editor,
    // the walk stops at its start.
    const Position *stop = m_search && m_search->editor == editor ? &m_search->origin : nullptr;
    const unsigned long long types = textCheckingTypesToSpellCheckiingWithSpellDocumentTag(tag);
    const Position found = nextMisspelledPosition(
        host->dataSource(), start,
        [&](const QString &text) { return isThereMisspellingWithStringTypesInSpellDocumentWithTag(text, types, tag); },
        stop);
    if (inNote)
        *inNote = found.note;
    return found.item;
}

void WLSpellCheckManager::updateSpellingPanelWithMisspelledWord(const QString &word)
{
    // Without a panel hook the panel is not told.
    if (m_panelHook)
        m_panelHook(word);
}

void WLSpellCheckManager::moveSpellCheckTargetTextSegment(WLFieldEditorTextView *editor, bool editorWrapped)
{
    bool note = false;
    const QNNodeRef item = nextItemAndInNoteByFieldEditor(&note, editor);
    // The host is asked for again only when an item was found; revealAndEdit answers the editor
    // now editing that item, which may be another view's.
    std::unique_ptr<WLSpellingWalkHost> host = item ? hostForFieldEditor(editor) : nullptr;
    WLFieldEditorTextView *target = host ? host->revealAndEdit(item, note) : nullptr;
    if (!target) {
        // No target ends the search, so the next notification starts a fresh one.
        m_search.reset();
        // Nothing elsewhere: a word the editor found by wrapping in its own text stays the one shown.
        if (!item)
            updateSpellingPanelWithMisspelledWord(editorWrapped ? editor->textCursor().selectedText() : QString());
        return;
    }
    // The search follows the target so its origin still serves as the stop on the next hop.
    if (m_search && m_search->editor != target)
        m_search->editor = target;
    // The caret goes to the start so checkSpelling looks from the first character of the new item.
    target->setSelectedRange(Range(0, 0));
    // m_hopping marks this checkSpelling as a hop, so a notification it posts keeps the search's
    // origin instead of starting a new search; the previous value is put back afterwards.
    const bool wasHopping = m_hopping;
    m_hopping = true;
    target->checkSpelling();
    m_hopping = wasHopping;
}

void WLSpellCheckManager::spellCheckerDidReachTextSegmentEnd(const platform::Notification &notification)
{
    // The notification's object is the editor that posted it.
    auto *editor = static_cast<WLFieldEditorTextView *>(const_cast<void *>(notification.object));
    if (!editor)
        return;
    const bool wrapped = notification.name == WLFieldEditorTextView::spellCheckingDidWrapNotification();
    // Only editors of items move the search on; a column title keeps its edit.
    if (wrapped ? !editor->isPostsSpellCheckingDidWrapNotifications()
                : !editor->isPostsSpellCheckingNoResultsNotifications()) {
        // Only a no-results notice clears the panel; a wrapped editor already shows the word it
        // found.
        if (!wrapped)
            updateSpellingPanelWithMisspelledWord(QString());
        return;
    }
    if (!m_hopping) {
        // A search the user started: it remembers where it began.
        std::unique_ptr<WLSpellingWalkHost> host = hostForFieldEditor(editor);
        bool noteInEditing = false;
        const QNNodeRef selected = host ? host->selectedItem(&noteInEditing) : QNNodeRef();
        // A new search replaces any earlier one, its origin being the item and note selected now.
        m_search = Search{editor, Position{selected, selected && noteInEditing}};
    }
    // The hop runs through a delayed message with zero delay, after the editor's own check has
    // returned; the QPointer skips it when the editor was deleted meanwhile.
    QPointer<WLFieldEditorTextView> alive(editor);
    platform::perform(platform::MessageTarget(editor), QStringLiteral("moveSpellCheckTargetTextSegment:"), {}, 0,
                      [this, alive, wrapped] {
                          if (alive)
                              moveSpellCheckTargetTextSegment(alive, wrapped);
                      });
}

void WLSpellCheckManager::windowDidBecomeKey(const platform::Notification &notification)
{
    auto *window = static_cast<platform::ui::Window *>(const_cast<void *>(notification.object));
    if (!window)
        return;
    // Only a field editor that is first responder gets its document's switches restored.
    auto *editor = dynamic_cast<WLFieldEditorTextView *>(window->firstResponder());
    if (editor)
        restoreAttributesToFieldEditorWithSpellDocumentTag(editor, editor->spellCheckerDocumentTag());
}

void WLSpellCheckManager::spellingDidChangeForAllDocuments()
{
    // The documents are gathered first, so observers run by a post cannot disturb the map being
    // walked.
    std::vector<platform::Document *> documents;
    for (const auto &entry : m_tagDocDict)
        documents.push_back(entry.second);
    for (platform::Document *document : documents)
        platform::NotificationCenter::defaultCenter().post(documentSpellingDidChangeNotification(), document);
}

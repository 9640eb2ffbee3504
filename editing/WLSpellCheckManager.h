#pragma once

#include "platform/core/Range.h"
#include "platform/text/TextCheckingResult.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/QNNode.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"

#include <functional>
#include <memory>

class QNDataSource;
class WLFieldEditorTextView;

namespace platform {
class AttributedString;
class Document;
class SpellChecker;
struct Notification;
} // namespace platform

// What the document-wide spelling search asks of the window a field editor
// belongs to (its window controller answers).
class WLSpellingWalkHost {
public:
    virtual ~WLSpellingWalkHost() = default;
    virtual QNDataSource *dataSource() = 0;
    // The selected item of the main view (null for none), and whether its
    // note is the text being edited.
    virtual QNNodeRef selectedItem(bool *noteInEditing) = 0;
    // Shows the item (its tab selected, ancestors expanded with undo, the
    // window main, the note shown) and edits its title or note. Answers the
    // editor now editing it; null when the item has no cell.
    virtual WLFieldEditorTextView *revealAndEdit(const QNNodeRef &item, bool note) = 0;
};

// A text editor that carries the nine text-checking switches (the field
// editor; tests stub it).
class WLTextCheckingClient {
public:
    virtual ~WLTextCheckingClient() = default;
    virtual void setContinuousSpellCheckingEnabled(bool enabled) = 0;
    virtual void setGrammarCheckingEnabled(bool enabled) = 0;
    virtual void setAutomaticSpellingCorrectionEnabled(bool enabled) = 0;
    virtual void setSmartInsertDeleteEnabled(bool enabled) = 0;
    virtual void setAutomaticQuoteSubstitutionEnabled(bool enabled) = 0;
    virtual void setAutomaticDashSubstitutionEnabled(bool enabled) = 0;
    virtual void setAutomaticLinkDetectionEnabled(bool enabled) = 0;
    virtual void setAutomaticDataDetectionEnabled(bool enabled) = 0;
    virtual void setAutomaticTextReplacementEnabled(bool enabled) = 0;
};

// Spelling per open document: one spelling document tag each, and the nine
// checking switches per tag, which start from the settings of the same names
// until the user changes them for that document. Values live in memory only.
class WLSpellCheckManager {
public:
    // Posted with the document as object when its spelling or grammar switch
    // changed: its outline views drop their cached cells and redraw.
    static QString documentSpellingDidChangeNotification()
    {
        return QStringLiteral("WLSpellCheckManagerDocumentSpellingDidChange");
    }

    static WLSpellCheckManager &spellCheckManager();
    // setting key -> settings key (the same names).
    static const QVariantMap &dictKeyToPrefKey();
    // The nine setting keys.
    static const QStringList &settingKeys();

    // A manager over another spell checker (tests); the shared one uses the system's.
    explicit WLSpellCheckManager(platform::SpellChecker *checker = nullptr);
    WLSpellCheckManager(const WLSpellCheckManager &) = delete;
    WLSpellCheckManager &operator=(const WLSpellCheckManager &) = delete;

    platform::SpellChecker &spellChecker() const;

    // 0 for none.
    std::int64_t spellDocumentTagForDocument(platform::Document *document);
    platform::Document *documentForSpellDocumentTag(std::int64_t tag) const;
    void closeSpellDocumentWithTag(std::int64_t tag);
    // Closes the document's tag if it was ever given one; a document never checked
    // costs the spell checker nothing, not even being made.
    void closeSpellDocumentOfDocument(platform::Document *document);

    // The switch stored for the tag, else the setting's value; empty for a
    // key that is none of the nine.
    QVariant attributeForKeyWithSpellDocumentTag(const QString &key, std::int64_t tag) const;
    bool boolAttributeValueForKeyWithSpellDocumentTag(const QString &key, std::int64_t tag) const;
    void setAttributeForKeyWithSpellDocumentTag(const QVariant &value, const QString &key, std::int64_t tag);
    void setBoolAttributeValueForKeyWithSpellDocumentTag(bool value, const QString &key, std::int64_t tag);

    unsigned long long textCheckingTypesToSpellCheckiingWithSpellDocumentTag(std::int64_t tag) const;
    unsigned long long textCheckingTypesToTextCheckiingWithSpellDocumentTag(std::int64_t tag) const;

    bool isThereMisspellingWithStringTypesInSpellDocumentWithTag(const QString &string, unsigned long long types,
                                                                 std::int64_t tag);
    bool isThereMisspellingAfterSelectionWithStringTypesInSpellDocumentWithTag(platform::Range selection,
                                                                               const QString &string,
                                                                               unsigned long long types,
                                                                               std::int64_t tag);

    // Puts the tag's nine switches into the editor (only for a tag with a document).
    void restoreAttributesToFieldEditorWithSpellDocumentTag(WLTextCheckingClient *editor, std::int64_t tag);

    // A corrected copy of the text (a QString or an AttributedString): the
    // substitutions found in the range applied last to first. A result that
    // overlaps one already applied or lies outside the text is skipped;
    // links become link attributes, in attributed text only.
    QVariant checkTextInRangeTypesOptionsWithSpellDocumentTag(const QVariant &text, platform::Range range,
                                                             unsigned long long types, const QVariantMap &options,
                                                             std::int64_t tag);
    static QVariant applyTextCheckingResults(const QVariant &text, const QList<platform::TextCheckingResult> &results);

    // ---- the search for the next misspelling across a document

    // How the search reaches the window of a field editor (set by the application).
    using HostHook = std::function<std::unique_ptr<WLSpellingWalkHost>(WLFieldEditorTextView *editor)>;
    void setHostHook(HostHook hook) { m_hostHook = std::move(hook); }
    std::unique_ptr<WLSpellingWalkHost> hostForFieldEditor(WLFieldEditorTextView *editor) const;

    // One position of the search: an item's title or its note.
    struct Position {
        QNNodeRef item;
        bool note = false;
        bool operator==(const Position &) const = default;
    };
    // The next position after `start` whose text has a misspelling, stepping
    // through every title and note with wrap. Null when the walk comes back
    // to `stop` (the start by default), has gone past the start item after
    // wrapping (it may have lost its note, or left the tree), or has wrapped
    // twice. `start` null: the document's last item (none in an empty outline).
    static Position nextMisspelledPosition(QNDataSource *dataSource, Position start,
                                           const std::function<bool(const QString &text)> &hasMisspelling,
                                           const Position *stop = nullptr);
    // The position after the editor's selected item (its note while the note
    // is edited), found through the editor's window. Null item for none.
    QNNodeRef nextItemAndInNoteByFieldEditor(bool *inNote, WLFieldEditorTextView *editor);
    // Reveals and edits the next item with a misspelling and selects the
    // misspelling there; shows no word in the spelling panel when there is none.
    // editorWrapped: the editor found a word by wrapping in its own text.
    void moveSpellCheckTargetTextSegment(WLFieldEditorTextView *editor, bool editorWrapped = false);
    // The editor found nothing more in its text (or wrapped in it): the search
    // moves on after delay 0, for editors that post these notifications only.
    void spellCheckerDidReachTextSegmentEnd(const platform::Notification &notification);
    // A window became key: a field editor that is its first responder gets
    // its document's switches again.
    void windowDidBecomeKey(const platform::Notification &notification);
    // Starts observing the editor notifications and windows becoming key;
    // the shared manager does on creation.
    void observeNotifications();
    // Told whenever the search or the field editor wants the spelling panel
    // to show a word ("" for none found).
    using PanelHook = std::function<void(const QString &word)>;
    void setPanelHook(PanelHook hook) { m_panelHook = std::move(hook); }
    void updateSpellingPanelWithMisspelledWord(const QString &word);

    // Learning or switching the dictionary: every open document's cells check again.
    void spellingDidChangeForAllDocuments();

private:
    struct Search {
        const void *editor = nullptr;
        Position origin;
    };

    platform::SpellChecker *m_checker;
    std::map<std::int64_t, platform::Document *> m_tagDocDict;
    std::unordered_map<const platform::Document *, std::int64_t> m_tagOfDocument;
    std::map<std::int64_t, QVariantMap> m_attributes;
    HostHook m_hostHook;
    PanelHook m_panelHook;
    // The search under way: where it began; hops of this search continue it.
    std::optional<Search> m_search;
    bool m_hopping = false;
    platform::Lifetime m_lifetime;
    std::vector<platform::ObserverHandle> m_observers;
};

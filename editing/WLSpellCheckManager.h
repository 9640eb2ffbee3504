#pragma once

#include "platform/core/Range.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
class Document;
class SpellChecker;
} // namespace platform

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

private:
    platform::SpellChecker *m_checker;
    std::map<std::int64_t, platform::Document *> m_tagDocDict;
    std::unordered_map<const platform::Document *, std::int64_t> m_tagOfDocument;
    std::map<std::int64_t, QVariantMap> m_attributes;
};

#include "editing/WLSpellCheckManager.h"

#include "editing/SpellChecker.h"
#include "platform/core/NotificationCenter.h"
#include "platform/settings/DefaultsController.h"
#include "platform/text/TextCheckingResult.h"

using platform::Range;
using platform::SpellChecker;
using platform::TextCheckingResult;

namespace {

const QString ContinuousKey = QStringLiteral("isContinuousSpellCheckingEnabled");
const QString GrammarKey = QStringLiteral("isGrammarCheckingEnabled");
const QString SpellingCorrectionKey = QStringLiteral("isAutomaticSpellingCorrectionEnabled");
const QString SmartInsertDeleteKey = QStringLiteral("isSmartInsertDeleteEnabled");
const QString QuoteKey = QStringLiteral("isAutomaticQuoteSubstitutionEnabled");
const QString DashKey = QStringLiteral("isAutomaticDashSubstitutionEnabled");
const QString LinkKey = QStringLiteral("isAutomaticLinkDetectionEnabled");
const QString DataDetectionKey = QStringLiteral("isAutomaticDataDetectionEnabled");
const QString TextReplacementKey = QStringLiteral("isAutomaticTextReplacementEnabled");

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
    static WLSpellCheckManager *shared = new WLSpellCheckManager();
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

WLSpellCheckManager::WLSpellCheckManager(SpellChecker *checker) : m_checker(checker) {}

SpellChecker &WLSpellCheckManager::spellChecker() const
{
    return m_checker ? *m_checker : SpellChecker::sharedSpellChecker();
}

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
    auto found = m_tagDocDict.find(tag);
    if (found != m_tagDocDict.end()) {
        m_tagOfDocument.erase(found->second);
        m_tagDocDict.erase(found);
    }
    m_attributes.erase(tag);
    spellChecker().closeSpellDocumentWithTag(tag);
}

QVariant WLSpellCheckManager::attributeForKeyWithSpellDocumentTag(const QString &key, std::int64_t tag) const
{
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
    return value.isValid() && value.toBool();
}

void WLSpellCheckManager::setAttributeForKeyWithSpellDocumentTag(const QVariant &value, const QString &key,
                                                                std::int64_t tag)
{
    if (!value.isValid() || key.isEmpty())
        return;
    platform::Document *document = documentForSpellDocumentTag(tag);
    if (!document)
        return;
    if (sameValue(value, attributeForKeyWithSpellDocumentTag(key, tag)))
        return;
    m_attributes[tag].insert(key, value);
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
    return boolAttributeValueForKeyWithSpellDocumentTag(GrammarKey, tag)
               ? platform::TextCheckingTypeSpelling | platform::TextCheckingTypeGrammar
               : platform::TextCheckingTypeSpelling;
}

unsigned long long WLSpellCheckManager::textCheckingTypesToTextCheckiingWithSpellDocumentTag(std::int64_t tag) const
{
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
    const auto results = spellChecker().checkString(string, Range{0, string.size()}, types, tag);
    for (const TextCheckingResult &result : results)
        if (result.resultType() & (platform::TextCheckingTypeSpelling | platform::TextCheckingTypeGrammar))
            return true;
    return false;
}

bool WLSpellCheckManager::isThereMisspellingAfterSelectionWithStringTypesInSpellDocumentWithTag(
    Range selection, const QString &string, unsigned long long types, std::int64_t tag)
{
    if (selection.location < 0 || selection.location == platform::NotFound)
        return false;
    const std::int64_t end = selection.location + std::max<std::int64_t>(selection.length, 0);
    if (end >= string.size())
        return false;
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

#pragma once

#include "platform/core/Range.h"
#include "platform/text/TextCheckingResult.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class Hunspell;

namespace platform {

// The system spell checker: hunspell with the installed dictionary, spelling
// only (there is no grammar engine). Words the user ignored are kept per
// spelling document tag until the tag is closed.
class SpellChecker {
public:
    // The shared checker over the first installed dictionary of the locale's
    // language, else en_US.
    static SpellChecker &sharedSpellChecker();
    // A checker over the given .aff/.dic pair (none: no dictionary).
    SpellChecker(const QString &affixPath, const QString &dictionaryPath);
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    // False without a dictionary: every check then finds nothing.
    bool hasDictionary() const { return m_hunspell != nullptr; }

    std::int64_t uniqueSpellDocumentTag() { return ++m_lastTag; }
    void closeSpellDocumentWithTag(std::int64_t tag) { m_ignored.erase(tag); }
    void ignoreWordInSpellDocumentWithTag(const QString &word, std::int64_t tag) { m_ignored[tag].insert(word); }

    // The results of checking the range of the string for the given types
    // (TextCheckingType bits); only spelling results are ever found. The
    // range is clipped to the string.
    QList<TextCheckingResult> checkString(const QString &string, Range range, unsigned long long types,
                                          std::int64_t tag, qsizetype *wordCount = nullptr);
    bool isWordCorrect(const QString &word, std::int64_t tag = 0);

private:
    bool lookUp(const QString &word);

    std::unique_ptr<Hunspell> m_hunspell;
    std::int64_t m_lastTag = 0;
    std::map<std::int64_t, QSet<QString>> m_ignored;
    // Words already looked up; cleared when it grows large.
    QHash<QString, bool> m_known;
};

} // namespace platform

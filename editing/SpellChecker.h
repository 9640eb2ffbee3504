#pragma once

#include "platform/core/Range.h"
#include "platform/text/TextCheckingResult.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Hunspell;

namespace platform {

// The system spell checker: hunspell with the installed dictionaries,
// spelling only (there is no grammar engine). A word is checked against the
// chosen dictionary when that dictionary can spell it (every letter of the
// word is one its words are made of), else against the installed ones that
// can; a word no installed dictionary can spell is not marked, since none
// knows its language. Words the user ignored are kept per spelling document
// tag until the tag is closed.
class SpellChecker {
public:
    // The shared checker over the first installed dictionary of the locale's
    // language, else en_US.
    static SpellChecker &sharedSpellChecker();
    // A checker over the given .aff/.dic pair (none: no dictionary).
    SpellChecker(const QString &affixPath, const QString &dictionaryPath);

    // Installed dictionaries: language name -> .aff path, from the system
    // hunspell folder and "hunspell" under the user's data home (which wins).
    static QMap<QString, QString> installedDictionaries();
    // Switches to the .aff/.dic pair (empty: none); learned words stay learned.
    void setDictionary(const QString &affixPath, const QString &dictionaryPath);
    // The dictionary's language ("en_US"); empty without one.
    QString language() const { return m_language; }

    // Learned words: known in every document, kept in a file of their own
    // (one per line, UTF-8, written whole and atomically). Empty path: kept
    // in memory only. Loading replaces the words learned so far.
    void setLearnedWordsPath(const QString &path);
    QString learnedWordsPath() const { return m_learnedPath; }
    bool hasLearnedWord(const QString &word) const { return m_learned.contains(word); }
    // False when the file could not be written (the word is then known for this run only).
    bool learnWord(const QString &word);
    bool unlearnWord(const QString &word);
    static constexpr qsizetype LearnedWordLimit = 100;
    static constexpr qsizetype LearnedFileLimit = 1 << 20;

    // Suggestions for a misspelled word; none for words longer than 40 units.
    QStringList guessesForWord(const QString &word);
    static constexpr qsizetype GuessableWordLimit = 40;
    // Words longer than this are misspelled without asking the dictionary.
    static constexpr qsizetype CheckableWordLimit = 100;
    qsizetype knownWordCount() const { return m_known.size(); }
    void forgetKnownWords() { m_known.clear(); }
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    // False without a dictionary: every check then finds nothing.
    bool hasDictionary() const;

    std::int64_t uniqueSpellDocumentTag() { return ++m_lastTag; }
    void closeSpellDocumentWithTag(std::int64_t tag) { m_ignored.erase(tag); }
    void ignoreWordInSpellDocumentWithTag(const QString &word, std::int64_t tag) { m_ignored[tag].insert(word); }

    // The results of checking the range of the string for the given types
    // (TextCheckingType bits), in text order: misspelled words, and the
    // substitutions of TextSubstitutions.h. Grammar finds nothing. The range
    // is clipped to the string.
    QList<TextCheckingResult> checkString(const QString &string, Range range, unsigned long long types,
                                          std::int64_t tag, qsizetype *wordCount = nullptr);
    bool isWordCorrect(const QString &word, std::int64_t tag = 0);

    struct Dictionary;

private:
    bool lookUp(QStringView word);
    bool isCheckableWordCorrect(QStringView word, std::int64_t tag);
    bool writeLearnedWords() const;
    // The dictionary that decides the word: the chosen one when it can spell
    // it, else the first other installed one that can; nullptr when none can.
    Dictionary *dictionaryFor(const QString &word);

    std::unique_ptr<Dictionary> m_dictionary;
    // The other installed dictionaries, listed when a word first needs them.
    std::vector<std::unique_ptr<Dictionary>> m_others;
    bool m_othersListed = false;
    std::int64_t m_lastTag = 0;
    std::map<std::int64_t, QSet<QString>> m_ignored;
    // Words already looked up; cleared when it grows large.
    QHash<QString, bool> m_known;
    QString m_scratch;
    QString m_language;
    QString m_learnedPath;
    QSet<QString> m_learned;
    QStringList m_learnedOrder;
};

} // namespace platform

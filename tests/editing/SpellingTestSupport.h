#pragma once

#include "editing/SpellChecker.h"
#include "editing/WLSpellCheckManager.h"

#include <QString>
#include <QTemporaryDir>

namespace spelltest {

inline QString fixture(const char *name)
{
    return QStringLiteral(LOVO_TEST_FIXTURES "/spelling/") + QLatin1String(name);
}

inline platform::SpellChecker &checker()
{
    return WLSpellCheckManager::spellCheckManager().spellChecker();
}

// The shared checker over the tests' tiny dictionary for one test, with
// learned words in a folder of its own; the dictionary it had comes back after.
class TinyDictionary {
public:
    TinyDictionary()
    {
        m_language = checker().language();
        checker().setDictionary(fixture("tiny.aff"), fixture("tiny.dic"));
        checker().setLearnedWordsPath(learnedPath());
    }
    ~TinyDictionary()
    {
        checker().setLearnedWordsPath(QString());
        const QString aff = platform::SpellChecker::installedDictionaries().value(m_language);
        checker().setDictionary(aff, aff.isEmpty() ? QString() : aff.left(aff.size() - 4) + QStringLiteral(".dic"));
    }
    QString learnedPath() const { return m_dir.filePath(QStringLiteral("LearnedWords")); }

private:
    QString m_language;
    QTemporaryDir m_dir;
};

} // namespace spelltest

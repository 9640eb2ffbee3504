#include "editing/SpellChecker.h"

#include <hunspell.hxx>

#include <QFileInfo>
#include <QLocale>
#include <QTextBoundaryFinder>

namespace platform {

namespace {

constexpr qsizetype KnownWordsLimit = 65536;

bool isCheckableWord(QStringView word)
{
    bool hasLetter = false;
    for (QChar c : word) {
        if (c.isDigit())
            return false; // "3rd", serial numbers
        if (c.isLetter())
            hasLetter = true;
    }
    return hasLetter;
}

} // namespace

SpellChecker &SpellChecker::sharedSpellChecker()
{
    static SpellChecker *shared = [] {
        const QString directory = QStringLiteral("/usr/share/hunspell/");
        QStringList names{QLocale().name(), QStringLiteral("en_US")};
        for (const QString &name : names) {
            const QString aff = directory + name + QStringLiteral(".aff");
            const QString dic = directory + name + QStringLiteral(".dic");
            if (QFileInfo::exists(aff) && QFileInfo::exists(dic))
                return new SpellChecker(aff, dic);
        }
        return new SpellChecker(QString(), QString());
    }();
    return *shared;
}

SpellChecker::SpellChecker(const QString &affixPath, const QString &dictionaryPath)
{
    if (!affixPath.isEmpty() && QFileInfo::exists(affixPath) && QFileInfo::exists(dictionaryPath))
        m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(affixPath).constData(),
                                                QFile::encodeName(dictionaryPath).constData());
}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::lookUp(const QString &word)
{
    auto known = m_known.constFind(word);
    if (known != m_known.constEnd())
        return *known;
    // Typographic apostrophes are spelled as plain ones in the dictionary.
    QString plain = word;
    plain.replace(QChar(0x2019), QLatin1Char('\''));
    bool correct = m_hunspell->spell(plain.toStdString());
    if (m_known.size() >= KnownWordsLimit)
        m_known.clear();
    m_known.insert(word, correct);
    return correct;
}

bool SpellChecker::isWordCorrect(const QString &word, std::int64_t tag)
{
    if (!m_hunspell || !isCheckableWord(word))
        return true;
    auto ignored = m_ignored.find(tag);
    if (ignored != m_ignored.end() && ignored->second.contains(word))
        return true;
    return lookUp(word);
}

QList<TextCheckingResult> SpellChecker::checkString(const QString &string, Range range, unsigned long long types,
                                                   std::int64_t tag, qsizetype *wordCount)
{
    QList<TextCheckingResult> results;
    if (wordCount)
        *wordCount = 0;
    const qsizetype length = string.size();
    if (range.location < 0 || range.location >= length || range.length <= 0)
        return results;
    const qsizetype end = range.length > length - range.location ? length : range.location + range.length;
    QStringView text = QStringView(string).mid(range.location, end - range.location);

    // Consecutive word boundaries cut the text into words, spaces and
    // punctuation; only pieces with a letter and no digit are looked up.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        QStringView word = text.mid(start, at - start);
        const qsizetype wordStart = start;
        start = at;
        if (!isCheckableWord(word))
            continue;
        if (wordCount)
            ++*wordCount;
        if ((types & TextCheckingTypeSpelling) && !isWordCorrect(word.toString(), tag))
            results.append(TextCheckingResult::spellCheckingResultWithRange(
                Range{range.location + wordStart, word.size()}));
    }
    return results;
}

} // namespace platform

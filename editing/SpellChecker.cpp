#include "editing/SpellChecker.h"

#include "editing/TextSubstitutions.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Error.h"
#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/core/StateFile.h"

#include <hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>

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

QString dictionaryPathFor(const QString &affixPath)
{
    return affixPath.left(affixPath.size() - 4) + QStringLiteral(".dic");
}

} // namespace

QMap<QString, QString> SpellChecker::installedDictionaries()
{
    QMap<QString, QString> found;
    const QStringList folders{QStringLiteral("/usr/share/hunspell"),
                              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                  + QStringLiteral("/hunspell")};
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo &aff : dir.entryInfoList({QStringLiteral("*.aff")}, QDir::Files | QDir::Readable)) {
            if (QFileInfo::exists(dictionaryPathFor(aff.filePath())))
                found.insert(aff.completeBaseName(), aff.filePath());
        }
    }
    return found;
}

SpellChecker &SpellChecker::sharedSpellChecker()
{
    static SpellChecker *shared = [] {
        const QMap<QString, QString> installed = installedDictionaries();
        for (const QString &name : {QLocale().name(), QStringLiteral("en_US")}) {
            const QString aff = installed.value(name);
            if (!aff.isEmpty())
                return new SpellChecker(aff, dictionaryPathFor(aff));
        }
        if (!installed.isEmpty())
            return new SpellChecker(installed.first(), dictionaryPathFor(installed.first()));
        return new SpellChecker(QString(), QString());
    }();
    return *shared;
}

SpellChecker::SpellChecker(const QString &affixPath, const QString &dictionaryPath)
{
    setDictionary(affixPath, dictionaryPath);
}

SpellChecker::~SpellChecker() = default;

void SpellChecker::setDictionary(const QString &affixPath, const QString &dictionaryPath)
{
    m_hunspell.reset();
    m_language.clear();
    m_known.clear();
    if (affixPath.isEmpty() || !QFileInfo::exists(affixPath) || !QFileInfo::exists(dictionaryPath))
        return;
    m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(affixPath).constData(),
                                            QFile::encodeName(dictionaryPath).constData());
    m_language = QFileInfo(affixPath).completeBaseName();
}

void SpellChecker::setLearnedWordsPath(const QString &path)
{
    m_learnedPath = path;
    m_learned.clear();
    m_learnedOrder.clear();
    m_known.clear();
    if (path.isEmpty())
        return;
    // A state file of Lovo's: never waited on, never read past its bound.
    const platform::statefile::Read read = platform::statefile::readOrSetAside(path, LearnedFileLimit);
    if (read.outcome != platform::statefile::Read::Ok)
        return;
    int damaged = 0;
    for (const QByteArray &line : read.data.split('\n')) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString word = QString(utf8.decode(line)).trimmed();
        if (word.isEmpty())
            continue;
        const bool control = std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
        if (utf8.hasError() || control) {
            ++damaged;
            continue;
        }
        if (word.size() > LearnedWordLimit) {
            platform::log(QStringLiteral("learned words: a line over %1 characters is ignored").arg(LearnedWordLimit));
            continue;
        }
        if (!m_learned.contains(word)) {
            m_learned.insert(word);
            m_learnedOrder.append(word);
        }
    }
    if (damaged > 0) {
        // The damaged file is kept by its name beside the words read from it.
        const QString kept = platform::statefile::setAside(path);
        if (!kept.isEmpty())
            writeLearnedWords();
        const QString note = QStringLiteral("%1 is damaged: %2 %3 no words and %4 left out%5")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(damaged)
                                 .arg(damaged == 1 ? QStringLiteral("line held") : QStringLiteral("lines held"))
                                 .arg(damaged == 1 ? QStringLiteral("was") : QStringLiteral("were"))
                                 .arg(kept.isEmpty() ? QStringLiteral(".") : QStringLiteral("; it was renamed %1.").arg(QFileInfo(kept).fileName()));
        platform::log(note);
        platform::launchnotes::add(note);
    }
}

bool SpellChecker::writeLearnedWords() const
{
    if (m_learnedPath.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(m_learnedPath).absolutePath());
    QByteArray data;
    for (const QString &word : m_learnedOrder)
        data += word.toUtf8() + '\n';
    platform::Error error;
    if (writeFileAtomically(m_learnedPath, data, &error))
        return true;
    platform::log(QStringLiteral("learned words: could not write %1").arg(m_learnedPath));
    return false;
}

bool SpellChecker::learnWord(const QString &word)
{
    if (word.isEmpty() || word.size() > LearnedWordLimit || word.contains(QLatin1Char('\n')) || m_learned.contains(word))
        return true;
    m_learned.insert(word);
    m_learnedOrder.append(word);
    m_known.clear();
    return writeLearnedWords();
}

bool SpellChecker::unlearnWord(const QString &word)
{
    if (!m_learned.remove(word))
        return true;
    m_learnedOrder.removeAll(word);
    m_known.clear();
    return writeLearnedWords();
}

QStringList SpellChecker::guessesForWord(const QString &word)
{
    QStringList guesses;
    if (!m_hunspell || word.isEmpty() || word.size() > GuessableWordLimit)
        return guesses;
    QString plain = word;
    plain.replace(QChar(0x2019), QLatin1Char('\''));
    for (const std::string &guess : m_hunspell->suggest(plain.toStdString()))
        guesses.append(QString::fromStdString(guess));
    return guesses;
}

bool SpellChecker::lookUp(QStringView word)
{
    auto known = m_known.constFind(word.toString());
    if (known != m_known.constEnd())
        return *known;
    QString key = word.toString();
    bool correct = false;
    if (m_learned.contains(key)) {
        correct = true;
    } else if (word.size() <= CheckableWordLimit) {
        // Typographic apostrophes are spelled as plain ones in the dictionary.
        QString plain = key;
        plain.replace(QChar(0x2019), QLatin1Char('\''));
        correct = m_hunspell->spell(plain.toStdString());
    }
    if (m_known.size() >= KnownWordsLimit)
        m_known.clear();
    m_known.insert(std::move(key), correct);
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
    const QList<TextCheckingResult> substitutions = findSubstitutions(text, range.location, types);
    if (!substitutions.isEmpty()) {
        results += substitutions;
        std::stable_sort(results.begin(), results.end(), [](const TextCheckingResult &a, const TextCheckingResult &b) {
            return a.range().location < b.range().location;
        });
    }
    return results;
}

} // namespace platform

#include "editing/SpellChecker.h"

#include "editing/TextSubstitutions.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Error.h"
#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/core/StateFile.h"
#include "platform/text/TextEncodings.h"

#include <hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform {

namespace {

constexpr qsizetype KnownWordsLimit = 65536;

// Word classes of the ASCII characters, as Unicode word boundaries see them.
enum class AsciiWordClass : unsigned char { Other, Letter, Digit, Connector, MidNumber, MidBoth };

constexpr AsciiWordClass asciiWordClass(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
        return AsciiWordClass::Letter;
    if (c >= u'0' && c <= u'9')
        return AsciiWordClass::Digit;
    switch (c) {
    case u'_': return AsciiWordClass::Connector;
    case u'.':
    case u',':
    case u';': return AsciiWordClass::MidNumber;
    case u'\'': return AsciiWordClass::MidBoth;
    default: return AsciiWordClass::Other;
    }
}

// The pieces with a letter or digit that Qt's word boundaries cut from an
// all-ASCII text, as (start, length): letters, digits and underscores run
// together; an apostrophe joins two letters (a full stop or colon does not),
// a full stop, comma, semicolon or apostrophe two digits. Everything else
// stands alone and holds no letter. Without a finder, a text costs no allocation.
template <typename Each>
void forEachAsciiWord(QStringView text, Each each)
{
    const qsizetype n = text.size();
    const char16_t *c = text.utf16();
    auto joins = [](AsciiWordClass k) {
        return k == AsciiWordClass::Letter || k == AsciiWordClass::Digit || k == AsciiWordClass::Connector;
    };
    qsizetype i = 0;
    while (i < n) {
        if (!joins(asciiWordClass(c[i]))) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n) {
            const AsciiWordClass here = asciiWordClass(c[j]);
            if (joins(here)) {
                ++j;
                continue;
            }
            if (j + 1 >= n)
                break;
            const AsciiWordClass before = asciiWordClass(c[j - 1]);
            const AsciiWordClass after = asciiWordClass(c[j + 1]);
            const bool letters = before == AsciiWordClass::Letter && after == AsciiWordClass::Letter
                                 && here == AsciiWordClass::MidBoth;
            const bool digits = before == AsciiWordClass::Digit && after == AsciiWordClass::Digit
                                && (here == AsciiWordClass::MidNumber || here == AsciiWordClass::MidBoth);
            if (!letters && !digits)
                break;
            j += 2;
        }
        each(i, j - i);
        i = j;
    }
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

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

// Dictionary files beyond this are read for their letters only this far.
constexpr qsizetype DictionaryReadLimit = 64 << 20;

// A buffer of the limit's size would be asked for even for a small file.
QByteArray readUpToLimit(QFile &file)
{
    const qint64 size = file.size();
    return file.read(size > 0 ? std::min<qint64>(size, DictionaryReadLimit) : DictionaryReadLimit);
}

// Each line of a file up to the read limit, the last one also without its
// line break, a block at a time: the whole file, and again as text, would be
// several megabytes at launch for a few hundred letters. The dictionary's
// encodings all keep the line break a byte of its own, as its own reader
// takes its lines.
template <typename Each>
void forEachLine(QFile &file, Each each)
{
    constexpr qint64 BlockSize = 64 << 10;
    QByteArray block(BlockSize, Qt::Uninitialized);
    QByteArray cut; // the start of a line the last block ended in
    qint64 left = DictionaryReadLimit;
    while (left > 0) {
        const qint64 read = file.read(block.data(), std::min(BlockSize, left));
        if (read <= 0)
            break;
        left -= read;
        const QByteArrayView bytes(block.constData(), read);
        qsizetype start = 0;
        for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
            const QByteArrayView line = bytes.sliced(start, end - start);
            if (cut.isEmpty()) {
                each(line);
            } else {
                cut.append(line);
                each(QByteArrayView(cut));
                cut.clear();
            }
            start = end + 1;
        }
        cut.append(bytes.sliced(start));
    }
    each(QByteArrayView(cut));
}

bool isAsciiBytes(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Every letter met, in each case. A dictionary repeats the same few letters
// hundreds of thousands of times: a character already met costs one bit test.
class LetterGatherer {
public:
    explicit LetterGatherer(QSet<char32_t> &letters) : m_letters(letters), m_met(0x110000) {}

    void add(QStringView text)
    {
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            char32_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
                ++i;
            }
            meet(c);
        }
    }

    void addAscii(QByteArrayView text)
    {
        for (char c : text)
            meet(static_cast<unsigned char>(c));
    }

private:
    void meet(char32_t c)
    {
        if (m_met[c])
            return;
        m_met[c] = true;
        if (!QChar::isLetter(c))
            return;
        m_letters.insert(c);
        m_letters.insert(QChar::toLower(c));
        m_letters.insert(QChar::toUpper(c));
        m_letters.insert(QChar::toTitleCase(c));
    }

    QSet<char32_t> &m_letters;
    std::vector<bool> m_met;
};

} // namespace

// The spelling library sets up and frees tables of its own, shared by every checker
// and unguarded, when a checker is made or destroyed: one at a time, whatever the
// thread. Never destroyed: a load may still run while the statics go.
namespace {
std::mutex &checkerLifetimeMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}
} // namespace

struct SpellChecker::Dictionary {
    QString language;
    QString affixPath;
    QString dictionaryPath;
    std::unique_ptr<Hunspell> hunspell;
    // The dictionary's own encoding (SET); none for UTF-8.
    std::optional<StringEncoding> encoding;
    // Every letter of its words and affixes, in each case.
    QSet<char32_t> letters;
    bool lettersRead = false;

    Dictionary(const QString &language, const QString &affixPath, const QString &dictionaryPath)
        : language(language), affixPath(affixPath), dictionaryPath(dictionaryPath)
    {
    }

    // Loading a dictionary takes long enough to matter at launch: it starts
    // on a thread of its own, and every use below waits for it first.
    std::shared_future<void> preparing;

    ~Dictionary()
    {
        if (preparing.valid())
            preparing.wait();
        const std::lock_guard<std::mutex> lock(checkerLifetimeMutex());
        hunspell.reset();
    }

    void prepareInBackground()
    {
        try {
            preparing = std::async(std::launch::async, [this] {
                            loadChecker();
                            loadLetters();
                        }).share();
            loadsInFlight().add(preparing);
        } catch (const std::system_error &) {
            // No thread: loaded when first used.
        }
    }

    void ready()
    {
        if (preparing.valid()) {
            const std::shared_future<void> done = std::move(preparing);
            preparing = {};
            done.get();
        }
    }

    // The shared checker lives until the process ends: the end waits for a
    // load still running, so its thread never reads on while statics go.
    struct LoadsInFlight {
        std::mutex mutex;
        std::vector<std::shared_future<void>> loads;
        void add(const std::shared_future<void> &load)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            std::erase_if(loads, [](const std::shared_future<void> &f) {
                return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
            loads.push_back(load);
        }
        ~LoadsInFlight()
        {
            for (const std::shared_future<void> &load : loads)
                load.wait();
        }
    };
    static LoadsInFlight &loadsInFlight()
    {
        static LoadsInFlight loads;
        return loads;
    }

    Hunspell *checker()
    {
        ready();
        return loadChecker();
    }

    void readLetters()
    {
        ready();
        loadLetters();
    }

    Hunspell *loadChecker()
    {
        if (!hunspell) {
            const std::lock_guard<std::mutex> lock(checkerLifetimeMutex());
            hunspell = std::make_unique<Hunspell>(QFile::encodeName(affixPath).constData(),
                                                  QFile::encodeName(dictionaryPath).constData());
        }
        return hunspell.get();
    }

    QString decoded(const QByteArray &bytes) const
    {
        if (encoding) {
            if (const std::optional<QString> text = TextEncodings::decode(bytes, *encoding))
                return *text;
        }
        return QString::fromUtf8(bytes);
    }

    // Words in the dictionary's encoding; nothing for one it cannot hold.
    std::optional<std::string> encoded(const QString &word) const
    {
        if (!encoding)
            return word.toStdString();
        const std::optional<QByteArray> bytes = TextEncodings::encode(word, *encoding);
        if (!bytes)
            return std::nullopt;
        return bytes->toStdString();
    }

    void loadLetters()
    {
        if (lettersRead)
            return;
        lettersRead = true;
        QFile aff(affixPath);
        QByteArray affix;
        if (aff.open(QIODevice::ReadOnly))
            affix = readUpToLimit(aff);
        for (const QByteArray &line : affix.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && fields[0] == "SET") {
                const QString name = QString::fromLatin1(fields[1]);
                if (name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                    encoding = TextEncodings::encodingForCharsetName(name);
            }
        }
        LetterGatherer gatherer(letters);
        for (const QByteArray &line : affix.split('\n')) {
            // "SFX flag strip add condition": the added letters are the dictionary's too.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 5 && (fields[0] == "SFX" || fields[0] == "PFX"))
                gatherer.add(decoded(fields[3].split('/').front()));
        }
        QFile dic(dictionaryPath);
        if (!dic.open(QIODevice::ReadOnly))
            return;
        forEachLine(dic, [&](QByteArrayView line) {
            // The word, then "/flags" and tab-separated fields (a slash in the
            // word is escaped); the first line is the count.
            qsizetype end = 0;
            while (end < line.size() && line[end] != '\t' && !(line[end] == '/' && (end == 0 || line[end - 1] != '\\')))
                ++end;
            const QByteArrayView word = line.first(end);
            if (!encoding && isAsciiBytes(word))
                gatherer.addAscii(word);
            else
                gatherer.add(decoded(word.toByteArray()));
        });
    }

    bool canSpell(QStringView word)
    {
        readLetters();
        for (char32_t c : word.toUcs4())
            if (QChar::isLetter(c) && !letters.contains(c))
                return false;
        return true;
    }

    bool spell(const QString &word)
    {
        const std::optional<std::string> bytes = encoded(word);
        return bytes && checker()->spell(*bytes);
    }
};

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
    m_dictionary.reset();
    m_others.clear();
    m_othersListed = false;
    m_language.clear();
    m_known.clear();
    if (affixPath.isEmpty() || !QFileInfo::exists(affixPath) || !QFileInfo::exists(dictionaryPath))
        return;
    m_language = QFileInfo(affixPath).completeBaseName();
    m_dictionary = std::make_unique<Dictionary>(m_language, affixPath, dictionaryPath);
    m_dictionary->prepareInBackground();
}

bool SpellChecker::hasDictionary() const
{
    return m_dictionary != nullptr;
}

SpellChecker::Dictionary *SpellChecker::dictionaryFor(const QString &word)
{
    if (!m_dictionary)
        return nullptr;
    if (m_dictionary->canSpell(word))
        return m_dictionary.get();
    if (!m_othersListed) {
        m_othersListed = true;
        const QMap<QString, QString> installed = installedDictionaries();
        for (auto it = installed.cbegin(); it != installed.cend(); ++it)
            if (it.value() != m_dictionary->affixPath && it.key() != m_language)
                m_others.push_back(std::make_unique<Dictionary>(it.key(), it.value(), dictionaryPathFor(it.value())));
    }
    for (const auto &other : m_others)
        if (other->canSpell(word))
            return other.get();
    return nullptr;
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
    // Bytes that cannot be set aside are never replaced by the words learned in this run.
    const QString unwritten = QStringLiteral("the words learned in this run");
    const platform::statefile::Read read = platform::statefile::readOrSetAside(path, LearnedFileLimit, unwritten);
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
        platform::statefile::sayOrHold(path, note, kept, unwritten);
    }
}

bool SpellChecker::writeLearnedWords() const
{
    if (m_learnedPath.isEmpty())
        return true;
    if (platform::statefile::isHeld(m_learnedPath))
        return false; // kept in memory: the file's damaged bytes stay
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
    if (!m_dictionary || word.isEmpty() || word.size() > GuessableWordLimit)
        return guesses;
    QString plain = word;
    plain.replace(QChar(0x2019), QLatin1Char('\''));
    Dictionary *dictionary = dictionaryFor(plain);
    const std::optional<std::string> bytes = dictionary ? dictionary->encoded(plain) : std::nullopt;
    if (!bytes)
        return guesses;
    for (const std::string &guess : dictionary->checker()->suggest(*bytes))
        guesses.append(dictionary->decoded(QByteArray::fromStdString(guess)));
    return guesses;
}

bool SpellChecker::lookUp(QStringView word)
{
    // The word goes into a buffer kept from word to word: a word seen before
    // costs no allocation.
    m_scratch.resize(word.size());
    std::copy(word.begin(), word.end(), m_scratch.begin());
    auto known = m_known.constFind(m_scratch);
    if (known != m_known.constEnd())
        return *known;
    QString key = word.toString();
    bool correct = false;
    if (m_learned.contains(key)) {
        correct = true;
    } else {
        // Typographic apostrophes are spelled as plain ones in the dictionary.
        QString plain = key;
        plain.replace(QChar(0x2019), QLatin1Char('\''));
        Dictionary *dictionary = dictionaryFor(plain);
        // No installed dictionary knows the word's letters, so none knows its language.
        correct = !dictionary || (word.size() <= CheckableWordLimit && dictionary->spell(plain));
    }
    if (m_known.size() >= KnownWordsLimit)
        m_known.clear();
    m_known.insert(std::move(key), correct);
    return correct;
}

bool SpellChecker::isWordCorrect(const QString &word, std::int64_t tag)
{
    if (!m_dictionary || !isCheckableWord(word))
        return true;
    return isCheckableWordCorrect(word, tag);
}

bool SpellChecker::isCheckableWordCorrect(QStringView word, std::int64_t tag)
{
    auto ignored = m_ignored.find(tag);
    if (ignored != m_ignored.end() && !ignored->second.isEmpty() && ignored->second.contains(word.toString()))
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
    auto piece = [&](qsizetype wordStart, qsizetype wordLength) {
        const QStringView word = text.mid(wordStart, wordLength);
        if (!isCheckableWord(word))
            return;
        if (wordCount)
            ++*wordCount;
        if ((types & TextCheckingTypeSpelling) && m_dictionary && !isCheckableWordCorrect(word, tag))
            results.append(TextCheckingResult::spellCheckingResultWithRange(Range{range.location + wordStart, wordLength}));
    };
    if (isAscii(text)) {
        // Most text: the same pieces as the finder's, cut without it.
        forEachAsciiWord(text, piece);
    } else {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), text.size());
        qsizetype start = 0;
        for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
            piece(start, at - start);
            start = at;
        }
    }
    constexpr unsigned long long substitutionTypes =
        TextCheckingTypeLink | TextCheckingTypeQuote | TextCheckingTypeDash | TextCheckingTypeReplacement;
    if (!(types & substitutionTypes))
        return results; // spelling alone: no locale to look up per text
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

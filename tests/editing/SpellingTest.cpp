// Text checking, the document-wide search for misspellings and the panels,
// over a tiny dictionary of the tests' own.

#include "ControllerTestSupport.h"
#include "SpellingTestSupport.h"

#include "editing/SpellChecker.h"
#include "editing/TextSubstitutions.h"
#include "editing/TypingSubstitutionContext.h"
#include "editing/WLFieldEditorTextView.h"
#include "editing/WLSpellCheckManager.h"
#include "editing/WLSpellingPanel.h"
#include "platform/core/LaunchNotes.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/UnprivilegedChild.h"
#include "platform/text/AttributedString.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <random>

#include <sys/stat.h>

using platform::Range;
using platform::TextCheckingResult;
using Position = WLSpellCheckManager::Position;

namespace {

using spelltest::checker;
using spelltest::fixture;
using spelltest::TinyDictionary;

QString replaced(const QString &text, unsigned long long types)
{
    return WLSpellCheckManager::applyTextCheckingResults(
               text, platform::findSubstitutions(text, 0, types, QLocale(QLocale::English)))
        .toString();
}

} // namespace

// ---- substitutions

TEST(TextSubstitutions, EachKindAsTheUserExpectsIt)
{
    using platform::TextCheckingTypeDash;
    using platform::TextCheckingTypeQuote;
    using platform::TextCheckingTypeReplacement;
    const unsigned long long all = TextCheckingTypeQuote | TextCheckingTypeDash | TextCheckingTypeReplacement;
    struct Case {
        const char16_t *text;
        unsigned long long types;
        const char16_t *expected;
    } cases[] = {
        {u"\"yes\" she said", TextCheckingTypeQuote, u"\u201Cyes\u201D she said"},
        {u"(\"a\")", TextCheckingTypeQuote, u"(\u201Ca\u201D)"},
        {u"don't 'it'", TextCheckingTypeQuote, u"don\u2019t \u2018it\u2019"},
        {u"a--b", TextCheckingTypeDash, u"a\u2014b"},
        {u"a - b", TextCheckingTypeDash, u"a \u2013 b"},
        {u"a-b", TextCheckingTypeDash, u"a-b"},
        {u"(c) 2026 (tm) (r)", TextCheckingTypeReplacement, u"\u00A9 2026 \u2122 \u00AE"},
        {u"1/2 of 3/4 and 1/4", TextCheckingTypeReplacement, u"\u00BD of \u00BE and \u00BC"},
        {u"11/2 1/23 a1/2 1/2.5", TextCheckingTypeReplacement, u"11/2 1/23 a1/2 1/2.5"}, // whole tokens only
        {u"\"a--b\" (c)", all, u"\u201Ca\u2014b\u201D \u00A9"},                  // two kinds in one title
        {u"see https://x.org/a--b'c (c)", all, u"see https://x.org/a--b'c \u00A9"}, // never inside a link
        {u"a--b", TextCheckingTypeQuote, u"a--b"},                                // only what is asked for
        {u"", all, u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replaced(QString::fromUtf16(c.text), c.types), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(TextSubstitutions, LinksNeedTheirSchemeAndBecomeAttributesOfRichTextOnly)
{
    const QString text = QStringLiteral("at www.x.org or https://x.org/p, (c)");
    const auto results = platform::findSubstitutions(text, 5, platform::TextCheckingTypeLink
                                                                  | platform::TextCheckingTypeReplacement);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].resultType(), platform::TextCheckingTypeLink);
    EXPECT_EQ(results[0].range(), Range(5 + 16, 15));
    EXPECT_EQ(results[0].url(), QUrl(QStringLiteral("https://x.org/p")));

    // Plain text gets no link; rich text gets it over the URL, beside the replacement.
    const QString plain = WLSpellCheckManager::applyTextCheckingResults(
                              text, platform::findSubstitutions(text, 0, platform::TextCheckingTypeLink
                                                                             | platform::TextCheckingTypeReplacement))
                              .toString();
    EXPECT_EQ(plain, QStringLiteral("at www.x.org or https://x.org/p, \u00A9"));
    const platform::AttributedString rich(text);
    const auto richResult = WLSpellCheckManager::applyTextCheckingResults(
                                QVariant::fromValue(rich),
                                platform::findSubstitutions(text, 0, platform::TextCheckingTypeLink
                                                                         | platform::TextCheckingTypeReplacement))
                                .value<platform::AttributedString>();
    EXPECT_EQ(richResult.string(), plain);
    EXPECT_EQ(richResult.attributeAtIndex(QStringLiteral("NSLink"), 16).toUrl(), QUrl(QStringLiteral("https://x.org/p")));
    EXPECT_FALSE(richResult.attributeAtIndex(QStringLiteral("NSLink"), 3).isValid());
}

namespace {

std::string describeResults(const QList<TextCheckingResult> &results)
{
    std::string out;
    for (const auto &r : results)
        out += std::to_string(r.resultType()) + "@" + std::to_string(r.range().location) + "+"
               + std::to_string(r.range().length) + ">" + r.replacementString().toStdString()
               + r.url().toString().toStdString() + " ";
    return out;
}

} // namespace

// A typed key looks only at the run of non-space characters before the caret
// (and the space before it): for what the key can change (a substitution
// covering it or ending at it) that gives what the whole paragraph gives,
// near links, at their ends and across them.
TEST(TextSubstitutions, TypingContextGivesWhatTheWholeParagraphGives)
{
    const unsigned long long types = platform::TextCheckingTypeQuote | platform::TextCheckingTypeDash
                                     | platform::TextCheckingTypeReplacement | platform::TextCheckingTypeLink;
    QStringList texts = {
        QStringLiteral("see https://x.org/a--b'c (c) and \"q\" - r"),
        QStringLiteral("\"https://x.org/\"quoted 'https://y.org/p'--x"),
        QStringLiteral("mail bob@ex.com-- or (c)bob@ex.com(tm) 1/2"),
        QStringLiteral("www.a.com/(c) http://www.b.org/x'y mailto:a@b.cd\"e"),
        QStringLiteral("a --- b ---- c ----- d -- e - f"),
        QStringLiteral("it's 'x' - y\u00A0\"z\"\t'w'\u2028--v"),
        QStringLiteral("x(c)http://q.org(tm)(r)3/4,1/4 (c)"),
        QStringLiteral("(https://p.org/a_(b))--\"c\" [http://q.org].'"),
    };
    // Random texts from pieces that make links, quotes, dashes and replacements.
    const QStringList pieces = {"http://", "www.", "a.org", "x@y.zz", "/", "-", "--", "\"", "'", " ", " ",
                                "(c)", "1/2", "ab", ".", "(", ")", "\u00A0", ":", "mailto:"};
    std::mt19937 random(11);
    for (int t = 0; t < 60; ++t) {
        QString text;
        for (int k = 0; k < 24; ++k)
            text += pieces[random() % pieces.size()];
        texts.append(text);
    }
    auto affected = [](const QList<TextCheckingResult> &results, qsizetype typedAt) {
        QList<TextCheckingResult> out;
        for (const auto &r : results)
            if ((r.range().location <= typedAt && typedAt < r.range().end()) || r.range().end() == typedAt)
                out.append(r);
        return out;
    };
    for (const QString &text : texts) {
        for (qsizetype typedAt = 0; typedAt < text.size(); ++typedAt) {
            const qsizetype start =
                platform::typingSubstitutionContextStart([&](qsizetype at) { return text[at]; }, 0, typedAt);
            const auto whole = platform::findSubstitutions(QStringView(text).left(typedAt + 1), 0, types,
                                                           QLocale(QLocale::English));
            const auto near = platform::findSubstitutions(QStringView(text).mid(start, typedAt + 1 - start), start,
                                                          types, QLocale(QLocale::English));
            ASSERT_EQ(describeResults(affected(near, typedAt)), describeResults(affected(whole, typedAt)))
                << text.toStdString() << " typed at " << typedAt;
        }
    }
}

// Many links in one text: each piece of the text gets what it gets alone.
TEST(TextSubstitutions, ManyLinksEachKeepTheirPlace)
{
    const unsigned long long types = platform::TextCheckingTypeQuote | platform::TextCheckingTypeDash
                                     | platform::TextCheckingTypeReplacement | platform::TextCheckingTypeLink;
    const QString piece = QStringLiteral("see https://e.org/'a'--b and 'q' www.w.org/\"x\" x@y.org--z (c) ");
    const auto alone = platform::findSubstitutions(piece, 0, types, QLocale(QLocale::English));
    ASSERT_FALSE(alone.isEmpty());
    const int count = 3000;
    const QString text = piece.repeated(count);
    const auto all = platform::findSubstitutions(text, 0, types, QLocale(QLocale::English));
    ASSERT_EQ(all.size(), alone.size() * count);
    for (int i = 0; i < count; i += 997) {
        QList<TextCheckingResult> shifted;
        for (qsizetype k = 0; k < alone.size(); ++k)
            shifted.append(all[i * alone.size() + k]);
        const auto expected = platform::findSubstitutions(piece, i * piece.size(), types, QLocale(QLocale::English));
        EXPECT_EQ(describeResults(shifted), describeResults(expected)) << "piece " << i;
    }
    const QString plain = WLSpellCheckManager::applyTextCheckingResults(text, all).toString();
    EXPECT_EQ(plain, WLSpellCheckManager::applyTextCheckingResults(piece, alone).toString().repeated(count));
}

TEST(TextSubstitutions, OverlappingOrOutsideResultsAreSkippedNotMisapplied)
{
    auto sub = [](qsizetype at, qsizetype length, const char *to) {
        return TextCheckingResult::replacementResult(platform::TextCheckingTypeReplacement, Range(at, length),
                                                     QString::fromLatin1(to));
    };
    struct Case {
        const char *name;
        QList<TextCheckingResult> results;
        const char *expected;
    } cases[] = {
        {"two apart land in place", {sub(0, 1, "A"), sub(4, 2, "XY")}, "AbcdXYf"},
        {"overlap: the later wins, the earlier is skipped", {sub(2, 3, "1"), sub(4, 2, "2")}, "abcd2f"},
        {"inside another", {sub(1, 4, "1"), sub(2, 1, "2")}, "ab2de f"},
        {"past the end", {sub(5, 10, "1"), sub(40, 1, "2"), sub(-1, 2, "3")}, "abcde f"},
        {"touching ranges both apply", {sub(0, 2, "1"), sub(2, 2, "2")}, "12e f"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WLSpellCheckManager::applyTextCheckingResults(QStringLiteral("abcde f"), c.results).toString(),
                  QLatin1String(c.expected))
            << c.name;
}

// ---- the checker

TEST(SpellCheckerWords, LearnedWordsAreKnownAfterARestartAndBadLinesAreIgnored)
{
    ScopedSettings settings;
    TinyDictionary tiny;
    EXPECT_FALSE(checker().isWordCorrect(QStringLiteral("Lovoish")));
    EXPECT_TRUE(checker().learnWord(QStringLiteral("Lovoish")));
    EXPECT_TRUE(checker().isWordCorrect(QStringLiteral("Lovoish")));

    // A second checker reading the same file: as after a restart.
    platform::SpellChecker restarted(fixture("tiny.aff"), fixture("tiny.dic"));
    QFile file(tiny.learnedPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(150, 'x') + "\nzorble\n");
    file.close();
    restarted.setLearnedWordsPath(tiny.learnedPath());
    EXPECT_TRUE(restarted.isWordCorrect(QStringLiteral("Lovoish")));
    EXPECT_TRUE(restarted.isWordCorrect(QStringLiteral("zorble")));
    EXPECT_FALSE(restarted.hasLearnedWord(QString(150, u'x')));

    EXPECT_TRUE(checker().unlearnWord(QStringLiteral("Lovoish")));
    EXPECT_FALSE(checker().isWordCorrect(QStringLiteral("Lovoish")));
}

TEST(SpellCheckerWords, ALearnedWordsPathThatIsNoFileIsSetAsideAndNeverWaitedOn)
{
    ScopedSettings settings;
    TinyDictionary tiny;
    QTemporaryDir dir;
    const QString path = dir.filePath("LearnedWords");
    struct Case {
        const char *label;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a link to a device", [&] { ASSERT_TRUE(QFile::link("/dev/zero", path)); }},
        {"a link loop", [&] { ASSERT_TRUE(QFile::link(path, path)); }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"a huge sparse file",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("zorble\n");
             ASSERT_TRUE(f.resize(qint64(3) << 30));
         }},
    };
    platform::SpellChecker restarted(fixture("tiny.aff"), fixture("tiny.dic"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        c.make();
        struct stat before = {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        platform::launchnotes::take();
        platform::LogCapture log;
        restarted.setLearnedWordsPath(path);
        EXPECT_FALSE(restarted.hasLearnedWord(QStringLiteral("zorble")));
        const QStringList notes = platform::launchnotes::take();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.first().contains("LearnedWords")) << notes.first().toStdString();
        struct stat kept = {};
        ASSERT_EQ(::lstat(QFile::encodeName(path + ".damaged").constData(), &kept), 0);
        EXPECT_EQ(kept.st_ino, before.st_ino) << "renamed, not copied";
        // Learning works again at once.
        EXPECT_TRUE(restarted.learnWord(QStringLiteral("Lovoish")));
        EXPECT_TRUE(QFileInfo(path).isFile());
        QFile::remove(path);
        QFileInfo(path + ".damaged").isDir() ? (void)QDir(path + ".damaged").removeRecursively()
                                             : (void)QFile::remove(path + ".damaged");
    }
    // A pipe: reading it would wait for a writer for ever.
    {
        lovotest::FifoWatchdog pipe(path);
        ASSERT_TRUE(pipe.made());
        platform::LogCapture log;
        restarted.setLearnedWordsPath(path);
        EXPECT_FALSE(pipe.fired()) << "the learned words waited on a pipe";
    }
    // A link to a regular file is read through.
    QFile::remove(path);
    QFile real(dir.filePath("words.txt"));
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.write("zorble\n");
    real.close();
    ASSERT_TRUE(QFile::link(dir.filePath("words.txt"), path));
    restarted.setLearnedWordsPath(path);
    EXPECT_TRUE(restarted.hasLearnedWord(QStringLiteral("zorble")));
    restarted.setLearnedWordsPath(QString());
}

// A file of learned words holding a line that cannot be read, where every name it could be
// renamed to is taken: neither Learn nor Unlearn rewrites it, the words learned stay learned
// for the run, and the launch says so once.
TEST(SpellCheckerWords, DamagedLearnedWordsThatCannotBeSetAsideAreNeverRewritten)
{
    ScopedSettings settings;
    TinyDictionary tiny;
    struct Case {
        const char *what;
        QByteArray bytes;
        bool zorbleRead; // the sound words of a file damaged in part are read
    };
    const Case cases[] = {
        {"a line that is not UTF-8", "zorble\ncaf\xe9\n", true}, // Latin-1
        {"larger than any list of words", "zorble\n" + QByteArray(platform::SpellChecker::LearnedFileLimit, 'a'), false},
    };
    auto put = [](const QString &name, const QByteArray &data) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("LearnedWords");
        auto contents = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        };
        put(path, c.bytes);
        for (int n = 1; n <= 100; ++n)
            put(path + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n)), "taken\n");
        platform::launchnotes::take();
        platform::LogCapture log;
        platform::SpellChecker restarted(fixture("tiny.aff"), fixture("tiny.dic"));
        restarted.setLearnedWordsPath(path);
        EXPECT_EQ(restarted.hasLearnedWord(QStringLiteral("zorble")), c.zorbleRead);

        EXPECT_FALSE(restarted.learnWord(QStringLiteral("Lovoish"))) << "not written";
        EXPECT_TRUE(restarted.isWordCorrect(QStringLiteral("Lovoish"))) << "learned for this run";
        restarted.unlearnWord(QStringLiteral("zorble"));
        EXPECT_FALSE(restarted.hasLearnedWord(QStringLiteral("zorble")));
        EXPECT_TRUE(contents() == c.bytes) << "what could not be read is kept";
        const QStringList notes = platform::launchnotes::take();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.first().contains(QStringLiteral("LearnedWords")) && notes.first().contains(QStringLiteral("not be written")))
            << notes.first().toStdString();

        // Read again in the same run: nothing more is said, nothing written.
        restarted.setLearnedWordsPath(path);
        restarted.learnWord(QStringLiteral("Lovoish"));
        EXPECT_TRUE(platform::launchnotes::take().isEmpty());
        EXPECT_TRUE(contents() == c.bytes);
        restarted.setLearnedWordsPath(QString());
    }
}

// A file of learned words Lovo may not read (its mode, or another user's) may hold all the
// words the user has: Learn keeps the word for the run and never writes over the file.
TEST(SpellCheckerWords, LearnedWordsLovoCannotReadAreNeverRewritten)
{
    ScopedSettings settings;
    TinyDictionary tiny;
    struct Case {
        const char *what;
        mode_t mode;
        bool othersFile; // made by root for the child that gave up root
    };
    const Case cases[] = {{"mode 000", 0000, false}, {"another user's file", 0600, true}};
    platform::SpellChecker restarted(fixture("tiny.aff"), fixture("tiny.dic"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.othersFile && ::geteuid() != 0)
            continue; // only root makes a file of another user's
        QTemporaryDir dir;
        // The child may write in the folder: only the file's own mode keeps it out.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const QString path = dir.filePath("LearnedWords");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("zorble\n");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        enum Fault { Written = 1, NotLearned = 2, NotSaid = 4 };
        const int faults = lovotest::runWithoutRoot([&] {
            platform::launchnotes::take();
            platform::LogCapture log;
            restarted.setLearnedWordsPath(path);
            int found = 0;
            if (restarted.learnWord(QStringLiteral("Lovoish")))
                found |= Written;
            if (!restarted.isWordCorrect(QStringLiteral("Lovoish")))
                found |= NotLearned;
            const QStringList notes = platform::launchnotes::take();
            if (notes.size() != 1 || !notes.first().contains(QStringLiteral("not be written")))
                found |= NotSaid;
            return found;
        });
        EXPECT_EQ(faults, 0) << "1: Learn wrote the file; 2: the word is not learned for the run; 4: the launch "
                                "does not say the words will not be written";
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "zorble\n") << "the words Lovo could not read are still there";
    }
    restarted.setLearnedWordsPath(QString());
}

TEST(SpellCheckerWords, HugeWordsAreMisspelledWithoutGuessesAndTheCacheStaysBounded)
{
    ScopedSettings settings;
    TinyDictionary tiny;
    const QString huge(100000, u'q');
    const auto results = checker().checkString(huge, Range(0, huge.size()), platform::TextCheckingTypeSpelling, 0);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].range(), Range(0, huge.size()));
    EXPECT_TRUE(checker().guessesForWord(huge).isEmpty());
    EXPECT_FALSE(checker().guessesForWord(QStringLiteral("wrld")).isEmpty());

    // More distinct words than the cache may hold.
    QString many;
    for (int i = 0; i < 70000; ++i) {
        for (int n = i; n > 0 || many.isEmpty() || many.back() == u' '; n /= 26) {
            many += QChar(u'a' + n % 26);
            if (n < 26)
                break;
        }
        many += QStringLiteral("q ");
    }
    checker().checkString(many, Range(0, many.size()), platform::TextCheckingTypeSpelling, 0);
    EXPECT_LE(checker().knownWordCount(), 65536);
}

TEST(SpellCheckerWords, NoDictionaryFindsNothing)
{
    platform::SpellChecker none{QString(), QString()};
    EXPECT_FALSE(none.hasDictionary());
    EXPECT_TRUE(none.checkString(QStringLiteral("wrld qick"), Range(0, 9), platform::TextCheckingTypeSpelling, 0)
                    .isEmpty());
}

namespace {

// A home of its own for one test, holding a dictionary the user installed
// (the data folder's "hunspell").
class ScopedHomeWithDictionary {
public:
    ScopedHomeWithDictionary(const char *language, const QByteArray &aff, const QByteArray &dic)
        : m_home(qgetenv("HOME"))
    {
        qputenv("HOME", m_dir.path().toUtf8());
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/hunspell");
        QDir().mkpath(folder);
        for (const auto &[suffix, bytes] : {std::pair{".aff", aff}, std::pair{".dic", dic}}) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(language) + QLatin1String(suffix));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        }
    }
    ~ScopedHomeWithDictionary() { qputenv("HOME", m_home); }

private:
    QByteArray m_home;
    QTemporaryDir m_dir;
};

QStringList misspelled(const QString &text)
{
    QStringList words;
    for (const auto &result : checker().checkString(text, Range(0, text.size()), platform::TextCheckingTypeSpelling, 0))
        words << text.mid(result.range().location, result.range().length);
    return words;
}

} // namespace

// Each word goes to a dictionary that knows its letters: the chosen one
// first, else another installed one; a word no installed dictionary can
// spell is left unmarked.
TEST(SpellCheckerWords, EachWordIsCheckedByADictionaryOfItsLanguageOrNotAtAll)
{
    ScopedSettings settings;
    ScopedHomeWithDictionary greek("el_TEST", "SET UTF-8\nTRY \xce\xb1\xce\xad\xce\xb5\n",
                                   QStringLiteral("3\n\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1\n"
                                                  "\u03ba\u03cc\u03c3\u03bc\u03bf\u03c2\n"
                                                  "\u03bc\u03ad\u03c1\u03b5\u03c2\n")
                                       .toUtf8());
    ASSERT_TRUE(platform::SpellChecker::installedDictionaries().contains(QStringLiteral("el_TEST")));
    TinyDictionary tiny;
    struct Case {
        const char16_t *text;
        QStringList marked;
    };
    const Case cases[] = {
        {u"the wrld", {"wrld"}},
        // Letters none of the installed dictionaries' words has.
        {u"caf\u00e9 \u00e9 \u00e0 na\u00efve \u00c9", {}},
        {u"hello \u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", {}},
        {u"\u043f\u0440\u0438\u0432\u0435\u0442 wrld", {"wrld"}},
        // Greek: the Greek dictionary decides, the chosen one cannot.
        {u"\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03bf\u03c2", {}},
        {u"hello \u03ba\u03b1\u03bb\u03b7\u03bc\u03b5\u03c1\u03b1", {QString::fromUtf16(u"\u03ba\u03b1\u03bb\u03b7\u03bc\u03b5\u03c1\u03b1")}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(misspelled(text), c.marked) << text.toStdString();
    }
    EXPECT_TRUE(checker().guessesForWord(QString::fromUtf16(u"\u03ba\u03b1\u03bb\u03b7\u03bc\u03b5\u03c1\u03b1"))
                    .contains(QString::fromUtf16(u"\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1")))
        << "guesses come from the dictionary that judged the word";
    EXPECT_EQ(checker().language(), QStringLiteral("tiny"));
}

// A dictionary's letters are those of its words wherever the file puts them:
// in a word cut by the end of a block read, after an escaped slash, on a last
// line without a line break, in a dictionary of another encoding; not those
// of the fields after the flags. A word of letters the dictionary has is
// misspelled; one with a letter it lacks is no word of its language and stays
// unmarked (no installed dictionary has Greek or Cyrillic letters).
TEST(SpellCheckerWords, TheLettersOfADictionaryAreThoseOfItsWordsWhereverTheFileHasThem)
{
    ScopedSettings settings;
    QTemporaryDir dir;
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // Lines of ASCII words, then a Greek word whose second letter has one of
    // its two bytes on each side of the first 64 KiB of the file.
    const qsizetype greekAt = (64 << 10) - 3;
    QByteArray dic = "999999\n";
    while (dic.size() < greekAt - 7)
        dic += "walk/S\n";
    dic += QByteArray(greekAt - dic.size() - 1, 'x') + '\n';
    ASSERT_EQ(dic.size(), greekAt);
    dic += QStringLiteral("\u03b6\u03b7\u03b8\u03b9\u03ba\u03bb/S\n").toUtf8();
    dic += QStringLiteral("ab\\/\u0436\u0437/S\n").toUtf8();             // escaped slash: in the word
    dic += QStringLiteral("run/S\tpo:\u0448\u0449 st:\u0448\n").toUtf8(); // a field: not in the word
    dic += QStringLiteral("\u03c8\u03c9").toUtf8();                       // no line break at the end
    const QString utf8Aff = write("letters.aff", "SET UTF-8\nSFX S Y 1\nSFX S 0 s .\n");
    const QString utf8Dic = write("letters.dic", dic);
    // ISO 8859-7: 0xE1 0xE2 0xE3 are alpha, beta, gamma.
    const QString greekAff = write("greek.aff", "SET ISO8859-7\n");
    const QString greekDic = write("greek.dic", "1\n\xe1\xe2\xe3\n");

    struct Case {
        const char *name;
        const QString *aff;
        const QString *dic;
        const char16_t *word;
        bool marked;
    };
    const Case cases[] = {
        {"astride two blocks", &utf8Aff, &utf8Dic, u"\u03b7\u03b6\u03b7", true},
        {"after an escaped slash", &utf8Aff, &utf8Dic, u"\u0437\u0436\u0437", true},
        {"on the last line", &utf8Aff, &utf8Dic, u"\u03c9\u03c8\u03c9", true},
        {"only in a field", &utf8Aff, &utf8Dic, u"\u0448\u0449", false},
        {"one letter lacking", &utf8Aff, &utf8Dic, u"\u03b6\u03bc", false},
        {"a word it has", &utf8Aff, &utf8Dic, u"\u03b6\u03b7\u03b8\u03b9\u03ba\u03bb", false},
        {"in its own encoding", &greekAff, &greekDic, u"\u03b3\u03b2\u03b1", true},
        {"its own word", &greekAff, &greekDic, u"\u03b1\u03b2\u03b3", false},
        {"not in its encoding's letters", &greekAff, &greekDic, u"\u03b4\u03b1", false},
    };
    for (const Case &c : cases) {
        platform::SpellChecker mine(*c.aff, *c.dic);
        const QString word = QString::fromUtf16(c.word);
        EXPECT_EQ(mine.checkString(word, Range(0, word.size()), platform::TextCheckingTypeSpelling, 0).size(),
                  c.marked ? 1 : 0)
            << c.name;
    }
}

// Word breaks: what the checker calls a word is what Unicode word boundaries cut.
TEST(SpellCheckerWords, WordsAreUnicodeWordBoundariesOnRandomText)
{
    ScopedSettings settings;
    TinyDictionary tiny;
    const QString alphabet = QStringLiteral("ab zq'.-,é\u2019 1\u00A0\u4E00x");
    QRandomGenerator random(45);
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = random.bounded(1, 40);
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(alphabet.size())];
        QList<Range> expected;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        qsizetype start = 0;
        for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
            const QString word = text.mid(start, at - start);
            bool letter = false, digit = false;
            for (QChar c : word) {
                letter |= c.isLetter();
                digit |= c.isDigit();
            }
            if (letter && !digit && !checker().isWordCorrect(word))
                expected.append(Range(start, at - start));
            start = at;
        }
        QList<Range> found;
        for (const auto &r : checker().checkString(text, Range(0, text.size()), platform::TextCheckingTypeSpelling, 0))
            found.append(r.range());
        ASSERT_EQ(found, expected) << text.toStdString();
    }
}

namespace {

// The misspelled pieces of the text as Unicode word boundaries cut it.
QList<Range> misspelledByFinder(const QString &text)
{
    QList<Range> expected;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        const QString word = text.mid(start, at - start);
        if (!checker().isWordCorrect(word))
            expected.append(Range(start, at - start));
        start = at;
    }
    return expected;
}

QList<Range> misspelledRanges(const QString &text)
{
    QList<Range> found;
    for (const auto &r : checker().checkString(text, Range(0, text.size()), platform::TextCheckingTypeSpelling, 0))
        found.append(r.range());
    return found;
}

} // namespace

// Plain ASCII text is cut without the boundary finder: every character, in
// every place between letters and digits, cuts as the finder does, and so do
// all short texts over characters of each kind.
TEST(SpellCheckerWords, AsciiTextIsCutWhereUnicodeWordBoundariesCutIt)
{
    ScopedSettings settings;
    TinyDictionary tiny;
    for (const char *frame : {"a%1%2b", "7%1%28", "a%1%28", "7%1%2b", "%1%2"}) {
        for (char16_t x = 0; x < 0x80; ++x) {
            for (char16_t y = 0; y < 0x80; ++y) {
                const QString text = QString::fromLatin1(frame).arg(QChar(x), QChar(y));
                ASSERT_EQ(misspelledRanges(text), misspelledByFinder(text)) << QString(text).toUtf8().toHex().constData();
            }
        }
    }
    const QString kinds = QStringLiteral("aZ09_:.,;'\" -\t\n\r\v/@");
    QString text;
    std::function<void(int)> every = [&](int length) {
        ASSERT_EQ(misspelledRanges(text), misspelledByFinder(text)) << text.toUtf8().toHex().constData();
        if (length == 0)
            return;
        for (QChar c : kinds) {
            text.append(c);
            every(length - 1);
            text.chop(1);
        }
    };
    every(4);
}

// What a search finds in texts of each kind: the misspelled words, each
// after its place ("4:wrld").
TEST(SpellCheckerWords, MisspellingsAndTheirPlacesInTextsOfEachKind)
{
    ScopedSettings settings;
    TinyDictionary tiny;
    struct Case {
        const char16_t *text;
        QStringList marked;
    };
    const Case cases[] = {
        {u"the wrld is a fox", {"4:wrld"}},
        {u"", {}},
        {u"   \t\n", {}},
        // Apostrophes, plain and typographic, inside a word and around it.
        {u"she can't see, don't", {}},
        {u"she can\u2019t see", {}},
        {u"'hello' wrld's 'fox", {"8:wrld's"}},
        {u"fox''s fox' 'fox", {"5:s"}},
        // Digits keep a piece from the dictionary, whatever they join.
        {u"3rd item 4.5 v2 x_9 12,000 qqq1", {}},
        {u"a1b.c wrld 1.wrld wrld.1", {"4:c", "6:wrld", "13:wrld", "18:wrld"}},
        {u"S:t. wrld:wrld a.b.c wrld_x", {"0:S", "2:t", "5:wrld", "10:wrld", "17:b", "19:c", "21:wrld_x"}},
        // Other scripts than the dictionary's are left alone, around words that are not.
        {u"\u043f\u0440\u0438\u0432\u0435\u0442 wrld \u4e00\u4e8c", {"7:wrld"}},
        {u"caf\u00e9 wrld na\u00efve", {"5:wrld"}},
        // Addresses are cut at their punctuation like any text.
        {u"see http://wrld.example/qq?x=1 now", {"4:http", "11:wrld", "16:example", "24:qq", "27:x", "31:now"}},
        {u"mail me@wrld.org", {"0:mail", "5:me", "8:wrld", "13:org"}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        QStringList found;
        for (const Range &r : misspelledRanges(text))
            found << QStringLiteral("%1:%2").arg(r.location).arg(text.mid(r.location, r.length));
        EXPECT_EQ(found, c.marked) << text.toStdString();
        EXPECT_EQ(misspelledRanges(text), misspelledByFinder(text)) << text.toStdString();
    }
}

// ---- the walk over a document

namespace {

struct WalkDoc {
    ScopedSettings settings;
    treetest::Doc doc{QStringLiteral("A{B,C},D")};
    int texts = 0;

    void title(const char *name, const char *text) { doc[name]->setDataForKey(QString::fromUtf8(text), QStringLiteral("title")); }
    void note(const char *name, const char *text)
    {
        doc[name]->setDataForKey(QString::fromUtf8(text), QStringLiteral("note"));
    }
    // Texts holding "wrld" are misspelled. Gives up (throws) once the walk
    // has read far more texts than the outline holds.
    Position next(Position start, const Position *stop = nullptr)
    {
        texts = 0;
        return WLSpellCheckManager::nextMisspelledPosition(
            &doc.ds, start,
            [this](const QString &text) {
                if (++texts > 100)
                    throw std::runtime_error("the walk does not end");
                return text.contains(QStringLiteral("wrld"));
            },
            stop);
    }
};

} // namespace

TEST(SpellingWalk, StepsThroughTitlesAndNotesWithWrap)
{
    WalkDoc w;
    for (const char *name : {"A", "B", "C", "D"})
        w.title(name, "hello");
    w.title("B", "wrld");
    w.note("C", "a wrld");
    w.title("D", "wrld");
    struct Case {
        const char *name;
        Position start;
        Position expected;
    } cases[] = {
        {"from a clean title to the next title", {w.doc["A"], false}, {w.doc["B"], false}},
        {"a title's own note comes first", {w.doc["B"], false}, {w.doc["C"], true}},
        {"from a note to the next item", {w.doc["C"], true}, {w.doc["D"], false}},
        {"after the last item the first", {w.doc["D"], false}, {w.doc["B"], false}},
        {"nothing selected: after the last item", {nullptr, false}, {w.doc["B"], false}},
    };
    for (const Case &c : cases) {
        const Position found = w.next(c.start);
        EXPECT_EQ(found.item, c.expected.item) << c.name;
        EXPECT_EQ(found.note, c.expected.note) << c.name;
    }
    // Back at the start: the start's own text is the editor's business.
    w.title("B", "hello");
    w.note("C", "");
    w.doc["C"]->setDataForKey(QVariant(), QStringLiteral("note"));
    EXPECT_EQ(w.next({w.doc["D"], false}).item, nullptr);
}

TEST(SpellingWalk, EndsWhenTheStartIsGoneOrTheOutlineIsEmpty)
{
    WalkDoc w;
    w.note("C", "hello");
    // The start was C's note; an undo has removed it since.
    const Position start{w.doc["C"], true};
    w.doc["C"]->setDataForKey(QVariant(), QStringLiteral("note"));
    EXPECT_EQ(w.next(start).item, nullptr);
    EXPECT_LE(w.texts, 2 * 4);

    // The start item has left the tree.
    const QNNodeRef gone = w.doc["B"];
    gone->removeFromParent();
    EXPECT_EQ(w.next({gone, false}).item, nullptr);
    EXPECT_LE(w.texts, 2 * 4);

    // A stop that the walk never meets (it left the tree too).
    const Position stop{gone, false};
    EXPECT_EQ(w.next({w.doc["A"], false}, &stop).item, nullptr);
    EXPECT_LE(w.texts, 2 * 4);

    treetest::Doc empty;
    EXPECT_EQ(WLSpellCheckManager::nextMisspelledPosition(&empty.ds, {}, [](const QString &) { return true; }).item,
              nullptr);
}

// ---- the search with an editor, through the spelling panel

namespace {

// Stands in for the window: shows a position's text in the editor, or, when
// stale is set, a text the editor finds nothing in (a cache that lags).
struct FakeHost : WLSpellingWalkHost {
    QNDataSource *ds = nullptr;
    WLFieldEditorTextView *editor = nullptr;
    Position current;
    QStringList hops;
    bool stale = false;
    QNDataSource *dataSource() override { return ds; }
    QNNodeRef selectedItem(bool *noteInEditing) override
    {
        *noteInEditing = current.note;
        return current.item;
    }
    WLFieldEditorTextView *revealAndEdit(const QNNodeRef &item, bool note) override
    {
        // The edit under way ends: its text is stored.
        if (current.item && !stale)
            current.item->setDataForKey(editor->toPlainText(), current.note ? QStringLiteral("note") : QStringLiteral("title"));
        current = {item, note};
        hops.append(item->dataForKey(QStringLiteral("name")).toString() + (note ? QStringLiteral(" note") : QString()));
        editor->setPlainText(stale ? QStringLiteral("hello") : ds->stringWithItemNote(item, note));
        return editor;
    }
};

struct HostRef : WLSpellingWalkHost {
    FakeHost *host;
    explicit HostRef(FakeHost *h) : host(h) {}
    QNDataSource *dataSource() override { return host->dataSource(); }
    QNNodeRef selectedItem(bool *n) override { return host->selectedItem(n); }
    WLFieldEditorTextView *revealAndEdit(const QNNodeRef &i, bool n) override { return host->revealAndEdit(i, n); }
};

struct SearchFixture {
    ScopedSettings settings;
    TinyDictionary tiny;
    platform::ManualRunLoop runLoop;
    treetest::Doc doc{QStringLiteral("A{B,C},D")};
    edittest::OutlineDocument document;
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    platform::ui::Window *window = platform::ui::Window::attach(top.get());
    WLFieldEditorTextView *editor = new WLFieldEditorTextView(top.get());
    FakeHost host;
    QStringList panelWords;

    SearchFixture()
    {
        for (const char *name : {"A", "B", "C", "D"})
            doc[name]->setDataForKey(QString::fromLatin1(name), QStringLiteral("name"));
        editor->setSpellDocument(&document);
        editor->setIsPostsSpellCheckingNoResultsNotifications(true);
        editor->setIsPostsSpellCheckingDidWrapNotifications(true);
        window->setFieldEditor(editor);
        window->makeKeyAndOrderFront();
        window->makeFirstResponder(editor);
        host.ds = &doc.ds;
        host.editor = editor;
        auto &manager = WLSpellCheckManager::spellCheckManager();
        manager.setHostHook([this](WLFieldEditorTextView *) { return std::make_unique<HostRef>(&host); });
        manager.setPanelHook([this](const QString &word) {
            panelWords.append(word);
            if (WLSpellingPanel *panel = WLSpellingPanel::sharedPanel(false))
                panel->updateSpellingPanelWithMisspelledWord(word);
        });
    }
    ~SearchFixture()
    {
        auto &manager = WLSpellCheckManager::spellCheckManager();
        manager.setHostHook(nullptr);
        manager.setPanelHook(nullptr);
        delete WLSpellingPanel::sharedPanel(false);
        manager.closeSpellDocumentWithTag(manager.spellDocumentTagForDocument(&document));
    }
    void titles(std::initializer_list<const char *> texts)
    {
        const char *names[] = {"A", "B", "C", "D"};
        int i = 0;
        for (const char *text : texts)
            doc[names[i++]]->setDataForKey(QString::fromUtf8(text), QStringLiteral("title"));
    }
    // Edits a position with the caret at the end of its text.
    void editAtEnd(const char *name, bool note = false)
    {
        host.current = {doc[name], note};
        editor->setPlainText(doc.ds.stringWithItemNote(doc[name], note));
        editor->setSelectedRange(Range(editor->length(), 0));
    }
    // Runs the delay-0 hops, at most `bound` rounds; answers the rounds run.
    int settle(int bound = 50)
    {
        int rounds = 0;
        while (rounds < bound && runLoop.runDue() > 0)
            ++rounds;
        return rounds;
    }
    QString selected() const { return editor->textCursor().selectedText(); }
};

} // namespace

TEST(SpellingSearch, FindNextWalksTheDocumentAndThePanelChangesIgnoresAndLearns)
{
    SearchFixture f;
    f.titles({"hello", "the wrld", "fox", "a qick one"});
    f.doc["B"]->setDataForKey(QStringLiteral("grape bananna"), QStringLiteral("note"));
    WLSpellingPanel *panel = WLSpellingPanel::sharedPanel(true);
    f.editAtEnd("A");

    panel->button(QStringLiteral("Find Next"))->click();
    f.settle();
    EXPECT_EQ(f.host.hops, QStringList{"B"});
    EXPECT_EQ(f.selected(), QStringLiteral("wrld"));
    EXPECT_EQ(panel->wordField()->text(), QStringLiteral("wrld"));
    EXPECT_TRUE(panel->guessList()->findItems(QStringLiteral("world"), Qt::MatchExactly).size() == 1);

    // A guess picked, then Change: the word in the text is replaced.
    panel->guessList()->setCurrentItem(panel->guessList()->findItems(QStringLiteral("world"), Qt::MatchExactly).front());
    panel->button(QStringLiteral("Change"))->click();
    EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("the world"));

    // The title's note comes next, then the following item.
    panel->button(QStringLiteral("Find Next"))->click();
    f.settle();
    EXPECT_EQ(f.host.hops, (QStringList{"B", "B note"}));
    EXPECT_EQ(f.selected(), QStringLiteral("bananna"));

    // Ignored in this document: the search passes it from now on.
    panel->button(QStringLiteral("Ignore"))->click();
    panel->button(QStringLiteral("Find Next"))->click();
    f.settle();
    EXPECT_EQ(f.host.hops.back(), QStringLiteral("D"));
    EXPECT_EQ(f.selected(), QStringLiteral("qick"));

    // Learned: known everywhere, and the search has nothing left to show.
    panel->button(QStringLiteral("Learn"))->click();
    EXPECT_TRUE(checker().isWordCorrect(QStringLiteral("qick"), 0));
    panel->button(QStringLiteral("Find Next"))->click();
    f.settle();
    EXPECT_EQ(f.panelWords.back(), QString());
    EXPECT_EQ(panel->wordField()->text(), QString());
    EXPECT_FALSE(panel->statusLabel()->text().isEmpty());
    // Forget takes the word the user names in the field.
    panel->wordField()->setText(QStringLiteral("qick"));
    panel->button(QStringLiteral("Forget"))->click();
    EXPECT_FALSE(checker().isWordCorrect(QStringLiteral("qick"), 0));
}

// Check Document Now with the panel not yet made, then the panel: it shows
// the misspelled word the search selected and its guesses at once.
TEST(SpellingSearch, ThePanelOpenedAfterASearchShowsTheSelectedMisspelling)
{
    SearchFixture f;
    f.titles({"hello", "the wrld", "fox", "a qick one"});
    ASSERT_EQ(WLSpellingPanel::sharedPanel(false), nullptr);
    f.editAtEnd("A");
    f.editor->checkSpelling();
    f.settle();
    ASSERT_EQ(f.selected(), QStringLiteral("wrld"));

    WLSpellingPanel *panel = WLSpellingPanel::sharedPanel(true);
    panel->orderFront();
    EXPECT_EQ(panel->wordField()->text(), QStringLiteral("wrld"));
    EXPECT_EQ(panel->guessList()->findItems(QStringLiteral("world"), Qt::MatchExactly).size(), 1);

    // Hidden and shown again over a selection that is no misspelling: the
    // word found last stays, as it is what Change and Ignore act on.
    panel->orderOut();
    f.editor->setSelectedRange(Range(0, 3));
    panel->orderFront();
    EXPECT_EQ(panel->wordField()->text(), QStringLiteral("wrld"));

    // Another misspelling selected by hand is what the panel shows.
    panel->orderOut();
    f.editAtEnd("D");
    f.editor->setSelectedRange(Range(2, 4));
    panel->orderFront();
    EXPECT_EQ(panel->wordField()->text(), QStringLiteral("qick"));
    EXPECT_EQ(panel->guessList()->findItems(QStringLiteral("quick"), Qt::MatchExactly).size(), 1);
}

TEST(SpellingSearch, AWordIgnoredInOneDocumentIsStillMisspelledInAnother)
{
    SearchFixture f;
    edittest::OutlineDocument other;
    auto &manager = WLSpellCheckManager::spellCheckManager();
    f.editor->setPlainText(QStringLiteral("wrld"));
    f.editor->setSelectedRange(Range(0, 4));
    f.editor->ignoreSpelling(QString());
    const std::int64_t otherTag = manager.spellDocumentTagForDocument(&other);
    EXPECT_FALSE(manager.isThereMisspellingWithStringTypesInSpellDocumentWithTag(
        QStringLiteral("wrld"), platform::TextCheckingTypeSpelling, f.editor->spellCheckerDocumentTag()));
    EXPECT_TRUE(manager.isThereMisspellingWithStringTypesInSpellDocumentWithTag(
        QStringLiteral("wrld"), platform::TextCheckingTypeSpelling, otherTag));
    manager.closeSpellDocumentWithTag(otherTag);
}

TEST(SpellingSearch, WhenTheEditorDisagreesWithTheWalkTheHopsEnd)
{
    SearchFixture f;
    f.titles({"hello", "wrld", "fox", "wrld"});
    f.host.stale = true; // every edited text comes up clean in the editor
    f.editAtEnd("A");
    f.editor->checkSpelling();
    EXPECT_LT(f.settle(), 50);
    EXPECT_LE(f.host.hops.size(), 2);
    ASSERT_FALSE(f.panelWords.isEmpty());
    EXPECT_EQ(f.panelWords.back(), QString());
}

TEST(SpellingSearch, AnEditorThatDoesNotPostKeepsItsEdit)
{
    SearchFixture f;
    f.titles({"hello", "wrld", "fox", "wrld"});
    // As a column title's editor: its search stays in its own text.
    f.editor->setIsPostsSpellCheckingNoResultsNotifications(false);
    f.editor->setIsPostsSpellCheckingDidWrapNotifications(false);
    f.editor->setPlainText(QStringLiteral("Level one"));
    f.editor->setSelectedRange(Range(9, 0));
    f.editor->checkSpelling();
    f.settle();
    EXPECT_TRUE(f.host.hops.isEmpty());
    EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("Level one"));
    EXPECT_EQ(f.panelWords, QStringList{QString()});
}

TEST(SpellingSearch, AnEmptyOutlineShowsNoWord)
{
    SearchFixture f;
    while (f.doc.root()->countChildren() > 0)
        f.doc.root()->childAtIndex(0)->removeFromParent();
    f.host.current = {};
    f.editor->setPlainText(QStringLiteral("hello"));
    f.editor->setSelectedRange(Range(5, 0));
    f.editor->checkSpelling();
    f.settle();
    EXPECT_TRUE(f.host.hops.isEmpty());
    EXPECT_EQ(f.panelWords, QStringList{QString()});
}

TEST(SpellingPanels, TheSubstitutionsPanelFollowsTheFirstResponder)
{
    SearchFixture f;
    WLSubstitutionsPanel *panel = WLSubstitutionsPanel::sharedPanel(true);
    const QString quotes = QStringLiteral("toggleAutomaticQuoteSubstitution:");
    panel->updatePanels();
    ASSERT_NE(panel->checkBox(quotes), nullptr);
    EXPECT_TRUE(panel->checkBox(quotes)->isEnabled());
    const bool before = f.editor->isSwitchEnabled(WLFieldEditorTextView::AutomaticQuoteSubstitution);
    EXPECT_EQ(panel->checkBox(quotes)->isChecked(), before);
    panel->checkBox(quotes)->click();
    EXPECT_EQ(f.editor->isSwitchEnabled(WLFieldEditorTextView::AutomaticQuoteSubstitution), !before);
    EXPECT_EQ(panel->checkBox(quotes)->isChecked(), !before);

    // Without a field editor in front the boxes are disabled.
    f.window->makeFirstResponder(nullptr);
    panel->updatePanels();
    EXPECT_FALSE(panel->checkBox(quotes)->isEnabled());
    delete panel;
}

TEST(SpellingPanels, TheSpellingPanelSaysSoWithoutADictionary)
{
    ScopedSettings settings;
    const QString language = checker().language();
    checker().setDictionary(QString(), QString());
    WLSpellingPanel *panel = WLSpellingPanel::sharedPanel(true);
    panel->updateSpellingPanelWithMisspelledWord(QString());
    EXPECT_TRUE(panel->statusLabel()->text().contains(QStringLiteral("No dictionary")));
    delete panel;
    const QString aff = platform::SpellChecker::installedDictionaries().value(language);
    checker().setDictionary(aff, aff.isEmpty() ? QString() : aff.left(aff.size() - 4) + QStringLiteral(".dic"));
}

// The switches the user flips while editing an item belong to the item's
// document, whoever made the editor.
TEST(SpellingSearch, SwitchesFlippedWhileEditingAnItemAreTheDocuments)
{
    edittest::OutlineFixture<> f(QStringLiteral("A,B"));
    f.editor->setSpellDocument(nullptr); // as the window makes it
    f.controller->editItem(f.doc["B"]);
    ASSERT_TRUE(f.isEditing());
    auto &manager = WLSpellCheckManager::spellCheckManager();
    const std::int64_t tag = manager.spellDocumentTagForDocument(&f.document);
    const QString quotes = QStringLiteral("isAutomaticQuoteSubstitutionEnabled");
    const bool before = manager.boolAttributeValueForKeyWithSpellDocumentTag(quotes, tag);
    ASSERT_TRUE(f.editor->performAction(QStringLiteral("toggleAutomaticQuoteSubstitution:"), platform::ui::Sender()));
    EXPECT_EQ(manager.boolAttributeValueForKeyWithSpellDocumentTag(quotes, tag), !before);
    EXPECT_EQ(f.editor->spellCheckerDocumentTag(), tag);
    manager.closeSpellDocumentWithTag(tag);
}

/*
 * Exercises UserDefaults, a file-backed settings store, and DefaultsController, which lays pending
 * edits and initial values over such a store, through GoogleTest cases that each work in a fresh
 * temporary folder. The UserDefaults cases write values, synchronise, reopen the file and compare
 * both the value and its Qt type id. Other cases plant damaged files, links, folders, pipes,
 * sparse files or unreadable files, and check that the store either moves the bytes aside under a
 * ".damaged" name or leaves them untouched while keeping this run's changes in memory. The
 * controller cases check the lookup order of pending over stored over initial values, save and
 * revert, and the order in which observers hear of changes. Log messages and launch notes are
 * captured so that a case can count how often a problem was reported.
 */
#include "platform/settings/DefaultsController.h"
#include "platform/core/Exception.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/core/Log.h"
#include "platform/settings/UserDefaults.h"
#include "platform/core/LaunchNotes.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/UnprivilegedChild.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <ostream>

using platform::DefaultsController;

// Readable failure messages.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using platform::UserDefaults;

namespace {

// Each test gets its own QTemporaryDir, which is removed with the fixture, so no test sees
// another's settings files.
class UserDefaultsTest : public ::testing::Test {
protected:
    // Joins a file name onto the temporary folder; the default name serves the tests that need
    // only one settings file.
    QString path(const QString &name = QStringLiteral("test.defaults")) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

// Every kind of value the store accepts must come back with the same value and the same type id:
// first from the live object, then from the raw file and from a second instance opened after the
// first is destroyed.
TEST_F(UserDefaultsTest, ValuesKeepTheirKindAcrossARestart)
{
    // Mixes an unsigned number, a string and a bool, so the last check can confirm that the
    // unsigned kind survives two maps deep.
    QVariantMap nested{{"numberType", 1u}, {"prefix", "("}, {"showAncestorNumber", false}};
    // A fixed UTC instant with a 123 ms part, so the round trip has to keep sub-second precision.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    struct Case {
        const char *key;
        QVariant value;
        QVariant readBack; // when it differs from value
    };
    // Covers the extremes: the largest qulonglong, a negative value shifted past 32 bits, bytes
    // holding a zero and 0xff, text outside the Basic Multilingual Plane, and an empty string. Two
    // entries are expected to change kind: the float 1.5f reads back as the double 1.5, and the
    // QStringList reads back as a QVariantList of the same strings.
    const Case cases[] = {
        {"bool", true, {}},
        {"int", -5, {}},
        {"uint", 7u, {}},
        {"longlong", qlonglong(-1) << 40, {}},
        {"ulonglong", std::numeric_limits<qulonglong>::max(), {}},
        {"double", 0.501961, {}},
        {"float", 1.5f, 1.5},
        {"string", QStringLiteral("r\u00e9sum\u00e9 \U0001F600"), {}},
        {"emptyString", QString(""), {}},
        {"data", QByteArray("a\0b\xff", 4), {}},
        {"date", when, {}},
        {"array", QVariantList{1, "two", QVariantList{3.0}, nested}, {}},
        {"stringList", QStringList{"a", "b"}, QVariantList{"a", "b"}},
        {"dictionary", QVariantMap{{"inner", nested}, {"list", QVariantList{}}}, {}},
        {"key with spaces and \u00fcmlauts", 1, {}},
    };
    {
        // Scoped, so this instance is destroyed before the file is read directly and reopened.
        UserDefaults defaults(path());
        for (const Case &c : cases) {
            defaults.setObjectForKey(c.value, c.key);
            // An invalid readBack means the value is expected back unchanged.
            const QVariant expected = c.readBack.isValid() ? c.readBack : c.value;
            const QVariant now = defaults.objectForKey(c.key);
            EXPECT_EQ(now, expected) << c.key;
            // The type id is compared separately because QVariant equality can treat numbers of
            // different kinds as equal, which would hide an int turning into a uint.
            EXPECT_EQ(now.typeId(), expected.typeId()) << c.key << " before the restart";
        }
        // synchronize returns whether the write succeeded; the file must be complete before it is
        // read back below.
        EXPECT_TRUE(defaults.synchronize());
    }
    // What the file holds, read without the settings cache of this process.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // decodeValues parses raw file bytes and gives nullopt when it cannot, so the ASSERT stops the
    // test before the optional is dereferenced.
    const std::optional<QVariantMap> onDisk = UserDefaults::decodeValues(file.readAll());
    ASSERT_TRUE(onDisk.has_value());
    // With the 15 cases, the file must hold exactly 15 entries: none dropped and nothing extra
    // written.
    EXPECT_EQ(onDisk->size(), std::size(cases));
    UserDefaults reopened(path());
    for (const Case &c : cases) {
        const QVariant expected = c.readBack.isValid() ? c.readBack : c.value;
        // Each case is checked twice: in the map decoded straight from the bytes, and through the
        // reopened store.
        for (const QVariant &after : {onDisk->value(c.key), reopened.objectForKey(c.key)}) {
            EXPECT_EQ(after, expected) << c.key;
            EXPECT_EQ(after.typeId(), expected.typeId()) << c.key << " after the restart";
        }
    }
    // The dictionary getter returns an optional map; this digs into the nested map to see that the
    // unsigned number is still a UInt after the restart.
    EXPECT_EQ(reopened.dictionaryForKey("dictionary")->value("inner").toMap().value("numberType").typeId(),
              QMetaType::UInt);
}

// Registered values act as fallbacks that stored values hide. Removing a stored value shows the
// registered one again, and only stored values reach the file.
TEST_F(UserDefaultsTest, RegisteredValuesShowUnderStoredOnesAndAreNeverWritten)
{
    {
        UserDefaults defaults(path());
        // Registration alone stores nothing, so hasStoredValueForKey stays false even though
        // objectForKey answers.
        defaults.registerDefaults({{"indentByTabKey", true}, {"labelName1", "Red"}});
        EXPECT_EQ(defaults.objectForKey("indentByTabKey"), QVariant(true));
        EXPECT_FALSE(defaults.hasStoredValueForKey("indentByTabKey"));

        defaults.setBoolForKey(false, "indentByTabKey");
        EXPECT_FALSE(defaults.boolForKey("indentByTabKey"));
        // The dictionary representation merges stored values over registered ones: the stored
        // false wins for indentByTabKey, and labelName1 comes from registration.
        EXPECT_EQ(defaults.dictionaryRepresentation(),
                  QVariantMap({{"indentByTabKey", false}, {"labelName1", "Red"}}));

        // Only the stored false is removed; the registered true shows through again.
        defaults.removeObjectForKey("indentByTabKey");
        EXPECT_TRUE(defaults.boolForKey("indentByTabKey"));
        defaults.setObjectForKey("Rouge", "labelName1");
        defaults.synchronize();
    }
    UserDefaults reopened(path());
    // Only labelName1 was stored; registration is not persisted, so the new instance lists just
    // that key.
    EXPECT_EQ(reopened.storedKeys(), QStringList({"labelName1"}));
    // The reopened store registers nothing, so a key that was only registered is absent
    // altogether.
    EXPECT_FALSE(reopened.objectForKey("indentByTabKey").isValid());
    EXPECT_EQ(reopened.stringForKey("labelName1"), "Rouge");
}

TEST_F(UserDefaultsTest, TypedGetters)
{
    UserDefaults defaults(path());
    struct Case {
        const char *what;
        QVariant stored;
        QString string; // null: no string
        qint64 integer;
        double real;
        bool boolean;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Expected answers of the string, integer, double and bool getters for each stored kind. Reals
    // are truncated toward zero (2.75 gives 2, -2.75 gives -2). NaN and 1e300 give integer 0. Text
    // is parsed from a leading number (" 17 " gives 17, "12abc" gives 12). "YES" and "TRUE" are
    // true but count as 0. Data and lists give a null string and zeros, so the bytes "7" do not
    // read as 7.
    const Case cases[] = {
        {"absent", QVariant(), QString(), 0, 0.0, false},
        {"true", true, "1", 1, 1.0, true},
        {"false", false, "0", 0, 0.0, false},
        {"integer", 42, "42", 42, 42.0, true},
        {"unsigned", 4000000000u, "4000000000", 4000000000LL, 4e9, true},
        {"real", 2.75, "2.75", 2, 2.75, true},
        {"negative real", -2.75, "-2.75", -2, -2.75, true},
        {"not a number", nan, "nan", 0, std::nan(""), true},
        {"huge real", 1e300, "1e+300", 0, 1e300, true},
        {"YES", "YES", "YES", 0, 0.0, true},
        {"true text", "TRUE", "TRUE", 0, 0.0, true},
        {"NO", "NO", "NO", 0, 0.0, false},
        {"numeric text", " 17 ", " 17 ", 17, 17.0, true},
        {"leading number", "12abc", "12abc", 12, 12.0, true},
        {"real text", "-3.5", "-3.5", -3, -3.5, true},
        {"zero text", "0", "0", 0, 0.0, false},
        {"other text", "blue", "blue", 0, 0.0, false},
        {"data", QByteArray("7"), QString(), 0, 0.0, false},
        {"array", QVariantList{1}, QString(), 0, 0.0, false},
    };
    // Every row overwrites the same key, so each row sees only its own stored value. The first row
    // stores an invalid QVariant and expects every getter to give its empty answer.
    for (const Case &c : cases) {
        defaults.setObjectForKey(c.stored, "k");
        const QString s = defaults.stringForKey("k");
        // QString equality treats null and empty strings as equal, so the nullness is checked on
        // its own to keep "no string" apart from "".
        EXPECT_EQ(s.isNull(), c.string.isNull()) << c.what;
        EXPECT_EQ(s, c.string) << c.what;
        EXPECT_EQ(defaults.integerForKey("k"), c.integer) << c.what;
        // NaN never equals itself, so that row checks isnan instead of comparing values.
        if (std::isnan(c.real))
            EXPECT_TRUE(std::isnan(defaults.doubleForKey("k"))) << c.what;
        else
            EXPECT_DOUBLE_EQ(defaults.doubleForKey("k"), c.real) << c.what;
        EXPECT_EQ(defaults.boolForKey("k"), c.boolean) << c.what;
    }
}

// The array, string-array, dictionary and data getters answer only when the stored value is of
// their own kind.
TEST_F(UserDefaultsTest, CollectionAndDataGettersAnswerOnlyTheirKind)
{
    UserDefaults defaults(path());
    defaults.setObjectForKey(QVariantList{"a", "b"}, "strings");
    defaults.setObjectForKey(QVariantList{"a", 1}, "mixed");
    defaults.setObjectForKey(QVariantList{}, "empty");
    defaults.setObjectForKey(QVariantMap{{"a", 1}}, "map");
    defaults.setObjectForKey(QByteArray(), "emptyData");
    defaults.setObjectForKey("text", "text");

    EXPECT_EQ(defaults.stringArrayForKey("strings"), QStringList({"a", "b"}));
    // A single non-string element makes the string-array getter give nullopt, while the plain
    // array getter still returns both elements.
    EXPECT_EQ(defaults.stringArrayForKey("mixed"), std::nullopt);
    EXPECT_EQ(defaults.arrayForKey("mixed")->size(), 2);
    ASSERT_TRUE(defaults.arrayForKey("empty").has_value()); // an empty list is a value
    EXPECT_TRUE(defaults.arrayForKey("empty")->isEmpty());
    EXPECT_EQ(defaults.arrayForKey("absent"), std::nullopt);
    // A map is no array and a list is no dictionary: each getter refuses the other's kind.
    EXPECT_EQ(defaults.arrayForKey("map"), std::nullopt);
    EXPECT_EQ(defaults.dictionaryForKey("map"), QVariantMap({{"a", 1}}));
    EXPECT_EQ(defaults.dictionaryForKey("strings"), std::nullopt);
    EXPECT_FALSE(defaults.dataForKey("emptyData").isNull()); // stored, though empty
    // A null QByteArray is the data getter's answer for "no data", whether the value is of another
    // kind or absent.
    EXPECT_TRUE(defaults.dataForKey("text").isNull());
    EXPECT_TRUE(defaults.dataForKey("absent").isNull());
}

// Values the file format cannot hold throw platform::Exception, and the value already stored under
// the key stays as it was.
TEST_F(UserDefaultsTest, ValuesSettingsCannotHoldAreRefused)
{
    UserDefaults defaults(path());
    defaults.setObjectForKey(1, "kept");
    // A plain QPoint, a QPoint inside a list, a QPoint two maps deep, and an invalid QDateTime:
    // the refusal reaches into nested collections.
    const QVariant refused[] = {
        QPoint(1, 2),
        QVariantList{1, QPoint(1, 2)},
        QVariantMap{{"inner", QVariantMap{{"deeper", QPoint()}}}},
        QDateTime(),
    };
    for (const QVariant &value : refused) {
        EXPECT_THROW(defaults.setObjectForKey(value, "kept"), platform::Exception) << value.typeName();
        // After each throw the earlier value 1 is still there, so a refused set changes nothing.
        EXPECT_EQ(defaults.objectForKey("kept"), QVariant(1));
    }
    // The empty string is refused as a key.
    EXPECT_THROW(defaults.setObjectForKey(1, ""), platform::Exception);
}

// A file that cannot be read whole is renamed to "<name>.damaged" and logged once. The store then
// starts from the sound part it could read, and new values go to a fresh file at the original
// path.
TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndReadsAsEmpty)
{
    // A real store writes valid bytes, which the cases below then damage in different ways.
    UserDefaults good(path("good.defaults"));
    good.setObjectForKey(QVariantList{QVariantMap{{"a", 1}}, "x"}, "list");
    good.setObjectForKey(3, "n");
    good.synchronize();
    QFile goodFile(path("good.defaults"));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray valid = goodFile.readAll();

    // Junk text, the valid bytes without their last byte, the valid bytes with one extra byte, the
    // valid bytes with the byte at index 9 overwritten, and a header whose entry count exceeds the
    // file.
    const QByteArray damaged[] = {
        QByteArray("not settings at all"),
        valid.left(valid.size() - 1),
        valid + "x",
        QByteArray(valid).replace(9, 1, "z"),
        // a count far larger than the file
        QByteArray("LOVODEFS\x01m\xff\xff\xff\x7f", 13),
    };
    // Numbers the files bad1 to bad5, so each damaged copy gets its own ".damaged" name and log
    // line.
    int n = 0;
    for (const QByteArray &bytes : damaged) {
        const QString name = path(QStringLiteral("bad%1.defaults").arg(++n));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        // The inode is recorded so that the later check can tell a rename from a copy.
        struct stat before = {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &before), 0);
        platform::LogCapture log;
        {
            UserDefaults defaults(name);
            // What is read is what the good file held: a sound prefix, nothing made up.
            for (const QString &key : defaults.storedKeys())
                EXPECT_EQ(defaults.objectForKey(key), good.objectForKey(key)) << n << key.toStdString();
            // This value should land in a new file at the original path, which the reopen after
            // the scope reads back.
            defaults.setObjectForKey(1, "fresh");
        }
        // Exactly one log message per damaged file, and it names the ".damaged" path the bytes
        // were moved to.
        ASSERT_EQ(log.messages().size(), 1) << n;
        EXPECT_TRUE(log.messages().first().contains("bad" + QString::number(n) + ".defaults.damaged")) << n;
        // Kept by renaming: the same file, byte for byte.
        struct stat kept = {};
        ASSERT_EQ(::stat(QFile::encodeName(name + ".damaged").constData(), &kept), 0) << n;
        // The same inode under the new name shows that the file was renamed in place, not copied.
        EXPECT_EQ(kept.st_ino, before.st_ino) << n;
        EXPECT_EQ(UserDefaults(name).objectForKey("fresh"), QVariant(1)) << n;
    }

    // Every cut of a valid file fails cleanly.
    for (qsizetype cut = 0; cut < valid.size(); ++cut)
        EXPECT_EQ(UserDefaults::decodeValues(valid.left(cut)), std::nullopt) << cut;
    // The full bytes do decode, so every nullopt from the cuts above comes from the truncation
    // alone.
    EXPECT_TRUE(UserDefaults::decodeValues(valid).has_value());
}

// A file of tagged values written by hand: the keys and values given, in order.
static QByteArray settingsBytes(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // Writes the least significant byte first: 0x00000102 becomes 02 01 00 00.
    auto u32 = [](quint32 v) {
        QByteArray out;
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
        return out;
    };
    // Ten fixed header bytes followed by the number of entries. The same header starts the
    // oversized-count case in the damaged-file test.
    QByteArray out = QByteArray("LOVODEFS\x01m", 10) + u32(quint32(entries.size()));
    for (const auto &[key, value] : entries)
        out += u32(quint32(key.size())) + key + value;
    return out;
}

// Damage inside single entries drops only those settings. The sound entries before and after them
// are read, and the file is rewritten with them at once.
TEST_F(UserDefaultsTest, OneBadValueCostsOnlyItsOwnSetting)
{
    // Expected to read back as the int 1.
    const QByteArray one = QByteArray("i\x01\x00\x00\x00", 5);
    // Repeats one five-byte prefix 250 times and ends with a two-byte value; the test expects this
    // whole entry to be dropped, not the file.
    QByteArray deep;
    for (int i = 0; i < 250; ++i)
        deep += QByteArray("a\x01\x00\x00\x00", 5);
    deep += QByteArray("b\x01", 2);
    const QByteArray text = QByteArray("s\x02\x00\x00\x00ok", 7);
    // Expected to be dropped as unreadable.
    const QByteArray badBool = QByteArray("b\x07", 2);
    const QString name = path("deep.defaults");
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The damaged entries sit between two sound ones, so reading has to carry on past them to
    // reach "after".
    file.write(settingsBytes({{"before", one}, {"deep", deep}, {"flag", badBool}, {"after", text}}));
    file.close();

    // Drains earlier launch notes so the take below sees only those from this test.
    platform::launchnotes::take();
    platform::LogCapture log;
    {
        UserDefaults defaults(name);
        EXPECT_EQ(defaults.objectForKey("before"), QVariant(1));
        EXPECT_EQ(defaults.objectForKey("after"), QVariant(QStringLiteral("ok")));
        EXPECT_FALSE(defaults.hasStoredValueForKey("deep"));
        EXPECT_FALSE(defaults.hasStoredValueForKey("flag"));
    }
    // The notes must name the file and both settings that were lost.
    const QString notes = platform::launchnotes::take().join('\n');
    EXPECT_TRUE(notes.contains("deep.defaults")) << notes.toStdString();
    EXPECT_TRUE(notes.contains("deep") && notes.contains("flag")) << notes.toStdString();
    // The sound values are written back at once: the next launch has them even when nothing changes.
    EXPECT_TRUE(QFile::exists(name + ".damaged"));
    // A new instance reads the sound values from the file written back when the damage was found.
    const UserDefaults again(name);
    EXPECT_EQ(again.objectForKey("before"), QVariant(1));
    EXPECT_EQ(again.objectForKey("after"), QVariant(QStringLiteral("ok")));
}

// A settings path that is a link to a device, a link loop, a folder or a huge sparse file is moved
// aside by renaming and reported once. A pipe must not block the store, and a link to a regular
// file is read through normally.
TEST_F(UserDefaultsTest, ASettingsPathThatIsNoFileIsSetAsideNotWaitedOn)
{
    struct Case {
        const char *label;
        std::function<void(const QString &)> make;
        // Whether the entry moved aside is expected to be a symbolic link itself.
        bool link;
    };
    // /dev/zero would never end if read, a link to itself cannot be opened, a folder has content
    // inside it, and a 3 GiB sparse file begins with valid settings bytes.
    const Case cases[] = {
        {"a link to a device", [](const QString &p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }, true},
        {"a link loop", [](const QString &p) { ASSERT_TRUE(QFile::link(p, p)); }, true},
        {"a folder", [](const QString &p) { ASSERT_TRUE(QDir().mkpath(p + "/inside")); }, false},
        {"a huge sparse file",
         [](const QString &p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(UserDefaults::encodeValues({{"k", 1}}));
             // 3 << 30 is 3 GiB; the length is extended without writing data, so the file takes up
             // little disk space.
             ASSERT_TRUE(f.resize(qint64(3) << 30));
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Spaces become hyphens, e.g. "a folder" gives "a-folder.defaults".
        const QString name = path(QStringLiteral("%1.defaults").arg(QString::fromLatin1(c.label).replace(' ', '-')));
        c.make(name);
        struct stat before = {};
        // lstat describes the link itself rather than its target, so the inode check works for
        // links too.
        ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &before), 0);
        platform::launchnotes::take();
        platform::LogCapture log;
        {
            UserDefaults defaults(name);
            // Even the sparse file, whose first bytes hold a valid key, reads as empty: its
            // contents are not loaded.
            EXPECT_TRUE(defaults.storedKeys().isEmpty());
            defaults.setObjectForKey(2, "fresh");
            EXPECT_TRUE(defaults.synchronize());
        }
        EXPECT_EQ(UserDefaults(name).objectForKey("fresh"), QVariant(2));
        struct stat kept = {};
        ASSERT_EQ(::lstat(QFile::encodeName(name + ".damaged").constData(), &kept), 0) << "set aside";
        // The same inode under ".damaged" shows that the entry was renamed, not copied.
        EXPECT_EQ(kept.st_ino, before.st_ino) << "renamed, not copied";
        // Links are moved as links, not replaced by their targets.
        EXPECT_EQ(S_ISLNK(kept.st_mode), c.link);
        if (S_ISREG(kept.st_mode))
            EXPECT_LT(qint64(kept.st_blocks) * 512, qint64(1) << 20) << "still sparse: never copied";
        // Each case gives exactly one launch note.
        EXPECT_EQ(platform::launchnotes::take().size(), 1);
    }
    // A pipe: opening it for reading would wait for a writer for ever.
    const QString name = path("pipe.defaults");
    // Makes a named pipe at the path; fired() is expected to stay false when the store never
    // blocks on it.
    lovotest::FifoWatchdog pipe(name);
    ASSERT_TRUE(pipe.made());
    {
        platform::LogCapture log;
        UserDefaults defaults(name);
        defaults.setObjectForKey(3, "fresh");
        defaults.synchronize();
    }
    EXPECT_FALSE(pipe.fired()) << "the settings waited on a pipe";
    EXPECT_EQ(UserDefaults(name).objectForKey("fresh"), QVariant(3));
    // A link to a regular file is read through.
    UserDefaults(path("real.defaults")).setObjectForKey(4, "linked");
    ASSERT_TRUE(QFile::link(path("real.defaults"), path("link.defaults")));
    // Reading through a link to a regular file is not treated as damage.
    EXPECT_EQ(UserDefaults(path("link.defaults")).objectForKey("linked"), QVariant(4));
}

// A settings file whose bytes cannot be set aside (every ".damaged" name is taken, or its
// folder cannot be written) is left exactly as it is: never opened when it is no file,
// never rewritten. This run starts from what could be read, keeps its changes in memory
// and says so once.
TEST_F(UserDefaultsTest, ASettingsFileThatCannotBeSetAsideIsLeftAsItIs)
{
    // Each case plants a settings path and blocks every way of moving it aside; the store must
    // keep this run's edits in memory and write nothing.
    struct Case {
        const char *label;
        std::function<void(const QString &)> make; // none: a pipe
        bool readOnlyFolder;
        QVariant kept; // what the file gives this run
    };
    // A pipe and junk text with every ".damaged" name taken, one sound and one damaged entry with
    // every name taken, and junk in a folder whose mode forbids writing.
    const Case cases[] = {
        {"a pipe, every name taken", {}, false, {}},
        {"junk, every name taken",
         [](const QString &p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("not settings at all");
         },
         false, {}},
        {"one value damaged, every name taken",
         [](const QString &p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // The sound entry is expected to give 7 for this run, even though the file cannot be
             // moved aside or rewritten.
             f.write(settingsBytes({{"kept", QByteArray("i\x07\x00\x00\x00", 5)}, {"bad", QByteArray("b\x07", 2)}}));
         },
         false, 7},
        {"junk in a folder that cannot be written",
         [](const QString &p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("not settings at all");
         },
         true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The read-only folder cannot hold anyone back when running as root, so that case is
        // skipped.
        if (c.readOnlyFolder && ::geteuid() == 0) {
            // Every folder can be written as root: the launch tests cover it in a read-only mount.
            continue;
        }
        // Spaces become hyphens and commas are dropped, giving each case its own folder.
        const QString folder = path(QString::fromLatin1(c.label).replace(' ', '-').replace(',', ""));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString name = folder + "/s.defaults";
        std::unique_ptr<lovotest::FifoWatchdog> pipe;
        if (c.make)
            c.make(name);
        else
            pipe = std::make_unique<lovotest::FifoWatchdog>(name);
        if (!c.readOnlyFolder) {
            // Takes ".damaged" and ".damaged-2" through ".damaged-100", so the file has no free
            // name to be moved to.
            for (int n = 1; n <= 100; ++n) {
                QFile taken(name + (n == 1 ? QString(".damaged") : QStringLiteral(".damaged-%1").arg(n)));
                ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
            }
        }
        // The listing includes hidden and system entries, so a temporary or set-aside file left
        // behind would show up.
        const QStringList entriesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        QByteArray bytesBefore;
        // A pipe is not read here, as opening it would wait for a writer.
        if (!pipe) {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            bytesBefore = f.readAll();
        }
        if (c.readOnlyFolder) {
            // Mode 0555 removes write permission, so no rename or new file can succeed in the
            // folder.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
        platform::launchnotes::take();
        {
            platform::LogCapture log;
            UserDefaults defaults(name);
            // Registered defaults still work on top of a file that cannot be written.
            defaults.registerDefaults({{"initial", 1}});
            EXPECT_EQ(defaults.objectForKey("initial"), QVariant(1));
            EXPECT_EQ(defaults.objectForKey("kept"), c.kept);
            defaults.setObjectForKey(5, "fresh");
            EXPECT_EQ(defaults.objectForKey("fresh"), QVariant(5));
            // The write cannot happen, but the value stays available in memory for the rest of the
            // run.
            defaults.synchronize();
            EXPECT_EQ(defaults.objectForKey("fresh"), QVariant(5)) << "kept for the run";
            // Removing a value given by the file works in memory as well.
            defaults.removeObjectForKey("kept");
            EXPECT_FALSE(defaults.objectForKey("kept").isValid());
            defaults.synchronize();
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        if (pipe) {
            EXPECT_FALSE(pipe->fired()) << "the settings waited on a pipe";
            struct stat info = {};
            ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &info), 0);
            // The path is still a pipe: not replaced, not removed.
            EXPECT_TRUE(S_ISFIFO(info.st_mode));
        } else {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), bytesBefore) << "the damaged bytes are still there";
        }
        // No entry was added to or removed from the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  entriesBefore);
        const QStringList notes = platform::launchnotes::take();
        // One note per case, naming the file and saying that the settings will not be written.
        ASSERT_EQ(notes.size(), 1) << notes.join('\n').toStdString();
        EXPECT_TRUE(notes.first().contains("s.defaults")) << notes.first().toStdString();
        EXPECT_TRUE(notes.first().contains("not be written")) << notes.first().toStdString();
    }
}

// A settings file Lovo may not read (its mode, or another user's) is held like one that
// cannot be set aside: this run's settings stay in memory, the file as it is.
TEST_F(UserDefaultsTest, ASettingsFileLovoCannotReadIsLeftAsItIs)
{
    // A file the process may not read is handled like one that cannot be moved aside. The checks
    // run in a child without root, since root could read either file.
    struct Case {
        const char *what;
        mode_t mode;
        bool othersFile; // made by root for the child that gave up root
    };
    // A file with mode 000, and a 0600 file owned by root that the unprivileged child cannot open.
    const Case cases[] = {{"mode 000", 0000, false}, {"another user's file", 0600, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without root, no file can be made to belong to another user, so that case is skipped.
        if (c.othersFile && ::geteuid() != 0)
            continue; // only root makes a file of another user's
        const QString folder = path(c.othersFile ? "others" : "unreadable");
        ASSERT_TRUE(QDir().mkpath(folder));
        // Both the temporary folder and the case folder are opened to all users, so only the
        // file's own mode can keep the child out.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        // The child may write in the folder: only the file's own mode keeps it out.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        const QString name = folder + "/s.defaults";
        QByteArray bytes;
        {
            // Writes a valid file holding 7 under "kept" before its mode is changed.
            UserDefaults written(name);
            written.setObjectForKey(7, "kept");
            written.synchronize();
        }
        {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
        }
        ASSERT_FALSE(bytes.isEmpty());
        // Applies the case's mode; for the root-owned case, 0600 keeps out every other user.
        ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), c.mode), 0);
        // Bits that the child ORs together and returns, so the parent can tell which check went
        // wrong; 3 means both did.
        enum Fault { NotKeptForTheRun = 1, NotSaid = 2 };
        // Gathers the results as a returned int instead of asserting inside, since the check
        // happens back in this process.
        const int faults = lovotest::runWithoutRoot([&] {
            platform::launchnotes::take();
            platform::LogCapture log;
            int found = 0;
            {
                UserDefaults defaults(name);
                defaults.setObjectForKey(5, "fresh");
                defaults.synchronize();
                if (defaults.objectForKey("fresh") != QVariant(5))
                    found |= NotKeptForTheRun;
            }
            const QStringList notes = platform::launchnotes::take();
            if (notes.size() != 1 || !notes.first().contains("s.defaults") || !notes.first().contains("not be written"))
                found |= NotSaid;
            return found;
        });
        EXPECT_EQ(faults, 0) << "1: the setting is not kept for the run; 2: the launch does not say the settings "
                                "will not be written";
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &info), 0);
        // The file's mode is unchanged, so the store did not touch its permissions.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        // Makes the file readable again so its bytes can be compared with those written earlier.
        ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0600), 0);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes) << "the settings Lovo could not read are still there";
    }
}

// Observers hear each key whose value changes, including changes read from the file that another
// program replaced, and hear nothing once removed.
TEST_F(UserDefaultsTest, ObserversHearOfChangedKeys)
{
    UserDefaults defaults(path());
    QStringList heard;
    // addObserver returns a token for removeObserver; the callback gets only the changed key.
    const auto token = defaults.addObserver([&](const QString &key) { heard << key; });
    defaults.setObjectForKey(1, "a");
    defaults.removeObjectForKey("a");
    // Removing a key that was never there is not heard, while registering a default is heard for
    // its key.
    defaults.removeObjectForKey("never-there");
    defaults.registerDefaults({{"b", 2}});
    EXPECT_EQ(heard, QStringList({"a", "a", "b"}));

    // Another program's write to the file is heard at the next synchronisation.
    EXPECT_TRUE(defaults.synchronize());
    heard.clear();
    // QSaveFile writes to a temporary file and renames it over the path on commit, replacing the
    // file the way another program would.
    QSaveFile other(path());
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(UserDefaults::encodeValues({{"c", "x"}}));
    ASSERT_TRUE(other.commit());
    // Synchronising picks up the outside change and reports only the new key "c".
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(heard, QStringList({"c"}));
    EXPECT_EQ(defaults.stringForKey("c"), "x");

    defaults.removeObserver(token);
    heard.clear();
    // After removeObserver the callback no longer runs.
    defaults.setObjectForKey(2, "a");
    EXPECT_TRUE(heard.isEmpty());
}

// Fonts and colours are stored as archived data, come back equal after a restart, and a null font
// or colour removes the key.
TEST_F(UserDefaultsTest, FontsAndColoursAreStoredAsArchivedData)
{
    using platform::Color;
    using platform::Font;
    // Includes a face that is not installed, whose name and size must still survive the round
    // trip.
    const Font fonts[] = {Font::userFontOfSize(13.0), Font("HelveticaNeue-Bold", 11.5), Font("NoSuchFace-Italic", 72)};
    const Color colours[] = {
        Color::colorWithCalibratedRed(0.501961, 0.25098, 0.0),
        Color::colorWithCalibratedWhite(0.639, 0.5),
        Color::textColor(),
        Color::colorWithDeviceCyan(0.1, 0.2, 0.3, 0.4),
    };
    {
        UserDefaults defaults(path());
        int n = 0;
        for (const Font &font : fonts) {
            const QString key = QStringLiteral("font%1").arg(n++);
            defaults.setFontForKey(font, key);
            // The archived data starts with "bplist00", the header of a binary property list.
            EXPECT_TRUE(defaults.dataForKey(key).startsWith("bplist00")) << key.toStdString();
        }
        n = 0;
        for (const Color &colour : colours)
            defaults.setColorForKey(colour, QStringLiteral("colour%1").arg(n++));
        defaults.synchronize();
    }
    UserDefaults reopened(path());
    int n = 0;
    for (const Font &font : fonts) {
        // n is incremented before the ASSERT message, so a failure shows the index plus one.
        const std::optional<Font> read = reopened.fontForKey(QStringLiteral("font%1").arg(n++));
        ASSERT_TRUE(read.has_value()) << n;
        EXPECT_EQ(read->fontName(), font.fontName());
        EXPECT_EQ(read->pointSize(), font.pointSize());
    }
    n = 0;
    for (const Color &colour : colours) {
        const std::optional<Color> read = reopened.colorForKey(QStringLiteral("colour%1").arg(n++));
        ASSERT_TRUE(read.has_value()) << n;
        // Compares whole colours, including the cyan one and the text colour.
        EXPECT_TRUE(*read == colour) << n;
    }

    // Null values remove the key.
    reopened.setFontForKey(Font(), "font0");
    reopened.setColorForKey(Color(), "colour0");
    EXPECT_FALSE(reopened.hasStoredValueForKey("font0"));
    EXPECT_FALSE(reopened.hasStoredValueForKey("colour0"));
}

TEST_F(UserDefaultsTest, UnreadableFontsAndColoursReadAsNothing)
{
    using platform::Color;
    using platform::Font;
    UserDefaults defaults(path());
    // A valid archive, whose first half serves as a damaged one below.
    const QByteArray fontData = UserDefaults::archivedDataWithFont(Font("Courier", 12));
    struct Case {
        const char *what;
        QVariant stored;
        bool logged;
    };
    // Absent values, non-data values and empty data give nothing silently; archives that cannot be
    // read are logged by each getter, so two messages per case.
    const Case cases[] = {
        {"absent", QVariant(), false},
        {"not data", QStringLiteral("Courier 12"), false},
        {"empty data", QByteArray(""), false},
        {"not an archive", QByteArray("bplist00 but not really"), true},
        {"a damaged archive", fontData.left(fontData.size() / 2), true},
        {"an archive of something else", platform::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("x")), true},
    };
    for (const Case &c : cases) {
        defaults.setObjectForKey(c.stored, "k");
        platform::LogCapture log;
        EXPECT_EQ(defaults.fontForKey("k"), std::nullopt) << c.what;
        EXPECT_FALSE(defaults.colorForKey("k").has_value()) << c.what;
        EXPECT_EQ(log.messages().size(), c.logged ? 2 : 0) << c.what;
    }
    // A font is no colour, and the reverse.
    platform::LogCapture log;
    // Font data read as a colour, and colour data read as a font, each log one message naming the
    // key and the kind expected.
    defaults.setObjectForKey(fontData, "k");
    EXPECT_FALSE(defaults.colorForKey("k").has_value());
    defaults.setColorForKey(Color::whiteColor(), "k");
    EXPECT_EQ(defaults.fontForKey("k"), std::nullopt);
    EXPECT_EQ(log.messages(), QStringList({"The setting \"k\" holds no readable colour",
                                           "The setting \"k\" holds no readable font"}));
}

// The defaults controller over a settings file with the initial values the
// application registers.
class DefaultsControllerTest : public ::testing::Test {
protected:
    // A controller over a shared store with two initial values. Applying immediately is turned
    // off, so edits stay pending until save or revert.
    DefaultsControllerTest()
    {
        defaults = std::make_shared<UserDefaults>(QDir(dir.path()).filePath("test.defaults"));
        controller = std::make_unique<DefaultsController>(
            defaults, QVariantMap{{"indentByTabKey", true}, {"kKeyForNewDocumentViewDisplayed", 1u}});
        controller->setAppliesImmediately(false);
    }

    QTemporaryDir dir;
    // Shared because both the controller and the test use the same store.
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultsController> controller;
};

// The effective value is the pending one if any, else the stored one, else the initial one. Save
// then makes it the stored value or removes it.
TEST_F(DefaultsControllerTest, PendingOverStoredOverInitial)
{
    struct Case {
        const char *what;
        QVariant initial; // empty: no initial value
        QVariant stored;  // empty: nothing stored
        std::optional<QVariant> pending; // nullopt: nothing pending; empty QVariant: pending removal
        QVariant effective;
    };
    // For example, "pending removal shows initial" has stored 2 and a pending invalid value: the
    // effective value is the initial 1, and after saving the file holds nothing for "k".
    const Case cases[] = {
        {"nothing at all", {}, {}, std::nullopt, {}},
        {"initial only", 1, {}, std::nullopt, 1},
        {"stored hides initial", 1, 2, std::nullopt, 2},
        {"pending hides stored", 1, 2, QVariant(3), 3},
        {"pending removal shows initial", 1, 2, QVariant(), 1},
        {"pending removal without initial", {}, 2, QVariant(), {}},
        {"pending without stored", 1, {}, QVariant(3), 3},
    };
    for (const Case &c : cases) {
        QTemporaryDir here;
        // Each case uses a fresh folder and store, so no stored value carries over from the
        // previous case.
        auto d = std::make_shared<UserDefaults>(QDir(here.path()).filePath("d.defaults"));
        QVariantMap initial;
        if (c.initial.isValid())
            initial.insert("k", c.initial);
        DefaultsController dc(d, initial);
        dc.setAppliesImmediately(false);
        if (c.stored.isValid())
            d->setObjectForKey(c.stored, "k");
        // An invalid QVariant as the pending value marks the key for removal on save.
        if (c.pending)
            dc.setValueForKey(*c.pending, "k");
        EXPECT_EQ(dc.valueForKey("k"), c.effective) << c.what;
        // The "values." path gives the effective value, and the "defaults." path gives only what
        // is stored.
        EXPECT_EQ(dc.valueForKeyPath("values.k"), c.effective) << c.what;
        EXPECT_EQ(dc.valueForKeyPath("defaults.k"), c.stored) << c.what;
        // An edit is pending exactly when the case set one, even a pending removal.
        EXPECT_EQ(dc.hasUnappliedChanges(), c.pending.has_value()) << c.what;

        // Saving makes the effective value the stored one (or removes it).
        dc.save();
        EXPECT_FALSE(dc.hasUnappliedChanges()) << c.what;
        EXPECT_EQ(dc.valueForKey("k"), c.effective) << c.what;
        // A new instance reads the file, which shows that save also wrote through to disk.
        UserDefaults reread(d->filePath());
        // The pending value if any (an invalid one meaning removed), otherwise what was already
        // stored.
        const QVariant expectStored = c.pending ? *c.pending : c.stored;
        EXPECT_EQ(reread.objectForKey("k"), expectStored) << c.what;
    }
}

// revert drops every pending edit, including one for a key with no initial or stored value, and
// nothing reaches the store.
TEST_F(DefaultsControllerTest, RevertDropsEveryPendingChange)
{
    defaults->setObjectForKey(false, "indentByTabKey");
    controller->setValueForKey(true, "indentByTabKey");
    controller->setValueForKey(0u, "kKeyForNewDocumentViewDisplayed");
    controller->setValueForKey("x", "other");
    EXPECT_FALSE(defaults->boolForKey("indentByTabKey")); // nothing reaches the defaults before save
    controller->revert();
    EXPECT_FALSE(controller->hasUnappliedChanges());
    EXPECT_EQ(controller->valueForKey("indentByTabKey"), QVariant(false));
    EXPECT_EQ(controller->valueForKey("kKeyForNewDocumentViewDisplayed"), QVariant(1u));
    EXPECT_FALSE(controller->valueForKey("other").isValid());
    // Either the file was never written, or it holds nothing for "other".
    EXPECT_FALSE(QFile::exists(defaults->filePath()) && UserDefaults(defaults->filePath()).hasStoredValueForKey("other"));
}

// Resetting to initial values queues them as pending edits; save stores them, and a key without an
// initial value is removed.
TEST_F(DefaultsControllerTest, RevertingToInitialValuesStoresThemOnSave)
{
    defaults->setObjectForKey(false, "indentByTabKey");
    defaults->setObjectForKey(0u, "kKeyForNewDocumentViewDisplayed");
    defaults->setObjectForKey("mine", "noInitial");

    // Only the keys named are reset; "noInitial" becomes a pending removal.
    controller->revertToInitialValuesForKeys({"indentByTabKey", "noInitial"});
    EXPECT_EQ(controller->valueForKey("indentByTabKey"), QVariant(true));
    EXPECT_FALSE(controller->valueForKey("noInitial").isValid());
    EXPECT_EQ(controller->valueForKey("kKeyForNewDocumentViewDisplayed"), QVariant(0u)); // not asked for
    EXPECT_FALSE(defaults->boolForKey("indentByTabKey"));

    controller->revert(); // a revert drops the pending reset as well
    EXPECT_EQ(controller->valueForKey("indentByTabKey"), QVariant(false));

    controller->revertToInitialValuesForKeys({"indentByTabKey", "noInitial"});
    controller->save();
    EXPECT_TRUE(defaults->hasStoredValueForKey("indentByTabKey")); // stored like any other value
    EXPECT_EQ(defaults->objectForKey("indentByTabKey"), QVariant(true));
    EXPECT_FALSE(defaults->hasStoredValueForKey("noInitial"));

    // With no keys given, every key that has an initial value is reset, so
    // kKeyForNewDocumentViewDisplayed returns to 1u.
    controller->revertToInitialValues();
    controller->save();
    EXPECT_EQ(defaults->objectForKey("kKeyForNewDocumentViewDisplayed"), QVariant(1u));
}

// When applying immediately, an edit goes straight to the store, and an invalid value removes the
// stored one so the initial value shows.
TEST_F(DefaultsControllerTest, AppliesImmediatelyWritesAtOnce)
{
    controller->setAppliesImmediately(true);
    controller->setValueForKey(false, "indentByTabKey");
    EXPECT_FALSE(controller->hasUnappliedChanges());
    EXPECT_EQ(defaults->objectForKey("indentByTabKey"), QVariant(false));
    controller->setValueForKeyPath(QVariant(), "values.indentByTabKey");
    EXPECT_FALSE(defaults->hasStoredValueForKey("indentByTabKey"));
    EXPECT_EQ(controller->valueForKey("indentByTabKey"), QVariant(true));
}

// Each "values." observer hears when the effective value changes, and each "defaults." observer
// when the stored value changes; setting a value that is already in effect is not heard.
TEST_F(DefaultsControllerTest, ObserversHearWhenTheEffectiveValueMoves)
{
    QStringList heard;
    // Records "path=value", with an invalid value shown as nil.
    auto record = [&](const QString &keyPath, const QVariant &value) {
        heard << keyPath + "=" + (value.isValid() ? value.toString() : QStringLiteral("nil"));
    };
    // observe returns a handle; resetting it ends that observation.
    auto h1 = controller->observe("values.indentByTabKey", record);
    auto h2 = controller->observe("defaults.indentByTabKey", record);
    auto h3 = controller->observe("values.fresh", record);

    struct Step {
        const char *what;
        std::function<void()> act;
        QStringList expected;
    };
    // Save changes only the stored value, so only the "defaults." path hears it. New initial
    // values leave indentByTabKey with nothing stored or pending, hence nil. Text "5" replacing
    // the number 5 counts as a change. Setting through the "defaults." path changes both values.
    const Step steps[] = {
        {"pending change", [&] { controller->setValueForKey(false, "indentByTabKey"); },
         {"values.indentByTabKey=false"}},
        {"same pending value again", [&] { controller->setValueForKey(false, "indentByTabKey"); }, {}},
        {"save moves only the stored value", [&] { controller->save(); }, {"defaults.indentByTabKey=false"}},
        {"pending back to the stored value and revert", [&] {
             controller->setValueForKey(true, "indentByTabKey");
             controller->revert();
         },
         {"values.indentByTabKey=true", "values.indentByTabKey=false"}},
        {"change underneath", [&] { defaults->setObjectForKey(true, "indentByTabKey"); },
         {"values.indentByTabKey=true", "defaults.indentByTabKey=true"}},
        {"change underneath a pending value", [&] {
             controller->setValueForKey(false, "indentByTabKey");
             defaults->removeObjectForKey("indentByTabKey");
         },
         {"values.indentByTabKey=false", "defaults.indentByTabKey=nil"}},
        {"revert shows the initial value", [&] { controller->revert(); }, {"values.indentByTabKey=true"}},
        {"new initial values", [&] { controller->setInitialValues({{"fresh", 5}}); },
         {"values.indentByTabKey=nil", "values.fresh=5"}},
        {"a number turned into text is a change", [&] { controller->setValueForKey("5", "fresh"); },
         {"values.fresh=5"}},
        {"other keys are not heard", [&] { controller->setValueForKey(1, "unobserved"); }, {}},
        {"set through the defaults key path", [&] { controller->setValueForKeyPath(false, "defaults.indentByTabKey"); },
         {"values.indentByTabKey=false", "defaults.indentByTabKey=false"}},
    };
    // heard is cleared before each step, so each expectation covers only that step.
    for (const Step &step : steps) {
        heard.clear();
        step.act();
        EXPECT_EQ(heard, step.expected) << step.what;
    }

    // Only h3 is left, and "fresh" does not change, so nothing is heard.
    h1.reset();
    h2.reset();
    heard.clear();
    controller->setValueForKey(true, "indentByTabKey");
    EXPECT_TRUE(heard.isEmpty());
}

// An observer may remove itself and change other settings while it is being called; observers are
// called in the order they were added.
TEST_F(DefaultsControllerTest, ObserverThatChangesSettingsOrRemovesItself)
{
    QStringList heard;
    DefaultsController::Token self = 0;
    // self is captured by reference, so the callback sees the token assigned once addObserver
    // returns.
    self = controller->addObserver("values.a", [&](const QString &, const QVariant &value) {
        heard << "first:" + value.toString();
        controller->removeObserver(self);
        controller->setValueForKey(value.toInt() + 1, "b");
    });
    controller->addObserver("values.a", [&](const QString &, const QVariant &value) { heard << "second:" + value.toString(); });
    controller->addObserver("values.b", [&](const QString &, const QVariant &value) { heard << "b:" + value.toString(); });
    controller->setValueForKey(1, "a");
    controller->setValueForKey(2, "a");
    // The first observer runs, removes itself and sets b, whose observer runs before the second
    // observer of a. On the next change only the second observer remains.
    EXPECT_EQ(heard, QStringList({"first:1", "b:2", "second:1", "second:2"}));
}

// A font archived as data works as an initial value, as a pending value, and as a stored one after
// save.
TEST_F(DefaultsControllerTest, ArchivedFontsThroughValues)
{
    using platform::Font;
    controller->setInitialValues({{"textFont", UserDefaults::archivedDataWithFont(Font::userFontOfSize(13.0))}});
    // Decodes whatever archived data is currently effective under "values.textFont".
    auto read = [&] { return UserDefaults::fontWithArchivedData(controller->valueForKeyPath("values.textFont").toByteArray()); };
    ASSERT_TRUE(read().has_value());
    EXPECT_EQ(read()->pointSize(), 13.0);

    QStringList heard;
    auto handle = controller->observe("values.textFont", [&](const QString &, const QVariant &value) {
        heard << UserDefaults::fontWithArchivedData(value.toByteArray()).value_or(Font()).fontName();
    });
    controller->setValueForKeyPath(UserDefaults::archivedDataWithFont(Font("Courier", 10)), "values.textFont");
    EXPECT_EQ(read()->fontName(), "Courier");
    // The edit is still pending, so nothing is stored until save.
    EXPECT_FALSE(defaults->hasStoredValueForKey("textFont"));
    controller->save();
    EXPECT_EQ(defaults->fontForKey("textFont")->fontName(), "Courier");
    // The observer heard the change only once, when it became pending; save did not move the
    // effective value.
    EXPECT_EQ(heard, QStringList({"Courier"}));
}

// A key path needs the "values." or "defaults." prefix and a key after it; anything else throws,
// both when reading and when observing.
TEST_F(DefaultsControllerTest, RefusesBadKeyPathsAndValues)
{
    for (const char *keyPath : {"indentByTabKey", "values.", "value.indentByTabKey", "", "defaults."}) {
        EXPECT_THROW(controller->valueForKeyPath(keyPath), platform::Exception) << keyPath;
        EXPECT_THROW(controller->addObserver(keyPath, [](const QString &, const QVariant &) {}), platform::Exception)
            << keyPath;
    }
    // A value the store cannot hold throws, and leaves no pending edit behind.
    EXPECT_THROW(controller->setValueForKey(QPoint(1, 1), "indentByTabKey"), platform::Exception);
    EXPECT_FALSE(controller->hasUnappliedChanges());
}

// A temporary standard store stands in for the application's own while it lives; nested ones
// stack, and each removes its file when destroyed.
TEST(SharedUserDefaults, TemporaryStandardDefaultsStandInForTheApplicationsOwn)
{
    const QString key = QStringLiteral("lovoTestProbe");
    QString tempFile;
    {
        // While this object lives, the standard store uses its temporary file, and the shared
        // controller works on that store and applies edits immediately.
        platform::TemporaryStandardUserDefaults temporary;
        tempFile = temporary.filePath();
        EXPECT_EQ(UserDefaults::standardUserDefaults().filePath(), tempFile);
        DefaultsController &shared = DefaultsController::sharedUserDefaultsController();
        EXPECT_EQ(&shared.defaults(), &UserDefaults::standardUserDefaults());
        EXPECT_TRUE(shared.appliesImmediately());
        shared.setValueForKey(7, key);
        EXPECT_TRUE(UserDefaults::standardUserDefaults().synchronize());
        // The edit went through the shared controller straight to the file.
        EXPECT_EQ(UserDefaults(tempFile).objectForKey(key), QVariant(7));

        {
            // A nested temporary store hides the outer one, so the key set above is not seen.
            platform::TemporaryStandardUserDefaults inner;
            EXPECT_FALSE(DefaultsController::sharedUserDefaultsController().valueForKey(key).isValid());
        }
        // After the inner one is gone, the same controller shows the outer store's value again.
        EXPECT_EQ(&DefaultsController::sharedUserDefaultsController(), &shared);
        EXPECT_EQ(shared.valueForKey(key), QVariant(7));
    }
    // The temporary file is deleted when the outer object is destroyed.
    EXPECT_FALSE(QFile::exists(tempFile));
}

} // namespace
